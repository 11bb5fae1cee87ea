/*
 * Cuts a byte stream into tokens with one byte of lookahead. getToken skips white space and %
 * comments, then lets the first byte of the token choose how the rest is read. lookChar fills
 * charBuf without consuming it and getChar empties it, so the byte that ends a name or number is
 * still there for the next call.
 */
#include "pdf/font/PSTokenizer.h"
#include "util/CharClass.h"

PSTokenizer::PSTokenizer(int (*getCharFuncA)(void *), void *dataA)
    : getCharFunc(getCharFuncA), data(dataA), charBuf(-1) {}

bool PSTokenizer::getToken(char *buf, int size, int *length) {
  int i = 0;
  // Store c when there is room (one byte is kept for the terminator).
  auto put = [&](int c) {
    if (i < size - 1) {
      buf[i++] = static_cast<char>(c);
    }
  };
  int c;
  bool comment = false;
  while (true) {
    c = lookChar();
    if (c < 0) {
      if (size > 0) buf[0] = '\0';
      *length = 0;
      return false;
    }
    if (comment) {
      if (c == '\n' || c == '\r') {
        comment = false;
      }
    } else if (c == '%') {
      comment = true;
    } else if (!isPdfWhite(c)) {
      break;
    }
    getChar();
  }

  c = getChar();
  put(c);
  if (c == '(') {
    bool backslash = false;
    while ((c = lookChar()) >= 0) {
      getChar();
      put(c);
      if (c == '\\') {
        backslash = true;
      } else if (!backslash && c == ')') {
        break;
      } else {
        backslash = false;
      }
    }
  } else if (c == '<') {
    // White space inside is dropped, so <00 41> comes out as <0041>.
    while ((c = lookChar()) >= 0) {
      getChar();
      if (!isPdfWhite(c)) {
        put(c);
      }
      if (c == '>') {
        break;
      }
    }
  } else if (c != '[' && c != ']') {
    // Only looks at the ending byte: /Foo[ gives /Foo now and [ on the next call.
    while ((c = lookChar()) >= 0 && !isPdfWhite(c) && !isPdfDelimiter(c)) {
      getChar();
      put(c);
    }
  }
  if (size > 0) buf[i] = '\0';
  *length = i;
  return true;
}

int PSTokenizer::lookChar() {
  // -1 means empty, so after the end of input the source is asked again.
  if (charBuf < 0) {
    charBuf = getCharFunc(data);
  }
  return charBuf;
}

int PSTokenizer::getChar() {
  int c = charBuf;
  if (c < 0) {
    c = getCharFunc(data);
  }
  charBuf = -1;
  return c;
}
