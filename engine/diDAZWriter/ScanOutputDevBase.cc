/*
 * Decides whether the boxes and characters of a page count as visible, and calls setModified when
 * one does not. The setters hold clip boxes, clip paths and exclusion quads in page space.
 * commonStartPage turns them into device space and draws the clip path into a small bitmap, so it
 * has to run after the setters and before the first test. isBoxVisible compares an object's device
 * box with those forms, and maskVisible reads the bitmap last. walkStringFrom feeds strings
 * through the same test, with charPos as the shared counter that the positions to remove are
 * matched against.
 */
#include "diDAZWriter/ScanOutputDevBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "diDAZWriter/PDFExporter.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// The mask's longer side at most; a page larger than this at 72 dpi is
// masked at a lower resolution.
constexpr int maxMaskSide = 2048;
// Mask pixels one page may read before further objects count as visible.
constexpr long long maxMaskWork = 1LL << 28;

// Both boxes must be ordered low to high. Touching edges count as meeting, so a box of zero width
// or height, such as a thin rule, can still meet another.
bool boxesMeet(const double *a, const double *b) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

void transformPoint(const double *m, double x, double y, double *tx, double *ty) {
  *tx = m[0] * x + m[2] * y + m[4];
  *ty = m[1] * x + m[3] * y + m[5];
}

} // namespace

ScanOutputDevBase::ScanOutputDevBase(XDiDAZWriter *writerA, PDFExporter *exporterA, int checkClipA,
                                     int removeHiddenAnnotsA, int dropActualTextA, int dropOCMarksA, int textOnlyA,
                                     int imageFilterA)
    : writer(writerA), exporter(exporterA), checkClip(checkClipA), removeHiddenAnnots(removeHiddenAnnotsA),
      dropActualText(dropActualTextA), dropOCMarks(dropOCMarksA), textOnly(textOnlyA), imageFilter(imageFilterA) {
  // Without a document or catalog, xref stays null and noStructTree stays 0, the same value as for
  // a document that has a structure tree.
  PDFDoc *doc = exporter ? exporter->GetDocument() : nullptr;
  if (doc && doc->getCatalog()) {
    Object root, tree;
    xref = doc->getXRef();
    xref->fetch(xref->getRootNum(), xref->getRootGen(), &root);
    // The isDict test comes first because the lookup is valid only on a dictionary. The NF lookup
    // doesn't follow a reference, so an entry that is a reference counts as a structure tree
    // whatever it points to.
    noStructTree = !root.isDict() || root.dictLookupNF("StructTreeRoot", &tree)->isNull() || tree.isNone();
  }
}

ScanOutputDevBase::~ScanOutputDevBase() = default;

// The device-space copies are made in commonStartPage, so boxes set in the middle of a page take
// effect at the next page start.
void ScanOutputDevBase::setClipBoxes(std::vector<CPDFRect> boxes) { clipBoxes = std::move(boxes); }

void ScanOutputDevBase::setClipPaths(GList *paths) {
  clipPath.reset();
  if (!paths || paths->getLength() == 0) return;
  // Boxes given earlier are dropped only once there are paths to replace them; with a null or
  // empty list they stay in force.
  clipBoxes.clear();
  for (int i = 0; i < paths->getLength(); ++i) {
    auto *given = static_cast<TPath *>(paths->get(i));
    // The work is done on a copy because intersection removal changes the path in place and the
    // caller keeps its own.
    std::unique_ptr<TPath> p(given->Dup());
    TFRect b = p->UpdateBBox();
    clipBoxes.push_back(CPDFRect{b.x1, b.y1, b.x2, b.y2});
    Path_RemoveIntersections(p.get());
    if (!clipPath) {
      clipPath = std::move(p);
    } else {
      clipPath.reset(Path_Union(clipPath.get(), p.get()));
    }
  }
}

void ScanOutputDevBase::setExclusionBoxes(std::vector<CQuadrilateral> quads) { exclusionBoxes = std::move(quads); }

