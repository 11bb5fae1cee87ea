// The standard 8-bit font encodings: 256 glyph names each, NULL where a code
// has no glyph. Constant tables of offsets into their own characters (no
// pointers, so nothing for the dynamic linker to relocate at start), shared
// by every font and never freed.
#pragma once

#include "util/PackedNames.h"

// Room for the longest encoding's names (MacExpert's and Expert's: 1890).
constexpr size_t fontEncodingChars = 1920;
// encoding[code] is the glyph name, or NULL.
using FontEncoding = PackedNames<256, fontEncodingChars>;

extern const FontEncoding standardEncoding;
// PDFDocEncoding (undefined codes and the control codes have no name).
extern const FontEncoding docEncoding;
extern const FontEncoding winAnsiEncoding;
extern const FontEncoding macRomanEncoding;
extern const FontEncoding macExpertEncoding;
extern const FontEncoding symbolEncoding;
extern const FontEncoding zapfDingbatsEncoding;
// The Expert encoding of CFF fonts.
extern const FontEncoding expertEncoding;

// The names of a built-in encoding as an array of 256 pointers, for code
// that takes a font's own encoding array: made the first time it is asked
// for, then kept (the same array every time).
const char *const *fontEncodingArray(const FontEncoding &encoding);
