// The page editor's page operations over an opened document (each saved
// incrementally and checked by qpdf, whose page order, boxes and rotations
// must agree with ours), page ranges exported to new files, pages imported
// from others, and files merged.
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MakerTestUtil.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using mtest::Paths;
using mtest::Ranges;
using zztest::PdfBuilder;

// Page k of stest::pagesDocument draws "0 0 k 10 re f".
std::string pageContents(std::vector<int> pages) {
  // Zero stands for a page that draws nothing, so it adds an empty piece between the bars: {0, 1}
  // gives "|0 0 1 10 re f". The result is compared with mtest::contents, so the separator and the
  // spelling of the numbers have to match what that returns.
  std::string out;
  for (size_t i = 0; i < pages.size(); ++i) {
    out += (i ? "|" : "") + (pages[i] ? "0 0 " + std::to_string(pages[i]) + " 10 re f" : std::string());
  }
  return out;
}

//------------------------------------------------------------------------
// Boxes and rotation
//------------------------------------------------------------------------

TEST(MakerPages, Rotation) {
  // The given angle is brought into 0 to 359 and then cut down to a multiple of 90, not rounded to
  // the nearest: 359 gives 270, and -1 becomes 359 and so 270 too. The extremes check that nothing
  // overflows on the way: INT_MIN leaves -128, which is 232 and stored as 180, and INT_MAX leaves
  // 127, stored as 90.
  struct Case {
    int given;
    int stored;
  } cases[] = {{45, 0},   {720, 0},   {-180, 180}, {-1, 270},      {450, 90},
               {100, 90}, {-90, 270}, {359, 270},  {INT_MIN, 180}, {INT_MAX, 90}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    // Page k is object k + 2, so the override of object 3 turns page 1 and leaves page 2 without a
    // rotation of its own.
    stest::Edited e(stest::pagesDocument(2, {{3, stest::pageBody(1, "/Rotate 90")}}));
    DiDAZMaker m(&e.ex(), 0);
    // The result is 1 even when the angle comes down to the 90 already there, as for 450, 100 and
    // INT_MAX. Only the writer's records tell whether anything was changed, which the comparison
    // below looks at.
    EXPECT_EQ(m.SetPageRotate(1, c.given), 1);
    EXPECT_EQ(e.doc()->getCatalog()->getPage(1)->getRotate(), c.stored);
    // The current rotation again changes nothing.
    EXPECT_EQ(c.stored == 90, stest::recordOf(e, 3) == nullptr && !e.writer()->FindPDObj(3, 0, e.doc(), 0));
    const std::string saved = e.save();
    auto doc = wtest::openBytes(saved);
    EXPECT_EQ(doc->getCatalog()->getPage(1)->getRotate(), c.stored);
    // Page 2 would turn as well if the new angle were put on the parent node that both pages share
    // instead of on page 1 itself.
    EXPECT_EQ(doc->getCatalog()->getPage(2)->getRotate(), 0);
  }
}

// Media and crop boxes are set through one editor and saved three times, so each save must also
// carry the changes made before it.
TEST(MakerPages, Boxes) {
  // Page 1 has no crop box of its own, page 2 has one; pages beyond the
  // count are clamped.
  stest::Edited e(stest::pagesDocument(2, {{4, stest::pageBody(2, "/CropBox[5 5 50 50]")}}));
  DiDAZMaker m(&e.ex(), 0);
  // Page 0 is taken as page 1 and, in the next call, page 9 as page 2, the last one.
  EXPECT_EQ(m.SetPageMediaBox(0, 0, 0, 100, 120), 1);
  EXPECT_EQ(m.SetPageMediaBox(9, 10, 10, 150, 160), 1);
  std::string saved = e.save();
  auto doc = wtest::openBytes(saved);
  EXPECT_EQ(mtest::mediaBox(doc.get(), 1), "0 0 100 120");
  EXPECT_EQ(mtest::cropBox(doc.get(), 1), "0 0 100 120");
  // The crop box reported for page 1 is only the media box showing through; setting the media box
  // must not give the page a crop entry it did not have.
  EXPECT_FALSE(doc->getCatalog()->getPage(1)->isCropped());
  EXPECT_EQ(mtest::mediaBox(doc.get(), 2), "10 10 150 160");
  // Page 2's own crop box is replaced by the new media box. Cutting the old 5 5 50 50 to it would
  // have left 10 10 50 50 instead.
  EXPECT_EQ(mtest::cropBox(doc.get(), 2), "10 10 150 160");

  // A crop box is cut to the media box.
  EXPECT_EQ(m.SetPageCropBox(1, -10, -10, 500, 500), 1);
  // Against the media box 10 10 150 160 the bottom rises from 0 to 10 and the top drops from 1000
  // to 160, while 20 and 90 already lie inside: 20 10 90 160.
  EXPECT_EQ(m.SetPageCropBox(2, 20, 0, 90, 1000), 1);
  EXPECT_EQ(mtest::cropBox(e.doc(), 1), "0 0 100 120");
  saved = e.save();
  doc = wtest::openBytes(saved);
  EXPECT_EQ(mtest::cropBox(doc.get(), 1), "0 0 100 120");
  // Cut to the media box, the crop box covers the same area, yet the page now counts as cropped
  // because it has an entry of its own. That entry is what the next media box change has to carry
  // along.
  EXPECT_TRUE(doc->getCatalog()->getPage(1)->isCropped());
  EXPECT_EQ(mtest::cropBox(doc.get(), 2), "20 10 90 160");
  // A page that now has its own crop box follows a new media box.
  EXPECT_EQ(m.SetPageMediaBox(1, 0, 0, 80, 80), 1);
  doc = wtest::openBytes(e.save());
  EXPECT_EQ(mtest::cropBox(doc.get(), 1), "0 0 80 80");
}

