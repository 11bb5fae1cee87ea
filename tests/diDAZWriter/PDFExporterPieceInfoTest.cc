// Piece data of pages, the catalog and XObjects (both layouts), the
// document information, and reverting the file to its opened length.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using zztest::PdfBuilder;

// The page's /PieceInfo as it stands (unresolved) and resolved.
std::string pieceEntry(stest::Edited &e, int n, Object *resolved = nullptr) {
  // Number 0 means the catalog, as it does for SetPagePieceInfo. Any other n goes through
  // getPageRef, whose result is used unchecked, so callers here pass only pages the document has.
  XRef *x = e.xref();
  Object owner, v;
  if (n == 0) {
    x->fetch(x->getRootNum(), x->getRootGen(), &owner);
  } else {
    Ref *r = e.doc()->getCatalog()->getPageRef(n);
    x->fetch(r->num, r->gen, &owner);
  }
  // dictLookup follows a reference and dictLookupNF does not. The returned text therefore shows
  // how the entry is stored, "ptr" or a direct dictionary, while resolved receives the dictionary
  // itself.
  if (resolved) owner.dictLookup("PieceInfo", resolved);
  return stest::valueText(*owner.dictLookupNF("PieceInfo", &v));
}

// Values are stored by application and key as /PieceInfo, application, /Private, key. The test
// reads them through the exporter, then from the raw dictionaries, then from the saved bytes.
TEST(ExporterPieceInfo, PageAndCatalogValues) {
  stest::Edited e(stest::pagesDocument(3));
  Object five, out;
  five.initInt(5);
  // A successful call moves the object out of the caller's variable, which is why later tests can
  // initialise one variable again for each value.
  ASSERT_EQ(e.ex().SetPagePieceInfo(3, "A", "k", &five), 1);
  EXPECT_TRUE(five.isNone()); // taken over
  EXPECT_EQ(stest::valueText(*e.ex().GetPagePieceInfo(3, "A", "k", &out)), "5");
  Object piece, app, v;
  // The entry is an in-memory pointer to an object record, neither a direct dictionary nor a
  // numbered reference, until the document is saved.
  EXPECT_EQ(pieceEntry(e, 3, &piece), "ptr");
  ASSERT_TRUE(piece.dictLookup("A", &app)->isDict());
  EXPECT_EQ(stest::valueText(*app.dictLookup("Private", &v)), "<</k 5>>");
  // Only the date prefix is compared, because the rest depends on when the test runs.
  EXPECT_EQ(std::string(app.dictLookup("LastModified", &v)->getString()->getCString()).substr(0, 2), "D:");
  // The catalog.
  Object name;
  ASSERT_EQ(e.ex().SetPagePieceInfo(0, "diDAZPlayer", "Version", name.initName("v2")), 1);
  EXPECT_EQ(stest::valueText(*e.ex().GetPagePieceInfo(0, "diDAZPlayer", "Version", &out)), "/v2");
  EXPECT_EQ(pieceEntry(e, 0), "ptr");
  // More values beside; a second application.
  Object t, s;
  ASSERT_EQ(e.ex().SetPagePieceInfo(3, "A", "t", t.initBool(true)), 1);
  ASSERT_EQ(e.ex().SetPagePieceInfo(3, "B", "s", s.initString(new GString("text"))), 1);
  EXPECT_EQ(stest::valueText(*e.ex().GetPagePieceInfo(3, "A", "k", &out)), "5");
  EXPECT_EQ(stest::valueText(*e.ex().GetPagePieceInfo(3, "B", "s", &out)), "(text)");
  // k was stored for A on page 3 only. Looking for it under B, or on the untouched page 2, gives a
  // null object and not a failure.
  EXPECT_TRUE(e.ex().GetPagePieceInfo(3, "B", "k", &out)->isNull());
  EXPECT_TRUE(e.ex().GetPagePieceInfo(2, "A", "k", &out)->isNull());
  std::string whole;
  const std::string saved = e.save(&whole);
  // Both outputs of the save must hold the value. The cast gives the two pointers one type,
  // without which the braced list could not be deduced.
  for (const std::string *bytes : {&saved, (const std::string *)&whole}) {
    auto doc = wtest::openBytes(*bytes);
    Object cat, p, a, pr, k;
    Page *page = doc->getCatalog()->getPage(3);
    // Here the piece data comes from the attributes of the reopened page, so this also covers the
    // path by which ordinary readers of a page see it.
    ASSERT_TRUE(page->getAttrs()->getPieceInfo()->dictLookup("A", &a)->isDict());
    EXPECT_EQ(stest::valueText(*a.dictLookup("Private", &pr)->dictLookup("k", &k)), "5");
  }
}

