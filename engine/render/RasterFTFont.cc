/*
 * Turns a character code into a pixel bitmap or a vector path, using a FreeType face that other
 * sizes of the same font share. The constructor makes two 16.16 transforms, one from the font
 * matrix for bitmaps and one from the text matrix for outlines. Both drawing calls lock the
 * backend's mutex, set their transform on the face, map the code to a glyph index and load the
 * glyph, trying again unhinted if that fails. The result is copied out under the lock, because the
 * next load overwrites the face's glyph slot.
 */
#include "render/RasterFTFont.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include FT_GLYPH_H
#include FT_OUTLINE_H

#include "raster/RasterGlyphBitmap.h"
#include "raster/RasterLockWait.h"
#include "raster/RasterPath.h"
#include "render/RasterFTFontEngine.h"
#include "render/RasterFTFontFile.h"
#include "util/gmem.h"

namespace {

// A double as an int, truncated and clamped (NaN gives 0).
long clampLong(double v, double limit) {
  if (!(v == v)) return 0;
  return (long)std::clamp(v, -limit, limit);
}

// 16.16 values of a FreeType matrix stay well inside 32 bits.
FT_Fixed toFixed(double v) { return (FT_Fixed)clampLong(v, 1.0e9); }

// The limit keeps a box edge, and the difference of two edges, within an int.
int toBoxInt(double v) { return (int)clampLong(v, 1.0e8); }

// State handed through FreeType's outline callbacks. Points arrive in 26.6 units, hence the
// division by 64; textScale takes out the size that textMatrix put in. open means the current
// contour has a segment, so a lone move is not closed.
struct OutlineSink {
  RasterPath *path;
  double textScale;
  bool open;
  double x(const FT_Vector *p) const { return p->x * textScale / 64.0; }
  double y(const FT_Vector *p) const { return p->y * textScale / 64.0; }
};

// FreeType does not announce the end of a contour, so the next move closes the previous one.
int outlineMoveTo(const FT_Vector *pt, void *data) {
  OutlineSink *s = (OutlineSink *)data;
  if (s->open) {
    s->path->close();
    s->open = false;
  }
  s->path->moveTo(s->x(pt), s->y(pt));
  return 0;
}

int outlineLineTo(const FT_Vector *pt, void *data) {
  OutlineSink *s = (OutlineSink *)data;
  s->path->lineTo(s->x(pt), s->y(pt));
  s->open = true;
  return 0;
}

int outlineConicTo(const FT_Vector *ctrl, const FT_Vector *pt, void *data) {
  OutlineSink *s = (OutlineSink *)data;
  double x0, y0;
  if (!s->path->getCurPt(&x0, &y0)) return 0;
  double xc = s->x(ctrl), yc = s->y(ctrl), x3 = s->x(pt), y3 = s->y(pt);
  // The cubic's control points lie two thirds of the way from each end point to ctrl: x0 = 0, xc =
  // 3, x3 = 6 gives 2 and 4.
  s->path->curveTo((x0 + 2 * xc) / 3, (y0 + 2 * yc) / 3, (2 * xc + x3) / 3, (2 * yc + y3) / 3, x3, y3);
  s->open = true;
  return 0;
}

int outlineCubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *pt, void *data) {
  OutlineSink *s = (OutlineSink *)data;
  s->path->curveTo(s->x(c1), s->y(c1), s->x(c2), s->y(c2), s->x(pt), s->y(pt));
  s->open = true;
  return 0;
}

} // namespace

