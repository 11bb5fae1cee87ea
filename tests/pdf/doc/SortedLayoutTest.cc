// Files in the sorted layout read from a stream whose bytes arrive on
// demand: the mark of the cross-reference table, the page table and its
// geometry, the byte range each page asks for, and tables that lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MemStreams.h"
#include "SortedLayoutBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/gmem.h"

using zztest::buildSortedLayout;
using zztest::SortedLayoutFile;
using zztest::SortedLayoutSpec;

namespace {

constexpr int block = 1024;

// The server side of a ranged stream: the whole file, and every request
// it answered as (offset, length).
struct RangedSource {
  std::string file;
  bool refuse = false;
  std::mutex mutex;
  std::vector<std::pair<long, int>> requests;

  std::vector<std::pair<long, int>> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }
  void forget() {
    std::lock_guard<std::mutex> lock(mutex);
    requests.clear();
  }
};

int serveRange(void *data, void *stream, long offset, int length) {
  auto *src = static_cast<RangedSource *>(data);
  {
    std::lock_guard<std::mutex> lock(src->mutex);
    src->requests.emplace_back(offset, length);
  }
  if (src->refuse || offset < 0 || length <= 0 || offset + length > (long)src->file.size()) return 0;
  return (int)static_cast<CachedBlockStream *>(stream)->appendData(src->file.data() + offset, length, offset);
}

// A block stream of the ranged remote kind that holds the first bytes of
// the file and asks the source for the others.
class RangedBlockStream : public CachedBlockStream {
public:
  RangedBlockStream(RangedSource *src, Object *dictA)
      : CachedBlockStream(nullptr, (long)src->file.size(), nullptr, dictA, 0, 4096, block, &serveRange, src) {}
  int getKind() override { return strRangeDownload; }
};

struct Opened {
  RangedSource source;
  std::unique_ptr<PDFDoc> doc;
  Catalog *catalog() { return doc->getCatalog(); }
};

// Opens the file over a ranged stream holding its first present bytes
// (the first section by default), or over a memory stream.
std::unique_ptr<Opened> open(const std::string &bytes, long present = -1, bool ranged = true) {
  auto o = std::make_unique<Opened>();
  o->source.file = bytes;
  Object none;
  BaseStream *str = nullptr;
  if (ranged) {
    auto *s = new RangedBlockStream(&o->source, &none);
    const long n = present < 0 ? (long)bytes.size() : std::min<long>(present, (long)bytes.size());
    s->appendData(bytes.data(), n, 0);
    str = s;
  } else {
    str = zztest::memStream(bytes);
  }
  o->doc = std::make_unique<PDFDoc>(str);
  return o;
}

// As the progressive stream holds it: the first section in whole blocks.
std::unique_ptr<Opened> openSorted(const SortedLayoutFile &f) {
  return open(f.bytes, (f.firstSection + block - 1) / block * block);
}

std::string boxText(const PDFRectangle *b) {
  if (!b) return "-";
  char buf[96];
  snprintf(buf, sizeof buf, "%g %g %g %g", b->x1, b->y1, b->x2, b->y2);
  return buf;
}

std::string madeSlots(Catalog *cat) {
  std::string s;
  for (int n = 1; n <= cat->getNumPages(); ++n) s += cat->peekPage(n) ? "P" : ".";
  return s;
}

std::string le32(std::vector<unsigned> nums) {
  std::string s;
  for (unsigned v : nums) {
    for (int b = 0; b < 4; ++b) s += (char)(v >> (8 * b) & 0xff);
  }
  return s;
}

//------------------------------------------------------------------------
// The mark
//------------------------------------------------------------------------

