// The engine object's document-level dictionaries: document information,
// trailer identifiers, viewer preferences, page layout and mode, and the
// document's and pages' actions handed out as owned handles.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "facade/DiDAZNameTree.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::takenText;
using zztest::PdfBuilder;

// Takes over the array and frees it with delete[]. A null result becomes "<null>", so the table
// below can tell no identifier apart from an identifier of no bytes, which gives "".
std::string hexId(char *s) {
  std::unique_ptr<char[]> owned(s);
  return owned ? std::string(owned.get()) : "<null>";
}

// documentWith's file with further trailer entries.
std::string withTrailer(std::string bytes, const std::string &entries) {
  // The text searched for is 11 characters long, so at + 11 is the place right behind it, and
  // bytes ahead of it keep their offsets. The text has to be present: npos + 11 wraps round to 10
  // and would put the entries near the start of the file.
  size_t at = bytes.rfind("/Root 1 0 R");
  return bytes.insert(at + 11, " " + entries);
}

// One row: entries for the catalog, then the layout and mode names the engine has to report for
// them.
struct NamesCase {
  const char *what;
  const char *catalog;
  const char *layout;
  const char *mode;
};

// Each row's file carries the name objects 10 and 11, but only the "indirect" row refers to them.
// A string or a number in place of a name gives the same defaults as a missing entry.
TEST(EngineDocInfo, PageLayoutAndModeWithTheirDefaults) {
  const NamesCase cases[] = {
      {"unset", "", "SinglePage", "UseNone"},
      {"set", "/PageLayout /TwoColumnLeft /PageMode /UseOutlines", "TwoColumnLeft", "UseOutlines"},
      {"indirect", "/PageLayout 10 0 R /PageMode 11 0 R", "OneColumn", "FullScreen"},
      {"no names", "/PageLayout (OneColumn) /PageMode 3", "SinglePage", "UseNone"},
  };
  for (const NamesCase &c : cases) {
    Engine e;
    ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, c.catalog, {{10, "/OneColumn"}, {11, "/FullScreen"}}))) << c.what;
    EXPECT_EQ(c.layout, takenText(e->LookupPageLayout())) << c.what;
    EXPECT_EQ(c.mode, takenText(e->LookupPageMode())) << c.what;
  }
  // Without an open document the lookup gives null instead of the default "SinglePage", and the
  // setter reports 0.
  Engine closed;
  EXPECT_EQ(nullptr, closed->LookupPageLayout());
  EXPECT_EQ(0, closed->SetPageLayout("OneColumn"));
}

// Follows a change through three states: set to the same value, changed but not saved, and read
// back from the saved bytes by a second engine object.
TEST(EngineDocInfo, SettingLayoutAndModeSurvivesSaveAndReopen) {
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "/PageLayout /SinglePage", {})));
  // The current value: nothing to write.
  EXPECT_EQ(1, e->SetPageLayout("SinglePage"));
  // Has to be asked before the next two setters, since they do mark the document as modified.
  EXPECT_FALSE(e->IsDocModified());
  EXPECT_EQ(1, e->SetPageLayout("TwoPageRight"));
  EXPECT_EQ(1, e->SetPageMode("UseThumbs"));
  EXPECT_TRUE(e->IsDocModified());
  // Read ahead of SaveAs, so the lookups have to see the change in the open document and not just
  // in the file.
  EXPECT_EQ("TwoPageRight", takenText(e->LookupPageLayout()));
  EXPECT_EQ("UseThumbs", takenText(e->LookupPageMode()));
  // With a null name the document is saved over the file it was opened from, which is why the
  // bytes are then read from e.path().
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));

  Engine again;
  ASSERT_EQ(1, again.open(saved));
  EXPECT_EQ("TwoPageRight", takenText(again->LookupPageLayout()));
  EXPECT_EQ("UseThumbs", takenText(again->LookupPageMode()));
}