RasterFTFont::RasterFTFont(RasterFTFontFile *fontFileA, const double *matA, const double *textMatA)
    : RasterFont(fontFileA, matA, textMatA, fontFileA->getEngine()->getAA()) {
  FT_Face face = fontFileA->getFace();
  double sd = std::round(std::sqrt(mat[2] * mat[2] + mat[3] * mat[3]));
  // Written as a negated test so that NaN also becomes 1; size is a divisor below and must not be
  // 0.
  if (!(sd >= 1)) sd = 1;
  if (sd > 1.0e8) sd = 1.0e8;
  size = (int)sd;
  textScale = std::sqrt(textMat[2] * textMat[2] + textMat[3] * textMat[3]) / size;
  if (!(textScale == textScale) || std::isinf(textScale)) textScale = 0;

  // The glyph box: the face's box under the font matrix (some fonts give
  // their box in 16.16 units).
  double div = face->bbox.xMax > 20000 ? 65536 : 1;
  double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  double bx[2] = {(double)face->bbox.xMin, (double)face->bbox.xMax};
  double by[2] = {(double)face->bbox.yMin, (double)face->bbox.yMax};
  // Bit 0 of i picks the x edge and bit 1 the y edge. All four corners are needed because under
  // rotation any of them can be the extreme one.
  for (int i = 0; i < 4; ++i) {
    double px = bx[i & 1], py = by[i >> 1];
    int x = toBoxInt((mat[0] * px + mat[2] * py) / (div * upem));
    int y = toBoxInt((mat[1] * px + mat[3] * py) / (div * upem));
    if (i == 0 || x < xMin) xMin = x;
    if (i == 0 || x > xMax) xMax = x;
    if (i == 0 || y < yMin) yMin = y;
    if (i == 0 || y > yMax) yMax = y;
  }
  if (xMin == xMax) {
    xMin = 0;
    xMax = size;
  }
  if (yMin == yMax) {
    yMin = 0;
    yMax = (int)(1.2 * size);
  }

  // Against the 1024-pixel em these give device pixels and glyph space.
  matrix.xx = toFixed(mat[0] * 64);
  // 64 is 65536 / 1024: an entry of 12 is stored as 768, which is 12/1024 in 16.16, so the em
  // comes out 12 pixels.
  matrix.xy = toFixed(mat[2] * 64);
  matrix.yx = toFixed(mat[1] * 64);
  matrix.yy = toFixed(mat[3] * 64);
  // Outlines are loaded at about size pixels and scaled back by the sink. With size 12 and a text
  // scale of 1, textScale is 1/12, the entry is 768, and an em of 768 units returns to 768 / 12 /
  // 64 = 1. The fallback avoids dividing by 0.
  double ts = textScale > 0 ? textScale : 1;
  textMatrix.xx = toFixed(textMat[0] / ts * 64);
  textMatrix.xy = toFixed(textMat[2] / ts * 64);
  textMatrix.yx = toFixed(textMat[1] / ts * 64);
  textMatrix.yy = toFixed(textMat[3] / ts * 64);
}

RasterFTFont::~RasterFTFont() {}

void RasterFTFont::getGlyphKey(int c, int xFrac, int yFrac, RasterGlyphCacheKey *key) {
  // Without anti-aliasing, or for a tall glyph box, the fractions are dropped, so such glyphs get
  // one key for every subpixel position.
  if (!aa || (long long)yMax - yMin + 3 > maxSubpixelGlyphHeight) xFrac = yFrac = 0;
  long long fm[4] = {matrix.xx, matrix.yx, matrix.xy, matrix.yy};
  long long tm[4] = {textMatrix.xx, textMatrix.yx, textMatrix.xy, textMatrix.yy};
  fillKey(key, size, fm, tm, c, xFrac, yFrac);
}

bool RasterFTFont::getGlyph(int c, int xFrac, int, RasterGlyphBitmap *bitmap) {
  return RasterFont::getGlyph(c, xFrac, 0, bitmap);
}

int RasterFTFont::loadFlags() const {
  RasterFTFontFile *ff = (RasterFTFontFile *)fontFile.get();
  if (ff->isType1()) {
    FT_Face face = ff->getFace();
    // Light hinting only for files with sane metrics; embedded programs
    // are often subsets with broken hints.
    if (face->ascender >= -face->descender && !ff->isInMemory()) {
      return FT_LOAD_TARGET_LIGHT | FT_LOAD_PEDANTIC | FT_LOAD_NO_BITMAP;
    }
    return FT_LOAD_NO_AUTOHINT | FT_LOAD_PEDANTIC | FT_LOAD_NO_BITMAP;
  }
  return FT_LOAD_TARGET_LIGHT | FT_LOAD_PEDANTIC | FT_LOAD_NO_BITMAP;
}

