// Icons of Text, FileAttachment, Sound and Caret annotations, link borders,
// image stamps and the button-style look built from an /MK dictionary
// (background, border, icon form and caption).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/TRadian.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/annot/AnnotDATokens.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/font/GfxFont.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

constexpr double kDegree = kPi / 180;
// Caption layout: centred single line without a clip, shrunk to fit; with
// the size taken from the box as well.
constexpr unsigned int kCaptionFlags = 0x4000105;
constexpr unsigned int kCaptionAutoFlags = 0x4000125;
// The caption's fonts are entered with the Identity-H encoding.
constexpr int kCaptionEmbedding = 2;

// An empty colour array means no colour, so such a BC or BG draws no border or background.
bool isColourArray(Object &o) { return o.isArray() && o.arrayGetLength() >= 1; }

struct Box {
  double x0, y0, x1, y1;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
};

// The box of the four corners of b turned by angle (radians).
Box turnedBox(const Box &b, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Box r{0, 0, 0, 0};
  const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
  bool first = true;
  for (double x : xs) {
    for (double y : ys) {
      const double tx = x * c - y * s, ty = x * s + y * c;
      if (first) r = {tx, ty, tx, ty}, first = false;
      r.x0 = std::min(r.x0, tx), r.x1 = std::max(r.x1, tx);
      r.y0 = std::min(r.y0, ty), r.y1 = std::max(r.y1, ty);
    }
  }
  return r;
}

// n numbers of an array, false unless it has at least n and each is one.
bool readNumbers(Object &arr, int n, double *v) {
  if (!arr.isArray() || arr.arrayGetLength() < n) return false;
  for (int i = 0; i < n; ++i) {
    Object o;
    if (!arr.arrayGet(i, &o)->isNum()) return false;
    v[i] = o.getNum();
  }
  return true;
}

// An image dimension from file data as a count of pixels: at least 1 and
// within int.
int pixels(double v) {
  // Written as a negated comparison so that NaN also gives 1. The upper limit is tested before the
  // cast because converting a double outside the range of int is undefined; 12.7 becomes 12.
  if (!(v >= 1)) return 1;
  return v >= (double)INT_MAX ? INT_MAX : (int)v;
}

bool isKnownIcon(const char *name, const char *const *known, int n) {
  for (int i = 0; i < n; ++i) {
    if (!strcmp(name, known[i])) return true;
  }
  return false;
}

} // namespace

// Chooses the drawing by annotation type. An MK dictionary replaces the plain border of a Link, is
// required for a Screen to draw anything, and serves a Stamp that has no image.
void Annot::drawIcons(Dict *dict, AppearanceContext *ctx) {
  Object mk;
  const bool hasMK = dict->lookup("MK", &mk)->isDict();
  if (isType("Link")) {
    if (hasMK) {
      drawButtonStyle(dict, mk.getDict(), ctx);
    } else {
      drawLinkBorder(dict, ctx);
    }
  } else if (isType("Screen")) {
    if (hasMK) drawButtonStyle(dict, mk.getDict(), ctx);
  } else if (isType("Stamp")) {
    Object image;
    // Looked up without resolving, because drawImageStamp puts the reference itself into the
    // resources and fetches the stream only to read its size.
    dict->lookupNF("DIDAZ_IMAGE", &image);
    if (image.isRef() || image.isPtr()) {
      drawImageStamp(&image, ctx);
    } else if (hasMK) {
      drawButtonStyle(dict, mk.getDict(), ctx);
    }
  } else if (isType("Caret")) {
    drawIcon(dict, "Caret", ctx);
  } else {
    static const char *const attachIcons[] = {"PushPin", "Paperclip", "Graph", "Tag"};
    static const char *const soundIcons[] = {"Speaker", "Mic", "Ear"};
    Object name;
    dict->lookup("Name", &name);
    std::string icon = name.isName() ? name.getName() : "";
    const bool attachment = isType("FileAttachment"), sound = isType("Sound");
    // An attachment or sound without a name gets the first icon of its list. A name outside the
    // list is drawn from MK if there is one, otherwise it is passed on to drawIcon as it stands.
    if (attachment || sound) {
      if (icon.empty()) icon = attachment ? "PushPin" : "Speaker";
      const bool known =
          attachment ? isKnownIcon(icon.c_str(), attachIcons, 4) : isKnownIcon(icon.c_str(), soundIcons, 3);
      if (!known && hasMK) {
        drawButtonStyle(dict, mk.getDict(), ctx);
        return;
      }
    }
    // For the remaining types a missing name is passed as null, not as an empty string.
    drawIcon(dict, name.isName() || attachment || sound ? icon.c_str() : nullptr, ctx);
  }
}

