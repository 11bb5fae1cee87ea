/*
 * Models the colour spaces of a PDF document behind one abstract base class, together with the
 * 16.16 fixed-point numbers they compute in. A space is built from a PDF object by the static
 * parse, or from a mode by create. A caller then fills a GfxColor with as many values as
 * getNComps() reports and asks the space to convert them to gray, RGB or CMYK. ICCBased, Indexed,
 * Separation, DeviceN and Pattern spaces hold a further space, so parsing nests and passes a
 * recursion depth along. Spaces are reference counted and handled by pointer, not copied by value.
 */
#pragma once

#include <memory>

#include "pdf/core/Object.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class XRef;
class Array;
class Function;
class GString;

//------------------------------------------------------------------------
// Colour values: 16.16 fixed point, 65536 = 1.0.
//------------------------------------------------------------------------

#define gfxColorMaxComps 32

typedef int GfxColorComp;

#define gfxColorComp1 0x10000

// Values from files can be anything: the conversion saturates far outside
// the meaningful range, so that component arithmetic cannot overflow.
#define gfxColorCompLimit 0x40000000
// For example, 0.5 becomes 32768. The limit 0x40000000 stands for 16384.0, so larger input,
// infinity included, ends there, and likewise at -16384.0 on the negative side.
static inline GfxColorComp dblToCol(double x) {
  // The product stays a double until both range tests are done, because casting a double that does
  // not fit an int is undefined behaviour.
  double v = x * gfxColorComp1;
  if (v >= gfxColorCompLimit) {
    return gfxColorCompLimit;
  }
  if (v <= -gfxColorCompLimit) {
    return -gfxColorCompLimit;
  }
  // A NaN fails both comparisons above and is the one value not equal to itself, so it is caught
  // here and becomes 0.
  return v == v ? (GfxColorComp)v : 0;
}
static inline double colToDbl(GfxColorComp x) { return (double)x / (double)gfxColorComp1; }
// Maps 0..255 onto 0..65536 with both ends exact. The last term adds 1 from 128 upwards: 255 gives
// 65280 + 255 + 1 = 65536, and 128 gives 32768 + 128 + 1 = 32897.
static inline GfxColorComp byteToCol(unsigned char x) { return (x << 8) + x + (x >> 7); }
// Expects a component already within 0..65536, so apply clip01 first: the cast keeps the low eight
// bits, and 2.0 would come out as 510 - 256 = 254.
static inline unsigned char colToByte(GfxColorComp x) {
  // Computes x * 255 / 65536, with 0x8000 added to round to nearest: 32768 gives 128 and 65536
  // gives 255. The widening to long long comes before the shift, since x << 8 leaves the int range
  // from 128.0 on.
  return (unsigned char)((((long long)x << 8) - x + 0x8000) >> 16);
}
static inline GfxColorComp clip01(GfxColorComp x) { return (x < 0) ? 0 : (x > gfxColorComp1) ? gfxColorComp1 : x; }
// A NaN fails both tests and is returned unchanged, whereas dblToCol turns it into 0.
static inline double clip01(double x) { return (x < 0) ? 0 : (x > 1) ? 1 : x; }

// Carries neither its component count nor its colour space. The first getNComps() entries matter,
// and they have meaning just for the space they were filled for.
struct GfxColor {
  GfxColorComp c[gfxColorMaxComps];
};

typedef GfxColorComp GfxGray;

struct GfxRGB {
  GfxColorComp r, g, b;
};

struct GfxCMYK {
  GfxColorComp c, m, y, k;
};

//------------------------------------------------------------------------
// GfxColorSpace
//------------------------------------------------------------------------

enum GfxColorSpaceMode {
  csDeviceGray = 0,
  csCalGray = 1,
  csDeviceRGB = 2,
  csCalRGB = 3,
  csDeviceCMYK = 4,
  csLab = 5,
  csICCBased = 6,
  csIndexed = 7,
  csSeparation = 8,
  csDeviceN = 9,
  csPattern = 10
};

// Nesting limit of colour spaces (and functions): depth 9 is refused.
#define gfxColorSpaceMaxRecursion 8

// The conversions take a bare GfxColor and cannot check where it came from, so the caller must
// keep each colour paired with its space.
class GfxColorSpace {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 48;

  GfxColorSpace();
  // Virtual because subclasses own names, tables and nested spaces that must be released when an
  // object is deleted through a base pointer.
  virtual ~GfxColorSpace();
  // The reference count and cacheRef live inside the object, so a memberwise copy would duplicate
  // a count that belongs to other holders. Use copy() instead.
  GfxColorSpace(const GfxColorSpace &) = delete;
  GfxColorSpace &operator=(const GfxColorSpace &) = delete;

  virtual GfxColorSpace *copy() = 0;
  virtual GfxColorSpaceMode getMode() = 0;

  // Parse a colour space (name, array or reference). Returns one reference
  // for the caller, or nullptr after a message.
  static GfxColorSpace *parse(Object *csObj, XRef *xref, int recursion = 0);

