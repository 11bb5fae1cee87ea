// The outline through the engine object: the cursor, handles, opening,
// adding, moving, removing and retitling, each edit checked in the saved
// file by walking its /First, /Next, /Prev, /Last and /Parent links.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "WriterTestUtil.h"
#include "facade/DiDAZOutlineManager.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::saveAndReopen;

// An outline item: title, parent, prev, next (0: none), then what else.
std::string item(const std::string &title, int parent, int prev, int next, const std::string &extra = "") {
  // A 0 leaves the link out, so the first item of a level has no /Prev and the last no /Next. The
  // title goes between brackets unescaped and extra is put in as it stands, so both must already
  // be valid PDF syntax.
  std::string s = "<< /Title (" + title + ") /Parent " + std::to_string(parent) + " 0 R ";
  if (prev) s += "/Prev " + std::to_string(prev) + " 0 R ";
  if (next) s += "/Next " + std::to_string(next) + " 0 R ";
  return s + extra + " >>";
}

// Five pages (objects 3 to 7). Top level: One (open: One.a, One.b), Two,
// Three, Four (closed: Four.a), Five.
std::string outlineDoc() {
  // The tests rely on these object numbers: an item's handle is its number plus 10000, so One.b,
  // object 32, is 10032. The root's /Count of 7 is the five top-level items plus the two under the
  // open One. Four is closed, which its negative /Count says, so Four.a is not in the sum.
  std::map<int, std::string> objects{
      {20, "<< /Type /Outlines /First 21 0 R /Last 25 0 R /Count 7 >>"},
      {21, item("One", 20, 0, 22, "/First 31 0 R /Last 32 0 R /Count 2 /Dest [3 0 R /Fit]")},
      {22, item("Two", 20, 21, 23, "/A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >>")},
      {23, item("Three", 20, 22, 24, "/A << /S /URI /URI (http://example.com/) >>")},
      {24, item("Four", 20, 23, 25, "/First 33 0 R /Last 33 0 R /Count -1 /Dest [6 0 R /Fit]")},
      {25, item("Five", 20, 24, 0)},
      {31, item("One.a", 21, 0, 32, "/Dest [5 0 R /Fit]")},
      {32, item("One.b", 21, 31, 0, "/Dest [7 0 R /Fit]")},
      {33, item("Four.a", 24, 0, 0)},
  };
  return zztest::PdfBuilder::documentWith(5, "/Outlines 20 0 R", objects);
}

// Copied by length, because a UTF-16 title can hold zero bytes. The string is only read here and
// stays with its owner, unlike in tests that free what they are given.
std::string titleOf(GString *s) { return s ? std::string(s->getCString(), (size_t)s->getLength()) : "(null)"; }

// The outline of a file as its links say: "One(One.a,One.b),Two"; a link
// that disagrees (a /Prev, /Parent or /Last not matching the walk) adds
// "!", and /Count of open items is shown as "#n".
std::string walkTree(PDFDoc *doc) {
  // The links are read unresolved, with the NF lookups, because the checks compare object numbers
  // and a resolved dictionary no longer tells its own.
  XRef *xref = doc->getXRef();
  Object cat, outlinesRef, outlines;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat);
  if (!cat.dictLookupNF("Outlines", &outlinesRef)->isRef()) return "none";
  // A std::function, so that the lambda can call itself for the children of each item.
  std::function<std::string(const Object &, int)> walk = [&](const Object &parentRef, int depth) -> std::string {
    Object parent, first, last;
    parentRef.fetch(xref, &parent);
    std::string out;
    // A leaf returns the empty string here, and the caller then writes no brackets after its
    // title.
    if (!parent.dictLookupNF("First", &first)->isRef()) return out;
    parent.dictLookupNF("Last", &last);
    Object cur, prevRef;
    first.copy(&cur);
    prevRef.initNull();
    // A /Next chain that loops would run for good; the guard ends a level after 100 items.
    for (int guard = 0; cur.isRef() && guard < 100; ++guard) {
      Object dict, t, p, back, next;
      cur.fetch(xref, &dict);
      if (!out.empty()) out += ",";
      out += dict.dictLookup("Title", &t)->isString() ? t.getString()->getCString() : "?";
      dict.dictLookupNF("Parent", &p);
      if (!p.isRef() || p.getRefNum() != parentRef.getRefNum()) out += "!parent";
      dict.dictLookupNF("Prev", &back);
      // The first item must have no /Prev and each later one must name the item just walked, so
      // both the presence and the number are compared.
      if (back.isRef() != prevRef.isRef() || (back.isRef() && back.getRefNum() != prevRef.getRefNum())) out += "!prev";
      // The depth limit ends the descent when a /First leads back up the tree.
      std::string kids = depth < 5 ? walk(cur, depth + 1) : "";
      if (!kids.empty()) out += "(" + kids + ")";
      // Only the item without a /Next is held against the parent's /Last, since that is where the
      // chain really ends.
      if (!dict.dictLookupNF("Next", &next)->isRef()) {
        if (!last.isRef() || last.getRefNum() != cur.getRefNum()) out += "!last";
      }
      // The current reference has to be kept before next replaces it. After the last item next
      // holds no reference, which ends the loop.
      cur.copy(&prevRef);
      cur = std::move(next);
    }
    return out;
  };
  return walk(outlinesRef, 0);
}