// Draws the named icon in its own coordinates, with its own box instead of the rectangle. A Caret
// is then turned to follow the text line given by its QuadPoints; without eight numbers there it
// stays upright.
void Annot::drawIcon(Dict *dict, const char *name, AppearanceContext *ctx) {
  GetTextAnnotAppear(ctx->out, name, ctx->r, ctx->g, ctx->b);
  GetTextAnnotAppearBBox(name, ctx->bbox);
  ctx->boxFromRect = false;
  if (!isType("Caret")) return;
  Object quads;
  double q[8];
  if (!readNumbers(*dict->lookup("QuadPoints", &quads), 8, q)) return;
  TRadian theta;
  // The direction runs from the third point of the quadrilateral to the fourth. If they lie on a
  // horizontal line from left to right, the angle is 0 and no turn is needed.
  theta.set(q[6] - q[4], q[7] - q[5]);
  if (theta.angle == 0) return;
  const double c = std::cos(theta.angle), s = std::sin(theta.angle);
  // The box has to be turned with the drawing, or the turned caret would be clipped by its upright
  // box.
  const Box turned = turnedBox({ctx->bbox[0], ctx->bbox[1], ctx->bbox[2], ctx->bbox[3]}, theta.angle);
  ctx->bbox[0] = turned.x0, ctx->bbox[1] = turned.y0, ctx->bbox[2] = turned.x1, ctx->bbox[3] = turned.y1;
  GString *turn = GString::format("q {0:.4f} {1:.4f} {2:.4f} {3:.4f} 0 0 cm\n", c, s, -s, c);
  // Inserted at the very start so that the matrix applies to all that is already in the stream;
  // the Q appended below closes this q.
  ctx->out->insert(0, turn);
  delete turn;
  ctx->out->append(" Q ");
}

// Draws in page coordinates, one outline for each whole group of eight QuadPoints entries, or the
// rectangle if there is no such group. The box is marked as coming from the rectangle before the
// width test, so that this also holds for a link without a border.
void Annot::drawLinkBorder(Dict *dict, AppearanceContext *ctx) {
  ctx->boxFromRect = true;
  const double w = ctx->width;
  if (!(w > 0)) return;
  GString *out = ctx->out;
  if (borderStyle) SetBorderStyle(out, borderStyle.get());
  out->appendf("{0:.3f} {1:.3f} {2:.3f} RG\n", ctx->r, ctx->g, ctx->b);
  const bool underline = ctx->borderType == annotBorderUnderline;
  Object quads;
  if (dict->lookup("QuadPoints", &quads)->isArray() && quads.arrayGetLength() >= 8) {
    const int count = quads.arrayGetLength() / 8;
    for (int g = 0; g < count; ++g) {
      double v[8];
      for (int i = 0; i < 8; ++i) {
        Object o;
        // A non-number falls back to the lower left corner of the rectangle, so one bad entry does
        // not shift the other coordinates.
        v[i] = quads.arrayGet(8 * g + i, &o)->isNum() ? o.getNum() : (i % 2 ? yMin : xMin);
      }
      CQuadrilateral quad(v);
      quad.Normalize();
      const TFPoint *p = quad.pts;
      out->append("0 J\n");
      // The first two normalized points form the side that an underline strokes by itself. The
      // full outline adds the other two, and the s operator closes the path back to the start.
      out->appendf("{0:.3g} {1:.3g} m {2:.3g} {3:.3g} l\n", p[0].x, p[0].y, p[1].x, p[1].y);
      if (underline) {
        out->append("S\n");
      } else {
        out->appendf("{0:.3g} {1:.3g} l {2:.3g} {3:.3g} l\n", p[2].x, p[2].y, p[3].x, p[3].y);
        out->append("s\n");
      }
    }
    return;
  }
  // A stroke lies half on each side of its path, so the path is drawn half a width inside. With
  // width 2 and x from 0 to 100 it runs from 1 to 99 and the ink covers exactly 0 to 100.
  const double h = w / 2;
  out->append("0 J\n");
  if (underline) {
    out->appendf("{0:.3f} {1:.3f} m {2:.3f} {3:.3f} l\n", xMin, yMin + h, xMax, yMin + h);
    out->append("S\n");
  } else {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re\n", xMin + h, yMin + h, (xMax - h) - (xMin + h),
                 (yMax - h) - (yMin + h));
    out->append("s\n");
  }
}

