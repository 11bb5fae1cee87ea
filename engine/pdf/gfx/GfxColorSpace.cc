/*
 * Builds colour space objects from PDF objects and converts colours in them to gray, RGB or CMYK.
 * GfxColorSpace::parse picks the family by name and hands arrays with parameters to the parser of
 * that family, which comes back to it with a higher recursion count for a nested space. Device,
 * Cal and Lab spaces compute their results themselves, ICCBased forwards to its alternate, and
 * Indexed, Separation and DeviceN first map the colour into another space and then ask that one.
 * Objects are reference counted and may be shared through the cache of the XRef, so a caller
 * releases what it gets with decRefCnt.
 */
#include "pdf/gfx/GfxColorSpace.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "pdf/doc/XRef.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// The position in this table is the index that getColorSpaceModeName takes, and the number of
// entries must agree with the 11 that getNumColorSpaceModes returns.
const char *const gfxColorSpaceModeNames[] = {"DeviceGray", "CalGray", "DeviceRGB",  "CalRGB",  "DeviceCMYK", "Lab",
                                              "ICCBased",   "Indexed", "Separation", "DeviceN", "Pattern"};

// The gray formulas add doubles of the integer components left to right and
// truncate the sum toward zero.
GfxGray grayOf(double w0, GfxColorComp c0, double w1, GfxColorComp c1, double w2, GfxColorComp c2) {
  // Adding 0.5 makes the later truncation round to the nearest integer: a weighted sum of 99.6
  // becomes 100.1 and then 100.
  double s = w0 * c0 + w1 * c1 + w2 * c2 + 0.5;
  // Both bounds are settled while the value is still a double, because converting a double that
  // does not fit the integer type is undefined.
  if (!(s > 0)) {
    return 0;
  }
  if (s >= gfxColorComp1) {
    return gfxColorComp1;
  }
  return clip01((GfxColorComp)s);
}

// Takes the complement of each component and moves the part common to all three into black. With
// r, g, b of 0.8, 0.5, 0.2 the complements are 0.2, 0.5, 0.8, so k is 0.2 and c, m, y become 0,
// 0.3, 0.6. Clipping comes first, which keeps k within range and the three differences from going
// negative.
void rgbToCMYK(const GfxRGB &rgb, GfxCMYK *cmyk) {
  GfxColorComp c = clip01(gfxColorComp1 - rgb.r);
  GfxColorComp m = clip01(gfxColorComp1 - rgb.g);
  GfxColorComp y = clip01(gfxColorComp1 - rgb.b);
  GfxColorComp k = c;
  if (m < k) {
    k = m;
  }
  if (y < k) {
    k = y;
  }
  cmyk->c = c - k;
  cmyk->m = m - k;
  cmyk->y = y - k;
  cmyk->k = k;
}

// Gives each process colorant its own bit, so that masks of several colorants can be combined with
// OR. The match is exact and case-sensitive; 0 means that the name is not a process colorant, and
// the callers then fall back to the full mask 0x0f.
int overprintBitOfName(const char *name) {
  if (!strcmp(name, "Cyan")) {
    return 1;
  }
  if (!strcmp(name, "Magenta")) {
    return 2;
  }
  if (!strcmp(name, "Yellow")) {
    return 4;
  }
  if (!strcmp(name, "Black")) {
    return 8;
  }
  return 0;
}

} // namespace

//------------------------------------------------------------------------
// GfxColorSpace
//------------------------------------------------------------------------

GfxColorSpace::GfxColorSpace() : refCnt(1), overprintMask(0x0f) { cacheRef.num = cacheRef.gen = 0; }

GfxColorSpace::~GfxColorSpace() {}

// A new object starts with a count of 1 that belongs to its creator, so a single call without
// further references already deletes it. The caller must not touch the pointer afterwards.
void GfxColorSpace::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

int GfxColorSpace::getNumColorSpaceModes() { return 11; }

// The index is used unchecked and must lie between 0 and 10.
const char *GfxColorSpace::getColorSpaceModeName(int idx) { return gfxColorSpaceModeNames[idx]; }

// Describes how image samples spread over the components: a sample scaled to 0..1 becomes low +
// sample * range. Both arrays need room for getNComps() entries. Spaces whose components do not
// run from 0 to 1 override this.
void GfxColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange, int /*maxImgPixel*/) {
  int n = getNComps();
  for (int i = 0; i < n; ++i) {
    decodeLow[i] = 0;
    decodeRange[i] = 1;
  }
}

// Makes the spaces that need no parameters, sharing one object of each mode through the cache when
// there is an XRef. The other modes yield nullptr, since they can only be built from their array.
GfxColorSpace *GfxColorSpace::create(XRef *xref, GfxColorSpaceMode mode) {
  if (mode != csDeviceGray && mode != csDeviceRGB && mode != csDeviceCMYK && mode != csPattern) {
    return nullptr;
  }
  Ref key;
  // Object number 0 does not belong to a usable PDF object, so these keys cannot collide with
  // those that parse takes from references. The +1 keeps a mode of value 0 away from the pair 0/0,
  // which stands for "not cached".
  key.num = 0;
  key.gen = mode + 1;
  GCache<GfxColorSpace> *cache = xref ? xref->getColorSpaceCache() : nullptr;
  if (cache) {
    if (GfxColorSpace *cs = cache->lookup(&key)) {
      return cs;
    }
  }
  GfxColorSpace *cs;
  switch (mode) {
  case csDeviceGray: cs = new GfxDeviceGrayColorSpace(); break;
  case csDeviceRGB: cs = new GfxDeviceRGBColorSpace(); break;
  case csDeviceCMYK: cs = new GfxDeviceCMYKColorSpace(); break;
  // Only csPattern gets here, as the test at the top has turned away the other modes; it has no
  // underlying space.
  default: cs = new GfxPatternColorSpace(nullptr); break;
  }
  if (cache) {
    // add receives no separate key, so the object has to carry it before it goes in.
    cs->setCacheRef(key);
    cache->add(cs);
  }
  return cs;
}

