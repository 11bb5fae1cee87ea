// A view crop changes how pages are shown and nothing else: edits, page
// changes, copies and saves made while one is on keep to the crop boxes the
// file holds, and the view is still shown after each of them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"

namespace {

using facadetest::Engine;

// Three pages, told apart by their widths:
// A 100 x 800 without any crop box;
// B 200 x 800 inheriting /CropBox [10 10 190 790] from its page-tree node;
// C 300 x 800 with its own /CropBox [20 20 280 780] and a red square at
// 100 100 (50 x 50).
std::string threePages() {
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R 10 0 R 5 0 R] /Count 3 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 800] /Contents 20 0 R >>", 3);
  b.addObject("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /CropBox [10 10 190 790] >>", 10);
  b.addObject("<< /Type /Page /Parent 10 0 R /MediaBox [0 0 200 800] /Contents 20 0 R >>", 4);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /CropBox [20 20 280 780] /Contents 21 0 R >>", 5);
  b.addObject(zztest::PdfBuilder::streamBody("", ""), 20);
  b.addObject(zztest::PdfBuilder::streamBody("", "1 0 0 rg 100 100 50 50 re f"), 21);
  return b.finishClassic("/Root 1 0 R");
}

// The view crop every page is shown with.
constexpr double viewWidth = 50, viewHeight = 60;

struct Box {
  double x1, y1, x2, y2;
};

// What a page of the saved file holds.
struct FilePage {
  double mediaWidth;
  bool cropped;
  Box crop;
};

const FilePage pageA{100, false, {0, 0, 100, 800}};
const FilePage pageB{200, true, {10, 10, 190, 790}};
const FilePage pageC{300, true, {20, 20, 280, 780}};

// The engine's document saved into its file when it has changes (a reload
// saved it already), checked by qpdf and read again.
std::unique_ptr<PDFDoc> savedDoc(Engine &e) {
  if (e->IsDocModified()) EXPECT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  const std::string bytes = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(bytes));
  return wtest::openBytes(bytes);
}

void expectFilePages(PDFDoc *doc, const std::vector<FilePage> &want) {
  ASSERT_TRUE(doc && doc->isOk());
  ASSERT_EQ((int)want.size(), doc->getNumPages());
  for (int i = 1; i <= (int)want.size(); ++i) {
    SCOPED_TRACE(i);
    Page *p = doc->getCatalog()->getPage(i);
    const FilePage &w = want[i - 1];
    EXPECT_DOUBLE_EQ(w.mediaWidth, p->getMediaBox()->x2 - p->getMediaBox()->x1);
    EXPECT_EQ(w.cropped, p->isCropped() != 0);
    const PDFRectangle *c = p->getCropBox();
    EXPECT_DOUBLE_EQ(w.crop.x1, c->x1);
    EXPECT_DOUBLE_EQ(w.crop.y1, c->y1);
    EXPECT_DOUBLE_EQ(w.crop.x2, c->x2);
    EXPECT_DOUBLE_EQ(w.crop.y2, c->y2);
  }
}

// The colour of a page point in a 72 dpi drawing of the page; empty when
// the point lies outside the drawing.
std::vector<int> colourAt(PDFDoc *doc, int page, double x, double y) {
  const PDFRectangle c = *doc->getCatalog()->getPage(page)->getCropBox();
  facadetest::Picture pic = facadetest::directRender(doc, page, 100, -1);
  const int px = (int)(x - c.x1), py = (int)(c.y2 - y);
  if (px < 0 || py < 0 || px >= pic.width || py >= pic.height) return {};
  const unsigned char *p = pic.at(px, py, 3);
  return {p[0], p[1], p[2]};
}

const std::vector<int> red{255, 0, 0};

