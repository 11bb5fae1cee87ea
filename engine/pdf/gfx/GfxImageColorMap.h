/*
 * Declares the map from raw image samples to colours. A caller constructs it, tests isOk(), and
 * then converts single pixels or whole lines; the tables are not changed after construction, so
 * the getters only read them.
 */
#pragma once

#include <memory>

#include "pdf/gfx/GfxColorSpace.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class Object;

// Turns raw image samples (one byte per component) into colours through
// tables built once per possible sample value.
class GfxImageColorMap {
public:
  // Takes over the caller's reference on colorSpace.
  GfxImageColorMap(int bitsA, Object *decode, GfxColorSpace *colorSpaceA);
  // Makes a map with tables of its own that shares the colour space of source.
  explicit GfxImageColorMap(GfxImageColorMap *source);
  ~GfxImageColorMap();
  GfxImageColorMap(const GfxImageColorMap &) = delete;
  GfxImageColorMap &operator=(const GfxImageColorMap &) = delete;

  GfxImageColorMap *copy() { return new GfxImageColorMap(this); }

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  // Zero means that the Decode object was unusable and no tables exist, so no conversion may be
  // called.
  int isOk() const { return valid; }
  GfxColorSpace *getColorSpace() { return colorSpace.get(); }
  int getNumPixelComps() const { return numComps; }
  int getBits() const { return bitsPerComponent; }
  double getDecodeLow(int i) const { return decodeMin[i]; }
  // Rebuilt from minimum and span, so it can be lower than getDecodeLow(i) for an inverted range.
  double getDecodeHigh(int i) const { return decodeMin[i] + decodeSpan[i]; }
  // Null unless the colour space is Indexed or Separation.
  GfxColorSpace *getBaseColorSpace() { return baseColorSpace; }
  int getNumBaseComps() const { return numBaseComps; }

  void getGray(unsigned char *x, GfxGray *gray);
  void getRGB(unsigned char *x, GfxRGB *rgb);
  void getCMYK(unsigned char *x, GfxCMYK *cmyk);
  void getColor(unsigned char *x, GfxColor *color);
  void getGrayByteLine(unsigned char *in, unsigned char *out, int n);
  void getRGBByteLine(unsigned char *in, unsigned char *out, int n);
  void getCMYKByteLine(unsigned char *in, unsigned char *out, int n);

private:
  void buildColor(unsigned char *x, GfxColor *color, GfxColorSpace **cs);

  RefPtr<GfxColorSpace> colorSpace;
  int bitsPerComponent;
  int numComps;
  int maxSample;
  // Not counted: it points into what colorSpace owns and is valid only as long as that is.
  GfxColorSpace *baseColorSpace;
  int numBaseComps;
  // Each table in use has maxSample + 1 entries, indexed by the raw sample.
  std::unique_ptr<int[]> componentTables[gfxColorMaxComps];
  std::unique_ptr<int[]> baseTables[gfxColorMaxComps];
  double decodeMin[gfxColorMaxComps];
  double decodeSpan[gfxColorMaxComps];
  int valid;
  RefCount refCnt;
};
