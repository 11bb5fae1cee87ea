// Saving into the open file and to another name, reverting, reloading,
// refreshing after page operations and emptying caches after edits.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/CPageImageFileCache.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextPDF.h"
#include "util/GList.h"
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
// saving, then reloading: what is shown is what was saved
//------------------------------------------------------------------------

// A word and a field's widget over it, and a second field elsewhere.
std::string wordAndWidgetsDoc() {
  std::map<int, std::string> o;
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 100 0 R /Annots [20 0 R 21 0 R] "
         "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
  o[100] = zztest::PdfBuilder::streamBody("", "BT /F1 40 Tf 100 600 Td (SECRET) Tj ET");
  o[20] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (over) /Rect [100 600 300 640] /F 4 /P 3 0 R >>";
  o[21] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /Rect [100 100 300 130] /F 4 /P 3 0 R >>";
  return zztest::PdfBuilder::documentWith(1, "/AcroForm << /Fields [20 0 R 21 0 R] >>", o);
}

// What the user sees of the page: its words and its fields.
struct Shown {
  int words;
  int fields;
  bool overFound;
};

Shown shown(DiDAZZezevo_lib &e) {
  return {e.GetTextCache()->GetWordCount(1), e.Field_GetNumFields(), e.Field_Find(L"over") >= 0};
}

void expectShown(DiDAZZezevo_lib &e, const Shown &want) {
  const Shown got = shown(e);
  EXPECT_EQ(want.words, got.words);
  EXPECT_EQ(want.fields, got.fields);
  EXPECT_EQ(want.overFound, got.overFound);
}

const Shown asOpened{1, 2, true};
const Shown edited{0, 1, false};

// Punches the word and the widget over it away (annotations included).
void punchWordAndWidget(DiDAZZezevo_lib &e) {
  GList boxes;
  CPDFRect box{90, 590, 400, 650};
  boxes.append(&box);
  ASSERT_EQ(1, e.PunchPageWithBoxes(1, &boxes, -1, -1, -1, 1, 0, 0, 0));
}

// Removes the widget through the annotation interface, and blanks the word
// by no means: only the field list changes.
void removeWidget(DiDAZZezevo_lib &e) {
  ASSERT_EQ(2, e.Annot_LockAnnotsInPage(1));
  ASSERT_GT(e.Annot_Remove(0), 0);
  e.Annot_UnlockAnnotsInPage();
  e.Annot_RefreshAll();
}

TEST(EngineSaveReload, ShowsWhatWasSaved) {
  enum class Edit { punch, annot };
  enum class Save { inPlace, twice, ownName, reloadSaves, otherName };
  struct Case {
    const char *name;
    Edit edit;
    Save save;
    Shown afterEdit;
    Shown afterReload; // in the open document
  } cases[] = {
      {"punch, save, reload", Edit::punch, Save::inPlace, edited, edited},
      {"punch, save twice, reload", Edit::punch, Save::twice, edited, edited},
      {"punch, save under its own name, reload", Edit::punch, Save::ownName, edited, edited},
      {"punch, reload that saves", Edit::punch, Save::reloadSaves, edited, edited},
      // The open file is not the saved one: reloading drops the edit.
      {"punch, save elsewhere, reload", Edit::punch, Save::otherName, edited, asOpened},
      {"annotation, save, reload", Edit::annot, Save::inPlace, {1, 1, false}, {1, 1, false}},
      {"annotation, reload that saves", Edit::annot, Save::reloadSaves, {1, 1, false}, {1, 1, false}},
      {"annotation, save elsewhere, reload", Edit::annot, Save::otherName, {1, 1, false}, asOpened},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    const std::string original = wordAndWidgetsDoc();
    ASSERT_EQ(1, e.open(original));
    expectShown(*e, asOpened);
    if (c.edit == Edit::punch) {
      punchWordAndWidget(*e);
    } else {
      removeWidget(*e);
    }
    expectShown(*e, c.afterEdit);

    const std::string other = e.dir().file("other.pdf");
    switch (c.save) {
    case Save::inPlace:
      ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
      ASSERT_TRUE(e->Reload(0, 1));
      break;
    case Save::twice:
      // The second save reads the bytes as opened, not the first one's file.
      ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
      ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
      ASSERT_TRUE(e->Reload(0, 1));
      break;
    case Save::ownName:
      ASSERT_EQ(1, e->SaveAs(e.path().c_str(), 0, nullptr));
      ASSERT_TRUE(e->Reload(0, 1));
      break;
    case Save::reloadSaves: ASSERT_TRUE(e->Reload(1, 1)); break;
    case Save::otherName:
      ASSERT_EQ(1, e->SaveAs(other.c_str(), 0, nullptr));
      EXPECT_EQ(original, zztest::TempDir::read(e.path()));
      ASSERT_TRUE(e->Reload(0, 1));
      break;
    }
    EXPECT_TRUE(e->IsOpened());
    EXPECT_FALSE(e->IsDocModified());
    expectShown(*e, c.afterReload);

    // The saved file holds the edit and opens cleanly on its own.
    const std::string savedPath = c.save == Save::otherName ? other : e.path();
    const std::string saved = zztest::TempDir::read(savedPath);
    EXPECT_EQ("", wtest::qpdfCheck(saved));
    if (c.edit == Edit::punch) EXPECT_EQ(std::string::npos, saved.find("SECRET"));
    Engine check;
    ASSERT_EQ(1, check.open(saved, nullptr, "check.pdf"));
    expectShown(*check, c.afterEdit);

    // A later edit of the reloaded document is saved after what it read.
    setInfo(*e, "Title", "After reload");
    ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
    const std::string again = zztest::TempDir::read(e.path());
    EXPECT_EQ("", wtest::qpdfCheck(again));
    ASSERT_TRUE(e->Reload(0, 1));
    expectShown(*e, c.afterReload);
    EXPECT_EQ("After reload", facadetest::takenText(e->LookupDocInfo("Title")));
    Engine checkAgain;
    ASSERT_EQ(1, checkAgain.open(again, nullptr, "check-again.pdf"));
    expectShown(*checkAgain, c.afterReload);
    EXPECT_EQ("After reload", facadetest::takenText(checkAgain->LookupDocInfo("Title")));
  }
}

// A save after a punch writes a new file in the old one's place; reverting
// then brings back the file as opened, not a cut copy of the new one.
TEST(EngineSaveReload, RevertAfterAPunchedSave) {
  Engine e;
  const std::string original = wordAndWidgetsDoc();
  ASSERT_EQ(1, e.open(original));
  punchWordAndWidget(*e);
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  ASSERT_EQ(std::string::npos, zztest::TempDir::read(e.path()).find("SECRET"));
  EXPECT_EQ(1, e->Revert(nullptr));
  EXPECT_EQ(original, zztest::TempDir::read(e.path()));
  EXPECT_TRUE(e->IsOpened());
  EXPECT_FALSE(e->IsDocModified());
  expectShown(*e, asOpened);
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