//------------------------------------------------------------------------
// The page tree
//------------------------------------------------------------------------

TEST(MakerPages, MovePage) {
  // The position names the page, counted before the move, after which the moved page goes, with 0
  // for the front. Page 2 to position 4 therefore lands behind page 4 and gives 1 3 4 2 5. Putting
  // a page after itself or after the one before it changes nothing, and the result is then 0.
  struct Case {
    int page, position, result;
    std::vector<int> order;
  } cases[] = {
      {3, 2, 0, {1, 2, 3, 4, 5}},
      {3, 3, 0, {1, 2, 3, 4, 5}},
      {3, 0, 1, {3, 1, 2, 4, 5}},
      {1, 5, 1, {2, 3, 4, 5, 1}},
      {5, 1, 1, {1, 5, 2, 3, 4}},
      {2, 4, 1, {1, 3, 4, 2, 5}},
      // Clamped: page 9 is page 5, position -3 is the front.
      {9, -3, 1, {5, 1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " to " + std::to_string(c.position));
    stest::Edited e(stest::pagesDocument(5));
    DiDAZMaker m(&e.ex(), 0);
    EXPECT_EQ(m.MovePage(c.page, c.position), c.result);
    // The order is checked twice: in the open document, whose catalog must follow the move at
    // once, and in the saved bytes read afresh.
    EXPECT_EQ(mtest::contents(e.doc()), pageContents(c.order));
    EXPECT_EQ(mtest::contents(e.save()), pageContents(c.order));
  }
}

TEST(MakerPages, InsertRemoveDuplicate) {
  // Page 1 is a quarter turn and smaller than the rest.
  const std::string source = stest::pagesDocument(3, {{3, stest::pageBody(1, "/MediaBox[0 0 100 150]/Rotate 90")}});
  {
    stest::Edited e(source);
    DiDAZMaker m(&e.ex(), 0);
    // Positions count the pages as they stand after the earlier calls. The first call gives 0 1 2
    // 3, the second clamps 1000 to the end and gives 0 1 2 3 0, and the third goes after the
    // present third page, which is source page 2: 0 1 2 0 3 0.
    EXPECT_EQ(m.InsertEmptyPage(0), 1);
    EXPECT_EQ(m.InsertEmptyPage(1000), 1);
    EXPECT_EQ(m.InsertEmptyPage(3), 1);
    auto doc = wtest::openBytes(e.save());
    EXPECT_EQ(mtest::contents(doc.get()), pageContents({0, 1, 2, 0, 3, 0}));
    // Shaped like the page it follows, or like page 1 at the front.
    EXPECT_EQ(mtest::mediaBox(doc.get(), 1), "0 0 100 150");
    EXPECT_EQ(doc->getCatalog()->getPage(1)->getRotate(), 90);
    // The last page follows source page 3, so it takes the inherited 200 by 300 box and no
    // rotation, not the quarter turn of page 1.
    EXPECT_EQ(mtest::mediaBox(doc.get(), 6), "0 0 200 300");
    EXPECT_EQ(doc->getCatalog()->getPage(6)->getRotate(), 0);
  }
  {
    stest::Edited e(source);
    DiDAZMaker m(&e.ex(), 0);
    // Removing page 2 leaves 1 and 3; -4 is then clamped to the first page, which leaves only 3.
    // The next removal is refused because the document would be left without a page.
    EXPECT_EQ(m.RemovePage(2), 1);
    EXPECT_EQ(m.RemovePage(-4), 1);
    // The only page stays.
    EXPECT_EQ(m.RemovePage(1), 0);
    EXPECT_EQ(mtest::contents(e.save()), pageContents({3}));
  }
  {
    stest::Edited e(source);
    DiDAZMaker m(&e.ex(), 0);
    // The copy goes to the front and gives 2 1 2 3. Page 1 in the next call is therefore that
    // copy, and 99 is clamped to the end: 2 1 2 3 2.
    EXPECT_EQ(m.DuplicatePage(2, 0), 1);
    EXPECT_EQ(m.DuplicatePage(1, 99), 1);
    const std::string saved = e.save();
    EXPECT_EQ(mtest::contents(saved), pageContents({2, 1, 2, 3, 2}));
    auto doc = wtest::openBytes(saved);
    // The copy of page 1 keeps what it inherited.
    EXPECT_EQ(mtest::mediaBox(doc.get(), 5), "0 0 200 300");
  }
  // Nothing to edit.
  DiDAZMaker idle(nullptr, 0);
  // A maker without an exporter reports 0 from its operations instead of reaching for a document.
  EXPECT_EQ(idle.InsertEmptyPage(0), 0);
  EXPECT_EQ(idle.RemovePage(1), 0);
  EXPECT_EQ(idle.MovePage(1, 2), 0);
  EXPECT_EQ(idle.SetPageRotate(1, 90), 0);
}

// The calls run one after another on the same document, so the order checked at the end depends on
// each of them. From 1 2 3: the insertion gives 1 0 2 3, the move 0 2 1 3, the duplicate 2 0 2 1
// 3, the removal 2 0 2 1, and the import puts the source's 1 2 in front.
TEST(MakerPages, OperationsUnderTheDocumentMutex) {
  // The lock is not recursive: an operation that takes it never takes it
  // again inside, and every one gives it back.
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", stest::pagesDocument(2));
  stest::Edited e(stest::pagesDocument(3));
  std::mutex mutex;
  e.doc()->setDocMutex(&mutex);
  DiDAZMaker m(&e.ex(), 0);
  Ranges ranges({1, 2});
  EXPECT_EQ(m.SetPageRotate(1, 90), 1);
  EXPECT_EQ(m.SetPageMediaBox(1, 0, 0, 90, 90), 1);
  EXPECT_EQ(m.SetPageCropBox(1, 0, 0, 80, 80), 1);
  EXPECT_EQ(m.InsertEmptyPage(1), 1);
  EXPECT_EQ(m.MovePage(1, 3), 1);
  EXPECT_EQ(m.DuplicatePage(2, 0), 1);
  EXPECT_EQ(m.RemovePage(5), 1);
  EXPECT_GT(m.ImportPages(0, src.c_str(), nullptr, 1, 1), 0);
  // The failing import matters as much as the good ones: its early way out has to give the lock
  // back too, or the export below would wait for ever.
  EXPECT_EQ(m.ImportPages(0, dir.file("missing.pdf").c_str(), nullptr, 1, 1), 0);
  const std::string out = dir.file("out.pdf");
  EXPECT_EQ(m.ExportPages(ranges.get(), out.c_str(), 1, 1), 1);
  // The lock can be had here only if the operations above released it. ASSERT rather than EXPECT,
  // since the unlock that follows is valid only when the lock was taken.
  ASSERT_TRUE(mutex.try_lock());
  mutex.unlock();
  // The mutex is declared after the document and so is destroyed before it; the document must not
  // be left pointing at it.
  e.doc()->setDocMutex(nullptr);
  EXPECT_EQ(mtest::contents(e.save()), pageContents({1, 2, 2, 0, 2, 1}));
}

//------------------------------------------------------------------------
// Export
//------------------------------------------------------------------------

TEST(MakerPages, ExportRanges) {
  // Ranges are a flat list of first and last pages. A last page of 0 means the end of the
  // document, a first page of 0 means page 1, and numbers beyond the count become the last page,
  // so {9, 9} exports page 5. Pages named twice are exported twice, in the order given.
  struct Case {
    std::vector<int> ranges;
    std::vector<int> pages; // empty: the export fails
  } cases[] = {
      {{2, 0}, {2, 3, 4, 5}},
      {{1, 1, 3, 3, 5}, {1, 3}}, // an odd last item is ignored
      {{0, 2}, {1, 2}},
      {{4, 99}, {4, 5}},
      {{2, 2, 2, 2}, {2, 2}},
      {{5, 3, 2, 2}, {2}}, // a reversed range adds nothing
      {{5, 3}, {}},        // no page at all
      {{9, 9}, {5}},
      {{3}, {}},
      {{}, {}},
  };
  // One open document serves every case, which lets the check after the loop show that none of the
  // exports left a record in its writer.
  stest::Edited e(stest::pagesDocument(5));
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ranges));
    DiDAZMaker m(&e.ex(), 0);
    Ranges ranges(c.ranges);
    const std::string out = e.dir().file("export.pdf");
    zztest::ErrorCapture errors;
    const int r = m.ExportPages(ranges.get(), out.c_str(), 0, 0);
    if (c.pages.empty()) {
      EXPECT_EQ(r, 0);
      // A size of -1 means that no file exists: a failed export must not leave even an empty one.
      EXPECT_EQ(wtest::fileSize(out), -1);
      continue;
    }
    ASSERT_EQ(r, 1);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    EXPECT_EQ(stest::qpdfDisagrees(bytes), "");
    EXPECT_EQ(mtest::contents(bytes), pageContents(c.pages));
    // The cases share one output path, so a file left here would make the next failing case look
    // as if it had written something.
    std::remove(out.c_str());
  }
  // The source is untouched by exporting.
  EXPECT_EQ(e.writer()->GetNumPDObj(), 0);
}

