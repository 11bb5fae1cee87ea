#pragma once

#include <vector>

class Stream;

// Reads decoded image data one line at a time as one byte per sample.
class ImageStream {
public:
  // Longer lines are refused rather than allocated by file data.
  static const int maxLineBytes = 1 << 28;

  // With xStepA above 1 each line holds every xStepA-th pixel (the middle
  // one of each step) of a line widthA pixels wide: the stored line is read
  // in pieces, so no buffer is sized by widthA.
  ImageStream(Stream *strA, int widthA, int nCompsA, int nBitsA, int xStepA = 1);
  ~ImageStream();
  ImageStream(const ImageStream &) = delete;
  ImageStream &operator=(const ImageStream &) = delete;

  void reset();
  void close();
  // 1 and the next pixel's samples, or 0 at the end of the data.
  int getPixel(unsigned char *pix);
  // The next line's samples, or NULL when a whole line is not available (or
  // the line size is invalid).
  unsigned char *getLine();
  // The packed bytes of the line getLine last delivered: 16-bit samples
  // keep their low bytes here.
  const unsigned char *getRawLine() const { return inputLine; }
  void skipLine();
  // Pixels in each delivered line.
  int getLineWidth() const { return outWidth; }
  // False when the sizes given are refused: no line is delivered.
  bool isValid() const { return inputLineSize > 0; }
  // True once a line was asked for that the data did not hold whole.
  bool dataEnded() const { return ended; }

private:
  unsigned char *getSampledLine();

  Stream *str; // not owned
  int width;
  int nComps;
  int nBits;
  int xStep;
  int outWidth = 0;
  int nVals = 0;
  long long inputLineSize = 0;      // 0: invalid sizes
  std::vector<unsigned char> piece; // a piece of a stored line when sampling
  unsigned char *inputLine = nullptr;
  unsigned char *imgLine = nullptr;
  int imgIdx = 0;
  bool ended = false;
};
