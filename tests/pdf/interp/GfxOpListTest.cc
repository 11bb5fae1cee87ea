// Display lists: when they are recorded, cached and replayed, the cache's
// budgets, replays on several threads at once, and the byte budget of a
// list under crafted content.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "InterpTestUtil.h"
#include "PdfBuilder.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/stream/Stream.h"

using namespace interptest;
using zztest::ErrorCapture;

namespace {

int cachedLists(ContentDoc &d) { return d.xref()->getOpListCache()->getCount(); }

int alwaysAbort(void *) { return 1; }

} // namespace

TEST(GfxOpLists, RecordedOnlyWhenTheModeAsks) {
  ContentDoc d("foo 1 w");
  ErrorCapture ec;
  RecordingOutputDev dev;
  // Mode 0 with nothing cached runs the content directly.
  d.display(&dev, 0);
  EXPECT_EQ(cachedLists(d), 0);
  EXPECT_EQ(ec.count("Unknown operator 'foo'"), 1);
  // Mode 1 records (the handlers run once more) and replays.
  d.display(&dev, 1);
  EXPECT_EQ(cachedLists(d), 1);
  EXPECT_EQ(ec.count("Unknown operator 'foo'"), 2);
  // Now mode 0 replays: nothing is parsed again.
  RecordingOutputDev replayed;
  d.display(&replayed, 0);
  EXPECT_EQ(ec.count("Unknown operator 'foo'"), 2);
  EXPECT_EQ(replayed.contentLines(), Lines{"updateLineWidth 1"});
  // Mode -1 never uses the cache.
  d.display(&dev, -1);
  EXPECT_EQ(ec.count("Unknown operator 'foo'"), 3);
}

TEST(GfxOpLists, AnAbortedRecordingIsNotCached) {
  ContentDoc d("1 w 0 0 5 5 re f");
  RecordingOutputDev dev;
  d.display(&dev, 1, &alwaysAbort, nullptr);
  EXPECT_EQ(cachedLists(d), 0);
  // With no list, a positive mode draws no content.
  EXPECT_EQ(dev.contentLines(), Lines{});
  RecordingOutputDev again;
  d.display(&again, 1);
  EXPECT_EQ(cachedLists(d), 1);
  EXPECT_EQ(again.contentLines(), (Lines{"updateLineWidth 1", "fill m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h"}));
}

TEST(GfxOpLists, CacheReferencesAndBudgets) {
  GCache<GfxOpList> cache(0, 0);
  GfxOpList *a = new GfxOpList(Ref{5, 0});
  double m[6] = {1, 0, 0, 1, 0, 0};
  a->append(new GfxOpConcat(m));
  a->append(new GfxOpSave());
  EXPECT_EQ(a->getNumBytes(), 56 + 8);
  cache.add(a);
  EXPECT_EQ(a->getRefCnt(), 2);
  EXPECT_EQ(cache.getCost(), 56 + 8 + 24);
  // A second list under the same key is not added and gains nothing.
  GfxOpList *dup = new GfxOpList(Ref{5, 0});
  cache.add(dup);
  EXPECT_EQ(dup->getRefCnt(), 1);
  EXPECT_EQ(cache.getCount(), 1);
  dup->decRefCnt();
  Ref ka{5, 0};
  GfxOpList *found = cache.lookup(&ka);
  EXPECT_EQ(found, a);
  EXPECT_EQ(a->getRefCnt(), 3);
  found->decRefCnt();
  a->decRefCnt();

  // A cost limit below one list keeps exactly the newest.
  GCache<GfxOpList> small(10, 0);
  GfxOpList *b = new GfxOpList(Ref{6, 0}), *c = new GfxOpList(Ref{7, 0});
  b->append(new GfxOpSave());
  c->append(new GfxOpSave());
  small.add(b);
  small.add(c);
  EXPECT_EQ(small.getCount(), 1);
  Ref kb{6, 0}, kc{7, 0};
  EXPECT_EQ(small.lookup(&kb), nullptr);
  GfxOpList *got = small.lookup(&kc);
  EXPECT_EQ(got, c);
  EXPECT_EQ(b->getRefCnt(), 1);
  got->decRefCnt();
  b->decRefCnt();
  c->decRefCnt();
}

TEST(GfxOpLists, ReplayedColourCountsAreCheckedAtReplay) {
  ErrorCapture ec;
  ContentDoc d("1 0 0 rg 0.5 sc");
  EXPECT_EQ(d.trace(1), (Lines{"updateFillColorSpace DeviceRGB", "updateFillColor 1 0 0"}));
  ASSERT_EQ(ec.count("Incorrect number of arguments in 'sc' command"), 1);
  for (const auto &m : ec.messages()) {
    if (m.text == "Incorrect number of arguments in 'sc' command") {
      EXPECT_EQ(m.pos, -1);
    }
  }
}

