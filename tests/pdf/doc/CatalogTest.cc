// Catalog and page tree: eager reading, tree walks after page-table changes,
// lazy (progressive) loading, finding pages by reference, bad trees.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/SortedLayoutTables.h"
#include "pdf/doc/XRef.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/stream/Stream.h"
#include "util/GHash.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// A memory stream that reports the ranged remote kind, which makes the
// catalog load pages on demand.
class RangedMemStream : public MemStream {
public:
  using MemStream::MemStream;
  // Only the reported kind changes and the bytes still come from memory, so on-demand loading is
  // tested without a network.
  int getKind() override { return strRangeDownload; }
};

// The copy comes from gmalloc because openBytes gives it to a stream that owns its buffer and
// frees it.
char *copyBytes(const std::string &data) {
  char *buf = static_cast<char *>(gmalloc(static_cast<int>(data.size() + 1)));
  memcpy(buf, data.data(), data.size());
  return buf;
}

// Opens a document over its own copy of data, so the string may go away afterwards. With ranged
// set, pages are loaded on demand; otherwise the page tree is walked at opening.
std::unique_ptr<PDFDoc> openBytes(const std::string &data, bool ranged = false) {
  char *buf = copyBytes(data);
  Object none;
  unsigned len = static_cast<unsigned>(data.size());
  BaseStream *str = ranged ? new RangedMemStream(buf, 0, len, &none, 1) : new MemStream(buf, 0, len, &none, 1);
  return std::make_unique<PDFDoc>(str);
}

// A file from numbered objects; object 1 is the catalog.
std::string buildFile(const std::map<int, std::string> &objs) {
  // Numbers left out of the map stay undefined in the file, which some tests use for references
  // that lead nowhere.
  PdfBuilder b;
  for (const auto &[num, body] : objs) {
    b.addObject(body, num);
  }
  return b.finishClassic("/Root 1 0 R");
}

// A missing box gives "-", so a null pointer shows up as a failed comparison and not as a crash.
std::string boxText(const PDFRectangle *b) {
  if (!b) {
    return "-";
  }
  char buf[128];
  snprintf(buf, sizeof buf, "%g %g %g %g", b->x1, b->y1, b->x2, b->y2);
  return buf;
}

// Page numbers of every slot as the pages report them, "." for an empty slot.
std::string slotNumbers(Catalog *cat) {
  // Uses peekPage, which does not make a page, so looking at the table leaves it unchanged. Three
  // slots with only page 2 made give ".2.".
  std::string s;
  for (int n = 1; n <= cat->getNumPages(); ++n) {
    Page *p = cat->peekPage(n);
    s += p ? std::to_string(p->getNum()) : ".";
  }
  return s;
}

// Object numbers of the pages in order.
std::string refNumbers(Catalog *cat) {
  // In a document loaded on demand getPageRef may have to load the page, so this call can fill
  // empty slots there.
  std::string s;
  for (int n = 1; n <= cat->getNumPages(); ++n) {
    if (n > 1) {
      s += ",";
    }
    s += std::to_string(cat->getPageRef(n)->num);
  }
  return s;
}

// A message counts once, however often the text occurs in it.
int countMessages(const ErrorCapture &ec, const std::string &text) {
  int c = 0;
  for (const auto &m : ec.messages()) {
    c += m.text.find(text) != std::string::npos;
  }
  return c;
}

//------------------------------------------------------------------------
// Eager reading
//------------------------------------------------------------------------

TEST(CatalogTree, FlatTree) {
  // The pages of this document are objects 3, 4 and 5, hence the n + 2 in the lookups below.
  auto doc = openBytes(PdfBuilder::simpleDocument(3));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->getNumPages(), 3);
  // Known by reference at opening, made when first asked for.
  EXPECT_EQ(slotNumbers(cat), "...");
  EXPECT_EQ(refNumbers(cat), "3,4,5");
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(cat->findPage(n + 2, 0), n);
    EXPECT_EQ(boxText(cat->getPage(n)->getMediaBox()), "0 0 612 792");
  }
  EXPECT_EQ(slotNumbers(cat), "123");
  EXPECT_EQ(cat->findPage(4, 1), 0); // wrong generation
  EXPECT_EQ(cat->findPage(1, 0), 0); // the catalog
  EXPECT_EQ(cat->findPage(2, 0), 0); // the page-tree node
  EXPECT_EQ(cat->findPage(99, 0), 0);
  // Page numbers start at 1, so 0 and one past the last page both give null.
  EXPECT_EQ(cat->getPage(0), nullptr);
  EXPECT_EQ(cat->getPage(4), nullptr);
  EXPECT_EQ(cat->getPageRef(4), nullptr);
}

TEST(CatalogTree, NestedTreeWithInheritedAttributes) {
  ErrorCapture ec;
  // Objects 2 and 3 are nodes above the pages 4 and 5, while page 6 hangs directly under the root.
  // Attributes are put at both levels to show that the nearest one counts.
  auto doc = openBytes(buildFile({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 500 600]"
          " /CropBox [10 10 490 590] /Rotate 90 /Resources << /Font << /F1 9 0 R >> >> >>"},
      {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate -90 >>"},
      {4, "<< /Type /Page /Parent 3 0 R >>"},
      {5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Rotate 180"
          " /Resources << /XObject << >> >> >>"},
      {6, "<< /Type /Page /Parent 2 0 R /TrimBox [20 20 100 100] >>"},
      {9, "<< /Type /Font >>"},
  }));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  ASSERT_EQ(cat->getNumPages(), 3);
  EXPECT_EQ(refNumbers(cat), "4,5,6");

  // Page 1 takes /Rotate -90 from node 3, reported as 270, and its boxes from the root. Page 2 has
  // its own media box of 300 by 300, so the inherited crop box 10 10 490 590 is cut to 10 10 300
  // 300. Page 3 skips node 3 and gets the root's 90.
  struct Expect {
    const char *media, *crop;
    int rotate;
    const char *resKey;
  } expect[] = {
      {"0 0 500 600", "10 10 490 590", 270, "Font"},
      {"0 0 300 300", "10 10 300 300", 180, "XObject"}, // inherited crop box clipped
      {"0 0 500 600", "10 10 490 590", 90, "Font"},
  };
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const Expect &e = expect[n - 1];
    Page *p = cat->getPage(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(boxText(p->getMediaBox()), e.media);
    EXPECT_EQ(boxText(p->getCropBox()), e.crop);
    EXPECT_EQ(p->isCropped(), 1);
    EXPECT_EQ(p->getRotate(), e.rotate);
    ASSERT_NE(p->getResourceDict(), nullptr);
    // Resources are inherited as a whole: page 2 shows its own XObject entry.
    Object v;
    EXPECT_FALSE(p->getResourceDict()->lookup(e.resKey, &v)->isNull());
    // The page-geometry accessors answer from the page without tables.
    EXPECT_EQ(boxText(cat->getPageMediaBox(n)), e.media);
    EXPECT_EQ(boxText(cat->getPageCropBox(n)), e.crop);
    EXPECT_EQ(cat->getPageRotate(n), e.rotate);
    EXPECT_EQ(cat->isPageCropped(n), 1);
  }
  EXPECT_EQ(boxText(cat->getPage(3)->getTrimBox()), "20 20 100 100");
  // Page numbers out of range give neutral answers, 0 or null, from these accessors.
  EXPECT_EQ(cat->getPageRotate(0), 0);
  EXPECT_EQ(cat->getPageMediaBox(0), nullptr);
  EXPECT_EQ(cat->getPageCropBox(4), nullptr);
  EXPECT_EQ(cat->isPageCropped(4), 0);
  EXPECT_EQ(ec.count(), 0u);
}

