/*
 * Writes a small PDF into memory as numbered objects, parses it back, and then drives a raster
 * device by hand without running the page's content. The drawing helpers change the GfxState first
 * and then call the device's matching update, so the device works from the new values. Helpers
 * that push state take a GfxState ** and leave the popped state there, so callers go on with that
 * pointer. The Type 3 table feeds both the document's glyph procedures and the calls that imitate
 * them, which keeps the two in step. The readers at the end take pixels from the device's bitmap.
 */
#include "RenderTestDoc.h"

#include <cstring>

#include "MemStreams.h"
#include "PdfBuilder.h"
#include "RenderTestFonts.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxState.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/gmem.h"

namespace rendertest {

const char *const tagTrueType = "F10";
const char *const tagType1 = "F11";
const char *const tagCFF = "F12";
const char *const tagCIDCFF = "F13";
const char *const tagCIDTT = "F14";
const char *const tagType3 = "F15";
const char *const tagBase14 = "F16";
const char *const tagNarrow = "F17";

// Built on first use and kept, so references stay valid. The codes must stay within 65 to 136, the
// range the constructor writes widths for.
const std::vector<Type3Proc> &type3Procs() {
  static const std::vector<Type3Proc> procs = [] {
    std::vector<Type3Proc> p = {
        {65, true, 100, 0, 600, 700}, {66, false, 100, 0, 600, 700, true}, {67, true, 0, 0, 1000, 1000}};
    for (int k = 0; k < 9; ++k) p.push_back({72 + 8 * k, true, 100, 0, 400, 500});
    return p;
  }();
  return procs;
}

namespace {

// %g drops trailing zeros (700, not 700.000000) and keeps six significant digits. Values must stay
// below a million, where it turns to an exponent, which PDF numbers do not have.
std::string num(double v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%g", v);
  return buf;
}

// With d1 the glyph takes the text's colour, so none is set; with d0 the procedure sets red
// itself. The re operator wants width and height, hence the subtractions: code 65 gives "100 0 500
// 700 re f".
std::string procContent(const Type3Proc &p) {
  std::string s;
  if (p.d1) {
    s = "700 0 " + num(p.llx) + " " + num(p.lly) + " " + num(p.urx) + " " + num(p.ury) + " d1\n";
  } else {
    s = "700 0 d0\n1 0 0 rg\n";
  }
  return s + num(p.llx) + " " + num(p.lly) + " " + num(p.urx - p.llx) + " " + num(p.ury - p.lly) + " re f\n";
}

// encoding goes in unquoted, so it can be a name with its slash or a whole dictionary; name comes
// without a slash.
std::string simpleFont(const std::string &subtype, const std::string &name, const std::string &encoding, int desc) {
  std::string widths = "[";
  // One width for each code from 32 to 66, 35 in all, equal to the advances in testGlyphs(): 250
  // for the space, 700 for A and B, 0 for the unused codes between.
  for (int c = 32; c <= 66; ++c) widths += c == 32 ? " 250" : c >= 65 ? " 700" : " 0";
  return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name + " /FirstChar 32 /LastChar 66 /Widths " +
         widths + " ] /Encoding " + encoding + " /FontDescriptor " + std::to_string(desc) + " 0 R >>";
}

// fileKey has to fit the font program: FontFile for Type 1, FontFile2 for TrueType, FontFile3 for
// CFF.
std::string descriptor(const std::string &name, const std::string &fileKey, int file) {
  return "<< /Type /FontDescriptor /FontName /" + name +
         " /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /" +
         fileKey + " " + std::to_string(file) + " 0 R >>";
}

} // namespace

// Object numbers in use: 1 to 5 for the page tree, fonts dictionary and content, 10 to 18 for
// fonts and one descriptor, 20 to 31 for descriptors and font files, 40 to 43 for colour, 50 to 61
// for the Type 3 procedures. The objects of a PageSpec must keep clear of these.
RenderDoc::RenderDoc(const std::string &configLines, const PageSpec &page) : params(configLines) {
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  // Without content both the /Contents entry and object 5 are left out, so no reference dangles.
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox " + page.mediaBox + " /Resources << /Font 4 0 R " +
                  page.resources + " >>" + (page.content.empty() ? "" : " /Contents 5 0 R ") + page.pageEntries + " >>",
              3);
  if (!page.content.empty()) b.addStream("", page.content, 5);
  for (const auto &o : page.objects) b.addObject(o.second, o.first);
  b.addObject("<< /F10 10 0 R /F11 11 0 R /F12 12 0 R /F13 13 0 R /F14 14 0 R /F15 15 0 R /F16 16 0 R /F17 17 0 R >>",
              4);
  auto add = [&b](int n, const std::string &body) { b.addObject(body, n); };
  auto addStream = [&b](int n, const std::string &dict, const std::string &data) { b.addStream(dict, data, n); };
  // A number sets the code for the next name and later names count up from it, so B gets 66.
  const std::string differences = "<< /Type /Encoding /Differences [32 /space 65 /A /B] >>";
  // Embedded TrueType.
  add(10, simpleFont("TrueType", "TestTT", "/WinAnsiEncoding", 20));
  add(20, descriptor("TestTT", "FontFile2", 21));
  addStream(21, "", testTrueType());
  // Embedded Type 1.
  std::string t1 = testType1();
  // Length1 covers the clear text through "eexec" and its newline, six characters, and Length2 the
  // encrypted rest. Length3 is 0 as the whole remainder is counted in Length2.
  size_t clearLen = t1.find("eexec\n") + 6;
  add(11, simpleFont("Type1", "TestOne", differences, 22));
  add(22, descriptor("TestOne", "FontFile", 23));
  addStream(23,
            "/Length " + std::to_string(t1.size()) + " /Length1 " + std::to_string(clearLen) + " /Length2 " +
                std::to_string(t1.size() - clearLen) + " /Length3 0",
            t1);
  // Embedded CFF.
  add(12, simpleFont("Type1", "TestCFF", differences, 24));
  add(24, descriptor("TestCFF", "FontFile3", 25));
  // FontFile3 holds several formats, so the stream's Subtype has to name the one used.
  addStream(25, "/Subtype /Type1C", testCFF());
  // Type 0 over a CID-keyed CFF.
  const std::string cidInfo = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
  // Identity-H reads two-byte codes and uses them as CIDs, so code 100 is CID 100, the "A" of
  // testCIDCFF().
  add(13, "<< /Type /Font /Subtype /Type0 /BaseFont /TestCIDCFF /Encoding /Identity-H /DescendantFonts [26 0 R] >>");
  add(26,
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestCIDCFF " + cidInfo + " /FontDescriptor 27 0 R /DW 700 >>");
  add(27, descriptor("TestCIDCFF", "FontFile3", 28));
  addStream(28, "/Subtype /CIDFontType0C", testCIDCFF());
  // Type 0 over a TrueType with CIDs as glyph indexes.
  add(14, "<< /Type /Font /Subtype /Type0 /BaseFont /TestCIDTT /Encoding /Identity-H /DescendantFonts [29 0 R] >>");
  // The identity map makes the CID a glyph index: code 1 draws glyph 1, "A", whatever the font's
  // own character map says.
  add(29, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestCIDTT " + cidInfo +
              " /CIDToGIDMap /Identity /FontDescriptor 30 0 R /DW 700 >>");
  add(30, descriptor("TestCIDTT", "FontFile2", 31));
  addStream(31, "", testTrueType());
  // Type 3.
  std::string diffs = "[65 /A /B /L", procs = "<<";
  int procNum = 50;
  for (const Type3Proc &p : type3Procs()) {
    // Gives A, B and L for 65 to 67 and names such as s72 above. The first three already stand in
    // diffs as a run; the others are 8 apart, so each needs its own number before its name.
    std::string name =
        p.code <= 67 ? std::string(1, (char)(p.code == 67 ? 'L' : p.code)) : "s" + std::to_string(p.code);
    if (p.code > 67) diffs += " " + std::to_string(p.code) + " /" + name;
    procs += " /" + name + " " + std::to_string(procNum) + " 0 R";
    addStream(procNum++, "", procContent(p));
  }
  std::string widths = "[";
  // 72 widths, one for each code from FirstChar to LastChar, equal to the 700 that the procedures
  // give to d0 and d1.
  for (int c = 65; c <= 136; ++c) widths += " 700";
  add(15, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs " +
              procs + " >> /Encoding << /Type /Encoding /Differences " + diffs +
              "] >> /FirstChar 65 /LastChar 136 /Widths " + widths + " ] /Resources << >> >>");
  // A standard font the document does not embed.
  add(16, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string narrow = "[";
  // The builtin widths are keyed by glyph name, and a capital's glyph name is the letter itself. A
  // width of 600 would be written as 480.
  for (char c = 'A'; c <= 'Z'; ++c) {
    unsigned short w = 0;
    const char name[2] = {c, 0};
    getBuiltinFont("Helvetica")->widths->getWidth(name, &w);
    narrow += " " + num(0.8 * w);
  }
  add(17, "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchSans /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 90 "
          "/Widths " +
              narrow + " ] /FontDescriptor 18 0 R >>");
  // No font file entry, so the reader has to find a substitute, while the widths in object 17
  // still apply.
  add(18, "<< /Type /FontDescriptor /FontName /NoSuchSans /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
          "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>");
  // Colour spaces and functions.
  add(separationNoneObj, "[/Separation /None /DeviceGray 41 0 R]");
  // Type 2 functions give C0 + x^N * (C1 - C0); here 0.25 becomes 1 + 0.25 * (0 - 1) = 0.75. The
  // Separation space above uses this as its tint transform.
  add(invertFunctionObj, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>");
  add(oneFunctionObj, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>");
  add(gray3FunctionObj, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");

  doc = std::make_unique<PDFDoc>(zztest::memStream(b.finishClassic("/Root 1 0 R")));
  Object d;
  doc->getXRef()->fetch(4, 0, &d);
  Ref r{4, 0};
  // The fonts come straight from object 4 and not through the page, so font() works on a page
  // without content.
  fonts = std::make_unique<GfxFontDict>(doc->getXRef(), &r, d.getDict());
}

// Defined here, where PDFDoc and GfxFontDict are complete types, as the unique_ptr members need to
// delete them.
RenderDoc::~RenderDoc() = default;

GfxFont *RenderDoc::font(const char *tag) { return fonts->lookup(tag); }

XRef *RenderDoc::xref() { return doc->getXRef(); }

void RenderDoc::fetch(int n, Object *obj) { doc->getXRef()->fetch(n, 0, obj); }

GfxColorSpace *RenderDoc::colorSpace(int n) {
  Object obj;
  fetch(n, &obj);
  return GfxColorSpace::parse(&obj, xref());
}

Function *RenderDoc::function(int n) {
  Object obj;
  fetch(n, &obj);
  return Function::parse(&obj, xref(), 1, -1);
}

// At 72 dpi one point is one pixel. With rows running downwards, user y 0 to 10 on a page 100 high
// lands on rows 90 to 99.
std::unique_ptr<GfxState> pageState(double w, double h) {
  PDFRectangle box(0, 0, w, h);
  return std::make_unique<GfxState>(72, 72, &box, 0, 1, nullptr);
}

namespace {
// Static storage, so the pointer given to a device outlives it.
unsigned char paperWhite[3] = {255, 255, 255};
} // namespace

DevPage::DevPage(double w, double h, RasterColorMode mode, int reverse, int aa, XRef *xref)
    : dev(mode, 1, reverse, paperWhite, 1, aa) {
  dev.startDoc(xref);
  state = pageState(w, h);
  dev.startPage(1, state.get());
  // Hands the fresh state's settings to the device, so that drawing can start without separate
  // updates.
  dev.updateAll(state.get());
}

// The colour space is set before the colour, whose components have a meaning only within it; the
// device is told last and sees both.
void setFillRGB(RasterOutputDev *dev, GfxState *state, double r, double g, double b) {
  state->setFillColorSpace(GfxColorSpace::create(nullptr, csDeviceRGB));
  GfxColor c;
  // Components the space does not use are zero instead of stack leftovers.
  memset(&c, 0, sizeof(c));
  c.c[0] = dblToCol(r);
  c.c[1] = dblToCol(g);
  c.c[2] = dblToCol(b);
  state->setFillColor(&c);
  dev->updateFillColor(state);
}

void setFillGray(RasterOutputDev *dev, GfxState *state, double g) {
  state->setFillColorSpace(GfxColorSpace::create(nullptr, csDeviceGray));
  GfxColor c;
  memset(&c, 0, sizeof(c));
  c.c[0] = dblToCol(g);
  state->setFillColor(&c);
  dev->updateFillColor(state);
}

void setStrokeRGB(RasterOutputDev *dev, GfxState *state, double r, double g, double b) {
  state->setStrokeColorSpace(GfxColorSpace::create(nullptr, csDeviceRGB));
  GfxColor c;
  memset(&c, 0, sizeof(c));
  c.c[0] = dblToCol(r);
  c.c[1] = dblToCol(g);
  c.c[2] = dblToCol(b);
  state->setStrokeColor(&c);
  dev->updateStrokeColor(state);
}

// Clearing first keeps an unfinished earlier path from becoming part of the rectangle.
void rectPath(GfxState *state, double x0, double y0, double x1, double y1) {
  state->clearPath();
  state->moveTo(x0, y0);
  state->lineTo(x1, y0);
  state->lineTo(x1, y1);
  state->lineTo(x0, y1);
  state->closePath();
}

void fillRect(RasterOutputDev *dev, GfxState *state, double x0, double y0, double x1, double y1) {
  rectPath(state, x0, y0, x1, y1);
  dev->fill(state);
  state->clearPath();
}

void showChar(RasterOutputDev *dev, GfxState *state, GfxFont *font, double size, double x, double y, unsigned int code,
              unsigned int unicode) {
  // A change of size alone also counts, since the device draws from a font at one size.
  if (state->getFont() != font || state->getFontSize() != size) {
    state->setFont(font, size);
    dev->updateFont(state);
  }
  unsigned int u[1] = {unicode};
  // Codes of CID fonts are two bytes long, others one. A unicode of 0 means no known text, passed
  // as a length of 0.
  dev->drawChar(state, x, y, 0, 0, 0, 0, code, font->isCIDFont() ? 2 : 1, u, unicode ? 1 : 0);
}

bool showType3Char(RasterOutputDev *dev, GfxState **statep, GfxFont *font, double size, double x, double y,
                   unsigned int code) {
  GfxState *state = *statep;
  double dx, dy;
  // The origin is mapped with the caller's matrix before that matrix is replaced below.
  state->transform(x, y, &dx, &dy);
  GfxState *g = state->save();
  dev->saveState(g);
  const double *ctm = g->getCTM();
  // Keeps scale and rotation and moves the origin to the glyph's. The size and then the font
  // matrix follow, so 1000 glyph units at size 150 become 1000 * 0.001 * 150 = 150 user units.
  g->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], dx, dy);
  g->concatCTM(size, 0, 0, size, 0, 0);
  const double *fm = font->getFontMatrix();
  g->concatCTM(fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]);
  dev->updateCTM(g, 1, 0, 0, 1, 0, 0);
  g->setFont(font, size);
  unsigned int u = code;
  bool ran = false;
  // A true result means the device needs no procedure for this glyph, for instance because it has
  // it cached; endType3Char belongs only to the false case.
  if (!dev->beginType3Char(g, x, y, 0, 0, code, &u, 1)) {
    ran = true;
    for (const Type3Proc &p : type3Procs()) {
      if ((unsigned int)p.code != code) continue;
      if (p.d1) {
        // The width and box must be announced before the first painting call, as in a real glyph
        // procedure.
        dev->type3D1(g, 700, 0, p.llx, p.lly, p.urx, p.ury);
      } else {
        dev->type3D0(g, 700, 0);
      }
      if (p.red) setFillRGB(dev, g, 1, 0, 0);
      fillRect(dev, g, p.llx, p.lly, p.urx, p.ury);
    }
    dev->endType3Char(g);
  }
  *statep = g->restore();
  // The state is popped first, because the device is given the state it returns to.
  dev->restoreState(*statep);
  return ran;
}

namespace {

// Pushes one level that endGroup pops. Clip and soft mask change after the push, so they belong to
// the group's level and not to the caller's.
GfxState *beginGroup(RasterOutputDev *dev, GfxState *state, double *bbox, GfxColorSpace *cs, bool isolated,
                     bool knockout, bool forSoftMask) {
  GfxState *s = state->save();
  dev->saveState(s);
  rectPath(s, bbox[0], bbox[1], bbox[2], bbox[3]);
  s->clip();
  dev->clip(s);
  s->clearPath();
  dev->clearSoftMask(s);
  dev->beginTransparencyGroup(s, bbox, cs, isolated, knockout, forSoftMask);
  return s;
}

// Content runs one level deeper still, so its colours and blend modes are gone before the group
// ends. It must leave the state stack balanced, or the two pops here hit the wrong levels.
GfxState *endGroup(RasterOutputDev *dev, GfxState *s, const std::function<void(GfxState *)> &content) {
  GfxState *in = s->save();
  dev->saveState(in);
  content(in);
  s = in->restore();
  dev->restoreState(s);
  dev->endTransparencyGroup(s);
  GfxState *back = s->restore();
  dev->restoreState(back);
  return back;
}

} // namespace

void runGroup(RasterOutputDev *dev, GfxState **state, double *bbox, GfxColorSpace *blendingSpace, bool isolated,
              bool knockout, const std::function<void(GfxState *)> &content) {
  GfxState *s = beginGroup(dev, *state, bbox, blendingSpace, isolated, knockout, false);
  *state = endGroup(dev, s, content);
  // Painting comes after both pops, so the caller's own opacity and blend mode govern how the
  // group meets the page.
  dev->paintTransparencyGroup(*state, bbox);
}

void runSoftMaskGroup(RasterOutputDev *dev, GfxState **state, double *bbox, GfxColorSpace *blendingSpace, bool alpha,
                      Function *transfer, double backdropGray, const std::function<void(GfxState *)> &content) {
  GfxState *s = beginGroup(dev, *state, bbox, blendingSpace, true, false, true);
  *state = endGroup(dev, s, content);
  GfxColor backdrop;
  memset(&backdrop, 0, sizeof(backdrop));
  backdrop.c[0] = dblToCol(backdropGray);
  // Set on the caller's level after the pops, so the mask stays in force for later drawing until
  // it is cleared or that level is popped. Only the first backdrop component is set, which suits a
  // gray blending space.
  dev->setSoftMask(*state, bbox, alpha ? 1 : 0, transfer, &backdrop);
}

void drawSamplePage(RasterOutputDev *dev, GfxState *state, RenderDoc &doc) {
  GfxState *s = state;
  for (int i = 0; i < 20; ++i) {
    // The remainders spread the colours without random numbers: i = 7 gives 3, 125 and 115. Every
    // third rectangle is translucent, and each overlaps the one before, so blending shows.
    setFillRGB(dev, s, (i * 37 % 256) / 255.0, (i * 91 % 256) / 255.0, (i * 53 % 256) / 255.0);
    s->setFillOpacity(i % 3 ? 1.0 : 0.6);
    dev->updateFillOpacity(s);
    fillRect(dev, s, i * 9.3, i * 7.1, i * 9.3 + 40.5, i * 7.1 + 25.25);
  }
  s->setFillOpacity(1);
  dev->updateFillOpacity(s);
  double *dash = (double *)gmallocn(2, sizeof(double));
  dash[0] = 6;
  dash[1] = 3;
  s->setLineDash(dash, 2, 0);
  dev->updateLineDash(s);
  s->setLineWidth(2.5);
  dev->updateLineWidth(s);
  // The curves start higher as i grows and end lower, so they cross; the colour runs from blue
  // towards green.
  for (int i = 0; i < 10; ++i) {
    setStrokeRGB(dev, s, 0, i / 10.0, 1 - i / 10.0);
    s->clearPath();
    s->moveTo(5, 10 + i * 18.5);
    s->curveTo(60, 40 + i * 15, 120, i * 12, 195, 190 - i * 17.25);
    dev->stroke(s);
  }
  s->setLineDash(nullptr, 0, 0);
  dev->updateLineDash(s);
  s->clearPath();
  setFillRGB(dev, s, 0.1, 0.1, 0.3);
  // Codes for the same two glyphs in each font: character codes for the simple fonts, CIDs 100 and
  // 200 for the CFF, glyph indexes 1 and 2 for the TrueType.
  struct Text {
    const char *tag;
    unsigned int a, b;
  } texts[] = {{tagTrueType, 65, 66}, {tagType1, 65, 66}, {tagCFF, 65, 66}, {tagCIDCFF, 100, 200}, {tagCIDTT, 1, 2}};
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 6; ++k) {
      GfxFont *font = doc.font(texts[i].tag);
      // The fractional steps put glyphs at differing subpixel positions: 4, 36.3, 68.6 and so on.
      // The size grows from 14 to 18 by row.
      double x = 4 + k * 32.3, y = 20 + i * 30.7;
      showChar(dev, s, font, 14 + i, x, y, texts[i].a, 'A');
      showChar(dev, s, font, 14 + i, x + 11.2, y, texts[i].b, 'B');
    }
    dev->endTextObject(s);
  }
  GfxFont *t3 = doc.font(tagType3);
  for (int k = 0; k < 8; ++k) {
    // Odd k repeats "A" at one size, which lets a glyph cache serve it again; even k takes codes
    // 72, 88, 104 and 120.
    showType3Char(dev, &s, t3, 16, 10 + k * 22.5, 175, k % 2 ? 65 : 72 + 8 * k);
    showType3Char(dev, &s, t3, 16, 10 + k * 22.5, 160, 66);
  }
  // The square spans x 120 to 270, past the right edge of the 200-point page.
  showType3Char(dev, &s, t3, 150, 120, 40, 67);
  double box[4] = {50, 50, 150, 150};
  runGroup(dev, &s, box, nullptr, false, false, [&](GfxState *in) {
    in->setBlendMode(gfxBlendMultiply);
    dev->updateBlendMode(in);
    setFillRGB(dev, in, 0.9, 0.5, 0.2);
    fillRect(dev, in, 60, 60, 140, 140);
  });
  GfxColorSpace *gray = GfxColorSpace::create(nullptr, csDeviceGray);
  // A luminosity mask over a black backdrop: 0.7 in the left half of the box, 0 in the right. The
  // green rectangle after it therefore shows at 70 % between x 50 and 100.
  runSoftMaskGroup(dev, &s, box, gray, false, nullptr, 0, [&](GfxState *in) {
    setFillGray(dev, in, 0.7);
    fillRect(dev, in, 50, 50, 100, 150);
  });
  gray->decRefCnt();
  setFillRGB(dev, s, 0, 0.6, 0);
  fillRect(dev, s, 40, 40, 160, 160);
  dev->clearSoftMask(s);
}

