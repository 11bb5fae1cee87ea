/*
 * Builds PDF files from lists of pages, opens them through an engine object and turns what comes
 * back into plain values a test can compare. Bytes from documentOf go to Engine::open, which
 * writes them to the private folder first. The helpers for strings and streams also free what the
 * engine handed over.
 */
#include "FacadeTestUtil.h"

#include <cstring>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "raster/RasterBitmap.h"
#include "render/RasterOutputDev.h"
#include "util/GString.h"

namespace facadetest {

// Page i becomes object 3 + i with its contents in 100 + i, replacing objects the caller gave
// those numbers. From 98 pages on the two ranges meet.
std::string documentOf(const std::vector<PageSpec> &pages, const std::map<int, std::string> &objects) {
  std::map<int, std::string> all = objects;
  for (size_t i = 0; i < pages.size(); ++i) {
    int num = 3 + (int)i, contents = 100 + (int)i;
    all[num] = "<< /Type /Page /Parent 2 0 R /MediaBox " + pages[i].mediaBox + " /Contents " +
               std::to_string(contents) + " 0 R " + pages[i].entries + " >>";
    all[contents] = zztest::PdfBuilder::streamBody("", pages[i].content);
  }
  return zztest::PdfBuilder::documentWith((int)pages.size(), "", all);
}

Engine::Engine() { lib = std::make_unique<DiDAZZezevo_lib>(params.dir().path().c_str(), nullptr, nullptr); }

// The engine goes first, while its parameters and folder still exist.
Engine::~Engine() { lib.reset(); }

int Engine::open(const std::string &bytes, const char *password, const std::string &name) {
  file = params.dir().write(name, bytes);
  // The one password is tried as both owner's and user's.
  return lib->Open(file.c_str(), password, password, nullptr, nullptr, 24, true, 0, 0);
}

std::string takenStream(DiDAZZezevo_lib &lib, int handle) {
  std::string out;
  unsigned char buf[256];
  int n;
  while ((n = lib.Stream_GetData(handle, buf, (int)sizeof buf)) > 0) out.append((const char *)buf, (size_t)n);
  lib.Stream_Delete(handle);
  return out;
}

std::string takenText(GString *s) {
  std::unique_ptr<GString> owned(s);
  // The explicit length keeps zero bytes, which UTF-16 text can hold.
  return owned ? std::string(owned->getCString(), (size_t)owned->getLength()) : "<null>";
}

Picture directRender(PDFDoc *doc, int page, double zoom, int annotMode) {
  unsigned char paper[3] = {255, 255, 255};
  RasterOutputDev dev(RGB8, 1, 0, paper, 1, 1);
  dev.startDoc(doc->getXRef());
  // Zoom 100 gives 72 dpi, one pixel a point; zoom 10 gives 7.2.
  double dpi = zoom * 72 / 100;
  doc->getCatalog()->getPage(page)->display(&dev, dpi, dpi, 0, 0, 1, 0, 1, annotMode, -1, nullptr, nullptr);
  RasterBitmap *b = dev.getBitmap();
  Picture out(b->getWidth(), b->getHeight(), 24);
  for (int y = 0; y < b->getHeight(); ++y)
    std::memcpy(out.bytes.data() + (size_t)y * out.rowBytes, b->row(y), (size_t)out.rowBytes);
  return out;
}

std::unique_ptr<PDFDoc> saveAndReopen(Engine &e) {
  EXPECT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string bytes = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(bytes));
  return wtest::openBytes(bytes);
}

std::vector<std::vector<int>> fieldWidgets(DiDAZZezevo_lib &e) {
  DiDAZFormManager *forms = e.GetFormManager();
  std::vector<std::vector<int>> out;
  // Without a form manager the loop doesn't start and the list is empty.
  for (int i = 0; forms && i < forms->Field_GetNumFields(); ++i) {
    std::vector<int> nums;
    for (int k = 0; k < forms->Field_GetNumAnnots(i); ++k) {
      nums.push_back(forms->Field_GetAnnotRef(i, k));
      EXPECT_GT(forms->Field_GetAnnotPage(i, k), 0);
    }
    out.push_back(nums);
  }
  return out;
}

} // namespace facadetest
