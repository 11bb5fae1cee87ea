// FreeText annotations: a text box with an optional background, a plain or
// cloudy border and turned text written by the text writer; the typewriter
// kind grows towards the page edge as its text grows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "Geometry/TFRect.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/annot/AnnotCloud.h"
#include "pdf/annot/AnnotDATokens.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/annot/AnnotTextAppearInternal.h"
#include "pdf/annot/AnnotTextStyle.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/font/GfxFont.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

constexpr double kDefaultFontSize = 10;
// The line spacing of free text, in percent of the font size.
constexpr int kFreeTextLineSpace = 120;
// Layout flags of the text writer used here.
constexpr unsigned kMeasureFlags = 0x500;
constexpr unsigned kNoClip = 0x100;
// Cloud size without an intensity.
constexpr double kDefaultCloud = 8;

enum { rdLeft, rdBottom, rdRight, rdTop };

// The font and colour of the text, from /DA and /DS.
struct FreeTextStyle {
  double color[3] = {0, 0, 0};
  double border[3] = {0, 0, 0};
  double size = kDefaultFontSize;
  std::unique_ptr<GString> fontName;
  std::unique_ptr<GfxFontDict> fonts;
  int align = 0;
};

// The /DR /Font dictionary of the form as fonts.
std::unique_ptr<GfxFontDict> formFonts(XRef *xref, Dict *formDict) {
  if (!formDict) return nullptr;
  Object dr, fonts;
  if (!formDict->lookup("DR", &dr)->isDict() || !dr.dictLookup("Font", &fonts)->isDict()) return nullptr;
  return std::make_unique<GfxFontDict>(xref, nullptr, fonts.getDict());
}

void readStyle(Annot *a, Dict *dict, Dict *formDict, FreeTextStyle *s) {
  Object q;
  if (dict->lookup("Q", &q)->isInt()) s->align = q.getInt();
  Object da;
  if (FieldLookup(dict, formDict, "DA", &da)->isString()) {
    AnnotDATokens tokens(da.getString());
    tokens.getFillColor(&s->color[0], &s->color[1], &s->color[2]);
    const double size = tokens.getFontSize();
    if (size > 0) s->size = size;
    s->fontName.reset(tokens.getFontName());
  }
  for (int i = 0; i < 3; ++i) s->border[i] = s->color[i];
  if (s->fontName) s->fonts = formFonts(a->xref, formDict);

  Object ds;
  if (!dict->lookup("DS", &ds)->isString()) return;
  AnnotTextStyle style(ds.getString(), nullptr, 0);
  double r, g, b;
  if (style.getColor(&r, &g, &b)) s->color[0] = r, s->color[1] = g, s->color[2] = b;
  const int align = style.getQuadding();
  if (align >= 0) s->align = align;
  const double size = style.getFontSize();
  if (size > 0) s->size = size;
  std::unique_ptr<GString> dsName(style.getFontName());
  if (!dsName) return;
  // The form's font under the DA name stays when it is the font DS names.
  GfxFont *daFont = s->fonts && s->fontName ? s->fonts->lookup(s->fontName->getCString()) : nullptr;
  if (daFont && daFont->getName() && daFont->getName()->cmp(dsName.get()) == 0) return;
  s->fontName = std::move(dsName);
}

// Text of a colour equal to the background after rounding to bytes turns
// black, or white on black.
void avoidColorCollision(const double *bg, double *text) {
  for (int i = 0; i < 3; ++i) {
    if (std::trunc(255 * (bg[i] - text[i]) + 0.5) != 0) return;
  }
  const bool dark = bg[0] == 0 && bg[1] == 0 && bg[2] == 0;
  for (int i = 0; i < 3; ++i) text[i] = dark ? 1 : 0;
}

unsigned alignFlags(int align) { return align == 1 ? 1u : align == 2 ? 2u : 0u; }

// The text's place: the RD margins, the margin unit m inside them, the
// turn and the kind.
struct FreeTextBox {
  double rd[4] = {0, 0, 0, 0};
  double m = 0;
  int rotation = 0;
  bool typewriter = false;
};

// The page's edge as the file holds it: the appearance is saved with the
// file, a view crop is not. Callers hold the document lock.
PDFRectangle *fileCropBox(Annot *a) {
  Catalog *catalog = a->doc ? a->doc->getCatalog() : nullptr;
  if (!catalog) return nullptr;
  Page *page = catalog->getPage(a->getPageNum());
  return page ? page->getFileCropBox() : catalog->getPageCropBox(a->getPageNum());
}