bool RasterFTFont::makeGlyph(int c, int xFrac, int, RasterGlyphBitmap *bitmap) {
  RasterFTFontFile *ff = (RasterFTFontFile *)fontFile.get();
  // Held to the end: the transform and the glyph slot belong to the shared face, not to this font.
  RasterCountedLock lock(ff->getEngine()->getMutex());
  FT_Face face = ff->getFace();
  FT_Vector offset;
  // xFrac counts quarter pixels and FreeType wants 1/64ths: 3 becomes 48.
  offset.x = (FT_Pos)(xFrac * 0.25 * 64);
  offset.y = 0;
  FT_Set_Transform(face, &matrix, &offset);
  int gid = ff->mapCodeToGID(c);
  if (gid < 0) return false;
  if (FT_Load_Glyph(face, (FT_UInt)gid, loadFlags()) &&
      FT_Load_Glyph(face, (FT_UInt)gid, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) {
    return false;
  }
  FT_GlyphSlot slot = face->glyph;
  if (FT_Render_Glyph(slot, aa ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return false;
  const FT_Bitmap &bm = slot->bitmap;
  int w = (int)bm.width, h = (int)bm.rows;
  // A blank glyph such as a space ends here with false. The pixel limit bites before the side
  // limit does: at width 16384 the height may be at most 1024.
  if (w <= 0 || h <= 0 || w > maxGlyphSide || h > maxGlyphSide || (long long)w * h > maxGlyphPixels) return false;
  int rowBytes = aa ? w : (w + 7) / 8;
  int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  if (!bm.buffer || pitch < rowBytes) return false;
  // x and y place the glyph origin relative to the bitmap's top left corner, so a bitmap starting
  // 2 pixels right of the origin has x = -2.
  bitmap->x = -slot->bitmap_left;
  bitmap->y = slot->bitmap_top;
  bitmap->w = w;
  bitmap->h = h;
  bitmap->aa = aa;
  bitmap->data = (unsigned char *)gmallocn(rowBytes, h);
  bitmap->freeData = 1;
  for (int r = 0; r < h; ++r) {
    // A negative pitch stores the rows bottom-up.
    const unsigned char *src = bm.buffer + (ptrdiff_t)(bm.pitch >= 0 ? r : h - 1 - r) * pitch;
    memcpy(bitmap->data + (size_t)r * rowBytes, src, rowBytes);
  }
  return true;
}

RasterPath *RasterFTFont::getGlyphPath(int c) {
  static const FT_Outline_Funcs funcs = {outlineMoveTo, outlineLineTo, outlineConicTo, outlineCubicTo, 0, 0};
  RasterFTFontFile *ff = (RasterFTFontFile *)fontFile.get();
  RasterCountedLock lock(ff->getEngine()->getMutex());
  FT_Face face = ff->getFace();
  FT_Set_Transform(face, &textMatrix, nullptr);
  int gid = ff->mapCodeToGID(c);
  if (gid < 0) return nullptr;
  if (FT_Load_Glyph(face, (FT_UInt)gid, FT_LOAD_NO_BITMAP) &&
      FT_Load_Glyph(face, (FT_UInt)gid, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) {
    return nullptr;
  }
  FT_Glyph glyph;
  if (FT_Get_Glyph(face->glyph, &glyph)) return nullptr;
  if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    FT_Done_Glyph(glyph);
    return nullptr;
  }
  // The caller owns the returned path. It is empty, not null, for a glyph without contours.
  OutlineSink sink{new RasterPath(), textScale, false};
  FT_Outline_Decompose(&((FT_OutlineGlyph)glyph)->outline, &funcs, &sink);
  if (sink.open) sink.path->close();
  FT_Done_Glyph(glyph);
  return sink.path;
}

// Checks only the index range and loads nothing, so makeGlyph can still return false for a code
// accepted here.
bool RasterFTFont::hasGlyph(int c) {
  RasterFTFontFile *ff = (RasterFTFontFile *)fontFile.get();
  int gid = ff->mapCodeToGID(c);
  return gid >= 0 && gid < ff->getFace()->num_glyphs;
}
