// Page operations of the engine object: the page tree changed and the
// object's state after (reload or refresh, saved view crops, page marks),
// pages written elsewhere, and punched areas gone from drawings and text,
// cached ones included.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "Geometry/TFRect.h"
#include "MemStreams.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "textout/TextPDF.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

// Pages told apart by their widths: 100, 200, ... (height 800).
// Page rotated (when given) is turned by 90.
std::string widthsDoc(int pages, int rotated = 0) {
  std::vector<PageSpec> specs;
  for (int i = 1; i <= pages; ++i) {
    specs.push_back({"", "[0 0 " + std::to_string(100 * i) + " 800]", i == rotated ? "/Rotate 90" : ""});
  }
  return facadetest::documentOf(specs);
}

std::vector<int> widths(DiDAZZezevo_lib &e) {
  std::vector<int> out;
  for (int i = 1; i <= e.GetNumPages(); ++i) out.push_back((int)e.GetMediaWidth(i));
  return out;
}

// Integer pairs in a list's item slots, as the page editor reads ranges.
struct Ranges {
  explicit Ranges(std::vector<int> numbers) {
    for (int n : numbers) list.append((void *)(intptr_t)n);
  }
  GList list;
};

TEST(PageOps, TreeChangesWithReloadAndRefresh) {
  Engine e;
  ASSERT_EQ(1, e.open(widthsDoc(3, 3)));
  const std::string original = zztest::TempDir::read(e.path());
  struct Step {
    const char *what;
    int (*run)(DiDAZZezevo_lib &, int reload);
    int reload;
    bool changes;
    std::vector<int> after;
  } steps[] = {
      {"move onto itself", [](DiDAZZezevo_lib &l, int r) { return l.MovePage(3, 2, r); }, 1, false, {100, 200, 300}},
      {"move 3 first", [](DiDAZZezevo_lib &l, int r) { return l.MovePage(3, 0, r); }, 1, true, {300, 100, 200}},
      {"insert first",
       [](DiDAZZezevo_lib &l, int r) { return l.InsertEmptyPage(0, "InsertedPage", r); },
       0,
       true,
       {300, 300, 100, 200}},
      {"duplicate 3 last",
       [](DiDAZZezevo_lib &l, int r) { return l.DuplicatePage(3, 9, r); },
       1,
       true,
       {300, 300, 100, 200, 100}},
      {"remove 2", [](DiDAZZezevo_lib &l, int r) { return l.RemovePage(2, r); }, 0, true, {300, 100, 200, 100}},
      {"insert beyond",
       [](DiDAZZezevo_lib &l, int r) { return l.InsertEmptyPage(99, "Tail", r); },
       1,
       true,
       {300, 100, 200, 100, 100}},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    const int result = s.run(*e, s.reload);
    EXPECT_EQ(s.changes, result > 0) << result;
    EXPECT_EQ(s.after, widths(*e));
  }
  // The page moved first was turned: the page inserted before it took its
  // rotation and stayed first when the moved page went; both marks sit on
  // their pages.
  EXPECT_EQ(90, e->GetRotationAngle(1));
  EXPECT_EQ(0, e->GetRotationAngle(2));
  EXPECT_EQ(1, e->CheckPageTag(1, "InsertedPage"));
  EXPECT_EQ(0, e->CheckPageTag(2, "InsertedPage"));
  EXPECT_EQ(1, e->CheckPageTag(5, "Tail"));
  EXPECT_EQ(0, e->CheckPageTag(0, "Tail"));

  // The reloads saved into the file, the refreshes only in memory until a
  // save.
  std::string saved = zztest::TempDir::read(e.path());
  ASSERT_EQ(original, saved.substr(0, original.size()));
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(5, doc->getNumPages());
  EXPECT_EQ(90, doc->getCatalog()->getPage(1)->getRotate());
}

