// Appearances of form widgets: background and border from /MK, the text of
// text fields, the value of combo boxes, the rows of list boxes, the marks
// of check boxes and radio buttons and the face of push buttons.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/annot/AnnotDATokens.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/font/GfxFont.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Shorter content is stored as it is.
constexpr int kCompressFrom = 11;
// Combs of more cells draw no dividers: they could not be told apart and
// would only make the stream huge.
constexpr int kMaxCombDividers = 1000;
// Text drawn into one widget is cut to this many characters.
constexpr int kMaxTextChars = 1 << 20;

// Layout flags of the text writer.
constexpr unsigned kVCenterSingle = 0x24;
constexpr unsigned kNoClip = 0x100;
constexpr unsigned kFit = 0x4000000;
// Joined to kFit when the DA gives a size above zero; kFit alone goes with a size worked out from
// the box.
constexpr unsigned kKeepSize = 0x8000000;

int intOr(Object &o, int def) { return o.isInt() ? o.getInt() : def; }

// Any quadding other than 1 (centred) or 2 (right) falls back to 0, left.
unsigned alignment(int quadding) { return quadding == 1 ? 1u : quadding == 2 ? 2u : 0u; }

// True for 90 and 270, where text runs along the widget's height. 180 gives 2 and counts as even;
// -90 gives -1, which still differs from 0.
bool oddTurn(int rotation) { return (rotation / 90) % 2 != 0; }

// The DA's font name, "ZaDb" counting as none unless keepZaDb.
std::unique_ptr<GString> daFont(AnnotDATokens &t, bool keepZaDb) {
  std::unique_ptr<GString> name(t.getFontName());
  if (name && !keepZaDb && name->cmp("ZaDb") == 0) name.reset();
  return name;
}

// A wide copy of a PDF text string, cut to at most max characters.
std::vector<wchar_t> wideText(GString *text, int max) {
  // A call without a buffer just returns the length, so the cut can be made before anything is
  // allocated.
  int n = PDFStrToWStr(text, nullptr, 0);
  n = std::min(n, std::min(max, kMaxTextChars));
  std::vector<wchar_t> buf((size_t)n + 1);
  int got = PDFStrToWStr(text, buf.data(), n + 1);
  buf.resize((size_t)std::min(got, n));
  // The terminator makes size() one more than the number of characters, which is why callers pass
  // size() - 1 as the length.
  buf.push_back(0);
  return buf;
}

} // namespace