// Accepts a direct object or a reference and returns a space holding a reference for the caller,
// or nullptr after an error. A failure is not cached, so the same bad object is parsed and
// reported again on the next request.
GfxColorSpace *GfxColorSpace::parse(Object *csObj, XRef *xref, int recursion) {
  // A space can name itself, directly or through others, as its base or alternate. Nested parsers
  // pass recursion + 1, so such a loop ends here instead of exhausting the stack.
  if (recursion > gfxColorSpaceMaxRecursion) {
    error(errSyntaxError, -1, "Loop detected in color space objects");
    return nullptr;
  }

  Ref ref;
  // A direct object has no number to be filed under, so the cache pointer stays null for it and
  // the space is parsed anew.
  GCache<GfxColorSpace> *cache = gfxGetObjRef(csObj, &ref) && xref ? xref->getColorSpaceCache() : nullptr;
  if (GfxColorSpace *cs = gcacheLookup(cache, ref)) {
    return cs;
  }

  GfxColorSpace *cs = nullptr;
  Object obj;
  csObj->fetch(xref, &obj);
  // A bare name can stand only for a space without parameters; the Cal, Lab, ICCBased and special
  // families need the array form below. G, RGB and CMYK are the short names used by inline images.
  if (obj.isName()) {
    if (obj.isName("DeviceGray") || obj.isName("G")) {
      cs = create(xref, csDeviceGray);
    } else if (obj.isName("DeviceRGB") || obj.isName("RGB")) {
      cs = create(xref, csDeviceRGB);
    } else if (obj.isName("DeviceCMYK") || obj.isName("CMYK")) {
      cs = create(xref, csDeviceCMYK);
    } else if (obj.isName("Pattern")) {
      cs = create(xref, csPattern);
    } else {
      error(errSyntaxError, -1, "Bad color space '{0:s}'", obj.getName());
    }
  } else if (obj.isArray() && obj.arrayGetLength() > 0) {
    Array *arr = obj.getArray();
    Object obj1;
    // The first element names the family. The whole array goes on to the family's parser, which
    // therefore counts its own parameters from index 1.
    arr->get(0, &obj1);
    if (!obj1.isName()) {
      error(errSyntaxError, -1, "Bad color space");
    } else if (obj1.isName("DeviceGray") || obj1.isName("G")) {
      cs = create(xref, csDeviceGray);
    } else if (obj1.isName("DeviceRGB") || obj1.isName("RGB")) {
      cs = create(xref, csDeviceRGB);
    } else if (obj1.isName("DeviceCMYK") || obj1.isName("CMYK")) {
      cs = create(xref, csDeviceCMYK);
    } else if (obj1.isName("CalGray")) {
      cs = GfxCalGrayColorSpace::parse(arr, recursion);
    } else if (obj1.isName("CalRGB")) {
      cs = GfxCalRGBColorSpace::parse(arr, recursion);
    } else if (obj1.isName("Lab")) {
      cs = GfxLabColorSpace::parse(arr, recursion);
    } else if (obj1.isName("ICCBased")) {
      cs = GfxICCBasedColorSpace::parse(arr, xref, recursion);
    } else if (obj1.isName("Indexed") || obj1.isName("I")) {
      cs = GfxIndexedColorSpace::parse(arr, xref, recursion);
    } else if (obj1.isName("Separation")) {
      cs = GfxSeparationColorSpace::parse(arr, xref, recursion);
    } else if (obj1.isName("DeviceN")) {
      cs = GfxDeviceNColorSpace::parse(arr, xref, recursion);
    } else if (obj1.isName("Pattern")) {
      cs = GfxPatternColorSpace::parse(arr, xref, recursion);
    } else {
      error(errSyntaxError, -1, "Bad color space");
    }
  } else {
    error(errSyntaxError, -1, "Bad color space - expected name or array");
  }

  // Only a space that has no key yet is filed under this reference. One that came from create
  // already sits in the cache under its mode key, and changing that key would leave the entry and
  // the object in disagreement. For example, if object 12 is just the name DeviceRGB, the shared
  // RGB space is returned and nothing is added for 12.
  if (cs && cache && ref.num > 0 && cs->getCacheRef().gen == 0 && cs->getCacheRef().num == 0) {
    cs->setCacheRef(ref);
    cache->add(cs);
  }
  return cs;
}

//------------------------------------------------------------------------
// Device spaces
//------------------------------------------------------------------------

GfxColorSpace *GfxDeviceGrayColorSpace::copy() { return new GfxDeviceGrayColorSpace(); }

void GfxDeviceGrayColorSpace::getGray(GfxColor *color, GfxGray *gray) { *gray = clip01(color->c[0]); }

void GfxDeviceGrayColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) { rgb->r = rgb->g = rgb->b = clip01(color->c[0]); }

// Gray is expressed with black ink alone: a gray of 0.25 gives k = 0.75 and no c, m or y.
void GfxDeviceGrayColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  cmyk->c = cmyk->m = cmyk->y = 0;
  cmyk->k = clip01(gfxColorComp1 - color->c[0]);
}

void GfxDeviceGrayColorSpace::getDefaultColor(GfxColor *color) { color->c[0] = 0; }

// These defaults, a unit white point, a zero black point and a gamma of 1, are what parse starts
// from.
GfxCalGrayColorSpace::GfxCalGrayColorSpace()
    : whiteX(1), whiteY(1), whiteZ(1), blackX(0), blackY(0), blackZ(0), gamma(1) {}

GfxColorSpace *GfxCalGrayColorSpace::copy() {
  GfxCalGrayColorSpace *cs = new GfxCalGrayColorSpace();
  cs->whiteX = whiteX;
  cs->whiteY = whiteY;
  cs->whiteZ = whiteZ;
  cs->blackX = blackX;
  cs->blackY = blackY;
  cs->blackZ = blackZ;
  cs->gamma = gamma;
  return cs;
}

