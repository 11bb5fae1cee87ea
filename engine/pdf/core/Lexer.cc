/*
 * Cuts PDF bytes into tokens: getObj skips white space and comments, picks a reader by the first
 * byte, and that reader fills the caller's Object. Readers consume with getChar, which moves on to
 * the next stream of an array, and peek with lookChar, which does not. A number, name or keyword
 * therefore ends where its stream ends, while a string runs on into the next one. cur is a
 * shortcut to the stream held by curStr, so the two must change together. Malformed input is
 * reported and gives an error object or the value read so far.
 */
#include "pdf/core/Lexer.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "pdf/core/Array.h"
#include "pdf/stream/Stream.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// A real whose integer part has at most this many digits (leading zeros
// aside) is read exactly; a longer one keeps the 32-bit accumulation of
// integers, as it always had.
constexpr int maxExactIntDigits = 9;
// Fraction digits beyond these are read and dropped. A double carries 17
// significant digits; 80 places hold them all even for the smallest value
// a float can tell from 0 (1.2e-38), which the writer writes in full.
constexpr int maxFractionDigits = 80;

// Size of a ChunkedString chunk and of the name and keyword buffers, which fill only to 127 bytes.
constexpr int tokBufSize = 128;

// Collects bytes in fixed chunks and hands them to a GString chunk by chunk.
class ChunkedString {
public:
  void add(char c) {
    if (n == tokBufSize) {
      flush();
    }
    buf[n++] = c;
  }
  // Passes ownership of the string to the caller and clears str so that the destructor does not
  // delete it. Nothing may be added afterwards, since flush would append through a null pointer.
  GString *take() {
    flush();
    GString *s = str;
    str = nullptr;
    return s;
  }
  ~ChunkedString() { delete str; }

private:
  void flush() {
    str->append(buf, n);
    n = 0;
  }
  GString *str = new GString();
  char buf[tokBufSize];
  int n = 0;
};

} // namespace

// A null streams marks single-stream use: nextStream then has nothing to move on to, and restartAt
// is allowed.
Lexer::Lexer(XRef * /*xrefA*/, Stream *str) : streams(nullptr), freeArray(0), strPtr(0) {
  curStr.initStream(str);
  cur = str;
  str->reset();
}

// The array is borrowed and must outlive the lexer. For an object that is neither a stream nor an
// array, cur stays null and the first read gives EOF.
Lexer::Lexer(XRef * /*xrefA*/, Object *obj) : streams(nullptr), freeArray(0), strPtr(0) {
  if (obj->isStream()) {
    obj->copy(&curStr);
    cur = curStr.getStream();
    cur->reset();
  } else if (obj->isArray()) {
    streams = obj->getArray();
    // nextStream increments before it reads, so -1 makes it begin with element 0.
    strPtr = -1;
    nextStream();
  }
}

Lexer::~Lexer() {
  if (cur) {
    // The stream must be closed before curStr.free(), which releases it.
    cur->close();
  }
  cur = nullptr;
  curStr.free();
  if (freeArray) {
    delete streams;
  }
}

// Releases the current stream and opens the next one of the array. When there is none, or no
// array, cur stays null, which the readers take as the end of input.
void Lexer::nextStream() {
  curStr.free();
  cur = nullptr;
  if (!streams) {
    return;
  }
  // Elements that are not streams are passed over: they carry no bytes.
  while (++strPtr < streams->getLength()) {
    Object obj;
    streams->get(strPtr, &obj);
    if (obj.isStream()) {
      curStr = std::move(obj);
      cur = curStr.getStream();
      cur->reset();
      return;
    }
    obj.free();
  }
}

// Loops because the next stream may be empty too. Reading past the end of a single stream also
// releases it: from then on getPos gives -1, setPos does nothing and restartAt fails. Peeking at
// the end with lookChar leaves the stream in place.
int Lexer::getCharAtEnd() {
  for (;;) {
    endReached = true;
    if (!cur) {
      return EOF;
    }
    cur->close();
    nextStream();
    if (!cur) {
      return EOF;
    }
    const int c = cur->getChar();
    if (c != EOF) {
      return c;
    }
  }
}