// A set that is given but empty still creates the member, and isBoxVisible then answers 1 for
// every character that reaches the position test.
void ScanOutputDevBase::setCharPositionsToRemove(const std::unordered_set<int> *positions) {
  if (!positions) {
    charPositionsToRemove.reset();
    return;
  }
  if (!charPositionsToRemove) charPositionsToRemove = std::make_unique<std::unordered_set<int>>();
  charPositionsToRemove->insert(positions->begin(), positions->end());
}

// The order of tests matters: a Span that has both /ActualText and /MCID gives 1, not 2. A
// property list given by name is not looked up, so it gives 0 for OC and 3 for other tags. BMC
// gives 3 as well.
int ScanOutputDevBase::markedContentKind(const char *op, Object *args, int numArgs) {
  if (strcmp(op, "BDC") != 0 || numArgs < 2) return 3;
  Object &props = args[1];
  if (props.isName()) return args[0].isName("OC") ? 0 : 3;
  if (!props.isDict()) return 3;
  Object v;
  if (args[0].isName("Span") && props.dictLookup("ActualText", &v)->isString()) return 1;
  if (props.dictLookupNF("MCID", &v)->isInt()) return 2;
  return 3;
}

void ScanOutputDevBase::concatCTM(double *m, double a, double b, double c, double d, double e, double f) {
  // The old entries are copied first because each result needs values that the assignments before
  // it have overwritten.
  const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5];
  m[0] = a * m0 + b * m2;
  m[1] = a * m1 + b * m3;
  m[2] = c * m0 + d * m2;
  m[3] = c * m1 + d * m3;
  m[4] = e * m0 + f * m2 + m4;
  m[5] = e * m1 + f * m3 + m5;
  for (int i = 0; i < 6; ++i) {
    if (m[i] > 1e10) m[i] = 1e10;
    if (m[i] < -1e10) m[i] = -1e10;
  }
}

// Inverts the affine matrix through its determinant. Below 1e-6 the matrix counts as singular, and
// callers must check the result before they use inv. For [2 0 0 4 10 20] the determinant is 8 and
// inv becomes [0.5 0 0 0.25 -5 -5].
int ScanOutputDevBase::GetICTM(const double *m, double *inv) {
  const double det = m[0] * m[3] - m[2] * m[1];
  if (std::fabs(det) < 1e-6) return 0;
  const double k = 1 / det;
  inv[0] = m[3] * k;
  inv[1] = -m[1] * k;
  inv[2] = -m[2] * k;
  inv[3] = m[0] * k;
  inv[4] = (m[2] * m[5] - m[3] * m[4]) * k;
  inv[5] = (m[1] * m[4] - m[0] * m[5]) * k;
  return 1;
}

// All four corners are transformed because a rotation can make any of them the extreme one. With m
// = [0 1 -1 0 0 0] the box 0,0,10,20 becomes -20,0,0,10. The result is ordered low to high even if
// the input is not, which boxesMeet relies on.
void ScanOutputDevBase::UserToImageBox(const double *m, const double *in, double *out) {
  const double xs[4] = {in[0], in[2], in[2], in[0]}, ys[4] = {in[1], in[1], in[3], in[3]};
  double b[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    transformPoint(m, xs[i], ys[i], &x, &y);
    if (i == 0 || x < b[0]) b[0] = x;
    if (i == 0 || y < b[1]) b[1] = y;
    if (i == 0 || x > b[2]) b[2] = x;
    if (i == 0 || y > b[3]) b[3] = y;
  }
  memcpy(out, b, sizeof(b));
}

void ScanOutputDevBase::UserToImageQuad(const double *m, const CQuadrilateral &in, CQuadrilateral *out) {
  for (int i = 0; i < 4; ++i) transformPoint(m, in.pts[i].x, in.pts[i].y, &out->pts[i].x, &out->pts[i].y);
  // isBoxVisible reads bbMin and bbMax of the device quads, so they have to be recomputed after
  // the corners move.
  out->CalcBBox();
}

