/*
 * Counts bytes while open and drops them; the destructor frees the next stage.
 */
#include "diDAZWriter/Encoder/CEncoder.h"

CEncoder::~CEncoder() { delete next; }

int CEncoder::Open() {
  open = true;
  return 1;
}

long CEncoder::Encode(unsigned char *, long len) {
  if (!open) return 0;
  count += len;
  return len;
}

int CEncoder::Close() {
  open = false;
  return 1;
}
