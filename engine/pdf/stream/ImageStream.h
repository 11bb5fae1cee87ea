#pragma once

class Stream;

// Reads decoded image data one line at a time as one byte per sample.
class ImageStream {
public:
  // Longer lines are refused rather than allocated by file data.
  static const int maxLineBytes = 1 << 28;

  ImageStream(Stream *strA, int widthA, int nCompsA, int nBitsA);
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

private:
  Stream *str; // not owned
  int width;
  int nComps;
  int nBits;
  int nVals = 0;
  int inputLineSize = 0; // 0: invalid sizes
  unsigned char *inputLine = nullptr;
  unsigned char *imgLine = nullptr;
  int imgIdx = 0;
};