// "title:S:page object:fit" of each top-level item's /A.
std::string topLevelTargets(PDFDoc *doc) {
  XRef *xref = doc->getXRef();
  Object cat, outlines, cur;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat)->dictLookup("Outlines", &outlines);
  outlines.dictLookupNF("First", &cur);
  std::string out;
  for (int guard = 0; cur.isRef() && guard < 100; ++guard) {
    Object dict, t, a, d, page, fit, next;
    cur.fetch(xref, &dict);
    if (!out.empty()) out += ",";
    out += dict.dictLookup("Title", &t)->isString() ? t.getString()->getCString() : "?";
    // Only a two-element destination such as [page /Fit] is written out. An item with another
    // form, for example /XYZ with its three numbers, gives its title alone.
    if (dict.dictLookup("A", &a)->isDict() && a.dictLookup("D", &d)->isArray() && d.arrayGetLength() == 2) {
      // The page is taken unresolved to get at its object number; -1 marks one that is not a
      // reference. Pages start at object 3, so a link to page 2 reads "GoTo:4:Fit".
      out += ":" + a.lookupName("S") + ":" + std::to_string(d.arrayGetNF(0, &page)->isRef() ? page.getRefNum() : -1);
      out += std::string(":") + (d.arrayGet(1, &fit)->isName() ? fit.getName() : "?");
    }
    dict.dictLookupNF("Next", &next);
    cur = std::move(next);
  }
  return out;
}

// 9999 stands for a missing /Count, a value that none of the expected counts here can be mistaken
// for.
int countOf(PDFDoc *doc, int num) {
  Object o;
  doc->getXRef()->fetch(num, 0, &o);
  return o.lookupInt("Count", 9999);
}

TEST(EngineOutline, CursorClampsAndDescends) {
  Engine e;
  ASSERT_EQ(1, e.open(outlineDoc()));
  EXPECT_EQ(5, e->GetOutlineCount());
  // An index outside the level is clamped to its ends: -5 gives One and 99 gives Five. The type is
  // the action kind plus one, which leaves 0 for an item without an action. One has a /Dest and no
  // /A, and still counts as a GoTo. Four has kids although it is closed.
  struct Case {
    int index;
    const char *title;
    int type, open, kids, handle;
  } cases[] = {
      {-5, "One", actionGoTo + 1, 1, 1, 10021},
      {0, "One", actionGoTo + 1, 1, 1, 10021},
      {1, "Two", actionGoTo + 1, 0, 0, 10022},
      {2, "Three", actionURI + 1, 0, 0, 10023},
      {3, "Four", actionGoTo + 1, 0, 1, 10024},
      {4, "Five", 0, 0, 0, 10025},
      {5, "Five", 0, 0, 0, 10025},
      {99, "Five", 0, 0, 0, 10025},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.title, titleOf(e->Outline_Title(c.index)));
    EXPECT_EQ(c.type, e->Outline_GetType(c.index));
    EXPECT_EQ(c.open, e->Outline_IsOpen(c.index));
    EXPECT_EQ(c.kids, e->Outline_HasKids(c.index));
    EXPECT_EQ(c.handle, e->Outline_GetHandle(c.index));
  }
  EXPECT_EQ(nullptr, e->Outline_GetAction(4));

  // Descending makes the children of One the current level, so counts and indexes now refer to
  // One.a and One.b. Index 7 is clamped to the second of them.
  ASSERT_EQ(1, e->Outline_Descend(0));
  EXPECT_EQ(2, e->Outline_Count());
  EXPECT_EQ("One.b", titleOf(e->Outline_Title(7)));
  EXPECT_EQ(1, e->Outline_Ascend());
  EXPECT_EQ(5, e->Outline_Count());
  // The top level stays the top level.
  EXPECT_EQ(1, e->Outline_Ascend());
  EXPECT_EQ(5, e->Outline_Count());

  // Into a leaf: its level is empty, and the next descent goes to the top.
  ASSERT_EQ(1, e->Outline_Descend(1));
  EXPECT_EQ(0, e->Outline_Count());
  // Clamping needs at least one item; in an empty level even index 0 gives null.
  EXPECT_EQ(nullptr, e->Outline_Title(0));
  // The call reports failure and also moves the cursor, so a caller must not assume that a 0 left
  // it where it was.
  EXPECT_EQ(0, e->Outline_Descend(0));
  EXPECT_EQ(5, e->Outline_Count());
  EXPECT_EQ("One", titleOf(e->Outline_Title(0)));

  // A closed item is read when descended into, not before.
  ASSERT_EQ(1, e->Outline_Descend(3));
  EXPECT_EQ(1, e->Outline_Count());
  EXPECT_EQ("Four.a", titleOf(e->Outline_Title(0)));
  EXPECT_EQ(1, e->Outline_Root());
  EXPECT_EQ(5, e->Outline_Count());
}

