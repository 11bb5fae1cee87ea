// Baseline JPEG compression of 8-bit grey, RGB or CMYK rows (libjpeg). A
// libjpeg error ends the stage: every later Encode and the Close report
// failure, and the stage's error holds libjpeg's message code.
#pragma once

#include "diDAZWriter/Encoder/CEncoder.h"

struct jpeg_compress_struct;
struct DCTEncoderState;

class CDCTEncoder : public CEncoder {
public:
  // quality 0 or less takes the class default.
  CDCTEncoder(CEncoder *nextA, int widthA, int heightA, int componentsA, int qualityA);
  ~CDCTEncoder() override;

  int Open() override;
  long Encode(unsigned char *data, long len) override;
  int Close() override;

  static int GetDefaultQuality() { return defaultQuality; }
  // Clamped into 10..100; returns the value set.
  static int SetDefaultQuality(int q);

private:
  bool writeRow(unsigned char *row);
  // After a libjpeg error (or a failed next stage): frees libjpeg's objects.
  void fail();

  int width;
  int height;
  int quality;
  int components;
  long rowLength;
  unsigned char *rowArea = nullptr; // twice the row length
  long rowFill = 0;
  DCTEncoderState *st = nullptr;

  static int defaultQuality;
};

// Makes a compress object hand its output to next: a 4096-byte area from
// the image pool, passed on whole each time it fills and at the end.
void jpeg_encoder_dest(jpeg_compress_struct *cinfo, CEncoder *next);
