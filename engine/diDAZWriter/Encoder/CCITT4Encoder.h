// CCITT Group 4 compression of 1-bit rows through an in-memory TIFF file
// (libtiff); the next stage receives the Group 4 strip alone, to be
// described as /CCITTFaxDecode with /K -1.
#pragma once

#include <memory>

#include "diDAZWriter/Encoder/CEncoder.h"

class XBuffer;
struct tiff;

class CCITT4Encoder : public CEncoder {
public:
  // photometric: TIFF's value (0: a 0 bit is white, 1: a 0 bit is black).
  CCITT4Encoder(CEncoder *nextA, int widthA, int heightA, int photometricA);
  ~CCITT4Encoder() override;

  // 0 when libtiff cannot open its handle.
  int Open() override;
  // 0 when the TIFF could not take a row.
  long Encode(unsigned char *data, long len) override;
  // True when the next stage took the whole strip.
  int Close() override;

private:
  bool writeRow(unsigned char *row);
  void closeTiff();

  struct tiff *tif = nullptr;
  std::unique_ptr<XBuffer> file;
  int width;
  int height;
  int photometric;
  long scanline = 0;
  unsigned char *rowArea = nullptr; // twice the scanline
  long rowFill = 0;
  int row = 0;
};