TEST(SortedLayoutMark, SetOnlyForARangedStreamWhoseLengthKeyFits) {
  const SortedLayoutFile good = buildSortedLayout({});
  SortedLayoutSpec longer;
  longer.lengthDelta = 1;
  SortedLayoutSpec shorter;
  shorter.lengthDelta = -1;
  std::string noL0 = good.bytes;
  noL0.replace(noL0.find("/L0 "), 4, "/LX ");
  struct Case {
    const char *name;
    std::string bytes;
    bool ranged;
    int mark;
  } cases[] = {
      {"ranged, length key fits", good.bytes, true, 1},
      {"length key one above", buildSortedLayout(longer).bytes, true, 0},
      {"length key one below", buildSortedLayout(shorter).bytes, true, 0},
      {"a header key missing", noL0, true, 0},
      {"not ranged", good.bytes, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto o = open(c.bytes, (long)c.bytes.size(), c.ranged);
    ASSERT_TRUE(o->doc->isOk());
    EXPECT_EQ(c.mark, o->doc->getXRef()->isSortedLayout());
    EXPECT_EQ(c.mark, o->catalog()->isSortedLayout());
    EXPECT_EQ(3, o->catalog()->getNumPages());
    // Every page reads, whatever the mode.
    for (int n = 1; n <= 3; ++n) {
      ASSERT_NE(nullptr, o->catalog()->getPage(n));
      EXPECT_EQ(good.pageObjects[(size_t)n - 1], o->catalog()->getPageRef(n)->num);
    }
  }
}

//------------------------------------------------------------------------
// The tables
//------------------------------------------------------------------------

TEST(SortedLayoutTables, AnswerGeometryAndReferencesWithoutMakingPages) {
  SortedLayoutSpec spec;
  spec.pages = 5;
  spec.filler = 3000;
  spec.geometry = "<< /Rotate [2 2 -90] /MediaBox [1 2 [0 0 300 400] 4 1 [0 0 500 500]] "
                  "/CropBox [5 1 [10 10 100 100]] >>";
  const SortedLayoutFile f = buildSortedLayout(spec);
  auto o = openSorted(f);
  ASSERT_TRUE(o->doc->isOk());
  Catalog *cat = o->catalog();
  ASSERT_EQ(1, cat->isSortedLayout());
  ASSERT_EQ(5, cat->getNumPages());
  // Page 1 lies in the first section and is made at opening.
  EXPECT_EQ("P....", madeSlots(cat));
  o->source.forget();

  struct Expect {
    int rotate;
    const char *media, *crop;
    int cropped;
  } want[] = {
      {0, "0 0 300 400", "0 0 300 400", 0},   {-90, "0 0 300 400", "0 0 300 400", 0},
      {-90, "0 0 612 792", "0 0 612 792", 0}, {0, "0 0 500 500", "0 0 500 500", 0},
      {0, "0 0 612 792", "10 10 100 100", 1},
  };
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(want[n - 1].rotate, cat->getPageRotate(n));
    EXPECT_EQ(want[n - 1].media, boxText(cat->getPageMediaBox(n)));
    EXPECT_EQ(want[n - 1].crop, boxText(cat->getPageCropBox(n)));
    EXPECT_EQ(want[n - 1].cropped, cat->isPageCropped(n));
    EXPECT_EQ(f.pageObjects[(size_t)n - 1], cat->getPageRef(n)->num);
    EXPECT_EQ(n, cat->findPage(f.pageObjects[(size_t)n - 1], 0));
  }
  EXPECT_EQ(0, cat->getPageRotate(0));
  EXPECT_EQ(nullptr, cat->getPageMediaBox(6));
  // The contents stream of page 3 is no page.
  EXPECT_EQ(0, cat->findPage(f.pageObjects[2] - 1, 0));
  EXPECT_EQ("P....", madeSlots(cat));
  EXPECT_TRUE(o->source.taken().empty());
}