// In eager reading the walk over /Kids decides the number of pages, and /Count is only compared
// with it. A mismatch is reported once and does no harm, even at two billion.
TEST(CatalogTree, PageCountIsWhatTheTreeHolds) {
  struct Case {
    const char *name;
    const char *count;
    int pages;
    int countErrors;
  } cases[] = {
      {"count too high", "5", 3, 1}, {"count too low", "1", 3, 1},    {"two billion", "2000000000", 3, 1},
      {"negative", "-7", 3, 1},      {"not an integer", "3.0", 3, 1}, // taken as 1
      {"right", "3", 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ErrorCapture ec;
    auto doc = openBytes(buildFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, std::string("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count ") + c.count + " >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /Type /Page >>"},
    }));
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->getCatalog()->getNumPages(), c.pages);
    // The value 3.0 is no integer and counts as 1, which differs from the three pages found and is
    // therefore reported.
    EXPECT_EQ(countMessages(ec, "Page count in top-level pages object is incorrect"), c.countErrors);
  }
}

// The walk enters each object once. A second mention is reported and skipped, and the kids after
// it are still read.
TEST(CatalogTree, LoopsAndRepeatedKids) {
  struct Case {
    const char *name;
    // Object 1 is left out here and added in the loop below, as the catalog is the same for each
    // case.
    std::map<int, std::string> objs;
    const char *refs;
    int loops;
  } cases[] = {
      {"kid listed twice",
       {{2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"}},
       "3,4",
       1},
      {"kids cycle back to the root",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Pages /Kids [2 0 R 5 0 R] /Count 1 >>"},
        {5, "<< /Type /Page >>"}},
       "3,5",
       1},
      {"two nodes share a page",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 1 >>"},
        {5, "<< /Type /Page >>"},
        {6, "<< /Type /Page >>"}},
       "5,6",
       1},
      {"node is its own kid",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>"},
        {4, "<< /Type /Page >>"}},
       "4",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> objs = c.objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    ErrorCapture ec;
    auto doc = openBytes(buildFile(objs));
    ASSERT_TRUE(doc->isOk());
    // Where two nodes share page 5, the first node keeps it. The mention under node 4 is the loop
    // that gets reported, and page 6 follows as the second page.
    EXPECT_EQ(refNumbers(doc->getCatalog()), c.refs);
    EXPECT_EQ(countMessages(ec, "Loop in Pages tree"), c.loops);
  }
}

TEST(CatalogTree, DeepTreeDoesNotExhaustTheStack) {
  // Thousands of nested nodes, each with one kid: read without recursion.
  const int depth = 5000;
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  // Node 2 + i names object 3 + i as its only kid. The last node, 5001, therefore points at 5002,
  // the page added after the loop.
  for (int i = 0; i < depth; ++i) {
    b.addObject("<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>", 2 + i);
  }
  b.addObject("<< /Type /Page /MediaBox [0 0 10 10] >>", 2 + depth);
  auto doc = openBytes(b.finishClassic("/Root 1 0 R"));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  ASSERT_EQ(cat->getNumPages(), 1);
  EXPECT_EQ(cat->getPageRef(1)->num, 2 + depth);
  Object root;
  doc->getXRef()->fetch(2, 0, &root);
  // Counting from the root goes down the same 5000 levels, so it must not recurse either.
  EXPECT_EQ(cat->countPageTree(&root), 1);
}

// A wrong type at the catalog or at the top of the tree makes the document fail, while a wrong kid
// costs only itself.
TEST(CatalogTree, WrongTypes) {
  struct Case {
    const char *name;
    // A rejected kid uses up no page number: object 4 is reported as page 2, and then object 5
    // becomes page 2. That object has no /Type and a null /Kids, which is enough to pass as a
    // page.
    std::map<int, std::string> objs;
    bool ok;
    // Text that must be among the messages; an empty string means that messages are not checked,
    // not that there are none.
    const char *message;
    const char *refs;
  } cases[] = {
      {"catalog not a dictionary", {{1, "[1 2]"}}, false, "Catalog object is wrong type (array)", ""},
      {"pages not a reference",
       {{1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [] >> >>"}},
       false,
       "Top-level pages reference is wrong type (dictionary)",
       ""},
      {"pages not a dictionary",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "42"}},
       false,
       "Top-level pages object is wrong type (integer)",
       ""},
      {"no pages at all",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}},
       false,
       "Kid object (page 1) is wrong type (dictionary)",
       ""},
      {"kid not a dictionary is skipped",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {4, "(text)"}},
       true,
       "Kid object (page 2) is wrong type (string)",
       "3"},
      {"kid of unknown kind is skipped",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Font >>"},
        {5, "<< /Kids null >>"}},
       true,
       "Kid object (page 2) is wrong type (dictionary)",
       "3,5"},
      {"direct kids and numbers are skipped",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [<< /Type /Page >> 7 3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page >>"}},
       true,
       "",
       "3"},
      {"page with numeric /Annots stands as an empty page",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Annots 5 >>"}},
       true,
       "Page annotations object (page 1) is wrong type (integer)",
       "3"},
      {"page with a name as /Contents stands as an empty page",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Contents /X >>"}},
       true,
       "Page contents object (page 1) is wrong type (name)",
       "3"},
      {"page with numeric /B only reports",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /B 5 >>"}},
       true,
       "Page beads object (page 1) is wrong type (integer)",
       "3"},
      {"top-level object is a page",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Page >>"}},
       true,
       "",
       "2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ErrorCapture ec;
    auto doc = openBytes(buildFile(c.objs));
    Catalog *cat = doc->getCatalog();
    // A document whose catalog cannot be read has no catalog object at all.
    EXPECT_EQ(cat != nullptr, c.ok);
    if (*c.message) {
      EXPECT_TRUE(ec.contains(c.message));
    }
    if (cat) {
      EXPECT_EQ(refNumbers(cat), c.refs);
    } else {
      EXPECT_TRUE(ec.contains("Couldn't read page catalog"));
    }
  }
}