// Ranges that together name more pages than an int counts are refused
// before anything is made: 32769 times all of 65536 pages.
TEST(MakerPages, RangesBeyondAnyPageCountFail) {
  // 65536 pages taken 32768 times are 2147483648, already one more than the largest 32-bit int, so
  // 32769 times is past it as well. A count kept in an int without a check would overflow.
  constexpr int pages = 65536;
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  std::string kids;
  for (int k = 0; k < pages; ++k) kids += std::to_string(3 + k) + " 0 R ";
  // The kids are objects 3 to 65538 under a single node that holds the media box for them, which
  // keeps each page object down to its type and parent.
  b.addObject("<</Type/Pages/Count " + std::to_string(pages) + "/MediaBox[0 0 10 10]/Kids[" + kids + "]>>", 2);
  for (int k = 0; k < pages; ++k) b.addObject("<</Type/Page/Parent 2 0 R>>", 3 + k);
  stest::Edited e(b.finishClassic("/Root 1 0 R"));
  ASSERT_EQ(e.doc()->getCatalog()->getNumPages(), pages);
  std::vector<int> all;
  // The pair {1, 0} is the whole document, so a short list of ranges is enough to reach the huge
  // total.
  for (int k = 0; k < 32769; ++k) all.insert(all.end(), {1, 0});
  Ranges ranges(all);
  zztest::ErrorCapture errors;
  DiDAZMaker m(&e.ex(), 0);
  const std::string out = e.dir().file("export.pdf");
  EXPECT_EQ(m.ExportPages(ranges.get(), out.c_str(), 0, 0), 0);
  EXPECT_EQ(wtest::fileSize(out), -1);
  EXPECT_TRUE(errors.contains("too many pages"));

  // An import adds up its ranges as well and must refuse them before touching the destination: its
  // page count stays 2 and its writer has no records.
  stest::Edited small(stest::pagesDocument(2));
  DiDAZMaker into(&small.ex(), 0);
  EXPECT_EQ(into.ImportPages(1, e.path().c_str(), ranges.get(), 0, 0), 0);
  EXPECT_EQ(small.doc()->getCatalog()->getNumPages(), 2);
  EXPECT_EQ(small.writer()->GetNumPDObj(), 0);
}

