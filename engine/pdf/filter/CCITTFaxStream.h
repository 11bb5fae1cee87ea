#pragma once

#include "pdf/filter/DecodeFilter.h"
#include "pdf/filter/SourceBits.h"

// /CCITTFaxDecode: Group 3 one- and two-dimensional and Group 4 bilevel data.
class CCITTFaxStream : public DecodeFilter {
public:
  // Rows wider than this are refused: the run tables are sized by Columns.
  static const int maxColumns = 1 << 20;

  CCITTFaxStream(Stream *strA, int encodingA, int endOfLineA, int byteAlignA, int columnsA, int rowsA, int endOfBlockA,
                 int blackA);
  ~CCITTFaxStream() override;

  Stream *copy() override;
  int getKind() override;
  void reset() override;
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

private:
  int readRow();
  void decode1DRow();
  void decode2DRow();
  void finishRowSteps();
  void addPixels(int a1, int blackPixels);
  void addPixelsNeg(int a1, int blackPixels);
  int findB1(int j, int a0, int color) const;
  int getTwoDimCode();
  int getTwoDimCodeSlow();
  int getRun(int black);
  int getRunCode(int black);
  int getRunCodeSlow(int black);
  int rowTooLong(int a1);
  // The next n <= 24 bits, padded with 0 bits at the end of the data; EOF
  // when no bit is left.
  int lookBits(int n) {
    if (!input.fill(n) && input.count() == 0) {
      return EOF;
    }
    return (int)input.peek(n);
  }
  void eatBits(int n) { input.skip(n); }
  void dropByteBits() { input.alignToByte(); }
  void renderRow();
  int rowReady();

  int encoding;
  int endOfLineParam;
  int endOfLine;
  int byteAlign;
  int columns;
  int rowBytes; // bytes per decoded row; 0 when the width is refused
  int rows;
  int endOfBlock;
  int black;
  int mask;
  int eof = 1;
  int nextLine2D = 0;
  int row = 0;
  SourceBits input;
  int *codingLine = nullptr; // columns + 1 run ends
  int *refLine = nullptr;    // columns + 3
  int a0i = 0;
  unsigned char *rowBuf = nullptr; // the decoded row's output bytes
  int rowPos = 0;                  // next byte of rowBuf to deliver
  int err = 0;
  int rowHitEOF = 0; // the data ended inside the current row
  int nErrors = 0;
  int tooWide = 0;
};