// Fits the image into the rectangle with its proportions kept and centred. The cached rectangle
// shrinks to the picture, but Rect in the dictionary is not written here.
void Annot::drawImageStamp(Object *image, AppearanceContext *ctx) {
  Object xobjs, o;
  xobjs.initDict(xref);
  xobjs.dictSet("IMG", image->copy(&o));
  ctx->resources.dictSet("XObject", &xobjs);
  // A rectangle without extent counts as 1 unit, which keeps the scale below from becoming zero or
  // negative.
  const double rw = xMax - xMin > 0 ? xMax - xMin : 1.0, rh = yMax - yMin > 0 ? yMax - yMin : 1.0;
  int iw = pixels(rw), ih = pixels(rh);
  Object str;
  if (image->fetch(xref, &str)->isStream()) {
    Object w, h;
    Dict *d = str.streamGetDict();
    if (d->lookup("Width", &w)->isNum() && d->lookup("Height", &h)->isNum()) {
      iw = pixels(w.getNum());
      ih = pixels(h.getNum());
    }
  }
  // On a page turned a quarter the picture lies sideways in the rectangle.
  const int quarter = normalizeDegrees(ctx->pageRotation) / 90;
  // a and b are the picture's width and height as seen in the rectangle. An image of 200 by 100
  // pixels at a quarter turn counts as 100 by 200; in a 100 by 100 rectangle the scale is 0.5 and
  // the rectangle becomes 50 by 100 about the same centre.
  const double a = quarter % 2 ? ih : iw, b = quarter % 2 ? iw : ih;
  const double s = std::min(rw / a, rh / b);
  const double cx = (xMin + xMax) / 2, cy = (yMin + yMax) / 2;
  xMin = cx - a * s / 2, xMax = cx + a * s / 2;
  yMin = cy - b * s / 2, yMax = cy + b * s / 2;
  ctx->out->append("q ");
  // The image is drawn at one unit per pixel from the origin. A PDF viewer scales the appearance
  // box to the annotation rectangle, so the stream needs no scale of its own.
  ctx->out->appendf("{0:d} 0 0 {1:d} 0 0 cm ", iw, ih);
  ctx->out->append("/IMG Do Q\n");
  ctx->bbox[0] = ctx->bbox[1] = 0;
  ctx->bbox[2] = iw, ctx->bbox[3] = ih;
  // Pure turns by 0, 90, 180 and 270 degrees, without a shift: fitting the turned box to the
  // rectangle also moves it into place.
  static const double turns[4][6] = {
      {1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0}};
  for (int i = 0; i < 6; ++i) ctx->matrix[i] = turns[quarter][i];
  ctx->boxFromRect = false;
}