  // The device space of mode DeviceGray, DeviceRGB, DeviceCMYK or Pattern.
  static GfxColorSpace *create(XRef *xref, GfxColorSpaceMode mode);

  virtual void getGray(GfxColor *color, GfxGray *gray) = 0;
  virtual void getRGB(GfxColor *color, GfxRGB *rgb) = 0;
  virtual void getCMYK(GfxColor *color, GfxCMYK *cmyk) = 0;

  // Ranges from 0 for Pattern, through 1 for Indexed and Separation, up to the stored count of a
  // DeviceN space. Loops over GfxColor::c should be bounded by it.
  virtual int getNComps() = 0;
  virtual void getDefaultColor(GfxColor *color) = 0;
  // Lab, ICCBased and Indexed override this; the other spaces share the base version. A new space
  // whose components do not follow the base ranges needs its own override.
  virtual void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel);
  virtual int isNonMarking() { return 0; }

  int getOverprintMask() { return overprintMask; }

  static int getNumColorSpaceModes();
  static const char *getColorSpaceModeName(int idx);

  void incRefCnt() { refCnt.inc(); }
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  Ref getCacheRef() const { return cacheRef; }
  void setCacheRef(Ref r) { cacheRef = r; }

protected:
  RefCount refCnt;
  Ref cacheRef;
  int overprintMask;
};

// Adds no fields to the base, as do the DeviceRGB and DeviceCMYK spaces, so there are no
// parameters to parse and no parse of its own.
class GfxDeviceGrayColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csDeviceGray; }
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 1; }
  void getDefaultColor(GfxColor *color) override;
};

class GfxCalGrayColorSpace : public GfxColorSpace {
public:
  GfxCalGrayColorSpace();
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csCalGray; }
  // Takes no XRef, unlike the parse of the spaces that hold another space. It also hides
  // GfxColorSpace::parse inside this class, so the general one must be called with its class name.
  static GfxColorSpace *parse(Array *arr, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 1; }
  void getDefaultColor(GfxColor *color) override;

  double getWhiteX() const { return whiteX; }
  double getWhiteY() const { return whiteY; }
  double getWhiteZ() const { return whiteZ; }
  double getBlackX() const { return blackX; }
  double getBlackY() const { return blackY; }
  double getBlackZ() const { return blackZ; }
  double getGamma() const { return gamma; }

private:
  // White and black points and gamma are plain doubles, not 16.16 values, so convert with colToDbl
  // or dblToCol where they meet colour components.
  double whiteX, whiteY, whiteZ;
  double blackX, blackY, blackZ;
  double gamma;
};

class GfxDeviceRGBColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csDeviceRGB; }
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 3; }
  void getDefaultColor(GfxColor *color) override;
};

class GfxCalRGBColorSpace : public GfxColorSpace {
public:
  GfxCalRGBColorSpace();
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csCalRGB; }
  static GfxColorSpace *parse(Array *arr, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 3; }
  void getDefaultColor(GfxColor *color) override;

  double getWhiteX() const { return whiteX; }
  double getWhiteY() const { return whiteY; }
  double getWhiteZ() const { return whiteZ; }
  double getGammaR() const { return gammaR; }
  double getGammaG() const { return gammaG; }
  double getGammaB() const { return gammaB; }
  // Points at the nine doubles inside this object, so the result is valid just as long as the
  // space is alive.
  const double *getMatrix() const { return mat; }

private:
  double whiteX, whiteY, whiteZ;
  double blackX, blackY, blackZ;
  double gammaR, gammaG, gammaB;
  double mat[9];
};

class GfxDeviceCMYKColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csDeviceCMYK; }
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 4; }
  void getDefaultColor(GfxColor *color) override;
};

// The a and b limits vary from one Lab space to another, which is why they are stored and why the
// default ranges are overridden here.
class GfxLabColorSpace : public GfxColorSpace {
public:
  GfxLabColorSpace();
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csLab; }
  static GfxColorSpace *parse(Array *arr, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 3; }
  void getDefaultColor(GfxColor *color) override;
  void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) override;

  double getAMin() const { return aMin; }
  double getAMax() const { return aMax; }
  double getBMin() const { return bMin; }
  double getBMax() const { return bMax; }

private:
  // Takes no arguments and returns nothing, so it works from the object's own fields. Those it
  // reads must be set before the call.
  void computeFactors();

  double whiteX, whiteY, whiteZ;
  double blackX, blackY, blackZ;
  double aMin, aMax, bMin, bMax;
  double kr, kg, kb;
};

class GfxICCBasedColorSpace : public GfxColorSpace {
public:
  GfxICCBasedColorSpace(int nCompsA, GfxColorSpace *altA, Ref *iccProfileStreamA);
  ~GfxICCBasedColorSpace() override;
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csICCBased; }
  static GfxColorSpace *parse(Array *arr, XRef *xref, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return nComps; }
  void getDefaultColor(GfxColor *color) override;
  void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) override;

  // Returns the raw pointer while the RefPtr member keeps its hold, so a caller that needs the
  // space for longer must secure its own reference.
  GfxColorSpace *getAlt() { return alt.get(); }
  Ref getICCProfileStream() const { return iccProfileStream; }

