// Fixtures of the raster output device tests: a document holding one font
// of every kind (each glyph a rectangle of known size) and a few other
// resources, a page state, and helpers that drive the device the way the
// content interpreter does.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineParams.h"
#include "pdf/core/Object.h"
#include "pdf/gfx/GfxState.h"
#include "render/RasterOutputDev.h"

class GfxColorSpace;
class GfxFont;
class GfxFontDict;
class GfxState;
class Function;
class PDFDoc;
class RasterOutputDev;
class XRef;

namespace rendertest {

// Font tags of the document's font dictionary.
extern const char *const tagTrueType; // embedded TrueType, WinAnsi: "A" 65, "B" 66
extern const char *const tagType1;    // embedded Type 1
extern const char *const tagCFF;      // embedded Type 1C
extern const char *const tagCIDCFF;   // Type 0 over a CID-keyed CFF: "A" CID 100
extern const char *const tagCIDTT;    // Type 0 over a TrueType with identity CIDs: "A" CID 1
extern const char *const tagType3;    // Type 3; see type3Procs()
extern const char *const tagBase14;   // Helvetica, not embedded
extern const char *const tagNarrow;   // a sans font, not embedded, whose widths are 80 % of Helvetica's

// Glyph procedures of the Type 3 font, by code: 65 "A" (d1, a 500 x 700
// bar at x 100 in a 1000-unit em), 66 "B" (d0, a bar in red), 67 "L" (a
// 1000 x 1000 square), and codes 72 + 8k (k = 0..8) all in cache set 0.
struct Type3Proc {
  int code;
  bool d1;
  double llx, lly, urx, ury; // the glyph box (d1) and the filled rectangle
  bool red = false;          // d0 glyphs may set their colour
};
const std::vector<Type3Proc> &type3Procs();

// What the document's page (object 3) draws: its content, its media box,
// resources besides the fonts, and further objects numbered from 100 on.
struct PageSpec {
  std::string content;
  std::string mediaBox = "[0 0 200 200]";
  std::string resources;              // entries without "<<" ">>"
  std::string pageEntries;            // more entries of the page dictionary
  std::map<int, std::string> objects; // whole objects (PdfBuilder::streamBody for streams)
};

class RenderDoc {
public:
  // configLines: the engine configuration's text.
  explicit RenderDoc(const std::string &configLines = "", const PageSpec &page = PageSpec());
  ~RenderDoc();
  RenderDoc(const RenderDoc &) = delete;
  RenderDoc &operator=(const RenderDoc &) = delete;

  GfxFont *font(const char *tag);
  XRef *xref();
  PDFDoc *pdfDoc() { return doc.get(); }
  // An object of the document by number (see RenderDoc.cc for the list).
  void fetch(int num, Object *obj);
  // A colour space or function from the document's objects (one reference).
  GfxColorSpace *colorSpace(int num);
  Function *function(int num);

  static constexpr int separationNoneObj = 40;
  static constexpr int invertFunctionObj = 41; // f(x) = 1 - x
  static constexpr int oneFunctionObj = 42;    // f(x) = 1
  static constexpr int gray3FunctionObj = 43;  // three outputs: a gray ramp

private:
  zztest::EngineParams params;
  std::unique_ptr<PDFDoc> doc;
  std::unique_ptr<GfxFontDict> fonts;
};

// A page of w x h points at 72 dpi, upside down (rows top to bottom).
std::unique_ptr<GfxState> pageState(double w, double h);

// A device (white paper, row pad 1, top-down) on a started page.
struct DevPage {
  RasterOutputDev dev;
  std::unique_ptr<GfxState> state;
  explicit DevPage(double w = 100, double h = 100, RasterColorMode mode = RGB8, int reverse = 0, int aa = 0,
                   XRef *xref = nullptr);
  GfxState *s() { return state.get(); }
};

// Set the state's colour (Device RGB or Gray) and tell the device.
void setFillRGB(RasterOutputDev *dev, GfxState *state, double r, double g, double b);
void setFillGray(RasterOutputDev *dev, GfxState *state, double g);
void setStrokeRGB(RasterOutputDev *dev, GfxState *state, double r, double g, double b);
// Makes the rectangle (user space) the current path.
void rectPath(GfxState *state, double x0, double y0, double x1, double y1);
// Fills a rectangle in the state's fill colour and clears the path.
void fillRect(RasterOutputDev *dev, GfxState *state, double x0, double y0, double x1, double y1);

// Shows one character as the interpreter does for a font drawn by the
// device; (x, y) is the glyph origin in user space.
void showChar(RasterOutputDev *dev, GfxState *state, GfxFont *font, double size, double x, double y, unsigned int code,
              unsigned int unicode);

// Shows a Type 3 character: the state is pushed with the glyph's matrix and
// the procedure (as type3Procs describes it) runs when the device asks for
// it. Returns true when the procedure ran.
bool showType3Char(RasterOutputDev *dev, GfxState **state, GfxFont *font, double size, double x, double y,
                   unsigned int code);

// Runs a transparency group as the interpreter does: content draws into
// the group, then it is painted (or becomes a soft mask when softMask).
void runGroup(RasterOutputDev *dev, GfxState **state, double *bbox, GfxColorSpace *blendingSpace, bool isolated,
              bool knockout, const std::function<void(GfxState *)> &content);
void runSoftMaskGroup(RasterOutputDev *dev, GfxState **state, double *bbox, GfxColorSpace *blendingSpace, bool alpha,
                      Function *transfer, double backdropGray, const std::function<void(GfxState *)> &content);

// A page of everything at once on a 200 x 200 page: fills, dashed
// strokes, text in every embedded font kind, Type 3 glyphs (cached and
// not), a group and a soft mask. Draws the same bytes every time.
void drawSamplePage(RasterOutputDev *dev, GfxState *state, RenderDoc &doc);
// Starts a page on the device, draws the sample page, ends it, and returns
// the bitmap's colour and alpha bytes.
std::vector<unsigned char> renderSamplePage(RasterOutputDev *dev, RenderDoc &doc);

// The RGB (or gray in all three) of a device pixel.
struct Rgb {
  int r, g, b;
};
Rgb pixel(RasterOutputDev *dev, int x, int y);

// The box of pixels darker than threshold (gray or any component), and
// their count.
struct InkBox {
  int x0, y0, x1, y1; // inclusive; x1 < x0 when there is no ink
  int count;
};
InkBox inkBox(RasterOutputDev *dev, int threshold = 128);

} // namespace rendertest