// The device must have had startDoc already. The bitmap is read after endPage, when the page is
// finished.
std::vector<unsigned char> renderSamplePage(RasterOutputDev *dev, RenderDoc &doc) {
  auto state = pageState(200, 200);
  dev->startPage(1, state.get());
  dev->updateAll(state.get());
  drawSamplePage(dev, state.get(), doc);
  dev->endPage();
  RasterBitmap *b = dev->getBitmap();
  std::vector<unsigned char> out;
  // Takes whole rows of rowStep bytes, so padding is part of the result; the alpha plane has one
  // byte per pixel and no padding.
  for (int y = 0; y < b->height; ++y) out.insert(out.end(), b->row(y), b->row(y) + b->rowStep);
  if (b->alpha) out.insert(out.end(), b->alpha, b->alpha + (size_t)b->width * b->height);
  return out;
}

// The mono modes deliver one component, copied here to all three. The coordinates must lie inside
// the bitmap.
Rgb pixel(RasterOutputDev *dev, int x, int y) {
  unsigned char p[3] = {0, 0, 0};
  RasterBitmap *b = dev->getBitmap();
  b->getPixel(x, y, p);
  if (b->mode == Mono1 || b->mode == Mono8) return {p[0], p[0], p[0]};
  return {p[0], p[1], p[2]};
}

InkBox inkBox(RasterOutputDev *dev, int threshold) {
  RasterBitmap *b = dev->getBitmap();
  // Starts inside out, so the first ink pixel sets all four sides and a blank page keeps x1 at -1.
  InkBox box{b->width, b->height, -1, -1, 0};
  for (int y = 0; y < b->height; ++y) {
    for (int x = 0; x < b->width; ++x) {
      Rgb p = pixel(dev, x, y);
      // One dark component is enough: pure red counts as ink at threshold 128. A value equal to
      // the threshold does not.
      if (p.r >= threshold && p.g >= threshold && p.b >= threshold) continue;
      ++box.count;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

} // namespace rendertest