// Expects the family name followed by a dictionary. Both checks come before the object is
// allocated, so the early returns have nothing to free.
GfxColorSpace *GfxCalGrayColorSpace::parse(Array *arr, int /*recursion*/) {
  Object obj1;
  if (arr->getLength() < 2) {
    error(errSyntaxError, -1, "Bad CalGray color space");
    return nullptr;
  }
  arr->get(1, &obj1);
  if (!obj1.isDict()) {
    error(errSyntaxError, -1, "Bad CalGray color space");
    return nullptr;
  }
  GfxCalGrayColorSpace *cs = new GfxCalGrayColorSpace();
  Dict *dict = obj1.getDict();
  // The arrays start out with the constructor's values, so whatever lookupNumbers leaves untouched
  // keeps its default.
  double w[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
  double b[3] = {cs->blackX, cs->blackY, cs->blackZ};
  dict->lookupNumbers("WhitePoint", 3, w);
  dict->lookupNumbers("BlackPoint", 3, b);
  cs->whiteX = w[0];
  cs->whiteY = w[1];
  cs->whiteZ = w[2];
  cs->blackX = b[0];
  cs->blackY = b[1];
  cs->blackZ = b[2];
  cs->gamma = dict->lookupNum("Gamma", cs->gamma);
  return cs;
}

// The component is taken directly as a gray level; the white point, black point and gamma are kept
// but play no part in the conversions of this class.
void GfxCalGrayColorSpace::getGray(GfxColor *color, GfxGray *gray) { *gray = clip01(color->c[0]); }

void GfxCalGrayColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) { rgb->r = rgb->g = rgb->b = clip01(color->c[0]); }

void GfxCalGrayColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  cmyk->c = cmyk->m = cmyk->y = 0;
  cmyk->k = clip01(gfxColorComp1 - color->c[0]);
}

void GfxCalGrayColorSpace::getDefaultColor(GfxColor *color) { color->c[0] = 0; }

GfxColorSpace *GfxDeviceRGBColorSpace::copy() { return new GfxDeviceRGBColorSpace(); }

void GfxDeviceRGBColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  *gray = grayOf(0.3, color->c[0], 0.59, color->c[1], 0.11, color->c[2]);
}

void GfxDeviceRGBColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  rgb->r = clip01(color->c[0]);
  rgb->g = clip01(color->c[1]);
  rgb->b = clip01(color->c[2]);
}

// The components go in unclipped because rgbToCMYK clips the complements itself.
void GfxDeviceRGBColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  GfxRGB rgb = {color->c[0], color->c[1], color->c[2]};
  rgbToCMYK(rgb, cmyk);
}

void GfxDeviceRGBColorSpace::getDefaultColor(GfxColor *color) { color->c[0] = color->c[1] = color->c[2] = 0; }

// Besides the unit white point and gammas, the default matrix is the identity.
GfxCalRGBColorSpace::GfxCalRGBColorSpace()
    : whiteX(1), whiteY(1), whiteZ(1), blackX(0), blackY(0), blackZ(0), gammaR(1), gammaG(1),
      gammaB(1), mat{1, 0, 0, 0, 1, 0, 0, 0, 1} {}

GfxColorSpace *GfxCalRGBColorSpace::copy() {
  GfxCalRGBColorSpace *cs = new GfxCalRGBColorSpace();
  cs->whiteX = whiteX;
  cs->whiteY = whiteY;
  cs->whiteZ = whiteZ;
  cs->blackX = blackX;
  cs->blackY = blackY;
  cs->blackZ = blackZ;
  cs->gammaR = gammaR;
  cs->gammaG = gammaG;
  cs->gammaB = gammaB;
  memcpy(cs->mat, mat, sizeof(mat));
  return cs;
}

// Follows the same pattern as the CalGray parser, with a gamma for each component and a matrix in
// addition.
GfxColorSpace *GfxCalRGBColorSpace::parse(Array *arr, int /*recursion*/) {
  Object obj1;
  if (arr->getLength() < 2) {
    error(errSyntaxError, -1, "Bad CalRGB color space");
    return nullptr;
  }
  arr->get(1, &obj1);
  if (!obj1.isDict()) {
    error(errSyntaxError, -1, "Bad CalRGB color space");
    return nullptr;
  }
  GfxCalRGBColorSpace *cs = new GfxCalRGBColorSpace();
  Dict *dict = obj1.getDict();
  double w[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
  double b[3] = {cs->blackX, cs->blackY, cs->blackZ};
  double g[3] = {cs->gammaR, cs->gammaG, cs->gammaB};
  dict->lookupNumbers("WhitePoint", 3, w);
  dict->lookupNumbers("BlackPoint", 3, b);
  dict->lookupNumbers("Gamma", 3, g);
  // Reads straight into the member, which already holds the identity matrix as its default.
  dict->lookupNumbers("Matrix", 9, cs->mat);
  cs->whiteX = w[0];
  cs->whiteY = w[1];
  cs->whiteZ = w[2];
  cs->blackX = b[0];
  cs->blackY = b[1];
  cs->blackZ = b[2];
  cs->gammaR = g[0];
  cs->gammaG = g[1];
  cs->gammaB = g[2];
  return cs;
}

// The weights differ slightly from those of DeviceRGB, so equal components can give different
// grays: full green yields 0.587 here and 0.59 there.
void GfxCalRGBColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  *gray = grayOf(0.299, color->c[0], 0.587, color->c[1], 0.114, color->c[2]);
}

// The components are treated as plain RGB; gamma and matrix are not applied.
void GfxCalRGBColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  rgb->r = clip01(color->c[0]);
  rgb->g = clip01(color->c[1]);
  rgb->b = clip01(color->c[2]);
}

void GfxCalRGBColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  GfxRGB rgb = {color->c[0], color->c[1], color->c[2]};
  rgbToCMYK(rgb, cmyk);
}

void GfxCalRGBColorSpace::getDefaultColor(GfxColor *color) { color->c[0] = color->c[1] = color->c[2] = 0; }

GfxColorSpace *GfxDeviceCMYKColorSpace::copy() { return new GfxDeviceCMYKColorSpace(); }

void GfxDeviceCMYKColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  // Starts from the light that black leaves over and takes off each ink by its weight: c = 0.5 and
  // k = 0.2 give 1 - 0.2 - 0.15 = 0.65. Heavy ink coverage can push the sum below zero, which the
  // test after it turns into 0.
  double s = (double)(gfxColorComp1 - color->c[3]) - 0.3 * color->c[0] - 0.59 * color->c[1] - 0.11 * color->c[2] + 0.5;
  if (!(s > 0)) {
    *gray = 0;
  } else if (s >= gfxColorComp1) {
    *gray = gfxColorComp1;
  } else {
    *gray = (GfxColorComp)s;
  }
}

