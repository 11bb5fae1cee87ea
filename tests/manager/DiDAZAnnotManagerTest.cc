// The annotation manager over edited files: the format version, the page
// lock, invalidation kinds, flags, rectangles and the appearances it stores,
// each change saved, checked by qpdf and read back.
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AnnotDoc.h"
#include "AnnotManagerTestUtil.h"
#include "Geometry/CParallelogram.h"
#include "Geometry/TFRect.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "textout/TextSelection.h"
#include "util/GList.h"

namespace {

using zztest::AnnotDoc;
using namespace mtest;

// The object number an /AP entry names, 0 when it is not indirect.
int apEntry(Object &annot, const char *name) {
  // Yields -1 when the annotation has no /AP dictionary at all, which keeps that case apart from
  // 0, an /AP whose entry is absent or direct. A check for a value above 0 therefore asks for a
  // real object number, while a check for at most 0 accepts both ways of having no stored
  // appearance.
  Object ap, e;
  if (!annot.dictLookup("AP", &ap)->isDict()) return -1;
  // The lookup leaves the reference unresolved; a resolving lookup would hand back the stream and
  // lose its number. The entry can be a reference as read from the file or a pointer to an object
  // held in memory, so both forms are asked for their number.
  ap.dictLookupNF(name, &e);
  return e.isRef() ? e.getRefNum() : e.isPtr() ? e.getPtrNum() : 0;
}

// Gives the four numbers as one string, so a test compares a whole rectangle at once and a failure
// shows it in full. "-" stands for a missing or malformed /Rect. %g prints 10.0 as "10" and keeps
// six significant digits, so smaller differences do not show.
std::string rectOf(Object &annot) {
  Object r;
  if (!annot.dictLookup("Rect", &r)->isArray()) return "-";
  std::string s;
  for (int i = 0; i < r.arrayGetLength(); ++i) {
    Object e;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", r.arrayGet(i, &e)->isNum() ? e.getNum() : -999);
    s += (i ? " " : "") + std::string(buf);
  }
  return s;
}

// Many expectations are worked out from this rectangle: the right edge 60 decides the cases of
// HasAnnotsToDisplay, and the corner (60, 50) places the reply in the AddReply test. It has no /F,
// /AP or /M, so a test can tell that a call added one of them.
const std::string square = "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]>>";

// Just the integer 2 under /Private selects version 2. The real 2.0, the string (2) and a /Private
// that is no dictionary fall back to 1, as does a catalog without /PieceInfo.
TEST(AnnotManagerLifeCycle, FormatVersionFromTheCatalogPieceInfo) {
  struct Case {
    const char *catalog;
    int version;
  };
  const Case cases[] = {
      {"", 1},
      {"/PieceInfo<</diDAZPlayer<</Private<</lumPDF.Version 2>>>>>>", 2},
      {"/PieceInfo<</diDAZPlayer<</Private<</lumPDF.Version 2.0>>>>>>", 1},
      {"/PieceInfo<</diDAZPlayer<</Private<</lumPDF.Version(2)>>>>>>", 1},
      {"/PieceInfo<</diDAZPlayer<</Private 5>>>>", 1},
  };
  for (const Case &c : cases) {
    AnnotDoc::Options o;
    o.catalogEntries = c.catalog;
    Managed m("[]", {}, true, o);
    EXPECT_EQ(m.mgr.formatVersion, c.version) << c.catalog;
  }
}

// A successful lock returns the number of annotations on the page, and a page number outside the
// document returns annotLockNoPage with lockedPage still 0. The file has one page, so 2 is out of
// range just as 0 and -3 are.
TEST(AnnotManagerLifeCycle, PageLockResultsAndTheMutex) {
  Managed m("[10 0 R 11 0 R]", {{10, square}, {11, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]>>"}});
  for (int bad : {0, -3, 2}) {
    EXPECT_EQ(m.mgr.LockAnnotsInPage(bad), annotLockNoPage) << bad;
    EXPECT_EQ(m.mgr.lockedPage, 0);
  }
  // The mutex was left free: another thread can lock and unlock.
  int seen = -9;
  // The probe runs on a second thread because a lock still held by the main thread would show
  // itself there. The variable is written before join returns and read after it, so it needs no
  // lock of its own; -9 is a value the test does not expect from a lock.
  std::thread other([&] {
    seen = m.mgr.LockAnnotsInPage(1);
    m.mgr.UnlockAnnotsInPage();
  });
  other.join();
  EXPECT_EQ(seen, 2);

  // A count of 0 is a successful lock on a page without annotations, not a failure. It therefore
  // needs its matching unlock, which returns 1.
  Managed empty("", {});
  EXPECT_EQ(empty.mgr.LockAnnotsInPage(1), 0);
  EXPECT_EQ(empty.mgr.GetNumAnnots(), 0);
  EXPECT_EQ(empty.mgr.UnlockAnnotsInPage(), 1);
}

// Close is called while the page is locked. It drops the invalidation records, but the mutex has
// to stay releasable: the unlock comes after Close and before Init, and then another thread must
// get the page of the reopened document with its one annotation.
TEST(AnnotManagerLifeCycle, UnlockAfterCloseReleasesTheHeldLock) {
  Managed m("[10 0 R]", {{10, square}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  m.mgr.Close();
  EXPECT_EQ(m.mgr.GetInvalidateInfoCount(), 0);
  m.mgr.UnlockAnnotsInPage();
  m.mgr.Init(m.file->doc, &m.file->exporter);
  int seen = -9;
  std::thread other([&] {
    seen = m.mgr.LockAnnotsInPage(1);
    m.mgr.UnlockAnnotsInPage();
  });
  other.join();
  EXPECT_EQ(seen, 1);
}

TEST(AnnotManagerLookup, IndexesNamesAndRecords) {
  // The doubled backslash puts the octal escape \000 followed by "1" into the file, so /NM is the
  // three bytes n, 0, 1. A comparison that stopped at the zero byte would take it for "n"; the
  // lookup below must not.
  Managed m("[10 0 R 11 0 R]", {{10, square}, {11, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/NM(n\\0001)>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  EXPECT_STREQ(m.mgr.GetType(1), "Text");
  EXPECT_EQ(m.mgr.GetType(2), nullptr);
  EXPECT_EQ(m.mgr.GetRefNum(0), 10);
  EXPECT_EQ(m.mgr.FindAnnot(11), 1);
  EXPECT_EQ(m.mgr.FindAnnot(12), -1);
  EXPECT_EQ(m.mgr.FindAnnotByName("", 1), -1);
  EXPECT_EQ(m.mgr.FindAnnotByName("n", 1), -1); // the name holds a zero byte
  EXPECT_EQ(m.mgr.GetInvalidateInfo(-1), nullptr);
  // One record is added, so index 0 is the valid one and index 1, equal to the count, must give
  // null just as -1 does.
  m.mgr.AddInvalidateInfo(1, 0, 0, 0, 0, 0);
  EXPECT_EQ(m.mgr.GetInvalidateInfo(1), nullptr);
  EXPECT_NE(m.mgr.GetInvalidateInfo(0), nullptr);
  m.mgr.ClearInvalidateInfo();
  EXPECT_EQ(m.mgr.GetInvalidateInfoCount(), 0);
}

// Index 0 an ordinary Square, 1 a Link (static), 2 a Popup (hidden), 3 a
// reply, 4 a Square made editable, 5 a Square made no-display.
std::map<int, std::string> kindObjects() {
  // Object numbers are 10 plus the index in kindAnnots, and the SetFlags test fetches its
  // annotation as 10 + index, so both lists must keep the same order. The editable and no-display
  // states of the last two are not in the file; a test sets them through the manager.
  return {{10, square},
          {11, "<</Type/Annot/Subtype/Link/Rect[0 0 20 20]/Border[0 0 0]>>"},
          {12, "<</Type/Annot/Subtype/Popup/Rect[0 0 20 20]/Parent 10 0 R>>"},
          {13, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R>>"},
          {14, square},
          {15, square}};
}
const char *kindAnnots = "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]";

// Refresh returns 1 when it records an area and 0 when it does not, and m.kinds() strings the
// recorded kinds together. The records are cleared before each case, so a string holds what that
// single call added.
TEST(AnnotManagerInvalidation, RefreshKindsByFlags) {
  Managed m(kindAnnots, kindObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 6);
  m.mgr.SetEditable(4, 1);
  m.mgr.SetNoDisplay(5, 1);
  // SetEditable and SetNoDisplay record invalidations of their own, which would otherwise stay in
  // the list as leftovers of the set-up.
  m.mgr.ClearInvalidateInfo();
  Annots *list = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0);
  struct Case {
    int index, force;
    const char *kinds;
  };
  // An ordinary annotation gives kind 1 and a static one kind 0, and force raises both to 2. An
  // editable one gives 2 with or without force. The pop-up, the reply and the no-display Square
  // record nothing; for the reply, force does not change that.
  const Case cases[] = {{0, 0, "1"}, {0, 1, "2"}, {1, 0, "0"}, {1, 1, "2"}, {2, 0, ""},
                        {3, 1, ""},  {4, 0, "2"}, {4, 1, "2"}, {5, 0, ""}};
  for (const Case &c : cases) {
    m.mgr.ClearInvalidateInfo();
    EXPECT_EQ(m.mgr.Refresh(list->getAnnot(c.index), c.force), *c.kinds ? 1 : 0) << c.index;
    EXPECT_EQ(m.kinds(), c.kinds) << c.index << " force " << c.force;
  }
}

// Editable and no-display live in memory, so the writer must still count no modified object at the
// end. The steps build on each other: index 1 is made editable first, which is why hiding it later
// records kind 2 instead of the 0 its static state gave before.
TEST(AnnotManagerInvalidation, EditableAndNoDisplayRecordWithoutWriting) {
  Managed m(kindAnnots, kindObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 6);
  EXPECT_EQ(m.mgr.SetEditable(1, 1), 1); // static: kind 0
  EXPECT_EQ(m.mgr.SetEditable(0, 1), 1); // ordinary: kind 1
  EXPECT_EQ(m.mgr.SetEditable(0, 1), 1); // no change: nothing recorded
  EXPECT_EQ(m.kinds(), "01");
  m.mgr.ClearInvalidateInfo();
  EXPECT_EQ(m.mgr.SetNoDisplay(1, 1), 1); // editable and static: kind 2
  // Setting no-display again returns 0, whereas SetEditable with an unchanged value returned 1
  // above. A caller can read "changed" from the first result but not from the second.
  EXPECT_EQ(m.mgr.SetNoDisplay(1, 1), 0);
  EXPECT_EQ(m.mgr.SetNoDisplay(4, 1), 1); // ordinary: kind 1
  EXPECT_EQ(m.kinds(), "21");
  EXPECT_NE(m.mgr.IsNoDisplay(4), 0);
  // Making the Link editable does not take away its static state; the two are kept side by side.
  EXPECT_EQ(m.mgr.IsStatic(1), 1);
  EXPECT_EQ(m.file->writer->GetModifiedNumObj(), 0);
}

// A changed flag word is written to /F together with a new /M, and the record depends on what
// changed: Print on the Square gives kind 2, Hidden gives 1 on the Square and 0 on the static
// Link. 0x1000 lies outside annotFlagsPDF, so after masking it equals the present 0 and nothing is
// written.
TEST(AnnotManagerFlags, SetFlagsWritesFAndRecordsByWhatChanged) {
  struct Case {
    int index, flags;
    int result;
    const char *kinds;
  };
  // Square 10 and Link 11 start without /F.
  const Case cases[] = {
      {0, annotFlagPrint, 1, "2"},
      {0, annotFlagHidden, 1, "1"},
      {1, annotFlagHidden, 1, "0"},
      {0, 0x1000, 0, ""}, // only bits above the /F flags: unchanged
  };
  // A fresh document per case keeps every starting point free of /F; flags left by an earlier case
  // would turn a change into no change.
  for (const Case &c : cases) {
    Managed m(kindAnnots, kindObjects());
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 6);
    EXPECT_EQ(m.mgr.SetFlags(c.index, c.flags), c.result) << c.flags;
    EXPECT_EQ(m.kinds(), c.kinds) << c.flags;
    EXPECT_EQ(m.mgr.GetFlags(c.index), c.flags & annotFlagsPDF);
    Object d = m.fetch(10 + c.index);
    Object f, mod;
    // -1 stands for no /F at all, which is what the unchanged case must leave behind, rather than
    // an /F of 0.
    EXPECT_EQ(d.dictLookup("F", &f)->isInt() ? f.getInt() : -1, c.result ? c.flags : -1);
    EXPECT_EQ(d.dictLookup("M", &mod)->isString(), c.result == 1);
    if (!c.result) continue;
    m.mgr.UnlockAnnotsInPage();
    // The second look goes through the saved bytes and a newly opened document, so it shows that
    // /F reached the file and not just the object in memory.
    std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
    Object again;
    back->getXRef()->fetch(10 + c.index, 0, &again);
    EXPECT_EQ(again.dictLookup("F", &f)->isInt() ? f.getInt() : -1, c.flags);
  }
}

// The third argument, false, sets up a document whose annotations cannot be written. A setter must
// then fail before it touches the list in memory: flags stay 0, the left edge stays 20 and no area
// is recorded, so memory and file do not drift apart.
TEST(AnnotManagerFlags, SettersWithoutAWritableDictionaryChangeNothing) {
  Managed m(kindAnnots, kindObjects(), false);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 6);
  EXPECT_EQ(m.mgr.SetFlags(0, annotFlagPrint), 0);
  EXPECT_EQ(m.mgr.GetFlags(0), 0);
  EXPECT_EQ(m.mgr.SetRect(0, 0, 0, 10, 10, 0), 0);
  EXPECT_EQ(m.mgr.Move(0, 5, 5), 0);
  EXPECT_EQ(m.mgr.RefreshAppearance(0, 1, 1, nullptr), 0);
  double b[4];
  m.mgr.GetRect(0, &b[0], &b[1], &b[2], &b[3], 0);
  EXPECT_EQ(b[0], 20);
  EXPECT_EQ(m.kinds(), "");
}

// A stamp that keeps its size is moved with its appearance as it is; a new size, or a subtype with
// a path, makes the manager draw again. The stamp is 40 by 20, so 110..150 by 110..130 is a move
// and 100..150 by 100..130 is a resize.
TEST(AnnotManagerGeometry, SetRectMovesOrRegenerates) {
  const std::string stamp = "<</Type/Annot/Subtype/Stamp/Rect[100 100 140 120]/MK<<>>/AP<</N 20 0 R>>>>";
  // Both annotations name object 20, and each case touches one of them. Whichever is redrawn, the
  // new content goes into object 20 itself, so its number says nothing about redrawing and the
  // stream's dictionary has to be looked at.
  const std::string ap = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 40 20]", "% kept\n");
  struct Case {
    int num;
    double x1, y1, x2, y2;
    const char *rect;
    bool kept; // the appearance stream is the one the file had
  };
  const Case cases[] = {
      {10, 150, 130, 110, 110, "110 110 150 130", true},  // moved, corners reversed
      {10, 100, 100, 150, 130, "100 100 150 130", false}, // resized
      {11, 30, 30, 70, 60, "30 30 70 60", false},         // a Square has a path: always drawn anew
  };
  // Moving records the area before and the area after, giving "11". Redrawing adds the same pair
  // again, giving "1111".
  for (const Case &c : cases) {
    Managed m("[10 0 R 11 0 R]",
              {{10, stamp}, {11, "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/AP<</N 20 0 R>>>>"}, {20, ap}});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
    EXPECT_EQ(m.mgr.SetRect(m.mgr.FindAnnot(c.num), c.x1, c.y1, c.x2, c.y2, 0), 1);
    Object d = m.fetch(c.num);
    EXPECT_EQ(rectOf(d), c.rect) << c.num;
    EXPECT_EQ(apEntry(d, "N"), 20) << "stored in place";
    Object n;
    m.fetch(20).copy(&n);
    ASSERT_TRUE(n.isStream());
    Object sub;
    // The hand-written form has no /Generator; a drawn one is the engine's.
    EXPECT_EQ(!n.streamGetDict()->lookup("Generator", &sub)->isName(), c.kept) << c.num;
    // Drawing anew records the area before and after once more.
    EXPECT_EQ(m.kinds(), c.kept ? "11" : "1111");
    m.mgr.UnlockAnnotsInPage();
    std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
    Object again;
    back->getXRef()->fetch(c.num, 0, &again);
    EXPECT_EQ(rectOf(again), c.rect);
  }
}

// The shift has to reach /L as well as /Rect, since the line is drawn from its points.
TEST(AnnotManagerGeometry, MoveShiftsTheRectangleAndPoints) {
  Managed m("[10 0 R]", {{10, "<</Type/Annot/Subtype/Line/Rect[10 10 50 50]/L[12 12 48 48]/C[0 0 1]>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.Move(0, 5, -5), 1);
  double b[4];
  // With the last argument 1 the result follows the line's points, not /Rect: /L runs from (12,
  // 12) to (48, 48), so a move by (5, -5) gives 17, 7, 53, 43. The moved /Rect would start at 15.
  EXPECT_EQ(m.mgr.GetRect(0, &b[0], &b[1], &b[2], &b[3], 1), 1);
  EXPECT_DOUBLE_EQ(b[0], 17);
  EXPECT_DOUBLE_EQ(b[1], 7);
  EXPECT_DOUBLE_EQ(b[2], 53);
  EXPECT_DOUBLE_EQ(b[3], 43);
  Object d = m.fetch(10);
  EXPECT_GT(apEntry(d, "N"), 0) << "a line is drawn anew";
}

// An annotation counts as shown when the area comes within two points of it, the limit included.
// From the right edge 60, an area starting at 61.5 or 62 still meets the Square and one starting
// at 62.5 does not.
TEST(AnnotManagerQueries, HasAnnotsToDisplayWithinTwoPoints) {
  struct Case {
    double x1;
    int shown;
  };
  // The Square spans 20..60; the area starts right of it.
  const Case cases[] = {{61.5, 1}, {62.5, 0}, {62, 1}};
  Managed m("[10 0 R 11 0 R]", {{10, square}, {11, "<</Type/Annot/Subtype/Link/Rect[100 0 120 20]>>"}});
  // The query does not build the annotation list itself. It answers 0 until a first
  // LockAnnotsInPage has loaded the page, and after that it works without the page lock because
  // the list stays.
  EXPECT_EQ(m.mgr.HasAnnotsToDisplay(1, nullptr), 0) << "no list built yet";
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  m.mgr.UnlockAnnotsInPage();
  for (const Case &c : cases) {
    CPDFRect area;
    area.x1 = c.x1;
    area.y1 = 0;
    // The area ends at 90, ten points short of the Link at 100, so the Link cannot turn a 0 into a
    // 1.
    area.x2 = 90;
    area.y2 = 100;
    EXPECT_EQ(m.mgr.HasAnnotsToDisplay(1, &area), c.shown) << c.x1;
  }
  EXPECT_EQ(m.mgr.HasAnnotsToDisplay(1, nullptr), 1);
  // A page the document does not have gives 0, not an error.
  EXPECT_EQ(m.mgr.HasAnnotsToDisplay(2, nullptr), 0);
}

// The page may have no /Annots, a direct array or a reference to one. In the three cases the call
// must return an array and leave the page holding a pointer to an object in memory, so that
// entries added later through that object are seen by the page too.
TEST(AnnotManagerQueries, TouchAnnotsOnPageMakesAnArrayTheListSees) {
  struct Case {
    const char *annots;
    std::map<int, std::string> objects;
    int length;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"[10 0 R]", {{10, square}}, 1},
      {"30 0 R", {{30, "[10 0 R]"}, {10, square}}, 1},
  };
  for (const Case &c : cases) {
    Managed m(c.annots, c.objects);
    // The document lock is taken by the caller here, as also around Touch, SetAppearance and
    // RemoveAnnotsInPage in later tests. Calls that work by index, such as SetRect or Remove, are
    // made under the page lock from LockAnnotsInPage instead.
    m.file->doc->Lock();
    XPDObj *arr = m.mgr.TouchAnnotsOnPage(1);
    m.file->doc->Unlock();
    ASSERT_NE(arr, nullptr) << c.annots;
    ASSERT_TRUE(arr->GetObj()->isArray());
    EXPECT_EQ(arr->GetObj()->arrayGetLength(), c.length);
    EXPECT_TRUE(m.file->doc->getCatalog()->getPage(1)->getAnnots()->isPtr());
    m.save();
  }
}

//------------------------------------------------------------------------
// Appearances
//------------------------------------------------------------------------

TEST(AnnotManagerAppearance, CheckBoxGetsOnAndOffStates) {
  struct Case {
    const char *as;
    const char *shown;
  };
  // /AS decides which of the two drawn states becomes the appearance in memory. A check box
  // without /AS is shown as Off.
  const Case cases[] = {{"/AS/Off", "Off"}, {"/AS/Yes/V/Yes", "Yes"}, {"", "Off"}};
  for (const Case &c : cases) {
    Managed m("[10 0 R]",
              {{10, std::string("<</Type/Annot/Subtype/Widget/FT/Btn/T(c)/Rect[10 10 30 30]") + c.as +
                        "/MK<</CA(4)/BC[0 0 0]>>>>"}},
              true);
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
    EXPECT_EQ(m.mgr.RefreshAppearance(0, 1, 1, nullptr), 1) << c.as;
    Object d = m.fetch(10), ap, n;
    ASSERT_TRUE(d.dictLookup("AP", &ap)->isDict());
    ASSERT_TRUE(ap.dictLookup("N", &n)->isDict());
    // For a check box /N is a dictionary of states, not a stream. Both states are drawn whatever
    // the file says, and the on state is called Yes even in the cases where no entry names it.
    ASSERT_EQ(n.dictGetLength(), 2);
    EXPECT_STREQ(n.dictGetKey(0), "Yes");
    EXPECT_STREQ(n.dictGetKey(1), "Off");
    Object shown;
    n.dictLookupNF(c.shown, &shown);
    Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(0);
    // Object numbers are compared, so the list must show the very stream stored under that state,
    // not a copy of equal content.
    EXPECT_EQ(memoryNumber(a->appearance), memoryNumber(shown)) << c.as;
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

// The overlay is stored once and named three times, by /R and /D in /AP and by /RO in the
// annotation itself. The normal appearance is an object of its own; if it shared the number, the
// marked and the applied look could not differ.
TEST(AnnotManagerAppearance, RedactOverlayUnderRDAndRO) {
  Managed m("[10 0 R]", {{10, "<</Type/Annot/Subtype/Redact/Rect[10 10 90 40]/IC[0 0 0]/OverlayText(x)>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.RefreshAppearance(0, 1, 1, nullptr), 1);
  Object d = m.fetch(10), ro;
  const int r = apEntry(d, "R");
  EXPECT_GT(r, 0);
  EXPECT_EQ(apEntry(d, "D"), r);
  d.dictLookupNF("RO", &ro);
  EXPECT_EQ(memoryNumber(ro), r);
  EXPECT_GT(apEntry(d, "N"), 0);
  EXPECT_NE(apEntry(d, "N"), r);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerAppearance, TogglableKeepsItsOpacityAndShowsItsState) {
  struct Case {
    const char *ca;
    double after;
    const char *shown;
  };
  const Case cases[] = {{"/CA 0.5", 0.5, "N1"}, {"/CA 0", 0, "N0"}, {"", 1.0, "N1"}};
  for (const Case &c : cases) {
    Managed m("[10 0 R]", {{10, std::string("<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]") + c.ca + ">>"}});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
    EXPECT_EQ(m.mgr.SetTogglable(0, 1), 1);
    // The second call changes nothing and says so with 0.
    EXPECT_EQ(m.mgr.SetTogglable(0, 1), 0);
    EXPECT_EQ(m.mgr.RefreshAppearance(0, 1, 1, nullptr), 1);
    Object d = m.fetch(10), ca;
    EXPECT_DOUBLE_EQ(d.dictLookup("CA", &ca)->isNum() ? ca.getNum() : -1, c.after) << c.ca;
    const int n0 = apEntry(d, "N0"), n1 = apEntry(d, "N1");
    EXPECT_GT(n0, 0);
    EXPECT_GT(n1, 0);
    EXPECT_NE(n0, n1);
    const int shown = std::string(c.shown) == "N0" ? n0 : n1;
    EXPECT_EQ(apEntry(d, "N"), shown) << c.ca;
    Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(0);
    EXPECT_EQ(memoryNumber(a->appearance), shown);
    // The other state is shown from what is stored, without drawing.
    const int before = m.file->writer->GetModifiedNumObj();
    const char *other = std::string(c.shown) == "N0" ? "N1" : "N0";
    // Switching changes the appearance in memory; with both states stored already there is nothing
    // to draw, and the writer's count of modified objects must stand still.
    EXPECT_EQ(m.mgr.SelectAppearance(0, other, 1), 1);
    EXPECT_EQ(m.file->writer->GetModifiedNumObj(), before);
    EXPECT_EQ(memoryNumber(a->appearance), shown == n0 ? n1 : n0);
    // The name comes back as a new string that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<GString> name(m.mgr.GetAppearanceName(0));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->getCString(), other);
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

// The check accepts -1 and 0 alike: the pop-up may end up without /AP or with an /AP that has no
// /N.
TEST(AnnotManagerAppearance, HiddenAnnotationsGetNoNormalAppearance) {
  Managed m("[10 0 R 11 0 R]", {{10, square}, {11, "<</Type/Annot/Subtype/Popup/Rect[0 0 20 20]/Parent 10 0 R>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  m.mgr.RefreshAppearance(1, 1, 1, nullptr);
  Object d = m.fetch(11);
  EXPECT_LE(apEntry(d, "N"), 0);
}

// Object 20 begins with a hand-written body that has no /Generator, so finding that name later
// proves that the stream was replaced. /D is a direct dictionary, and an appearance has to be an
// object of its own to count as stored.
TEST(AnnotManagerAppearance, StoredEntriesAndSelection) {
  const std::string form = zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 40 30]", "% old\n");
  Managed m("[10 0 R]",
            {{10, "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]/AP<</N 20 0 R/D<<>>>>>>"}, {20, form}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.HasAppearance(0, "N"), 1);
  EXPECT_EQ(m.mgr.HasAppearance(0, "D"), 0) << "a direct entry is no stored appearance";
  // Asking for an entry that does not exist returns 0 and leaves the shown appearance at object
  // 20.
  EXPECT_EQ(m.mgr.SelectAppearance(0, "X", 0), 0);
  Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(0);
  EXPECT_EQ(memoryNumber(a->appearance), 20);
  EXPECT_EQ(m.mgr.SelectAppearance(0, "N", 0), 1);
  // Drawing anew replaces the stored stream's content under its number.
  EXPECT_EQ(m.mgr.RefreshAppearance(0, 1, 1, nullptr), 1);
  Object d = m.fetch(10), n;
  EXPECT_EQ(apEntry(d, "N"), 20);
  m.fetch(20).copy(&n);
  Object gen;
  EXPECT_TRUE(n.streamGetDict()->lookup("Generator", &gen)->isName());
}

// Storing needs a drawn appearance. When there is none, SetAppearance must return 0 without
// clearing the /N that is there and without adding an empty /Q, so a failed drawing does not cost
// the annotation its old look.
TEST(AnnotManagerAppearance, StoringWithoutADrawnAppearanceKeepsAP) {
  Managed m("[10 0 R]", {{10, "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/AP<</N 20 0 R>>>>"},
                         {20, zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 1 1]", "")}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(0);
  // Dropping the appearance from the list entry imitates a drawing that produced nothing, while
  // /AP still names object 20.
  a->appearance.free();
  m.file->doc->Lock();
  Object *rec = m.mgr.Touch(a, 0)->GetObj();
  EXPECT_EQ(m.mgr.SetAppearance(a, rec->getDict(), "N", 1, 0), 0);
  EXPECT_EQ(m.mgr.SetAppearance(a, rec->getDict(), "Q", 1, 0), 0);
  m.file->doc->Unlock();
  Object d = m.fetch(10);
  EXPECT_EQ(apEntry(d, "N"), 20);
  // 0 and not -1: /AP itself is still there and just has no /Q.
  EXPECT_EQ(apEntry(d, "Q"), 0);
}

} // namespace

namespace {

// A stamp with an /MK of its own at 10, another at 11 sharing its image 30.
std::map<int, std::string> iconObjects() {
  // Stamp 10 alone names image 30, while 11 and 12 both name image 31, which lets the tests tell
  // an image that may go from one that must stay. Image 30 is 2 by 1, image 31 lacks a size, and
  // 32 is a form with a turning matrix.
  return {{10, "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/MK<<>>/DIDAZ_IMAGE 30 0 R>>"},
          {11, "<</Type/Annot/Subtype/Stamp/Rect[50 0 90 30]/MK<<>>/DIDAZ_IMAGE 31 0 R>>"},
          {12, "<</Type/Annot/Subtype/Stamp/Rect[50 50 90 80]/MK<<>>/DIDAZ_IMAGE 31 0 R>>"},
          {30, zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceGray"
                                              "/BitsPerComponent 8",
                                              "\x10\x80")},
          {31, zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Image/ColorSpace/DeviceGray/BitsPerComponent 8",
                                              "\x10")},
          {32, zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 50 20]/Matrix[0 1 -1 0 0 0]",
                                              "0 0 50 20 re f")}};
}

} // namespace

// The icon is wrapped in a form stored as /MK /I. An image fills the unit square, so the wrapper
// scales it to its box with cm; a form has a size of its own and is drawn as it is. The matrix
// takes (x, y) to (-y, x), so the 50 by 20 box becomes 20 wide and 50 high.
TEST(AnnotManagerIcons, WrapperBoxAndContentBySource) {
  struct Case {
    int source;
    const char *bbox;
    const char *content;
  };
  const Case cases[] = {
      {31, "0 0 100 100", "q 100 0 0 100 0 0 cm /IMG Do Q"}, // no size: 100 by 100
      {30, "0 0 2 1", "q 2 0 0 1 0 0 cm /IMG Do Q"},
      {32, "0 0 20. 50.", "q /IMG Do Q"}, // the form's box turned by its matrix
  };
  for (const Case &c : cases) {
    Managed m("[10 0 R 11 0 R 12 0 R]", iconObjects());
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
    EXPECT_EQ(m.mgr.SetAppearanceImageRefNo(0, c.source, 0, "I"), 1);
    // The getter looks through the wrapper and returns the number of the source, not that of the
    // wrapping form.
    EXPECT_EQ(m.mgr.GetAppearanceImageRefNo(0, "I"), c.source);
    Object d = m.fetch(10), mk, icon, box, img;
    ASSERT_TRUE(d.dictLookup("MK", &mk)->isDict());
    ASSERT_TRUE(mk.dictLookup("I", &icon)->isStream()) << c.source;
    EXPECT_EQ(numbersOf(*icon.streamGetDict()->lookup("BBox", &box)), c.bbox) << c.source;
    EXPECT_EQ(streamText(icon), c.content);
    // The image entry follows an image icon only.
    d.dictLookupNF("DIDAZ_IMAGE", &img);
    EXPECT_EQ(memoryNumber(img), c.source == 32 ? 0 : c.source);
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

// Before an old image is deleted the other annotations have to be asked. When 11 gives up image
// 31, stamp 12 still names it, and deleting it would leave 12 with a reference to nothing.
TEST(AnnotManagerIcons, ReplacedImagesLeaveOnlyWhenNoOtherAnnotationShowsThem) {
  Managed m("[10 0 R 11 0 R 12 0 R]", iconObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  // 30 is 10's alone: it goes. 31 is shared by 11 and 12: it stays.
  EXPECT_EQ(m.mgr.SetAppearanceImageRefNo(0, 32, 0, "I"), 1);
  EXPECT_EQ(m.mgr.SetAppearanceImageRefNo(1, 32, 0, "I"), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(30, 0), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(31, 0), 0);
  // Removing the icon removes the entry as well.
  EXPECT_EQ(m.mgr.SetAppearanceImageRefNo(2, 0, 0, "I"), 1);
  Object d = m.fetch(12), mk, e;
  EXPECT_TRUE(d.dictLookupNF("DIDAZ_IMAGE", &e)->isNull());
  EXPECT_TRUE(d.dictLookup("MK", &mk)->isDict() && mk.dictLookup("I", &e)->isNull());
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

// Each property is read at its default, set, and read again: scaling starts at 1, the text
// position at 0.
TEST(AnnotManagerIcons, ScalingCaptionAndPosition) {
  Managed m("[10 0 R]", iconObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.GetAppearanceImageScaling(0), 1);
  EXPECT_EQ(m.mgr.SetAppearanceImageScaling(0, 2), 1);
  EXPECT_EQ(m.mgr.GetAppearanceImageScaling(0), 2);
  // 3 is accepted but not kept as a value of its own: it is stored as /S /P in the /IF dictionary
  // and reads back as 1.
  EXPECT_EQ(m.mgr.SetAppearanceImageScaling(0, 3), 1);
  Object d = m.fetch(10), mk, fit, s;
  ASSERT_TRUE(d.dictLookup("MK", &mk)->isDict() && mk.dictLookup("IF", &fit)->isDict());
  EXPECT_TRUE(fit.dictLookup("S", &s)->isName("P"));
  EXPECT_EQ(m.mgr.GetAppearanceImageScaling(0), 1);

  EXPECT_EQ(m.mgr.SetAppearanceCaption(0, L"Go\u00e9", "CA"), 1);
  std::unique_ptr<GString> cap(m.mgr.GetAppearanceCaption(0, "CA"));
  ASSERT_NE(cap, nullptr);
  // The caption is stored in PDFDocEncoding where that can hold it: the accented letter is the
  // single byte E9, so the string is three bytes long.
  EXPECT_EQ(std::string(cap->getCString(), (size_t)cap->getLength()), "Go\xe9");
  const int before = m.file->writer->GetModifiedNumObj();
  EXPECT_EQ(m.mgr.SetAppearanceCaption(0, L"Go\u00e9", "CA"), 1);
  EXPECT_EQ(m.file->writer->GetModifiedNumObj(), before) << "the same caption changes nothing";
  // An empty caption removes the entry, which is why the getter then returns null and not an empty
  // string.
  EXPECT_EQ(m.mgr.SetAppearanceCaption(0, L"", "CA"), 1);
  EXPECT_EQ(m.mgr.GetAppearanceCaption(0, "CA"), nullptr);

  EXPECT_EQ(m.mgr.GetAppearanceTextPosition(0), 0);
  EXPECT_EQ(m.mgr.SetAppearanceTextPosition(0, 3), 1);
  EXPECT_EQ(m.mgr.GetAppearanceTextPosition(0), 3);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

//------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------

namespace {

// One entry of each value kind sits in a single dictionary, so the getter and setter tests can run
// every access against entries of the wrong type too. The bare 5 in /Arr checks how an array
// element that is no reference is treated.
const std::string valued = "<</Type/Annot/Subtype/Text/Rect[10 100 30 120]/I 3/R 2.5/B true/S(str)/N/Nm"
                           "/Ref 20 0 R/Arr[20 0 R 5 21 0 R]/Col[1 0 0]/Gray[0.5]/Nul null"
                           "/T(me)/Contents(c)/RC(<p/>)/AP<</N 22 0 R>>>>";

std::map<int, std::string> valueObjects() {
  // The appearances are numbered 12 above their annotations, which the contents test relies on.
  // Their bodies are plain comments starting with "% ", so a stream that no longer starts that way
  // has been drawn anew.
  return {{10, valued},
          {11, "<</Type/Annot/Subtype/FreeText/Rect[50 50 150 80]/DA(0 0 1 rg /Helv 12 Tf)/Contents(x)"
               "/AP<</N 23 0 R>>>>"},
          {12, "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 20]>>"},
          {20, "<<>>"},
          {21, "<<>>"},
          {22, zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 20 20]", "% note")},
          {23, zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 100 30]", "% free text")}};
}

} // namespace

TEST(AnnotManagerValues, TypedGetters) {
  Managed m("[10 0 R]", valueObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  struct Case {
    const char *key;
    int type, intValue;
    double realValue;
    int boolValue, ref;
  };
  // A getter does not convert: for an entry of another type it returns its fallback, here -7 for
  // integers and -1 for reals, while booleans give -1 and references 0. So "I" read as a real
  // gives -1, not 3. A null entry and an absent key share type 13.
  const Case cases[] = {
      {"I", 1, 3, -1, -1, 0},    {"R", 2, -7, 2.5, -1, 0},   {"B", 0, -7, -1, 1, 0},
      {"S", 3, -7, -1, -1, 0},   {"N", 4, -7, -1, -1, 0},    {"Ref", 7, -7, -1, -1, 20},
      {"Arr", 6, -7, -1, -1, 0}, {"Nul", 13, -7, -1, -1, 0}, {"Absent", 13, -7, -1, -1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(m.mgr.GetValueType(0, c.key), c.type) << c.key;
    EXPECT_EQ(m.mgr.GetIntValue(0, c.key, -7), c.intValue) << c.key;
    EXPECT_EQ(m.mgr.GetRealValue(0, c.key, -1), c.realValue) << c.key; // an integer is no real
    EXPECT_EQ(m.mgr.GetBooleanValue(0, c.key), c.boolValue) << c.key;
    EXPECT_EQ(m.mgr.GetRefValue(0, c.key), c.ref) << c.key;
  }
  EXPECT_EQ(m.mgr.GetValueType(1, "I"), -1);
  EXPECT_EQ(str(m.mgr.GetStringValue(0, "S")), "str");
  EXPECT_EQ(str(m.mgr.GetNameValue(0, "N")), "Nm");
  EXPECT_EQ(str(m.mgr.GetAuthor(0)), "me");
  EXPECT_EQ(str(m.mgr.GetStringValue(0, "I")), "<null>");

  int nums[3] = {-1, -1, -1};
  // Without a buffer the call returns the array's length, 3, which tells the caller how much room
  // to provide. With a buffer it returns the references found, 2, and writes them at their own
  // positions, so the slots are not packed together.
  EXPECT_EQ(m.mgr.GetRefArrayValue(0, "Arr", nullptr, 0), 3);
  EXPECT_EQ(m.mgr.GetRefArrayValue(0, "Arr", nums, 3), 2);
  EXPECT_EQ(nums[0], 20);
  EXPECT_EQ(nums[1], -1) << "a number is no reference and leaves its slot";
  EXPECT_EQ(nums[2], 21);
  // A single reference is treated like an array of one.
  EXPECT_EQ(m.mgr.GetRefArrayValue(0, "Ref", nums, 1), 1);
  EXPECT_EQ(nums[0], 20);
  EXPECT_EQ(m.mgr.GetRefArrayValue(0, "I", nums, 1), 0);

  double r = -1, g = -1, b = -1;
  EXPECT_EQ(m.mgr.GetColorValue(0, "Col", &r, &g, &b), 1);
  // The weights give the components different shares, so 1 stands for red alone among values of 0
  // and 1; a plain sum would also accept green or blue in its place.
  EXPECT_EQ(r + 2 * g + 4 * b, 1);
  // A one-component colour is grey: 0.5 is returned for each of the three components, which sums
  // to 1.5.
  EXPECT_EQ(m.mgr.GetColorValue(0, "Gray", &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r + g + b, 1.5);
  EXPECT_EQ(m.mgr.GetColorValue(0, "I", &r, &g, &b), 0);
}

// A setter returns 1 just when the stored value changes, and a removal of something absent is no
// change. The cases share one document and run in order, so a later row starts from what the
// earlier rows wrote.
TEST(AnnotManagerValues, TypedSettersReportChangesOnly) {
  Managed m("[10 0 R]", valueObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  struct Case {
    const char *what;
    std::function<int()> call;
    int result;
  };
  // The single element in the last array is there because C++ has no arrays of length zero; it is
  // passed with a count of 0.
  const int three[3] = {21, 20, 21}, other[2] = {21, 20}, none[1] = {0};
  const Case cases[] = {
      {"int same", [&] { return m.mgr.SetIntValue(0, "I", 3); }, 0},
      {"int new", [&] { return m.mgr.SetIntValue(0, "I", 4); }, 1},
      {"real same", [&] { return m.mgr.SetRealValue(0, "R", 2.5); }, 0},
      {"real over integer", [&] { return m.mgr.SetRealValue(0, "I", 4); }, 1},
      {"bool same", [&] { return m.mgr.SetBooleanValue(0, "B", 7); }, 0},
      {"bool new", [&] { return m.mgr.SetBooleanValue(0, "B", 0); }, 1},
      {"ref same", [&] { return m.mgr.SetRefValue(0, "Ref", 20); }, 0},
      {"ref 0 absent", [&] { return m.mgr.SetRefValue(0, "Absent", 0); }, 0},
      {"ref 0 present", [&] { return m.mgr.SetRefValue(0, "Ref", 0); }, 1},
      {"array other order", [&] { return m.mgr.SetRefArrayValue(0, "Arr", other, 2); }, 1},
      {"array same", [&] { return m.mgr.SetRefArrayValue(0, "Arr", other, 2); }, 0},
      {"array empty absent", [&] { return m.mgr.SetRefArrayValue(0, "Absent", none, 0); }, 0},
      {"array length differs", [&] { return m.mgr.SetRefArrayValue(0, "Arr", three, 3); }, 1},
  };
  for (const Case &c : cases) {
    // The state of /M is taken before the call, because a call that reports no change must not
    // stamp the annotation with a modification date.
    Object before = m.fetch(10), mod0, mod1;
    before.dictLookup("M", &mod0);
    EXPECT_EQ(c.call(), c.result) << c.what;
    if (!c.result) EXPECT_EQ(m.fetch(10).dictLookup("M", &mod1)->isString(), mod0.isString()) << c.what;
  }
  Object d = m.fetch(10), v;
  // "I" went from 3 to 4 and then to the real 4. The number was equal, but the type differs, and
  // that counts as a change.
  EXPECT_TRUE(d.dictLookup("I", &v)->isReal());
  EXPECT_TRUE(d.dictLookup("Ref", &v)->isNull());
  int nums[3];
  EXPECT_EQ(m.mgr.GetRefArrayValue(0, "Arr", nums, 3), 3) << "rewritten from the numbers given";
  // The numbers 21, 20, 21 in this order give 2321; a swapped order would give another sum.
  EXPECT_EQ(nums[0] * 100 + nums[1] * 10 + nums[2], 2100 + 200 + 21);
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  Object again;
  back->getXRef()->fetch(10, 0, &again);
  EXPECT_TRUE(again.dictLookup("B", &v)->isBool() && !v.getBool());
}

// Without a writable dictionary the typed setters return 0, and the integer read at the end must
// still be the 3 from the file.
TEST(AnnotManagerValues, SettersWithoutAWritableDictionaryReturnZero) {
  Managed m("[10 0 R]", valueObjects(), false);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  const int nums[1] = {21};
  EXPECT_EQ(m.mgr.SetIntValue(0, "I", 9), 0);
  EXPECT_EQ(m.mgr.SetRealValue(0, "R", 9), 0);
  EXPECT_EQ(m.mgr.SetBooleanValue(0, "B", 0), 0);
  EXPECT_EQ(m.mgr.SetRefValue(0, "Ref", 21), 0);
  EXPECT_EQ(m.mgr.SetRefArrayValue(0, "Arr", nums, 1), 0);
  EXPECT_EQ(m.mgr.SetStringValue(0, "S", new GString("x")), 0);
  EXPECT_EQ(m.mgr.SetNameValue(0, "N", "x"), 0);
  EXPECT_EQ(m.mgr.GetIntValue(0, "I", -1), 3);
}

// Text is stored in PDFDocEncoding when possible and otherwise as UTF-16BE behind the bytes FE FF.
// An empty text removes the entry, so its getter returns null.
TEST(AnnotManagerValues, TextEntriesAndContents) {
  Managed m("[10 0 R 11 0 R]", valueObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  EXPECT_EQ(m.mgr.SetAuthor(0, L""), 1);
  EXPECT_EQ(m.mgr.GetAuthor(0), nullptr);
  EXPECT_EQ(m.mgr.SetSubject(0, L"\u20ac"), 1);
  EXPECT_EQ(str(m.mgr.GetSubject(0)), "\xa0") << "the euro sign has a PDFDocEncoding code";
  EXPECT_EQ(m.mgr.SetSubject(0, L"\u4e2d"), 1);
  EXPECT_EQ(str(m.mgr.GetSubject(0)), std::string("\xfe\xff\x4e\x2d", 4));
  EXPECT_EQ(m.mgr.SetNM(0, "id-1"), 1);
  EXPECT_EQ(m.mgr.FindAnnotByName("id-1", 1), 0);
  // Contents: /RC goes; only the free text is drawn anew.
  for (int i : {0, 1}) {
    // /RC is the rich version of the same text and would contradict the new /Contents if it
    // stayed.
    EXPECT_EQ(m.mgr.SetContents(i, L"new"), 1);
    Object d = m.fetch(10 + i), rc, n;
    EXPECT_TRUE(d.dictLookup("RC", &rc)->isNull());
    EXPECT_EQ(str(m.mgr.GetContents(i)), "new");
    m.fetch(22 + i).copy(&n);
    // The note's appearance shows an icon and not the text, so its stream keeps the old body; the
    // free text shows its contents and has to be redrawn.
    EXPECT_EQ(streamText(n).rfind("% ", 0) == 0, i == 0) << i;
  }
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerValues, NameValuesThatTakeEffect) {
  Managed m("[10 0 R 12 0 R]", valueObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  // The note takes the Comment icon's size (20 by 18), its top-left corner
  // kept.
  EXPECT_EQ(m.mgr.SetNameValue(0, "Name", "Comment"), 1);
  Object d = m.fetch(10);
  // The old rectangle was 10 100 30 120 with its top-left corner at (10, 120). An icon 20 wide and
  // 18 high hung from that corner gives the lower edge 120 - 18 = 102.
  EXPECT_EQ(rectOf(d), "10 102 30 120");
  EXPECT_EQ(m.kinds(), "11");

  m.mgr.ClearInvalidateInfo();
  // Some names on a stamp change more than the entry: this one leaves it without /MK and not
  // static, and the name set next adds an /MK dictionary and makes it static.
  EXPECT_EQ(m.mgr.SetNameValue(1, "Name", "diDAZ_Image_Stamp"), 1);
  Object s = m.fetch(12), mk;
  EXPECT_TRUE(s.dictLookup("MK", &mk)->isNull());
  EXPECT_EQ(m.mgr.IsStatic(1), 0);
  EXPECT_EQ(m.mgr.SetNameValue(1, "Name", "diDAZ_Link_Background"), 1);
  s = m.fetch(12);
  EXPECT_TRUE(s.dictLookup("MK", &mk)->isDict());
  EXPECT_EQ(m.mgr.IsStatic(1), 1);
  EXPECT_EQ(m.kinds(), "") << "names record nothing";

  // The type in the list has to follow the dictionary, or GetType would go on saying Stamp.
  EXPECT_EQ(m.mgr.SetNameValue(1, "Subtype", "Square"), 1);
  EXPECT_STREQ(m.mgr.GetType(1), "Square");

  // A negative component removes the colour and still draws anew.
  m.mgr.ClearInvalidateInfo();
  EXPECT_EQ(m.mgr.SetColorValue(1, "C", -1, 0, 0), 1);
  EXPECT_EQ(m.mgr.GetValueType(1, "C"), 13);
  // Two records for the redrawing, of kind 0, the kind recorded for static annotations.
  EXPECT_EQ(m.kinds(), "00");
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

//------------------------------------------------------------------------
// Creating
//------------------------------------------------------------------------

namespace {

// The page's /Annots as object numbers, "10 11 …".
std::string annotsOrder(Managed &m) {
  // Object 3 is the page in the files built here. The elements are read unresolved to get at their
  // numbers, and a page without /Annots gives an empty string.
  Object page = m.fetch(3), annots;
  std::string s;
  page.dictLookup("Annots", &annots);
  for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i) {
    Object e;
    s += (i ? " " : "") + std::to_string(memoryNumber(*annots.arrayGetNF(i, &e)));
  }
  return s;
}

// The same order as the manager's list sees it. The array in the file and the list in memory are
// changed separately, so tests compare both strings with one expectation to show that they stay in
// step.
std::string listOrder(Managed &m) {
  std::string s;
  for (int i = 0; i < m.mgr.GetNumAnnots(); ++i) s += (i ? " " : "") + std::to_string(m.mgr.GetRefNum(i));
  return s;
}

// The keys in order, the drawn appearance left out.
std::string keys(Object &d) {
  std::string s;
  for (int i = 0; d.isDict() && i < d.dictGetLength(); ++i) {
    if (std::strcmp(d.dictGetKey(i), "AP") != 0) s += (s.empty() ? "" : " ") + std::string(d.dictGetKey(i));
  }
  return s;
}

// Annotation k of page 1 of a reopened file (new objects are numbered as
// they are written).
Object savedAnnot(PDFDoc *doc, int k) {
  Object page, annots, a;
  doc->getXRef()->fetch(doc->getCatalog()->getPageRef(1)->num, doc->getCatalog()->getPageRef(1)->gen, &page);
  // A missing array or an index past its end leaves the result without a dictionary, which the
  // removal test uses to see that nothing is left.
  if (page.dictLookup("Annots", &annots)->isArray()) annots.arrayGet(k, &a);
  return a;
}

// A selection of horizontal word boxes (x, width) on baseline y, 10 high.
CTextSelection *words(std::initializer_list<std::pair<double, double>> boxes, double y = 100) {
  auto *sel = new CTextSelection(1);
  for (const auto &b : boxes) {
    auto *box = new CParallelogram;
    box->origin = {b.first, y};
    // The box is spanned from its origin on the baseline by u, ten up, and v, the word's width to
    // the right. The rectangle passed along with it has both its y values on the baseline and so
    // has no height.
    box->u = {0, 10};
    box->v = {b.second, 0};
    sel->AddResult(box, new CPDFRect{b.first, y, b.first + b.second, y}, true, 0, false);
  }
  return sel;
}

} // namespace

// Creation writes the keys in a fixed order, and the subtype decides where the colour goes: /C,
// /DA for free text, /MK for Widget and Screen, /OC for Redact. A red of -1 leaves the colour out.
// /CA appears for the note at opacity 0.5 but not at 1, nor for the Widget at 0.5.
TEST(AnnotManagerCreate, CommonKeysBySubtype) {
  struct Case {
    const char *subtype;
    double x1, y1, x2, y2;
    int r, g, b;
    double opacity;
    const char *keys;
    const char *rect;
    int flags;
  };
  const Case cases[] = {
      {"Square", 10, 10, 50, 40, 255, 0, 0, 1, "Type Subtype F Rect C CreationDate M Subj Contents T P", "10 10 50 40",
       4},
      {"Text", 30, 30, 30, 30, -1, 0, 0, 0.5, "Type Subtype F Rect CA CreationDate M Subj Contents T P", "30 30 31 31",
       28},
      {"Square", 0, 0, 0, 0, 0, 0, 0, 1, "Type Subtype F Rect C CreationDate M Subj Contents T P", "0 0 0 0", 4},
      {"FreeText", 10, 10, 90, 40, 0, 0, 255, 1, "Type Subtype F Rect DA CreationDate M Subj Contents T P",
       "10 10 90 40", 4},
      {"Widget", 10, 10, 50, 40, 0, 255, 0, 0.5, "Type Subtype F Rect MK P", "10 10 50 40", 4},
      {"Link", 10, 10, 50, 40, 0, 0, 0, 1, "Type Subtype F Rect C CreationDate M Subj P", "10 10 50 40", 4},
      {"Screen", 10, 10, 50, 40, 0, 0, 0, 1, "Type Subtype F Rect MK CreationDate M T Contents P", "10 10 50 40", 4},
      {"Redact", 10, 10, 50, 40, 0, 0, 0, 1, "Type Subtype F Rect OC CreationDate M Subj Contents T P RO",
       "10 10 50 40", 4},
  };
  // A Text annotation given the point (30, 30) as its rectangle is widened to 30 30 31 31, while
  // an empty Square stays as it is. Its flags 28 are Print 4, NoZoom 8 and NoRotate 16; the others
  // get Print alone.
  for (const Case &c : cases) {
    Managed m("[]", {});
    m.mgr.SetUserName(L"me");
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 0);
    const int num = m.mgr.Add(c.subtype, c.x1, c.y1, c.x2, c.y2, c.r, c.g, c.b, c.opacity, L"text", L"subj", 1, -1);
    ASSERT_GT(num, 0) << c.subtype;
    Object d = m.fetch(num), f, t;
    EXPECT_EQ(keys(d), c.keys) << c.subtype;
    EXPECT_EQ(rectOf(d), c.rect) << c.subtype;
    EXPECT_EQ(d.dictLookup("F", &f)->getInt(), c.flags) << "the editable bit stays in memory";
    EXPECT_NE(
        m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(0)->flags & annotFlagEditable, 0);
    // A Screen has no /Subj; the subject goes into its /T, where other subtypes have the user
    // name.
    if (!std::strcmp(c.subtype, "Screen")) EXPECT_EQ(str(m.mgr.GetStringValue(0, "T")), "subj");
    m.mgr.UnlockAnnotsInPage();
    std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
    // The number from Add is valid in this document's memory, so the reopened file is searched by
    // position in /Annots.
    Object again = savedAnnot(back.get(), 0);
    EXPECT_EQ(rectOf(again), c.rect) << c.subtype;
  }
}

// The colour of free text is written as an operator in front of the font, with components divided
// by 255 to three places: 128 becomes 0.502. A negative red leaves the operator out, and in no
// case is there a /C.
TEST(AnnotManagerCreate, FreeTextColourInDA) {
  struct Case {
    int r, g, b;
    const char *da;
  };
  const Case cases[] = {{0, 0, 255, "0.000 0.000 1.000 rg /Helv 12 Tf"},
                        {255, 128, 0, "1.000 0.502 0.000 rg /Helv 12 Tf"},
                        {-1, 0, 0, "/Helv 12 Tf"}};
  for (const Case &c : cases) {
    Managed m("[]", {});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 0);
    const int num = m.mgr.Add("FreeText", 10, 10, 90, 40, c.r, c.g, c.b, 1, L"x", nullptr, 0, -1);
    EXPECT_EQ(str(m.mgr.GetStringValue(0, "DA")), c.da);
    Object d = m.fetch(num), col;
    EXPECT_TRUE(d.dictLookup("C", &col)->isNull());
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

// The argument is the object number to follow: 0 puts the new annotation first, while -1 and a
// number not on the page put it last.
TEST(AnnotManagerCreate, AfterPlacesInBothOrders) {
  struct Case {
    int after;
    const char *order; // 0 stands for the new one
  };
  const Case cases[] = {
      {-1, "10 11 12 0"}, {0, "0 10 11 12"}, {10, "10 0 11 12"}, {12, "10 11 12 0"}, {99, "10 11 12 0"}};
  for (const Case &c : cases) {
    Managed m("[10 0 R 11 0 R 12 0 R]", {{10, square}, {11, square}, {12, square}});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
    const int num = m.mgr.Add("Circle", 0, 0, 10, 10, 0, 0, 0, 1, nullptr, nullptr, 0, c.after);
    std::string want = c.order;
    // The placeholder must not be confused with the zero in "10". In "10 0 11 12" the first zero
    // is at position 1, not 0, so the search goes on for a blank followed by a zero, found at 2,
    // and the character at 3 is replaced.
    want.replace(want.find('0') == 0 ? 0 : want.find(" 0") + 1, 1, std::to_string(num));
    EXPECT_EQ(annotsOrder(m), want) << c.after;
    EXPECT_EQ(listOrder(m), want) << c.after;
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

// Highlight and Redact list each word as upper left, upper right, lower left, lower right. A Link
// goes round its word from the lower left, against the clock. Its rectangle is the bounds of the
// words, 10 100 70.5 110, grown by one point on each side.
TEST(AnnotManagerCreate, TextMarkupQuadPointsAndRectangle) {
  struct Case {
    const char *subtype;
    const char *quads;
    const char *rect; // NULL where the drawn appearance sets it
  };
  // Words at x 10.0004..40.0004 and 50..70.5, baseline 100, 10 high.
  const Case cases[] = {
      {"Highlight", "10 110 40 110 10 100 40 100 50 110 70.5 110 50 100 70.5 100", nullptr},
      {"", "10 110 40 110 10 100 40 100 50 110 70.5 110 50 100 70.5 100", nullptr},
      {"Link", "10 100 40 100 40 110 10 110 50 100 70.5 100 70.5 110 50 110", "9 99 71.5 111"},
      {"Redact", "10 110 40 110 10 100 40 100 50 110 70.5 110 50 100 70.5 100", nullptr},
  };
  for (const Case &c : cases) {
    Managed m("[]", {});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 0);
    // The first box runs from 10.0004 to 40, and the expected quads start at 10, so the surplus
    // digits must not reach the file.
    const int num = m.mgr.AddTextMarkup(c.subtype, words({{10.0004, 29.9996}, {50, 20.5}}), 255, 255, 0, 1, nullptr,
                                        nullptr, 0, -1, 0);
    ASSERT_GT(num, 0);
    Object d = m.fetch(num), q;
    EXPECT_EQ(numbersOf(*d.dictLookup("QuadPoints", &q), false), c.quads) << c.subtype;
    if (c.rect) EXPECT_EQ(rectOf(d), c.rect) << c.subtype;
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

TEST(AnnotManagerCreate, CaretBeforeOrAfterItsWord) {
  // The word spans 10..40 on baseline 100, 10 high: the caret is 6.751 high
  // and as wide as the Caret icon's proportion makes it, centred on x 40
  // (after) or -20 (before), starting 1.5 below the baseline.
  struct Case {
    int before;
    double centre;
  };
  for (const Case &c : {Case{0, 40}, Case{1, -20}}) {
    Managed m("[]", {});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 0);
    const int num = m.mgr.AddTextMarkup("Caret", words({{10, 30}}), 0, 0, 255, 1, nullptr, nullptr, 0, -1, c.before);
    ASSERT_GT(num, 0);
    Object d = m.fetch(num), rd, q;
    // The four margins are equal and come to a twelfth of the caret's height, 6.751 / 12 =
    // 0.562583.
    EXPECT_EQ(numbersOf(*d.dictLookup("RD", &rd), false), "0.562583 0.562583 0.562583 0.562583");
    ASSERT_TRUE(d.dictLookup("QuadPoints", &q)->isArray());
    ASSERT_EQ(q.arrayGetLength(), 8);
    Object e;
    // The points are ordered upper left, upper right, lower left, lower right, so elements 4 and 5
    // are the lower left corner, 6 is the right edge and 1 the upper edge.
    const double left = q.arrayGet(4, &e)->getNum(), right = q.arrayGet(6, &e)->getNum();
    const double bottom = q.arrayGet(5, &e)->getNum(), top = q.arrayGet(1, &e)->getNum();
    EXPECT_NEAR((left + right) / 2, c.centre, 0.002) << c.before;
    EXPECT_NEAR(bottom, 98.5, 0.001);
    EXPECT_NEAR(top - bottom, 6.751, 0.001);
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
  Managed m("[]", {});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 0);
  EXPECT_EQ(m.mgr.AddTextMarkup("Caret", new CTextSelection(1), 0, 0, 0, 1, nullptr, nullptr, 0, -1, 0), 0)
      << "no word box, no caret";
  EXPECT_EQ(m.mgr.GetNumAnnots(), 0);
}

// The list grows as the test goes on: the Square is index 0, the note 1, the reply 2. Replies and
// pop-ups take the index of the annotation they belong to, and an index that does not exist gives
// 0 and creates nothing.
TEST(AnnotManagerCreate, NotesRepliesAndPopups) {
  Managed m("[10 0 R]", {{10, square}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  // A note's top-left corner at (100, 150), the Comment icon 20 by 18.
  const int note = m.mgr.AddNote(100, 150, 255, 255, 0, 1, "Comment", L"hi", nullptr, 0, -1);
  Object d = m.fetch(note), n, f;
  EXPECT_EQ(rectOf(d), "100 132 120 150");
  EXPECT_TRUE(d.dictLookup("Name", &n)->isName("Comment"));
  EXPECT_EQ(d.dictLookup("F", &f)->getInt(), 28);
  // A reply touches the top-right corner (60, 50) of the Square.
  const int reply = m.mgr.AddReply(0, 0, 0, 255, 1, L"re", nullptr, -1);
  Object r = m.fetch(reply), irt;
  EXPECT_EQ(rectOf(r), "40 32 60 50");
  EXPECT_EQ(memoryNumber(*r.dictLookupNF("IRT", &irt)), 10);
  EXPECT_NE(m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(2)->flags & annotFlagReply, 0);
  const int popup = m.mgr.AddPopup(0, 60, 60, 160, 120, 1, -1);
  Object p = m.fetch(popup), parent, open, link;
  EXPECT_EQ(memoryNumber(*p.dictLookupNF("Parent", &parent)), 10);
  EXPECT_TRUE(p.dictLookup("Open", &open)->isBool() && open.getBool());
  // The link has to exist in both directions, /Parent in the pop-up and /Popup in the Square, so
  // creating the pop-up also changes the annotation it belongs to.
  Object sq = m.fetch(10);
  EXPECT_EQ(memoryNumber(*sq.dictLookupNF("Popup", &link)), popup);
  EXPECT_EQ(m.mgr.AddReply(9, 0, 0, 0, 1, nullptr, nullptr, -1), 0);
  EXPECT_EQ(m.mgr.AddPopup(9, 0, 0, 1, 1, 0, -1), 0);
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  Object again;
  back->getXRef()->fetch(10, 0, &again);
  EXPECT_TRUE(again.dictLookupNF("Popup", &link)->isRef());
}

TEST(AnnotManagerCreate, ImageStampsAndFileAttachments) {
  Managed m("[]", {});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 0);
  const int image = m.file->exporter.StreamEncoder_CreateImageStream(2, 1, 24, 0, nullptr, nullptr, 0, 0, 0);
  ASSERT_GT(image, 0);
  // Two pixels of 24 bits are six bytes, which is the full image of 2 by 1.
  unsigned char px[6] = {255, 0, 0, 0, 0, 255};
  EXPECT_EQ(m.file->exporter.StreamEncoder_PutData(image, px, 6), 6);
  const int stamp = m.mgr.AddImageStamp(image, 10, 10, 50, 30, 1, nullptr, nullptr, 0, -1);
  ASSERT_GT(stamp, 0);
  EXPECT_EQ(m.mgr.IsImageStamp(0), 1);
  EXPECT_EQ(m.mgr.IsStickerStamp(0), 0);
  Object s = m.fetch(stamp), img;
  EXPECT_GT(memoryNumber(*s.dictLookupNF("DIDAZ_IMAGE", &img)), 0);
  EXPECT_EQ(m.mgr.AddImageStamp(image, 10, 10, 50, 30, 1, nullptr, nullptr, 0, -1), 0) << "the handle is gone";

  const int file = m.file->exporter.StreamEncoder_Create(1);
  unsigned char data[5] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(m.file->exporter.StreamEncoder_PutData(file, data, 5), 5);
  const int att = m.mgr.AddFileAttachment(file, "a.txt", L"a\u00e9\U0001F600.txt", L"d", 100, 100, 0, 0, 255, 1,
                                          nullptr, nullptr, nullptr, 0, -1);
  ASSERT_GT(att, 0);
  Object a = m.fetch(att), name, fs, uf, ef, f;
  EXPECT_TRUE(a.dictLookup("Name", &name)->isName("PushPin"));
  ASSERT_TRUE(a.dictLookup("FS", &fs)->isDict());
  EXPECT_EQ(str(fs.dictLookup("F", &f)->isString() ? new GString(f.getString()) : nullptr), "a.txt");
  // The expected bytes are the mark FE FF and six characters of two bytes, 14 in all; the
  // character above U+FFFF is left out. The length is given explicitly because the string contains
  // zero bytes.
  EXPECT_EQ(str(fs.dictLookup("UF", &uf)->isString() ? new GString(uf.getString()) : nullptr),
            std::string("\xfe\xff\0a\0\xe9\0.\0t\0x\0t", 14));
  ASSERT_TRUE(fs.dictLookup("EF", &ef)->isDict() && ef.dictLookup("F", &f)->isStream());
  EXPECT_EQ(streamText(f), "hello");
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  // The stamp was added first, so the attachment is element 1 of the saved array.
  Object again = savedAnnot(back.get(), 1);
  EXPECT_TRUE(again.dictLookup("FS", &fs)->isDict());
}

//------------------------------------------------------------------------
// Removing
//------------------------------------------------------------------------

namespace {

// 10 a note with pop-up 11 and replies 12 (with pop-up 13) and 14; 15 a
// group member naming 10; 16 a review state on 10 (no reply, but a child
// that goes with it); 17 a Square. Each has its normal appearance 10 numbers above it.
std::map<int, std::string> threadObjects() {
  // One empty one-by-one form serves as the body of the eight appearances; the tests look at
  // whether the objects are deleted, not at what they draw.
  const std::string ap = zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 1 1]", "");
  std::map<int, std::string> o = {
      {10, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/Popup 11 0 R/AP<</N 20 0 R>>>>"},
      {11, "<</Type/Annot/Subtype/Popup/Rect[0 0 20 20]/Parent 10 0 R/AP<</N 21 0 R>>>>"},
      {12, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R/Popup 13 0 R/AP<</N 22 0 R>>/NM(r1)>>"},
      {13, "<</Type/Annot/Subtype/Popup/Rect[0 0 20 20]/Parent 12 0 R/AP<</N 23 0 R>>>>"},
      {14, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R/AP<</N 24 0 R>>/NM(r2)>>"},
      {15, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R/RT/Group/AP<</N 25 0 R>>>>"},
      {16, "<</Type/Annot/Subtype/Text/Rect[0 0 20 20]/IRT 10 0 R/State(Accepted)/StateModel(Review)"
           "/AP<</N 26 0 R>>>>"},
      {17, "<</Type/Annot/Subtype/Square/Rect[0 0 20 20]/AP<</N 27 0 R>>>>"}};
  for (int k = 20; k <= 27; ++k) o[k] = ap;
  return o;
}
// The index in this array is the object number less 10, which is how the tests choose what to
// remove.
const char *threadAnnots = "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R]";

} // namespace

TEST(AnnotManagerRemove, ANoteGoesWithItsPopupsRepliesAndAppearances) {
  Managed m(threadAnnots, threadObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 8);
  int replies[1] = {0};
  // The result is the total number of replies even though the buffer holds one; no more than the
  // buffer's size is written.
  EXPECT_EQ(m.mgr.GetReplies(0, replies, 1), 3) << "12, 14 and the group member 15";
  EXPECT_EQ(replies[0], 12);
  EXPECT_EQ(m.mgr.FindReplyByName(0, "r2"), 14);
  EXPECT_EQ(m.mgr.FindReplyByName(0, "r3"), 0);
  EXPECT_EQ(m.mgr.IsReply(2), 1);
  EXPECT_EQ(m.mgr.IsReply(6), 0) << "a review state is no reply";
  // The review state still names 10 in /IRT. Being a child and being a reply are separate
  // questions, and removal goes by more than the second.
  EXPECT_EQ(m.mgr.GetIRT(6), 10);
  // Six annotations, each an array entry, a list entry and an object, and
  // their six normal appearances.
  EXPECT_EQ(m.mgr.Remove(0, 1, 0), 24);
  // The group member 15 names 10 in /IRT as the replies do, but /RT /Group makes it stand beside
  // 10 and not under it, so it survives together with its appearance.
  EXPECT_EQ(annotsOrder(m), "15 17");
  EXPECT_EQ(listOrder(m), "15 17");
  for (int gone : {10, 11, 12, 13, 14, 16, 20, 21, 22, 23, 24, 26}) {
    EXPECT_EQ(m.file->writer->IsDeletedObj(gone, 0), 1) << gone;
  }
  for (int kept : {15, 25}) EXPECT_EQ(m.file->writer->IsDeletedObj(kept, 0), 0) << kept;
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  Object again = savedAnnot(back.get(), 0), nm;
  EXPECT_TRUE(again.dictLookup("RT", &nm)->isName("Group"));
}

// The four are the array entry, the list entry, the object and its normal appearance. The parent
// stays but has to lose its /Popup, which would otherwise name a deleted object.
TEST(AnnotManagerRemove, APopupLeavesItsParentWithoutALink) {
  Managed m(threadAnnots, threadObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 8);
  EXPECT_EQ(m.mgr.Remove(1, 1, 0), 4);
  Object d = m.fetch(10), popup;
  EXPECT_TRUE(d.dictLookupNF("Popup", &popup)->isNull());
  EXPECT_EQ(m.mgr.GetNumAnnots(), 7);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

// The Square has no appearance, so the count is 3. The page then loses the /Annots key itself
// instead of keeping an empty array.
TEST(AnnotManagerRemove, TheLastAnnotationTakesAnnotsAlong) {
  Managed m("[10 0 R]", {{10, square}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.Remove(0, 1, 0), 3);
  Object page = m.fetch(3), annots;
  EXPECT_TRUE(page.dictLookupNF("Annots", &annots)->isNull());
  EXPECT_EQ(m.mgr.GetNumAnnots(), 0);
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  EXPECT_TRUE(savedAnnot(back.get(), 0).isNone() || savedAnnot(back.get(), 0).isNull());
}

// The return value counts the annotations handed in, 2, and not the dependants that go along or
// the objects deleted. Removing 10 takes 11, 12, 13, 14 and 16 with it, and 17 goes by itself,
// which leaves 15.
TEST(AnnotManagerRemove, BatchRemovalCountsTheList) {
  Managed m(threadAnnots, threadObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 8);
  Annots *list = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0);
  GList batch;
  batch.append(list->getAnnot(0));
  batch.append(list->getAnnot(7));
  m.file->doc->Lock();
  EXPECT_EQ(m.mgr.RemoveAnnotsInPage(1, &batch), 2);
  m.file->doc->Unlock();
  EXPECT_EQ(annotsOrder(m), "15");
  EXPECT_EQ(listOrder(m), "15");
  EXPECT_EQ(m.file->writer->IsDeletedObj(27, 0), 1);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

// The position counts from 0, and one past the end appends. The object already exists in the file,
// so what it gains is its place in the array and the list and a /P naming the page, object 3.
TEST(AnnotManagerRemove, InsertAtPlacesAnExistingObject) {
  struct Case {
    int pos;
    const char *order;
  };
  for (const Case &c : {Case{0, "30 10 11"}, Case{1, "10 30 11"}, Case{9, "10 11 30"}}) {
    Managed m("[10 0 R 11 0 R]", {{10, square}, {11, square}, {30, "<</Type/Annot/Subtype/Circle/Rect[5 5 9 9]>>"}});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
    EXPECT_EQ(m.mgr.InsertAt(c.pos, 30, 1), 30);
    EXPECT_EQ(annotsOrder(m), c.order);
    EXPECT_EQ(listOrder(m), c.order);
    Object d = m.fetch(30), p;
    EXPECT_EQ(memoryNumber(*d.dictLookupNF("P", &p)), 3);
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

TEST(AnnotManagerRemove, LoopsAndDamagedEntriesEnd) {
  // 10 and 11 reply to each other and name each other as pop-ups; 12 is its
  // own parent and pop-up; the array holds a number, a name and a dangling
  // reference.
  Managed m("[10 0 R 11 0 R 12 0 R 5 /X 99 0 R 13 0 R]",
            {{10, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/IRT 11 0 R/Popup 11 0 R>>"},
             {11, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/IRT 10 0 R/Popup 10 0 R/Parent 11 0 R>>"},
             {12, "<</Type/Annot/Subtype/Popup/Rect[0 0 9 9]/Parent 12 0 R/Popup 12 0 R>>"},
             {13, square}});
  // Seven elements yield four annotations: the number, the name and the reference to a missing
  // object are passed over when the list is built.
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 4);
  EXPECT_EQ(m.mgr.GetReplies(0, nullptr, 0), 1);
  // Following pop-ups and replies from 10 leads to 11 and back to 10, so the walk has to stop at
  // what it has already seen. Both go in one call, and 12 then moves up to index 0.
  EXPECT_GT(m.mgr.Remove(0, 1, 0), 0);
  EXPECT_EQ(listOrder(m), "12 13");
  EXPECT_GT(m.mgr.Remove(0, 1, 0), 0);
  EXPECT_EQ(listOrder(m), "13");
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

// Indexes shift after a removal: once 11 is gone, 12 is at index 1, so the second call with the
// same index takes the other owner of image 31. With no owner left, the image goes too.
TEST(AnnotManagerRemove, SharedImagesStay) {
  Managed m("[10 0 R 11 0 R 12 0 R]", iconObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  m.mgr.Remove(1, 1, 0); // 31 is still 12's
  EXPECT_EQ(m.file->writer->IsDeletedObj(31, 0), 0);
  m.mgr.Remove(1, 1, 0); // now 12 goes, and 31 with it
  EXPECT_EQ(m.file->writer->IsDeletedObj(31, 0), 1);
  m.mgr.Remove(0, 1, 0);
  EXPECT_EQ(m.file->writer->IsDeletedObj(30, 0), 1);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

// HasAnnotsToDisplay and RefreshPageNo are called without the page lock while the main thread
// empties the list under it. They must not touch an annotation that is being deleted.
TEST(AnnotManagerRemove, QueriesOnAnotherThreadWhileRemoving) {
  std::map<int, std::string> objects;
  std::string annots = "[";
  for (int k = 0; k < 150; ++k) {
    objects[10 + k] = square;
    annots += std::to_string(10 + k) + " 0 R ";
  }
  Managed m(annots + "]", objects);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 150);
  m.mgr.UnlockAnnotsInPage();
  // The flag is atomic because both threads use it at once. The counter is a plain integer,
  // written by the reader alone and read here after join.
  std::atomic<bool> done{false};
  int asked = 0;
  std::thread reader([&] {
    // A work budget, not a time bound.
    for (; !done && asked < 1000000; ++asked) {
      m.mgr.HasAnnotsToDisplay(1, nullptr);
      m.mgr.RefreshPageNo();
    }
  });
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 150);
  while (m.mgr.GetNumAnnots() > 0) m.mgr.Remove(0, 1, 0);
  m.mgr.UnlockAnnotsInPage();
  done = true;
  reader.join();
  EXPECT_GT(asked, 0);
  EXPECT_EQ(m.mgr.HasAnnotsToDisplay(1, nullptr), 0);
}

//------------------------------------------------------------------------
// Properties
//------------------------------------------------------------------------

TEST(AnnotManagerProperties, TextRotationAgainstThePage) {
  struct Case {
    int pageRotate;
    const char *subtype;
    int set, stored, result;
  };
  // What is stored is the page's turn less the wanted one, modulo 360: 90 - 180 gives 270, 0 - 90
  // gives 270, 270 - 0 gives 270, and 90 - 90 gives 0, for which no entry is written. A Square has
  // no text to turn, so the call returns 0.
  const Case cases[] = {
      {90, "FreeText", 90, -1, 1}, // 0 is stored as no /Rotate
      {90, "FreeText", 180, 270, 1}, {0, "FreeText", 90, 270, 1}, {270, "Stamp", 0, 270, 1}, {90, "Square", 90, -1, 0},
  };
  for (const Case &c : cases) {
    AnnotDoc::Options o;
    o.pageEntries = "/Rotate " + std::to_string(c.pageRotate);
    // Of the subtypes used here the Stamp alone is given an /MK.
    const std::string mk = std::string(c.subtype) == "Stamp" ? "/MK<<>>" : "";
    Managed m("[10 0 R]",
              {{10, std::string("<</Type/Annot/Subtype/") + c.subtype +
                        "/Rect[10 10 90 40]/DA(0 g /Helv 10 Tf)/Contents(x)" + mk + ">>"}},
              true, o);
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
    if (c.result) EXPECT_EQ(m.mgr.GetTextRotate(0), c.pageRotate) << "stored 0 reads as the page's turn";
    EXPECT_EQ(m.mgr.SetTextRotate(0, c.set), c.result) << c.subtype << " " << c.set;
    Object d = m.fetch(10), rot;
    int stored;
    // A stamp keeps its turn in /Rotate as well.
    stored = d.dictLookup("Rotate", &rot)->isInt() ? rot.getInt() : -1;
    EXPECT_EQ(stored, c.stored) << c.subtype << " " << c.set;
    if (c.result) EXPECT_EQ(m.mgr.GetTextRotate(0), c.set % 360);
    // A refused turn must leave the document without a modified object.
    EXPECT_EQ(m.file->writer->GetModifiedNumObj() > 0, c.result == 1);
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

// The Square carries a dashed border and an old appearance, the Line has arrow ends and a path;
// together they cover the readers of border, colour, arrows and points.
TEST(AnnotManagerProperties, ColoursBordersAndPaths) {
  Managed m("[10 0 R 11 0 R]",
            {{10, "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]/BS<</S/D/W 2/D[3 1]>>/AP<</N 20 0 R>>>>"},
             {11, "<</Type/Annot/Subtype/Line/Rect[0 0 50 50]/L[5 5 45 45]/LE[/OpenArrow/None]/C[0 0 1]>>"},
             {20, zztest::PdfBuilder::streamBody("/Subtype/Form/BBox[0 0 40 30]", "% old")}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  EXPECT_EQ(m.mgr.GetBorderType(0), 2);
  EXPECT_EQ(m.mgr.GetBorderWidth(0), 2);
  // A null buffer asks just for the number of dash lengths, so that the caller can provide the
  // room.
  EXPECT_EQ(m.mgr.GetBorderDash(0, nullptr), 2);
  double dash[2] = {0, 0};
  EXPECT_EQ(m.mgr.GetBorderDash(0, dash), 2);
  EXPECT_EQ(dash[0] * 10 + dash[1], 31);
  double r = -1, g = -1, b = -1;
  EXPECT_EQ(m.mgr.GetColor(0, &r, &g, &b), 1);
  EXPECT_EQ(r, 1);
  // A negative red means no colour: /C is removed, and the appearance still has to be redrawn,
  // because the old one shows the colour.
  EXPECT_EQ(m.mgr.SetColor(0, -1, 0, 0), 1);
  Object d = m.fetch(10), c, n;
  EXPECT_TRUE(d.dictLookup("C", &c)->isNull());
  m.fetch(20).copy(&n);
  EXPECT_NE(streamText(n), "% old") << "drawn anew";
  EXPECT_EQ(str(m.mgr.GetArrow(1, 0)), "OpenArrow");
  EXPECT_EQ(m.mgr.SetArrow(1, "Circle", "Square"), 1);
  EXPECT_EQ(str(m.mgr.GetArrow(1, 1)), "Square");
  EXPECT_EQ(m.mgr.GetPathNum(1), 1);
  double pts[4];
  // The result counts points, not numbers, so the buffer needs two doubles for each. The third
  // number is the x of the line's second point.
  EXPECT_EQ(m.mgr.GetPathPoints(1, 0, pts), 2);
  EXPECT_EQ(pts[2], 45);
  EXPECT_GT(m.mgr.GetTransparency(0), 0.99);
  EXPECT_EQ(m.mgr.GetTransparency(9), 0.0);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerProperties, ToggleOpacitySwitchesPreparedStates) {
  Managed m("[10 0 R]", {{10, "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  // The annotation must be togglable before it is drawn, because that is what makes the drawing
  // store both N0 and N1. Later changes of opacity then have a stored state to switch to.
  m.mgr.SetTogglable(0, 1);
  ASSERT_EQ(m.mgr.RefreshAppearance(0, 1, 1, nullptr), 1);
  Object d = m.fetch(10);
  const int n0 = apEntry(d, "N0"), n1 = apEntry(d, "N1");
  ASSERT_EQ(apEntry(d, "N"), n1);
  // Object 10 is already among the modified objects by now, so a change to its own entries does
  // not raise the count, whereas storing a further appearance would.
  const int records = m.file->writer->GetModifiedNumObj();
  // 1 to 0.5: only /CA changes.
  m.mgr.ClearInvalidateInfo();
  EXPECT_EQ(m.mgr.SetTransparency(0, 0.5), 1);
  EXPECT_EQ(m.kinds(), "");
  d = m.fetch(10);
  EXPECT_EQ(apEntry(d, "N"), n1);
  // 0.5 to 0: N0 is shown, nothing drawn.
  EXPECT_EQ(m.mgr.SetTransparency(0, 0), 1);
  d = m.fetch(10);
  EXPECT_EQ(apEntry(d, "N"), n0);
  EXPECT_EQ(m.kinds(), "1");
  // The unchanged count shows that N0 was picked from what is stored. The area still has to be
  // recorded, with kind 1, because what the page shows has changed.
  EXPECT_EQ(m.file->writer->GetModifiedNumObj(), records);
  Annot *a = m.file->doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 0)->getAnnot(0);
  // The list has to switch along with /N, or the screen would go on showing N1 until the page is
  // loaded again.
  EXPECT_EQ(memoryNumber(a->appearance), n0);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}
