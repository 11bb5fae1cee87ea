// Printing through the window's print road into a PDF file, read back by
// the engine: the printed page is the page drawn with the annotations the
// file marks for printing (ink, also ink drawn and saved in this session, a
// field's value), never one without the Print flag or a hidden one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/WindowController.h"
#include "facade/DiDAZZezevo_lib.h"

namespace {

using apptest::App;

// An A4 document (the print panel's paper): page 3 holds, each an area of
// its own colour drawn by its appearance,
//   ink (Print)                         red,     x 100-260, y 600-680
//   a square without the Print flag     green,   x 100-200, y 450-550
//   a hidden square with the Print flag blue,    x 300-400, y 450-550
//   a text field showing its value      yellow,  x 100-250, y 300-340
std::string printAnnotsDocument() {
  std::map<int, std::string> objects;
  auto form = [](const std::string &box, const std::string &content) {
    return zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [" + box + "]", content);
  };
  objects[10] = "<< /Type /Annot /Subtype /Ink /F 4 /Rect [100 600 260 680] /InkList [[110 610 250 670]] "
                "/AP << /N 11 0 R >> >>";
  objects[11] = form("0 0 160 80", "1 0 0 RG 30 w 15 40 m 145 40 l S");
  objects[12] = "<< /Type /Annot /Subtype /Square /F 0 /Rect [100 450 200 550] /AP << /N 13 0 R >> >>";
  objects[13] = form("0 0 100 100", "0 1 0 rg 0 0 100 100 re f");
  objects[14] = "<< /Type /Annot /Subtype /Square /F 6 /Rect [300 450 400 550] /AP << /N 15 0 R >> >>";
  objects[15] = form("0 0 100 100", "0 0 1 rg 0 0 100 100 re f");
  objects[16] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /F 4 /Rect [100 300 250 340] "
                "/AP << /N 17 0 R >> >>";
  objects[17] = form("0 0 150 40", "1 1 0 rg 0 0 150 40 re f");
  const std::string a4 = "/MediaBox [0 0 595 842]";
  objects[3] = "<< /Type /Page /Parent 2 0 R " + a4 + " >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R " + a4 + " >>";
  objects[5] = "<< /Type /Page /Parent 2 0 R " + a4 + " /Annots [10 0 R 12 0 R 14 0 R 16 0 R] >>";
  return zztest::PdfBuilder::documentWith(3, "/AcroForm << /Fields [16 0 R] >>", objects);
}

struct PrintedPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // The pixel at a point of the page (points, y up from the bottom).
  std::uint32_t at(double x, double y, double zoom) const {
    const int px = static_cast<int>(x * zoom / 100), py = static_cast<int>(height - y * zoom / 100);
    const std::uint8_t *p = &rgb[(static_cast<std::size_t>(py) * width + px) * 3];
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
};

// A page of a file drawn by the engine at the zoom, annotations as asked.
PrintedPicture renderPage(const std::string &path, int page, double zoom, int withAnnots) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(path, "");
  PrintedPicture out;
  DiDAZZezevo_lib *e = doc->isOpened() ? doc->mainEngine() : nullptr;
  if (!e) return out;
  out.width = e->GetZoomedPageWidth(page, zoom);
  out.height = e->GetZoomedPageHeight(page, zoom);
  out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  if (e->RenderPage(page, zoom, out.rgb.data(), out.width * 3, out.width, out.height, 0, 0, nullptr, nullptr,
                    withAnnots, 0) != 1)
    out = {};
  doc->close();
  return out;
}

bool nearColour(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  return true;
}

} // namespace

TEST(AppPrint, ThePrintedPageIsThePageDrawnForPrint) {
  App app;
  zztest::TempDir dir;
  const std::string file = dir.write("annotated.pdf", printAnnotsDocument());
  app.s().open({file});
  app.s().wait(1);
  std::shared_ptr<WindowController> c = app.only();
  ASSERT_TRUE(c);
  // Ink drawn in this session on page 3 and saved: blue, across x 320 to
  // 480 at y 650 (y 192 down from the top in the model's space).
  std::shared_ptr<LMDocumentPlayer> player = c->pdfDoc()->player()->player();
  std::shared_ptr<LMPage> page = player ? player->doc()->page(3) : nullptr;
  ASSERT_TRUE(page);
  auto ink = std::make_shared<LMMarkupAnnotationParam>();
  ink->setType("Ink");
  ink->setBorderWidth(8);
  ink->setBorderColor(plat::Color::rgb(0, 0, 1));
  ink->setOpacity(1);
  ink->setPaths({{{320, 192}, {400, 192}, {480, 192}}});
  ASSERT_TRUE(page->addMarkupAnnotation(ink));
  ASSERT_TRUE(c->saveDocument());
  const std::string out = dir.path("printed.pdf");
  ASSERT_TRUE(app.s().print(3, 3, false, out));

  constexpr double zoom = 50;
  const PrintedPicture printed = renderPage(out, 1, zoom, 1);
  // The saved file holds the session's ink.
  const PrintedPicture forPrint = renderPage(file, 3, zoom, renderAnnotsPrinted);
  const PrintedPicture onScreen = renderPage(file, 3, zoom, 1);
  ASSERT_GT(printed.width, 0) << "the printed file reads back";
  ASSERT_EQ(printed.width, forPrint.width);
  ASSERT_EQ(printed.height, forPrint.height);

  struct Probe {
    const char *what;
    double x, y;
    std::uint32_t printed;
  } probes[] = {
      {"the ink", 180, 640, 0xff0000},
      {"the ink saved in the session", 400, 650, 0x0000ff},
      {"the square without the Print flag", 150, 500, 0xffffff},
      {"the hidden square", 350, 500, 0xffffff},
      {"the field with its value", 175, 320, 0xffff00},
      {"the paper", 450, 700, 0xffffff},
  };
  for (const Probe &p : probes) {
    EXPECT_TRUE(nearColour(printed.at(p.x, p.y, zoom), p.printed, 8))
        << p.what << ": " << std::hex << printed.at(p.x, p.y, zoom);
    EXPECT_TRUE(nearColour(forPrint.at(p.x, p.y, zoom), p.printed, 8)) << p.what << " drawn for print";
  }
  EXPECT_TRUE(nearColour(onScreen.at(150, 500, zoom), 0x00ff00, 8)) << "the screen shows what the paper does not";

  // Pixel for pixel, up to the smoothing of an image printed at twice the
  // size: hardly a pixel differs much.
  long far = 0;
  for (int y = 0; y < printed.height; ++y)
    for (int x = 0; x < printed.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * printed.width + x) * 3;
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(printed.rgb[i + c]) - int(forPrint.rgb[i + c])) > 64) {
          ++far;
          break;
        }
    }
  EXPECT_LT(far, static_cast<long>(printed.width) * printed.height / 200) << "pixels far from the page drawn for print";
}
