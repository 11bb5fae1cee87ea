// Fonts as the rasteriser sees them: a loaded font file, a font file at one
// font matrix, and the key under which its glyph bitmaps are cached. The
// font engine that loads them (and the backend that makes the glyphs) sit
// above the rasteriser; it only asks a font for glyph bitmaps and outlines.
//
// Reference counts are atomic; the font engine still makes and releases
// fonts and files under its own mutex, so that its caches and the counts
// change together.
#pragma once

#include <memory>

#include "util/RefCount.h"
#include "util/RefPtr.h"

class GString;
class RasterFont;
class RasterGlyphCache;
class RasterPath;
struct RasterGlyphBitmap;

// Keeps the pixels of a cached glyph alive while they are drawn.
using RasterGlyphPin = std::shared_ptr<const unsigned char[]>;

// The identity of a font file. Two IDs denote the same file when object
// number, generation and serial number agree; the substitute index is not
// compared, because a file is looked up before its substitute is known.
class RasterFontFileID {
public:
  RasterFontFileID(int numA, int genA, int serialA, int substIdxA = -1)
      : num(numA), gen(genA), substIdx(substIdxA), serial(serialA) {}

  bool matches(const RasterFontFileID &other) const {
    return num == other.num && gen == other.gen && serial == other.serial;
  }

  int num;
  int gen;
  int substIdx;
  int serial;
};

// The 96 bytes of a glyph cache entry's key, compared and hashed as raw
// bytes: every byte (padding included) is set.
struct RasterGlyphCacheKey {
  unsigned char bytes[96];
};
static_assert(sizeof(RasterGlyphCacheKey) == 96);

// A loaded font program: one per distinct font file of a document.
class RasterFontFile {
public:
  virtual ~RasterFontFile();
  RasterFontFile(const RasterFontFile &) = delete;
  RasterFontFile &operator=(const RasterFontFile &) = delete;

  // A new font of this file at the font matrix mat (glyph space to device
  // pixels) and text matrix textMat (4 doubles each), with one reference.
  virtual RasterFont *makeFont(const double *mat, const double *textMat) = 0;

  RasterFontFileID *getID() { return id; }
  // The font bytes (in memory) or the file's path; may be empty.
  GString *getFileData() { return fileData; }
  int isInMemory() const { return inMemory; }

  void incRefCnt() { refCnt.inc(); }
  // Deletes the file when the last reference goes.
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

protected:
  // Takes idA and fileDataA over (fileDataA may be null: an empty string).
  RasterFontFile(RasterFontFileID *idA, GString *fileDataA, int inMemoryA);

  RasterFontFileID *id;
  GString *fileData;
  int inMemory;

private:
  RefCount refCnt;
};

// A font file at one font matrix. Holds one reference to its file.
class RasterFont {
public:
  virtual ~RasterFont();
  RasterFont(const RasterFont &) = delete;
  RasterFont &operator=(const RasterFont &) = delete;

  // The key of glyph c at sub-pixel fractions (xFrac, yFrac).
  virtual void getGlyphKey(int c, int xFrac, int yFrac, RasterGlyphCacheKey *key);
  // True with a bitmap whose data the receiver frees; false when the glyph
  // cannot be made.
  virtual bool getGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap);
  // The same, but a cached glyph comes as the cache's own pixels (freeData
  // 0), alive while *pin is held; a glyph made afresh is the receiver's.
  // yFrac must be 0 for fonts without vertical fractions.
  bool getGlyphPinned(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap, RasterGlyphPin *pin);
  // Renders glyph c; the receiver frees the data.
  virtual bool makeGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap) = 0;
  // The glyph's outline in glyph space scaled by the text matrix (a new
  // path), or null.
  virtual RasterPath *getGlyphPath(int c) = 0;
  virtual bool hasGlyph(int /*c*/) { return false; }
  // False for a font that draws every glyph on whole vertical pixels: its
  // baseline then goes to the nearest pixel row instead of the one above.
  virtual bool hasVerticalFractions() const { return true; }

  // Binds the font to a glyph cache (once, after it is made); fonts whose
  // glyph box is too large never use it.
  void initCache(RasterGlyphCache *cache);
  bool usesCache() const { return glyphCache != nullptr; }

  // Same file object and all eight matrix entries equal.
  bool matches(RasterFontFile *file, const double *matA, const double *textMatA) const;

  RasterFontFile *getFontFile() { return fontFile.get(); }
  const double *getMatrix() const { return mat; }
  const double *getTextMatrix() const { return textMat; }
  int isAntialiased() const { return aa; }
  // The glyph box in device pixels relative to the glyph origin.
  void getBBox(int *xMinA, int *yMinA, int *xMaxA, int *yMaxA) const {
    *xMinA = xMin;
    *yMinA = yMin;
    *xMaxA = xMax;
    *yMaxA = yMax;
  }
  int getGlyphBoxWidth() const { return glyphW; }
  int getGlyphBoxHeight() const { return glyphH; }

  void incRefCnt() { refCnt.inc(); }
  // Deletes the font when the last reference goes.
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  // Largest glyph box side and bytes for which glyphs are cached.
  static constexpr int maxCachedGlyphSide = 4096;
  static constexpr int maxCachedGlyphBytes = 0x20000;
  // Glyph boxes taller than this draw at whole vertical pixels only.
  static constexpr int maxSubpixelGlyphHeight = 50;

protected:
  // Takes one reference of fontFileA over.
  RasterFont(RasterFontFile *fontFileA, const double *matA, const double *textMatA, int aaA);
  // Fills the common part of a key: file identity, size, the two matrices
  // as given (already in fixed point), flag, code and fractions.
  void fillKey(RasterGlyphCacheKey *key, int size, const long long *fixedMat, const long long *fixedTextMat, int c,
               int xFrac, int yFrac) const;

  RefPtr<RasterFontFile> fontFile;
  double mat[4];
  double textMat[4];
  int aa;
  int xMin, yMin, xMax, yMax;
  RasterGlyphCache *glyphCache;
  int glyphW, glyphH;
  int glyphSize;
  // The cache's slot for this font's glyphs, once known (-1 before).
  int glyphSlot;

private:
  // getGlyph and getGlyphPinned (pin null: a copy).
  bool findGlyph(int c, int xFrac, int yFrac, RasterGlyphBitmap *bitmap, RasterGlyphPin *pin);

  RefCount refCnt;
};