// Takes the page's starting matrix as defaultCTM, derives the device forms from it and resets the
// mask budget. The mask is drawn only when there is a clip path; otherwise clipMask stays null and
// the box tests decide alone.
void ScanOutputDevBase::commonStartPage(GfxState *state) {
  state->getCTM(defaultCTM);
  maskWork = 0;
  devExclusionBoxes.clear();
  for (const CQuadrilateral &q : exclusionBoxes) {
    CQuadrilateral d;
    UserToImageQuad(defaultCTM, q, &d);
    devExclusionBoxes.push_back(d);
  }
  devClipBoxes.clear();
  for (const CPDFRect &r : clipBoxes) {
    double in[4] = {r.x1, r.y1, r.x2, r.y2}, out[4];
    UserToImageBox(defaultCTM, in, out);
    devClipBoxes.push_back(CPDFRect{out[0], out[1], out[2], out[3]});
  }
  clipMask.reset();
  if (!clipPath || clipPath->IsEmpty()) return;

  clipMaskDPI = 72;
  // The cap of 1e9 keeps the conversion to int within range for absurd page boxes.
  const int w = (int)std::min(1e9, std::fabs(state->getX2() - state->getX1()));
  const int h = (int)std::min(1e9, std::fabs(state->getY2() - state->getY1()));
  // The longer side is scaled to maxMaskSide. A page 4096 units long gives 2048 / 4096 * 72 = 36
  // dpi, and maskVisible scales device boxes by the same figure.
  if (w > maxMaskSide || h > maxMaskSide) clipMaskDPI = (double)maxMaskSide / std::max(w, h) * 72;
  PDFRectangle box{state->getX1(), state->getY1(), state->getX2(), state->getY2()};
  GfxState ms(clipMaskDPI, clipMaskDPI, &box, state->getRotate(), 0, nullptr);
  // White paper is what makes the mask readable: maskVisible takes any pixel other than 255 as
  // inside the clip path.
  unsigned char paper[3] = {0xff, 0xff, 0xff};
  RasterOutputDev dev(Mono1, 1, 0, paper, 0, 0);
  dev.startPage(0, &ms);
  double ctm[6];
  ms.getCTM(ctm);
  dev.setDefaultCTM(ctm);
  dev.updateAll(&ms);
  ms.moveTo(box.x1, box.y1);
  ms.lineTo(box.x2, box.y1);
  ms.lineTo(box.x2, box.y2);
  ms.lineTo(box.x1, box.y2);
  ms.closePath();
  ms.clip();
  dev.clip(&ms);
  // The page box has served as the clip and must leave the current path, or eoFill would fill it
  // together with the clip path.
  ms.clearPath();
  ms.setFillColorSpace(GfxColorSpace::create(nullptr, csDeviceGray));
  GfxColor black;
  black.c[0] = 0;
  ms.setFillColor(&black);
  dev.updateFillColorSpace(&ms);
  dev.updateFillColor(&ms);
  for (int s = 0; s < clipPath->GetNumSubPath(); ++s) {
    TSubPath *sp = clipPath->GetSubPathAt(s);
    const int n = sp->GetNumNodes();
    for (int i = 0; i < n; ++i) {
      const TFPoint p = sp->GetPoint(i);
      switch (sp->GetNodeType(i)) {
      case 1: ms.moveTo(p.x, p.y); break;
      case 2: ms.lineTo(p.x, p.y); break;
      case 3:
        // A type 3 node is the end point of a curve, and the two nodes before it are its control
        // points. Those carry other types and are passed over by the default case when their own
        // turn comes.
        if (i >= 2) {
          const TFPoint c1 = sp->GetPoint(i - 2), c2 = sp->GetPoint(i - 1);
          ms.curveTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
        }
        break;
      default: break;
      }
    }
    if (ms.isCurPt()) ms.closePath();
  }
  dev.eoFill(&ms);
  clipMask.reset(dev.takeBitmap());
  // A bitmap less than two pixels wide or high is dropped, so visibility falls back on the clip
  // boxes alone.
  if (clipMask && (clipMask->getWidth() < 2 || clipMask->getHeight() <= 1)) clipMask.reset();
}

// Once the mask is gone, isBoxVisible ends with its box tests and treats whatever passes them as
// visible.
void ScanOutputDevBase::freeClipMask() { clipMask.reset(); }