TEST(EngineOutline, HandlesAndOpening) {
  Engine e;
  ASSERT_EQ(1, e.open(outlineDoc()));
  // The root handle is the bare 10000, whatever object the outline has in the file (20 here). The
  // item calls take 0 for the root too, as the child count below shows.
  const int root = e->OutlineItem_GetRootHandle();
  EXPECT_EQ(10000, root);
  EXPECT_EQ(1, e->OutlineItem_HasChildren(root));
  EXPECT_EQ(1, e->OutlineItem_StartsOpen(root));
  EXPECT_EQ(nullptr, e->OutlineItem_GetTitle(root));
  EXPECT_EQ(5, e->OutlineItem_GetNumChildren(0));
  // Not handed out yet: unknown.
  EXPECT_EQ(nullptr, e->OutlineItem_GetTitle(10021));
  // Unlike the cursor calls, an index out of range is not clamped here but gives handle 0.
  struct {
    int index, handle;
  } children[] = {{-1, 0}, {0, 10021}, {4, 10025}, {5, 0}};
  for (const auto &c : children) EXPECT_EQ(c.handle, e->OutlineItem_GetChildHandle(root, c.index)) << c.index;
  // The same handle gave null above. Asking the root for its child made it known, and the children
  // of One become known in the same way, one level at a time.
  EXPECT_EQ("One", titleOf(e->OutlineItem_GetTitle(10021)));
  EXPECT_EQ(2, e->OutlineItem_GetNumChildren(10021));
  EXPECT_EQ(10032, e->OutlineItem_GetChildHandle(10021, 1));
  EXPECT_EQ("One.b", titleOf(e->OutlineItem_GetTitle(10032)));
  EXPECT_EQ(0, e->OutlineItem_HasChildren(10032));

  // Opening the closed item: its /Count and the root's are rewritten.
  const int four = e->OutlineItem_GetChildHandle(root, 3);
  EXPECT_EQ(0, e->OutlineItem_StartsOpen(four));
  EXPECT_EQ(1, e->OutlineItem_Open(four));
  EXPECT_EQ(1, e->OutlineItem_StartsOpen(four));
  // Nothing to open in a leaf or the root.
  EXPECT_EQ(0, e->OutlineItem_Open(10032));
  EXPECT_EQ(0, e->OutlineItem_Open(root));
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc && doc->isOk());
  // Opening turns Four's -1 into 1, and the root goes from 7 to 8 because Four.a is now visible.
  EXPECT_EQ(1, countOf(doc.get(), 24));
  EXPECT_EQ(8, countOf(doc.get(), 20));
}