TEST(GfxOpLists, FormsGetListsOfTheirOwnAtTheirFirstReplay) {
  ErrorCapture ec;
  ContentDoc d("/Fm Do /Fm Do", "<< /XObject << /Fm 10 0 R >> >>",
               {ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "foo 0 0 1 1 re f")});
  RecordingOutputDev first, second;
  d.display(&first, 1);
  EXPECT_EQ(cachedLists(d), 2);
  EXPECT_EQ(ec.count("Unknown operator 'foo'"), 1);
  d.display(&second, 1);
  EXPECT_EQ(ec.count("Unknown operator 'foo'"), 1);
  EXPECT_EQ(first.lines(), second.lines());
  EXPECT_EQ(countOps(second.contentLines(), "fill"), 2);
}

namespace {

const std::string imageData = std::string("0123456789abcdef", 16);

std::string fnv(const std::string &s) {
  unsigned int h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  char buf[16];
  snprintf(buf, sizeof(buf), "%08x", h);
  return buf;
}

// Reads an inline image in two halves; between them, once, it draws the
// same page again, which replays the same recorded image.
class NestingDev : public OutputDev {
public:
  NestingDev(Page *pageA) : page(pageA) {}
  int upsideDown() override { return 1; }
  int useDrawChar() override { return 0; }
  int interpretType3Chars() override { return 0; }
  void drawImage(GfxState *, Object *str, int, int, GfxImageColorMap *, int *, int inlineImg) override {
    if (!inlineImg) return;
    Stream *s = str->getStream();
    s->reset();
    std::string got;
    for (int i = 0; i < 8; ++i) got += (char)s->getChar();
    if (!nested) {
      nested = true;
      NestingDev inner(page);
      inner.nested = true;
      page->display(&inner, 72, 72, 0, 0, 1, 0, 1, -1, 0, nullptr, nullptr);
      innerData = inner.data;
    }
    for (int i = 0; i < 8; ++i) got += (char)s->getChar();
    s->close();
    data = got;
  }
  Page *page;
  bool nested = false;
  std::string data, innerData;
};

} // namespace

// Fault mended: replays of one list shared the read position of a recorded
// inline image.
TEST(GfxOpLists, EveryReplayReadsARecordedImageFromTheStart) {
  ContentDoc d("BI /W 16 /H 1 /BPC 8 /CS /G ID " + imageData + " EI");
  RecordingOutputDev rec;
  d.display(&rec, 1);
  ASSERT_EQ(cachedLists(d), 1);
  NestingDev outer(d.page());
  d.display(&outer, 0);
  EXPECT_EQ(outer.innerData, imageData);
  EXPECT_EQ(outer.data, imageData);

  // Replays on several threads at once draw the same.
  Lines expected = rec.contentLines();
  ASSERT_EQ(countOps(expected, "drawImage"), 1);
  EXPECT_NE(onlyOps(expected, {"drawImage"})[0].find(fnv(imageData)), std::string::npos);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        RecordingOutputDev dev;
        d.display(&dev, 0);
        if (dev.contentLines() != expected) ++mismatches;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Fault mended: the recorder allocated an inline image's size as its
// dictionary claimed it.
TEST(GfxOpLists, RecordedImagesHoldTheBytesTheyHave) {
  ContentDoc d("BI /W 60000 /H 60000 /BPC 8 /CS /G ID abcd EI");
  Lines direct = d.trace(-1);
  Lines replayed = d.trace(1);
  EXPECT_EQ(direct, replayed);
  ASSERT_EQ(countOps(replayed, "drawImage"), 1);
  // The data reads to the end of the content: "abcd EI".
  EXPECT_NE(replayed[1].find("data=7:"), std::string::npos) << replayed[1];
  EXPECT_LT(d.xref()->getOpListCache()->getCost(), 1000);
}

// An inline image whose data decodes past the list's byte budget: the
// recording is abandoned (never reading more than the budget) and the page
// is drawn directly.
TEST(GfxOpLists, AListPastItsBudgetIsDrawnDirectly) {
  const int w = 9000, h = 8000; // 72 MB of samples
  std::string samples((size_t)w * h, '\0');
  std::string content = "BI /W " + std::to_string(w) + " /H " + std::to_string(h) + " /BPC 8 /CS /G /F /Fl ID " +
                        zztest::PdfBuilder::flate(samples) + " EI 1 w";
  samples.clear();
  samples.shrink_to_fit();
  ErrorCapture ec;
  RecordingOutputDev::Options o;
  o.imageDrawable = 0; // the data is then skipped without being kept
  ContentDoc d(content);
  Lines direct = d.trace(-1, o);
  Lines replayed = d.trace(1, o);
  EXPECT_EQ(direct, replayed);
  EXPECT_EQ(replayed.back(), "updateLineWidth 1");
  EXPECT_EQ(ec.count("Display list too large; content is drawn directly"), 1);
  // What stays cached is a marker without operations.
  EXPECT_EQ(cachedLists(d), 1);
  EXPECT_EQ(d.xref()->getOpListCache()->getCost(), 24);
}