// Builds the widget's content in appearanceBuffer in painting order (background, border, then
// value), wraps it in a form stream and stores that in one of three slots. A negative buttonState
// reads the on state from the file, 0 and 1 force off and on. Returns 0, with the slots untouched,
// for a non-widget, a missing dictionary or an exporter that yields no stream.
int Annot::generateFieldAppearance(Dict *fieldDict, Dict *widgetDict, Dict *acroForm, AppearanceExporter *exporterA,
                                   int buttonState) {
  if (type && !isType("Widget")) return 0;
  if (!fieldDict || !widgetDict) return 0;
  // The exporter stays set after the call: a later call with a null exporterA still goes through
  // the one stored here.
  if (exporterA) exporter = exporterA;
  appearanceBuffer = std::make_unique<GString>("%\n");
  const double W = xMax - xMin, H = yMax - yMin;

  Object mk, o;
  widgetDict->lookup("MK", &mk);
  Dict *mkDict = mk.isDict() ? mk.getDict() : nullptr;
  if (mkDict) {
    Object bg;
    if (mkDict->lookup("BG", &bg)->isArray() && bg.arrayGetLength() > 0) {
      setColor(bg.getArray(), 1, 0);
      appearanceBuffer->appendf("0 0 {0:.2f} {1:.2f} re f\n", W, H);
    }
  }
  Object ft, ffObj;
  // FT, Ff, V and MaxLen are looked up without the form dictionary. DA and Q are given it below,
  // because AcroForm may hold defaults for those two.
  FieldLookup(fieldDict, nullptr, "FT", &ft);
  const int ff = intOr(*FieldLookup(fieldDict, nullptr, "Ff", &ffObj), 0);
  const char *ftName = ft.isName() ? ft.getName() : "";
  int rotation = 0;
  // Without MK there is neither border nor rotation, so the text is laid out upright. The result
  // tells the text code whether to keep clear of the border width.
  const int bordered = mkDict ? drawWidgetBorder(mkDict, fieldDict, ftName, ff, &rotation) : 0;

  std::unique_ptr<GfxFontDict> fontDict;
  AppearanceTextWriter *tw = textWriter();
  // Fonts from the form's DR are loaded just when the writer has no default display font. The
  // drawing methods deselect their font before returning, so the writer is not left with one from
  // fontDict when it is destroyed here.
  if (!(tw && tw->hasDefaultDisplayTT()) && acroForm) {
    Object dr, fonts;
    if (acroForm->lookup("DR", &dr)->isDict() && dr.dictLookup("Font", &fonts)->isDict()) {
      fontDict = std::make_unique<GfxFontDict>(xref, nullptr, fonts.getDict());
    }
  }
  Object daObj;
  std::unique_ptr<GString> da;
  if (FieldLookup(widgetDict, acroForm, "DA", &daObj)->isString()) da = std::make_unique<GString>(daObj.getString());

  Object resources, fontResources;
  resources.initDict(xref);
  fontResources.initDict(xref);
  if (!strcmp(ftName, "Btn") && !(ff & fieldFlagPushbutton)) {
    Object ca;
    std::unique_ptr<GString> caption;
    if (mkDict && mkDict->lookup("CA", &ca)->isString()) caption = std::make_unique<GString>(ca.getString());
    bool on;
    if (buttonState < 0) {
      Object v, as;
      FieldLookup(fieldDict, nullptr, "V", &v);
      widgetDict->lookup("AS", &as);
      // On needs V to be a name other than Off and AS to be the same name. With V /B shared by a
      // radio group, the widget whose AS is /B is on and one whose AS is /Off is not.
      on = v.isName() && !v.isName("Off") && as.isName(v.getName());
    } else {
      on = buttonState != 0;
    }
    // An off button adds nothing here, so its stream holds just the background and border.
    if (on) {
      if (!caption) caption = std::make_unique<GString>((ff & fieldFlagRadio) ? "l" : "4");
      drawCheck(caption.get(), da.get(), rotation, bordered);
    }
  } else if (!strcmp(ftName, "Btn")) {
    drawPushButton(mkDict, &resources, da.get(), fontDict.get(), rotation, bordered, &fontResources);
  } else if (!strcmp(ftName, "Tx")) {
    Object v, q, maxLenObj;
    FieldLookup(fieldDict, nullptr, "V", &v);
    if (!v.isString()) FieldLookup(fieldDict, nullptr, "DV", &v);
    if (v.isString()) {
      const int quadding = intOr(*FieldLookup(widgetDict, acroForm, "Q", &q), 0);
      const int n = intOr(*FieldLookup(fieldDict, nullptr, "MaxLen", &maxLenObj), 0);
      const bool comb = (ff & fieldFlagComb) && !(ff & (fieldFlagPassword | fieldFlagFileSelect)) && n > 0;
      // The sign carries the comb setting to drawText: MaxLen 8 becomes -8 for eight cells, or
      // stays 8 as a plain cut after eight characters. 0 means no limit.
      const int maxLen = comb ? -n : n;
      const int multiline = (ff & fieldFlagMultiline) ? 1 : 0;
      if (ff & fieldFlagPassword) {
        // Stars are counted in converted characters, not bytes, so text stored with two bytes a
        // character does not show twice as many. This branch comes before formattedValue, so a
        // formatted password is not shown.
        const int chars = std::min(PDFStrToWStr(v.getString(), nullptr, 0), kMaxTextChars);
        GString stars;
        for (int i = 0; i < chars; ++i) stars.append('*');
        drawText(&stars, da.get(), fontDict.get(), multiline, maxLen, quadding, 1, rotation, bordered, &fontResources);
      } else if (formattedValue) {
        std::unique_ptr<GString> shown(da ? new GString(da.get()) : nullptr);
        // drawText takes its colour from the DA string, so red text is made by rewriting a copy of
        // the DA; the field's own DA stays as it was.
        if (formattedValueRed) {
          AnnotDATokens t(da.get());
          t.setFillColor(1, 0, 0);
          shown.reset(t.generate(nullptr));
        }
        drawText(formattedValue.get(), shown.get(), fontDict.get(), multiline, maxLen, quadding, 1, rotation, bordered,
                 &fontResources);
      } else {
        drawText(v.getString(), da.get(), fontDict.get(), multiline, maxLen, quadding, 1, rotation, bordered,
                 &fontResources);
      }
    }
  } else if (!strcmp(ftName, "Ch")) {
    drawChoice(fieldDict, acroForm, ff, da.get(), fontDict.get(), rotation, bordered, &fontResources);
  } else if (strcmp(ftName, "Sig") != 0) {
    // Signature fields pass quietly with background and border alone. Another type, or a missing
    // FT, is reported but still gets a stream.
    error(errSyntaxError, -1, "Unknown field type");
  }

  // The stream.
  GString *content = appearanceBuffer.get();
  Object form;
  form.initDict(xref);
  form.dictSet("Length", o.initInt(content->getLength()));
  form.dictSet("Subtype", o.initName("Form"));
  // The box starts at 0 0 because the drawing code works relative to the widget's lower left
  // corner, not in page coordinates.
  const double bbox[4] = {0, 0, W, H};
  form.dictSet("BBox", realArray(xref, bbox, 4, &o));
  // Must come after the drawing, which fills fontResources, and before resources is put into the
  // form.
  if (fontResources.dictGetLength() > 0) resources.dictSet("Font", &fontResources);
  Object procSet;
  procSet.initArray(xref);
  procSet.arrayAdd(o.initName("PDF"));
  if (!strcmp(ftName, "Tx") || !strcmp(ftName, "Ch") || !strcmp(ftName, "Btn")) procSet.arrayAdd(o.initName("Text"));
  resources.dictSet("ProcSet", &procSet);
  form.dictSet("Resources", &resources);

  Object result;
  if (exporter) {
    // The content is handed over before the buffer is released, as content points into it. The
    // last argument asks for compression from 11 bytes on; a bare "%\n" has 2 and is stored as it
    // is.
    Stream *str = exporter->encodeStream(&form, content->getCString(), content->getLength(),
                                         content->getLength() >= kCompressFrom);
    appearanceBuffer.reset();
    if (!str) return 0;
    result.initStream(str);
  } else {
    // Each stream owns its bytes: the next generation replaces the buffer
    // while this stream (and a form cached from it) lives on.
    const int len = content->getLength();
    char *bytes = static_cast<char *>(gmalloc(len > 0 ? len : 1));
    memcpy(bytes, content->getCString(), (size_t)len);
    result.initStream(new MemStream(bytes, 0, (unsigned)len, &form, 1));
  }
  result.streamGetDict()->set("Generator", o.initName("DIDAZ"));
  releaseAppearanceForm();
  // State 0 fills the off slot and 1 the on slot, so both looks of a button can be held at once.
  // Any other value, such as -1, fills the general slot.
  Object *slot = buttonState == 0 ? &appearanceOff : buttonState == 1 ? &appearanceOn : &appearance;
  *slot = std::move(result);
  return 1;
}

