// The raster output device's images: stencil masks, images, colour-keyed,
// explicitly masked and soft-masked images. Each is offered first to the
// sampled roads (decoded over the visible part at the device resolution,
// cached between draws) and drawn through the rasteriser's general path
// when they decline.
#include "render/RasterOutputDevImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/core/Dict.h"
#include "pdf/core/Object.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/stream/ImageStream.h"
#include "pdf/stream/Stream.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterState.h"
#include "render/RasterImageCache.h"
#include "render/RasterOutputDev.h"
#include "render/RasterSampledImage.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

// Turns a colour component on the 0 to 65536 scale into a byte, rounding to nearest: 65536 gives
// 255, 32768 gives (32768 * 255 + 32768) >> 16 = 128, and 0 gives 0. The component must already
// lie in that range, since the cast would wrap a larger one instead of clamping it.
unsigned char colByte(int c) { return (unsigned char)((c * 255 + 32768) >> 16); }

// Looks through an ICC-based space to its alternate, one level deep, so that an ICC image with an
// RGB or CMYK alternate can take the same fast roads as a plain device-colour one. Without an
// alternate the mode stays csICCBased, which none of the fast-road tests accept.
GfxColorSpaceMode kindOf(GfxColorSpace *cs) {
  GfxColorSpaceMode m = cs->getMode();
  if (m == csICCBased) {
    GfxColorSpace *alt = ((GfxICCBasedColorSpace *)cs)->getAlt();
    if (alt) m = alt->getMode();
  }
  return m;
}

// Compares the first n Decode pairs exactly, with no tolerance. The callers ask for 0 to 1
// (samples used as stored) or 1 to 0 (samples complemented); an array that mixes the two, or is
// slightly off, matches neither and leaves the image to the conversion through the colour map.
bool decodeIs(GfxImageColorMap *cm, int n, double lo, double hi) {
  for (int i = 0; i < n; ++i) {
    if (cm->getDecodeLow(i) != lo || cm->getDecodeHigh(i) != hi) return false;
  }
  return true;
}

// An image stream opened for reading samples, closed when it goes.
struct OpenImage {
  // Holds the fetched stream object for as long as imgStr reads from it, so it has to outlive
  // imgStr.
  Object obj;
  std::unique_ptr<ImageStream> imgStr;
  OpenImage() = default;
  OpenImage(const OpenImage &) = delete;
  OpenImage &operator=(const OpenImage &) = delete;
  ~OpenImage() { close(); }
  // Can be called again on the same object to start an image over from its first row, because it
  // closes what was open before. Every failing path leaves nothing open. The ImageStream is a new
  // one each time, so a pointer to the old one kept in a source record must be replaced after a
  // second open.
  bool open(XRef *xref, Object *ref, int width, int nComps, int bits, int xStep = 1) {
    close();
    ref->fetch(xref, &obj);
    if (!obj.isStream()) {
      error(errSyntaxError, -1, "Image is not a stream");
      obj.free();
      return false;
    }
    imgStr = std::make_unique<ImageStream>(obj.getStream(), width, nComps, bits, xStep);
    if (!imgStr->isValid()) {
      error(errSyntaxError, -1, "Image lines too long to draw ({0:d} pixels)", width);
      close();
      return false;
    }
    imgStr->reset();
    return true;
  }
  // The reader is closed and destroyed before the object it reads from is freed; the other order
  // would leave it with a dangling stream. It runs at the start of each open and again in the
  // destructor, so it must do no harm when nothing is open.
  void close() {
    if (imgStr) {
      imgStr->close();
      imgStr.reset();
    }
    obj.free();
  }
};

// Object number and generation of an indirect image or of one the writer
// holds; 0 for anything else, which is never cached.
uint64_t imageKey(Object *ref, RasterColorMode mode, int variant) {
  // Mode and variant go into the key because one image can be kept in several pixel forms, such as
  // colour alone or colour with alpha, and a draw that picked up the wrong form would misread its
  // bytes.
  if (ref && ref->isRef()) return RasterImageCache::GetImageFileKey(ref->getRefNum(), ref->getRefGen(), mode, variant);
  if (ref && ref->isPtr()) return RasterImageCache::GetImageFileKey(ref->getPtrNum(), ref->getPtrGen(), mode, variant);
  return 0;
}

// Per-sample colour bytes of a one-component image, or NULL.
unsigned char *buildLookup(GfxImageColorMap *cm, RasterColorMode mode) {
  if (cm->getNumPixelComps() != 1) return nullptr;
  // One entry for each sample value: 2 for 1 bit, 16 for 4 bits, 256 for 8 bits. A row of 16-bit
  // samples carries just their high bytes, so 256 entries serve those too. The caller owns the
  // table and frees it with gfree.
  int n = cm->getBits() <= 8 ? 1 << cm->getBits() : 256;
  bool rgb = mode == RGB8 || mode == BGR8;
  unsigned char *lut = (unsigned char *)gmallocn(n, rgb ? 3 : 1);
  for (int i = 0; i < n; ++i) {
    unsigned char pix = (unsigned char)i;
    if (rgb) {
      GfxRGB c;
      cm->getRGB(&pix, &c);
      lut[3 * i] = colByte(c.r);
      lut[3 * i + 1] = colByte(c.g);
      lut[3 * i + 2] = colByte(c.b);
    } else {
      GfxGray g;
      cm->getGray(&pix, &g);
      lut[i] = colByte(g);
    }
  }
  return lut;
}

// Alpha bytes of a soft mask's sample values through its colour map.
unsigned char *buildMaskLookup(GfxImageColorMap *maskCM) {
  // The index is the stored sample value, so the Decode array is already worked in and the row
  // sources need one table read per pixel. With one bit and Decode 1 0, sample 0 gives alpha 255
  // and sample 1 gives 0.
  int n = maskCM->getBits() <= 8 ? 1 << maskCM->getBits() : 256;
  unsigned char *lut = (unsigned char *)gmalloc(n);
  for (int i = 0; i < n; ++i) {
    unsigned char pix = (unsigned char)i;
    GfxGray g;
    maskCM->getGray(&pix, &g);
    lut[i] = colByte(g);
  }
  return lut;
}

