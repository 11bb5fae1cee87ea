// Objects through the lexer and parser, streams included (their data cut
// out of the input and read).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Object.h"
#include "pdf/core/Parser.h"
#include "pdf/stream/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  Parser parser(nullptr, new Lexer(nullptr, zzfuzz::memStream(data, size)), 1);
  Object obj;
  // Every object takes at least one byte.
  for (size_t i = 0; i <= size; ++i) {
    parser.getObj(&obj);
    if (obj.isEOF()) break;
    if (obj.isStream()) zzfuzz::drain(obj.getStream());
  }
  return 0;
}
