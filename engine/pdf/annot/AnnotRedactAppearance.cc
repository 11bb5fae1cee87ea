// Redact annotations in their two looks: the marked areas outlined before
// the redaction is applied, and the overlay showing them as they will be
// afterwards, filled and covered by overlay text, repeated when asked.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/annot/AnnotDATokens.h"
#include "pdf/annot/AnnotTextAppearInternal.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

constexpr double kOutlineWidth = 1.5;
constexpr double kDefaultFontSize = 10;
// Layout flags of the text writer used here.
constexpr unsigned kShrinkToFit = 0x4000000;
constexpr unsigned kMeasureFlags = 0x4000500;
constexpr unsigned kSingleLine = 0x20;
// Repeated overlay text is cut at this many characters, and a text that
// measures smaller than this is written once: a tiny or empty measure
// would otherwise ask for endless copies.
constexpr double kMaxRepeatedChars = 16384;
constexpr double kMinMeasure = 1e-6;

// How the overlay text is written.
struct Overlay {
  double color[3] = {0, 0, 0};
  double size = kDefaultFontSize; // 0: fitted to the box
  int rotation = 0;
  unsigned align = kShrinkToFit;
  bool repeat = false;
  GString *text = nullptr; // the annotation's string
  Object fontRes;
};

void readOverlay(Dict *dict, Overlay *ov) {
  Object da;
  if (dict->lookup("DA", &da)->isString()) {
    AnnotDATokens tokens(da.getString());
    tokens.getStrokeColor(&ov->color[0], &ov->color[1], &ov->color[2]);
    ov->size = tokens.getFontSize();
  }
  ov->rotation = textRotation(dict);
  Object q;
  if (dict->lookup("Q", &q)->isInt() && (q.getInt() == 1 || q.getInt() == 2)) ov->align |= (unsigned)q.getInt();
  Object repeat;
  ov->repeat = dict->lookup("Repeat", &repeat)->isBool() && repeat.getBool();
}

// The number of copies of the text that fill a box, bounded.
int copiesFor(double count, int length) {
  const double most = std::floor(kMaxRepeatedChars / std::max(1, length));
  if (!(count >= 0)) return 1;
  return (int)std::min(count, most);
}

// The copies of the text that fill the box (x0 y0 x1 y1, of width bw and
// height bh) in the quadrilateral or the rectangle case, written into text;
// false when fewer than two fit.
bool writeRepeated(AppearanceTextWriter *tw, Overlay &ov, GString *text, const double *box, double bw, double bh,
                   bool quads, unsigned single, double size) {
  std::unique_ptr<wchar_t[]> wide(PDFStrToWStr(static_cast<const GString *>(ov.text)));
  const int n = wide ? my_wcslen(wide.get()) : 0;
  if (n <= 0) return false;
  double width = 0, height = 0, chosen = size;
  tw->drawText(&ov.fontRes, nullptr, wide.get(), n, box[0], box[1], box[2], box[3], kMeasureFlags | single, &width,
               &height, &chosen);
  double count = 1;
  if (quads && single) {
    if (width > kMinMeasure) count = std::floor(bw / width);
  } else if (width > kMinMeasure && height > kMinMeasure) {
    const double area = bw * bh / (width * height);
    count = quads ? std::ceil(area) : std::floor(area);
  }
  const int k = copiesFor(count, n);
  if (k < 2) return false;
  // Measuring may have changed the text in place: the copies come from the
  // string itself.
  wide.reset(PDFStrToWStr(static_cast<const GString *>(ov.text)));
  std::vector<wchar_t> copies((size_t)n * (size_t)k + 1, 0);
  for (int i = 0; i < k; ++i) std::copy(wide.get(), wide.get() + n, copies.begin() + (ptrdiff_t)i * n);
  tw->setFontSize(chosen);
  const unsigned flags = quads ? ((ov.align | single) & 0xff) : (ov.align & 3);
  tw->drawText(&ov.fontRes, text, copies.data(), n * k, box[0], box[1], box[2], box[3], flags, nullptr, nullptr,
               nullptr);
  return true;
}