TEST(ExporterPieceInfo, BadCalls) {
  stest::Edited e(stest::pagesDocument(2));
  Object v, out;
  v.initInt(1);
  // The document has two pages, so 0 to 2 are valid and -1 and 3 lie just outside. The other rows
  // leave out one argument each while the page is good.
  struct Case {
    int n;
    const char *app, *key;
    bool value;
  } const cases[] = {{-1, "A", "k", true},
                     {3, "A", "k", true},
                     {1, nullptr, "k", true},
                     {1, "A", nullptr, true},
                     {1, "A", "k", false}};
  for (const Case &c : cases) {
    EXPECT_EQ(e.ex().SetPagePieceInfo(c.n, c.app, c.key, c.value ? &v : nullptr), 0) << c.n;
    // Ownership passes only on success. Every row hands in the same v, so a refusal that consumed
    // it would spoil the rows after it.
    EXPECT_TRUE(v.isInt()); // still the caller's
  }
  EXPECT_EQ(e.ex().RemovePagePieceInfo(-1, "A", "k"), 0);
  EXPECT_EQ(e.ex().RemovePagePieceInfo(3, "A", "k"), 0);
  EXPECT_TRUE(e.ex().GetPagePieceInfo(-1, "A", "k", &out)->isNull());
  EXPECT_TRUE(e.ex().GetPagePieceInfo(9, "A", "k", &out)->isNull());
  // The result is the caller's own output object, so without one there is nothing to return but a
  // null pointer. A bad page, by contrast, yields an output object set to null.
  EXPECT_EQ(e.ex().GetPagePieceInfo(1, "A", "k", nullptr), nullptr);
  // With neither pointer given there is no document to work on, and the calls must return 0 before
  // they reach for one.
  PDFExporter bare(nullptr, nullptr, 0, 1);
  EXPECT_EQ(bare.SetPagePieceInfo(0, "A", "k", &v), 0);
  EXPECT_EQ(bare.SetDocInfo("Title", nullptr), 0);
  EXPECT_EQ(bare.Revert(nullptr), 0);
}

TEST(ExporterPieceInfo, DirectPieceInfoMovesIntoAnObject) {
  // Object 3 is page 1, and its body is replaced by one with piece data written directly in the
  // page dictionary.
  stest::Edited e(stest::pagesDocument(1, {{3, stest::pageBody(1, "/PieceInfo<</Old<</Private<</x 1>>>>>>")}}));
  EXPECT_EQ(pieceEntry(e, 1), "<</Old <</Private <</x 1>>>>>>");
  Object v, out;
  ASSERT_EQ(e.ex().SetPagePieceInfo(1, "New", "y", v.initInt(2)), 1);
  Object piece;
  // Storing a value turns the direct dictionary into an object of its own. The length of 2 shows
  // that Old was carried over beside New, so an edit does not drop what other applications stored.
  EXPECT_EQ(pieceEntry(e, 1, &piece), "ptr");
  EXPECT_EQ(piece.dictGetLength(), 2);
  EXPECT_EQ(stest::valueText(*e.ex().GetPagePieceInfo(1, "Old", "x", &out)), "1");
  e.save();
}