TEST(EngineOutline, ActionHandlesGoWithTheirItem) {
  Engine e;
  ASSERT_EQ(1, e.open(outlineDoc()));
  e->GetOutlineCount();
  const int h = e->Outline_GetActionHandle(1);
  ASSERT_GT(h, 0);
  // Mapping the handle back must give the very same action object, so pointers are compared and
  // not contents.
  EXPECT_EQ(e->Outline_GetAction(1), e->MapActionHandle(h));
  EXPECT_EQ(0, e->Outline_GetActionHandle(4)) << "no action, no handle";
  // The same item, Two, is now reached by its item handle. Removing it has to end the action
  // handles got through the cursor and through the item alike, or they would lead to the action of
  // an item that is gone.
  const int two = e->OutlineItem_GetChildHandle(10000, 1);
  const int h2 = e->OutlineItem_GetActionHandle(two);
  ASSERT_EQ(1, e->OutlineItem_Remove(two));
  EXPECT_EQ(nullptr, e->MapActionHandle(h));
  EXPECT_EQ(nullptr, e->MapActionHandle(h2));
  EXPECT_EQ(nullptr, e->OutlineItem_GetTitle(two));
}

TEST(EngineOutline, FirstGoToItemMakesTheOutline) {
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::simpleDocument(3)));
  EXPECT_EQ(0, e->GetOutlineCount());
  EXPECT_EQ(0, e->OutlineItem_HasChildren(10000));
  // The arguments are the parent, the index among its children, the title and the page, counted
  // from 1. The document has no outline yet, so this first item has to bring one with it.
  const int h = e->OutlineItem_AddGoTo(10000, 0, L"First", 2);
  ASSERT_GT(h, 10000);
  EXPECT_EQ(1, e->GetOutlineCount());
  // Page 0 and pages past the end go to page 1.
  const int zero = e->OutlineItem_AddGoTo(10000, 9, L"Zero", 0);
  // The index is clamped as well: 9 put Zero at the end and -3 puts this one at the front, which
  // gives Past, First, Zero.
  const int past = e->OutlineItem_AddGoTo(10000, -3, L"Past", 4);
  ASSERT_GT(zero, 0);
  ASSERT_GT(past, 0);
  EXPECT_EQ("Past", titleOf(e->Outline_Title(0)));
  EXPECT_EQ("Zero", titleOf(e->Outline_Title(2)));

  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc && doc->isOk());
  EXPECT_EQ("Past,First,Zero", walkTree(doc.get()));
  // New objects take their numbers in the file when it is written: the
  // items are found by walking.
  XRef *xref = doc->getXRef();
  // Page 1 is object 3 and page 2 is object 4. Zero asked for page 0 and Past for page 4 of three,
  // so both show object 3.
  EXPECT_EQ("Past:GoTo:3:Fit,First:GoTo:4:Fit,Zero:GoTo:3:Fit", topLevelTargets(doc.get()));
  Object cat, outlines;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat);
  ASSERT_TRUE(cat.dictLookup("Outlines", &outlines)->isDict());
  EXPECT_EQ(3, outlines.lookupInt("Count", 0));
  EXPECT_EQ("Outlines", outlines.lookupName("Type"));
}

TEST(EngineOutline, OneItemCountsOne) {
  Engine e;
  ASSERT_EQ(1, e.open(zztest::PdfBuilder::simpleDocument(1)));
  // Parent 0 means the root here, just as 10000 does.
  const int h = e->OutlineItem_AddGoTo(0, 0, L"Only", 1);
  EXPECT_GT(h, 10000);
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc);
  Object cat, rootRef, root, first, last;
  XRef *xref = doc->getXRef();
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat)->dictLookupNF("Outlines", &rootRef);
  ASSERT_TRUE(rootRef.isRef());
  rootRef.fetch(xref, &root);
  ASSERT_TRUE(root.dictLookupNF("First", &first)->isRef());
  ASSERT_TRUE(root.dictLookupNF("Last", &last)->isRef());
  // A single item is both ends of the chain, so /First and /Last must name the same object.
  EXPECT_EQ(first.getRefNum(), last.getRefNum());
  EXPECT_EQ(1, root.lookupInt("Count", 0));
  // walkTree checks /Parent against the root.
  EXPECT_EQ("Only", walkTree(doc.get()));
}

