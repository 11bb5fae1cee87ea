// One line read out of a stream's read buffer a run of bytes at a time,
// as Stream::getLine reads it a character at a time: the line ends at
// "\n", "\r" or "\r\n" (not stored), or after size - 1 bytes.
#pragma once

#include <cstring>

// fill() refills [bufPtr, bufEnd) after the last byte and says whether
// any byte came; a line before the end of the data is delivered whole.
template <class Byte, class Fill> char *readBufferedLine(Byte *&bufPtr, Byte *&bufEnd, Fill fill, char *out, int size) {
  if (size < 1 || (bufPtr >= bufEnd && !fill())) return nullptr;
  int i = 0;
  while (i < size - 1) {
    if (bufPtr >= bufEnd && !fill()) break;
    const long room = size - 1 - i;
    Byte *stop = bufEnd - bufPtr > room ? bufPtr + room : bufEnd;
    Byte *p = bufPtr;
    while (p < stop && *p != '\n' && *p != '\r') ++p;
    memcpy(out + i, bufPtr, (size_t)(p - bufPtr));
    i += (int)(p - bufPtr);
    bufPtr = p;
    if (p < stop) {
      // "\r\n" ends a line as one; the "\n" may begin the next buffer.
      const char c = (char)*bufPtr++;
      if (c == '\r' && (bufPtr < bufEnd || fill()) && *bufPtr == '\n') ++bufPtr;
      break;
    }
  }
  out[i] = '\0';
  return out;
}
