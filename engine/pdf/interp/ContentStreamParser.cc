/*
 * Splits page content into operands and operators. The data sits whole in memory or arrives block
 * by block through fillBuf, which joins several streams into one run of bytes. getObj reads one
 * token or nested object; for a command it returns objCmd and leaves the text in tokBuf, which the
 * next command overwrites. getOp calls it until a command ends the operand list. buildImageStream
 * uses it to read an inline image dictionary, then hands out a stream tied to this parser.
 */
#include "pdf/interp/ContentStreamParser.h"

#include <cstring>
#include <utility>

#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Collects bytes in a small buffer and moves them to a heap string in
// pieces, so that short tokens cost one allocation.
class ByteCollector {
public:
  void add(char c) {
    if (n == (int)sizeof(buf)) flush();
    buf[n++] = c;
  }
  GString *take() {
    if (!str) return new GString(buf, n);
    flush();
    GString *s = str;
    // The caller now owns the string, so the destructor must not delete it.
    str = nullptr;
    return s;
  }
  // The bytes as a C string, valid while the collector lives and gets no
  // more bytes.
  const char *cString() {
    // The terminator needs a spare byte, so a completely full buffer of 128 bytes goes through the
    // heap string instead.
    if (!str && n < (int)sizeof(buf)) {
      buf[n] = '\0';
      return buf;
    }
    flush();
    return str->getCString();
  }
  ~ByteCollector() { delete str; }

private:
  void flush() {
    if (!str) str = new GString();
    str->append(buf, n);
    n = 0;
  }
  char buf[128];
  int n = 0;
  GString *str = nullptr;
};

} // namespace

ContentStreamParser::ContentStreamParser(XRef *xrefA, Object *contents, int wholeMode)
    : xref(xrefA), bufStart(nullptr), bufPtr(nullptr), bufEnd(nullptr), whole(nullptr), wholeBuf(nullptr), wholeLen(0),
      wholeCap(0), bytesBefore(0), streams(nullptr), streamIdx(0), valid(1) {
  memset(tokBuf, 0, sizeof(tokBuf));
  Object obj;
  contents->fetch(xref, &obj);
  if (wholeMode) {
    wholeCap = blockSize;
    wholeBuf = (char *)gmalloc(wholeCap);
    if (obj.isStream()) {
      readWhole(obj.getStream());
    } else if (obj.isArray()) {
      // In whole mode an element that is not a stream ends the loop and clears valid; block mode
      // below just leaves such elements out.
      for (int i = 0; i < obj.arrayGetLength() && valid; ++i) {
        Object elem;
        obj.arrayGet(i, &elem);
        if (elem.isStream()) {
          readWhole(elem.getStream());
          // Keeps tokens apart at the join: a stream ending in 1 and one starting with 2 must not
          // give 12.
          if (wholeLen < maxWholeContent) wholeBuf[wholeLen++] = '\n';
        } else {
          error(errSyntaxError, -1, "Invalid object type for content stream");
          valid = 0;
        }
      }
    } else {
      error(errSyntaxError, -1, "Invalid object type for content stream");
      valid = 0;
    }
    bufStart = bufPtr = wholeBuf;
    bufEnd = bufStart + wholeLen;
    return;
  }

  streams = new Array(xref);
  if (obj.isStream()) {
    Object copy;
    obj.copy(&copy);
    streams->add(&copy);
  } else if (obj.isArray()) {
    for (int i = 0; i < obj.arrayGetLength(); ++i) {
      Object elem;
      obj.arrayGet(i, &elem);
      if (elem.isStream()) streams->add(&elem);
    }
  }
  if (streams->getLength() > 0) {
    streams->get(0, &curStream);
    curStream.streamReset();
  }
  bufStart = bufPtr = bufEnd = (char *)gmalloc(blockSize + 1);
}

// Takes over content, which the destructor deletes; the buffer pointers point straight into it.
ContentStreamParser::ContentStreamParser(XRef *xrefA, GString *content)
    : xref(xrefA), whole(content), wholeBuf(nullptr), wholeLen(0), wholeCap(0), bytesBefore(0), streams(nullptr),
      streamIdx(0), valid(1) {
  memset(tokBuf, 0, sizeof(tokBuf));
  bufStart = bufPtr = whole->getCString();
  bufEnd = bufStart + whole->getLength();
}