// One row of samples in the device's colour format.
void convertRow(unsigned char *pix, unsigned char *out, int width, GfxImageColorMap *cm, unsigned char *lookup,
                int sourceType, RasterColorMode mode) {
  // Picks the cheapest conversion that fits: the lookup table for one-component images, then the
  // byte routine named by sourceType, then the colour map pixel by pixel. A sourceType of 0
  // matches no case in either switch and so falls through to the last loop.
  const bool rgb = mode == RGB8 || mode == BGR8;
  const int nComps = cm->getNumPixelComps();
  if (lookup) {
    if (rgb) {
      for (int x = 0; x < width; ++x) memcpy(out + 3 * x, lookup + 3 * pix[x], 3);
    } else {
      for (int x = 0; x < width; ++x) out[x] = lookup[pix[x]];
    }
    return;
  }
  if (rgb) {
    switch (sourceType) {
    case 1: memcpy(out, pix, (size_t)3 * width); return;
    case 2:
      for (int i = 0; i < 3 * width; ++i) out[i] = (unsigned char)(255 - pix[i]);
      return;
    case 3: CMYK2RGB(pix, out, width); return;
    case 4: CMYKI2RGB(pix, out, width); return;
    }
  } else {
    switch (sourceType) {
    case 1:
      for (int x = 0; x < width; ++x) {
        // The weights add up to 255 and the added 255 makes the ends exact: white gives (255 * 255
        // + 255) >> 8 = 255, black gives 255 >> 8 = 0, and pure red gives 19890 >> 8 = 77.
        out[x] = (unsigned char)((77 * pix[3 * x] + 150 * pix[3 * x + 1] + 28 * pix[3 * x + 2] + 255) >> 8);
      }
      return;
    case 2: RGBI2GRAY(pix, out, width); return;
    case 3: CMYK2GRAY(pix, out, width); return;
    case 4: CMYKI2GRAY(pix, out, width); return;
    }
  }
  for (int x = 0; x < width; ++x) {
    unsigned char *p = pix + (size_t)x * nComps;
    if (rgb) {
      GfxRGB c;
      cm->getRGB(p, &c);
      out[3 * x] = colByte(c.r);
      out[3 * x + 1] = colByte(c.g);
      out[3 * x + 2] = colByte(c.b);
    } else {
      GfxGray g;
      cm->getGray(p, &g);
      out[x] = colByte(g);
    }
  }
}

int bytesPerPixel(RasterColorMode mode) { return (mode == RGB8 || mode == BGR8) ? 3 : 1; }

// Rows a row source could not deliver read as zero bytes: black, or
// transparent where there is alpha.
int missingRow(unsigned char *colorLine, unsigned char *alphaLine, int width, RasterColorMode mode) {
  // Either line may be null and is then left out. The result is always 0, so a row source can
  // return this call directly as its "no row" answer.
  if (colorLine) memset(colorLine, 0, (size_t)width * bytesPerPixel(mode));
  if (alphaLine) memset(alphaLine, 0, width);
  return 0;
}

// Drops the rows of an inline image that drawing did not read, so that
// the content stream goes on after its data.
void skipRest(ImageStream *imgStr, int *y, int height) {
  // Counting goes on from the row counter that the row source advanced, so y has to be the same
  // variable the drawing used. A fresh counter would read past the image and swallow content
  // operators. If the data end early the loop stops, with y at the number of rows really read.
  for (; *y < height; ++*y) {
    if (!imgStr->getLine()) break;
  }
}

} // namespace

//------------------------------------------------------------------------
// Converters
//------------------------------------------------------------------------

namespace {
// Divides by 255 with rounding, using shifts alone. For x = 77 * 255 = 19635, the inner shift
// gives 77 and (19635 + 77 + 128) >> 8 = 77.
inline int div255r(int x) { return (x + ((x + 128) >> 8) + 128) >> 8; }
} // namespace

// Gray of complemented RGB, with the weights and rounding convertRow uses for plain RGB: samples
// 0, 0, 0 give 255 and samples 255, 255, 255 give 0.
void RGBI2GRAY(unsigned char *src, unsigned char *dest, int n) {
  for (int i = 0; i < n; ++i, src += 3) {
    dest[i] = (unsigned char)(((255 - src[0]) * 77 + (255 - src[1]) * 150 + (255 - src[2]) * 28 + 255) >> 8);
  }
}

// Adds the weighted cyan, magenta and yellow to the black and subtracts the total from white. The
// sum can pass 255 and is cut there: full cyan with black 200 makes 77 + 200 = 277, which gives 0,
// where an uncut value would wrap round to a light gray.
void CMYK2GRAY(unsigned char *src, unsigned char *dest, int n) {
  for (int i = 0; i < n; ++i, src += 4) {
    int v = div255r(77 * src[0]) + div255r(150 * src[1]) + div255r(28 * src[2]) + src[3];
    dest[i] = (unsigned char)(255 - std::min(255, v));
  }
}

// The same sum as CMYK2GRAY on the complemented samples: four bytes of 255 mean no ink and give
// 255, while a last byte of 0 means full black and gives 0 whatever the others hold.
void CMYKI2GRAY(unsigned char *src, unsigned char *dest, int n) {
  for (int i = 0; i < n; ++i, src += 4) {
    int v =
        div255r(77 * (255 - src[0])) + div255r(150 * (255 - src[1])) + div255r(28 * (255 - src[2])) + (255 - src[3]);
    dest[i] = (unsigned char)(255 - std::min(255, v));
  }
}

void CMYKI2RGB(unsigned char *src, unsigned char *dest, int n) {
  unsigned char prev[4] = {0, 0, 0, 0}, prevOut[3] = {0, 0, 0};
  bool havePrev = false;
  for (int i = 0; i < n; ++i, src += 4, dest += 3) {
    // Repeats the last result for a run of equal pixels, which saves the costlier CMYK conversion
    // over flat areas. prev and prevOut are updated together after each new pixel, so they always
    // describe the same one.
    if (havePrev && memcmp(src, prev, 4) == 0) {
      memcpy(dest, prevOut, 3);
      continue;
    }
    // Two cases are settled without a conversion: all bytes 255 is no ink, hence white, and a last
    // byte of 0 is full black ink, hence black. The rest are complemented into inv and converted
    // as ordinary CMYK, one pixel at a time.
    if (src[0] == 255 && src[1] == 255 && src[2] == 255 && src[3] == 255) {
      dest[0] = dest[1] = dest[2] = 255;
    } else if (src[3] == 0) {
      dest[0] = dest[1] = dest[2] = 0;
    } else {
      unsigned char inv[4] = {(unsigned char)(255 - src[0]), (unsigned char)(255 - src[1]),
                              (unsigned char)(255 - src[2]), (unsigned char)(255 - src[3])};
      CMYK2RGB(inv, dest, 1);
    }
    memcpy(prev, src, 4);
    memcpy(prevOut, dest, 3);
    havePrev = true;
  }
}

int GetImageDataColorSourceType(GfxImageColorMap *colorMap, unsigned char *lookup, RasterColorMode mode) {
  // Returns the code convertRow switches on: 1 for RGB, 2 for complemented RGB, 3 for CMYK, 4 for
  // complemented CMYK, and 0 for conversion through the lookup table or the colour map. Eight bits
  // are required because the byte routines read one whole byte per component and know nothing of
  // Decode.
  if (lookup || (int)mode > 3 || colorMap->getBits() != 8) return 0;
  GfxColorSpaceMode kind = kindOf(colorMap->getColorSpace());
  int n = colorMap->getNumPixelComps();
  if (n == 3 && (kind == csDeviceRGB || kind == csCalRGB)) {
    if (decodeIs(colorMap, 3, 0, 1)) return 1;
    if (decodeIs(colorMap, 3, 1, 0)) return 2;
  }
  if (n == 4 && kind == csDeviceCMYK) {
    if (decodeIs(colorMap, 4, 0, 1)) return 3;
    if (decodeIs(colorMap, 4, 1, 0)) return 4;
  }
  return 0;
}