// Sets *rotation before any early return, so the caller can use it even when 0 comes back. Returns
// 1 when the border counts as present, and text and icons are then inset by its width.
int Annot::drawWidgetBorder(Dict *mk, Dict *fieldDict, const char *ft, int ff, int *rotation) {
  GString *out = appearanceBuffer.get();
  Object r, bc, ca, o;
  *rotation = intOr(*mk->lookup("R", &r), 0);
  const double w = xMax - xMin, h = yMax - yMin;
  const double bw = borderStyle ? borderStyle->width : 0;
  const AnnotBorderType kind = borderStyle ? borderStyle->type : annotBorderSolid;
  if (bw < 0) return 0;
  // Without a border colour, just beveled and inset borders of positive width are drawn. Their
  // base colour is then black, built in a local array so that MK is not changed.
  if (!mk->lookup("BC", &bc)->isArray() || bc.arrayGetLength() == 0) {
    if ((kind != annotBorderBeveled && kind != annotBorderInset) || bw <= 0) return 0;
    bc.initArray(xref);
    for (int i = 0; i < 3; ++i) bc.arrayAdd(o.initReal(0));
  }
  Array *colour = bc.getArray();
  auto dashOperator = [&] {
    out->append("[");
    if (borderStyle && borderStyle->dashLength > 0) {
      for (int i = 0; i < borderStyle->dashLength; ++i) out->appendf(" {0:.2f}", borderStyle->dash[i]);
    } else {
      // The default dash is three widths on and three off: width 2 gives [6.00 6.00]. Width 0 uses
      // 3 so that the pattern is not all zeros.
      out->appendf("{0:.2f} {0:.2f}", bw > 0 ? 3 * bw : 3.0);
    }
    out->append("] 0 d\n");
  };
  // Picks which side is lit: a beveled border passes 1 for the top left and -1 for the bottom
  // right, an inset one the reverse.
  const int light = kind == annotBorderBeveled ? 1 : -1;

  // Only a radio button without a caption string gets the round border; one with its own caption
  // is framed by a rectangle.
  const bool round = !strcmp(ft, "Btn") && (ff & fieldFlagRadio) && !mk->lookup("CA", &ca)->isString();
  if (round) {
    const double rad = std::min(w, h) / 2, cx = w / 2, cy = h / 2;
    switch (kind) {
    case annotBorderDashed: dashOperator(); [[fallthrough]];
    case annotBorderSolid:
    case annotBorderUnderline:
      out->appendf("{0:.2f} w\n", bw);
      setColor(colour, 0, 0);
      // The stroke is centred on its path, so the radius is cut by half the width. In a 20 by 20
      // box with width 2 the path has radius 9 and covers 8 to 10.
      drawCircle(cx, cy, rad - bw / 2, 0);
      break;
    case annotBorderBeveled:
    case annotBorderInset:
      // The width is split into two rings. With radius 10 and width 2, the outer line of width 1
      // at 9.5 covers 9 to 10, and the shaded arcs at 8.5 cover 8 to 9.
      out->appendf("{0:.2f} w\n", bw / 2);
      setColor(colour, 0, 0);
      drawCircle(cx, cy, rad - bw / 4, 0);
      setColor(colour, 0, light);
      drawCircleTopLeft(cx, cy, rad - 3 * bw / 4);
      setColor(colour, 0, -light);
      drawCircleBottomRight(cx, cy, rad - 3 * bw / 4);
      break;
    default: break;
    }
    // The round border sets no clip, unlike the rectangular kinds below.
    return 1;
  }

  switch (kind) {
  case annotBorderDashed: dashOperator(); [[fallthrough]];
  case annotBorderSolid: {
    out->appendf("{0:.2f} w\n", bw);
    setColor(colour, 0, 0);
    // Inset by half the width so that the whole stroke lies in the box: 100 by 20 with width 2
    // gives "1.00 1.00 98.00 18.00 re".
    out->appendf("{0:.2f} {0:.2f} {1:.2f} {2:.2f} re s\n", bw / 2, w - bw, h - bw);
    Object maxLen;
    FieldLookup(fieldDict, nullptr, "MaxLen", &maxLen);
    const int n = maxLen.isInt() ? maxLen.getInt() : 0;
    if (!strcmp(ft, "Tx") && (ff & fieldFlagComb) && !(ff & (fieldFlagPassword | fieldFlagFileSelect)) && n >= 2 &&
        n <= kMaxCombDividers) {
      const char *line = "{0:.2f} {1:.2f} m {2:.2f} {3:.2f} l\n";
      if (!oddTurn(*rotation)) {
        // Width 102, border 2 and five cells give cells of 20 and dividers at x = 21, 41, 61 and
        // 81. A dash pattern set above still applies to them.
        const double cell = (w - bw) / n;
        for (int k = 1; k < n; ++k) out->appendf(line, bw / 2 + k * cell, bw / 2, bw / 2 + k * cell, h - bw / 2);
      } else {
        // With a quarter turn the text runs along the height, so the cells split the height and
        // the dividers are horizontal.
        const double cell = (h - bw) / n;
        for (int k = 1; k < n; ++k) out->appendf(line, bw / 2, bw / 2 + k * cell, w - bw / 2, bw / 2 + k * cell);
      }
      out->append("s\n");
    }
    break;
  }
  case annotBorderBeveled:
  case annotBorderInset:
    // This polygon covers the left and top edges, the next one the bottom and right. They meet on
    // diagonals at the lower left and upper right corners, which gives the mitred look.
    setColor(colour, 1, light);
    out->append("0 0 m\n");
    out->appendf("0 {0:.2f} l\n", h);
    out->appendf("{0:.2f} {1:.2f} l\n", w, h);
    out->appendf("{0:.2f} {1:.2f} l\n", w - bw, h - bw);
    out->appendf("{0:.2f} {1:.2f} l\n", bw, h - bw);
    out->appendf("{0:.2f} {0:.2f} l\n", bw);
    out->append("f\n");
    setColor(colour, 1, -light);
    out->append("0 0 m\n");
    out->appendf("{0:.2f} 0 l\n", w);
    out->appendf("{0:.2f} {1:.2f} l\n", w, h);
    out->appendf("{0:.2f} {1:.2f} l\n", w - bw, h - bw);
    out->appendf("{0:.2f} {1:.2f} l\n", w - bw, bw);
    out->appendf("{0:.2f} {0:.2f} l\n", bw);
    out->append("f\n");
    break;
  case annotBorderUnderline:
    out->appendf("{0:.2f} w\n", bw);
    setColor(colour, 0, 0);
    out->appendf("0 0 m {0:.2f} 0 l s\n", w);
    break;
  default: break;
  }
  // No q/Q encloses this clip, so it holds for what is drawn afterwards and keeps text and icon
  // off the border. 100 by 20 with width 1 leaves "1.00 1.00 98.00 18.00".
  out->appendf("{0:.2f} {0:.2f} {1:.2f} {2:.2f} re W n\n", bw, w - 2 * bw, h - 2 * bw);
  return 1;
}