// Goes through bytes because CMYK2RGB works on them, so each result has at most 256 levels. The
// components are clipped first, as they may lie outside 0..1 and would not fit a byte.
void GfxDeviceCMYKColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  unsigned char in[4], out[3];
  for (int i = 0; i < 4; ++i) {
    in[i] = colToByte(clip01(color->c[i]));
  }
  CMYK2RGB(in, out, 1);
  rgb->r = byteToCol(out[0]);
  rgb->g = byteToCol(out[1]);
  rgb->b = byteToCol(out[2]);
}

void GfxDeviceCMYKColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  cmyk->c = clip01(color->c[0]);
  cmyk->m = clip01(color->c[1]);
  cmyk->y = clip01(color->c[2]);
  cmyk->k = clip01(color->c[3]);
}

// Black is the initial colour here too, but in this space it takes full k, since zero in all four
// components would be white.
void GfxDeviceCMYKColorSpace::getDefaultColor(GfxColor *color) {
  color->c[0] = color->c[1] = color->c[2] = 0;
  color->c[3] = gfxColorComp1;
}

//------------------------------------------------------------------------
// Lab
//------------------------------------------------------------------------

GfxLabColorSpace::GfxLabColorSpace()
    : whiteX(1), whiteY(1), whiteZ(1), blackX(0), blackY(0), blackZ(0), aMin(-100), aMax(100), bMin(-100), bMax(100),
      kr(1), kg(1), kb(1) {}

// Scales each RGB channel so that the white point comes out as exactly 1 in all three. It must run
// again whenever the white point changes; until then the factors hold the constructor's value of
// 1.
void GfxLabColorSpace::computeFactors() {
  kr = 1 / (3.240449 * whiteX - 1.537136 * whiteY - 0.498531 * whiteZ);
  kg = 1 / (-0.969265 * whiteX + 1.876011 * whiteY + 0.041556 * whiteZ);
  kb = 1 / (0.055643 * whiteX - 0.204026 * whiteY + 1.057229 * whiteZ);
}

GfxColorSpace *GfxLabColorSpace::copy() {
  GfxLabColorSpace *cs = new GfxLabColorSpace();
  cs->whiteX = whiteX;
  cs->whiteY = whiteY;
  cs->whiteZ = whiteZ;
  cs->blackX = blackX;
  cs->blackY = blackY;
  cs->blackZ = blackZ;
  cs->aMin = aMin;
  cs->aMax = aMax;
  cs->bMin = bMin;
  cs->bMax = bMax;
  // The factors depend only on the white point copied above, so they are taken over instead of
  // being computed again.
  cs->kr = kr;
  cs->kg = kg;
  cs->kb = kb;
  return cs;
}

GfxColorSpace *GfxLabColorSpace::parse(Array *arr, int /*recursion*/) {
  Object obj1;
  if (arr->getLength() < 2) {
    error(errSyntaxError, -1, "Bad Lab color space");
    return nullptr;
  }
  arr->get(1, &obj1);
  if (!obj1.isDict()) {
    error(errSyntaxError, -1, "Bad Lab color space");
    return nullptr;
  }
  GfxLabColorSpace *cs = new GfxLabColorSpace();
  Dict *dict = obj1.getDict();
  double w[3] = {cs->whiteX, cs->whiteY, cs->whiteZ};
  double b[3] = {cs->blackX, cs->blackY, cs->blackZ};
  // Order of the four numbers: lowest and highest a, then lowest and highest b. The default is
  // -100 to 100 for both.
  double r[4] = {cs->aMin, cs->aMax, cs->bMin, cs->bMax};
  dict->lookupNumbers("WhitePoint", 3, w);
  dict->lookupNumbers("BlackPoint", 3, b);
  dict->lookupNumbers("Range", 4, r);
  cs->whiteX = w[0];
  cs->whiteY = w[1];
  cs->whiteZ = w[2];
  cs->blackX = b[0];
  cs->blackY = b[1];
  cs->blackZ = b[2];
  cs->aMin = r[0];
  cs->aMax = r[1];
  cs->bMin = r[2];
  cs->bMax = r[3];
  // Has to follow the assignment of the white point, from which the factors are derived.
  cs->computeFactors();
  return cs;
}

// Has no direct formula for gray: the colour is converted to RGB first, so gray and RGB output
// agree with each other.
void GfxLabColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  GfxRGB rgb;
  getRGB(color, &rgb);
  *gray = grayOf(0.299, rgb.r, 0.587, rgb.g, 0.114, rgb.b);
}

// Goes from Lab to XYZ and from there to RGB. The components hold real L, a and b values, with L
// running from 0 to 100 rather than from 0 to 1.
void GfxLabColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  double L = colToDbl(color->c[0]);
  double A = colToDbl(color->c[1]);
  double B = colToDbl(color->c[2]);
  // Inverse of the CIE lightness curve: a cube for larger values and a straight line near black.
  // Both branches give 216/24389 at u = 6/29, so there is no jump where they meet.
  auto f = [](double u) { return u >= (6.0 / 29.0) ? u * u * u : (108.0 / 841.0) * (u - (4.0 / 29.0)); };
  // L = 100 gives t = 1 and so the full white point; L = 0 gives t = 4/29, where the straight line
  // reaches 0.
  double t = (L + 16) / 116;
  double X = f(t + A / 500) * whiteX;
  double Y = f(t) * whiteY;
  double Z = f(t - B / 200) * whiteZ;
  double r = (3.240449 * X - 1.537136 * Y - 0.498531 * Z) * kr;
  double g = (-0.969265 * X + 1.876011 * Y + 0.041556 * Z) * kg;
  double b = (0.055643 * X - 0.204026 * Y + 1.057229 * Z) * kb;
  // The square root stands in for the display gamma, turning a linear 0.25 into 0.5. Clipping has
  // to come first, because colours outside the RGB gamut can give negative values, whose root
  // would be NaN.
  rgb->r = dblToCol(sqrt(clip01(r)));
  rgb->g = dblToCol(sqrt(clip01(g)));
  rgb->b = dblToCol(sqrt(clip01(b)));
}

void GfxLabColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  GfxRGB rgb;
  getRGB(color, &rgb);
  rgbToCMYK(rgb, cmyk);
}

// Takes 0 for a and b where the range allows it and otherwise the bound nearest to 0: a range of
// 10 to 50 gives 10, and -50 to -10 gives -10.
void GfxLabColorSpace::getDefaultColor(GfxColor *color) {
  color->c[0] = 0;
  double a = aMin > 0 ? aMin : aMax < 0 ? aMax : 0;
  double b = bMin > 0 ? bMin : bMax < 0 ? bMax : 0;
  color->c[1] = dblToCol(a);
  color->c[2] = dblToCol(b);
}

// Spreads samples over the real Lab ranges: with the default range of -100 to 100, a scaled sample
// of 0.5 becomes -100 + 0.5 * 200 = 0.
void GfxLabColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange, int /*maxImgPixel*/) {
  decodeLow[0] = 0;
  decodeRange[0] = 100;
  decodeLow[1] = aMin;
  decodeRange[1] = aMax - aMin;
  decodeLow[2] = bMin;
  decodeRange[2] = bMax - bMin;
}

//------------------------------------------------------------------------
// ICCBased
//------------------------------------------------------------------------

GfxICCBasedColorSpace::GfxICCBasedColorSpace(int nCompsA, GfxColorSpace *altA, Ref *iccProfileStreamA)
    : nComps(nCompsA), alt(adoptRef(altA)), iccProfileStream(*iccProfileStreamA) {
  // Components range from 0 to 1 until parse finds a usable Range entry. The arrays have four
  // places, which is why parse limits the component count to 4.
  for (int i = 0; i < 4; ++i) {
    rangeMin[i] = 0;
    rangeMax[i] = 1;
  }
}

GfxICCBasedColorSpace::~GfxICCBasedColorSpace() {}

// The copy shares the alternate space through an extra reference, while the component ranges are
// its own.
GfxColorSpace *GfxICCBasedColorSpace::copy() {
  GfxICCBasedColorSpace *cs = new GfxICCBasedColorSpace(nComps, newRef(alt.get()), &iccProfileStream);
  memcpy(cs->rangeMin, rangeMin, sizeof(rangeMin));
  memcpy(cs->rangeMax, rangeMax, sizeof(rangeMax));
  return cs;
}

// Reads the component count, alternate space and ranges from the dictionary of the profile stream.
// The profile data itself is not read; only its reference is kept.
GfxColorSpace *GfxICCBasedColorSpace::parse(Array *arr, XRef *xref, int recursion) {
  Ref iccRef;
  iccRef.num = iccRef.gen = 0;
  if (arr->getLength() < 2) {
    error(errSyntaxError, -1, "Bad ICCBased color space");
    return nullptr;
  }
  Object obj1;
  // The element is read twice: first unresolved, to learn the reference of the stream, then
  // resolved, to reach its dictionary. If it is not a reference, iccRef stays 0/0.
  arr->getNF(1, &obj1);
  Ref r;
  if (gfxGetObjRef(&obj1, &r)) {
    iccRef = r;
  }
  arr->get(1, &obj1);
  if (!obj1.isStream()) {
    error(errSyntaxError, -1, "Bad ICCBased color space (stream)");
    return nullptr;
  }
  Dict *dict = obj1.streamGetDict();
  std::optional<int> n = dict->lookupInt("N");
  if (!n) {
    error(errSyntaxError, -1, "Bad ICCBased color space (N)");
    return nullptr;
  }
  int nCompsA = *n;
  if (nCompsA > 4) {
    error(errSyntaxError, -1, "ICCBased color space with too many ({0:d} > 4) components", nCompsA);
    nCompsA = 4;
  }

  GfxColorSpace *altA = nullptr;
  Object obj2;
  dict->lookupNF("Alternate", &obj2);
  if (!obj2.isNull()) {
    altA = GfxColorSpace::parse(&obj2, xref, recursion + 1);
  }
  // Without an alternate, or with one that fails to parse, the component count picks the device
  // space. No device space has two components, so N = 2 works only with an alternate of its own.
  if (!altA) {
    switch (nCompsA) {
    case 1: altA = GfxColorSpace::create(xref, csDeviceGray); break;
    case 3: altA = GfxColorSpace::create(xref, csDeviceRGB); break;
    case 4: altA = GfxColorSpace::create(xref, csDeviceCMYK); break;
    default: error(errSyntaxError, -1, "Bad ICCBased color space - invalid N"); return nullptr;
    }
  }
  // N of 0 or below with a usable alternate: the space takes the
  // alternate's component count, so that it converts like that space.
  if (nCompsA < 1) {
    nCompsA = altA->getNComps();
    if (nCompsA > 4) {
      nCompsA = 4;
    }
  }

  GfxICCBasedColorSpace *cs = new GfxICCBasedColorSpace(nCompsA, altA, &iccRef);
  dict->lookup("Range", &obj2);
  // Range counts only with a lower and an upper bound for each component, so six numbers when
  // there are three components. Otherwise the 0 to 1 defaults stay, as they do for a single
  // element that is not a number.
  if (obj2.isArray() && obj2.arrayGetLength() == 2 * nCompsA) {
    for (int i = 0; i < nCompsA; ++i) {
      Object obj3;
      obj2.arrayGet(2 * i, &obj3);
      if (obj3.isNum()) {
        cs->rangeMin[i] = obj3.getNum();
      }
      obj2.arrayGet(2 * i + 1, &obj3);
      if (obj3.isNum()) {
        cs->rangeMax[i] = obj3.getNum();
      }
    }
  }
  return cs;
}

// Conversion is left wholly to the alternate space, to which the components are passed unchanged.
void GfxICCBasedColorSpace::getGray(GfxColor *color, GfxGray *gray) { alt->getGray(color, gray); }

void GfxICCBasedColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) { alt->getRGB(color, rgb); }

void GfxICCBasedColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) { alt->getCMYK(color, cmyk); }

// Picks 0 for each component, or the bound closest to it when the range excludes 0.
void GfxICCBasedColorSpace::getDefaultColor(GfxColor *color) {
  for (int i = 0; i < nComps; ++i) {
    if (rangeMin[i] > 0) {
      color->c[i] = dblToCol(rangeMin[i]);
    } else if (rangeMax[i] < 0) {
      color->c[i] = dblToCol(rangeMax[i]);
    } else {
      color->c[i] = 0;
    }
  }
}

