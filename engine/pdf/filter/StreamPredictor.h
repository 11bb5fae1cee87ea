#pragma once

class Stream;

// PNG (10..15) and TIFF (2) row predictors applied on top of the raw bytes of
// an LZW or Flate decoder (read through its getRawChar).
class StreamPredictor {
public:
  // Rows larger than this are refused: no real image needs one, and the row
  // buffers would otherwise be sized by file data alone.
  static const int maxRowBytes = 1 << 24;

  StreamPredictor(Stream *strA, int predictorA, int widthA, int nCompsA, int nBitsA);
  ~StreamPredictor();
  StreamPredictor(const StreamPredictor &) = delete;
  StreamPredictor &operator=(const StreamPredictor &) = delete;

  int isOk() const { return ok; }

  void reset();
  int lookChar();
  int getChar();
  int getBlock(char *blk, int size);

private:
  int getNextLine();
  void tiffUndo();

  Stream *str; // not owned
  int predictor;
  int width;
  int nComps;
  int nBits;
  int nVals = 0;
  int pixBytes = 0;
  int rowBytes = 0;
  unsigned char *predLine = nullptr;
  unsigned char *prevLine = nullptr;
  int predIdx = 0;
  int ok = 0;
};
