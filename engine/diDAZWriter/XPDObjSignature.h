// A pending digital signature as the writer holds it: the signature
// dictionary written with a /Contents placeholder of reserved bytes (as
// hexadecimal digits) and a /ByteRange of fixed width, so that filling
// either later moves nothing in the saved file. Write notes where both
// begin in the section it writes.
#pragma once

#include <memory>

#include "diDAZWriter/XPDObj.h"
#include "util/GString.h"

// The /ByteRange text is padded to this many characters.
constexpr int signatureByteRangeWidth = 64;

class XPDObjSignature : public XPDObj {
public:
  explicit XPDObjSignature(int reservedBytesA) : reservedBytes(reservedBytesA) {}
  ~XPDObjSignature() override { Clear(); }

  void Write(XBuffer *buf) override;
  // Forgets contents and byte range.
  void Clear();

  // The four numbers of /ByteRange as text; NULL until computed.
  std::unique_ptr<GString> byteRange;
  // The signed data as upper-case hexadecimal digits; NULL until set.
  std::unique_ptr<GString> contents;
  // Offsets within the written section of the first digit of /Contents and
  // of the first character of the /ByteRange text.
  int contentsOffset = 0;
  int byteRangeOffset = 0;
  int reservedBytes;
};
