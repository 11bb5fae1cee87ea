/*
 * Converts image samples to gray, RGB or CMYK by table lookup. The constructor turns the Decode
 * ranges into one table per component, and for Indexed and Separation spaces also into tables of
 * base colours. For each pixel, buildColor picks the tables and the colour space that goes with
 * them, and that space does the final conversion. The line functions repeat this for n pixels and
 * scale the results to bytes.
 */
#include "pdf/gfx/GfxImageColorMap.h"

#include <cstring>

#include "pdf/gfx/Function.h"
#include "util/Error.h"

// Call isOk() before using the map: an unusable Decode makes the constructor return early with
// valid at 0 and no tables. The reference on colorSpaceA has been taken over by then in either
// case.
GfxImageColorMap::GfxImageColorMap(int bitsA, Object *decode, GfxColorSpace *colorSpaceA) {
  valid = 1;
  bitsPerComponent = bitsA;
  colorSpace = adoptRef(colorSpaceA);
  // The highest sample value: 4 bits give (1 << 4) - 1 = 15. Depths above 8 give 255 because
  // samples arrive as single bytes, and a depth of 0 or less counts as 1 bit.
  maxSample = bitsA <= 8 ? (1 << (bitsA > 0 ? bitsA : 1)) - 1 : 255;
  numComps = 0;
  baseColorSpace = nullptr;
  numBaseComps = 0;
  memset(decodeMin, 0, sizeof(decodeMin));
  memset(decodeSpan, 0, sizeof(decodeSpan));

  int nCS = colorSpace->getNComps();
  if (nCS > gfxColorMaxComps) {
    nCS = gfxColorMaxComps;
  }
  if (decode->isNull()) {
    numComps = nCS;
    colorSpace->getDefaultRanges(decodeMin, decodeSpan, maxSample);
  } else if (decode->isArray()) {
    numComps = decode->arrayGetLength() / 2;
    // Decode has a low and a high number per component, so 6 numbers serve 3 components. Too few
    // make the map invalid, while extra ones are cut off with a warning.
    if (numComps < nCS) {
      valid = 0;
      return;
    }
    if (numComps > nCS) {
      error(errSyntaxWarning, -1, "Too many elements in Decode array");
      numComps = nCS;
    }
    for (int k = 0; k < numComps; ++k) {
      Object obj1, obj2;
      decode->arrayGet(2 * k, &obj1);
      decode->arrayGet(2 * k + 1, &obj2);
      if (!obj1.isNum() || !obj2.isNum()) {
        valid = 0;
        return;
      }
      decodeMin[k] = obj1.getNum();
      // Keeping the span instead of the high value allows inverted ranges without a special case:
      // [1 0] gives a minimum of 1 and a span of -1.
      decodeSpan[k] = obj2.getNum() - decodeMin[k];
    }
  } else {
    valid = 0;
    return;
  }

  for (int k = 0; k < numComps; ++k) {
    componentTables[k].reset(new int[maxSample + 1]);
    for (int i = 0; i <= maxSample; ++i) {
      // With 4 bits and Decode [0 1], sample 3 gives 3 * 1 / 15 + 0 = 0.2.
      componentTables[k][i] = dblToCol((i * decodeSpan[k]) / maxSample + decodeMin[k]);
    }
  }

  if (colorSpace->getMode() == csIndexed) {
    GfxIndexedColorSpace *indexed = (GfxIndexedColorSpace *)colorSpace.get();
    baseColorSpace = indexed->getBase();
    numBaseComps = baseColorSpace->getNComps();
    int indexHigh = indexed->getIndexHigh();
    const unsigned char *lookup = indexed->getLookup();
    double x[gfxColorMaxComps], y[gfxColorMaxComps];
    // x receives the low value and y the span of each base component, which scale the palette
    // bytes below.
    baseColorSpace->getDefaultRanges(x, y, indexHigh);
    for (int k = 0; k < numBaseComps; ++k) {
      baseTables[k].reset(new int[maxSample + 1]);
    }
    for (int i = 0; i <= maxSample; ++i) {
      // Adding 0.5 makes the later cast round to the nearest index. With maxSample 15, minimum 0,
      // span 15 and indexHigh 3, sample 2 gives 2.5 and index 2, while sample 7 gives 7.5 and is
      // held to 3.
      double d = (i * decodeSpan[0]) / maxSample + decodeMin[0] + 0.5;
      int j;
      // Written as !(d > 0) so that a NaN also ends up at index 0 and never reaches the cast.
      if (!(d > 0) || indexHigh < 0) {
        j = 0;
      } else if (d >= indexHigh) {
        j = indexHigh;
      } else {
        j = (int)d;
      }
      for (int k = 0; k < numBaseComps; ++k) {
        // A palette too short for one entry reads as zeros.
        int byte = indexHigh >= 0 ? lookup[j * numBaseComps + k] : 0;
        baseTables[k][i] = dblToCol(byte / 255.0 * y[k] + x[k]);
      }
    }
  } else if (colorSpace->getMode() == csSeparation) {
    GfxSeparationColorSpace *sep = (GfxSeparationColorSpace *)colorSpace.get();
    baseColorSpace = sep->getAlt();
    numBaseComps = baseColorSpace->getNComps();
    Function *func = sep->getFunc();
    for (int k = 0; k < numBaseComps; ++k) {
      baseTables[k].reset(new int[maxSample + 1]);
    }
    double out[funcMaxOutputs];
    for (int i = 0; i <= maxSample; ++i) {
      // The function runs once per possible sample value here, so a pixel later costs only a table
      // read.
      double t = (i * decodeSpan[0]) / maxSample + decodeMin[0];
      func->transform(&t, out);
      for (int k = 0; k < numBaseComps && k < funcMaxOutputs; ++k) {
        baseTables[k][i] = dblToCol(out[k]);
      }
    }
  }
}