// Six pages of which one entry is bad: the bad entry is reported and skipped
// or drawn as an empty page, the five others open, in eager and in lazy
// (page-by-page) reading alike.
TEST(CatalogTree, OneBadEntryLeavesTheOtherPages) {
  struct Case {
    const char *name;
    std::string bad; // object 9, the sixth kid
    // An entry that is a page with bad parts keeps its place, so six pages remain. An entry that
    // is no page at all is left out, so five remain.
    int eagerPages;  // pages read eagerly
    // The two ways of reading reach the bad kid through different code and word their messages
    // differently.
    const char *message, *lazyMessage;
  } cases[] = {
      {"page whose /Contents is an integer", "<< /Type /Page /Parent 2 0 R /Contents 84 >>", 6,
       "Page contents object (page 6) is wrong type (integer)",
       "Page contents object (page 6) is wrong type (integer)"},
      {"page whose /Annots is a name", "<< /Type /Page /Parent 2 0 R /Annots /A >>", 6,
       "Page annotations object (page 6) is wrong type (name)",
       "Page annotations object (page 6) is wrong type (name)"},
      // Skipped as a kid that is an integer is: the tree then holds five pages.
      {"kid that is a content stream", "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream", 5,
       "Kid object (page 6) is wrong type (stream)", "Page tree object is wrong type (stream)"},
      {"kid pointing at an integer", "84", 5, "Kid object (page 6) is wrong type (integer)",
       "Page tree object is wrong type (integer)"},
  };
  for (const Case &c : cases) {
    // Each bad entry is tried both ways, on a document opened anew.
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (lazy ? ", lazy" : ", eager"));
      std::map<int, std::string> objs;
      objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
      objs[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 9 0 R] /Count 6 >>";
      for (int k = 3; k <= 7; ++k) {
        // The widths 103 to 107 follow the object numbers and identify the pages later.
        objs[k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + k) + " 100] /Contents 8 0 R >>";
      }
      objs[8] = "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream";
      objs[9] = c.bad;
      ErrorCapture ec;
      auto doc = openBytes(buildFile(objs), lazy);
      ASSERT_TRUE(doc->isOk()) << ec.all();
      // One bad entry must not be taken for damage to the whole file.
      EXPECT_FALSE(ec.contains("damaged"));
      Catalog *cat = doc->getCatalog();
      // Lazy reading trusts /Count: a sixth page it cannot find is empty.
      int pages = lazy ? 6 : c.eagerPages;
      ASSERT_EQ(cat->getNumPages(), pages);
      for (int n = 1; n <= 5; ++n) {
        Page *p = cat->getPage(n);
        ASSERT_NE(p, nullptr) << n;
        // Page n is object n + 2, so its box is 102 + n wide.
        EXPECT_EQ(boxText(p->getMediaBox()), "0 0 " + std::to_string(102 + n) + " 100") << n;
        EXPECT_TRUE(p->getContents()->isRef()) << n;
      }
      // The sixth page is present but empty: it has its number, and neither contents nor
      // annotations.
      if (pages == 6) {
        Page *p = cat->getPage(6);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getNum(), 6);
        EXPECT_TRUE(p->getContents()->isNull());
        EXPECT_TRUE(p->getAnnots()->isNull());
      }
      // Reported when the sixth entry is reached (eagerly at opening).
      EXPECT_TRUE(ec.has(lazy ? c.lazyMessage : c.message)) << ec.all();
    }
  }
}

//------------------------------------------------------------------------
// Pages of the opening walk, made when first asked for
//------------------------------------------------------------------------

// A three-level tree: root 2 > nodes 3 and 4 > pages 5, 6 (under 3) and 7
// (under 4). Each case puts attributes on the root, a node or a page; every
// page made later must show what it inherits through the node it was found
// under, whatever order the pages are asked for in and whatever the page
// table went through first.
TEST(CatalogWalkedPages, InheritThroughTheirNodes) {
  struct Case {
    const char *name;
    // Extra entries written into the dictionary of the root, of a node or of a page; an empty
    // string adds nothing.
    const char *root, *node3, *node4, *page5, *page6, *page7;
    // Media box, crop box, rotation and resource key of pages 1 to 3.
    const char *expect[3][4];
  } cases[] = {
      {"on the root",
       "/MediaBox [0 0 500 600] /Rotate 90 /Resources << /Font << >> >>",
       "",
       "",
       "",
       "",
       "",
       {{"0 0 500 600", "0 0 500 600", "90", "Font"},
        {"0 0 500 600", "0 0 500 600", "90", "Font"},
        {"0 0 500 600", "0 0 500 600", "90", "Font"}}},
      {"on one node",
       "/MediaBox [0 0 500 600]",
       "/CropBox [10 10 400 400] /Rotate 180 /Resources << /XObject << >> >>",
       "",
       "",
       "",
       "",
       {{"0 0 500 600", "10 10 400 400", "180", "XObject"},
        {"0 0 500 600", "10 10 400 400", "180", "XObject"},
        {"0 0 500 600", "0 0 500 600", "0", "-"}}},
      {"node overrides the root, page overrides the node",
       "/MediaBox [0 0 500 600] /Rotate 90 /Resources << /Font << >> >>",
       "/MediaBox [0 0 300 300] /Rotate 270",
       "/Resources << /Shading << >> >>",
       "/MediaBox [0 0 200 250] /Rotate 0 /Resources << /Pattern << >> >>",
       "",
       "/Rotate -90",
       {{"0 0 200 250", "0 0 200 250", "0", "Pattern"},
        {"0 0 300 300", "0 0 300 300", "270", "Font"},
        {"0 0 500 600", "0 0 500 600", "270", "Shading"}}},
      {"/Parent naming another node: the node the page is listed under counts",
       "",
       "/MediaBox [0 0 111 111]",
       "/MediaBox [0 0 222 222]",
       "/Parent 4 0 R",
       "/Parent 99 0 R",
       "/Parent 3 0 R",
       {{"0 0 111 111", "0 0 111 111", "0", "-"},
        {"0 0 111 111", "0 0 111 111", "0", "-"},
        {"0 0 222 222", "0 0 222 222", "0", "-"}}},
  };
  // Compares one page with its four expected texts. A failed ASSERT_NE leaves only this lambda, so
  // the remaining pages are still checked.
  auto check = [](Page *p, const char *const e[4]) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(boxText(p->getMediaBox()), e[0]);
    EXPECT_EQ(boxText(p->getCropBox()), e[1]);
    EXPECT_EQ(std::to_string(p->getRotate()), e[2]);
    Dict *res = p->getResourceDict();
    // The first resource key shows which dictionary was inherited; "-" stands for none or an empty
    // one.
    std::string key = res && res->getLength() > 0 ? res->getKey(0) : "-";
    EXPECT_EQ(key, e[3]);
  };
  for (const Case &c : cases) {
    auto file = buildFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, std::string("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 ") + c.root + " >>"},
        {3, std::string("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 ") + c.node3 + " >>"},
        {4, std::string("<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 ") + c.node4 + " >>"},
        {5, std::string("<< /Type /Page ") + c.page5 + " >>"},
        {6, std::string("<< /Type /Page ") + c.page6 + " >>"},
        {7, std::string("<< /Type /Page ") + c.page7 + " >>"},
    });
    // Order 0 asks for the pages forwards, order 1 backwards, and order 2 after page 1 has been
    // removed.
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order));
      ErrorCapture ec;
      // Each order needs a document of its own, since pages once made stay in the table.
      auto doc = openBytes(file);
      ASSERT_TRUE(doc->isOk());
      Catalog *cat = doc->getCatalog();
      ASSERT_EQ(cat->getNumPages(), 3);
      EXPECT_EQ(slotNumbers(cat), "...");
      // Looking up a reference is answered from the opening walk and makes no page, as the
      // unchanged slots show.
      EXPECT_EQ(cat->findPage(6, 0), 2);
      EXPECT_EQ(slotNumbers(cat), "...");
      if (order == 0) {
        for (int n = 1; n <= 3; ++n) {
          check(cat->getPage(n), c.expect[n - 1]);
        }
      } else if (order == 1) {
        for (int n = 3; n >= 1; --n) {
          check(cat->getPage(n), c.expect[n - 1]);
        }
      } else {
        // The writer takes page 1 out and puts it back behind the others
        // before any page is made: the slots keep their nodes.
        cat->removePage(1);
        EXPECT_EQ(refNumbers(cat), "6,7");
        // After the removal slot 2 holds what was page 3, so it is compared with the third row of
        // expectations.
        check(cat->getPage(2), c.expect[2]);
        check(cat->getPage(1), c.expect[1]);
        // Pages made after the removal carry the new numbers and not those of the opening walk.
        EXPECT_EQ(cat->getPage(1)->getNum(), 1);
        EXPECT_EQ(cat->getPage(2)->getNum(), 2);
      }
      EXPECT_EQ(ec.count(), 0u) << ec.all();
    }
  }
}

