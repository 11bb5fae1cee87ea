// The standard 8-bit font encodings: 256 glyph names each, NULL where a code
// has no glyph. Static tables, shared by every font and never freed.
#pragma once

extern const char *const standardEncoding[256];
// PDFDocEncoding (undefined codes and the control codes have no name).
extern const char *const docEncoding[256];
extern const char *const winAnsiEncoding[256];
extern const char *const macRomanEncoding[256];
extern const char *const macExpertEncoding[256];
extern const char *const symbolEncoding[256];
extern const char *const zapfDingbatsEncoding[256];
// The Expert encoding of CFF fonts.
extern const char *const expertEncoding[256];