// TP chooses the layout: 0 caption alone, 1 icon alone, 2 to 5 caption below, above, right or left
// of the icon, 6 caption over the icon. Layouts 0 and 6 hand the caption to drawText; 2 to 5 place
// it here in the room the icon leaves.
void Annot::drawPushButton(Dict *mk, Object *resources, GString *da, GfxFontDict *fontDict, int rotation, int bordered,
                           Object *fontResources) {
  Object ca, tpObj, o;
  std::unique_ptr<GString> caption;
  if (mk && mk->lookup("CA", &ca)->isString()) caption = std::make_unique<GString>(ca.getString());
  AppearanceTextWriter *tw = textWriter();
  const int savedEmbedding = tw ? tw->getFontEmbedding() : 0;
  // The writer is shared, so its embedding mode is put back at the end. A return added in between
  // would have to restore it too.
  if (tw) tw->setFontEmbedding(2);
  const int tp = mk ? intOr(*mk->lookup("TP", &tpObj), 0) : 0;
  GString *out = appearanceBuffer.get();

  Object iconNF, icon;
  if (tp > 0 && mk && (mk->lookupNF("I", &iconNF)->isRef() || iconNF.isPtr())) {
    Object xobjects;
    xobjects.initDict(xref);
    // The unresolved entry is stored, so the resource refers to the icon instead of holding a
    // copy. The name must match the "/FRM Do" below.
    xobjects.dictSet("FRM", iconNF.copy(&o));
    resources->dictSet("XObject", &xobjects);
    if (iconNF.fetch(xref, &icon)->isStream()) {
      Object fit, scaleKind;
      // The icon keeps its proportions unless IF says S /A; a missing IF counts as proportional.
      const bool proportional = !(mk->lookup("IF", &fit)->isDict() && fit.dictLookup("S", &scaleKind)->isName("A"));
      double w = xMax - xMin, h = yMax - yMin;
      out->append("q ");
      // The matrix turns the space and w and h are swapped for quarter turns, so the layout below
      // can treat the button as upright. For 100 by 20 at 90 degrees it works in 20 by 100, and
      // its origin lands on the lower right corner.
      if (rotation == 270) {
        out->appendf("0 -1 1 0 0 {0:.4f} cm\n", h);
        std::swap(w, h);
      } else if (rotation == 180) {
        out->appendf("-1 0 0 -1 {0:.4f} {1:.4f} cm\n", w, h);
      } else if (rotation == 90) {
        out->appendf("0 1 -1 0 {0:.4f} 0 cm\n", w);
        std::swap(w, h);
      } else {
        out->append("\n");
      }
      Dict *idict = icon.streamGetDict();
      double box[4] = {0, 0, 0, 0}, m[6] = {1, 0, 0, 1, 0, 0};
      idict->lookupNumbers("BBox", 4, box);
      idict->lookupNumbers("Matrix", 6, m);
      auto map = [&](double x, double y, double *mx, double *my) {
        *mx = m[0] * x + m[2] * y + m[4];
        *my = m[1] * x + m[3] * y + m[5];
      };
      double ax, ay, bx, by;
      map(box[0], box[1], &ax, &ay);
      map(box[2], box[3], &bx, &by);
      // Matrix may mirror the box, so the corners are sorted again. With -1 0 0 1 0 0 a box from 0
      // to 10 maps to 0 and -10, giving a left edge of -10 and a width of 10.
      const double bx0 = std::min(ax, bx), by0 = std::min(ay, by);
      const double bwI = std::max(ax, bx) - bx0, bhI = std::max(ay, by) - by0;

      const double b = bordered && borderStyle ? borderStyle->width : 0;
      const double sw = borderStyle ? borderStyle->width : 0;
      AnnotDATokens t(da);
      double r = 0, g = 0, bl = 0;
      t.getFillColor(&r, &g, &bl);
      const double fs = t.getFontSize();
      std::unique_ptr<GString> fontName = daFont(t, false);
      // Without a font size the caption gets a third of the inner height: height 32 with border 1
      // gives 10.
      const double capH = fs > 0 ? fs : (h - 2 * b) / 3;
      double A[4] = {b, b, w - b, h - b}, C[4] = {b, b, w - b, h - b};
      // A is the icon's area and C the caption's. For 4 and 5 the icon gets half the width here,
      // and C is trimmed further down, once the icon's scaled width is known.
      switch (tp) {
      case 2: A[1] = b + capH, C[3] = b + capH; break;
      case 3: A[3] = h - b - capH, C[1] = h - b - capH; break;
      case 4: A[2] = w / 2; break;
      case 5: A[0] = w / 2; break;
      default: break;
      }
      const double aw = std::max(1.0, A[2] - A[0]), ah = std::max(1.0, A[3] - A[1]);
      // An icon box without extent gets scale 1, which avoids a division by zero. For proportional
      // icons the smaller scale wins so that both sides fit: 4 and 2 become 2.
      double sx = bwI > 0 ? aw / bwI : 1, sy = bhI > 0 ? ah / bhI : 1;
      if (proportional) sx = sy = std::min(sx, sy);
      const double iw = bwI * sx;
      double x;
      if (tp == 5) {
        x = A[2] - iw;
        C[2] = x - sw;
      } else if (tp == 4) {
        x = A[0];
        C[0] = A[0] + iw + sw;
      } else {
        x = A[0] + (aw - iw) / 2;
      }
      const double y = A[1] + (ah - bhI * sy) / 2;
      // The icon's own corner is scaled too, so it is subtracted. With bx0 5, scale 2 and x 10 the
      // offset is 0, and the corner lands on 5 * 2 = 10.
      out->appendf("q {0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm ", sx, sy, x - bx0 * sx, y - by0 * sy);
      out->append("/FRM Do Q\n");
      if (caption && caption->getLength() > 0 && tp != 1 && tp != 6 && tw && C[2] > C[0] && C[3] > C[1]) {
        GString text;
        text.appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", r, g, bl);
        double size = fs;
        if (size <= 0) {
          size = C[3] - C[1];
          if (g_dMaxAutoFontSizeS > 0) size = std::min(size, g_dMaxAutoFontSizeS);
        }
        tw->selectFont(fontDict, fontName ? fontName->getCString() : nullptr);
        tw->setFontSize(size);
        std::vector<wchar_t> chars = wideText(caption.get(), kMaxTextChars);
        // The space is already turned by the matrix above, so the plain drawText is used and no
        // rotation is passed. The flags are kFit, kNoClip, kVCenterSingle and 1 for centred.
        tw->drawText(fontResources, &text, chars.data(), (int)chars.size() - 1, C[0], C[1], C[2], C[3], 0x4000125,
                     nullptr, nullptr, nullptr);
        tw->selectFont(nullptr, nullptr);
        out->append(&text);
      }
      out->append("Q\n");
    }
  }
  // Runs after the icon's Q, in unturned space, because drawText applies the rotation itself. For
  // 6 this also puts the caption on top of the icon.
  if ((tp == 0 || tp == 6) && caption)
    drawText(caption.get(), da, fontDict, 0, 0, 1, 0, rotation, bordered, fontResources);
  if (tw) tw->setFontEmbedding(savedEmbedding);
}