// Damage deep in the tree: a kid of the deepest node that is no page, one
// that is missing and one whose entries are damaged. The pages around them
// keep their numbers and what they inherit; the damaged page is reported at
// opening and stands as an empty page.
TEST(CatalogWalkedPages, DamagedKidDeepInTheTree) {
  // Six levels give the nodes 2 to 7, of which 7 is the deepest and lists the pages.
  const int depth = 6;
  std::map<int, std::string> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  // Nodes 2 .. 2 + depth - 1; the deepest holds the pages and the bad kids.
  for (int i = 0; i < depth - 1; ++i) {
    // The rotations of nodes 2 to 6 are 90, 180, 270, 0 and 90, so an ancestor taken from the
    // wrong level would mostly show.
    objs[2 + i] = "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 3 /Rotate " +
                  std::to_string(90 * ((i + 1) % 4)) + " >>";
  }
  const int deepest = 2 + depth - 1;
  // Five kids are listed but /Count says 3, which is right once the two bad kids are skipped.
  objs[deepest] = "<< /Type /Pages /Kids [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R] /Count 3 /MediaBox [0 0 70 80] >>";
  objs[40] = "<< /Type /Page /Contents 50 0 R >>";
  objs[41] = "17";
  // 42 is missing.
  objs[43] = "<< /Type /Page /Annots (not an array) >>";
  objs[44] = "<< /Type /Page /Contents 50 0 R /MediaBox [0 0 30 40] >>";
  objs[50] = "<< /Length 0 >>\nstream\n\nendstream";
  ErrorCapture ec;
  auto doc = openBytes(buildFile(objs));
  ASSERT_TRUE(doc->isOk()) << ec.all();
  Catalog *cat = doc->getCatalog();
  ASSERT_EQ(cat->getNumPages(), 3);
  EXPECT_EQ(refNumbers(cat), "40,43,44");
  // Page 40 has taken number 1 and a bad kid takes none. The integer, the missing object and the
  // damaged page 43 are therefore all reported as page 2.
  EXPECT_TRUE(ec.has("Kid object (page 2) is wrong type (integer)")) << ec.all();
  EXPECT_TRUE(ec.has("Kid object (page 2) is wrong type (null)")) << ec.all();
  EXPECT_TRUE(ec.has("Page annotations object (page 2) is wrong type (string)")) << ec.all();
  // Only the damaged page was made at opening.
  EXPECT_EQ(slotNumbers(cat), ".2.");
  // Remembered so that the end of the test can show that making the good pages adds no message.
  const size_t reported = ec.count();

  // For a depth of 6 this is 90 * (5 % 4) = 90, the value on node 6. Node 7 has no /Rotate of its
  // own.
  const int rotate = 90 * ((depth - 1) % 4); // the node above the deepest
  Page *p1 = cat->getPage(1);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(boxText(p1->getMediaBox()), "0 0 70 80");
  EXPECT_EQ(p1->getRotate(), rotate);
  EXPECT_TRUE(p1->getContents()->isRef());
  Page *p2 = cat->getPage(2);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->getNum(), 2);
  EXPECT_TRUE(p2->getAnnots()->isNull());
  EXPECT_TRUE(p2->getContents()->isNull());
  Page *p3 = cat->getPage(3);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(boxText(p3->getMediaBox()), "0 0 30 40");
  // Page 44 overrides only the media box; its rotation still comes from above.
  EXPECT_EQ(p3->getRotate(), rotate);
  EXPECT_EQ(cat->findPage(44, 0), 3);
  EXPECT_EQ(cat->findPage(41, 0), 0);
  // Making the other pages reports nothing more.
  EXPECT_EQ(ec.count(), reported) << ec.all();
}

//------------------------------------------------------------------------
// Page objects
//------------------------------------------------------------------------

TEST(CatalogPage, AnnotationsAndContents) {
  ErrorCapture ec;
  // Page 3 holds its annotations directly and page 4 through object 13. The third entry of page 3
  // is a string, which the searches below must pass over.
  auto doc = openBytes(buildFile({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Annots [10 0 R 11 0 R 12 0 R] /Contents 20 0 R /B [] >>"},
      {4, "<< /Type /Page /Annots 13 0 R /Contents [20 0 R 20 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Link >>"},
      {11, "<< /Type /Annot /Subtype /Highlight >>"},
      {12, "(not an annotation)"},
      {13, "[10 0 R]"},
      {20, "<< /Length 0 >>"},
  }));
  ASSERT_TRUE(doc->isOk());
  Page *p1 = doc->getCatalog()->getPage(1);
  Page *p2 = doc->getCatalog()->getPage(2);
  EXPECT_TRUE(p1->getAnnots()->isArray());
  EXPECT_TRUE(p1->getContents()->isRef());
  EXPECT_TRUE(p1->getBeads()->isArray());
  EXPECT_TRUE(p2->getAnnots()->isRef()); // kept as stored
  EXPECT_TRUE(p2->getBeads()->isNull());

  Object a;
  p1->getAnnot({11, 0}, &a);
  ASSERT_TRUE(a.isDict());
  // This variant hands back the stored reference, where getAnnot gives the object behind it.
  EXPECT_TRUE(p1->getAnnotNF({11, 0}, &a)->isRef());
  EXPECT_EQ(a.getRefNum(), 11);
  // The 77 is a marker: if the next call wrote to the object, it would no longer be an integer.
  a.initInt(77);
  p1->getAnnot({99, 0}, &a); // not there: untouched
  EXPECT_TRUE(a.isInt());
  EXPECT_TRUE(p2->getAnnot({10, 0}, &a)->isDict()); // through the referenced array

  // The table is told to own its keys, so the strings added below are not deleted here.
  GHash types(true);
  types.add(new GString("Highlight"), 7);
  // The result is the value stored in the table for the matching subtype, and 0 when nothing
  // matches.
  EXPECT_EQ(p1->hasAnnotsWithType(&types), 7);
  EXPECT_EQ(p2->hasAnnotsWithType(&types), 0);
  EXPECT_EQ(p1->hasAnnotsWithTypeExcept(&types), 1); // the Link
  types.add(new GString("Link"), 3);
  // Both subtypes are now in the table. The Link comes first in the array, so its value 3 is
  // returned and not the 7 of the Highlight.
  EXPECT_EQ(p1->hasAnnotsWithType(&types), 3); // the first in /Annots order
  // With both subtypes excluded only the string is left, and that does not count as an annotation.
  EXPECT_EQ(p1->hasAnnotsWithTypeExcept(&types), 0);

  Object newContents;
  newContents.initRef(30, 0);
  // The page takes its own copy, as the caller's object is still a reference afterwards.
  p1->setContents(&newContents);
  EXPECT_EQ(p1->getContents()->getRefNum(), 30);
  EXPECT_TRUE(newContents.isRef());

  p1->setNum(1);
  EXPECT_EQ(p1->getNum(), 1);
  EXPECT_EQ(ec.count(), 0u);
}