TEST(SortedLayoutTables, PagesInheritFromTheNodesAboveThem) {
  SortedLayoutSpec spec;
  spec.pages = 5;
  spec.nested = true;
  const SortedLayoutFile f = buildSortedLayout(spec);
  auto o = openSorted(f);
  ASSERT_TRUE(o->doc->isOk());
  Catalog *cat = o->catalog();
  ASSERT_EQ(1, cat->isSortedLayout());
  // Pages 1 and 2 lie under the node with /Rotate 90; the table has no
  // rotations, so the pages answer.
  const int rotate[] = {90, 90, 0, 0, 0};
  for (int n : {4, 2, 5, 1, 3}) {
    SCOPED_TRACE(n);
    Page *p = cat->getPage(n);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(n, p->getNum());
    EXPECT_EQ(rotate[n - 1], p->getRotate());
    EXPECT_EQ(rotate[n - 1], cat->getPageRotate(n));
    EXPECT_EQ(f.pageObjects[(size_t)n - 1], cat->getPageRef(n)->num);
  }
  // After a page-table change the pages still read.
  cat->removePage(1);
  ASSERT_EQ(4, cat->getNumPages());
  EXPECT_EQ(90, cat->getPage(1)->getRotate());
  EXPECT_EQ(1, cat->getPage(1)->getNum());
}

// Each page is made from the object the table names, not found by a walk
// of the tree: a table listing pages 2 and 3 the other way round swaps them.
TEST(SortedLayoutTables, ThePageIsTheObjectTheTableNames) {
  SortedLayoutSpec spec;
  spec.pages = 4;
  spec.nested = true;
  const SortedLayoutFile plain = buildSortedLayout(spec);
  const std::vector<int> &p = plain.pageObjects;
  spec.tableBytes = le32({(unsigned)p[0], (unsigned)p[2], (unsigned)p[1], (unsigned)p[3]});
  auto o = openSorted(buildSortedLayout(spec));
  ASSERT_TRUE(o->doc->isOk());
  Catalog *cat = o->catalog();
  ASSERT_EQ(1, cat->isSortedLayout());
  const int shows[] = {1, 3, 2, 4};
  for (int n = 4; n >= 1; --n) {
    SCOPED_TRACE(n);
    Page *page = cat->getPage(n);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(n, page->getNum());
    Object contents;
    page->getContents()->fetch(o->doc->getXRef(), &contents);
    ASSERT_TRUE(contents.isStream());
    contents.streamReset();
    std::string data;
    for (int c; (c = contents.streamGetChar()) != EOF;) data += (char)c;
    EXPECT_NE(std::string::npos, data.find("% page " + std::to_string(shows[n - 1])));
    // Each keeps what it inherits from its own node.
    EXPECT_EQ(shows[n - 1] <= 2 ? 90 : 0, page->getRotate());
  }
}

//------------------------------------------------------------------------
// Page ranges
//------------------------------------------------------------------------

TEST(SortedLayoutRanges, EachPageAsksForItsOwnBytesInOneRequest) {
  SortedLayoutSpec spec;
  spec.pages = 4;
  spec.filler = 5000;
  const SortedLayoutFile f = buildSortedLayout(spec);
  for (int n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    auto o = openSorted(f);
    ASSERT_TRUE(o->doc->isOk());
    o->source.forget();
    Page *p = o->catalog()->getPage(n);
    ASSERT_NE(nullptr, p);
    // Reading the page's contents needs nothing more.
    Object contents;
    p->getContents()->fetch(o->doc->getXRef(), &contents);
    ASSERT_TRUE(contents.isStream());
    contents.streamReset();
    std::string data;
    for (int c; (c = contents.streamGetChar()) != EOF;) data += (char)c;
    EXPECT_NE(std::string::npos, data.find("% page " + std::to_string(n)));

    const auto asked = o->source.taken();
    ASSERT_EQ(1u, asked.size());
    const long from = asked[0].first, to = asked[0].first + asked[0].second - 1;
    // The blocks of the page's bytes that were not there yet (opening
    // brought the first section and the last block), and no others.
    EXPECT_GE(from, f.pageStart(n) / block * block);
    EXPECT_LE(to, std::min<long>((f.pageEnd(n) / block + 1) * block, (long)f.bytes.size()) - 1);
    EXPECT_GE(to - from + 1, f.pageEnd(n) - f.pageStart(n) + 1 - 2 * block);
  }
}