// Paints the background first, then icon and caption in a turned local system, and the border last
// so that it lies on top. Background and border use page coordinates and therefore stand outside
// the q and Q pair.
void Annot::drawButtonStyle(Dict *dict, Dict *mk, AppearanceContext *ctx) {
  GString *out = ctx->out;
  Object bc, bg;
  const bool border = isColourArray(*mk->lookup("BC", &bc));
  // A border needs both a width and a colour. Otherwise w is 0 and the inner box is the whole
  // rectangle.
  double w = ctx->width > 0 && border ? ctx->width : 0;
  if (isColourArray(*mk->lookup("BG", &bg))) {
    setColor(bg.getArray(), 1, 0);
    out->appendf("{0:.3f} {1:.3f} {2:.4f} {3:.4f} re f\n", xMin, yMin, xMax - xMin, yMax - yMin);
  }
  // Inset by half the width, so this box serves both as the path of the border stroke and as the
  // area for icon and caption.
  const Box inner{xMin + w / 2, yMin + w / 2, xMax - w / 2, yMax - w / 2};
  Object r;
  // R comes from the file and may be near the limits of int, so the sum is made in long long
  // before it is reduced to a turn.
  const int rot = normalizeDegrees((long long)(mk->lookup("R", &r)->isInt() ? r.getInt() : 0) + ctx->pageRotation);
  const bool sideways = rot == 90 || rot == 270;
  const double cw = sideways ? inner.h() : inner.w(), ch = sideways ? inner.w() : inner.h();
  // Each matrix maps the local box 0, 0, cw, ch onto the inner box, so the layout below need not
  // know the rotation. At 90 degrees with an inner box of 100 by 40 at the origin, cw is 40 and ch
  // is 100, and the local corner (40, 100) lands on (0, 40).
  switch (rot) {
  case 90: out->appendf("q 0 1 -1 0 {0:.4f} {1:.4f} cm\n", inner.x1, inner.y0); break;
  case 180: out->appendf("q -1 0 0 -1 {0:.4f} {1:.4f} cm\n", inner.x1, inner.y1); break;
  case 270: out->appendf("q 0 -1 1 0 {0:.4f} {1:.4f} cm\n", inner.x0, inner.y1); break;
  default: out->appendf("q 1 0 0 1 {0:.4f} {1:.4f} cm\n", inner.x0, inner.y0); break;
  }

  Object tpObj;
  // Without TP a Screen shows its icon alone and the other types their caption alone. The icon is
  // loaded for values above 0, the caption for all but 1.
  const int tp = mk->lookup("TP", &tpObj)->isInt() ? tpObj.getInt() : isType("Screen") ? 1 : 0;
  Object icon;
  if (tp > 0) mk->lookup("I", &icon);
  Box iconBox{0, 0, cw, ch}, captionBox{0, 0, cw, ch};
  std::unique_ptr<GString> caption, fontName;
  double fill[3] = {0, 0, 0}, fontSize = 0;
  if (tp != 1) {
    Object ca, da;
    if (mk->lookup("CA", &ca)->isString()) caption = std::make_unique<GString>(ca.getString());
    FieldLookup(dict, ctx->formDict, "DA", &da);
    AnnotDATokens tokens(da.isString() ? da.getString() : nullptr);
    tokens.getFillColor(&fill[0], &fill[1], &fill[2]);
    // A negative size is treated as 0, which stands for automatic sizing.
    fontSize = std::max(0.0, tokens.getFontSize());
    fontName.reset(tokens.getFontName());
    // Height of the caption strip above or below the icon: the font size, or a third of the height
    // if the size is automatic, so 10 for a height of 30.
    const double fh = fontSize > 0 ? fontSize : ch / 3;
    switch (tp) {
    // The caption goes below the icon for 2, above for 3, to the right for 4 and to the left for
    // 5. For other values both boxes keep the full area.
    case 2: iconBox = {0, fh, cw, ch}, captionBox = {0, 0, cw, fh}; break;
    case 3: iconBox = {0, 0, cw, ch - fh}, captionBox = {0, ch - fh, cw, ch}; break;
    case 4: iconBox = {0, 0, cw / 2, ch}, captionBox = {cw / 2, 0, cw, ch}; break;
    case 5: iconBox = {cw / 2, 0, cw, ch}, captionBox = {0, 0, cw / 2, ch}; break;
    default: break;
    }
  }

  if (icon.isStream()) {
    Object xobjs, iconNF;
    xobjs.initDict(xref);
    xobjs.dictSet("FRM", mk->lookupNF("I", &iconNF));
    ctx->resources.dictSet("XObject", &xobjs);
    Object bboxObj, matrixObj;
    double bb[4] = {0, 0, 100, 100}, m[6] = {1, 0, 0, 1, 0, 0};
    // The defaults are set again because readNumbers may have overwritten some of them before it
    // failed.
    if (!readNumbers(*icon.streamGetDict()->lookup("BBox", &bboxObj), 4, bb)) bb[0] = 0, bb[1] = 0, bb[2] = bb[3] = 100;
    if (!readNumbers(*icon.streamGetDict()->lookup("Matrix", &matrixObj), 6, m)) {
      m[0] = m[3] = 1, m[1] = m[2] = m[4] = m[5] = 0;
    }
    const double ax = bb[0] * m[0] + bb[1] * m[2] + m[4], ay = bb[0] * m[1] + bb[1] * m[3] + m[5];
    const double bx = bb[2] * m[0] + bb[3] * m[2] + m[4], by = bb[2] * m[1] + bb[3] * m[3] + m[5];
    // The matrix can swap the order of the two corners, so they are sorted again. With matrix 0 1
    // -1 0 0 0 a BBox of 0, 0, 10, 20 gives -20, 0, 0, 10.
    Box form{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    double theta = 0;
    Object rotate;
    if (isType("Stamp") && dict->lookup("Rotate", &rotate)->isInt()) {
      const int turn = normalizeDegrees((long long)rotate.getInt() + ctx->pageRotation);
      if (turn != 0) {
        theta = turn * kDegree;
        form = turnedBox(form, theta);
      }
    }
    double sx = form.w() != 0 ? iconBox.w() / form.w() : 1, sy = form.h() != 0 ? iconBox.h() / form.h() : 1;
    Object fit, scaleKind;
    const bool anamorphic = mk->lookup("IF", &fit)->isDict() && fit.dictLookup("S", &scaleKind)->isName("A");
    // Unless IF asks for scaling by axis, the smaller scale is used for both: a form of 100 by 50
    // in a box of 50 by 50 has scales 0.5 and 1 and is drawn at 0.5.
    if (!anamorphic) sx = sy = std::min(sx, sy);
    // Beside the icon the caption gets all the width the scaled icon leaves, less a gap of w,
    // instead of a fixed half. With cw 100, an icon 20 wide and w 2, the caption starts at 22, or
    // ends at 78 when the icon is on the right.
    if (tp == 4) {
      iconBox.x1 = iconBox.x0 + form.w() * sx;
      captionBox.x0 = w + form.w() * sx;
    } else if (tp == 5) {
      iconBox.x0 = iconBox.x1 - form.w() * sx;
      captionBox.x1 = iconBox.x0 - w;
    }
    // Centres the form and takes out its own origin. For a box from 0 to 60 and a form from 10 to
    // 30 at scale 2, tx is 0 + 10 - 20 = -10, which puts the form at 10 to 50.
    const double tx = iconBox.x0 + (iconBox.w() - form.w() * sx) / 2 - form.x0 * sx;
    const double ty = iconBox.y0 + (iconBox.h() - form.h() * sy) / 2 - form.y0 * sy;
    if (theta == 0) {
      out->appendf("q {0:.6f} 0 0 {1:.6f} {2:.6f} {3:.6f} cm /FRM Do Q\n", sx, sy, tx, ty);
    } else {
      const double c = std::cos(theta), s = std::sin(theta);
      // The form is turned first and scaled afterwards. This order matches form, which is already
      // the box of the turned icon, so the scales and shifts worked out from it fit.
      out->appendf("q {0:.6f} {1:.6f} {2:.6f} {3:.6f} {4:.6f} {5:.6f} cm /FRM Do Q\n", c * sx, s * sy, -s * sx, c * sy,
                   tx, ty);
    }
  }

  if (caption && tp != 1) {
    const double box[4] = {captionBox.x0, captionBox.y0, captionBox.x1, captionBox.y1};
    drawCaption(caption.get(), fontName.get(), fontSize, fill, box, ctx);
  }
  // Closes the q opened with the rotation matrix, so the border below is drawn in page coordinates
  // again.
  out->append("Q\n");
  if (w > 0 && border) {
    if (borderStyle) SetBorderStyle(out, borderStyle.get());
    setColor(bc.getArray(), 0, 0);
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re\n", inner.x0, inner.y0, inner.w(), inner.h());
    out->append("s\n");
  }
  ctx->boxFromRect = true;
}

// Lays out the caption with the exporter's text writer and adds the text, its fonts and the Text
// procedure set to the context. Without a writer, a box with positive sides or any text, it leaves
// the context as it is.
void Annot::drawCaption(GString *caption, GString *fontName, double fontSize, const double *fill,
                        const double *captionBox, AppearanceContext *ctx) {
  AppearanceTextWriter *tw = exporter ? exporter->getTextWriter() : nullptr;
  const Box box{captionBox[0], captionBox[1], captionBox[2], captionBox[3]};
  if (!tw || !(box.w() > 0) || !(box.h() > 0)) return;
  std::unique_ptr<wchar_t[]> text(PDFStrToWStr(static_cast<const GString *>(caption)));
  const int length = text ? (int)wcslen(text.get()) : 0;
  if (length == 0) return;
  // The writer belongs to the exporter and outlives this call, so its embedding mode is remembered
  // and put back at the end. The early returns all come before this change.
  const int embedding = tw->getFontEmbedding();
  if (embedding != kCaptionEmbedding) tw->setFontEmbedding(kCaptionEmbedding);
  GString drawn;
  drawn.appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", fill[0], fill[1], fill[2]);
  unsigned int flags = kCaptionFlags;
  double size = fontSize;
  // With automatic size the box height is the starting size, limited by g_dMaxAutoFontSizeS if
  // that is positive, and the flags let the writer fit the text from there.
  if (size == 0) {
    size = box.h();
    if (g_dMaxAutoFontSizeS > 0 && size > g_dMaxAutoFontSizeS) size = g_dMaxAutoFontSizeS;
    flags = kCaptionAutoFlags;
  }
  tw->setFontSize(size);
  Object fonts;
  fonts.initDict(xref);
  std::unique_ptr<GfxFontDict> formFonts;
  Object dr, drFonts;
  // The font name from DA refers to the form's default resources, so those fonts are offered to
  // the writer. Without them the name is passed with a null dictionary.
  if (ctx->formDict && fontName && ctx->formDict->lookup("DR", &dr)->isDict() &&
      dr.dictLookup("Font", &drFonts)->isDict()) {
    formFonts = std::make_unique<GfxFontDict>(xref, nullptr, drFonts.getDict());
  }
  tw->selectFont(formFonts.get(), fontName ? fontName->getCString() : nullptr);
  tw->drawText(&fonts, &drawn, text.get(), length, box.x0, box.y0, box.x1, box.y1, flags, nullptr, nullptr, nullptr);
  // Clears the selection while formFonts still exists. It is destroyed when this method returns,
  // and the writer must not keep a pointer to it.
  tw->selectFont(nullptr, nullptr);
  if (embedding != kCaptionEmbedding) tw->setFontEmbedding(embedding);
  ctx->out->append(&drawn);
  ctx->resources.dictSet("Font", &fonts);
  Object procName;
  ctx->procSet.arrayAdd(procName.initName("Text"));
}