//------------------------------------------------------------------------
// Row sources
//------------------------------------------------------------------------

int RasterOutputDev::imageMaskSrc(void *data, unsigned char *line) {
  // Row sources hand out rows strictly in order, and y counts those delivered. A failed read
  // leaves y alone, which lets the callers use it afterwards to report short data, to skip the
  // rest of an inline image, or to see whether the stream must be started again.
  ImageMaskSourceData *d = (ImageMaskSourceData *)data;
  unsigned char *p = d->y < d->height ? d->imgStr->getLine() : nullptr;
  if (!p) {
    memset(line, 0, d->width);
    return 0;
  }
  // Each sample is 0 or 1 in a byte of its own, and 1 in the output means paint. Without invert
  // the callers pass invertByte 1, so a stored 0 becomes 1 and is painted; with invert the stored
  // samples are used as they are.
  for (int x = 0; x < d->width; ++x) line[x] = (unsigned char)(p[x] ^ d->invertByte);
  ++d->y;
  return 1;
}

int RasterOutputDev::imageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine) {
  ImageSourceData *d = (ImageSourceData *)data;
  unsigned char *p = d->y < d->height ? d->imgStr->getLine() : nullptr;
  if (!p) return missingRow(colorLine, alphaLine, d->width, d->colorMode);
  // Also serves soft masks: with the table from buildMaskLookup as lookup and Mono8 as mode, the
  // "colour" bytes written here are the mask's alpha values. alphaLine is null when the draw asks
  // for no alpha.
  convertRow(p, colorLine, d->width, d->colorMap, d->lookup, d->sourceType, d->colorMode);
  if (alphaLine) memset(alphaLine, 255, d->width);
  ++d->y;
  return 1;
}

int RasterOutputDev::alphaImageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine) {
  ImageSourceData *d = (ImageSourceData *)data;
  unsigned char *p = d->y < d->height ? d->imgStr->getLine() : nullptr;
  if (!p) return missingRow(colorLine, alphaLine, d->width, d->colorMode);
  convertRow(p, colorLine, d->width, d->colorMap, d->lookup, d->sourceType, d->colorMode);
  const int n = d->colorMap->getNumPixelComps();
  // Key ranges hold whole samples; the row keeps only the high byte of a
  // 16-bit one.
  const unsigned char *raw = d->colorMap->getBits() == 16 ? d->imgStr->getRawLine() : nullptr;
  // A pixel is keyed out only if every component lies within its range, both ends included. With
  // the range 0 to 10 on three components, 5, 5, 5 becomes transparent and 5, 5, 11 stays opaque.
  // The inner loop stops at the first component out of range. A raw 16-bit sample is put together
  // high byte first: 0x12, 0x34 gives 0x1234.
  for (int x = 0; x < d->width; ++x) {
    bool keyed = true;
    for (int k = 0; k < n && keyed; ++k) {
      size_t i = (size_t)x * n + k;
      int v = raw ? (raw[2 * i] << 8) | raw[2 * i + 1] : p[i];
      keyed = v >= d->maskColors[2 * k] && v <= d->maskColors[2 * k + 1];
    }
    alphaLine[x] = keyed ? 0 : 255;
  }
  ++d->y;
  return 1;
}