TEST(ViewCrop, OperationsKeepTheFilesCropBoxesAndTheView) {
  GList clipBoxes;
  CPDFRect clipBox{30, 30, 200, 300};
  clipBoxes.append(&clipBox);
  struct Case {
    const char *what;
    std::function<int(DiDAZZezevo_lib &)> run;
    std::vector<FilePage> saved;
    // GetCorpWidth of each page after: the view's width, or the page's own
    // crop width for pages that came without a view.
    std::vector<double> shown;
  } cases[] = {
      {"save only", [](DiDAZZezevo_lib &) { return 1; }, {pageA, pageB, pageC}, {50, 50, 50}},
      {"insert after an inherited crop box",
       [](DiDAZZezevo_lib &l) { return l.InsertEmptyPage(2, nullptr, 0); },
       {pageA, pageB, pageB, pageC},
       {50, 50, 180, 50}},
      {"insert first, reloading",
       [](DiDAZZezevo_lib &l) { return l.InsertEmptyPage(0, nullptr, 1); },
       {{100, true, {0, 0, 100, 800}}, pageA, pageB, pageC},
       {100, 50, 50, 50}},
      {"move a page with an inherited crop box",
       [](DiDAZZezevo_lib &l) { return l.MovePage(2, 0, 0); },
       {pageB, pageA, pageC},
       {50, 50, 50}},
      {"move a page without a crop box",
       [](DiDAZZezevo_lib &l) { return l.MovePage(1, 3, 1); },
       {pageB, pageC, pageA},
       {50, 50, 50}},
      {"duplicate a page with an inherited crop box",
       [](DiDAZZezevo_lib &l) { return l.DuplicatePage(2, 3, 0); },
       {pageA, pageB, pageC, pageB},
       {50, 50, 50, 50}},
      {"remove, reloading", [](DiDAZZezevo_lib &l) { return l.RemovePage(1, 1); }, {pageB, pageC}, {50, 50}},
      {"clip, removing what lies outside",
       [&clipBoxes](DiDAZZezevo_lib &l) { return l.ClipPageWithBoxes(3, &clipBoxes, 0, 1); },
       {pageA, pageB, {170, true, {30, 30, 200, 300}}},
       {50, 50, 50}},
      {"media box of a page without a crop box",
       [](DiDAZZezevo_lib &l) { return l.SetPageMediaBox(1, 0, 0, 90, 700); },
       {{90, false, {0, 0, 90, 700}}, pageB, pageC},
       {50, 50, 50}},
      {"media box of a page with an inherited crop box",
       [](DiDAZZezevo_lib &l) { return l.SetPageMediaBox(2, 0, 0, 150, 700); },
       {pageA, {150, true, {0, 0, 150, 700}}, pageC},
       {50, 50, 50}},
      {"crop box",
       [](DiDAZZezevo_lib &l) { return l.SetPageCropBox(3, 25, 25, 275, 775); },
       {pageA, pageB, {300, true, {25, 25, 275, 775}}},
       {50, 50, 50}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(1, e.open(threePages()));
    ASSERT_EQ(1, e->SetCrop(0, 0, 0, viewWidth, viewHeight));
    EXPECT_GT(c.run(*e), 0);
    ASSERT_EQ((int)c.shown.size(), e->GetNumPages());
    std::unique_ptr<PDFDoc> doc = savedDoc(e);
    expectFilePages(doc.get(), c.saved);
    for (int i = 1; i <= e->GetNumPages(); ++i) {
      SCOPED_TRACE(i);
      // The view is still shown, and no page is cropped by it.
      EXPECT_DOUBLE_EQ(c.shown[i - 1], e->GetCorpWidth(i));
      EXPECT_EQ(c.saved[i - 1].cropped, e->IsPageCropped(i));
    }
    // Without the view the pages show what the file holds.
    ASSERT_EQ(1, e->ReleaseCrop(0));
    for (int i = 1; i <= e->GetNumPages(); ++i) {
      SCOPED_TRACE(i);
      const Box &b = c.saved[i - 1].crop;
      EXPECT_DOUBLE_EQ(b.x2 - b.x1, e->GetCorpWidth(i));
      EXPECT_DOUBLE_EQ(b.y2 - b.y1, e->GetCorpHeight(i));
    }
  }
}

TEST(ViewCrop, ContentOutsideTheViewSurvivesClipsAndPunches) {
  CPDFRect clipBox{30, 30, 200, 300}, punchBox{200, 200, 250, 250};
  struct Case {
    const char *what;
    std::function<int(DiDAZZezevo_lib &, GList *)> run;
    CPDFRect *box;
  } cases[] = {
      {"clip removing what lies outside", [](DiDAZZezevo_lib &l, GList *b) { return l.ClipPageWithBoxes(3, b, 0, 1); },
       &clipBox},
      {"punch clipping out",
       [](DiDAZZezevo_lib &l, GList *b) { return l.PunchPageWithBoxes(3, b, -1, -1, -1, 0, 1, 0, 0); }, &punchBox},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(1, e.open(threePages()));
    ASSERT_EQ(1, e->SetCrop(3, 0, 0, viewWidth, viewHeight));
    GList list;
    list.append(c.box);
    ASSERT_GT(c.run(*e, &list), 0);
    std::unique_ptr<PDFDoc> doc = savedDoc(e);
    ASSERT_TRUE(doc && doc->isOk());
    // The red square lies outside the view, inside the page's own crop box.
    EXPECT_EQ(red, colourAt(doc.get(), 3, 125, 125));
  }
}

TEST(ViewCrop, PagesAreCroppedOnlyByTheirFile) {
  Engine e;
  ASSERT_EQ(1, e.open(threePages()));
  ASSERT_EQ(1, e->SetCrop(0, 0, 0, viewWidth, viewHeight));
  const bool cropped[] = {false, true, true};
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cropped[i - 1], e->IsPageCropped(i));
    EXPECT_TRUE(e->IsCrop(i));
    // Sizes and the displayed rectangle are the view's.
    float x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(1, e->GetCropRect(i, x, y, w, h));
    EXPECT_FLOAT_EQ(viewWidth, w);
    EXPECT_FLOAT_EQ(viewHeight, h);
  }
  // The stored box is the file's, as the setters would write it.
  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  ASSERT_EQ(1, e->GetPageCropBox(2, x1, y1, x2, y2));
  EXPECT_EQ((std::vector<double>{10, 10, 190, 790}), (std::vector<double>{x1, y1, x2, y2}));
  ASSERT_EQ(1, e->GetPageCropBox(1, x1, y1, x2, y2));
  EXPECT_EQ((std::vector<double>{0, 0, 100, 800}), (std::vector<double>{x1, y1, x2, y2}));
  // Releasing one page leaves the others' views on.
  ASSERT_EQ(1, e->ReleaseCrop(2));
  EXPECT_DOUBLE_EQ(180, e->GetCorpWidth(2));
  EXPECT_DOUBLE_EQ(viewWidth, e->GetCorpWidth(3));
  EXPECT_FALSE(e->IsCrop(2));
}