void ScanOutputDevBase::deviceBox(double x1, double y1, double x2, double y2, const double *matrix, GfxState *state,
                                  double *mat, double *box) const {
  if (state) {
    state->getCTM(mat);
  } else {
    memcpy(mat, defaultCTM, 6 * sizeof(double));
  }
  // The extra matrix is applied before the state's own. The combined matrix goes back in mat
  // because isBoxVisible inverts it later.
  if (matrix) concatCTM(mat, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  const double in[4] = {x1, y1, x2, y2};
  UserToImageBox(mat, in, box);
}

// Returns 1 to keep an object and 0 to drop it. The early tests settle what this scan leaves
// alone; after them, exclusion quads decide alone if there are any, and otherwise the clip tests
// run from cheap to costly. Every 0 goes through hidden(), so the stream is marked as changed.
int ScanOutputDevBase::isBoxVisible(double x1, double y1, double x2, double y2, int kind, double *matrix,
                                    GfxState *state, Ref *ref) {
  if (skipDepth > 0) return 1;
  if (textOnly && kind != scanBoxChar) return 1;
  auto hidden = [this]() {
    setModified();
    return 0;
  };
  // With positions given, they alone decide for characters; optional content, exclusion areas and
  // clipping are not consulted.
  if (kind == scanBoxChar && charPositionsToRemove) {
    return charPositionsToRemove->count(charPos) ? hidden() : 1;
  }
  // A filter below -1 limits the test to images, and a positive one to the image whose object
  // number it equals. Everything else is reported visible and so is left in place.
  if (imageFilter < -1 && kind != scanBoxImage) return 1;
  if (imageFilter > 0 && !(kind == scanBoxImage && ref && ref->num == imageFilter)) return 1;
  if (ocState == 0) return hidden();

  double mat[6], box[4];
  deviceBox(x1, y1, x2, y2, matrix, state, mat, box);
  if (kind == scanBoxStroke && state && state->getLineWidth() != 0) {
    const double lw = std::fabs(state->getLineWidth());
    box[0] -= lw;
    box[1] -= lw;
    box[2] += lw;
    box[3] += lw;
  }

  if (!devExclusionBoxes.empty()) {
    if (kind == scanBoxChar) {
      // Only the middle half of the character's box is tested, so a neighbour that an area merely
      // grazes is kept. A box from 0 to 8 is tested from 2 to 6.
      const double qw = (box[2] - box[0]) / 4, qh = (box[3] - box[1]) / 4;
      CPDFRect inner{box[0] + qw, box[1] + qh, box[2] - qw, box[3] - qh};
      for (const CQuadrilateral &q : devExclusionBoxes) {
        if (q.Intersect(&inner)) return hidden();
      }
      return 1;
    }
    // The quad's bounding box is used here, so an image near a slanted quad may be kept without
    // touching the quad itself.
    if (kind == scanBoxImage && imageFilter == 0 && keepsPunchedImages()) {
      for (const CQuadrilateral &q : devExclusionBoxes) {
        const double qb[4] = {q.bbMin.x, q.bbMin.y, q.bbMax.x, q.bbMax.y};
        if (boxesMeet(box, qb)) return 1;
      }
    }
    CPDFRect r{box[0], box[1], box[2], box[3]};
    // Only the part of the object inside the current clip has to be covered. An image that reaches
    // outside the clip is dropped when the part within it lies inside one quad.
    if (state) {
      double cx1, cy1, cx2, cy2;
      state->getClipBBox(&cx1, &cy1, &cx2, &cy2);
      r.x1 = std::max(r.x1, cx1);
      r.y1 = std::max(r.y1, cy1);
      r.x2 = std::min(r.x2, cx2);
      r.y2 = std::min(r.y2, cy2);
    }
    for (const CQuadrilateral &q : devExclusionBoxes) {
      // One quad must contain the whole remaining box. An object covered only by two quads
      // together is kept.
      if (q.Contains(&r)) return hidden();
    }
    return 1;
  }
  if (!checkClip) return 1;

  // The device box of a rotated object is larger than the object, so it can meet a clip box that
  // the object misses. Mapping the clip back into object space rules out such cases; with a
  // singular matrix this second test is skipped.
  double inv[6];
  const int invertible = GetICTM(mat, inv);
  // A stroke reaches its width beyond its path in object space too.
  const double grow = kind == scanBoxStroke && state ? std::fabs(state->getLineWidth()) : 0;
  const double objBox[4] = {std::min(x1, x2) - grow, std::min(y1, y2) - grow, std::max(x1, x2) + grow,
                            std::max(y1, y2) + grow};
  if (state) {
    double clip[4];
    state->getClipBBox(&clip[0], &clip[1], &clip[2], &clip[3]);
    // An inverted clip box means that nothing can be painted, so the object is hidden wherever it
    // lies.
    if (clip[0] > clip[2] || clip[1] > clip[3] || !boxesMeet(clip, box)) return hidden();
    if (invertible) {
      double back[4];
      UserToImageBox(inv, clip, back);
      if (!boxesMeet(back, objBox)) return hidden();
    }
  }
  if (!devClipBoxes.empty()) {
    bool met = false;
    // Meeting one clip box is enough, but both the device test and the object-space test must
    // succeed for that same box.
    for (const CPDFRect &c : devClipBoxes) {
      const double cb[4] = {c.x1, c.y1, c.x2, c.y2};
      if (!boxesMeet(cb, box)) continue;
      if (invertible) {
        double back[4];
        UserToImageBox(inv, cb, back);
        if (!boxesMeet(back, objBox)) continue;
      }
      met = true;
      break;
    }
    if (!met) return hidden();
  }
  if (!clipMask) return 1;
  return maskVisible(box, state) ? 1 : hidden();
}

// Scales the device box to mask pixels, rounding outward so that a partly covered pixel counts.
// With a 36 dpi mask and a 72 dpi state, 10 to 21 becomes pixels 5 to 11. A box wholly off the
// mask is hidden.
int ScanOutputDevBase::maskVisible(const double *box, GfxState *state) {
  const double sx = clipMaskDPI / (state ? state->getHDPI() : 72);
  const double sy = clipMaskDPI / (state ? state->getVDPI() : 72);
  const int w = clipMask->getWidth(), h = clipMask->getHeight();
  const double fx0 = std::floor(box[0] * sx), fy0 = std::floor(box[1] * sy);
  const double fx1 = std::ceil(box[2] * sx), fy1 = std::ceil(box[3] * sy);
  if (fx1 < 0 || fy1 < 0 || fx0 >= w || fy0 >= h) return 0;
  const int x0 = (int)std::max(0.0, fx0), y0 = (int)std::max(0.0, fy0);
  const int x1 = (int)std::min((double)w - 1, fx1), y1 = (int)std::min((double)h - 1, fy1);
  unsigned char px[4];
  auto inside = [&](int x, int y) {
    // Rows run bottom-up, as device space does: row 0 is the lowest.
    clipMask->getPixel(x, y, px);
    return px[0] != 255;
  };
  // The centre and corners settle most visible boxes with five reads; the full scan is needed only
  // when all five are outside the path.
  if (inside((x0 + x1) / 2, (y0 + y1) / 2) || inside(x0, y0) || inside(x1, y0) || inside(x0, y1) || inside(x1, y1)) {
    return 1;
  }
  for (int y = y0; y <= y1; ++y) {
    // The row is charged before it is read, and the total runs on across the objects of the page.
    // Past the budget the answer is visible, so nothing is removed on an unfinished scan.
    maskWork += x1 - x0 + 1;
    if (maskWork > maxMaskWork) return 1;
    for (int x = x0; x <= x1; ++x) {
      if (inside(x, y)) return 1;
    }
  }
  return 0;
}

void ScanOutputDevBase::walkString(GfxState *state, GString *s,
                                   const std::function<void(const char *, int, bool, double, double)> &fn) {
  // The walk starts at the state's line position and the state is not advanced, so a caller that
  // needs the end position uses walkStringFrom.
  double x = state->getLineX() + state->getLineShiftX(), y = state->getLineY() + state->getLineShiftY();
  walkStringFrom(state, s, &x, &y, fn);
}

void ScanOutputDevBase::walkStringFrom(GfxState *state, GString *s, double *px, double *py,
                                       const std::function<void(const char *, int, bool, double, double)> &fn) {
  GfxFont *font = state->getFont();
  if (!font) return;
  const double size = state->getFontSize(), cs = state->getCharSpace(), hs = state->getHorizScaling();
  const double rise = state->getRise(), wsp = state->getWordSpace();
  const bool vertical = font->getWMode() == 1;
  double x = *px, y = *py;
  const char *p = s->getCString();
  int len = s->getLength();
  while (len > 0) {
    CharCode code = 0;
    Unicode u[8];
    int uLen = 0;
    double dx = 0, dy = 0, ox = 0, oy = 0;
    int n = font->getNextChar(p, len, &code, u, 8, &uLen, &dx, &dy, &ox, &oy);
    // A length of zero or beyond the string becomes one byte, so the loop always moves on and
    // never reads past the end.
    if (n <= 0 || n > len) n = 1;
    // Word spacing applies only to a single-byte code 32, as PDF defines it; a space within a
    // longer code gets none.
    const double ws = (n == 1 && *p == ' ') ? wsp : 0;
    double ax, ay, bx, by;
    if (!vertical) {
      // Horizontal scaling covers the glyph advance and both spacings. With dx 0.5, size 12,
      // character space 1 and scaling 0.5, the pen moves (6 + 1) * 0.5 = 3.5.
      ax = (dx * size + cs + ws) * hs;
      ay = dy * size;
      bx = x - ox * size;
      by = y + rise;
      double ux1, uy1, ux2, uy2;
      state->textTransform(bx, by, &ux1, &uy1);
      // The tested cell is one advance wide and one font size high, starting at the baseline moved
      // by the rise.
      state->textTransform(bx + ax, by + ay + size, &ux2, &uy2);
      fn(p, n, isBoxVisible(ux1, uy1, ux2, uy2, scanBoxChar, nullptr, state, nullptr) != 0, x, y);
    } else {
      // In vertical writing the spacings lengthen the downward or upward advance, horizontal
      // scaling leaves them alone, and the cell is one font size wide instead of high.
      ax = dx * size;
      ay = dy * size + cs + ws;
      bx = x - ox * hs * size;
      by = y + rise;
      double ux1, uy1, ux2, uy2;
      state->textTransform(bx, by, &ux1, &uy1);
      state->textTransform(bx + ax + size, by + ay, &ux2, &uy2);
      fn(p, n, isBoxVisible(ux1, uy1, ux2, uy2, scanBoxChar, nullptr, state, nullptr) != 0, x, y);
    }
    // Advances by the bytes of the code, not by one per character, and only after the test.
    // Positions to remove must therefore name the first byte of a character.
    charPos += n;
    x += ax;
    y += ay;
    p += n;
    len -= n;
  }
  *px = x;
  *py = y;
}

void scanSkipImageData(Object *str, int width, int height, int bitsPerPixel) {
  if (!str || !str->isStream() || width <= 0 || height <= 0 || bitsPerPixel <= 0) return;
  // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  const long long rowBytes = ((long long)width * bitsPerPixel + 7) / 8;
  // A hostile size reads no further than the data goes, and never past
  // what a page could show.
  constexpr long long maxSkip = 256LL << 20;
  // Dividing the limit by the height avoids a product that could overflow before it is compared.
  const long long total = rowBytes > maxSkip / height ? maxSkip : std::min(rowBytes * height, maxSkip);
  str->streamReset();
  for (long long i = 0; i < total; ++i) {
    if (str->streamGetChar() == EOF) break;
  }
  str->streamClose();
}

int scanImageHidden(PDFExporter *exporter, GfxImageXObject *img) {
  OptionalContentMembershipDict *oc = img ? img->getOCMembership() : nullptr;
  PDFDoc *doc = exporter ? exporter->GetDocument() : nullptr;
  OptionalContent *optContent = doc ? doc->getOptionalContent() : nullptr;
  // Starts as visible, so an image without a membership, or one whose evaluation fails, is not
  // reported as hidden.
  int visible = 1;
  return oc && optContent && optContent->evalOCObject(oc, &visible) && !visible;
}