ContentStreamParser::~ContentStreamParser() {
  delete whole;
  gfree(wholeBuf);
  // Only block mode gives bufStart its own allocation; otherwise it points into whole or wholeBuf,
  // both released above.
  if (!streams) return;
  gfree(bufStart);
  if (curStream.isStream()) curStream.streamClose();
  curStream.free();
  delete streams;
}

// Appends the stream's bytes to the whole content; the buffer doubles, so
// large content costs linear time. One byte stays free for a separator.
void ContentStreamParser::readWhole(Stream *str) {
  str->reset();
  while (wholeLen < maxWholeContent) {
    if (wholeCap - wholeLen < blockSize + 1) {
      // Doubles below half the limit, then jumps to the limit plus a block and a byte, so a read
      // that starts just under the limit still fits.
      int cap = wholeCap < maxWholeContent / 2 ? wholeCap * 2 : maxWholeContent + blockSize + 1;
      wholeBuf = (char *)grealloc(wholeBuf, cap);
      wholeCap = cap;
    }
    int n = str->getBlock(wholeBuf + wholeLen, blockSize);
    if (n <= 0) break;
    wholeLen += n;
  }
  if (wholeLen >= maxWholeContent) {
    error(errSyntaxError, -1, "Content stream too large");
    wholeLen = maxWholeContent;
  }
  str->close();
}

int ContentStreamParser::fillBuf() {
  if (!streams) return 0;
  bytesBefore += (int)(bufEnd - bufStart);
  bufPtr = bufEnd = bufStart;
  if (!curStream.isStream()) return 0;
  int n = curStream.getStream()->getBlock(bufStart, blockSize);
  // At the end of a stream the next one is opened and a lone newline is delivered first, so no
  // token runs across the join. After the last stream the result is 0.
  if (n <= 0) {
    n = 0;
    curStream.streamClose();
    curStream.free();
    ++streamIdx;
    if (streamIdx < streams->getLength()) {
      streams->get(streamIdx, &curStream);
      curStream.streamReset();
      bufStart[0] = '\n';
      n = 1;
    }
  }
  bufEnd = bufStart + n;
  return n > 0;
}

//------------------------------------------------------------------------
// Objects
//------------------------------------------------------------------------

int ContentStreamParser::getObj(Object *obj, int depth) {
  // obj stays null for a plain command, so callers must test the return value and not the type of
  // obj.
  obj->initNull();
  int c;
  // White space and comments.
  while (true) {
    c = getChar();
    if (c == EOF) {
      obj->initEOF();
      return objEOF;
    }
    if (c == '%') {
      while ((c = lookChar()) != EOF && c != '\r' && c != '\n') getChar();
      continue;
    }
    if (!isPdfWhite(c)) break;
  }

  switch (c) {
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
  case '+':
  case '-':
  case '.': getNumber(c, obj); return obj->getType();
  case '(': getLiteralString(obj); return objString;
  case '<':
    if (lookChar() == '<') {
      getChar();
      return getDict(obj, depth);
    }
    getHexString(obj);
    return objString;
  case '>':
    if (lookChar() == '>') {
      getChar();
      strcpy(tokBuf, ">>");
      tokBuf[3] = 0;
      return objCmd;
    }
    error(errSyntaxError, getPos(), "Illegal character '>'");
    obj->initError();
    return objError;
  case ')':
  case '{':
  case '}':
    error(errSyntaxError, getPos(), "Illegal character '{0:c}'", c);
    obj->initError();
    return objError;
  case '[': return getArray(obj, depth);
  case ']':
    memset(tokBuf, 0, 4);
    tokBuf[0] = ']';
    return objCmd;
  case '/': getName(obj); return objName;
  default: return getCommand(c, obj);
  }
}

