/*
 * Decides whether a stream's data is stored encrypted, and decrypts it while it is read.
 * isEncryptedStream looks at the stream's type and crypt filter and may replace the caller's
 * cipher; the constructor then derives the object's key. reset must come before any read, because
 * it rewinds the source and sets up the cipher. The read methods drain buf, which fillBuf refills
 * with plain bytes until ended is set or the source runs out.
 */
#include "pdf/security/DecryptStream.h"

#include <cassert>
#include <cstring>

#include "crypto/ARC4.h"
#include "crypto/Rijndael.h"
#include "pdf/core/Dict.h"
#include "pdf/security/Decrypt.h"
#include "util/SecureWipe.h"

#include "pdf/doc/XRef.h"

namespace {

constexpr int cryptBlock = 16;

// The cipher a crypt filter's /CFM names; 0 when its data is stored plain.
int cryptFilterMethod(Object *encryptDict, const char *name, CryptAlgorithm *algo) {
  // A missing /CF entry or an unknown method returns 1 with *algo untouched, so the caller's
  // cipher stands.
  if (!strcmp(name, "Identity")) return 0;
  Object cf, filter, cfm;
  encryptDict->dictLookup("CF", &cf);
  if (!cf.isDict()) return 1;
  cf.dictLookup(name, &filter);
  if (!filter.isDict()) return 1;
  filter.dictLookup("CFM", &cfm);
  if (cfm.isName("None")) return 0;
  if (cfm.isName("V2")) *algo = cryptRC4;
  if (cfm.isName("AESV2")) *algo = cryptAES;
  if (cfm.isName("AESV3")) *algo = cryptAES256;
  return 1;
}

// Streams that are certainly encrypted need no look at /Encrypt.
bool mayBePlain(Dict *streamDict) {
  // True only sends the caller on to the full test; it does not say that the data is plain.
  Object type;
  streamDict->lookup("Type", &type);
  if (type.isName("Metadata")) return true;
  Object filter;
  streamDict->lookup("Filter", &filter);
  if (filter.isName("Crypt")) return true;
  if (!filter.isArray() || filter.arrayGetLength() < 1) return false;
  Object first;
  filter.arrayGet(0, &first);
  return first.isName("Crypt");
}

} // namespace

int DecryptStream::isEncryptedStream(XRef *xref, Dict *streamDict, CryptAlgorithm *algo) {
  if (!xref || !streamDict || !mayBePlain(streamDict)) return 1;
  Object encrypt;
  xref->getTrailerDict()->dictLookup("Encrypt", &encrypt);
  return isEncryptedStream(&encrypt, streamDict, algo);
}

int DecryptStream::isEncryptedStream(Object *encryptDict, Dict *streamDict, CryptAlgorithm *algo) {
  if (!streamDict || !encryptDict || !encryptDict->isDict()) return 1;
  Object type;
  streamDict->lookup("Type", &type);
  if (type.isName("Metadata")) {
    // Only an explicit false makes metadata plain. A missing or non-boolean value goes on to the
    // /Crypt test.
    Object encMeta;
    encryptDict->dictLookup("EncryptMetadata", &encMeta);
    if (encMeta.isBool() && !encMeta.getBool()) return 0;
  }
  // A /Crypt filter comes first in /Filter; its /Name (default /Identity)
  // picks the crypt filter of /CF.
  Object filter;
  streamDict->lookup("Filter", &filter);
  Object first;
  if (filter.isName()) {
    filter.copy(&first);
  } else if (filter.isArray() && filter.arrayGetLength() > 0) {
    filter.arrayGet(0, &first);
  }
  if (!first.isName("Crypt")) return 1;
  Object parms;
  streamDict->lookup("DecodeParms", &parms);
  // An array of parameters runs parallel to /Filter, so entry 0 belongs to the leading /Crypt.
  if (parms.isArray()) {
    Object p0;
    parms.arrayGet(0, &p0);
    parms = std::move(p0);
  }
  Object name;
  if (parms.isDict()) parms.dictLookup("Name", &name);
  return cryptFilterMethod(encryptDict, name.isName() ? name.getName() : "Identity", algo);
}

