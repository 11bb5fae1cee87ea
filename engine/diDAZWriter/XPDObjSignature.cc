/*
 * Serialises the held signature dictionary entry by entry, then adds its own /Contents and
 * /ByteRange and notes the offset of each, so that both can be overwritten once the signature is
 * known.
 */
#include "diDAZWriter/XPDObjSignature.h"

#include <cstring>

#include "diDAZWriter/XBuffer.h"
#include "pdf/core/Dict.h"

void XPDObjSignature::Clear() {
  byteRange.reset();
  contents.reset();
}

void XPDObjSignature::Write(XBuffer *buf) {
  if (!buf) return;
  buf->Printf("%d %d obj\n", GetNumNew(), GetGenNew());
  buf->PutStr("<<");
  Object *o = GetObj();
  if (o && o->isDict()) {
    Dict *d = o->getDict();
    for (int i = 0; i < d->getLength(); ++i) {
      const char *key = d->getKey(i);
      // Skipped because both are written below; copying them as well would give the dictionary
      // duplicate keys.
      if (!std::strcmp(key, "Contents") || !std::strcmp(key, "ByteRange")) continue;
      WriteDictEntry2Buffer(buf, d, i);
    }
  }
  buf->PutStr("/Contents<");
  contentsOffset = (int)buf->GetLength();
  int covered = 0;
  if (contents) {
    buf->PutData(reinterpret_cast<const unsigned char *>(contents->getCString()), (unsigned)contents->getLength());
    // Two digits make one byte: with 1000 bytes reserved, 512 digits cover 256 and 744 zero pairs
    // follow.
    covered = contents->getLength() / 2;
  }
  for (int i = covered; i < reservedBytes; ++i) buf->PutStr("00");
  buf->PutStr(">/ByteRange[");
  byteRangeOffset = (int)buf->GetLength();
  const int len = byteRange ? byteRange->getLength() : 0;
  if (byteRange) buf->PutData(reinterpret_cast<const unsigned char *>(byteRange->getCString()), (unsigned)len);
  for (int i = len; i < signatureByteRangeWidth; ++i) buf->PutChar(' ');
  buf->PutStr("]>>\nendobj\n");
}
