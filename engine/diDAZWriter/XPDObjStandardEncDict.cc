/*
 * Writes the standard security handler's dictionary, choosing the entries by the encrypter's
 * revision. The values are read from the encrypter during Write, so it must outlive this record.
 */
#include "diDAZWriter/XPDObjStandardEncDict.h"

#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "util/GString.h"

XPDObjStandardEncDict::XPDObjStandardEncDict(XPDEncrypt *encA, const char *subFilterA)
    : enc(encA), subFilter(subFilterA ? subFilterA : "") {}

void XPDObjStandardEncDict::writeBytes(XBuffer *buf, const char *key, const unsigned char *bytes, int n) {
  buf->PutStr(key);
  Object s;
  // The length is passed explicitly because these are binary values that may contain zero bytes.
  s.initString(new GString((const char *)bytes, n));
  WriteString2Buffer(buf, s);
}

void XPDObjStandardEncDict::Write(XBuffer *buf) {
  if (!buf) return;
  buf->Printf("%d %d obj\n<<", GetNumNew(), GetGenNew());
  const int revision = enc->GetRevision();
  // Revision 5 and up names the AES-256 crypt filter and adds the wrapped keys and permissions
  // block; revision 4 names the AES-128 filter; lower revisions have no crypt filters.
  if (revision >= 5) {
    buf->PutStr("/CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV3/Length 32>>>>");
    buf->PutStr("/StmF/StdCF/StrF/StdCF");
    writeBytes(buf, "/OE", enc->GetOE(), 32);
    writeBytes(buf, "/UE", enc->GetUE(), 32);
    writeBytes(buf, "/Perms", enc->GetPerms(), 16);
  } else if (revision == 4) {
    buf->PutStr("/CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV2/Length 16>>>>");
    buf->PutStr("/StmF/StdCF/StrF/StdCF");
  }
  buf->PutStr("/Filter/Standard");
  if (!subFilter.empty()) {
    buf->PutStr("/SubFilter");
    WriteNameString2Buffer(subFilter.c_str(), buf);
  }
  buf->Printf("/R %d/V %d/P %ld", revision, enc->GetVersion(), (long)enc->GetPermissions());
  // The key length is held in bytes but written in bits: 16 becomes 128.
  buf->Printf("/Length %d", enc->GetKeyLength() * 8);
  // Written only when false, since PDF takes an absent entry as true.
  if (!enc->GetEncryptMetadata()) buf->PutStr("/EncryptMetadata false");
  writeBytes(buf, "/O", enc->GetO(), enc->GetOULength());
  writeBytes(buf, "/U", enc->GetU(), enc->GetOULength());
  buf->PutStr(">>\nendobj\n");
}
