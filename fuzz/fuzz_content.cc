// A page's content stream through the interpreter, into a device that draws
// nothing: run directly, then recorded into a display list and replayed
// (twice, the second time from the document's cache). The page's resources
// come from the input's head: a base-14 font, a Type 3 font with one glyph
// procedure, a gray image, a form, a tiling pattern, an axial shading and an
// extended graphics state with a soft-mask group, each content from the
// input. The rest of the input is the page's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/gfx/OutputDev.h"

namespace {

class NullOutputDev : public OutputDev {
public:
  explicit NullOutputDev(int type3) : type3Chars(type3) {}
  int upsideDown() override { return 1; }
  int useDrawChar() override { return 1; }
  int interpretType3Chars() override { return type3Chars; }

private:
  int type3Chars;
};

// Bounds the work of one run: the interpreter asks every few operators,
// tiles, shading steps and replayed operations.
struct Budget {
  long polls = 0;
};

int abortCheck(void *data) { return ++static_cast<Budget *>(data)->polls > 3000; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");

  zzfuzz::Input in(data, size);
  int flags = in.byte();
  int imgW = 1 + in.byte() % 16, imgH = 1 + in.byte() % 16;
  int step = in.byte();
  std::string formContent = in.piece();
  std::string glyphContent = in.piece();
  std::string patternContent = in.piece();
  std::string maskContent = in.piece();
  std::string imageData = in.piece();
  std::string content(reinterpret_cast<const char *>(in.rest()), in.restSize());

  std::string group = (flags & 1) ? " /Group << /S /Transparency /CS /DeviceRGB /I true >>" : "";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
      "/Font << /F1 5 0 R /F3 9 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> /ExtGState << /G1 8 0 R >> "
      "/Pattern << /P1 10 0 R >> /Shading << /Sh1 11 0 R >> "
      "/ColorSpace << /CS1 [/Indexed /DeviceRGB 1 <000000ffffff>] /CS2 [/Pattern /DeviceGray] >> >> >>",
      zzfuzz::streamObj("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      zzfuzz::streamObj("/Type /XObject /Subtype /Image /Width " + std::to_string(imgW) + " /Height " +
                            std::to_string(imgH) +
                            ((flags & 2) ? " /ImageMask true" : " /ColorSpace /DeviceGray /BitsPerComponent 8"),
                        imageData),
      zzfuzz::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 100 100]" + group, formContent),
      "<< /Type /ExtGState /CA 0.5 /ca 0.5 /SMask << /Type /Mask /S /" +
          std::string((flags & 4) ? "Alpha" : "Luminosity") + " /G 12 0 R >> >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 13 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [500] "
      "/Resources << /XObject << /Fm1 7 0 R >> >> >>",
      zzfuzz::streamObj("/Type /Pattern /PatternType 1 /PaintType " + std::string((flags & 8) ? "2" : "1") +
                            " /TilingType 1 /BBox [0 0 10 10] /XStep " + std::to_string(step % 16 * 4 - 12) +
                            " /YStep " + std::to_string(step / 16 * 4 + 8) + " /Resources << >>",
                        patternContent),
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>",
      zzfuzz::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>", maskContent),
      zzfuzz::streamObj("", glyphContent),
  };
  std::string file = zzfuzz::buildFile(objs);

  PDFDoc doc(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(file.data()), file.size()));
  if (!doc.isOk()) return 0;
  Page *page = doc.getCatalog()->getPage(1);
  if (!page) return 0;
  NullOutputDev dev((flags & 16) == 0);
  for (int mode : {-1, 1, 0}) {
    Budget budget;
    page->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, mode, &abortCheck, &budget);
  }
  return 0;
}