TEST(CatalogPage, NewContentsDropThePagesDisplayList) {
  auto doc = openBytes(PdfBuilder::simpleDocument(2));
  ASSERT_TRUE(doc->isOk());
  // A list of each page in the document's cache; page 2 is object 4.
  GCache<GfxOpList> *lists = doc->getXRef()->getOpListCache();
  Ref page1 = *doc->getCatalog()->getPageRef(1), page2 = *doc->getCatalog()->getPageRef(2);
  ASSERT_EQ(page2.num, 4);
  for (Ref r : {page1, page2}) {
    // A display list is found again by the reference of its page.
    GfxOpList *list = new GfxOpList(r);
    lists->add(list);
    // The cache holds its own reference, so the test gives up the one it got from new.
    list->decRefCnt();
  }
  Object contents;
  contents.initRef(40, 0);
  doc->getCatalog()->getPage(2)->setContents(&contents);
  // Only the changed page loses its list, because a list drawn from the old contents would show
  // the wrong page. The other page's list stays usable.
  EXPECT_EQ(lists->getCount(), 1);
  EXPECT_EQ(lists->lookup(&page2), nullptr);
  GfxOpList *kept = lists->lookup(&page1);
  ASSERT_NE(kept, nullptr);
  // A successful lookup adds a reference for the caller, which has to be given back.
  kept->decRefCnt();
  EXPECT_EQ(doc->getCatalog()->getPage(2)->getContents()->getRefNum(), 40);
}

TEST(CatalogPage, EmptyPageStandsInForABrokenOne) {
  Page p(nullptr, 4);
  EXPECT_TRUE(p.isOk());
  EXPECT_EQ(p.getNum(), 4);
  // This box of 50 by 50 is how other tests here recognise an empty page standing in for a real
  // one.
  EXPECT_EQ(boxText(p.getMediaBox()), "0 0 50 50");
  EXPECT_TRUE(p.getContents()->isNull());
  EXPECT_TRUE(p.getAnnots()->isNull());
  GHash types;
  // With an empty table any annotation would count as an exception, so 0 shows that the page has
  // none.
  EXPECT_EQ(p.hasAnnotsWithTypeExcept(&types), 0);
}

//------------------------------------------------------------------------
// Catalog-level objects
//------------------------------------------------------------------------

TEST(CatalogObjects, ObjectsAndBaseURI) {
  // /Outlines is given by reference while /AcroForm and others are direct. The accessors are
  // expected to return the resolved object in both cases.
  auto doc = openBytes(buildFile({
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Threads [] /AcroForm << /Fields [] >>"
          " /URI << /Base (http://example.com/) >> /Dests << /a [3 0 R /Fit] >>"
          " /Names << /Dests 6 0 R >> /OCProperties << >> /StructTreeRoot << >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page >>"},
      {5, "<< /Type /Outlines >>"},
      {6, "<< /Names [] >>"},
  }));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  EXPECT_TRUE(cat->getOutline()->isDict());
  EXPECT_TRUE(cat->getThreads()->isArray());
  EXPECT_TRUE(cat->getAcroForm()->isDict());
  EXPECT_TRUE(cat->getOCProperties()->isDict());
  EXPECT_TRUE(cat->getStructTreeRoot()->isDict());
  EXPECT_TRUE(cat->getDests()->isDict());
  EXPECT_TRUE(cat->getDestNameTree()->isDict());
  // An absent entry is a null object and not a null pointer, whereas readMetadata has no text to
  // return and gives a null pointer.
  EXPECT_TRUE(cat->getMetadata()->isNull());
  EXPECT_EQ(cat->readMetadata(), nullptr);
  ASSERT_NE(cat->getBaseURI(), nullptr);
  EXPECT_STREQ(cat->getBaseURI()->getCString(), "http://example.com/");

  // From memory without /URI: no base URI.
  auto mem = openBytes(PdfBuilder::simpleDocument(1));
  EXPECT_EQ(mem->getCatalog()->getBaseURI(), nullptr);
  EXPECT_TRUE(mem->getCatalog()->getDestNameTree()->isNull());
}

TEST(CatalogObjects, EmptyBaseURITakesTheFilesFolder) {
  // The returned string belongs to the caller, so it is copied and deleted.
  GString *dirG = getCurrentDir();
  std::string dir = dirG->getCString();
  delete dirG;
  // The process id keeps test runs that share a folder from writing the same file.
  std::string path = dir + "/catalog_base_uri_" + std::to_string(getpid()) + ".pdf";
  std::string data = buildFile({
      {1, "<< /Type /Catalog /Pages 2 0 R /URI << /Base () >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page >>"},
  });
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  {
    // The document lives in an inner block, so it is destroyed and done with the file before the
    // file is removed.
    PDFDoc doc(new GString(path.c_str()));
    ASSERT_TRUE(doc.isOk());
    ASSERT_NE(doc.getCatalog()->getBaseURI(), nullptr);
    // An empty /Base is replaced by the folder of the document, without the file name and without
    // a slash at the end.
    EXPECT_EQ(std::string(doc.getCatalog()->getBaseURI()->getCString()), "file://localhost" + dir);
  }
  remove(path.c_str());
}

