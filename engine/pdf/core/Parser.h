// Builds complete PDF objects (arrays, dictionaries, references, streams)
// from the tokens of a Lexer.
#pragma once

#include <vector>

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"

class Lexer;
class XRef;

class Parser {
public:
  // Takes the lexer over. Stream objects are built only when allowStreamsA.
  Parser(XRef *xrefA, Lexer *lexerA, int allowStreamsA);
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;
  ~Parser();

  // Parses the next object into obj and returns obj. A non-NULL fileKey
  // decrypts strings and streams of object (objNum, objGen); recursion is the
  // nesting depth, 0 at the top.
  Object *getObj(Object *obj, int simpleOnly = 0, unsigned char *fileKey = nullptr,
                 CryptAlgorithm encAlgorithm = cryptRC4, int keyLength = 0, int objNum = 0, int objGen = 0,
                 int recursion = 0);

  // Whether what was parsed so far reads the same whatever bytes follow
  // the input, and without a rebuilt table's record of where streams end:
  // no token it rests on met the end of the input, and the data of every
  // stream ran exactly its /Length, up to "endstream".
  bool isSelfDelimited() const { return !restsOnEnd && !end1 && streamsDelimited; }

  // Strings are decrypted with this cipher rather than getObj's, or left as
  // they stand with cryptNone (a document whose strings and streams have
  // crypt filters of their own).
  void setStringAlgorithm(CryptAlgorithm a) {
    stringAlgorithm = a;
    ownStringAlgorithm = 1;
  }

  // Parses on from pos of the lexer's single stream, as a parser made anew
  // there would (string cipher and all); false when the lexer cannot.
  bool restartAt(unsigned pos);

  Lexer *getLexer() { return lexer; }
  int getPos();
  void shift();

private:
  Stream *makeStream(Object *dict, unsigned char *fileKey, CryptAlgorithm encAlgorithm, int keyLength, int objNum,
                     int objGen, int recursion);

  // Reads the next token into buf2, noting whether it met the input's end.
  void lexNext();

  XRef *xref;
  Lexer *lexer;
  int allowStreams;
  CryptAlgorithm stringAlgorithm = cryptRC4;
  int ownStringAlgorithm = 0;
  Object buf1, buf2; // the current token and the next one
  int inlineImg;     // 0 none, 1 after "ID", 2 inside the image data
  // Whether the end of the input was met once buf1 and buf2 were read; set
  // once a token met it and a parsed value rests on that token.
  bool end1 = false, end2 = false;
  bool restsOnEnd = false;
  bool streamsDelimited = true;
  // Keys and values of the dictionaries being parsed, outermost first.
  std::vector<Object> pending;
};
