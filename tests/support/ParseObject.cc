/*
 * Runs the parser over an in-memory stream of the text and hands back the first object read.
 */
#include "ParseObject.h"

#include "MemStreams.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/stream/Stream.h"

namespace zztest {

Object *parseObject(const std::string &text, XRef *xref, Object *out) {
  Parser parser(xref, new Lexer(xref, memStream(text)), 0);
  parser.getObj(out);
  return out;
}

} // namespace zztest