// Uses the ranges of the alternate rather than rangeMin and rangeMax, because the alternate
// interprets the components: a Lab alternate, for instance, expects its first one to run up to
// 100.
void GfxICCBasedColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) {
  alt->getDefaultRanges(decodeLow, decodeRange, maxImgPixel);
}

//------------------------------------------------------------------------
// Indexed
//------------------------------------------------------------------------

GfxIndexedColorSpace::GfxIndexedColorSpace(GfxColorSpace *baseA, int indexHighA)
    : base(adoptRef(baseA)), indexHigh(indexHighA),
      lookup(new unsigned char[(indexHigh + 1) * base->getNComps() + 1]()) {
  // An index paints with the inks of its base colour, so the base's mask applies. The table
  // allocated above is zeroed and has one spare byte, so its size stays positive even for an empty
  // table with indexHigh = -1.
  overprintMask = base->getOverprintMask();
}

GfxIndexedColorSpace::~GfxIndexedColorSpace() {}

GfxColorSpace *GfxIndexedColorSpace::copy() {
  GfxIndexedColorSpace *cs = new GfxIndexedColorSpace(newRef(base.get()), indexHigh);
  int n = base->getNComps();
  // An indexHigh of -1 marks an empty table, which leaves nothing to copy.
  if (indexHigh >= 0) {
    memcpy(cs->lookup.get(), lookup.get(), (indexHigh + 1) * n);
  }
  return cs;
}

// Expects the family name, base space, highest index and table. A table that is too short is not
// fatal: it is reported, and indexHigh is lowered to the last complete entry.
GfxColorSpace *GfxIndexedColorSpace::parse(Array *arr, XRef *xref, int recursion) {
  if (arr->getLength() != 4) {
    error(errSyntaxError, -1, "Bad Indexed color space");
    return nullptr;
  }
  Object obj1;
  arr->getNF(1, &obj1);
  // Held in a RefPtr so that the early returns below release the base.
  RefPtr<GfxColorSpace> baseA = adoptRef(GfxColorSpace::parse(&obj1, xref, recursion + 1));
  if (!baseA) {
    error(errSyntaxError, -1, "Bad Indexed color space (base color space)");
    return nullptr;
  }
  arr->get(2, &obj1);
  if (!obj1.isInt()) {
    error(errSyntaxError, -1, "Bad Indexed color space (hival)");
    return nullptr;
  }
  // The cast turns a negative number into a very large one, so the single comparison rejects both
  // ends: -1 becomes 4294967295.
  unsigned int hival = (unsigned int)obj1.getInt();
  if (hival >= 256) {
    error(errSyntaxError, -1, "Bad Indexed color space (invalid indexHigh value)");
    return nullptr;
  }
  int indexHighA = (int)hival;
  int n = baseA->getNComps();
  // The new space takes over the reference to the base. Its table is sized for the declared
  // indexHighA, so lowering indexHigh later stays within the allocation.
  RefPtr<GfxIndexedColorSpace> cs = adoptRef(new GfxIndexedColorSpace(baseA.release(), indexHighA));

  arr->get(3, &obj1);
  if (obj1.isString()) {
    GString *s = obj1.getString();
    if (s->getLength() < (indexHighA + 1) * n) {
      error(errSyntaxError, -1, "Bad Indexed color space (lookup table string too short)");
      // Keeps the whole entries only: 10 bytes with n = 3 give 10 / 3 - 1 = 2, so entries 0 to 2
      // use 9 bytes and the last byte is dropped. Fewer than n bytes give -1, and the space is
      // returned with an empty table.
      cs->indexHigh = n > 0 ? s->getLength() / n - 1 : -1;
      if (cs->indexHigh < 0) {
        return cs.release();
      }
    }
    // Copies by the current indexHigh, which the check above may have lowered; surplus bytes of a
    // longer string are ignored.
    memcpy(cs->lookup.get(), s->getCString(), (cs->indexHigh + 1) * n);
  } else if (obj1.isStream()) {
    Stream *str = obj1.getStream();
    str->reset();
    int done = 0;
    for (int i = 0; i <= indexHighA && !done; ++i) {
      for (int j = 0; j < n; ++j) {
        int x = str->getChar();
        // The stream ended inside or before entry i. Its missing components are filled with 0xff
        // and each is reported, but the entry falls outside the table, since indexHigh goes back
        // to the one before it, or to -1 when i is 0.
        if (x == EOF) {
          for (int jj = j; jj < n; ++jj) {
            error(errSyntaxError, -1, "Bad Indexed color space (lookup table stream too short)");
            cs->lookup[i * n + jj] = 0xff;
          }
          cs->indexHigh = i - 1;
          // The break leaves only the inner loop, so this flag is needed to stop the outer one.
          done = 1;
          break;
        }
        cs->lookup[i * n + j] = (unsigned char)x;
      }
    }
    str->close();
  } else {
    error(errSyntaxError, -1, "Bad Indexed color space (lookup table)");
    return nullptr;
  }
  return cs.release();
}

// Turns an index into a colour of the base space, written to baseColor, which is also returned so
// that the call can stand as an argument in the conversions below.
GfxColor *GfxIndexedColorSpace::mapColorToBase(GfxColor *color, GfxColor *baseColor) {
  double low[gfxColorMaxComps], range[gfxColorMaxComps];
  int n = base->getNComps();
  base->getDefaultRanges(low, range, indexHigh);
  // With an empty table there is no entry to fall back on, so the lowest value of each base
  // component is used.
  if (indexHigh < 0) {
    for (int i = 0; i < n; ++i) {
      baseColor->c[i] = dblToCol(low[i]);
    }
    return baseColor;
  }
  // Out-of-range indices (the colour operators pass them unchecked) are
  // brought to the nearest table entry.
  double x = colToDbl(color->c[0]) + 0.5;
  // The 0.5 added above rounds to the nearest index: 2.4 becomes 2.9 and picks entry 2, while 2.5
  // becomes 3 and picks entry 3.
  int idx;
  if (!(x > 0)) {
    idx = 0;
  } else if (x >= indexHigh) {
    idx = indexHigh;
  } else {
    idx = (int)x;
  }
  const unsigned char *p = &lookup[idx * n];
  for (int i = 0; i < n; ++i) {
    // Table bytes cover the base's own range: for a Lab component from -100 to 100, byte 128 gives
    // 128 / 255 * 200 - 100, about 0.39.
    baseColor->c[i] = dblToCol(p[i] / 255.0 * range[i] + low[i]);
  }
  return baseColor;
}

void GfxIndexedColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  GfxColor color2;
  base->getGray(mapColorToBase(color, &color2), gray);
}

void GfxIndexedColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  GfxColor color2;
  base->getRGB(mapColorToBase(color, &color2), rgb);
}

void GfxIndexedColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  GfxColor color2;
  base->getCMYK(mapColorToBase(color, &color2), cmyk);
}

void GfxIndexedColorSpace::getDefaultColor(GfxColor *color) { color->c[0] = 0; }

// Samples are indices, so they must keep their value: for 8-bit samples maxImgPixel is 255, and a
// sample scaled to 1 comes back as 255.
void GfxIndexedColorSpace::getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) {
  decodeLow[0] = 0;
  decodeRange[0] = maxImgPixel;
}

//------------------------------------------------------------------------
// Separation
//------------------------------------------------------------------------

GfxSeparationColorSpace::GfxSeparationColorSpace(std::unique_ptr<GString> nameA, GfxColorSpace *altA, Function *funcA)
    : name(std::move(nameA)), alt(adoptRef(altA)), func(adoptRef(funcA)) {
  // cmp returns 0 for equal strings, so the flag is set exactly for the name None.
  nonMarking = !name->cmp("None");
  int bit = overprintBitOfName(name->getCString());
  // A process colorant affects only its own plate, so Cyan gives 1. Another name is painted
  // through the alternate space and may touch all four, hence 0x0f.
  overprintMask = bit ? bit : 0x0f;
}

GfxSeparationColorSpace::~GfxSeparationColorSpace() {}

// The name is duplicated because each object owns its own, while the alternate space and the
// function are shared through new references.
GfxColorSpace *GfxSeparationColorSpace::copy() {
  GfxSeparationColorSpace *cs =
      new GfxSeparationColorSpace(std::unique_ptr<GString>(name->copy()), newRef(alt.get()), newRef(func.get()));
  cs->nonMarking = nonMarking;
  cs->overprintMask = overprintMask;
  return cs;
}

// Expects the family name, colorant name, alternate space and tint function.
GfxColorSpace *GfxSeparationColorSpace::parse(Array *arr, XRef *xref, int recursion) {
  if (arr->getLength() != 4) {
    error(errSyntaxError, -1, "Bad Separation color space");
    return nullptr;
  }
  Object obj1;
  arr->get(1, &obj1);
  if (!obj1.isName()) {
    error(errSyntaxError, -1, "Bad Separation color space (name)");
    return nullptr;
  }
  auto nameA = std::make_unique<GString>(obj1.getName());
  arr->getNF(2, &obj1);
  RefPtr<GfxColorSpace> altA = adoptRef(GfxColorSpace::parse(&obj1, xref, recursion + 1));
  if (!altA) {
    error(errSyntaxError, -1, "Bad Separation color space (alternate color space)");
    return nullptr;
  }
  arr->getNF(3, &obj1);
  // The function must take one input, the tint, and give as many outputs as the alternate has
  // components, or mapToAlt would hand on a partly filled colour. The recursion count starts at 0
  // because functions have a limit of their own.
  Function *funcA = Function::parse(&obj1, xref, 1, altA->getNComps(), 0);
  if (!funcA) {
    return nullptr;
  }
  // From here the new space owns the name and the references to the alternate and the function.
  return new GfxSeparationColorSpace(std::move(nameA), altA.release(), funcA);
}

// Runs the tint through the function to get a colour in the alternate space. The buffer has
// funcMaxOutputs places, so it holds the results of a function of the largest allowed size.
void GfxSeparationColorSpace::mapToAlt(GfxColor *color, GfxColor *altColor) {
  double x = colToDbl(color->c[0]);
  double c[funcMaxOutputs];
  func->transform(&x, c);
  int n = alt->getNComps();
  for (int i = 0; i < n && i < funcMaxOutputs; ++i) {
    altColor->c[i] = dblToCol(c[i]);
  }
}

void GfxSeparationColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  GfxColor color2;
  mapToAlt(color, &color2);
  alt->getGray(&color2, gray);
}

void GfxSeparationColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  GfxColor color2;
  mapToAlt(color, &color2);
  alt->getRGB(&color2, rgb);
}

void GfxSeparationColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  GfxColor color2;
  mapToAlt(color, &color2);
  alt->getCMYK(&color2, cmyk);
}

// The initial tint is 1, full colorant, unlike the zero that additive spaces start with.
void GfxSeparationColorSpace::getDefaultColor(GfxColor *color) { color->c[0] = gfxColorComp1; }

//------------------------------------------------------------------------
// DeviceN
//------------------------------------------------------------------------

GfxDeviceNColorSpace::GfxDeviceNColorSpace(int nCompsA, std::unique_ptr<GString> *namesA, GfxColorSpace *altA,
                                           Function *funcA)
    : nComps(nCompsA), alt(adoptRef(altA)), func(adoptRef(funcA)) {
  // Starts as non-marking and is cleared by the first name other than None, so a space that lists
  // None among real colorants still marks.
  nonMarking = 1;
  overprintMask = 0;
  for (int i = 0; i < nComps; ++i) {
    // Takes the strings out of the caller's array, which is left with null pointers.
    names[i] = std::move(namesA[i]);
    if (names[i]->cmp("None")) {
      nonMarking = 0;
    }
    int bit = overprintBitOfName(names[i]->getCString());
    if (bit) {
      // Bits of process colorants add up: Cyan with Black gives 1 + 8 = 9. A single other name,
      // None included, raises the mask to 0x0f, and later names cannot lower it again.
      overprintMask |= bit;
    } else {
      overprintMask = 0x0f;
    }
  }
}

GfxDeviceNColorSpace::~GfxDeviceNColorSpace() {}