// Fitting: the rectangle grows to hold the measured text, for the
// typewriter also along its lines up to the page's edge.
void fitRect(Annot *a, AppearanceTextWriter *tw, Object *fontRes, wchar_t *text, int length, unsigned flags,
             const FreeTextBox &b) {
  double box[4] = {a->xMin, a->yMin, a->xMax, a->yMax};
  if (PDFRectangle *crop = b.typewriter ? fileCropBox(a) : nullptr) {
    if (b.rotation == 0) box[2] = crop->x2;
    if (b.rotation == 90) box[3] = crop->y2;
    if (b.rotation == 180) box[0] = crop->x1;
    if (b.rotation == 270) box[1] = crop->y1;
  }
  const double horizontal = 3 * b.m + b.rd[rdLeft] + b.rd[rdRight], vertical = 3 * b.m + b.rd[rdBottom] + b.rd[rdTop];
  const double availW = std::max(0.0, box[2] - box[0] - horizontal);
  const double availH = std::max(0.0, box[3] - box[1] - vertical);
  double along = 0, across = 0;
  tw->drawTextBox(fontRes, nullptr, text, length, b.rotation, 0, 0, availW, availH, flags | kMeasureFlags, &along,
                  &across, nullptr);
  if (b.rotation == 0) {
    if (b.typewriter && a->xMin + horizontal + along > a->xMax) a->xMax = a->xMin + horizontal + along;
    if (a->yMax - a->yMin < vertical + across) a->yMin = a->yMax - (vertical + across);
  } else if (b.rotation == 90) {
    if (b.typewriter && a->yMin + vertical + along > a->yMax) a->yMax = a->yMin + vertical + along;
    if (a->xMin + horizontal + across > a->xMax) a->xMax = a->xMin + horizontal + across;
  } else if (b.rotation == 180) {
    if (b.typewriter && a->xMax - a->xMin < horizontal + along) a->xMin = a->xMax - (horizontal + along);
    if (a->yMin + vertical + across > a->yMax) a->yMax = a->yMin + vertical + across;
  } else {
    if (b.typewriter && a->yMax - a->yMin < vertical + along) a->yMin = a->yMax - (vertical + along);
    if (a->xMax - a->xMin < horizontal + across) a->xMin = a->xMax - (horizontal + across);
  }
}

// The text's operators, written into text; the writer's settings are
// restored afterwards.
void writeText(Annot *a, AppearanceTextWriter *tw, AppearanceContext *ctx, GString *contents, FreeTextStyle &style,
               const FreeTextBox &b, GString *text) {
  const int builtin = tw->getBuiltinFontsAsEmbedding();
  tw->setBuiltinFontsAsEmbedding(1);
  Object o;
  ctx->procSet.arrayAdd(o.initName("Text"));
  appendTextColor(text, style.color[0], style.color[1], style.color[2], "rg");
  const int render = tw->getRender();
  if (render > 0 && ((render & 3) == 1 || (render & 3) == 2)) {
    appendTextColor(text, style.color[0], style.color[1], style.color[2], "RG");
  }
  const int lineSpace = tw->getLineSpace();
  tw->setLineSpace(kFreeTextLineSpace);
  tw->setFontSize(style.size);
  tw->selectFont(style.fonts.get(), style.fontName ? style.fontName->getCString() : nullptr);
  Object fontRes;
  fontRes.initDict(a->xref);
  std::unique_ptr<wchar_t[]> wide(PDFStrToWStr(static_cast<const GString *>(contents)));
  const int length = wide ? my_wcslen(wide.get()) : 0;
  unsigned flags = alignFlags(style.align);
  if (ctx->fit) {
    fitRect(a, tw, &fontRes, wide.get(), length, flags, b);
    flags |= kNoClip;
  }
  const double inset = 1.5 * b.m;
  tw->drawTextBox(&fontRes, text, wide.get(), length, b.rotation, b.rd[rdLeft] + inset, b.rd[rdBottom] + inset,
                  a->xMax - b.rd[rdRight] - inset - a->xMin, a->yMax - b.rd[rdTop] - inset - a->yMin, flags, nullptr,
                  nullptr, nullptr);
  tw->selectFont(nullptr, nullptr);
  tw->setLineSpace(lineSpace);
  ctx->resources.dictSet("Font", &fontRes);
  tw->setBuiltinFontsAsEmbedding(builtin);
}