TEST(MakerPages, ExportIntoAStreamAndFailures) {
  stest::Edited e(stest::pagesDocument(3, {{4, stest::pageBody(2, "/Rotate 270/CropBox[10 10 100 200]")}}));
  DiDAZMaker m(&e.ex(), 0);
  Ranges ranges({2, 3});
  // Without a path the pages are written into a stream of the exporter, and the result is its
  // handle instead of 1. The caller reads the length, copies the data and only then deletes the
  // stream.
  const int handle = m.ExportPages(ranges.get(), nullptr, 0, 0);
  ASSERT_GE(handle, firstExporterHandle);
  std::string bytes(e.ex().Stream_GetLength(handle), '\0');
  e.ex().Stream_GetData(handle, (unsigned char *)bytes.data(), (int)bytes.size());
  e.ex().Stream_Delete(handle);
  EXPECT_EQ(bytes.compare(0, 8, "%PDF-1.4"), 0);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  auto doc = wtest::openBytes(bytes);
  EXPECT_EQ(mtest::contents(doc.get()), pageContents({2, 3}));
  EXPECT_EQ(doc->getCatalog()->getPage(1)->getRotate(), 270);
  EXPECT_EQ(mtest::cropBox(doc.get(), 1), "10 10 100 200");
  // Source page 3 has its media box only from its parent node, so the export must bring the
  // inherited value along to the new file.
  EXPECT_EQ(mtest::mediaBox(doc.get(), 2), "0 0 200 300");

  zztest::ErrorCapture errors;
  // A missing folder, or the file being read: nothing written.
  const std::string missing = e.dir().file("no/such/folder/out.pdf");
  EXPECT_EQ(m.ExportPages(ranges.get(), missing.c_str(), 0, 0), 0);
  EXPECT_EQ(wtest::fileSize(missing), -1);
  const std::string before = zztest::TempDir::read(e.path());
  EXPECT_EQ(m.ExportPages(ranges.get(), e.path().c_str(), 0, 0), 0);
  EXPECT_EQ(zztest::TempDir::read(e.path()), before);
}

