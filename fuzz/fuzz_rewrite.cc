// Clipping or punching pages of a document from the input: its pages cut to
// boxes or to a polygon (crossing itself or not), with and without removing
// what lies outside, or punched under quadrilaterals (from the region byte
// and the file's Redact annotations) with characters deleted, so that the
// content scanners rewrite hostile content, forms, marked content and
// resources and images are punched; the update written and the result
// reopened and drawn. The document is then compacted with each choice of
// what to drop (clipped, hidden, images punched) and once within a region.
// Before any of that, a box and a polygon of each page are scrapped into
// files of their own, which are reopened and drawn.
// Layout: one byte of choices (the top bit: punch), one byte for the
// region; then either a whole file (starting "%PDF") or page content placed
// over a page with fonts, a form, an image, graphics states, a colour
// space, layers and annotations (with a field tree, pop-ups, replies and a
// group).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <unistd.h>

#include "FuzzRender.h"
#include "FuzzSave.h"
#include "FuzzSupport.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GIntHash.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

constexpr double dpi = 9;

void draw(PDFDoc *doc) {
  for (int i = 1; i <= std::min(doc->getNumPages(), 2); ++i) {
    if (Page *page = doc->getCatalog()->getPage(i)) {
      zzfuzz::PollBudget budget(20000);
      auto dev = zzfuzz::rasterDevice(doc->getXRef(), &budget);
      page->display(dev.get(), dpi, dpi, 0, 0, 1, 0, 1, 1, 1, zzfuzz::PollBudget::check, &budget);
    }
  }
}

std::string document(const std::string &content) {
  const std::string res =
      "/Resources<</Font<</F1 10 0 R/F2 11 0 R>>/XObject<</Fm6 6 0 R/Im7 7 0 R>>/ExtGState<</G1 12 0 R"
      "/G2<</ca 0.5/SMask<</S/Luminosity/G 6 0 R>>>>>>/ColorSpace<</CS0[/CalRGB<</WhitePoint[1 1 1]>>]>>"
      "/Properties<</L1 13 0 R>>/ProcSet[/PDF/Text]>>";
  return zzfuzz::buildFile({
      "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[13 0 R]/D<</OFF[13 0 R]>>>>"
      "/AcroForm<</Fields[16 0 R 17 0 R]>>>>",
      "<</Type/Pages/Kids[3 0 R 9 0 R]/Count 2/MediaBox[0 0 200 300]/Resources<</ProcSet[/PDF/ImageB]>>>>",
      "<</Type/Page/Parent 2 0 R/Contents 4 0 R" + res + "/Annots[14 0 R 15 0 R 17 0 R 18 0 R 19 0 R 20 0 R]>>",
      zzfuzz::streamObj("", content),
      zzfuzz::streamObj("", "0 0 1 1 re f"),
      zzfuzz::streamObj("/Type/XObject/Subtype/Form/BBox[0 0 50 20]/Resources<</XObject<</Me 6 0 R/I 7 0 R>>>>",
                        "0 g 0 0 50 20 re f /I Do 150 150 5 5 re f"),
      zzfuzz::streamObj("/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray",
                        "\x80"),
      zzfuzz::streamObj("", "1 g 0 0 5 5 re f"),
      "<</Type/Page/Parent 2 0 R/Contents 4 0 R" + res + ">>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
      "<</Type/Font/Subtype/Type1/BaseFont/Courier>>",
      "<</Type/ExtGState/LW 3/TR[/Identity/Identity/Identity/Identity]>>",
      "<</Type/OCG/Name(L1)>>",
      "<</Type/Annot/Subtype/Square/Rect[150 250 160 260]>>",
      "<</Type/Annot/Subtype/Redact/Rect[0 0 100 100]/QuadPoints[0 60 60 60 0 0 60 0 70 90 90 90 70 70]>>",
      // A field that is its own kid, its widget also listed at the top, a
      // note that answers itself with a pop-up far from it, a group member.
      "<</FT/Tx/T(f)/V(v)/Kids[17 0 R 16 0 R]>>",
      "<</Type/Annot/Subtype/Widget/Parent 16 0 R/Rect[190 290 199 299]>>",
      "<</Type/Annot/Subtype/Text/Rect[170 270 180 280]/Popup 19 0 R/IRT 18 0 R>>",
      "<</Type/Annot/Subtype/Popup/Parent 18 0 R/Rect[0 0 10 10]>>",
      "<</Type/Annot/Subtype/Text/Rect[150 10 160 20]/IRT 14 0 R/RT/Group>>",
  });
}

// A polygon of four corners at (x, y), crossing itself when the fifth bit
// of choices is set.
void fourCorners(TPath *path, double x, double y, uint8_t choices) {
  path->MoveTo(TFPoint{x, y});
  path->LineTo(TFPoint{x + 90, (choices & 32) ? y + 90 : y});
  path->LineTo(TFPoint{x + 90, (choices & 32) ? y : y + 90});
  path->LineTo(TFPoint{x, y + 90});
  path->ClosePath();
}

