// Base64 and hexadecimal text codecs. Results are allocated with the xmalloc
// family and freed with xfree.
#pragma once

// Standard alphabet with "=" padding; with lineBreaks, CR LF after every full
// line of 76 characters.
char *Base64Encode(const unsigned char *data, int len, int lineBreaks);
// Skips every byte outside the alphabet. *outLen receives the byte count;
// *err receives -3 only when no buffer can be had.
unsigned char *Base64Decode(const char *text, int *outLen, int *err);

// 2 * len upper-case hexadecimal digits.
char *Data2Hex(const unsigned char *data, int len);
// NULL with *outLen -2 for an odd digit count, -1 for a bad character;
// NULL with 0 for empty input.
unsigned char *Hex2Data(const char *text, int *outLen);