// Page 1 links to page 3, holds a widget of field Name and a text note
// with its pop-up.
std::string annotatedSource() {
  // Object 5, where the link leads, is page 3. The widget is also the field itself, listed both in
  // /Annots and in /Fields, and the note and its pop-up name each other, so copying them has to
  // cope with a cycle.
  std::map<int, std::string> objs = {
      {3, stest::pageBody(1, "/Annots[20 0 R 21 0 R 22 0 R 23 0 R]")},
      {20, "<</Type/Annot/Subtype/Link/Rect[0 0 50 50]/Dest[5 0 R/Fit]>>"},
      {21, "<</Type/Annot/Subtype/Widget/FT/Tx/T(Name)/V(v)/Rect[60 0 100 20]/P 3 0 R>>"},
      {22, "<</Type/Annot/Subtype/Text/Rect[0 60 10 70]/Popup 23 0 R>>"},
      {23, "<</Type/Annot/Subtype/Popup/Rect[0 60 90 100]/Parent 22 0 R>>"},
  };
  return stest::pagesDocument(3, objs, "/AcroForm<</Fields[21 0 R]/DA(/Helv 0 Tf 0 g)>>");
}

// The subtypes of page n's annotations, and where its links lead.
std::string annotsOf(PDFDoc *doc, int n) {
  // Gives for instance "Link->2 Text": the subtypes in list order, with the page number after a
  // link whose destination is a page of this document. A destination that matches no page adds no
  // arrow, so a link left pointing at a page that was not copied shows up as plain "Link".
  XRef *x = doc->getXRef();
  Ref *r = doc->getCatalog()->getPageRef(n);
  Object page, annots;
  if (!x->fetch(r->num, r->gen, &page)->dictLookup("Annots", &annots)->isArray()) return "";
  std::string out;
  for (int i = 0; i < annots.arrayGetLength(); ++i) {
    Object a, st, dest, target;
    annots.arrayGet(i, &a)->dictLookup("Subtype", &st);
    out += (i ? " " : "") + std::string(st.isName() ? st.getName() : "?");
    // The first item of the destination is taken unresolved, because it is the reference and not
    // the page dictionary that can be matched with the catalog's page references.
    if (a.dictLookup("Dest", &dest)->isArray() && dest.arrayGetNF(0, &target)->isRef()) {
      for (int k = 1; k <= doc->getCatalog()->getNumPages(); ++k) {
        if (doc->getCatalog()->getPageRef(k)->num == target.getRefNum()) out += "->" + std::to_string(k);
      }
    }
  }
  return out;
}

TEST(MakerPages, ExportWithAnnotations) {
  stest::Edited e(annotatedSource());
  DiDAZMaker m(&e.ex(), 0);
  // Source pages 1 and 3 become pages 1 and 2 of the export, hence the link to "2" in the expected
  // lists.
  Ranges ranges({1, 1, 3, 3});
  struct Case {
    int with, all;
    const char *annots;
    const char *fields;
  } cases[] = {
      {0, 0, "", ""},
      // No widgets, no pop-ups; the link leads to the exported page 3.
      {1, 0, "Link->2 Text", ""},
      {1, 1, "Link->2 Widget Text Popup", "Name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.annots);
    const std::string out = e.dir().file("annots.pdf");
    ASSERT_EQ(m.ExportPages(ranges.get(), out.c_str(), c.with, c.all), 1);
    const std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    EXPECT_EQ(stest::qpdfDisagrees(bytes), "");
    auto doc = wtest::openBytes(bytes);
    EXPECT_EQ(annotsOf(doc.get(), 1), c.annots);
    // The form has to agree with the pages: where the widget is left out, its field must not
    // remain in the form.
    EXPECT_EQ(stest::fieldNames(doc.get()), c.fields);
  }
}

//------------------------------------------------------------------------
// Import
//------------------------------------------------------------------------

TEST(MakerPages, ImportPages) {
  // The position is the page after which the import goes, 0 being the front and 99 clamped to the
  // end. Ranges follow the rules of the export: in {2, 2, 1, 1, 4} the odd 4 is ignored and pages
  // 12 and 11 come in that order, and the reversed {4, 2} adds nothing.
  struct Case {
    int position;
    std::vector<int> ranges; // empty: all
    std::vector<int> pages;  // source pages count from 11
  } cases[] = {
      {0, {}, {11, 12, 13, 14, 1, 2, 3}},
      {1, {3, 0}, {1, 13, 14, 2, 3}},
      {99, {2, 2, 1, 1, 4}, {1, 2, 3, 12, 11}},
      {2, {4, 2, 1, 1}, {1, 2, 11, 3}},
  };
  zztest::TempDir dir;
  // Pages of the source draw 11 to 14 points wide.
  std::map<int, std::string> srcPages;
  for (int k = 1; k <= 4; ++k)
    srcPages[k + 2] = "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(2000 + k) + " 0 R>>";
  // The source's content streams get object numbers of their own and widths from 11 on, so an
  // imported page can be told from the destination's pages, which draw 1 to 3 wide.
  for (int k = 1; k <= 4; ++k) {
    srcPages[2000 + k] = PdfBuilder::streamBody("", "0 0 " + std::to_string(10 + k) + " 10 re f");
  }
  const std::string src = dir.write("src.pdf", stest::pagesDocument(4, srcPages));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    stest::Edited e(stest::pagesDocument(3));
    DiDAZMaker m(&e.ex(), 0);
    Ranges ranges(c.ranges);
    // Success is any result above 0. Null ranges stand for the whole source, which is not the same
    // as a list that names no page: that one fails.
    EXPECT_GT(m.ImportPages(c.position, src.c_str(), c.ranges.empty() ? nullptr : ranges.get(), 0, 0), 0);
    EXPECT_EQ(mtest::contents(e.save()), pageContents(c.pages));
  }
}