void clipPages(DiDAZMaker &m, PDFDoc *doc, uint8_t choices, uint8_t region) {
  const double x = (region & 15) * 10, y = (region >> 4) * 15;
  for (int page = 1; page <= std::min(doc->getNumPages(), 2); ++page) {
    const int remove = (choices >> page) & 1;
    GList list;
    if (choices & 1) {
      CPDFRect a{x, y, x + 80, y + 120}, b{y, x, y + 50, x + 60};
      list.append(&a);
      list.append(&b);
      m.ClipPageWithBoxes(page, &list, (choices >> 3) & 7, remove);
    } else {
      TPath path;
      fourCorners(&path, x, y, choices);
      list.append(&path);
      m.ClipPageWithPaths(page, &list, 0, remove);
    }
  }
}

void punchPages(DiDAZMaker &m, PDFDoc *doc, uint8_t choices, uint8_t region) {
  const double x = (region & 15) * 10, y = (region >> 4) * 15;
  const int fill = (choices & 2) ? 0 : -1;
  for (int page = 1; page <= std::min(doc->getNumPages(), 2); ++page) {
    // A quadrilateral, crossing itself when the third bit is set, and a
    // point list with a group cut short.
    double pts[14] = {x, y + 80, x + 70, (choices & 4) ? y : y + 80, x, y, x + 70, (choices & 4) ? y + 80 : y, y,
                      x, y + 20, x};
    m.PunchPageWithPathPoints(page, pts, (choices & 8) ? 7 : 4, fill, fill, fill, (choices >> 4) & 1,
                              (choices >> 5) & 1, (choices & 64) ? 7 : 0);
    m.PunchPageWithExclusionAnnots(page, nullptr, fill, 0, 0, 1, 0);
    GIntHash positions;
    for (int i = 0; i < 4; ++i) positions.add((region >> i) & 7, nullptr);
    m.DeleteChars(page, &positions);
  }
}

void reopenScrap(const std::string &path) {
  PDFDoc scrap(new GString(path.c_str()));
  if (scrap.isOk()) draw(&scrap);
  unlink(path.c_str());
}

void scrapPages(DiDAZMaker &m, PDFDoc *doc, uint8_t choices, uint8_t region) {
  const std::string &dir = zzfuzz::privateFolder();
  if (dir.empty()) return;
  const std::string out = dir + "/scrap.pdf";
  const double x = (region & 15) * 10, y = (region >> 4) * 15;
  const int fill = (choices & 2) ? 255 : -1;
  for (int page = 1; page <= std::min(doc->getNumPages(), 2); ++page) {
    const int remove = (choices >> 2) & 1, compact = (choices >> 3) & 1;
    CPDFRect box{x, y, x + 80, y + 120};
    GList boxes;
    boxes.append(&box);
    m.Scrap(page, &boxes, out.c_str(), remove, compact, 0, (choices >> 4) & 3, choices & 1, nullptr, nullptr, fill, 0,
            0, (choices & 64) ? "id" : nullptr);
    reopenScrap(out);
    TPath path;
    fourCorners(&path, x, y, choices);
    GList paths;
    paths.append(&path);
    m.Scrap(page, &paths, out.c_str(), !remove, !compact, 1, 0, !(choices & 1), "Square", "Widget", fill, 0, 0,
            nullptr);
    reopenScrap(out);
  }
}

void compactPages(DiDAZMaker &m, uint8_t region) {
  GList pages;
  m.EnumPagesToCompact(&pages, &pages, &pages);
  m.CompactPages(nullptr, 0, 1, 0, 0, 0);
  m.CompactPages(nullptr, 0, 0, 1, 0, 1);
  m.CompactPages(nullptr, 0, 1, 0, 1, 0);
  const double x = (region & 15) * 10, y = (region >> 4) * 15;
  CPDFRect box{x, y, x + 100, y + 150};
  GList boxes;
  boxes.append(&box);
  m.CompactPages(&boxes, 0, 1, 1, 1, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (size < 2) return 0;
  const std::string rest((const char *)data + 2, size - 2);
  const std::string bytes = rest.rfind("%PDF", 0) == 0 ? rest : document(rest);

  std::unique_ptr<PDFDoc> doc =
      std::make_unique<PDFDoc>(zzfuzz::memStream((const uint8_t *)bytes.data(), bytes.size()));
  if (!doc->isOk()) return 0;
  XDiDAZIncrementalWriter writer(bytes.size());
  if (writer.AttachPDFDoc(doc.get()) != 0) {
    writer.DetachPDFDoc();
    return 0;
  }
  PDFExporter ex(nullptr, &writer, 0, 1);
  std::string saved;
  {
    DiDAZMaker m(&ex, 0);
    scrapPages(m, doc.get(), data[0], data[1]);
    if (data[0] & 128) {
      punchPages(m, doc.get(), data[0], data[1]);
    } else {
      clipPages(m, doc.get(), data[0], data[1]);
    }
    compactPages(m, data[1]);
    saved = zzfuzz::savedWithUpdate(writer, bytes);
  }
  ex.Close();
  writer.DetachPDFDoc();
  if (!saved.empty()) {
    PDFDoc again(zzfuzz::memStream((const uint8_t *)saved.data(), saved.size()));
    if (again.isOk()) draw(&again);
  }
  return 0;
}
