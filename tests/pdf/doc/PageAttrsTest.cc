/*
 * Checks how page attributes and sorted-layout geometry are read from dictionaries, with all the
 * input built in memory. V values describe direct objects, makeDict turns lists of keys and V
 * values into dictionaries, and getDict() hands these to PageAttrs or SortedLayoutTables. The
 * PageAttrs tests chain parent and child levels, then clip boxes and replace resources; the table
 * tests read triples and then insert and remove pages. expectBox compares rectangles by number,
 * while boxText turns them into text so that an absent box can be compared too. The dictionaries
 * are made with a null XRef, so a reference inside them has no file behind it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pdf/doc/Page.h"
#include "pdf/doc/SortedLayoutTables.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/interp/GfxResources.h"

namespace {

// Direct objects, enough to build page dictionaries without a file.
struct V {
  // The kind decides which field counts: d for num, i for integer, s for name, items for arr. A
  // ref keeps its object number in i.
  enum Kind { num, integer, name, ref, arr } kind;
  double d = 0;
  int i = 0;
  std::string s;
  std::vector<V> items;

  // The constructors are implicit so that plain literals can stand in the tables, and the
  // literal's C++ type picks the object type: 90 makes an integer, 90.0 a real. Several cases
  // depend on that difference.
  V(double x) : kind(num), d(x) {}
  V(int x) : kind(integer), i(x) {}
  V(const char *n) : kind(name), s(n) {}
  // In brace initialization this constructor is preferred, so {612} is an array of one number and
  // {} an empty array. A bare number where braces would be read as an array has to be written
  // V(612).
  V(std::initializer_list<V> l) : kind(arr), items(l) {}
  // V has no default constructor, so this starts as an integer and is then relabelled. make() adds
  // generation 0.
  static V R(int n) {
    V v(0);
    v.kind = ref;
    v.i = n;
    return v;
  }

  // Fills the caller's object. Arrays are built depth first, each element by a recursive call
  // before it is added.
  Object *make(Object *o) const {
    switch (kind) {
    case num: return o->initReal(d);
    case integer: return o->initInt(i);
    case name: return o->initName(s.c_str());
    case ref: return o->initRef(i, 0);
    case arr:
      o->initArray(nullptr);
      for (const V &e : items) {
        Object x;
        e.make(&x);
        o->arrayAdd(&x);
      }
      return o;
    }
    // Every listed kind returns inside the switch, so only a value outside the enumeration gets
    // here.
    return o->initNull();
  }
};

struct Entry {
  const char *key;
  V value;
};

// The caller has to keep the returned object alive for as long as it uses the pointer from
// getDict().
Object makeDict(std::initializer_list<Entry> entries) {
  Object d;
  // The cast gives the null pointer a type, which settles the overload whatever other pointers
  // initDict accepts.
  d.initDict(static_cast<XRef *>(nullptr));
  for (const Entry &e : entries) {
    Object v;
    e.value.make(&v);
    d.dictSet(e.key, &v);
  }
  return d;
}

void expectBox(const PDFRectangle *b, double x1, double y1, double x2, double y2) {
  // A failed ASSERT leaves only this helper: a null box is not dereferenced, but the calling test
  // runs on.
  ASSERT_NE(b, nullptr);
  EXPECT_DOUBLE_EQ(b->x1, x1);
  EXPECT_DOUBLE_EQ(b->y1, y1);
  EXPECT_DOUBLE_EQ(b->x2, x2);
  EXPECT_DOUBLE_EQ(b->y2, y2);
}

// Each coordinate is clamped on its own: -10 becomes 0, 150 becomes 100, 250 becomes 200, and 50
// stays. A rectangle wholly outside collapses onto the nearest corner, here 100 200, and so has no
// area.
TEST(PDFRectangle, ClipToClampsEachCoordinate) {
  PDFRectangle media(0, 0, 100, 200);
  PDFRectangle r(-10, 50, 150, 250);
  r.clipTo(&media);
  expectBox(&r, 0, 50, 100, 200);
  PDFRectangle outside(300, 300, 400, 400);
  outside.clipTo(&media);
  expectBox(&outside, 100, 200, 100, 200);
  EXPECT_TRUE(outside.isEmpty());
}

// These values belong to attributes made without a dictionary. Made from a dictionary with no
// usable media box and no parent, they start at 612 by 792 instead.
TEST(PageAttrs, DefaultsAreFiftyPointBoxes) {
  PageAttrs a;
  for (PDFRectangle *b : {a.getMediaBox(), a.getCropBox(), a.getBleedBox(), a.getTrimBox(), a.getArtBox()}) {
    expectBox(b, 0, 0, 50, 50);
  }
  EXPECT_EQ(a.isCropped(), 0);
  EXPECT_EQ(a.getRotate(), 0);
  EXPECT_TRUE(a.getResourceDict()->isNull());
}

// readBox returns 1 and stores ordered corners, or returns 0 and leaves the box alone; the failing
// rows therefore expect the starting value 1 2 3 4. The axes are ordered separately: {100, 0, 0,
// 50} swaps x but not y and gives 0 0 100 50. Equal x or equal y values count as a failure.
TEST(PageAttrs, ReadBoxTable) {
  struct Case {
    const char *name;
    V box;
    int read;
    double x1, y1, x2, y2;
  } cases[] = {
      {"normal", {0, 0, 612, 792}, 1, 0, 0, 612, 792},
      {"inverted corners", {612, 792, 0, 0}, 1, 0, 0, 612, 792},
      {"mixed corners", {100, 0, 0, 50}, 1, 0, 0, 100, 50},
      {"reals", {V(0.5), V(-1.25), V(10.75), V(20.0)}, 1, 0.5, -1.25, 10.75, 20},
      {"three numbers", {0, 0, 612}, 0, 1, 2, 3, 4},
      {"five numbers", {0, 0, 612, 792, 1}, 0, 1, 2, 3, 4},
      {"empty array", {}, 0, 1, 2, 3, 4},
      {"name element", {0, "x", 612, 792}, 0, 1, 2, 3, 4},
      {"nested array", {0, 0, {612}, 792}, 0, 1, 2, 3, 4},
      {"no width", {0, 0, 0, 400}, 0, 1, 2, 3, 4},
      {"no height", {5, 7, 100, 7}, 0, 1, 2, 3, 4},
      {"not an array", V(612), 0, 1, 2, 3, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Object d = makeDict({{"MediaBox", c.box}});
    PDFRectangle box(1, 2, 3, 4);
    EXPECT_EQ(PageAttrs::readBox(d.getDict(), "MediaBox", &box), c.read);
    expectBox(&box, c.x1, c.y1, c.x2, c.y2);
  }
  // A missing key gives the same 0 as a malformed value.
  Object none = makeDict({});
  PDFRectangle box(1, 2, 3, 4);
  EXPECT_EQ(PageAttrs::readBox(none.getDict(), "MediaBox", &box), 0);
}

// Three numbers are no box and there is no parent to fall back on, so the default size applies.
// The crop box follows the media box, and isCropped stays 0 because no crop box was read.
TEST(PageAttrs, RootDefaultsAndBadMediaBox) {
  Object d = makeDict({{"MediaBox", {0, 0, 612}}});
  PageAttrs a(nullptr, d.getDict());
  expectBox(a.getMediaBox(), 0, 0, 612, 792);
  expectBox(a.getCropBox(), 0, 0, 612, 792);
  EXPECT_EQ(a.isCropped(), 0);
}

// The levels are built from the root down, since each constructor takes the attributes of its
// parent. Rotation goes from 90 at the root to 180 at the middle node, and the page keeps 180.
TEST(PageAttrs, InheritanceThroughTheTree) {
  Object root = makeDict({{"MediaBox", {0, 0, 400, 500}},
                          {"CropBox", {10, 10, 390, 490}},
                          {"TrimBox", {20, 20, 380, 480}},
                          {"Rotate", 90},
                          {"Resources", {}}}); // an array: not a resource dictionary
  PageAttrs top(nullptr, root.getDict());
  EXPECT_TRUE(top.getResourceDict()->isNull());
  // The root does read its own trim box; the page further down shows that the value is not handed
  // on.
  expectBox(top.getTrimBox(), 20, 20, 380, 480);

  // V cannot express a dictionary inside a dictionary, so nested ones are attached with dictSet.
  Object resObj = makeDict({{"ProcSet", {"PDF"}}});
  Object node = makeDict({{"Rotate", 180}});
  node.dictSet("Resources", &resObj);
  PageAttrs mid(&top, node.getDict());

  // Each entry is unusable in its own way: too few numbers, an integer for a dictionary, a real
  // for an integer. The page has to fall back on its parent for all three.
  Object bad = makeDict({{"MediaBox", {0, 0, 612}}, {"Resources", 5}, {"Rotate", V(90.0)}});
  PageAttrs page(&mid, bad.getDict());
  expectBox(page.getMediaBox(), 0, 0, 400, 500); // the bad box keeps the inherited one
  expectBox(page.getCropBox(), 10, 10, 390, 490);
  // The page has no crop box entry itself: the flag comes down together with the root's box.
  EXPECT_EQ(page.isCropped(), 1);
  // Bleed, trim and art boxes are not inherited: they start as the crop box.
  expectBox(page.getTrimBox(), 10, 10, 390, 490);
  expectBox(page.getBleedBox(), 10, 10, 390, 490);
  EXPECT_EQ(page.getRotate(), 180); // a real /Rotate is ignored
  ASSERT_TRUE(page.getResourceDict()->isDict());
  Object procSet;
  EXPECT_TRUE(page.getResourceDict()->dictLookup("ProcSet", &procSet)->isArray());

  // A page's own resources replace the inherited ones.
  Object pageDict = makeDict({});
  Object ownRes = makeDict({{"XObject", {}}});
  pageDict.dictSet("Resources", &ownRes);
  PageAttrs page2(&mid, pageDict.getDict());
  Object x;
  EXPECT_TRUE(page2.getResourceDict()->dictLookup("XObject", &x)->isArray());
  // ProcSet exists only in the parent's resources, so null here shows that the two dictionaries
  // are not merged key by key.
  EXPECT_TRUE(page2.getResourceDict()->dictLookup("ProcSet", &x)->isNull());
}

// The result is the remainder by 360, with 360 added when it is negative: -90 gives 270, and
// INT_MIN leaves -128, which gives 232. Angles are not rounded to quarter turns, so 45 stays. A
// real or a name leaves the default 0.
TEST(PageAttrs, RotationIsReducedIntoOneTurn) {
  struct Case {
    V rotate;
    int expect;
  } cases[] = {
      {0, 0},   {90, 90},     {-90, 270}, {450, 90},      {45, 45},       {-720, 0},
      {360, 0}, {V(90.0), 0}, {"R", 0},   {INT_MAX, 127}, {INT_MIN, 232},
  };
  for (const Case &c : cases) {
    Object d = makeDict({{"Rotate", c.rotate}});
    PageAttrs a(nullptr, d.getDict());
    EXPECT_EQ(a.getRotate(), c.expect);
  }
}

// The media box is the limit. A box that keeps some area is cut, as the art box is from x 500 to
// 200; one that would keep none takes the clipped crop box.
TEST(PageAttrs, ClipBoxesToTheMediaBox) {
  Object d = makeDict({{"MediaBox", {0, 0, 200, 300}},
                       {"CropBox", {-50, -50, 250, 350}},
                       {"ArtBox", {10, 10, 500, 20}},
                       {"BleedBox", {400, 400, 500, 500}}});
  PageAttrs a(nullptr, d.getDict());
  a.clipBoxes();
  expectBox(a.getCropBox(), 0, 0, 200, 300);
  expectBox(a.getTrimBox(), 0, 0, 200, 300); // defaulted to the crop box, then clipped
  expectBox(a.getArtBox(), 10, 10, 200, 20);
  // Wholly outside the media box: would clip to nothing, so the crop box.
  expectBox(a.getBleedBox(), 0, 0, 200, 300);

  // Here the crop box itself misses the media box. Clamping would leave the single point 200 300,
  // so it becomes the whole media box.
  Object far = makeDict({{"MediaBox", {0, 0, 200, 300}}, {"CropBox", {1000, 1000, 1100, 1100}}});
  PageAttrs b(nullptr, far.getDict());
  b.clipBoxes();
  expectBox(b.getCropBox(), 0, 0, 200, 300);
}

// These entries are handed back with whatever type they were stored, even an integer for
// LastModified, and absent keys read as null.
TEST(PageAttrs, PageObjectsAndResourceReplacement) {
  Object d = makeDict({{"Group", "G"}, {"PieceInfo", {1}}, {"LastModified", 3}});
  PageAttrs a(nullptr, d.getDict());
  EXPECT_TRUE(a.getGroup()->isName("G"));
  EXPECT_TRUE(a.getPieceInfo()->isArray());
  EXPECT_TRUE(a.getLastModified()->isInt());
  EXPECT_TRUE(a.getMetadata()->isNull());
  EXPECT_TRUE(a.getSeparationInfo()->isNull());
  EXPECT_TRUE(a.getBoxColorInfo()->isNull());

  Object res = makeDict({{"Pattern", {}}});
  a.setResources(&res, nullptr);
  ASSERT_TRUE(a.getResourceDict()->isDict());
  EXPECT_TRUE(res.isDict()); // the caller keeps its object
  Object x;
  EXPECT_TRUE(a.getResourceDict()->dictLookup("Pattern", &x)->isArray());
}

// Resource levels: made once from the page's dictionary, dropped when the
// resources change, released by the destructor.
TEST(PageAttrs, ResourcesAreParsedOnceAndDroppedOnChange) {
  // A resource dictionary whose one colour space is named n.
  auto namingSpace = [](const char *n) {
    Object cs = makeDict({{n, "DeviceGray"}});
    Object res = makeDict({});
    res.dictSet("ColorSpace", &cs);
    return res;
  };
  auto names = [](GfxResources *r, const char *n) { return r->lookupColorSpace(n) != nullptr; };
  Object res = namingSpace("A");
  Object d = makeDict({});
  d.dictSet("Resources", &res);
  // Declared outside the block so that the count can still be read after the attributes are
  // destroyed.
  GfxResources *last;
  {
    PageAttrs a(nullptr, d.getDict());
    GfxResources *r1 = a.getResources(nullptr);
    EXPECT_EQ(a.getResources(nullptr), r1);
    EXPECT_TRUE(names(r1, "A"));

    // The test takes a reference of its own, raising the count to 2. Without it setResources would
    // release the level and the count below would be read from a dead object.
    r1->incRefCnt();
    Object other = namingSpace("B");
    a.setResources(&other, nullptr);
    EXPECT_EQ(r1->getRefCnt(), 1); // the attributes dropped theirs
    // This gives up the last reference, so r1 must not be used from here on.
    r1->decRefCnt();
    GfxResources *r2 = a.getResources(nullptr);
    EXPECT_TRUE(names(r2, "B"));
    EXPECT_FALSE(names(r2, "A"));

    Object none;
    none.initNull();
    a.setResources(&none, nullptr);
    last = a.getResources(nullptr);
    EXPECT_FALSE(names(last, "B")); // no dictionary: an empty level
    // The same precaution as for r1, this time against the destructor of the attributes.
    last->incRefCnt();
  }
  EXPECT_EQ(last->getRefCnt(), 1); // the destructor dropped the attributes' own
  last->decRefCnt();
}

//------------------------------------------------------------------------
// Sorted-layout geometry
//------------------------------------------------------------------------

std::string boxText(const PDFRectangle *b) {
  if (!b) {
    return "-";
  }
  char buf[128];
  snprintf(buf, sizeof buf, "%g %g %g %g", b->x1, b->y1, b->x2, b->y2);
  return buf;
}

// The array holds triples of first page, page count and box. {1, 2, box} covers pages 1 and 2 and
// {4, 1, box} page 4; pages 3 and 5 appear in no triple and get 0 0 612 792.
TEST(SortedLayoutTables, MediaBoxTriples) {
  Object p2 = makeDict({{"MediaBox", {1, 2, {0, 0, 300, 400}, 4, 1, {0, 0, 500, 500}}}});
  SortedLayoutTables t(5);
  ASSERT_EQ(t.readGeometry(p2.getDict()), 1);
  EXPECT_FALSE(t.hasRotations());
  EXPECT_FALSE(t.hasCropBoxes());
  const char *expect[] = {"0 0 300 400", "0 0 300 400", "0 0 612 792", "0 0 500 500", "0 0 612 792"};
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(boxText(t.getMediaBox(n)), expect[n - 1]) << n;
  }
}

TEST(SortedLayoutTables, MalformedTriplesAreSkippedOneByOne) {
  // Each triple is tried against a 4-page table; later triples overwrite.
  Object p2 = makeDict({{"MediaBox",
                         {
                             1,      1,       {0, 0, 0, 400},       // no width: skipped
                             2,      1,       {0, 0, 100},          // three numbers: skipped
                             V(3.0), 1,       {0, 0, 10, 10},       // real first page: skipped
                             3,      "n",     {0, 0, 10, 10},       // name count: skipped
                             3,      1,       V::R(9),              // reference as box: skipped
                             4,      1,       {V::R(2), 0, 50, 60}, // reference element counts as 0
                             -5,     7,       {0, 0, 1, 1},         // pages -5..1: only page 1
                             1,      INT_MAX, {0, 0, 2, 2},         // huge run: pages 1..4
                             2,      1,       {0, 0, 3, 3},         // overwrites page 2
                             4,      1,                             // incomplete triple: ignored
                         }},
                        {"Rotate", {2, 2, -90, -4, 5, 7, 4, 1, V(90.0), 1, 1, 450}},
                        {"CropBox", {3, 1, {0, 0, 20, 20}, 1, 1, {5, 5, 5, 5}}}});
  // The order of the triples matters: the huge run replaces what earlier ones gave pages 1 and 4,
  // and only the later triple for page 2 survives it. Its end, 1 + INT_MAX, does not fit an int.
  SortedLayoutTables t(4);
  ASSERT_EQ(t.readGeometry(p2.getDict()), 1);
  EXPECT_EQ(boxText(t.getMediaBox(1)), "0 0 2 2");
  EXPECT_EQ(boxText(t.getMediaBox(2)), "0 0 3 3");
  EXPECT_EQ(boxText(t.getMediaBox(3)), "0 0 2 2");
  EXPECT_EQ(boxText(t.getMediaBox(4)), "0 0 2 2");
  // Rotations are kept as stored.
  int rot[] = {450, -90, -90, 0};
  // The first triple gives pages 2 and 3 -90. The run of 5 from -4 ends at page 0 and touches
  // nothing, the real 90.0 is skipped, and page 1 gets 450, which is not reduced here.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(t.getRotate(n), rot[n - 1]) << n;
  }
  // The box 5 5 5 5 has no area and is skipped. Unlike a media box, a missing crop box has no
  // default and stays null.
  EXPECT_EQ(boxText(t.getCropBox(1)), "-");
  EXPECT_EQ(boxText(t.getCropBox(3)), "0 0 20 20");
}

// Only the media boxes are required. Their absence stops the reading before the crop boxes, so
// these stay unread although their triple is well formed.
TEST(SortedLayoutTables, MissingMediaBoxFails) {
  Object p2 = makeDict({{"Rotate", {1, 1, 90}}, {"CropBox", {1, 1, {0, 0, 5, 5}}}});
  SortedLayoutTables t(2);
  EXPECT_EQ(t.readGeometry(p2.getDict()), 0);
  EXPECT_TRUE(t.hasRotations()); // read before the failure, kept
  EXPECT_FALSE(t.hasMediaBoxes());
  EXPECT_FALSE(t.hasCropBoxes());
}

TEST(SortedLayoutTables, StayInStepWithInsertionAndRemoval) {
  Object p2 = makeDict({{"MediaBox", {1, 1, {0, 0, 10, 10}, 2, 1, {0, 0, 20, 20}, 3, 1, {0, 0, 30, 30}}},
                        {"Rotate", {1, 1, 90, 2, 1, 180, 3, 1, 270}},
                        {"CropBox", {2, 1, {1, 1, 19, 19}}}});
  SortedLayoutTables t(3);
  ASSERT_EQ(t.readGeometry(p2.getDict()), 1);
  // The new page takes number 2 with nothing known about it; the old pages 2 and 3 become 3 and 4
  // and carry their box, rotation and crop box along.
  t.insertPage(2);
  ASSERT_EQ(t.getNumPages(), 4);
  EXPECT_FALSE(t.isKnown(2));
  EXPECT_TRUE(t.isKnown(3));
  EXPECT_EQ(boxText(t.getMediaBox(3)), "0 0 20 20");
  EXPECT_EQ(t.getRotate(3), 180);
  EXPECT_EQ(boxText(t.getCropBox(3)), "1 1 19 19");
  EXPECT_EQ(t.getRotate(4), 270);

  t.removePage(1);
  // Page 1 is now the inserted page, moved down by one, which is why it is unknown.
  EXPECT_FALSE(t.isKnown(1));
  EXPECT_EQ(boxText(t.getMediaBox(2)), "0 0 20 20");
  EXPECT_EQ(t.getRotate(3), 270);
  t.removePage(3);
  // With two pages left, 3 is one past the end, the highest number that insertPage accepts.
  t.insertPage(3); // at the end
  EXPECT_EQ(t.getNumPages(), 3);
  EXPECT_FALSE(t.isKnown(3));
  // Out of range changes nothing.
  t.insertPage(0);
  // With three pages, insertion takes 1 to 4 and removal 1 to 3, so these calls try the first
  // number beyond either end.
  t.insertPage(5);
  t.removePage(0);
  t.removePage(4);
  EXPECT_EQ(t.getNumPages(), 3);
  EXPECT_FALSE(t.isKnown(0));
  EXPECT_FALSE(t.isKnown(4));
}

} // namespace
