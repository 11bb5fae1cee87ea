// Files in the sorted layout on a web server: opened through the
// progressive stream, they are read page by page, each page asking for its
// own byte range.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineParams.h"
#include "HttpStreamTestUtil.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "SortedLayoutBuilder.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpStream.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace {

using httptest::answer;
using zztest::buildSortedLayout;
using zztest::LoopbackHttpServer;
using zztest::ServerRequest;
using zztest::SortedLayoutFile;
using zztest::SortedLayoutSpec;

// Serves PDFs built in memory from a loopback web server and compares the byte ranges the engine
// asks for with the page offsets the builder reported. The fixture registers the bridge, opens a
// file through it and draws pages through renderer clones. A test takes the request count before a
// step, so that only the requests made after it are judged. One test has a file whose sorted
// layout must be declined, and the last draws from three threads while the preloader runs.
constexpr int blockSize = 10240;

// The inclusive byte ranges of the requests from index from on.
std::vector<std::pair<long, long>> rangesAsked(const std::vector<ServerRequest> &requests, size_t from) {
  // A request with no Range header, or with one that lacks either number such as "bytes=100-", is
  // left out, so the result can be shorter than the list of requests.
  std::vector<std::pair<long, long>> out;
  for (size_t i = from; i < requests.size(); ++i) {
    const auto range = requests[i].header("Range");
    long a = 0, b = 0;
    if (range && sscanf(range->c_str(), "bytes=%ld-%ld", &a, &b) == 2) out.emplace_back(a, b);
  }
  return out;
}

class SortedLayoutHttpTest : public ::testing::Test {
protected:
  void SetUp() override {
    RWHttpBridgeSettings s;
    s.timeoutSeconds = 30;
    RegisterHttpBridge(s);
  }
  // The engine goes while the bridge factory is still registered; left to the members' own
  // destruction, it would outlive the factory.
  void TearDown() override {
    engine.reset();
    SetHttpBridgeFactory({});
  }
  // Passes on a creation result of zero or less, answers 0 when the stream was made but the
  // document did not open, and otherwise gives back the positive creation result.
  int open(const std::string &path) {
    const int created = CreateHttpStream(engine.get(), server.url(path).c_str(), true, 4, false, blockSize, false);
    if (created <= 0) return created;
    return engine->OpenStream(nullptr, nullptr, nullptr, nullptr, 24, true, 0, 0) ? created : 0;
  }
  Catalog *catalog() { return engine->GetDoc()->getCatalog(); }
  // Drawn by a clone of the renderer, as the player's drawing threads do:
  // the master's device lock is taken under the document mutex at opening.
  int newClone() {
    return engine->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
  }
  int render(int page, unsigned char rgb[3]) {
    const int clone = newClone();
    const int r = clone > 0 ? httptest::renderPage(engine.get(), page, rgb, clone) : 0;
    if (clone > 0) engine->RemoveRendererClone(clone);
    return r;
  }
  // Null when the pending stream is not an HttpStream; the tests use the result unchecked, so ask
  // only after a successful open().
  HttpStream *stream() { return dynamic_cast<HttpStream *>(engine->GetPendingStream()); }

  // Declared before the engine because the engine's initializer reads its directory; destruction
  // runs the other way, engine first.
  zztest::EngineParams params;
  LoopbackHttpServer server;
  std::unique_ptr<DiDAZZezevo_lib> engine =
      std::make_unique<DiDAZZezevo_lib>(params.dir().path().c_str(), nullptr, nullptr);
};

