// Page bookmarks through the engine object: reading the catalog array,
// adding (one per page), removing, retitling and recolouring, dropping the
// bookmarks of pages that are gone; each edit saved and read back.
#include <string>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::saveAndReopen;

// Three pages (objects 3, 4, 5): a bookmark of page 1 in the array, an
// entry of another type, a bookmark of page 3 as object 40, and one whose
// page reference names no page (object 41).
std::string bookmarkDoc() {
  return zztest::PdfBuilder::documentWith(
      3,
      "/DIDAZBookmarks [<< /Type /DIDAZBookmark /P 3 0 R /T (one) >> << /Type /Other /P 4 0 R >> 40 0 R "
      "<< /Type /DIDAZBookmark /T (no page) >> 42 0 R]",
      {{40, "<< /Type /DIDAZBookmark /P 5 0 R /T (three) /C [0 0 1] >>"},
       {41, "<< /Type /Other >>"},
       {42, "<< /Type /DIDAZBookmark /P 41 0 R /T (gone) /C [0 1] >>"}});
}

std::string text(GString *s) { return s ? std::string(s->getCString(), (size_t)s->getLength()) : "(null)"; }

struct Colour {
  double r = -9, g = -9, b = -9;
};

Colour colourOf(Engine &e, int i) {
  Colour c;
  EXPECT_EQ(1, e->Bookmark_GetColor(i, &c.r, &c.g, &c.b));
  return c;
}

// The catalog's array in a saved file, its entries as "title" or "-"
// (another type) and "@" for an entry stored as a reference; "direct" or
// "indirect" first.
std::string savedArray(PDFDoc *doc) {
  XRef *xref = doc->getXRef();
  Object cat, nf, arr;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat)->dictLookupNF("DIDAZBookmarks", &nf);
  std::string out = nf.isRef() ? "indirect" : "direct";
  nf.fetch(xref, &arr);
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object e, d, t;
    arr.arrayGetNF(i, &e);
    e.fetch(xref, &d);
    out += std::string(" ") + (e.isRef() ? "@" : "") +
           (d.dictLookup("T", &t)->isString() ? t.getString()->getCString() : "-");
  }
  return out;
}

TEST(EngineBookmarks, ReadFromTheCatalogArray) {
  Engine e;
  ASSERT_EQ(1, e.open(bookmarkDoc()));
  ASSERT_EQ(3, e->Bookmark_GetNumBookmarks());
  struct {
    int index;
    const char *title;
    int page;
    double r, g, b;
  } cases[] = {{0, "one", 1, 1, 0, 0}, {1, "three", 3, 0, 0, 1}, {2, "gone", 0, 1, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.title, text(e->Bookmark_GetTitle(c.index)));
    EXPECT_EQ(c.page, e->Bookmark_GetPageNo(c.index));
    Colour col = colourOf(e, c.index);
    EXPECT_EQ(c.r, col.r);
    EXPECT_EQ(c.g, col.g);
    EXPECT_EQ(c.b, col.b);
  }
  struct {
    int page, index;
  } finds[] = {{1, 0}, {2, -1}, {3, 1}, {0, -1}, {-1, -1}, {4, -1}};
  for (const auto &f : finds) EXPECT_EQ(f.index, e->Bookmark_FindByPageNo(f.page)) << f.page;
  double r = 5;
  EXPECT_EQ(0, e->Bookmark_GetColor(3, &r, &r, &r));
  EXPECT_EQ(5, r);
  EXPECT_EQ(nullptr, e->Bookmark_GetTitle(-1));
  EXPECT_EQ(0, e->Bookmark_GetPageNo(7));
}

TEST(EngineBookmarks, PositionsFollowARemoval) {
  Engine e;
  ASSERT_EQ(1, e.open(bookmarkDoc()));
  // Bookmark 0 lives in the array: no object of its own to report.
  EXPECT_EQ(0, e->Bookmark_Remove(0));
  EXPECT_EQ(0, e->Bookmark_Remove(5));
  ASSERT_EQ(2, e->Bookmark_GetNumBookmarks());
  EXPECT_EQ("three", text(e->Bookmark_GetTitle(0)));
  // Its array entry moved from 2 to 1: the retitle must land there.
  ASSERT_EQ(1, e->Bookmark_SetTitle(0, L"drei"));
  EXPECT_EQ(42, e->Bookmark_Remove(1));
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc && doc->isOk());
  EXPECT_EQ("indirect - @drei no page", savedArray(doc.get()));
  Object gone;
  EXPECT_TRUE(doc->getXRef()->fetch(42, 0, &gone)->isNull());
}

