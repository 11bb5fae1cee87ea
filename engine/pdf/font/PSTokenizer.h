// Splits PostScript-like text (CMap files, ToUnicode CMaps) into tokens.
#pragma once

class PSTokenizer {
public:
  // getCharFunc returns the next byte 0 to 255, or -1 at the end.
  PSTokenizer(int (*getCharFuncA)(void *), void *dataA);
  PSTokenizer(const PSTokenizer &) = delete;
  PSTokenizer &operator=(const PSTokenizer &) = delete;

  // The next token in buf (at most size - 1 characters kept; the rest of a
  // longer token is read and dropped); false at the end of the input, then
  // buf is empty and *length 0.
  bool getToken(char *buf, int size, int *length);

private:
  int lookChar();
  int getChar();

  int (*getCharFunc)(void *);
  void *data;
  int charBuf;
};
