// The content interpreter's own tokenizer: reads operands and operators of
// a content stream (one stream, an array of streams, or a string) straight
// from a byte buffer, and the data of inline images in place.
#pragma once

#include "pdf/core/Object.h"
#include "pdf/stream/Stream.h"

class XRef;
class Array;
class GString;

class ContentStreamParser {
public:
  // Slots getOp fills: up to maxOperands operands, plus one for the object
  // that ends the run.
  static constexpr int maxArgs = 33;
  static constexpr int maxOperands = 32;
  // Whole-stream mode reads at most this many bytes of content.
  static constexpr int maxWholeContent = 256 << 20;

  // contents as stored (a reference, a stream or an array of streams);
  // whole != 0 reads everything into memory now, 0 reads block by block.
  ContentStreamParser(XRef *xrefA, Object *contents, int whole);
  // Reads a string of content; takes it over.
  ContentStreamParser(XRef *xrefA, GString *content);
  ~ContentStreamParser();
  ContentStreamParser(const ContentStreamParser &) = delete;
  ContentStreamParser &operator=(const ContentStreamParser &) = delete;

  // 0 when the content cannot be read.
  int isOk() const { return valid; }

  // Reads operands into args (maxArgs slots) up to the next operator and
  // returns the operator's text (valid until the next call), or nullptr at
  // the end. numArgs receives the operand count; the caller frees them.
  char *getOp(Object *args, int &numArgs);
  // One object or operator; returns the object's type, objCmd for an
  // operator (its text then in the token buffer) or objEOF at the end.
  int getObj(Object *obj, int depth);
  // Right after BI: reads the image dictionary up to ID and returns the
  // image data stream (the caller deletes it), or nullptr.
  Stream *buildImageStream();

  int getChar() { return (bufPtr < bufEnd || fillBuf()) ? (*bufPtr++ & 0xff) : EOF; }
  int lookChar() { return (bufPtr < bufEnd || fillBuf()) ? (*bufPtr & 0xff) : EOF; }
  // Read position in the content.
  int getPos() const { return bytesBefore + (int)(bufPtr - bufStart); }
  // Refills the buffer; non-zero when bytes are available.
  int fillBuf();

private:
  static constexpr int tokBufSize = 128;
  static constexpr int blockSize = 10240;

  void readWhole(Stream *str);
  // Appends obj as one more operand, dropping the oldest one (with a
  // message, once per operator) when maxOperands are held.
  void pushArg(Object *args, int &numArgs, Object *obj, int &reported);
  void getNumber(int c, Object *obj);
  void getLiteralString(Object *obj);
  void getHexString(Object *obj);
  void getName(Object *obj);
  int getArray(Object *obj, int depth);
  int getDict(Object *obj, int depth);
  int getCommand(int c, Object *obj);

  XRef *xref;
  char tokBuf[tokBufSize + 1];
  char *bufStart;
  char *bufPtr;
  char *bufEnd;
  GString *whole; // string mode
  char *wholeBuf; // whole-stream mode
  int wholeLen;
  int wholeCap;
  int bytesBefore;
  Array *streams;
  int streamIdx;
  Object curStream;
  int valid;
};

// The data of an inline image, read in place from the parser's buffer.
class InlineImageStream : public BaseStream {
public:
  // Takes the dictionary over.
  InlineImageStream(ContentStreamParser *parserA, Object *dictA);
  ~InlineImageStream() override;

  Stream *copy() override;
  int getKind() override { return strWeird; }
  // Decoders must not read past the data.
  int isEmbedStream() override { return 1; }
  void reset() override {}
  int getChar() override { return parser->getChar(); }
  int lookChar() override { return parser->lookChar(); }
  int getPos() override { return parser->getPos(); }
  void setPos(unsigned pos, int dir = 0) override;
  BaseStream *makeSubStream(unsigned start, int limited, unsigned length, Object *dictA) override;
  unsigned getStart() override;
  void moveStart(int delta) override;

private:
  ContentStreamParser *parser;
};