TEST(PageOps, RefusedChangesRunNoAfterStep) {
  Engine e;
  ASSERT_EQ(1, e.open(widthsDoc(1)));
  const std::string original = zztest::TempDir::read(e.path());
  facadetest::Picture pic(100, 800, 24);
  ASSERT_EQ(1, e->RenderPage(1, 100, pic.data(), pic.rowBytes, 100, 800, 1, 0, nullptr, nullptr, 0, 0));
  // The only page stays; nothing is reloaded, refreshed or saved.
  EXPECT_EQ(0, e->RemovePage(0, 1));
  EXPECT_EQ(0, e->RemovePage(1, 0));
  EXPECT_TRUE(e->LookupRenderedPage(1, 100, 0));
  EXPECT_FALSE(e->IsDocModified());
  EXPECT_EQ(original, zztest::TempDir::read(e.path()));
  EXPECT_EQ(1, e->GetNumPages());
}

TEST(PageOps, AFailedReloadIsAFailure) {
  // Over a memory stream the save before the reload cannot be written.
  Engine e;
  ASSERT_EQ(1, e->SetStream(zztest::memStream(widthsDoc(3))));
  ASSERT_EQ(1, e->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ(0, e->RemovePage(2, 1));
  // The change stays in memory, and what hangs on the pages followed it.
  EXPECT_EQ((std::vector<int>{100, 300}), widths(*e));
  EXPECT_TRUE(e->IsOpened());
  EXPECT_EQ(0, e->InsertEmptyPage(0, nullptr, 1));
  EXPECT_GT(e->InsertEmptyPage(0, nullptr, 0), 0);
  EXPECT_EQ((std::vector<int>{100, 100, 100, 300}), widths(*e));
}

TEST(PageOps, SavedViewCropsFollowTheirPages) {
  Engine e;
  ASSERT_EQ(1, e.open(widthsDoc(4)));
  ASSERT_EQ(1, e->SetCrop(2, 0, 0, 50, 50));
  // Each page's saved box is its own: the page's media box here.
  auto expectFollowing = [&e]() {
    for (int i = 1; i <= e->GetNumPages(); ++i) EXPECT_DOUBLE_EQ(e->GetMediaWidth(i), e->GetOrignWidth(i)) << i;
  };
  ASSERT_GT(e->InsertEmptyPage(0, nullptr, 0), 0);
  EXPECT_EQ((std::vector<int>{100, 100, 200, 300, 400}), widths(*e));
  expectFollowing();
  EXPECT_TRUE(e->IsCrop(3));
  ASSERT_GT(e->MovePage(3, 0, 0), 0);
  EXPECT_EQ((std::vector<int>{200, 100, 100, 300, 400}), widths(*e));
  expectFollowing();
  ASSERT_GT(e->DuplicatePage(4, 5, 0), 0);
  EXPECT_EQ((std::vector<int>{200, 100, 100, 300, 400, 300}), widths(*e));
  expectFollowing();
  ASSERT_GT(e->RemovePage(1, 1), 0);
  EXPECT_EQ((std::vector<int>{100, 100, 300, 400, 300}), widths(*e));
  expectFollowing();
  std::string other = e.dir().write("other.pdf", widthsDoc(2));
  Ranges second({2, 2});
  ASSERT_GT(e->ImportPages(1, other.c_str(), &second.list, 0, 0, 0), 0);
  EXPECT_EQ((std::vector<int>{100, 200, 100, 300, 400, 300}), widths(*e));
  expectFollowing();
  // Releasing the view crop gives every page its own box back.
  ASSERT_EQ(1, e->ReleaseCrop(0));
  for (int i = 1; i <= e->GetNumPages(); ++i) EXPECT_DOUBLE_EQ(e->GetMediaWidth(i), e->GetCorpWidth(i)) << i;
}

TEST(PageOps, ExportToAStreamHandleAndMerge) {
  Engine e;
  ASSERT_EQ(1, e.open(widthsDoc(3)));
  Ranges one({1});
  EXPECT_EQ(0, e->ExportPages(&one.list, nullptr, 0, 0));
  Ranges ranges({3, 3, 1, 1});
  const int handle = e->ExportPages(&ranges.list, nullptr, 1, 1);
  ASSERT_GE(handle, firstExporterHandle);
  PDFExporter *ex = e->GetExporter();
  std::string bytes(ex->Stream_GetLength(handle), '\0');
  ASSERT_GT(bytes.size(), 0u);
  ASSERT_EQ((int)bytes.size(), ex->Stream_GetData(handle, (unsigned char *)bytes.data(), (int)bytes.size()));
  EXPECT_EQ(1, ex->Stream_Delete(handle));
  EXPECT_EQ(0, bytes.compare(0, 5, "%PDF-"));
  EXPECT_EQ("", wtest::qpdfCheck(bytes));
  std::unique_ptr<PDFDoc> exported = wtest::openBytes(bytes);
  ASSERT_TRUE(exported->isOk());
  ASSERT_EQ(2, exported->getNumPages());
  EXPECT_DOUBLE_EQ(300, exported->getCatalog()->getPage(1)->getMediaBox()->x2);
  EXPECT_DOUBLE_EQ(100, exported->getCatalog()->getPage(2)->getMediaBox()->x2);
  // To a file, leaving the open document as it was.
  std::string file = e.dir().file("exported.pdf");
  EXPECT_EQ(1, e->ExportPages(&ranges.list, file.c_str(), 0, 0));
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(file)));
  EXPECT_FALSE(e->IsDocModified());

  GList empty;
  std::string merged = e.dir().file("merged.pdf");
  EXPECT_EQ(makerErrBadArgs, e->MergeDocuments(&empty, nullptr, merged.c_str()));
  EXPECT_EQ(makerErrBadArgs, e->MergeDocuments(nullptr, nullptr, merged.c_str()));
  GString a(e.path().c_str()), b(file.c_str());
  GList files;
  files.append(&a);
  files.append(&b);
  EXPECT_EQ(makerErrBadArgs, e->MergeDocuments(&files, nullptr, nullptr));
  ASSERT_EQ(0, e->MergeDocuments(&files, "root", merged.c_str()));
  std::string mergedBytes = zztest::TempDir::read(merged);
  EXPECT_EQ("", wtest::qpdfCheck(mergedBytes));
  EXPECT_EQ(5, wtest::openBytes(mergedBytes)->getNumPages());
}