GfxColorSpace *GfxDeviceNColorSpace::copy() {
  // The constructor moves the names out of the array it is given, so it gets duplicates and this
  // object keeps its own.
  std::unique_ptr<GString> namesA[gfxColorMaxComps];
  for (int i = 0; i < nComps; ++i) {
    namesA[i].reset(names[i]->copy());
  }
  GfxDeviceNColorSpace *cs = new GfxDeviceNColorSpace(nComps, namesA, newRef(alt.get()), newRef(func.get()));
  cs->nonMarking = nonMarking;
  cs->overprintMask = overprintMask;
  return cs;
}

GfxColorSpace *GfxDeviceNColorSpace::parse(Array *arr, XRef *xref, int recursion) {
  // A fifth element, the attributes dictionary, is accepted but not read.
  if (arr->getLength() != 4 && arr->getLength() != 5) {
    error(errSyntaxError, -1, "Bad DeviceN color space");
    return nullptr;
  }
  Object obj1, obj2;
  arr->get(1, &obj1);
  if (!obj1.isArray()) {
    error(errSyntaxError, -1, "Bad DeviceN color space (names)");
    return nullptr;
  }
  int nCompsA = obj1.arrayGetLength();
  // names and the colour components have gfxColorMaxComps places, so surplus colorants are cut
  // off. The function below is then checked against the reduced count.
  if (nCompsA > gfxColorMaxComps) {
    error(errSyntaxError, -1, "DeviceN color space with too many ({0:d} > {1:d}) components", nCompsA,
          gfxColorMaxComps);
    nCompsA = gfxColorMaxComps;
  }
  std::unique_ptr<GString> namesA[gfxColorMaxComps];
  for (int i = 0; i < nCompsA; ++i) {
    obj1.arrayGet(i, &obj2);
    if (!obj2.isName()) {
      error(errSyntaxError, -1, "Bad DeviceN color space (names)");
      return nullptr;
    }
    // A failure here or further down frees the names collected so far, as they sit in unique_ptrs.
    namesA[i] = std::make_unique<GString>(obj2.getName());
  }
  arr->getNF(2, &obj1);
  RefPtr<GfxColorSpace> altA = adoptRef(GfxColorSpace::parse(&obj1, xref, recursion + 1));
  if (!altA) {
    error(errSyntaxError, -1, "Bad DeviceN color space (alternate color space)");
    return nullptr;
  }
  arr->getNF(3, &obj1);
  // One input for each colorant kept and one output for each component of the alternate, which is
  // what mapToAlt relies on.
  Function *funcA = Function::parse(&obj1, xref, nCompsA, altA->getNComps(), 0);
  if (!funcA) {
    return nullptr;
  }
  return new GfxDeviceNColorSpace(nCompsA, namesA, altA.release(), funcA);
}

// Works like the Separation version, but passes the tints of all colorants to the function at
// once.
void GfxDeviceNColorSpace::mapToAlt(GfxColor *color, GfxColor *altColor) {
  double x[gfxColorMaxComps], c[funcMaxOutputs];
  for (int i = 0; i < nComps; ++i) {
    x[i] = colToDbl(color->c[i]);
  }
  func->transform(x, c);
  int n = alt->getNComps();
  for (int i = 0; i < n && i < funcMaxOutputs; ++i) {
    altColor->c[i] = dblToCol(c[i]);
  }
}

void GfxDeviceNColorSpace::getGray(GfxColor *color, GfxGray *gray) {
  GfxColor color2;
  mapToAlt(color, &color2);
  alt->getGray(&color2, gray);
}

void GfxDeviceNColorSpace::getRGB(GfxColor *color, GfxRGB *rgb) {
  GfxColor color2;
  mapToAlt(color, &color2);
  alt->getRGB(&color2, rgb);
}

void GfxDeviceNColorSpace::getCMYK(GfxColor *color, GfxCMYK *cmyk) {
  GfxColor color2;
  mapToAlt(color, &color2);
  alt->getCMYK(&color2, cmyk);
}

// Each colorant starts at full tint, as in Separation.
void GfxDeviceNColorSpace::getDefaultColor(GfxColor *color) {
  for (int i = 0; i < nComps; ++i) {
    color->c[i] = gfxColorComp1;
  }
}

//------------------------------------------------------------------------
// Pattern
//------------------------------------------------------------------------

GfxPatternColorSpace::GfxPatternColorSpace(GfxColorSpace *underA) : under(adoptRef(underA)) {}

GfxPatternColorSpace::~GfxPatternColorSpace() {}

GfxColorSpace *GfxPatternColorSpace::copy() { return new GfxPatternColorSpace(newRef(under.get())); }

// The family name alone means patterns that bring their own colours. A second element gives the
// underlying space, in which the colour for an uncoloured pattern is specified.
GfxColorSpace *GfxPatternColorSpace::parse(Array *arr, XRef *xref, int recursion) {
  if (arr->getLength() == 1) {
    return new GfxPatternColorSpace(nullptr);
  }
  if (arr->getLength() != 2) {
    error(errSyntaxError, -1, "Bad Pattern color space");
    return nullptr;
  }
  Object obj1;
  arr->getNF(1, &obj1);
  GfxColorSpace *underA = GfxColorSpace::parse(&obj1, xref, recursion + 1);
  if (!underA) {
    error(errSyntaxError, -1, "Bad Pattern color space (underlying color space)");
    return nullptr;
  }
  return new GfxPatternColorSpace(underA);
}

// A pattern has no single colour to convert, so this and the next two conversions answer with
// black and ignore the components.
void GfxPatternColorSpace::getGray(GfxColor * /*color*/, GfxGray *gray) { *gray = 0; }

void GfxPatternColorSpace::getRGB(GfxColor * /*color*/, GfxRGB *rgb) { rgb->r = rgb->g = rgb->b = 0; }

void GfxPatternColorSpace::getCMYK(GfxColor * /*color*/, GfxCMYK *cmyk) {
  cmyk->c = cmyk->m = cmyk->y = 0;
  cmyk->k = gfxColorComp1;
}

// Leaves the colour as it was, because there is no component to initialise; a caller must not
// expect defined values from it.
void GfxPatternColorSpace::getDefaultColor(GfxColor * /*color*/) {}
