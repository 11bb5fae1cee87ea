// Tokeniser of PDF syntax: turns the bytes of one stream, or of a sequence
// of streams read as one, into Objects.
#pragma once

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"
#include "util/CharClass.h"

class Array;
class Stream;
class XRef;

class Lexer {
public:
  // Reads str, which the lexer takes over and resets.
  Lexer(XRef *xrefA, Stream *str);
  // Reads a stream Object, or an Array of streams read one after the other
  // (the array stays the caller's).
  Lexer(XRef *xrefA, Object *obj);
  Lexer(const Lexer &) = delete;
  Lexer &operator=(const Lexer &) = delete;
  ~Lexer();

  // The next token: a number, string, name, keyword ("cmd"), boolean, null,
  // "error" for an illegal byte, "eof" at the end of input.
  Object *getObj(Object *obj);

  void skipToNextLine();
  void skipToEOF();
  void skipChar() { getChar(); }

  // The current stream, NULL when every stream is used up.
  Stream *getStream();
  // Position in the current stream, -1 when none is left.
  int getPos();
  void setPos(unsigned pos, int dir = 0);
  // Reads on from pos of its single stream as a new lexer would; false when
  // the lexer reads several streams or has used its stream up.
  bool restartAt(unsigned pos);

  // Whether a read has met the end of the input, or of one of the
  // streams read in turn; it stays set, whatever setPos does later.
  bool reachedEnd() const { return endReached; }

  static int isSpace(int c) { return isPdfWhite(c); }

private:
  // Next byte, moving on to the next stream at the end of the current one.
  // Inline: the tokenisers call these once per byte.
  int getChar() {
    if (cur) {
      const int c = cur->getChar();
      if (c != EOF) {
        return c;
      }
    }
    return getCharAtEnd();
  }
  // Next byte of the current stream only.
  int lookChar() {
    const int c = cur ? cur->lookChar() : EOF;
    if (c == EOF) {
      endReached = true;
    }
    return c;
  }
  // getChar once the current stream has given EOF (or there is none).
  int getCharAtEnd();
  void nextStream();

  void getNumber(int c, Object *obj);
  void getLiteralString(Object *obj);
  void getName(Object *obj);
  void getHexString(Object *obj);
  void getKeyword(int c, Object *obj);

  Array *streams; // NULL when reading a single stream
  int freeArray;
  int strPtr;
  Object curStr;
  Stream *cur = nullptr; // curStr's stream, nullptr when none is left
  bool endReached = false;
};
