// Stand-in until the decoders exist: streams are handed on undecoded. The
// filter construction code replaces this file.
#include "pdf/Stream.h"

Stream* Stream::addFilters(Object* /*dict*/, int /*recursion*/) {
  return this;
}

Stream* Stream::makeFilter(const char* /*name*/, Stream* str, Object* /*params*/,
                           int /*recursion*/) {
  return str;
}