void Annot::drawChoice(Dict *fieldDict, Dict *acroForm, int ff, GString *da, GfxFontDict *fontDict, int rotation,
                       int bordered, Object *fontResources) {
  Object q, v, opt, sel;
  const int quadding = intOr(*FieldLookup(fieldDict, acroForm, "Q", &q), 0);
  fieldDict->lookup("Opt", &opt);
  const int n = opt.isArray() ? opt.arrayGetLength() : 0;
  if (ff & fieldFlagCombo) {
    if (!FieldLookup(fieldDict, nullptr, "V", &v)->isString()) return;
    std::unique_ptr<GString> text = std::make_unique<GString>(v.getString());
    if (opt.isArray()) {
      Object first, e;
      if (fieldDict->lookup("I", &sel)->isArray() && sel.arrayGetLength() > 0 && sel.arrayGet(0, &first)->isInt() &&
          first.getInt() >= 0 && first.getInt() < n) {
        opt.arrayGet(first.getInt(), &e);
        Object shown;
        if (e.isArray() && e.arrayGetLength() == 2 && e.arrayGet(1, &shown)->isString()) {
          text = std::make_unique<GString>(shown.getString());
        } else if (e.isString()) {
          text = std::make_unique<GString>(e.getString());
        }
      } else {
        for (int i = 0; i < n; ++i) {
          Object a, b;
          if (!opt.arrayGet(i, &e)->isArray() || e.arrayGetLength() != 2) continue;
          if (!e.arrayGet(0, &a)->isString() || !e.arrayGet(1, &b)->isString()) continue;
          // V holds the export value: with the option [(us) (United States)] and V (us), the box
          // shows "United States". A value that matches no option is shown as it is.
          if (a.getString()->cmp(text.get()) == 0) text = std::make_unique<GString>(b.getString());
        }
      }
    }
    if (formattedValue) {
      std::unique_ptr<GString> shown(da ? new GString(da) : nullptr);
      if (formattedValueRed) {
        AnnotDATokens t(da);
        t.setFillColor(1, 0, 0);
        shown.reset(t.generate(nullptr));
      }
      drawText(formattedValue.get(), shown.get(), fontDict, 0, 0, quadding, 1, rotation, bordered, fontResources);
    } else {
      drawText(text.get(), da, fontDict, 0, 0, quadding, 1, rotation, bordered, fontResources);
    }
    return;
  }
  if (!opt.isArray()) return;
  std::vector<std::unique_ptr<GString>> items;
  // These pointers refer to strings owned by items, which must outlive the drawListBox call.
  std::vector<GString *> itemPtrs;
  std::vector<int> selected((size_t)n, 0);
  items.reserve((size_t)n);
  for (int i = 0; i < n; ++i) {
    Object e, shown;
    opt.arrayGet(i, &e);
    if (e.isString()) {
      items.push_back(std::make_unique<GString>(e.getString()));
    } else if (e.isArray() && e.arrayGetLength() == 2 && e.arrayGet(1, &shown)->isString()) {
      items.push_back(std::make_unique<GString>(shown.getString()));
    } else {
      items.push_back(std::make_unique<GString>());
    }
    itemPtrs.push_back(items.back().get());
  }
  if (fieldDict->lookup("I", &sel)->isArray() && sel.arrayGetLength() > 0) {
    for (int i = 0; i < sel.arrayGetLength(); ++i) {
      Object e;
      if (sel.arrayGet(i, &e)->isInt() && e.getInt() >= 0 && e.getInt() < n) selected[(size_t)e.getInt()] = 1;
    }
  } else {
    FieldLookup(fieldDict, nullptr, "V", &v);
    for (int i = 0; i < n; ++i) {
      if (v.isString()) {
        selected[(size_t)i] = items[(size_t)i]->cmp(v.getString()) == 0;
      } else if (v.isArray()) {
        for (int j = 0; j < v.arrayGetLength() && !selected[(size_t)i]; ++j) {
          Object e;
          if (v.arrayGet(j, &e)->isString()) selected[(size_t)i] = items[(size_t)i]->cmp(e.getString()) == 0;
        }
      }
    }
  }
  Object ti;
  const int top = intOr(*fieldDict->lookup("TI", &ti), 0);
  drawListBox(itemPtrs.data(), selected.data(), n, top, da, fontDict, quadding, rotation, fontResources);
}