Stream *Lexer::getStream() { return curStr.isStream() ? curStr.getStream() : nullptr; }

int Lexer::getPos() { return curStr.isStream() ? curStr.getStream()->getPos() : -1; }

void Lexer::setPos(unsigned pos, int dir) {
  if (curStr.isStream()) {
    curStr.getStream()->setPos(pos, dir);
  }
}

bool Lexer::restartAt(unsigned pos) {
  // The position must not lie before the start of the underlying base stream.
  if (streams || !curStr.isStream() || pos < curStr.getStream()->getBaseStream()->getStart()) return false;
  curStr.getStream()->setPos(pos);
  // Unlike setPos, a restart also forgets that the end was met.
  endReached = false;
  return true;
}

void Lexer::skipToNextLine() {
  for (;;) {
    int c = getChar();
    if (c == EOF || c == '\n') {
      return;
    }
    if (c == '\r') {
      // CR LF counts as one line end, so the LF must go too.
      if (lookChar() == '\n') {
        getChar();
      }
      return;
    }
  }
}

void Lexer::skipToEOF() {
  while (getChar() != EOF) {
  }
}

Object *Lexer::getObj(Object *obj) {
  // Skip white space and comments, across stream boundaries.
  int comment = 0;
  int c;
  for (;;) {
    c = getChar();
    if (c == EOF) {
      obj->initEOF();
      return obj;
    }
    if (comment) {
      // Only a line end closes a comment, so one left open at the end of a stream swallows the
      // start of the next.
      if (c == '\r' || c == '\n') {
        comment = 0;
      }
    } else if (c == '%') {
      comment = 1;
    } else if (!isSpace(c)) {
      break;
    }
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
  case '.': getNumber(c, obj); break;
  case '(': getLiteralString(obj); break;
  case '/': getName(obj); break;
  case '<':
    if (lookChar() == '<') {
      getChar();
      obj->initCmd("<<");
    } else {
      getHexString(obj);
    }
    break;
  case '>':
    if (lookChar() == '>') {
      getChar();
      obj->initCmd(">>");
    } else {
      error(errSyntaxError, getPos(), "Illegal character '>'");
      // The illegal byte is already consumed, so the next call moves on behind it.
      obj->initError();
    }
    break;
  case '[': obj->initCmd("["); break;
  case ']': obj->initCmd("]"); break;
  case ')':
  case '{':
  case '}':
    error(errSyntaxError, getPos(), "Illegal character '{0:c}'", c);
    obj->initError();
    break;
  default: getKeyword(c, obj); break;
  }
  return obj;
}