TEST(SortedLayoutRanges, APageWhoseEntriesAreMissingIsReadBlockByBlock) {
  SortedLayoutSpec base;
  base.pages = 4;
  base.filler = 5000;
  const SortedLayoutFile f = buildSortedLayout(base);
  const unsigned last = (unsigned)f.offsets.size() - 1; // no entry after it
  struct Case {
    const char *name;
    std::vector<unsigned> table;
    int page;
  } cases[] = {
      // The object after page 2's is beyond the table: page 3 has no start.
      {"start entry missing",
       {(unsigned)f.pageObjects[0], last, (unsigned)f.pageObjects[2], (unsigned)f.pageObjects[3]},
       3},
      // Page 2 is the last object: its end entry is missing.
      {"end entry missing",
       {(unsigned)f.pageObjects[0], last, (unsigned)f.pageObjects[2], (unsigned)f.pageObjects[3]},
       2},
      {"number at the top",
       {(unsigned)f.pageObjects[0], 0x7fffffffu, (unsigned)f.pageObjects[2], (unsigned)f.pageObjects[3]},
       3},
      {"negative number",
       {(unsigned)f.pageObjects[0], 0xffffffffu, (unsigned)f.pageObjects[2], (unsigned)f.pageObjects[3]},
       3},
      // Page 3 before page 2: the range would run backwards.
      {"backwards",
       {(unsigned)f.pageObjects[0], (unsigned)f.pageObjects[2], (unsigned)f.pageObjects[1], (unsigned)f.pageObjects[3]},
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SortedLayoutSpec spec = base;
    spec.tableBytes = le32(c.table);
    const SortedLayoutFile g = buildSortedLayout(spec);
    auto o = openSorted(g);
    ASSERT_TRUE(o->doc->isOk());
    ASSERT_EQ(1, o->catalog()->isSortedLayout());
    o->source.forget();
    ASSERT_NE(nullptr, o->catalog()->getPage(c.page));
    // No range was asked for: only single blocks of the objects read.
    for (const auto &r : o->source.taken()) EXPECT_LE(r.second, block);
  }
}

//------------------------------------------------------------------------
// Tables that do not fit the file
//------------------------------------------------------------------------

TEST(SortedLayoutTables, TablesThatDoNotFitFallBackToTheTree) {
  SortedLayoutSpec base;
  base.pages = 3;
  struct Case {
    const char *name;
    void (*change)(SortedLayoutSpec *);
  } cases[] = {
      {"eleven bytes for three pages", [](SortedLayoutSpec *s) { s->tableBytes = std::string(11, '\x07'); }},
      {"count other than the tree's", [](SortedLayoutSpec *s) { s->tableCount = 2; }},
      {"huge count", [](SortedLayoutSpec *s) { s->tableCount = 2000000000; }},
      {"geometry without media boxes", [](SortedLayoutSpec *s) { s->geometry = "<< /Rotate [1 3 90] >>"; }},
      {"geometry no dictionary", [](SortedLayoutSpec *s) { s->geometry = "[1 3 [0 0 1 1]]"; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SortedLayoutSpec spec = base;
    c.change(&spec);
    const SortedLayoutFile f = buildSortedLayout(spec);
    auto o = openSorted(f);
    ASSERT_TRUE(o->doc->isOk());
    Catalog *cat = o->catalog();
    EXPECT_EQ(0, cat->isSortedLayout());
    EXPECT_EQ(0, o->doc->getXRef()->isSortedLayout());
    ASSERT_EQ(3, cat->getNumPages());
    for (int n = 3; n >= 1; --n) {
      Page *p = cat->getPage(n);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(f.pageObjects[(size_t)n - 1], cat->getPageRef(n)->num);
      EXPECT_EQ("0 0 612 792", boxText(cat->getPageMediaBox(n)));
    }
  }
}

TEST(SortedLayoutTables, ATableThatPointsAtNonPagesFailsCleanly) {
  SortedLayoutSpec base;
  base.pages = 4;
  base.nested = true;
  const SortedLayoutFile f = buildSortedLayout(base);
  auto num = [&](int k) { return f.pageObjects[(size_t)k - 1]; };
  struct Case {
    const char *name;
    std::vector<unsigned> table;
  } cases[] = {
      {"contents streams", {(unsigned)num(1), (unsigned)num(2) - 1, (unsigned)num(3) - 1, (unsigned)num(4)}},
      {"the catalog and the root", {(unsigned)num(1), 3, 4, (unsigned)num(4)}},
      {"an intermediate node", {5, (unsigned)num(2), (unsigned)num(3), 6}},
      {"object 0 and the table", {0, 1, 2, (unsigned)num(4)}},
      {"beyond the file", {(unsigned)num(1), 100000, 0x7fffffffu, 0x80000000u}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SortedLayoutSpec spec = base;
    spec.tableBytes = le32(c.table);
    const SortedLayoutFile g = buildSortedLayout(spec);
    auto o = openSorted(g);
    if (!o->doc->isOk()) continue; // a table that breaks page 1 may fail the document
    Catalog *cat = o->catalog();
    ASSERT_EQ(4, cat->getNumPages());
    for (int n = 1; n <= 4; ++n) {
      Page *p = cat->getPage(n);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(n, p->getNum());
      // Whatever the table says, a page's reference names no non-page.
      Ref *r = cat->getPageRef(n);
      if (r->num == num(1) || r->num == num(2) || r->num == num(3) || r->num == num(4)) continue;
      Object obj;
      o->doc->getXRef()->fetch(r->num, r->gen, &obj);
      Object type;
      if (obj.isDict()) obj.dictLookup("Type", &type);
      EXPECT_FALSE(type.isName("Pages") || type.isName("Catalog") || obj.isStream()) << r->num;
    }
    for (int n = 1; n <= 4; ++n) cat->findPage(n, 0);
  }
}

//------------------------------------------------------------------------
// Threads
//------------------------------------------------------------------------

TEST(SortedLayoutThreads, PagesLoadOnceWhileOthersAreDrawn) {
  SortedLayoutSpec spec;
  spec.pages = 24;
  spec.filler = 1500;
  spec.nested = true;
  const SortedLayoutFile f = buildSortedLayout(spec);
  auto o = openSorted(f);
  ASSERT_TRUE(o->doc->isOk());
  Catalog *cat = o->catalog();
  ASSERT_EQ(1, cat->isSortedLayout());
  std::vector<std::atomic<Page *>> seen(24);
  for (auto &s : seen) s = nullptr;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        const int n = (i * 5 + t * 7) % 24 + 1;
        Page *p = i % 4 == 0 ? cat->getPage(cat->findPage(f.pageObjects[(size_t)n - 1], 0)) : cat->getPage(n);
        if (cat->getPageRotate(n) != (n <= 2 ? 90 : 0)) ++mismatches;
        if (!p || p->getNum() != n) {
          ++mismatches;
          continue;
        }
        Page *expected = nullptr;
        if (!seen[(size_t)n - 1].compare_exchange_strong(expected, p) && expected != p) ++mismatches;
      }
    });
  }
  for (auto &th : pool) th.join();
  EXPECT_EQ(0, mismatches.load());
}

TEST(SortedLayoutRanges, ARefusedRangeLeavesThePageForLater) {
  SortedLayoutSpec spec;
  spec.pages = 3;
  spec.filler = 4000;
  const SortedLayoutFile f = buildSortedLayout(spec);
  auto o = openSorted(f);
  ASSERT_TRUE(o->doc->isOk());
  o->source.refuse = true;
  EXPECT_EQ(nullptr, o->catalog()->getPage(3));
  EXPECT_EQ("P..", madeSlots(o->catalog()));
  o->source.refuse = false;
  Page *p = o->catalog()->getPage(3);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(3, p->getNum());
}

} // namespace