// Writes one value as a text block, with colour, size and font from da. A negative maxLen asks for
// a comb of that many cells, a positive one cuts the text, 0 leaves just the general limit. The
// /Tx markers are written even when there is no text.
void Annot::drawText(GString *text, GString *da, GfxFontDict *fontDict, int multiline, int maxLen, int quadding,
                     int markedContent, int rotation, int bordered, Object *fontResources) {
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  const double f = bordered && borderStyle ? borderStyle->width : 0;
  AnnotDATokens t(da);
  double r = 0, g = 0, b = 0;
  t.getFillColor(&r, &g, &b);
  const double fs = t.getFontSize();
  std::unique_ptr<GString> fontName = daFont(t, false);
  if (markedContent) out->append("/Tx BMC\n");
  AppearanceTextWriter *tw = textWriter();
  if (tw && text && text->getLength() > 0) {
    tw->selectFont(fontDict, fontName ? fontName->getCString() : nullptr);
    GString buf;
    buf.appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", r, g, b);
    // INT32_MIN has no positive counterpart in an int, so it is caught before abs; the cell count
    // below treats it apart for the same reason.
    const int limit = maxLen == 0 ? kMaxTextChars : maxLen == INT32_MIN ? kMaxTextChars : std::abs(maxLen);
    std::vector<wchar_t> chars = wideText(text, limit);
    const double W = xMax - xMin, H = yMax - yMin;
    const bool comb = maxLen < 0;
    double pA, pB;
    if (comb) {
      pA = pB = f;
    } else {
      // pA is the padding along the text and pB across it. Border width 2 gives 4 and 2 for a
      // single line, 4 and 4 for multiline; below width 1 both are 1.
      pA = f < 1 ? 1 : 2 * f;
      pB = f < 1 ? 1 : multiline ? 2 * f : f;
    }
    const bool odd = oddTurn(rotation);
    const double px = odd ? pB : pA, py = odd ? pA : pB;
    double box[4] = {px, py, W - px, H - py};
    // The room across the lines, the starting point for an automatic size: height 20 with border 1
    // on a single line gives 18, then lowered to the configured maximum if there is one.
    const double extent = odd ? W - 2 * px : H - 2 * py;
    unsigned flags;
    double size;
    int cells = 0;
    if (!comb) {
      flags = kNoClip + alignment(quadding) + (multiline ? 0 : kVCenterSingle);
      if (fs > 0) {
        flags += kFit | kKeepSize;
        size = fs;
      } else {
        flags += kFit;
        size = extent;
        const double bound = multiline ? g_dMaxAutoFontSizeM : g_dMaxAutoFontSizeS;
        if (bound > 0) size = std::min(size, bound);
      }
    } else {
      // 0x124 is kNoClip with kVCenterSingle, so a comb is laid out as a single line whatever
      // multiline says.
      flags = 0x124 + alignment(quadding) + kFit + (fs > 0 ? kKeepSize : 0);
      size = fs > 0 ? fs : extent;
      if (!odd) {
        box[0] = f, box[1] = f + 1, box[2] = W - f, box[3] = H - f - 1;
      } else {
        box[0] = f + 1, box[1] = f, box[2] = W - f - 1, box[3] = H - f;
      }
      cells = maxLen == INT32_MIN ? INT32_MAX : -maxLen;
    }
    tw->setFontSize(size);
    tw->drawTextBox(fontResources, &buf, chars.data(), (int)chars.size() - 1, rotation, box[0], box[1], box[2], box[3],
                    flags, nullptr, nullptr, nullptr, cells);
    // The font comes from the caller's fontDict, so it is deselected before that dictionary can go
    // away.
    tw->selectFont(nullptr, nullptr);
    out->append(&buf);
  }
  if (markedContent) out->append("EMC\n");
}

