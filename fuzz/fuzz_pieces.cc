// Page content pieces over content from the input: a form, a rotated form
// and an image placed as pieces (appended, prepended, merged), the pieces
// found, copied out, their rectangles read and set, replaced and deleted,
// tagged pieces of the input's own removed; the update written, the result
// reopened and its pages drawn (before and after the save).
// Layout: one byte of choices, one byte of rotation, then the content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSave.h"
#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "render/RasterOutputDev.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

constexpr double dpi = 9;
constexpr long long maxBitmapBytes = 4LL << 20;

struct Budget {
  long polls = 0;
};

int abortCheck(void *data) { return ++static_cast<Budget *>(data)->polls > 20000; }

void draw(PDFDoc *doc) {
  unsigned char paper[3] = {255, 255, 255};
  Budget budget;
  RasterOutputDev dev(RGB8, 1, 0, paper, 1, 1, abortCheck, &budget);
  dev.setMaxBitmapBytes(maxBitmapBytes);
  dev.startDoc(doc->getXRef());
  for (int i = 1; i <= std::min(doc->getNumPages(), 2); ++i) {
    if (Page *page = doc->getCatalog()->getPage(i)) {
      budget.polls = 0;
      page->display(&dev, dpi, dpi, 0, 0, 1, 0, 1, 1, 1, abortCheck, &budget);
    }
  }
}

// Two pages; page 1 draws the input as one stream or split in two, page 2
// shares the last of them or has its own; a form (6) and an image (7).
std::string document(const std::string &content, uint8_t choices, int rotate) {
  const size_t half = content.size() / 2;
  const bool split = choices & 1;
  const std::string first = split ? content.substr(0, half) : content;
  const std::string second = split ? content.substr(half) : "0 0 1 1 re f";
  const std::string contents1 = split ? "[4 0 R 5 0 R]" : "4 0 R";
  const std::string contents2 = (choices & 2) ? (split ? "5 0 R" : "4 0 R") : "8 0 R";
  const std::string res = "/Resources<</XObject<</Fm6 6 0 R/Im7 7 0 R>>>>";
  return zzfuzz::buildFile({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 9 0 R]/Count 2/MediaBox[0 0 200 300]>>",
      "<</Type/Page/Parent 2 0 R/Contents " + contents1 + "/Rotate " + std::to_string(rotate) + res + ">>",
      zzfuzz::streamObj("", first),
      zzfuzz::streamObj("", second),
      zzfuzz::streamObj("/Type/XObject/Subtype/Form/BBox[0 0 50 20]", "0 g 0 0 50 20 re f"),
      zzfuzz::streamObj("/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray",
                        "\x80"),
      zzfuzz::streamObj("", "1 g 0 0 5 5 re f"),
      "<</Type/Page/Parent 2 0 R/Contents " + contents2 + ">>",
  });
}

void placeAndEdit(DiDAZMaker &m, PDFExporter &ex, PDFDoc *doc, uint8_t choices, int extra) {
  const int merge = (choices >> 2) & 1;
  m.AppendXForm(6, 1, 10, 20, 110, 60, "P", merge);
  m.AppendXFormRotated(6, 1, 0, 0, 100, 100, extra, (choices >> 3) & 1, "P", 0);
  const int handle = ex.StreamEncoder_CreateImageStream(1, 1, 8, 0, nullptr, nullptr, 0, 0, 0);
  unsigned char gray = 0x40;
  ex.StreamEncoder_PutData(handle, &gray, 1);
  m.AppendImage(handle, 1, 5, 5, 5, 50, "Q", 0);

  GString piece;
  const int count = m.GetMarkedContentPiece(1, "P", "Fm6", &piece, 0);
  double box[4];
  if (count > 0) {
    m.GetMarkedContentPieceBBox(1, "P", "Fm6", box, box + 1, box + 2, box + 3, count - 1);
    m.SetMarkedContentPieceBBox(1, "P", "Fm6", 0, 0, 40, 40, 0);
    m.ReplaceMarkedContentPiece(1, "P", "Fm6", &piece, count - 1);
  }
  if (GList *names = m.GetMarkedContentsFromPage(1, "Q", nullptr)) {
    for (int i = 0; i < names->getLength(); ++i) delete static_cast<GString *>(names->get(i));
    delete names;
  }
  // The input's own tagged pieces, through the exporter on the page.
  Ref *r = doc->getCatalog()->getPageRef(1);
  if (XPDObj *rec = r ? m.GetWriter()->TouchObject(r->num, r->gen) : nullptr) {
    if (rec->GetObj() && rec->GetObj()->isDict()) {
      Dict *d = rec->GetObj()->getDict();
      ex.GetMarkedContentPiece(1, d, "X", "Im7", nullptr, -1);
      ex.DeleteMarkedContentFromPage(1, d, "X", (choices & 16) ? "Im7" : nullptr, (choices >> 5) & 1);
    }
  }
  m.DeleteMarkedContentFromPage(1, "P", nullptr, (choices & 64) ? "Fm6" : nullptr);
  if (choices & 128) m.RemoveXObj(7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (size < 2) return 0;
  const uint8_t choices = data[0];
  const int rotate = 90 * (data[1] & 3);
  const int extra = (int)(int8_t)data[1] * 15;
  const std::string bytes = document(std::string((const char *)data + 2, size - 2), choices, rotate);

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
    placeAndEdit(m, ex, doc.get(), choices, extra);
    draw(doc.get());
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