TEST(EngineOutline, MovesKeepTheLinks) {
  // The index counts places as they were before the move, the item itself included. Two, at 1,
  // moved to 3 goes before Four, and once its old place closes up it stands at 2. An index equal
  // to the number of items means the end. Cases with result 0 have no tree, because nothing may
  // change.
  struct Case {
    const char *name;
    int item;      // object number
    int newParent; // object number, 0 the root
    int index, result;
    const char *tree;
  } cases[] = {
      {"1 to 3 among five gives 2", 22, 0, 3, 1, "One(One.a,One.b),Three,Two,Four(Four.a),Five"},
      {"to the front", 25, 0, 0, 1, "Five,One(One.a,One.b),Two,Three,Four(Four.a)"},
      {"to the end", 21, 0, 5, 1, "Two,Three,Four(Four.a),Five,One(One.a,One.b)"},
      {"into another item", 23, 21, 1, 1, "One(One.a,Three,One.b),Two,Four(Four.a),Five"},
      {"out to the top", 33, 0, 1, 1, "One(One.a,One.b),Four.a,Two,Three,Four,Five"},
      {"under a leaf", 22, 25, 0, 1, "One(One.a,One.b),Three,Four(Four.a),Five(Two)"},
      {"under itself", 21, 21, 0, 0, nullptr},
      {"under its own child", 21, 31, 0, 0, nullptr},
      {"to where it is", 22, 0, 1, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    ASSERT_EQ(1, e.open(outlineDoc()));
    // Every item handed out.
    std::vector<int> pending{10000};
    // A handle is known only after its parent has given it out, so the loop asks for the children
    // of each item, closed ones too, before the move uses handles made from object numbers.
    while (!pending.empty()) {
      int h = pending.back();
      pending.pop_back();
      for (int i = 0; i < e->OutlineItem_GetNumChildren(h); ++i) pending.push_back(e->OutlineItem_GetChildHandle(h, i));
    }
    EXPECT_EQ(c.result, e->OutlineItem_Move(c.item + 10000, c.newParent ? c.newParent + 10000 : 10000, c.index));
    // A refused move must not even mark the document as modified. The continue is needed as well,
    // since the tree is null in these cases and cannot be compared with a string.
    if (!c.result) {
      EXPECT_FALSE(e->IsDocModified());
      continue;
    }
    auto doc = saveAndReopen(e);
    ASSERT_TRUE(doc && doc->isOk());
    EXPECT_EQ(c.tree, walkTree(doc.get()));
  }
}

TEST(EngineOutline, CountsFollowAMoveBetweenParents) {
  Engine e;
  ASSERT_EQ(1, e.open(outlineDoc()));
  // The order matters: One must be handed out before it can be asked for One.a.
  e->OutlineItem_GetChildHandle(10000, 0);
  e->OutlineItem_GetChildHandle(10021, 0);
  // One.a to the top: One counts 1, the root still 7 (One.a now counts
  // itself at the top).
  ASSERT_EQ(1, e->OutlineItem_Move(10031, 10000, 0));
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc);
  EXPECT_EQ(1, countOf(doc.get(), 21));
  // Six top-level items and One.b, still visible under the open One, make 7.
  EXPECT_EQ(7, countOf(doc.get(), 20));
  EXPECT_EQ("One.a,One(One.b),Two,Three,Four(Four.a),Five", walkTree(doc.get()));
}

TEST(EngineOutline, RemovingRejoinsAndTheLastTakesTheOutline) {
  Engine e;
  ASSERT_EQ(1, e.open(outlineDoc()));
  // The result is not needed; the call makes 10021 known for the request for One.b below.
  e->OutlineItem_GetChildHandle(10000, 0);
  const int three = e->OutlineItem_GetChildHandle(10000, 2);
  const int oneB = e->OutlineItem_GetChildHandle(10021, 1);
  EXPECT_EQ(1, e->OutlineItem_Remove(three));
  EXPECT_EQ(0, e->OutlineItem_Remove(three)) << "gone from the map";
  EXPECT_EQ(1, e->OutlineItem_Remove(oneB));
  EXPECT_EQ(0, e->OutlineItem_Remove(10000)) << "the root is no item";
  auto doc = saveAndReopen(e);
  ASSERT_TRUE(doc);
  EXPECT_EQ("One(One.a),Two,Four(Four.a),Five", walkTree(doc.get()));
  // Two visible items are gone from the 7: One, One.a, Two, Four and Five remain.
  EXPECT_EQ(5, countOf(doc.get(), 20));
  Object gone;
  // Taking the item out of the chain is not enough; its object must be gone from the file too.
  EXPECT_TRUE(doc->getXRef()->fetch(23, 0, &gone)->isNull());

  // The only item.
  Engine single;
  ASSERT_EQ(1, single.open(zztest::PdfBuilder::simpleDocument(1)));
  const int h = single->OutlineItem_AddGoTo(10000, 0, L"Only", 1);
  // Saving first puts the outline into the file, so the removal has to take it out of the catalog
  // again. The item's handle must outlast the save.
  ASSERT_EQ(1, single->SaveAs(nullptr, 0, nullptr));
  ASSERT_EQ(1, single->OutlineItem_Remove(h));
  EXPECT_EQ(0, single->GetOutlineCount());
  auto after = saveAndReopen(single);
  ASSERT_TRUE(after);
  EXPECT_EQ("none", walkTree(after.get()));
  // And an outline made again after that.
  EXPECT_GT(single->OutlineItem_AddGoTo(10000, 0, L"Again", 1), 0);
  auto again = saveAndReopen(single);
  ASSERT_TRUE(again);
  EXPECT_EQ("Again", walkTree(again.get()));
}

