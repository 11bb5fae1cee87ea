/*
 * Deletes the wrapped stream only if it is an encoder; refused copies return null.
 */
#include "pdf/EncoderStream.h"

#include "pdf/Error.h"

EncoderStream::~EncoderStream() {
  if (str->isEncoder()) {
    delete str;
  }
}

Stream* EncoderStream::refuseCopy(const char* className) {
  error(errInternal, -1, "Called copy() on {0:s}", className);
  return nullptr;
}