void ContentStreamParser::getNumber(int c, Object *obj) {
  bool neg = false, invalid = false, real = false;
  // Unsigned, so a long run of digits wraps instead of overflowing a signed int: 4294967297 is
  // read as 1.
  unsigned int ival = 0;
  if (c == '-') {
    neg = true;
    // Repeated minus signs make an integer 0 but count as one sign for a real: --5 gives 0, --5.5
    // gives -5.5.
    if (lookChar() == '-') {
      invalid = true;
      while (lookChar() == '-') getChar();
    }
  } else if (isDigit(c)) {
    ival = (unsigned int)(c - '0');
  } else if (c == '.') {
    real = true;
  }
  if (!real) {
    while (isDigit(lookChar())) ival = ival * 10u + (unsigned int)(getChar() - '0');
    if (lookChar() == '.') {
      getChar();
      real = true;
    }
  }
  if (real) {
    long long num = 0, den = 1;
    int nDigits = 0;
    while (true) {
      int d = lookChar();
      if (isDigit(d)) {
        getChar();
        // Nine fraction digits keep num and den well inside a long long; later digits are consumed
        // but have no effect.
        if (nDigits < 9) {
          num = num * 10 + (d - '0');
          den *= 10;
          ++nDigits;
        }
      } else if (d == '-') {
        getChar();
        error(errSyntaxWarning, getPos(), "Badly formatted number");
      } else {
        break;
      }
    }
    double x = (double)(int)ival + (double)num / (double)den;
    while (lookChar() == '-' || isDigit(lookChar())) getChar();
    obj->initReal(neg ? -x : x);
    return;
  }
  while (lookChar() == '-' || isDigit(lookChar())) getChar();
  if (invalid) {
    obj->initInt(0);
    return;
  }
  // Negating while unsigned lets -2147483648 through without signed overflow.
  obj->initInt((int)(neg ? 0u - ival : ival));
}

void ContentStreamParser::getLiteralString(Object *obj) {
  ByteCollector bytes;
  // Balanced parentheses need no escape and stay in the text: (a(b)c) gives a(b)c.
  int nesting = 1;
  while (true) {
    int c = getChar();
    if (c == EOF) {
      error(errSyntaxError, getPos(), "Unterminated string");
      break;
    }
    if (c == '(') {
      ++nesting;
      bytes.add((char)c);
    } else if (c == ')') {
      if (--nesting == 0) break;
      bytes.add((char)c);
    } else if (c == '\r') {
      if (lookChar() == '\n') getChar();
      bytes.add('\n');
    } else if (c == '\\') {
      c = getChar();
      switch (c) {
      case EOF: break;
      case 'n': bytes.add('\n'); break;
      case 'r': bytes.add('\r'); break;
      case 't': bytes.add('\t'); break;
      case 'b': bytes.add('\b'); break;
      case 'f': bytes.add('\f'); break;
      case '\n': break;
      case '\r':
        if (lookChar() == '\n') getChar();
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // Takes up to three octal digits and keeps the low 8 bits: \101 is 65, and \501 is 321,
        // which also becomes 65.
        int v = c - '0';
        for (int i = 0; i < 2 && lookChar() >= '0' && lookChar() <= '7'; ++i) v = (v << 3) + (getChar() - '0');
        bytes.add((char)(v & 0xff));
        break;
      }
      // Other escapes lose just the backslash. This is how \( and \) add a parenthesis without
      // changing nesting.
      default: bytes.add((char)c); break;
      }
    } else {
      bytes.add((char)c);
    }
  }
  obj->initString(bytes.take());
}

void ContentStreamParser::getHexString(Object *obj) {
  ByteCollector bytes;
  int high = -1;
  while (true) {
    int c = getChar();
    if (c == EOF) {
      error(errSyntaxError, getPos(), "Unterminated hex string");
      break;
    }
    if (c == '>') break;
    if (isPdfWhite(c)) continue;
    int v = hexValue(c);
    if (v < 0) {
      error(errSyntaxError, getPos(), "Illegal character <{0:02x}> in hex string", c);
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes.add((char)((high << 4) | v));
      high = -1;
    }
  }
  // A missing last digit counts as 0: <414> gives the bytes 0x41 and 0x40.
  if (high >= 0) bytes.add((char)(high << 4));
  obj->initString(bytes.take());
}