TEST(ViewCrop, ExportedPagesCarryTheFilesBoxes) {
  Engine e;
  ASSERT_EQ(1, e.open(threePages()));
  GList ranges;
  for (int n : {1, 3}) ranges.append((void *)(intptr_t)n);
  // The pages exported without a view crop, then with one.
  auto exported = [&](const char *name) {
    const std::string out = e.dir().path() + "/" + name;
    EXPECT_GT(e->ExportPages(&ranges, out.c_str(), 1, 1), 0);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ("", wtest::qpdfCheck(bytes));
    return wtest::openBytes(bytes);
  };
  std::unique_ptr<PDFDoc> plain = exported("plain.pdf");
  ASSERT_EQ(1, e->SetCrop(0, 0, 0, viewWidth, viewHeight));
  std::unique_ptr<PDFDoc> viewed = exported("viewed.pdf");
  ASSERT_TRUE(plain && plain->isOk());
  std::vector<FilePage> want;
  for (int i = 1; i <= plain->getNumPages(); ++i) {
    Page *p = plain->getCatalog()->getPage(i);
    const PDFRectangle *m = p->getMediaBox(), *c = p->getCropBox();
    want.push_back({m->x2 - m->x1, p->isCropped() != 0, {c->x1, c->y1, c->x2, c->y2}});
  }
  EXPECT_EQ(3u, want.size());
  expectFilePages(viewed.get(), want);
  EXPECT_DOUBLE_EQ(viewWidth, e->GetCorpWidth(1));
}