// Reads an integer or real whose first character c is already consumed. Integer digits go both
// into xi, which serves integers and overlong reals, and into text, which serves the exact
// conversion of reals.
void Lexer::getNumber(int c, Object *obj) {
  int neg = 0;
  int broken = 0;
  // Accumulated in unsigned arithmetic: overflow wraps modulo 2^32.
  unsigned xi = 0;
  int isReal = 0;
  // The text of the number, for reals: integer digits (leading zeros
  // dropped), ".", fraction digits.
  char text[maxExactIntDigits + 1 + maxFractionDigits];
  int intLen = 0;
  bool intTooLong = false;
  // Keeps up to nine digits after leading zeros: 007 leaves "7", and 0.5 leaves no integer digit,
  // so its text becomes ".5".
  auto keepIntDigit = [&](int d) {
    if (intLen == 0 && d == '0') return;
    if (intLen < maxExactIntDigits) {
      text[intLen++] = (char)d;
    } else {
      intTooLong = true;
    }
  };

  if (c == '-') {
    neg = 1;
    if (lookChar() == '-') {
      // Several minus signs spoil an integer but not a real: --5 reads as 0, --5.2 as -5.2.
      broken = 1;
      while (lookChar() == '-') {
        getChar();
      }
    }
  } else if (c == '.') {
    isReal = 1;
  } else if (c != '+') {
    xi = (unsigned)(c - '0');
    keepIntDigit(c);
  }

  if (!isReal) {
    while (isDigit(lookChar())) {
      int d = getChar();
      // Overflow wraps here: 4294967297 ends as 1.
      xi = xi * 10u + (unsigned)(d - '0');
      keepIntDigit(d);
    }
    if (lookChar() == '.') {
      getChar();
      isReal = 1;
    }
  }

  if (!isReal) {
    // Runs such as 50-100 are taken as one number token.
    for (int d = lookChar(); d == '-' || isDigit(d); d = lookChar()) {
      getChar();
    }
    if (broken) {
      obj->initInt(0);
    } else {
      // Negating while still unsigned lets -2147483648 through without signed overflow.
      obj->initInt((int)(neg ? 0u - xi : xi));
    }
    return;
  }

  // The digits as written go through a correctly rounded conversion, so
  // that the shortest form the writer prints reads back as the same value.
  const int dot = intLen;
  int len = dot;
  text[len++] = '.';
  for (;;) {
    int d = lookChar();
    // A minus sign inside the fraction is skipped, so 1.2-3 reads as 1.23.
    if (d == '-') {
      error(errSyntaxWarning, getPos(), "Badly formatted number");
      getChar();
      continue;
    }
    if (!isDigit(d)) {
      break;
    }
    getChar();
    if (len - dot - 1 < maxFractionDigits) {
      text[len++] = (char)d;
    }
  }
  double frac = 0;
  double xf = 0;
  if (!intTooLong) {
    // A lone "." reads as 0, as it always did.
    if (len > 1) std::from_chars(text, text + len, xf);
  } else {
    // Only the fraction is converted from text, and the integer part comes from the wrapped xi:
    // 4294967297.5 gives 1 + 0.5 = 1.5.
    if (len > dot + 1) std::from_chars(text + dot, text + len, frac);
    xf = (double)(int)xi + frac;
  }
  obj->initReal(neg ? -xf : xf);
}

// The opening parenthesis is already consumed. depth counts unescaped parentheses, so (a(b)c)
// gives a(b)c. At the end of input the bytes read so far become the string.
void Lexer::getLiteralString(Object *obj) {
  ChunkedString s;
  int depth = 1;
  for (;;) {
    int c = getChar();
    if (c == EOF) {
      error(errSyntaxError, -1, "Unterminated string");
      break;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        break;
      }
    } else if (c == '\r') {
      if (lookChar() == '\n') {
        getChar();
      }
      c = '\n';
    } else if (c == '\\') {
      c = getChar();
      switch (c) {
      // This only leaves the switch; the EOF test behind it ends the loop.
      case EOF: break;
      case 'n': c = '\n'; break;
      case 'r': c = '\r'; break;
      case 't': c = '\t'; break;
      case 'b': c = '\b'; break;
      case 'f': c = '\f'; break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // Takes one to three octal digits: \101 gives 1, 8, then 65, an "A". Three digits can
        // exceed a byte, so \477, which is 319, is masked to 63.
        int v = c - '0';
        for (int i = 0; i < 2; ++i) {
          int d = lookChar();
          if (d < '0' || d > '7') {
            break;
          }
          getChar();
          v = (v << 3) + (d - '0');
        }
        c = v & 0xff;
        break;
      }
      case '\r':
        if (lookChar() == '\n') {
          getChar();
        }
        // An escaped line end adds nothing to the string: continue skips the add below.
        continue;
      case '\n': continue;
      // Any other escaped character stands for itself without its backslash. Escaped parentheses
      // arrive here and so leave depth alone.
      default: break;
      }
      if (c == EOF) {
        error(errSyntaxError, -1, "Unterminated string");
        break;
      }
    }
    s.add((char)c);
  }
  obj->initString(s.take());
}