// The overlay text in the box x0 y0 x1 y1, turned and repeated as asked.
void writeOverlayText(AppearanceTextWriter *tw, Overlay &ov, GString *out, double x0, double y0, double x1, double y1,
                      bool quads) {
  const double bw = x1 - x0, bh = y1 - y0;
  const bool turned = ov.rotation == 90 || ov.rotation == 270;
  out->append("q\n");
  GString text;
  appendTextColor(&text, ov.color[0], ov.color[1], ov.color[2], "rg");
  const int lineSpace = tw->getLineSpace();
  const double size = ov.size > 0 ? ov.size : turned ? bw : bh;
  tw->setFontSize(size);
  tw->selectFont(nullptr, nullptr);
  double box[4] = {x0, y0, x1, y1};
  if (ov.rotation == 0) {
    text.append("q\n");
  } else {
    const char *turn = ov.rotation == 90    ? "q 0 1 -1 0 %.4f %.4f cm\n"
                       : ov.rotation == 180 ? "q -1 0 0 -1 %.4f %.4f cm\n"
                                            : "q 0 -1 1 0 %.4f %.4f cm\n";
    char buf[128];
    const int len = snprintf(buf, sizeof buf, turn, ov.rotation == 270 ? x0 : x1, ov.rotation == 90 ? y0 : y1);
    if (len > 0 && (size_t)len < sizeof buf) text.append(buf, len);
    box[0] = box[1] = 0;
    box[2] = turned ? bh : bw;
    box[3] = turned ? bw : bh;
  }
  const unsigned single = quads && !(ov.size > 0) ? kSingleLine : 0;
  if (!ov.repeat || !writeRepeated(tw, ov, &text, box, bw, bh, quads, single, size)) {
    std::unique_ptr<wchar_t[]> wide(PDFStrToWStr(static_cast<const GString *>(ov.text)));
    const int n = wide ? my_wcslen(wide.get()) : 0;
    tw->drawText(&ov.fontRes, &text, wide.get(), n, box[0], box[1], box[2], box[3], ov.align | single, nullptr, nullptr,
                 nullptr);
  }
  text.append("Q\n");
  tw->selectFont(nullptr, nullptr);
  tw->setLineSpace(lineSpace);
  out->append(&text);
  out->append("Q\n");
}

} // namespace

void Annot::drawRedact(Dict *dict, AppearanceContext *ctx) {
  GString *out = ctx->out;
  const bool overlay = ctx->stateName && strcmp(ctx->stateName, "N") != 0;
  AppearanceTextWriter *tw = overlay && exporter ? exporter->getTextWriter() : nullptr;
  Overlay ov;
  Object overlayText;
  if (tw && dict->lookup("OverlayText", &overlayText)->isString() && overlayText.getString()->getLength() > 0) {
    readOverlay(dict, &ov);
    ov.text = overlayText.getString();
  }
  int builtin = 0;
  if (ov.text) {
    builtin = tw->getBuiltinFontsAsEmbedding();
    tw->setBuiltinFontsAsEmbedding(1);
    Object o;
    ctx->procSet.arrayAdd(o.initName("Text"));
    ov.fontRes.initDict(xref);
  }

  bool fill = false, stroke = false;
  Object colour;
  if (overlay) {
    if (dict->lookup("IC", &colour)->isArray() && colour.arrayGetLength() > 0) {
      setColor(colour.getArray(), 1, 0);
    } else {
      out->append("1 1 1 rg\n");
    }
    fill = true;
    ctx->ca = 1.0;
  } else {
    if (dict->lookup("AFC", &colour)->isArray() && colour.arrayGetLength() > 0) {
      setColor(colour.getArray(), 1, 0);
      fill = true;
    }
    if (dict->lookup("OC", &colour)->isArray() && colour.arrayGetLength() > 0) {
      setColor(colour.getArray(), 0, 0);
      out->appendf("2 J {0:.2f} w\n", kOutlineWidth);
      stroke = true;
    }
  }
  // An area neither filled nor stroked still ends its path.
  const char *paint = fill && stroke ? "b\n" : fill ? "f\n" : stroke ? "s\n" : "n\n";
  const double outline = stroke ? kOutlineWidth : 0;

  Object quads;
  if (dict->lookup("QuadPoints", &quads)->isArray() && quads.arrayGetLength() >= 8) {
    const int count = quads.arrayGetLength() / 8;
    for (int q = 0; q < count; ++q) {
      double v[8];
      bool complete = true;
      for (int i = 0; i < 8 && complete; ++i) {
        Object num;
        complete = quads.arrayGet(8 * q + i, &num)->isNum();
        if (complete) v[i] = num.getNum();
      }
      if (!complete) break;
      const double qx0 = std::min({v[0], v[2], v[4], v[6]}), qx1 = std::max({v[0], v[2], v[4], v[6]});
      const double qy0 = std::min({v[1], v[3], v[5], v[7]}), qy1 = std::max({v[1], v[3], v[5], v[7]});
      if (!overlay) {
        if (q == 0) xMin = qx0, yMin = qy0, xMax = qx1, yMax = qy1;
        xMin = std::min(xMin, qx0), yMin = std::min(yMin, qy0);
        xMax = std::max(xMax, qx1), yMax = std::max(yMax, qy1);
      }
      out->appendf("{0:.3f} {1:.3f} m\n", v[0], v[1]);
      out->appendf("{0:.3f} {1:.3f} l\n", v[4], v[5]);
      out->appendf("{0:.3f} {1:.3f} l\n", v[6], v[7]);
      out->appendf("{0:.3f} {1:.3f} l\n", v[2], v[3]);
      out->append(paint);
      if (ov.text) writeOverlayText(tw, ov, out, qx0, qy0, qx1, qy1, true);
    }
  } else {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re\n", xMin + outline / 2, yMin + outline / 2, xMax - xMin - outline,
                 yMax - yMin - outline);
    out->append(paint);
    if (ov.text) writeOverlayText(tw, ov, out, xMin, yMin, xMax, yMax, false);
  }
  if (ov.text) {
    ctx->resources.dictSet("Font", &ov.fontRes);
    tw->setBuiltinFontsAsEmbedding(builtin);
  }
  ctx->boxFromRect = true;
}