void ContentStreamParser::getName(Object *obj) {
  ByteCollector bytes;
  while (true) {
    int c = lookChar();
    if (!isPdfRegular(c)) break;
    getChar();
    if (c == '#') {
      int h1 = hexValue(lookChar());
      // Without a hex digit after it, # stands for itself, and the character that follows is
      // handled by the next pass.
      if (h1 < 0) {
        bytes.add('#');
        continue;
      }
      getChar();
      int c2 = getChar();
      int h2 = hexValue(c2);
      if (h2 < 0) {
        error(errSyntaxError, getPos(), "Illegal digit in hex char in name");
        bytes.add((char)(h1 << 4));
        continue;
      }
      // A#20B becomes a name with a space in the middle.
      bytes.add((char)((h1 << 4) | h2));
      continue;
    }
    bytes.add((char)c);
  }
  obj->initName(bytes.cString());
}

int ContentStreamParser::getArray(Object *obj, int depth) {
  // Bounds the recursion through getObj, so deeply nested input cannot exhaust the stack.
  if (depth > 499) {
    obj->initNull();
    return objNull;
  }
  obj->initArray(xref);
  while (true) {
    Object elem;
    int r = getObj(&elem, depth + 1);
    if (r == objCmd) {
      if (!strcmp(tokBuf, "]")) return objArray;
      error(errSyntaxError, getPos(), "No end of array");
      // An operator inside an unclosed array ends it. The elements read so far stay in obj and the
      // operator in tokBuf, so getOp can still use both.
      return objCmd;
    }
    if (r == objError || r == objEOF) {
      error(errSyntaxError, getPos(), "No end of array");
      return objArray;
    }
    obj->arrayAdd(&elem);
  }
}

int ContentStreamParser::getDict(Object *obj, int depth) {
  if (depth > 499) {
    obj->initNull();
    return objNull;
  }
  obj->initDict(xref);
  while (true) {
    Object key;
    int r = getObj(&key, depth + 1);
    if (r == objCmd) {
      if (!strcmp(tokBuf, ">>")) return objDict;
      error(errSyntaxError, getPos(), "No end of dictionary");
      return objCmd;
    }
    if (r == objError || r == objEOF) {
      error(errSyntaxError, getPos(), "End of file inside dictionary");
      return objDict;
    }
    if (r != objName) {
      error(errSyntaxError, getPos(), "Dictionary key must be a name object");
      continue;
    }
    Object val;
    r = getObj(&val, depth + 1);
    // A command in place of a value ends the dictionary, and the key is dropped: /A >> adds no
    // entry for A.
    if (r == objCmd) return objDict;
    if (r == objError || r == objEOF) {
      error(errSyntaxError, getPos(), "End of file inside dictionary");
      return objDict;
    }
    // The key object dies at the end of this pass, so the dictionary gets its own copy of the
    // text.
    obj->dictAdd(copyString(key.getName()), &val);
  }
}

int ContentStreamParser::getCommand(int c, Object *obj) {
  // As with ] and >>, the first four bytes are zero-padded, so a short command leaves no trace
  // there of a longer earlier one.
  memset(tokBuf, 0, 4);
  int n = 0;
  tokBuf[n++] = (char)c;
  while (isPdfRegular(lookChar())) {
    c = getChar();
    // n keeps counting past the limit, so an overlong token is consumed as one command and stored
    // cut short. The terminator below can land at index tokBufSize, so tokBuf needs one byte more
    // than that.
    if (n < tokBufSize) tokBuf[n] = (char)c;
    ++n;
  }
  tokBuf[n < tokBufSize ? n : tokBufSize] = '\0';
  if (!strcmp(tokBuf, "true")) {
    obj->initBool(true);
    return objBool;
  }
  if (!strcmp(tokBuf, "false")) {
    obj->initBool(false);
    return objBool;
  }
  if (!strcmp(tokBuf, "null")) {
    obj->initNull();
    return objNull;
  }
  if (n >= tokBufSize) error(errSyntaxError, getPos(), "Command token too long");
  return objCmd;
}

//------------------------------------------------------------------------
// Operators
//------------------------------------------------------------------------

void ContentStreamParser::pushArg(Object *args, int &numArgs, Object *obj, int &reported) {
  if (numArgs == maxOperands) {
    // The operands right before the operator are the ones it uses.
    if (!reported) {
      error(errSyntaxError, getPos(), "Too many args in content stream");
      reported = 1;
    }
    for (int i = 1; i < maxOperands; ++i) args[i - 1] = std::move(args[i]);
    --numArgs;
  }
  args[numArgs++] = std::move(*obj);
}