TEST(ExporterPieceInfo, Removing) {
  // appLeft tells whether A's j can still be read afterwards, and otherLeft the same for B's m.
  // With an application but no key the call returns 1 and j stays, so a null key does not clear
  // the application. Only both null remove everything.
  struct Case {
    const char *app, *key;
    const char *after; // the page's /PieceInfo afterwards
    bool appLeft, otherLeft;
  } const cases[] = {
      {"A", "k", "ptr", true, true}, // A still holds j
      {"A", nullptr, "ptr", true, true},
      {"B", "m", "ptr", true, false}, // B's last value: B goes
      {nullptr, nullptr, "null", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.app ? c.app : "-") + " " + (c.key ? c.key : "-"));
    stest::Edited e(stest::pagesDocument(1));
    Object v, out;
    // Three values under two applications: A keeps one after losing k, while B has only m to lose.
    // That separates removing a value from removing an emptied application.
    e.ex().SetPagePieceInfo(1, "A", "k", v.initInt(1));
    e.ex().SetPagePieceInfo(1, "A", "j", v.initInt(2));
    e.ex().SetPagePieceInfo(1, "B", "m", v.initInt(3));
    ASSERT_EQ(e.ex().RemovePagePieceInfo(1, c.app, c.key), 1);
    EXPECT_EQ(pieceEntry(e, 1), c.after);
    EXPECT_EQ(!e.ex().GetPagePieceInfo(1, "A", "j", &out)->isNull(), c.appLeft);
    EXPECT_EQ(!e.ex().GetPagePieceInfo(1, "B", "m", &out)->isNull(), c.otherLeft);
    e.save();
  }
  // The last value of the last application: the object goes, and the
  // page's entry with it.
  stest::Edited e(stest::pagesDocument(1));
  Object v, out;
  e.ex().SetPagePieceInfo(1, "A", "k", v.initInt(1));
  Object ptr;
  Ref *r = e.doc()->getCatalog()->getPageRef(1);
  Object page;
  // The pointer is taken before the removal, since afterwards the page has no entry to reach the
  // record by. The record itself is still needed to ask whether it was deleted.
  e.xref()->fetch(r->num, r->gen, &page)->dictLookupNF("PieceInfo", &ptr);
  auto *rec = static_cast<XPDObj *>(ptr.getPtr());
  ASSERT_EQ(e.ex().RemovePagePieceInfo(1, "A", "k"), 1);
  EXPECT_EQ(pieceEntry(e, 1), "null");
  EXPECT_TRUE(rec->IsDeleted());
  EXPECT_TRUE(e.ex().GetPagePieceInfo(1, "A", "k", &out)->isNull());
  // The attributes the open page holds must follow the change as well, or the page would go on
  // offering piece data that its dictionary no longer has.
  EXPECT_TRUE(e.doc()->getCatalog()->getPage(1)->getAttrs()->getPieceInfo()->isNull());
  e.save();
}