TEST(PageOps, ScrapOfThisOrAnotherFile) {
  Engine e;
  ASSERT_EQ(1, e.open(widthsDoc(2)));
  const std::string other = e.dir().write("other.pdf", widthsDoc(3));
  struct Case {
    const char *source;
    int page;
    double width; // of the scrap's page: the region widened by the margin
  } cases[] = {{nullptr, 2, 60}, {other.c_str(), 3, 60}, {other.c_str(), 9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    CPDFRect region{20, 20, 70, 70};
    GList boxes;
    boxes.append(&region);
    const std::string out = e.dir().file("scrap" + std::to_string(c.page) + ".pdf");
    const int result =
        e->Scrap(c.source, nullptr, c.page, &boxes, out.c_str(), 0, 1, 0, 5, 0, nullptr, nullptr, -1, -1, -1, "piece");
    if (c.width == 0) {
      EXPECT_EQ(0, result);
      continue;
    }
    ASSERT_GT(result, 0);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ("", wtest::qpdfCheck(bytes));
    std::unique_ptr<PDFDoc> doc = wtest::openBytes(bytes);
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(1, doc->getNumPages());
    PDFRectangle *crop = doc->getCatalog()->getPage(1)->getCropBox();
    EXPECT_DOUBLE_EQ(c.width, crop->x2 - crop->x1);
  }
  EXPECT_FALSE(e->IsDocModified());
}

TEST(PageOps, CreateMaker) {
  Engine e;
  // Over this object's exporter, which has no document yet.
  std::unique_ptr<DiDAZMaker> over(e->CreateMaker(0));
  ASSERT_NE(nullptr, over);
  EXPECT_EQ(nullptr, over->GetDoc());
  std::unique_ptr<DiDAZMaker> own(e->CreateMaker(1));
  ASSERT_NE(nullptr, own);
  ASSERT_NE(0, own->OpenEmpty(0, nullptr));
  std::string out = e.dir().file("blank.pdf");
  EXPECT_EQ(1, own->Save(out.c_str()));
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(out)));
}