// args must have maxOperands + 1 slots, because the next object is read into args[numArgs] even
// when the list is full. The returned pointer is tokBuf itself, so it must be used before another
// command is read.
char *ContentStreamParser::getOp(Object *args, int &numArgs) {
  numArgs = 0;
  int reported = 0;
  while (true) {
    Object &slot = args[numArgs];
    int r = getObj(&slot, 0);
    if (r == objCmd) {
      // Moved out first because pushArg may write to this same slot.
      Object partial = std::move(slot);
      if (partial.isDict()) {
        pushArg(args, numArgs, &partial, reported);
      } else if (partial.isArray()) {
        // The elements of an unclosed array become separate operands: [1 2 followed by an operator
        // passes 1 and 2.
        for (int i = 0; i < partial.arrayGetLength(); ++i) {
          Object elem;
          partial.arrayGetNF(i, &elem);
          pushArg(args, numArgs, &elem, reported);
        }
      }
      return tokBuf;
    }
    if (r == objEOF) {
      // Operands with no operator after them are discarded, and nullptr reports the end of the
      // content.
      slot.free();
      for (int i = 0; i < numArgs; ++i) args[i].free();
      numArgs = 0;
      return nullptr;
    }
    if (numArgs < maxOperands) {
      ++numArgs;
    } else {
      Object extra = std::move(slot);
      pushArg(args, numArgs, &extra, reported);
    }
  }
}

//------------------------------------------------------------------------
// Inline images
//------------------------------------------------------------------------

Stream *ContentStreamParser::buildImageStream() {
  Object dict;
  dict.initDict(xref);
  Object obj;
  int r;
  bool haveID = false;
  while (true) {
    r = getObj(&obj, 1);
    if (r == objCmd && !strcmp(tokBuf, "ID")) {
      haveID = true;
      break;
    }
    if (r == objName) {
      Object val;
      int rv = getObj(&val, 1);
      // The dictionary can end where a value was expected. r and obj take over that last token, so
      // the checks after the loop see why reading stopped.
      if (rv == objCmd || rv == objError || rv == objEOF) {
        if (rv == objCmd && !strcmp(tokBuf, "ID")) haveID = true;
        r = rv;
        obj = std::move(val);
        break;
      }
      dict.dictAdd(copyString(obj.getName()), &val);
      continue;
    }
    if (r == objError || r == objEOF) break;
    error(errSyntaxError, getPos(), "Inline image dictionary key must be a name object");
  }
  // Only the end of the data gives up here. After another error the stream is still built from the
  // entries collected so far.
  if (!haveID) {
    if (r == objEOF) {
      error(errSyntaxError, getPos(), "End of file in inline image");
      return nullptr;
    }
  } else {
    // One separator follows ID before the image bytes; CR LF counts as a single one.
    int c = getChar();
    if (c == '\r' && lookChar() == '\n') getChar();
  }
  Object t;
  t.initBool(true);
  dict.dictSet("Inline", &t);
  Object dictCopy;
  dict.copy(&dictCopy);
  Stream *str = new InlineImageStream(this, &dictCopy);
  return str->addFilters(&dict);
}

InlineImageStream::InlineImageStream(ContentStreamParser *parserA, Object *dictA)
    : BaseStream(dictA), parser(parserA) {}

InlineImageStream::~InlineImageStream() {}

// The copy has its own dictionary object but shares the parser pointer, so the parser must outlive
// both.
Stream *InlineImageStream::copy() {
  Object d;
  dict.copy(&d);
  return new InlineImageStream(parser, &d);
}

// The data comes from the parser as it moves forward, so calls that need a position just report an
// internal error.
void InlineImageStream::setPos(unsigned, int) { error(errInternal, -1, "Called setPos() on InlineImageStream"); }

BaseStream *InlineImageStream::makeSubStream(unsigned, int, unsigned, Object *dictA) {
  // The dictionary is freed even though the call fails, so the caller must not use it afterwards.
  if (dictA) dictA->free();
  error(errInternal, -1, "Called makeSubStream() on InlineImageStream");
  return nullptr;
}

unsigned InlineImageStream::getStart() {
  error(errInternal, -1, "Called getStart() on InlineImageStream");
  return 0;
}

void InlineImageStream::moveStart(int) { error(errInternal, -1, "Called moveStart() on InlineImageStream"); }