TEST(ExporterPieceInfo, XObjectsInBothLayouts) {
  // 30: the name layout with a value beside /Private; 31: the dictionary
  // layout in an object of its own; 32: no piece data; 33: no XObject.
  stest::Edited e(stest::pagesDocument(
      1, {{30, PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 1 1]/PieceInfo<</A<</Private/piece/k(old)"
                                      "/LastModified(D:2020)>>>>",
                                      "")},
          {31, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/"
                                      "BitsPerComponent 8/PieceInfo 34 0 R",
                                      "x")},
          {34, "<</A<</Private<</MC/img/k(value)>>>>>>"},
          {32, PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 1 1]", "")},
          {33, "<</Type/Font>>"}}));
  // The arguments are object number, application, piece name and key. The returned string belongs
  // to the caller, so unique_ptr frees it at each reset.
  std::unique_ptr<GString> got(e.ex().GetXFormPieceInfo(30, "A", "piece", "k"));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got->getCString(), "old");
  // A given piece name must match the stored one, which is the value of /Private in the name
  // layout and /MC inside it in the dictionary layout. A null name, as used for 31 below, accepts
  // any.
  EXPECT_EQ(e.ex().GetXFormPieceInfo(30, "A", "other", "k"), nullptr);
  got.reset(e.ex().GetXFormPieceInfo(31, "A", "img", "k"));
  EXPECT_STREQ(got ? got->getCString() : "", "value");
  got.reset(e.ex().GetXFormPieceInfo(31, "A", nullptr, "k"));
  EXPECT_STREQ(got ? got->getCString() : "", "value");
  EXPECT_EQ(e.ex().GetXFormPieceInfo(31, "A", "differs", "k"), nullptr);

  GString value("new");
  // Both ways of storing report the XObject's number.
  EXPECT_EQ(e.ex().SetXFormPieceInfo(30, "A", "piece", "k", &value), 30);
  EXPECT_EQ(e.ex().SetXFormPieceInfo(31, "A", "img", "k", &value), 31);
  // A name alone is enough to store: 32 had no piece data and gets an entry holding nothing but
  // /MC.
  EXPECT_EQ(e.ex().SetXFormPieceInfo(32, "A", "fresh", nullptr, nullptr), 32);
  EXPECT_STREQ(value.getCString(), "new"); // copied
  // Gives /Private and also a k lying beside it, where the name layout keeps its value. The first
  // text is complete before v is used again for the second lookup.
  auto pieceText = [&](int num) {
    Object s, p, a, v;
    e.xref()->fetch(num, 0, &s)->streamGetDict()->lookup("PieceInfo", &p);
    const std::string priv = stest::valueText(*p.dictLookup("A", &a)->dictLookup("Private", &v));
    return priv + " k=" + stest::valueText(*a.dictLookup("k", &v));
  };
  // Storing into the name layout converts it: the name moves to /MC and k moves into /Private. The
  // old k beside it must be gone, or the object would carry two values for one key.
  EXPECT_EQ(pieceText(30), "<</MC /piece /k (new)>> k=null");
  EXPECT_EQ(pieceText(31), "<</MC /img /k (new)>> k=null");
  EXPECT_EQ(pieceText(32), "<</MC /fresh>> k=null");
  got.reset(e.ex().GetXFormPieceInfo(30, "A", "piece", "k"));
  EXPECT_STREQ(got ? got->getCString() : "", "new");
  // A null value removes the key.
  EXPECT_EQ(e.ex().SetXFormPieceInfo(31, "A", nullptr, "k", nullptr), 31);
  EXPECT_EQ(e.ex().GetXFormPieceInfo(31, "A", nullptr, "k"), nullptr);
  // What cannot be stored.
  EXPECT_EQ(e.ex().SetXFormPieceInfo(33, "A", "p", "k", &value), 0);
  EXPECT_EQ(e.ex().SetXFormPieceInfo(9999, "A", "p", "k", &value), 0);
  // With a null value only the name or key would count, but here both are null, so there is
  // nowhere to put the value and the call is refused. A missing application is refused too.
  EXPECT_EQ(e.ex().SetXFormPieceInfo(30, "A", nullptr, nullptr, &value), 0);
  EXPECT_EQ(e.ex().SetXFormPieceInfo(30, nullptr, "p", "k", &value), 0);
  EXPECT_EQ(e.ex().GetXFormPieceInfo(33, "A", nullptr, "k"), nullptr);
  // A form the exporter made is found by its number too.
  const int form = e.ex().GetPageAsXForm(1, nullptr, nullptr, "made");
  EXPECT_EQ(e.ex().SetXFormPieceInfo(form, "diDAZZezevo_Update", "made", "id", &value), form);
  got.reset(e.ex().GetXFormPieceInfo(form, "diDAZZezevo_Update", "made", "id"));
  EXPECT_STREQ(got ? got->getCString() : "", "new");
  e.save();
}