private:
  int nComps;
  RefPtr<GfxColorSpace> alt;
  // Room for four components, far below gfxColorMaxComps, so nComps has to stay within 4 wherever
  // it indexes these arrays.
  double rangeMin[4];
  double rangeMax[4];
  Ref iccProfileStream;
};

// A colour here is a single palette index, not an intensity. It is turned into a colour of the
// base space, which then defines the meaning of the components.
class GfxIndexedColorSpace : public GfxColorSpace {
public:
  GfxIndexedColorSpace(GfxColorSpace *baseA, int indexHighA);
  ~GfxIndexedColorSpace() override;
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csIndexed; }
  static GfxColorSpace *parse(Array *arr, XRef *xref, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 1; }
  void getDefaultColor(GfxColor *color) override;
  void getDefaultRanges(double *decodeLow, double *decodeRange, int maxImgPixel) override;

  GfxColorSpace *getBase() { return base.get(); }
  int getIndexHigh() const { return indexHigh; }
  // No length comes with the pointer. In a PDF Indexed space the table has indexHigh + 1 entries
  // of one byte per base component, so indexHigh 255 over an RGB base means 768 bytes, with entry
  // 2 starting at byte 6.
  unsigned char *getLookup() { return lookup.get(); }
  // The caller supplies the storage for baseColor. The result must be interpreted with getBase(),
  // not with this space.
  GfxColor *mapColorToBase(GfxColor *color, GfxColor *baseColor);

private:
  RefPtr<GfxColorSpace> base;
  // Highest valid index, inclusive, so the number of palette entries is one more.
  int indexHigh;
  std::unique_ptr<unsigned char[]> lookup;
};

class GfxSeparationColorSpace : public GfxColorSpace {
public:
  // The name arrives as a unique_ptr by value, so the caller gives it up with std::move and is
  // left with an empty pointer.
  GfxSeparationColorSpace(std::unique_ptr<GString> nameA, GfxColorSpace *altA, Function *funcA);
  // GString is just forward declared here, and unique_ptr needs the complete type to delete it, so
  // the destructor has to be defined where GString is known.
  ~GfxSeparationColorSpace() override;
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csSeparation; }
  static GfxColorSpace *parse(Array *arr, XRef *xref, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 1; }
  void getDefaultColor(GfxColor *color) override;
  int isNonMarking() override { return nonMarking; }

  GString *getName() { return name.get(); }
  GfxColorSpace *getAlt() { return alt.get(); }
  Function *getFunc() { return func.get(); }

private:
  // Fills altColor with a colour of the alternate space, which must be read through alt rather
  // than through this space.
  void mapToAlt(GfxColor *color, GfxColor *altColor);

  std::unique_ptr<GString> name;
  RefPtr<GfxColorSpace> alt;
  RefPtr<Function> func;
  int nonMarking;
};

class GfxDeviceNColorSpace : public GfxColorSpace {
public:
  // Takes over the first nCompsA names.
  GfxDeviceNColorSpace(int nCompsA, std::unique_ptr<GString> *namesA, GfxColorSpace *altA, Function *funcA);
  ~GfxDeviceNColorSpace() override;
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csDeviceN; }
  static GfxColorSpace *parse(Array *arr, XRef *xref, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return nComps; }
  void getDefaultColor(GfxColor *color) override;
  int isNonMarking() override { return nonMarking; }

  // The index is not checked: i must be from 0 to nComps - 1. Slots from nComps on receive no name
  // from the constructor.
  GString *getColorantName(int i) { return names[i].get(); }
  GfxColorSpace *getAlt() { return alt.get(); }
  Function *getTintTransformFunc() { return func.get(); }

private:
  void mapToAlt(GfxColor *color, GfxColor *altColor);

  int nComps;
  // Fixed at the same size as GfxColor::c, so component i and its colorant name share an index,
  // and nComps must not exceed gfxColorMaxComps.
  std::unique_ptr<GString> names[gfxColorMaxComps];
  RefPtr<GfxColorSpace> alt;
  RefPtr<Function> func;
  int nonMarking;
};

class GfxPatternColorSpace : public GfxColorSpace {
public:
  // Explicit, so that a plain GfxColorSpace pointer is not silently turned into a pattern space.
  explicit GfxPatternColorSpace(GfxColorSpace *underA);
  ~GfxPatternColorSpace() override;
  GfxColorSpace *copy() override;
  GfxColorSpaceMode getMode() override { return csPattern; }
  static GfxColorSpace *parse(Array *arr, XRef *xref, int recursion);
  void getGray(GfxColor *color, GfxGray *gray) override;
  void getRGB(GfxColor *color, GfxRGB *rgb) override;
  void getCMYK(GfxColor *color, GfxCMYK *cmyk) override;
  int getNComps() override { return 0; }
  void getDefaultColor(GfxColor *color) override;

  // A PDF Pattern space may come without an underlying space, so test the result for null before
  // using it.
  GfxColorSpace *getUnder() { return under.get(); }

private:
  RefPtr<GfxColorSpace> under;
};