// source must have passed isOk(), because its tables are read without a check. The tables are
// duplicated, while the colour space is shared.
GfxImageColorMap::GfxImageColorMap(GfxImageColorMap *source) {
  colorSpace = source->colorSpace;
  bitsPerComponent = source->bitsPerComponent;
  numComps = source->numComps;
  maxSample = source->maxSample;
  numBaseComps = source->numBaseComps;
  memcpy(decodeMin, source->decodeMin, sizeof(decodeMin));
  memcpy(decodeSpan, source->decodeSpan, sizeof(decodeSpan));
  for (int k = 0; k < numComps; ++k) {
    componentTables[k].reset(new int[maxSample + 1]);
    memcpy(componentTables[k].get(), source->componentTables[k].get(), (maxSample + 1) * sizeof(int));
  }
  // The base space is a borrowed pointer that colorSpace keeps alive, so it is taken again from
  // the shared colorSpace.
  baseColorSpace = nullptr;
  if (colorSpace->getMode() == csIndexed) {
    baseColorSpace = ((GfxIndexedColorSpace *)colorSpace.get())->getBase();
  } else if (colorSpace->getMode() == csSeparation) {
    baseColorSpace = ((GfxSeparationColorSpace *)colorSpace.get())->getAlt();
  }
  if (baseColorSpace) {
    for (int k = 0; k < numBaseComps; ++k) {
      baseTables[k].reset(new int[maxSample + 1]);
      memcpy(baseTables[k].get(), source->baseTables[k].get(), (maxSample + 1) * sizeof(int));
    }
  }
  valid = 1;
}

GfxImageColorMap::~GfxImageColorMap() {}

void GfxImageColorMap::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

// Hands back the colour together with the space it is expressed in, since the two must be used as
// a pair. With a base space only x[0] is read; otherwise numComps bytes are. The pointer in cs is
// borrowed.
void GfxImageColorMap::buildColor(unsigned char *x, GfxColor *color, GfxColorSpace **cs) {
  if (baseColorSpace) {
    for (int k = 0; k < numBaseComps; ++k) {
      // A sample above maxSample uses the last entry, which keeps the index inside the maxSample +
      // 1 entries of the table.
      color->c[k] = baseTables[k][x[0] > maxSample ? maxSample : x[0]];
    }
    *cs = baseColorSpace;
  } else {
    for (int k = 0; k < numComps; ++k) {
      color->c[k] = componentTables[k][x[k] > maxSample ? maxSample : x[k]];
    }
    *cs = colorSpace.get();
  }
}

void GfxImageColorMap::getGray(unsigned char *x, GfxGray *gray) {
  GfxColor color;
  GfxColorSpace *cs;
  buildColor(x, &color, &cs);
  cs->getGray(&color, gray);
}

void GfxImageColorMap::getRGB(unsigned char *x, GfxRGB *rgb) {
  GfxColor color;
  GfxColorSpace *cs;
  buildColor(x, &color, &cs);
  cs->getRGB(&color, rgb);
}

void GfxImageColorMap::getCMYK(unsigned char *x, GfxCMYK *cmyk) {
  GfxColor color;
  GfxColorSpace *cs;
  buildColor(x, &color, &cs);
  cs->getCMYK(&color, cmyk);
}

// Works from the Decode values instead of the tables, so the result is in the image's own colour
// space, even where buildColor would give a base colour.
void GfxImageColorMap::getColor(unsigned char *x, GfxColor *color) {
  for (int k = 0; k < numComps; ++k) {
    color->c[k] = dblToCol(((x[k] * decodeSpan[k]) / maxSample + decodeMin[k]));
  }
}

namespace {

// Scales a component where 65536 stands for 1.0 to a byte, with rounding: 32768 gives 128 and
// 65536 gives 255. There is no clamping, so c has to be within 0 to 65536.
inline unsigned char compToByte(GfxColorComp c) { return (unsigned char)(((long long)c * 255 + 32768) / 65536); }

} // namespace

void GfxImageColorMap::getGrayByteLine(unsigned char *in, unsigned char *out, int n) {
  // A pixel of an Indexed or Separation image is one byte, whatever the number of base components.
  // in must hold n * step bytes.
  int step = baseColorSpace ? 1 : numComps;
  for (int j = 0; j < n; ++j) {
    GfxGray gray;
    getGray(in + j * step, &gray);
    out[j] = compToByte(gray);
  }
}

// out needs 3 * n bytes, in the order red, green, blue.
void GfxImageColorMap::getRGBByteLine(unsigned char *in, unsigned char *out, int n) {
  int step = baseColorSpace ? 1 : numComps;
  for (int j = 0; j < n; ++j) {
    GfxRGB rgb;
    getRGB(in + j * step, &rgb);
    out[3 * j] = compToByte(rgb.r);
    out[3 * j + 1] = compToByte(rgb.g);
    out[3 * j + 2] = compToByte(rgb.b);
  }
}

// out needs 4 * n bytes, in the order cyan, magenta, yellow, black.
void GfxImageColorMap::getCMYKByteLine(unsigned char *in, unsigned char *out, int n) {
  int step = baseColorSpace ? 1 : numComps;
  for (int j = 0; j < n; ++j) {
    GfxCMYK cmyk;
    getCMYK(in + j * step, &cmyk);
    out[4 * j] = compToByte(cmyk.c);
    out[4 * j + 1] = compToByte(cmyk.m);
    out[4 * j + 2] = compToByte(cmyk.y);
    out[4 * j + 3] = compToByte(cmyk.k);
  }
}
