/*
 * Writes each piece into the XBuffer and counts it; a short write or a length over 32 bits fails.
 */
#include "diDAZWriter/Encoder/CXBufferWriter.h"

#include <climits>

#include "diDAZWriter/XBuffer.h"

long CXBufferWriter::Encode(unsigned char *data, long len) {
  if (err || !target) return 0;
  if (len <= 0) return 0;
  if ((unsigned long)len > UINT_MAX || target->PutData(data, (unsigned int)len) != (unsigned int)len) {
    err = 1;
    return 0;
  }
  count += len;
  return len;
}