TEST(EngineOutline, RetitleIsSavedAndSurvivesReopen) {
  Engine e;
  ASSERT_EQ(1, e.open(outlineDoc()));
  const int two = e->OutlineItem_GetChildHandle(10000, 1);
  ASSERT_EQ(1, e->OutlineItem_SetTitle(two, L"Zwei \u00e9"));
  EXPECT_EQ(0, e->OutlineItem_SetTitle(10021, L"\u4e00")) << "not handed out yet";
  // Handing the item out is all that was missing: the same call that just failed now succeeds.
  ASSERT_EQ(10021, e->OutlineItem_GetChildHandle(10000, 0));
  ASSERT_EQ(1, e->OutlineItem_SetTitle(10021, L"\u4e00"));
  EXPECT_EQ(0, e->OutlineItem_SetTitle(10000, L"root"));
  EXPECT_EQ("Zwei \xe9", titleOf(e->OutlineItem_GetTitle(two)));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  // The titles are read again from e.path(), so the save with a null name must have written to
  // that file.
  e->Close();
  ASSERT_EQ(1, e->Open(e.path().c_str(), nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0));
  EXPECT_EQ("Zwei \xe9", titleOf(e->Outline_Title(1)));
  // The first title fits in one byte per character, but U+4E00 does not and is stored as UTF-16BE
  // after the mark FE FF. The length is given because the last byte is zero.
  EXPECT_EQ(std::string("\xfe\xff\x4e\x00", 4), titleOf(e->Outline_Title(0)));
}

TEST(EngineOutline, TheWholeOutlineRemoved) {
  for (bool deleteObjects : {false, true}) {
    SCOPED_TRACE(deleteObjects);
    Engine e;
    ASSERT_EQ(1, e.open(outlineDoc()));
    const int one = e->OutlineItem_GetChildHandle(10000, 0);
    // Asking for One and then One.a reads both into memory, which decides below which objects the
    // flag deletes.
    e->OutlineItem_GetChildHandle(one, 0);
    const int action = e->OutlineItem_GetActionHandle(one);
    ASSERT_EQ(1, e->GetOutlineManager()->RemoveOutline(deleteObjects));
    EXPECT_EQ(nullptr, e->MapActionHandle(action));
    EXPECT_EQ(nullptr, e->OutlineItem_GetTitle(one));
    EXPECT_EQ(0, e->GetOutlineCount());
    auto doc = saveAndReopen(e);
    ASSERT_TRUE(doc);
    EXPECT_EQ("none", walkTree(doc.get()));
    // Items read into memory go with the flag; those never read stay.
    for (int num : {20, 21, 31}) {
      Object o;
      // In both runs the catalog loses its link to the outline. Without the flag the objects
      // themselves stay in the file, with nothing leading to them.
      EXPECT_EQ(deleteObjects, doc->getXRef()->fetch(num, 0, &o)->isNull()) << num;
    }
    Object unread;
    // Object 33 is Four.a, under a closed item that nobody asked for children, so it is still
    // there in either run.
    EXPECT_TRUE(doc->getXRef()->fetch(33, 0, &unread)->isDict());
  }
}

TEST(EngineOutline, NothingOpenAnswersNothing) {
  // No document is opened, so each call below must answer 0 or null by itself, even for the root
  // handle.
  Engine e;
  EXPECT_EQ(0, e->Outline_Root());
  EXPECT_EQ(0, e->GetOutlineCount());
  EXPECT_EQ(nullptr, e->Outline_Title(0));
  EXPECT_EQ(0, e->Outline_Descend(0));
  EXPECT_EQ(0, e->OutlineItem_GetNumChildren(10000));
  EXPECT_EQ(0, e->OutlineItem_AddGoTo(10000, 0, L"x", 1));
  EXPECT_EQ(0, e->OutlineItem_Remove(10021));
}

} // namespace
