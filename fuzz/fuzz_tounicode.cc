// A ToUnicode CMap as a font's stream may hold it, damaged or hostile: the
// first byte picks 8- or 16-bit codes, the rest is the CMap's text. It is
// parsed, merged into a second map and laid over a third, and every code of
// its width is looked up in each: each lookup gives at most eight values,
// the table never passes 64 K codes, and the work stays in proportion to
// the text however many full ranges it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "util/GString.h"

namespace {

void lookAll(CharCodeToUnicode *ctu, unsigned int lastCode) {
  if (ctu->getLength() > 0x10000) std::abort();
  unsigned int u[CharCodeToUnicode::maxUnicodeString];
  for (unsigned int c = 0; c <= lastCode; ++c) {
    const int n = ctu->mapToUnicode(c, u, CharCodeToUnicode::maxUnicodeString);
    if (n < 0 || n > CharCodeToUnicode::maxUnicodeString) std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (size < 1) return 0;
  const int nBits = (data[0] & 1) ? 16 : 8;
  GString text(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
  const unsigned int lastCode = nBits == 8 ? 0xff : 0xffff;

  CharCodeToUnicode *parsed = CharCodeToUnicode::parseCMap(&text, nBits);
  lookAll(parsed, lastCode);

  unsigned int simple[256];
  for (unsigned int c = 0; c < 256; ++c) simple[c] = c;
  CharCodeToUnicode *merged = CharCodeToUnicode::make8BitToUnicode(simple);
  merged->mergeCMap(&text, nBits);
  lookAll(merged, lastCode);

  merged->append(parsed);
  lookAll(merged, lastCode);
  CharCodeToUnicode *copied = parsed->copy();
  copied->append(merged);
  lookAll(copied, lastCode);

  copied->decRefCnt();
  merged->decRefCnt();
  parsed->decRefCnt();
  return 0;
}