// The lookups are strict about type. /HideToolbar is a boolean, so asking for it as a name gives
// null; /FitWindow holds the number 1, so asking for it as a boolean gives 0. That 0 is also the
// answer for a missing key, so a caller can't tell the two apart.
TEST(EngineDocInfo, ViewerPreferences) {
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "/ViewerPreferences 10 0 R",
                                               {{10, "<< /Direction /L2R /HideToolbar true /FitWindow 1 >>"}})));
  EXPECT_EQ("L2R", takenText(e->LookupNameTypeViewerPreference("Direction")));
  EXPECT_EQ(nullptr, e->LookupNameTypeViewerPreference("HideToolbar"));
  EXPECT_EQ(nullptr, e->LookupNameTypeViewerPreference("Missing"));
  EXPECT_EQ(1, e->LookupBooleanTypeViewerPreference("HideToolbar"));
  EXPECT_EQ(0, e->LookupBooleanTypeViewerPreference("FitWindow")); // no boolean
  EXPECT_EQ(0, e->LookupBooleanTypeViewerPreference("Missing"));

  EXPECT_EQ(1, e->SetNameTypeViewerPreference("Direction", "R2L"));
  // Replaces the number 1 by a real boolean, which is why the same lookup that gave 0 above gives
  // 1 below.
  EXPECT_EQ(1, e->SetBooleanTypeViewerPreference("FitWindow", 1));
  EXPECT_EQ("R2L", takenText(e->LookupNameTypeViewerPreference("Direction")));
  EXPECT_EQ(1, e->LookupBooleanTypeViewerPreference("FitWindow"));
  EXPECT_EQ(1, e->LookupBooleanTypeViewerPreference("HideToolbar")); // kept
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));

  // The preferences now stand in the catalog itself.
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  ASSERT_TRUE(doc && doc->isOk());
  Object catalog, prefs;
  doc->getXRef()->fetch(doc->getXRef()->getRootNum(), doc->getXRef()->getRootGen(), &catalog);
  // dictLookupNF does not follow references, so isDict holds only if the dictionary is written
  // directly in the catalog. The file started with the reference 10 0 R there.
  ASSERT_TRUE(catalog.dictLookupNF("ViewerPreferences", &prefs)->isDict());
  EXPECT_EQ("R2L", prefs.lookupName("Direction"));
}

// Covers a file whose trailer names an information dictionary and one without. Values that are no
// strings, such as /Pages 3, read as null just like absent keys.
TEST(EngineDocInfo, DocumentInformationStrings) {
  Engine e;
  std::string bytes =
      withTrailer(PdfBuilder::documentWith(1, "", {{10, "<< /Title (Old title) /Pages 3 >>"}}), "/Info 10 0 R");
  ASSERT_EQ(1, e.open(bytes));
  EXPECT_EQ("Old title", takenText(e->LookupDocInfo("Title")));
  EXPECT_EQ(nullptr, e->LookupDocInfo("Pages")); // no string
  EXPECT_EQ(nullptr, e->LookupDocInfo("Author"));
  EXPECT_EQ(1, e->SetDocInfo("Title", L"Plain"));
  EXPECT_EQ(1, e->SetDocInfo("Author", L"\x65e5\x672c"));
  EXPECT_EQ("Plain", takenText(e->LookupDocInfo("Title")));
  // Text beyond plain letters comes back as UTF-16 with its byte order mark: FE FF, then 65 E5 and
  // 67 2C for the two characters, six bytes in all. "Plain" above comes back one byte a character.
  EXPECT_EQ(std::string("\xfe\xff\x65\xe5\x67\x2c", 6), takenText(e->LookupDocInfo("Author")));

  // A document without a dictionary gets one, read back before saving.
  Engine bare;
  ASSERT_EQ(1, bare.open(PdfBuilder::documentWith(1, "", {})));
  EXPECT_EQ(nullptr, bare->LookupDocInfo("Title"));
  EXPECT_EQ(1, bare->SetDocInfo("Title", L"New"));
  EXPECT_EQ("New", takenText(bare->LookupDocInfo("Title")));
  ASSERT_EQ(1, bare->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(bare.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  Engine again;
  ASSERT_EQ(1, again.open(saved));
  EXPECT_EQ("New", takenText(again->LookupDocInfo("Title")));
}

// One row: the trailer entry, the index asked for, and the expected hex text, where "<null>"
// stands for a null result.
struct IdCase {
  const char *what;
  const char *trailer;
  int which;
  const char *expected;
};

// Each byte turns into two upper-case digits, so 0a reads "0A". An index outside the array, below
// zero included, gives null, as does an /ID that is no array. An empty string at a valid index is
// still found and gives "".
TEST(EngineDocInfo, TrailerIdentifiersAsHex) {
  const IdCase cases[] = {
      {"16 bytes", "/ID [<000102030405060708090a0b0c0d0eff> <ABCD>]", 0, "000102030405060708090A0B0C0D0EFF"},
      {"second", "/ID [<000102030405060708090a0b0c0d0eff> <ABCD>]", 1, "ABCD"},
      {"one string", "/ID [<00ff>]", 1, "<null>"},
      {"index 2", "/ID [<00ff> <00ff>]", 2, "<null>"},
      {"negative", "/ID [<00ff> <00ff>]", -1, "<null>"},
      {"empty string", "/ID [<> <01>]", 0, ""},
      {"no array", "/ID (abc)", 0, "<null>"},
      {"none", "", 0, "<null>"},
  };
  for (const IdCase &c : cases) {
    Engine e;
    ASSERT_EQ(1, e.open(withTrailer(PdfBuilder::documentWith(1, "", {}), c.trailer))) << c.what;
    EXPECT_EQ(c.expected, hexId(e->LookupIDInTrailer(c.which))) << c.what;
  }
  Engine closed;
  EXPECT_EQ(nullptr, closed->LookupIDInTrailer(0));
}

// The script of a JavaScript action behind a handle, "<none>" without one.
std::string scriptOf(DiDAZZezevo_lib &e, int handle) {
  auto *js = dynamic_cast<LinkJavaScript *>(e.MapActionHandle(handle));
  return js && js->getScript() ? js->getScript()->getCString() : "<none>";
}

// The script goes into a literal PDF string unescaped, so it must not hold backslashes or
// unbalanced parentheses.
std::string jsAction(const std::string &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

// Positions run on across the leaves in order: 0 to 2 are a1, a2 and a3, and 3 and 4 are b1 and
// b2. The /notAKey pair takes no position, so "skipped" must not turn up between "one" and "two".
TEST(EngineDocInfo, JavaScriptNameTreeByPosition) {
  // A leaf of three names (one key no string, not counted) and a leaf of
  // two, below a root; the second leaf's values are indirect.
  std::map<int, std::string> objects = {
      {10, "<< /Kids [11 0 R 12 0 R] >>"},
      {11, "<< /Names [(a1) " + jsAction("one") + " /notAKey " + jsAction("skipped") + " (a2) " + jsAction("two") +
               " (a3) " + jsAction("three") + "] >>"},
      {12, "<< /Names [(b1) 13 0 R (b2) 14 0 R] >>"},
      {13, jsAction("four")},
      {14, jsAction("five")},
  };
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "/Names << /JavaScript 10 0 R >>", objects)));
  EXPECT_EQ(5, e->GetDocumentJSActionNum());
  const char *const scripts[] = {"one", "two", "three", "four", "five"};
  for (int i = 0; i < 5; ++i) {
    int h = e->GetDocumentJSActionHandle(i);
    ASSERT_NE(0, h) << i;
    EXPECT_EQ(scripts[i], scriptOf(*e, h)) << i;
  }
  // The second leaf's first name carries its own object's reference.
  int h = e->GetDocumentJSActionHandle(3);
  EXPECT_EQ(13, e->MapActionHandle(h)->getRef().num);
  EXPECT_EQ(1, e->ReleaseActionHandle(h));
  // Positions 0 to 4 exist; one past the end and a negative one both give handle 0.
  EXPECT_EQ(0, e->GetDocumentJSActionHandle(5));
  EXPECT_EQ(0, e->GetDocumentJSActionHandle(-1));
}