TEST_F(SortedLayoutHttpTest, ALaterPageFetchesOnlyItsOwnRange) {
  SortedLayoutSpec spec;
  spec.pages = 8;
  spec.filler = 40000;
  spec.geometry = "<< /MediaBox [1 8 [0 0 612 792]] /Rotate [1 8 0] >>";
  const SortedLayoutFile f = buildSortedLayout(spec);
  server.serve("/sorted.pdf", answer(f.bytes));
  ASSERT_EQ(httpStreamPrefetched, open("/sorted.pdf"));
  ASSERT_TRUE(stream()->isSorted());
  EXPECT_EQ(1, engine->GetDoc()->getXRef()->isSortedLayout());
  ASSERT_EQ(1, catalog()->isSortedLayout());
  ASSERT_EQ(8, engine->GetNumPages());

  const size_t before = server.requests().size();
  // The page's geometry comes from the table: nothing is fetched for it.
  ASSERT_NE(nullptr, catalog()->getPageMediaBox(5));
  EXPECT_EQ(612, catalog()->getPageMediaBox(5)->x2);
  EXPECT_EQ(0, catalog()->getPageRotate(5));
  EXPECT_EQ(before, server.requests().size());
  // The geometry questions must not have loaded the page object either.
  EXPECT_EQ(nullptr, catalog()->peekPage(5));

  unsigned char rgb[3];
  ASSERT_EQ(1, render(5, rgb));
  EXPECT_EQ(255, rgb[0]);
  EXPECT_EQ(0, rgb[1]);
  EXPECT_EQ(0, rgb[2]);
  // One request for page 5's range, within its blocks; the other pages
  // stay on the server.
  const auto asked = rangesAsked(server.requests(), before);
  ASSERT_EQ(1u, asked.size());
  // The request may be widened to whole blocks: a page from 25000 to 45000 allows 20480 to 51199.
  // The length may fall short of the page by up to two blocks.
  EXPECT_GE(asked[0].first, f.pageStart(5) / blockSize * blockSize);
  EXPECT_LE(asked[0].second, (f.pageEnd(5) / blockSize + 1) * blockSize - 1);
  EXPECT_GE(asked[0].second - asked[0].first + 1, f.pageEnd(5) - f.pageStart(5) + 1 - 2 * blockSize);
  for (int n : {2, 3, 4, 6, 7, 8}) EXPECT_EQ(nullptr, catalog()->peekPage(n)) << n;
  // The first section (prefetched to a whole block beyond it), the last
  // block (where startxref is) and page 5.
  const long firstSection = ((f.firstSection + blockSize - 1) / blockSize + 1) * blockSize;
  EXPECT_LE(stream()->bytesFetched(), firstSection + 2 * blockSize + f.pageEnd(5) - f.pageStart(5) + 1 + blockSize);
  EXPECT_LT(stream()->bytesFetched(), (long)f.bytes.size() / 2);
  EXPECT_EQ(0, engine->GetErrorCode());
}

TEST_F(SortedLayoutHttpTest, AWrongLengthKeyReadsThroughTheTree) {
  SortedLayoutSpec spec;
  spec.pages = 3;
  spec.filler = 20000;
  spec.lengthDelta = 7;
  const SortedLayoutFile f = buildSortedLayout(spec);
  server.serve("/lying.pdf", answer(f.bytes));
  ASSERT_EQ(1, open("/lying.pdf"));
  EXPECT_FALSE(stream()->isSorted());
  EXPECT_EQ(0, engine->GetDoc()->getXRef()->isSortedLayout());
  EXPECT_EQ(0, catalog()->isSortedLayout());
  unsigned char rgb[3];
  ASSERT_EQ(1, render(3, rgb));
  EXPECT_EQ(255, rgb[0]);
  // pageObjects counts from 0 and pages from 1, so entry 2 belongs to page 3.
  EXPECT_EQ(f.pageObjects[2], catalog()->getPageRef(3)->num);
}

TEST_F(SortedLayoutHttpTest, PagesDrawnOnThreadsWhileThePreloaderRuns) {
  SortedLayoutSpec spec;
  spec.pages = 9;
  spec.filler = 15000;
  const SortedLayoutFile f = buildSortedLayout(spec);
  server.serve("/sorted.pdf", answer(f.bytes));
  ASSERT_EQ(httpStreamPrefetched, open("/sorted.pdf"));
  ASSERT_EQ(1, catalog()->isSortedLayout());
  ASSERT_EQ(1, StartHttpStreamPreloader(engine.get()));
  std::vector<int> clones;
  for (int t = 0; t < 3; ++t) {
    clones.push_back(newClone());
    ASSERT_GT(clones.back(), 0);
  }
  // Indexed by page number, with entry 0 unused. Each thread writes elements of its own, so no
  // lock is needed; they are read after the join.
  std::vector<int> red(10, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < 3; ++t) {
    pool.emplace_back([&, t] {
      // Thread 0 draws pages 9, 6, 3, thread 1 draws 8, 5, 2 and thread 2 draws 7, 4, 1: together
      // each page once, from the back of the file.
      for (int page = 9 - t; page >= 1; page -= 3) {
        unsigned char rgb[3];
        if (httptest::renderPage(engine.get(), page, rgb, clones[(size_t)t]) == 1 && rgb[0] == 255 && rgb[1] == 0) {
          red[(size_t)page] = 1;
        }
      }
    });
  }
  for (auto &th : pool) th.join();
  for (int page = 1; page <= 9; ++page) EXPECT_EQ(1, red[(size_t)page]) << page;
  for (int clone : clones) engine->RemoveRendererClone(clone);
  EXPECT_NE(httpPreloadIncomplete, httptest::finishedPreload(stream()));
  EXPECT_EQ(0, engine->GetErrorCode());
}

} // namespace
