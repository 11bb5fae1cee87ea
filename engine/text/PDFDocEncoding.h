// Conversions between Unicode and PDFDocEncoding.
#pragma once

// Unicode value of a code; 0 for the undefined codes.
unsigned int PDFDocEncodingToUnicode(unsigned char code);
// Code of a Unicode value; 0 when it has none.
unsigned char UnicodeToPDFDocEncoding(unsigned int u);
// Writes the code of u into buf: 1 byte, or 0 when u has no code or bufSize < 1.
int mapPDFDoc(unsigned int u, char *buf, int bufSize);
// True when every one of the n characters has a code (and for n <= 0).
bool isPDFDocString(const wchar_t *s, int n);