// One damaged tree and the number of names the walk still has to count in it.
struct TreeCase {
  const char *what;
  std::map<int, std::string> objects; // the tree's root is object 10
  int count;
};

// A node is counted once however often it is reached. In "kids cycle" 11 leads back to 10, which
// adds nothing, and the walk goes on to 12 and its one name. In "kid twice" the two names of 12
// count as 2, not 4. In "odd names" the last key has no value but still counts, giving 2.
TEST(EngineDocInfo, DamagedNameTreesEndTheWalk) {
  const TreeCase cases[] = {
      {"kids cycle",
       {{10, "<< /Kids [11 0 R] >>"}, {11, "<< /Kids [10 0 R 12 0 R] >>"}, {12, "<< /Names [(x) 1] >>"}},
       1},
      {"kid twice", {{10, "<< /Kids [12 0 R 12 0 R] >>"}, {12, "<< /Names [(x) 1 (y) 2] >>"}}, 2},
      {"names no array", {{10, "<< /Names (x) >>"}}, 0},
      {"kid no dictionary", {{10, "<< /Kids [11 0 R 5] >>"}, {11, "[(x) 1]"}}, 0},
      {"odd names", {{10, "<< /Names [(x) 1 (y)] >>"}}, 2},
      {"root no dictionary", {{10, "[(x) 1]"}}, 0},
  };
  for (const TreeCase &c : cases) {
    Engine e;
    ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "/Names << /JavaScript 10 0 R >>", c.objects))) << c.what;
    EXPECT_EQ(c.count, e->GetDocumentJSActionNum()) << c.what;
    // A key without an action gives no handle.
    for (int i = 0; i <= c.count; ++i) EXPECT_EQ(0, e->GetDocumentJSActionHandle(i)) << c.what << " " << i;
  }
}