int RasterOutputDev::maskedImageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine) {
  ImageSourceData *d = (ImageSourceData *)data;
  unsigned char *p = d->y < d->height ? d->imgStr->getLine() : nullptr;
  if (!p) return missingRow(colorLine, alphaLine, d->width, d->colorMode);
  convertRow(p, colorLine, d->width, d->colorMap, d->lookup, d->sourceType, d->colorMode);
  // The mask bitmap is matched pixel for pixel with the image, so its row has to be taken before y
  // moves on. Pixels beyond the mask's width or height come out transparent.
  unsigned char *m = d->y < d->mask->height ? d->mask->row(d->y) : nullptr;
  for (int x = 0; x < d->width; ++x) {
    if (!m || x >= d->mask->width) alphaLine[x] = 0;
    else if (d->maskFormat == 1) alphaLine[x] = (m[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    else alphaLine[x] = m[x];
  }
  ++d->y;
  return 1;
}

int RasterOutputDev::softMaskMatteImageSrc(void *data, unsigned char *colorLine, unsigned char *alphaLine) {
  MatteSourceData *d = (MatteSourceData *)data;
  unsigned char *p = d->y < d->height ? d->imgStr->getLine() : nullptr;
  // A mask row is read only once the image row has arrived, and a row missing from either makes
  // the whole line transparent. Both streams have to stay on the same row, so anything that
  // restarts one must restart the other.
  unsigned char *m = p ? d->maskStr->getLine() : nullptr;
  if (!p || !m) return missingRow(colorLine, alphaLine, d->width, d->colorMode);
  convertRow(p, colorLine, d->width, d->colorMap, d->lookup, d->sourceType, d->colorMode);
  const int nc = bytesPerPixel(d->colorMode);
  for (int x = 0; x < d->width; ++x) {
    int a = d->maskLookup[m[x]];
    alphaLine[x] = (unsigned char)a;
    if (!d->matte) continue;
    for (int k = 0; k < nc; ++k) {
      int mc = d->matteColor[k], c = colorLine[(size_t)x * nc + k];
      // Undoes the blending with the matte colour: stored c = m + (original - m) * a / 255, solved
      // for the original. With m = 0, c = 64 and a = 128 the result is 64 * 255 / 128 = 127. At a
      // = 0 the division is impossible and the pixel invisible, so the matte colour is used. The
      // clamp catches data that overshoot, such as c = 200 with a = 100, which gives 510.
      colorLine[(size_t)x * nc + k] =
          a == 0 ? (unsigned char)mc : (unsigned char)std::clamp(mc + (c - mc) * 255 / a, 0, 255);
    }
  }
  ++d->y;
  return 1;
}

//------------------------------------------------------------------------
// Device operations
//------------------------------------------------------------------------

void RasterOutputDev::setImageCache(RasterImageCache *cache) { imageCache = shareRef(cache); }

RasterImageCache *RasterOutputDev::softMaskCache() {
  // The pointer is borrowed: the device keeps the reference, and a caller that needs the cache for
  // longer must take its own.
  if (imageCache) return imageCache.get();
  if (!pageMaskCache) {
    // Entries only for the page's masks, in memory as far as it goes.
    pageMaskCache = adoptRef(new RasterImageCache(nullptr, pageMaskCacheEntries, pageMaskCacheBlocks, 0, "_sm_", -1));
  }
  return pageMaskCache.get();
}

int RasterOutputDev::getBitmapWidth() { return bitmap->width; }
int RasterOutputDev::getBitmapHeight() { return bitmap->height; }

int RasterOutputDev::isImageDrawable(GfxState *, GfxImageXObject *) { return 1; }

namespace {

// Images are stored top row first while the unit square has y upwards, so this composes the CTM
// with (x, y) to (x, 1 - y). A CTM of 100 0 0 50 10 20 becomes 100 0 0 -50 10 70: the image's
// first row starts at (10, 70) and its last ends at (10, 20). Everything below uses this matrix.
void imageMatrix(GfxState *state, double *mat) {
  const double *c = state->getCTM();
  mat[0] = c[0];
  mat[1] = c[1];
  mat[2] = -c[2];
  mat[3] = -c[3];
  mat[4] = c[2] + c[4];
  mat[5] = c[3] + c[5];
}

// A one-bit device still gets its rows as gray bytes, one per pixel, which is also what
// bytesPerPixel and buildLookup produce for Mono1.
RasterColorMode sourceModeOf(RasterColorMode mode) { return mode == Mono1 ? Mono8 : mode; }

// True when the image is shown larger than it is in some direction and its
// dictionary asks for interpolation: it is then drawn smoothly, whatever
// its size.
bool smoothEnlargement(XRef *xref, Object *ref, int width, int height, const double *mat) {
  // The lengths of the matrix columns are the drawn width and height, so rotation does not matter.
  // A 100 x 100 image drawn 300 by 50 counts as enlarged; one drawn no larger either way returns
  // before its dictionary is fetched.
  if (std::hypot(mat[0], mat[1]) <= width && std::hypot(mat[2], mat[3]) <= height) return false;
  Object obj, flag;
  // An inline image's stream is read as it is, never copied.
  if (!ref->isStream()) ref->fetch(xref, &obj);
  Object *str = ref->isStream() ? ref : &obj;
  if (!str->isStream()) return false;
  Dict *dict = str->streamGetDict();
  if (!dict) return false;
  dict->lookup("Interpolate", &flag);
  // "I" is the short form of the key that inline images may use. A flag that is absent or not a
  // boolean means no smoothing.
  if (flag.isNull()) dict->lookup("I", &flag);
  return flag.isBool() && flag.getBool();
}

// The pixels of each stored line an image drawn by mat keeps: every one,
// unless a line is longer than lineBudget bytes and far wider than the
// image is drawn; then every step-th, about twice the drawn size, so that an
// image costs what it is drawn at, whatever it declares.
int columnStep(const double *mat, int width, int nComps, int bits) {
  constexpr long long lineBudget = 1 << 20;
  // The product is taken in 64 bits because a declared width times components and bits can
  // overflow an int. Example: 20,000,000 one-bit pixels make 2,500,000 bytes, over the budget;
  // drawn 500 pixels wide, keep is 1000 and the step 20000, so 1000 samples of each line are used.
  if (((long long)width * nComps * bits + 7) / 8 <= lineBudget) return 1;
  double drawn = std::max(std::hypot(mat[0], mat[1]), std::hypot(mat[2], mat[3]));
  // Written as a negated test so that a NaN leaves here as well. The bound also keeps the cast to
  // long long below in range.
  if (!(drawn < 1e9)) return 1;
  long long keep = 2 * std::max(1LL, (long long)std::ceil(drawn));
  return keep >= width ? 1 : (int)(width / keep);
}

// Rounds up, since the first pixel is kept and then every xStep-th: width 10 with step 3 keeps
// pixels 0, 3, 6 and 9, so 4. It has to agree with the xStep given to the ImageStream, because row
// buffers and source records are sized by it.
int sampledWidth(int width, int xStep) { return (int)(((long long)width + xStep - 1) / xStep); }

// One message for an image whose data end before its last row; the rows
// missing are drawn as the source's missing rows.
void reportShortData(ImageStream *imgStr, int rowsRead, int height) {
  if (imgStr->dataEnded()) error(errSyntaxError, -1, "Image data end at row {0:d} of {1:d}", rowsRead, height);
}

// Masked images are drawn from whole lines of image and mask; lines that
// would be sampled are refused instead.
bool tooWideToMask(const double *mat, int width, int nComps, int bits, int maskWidth, int maskComps, int maskBits) {
  // A step above 1 in either one is enough to refuse. Image and mask would get steps of their own,
  // while the masked row sources pair column x of one with column x of the other.
  if (columnStep(mat, width, nComps, bits) == 1 && columnStep(mat, maskWidth, maskComps, maskBits) == 1) return false;
  error(errSyntaxError, -1, "Masked image too wide for the size it is drawn at; it is skipped");
  return true;
}

} // namespace

void RasterOutputDev::drawImageMask(GfxState *state, Object *ref, int width, int height, int invert, int inlineImg) {
  // The early exits for a non-marking colour and for an invisible image are kept from inline
  // images: their data sit in the content stream and have to be read past before the next operator
  // can be parsed.
  if (!inlineImg && !paintNonMarking && state->getFillColorSpace()->isNonMarking()) return;
  if (width < 1 || height < 1) return;
  double mat[6];
  imageMatrix(state, mat);
  const int xStep = columnStep(mat, width, 1, 1);
  if (!inlineImg) {
    if (!raster->isImageVisible(mat)) return;
    // The sampled road needs whole stored lines, a device that is not one-bit, no Type 3 glyph
    // under construction and at least 32 pixels each way. A result of 0 means the mask was drawn;
    // anything else falls through to the rasteriser with a freshly opened stream.
    if (xStep == 1 && colorMode != Mono1 && !t3GlyphStack && width > 31 && height > 31) {
      // Without a cache the mask is reduced from its packed rows all the same.
      RefPtr<RasterImageCacheEntry> entry;
      int variant = invert ? RasterImageCache::variantStencilInv : RasterImageCache::variantStencil;
      if (imageCache) entry = adoptRef(imageCache->AddImage(imageKey(ref, Mono1, variant), nullptr, width, height, 1));
      if (fillSampledImageMask(raster, xref, ref, width, height, mat, invert, entry.get()) == 0) return;
    }
  }
  OpenImage img;
  if (!img.open(xref, ref, width, 1, 1, xStep)) return;
  const int lineWidth = sampledWidth(width, xStep);
  ImageMaskSourceData data{img.imgStr.get(), invert ? 0 : 1, lineWidth, height, 0};
  raster->fillImageMask(&imageMaskSrc, &data, lineWidth, height, mat, t3GlyphStack != nullptr);
  reportShortData(img.imgStr.get(), data.y, height);
  if (inlineImg) skipRest(img.imgStr.get(), &data.y, height);
}

void RasterOutputDev::setSoftMaskFromImageMask(GfxState *state, Object *ref, int width, int height, int invert,
                                               int inlineImg) {
  double mat[6];
  imageMatrix(state, mat);
  OpenImage img;
  // The stored width goes to open together with the step, but from here on the row source and the
  // rasteriser see only the shortened line. The width test in front keeps columnStep away from
  // empty images.
  const int xStep = width < 1 ? 1 : columnStep(mat, width, 1, 1);
  if (width < 1 || height < 1 || !img.open(xref, ref, width, 1, 1, xStep)) return;
  const int lineWidth = sampledWidth(width, xStep);
  ImageMaskSourceData data{img.imgStr.get(), invert ? 0 : 1, lineWidth, height, 0};
  // When the budget refuses the bitmap, the soft mask already in force stays as it is; an inline
  // image's data are still consumed so that parsing can go on.
  if (!bitmapFits(bitmap->width, bitmap->height, Mono8, 0, "Soft mask", bytesInUse())) {
    if (inlineImg) skipRest(img.imgStr.get(), &data.y, height);
    return;
  }
  RasterBitmap *mask = new RasterBitmap(bitmap->width, bitmap->height, 1, Mono8, 0, 1);
  {
    Raster maskRaster(mask, 1, (RasterScreenParams *)nullptr);
    unsigned char zero[3] = {0, 0, 0}, full[3] = {255, 255, 255};
    // The mask covers the whole bitmap and starts at 0, so everything outside the image is masked
    // out. The stencil then paints 255 where drawing is to show through.
    maskRaster.clear(zero, 0);
    maskRaster.setFillColor(full);
    maskRaster.fillImageMask(&imageMaskSrc, &data, lineWidth, height, mat, 0);
  }
  if (inlineImg) skipRest(img.imgStr.get(), &data.y, height);
  // The raster keeps this bitmap and nothing here deletes it, unlike the scratch mask in
  // drawSoftMaskedImage, which is passed with false because the device goes on owning it. The
  // inner block has ended by now, so maskRaster no longer draws into it.
  raster->setSoftMask(mask);
}

// Tries the roads from cheapest to most general: direct RGB or CMYK, direct one-component, a
// picture already in the cache, sampling from the row source, and last the rasteriser's own
// drawing. A road returns 0 when it has drawn the image, and any other result moves on to the
// next, so a new road must not leave partial drawing behind when it declines.
void RasterOutputDev::drawImage(GfxState *state, Object *ref, int width, int height, GfxImageColorMap *colorMap,
                                int *maskColors, int inlineImg) {
  if (width < 1 || height < 1) return;
  double mat[6];
  imageMatrix(state, mat);
  if (!inlineImg && !raster->isImageVisible(mat)) return;
  const int complexClip = raster->vectorAntialias && raster->hasComplexClip();
  const int nComps = colorMap->getNumPixelComps(), bits = colorMap->getBits();
  // A sampled line skips the roads that read whole stored lines.
  const int xStep = columnStep(mat, width, nComps, bits);
  const int lineWidth = sampledWidth(width, xStep);
  const bool cacheable = !inlineImg && colorMode != Mono1 && imageCache && xStep == 1;
  const RasterColorMode srcMode = sourceModeOf(colorMode);
  GfxColorSpace *cs = colorMap->getColorSpace();
  const bool smooth = colorMode != Mono1 && smoothEnlargement(xref, ref, width, height, mat);
  // The direct roads interpolate only when anti-aliased.
  const bool direct = !smooth || raster->vectorAntialias;

  // This road is given neither colour map nor row source, so all that the colour map could change
  // must be ruled out first: 8 bits, Decode 0 to 1, no colour key, and RGB or CMYK components. The
  // cache entry is declared with 24 bits a pixel for CMYK too.
  if (xStep == 1 && direct && !maskColors && !inlineImg && (colorMode == RGB8 || colorMode == BGR8) && !complexClip &&
      bits == 8) {
    GfxColorSpaceMode kind = kindOf(cs);
    bool rgbLike = nComps == 3 && decodeIs(colorMap, 3, 0, 1) && (kind == csDeviceRGB || kind == csCalRGB);
    bool cmyk = nComps == 4 && decodeIs(colorMap, 4, 0, 1) && kind == csDeviceCMYK;
    if (rgbLike || cmyk) {
      RefPtr<RasterImageCacheEntry> entry;
      if (cacheable) {
        entry = adoptRef(imageCache->AddImage(imageKey(ref, colorMode, RasterImageCache::variantDirect), nullptr, width,
                                              height, 24));
      }
      if (drawImageRGB(raster, xref, ref, width, height, mat, nComps, entry.get()) == 0) return;
    }
  }
  unsigned char *lookup = buildLookup(colorMap, colorMode);
  // Frees the table on every return below. The source record holds only the bare pointer, so this
  // owner has to stay in scope until the last draw.
  std::unique_ptr<unsigned char, void (*)(void *)> lookupOwner(lookup, gfree);
  // The samples are passed on raw along with the lookup table, which is why the entry is declared
  // with the image's own bit depth. The test against csIndexed depends on the order of the
  // GfxColorSpaceMode values: adding or moving one changes which spaces come this way.
  if (xStep == 1 && direct && !maskColors && colorMode != Mono1 && !inlineImg && !complexClip && nComps == 1 &&
      (bits == 1 || bits == 4 || bits == 8) && cs->getMode() <= csIndexed && lookup) {
    RefPtr<RasterImageCacheEntry> entry;
    if (cacheable) {
      entry = adoptRef(imageCache->AddImage(imageKey(ref, colorMode, RasterImageCache::variantGrayRaw), nullptr, width,
                                            height, bits));
    }
    if (drawImageGray(raster, xref, ref, width, height, mat, srcMode, lookup, bits, entry.get()) == 0) return;
  }
  RefPtr<RasterImageCacheEntry> entry;
  // A colour-keyed picture carries an alpha byte beside its colour, so it gets a variant and a
  // depth of its own: 32 bits a pixel against 24 in RGB, 16 against 8 in gray.
  if (cacheable) {
    int variant = maskColors ? RasterImageCache::variantKeyed : RasterImageCache::variantImage;
    entry = adoptRef(imageCache->AddImage(imageKey(ref, colorMode, variant), nullptr, width, height,
                                          8 * (bytesPerPixel(colorMode) + (maskColors ? 1 : 0))));
    // With hasImage set the picture can be drawn from the cache alone, hence the null source and
    // data. If that draw declines, the same entry is offered again below, this time with a row
    // source.
    if (entry.get() && entry.get()->hasImage &&
        drawSampledImage(raster, nullptr, nullptr, srcMode, maskColors != nullptr, width, height, mat, entry.get(),
                         smooth) == 0) {
      return;
    }
  }
  OpenImage img;
  if (!img.open(xref, ref, width, nComps, bits, xStep)) return;
  ImageSourceData data{img.imgStr.get(),
                       colorMap,
                       lookup,
                       maskColors,
                       nullptr,
                       0,
                       colorMode,
                       lineWidth,
                       height,
                       0,
                       GetImageDataColorSourceType(colorMap, lookup, colorMode)};
  ImageRowSource src = maskColors ? &alphaImageSrc : &imageSrc;
  int r = 1;
  // r stays 1 when there is neither an entry nor smoothing to ask for, which sends the image
  // straight to the general path.
  if (entry.get() || smooth) {
    r = drawSampledImage(raster, src, &data, srcMode, maskColors != nullptr, lineWidth, height, mat, entry.get(),
                         smooth);
  }
  if (r) {
    // A sampled draw that declined after reading rows leaves the stream
    // part-read: start it again.
    if (data.y > 0 && !inlineImg) {
      if (!img.open(xref, ref, width, nComps, bits, xStep)) return;
      // open destroyed the previous ImageStream, so the record has to be pointed at the new one
      // before its row counter is set back.
      data.imgStr = img.imgStr.get();
      data.y = 0;
    }
    raster->drawImage(src, &data, srcMode, maskColors != nullptr, lineWidth, height, mat);
  }
  reportShortData(img.imgStr.get(), data.y, height);
  if (inlineImg) skipRest(img.imgStr.get(), &data.y, height);
}

void RasterOutputDev::drawMaskedImage(GfxState *state, Object *ref, int width, int height, GfxImageColorMap *colorMap,
                                      Object *maskRef, int maskWidth, int maskHeight, int maskInvert) {
  if (width < 1 || height < 1 || maskWidth < 1 || maskHeight < 1) return;
  double mat[6];
  imageMatrix(state, mat);
  if (tooWideToMask(mat, width, colorMap->getNumPixelComps(), colorMap->getBits(), maskWidth, 1, 1)) return;
  if (!raster->isImageVisible(mat)) return;
  // The hand-over also happens when the image has more pixels than the page bitmap on a side: the
  // road below would build a one-bit mask of the image's full size, which here could be far larger
  // than what is shown.
  if (maskWidth > width || maskHeight > height || width > bitmap->width || height > bitmap->height) {
    // A mask larger than its image is drawn as a soft mask.
    Object decode;
    decode.initArray(xref);
    Object lo, hi;
    // Writes the stencil's meaning as a Decode array. Without maskInvert it is 1 0, so sample 0
    // becomes alpha 255 (painted) and sample 1 becomes 0; with it, 0 1 gives the reverse. This
    // agrees with the XOR in imageMaskSrc.
    lo.initInt(maskInvert ? 0 : 1);
    hi.initInt(maskInvert ? 1 : 0);
    decode.arrayAdd(&lo);
    decode.arrayAdd(&hi);
    RefPtr<GfxImageColorMap> maskCM =
        adoptRef(new GfxImageColorMap(1, &decode, GfxColorSpace::create(xref, csDeviceGray)));
    drawSoftMaskedImage(state, ref, width, height, colorMap, maskRef, maskWidth, maskHeight, maskCM.get(), nullptr);
    return;
  }
  const RasterColorMode srcMode = sourceModeOf(colorMode);
  const bool useCache = colorMode != Mono1 && width >= 32 && height >= 32 && imageCache;
  RefPtr<RasterImageCacheEntry> entry;
  if (useCache) {
    entry = adoptRef(imageCache->AddImage(imageKey(ref, colorMode, RasterImageCache::variantMasked), nullptr, width,
                                          height, 8 * (bytesPerPixel(colorMode) + 1)));
    if (entry.get() && entry.get()->hasImage &&
        drawSampledImage(raster, nullptr, nullptr, srcMode, 1, width, height, mat, entry.get()) == 0) {
      return;
    }
  }
  // The mask scaled to the image's size, one bit a pixel.
  std::unique_ptr<RasterBitmap> maskBitmap(new RasterBitmap(width, height, 1, Mono1, 0, 1));
  if (!maskBitmap->isOk()) return;
  {
    // Vector anti-aliasing is off because each mask pixel is a single bit. The bitmap starts
    // cleared, so whatever the stencil does not paint stays transparent.
    Raster maskRaster(maskBitmap.get(), 0, (RasterScreenParams *)nullptr, abortCheck, abortCheckData);
    unsigned char zero[3] = {0, 0, 0}, full[3] = {255, 255, 255};
    maskRaster.clear(zero, 0);
    maskRaster.setFillColor(full);
    // Fills the bitmap exactly, with no flip: both the mask's rows and the bitmap's rows run from
    // the top, so row y of the result belongs to row y of the image.
    double maskMat[6] = {(double)width, 0, 0, (double)height, 0, 0};
    bool done = false;
    if (useCache) {
      RefPtr<RasterImageCacheEntry> maskEntry;
      // The same key variants as in drawImageMask, so a stencil used both on its own and as a mask
      // can share one cache entry.
      int variant = maskInvert ? RasterImageCache::variantStencilInv : RasterImageCache::variantStencil;
      maskEntry = adoptRef(imageCache->AddImage(imageKey(maskRef, Mono1, variant), nullptr, maskWidth, maskHeight, 1));
      done = maskEntry.get() && fillSampledImageMask(&maskRaster, xref, maskRef, maskWidth, maskHeight, maskMat,
                                                     maskInvert, maskEntry.get()) == 0;
    }
    if (!done) {
      OpenImage maskImg;
      if (!maskImg.open(xref, maskRef, maskWidth, 1, 1)) return;
      ImageMaskSourceData md{maskImg.imgStr.get(), maskInvert ? 0 : 1, maskWidth, maskHeight, 0};
      maskRaster.fillImageMask(&imageMaskSrc, &md, maskWidth, maskHeight, maskMat, 0);
    }
  }
  const int nComps = colorMap->getNumPixelComps(), bits = colorMap->getBits();
  OpenImage img;
  if (!img.open(xref, ref, width, nComps, bits)) return;
  unsigned char *lookup = buildLookup(colorMap, colorMode);
  std::unique_ptr<unsigned char, void (*)(void *)> lookupOwner(lookup, gfree);
  ImageSourceData data{img.imgStr.get(),
                       colorMap,
                       lookup,
                       nullptr,
                       maskBitmap.get(),
                       1,
                       colorMode,
                       width,
                       height,
                       0,
                       GetImageDataColorSourceType(colorMap, lookup, colorMode)};
  int r = 1;
  if (entry.get()) r = drawSampledImage(raster, &maskedImageSrc, &data, srcMode, 1, width, height, mat, entry.get());
  if (r) {
    // Only the image stream needs restarting. The mask is a finished bitmap that maskedImageSrc
    // indexes by row, so setting y back to 0 lines the two up again.
    if (data.y > 0) {
      if (!img.open(xref, ref, width, nComps, bits)) return;
      data.imgStr = img.imgStr.get();
      data.y = 0;
    }
    raster->drawImage(&maskedImageSrc, &data, srcMode, 1, width, height, mat);
  }
}

bool RasterOutputDev::imageMaskBox(const double *mat, int *x0, int *y0, int *x1, int *y1) {
  // Pixels the image's resampling may reach past its corners.
  constexpr double margin = 2;
  double xMin = mat[4], xMax = mat[4], yMin = mat[5], yMax = mat[5];
  // Visits the other three corners of the drawn parallelogram: bit 0 of i adds the first matrix
  // column, bit 1 the second. For 100 0 0 -50 10 70 the box is x 10 to 110 and y 20 to 70, or 8 to
  // 112 and 18 to 72 with the margin.
  for (int i = 1; i < 4; ++i) {
    const double x = mat[4] + (i & 1 ? mat[0] : 0) + (i & 2 ? mat[2] : 0);
    const double y = mat[5] + (i & 1 ? mat[1] : 0) + (i & 2 ? mat[3] : 0);
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
  RasterClip *clip = raster->getClip();
  const double cx0 = std::max(clip->getXMinI(), 0), cy0 = std::max(clip->getYMinI(), 0);
  const double cx1 = std::min(clip->getXMaxI(), bitmap->width - 1),
               cy1 = std::min(clip->getYMaxI(), bitmap->height - 1);
  // Cutting is done in doubles, so huge coordinates are brought into the bitmap's range before the
  // casts to int. The order of the arguments matters: std::max and std::min return their first
  // argument when a comparison fails, so a NaN there survives to be caught by the test below.
  xMin = std::max(std::floor(xMin) - margin, cx0);
  yMin = std::max(std::floor(yMin) - margin, cy0);
  xMax = std::min(std::ceil(xMax) + margin, cx1);
  yMax = std::min(std::ceil(yMax) + margin, cy1);
  // NaN fails both tests.
  if (!(xMin <= xMax) || !(yMin <= yMax)) return false;
  *x0 = (int)xMin;
  *y0 = (int)yMin;
  *x1 = (int)xMax;
  *y1 = (int)yMax;
  return true;
}

RasterBitmap *RasterOutputDev::imageMaskBitmap() {
  RasterBitmap *b = imageMaskScratch.get();
  // A bitmap that is reused still holds what earlier images drew into it; callers must clear the
  // box they are about to use. The size is compared with the current bitmap, which changes when
  // drawing moves to a group or a pattern cell.
  if (b && b->width == bitmap->width && b->height == bitmap->height) return b;
  // The old bitmap goes before the budget is asked and the new one is made, so that the two are
  // never held together.
  imageMaskScratch.reset();
  if (!bitmapFits(bitmap->width, bitmap->height, Mono8, 0, "Soft mask", bytesInUse())) return nullptr;
  imageMaskScratch.reset(new RasterBitmap(bitmap->width, bitmap->height, 1, Mono8, 0, 1));
  if (!imageMaskScratch->data) {
    imageMaskScratch.reset();
    return nullptr;
  }
  ++imageMaskAllocations;
  return imageMaskScratch.get();
}

// Works in one of two ways. When image and mask have equal sizes they are read in step as one
// source of colour and alpha. Otherwise the mask is first drawn into a device-sized bitmap and the
// image is drawn beneath it. The matte colour matters only in the first way, as PDF requires a
// mask with a matte to have its image's size.
void RasterOutputDev::drawSoftMaskedImage(GfxState *state, Object *ref, int width, int height,
                                          GfxImageColorMap *colorMap, Object *maskRef, int maskWidth, int maskHeight,
                                          GfxImageColorMap *maskColorMap, double *matte) {
  if (width < 1 || height < 1 || maskWidth < 1 || maskHeight < 1) return;
  double mat[6];
  imageMatrix(state, mat);
  if (tooWideToMask(mat, width, colorMap->getNumPixelComps(), colorMap->getBits(), maskWidth,
                    maskColorMap->getNumPixelComps(), maskColorMap->getBits())) {
    return;
  }
  if (!raster->isImageVisible(mat)) return;
  const RasterColorMode srcMode = sourceModeOf(colorMode);
  const int nComps = colorMap->getNumPixelComps(), bits = colorMap->getBits();
  const bool useCache = colorMode != Mono1 && width >= 32 && height >= 32 && imageCache;
  // The soft mask of the graphics state stays in force throughout: the
  // pipe applies it on top of the image's own alpha.
  if (width == maskWidth && height == maskHeight) {
    RefPtr<RasterImageCacheEntry> entry;
    bool small = width < 32 && height < 32 && colorMode != Mono1 && !matte;
    const bool smooth = colorMode != Mono1 && smoothEnlargement(xref, ref, width, height, mat);
    if (useCache && !small) {
      entry = adoptRef(imageCache->AddImage(imageKey(ref, colorMode, RasterImageCache::variantSoftMasked), nullptr,
                                            width, height, 8 * (bytesPerPixel(colorMode) + 1)));
      if (entry.get() && entry.get()->hasImage &&
          drawSampledImage(raster, nullptr, nullptr, srcMode, 1, width, height, mat, entry.get(), smooth) == 0) {
        return;
      }
    }
    OpenImage img, mask;
    if (!img.open(xref, ref, width, nComps, bits) ||
        !mask.open(xref, maskRef, width, maskColorMap->getNumPixelComps(), maskColorMap->getBits())) {
      return;
    }
    MatteSourceData data{};
    data.imgStr = img.imgStr.get();
    data.maskStr = mask.imgStr.get();
    data.colorMap = colorMap;
    data.matte = matte != nullptr;
    if (matte) {
      GfxColor c;
      // Matte components are brought to the 0 to 65536 scale (0.5 becomes 32768) and then through
      // the image's colour space, because softMaskMatteImageSrc removes the matte from device
      // colours after conversion. Gray modes fill just the first byte of matteColor, the only one
      // read there.
      for (int k = 0; k < nComps && k < gfxColorMaxComps; ++k) c.c[k] = (int)(matte[k] * 65536);
      if (colorMode == RGB8 || colorMode == BGR8) {
        GfxRGB rgb;
        colorMap->getColorSpace()->getRGB(&c, &rgb);
        data.matteColor[0] = colByte(rgb.r);
        data.matteColor[1] = colByte(rgb.g);
        data.matteColor[2] = colByte(rgb.b);
      } else {
        GfxGray g;
        colorMap->getColorSpace()->getGray(&c, &g);
        data.matteColor[0] = colByte(g);
      }
    }
    std::unique_ptr<unsigned char, void (*)(void *)> maskLookup(buildMaskLookup(maskColorMap), gfree);
    std::unique_ptr<unsigned char, void (*)(void *)> lookup(buildLookup(colorMap, colorMode), gfree);
    data.maskLookup = maskLookup.get();
    data.lookup = lookup.get();
    data.colorMode = colorMode;
    data.width = width;
    data.height = height;
    data.sourceType = GetImageDataColorSourceType(colorMap, lookup.get(), colorMode);
    int r = 1;
    if (entry.get() || smooth) {
      r = drawSampledImage(raster, &softMaskMatteImageSrc, &data, srcMode, 1, width, height, mat, entry.get(), smooth);
    }
    if (r) {
      // Both streams are opened again even if only one had been read further, since rows of image
      // and mask are paired by position.
      if (data.y > 0) {
        if (!img.open(xref, ref, width, nComps, bits) ||
            !mask.open(xref, maskRef, width, maskColorMap->getNumPixelComps(), maskColorMap->getBits())) {
          return;
        }
        data.imgStr = img.imgStr.get();
        data.maskStr = mask.imgStr.get();
        data.y = 0;
      }
      raster->drawImage(&softMaskMatteImageSrc, &data, srcMode, 1, width, height, mat);
    }
    return;
  }

  // Mask and image of different sizes: the mask is drawn into the device's
  // soft-mask bitmap over the image's box (cut to the clip), combined there
  // with the one in force, and the image drawn under it, clipped to the box.
  // Drawn at the image's own matrix, the mask is the one a bitmap of its own
  // would hold, and nothing else of the bitmap is touched.
  int mx0, my0, mx1, my1;
  if (!imageMaskBox(mat, &mx0, &my0, &mx1, &my1)) return;
  RasterBitmap *softMask = imageMaskBitmap();
  if (!softMask) return;
  // Clears only this image's box, ends included. This keeps a page of many small images from
  // wiping a whole page-sized bitmap for each, and the clip set below hides what is left outside.
  for (int y = my0; y <= my1; ++y) memset(softMask->row(y) + mx0, 0, (size_t)(mx1 - mx0 + 1));
  {
    Raster maskRaster(softMask, vectorAntialias, (RasterScreenParams *)nullptr, abortCheck, abortCheckData);
    // The box holds whole pixels with both ends included, so the far edge is one further on:
    // pixels 8 to 112 span 8.0 to 113.0.
    maskRaster.clipToRect(mx0, my0, mx1 + 1.0, my1 + 1.0);
    RefPtr<RasterImageCacheEntry> maskEntry;
    bool done = false;
    // A mask drawn under many images (a small one drawn again and again)
    // is decoded once at the size it is drawn at, whatever the image's size.
    RasterImageCache *masks = maskWidth >= 32 || maskHeight >= 32 ? softMaskCache() : nullptr;
    if (masks) {
      maskEntry = adoptRef(masks->AddImage(imageKey(maskRef, Mono8, RasterImageCache::variantSoftMaskGray), nullptr,
                                           maskWidth, maskHeight, 8));
      done =
          maskEntry.get() && maskEntry.get()->hasImage &&
          drawSampledImage(&maskRaster, nullptr, nullptr, Mono8, 0, maskWidth, maskHeight, mat, maskEntry.get()) == 0;
    }
    // If the mask cannot be opened, the box keeps its zeros and the image drawn under it stays
    // invisible.
    if (!done) {
      OpenImage mask;
      if (mask.open(xref, maskRef, maskWidth, maskColorMap->getNumPixelComps(), maskColorMap->getBits())) {
        std::unique_ptr<unsigned char, void (*)(void *)> maskLookup(buildMaskLookup(maskColorMap), gfree);
        // The mask is run through imageSrc as if it were a gray image, with the alpha table in
        // place of the colour table. The Mono8 pixels that land in the bitmap are therefore alpha
        // values.
        ImageSourceData md{
            mask.imgStr.get(), maskColorMap, maskLookup.get(), nullptr, nullptr, 0, Mono8, maskWidth, maskHeight, 0, 0};
        int r = 1;
        if (maskEntry.get()) {
          r = drawSampledImage(&maskRaster, &imageSrc, &md, Mono8, 0, maskWidth, maskHeight, mat, maskEntry.get());
        }
        if (r) {
          if (md.y > 0 &&
              mask.open(xref, maskRef, maskWidth, maskColorMap->getNumPixelComps(), maskColorMap->getBits())) {
            md.imgStr = mask.imgStr.get();
            md.y = 0;
          }
          maskRaster.drawImage(&imageSrc, &md, Mono8, 0, maskWidth, maskHeight, mat);
        }
      }
    }
  }
  RasterBitmap *old = raster->getSoftMask();
  // The masks are multiplied in place, 128 with 128 giving 64 and 255 leaving the other unchanged.
  // Both are indexed by the same x and y, so this is done only for a mask of equal size with one
  // byte a pixel.
  if (old && old->width == softMask->width && old->height == softMask->height && old->mode == Mono8) {
    for (int y = my0; y <= my1; ++y) {
      unsigned char *d = softMask->row(y), *o = old->row(y);
      for (int x = mx0; x <= mx1; ++x) d[x] = (unsigned char)roundDiv255(d[x] * o[x]);
    }
  }
  // The saved state brings back both the clip and the previous soft mask at the end. No path
  // between here and restoreState may return early, or later drawing would stay confined to this
  // box and mask.
  raster->saveState();
  raster->setSoftMask(softMask, false);
  // Outside the box the bitmap holds other images' masks.
  raster->clipToRect(mx0, my0, mx1 + 1.0, my1 + 1.0);
  // Drawing the mask may have taken long, so the abort check is asked once more. On a stop the
  // image is left out, but the state is still restored.
  if (!(abortCheck && abortCheck(abortCheckData))) {
    RefPtr<RasterImageCacheEntry> entry;
    bool done = false;
    if (useCache) {
      // This entry holds colours without alpha, so the same image can be reused under different
      // masks. The variant differs from the equal-size case, whose entry has the mask's alpha
      // stored beside each pixel.
      entry = adoptRef(imageCache->AddImage(imageKey(ref, srcMode, RasterImageCache::variantUnderSoftMask), nullptr,
                                            width, height, 8 * bytesPerPixel(colorMode)));
      done = entry.get() && entry.get()->hasImage &&
             drawSampledImage(raster, nullptr, nullptr, srcMode, 0, width, height, mat, entry.get()) == 0;
    }
    OpenImage img;
    if (!done && img.open(xref, ref, width, nComps, bits)) {
      std::unique_ptr<unsigned char, void (*)(void *)> lookup(buildLookup(colorMap, colorMode), gfree);
      ImageSourceData data{img.imgStr.get(),
                           colorMap,
                           lookup.get(),
                           nullptr,
                           nullptr,
                           0,
                           colorMode,
                           width,
                           height,
                           0,
                           GetImageDataColorSourceType(colorMap, lookup.get(), colorMode)};
      int r = 1;
      if (entry.get()) r = drawSampledImage(raster, &imageSrc, &data, srcMode, 0, width, height, mat, entry.get());
      if (r) {
        if (data.y > 0 && img.open(xref, ref, width, nComps, bits)) {
          data.imgStr = img.imgStr.get();
          data.y = 0;
        }
        raster->drawImage(&imageSrc, &data, srcMode, 0, width, height, mat);
      }
    }
  }
  // Back to the soft mask of the graphics state.
  raster->restoreState();
}
