// Arithmetic decoding of generic region bitmaps.
#pragma once

#include <cstdint>

#include "pdf/jbig2/JArithmeticDecoder.h"
#include "pdf/jbig2/JBIG2Bitmap.h"

// The decoding loop of a generic region bitmap, in two kinds that write the
// same bits: a run per template with the nominal AT pixels folded into the
// row context, fetching the rows above a byte at a time, and the general run,
// which takes any AT position and a skip bitmap. The run is chosen once per
// bitmap.
class JBIG2GenericDecoder {
public:
  struct Params {
    unsigned templ = 0; // 0 to 3
    bool tpgdOn = false;
    const JBIG2Bitmap *skip = nullptr; // pixels set here stay 0, undecoded
    int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
  };

  // Decodes into bitmap, which must be cleared to 0, with the context table
  // cxTab (2^contextBits(templ) entries) and a started decoder. Answers the
  // rows decoded whole before the decoder was exhausted (the bitmap's
  // height when it never was); decoding stops in the row where it was.
  using Run = int (*)(JArithmeticDecoder &dec, uint8_t *cxTab, const Params &p, JBIG2Bitmap *bitmap);

  static unsigned contextBits(unsigned templ);
  // Whether p asks for the template's nominal AT pixels (those listed for
  // the template; the others are not used).
  static bool hasNominalAT(const Params &p);
  // The fast run of the template when there is no skip bitmap and the AT
  // pixels are nominal, else the general run.
  static Run chooseRun(const Params &p);
  static int runGeneral(JArithmeticDecoder &dec, uint8_t *cxTab, const Params &p, JBIG2Bitmap *bitmap);

  static int decode(JArithmeticDecoder &dec, JArithmeticDecoderStats *stats, const Params &p, JBIG2Bitmap *bitmap);
};