// Reads on behind the slash. Peeking first leaves the delimiter unread for the next token. #41
// becomes "A".
void Lexer::getName(Object *obj) {
  char tokBuf[tokBufSize];
  int n = 0;
  GString *longName = nullptr;
  int nullChar = 0;

  for (int c = lookChar(); isPdfRegular(c); c = lookChar()) {
    getChar();
    if (c == '#') {
      int h1 = hexValue(lookChar());
      if (h1 < 0) {
        // The # itself is kept, and the character after it is read as usual.
        error(errSyntaxError, getPos(), "Invalid hex escape in name");
      } else {
        getChar();
        int h2 = hexValue(lookChar());
        if (h2 < 0) {
          error(errSyntaxError, getPos(), "Invalid hex escape in name");
          // With one hex digit only, that digit is the byte value: #4G gives byte 4, then G.
          c = h1;
        } else {
          getChar();
          c = (h1 << 4) | h2;
        }
        if (c == 0) {
          nullChar = 1;
        }
      }
    }
    // Moves full chunks of 127 bytes to longName; names that fit the buffer need no GString.
    if (n == tokBufSize - 1) {
      if (!longName) {
        longName = new GString(tokBuf, n);
      } else {
        longName->append(tokBuf, n);
      }
      n = 0;
    }
    tokBuf[n++] = (char)c;
  }

  // Names are held as zero-terminated text, which a null byte would cut short. The whole name has
  // been consumed by now, so reading resumes behind it.
  if (nullChar) {
    error(errSyntaxError, getPos(), "Null character in name");
    delete longName;
    obj->initError();
    return;
  }
  if (longName) {
    longName->append(tokBuf, n);
    obj->initName(longName->getCString(), (size_t)longName->getLength());
    delete longName;
  } else {
    obj->initName(tokBuf, (size_t)n);
  }
}

// Joins digits in pairs, with hi holding the first digit of a pair or -1. White space may stand
// anywhere, even within a pair.
void Lexer::getHexString(Object *obj) {
  ChunkedString s;
  int hi = -1;
  for (;;) {
    int c = getChar();
    if (c == '>') {
      break;
    }
    if (c == EOF) {
      error(errSyntaxError, -1, "Unterminated hex string");
      break;
    }
    if (isSpace(c)) {
      continue;
    }
    int v = hexValue(c);
    if (v < 0) {
      error(errSyntaxError, getPos(), "Illegal character <{0:02x}> in hex string", c);
      // An illegal character counts as digit 0, so <4G> gives byte 0x40.
      v = 0;
    }
    if (hi < 0) {
      hi = v;
    } else {
      s.add((char)((hi << 4) | v));
      hi = -1;
    }
  }
  // A last digit without a partner is taken as followed by 0: <901F5> gives 90 1F 50.
  if (hi >= 0) {
    s.add((char)(hi << 4));
  }
  obj->initString(s.take());
}

void Lexer::getKeyword(int c, Object *obj) {
  char tokBuf[tokBufSize];
  int n = 0;
  tokBuf[n++] = (char)c;
  for (int d = lookChar(); isPdfRegular(d); d = lookChar()) {
    getChar();
    if (n == tokBufSize - 1) {
      error(errSyntaxError, getPos(), "Command token too long");
      break;
    }
    tokBuf[n++] = (char)d;
  }
  // tokBuf has no terminator, so the length is compared first. The match is case-sensitive: True
  // becomes a command.
  if (n == 4 && !memcmp(tokBuf, "true", 4)) {
    obj->initBool(true);
  } else if (n == 5 && !memcmp(tokBuf, "false", 5)) {
    obj->initBool(false);
  } else if (n == 4 && !memcmp(tokBuf, "null", 4)) {
    obj->initNull();
  } else {
    obj->initCmd(tokBuf, (size_t)n);
  }
}