void Annot::drawListBox(GString **items, int *selected, int count, int topIndex, GString *da, GfxFontDict *fontDict,
                        int quadding, int rotation, Object *fontResources) {
  AppearanceTextWriter *tw = textWriter();
  if (!tw) return;
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  const double c = borderStyle ? borderStyle->width : 0;
  const double pad = c <= 0 ? 1 : c;
  AnnotDATokens t(da);
  double r = 0, g = 0, b = 0;
  t.getFillColor(&r, &g, &b);
  double fs = t.getFontSize();
  // Unlike the other text, list rows keep a DA font named ZaDb.
  std::unique_ptr<GString> fontName = daFont(t, true);
  tw->selectFont(fontDict, fontName ? fontName->getCString() : nullptr);
  const double W = xMax - xMin, H = yMax - yMin;
  const bool odd = oddTurn(rotation);
  if (fs == 0) {
    fs = g_dMaxAutoFontSizeM;
    const double bw = odd ? H - 2 * c - 2 * pad : W - 2 * c - 2 * pad;
    const double bh = odd ? W - 2 * c : H - 2 * c;
    // Each filled row is measured without output, starting from the largest size, and the smallest
    // result is kept. All rows thus share a size that suits the longest one.
    for (int i = 0; i < count; ++i) {
      if (!items[i] || items[i]->getLength() == 0) continue;
      std::vector<wchar_t> chars = wideText(items[i], kMaxTextChars);
      double size = fs;
      tw->setFontSize(g_dMaxAutoFontSizeM);
      tw->drawText(fontResources, nullptr, chars.data(), (int)chars.size() - 1, 0, 0, bw, bh, 0x4000420, nullptr,
                   nullptr, &size);
      if (size > 0 && size < fs) fs = size;
    }
  }
  out->append("/Tx BMC\n");
  out->append("q\n");
  out->appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", r, g, b);
  const unsigned flags = 0x424 + alignment(quadding);
  const double hp = odd ? 0 : pad, vp = odd ? pad : 0;
  const double L = 1.1 * fs;
  const double E = odd ? W - 2 * c : H - 2 * c;
  const int first = std::max(0, topIndex);
  tw->setFontSize(fs);
  // Rows are drawn while their start lies inside the box. Size 10 gives rows of 11, so a room of
  // 50 takes five, starting at 0, 11, 22, 33 and 44, and the last may reach past the edge. The
  // test on L stops a size of zero from stacking all rows in one place.
  for (long k = 0; L > 0 && k * L < E && first + k < count; ++k) {
    const int item = (int)(first + k);
    double x0, y0, x1, y1;
    // Rows advance in the reading direction of the turned text: rightwards at 90, upwards at 180,
    // leftwards at 270 and otherwise downwards from the top.
    if (rotation == 90) {
      x0 = c + k * L, x1 = c + (k + 1) * L, y0 = c, y1 = H - c;
    } else if (rotation == 180) {
      y0 = c + k * L, y1 = c + (k + 1) * L, x0 = c, x1 = W - c;
    } else if (rotation == 270) {
      x0 = (W - c) - (k + 1) * L, x1 = (W - c) - k * L, y0 = c, y1 = H - c;
    } else {
      y0 = (H - c) - (k + 1) * L, y1 = (H - c) - k * L, x0 = c, x1 = W - c;
    }
    if (selected && selected[item]) {
      out->append("q\n");
      auto byte = [](double v) { return (int)(v * 255 + 0.5); };
      // The usual highlight is 0.6, 193/255, 218/255, that is bytes 153, 193 and 218. Text of that
      // same colour would vanish on it, so the bar turns grey. The q and Q around it bring back
      // the text colour for the row.
      if (byte(r) == 153 && byte(g) == 193 && byte(b) == 218) {
        out->append("0.5 g\n");
      } else {
        out->appendf("{0:.3f} {1:.3f} {2:.3f} rg\n", 0.6, 193 / 255.0, 218 / 255.0);
      }
      out->appendf("{0:.2f} {1:.2f} {2:.2f} {3:.2f} re f\n", x0, y0, x1 - x0, y1 - y0);
      out->append("Q\n");
    }
    if (items[item] && items[item]->getLength() > 0) {
      std::vector<wchar_t> chars = wideText(items[item], kMaxTextChars);
      GString row;
      tw->drawTextBox(fontResources, &row, chars.data(), (int)chars.size() - 1, rotation, x0 + hp, y0 + vp, x1 - hp,
                      y1 - vp, flags, nullptr, nullptr, nullptr, 0);
      out->append(&row);
    }
  }
  out->append("Q\n");
  out->append("EMC\n");
  tw->selectFont(nullptr, nullptr);
}