DecryptStream::DecryptStream(Stream *strA, const unsigned char *fileKeyA, CryptAlgorithm algoA, int keyLengthA,
                             int objNumA, int objGenA)
    : FilterStream(strA), fileKey(), keyLength(keyLengthA), algo(algoA), objNum(objNumA), objGen(objGenA), objKey(),
      objKeyLength(0), rc4(), ended(0), bufPtr(buf), bufEnd(buf) {
  assert(algo != cryptNone && "data stored as it stands gets no decryption stream");
  if (keyLength < 0) keyLength = 0;
  if (keyLength > 32) keyLength = 32;
  if (keyLength > 0) memcpy(fileKey, fileKeyA, (size_t)keyLength);

  if (algo == cryptAES256) {
    // No per-object key: the file key itself (32 bytes).
    memcpy(objKey, fileKey, 32);
    objKeyLength = 32;
    return;
  }
  // The file key, the object number's low 3 bytes and the generation's
  // low 2 bytes (low byte first), plus "sAlT" for AES.
  unsigned char in[16 + 5 + 4];
  // At most 16 key bytes are taken, which keeps the whole input within 16 + 5 + 4 bytes. Object
  // 300 (0x12C), generation 0, adds 2C 01 00 00 00.
  int n = keyLength > 16 ? 16 : keyLength;
  memcpy(in, fileKey, (size_t)n);
  in[n++] = (unsigned char)(objNum & 0xff);
  in[n++] = (unsigned char)((objNum >> 8) & 0xff);
  in[n++] = (unsigned char)((objNum >> 16) & 0xff);
  in[n++] = (unsigned char)(objGen & 0xff);
  in[n++] = (unsigned char)((objGen >> 8) & 0xff);
  if (algo == cryptAES) {
    memcpy(in + n, "sAlT", 4);
    n += 4;
  }
  md5(in, n, objKey);
  secureWipe(in, sizeof in);
  // RC4 uses five bytes more than the file key, up to the digest's 16: a 5-byte key gives 10, a
  // 16-byte key 16.
  objKeyLength = algo == cryptAES ? 16 : (keyLength + 5 > 16 ? 16 : keyLength + 5);
}

DecryptStream::~DecryptStream() {
  delete str;
  secureWipe(fileKey, sizeof fileKey);
  secureWipe(objKey, sizeof objKey);
  secureWipe(&rc4, sizeof rc4);
}

// Passes the file key, not objKey, since the constructor derives the object's key again. The copy
// needs its own reset.
Stream *DecryptStream::copy() { return new DecryptStream(str->copy(), fileKey, algo, keyLength, objNum, objGen); }

// Reads up to n bytes of the encrypted data, as many as there are.
int DecryptStream::readRaw(unsigned char *p, int n) {
  // A short getBlock is not taken as the end; the loop goes on until n bytes are in or nothing
  // more comes. A result below n therefore means the source ran out.
  int got = 0;
  while (got < n) {
    int k = str->getBlock((char *)p + got, n - got);
    if (k <= 0) break;
    got += k;
  }
  return got;
}

void DecryptStream::reset() {
  str->reset();
  bufPtr = bufEnd = buf;
  ended = 0;
  aes.reset();
  if (algo == cryptAES || algo == cryptAES256) {
    // The first 16 bytes are the CBC vector, not content. Data too short to hold it reads as
    // empty.
    unsigned char iv[cryptBlock];
    if (readRaw(iv, cryptBlock) < cryptBlock) {
      ended = 1;
      return;
    }
    aes = std::make_unique<Rijndael>();
    aes->init(Rijndael::CBC, Rijndael::Decrypt, objKey, algo == cryptAES ? Rijndael::Key16Bytes : Rijndael::Key32Bytes,
              iv);
  } else {
    // The RC4 keystream depends on position, so rewinding the source means starting it over too.
    ARC4_set_key(&rc4, objKeyLength, objKey);
  }
}

int DecryptStream::fillBuf() {
  if (ended || str->lookChar() == EOF) return 0;
  int n = readRaw(buf, (int)sizeof(buf));
  if (n <= 0) return 0;
  if (algo == cryptRC4) {
    ARC4(&rc4, (size_t)n, buf, buf);
  } else {
    if (!aes || n < cryptBlock) {
      ended = 1;
      return 0;
    }
    // Bytes past the last whole block are dropped.
    n -= n % cryptBlock;
    // Only the end of the data carries padding, so the next byte is peeked at first; stripping
    // padding from an earlier chunk would damage content.
    if (str->lookChar() == EOF) {
      ended = 1;
      n = aes->padDecrypt(buf, n, buf);
      if (n < 0) n = 0; // bad padding: nothing of the last chunk
    } else {
      n = aes->blockDecrypt(buf, n, buf);
    }
  }
  bufPtr = buf;
  bufEnd = buf + n;
  // n can be 0 here, as when the last chunk was one block of padding; readers take that as the
  // end.
  return n > 0;
}

int DecryptStream::getChar() {
  if (bufPtr >= bufEnd && !fillBuf()) return EOF;
  return *bufPtr++;
}

int DecryptStream::lookChar() {
  if (bufPtr >= bufEnd && !fillBuf()) return EOF;
  return *bufPtr;
}

int DecryptStream::getBlock(char *blk, int size) {
  int n = 0;
  // One request may span several refills, so a count below size means that the data ended.
  while (n < size) {
    if (bufPtr >= bufEnd && !fillBuf()) break;
    int k = (int)(bufEnd - bufPtr);
    if (k > size - n) k = size - n;
    memcpy(blk + n, bufPtr, (size_t)k);
    bufPtr += k;
    n += k;
  }
  return n;
}