// Black text and a red square on page 1; a Redact annotation over the
// square on page 2, whose content is the same.
std::string punchDoc() {
  const std::string content = "BT /F1 40 Tf 100 600 Td (SECRET) Tj ET 1 0 0 rg 100 100 200 200 re f";
  const std::string font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  PageSpec second{content, "[0 0 612 792]", font + " /Annots [20 0 R]"};
  return facadetest::documentOf(
      {PageSpec{content, "[0 0 612 792]", font}, second},
      {{20, "<< /Type /Annot /Subtype /Redact /Rect [90 90 310 310] /QuadPoints [90 310 310 310 90 90 310 90] >>"}});
}

int wordsOn(DiDAZZezevo_lib &e, int page) { return e.GetTextCache()->GetWordCount(page); }

bool redAt(DiDAZZezevo_lib &e, int page, int x, int y) {
  facadetest::Picture pic(612, 792, 24);
  if (e.RenderPage(page, 100, pic.data(), pic.rowBytes, 612, 792, 1, 0, nullptr, nullptr, 0, 0) != 1) return false;
  const unsigned char *p = pic.at(x, y, 3);
  return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

TEST(PageOps, PunchedAreasLeaveCachedDrawingsAndText) {
  Engine e;
  ASSERT_EQ(1, e.open(punchDoc()));
  // Drawn and read once, so that both sit in the caches.
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(redAt(*e, page, 200, 792 - 200));
    ASSERT_TRUE(e->LookupRenderedPage(page, 100, 0));
    ASSERT_EQ(1, wordsOn(*e, page));
  }

  // Boxes over the text and the square; no annotation meets them, and the
  // removal's result is the operation's.
  GList boxes;
  CPDFRect text{90, 590, 400, 650}, square{90, 90, 310, 310};
  boxes.append(&text);
  boxes.append(&square);
  EXPECT_EQ(1, e->PunchPageWithBoxes(1, &boxes, -1, -1, -1, 1, 0, 0, 0));
  EXPECT_FALSE(e->LookupRenderedPage(1, 100, 0));
  EXPECT_FALSE(e->LookupRenderedPage(2, 100, 0));
  EXPECT_EQ(0, wordsOn(*e, 1));
  EXPECT_FALSE(redAt(*e, 1, 200, 792 - 200));

  // Under the page's Redact annotation: the square goes, the annotation is
  // drawn into the page and leaves the list; the text stays.
  ASSERT_TRUE(redAt(*e, 2, 200, 792 - 200));
  EXPECT_GT(e->PunchPageWithExclusionAnnots(2, nullptr, 1, 0, 0), 0);
  EXPECT_FALSE(e->LookupRenderedPage(2, 100, 0));
  EXPECT_FALSE(redAt(*e, 2, 200, 792 - 200));
  EXPECT_EQ(1, wordsOn(*e, 2));

  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  EXPECT_EQ(std::string::npos, saved.find("SECRET"));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  ASSERT_TRUE(doc->isOk());
  Object annots;
  doc->getCatalog()->getPage(2)->getAnnots()->fetch(doc->getXRef(), &annots);
  EXPECT_TRUE(!annots.isArray() || annots.arrayGetLength() == 0);
}

TEST(PageOps, NothingWithoutADocument) {
  Engine e;
  GList boxes;
  EXPECT_EQ(0, e->RemovePage(1, 1));
  EXPECT_EQ(0, e->InsertEmptyPage(0, "M", 1));
  EXPECT_EQ(0, e->CheckPageTag(1, "M"));
  EXPECT_EQ(0, e->MovePage(1, 2, 0));
  EXPECT_EQ(0, e->DuplicatePage(1, 1, 0));
  EXPECT_EQ(0, e->PunchPageWithBoxes(1, &boxes, 0, 0, 0, 1, 0, 0, 0));
  EXPECT_EQ(0, e->PunchPageWithExclusionAnnots(1, nullptr, 1, 0, 0));
}

} // namespace