// With depth 50, objects 10 to 59 each point to the next and 60 holds the name, which is found.
// With depth 300 the walk gives up before the leaf and counts 0. The 100 in the check merely
// separates the two cases; it isn't the limit itself.
TEST(EngineDocInfo, NameTreeWalkDeeperThanARealTreeStops) {
  // Chains of kids, the key at the bottom: a deep real tree, and one no
  // real tree reaches.
  for (int depth : {50, 300}) {
    std::map<int, std::string> objects;
    for (int i = 0; i < depth; ++i) objects[10 + i] = "<< /Kids [" + std::to_string(11 + i) + " 0 R] >>";
    objects[10 + depth] = "<< /Names [(deep) " + jsAction("bottom") + "] >>";
    Engine e;
    ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "/Names << /JavaScript 10 0 R >>", objects)));
    EXPECT_EQ(depth < 100 ? 1 : 0, e->GetDocumentJSActionNum()) << depth;
  }
  Object none;
  none.initNull();
  NameTreeHit hit;
  // A null object as the root holds no names: the count is 0, and the hit's position reads -1,
  // which can't be taken for the first position.
  EXPECT_EQ(0, EnumNameTree(nullptr, none, 0, &hit));
  EXPECT_EQ(-1, hit.pos);
}

// Object 3 is the single page, given here with its own /AA. One of its actions is a reference and
// one is written in place, so both forms are read.
TEST(EngineDocInfo, DocumentAndPageActions) {
  std::map<int, std::string> objects = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /AA << /O 21 0 R /C << /S /Named /N /NextPage >> >> "
          ">>"},
      {10, "[3 0 R /Fit]"},
      {20, "<< /S /URI /URI (http://example.org/close) >>"},
      {21, "<< /S /Named /N /FirstPage >>"},
  };
  // The trigger picks the source: null, "" and "OpenAction" read the catalog's /OpenAction, other
  // names are looked up in its /AA. ref is the object number the action came from, or 0 when it is
  // written directly in its parent.
  struct ActionCase {
    const char *what;
    const char *catalog;
    const char *trigger;
    int kind; // -1: no handle
    int ref;
  };
  // An array is a bare destination and has to come back as a go-to action. In "indirect array"
  // that action carries the number of the array's object, 10.
  const ActionCase cases[] = {
      {"array", "/OpenAction [3 0 R /Fit]", nullptr, actionGoTo, 0},
      {"indirect array", "/OpenAction 10 0 R", "", actionGoTo, 10},
      {"dictionary", "/OpenAction << /S /URI /URI (http://example.org/) >>", "OpenAction", actionURI, 0},
      {"indirect dictionary", "/OpenAction 20 0 R", nullptr, actionURI, 20},
      {"no action", "/OpenAction 5", nullptr, -1, 0},
      {"none", "", nullptr, -1, 0},
      {"will close", "/AA << /WC 20 0 R >>", "WC", actionURI, 20},
      {"missing trigger", "/AA << /WC 20 0 R >>", "WS", -1, 0},
      {"no /AA", "", "WC", -1, 0},
  };
  for (const ActionCase &c : cases) {
    Engine e;
    ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, c.catalog, objects))) << c.what;
    int h = e->GetDocumentActionHandle(c.trigger);
    if (c.kind < 0) {
      EXPECT_EQ(0, h) << c.what;
      continue;
    }
    ASSERT_GE(h, DiDAZActionHandles::firstHandle) << c.what;
    LinkAction *a = e->MapActionHandle(h);
    ASSERT_NE(nullptr, a) << c.what;
    EXPECT_EQ(c.kind, a->getKind()) << c.what;
    EXPECT_EQ(c.ref, a->getRef().num) << c.what;
    // Owned: the handle holds the only references.
    EXPECT_EQ(2, a->getRefCnt()) << c.what;
    EXPECT_EQ(1, e->ReleaseActionHandle(h)) << c.what;
    // A released handle maps to null from then on.
    EXPECT_EQ(nullptr, e->MapActionHandle(h)) << c.what;
  }

  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::documentWith(1, "", objects)));
  int open = e->GetPageActionHandle(1, "O");
  ASSERT_NE(0, open);
  EXPECT_EQ(actionNamed, e->MapActionHandle(open)->getKind());
  EXPECT_EQ(21, e->MapActionHandle(open)->getRef().num);
  int close = e->GetPageActionHandle(1, "C");
  ASSERT_NE(0, close);
  EXPECT_NE(open, close);
  // Pages count from 1, so 0 and 2 both miss in this one-page file. Unlike the document call, a
  // null trigger has no default here and gives 0.
  EXPECT_EQ(0, e->GetPageActionHandle(0, "O"));
  EXPECT_EQ(0, e->GetPageActionHandle(2, "O"));
  EXPECT_EQ(0, e->GetPageActionHandle(1, "X"));
  EXPECT_EQ(0, e->GetPageActionHandle(1, nullptr));
  // Closing the document releases what is still handed out.
  e->Close();
  EXPECT_EQ(nullptr, e->MapActionHandle(open));
}

} // namespace