TEST(ViewCrop, CopiesOfTheDocumentCarryTheFilesBoxes) {
  struct Case {
    const char *what;
    std::function<int(DiDAZZezevo_lib &, const char *)> copy;
    const char *password;
  } cases[] = {
      {"encrypted",
       [](DiDAZZezevo_lib &l, const char *out) { return l.EncryptByPassword(nullptr, out, "u", "o", 1, 1, 1, 1, 4); },
       "u"},
      {"compacted", [](DiDAZZezevo_lib &l, const char *out) { return l.Compact(nullptr, out, 1); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(1, e.open(threePages()));
    ASSERT_EQ(1, e->SetCrop(0, 0, 0, viewWidth, viewHeight));
    const std::string out = e.dir().path() + "/copy.pdf";
    ASSERT_GT(c.copy(*e, out.c_str()), 0);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ("", wtest::qpdfCheck(bytes, c.password ? c.password : ""));
    std::unique_ptr<PDFDoc> doc = wtest::openBytes(bytes, c.password);
    expectFilePages(doc.get(), {pageA, pageB, pageC});
  }
}

TEST(ViewCrop, AReloadShowsTheViewAgain) {
  Engine e;
  ASSERT_EQ(1, e.open(threePages()));
  ASSERT_EQ(1, e->SetCrop(2, 0, 0, viewWidth, viewHeight));
  ASSERT_EQ(1, e->SetPageRotate(1, 90));
  ASSERT_TRUE(e->Reload(1, 1));
  EXPECT_DOUBLE_EQ(viewWidth, e->GetCorpWidth(2));
  EXPECT_TRUE(e->IsCrop(2));
  EXPECT_DOUBLE_EQ(100, e->GetCorpWidth(1));
  EXPECT_TRUE(e->IsPageCropped(2));
  EXPECT_FALSE(e->IsPageCropped(1));
}

// One page 300 x 800 with its own /CropBox [20 20 280 780] holding the
// annotation given.
std::string pageWithAnnot(const std::string &annot) {
  zztest::PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
  b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /CropBox [20 20 280 780] /Annots [10 0 R] "
              "/Contents 20 0 R >>",
              3);
  b.addObject(annot, 10);
  b.addObject(zztest::PdfBuilder::streamBody("", ""), 20);
  return b.finishClassic("/Root 1 0 R");
}

// A typewriter grows along its line up to the page's edge; the appearance
// and the rectangle are saved, so the edge is the file's crop box, never the
// view's.
TEST(ViewCrop, ATypewriterGrowsToTheFilesEdge) {
  const std::string typewriter = "<< /Type /Annot /Subtype /FreeText /Rect [30 400 40 412] /IT /FreeTextTypewriter "
                                 "/DA (/Helv 12 Tf 0 g) /Contents (A) >>";
  const std::wstring text(40, L'W'); // wider than the file's crop box
  // The rectangle after the edit, with and without a view crop.
  auto grown = [&](bool view) {
    Engine e;
    EXPECT_EQ(1, e.open(pageWithAnnot(typewriter)));
    if (view) EXPECT_EQ(1, e->SetCrop(1, 0, 0, viewWidth, viewHeight));
    EXPECT_EQ(1, e->Annot_LockAnnotsInPage(1));
    EXPECT_EQ(1, e->Annot_SetContents(0, text.c_str()));
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EXPECT_EQ(1, e->Annot_GetRect(0, &x1, &y1, &x2, &y2, 0));
    e->Annot_UnlockAnnotsInPage();
    return std::vector<double>{x1, y1, x2, y2};
  };
  const std::vector<double> plain = grown(false), viewed = grown(true);
  // Forty letters do not fit on one line: the box reaches the file's edge.
  EXPECT_GT(plain[2], 200);
  EXPECT_LE(plain[2], 280);
  EXPECT_EQ(plain, viewed);
}

// Whether the annotation layer has something to draw: without an area, in
// the box the page is shown with.
TEST(ViewCrop, AnnotationsToDisplayAreThoseInTheView) {
  struct Case {
    const char *rect;
    int inView, inFile;
  } cases[] = {
      {"[100 100 120 120]", 0, 1},                          // inside the file's box, outside the view
      {"[30 30 40 40]", 1, 1},     {"[51 10 60 20]", 1, 1}, // 1 past the view's edge: within the margin of 2
      {"[53 10 60 20]", 0, 1},                              // 3 past it
      {"[0 790 10 800]", 0, 0},                             // outside both
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rect);
    Engine e;
    ASSERT_EQ(1, e.open(pageWithAnnot(std::string("<< /Type /Annot /Subtype /Square /Rect ") + c.rect + " >>")));
    DiDAZAnnotManager *annots = e->GetAnnotManager();
    ASSERT_NE(nullptr, annots);
    // The list is built by locking the page once.
    ASSERT_EQ(1, e->Annot_LockAnnotsInPage(1));
    e->Annot_UnlockAnnotsInPage();
    ASSERT_EQ(1, e->SetCrop(1, 0, 0, viewWidth, viewHeight));
    EXPECT_EQ(c.inView, annots->HasAnnotsToDisplay(1, nullptr));
    ASSERT_EQ(1, e->ReleaseCrop(0));
    EXPECT_EQ(c.inFile, annots->HasAnnotsToDisplay(1, nullptr));
  }
}

} // namespace