// The subtype decides only whether a warning is logged; the text of the stream is returned in each
// case.
TEST(CatalogObjects, Metadata) {
  struct Case {
    const char *name;
    const char *dict;
    bool warning;
  } cases[] = {
      {"XML", "/Type /Metadata /Subtype /XML", false},
      {"other subtype", "/Type /Metadata /Subtype /Text", true},
      {"no subtype", "/Type /Metadata", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.addObject("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page >>", 3);
    b.addStream(c.dict, "<x:xmpmeta/>", 4);
    auto doc = openBytes(b.finishClassic("/Root 1 0 R"));
    ASSERT_TRUE(doc->isOk());
    // Created after opening, so that only messages from readMetadata are counted.
    ErrorCapture ec;
    GString *s = doc->getCatalog()->readMetadata();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getCString(), "<x:xmpmeta/>");
    // The text is a new string owned by the caller.
    delete s;
    EXPECT_EQ(ec.contains("Unknown Metadata type"), c.warning);
    doc->getCatalog()->reloadMetadata();
    // After reloading, the metadata is still there as a stream.
    EXPECT_TRUE(doc->getCatalog()->getMetadata()->isStream());
  }
}

// Counts the pages below an arbitrary object by walking its kids, in a document that has not read
// its tree at opening.
TEST(CatalogObjects, CountPageTree) {
  auto doc = openBytes(buildFile({
                           {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 >>"},
                           {3, "<< /Type /Page >>"},
                           {4, "<< /Type /Pages /Kids [5 0 R 6 0 R 4 0 R 5 0 R] /Count 2 >>"},
                           {5, "<< /Type /Page >>"},
                           {6, "<< /Type /Page >>"},
                           {9, "17"},
                       }),
                       true); // progressive: no eager reading of the bad kid

  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  XRef *xref = doc->getXRef();
  // Node 4 lists pages 5 and 6, then itself and page 5 again, and gives 2 because a repeated
  // object is not counted twice. The root adds page 3 and gets nothing from the integer 9, which
  // makes 3. The catalog is a dictionary without /Kids, so it counts as one page.
  struct Case {
    int num;
    int count;
  } cases[] = {{2, 3}, {4, 2}, {3, 1}, {9, 0}, {1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.num);
    ErrorCapture ec;
    Object obj;
    xref->fetch(c.num, 0, &obj);
    EXPECT_EQ(cat->countPageTree(&obj), c.count);
  }
}

//------------------------------------------------------------------------
// Page-table changes and tree walks
//------------------------------------------------------------------------

TEST(CatalogChanges, RemoveAndInsertRenumberPages) {
  auto doc = openBytes(PdfBuilder::simpleDocument(4));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  // Makes the pages first, so that the checks below see existing Page objects being renumbered and
  // not new ones.
  for (int n = 1; n <= 4; ++n) {
    cat->getPage(n);
  }
  // The pointer is kept to show that later changes move this very object and do not replace it.
  Page *second = cat->getPage(2);

  // The writer took page 1 out of the tree; the file here still has it, so
  // the walk that follows the insertion finds it again at position 1.
  cat->removePage(1);
  EXPECT_EQ(cat->getNumPages(), 3);
  EXPECT_EQ(refNumbers(cat), "4,5,6");
  // The remaining pages are numbered from 1 again, without a gap.
  EXPECT_EQ(slotNumbers(cat), "123");
  EXPECT_EQ(cat->getPage(1), second);
  // Once removed, the page is no longer found by its reference.
  EXPECT_EQ(cat->findPage(3, 0), 0);

  cat->insertPage(1, 3, 0);
  EXPECT_EQ(cat->getNumPages(), 4);
  EXPECT_EQ(refNumbers(cat), "3,4,5,6");
  EXPECT_EQ(slotNumbers(cat), "1234");
  EXPECT_EQ(cat->getPage(2), second);
  EXPECT_EQ(cat->findPage(3, 0), 1);

  // At the end.
  cat->removePage(4);
  EXPECT_EQ(refNumbers(cat), "3,4,5");
  // One past the last page is a valid place to insert, here 4 in a document of three pages.
  cat->insertPage(4, 6, 0);
  EXPECT_EQ(refNumbers(cat), "3,4,5,6");
  EXPECT_EQ(slotNumbers(cat), "1234");

  // Out of range: nothing happens.
  cat->removePage(0);
  cat->removePage(5);
  cat->insertPage(0, 3, 0);
  cat->insertPage(6, 3, 0);
  EXPECT_EQ(cat->getNumPages(), 4);
  EXPECT_EQ(refNumbers(cat), "3,4,5,6");

  // Remove every page, then put them back one by one.
  for (int i = 0; i < 4; ++i) {
    // The pages behind the removed one move up, so removing position 1 four times empties the
    // table.
    cat->removePage(1);
  }
  EXPECT_EQ(cat->getNumPages(), 0);
  for (int n = 1; n <= 4; ++n) {
    // Page n was object 2 + n in the original order, so this restores the starting state from an
    // empty table.
    cat->insertPage(n, 2 + n, 0);
  }
  EXPECT_EQ(refNumbers(cat), "3,4,5,6");
  EXPECT_EQ(slotNumbers(cat), "1234");
  cat->resetPageTree();
  // Pages must still be found by reference after the reset.
  EXPECT_EQ(cat->findPage(6, 0), 4);
}

TEST(CatalogChanges, InsertedPageWalksThroughALoop) {
  ErrorCapture ec;
  auto doc = openBytes(buildFile({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page >>"},
      {4, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
  }));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  // Node 4 leads only back to the root, so page 3 is the single page.
  ASSERT_EQ(cat->getNumPages(), 1);
  // Opening has already reported the loop. Clearing the messages makes sure that the next check
  // sees the report of the insertion.
  ec.clear();
  // Object 50 does not exist in the file, so the walk finds nothing for the new position and an
  // empty page has to fill it.
  cat->insertPage(2, 50, 0);
  EXPECT_TRUE(ec.contains("Loop in Pages tree"));
  Page *p = cat->getPage(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(boxText(p->getMediaBox()), "0 0 50 50");
}

// Progressive documents reach every page by walking the tree, so a broken
// part of it costs only the pages below it.
TEST(CatalogProgressive, WalkOverBrokenTrees) {
  // Each case breaks the tree at the place where page 2 should be found. The catalog and the sound
  // page 3 are added in the loop.
  struct Case {
    const char *name;
    std::map<int, std::string> objs;
    const char *message;
  } cases[] = {
      {"kid pointing back to the root",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {4, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}},
       "Loop in Pages tree"},
      {"no kid covers the page", {{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"}}, "Invalid page count in page tree"},
      {"kid counts that cannot hold the page",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {4, "<< /Type /Pages /Kids [] /Count -2147483647 >>"}},
       "Invalid page count in page tree"},
      {"kid that is no reference",
       {{2, "<< /Type /Pages /Kids [3 0 R 7] /Count 2 >>"}},
       "Page tree reference is wrong type (integer)"},
      {"kid that is no dictionary",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {4, "/Name"}},
       "Page tree object is wrong type (name)"},
      {"page that is not ok",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {4, "<< /Type /Page /Annots 5 >>"}},
       "Page annotations object (page 2) is wrong type (integer)"},
      {"intermediate node with an empty kid list",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {4, "<< /Type /Pages /Kids [] /Count 1 >>"}},
       "Invalid page count in page tree"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> objs = c.objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    // The box of 200 by 200 tells this page from the empty one of 50 by 50.
    objs[3] = "<< /Type /Page /MediaBox [0 0 200 200] >>";
    ErrorCapture ec;
    auto doc = openBytes(buildFile(objs), true);
    ASSERT_TRUE(doc->isOk());
    Catalog *cat = doc->getCatalog();
    // The stated /Count is accepted at opening, so slot 2 exists although no usable page stands
    // behind it.
    ASSERT_EQ(cat->getNumPages(), 2);
    // Asking for the page starts the walk that meets the broken part, so the message is looked for
    // only afterwards.
    Page *p = cat->getPage(2);
    EXPECT_TRUE(ec.contains(c.message));
    ASSERT_NE(p, nullptr);
    // An empty page keeps the numbering intact.
    EXPECT_EQ(p->getNum(), 2);
    EXPECT_EQ(boxText(p->getMediaBox()), "0 0 50 50");
    EXPECT_TRUE(p->getContents()->isNull());
    // The first page is asked for last, to show that the failed walk has not spoiled the rest of
    // the tree.
    EXPECT_EQ(boxText(cat->getPage(1)->getMediaBox()), "0 0 200 200");
  }
}

//------------------------------------------------------------------------
// Progressive (lazy) loading
//------------------------------------------------------------------------

std::string nestedDocument(int leaves) {
  // Root with nodes of up to 4 pages each; pages carry their number as /Rotate
  // multiples so that each can be recognised.
  PdfBuilder b;
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  // Rounded up to whole nodes of four: 10 pages need (10 + 3) / 4 = 3 nodes.
  int nodes = (leaves + 3) / 4;
  std::string rootKids;
  // Object numbers go to the root, then the nodes, then the pages. With 3 nodes the first page is
  // object 6.
  int next = 3 + nodes;
  for (int k = 0; k < nodes; ++k) {
    int nodeNum = 3 + k;
    rootKids += std::to_string(nodeNum) + " 0 R ";
    std::string kids;
    int count = 0;
    // The second condition stops the last node early: with 10 pages it gets only pages 9 and 10.
    for (int j = 0; j < 4 && k * 4 + j < leaves; ++j, ++count) {
      // Page n gets a media box 100 + n wide, which is how the tests recognise it.
      int page = k * 4 + j + 1;
      kids += std::to_string(next) + " 0 R ";
      b.addObject("<< /Type /Page /Parent " + std::to_string(nodeNum) + " 0 R /MediaBox [0 0 " +
                      std::to_string(100 + page) + " 100] >>",
                  next++);
    }
    // A node is written after its pages, because its kid list and count are known only then. Its
    // number was fixed beforehand, so the pages can already name it as /Parent.
    b.addObject("<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(count) + " >>", nodeNum);
  }
  b.addObject("<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(leaves) + " >>", 2);
  return b.finishClassic("/Root 1 0 R");
}

TEST(CatalogProgressive, PagesAreMadeOnDemand) {
  auto doc = openBytes(nestedDocument(10), true);
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  ASSERT_TRUE(cat->isProgressive());
  EXPECT_EQ(cat->getNumPages(), 10);
  // The number of pages is known from /Count while no page has been made yet.
  EXPECT_EQ(slotNumbers(cat), "..........");

  Page *p7 = cat->getPage(7);
  // Getting page 7 fills its slot alone; the pages before it are passed by count and are not made.
  ASSERT_NE(p7, nullptr);
  EXPECT_EQ(p7->getNum(), 7);
  EXPECT_EQ(boxText(p7->getMediaBox()), "0 0 107 100");
  EXPECT_EQ(slotNumbers(cat), "......7...");
  // A second request returns the same object.
  EXPECT_EQ(cat->getPage(7), p7);

  // A reference not known yet is found by walking up from the object.
  // Objects 3 to 5 are the three nodes; pages are objects 6 to 15.
  EXPECT_EQ(cat->findPage(6 + 8, 0), 9);
  EXPECT_EQ(slotNumbers(cat), "......7.9.");
  EXPECT_EQ(boxText(cat->getPage(9)->getMediaBox()), "0 0 109 100");
  EXPECT_EQ(cat->findPage(6 + 8, 0), 9);

  // getPageRef loads the page when its reference is unknown.
  EXPECT_EQ(cat->getPageRef(2)->num, 7);
  EXPECT_EQ(slotNumbers(cat), ".2....7.9.");

  // Objects that are not pages.
  EXPECT_EQ(cat->findPage(3, 0), 0); // a node
  EXPECT_EQ(cat->findPage(1, 0), 0); // the catalog
  // An object number that is not in the file is answered with 0, like the objects that are no
  // pages.
  EXPECT_EQ(cat->findPage(500, 0), 0);
  EXPECT_EQ(boxText(cat->getPageMediaBox(10)), "0 0 110 100");
  EXPECT_EQ(cat->getPageRotate(1), 0);
}

TEST(CatalogProgressive, UpwardSearchStopsAtBadParents) {
  ErrorCapture ec;
  auto doc = openBytes(buildFile({
                           {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3, "<< /Type /Page /Parent 2 0 R >>"},
                           {4, "<< /Type /Page /Parent 4 0 R >>"}, // its own parent
                           {5, "<< /Type /Page /Parent 6 0 R >>"}, // a chain that loops
                           {6, "<< /Type /Pages /Parent 7 0 R /Kids [5 0 R] /Count 1 >>"},
                           {7, "<< /Type /Pages /Parent 6 0 R /Kids [6 0 R] /Count 1 >>"},
                           {8, "<< /Type /Page /Parent 9 0 R >>"}, // a tree of its own
                           {9, "<< /Type /Pages /Kids [8 0 R] /Count 1 >>"},
                           {10, "<< /Type /Page /Parent 2 0 R >>"}, // claims a parent that lacks it
                       }),
                       true);
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  for (int num : {4, 5, 8, 10}) {
    // A page counts as found only if its parents lead up to the root of the catalog and each of
    // them lists the kid below it. These four objects each break that rule in another way.
    EXPECT_EQ(cat->findPage(num, 0), 0) << num;
  }
  EXPECT_TRUE(ec.contains("Loop in Pages tree"));
  // The failed searches leave nothing behind that would hide the real page.
  EXPECT_EQ(cat->findPage(3, 0), 1);
}

TEST(CatalogProgressive, HugeCountIsBoundedByTheFile) {
  {
    // A tiny file whose page is object 8,000,000: the tables follow the
    // entries present, not the object numbers.
    PdfBuilder b("%PDF-1.7\n", 1);
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [8000000 0 R] /Count 2000000000 >>", 2);
    b.addObject("<< /Type /Page >>", 8000000);
    ErrorCapture ec;
    auto doc = openBytes(b.finishClassic("/Root 1 0 R"), true);
    ASSERT_TRUE(doc->isOk());
    // The file has three objects, and its table also has an entry for object 0. No more than four
    // pages are believed, whatever /Count says.
    EXPECT_LE(doc->getCatalog()->getNumPages(), 4);
    ASSERT_NE(doc->getCatalog()->getPage(1), nullptr);
    // The high object number is no obstacle to reaching the page itself.
    EXPECT_EQ(doc->getCatalog()->getPageRef(1)->num, 8000000);
  }
  ErrorCapture ec;
  auto doc = openBytes(buildFile({
                           {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>"},
                           {3, "<< /Type /Page >>"},
                       }),
                       true);
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  EXPECT_LE(cat->getNumPages(), 4);
  EXPECT_TRUE(ec.contains("Page count in top-level pages object is incorrect"));
  ASSERT_NE(cat->getPage(1), nullptr);
  // Where the corrected count is still too high, the slots without a real page give empty ones.
  for (int n = 2; n <= cat->getNumPages(); ++n) {
    Page *p = cat->getPage(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(boxText(p->getMediaBox()), "0 0 50 50");
  }
}

TEST(CatalogProgressive, ThreadsLoadEachPageOnce) {
  // 40 pages make ten nodes, so the first page is object 13.
  const int pages = 40;
  auto doc = openBytes(nestedDocument(pages), true);
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  int nodes = (pages + 3) / 4;
  // Holds for each page the first Page pointer that a thread has seen.
  std::vector<std::atomic<Page *>> seen(pages);
  for (auto &s : seen) {
    // Set explicitly, because before C++20 an atomic made by its default constructor has no
    // defined value.
    s = nullptr;
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // 7 and 40 share no factor, so each thread visits the 40 pages in 40 steps and goes round
        // five times in 200. The offset t * 13 starts the threads at different pages, so several
        // paths meet in the same tree.
        int n = (i * 7 + t * 13) % pages + 1;
        // About every third request goes through the reference, which mixes the upward search with
        // the walk down from the root.
        Page *p = (i + t) % 3 == 0 ? cat->getPage(cat->findPage(3 + nodes + n - 1, 0)) : cat->getPage(n);
        if (!p || p->getNum() != n) {
          ++mismatches;
          continue;
        }
        Page *expected = nullptr;
        // The first thread to arrive stores its pointer. For later ones the exchange fails and
        // leaves the stored pointer in expected, which must equal their own.
        if (!seen[n - 1].compare_exchange_strong(expected, p) && expected != p) {
          ++mismatches; // a second Page object for the same slot
        }
      }
    });
  }
  for (auto &th : pool) {
    // The counter is compared only after the threads have ended, so no late mismatch is missed.
    th.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
  for (int n = 1; n <= pages; ++n) {
    // The references must fit as well: page n is object 12 + n here.
    EXPECT_EQ(cat->getPageRef(n)->num, 3 + nodes + n - 1);
  }
}

// Many threads asking for pages of the opening walk, by number and by
// reference, in different orders: each page is made once.
TEST(CatalogWalkedPages, ThreadsMakeEachPageOnce) {
  const int pages = 40;
  // Opened without the ranged stream, so the references are known from the start and only the Page
  // objects are made by the threads.
  auto doc = openBytes(nestedDocument(pages));
  ASSERT_TRUE(doc->isOk());
  Catalog *cat = doc->getCatalog();
  ASSERT_EQ(cat->getNumPages(), pages);
  const int nodes = (pages + 3) / 4;
  std::vector<std::atomic<Page *>> seen(pages);
  for (auto &s : seen) {
    s = nullptr;
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const int n = (i * 7 + t * 13) % pages + 1;
        Page *p = (i + t) % 3 == 0 ? cat->getPage(cat->findPage(3 + nodes + n - 1, 0)) : cat->getPage(n);
        // The box is checked besides the number, so a page built from the wrong object is noticed
        // even if its number is right.
        if (!p || p->getNum() != n || boxText(p->getMediaBox()) != "0 0 " + std::to_string(100 + n) + " 100") {
          ++mismatches;
          continue;
        }
        Page *expected = nullptr;
        // As above, a failed exchange leaves the earlier pointer in expected, and a different one
        // means that the page was made twice.
        if (!seen[n - 1].compare_exchange_strong(expected, p) && expected != p) {
          ++mismatches; // a second Page object for the same slot
        }
      }
    });
  }
  for (auto &th : pool) {
    th.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
  for (int n = 1; n <= pages; ++n) {
    // By now the threads have asked for each page several times, so each slot must hold the very
    // object they were given.
    EXPECT_EQ(cat->peekPage(n), seen[n - 1].load()) << n;
  }
}

//------------------------------------------------------------------------
// Sorted-layout page references
//------------------------------------------------------------------------

TEST(SortedLayoutRefs, ReadFromThePageStream) {
  // Wraps raw bytes in a stream object, which is the form in which the reader expects the table.
  auto streamObj = [](const std::string &bytes) {
    Object o;
    o.initStream(zztest::memStream(bytes));
    return o;
  };
  // Each reference is four bytes with the lowest first: 2c 01 00 00 is 44 + 1 * 256 = 300. The
  // length 12 has to be given because the text contains NUL bytes.
  std::string three("\x07\x00\x00\x00\x2c\x01\x00\x00\xff\xff\xff\x7f", 12);
  {
    // Bytes after the requested entries are ignored, so the stream may be longer than needed.
    Object s = streamObj(three + "extra");
    std::vector<Ref> refs;
    ASSERT_EQ(SortedLayoutTables::readPageRefs(&s, 3, &refs), 1);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].num, 7);
    EXPECT_EQ(refs[1].num, 300);
    EXPECT_EQ(refs[2].num, 0x7fffffff);
    // The stream holds object numbers only, and the generation is set to 0.
    EXPECT_EQ(refs[2].gen, 0);
  }
  // Three entries need 12 bytes, so 11 are refused as a whole and not read in part. For 2000000000
  // entries the size would be 8000000000 bytes, more than 32 bits can hold, and the call must
  // still fail cleanly over 12 bytes. A count of 0 is refused too.
  struct Case {
    const char *name;
    std::string bytes;
    int n;
  } bad[] = {
      {"eleven bytes for three pages", three.substr(0, 11), 3},
      {"empty", "", 1},
      {"huge count over a short stream", three, 2000000000},
      {"no pages", three, 0},
  };
  for (const Case &c : bad) {
    SCOPED_TRACE(c.name);
    Object s = streamObj(c.bytes);
    // The list starts with one element to show that a failed call neither clears it nor adds to
    // it.
    std::vector<Ref> refs{{1, 1}};
    EXPECT_EQ(SortedLayoutTables::readPageRefs(&s, c.n, &refs), 0);
    EXPECT_EQ(refs.size(), 1u);
  }
  Object notStream;
  notStream.initInt(3);
  std::vector<Ref> refs;
  // An object that is not a stream is refused in the same way as bad data.
  EXPECT_EQ(SortedLayoutTables::readPageRefs(&notStream, 1, &refs), 0);
}

} // namespace