// A cloudy border around the inner box; where the clouds reach beyond the
// RD margins, RD and the rectangle grow to hold them.
void drawCloud(Annot *a, Dict *dict, AppearanceContext *ctx, const double *rd, const double *inner) {
  const double w = ctx->width;
  const double size = w / 2 + (ctx->intensity * 4 > 0 ? ctx->intensity * 4 : kDefaultCloud);
  CPDFRect e{1, 1, 0, 0};
  drawCloudySquare(ctx->out, inner[0], inner[1], inner[2], inner[3], size, &e);
  if (e.x1 > e.x2 || e.y1 > e.y2) return;
  const double half = w > 0 ? w / 2 : 0.5;
  double margin[4] = {inner[0] - e.x1 + half, inner[1] - e.y1 + half, e.x2 - inner[2] + half, e.y2 - inner[3] + half};
  bool grows = false;
  for (int i = 0; i < 4; ++i) {
    if (!(margin[i] > rd[i])) margin[i] = rd[i];
    grows = grows || margin[i] > rd[i];
  }
  if (!grows) return;
  Object arr, o;
  arr.initArray(a->xref);
  for (double v : margin) arr.arrayAdd(o.initReal(v));
  dict->set("RD", &arr);
  a->xMin -= margin[rdLeft] - rd[rdLeft];
  a->yMin -= margin[rdBottom] - rd[rdBottom];
  a->xMax += margin[rdRight] - rd[rdRight];
  a->yMax += margin[rdTop] - rd[rdTop];
  // The drawing stays where it was on the page: the box starts at the grown
  // corner, which the frame's translation brings to the origin.
  ctx->bbox[0] = -(margin[rdLeft] - rd[rdLeft]);
  ctx->bbox[1] = -(margin[rdBottom] - rd[rdBottom]);
  ctx->bbox[2] = ctx->bbox[0] + (a->xMax - a->xMin);
  ctx->bbox[3] = ctx->bbox[1] + (a->yMax - a->yMin);
}

} // namespace

int textRotation(Dict *dict) {
  Object o;
  if (!dict->lookup("Rotate", &o)->isInt()) return 0;
  return normalizeDegrees((long long)(o.getInt() / 90) * 90);
}

void appendTextColor(GString *out, double r, double g, double b, const char *op) {
  char small[128];
  int n = snprintf(small, sizeof small, "%.3f %.3f %.3f %s\n", r, g, b, op);
  if (n < 0) return;
  if ((size_t)n < sizeof small) {
    out->append(small, n);
    return;
  }
  // Colours from a file may be enormous numbers.
  std::string big((size_t)n + 1, '\0');
  snprintf(big.data(), big.size(), "%.3f %.3f %.3f %s\n", r, g, b, op);
  out->append(big.c_str(), n);
}

void Annot::drawFreeText(Dict *dict, AppearanceContext *ctx) {
  GString *out = ctx->out;
  FreeTextBox b;
  Object rdObj;
  if (dict->lookup("RD", &rdObj)->isArray()) {
    for (int i = 0; i < 4 && i < rdObj.arrayGetLength(); ++i) {
      Object v;
      if (rdObj.arrayGet(i, &v)->isNum()) b.rd[i] = v.getNum();
    }
  }
  out->append("q\n");
  FreeTextStyle style;
  readStyle(this, dict, ctx->formDict, &style);

  const double w = ctx->width;
  const bool cloudy = ctx->borderType == annotBorderCloudy;
  Object c;
  double bg[3] = {1, 1, 1};
  const bool background = dict->lookup("C", &c)->isArray() && c.arrayGetLength() > 0;
  if (background) {
    getRGBColor(c, &bg[0], &bg[1], &bg[2]);
    out->appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", bg[0], bg[1], bg[2]);
    avoidColorCollision(bg, style.color);
  }
  if (w > 0) {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} RG\n", style.border[0], style.border[1], style.border[2]);
    if (borderStyle) SetBorderStyle(out, borderStyle.get());
  }
  b.rotation = textRotation(dict);
  Object contents, it;
  dict->lookup("Contents", &contents);
  dict->lookup("IT", &it);
  b.typewriter = it.isName("FreeTextTypewriter") || it.isName("FreeTextTypeWriter");
  b.m = b.typewriter || cloudy ? 0 : w > 0 ? w : 1;
  AppearanceTextWriter *tw = exporter ? exporter->getTextWriter() : drawnTextWriter;
  GString text;
  if (tw && contents.isString() && contents.getString()->getLength() > 0) {
    writeText(this, tw, ctx, contents.getString(), style, b, &text);
  }

  // The bounding box, relative to the rectangle's corner as the drawing is.
  ctx->boxFromRect = false;
  ctx->bbox[0] = ctx->bbox[1] = 0;
  ctx->bbox[2] = xMax - xMin, ctx->bbox[3] = yMax - yMin;
  if (w > 0 || background) {
    const double inner[4] = {b.rd[rdLeft], b.rd[rdBottom], xMax - b.rd[rdRight] - xMin, yMax - b.rd[rdTop] - yMin};
    if (cloudy) {
      drawCloud(this, dict, ctx, b.rd, inner);
    } else {
      out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re", inner[0], inner[1], inner[2] - inner[0], inner[3] - inner[1]);
    }
    out->append(w > 0 && background ? " b\n" : w > 0 ? " s\n" : " f\n");
  }
  out->append(&text);
  out->append("Q\n");
}