TEST(EngineBookmarks, AddingMarksOnePagePerBookmark) {
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::simpleDocument(3)));
  EXPECT_EQ(0, e->Bookmark_GetNumBookmarks());
  EXPECT_EQ(-1, e->Bookmark_FindByPageNo(1));
  // Page 0 marks page 1, and counts as page 1 for the one-per-page rule.
  EXPECT_GT(e->Bookmark_Add(0, L"zero", -1, 0, 0), 0);
  EXPECT_EQ(1, e->Bookmark_GetPageNo(0));
  EXPECT_EQ(0, e->Bookmark_Add(0, L"zero again", 0, 0, 0));
  EXPECT_EQ(0, e->Bookmark_Add(1, L"one", 0, 0, 0));
  EXPECT_EQ(0, e->Bookmark_Add(9, L"past the end", 0, 0, 0));
  EXPECT_GT(e->Bookmark_Add(3, L"\u4e09", 0, 0.5, 1), 0);
  EXPECT_GT(e->Bookmark_Add(2, nullptr, 0.25, 0, 0), 0);
  ASSERT_EQ(3, e->Bookmark_GetNumBookmarks());
  // (-1, 0, 0) writes no colour and reads red.
  Colour red = colourOf(e, 0);
  EXPECT_EQ(1, red.r);
  EXPECT_EQ(0, red.g);
  EXPECT_EQ(0, red.b);
  EXPECT_EQ(2, e->Bookmark_FindByPageNo(2));

  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc && doc->isOk());
  EXPECT_EQ(std::string("indirect @zero @\xfe\xff\x4e\x09 @-"), savedArray(doc.get()));
  e->Close();
  ASSERT_EQ(1, e->Open(e.path().c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  ASSERT_EQ(3, e->Bookmark_GetNumBookmarks());
  EXPECT_EQ(3, e->Bookmark_GetPageNo(1));
  Colour c = colourOf(e, 1);
  EXPECT_EQ(0, c.r);
  EXPECT_EQ(0.5, c.g);
  EXPECT_EQ(1, c.b);
  EXPECT_EQ(nullptr, e->Bookmark_GetTitle(2));
  EXPECT_EQ(1, colourOf(e, 0).r);
}

TEST(EngineBookmarks, RefusedAddWritesNothing) {
  Engine e;
  ASSERT_EQ(1, e.open(bookmarkDoc()));
  EXPECT_EQ(0, e->Bookmark_Add(1, L"again", 0, 0, 0));
  EXPECT_EQ(0, e->Bookmark_Add(0, L"page 0 is page 1", 0, 0, 0));
  EXPECT_FALSE(e->IsDocModified());
}

TEST(EngineBookmarks, DirectArrayBecomesAnObjectOnTheFirstAdd) {
  Engine e;
  ASSERT_EQ(1, e.open(bookmarkDoc()));
  EXPECT_GT(e->Bookmark_Add(2, L"two", 0, 1, 0), 0);
  EXPECT_EQ(1, e->Bookmark_FindByPageNo(3));
  EXPECT_EQ(3, e->Bookmark_FindByPageNo(2));
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc);
  EXPECT_EQ("indirect one - @three no page @gone @two", savedArray(doc.get()));
}

TEST(EngineBookmarks, RetitleAndRecolourADirectBookmark) {
  Engine e;
  ASSERT_EQ(1, e.open(bookmarkDoc()));
  ASSERT_EQ(1, e->Bookmark_SetTitle(0, L"eins"));
  ASSERT_EQ(1, e->Bookmark_SetColor(0, 0.5, -1, 0));
  Colour kept = colourOf(e, 0);
  EXPECT_EQ(-1, kept.g) << "stored as given";
  ASSERT_EQ(1, e->Bookmark_SetColor(1, 0, 1, 0));
  EXPECT_EQ(0, e->Bookmark_SetTitle(9, L"x"));
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc);
  EXPECT_EQ("indirect @eins - @three no page @gone", savedArray(doc.get()));
  e->Close();
  ASSERT_EQ(1, e->Open(e.path().c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ("eins", text(e->Bookmark_GetTitle(0)));
  Colour c0 = colourOf(e, 0), c1 = colourOf(e, 1);
  EXPECT_EQ(1, c0.r) << "no /C: red";
  EXPECT_EQ(1, c1.g);
}

TEST(EngineBookmarks, RefreshDropsBookmarksOfMissingPages) {
  Engine e;
  ASSERT_EQ(1, e.open(bookmarkDoc()));
  ASSERT_EQ(1, e->RefreshPages());
  ASSERT_EQ(2, e->Bookmark_GetNumBookmarks());
  EXPECT_EQ("three", text(e->Bookmark_GetTitle(1)));
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc);
  EXPECT_EQ("indirect one - @three no page", savedArray(doc.get()));
}

TEST(EngineBookmarks, NothingOpen) {
  Engine e;
  EXPECT_EQ(0, e->Bookmark_GetNumBookmarks());
  EXPECT_EQ(-1, e->Bookmark_FindByPageNo(1));
  EXPECT_EQ(0, e->Bookmark_Add(1, L"x", 0, 0, 0));
}

} // namespace
