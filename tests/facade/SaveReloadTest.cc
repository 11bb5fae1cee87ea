// Saving into the open file and to another name, reverting, reloading,
// refreshing after page operations and emptying caches after edits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/CPageImageFileCache.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextPDF.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

std::string annotatedDoc() {
  PageSpec page{facadetest::colouredContent};
  page.entries = "/Annots [20 0 R 21 0 R]";
  std::string square = "<< /Type /Annot /Subtype /Square /Rect [100 100 300 250] /C [1 0 0] /F 4 >>";
  std::string link = "<< /Type /Annot /Subtype /Link /Rect [400 600 500 650] /Border [0 0 0] >>";
  return facadetest::documentOf({page, PageSpec{""}}, {{20, square}, {21, link}});
}

// Edits the document information through the exporter, as the façade's
// document operations do.
void setInfo(DiDAZZezevo_lib &e, const char *key, const char *value) {
  e.LockDoc();
  GString v(value);
  e.GetExporter()->SetDocInfo(key, &v);
  e.UnlockDoc();
}

TEST(EngineSave, TwoSavesLeaveOneUpdate) {
  Engine e;
  std::string original = annotatedDoc();
  ASSERT_EQ(1, e.open(original));
  EXPECT_TRUE(e->IsDocWritable());
  EXPECT_FALSE(e->IsDocModified());
  setInfo(*e, "Title", "First change");
  EXPECT_TRUE(e->IsDocModified());
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  setInfo(*e, "Author", "Second change");
  ASSERT_EQ(1, e->SaveAs(e.path().c_str(), 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  ASSERT_EQ(original, saved.substr(0, original.size()));
  std::string update = saved.substr(original.size());
  EXPECT_EQ(1, wtest::occurrences(update, "startxref"));
  EXPECT_NE(std::string::npos, update.find("First change"));
  EXPECT_NE(std::string::npos, update.find("Second change"));
  EXPECT_EQ("", wtest::qpdfCheck(saved));

  // To another name: the open file stays as it is.
  setInfo(*e, "Subject", "Third");
  std::string other = e.dir().file("other.pdf");
  ASSERT_EQ(1, e->SaveAs(other.c_str(), 0, nullptr));
  EXPECT_EQ(saved, zztest::TempDir::read(e.path()));
  std::string copy = zztest::TempDir::read(other);
  EXPECT_NE(std::string::npos, copy.find("Third"));
  std::unique_ptr<PDFDoc> reopened = wtest::openBytes(copy);
  ASSERT_TRUE(reopened && reopened->isOk());
}

TEST(EngineSave, RevertGivesTheOriginalBytes) {
  Engine e;
  std::string original = annotatedDoc();
  ASSERT_EQ(1, e.open(original));
  // Right after opening: nothing to cut, the changes in memory go.
  setInfo(*e, "Title", "Dropped");
  EXPECT_EQ(1, e->Revert(nullptr));
  EXPECT_FALSE(e->IsDocModified());
  EXPECT_EQ(original, zztest::TempDir::read(e.path()));

  setInfo(*e, "Title", "Saved then reverted");
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  EXPECT_NE(original, zztest::TempDir::read(e.path()));
  std::string elsewhere = e.dir().file("as-opened.pdf");
  EXPECT_EQ(1, e->Revert(elsewhere.c_str()));
  EXPECT_EQ(original, zztest::TempDir::read(elsewhere));
  EXPECT_EQ(1, e->Revert(nullptr));
  EXPECT_EQ(original, zztest::TempDir::read(e.path()));
  EXPECT_TRUE(e->IsOpened());
  EXPECT_FALSE(e->IsDocModified());
  EXPECT_EQ(2, e->GetNumPages());
}

TEST(EngineSave, ReloadAfterSaveMakesANewBase) {
  Engine e;
  std::string original = annotatedDoc();
  ASSERT_EQ(1, e.open(original));
  EXPECT_FALSE(e->Reload(0, 1)); // nothing to discard
  setInfo(*e, "Title", "Kept");
  ASSERT_TRUE(e->Reload(1, 1));
  EXPECT_TRUE(e->IsOpened());
  EXPECT_FALSE(e->IsDocModified());
  std::string first = zztest::TempDir::read(e.path());
  setInfo(*e, "Author", "Later");
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string second = zztest::TempDir::read(e.path());
  // The second update follows the first instead of replacing it.
  ASSERT_EQ(first, second.substr(0, first.size()));
  EXPECT_EQ(3, wtest::occurrences(second, "startxref"));
  EXPECT_EQ("", wtest::qpdfCheck(second));
  // Reload without saving drops what was not saved.
  setInfo(*e, "Subject", "Dropped");
  ASSERT_TRUE(e->Reload(0, 1));
  EXPECT_FALSE(e->IsDocModified());
  facadetest::Picture pic(61, 79, 24);
  EXPECT_EQ(1, e->RenderPage(1, 10, pic.data(), pic.rowBytes, 61, 79, 1, 0, nullptr, nullptr, 0, 0));
}

// A document whose file no longer reads leaves the object Failed.
TEST(EngineSave, ReloadThatFailsLeavesTheObjectFailed) {
  Engine e;
  ASSERT_EQ(1, e.open(annotatedDoc()));
  setInfo(*e, "Title", "Pending");
  {
    // Same file, new bytes: no cross-reference data anywhere.
    FILE *f = fopen(e.path().c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    std::string junk(zztest::TempDir::read(e.path()).size(), 'x');
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
  }
  EXPECT_FALSE(e->Reload(0, 1));
  EXPECT_FALSE(e->IsOpened());
  EXPECT_NE(0, e->GetErrorCode());
  EXPECT_EQ(0, e->GetNumPages());
  facadetest::Picture pic(61, 79, 24);
  EXPECT_EQ(0, e->RenderPage(1, 10, pic.data(), pic.rowBytes, 61, 79, 1, 0, nullptr, nullptr, 0, 0));
  e->Close();
  EXPECT_EQ(0, e->GetErrorCode());
}

TEST(EngineSave, NotWritableStreamIsNotSaved) {
  Engine main;
  ASSERT_EQ(1, main.open(annotatedDoc()));
  Engine copy;
  ASSERT_EQ(1, copy->OpenStreamCopy(&*main, nullptr, 24, true));
  // Its stream is its own pending stream: writable into that stream.
  EXPECT_TRUE(copy->IsDocWritable());
  EXPECT_FALSE(copy->IsDocModified());
}

//------------------------------------------------------------------------
// refreshing
//------------------------------------------------------------------------

TEST(EngineRefresh, AnnotRefreshAllByKind) {
  Engine e;
  ASSERT_EQ(1, e.open(annotatedDoc()));
  CPageImageFileCache *cache = e->GetRenderer()->GetPageImageCache();
  unsigned char px[12] = {0};
  auto fill = [&] {
    cache->Clear();
    for (const char *k :
         {"A24-1-100.000-0.000-0.000-612.000-792.000-0-1", "24-1-100.000-0.000-0.000-612.000-792.000-0-1",
          "A24-2-100.000-0.000-0.000-612.000-792.000-0-1", "24-2-100.000-0.000-0.000-612.000-792.000-0-1"}) {
      cache->Add(k, px, 2, 2, 6, 24, 1);
    }
  };
  struct Case {
    int kind;
    int left; // entries left of the four
  } cases[] = {{invalidatePage, 2}, {invalidateAnnots, 3}, {invalidateOverlay, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    fill();
    e->GetAnnotManager()->AddInvalidateInfo(1, c.kind, 0, 0, 0, 0);
    EXPECT_EQ(1, e->Annot_RefreshAll());
    EXPECT_EQ(c.left, cache->GetKeys("", nullptr));
    EXPECT_EQ(0, e->GetAnnotManager()->GetInvalidateInfoCount());
  }
  EXPECT_EQ(0, e->Annot_RefreshAll());
}

// An edit through the annotation manager, then the refresh: the page's
// finished picture goes, its annotation-free layer stays.
TEST(EngineRefresh, EditThenRefreshRedrawsOnlyAnnotations) {
  Engine e;
  ASSERT_EQ(1, e.open(annotatedDoc()));
  facadetest::Picture pic(612, 792, 24);
  ASSERT_EQ(1, e->RenderPage(1, 100, pic.data(), pic.rowBytes, 612, 792, 1, 0, nullptr, nullptr, 1, 0));
  CPageImageFileCache *cache = e->GetRenderer()->GetPageImageCache();
  EXPECT_EQ(1, cache->GetKeys("A24-1-", nullptr));
  EXPECT_EQ(1, cache->GetKeys("24-1-", nullptr));
  DiDAZAnnotManager *m = e->GetAnnotManager();
  ASSERT_EQ(2, m->LockAnnotsInPage(1));
  ASSERT_EQ(1, m->Move(0, 10, 10));
  m->UnlockAnnotsInPage();
  EXPECT_GE(e->Annot_RefreshAll(), 1);
  EXPECT_EQ(0, cache->GetKeys("A24-1-", nullptr));
  EXPECT_EQ(1, cache->GetKeys("24-1-", nullptr));
  ASSERT_EQ(1, e->RenderPage(1, 100, pic.data(), pic.rowBytes, 612, 792, 1, 0, nullptr, nullptr, 1, 0));
}

TEST(EngineRefresh, RefreshPagesLeavesNoFreedArticles) {
  std::map<int, std::string> objects = {
      {30, "<< /T 31 0 R /N 30 0 R /V 30 0 R /P 3 0 R /R [0 0 100 100] >>"},
      {31, "<< /I << /Title (Story) >> /F 30 0 R >>"},
  };
  std::string bytes =
      zztest::PdfBuilder::documentWith(1, "/Threads [31 0 R]",
                                       {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /B [30 0 R] >>"},
                                        {30, objects[30]},
                                        {31, objects[31]}});
  Engine e;
  ASSERT_EQ(1, e.open(bytes));
  ASSERT_NE(nullptr, e->GetTextCache()->getArticles());
  EXPECT_EQ(1, e->RefreshPages());
  EXPECT_EQ(nullptr, e->GetTextCache()->getArticles());
  // The text of the page is read again without the articles.
  CTextPageCacheEntry *entry = e->GetTextCache()->LockTextInPage(1, true, true, false);
  e->GetTextCache()->UnlockTextInPage(1, entry);
}

} // namespace