// Title and Subject are set on four starting states of /Info. A usable dictionary is extended and
// keeps its Author, while in the other three a new dictionary takes its place.
TEST(ExporterDocInfo, SetsStringsOfTheInformation) {
  struct Case {
    const char *name;
    const char *trailer; // extra trailer entries
    std::map<int, std::string> objects;
    const char *author; // kept from the old /Info
  } const cases[] = {
      {"existing", "/Info 40 0 R", {{40, "<</Author(zz)>>"}}, "(zz)"},
      {"none", "", {}, "null"},
      {"not a dictionary", "/Info 40 0 R", {{40, "12"}}, "null"},
      {"dangling", "/Info 77 0 R", {}, "null"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
    b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
    b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>", 3);
    for (const auto &o : c.objects) b.addObject(o.second, o.first);
    // The trailer text decides the state of /Info: pointing at a dictionary, absent, pointing at
    // an integer, or pointing at object 77, which is never added.
    stest::Edited e(b.finishClassic(std::string("/Root 1 0 R") + c.trailer));
    GString title("A title");
    ASSERT_EQ(e.ex().SetDocInfo("Title", &title), 1);
    GString subject("Second");
    // The second call must add to the dictionary left by the first, and both strings are looked
    // for after the save.
    ASSERT_EQ(e.ex().SetDocInfo("Subject", &subject), 1);
    EXPECT_STREQ(title.getCString(), "A title");
    std::string whole;
    // Elements of a braced list are evaluated left to right, so the save has filled whole before
    // it is copied. Swapping the two would test an empty string.
    for (const std::string &bytes : {e.save(&whole), whole}) {
      auto doc = wtest::openBytes(bytes);
      Object info, v;
      ASSERT_TRUE(doc->getXRef()->getDocInfo(&info)->isDict());
      EXPECT_EQ(stest::valueText(*info.dictLookup("Title", &v)), "(A title)");
      EXPECT_EQ(stest::valueText(*info.dictLookup("Subject", &v)), "(Second)");
      EXPECT_EQ(stest::valueText(*info.dictLookup("Author", &v)), c.author);
    }
    // Writing the new dictionary over object 40 would also give a readable /Info, so the loop
    // above cannot notice it. Anything else that refers to 40 would then find a dictionary in
    // place of its number.
    if (std::string(c.name) == "not a dictionary") {
      // The integer object is left as it is.
      auto doc = wtest::openBytes(e.save());
      Object twelve;
      EXPECT_TRUE(doc->getXRef()->fetch(40, 0, &twelve)->isInt());
    }
  }
}

// Reverting cuts off what incremental saves have added, leaving the bytes the file had when it was
// opened. The comparisons are of whole contents, not just lengths.
TEST(ExporterRevert, InPlaceAndToAnotherPath) {
  const std::string original = stest::pagesDocument(2);
  zztest::TempDir dir;
  const std::string in = dir.write("in.pdf", original);
  {
    wtest::EditedFile f(in);
    GString t("changed");
    ASSERT_EQ(f.exporter.SetDocInfo("Title", &t), 1);
    ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 0), 1);
    // Without this check the reverts below could pass on a file that never changed.
    ASSERT_GT(wtest::fileSize(in), (long)original.size());
    // To another path: exactly the opened bytes.
    const std::string other = dir.path("reverted.pdf");
    ASSERT_EQ(f.exporter.Revert(const_cast<char *>(other.c_str())), 1);
    EXPECT_EQ(zztest::TempDir::read(other), original);
    // A copy that cannot be made is a failure.
    std::string bad = "/nonexistent-dir/reverted.pdf";
    EXPECT_EQ(f.exporter.Revert(bad.data()), 0);
    // In place, by no path and by the file's own name.
    ASSERT_EQ(f.exporter.Revert(nullptr), 1);
    EXPECT_EQ(zztest::TempDir::read(in), original);
    // The exporter stays usable after a revert: the same one saves again before the file is
    // reverted by its name.
    ASSERT_EQ(f.exporter.SaveIncremental(nullptr, 0), 1);
    std::string own = in;
    ASSERT_EQ(f.exporter.Revert(own.data()), 1);
    EXPECT_EQ(zztest::TempDir::read(in), original);
  }
  // A writer that copies the whole source has no opened length.
  auto doc = wtest::openBytes(original);
  XDiDAZIncrementalWriter w(0);
  // AttachPDFDoc reports success with 0, unlike the exporter's calls, which return 1. After
  // release() the local doc is empty and must not be used.
  ASSERT_EQ(w.AttachPDFDoc(doc.release()), 0);
  PDFExporter ex(nullptr, &w, 0, 1);
  EXPECT_EQ(ex.Revert(nullptr), 0);
}

} // namespace
