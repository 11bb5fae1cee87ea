/*
 * Deletes chained encoders recursively, stopping at the first source that is not an encoder.
 */
#include "pdf/filter/EncoderStream.h"

#include "util/Error.h"

EncoderStream::~EncoderStream() {
  if (str->isEncoder()) {
    delete str;
  }
}

Stream *EncoderStream::refuseCopy(const char *className) {
  error(errInternal, -1, "Called copy() on {0:s}", className);
  return nullptr;
}