TEST(MakerPages, ImportWithAnnotationsAndFields) {
  zztest::TempDir dir;
  const std::string src = dir.write("src.pdf", annotatedSource());
  // The destination has a field of the same name already.
  stest::Edited e(stest::pagesDocument(1,
                                       {{3, stest::pageBody(1, "/Annots[30 0 R]")},
                                        {30, "<</Type/Annot/Subtype/Widget/FT/Tx/T(Name)/Rect[0 0 9 9]/P 3 0 R>>"}},
                                       "/AcroForm<</Fields[30 0 R]>>"));
  DiDAZMaker m(&e.ex(), 0);
  Ranges ranges({1, 1, 3, 3});
  EXPECT_GT(m.ImportPages(1, src.c_str(), ranges.get(), 1, 1), 0);
  const std::string saved = e.save();
  auto doc = wtest::openBytes(saved);
  // The two imported pages become pages 2 and 3, so the link that led to source page 3 must now
  // lead to page 3 of the destination.
  EXPECT_EQ(annotsOf(doc.get(), 2), "Link->3 Widget Text Popup");
  // The arriving field is renamed, since two separate top-level fields may not share a full name.
  EXPECT_EQ(stest::fieldNames(doc.get()), "Name Name_1");
}

TEST(MakerPages, FailedImportsLeaveTheDocument) {
  zztest::TempDir dir;
  const std::string plain = stest::pagesDocument(3);
  // Page 3 of this source is no /Type /Page dictionary: its copy fails
  // after two pages went in.
  const std::string broken =
      dir.write("broken.pdf", stest::pagesDocument(3, {{5, "<</Parent 2 0 R/Contents 1003 0 R>>"}}));
  const std::string encrypted = dir.write("enc.pdf", wtest::encryptedCopy(stest::pagesDocument(2), 4, "o", ""));
  const std::string damaged = dir.write("damaged.pdf", "%PDF-1.4\ngarbage");
  const std::string source = dir.write("src.pdf", stest::pagesDocument(2));
  struct Case {
    const char *name;
    std::string path;
    std::vector<int> ranges;
  } cases[] = {
      {"copy fails", broken, {}},        {"encrypted", encrypted, {}},
      {"damaged", damaged, {}},          {"missing", dir.file("missing.pdf"), {}},
      {"no page named", source, {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::ErrorCapture errors;
    stest::Edited e(plain);
    DiDAZMaker m(&e.ex(), 0);
    Ranges ranges(c.ranges);
    // The sources fail at different points: some cannot be opened, one names no page, and the
    // broken one stops at its third page, when two pages are already in and have to be taken out
    // again.
    EXPECT_EQ(m.ImportPages(1, c.path.c_str(), c.ranges.empty() ? nullptr : ranges.get(), 1, 1), 0);
    EXPECT_EQ(e.doc()->getCatalog()->getNumPages(), 3);
    const std::string saved = e.save();
    EXPECT_EQ(mtest::contents(saved), pageContents({1, 2, 3}));
    // The markers are checked besides the contents to show that the pages saved are the original
    // objects in their old order.
    EXPECT_EQ(stest::pageMarkers(saved), "p1 p2 p3");
  }
}

//------------------------------------------------------------------------
// Merge
//------------------------------------------------------------------------

// The parent field's /T and its kids' names; the root's /Count and kids'
// page counts.
struct MergedShape {
  // The two names stay empty unless the form holds exactly one top-level field, which is the shape
  // a merge is expected to give.
  std::string rootName;
  std::string kidNames;
  // Stays -1 when there is no page tree or its /Count is missing, so neither can pass for an empty
  // document.
  int count = -1;
  std::string kidCounts;
  // Every kid of the root names the root as its parent.
  bool parentsRight = true;
};

MergedShape shapeOf(PDFDoc *doc) {
  MergedShape s;
  XRef *x = doc->getXRef();
  Object cat, pages, kids, form, fields, root, t, fkids;
  x->fetch(x->getRootNum(), x->getRootGen(), &cat);
  if (cat.dictLookup("Pages", &pages)->isDict()) {
    s.count = pages.getDict()->lookupInt("Count", -1);
    if (pages.dictLookup("Kids", &kids)->isArray()) {
      for (int i = 0; i < kids.arrayGetLength(); ++i) {
        Object k, parent, pagesNF;
        kids.arrayGet(i, &k);
        // A kid that is a single page has no /Count and would show as -1, so this string tells
        // page tree nodes from bare pages.
        s.kidCounts += (i ? " " : "") + std::to_string(k.getDict()->lookupInt("Count", -1));
        // Both /Parent and the catalog's /Pages are read unresolved, because what has to match is
        // the object number. One wrong kid keeps the flag false for the rest of the loop.
        cat.dictLookupNF("Pages", &pagesNF);
        s.parentsRight = s.parentsRight && k.dictLookupNF("Parent", &parent)->isRef() && pagesNF.isRef() &&
                         parent.getRefNum() == pagesNF.getRefNum();
      }
    }
  }
  if (cat.dictLookup("AcroForm", &form)->isDict() && form.dictLookup("Fields", &fields)->isArray() &&
      fields.arrayGetLength() == 1 && fields.arrayGet(0, &root)->isDict()) {
    if (root.dictLookup("T", &t)->isString()) s.rootName = t.getString()->getCString();
    if (root.dictLookup("Kids", &fkids)->isArray()) {
      for (int i = 0; i < fkids.arrayGetLength(); ++i) {
        Object k, kt;
        fkids.arrayGet(i, &k)->dictLookup("T", &kt);
        s.kidNames += (i ? " " : "") + std::string(kt.isString() ? kt.getString()->getCString() : "?");
      }
    }
  }
  return s;
}

// n pages drawing "0 0 base+k 10 re f", with a text field of this name on
// page 1 (none for "").
std::string formDocument(int n, int base, const std::string &field, const std::string &catalogExtra = "") {
  // The base sets the files of a merge apart: with base 20 the pages draw 21, 22 and so on, so the
  // merged contents show which file a page came from.
  std::map<int, std::string> objs;
  for (int k = 1; k <= n; ++k) {
    objs[k + 2] = "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(1000 + k) + " 0 R" +
                  (k == 1 && !field.empty() ? "/Annots[40 0 R]" : "") + ">>";
    objs[1000 + k] = PdfBuilder::streamBody("", "0 0 " + std::to_string(base + k) + " 10 re f");
  }
  std::string form;
  if (!field.empty()) {
    // Field and widget are one object, and the field's value equals its name. Without a field name
    // the catalog gets no /AcroForm at all, which is a case of its own for the merge.
    objs[40] = "<</Type/Annot/Subtype/Widget/FT/Tx/T(" + field + ")/V(" + field + ")/Rect[0 0 20 20]/P 3 0 R>>";
    form = "/AcroForm<</Fields[40 0 R]>>";
  }
  return stest::pagesDocument(n, objs, form + catalogExtra);
}

TEST(MakerMerge, PagesFieldsAndTheFirstFile) {
  zztest::TempDir dir;
  // The /AddData entry is there to be dropped: the merged catalog must not carry it over from the
  // first file.
  const std::string a = dir.write("a.pdf", formDocument(2, 10, "Name", "/AddData<</X 1>>"));
  const std::string b = dir.write("b.pdf", formDocument(3, 20, "Name"));
  const std::string c = dir.write("c.pdf", formDocument(1, 30, "Other"));
  const std::string out = dir.file("merged.pdf");
  Paths paths({a, b, c});
  // Here 0 means success and other values are error codes, the reverse of the page operations
  // above.
  ASSERT_EQ(DiDAZMaker::MergeDocuments(paths.get(), nullptr, out.c_str()), 0);
  const std::string bytes = zztest::TempDir::read(out);
  // The first file, unchanged, then the update.
  EXPECT_EQ(bytes.compare(0, zztest::TempDir::read(a).size(), zztest::TempDir::read(a)), 0);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  EXPECT_EQ(stest::qpdfDisagrees(bytes), "");
  auto doc = wtest::openBytes(bytes);
  EXPECT_EQ(mtest::contents(doc.get()), pageContents({11, 12, 21, 22, 23, 31}));
  const MergedShape s = shapeOf(doc.get());
  EXPECT_EQ(s.count, 6);
  // Each file keeps its page tree as one kid of a new root, whose count is their sum: 2 + 3 + 1 =
  // 6.
  EXPECT_EQ(s.kidCounts, "2 3 1");
  EXPECT_TRUE(s.parentsRight);
  // A null name gives the parent field the name "root", under which the fields of the files are
  // gathered.
  EXPECT_EQ(s.rootName, "root");
  // Same names across files are kept apart.
  EXPECT_EQ(s.kidNames, "Name Name_1 Other");
  EXPECT_EQ(stest::fieldNames(doc.get()), "root.Name root.Name_1 root.Other");
  Object cat, add;
  // The entry is looked up through the current catalog and not searched for in the bytes, because
  // the first file's bytes, with its old catalog, still stand at the start of the output.
  doc->getXRef()->fetch(doc->getXRef()->getRootNum(), doc->getXRef()->getRootGen(), &cat);
  EXPECT_TRUE(cat.dictLookup("AddData", &add)->isNull());
}

TEST(MakerMerge, NamesWithoutFieldsAndFailures) {
  zztest::TempDir dir;
  const std::string a = dir.write("a.pdf", formDocument(1, 10, ""));
  const std::string b = dir.write("b.pdf", formDocument(2, 20, ""));
  const std::string locked = dir.write("locked.pdf", wtest::encryptedCopy(formDocument(1, 50, ""), 4, "o", ""));
  const std::string out = dir.file("merged.pdf");
  {
    // No fields anywhere; a name that needs escaping; files that cannot
    // be merged are left out.
    zztest::ErrorCapture errors;
    // The missing and the locked file come after the first, so they are skipped and the merge
    // still reports 0. The pages left are 1 + 2 = 3.
    Paths paths({a, dir.file("missing.pdf"), locked, b});
    ASSERT_EQ(DiDAZMaker::MergeDocuments(paths.get(), "a(b)\\c", out.c_str()), 0);
    const std::string bytes = zztest::TempDir::read(out);
    // With no fields to gather the form is written with an empty list, so the given name does not
    // show here; the next block adds a field to see it.
    EXPECT_NE(bytes.find("/Fields[]"), std::string::npos);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    auto doc = wtest::openBytes(bytes);
    EXPECT_EQ(mtest::contents(doc.get()), pageContents({11, 21, 22}));
    EXPECT_EQ(shapeOf(doc.get()).count, 3);
  }
  {
    zztest::ErrorCapture errors;
    Paths paths({a, b});
    // Merges a file that does have a field, so that the parent field is made. Its name holds
    // parentheses and a backslash, which must be escaped in a PDF string and read back unchanged.
    const std::string bytes = [&] {
      Paths fielded({dir.write("f.pdf", formDocument(1, 10, "F")), b});
      EXPECT_EQ(DiDAZMaker::MergeDocuments(fielded.get(), "a(b)\\c", out.c_str()), 0);
      return zztest::TempDir::read(out);
    }();
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    EXPECT_EQ(shapeOf(wtest::openBytes(bytes).get()).rootName, "a(b)\\c");
    EXPECT_EQ(stest::fieldNames(wtest::openBytes(bytes).get()), "a(b)\\c.F");

    Paths empty({});
    EXPECT_EQ(DiDAZMaker::MergeDocuments(nullptr, nullptr, out.c_str()), makerErrBadArgs);
    EXPECT_EQ(DiDAZMaker::MergeDocuments(empty.get(), nullptr, out.c_str()), makerErrBadArgs);
    EXPECT_EQ(DiDAZMaker::MergeDocuments(paths.get(), nullptr, nullptr), makerErrBadArgs);
    // A file being merged is never the output.
    EXPECT_EQ(DiDAZMaker::MergeDocuments(paths.get(), nullptr, b.c_str()), makerErrBadArgs);
    // The refusal has to come before the output is opened, or the input would already be cut
    // short; the builder gives the same bytes again to compare with.
    EXPECT_EQ(zztest::TempDir::read(b), formDocument(2, 20, ""));
    // The first file's opening error; a failed write is no success.
    Paths first({dir.file("missing.pdf"), a});
    // A first file that cannot be opened fails the whole merge, unlike a later one, since the
    // output starts with its bytes and the others are added to it.
    EXPECT_NE(DiDAZMaker::MergeDocuments(first.get(), nullptr, dir.file("m2.pdf").c_str()), 0);
    Paths firstLocked({locked, a});
    EXPECT_NE(DiDAZMaker::MergeDocuments(firstLocked.get(), nullptr, dir.file("m2.pdf").c_str()), 0);
    // Both failed merges named this path, so a single check covers the two of them.
    EXPECT_EQ(wtest::fileSize(dir.file("m2.pdf")), -1);
    const std::string nowhere = dir.file("no/such/folder/m.pdf");
    EXPECT_NE(DiDAZMaker::MergeDocuments(paths.get(), nullptr, nowhere.c_str()), 0);
    EXPECT_EQ(wtest::fileSize(nowhere), -1);
  }
}

} // namespace
