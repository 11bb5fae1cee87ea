// What threads share in the document model: sub-streams of one provider
// read at once, the provider's holder released from many threads, and a
// close that waits for work inside startLoading before it deletes the
// engine objects. Also built alone for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "DocumentTestUtil.h"
#include "Lib/Model/Document/Provider/RandomAccessFileStream.h"
#include "pdf/core/Object.h"
#include "platform/base/MainLoop.h"

namespace {

using zztest::DocumentTest;

// The slowly growing i / 97 breaks the 256-byte cycle that i * 13 alone would have, so that a read
// from a wrong offset shows up as wrong bytes.
std::string numbered(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 97) & 0xff);
  return s;
}

TEST_F(DocumentTest, SubStreamsOfOneProviderReadAtOnce) {
  const std::string bytes = numbered(200000);
  const std::string file = temp.write("data.bin", bytes);
  auto doc = std::make_shared<LMZPDFDocument>();
  auto provider = std::make_shared<LMDataProvider>(file);
  provider->setDoc(doc);
  Object none;
  RandomAccessFileStream main(provider.get(), LMStandardDataProviderCallbacks(), 0, 0, 0, &none, 0);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 2; ++t) {
    // The two windows are bytes 0 to 99999 and 100000 to 199999. Both sub-streams are made on this
    // thread, and each then moves into the one thread that reads it.
    std::unique_ptr<BaseStream> sub(main.makeSubStream(static_cast<unsigned>(t * 100000), 1, 100000, &none));
    threads.emplace_back([&bytes, &wrong, t, s = std::move(sub)] {
      std::string got;
      // Small steps, so that the two threads' windows interleave.
      char piece[333];
      // 100000 is 300 * 333 + 100, so the last block is a short one of 100 bytes, and the read
      // after it returns 0 and ends the loop.
      for (int n; (n = s->getBlock(piece, sizeof piece)) > 0;) got.append(piece, static_cast<std::size_t>(n));
      if (got != bytes.substr(static_cast<std::size_t>(t) * 100000, 100000)) ++wrong;
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RandomAccessSharedFile, TheLastReleaseAloneFreesTheHolder) {
  struct Counts {
    std::atomic<int> opens{0}, closes{0};
  } counts;
  // The stream is never read here, so the first two callbacks return 0. Only the open and close
  // calls are counted, through the user pointer.
  LMDataProviderCallbacks callbacks{
      [](void *, unsigned char *, std::uint32_t, std::int32_t) { return std::int32_t(0); },
      [](void *) { return std::uint32_t(0); }, [](void *u) { ++static_cast<Counts *>(u)->opens; },
      [](void *u) { ++static_cast<Counts *>(u)->closes; }};
  for (int round = 0; round < 50; ++round) {
    Object none;
    auto first = std::make_unique<RandomAccessFileStream>(&counts, callbacks, 0, 0, 0, &none, 1);
    constexpr int threadCount = 8;
    std::vector<std::unique_ptr<Stream>> copies;
    // The copies share the holder of the first stream. Dropping that stream before the threads
    // start leaves the last release to one of the eight copies.
    for (int i = 0; i < threadCount; ++i) copies.emplace_back(first->copy());
    first.reset();
    // The barrier lets the eight releases begin together, which makes it likely that they overlap.
    std::barrier start(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        copies[static_cast<std::size_t>(i)].reset();
      });
    }
    for (std::thread &t : threads) t.join();
  }
  // One open a round, 50 in all, shows that copying a stream does not open the provider again.
  EXPECT_EQ(counts.opens.load(), 50);
  EXPECT_EQ(counts.closes.load(), 50) << "each holder went once, with its last stream";
}

// Given to RenderPage as its abort check: once the document is closing, a running render can stop
// early and the close has less to wait for.
int abortWhenClosing(void *data) { return static_cast<LMZPDFDocument *>(data)->closing() ? 1 : 0; }

TEST_F(DocumentTest, CloseWaitsForWorkInsideStartLoading) {
  const std::string file = temp.write("drawn.pdf", zztest::drawnDocument(4));
  auto doc = std::make_shared<LMZPDFDocument>();
  auto provider = std::make_shared<zztest::WatchedProvider>(file);
  std::atomic<int> rendering{0};
  // Both flags start false, so they also fail the test if the provider is not closed at all.
  std::atomic<bool> enginesGone{false}, quietAtRelease{false};
  provider->onClose = [&] {
    // The provider goes last, after the engine objects.
    enginesGone = !doc->mainEngine() && !doc->pageEngine() && !doc->thumbEngine();
    quietAtRelease = rendering.load() == 0;
  };
  provider->setDoc(doc);
  doc->setDataProvider(provider);
  doc->open();
  ASSERT_TRUE(doc->isOpened());

  constexpr int workers = 4;
  std::atomic<int> rendered{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0;; ++round) {
        // The worker counts itself in before it looks at closing. The other way round, a close
        // could start between the two steps and delete the engines under the render.
        doc->startLoading();
        if (doc->closing()) {
          // The count must be given back on this path too, or the close would go on waiting for a
          // worker that has left.
          doc->endLoading();
          return;
        }
        ++rendering;
        DiDAZZezevo_lib *engine = doc->pageEngine();
        const int clone =
            engine->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16, 10);
        // 153 x 198 is a quarter of the 612 x 792 page in each direction, with 3 bytes a pixel and
        // 459 a row.
        std::vector<unsigned char> pixels(153 * 198 * 3);
        engine->RenderPage(1 + (w + round) % 4, 25, pixels.data(), 153 * 3, 153, 198, 0, 0, abortWhenClosing, doc.get(),
                           0, clone);
        // The clone goes and rendering drops before endLoading, since the engine may be deleted
        // once the load has ended. A zero count in onClose thus means no worker was still using
        // it.
        engine->RemoveRendererClone(clone);
        --rendering;
        ++rendered;
        doc->endLoading();
      }
    });
  }
  while (rendered.load() < workers) std::this_thread::yield();
  // By now at least four renders have finished and the workers are still looping, so the close is
  // likely to meet some at work.
  doc->close();
  for (std::thread &t : threads) t.join();
  EXPECT_TRUE(enginesGone.load());
  EXPECT_TRUE(quietAtRelease.load()) << "the engine objects went while work still read them";
  EXPECT_EQ(provider->closes, 1);
  EXPECT_EQ(doc->dataProvider(), nullptr);
  EXPECT_EQ(doc->loading(), 0);
}

// A load whose end is a main-queue task that itself closes the document (an
// observer of a screen notification closing it) can never end while the
// close waits: the close gives up after its turns and the engines go with
// that load's end.
TEST_F(DocumentTest, CloseLeavesTheEnginesToALoadThatOutlastsIt) {
  const std::string file = temp.write("drawn.pdf", zztest::drawnDocument(2));
  auto doc = std::make_shared<LMZPDFDocument>();
  auto provider = std::make_shared<zztest::WatchedProvider>(file);
  bool enginesGone = false;
  provider->onClose = [&] { enginesGone = !doc->mainEngine() && !doc->pageEngine() && !doc->thumbEngine(); };
  provider->setDoc(doc);
  doc->setDataProvider(provider);
  doc->open();
  ASSERT_TRUE(doc->isOpened());

  plat::MainLoop &loop = plat::MainLoop::main();
  double closedAfter = -1;
  bool heldAtReturn = false;
  // This load is ended by the task below, after its own close call. The close runs on the same
  // thread, so waiting longer could not bring the end about.
  doc->startLoading();
  loop.post([&] {
    const double start = loop.clock().now();
    doc->close();
    closedAfter = loop.clock().now() - start;
    // Taken between the close and the end of the load: the release is still pending, the main
    // engine is there and the provider has not been closed.
    heldAtReturn = doc->releasePending() && doc->mainEngine() && provider->closes == 0;
    // The last load ends here, and with it the engines are deleted and the provider is closed,
    // which the checks after the loop confirm.
    doc->endLoading();
  });
  loop.runFor(0.01);
  EXPECT_NEAR(closedAfter, 0.1 + LMZPDFDocument::closeWaitTurns * 0.05, 1e-6) << "the close returned after its turns";
  EXPECT_TRUE(heldAtReturn) << "the engines stay while the load runs";
  EXPECT_FALSE(doc->releasePending());
  EXPECT_TRUE(enginesGone);
  EXPECT_EQ(provider->closes, 1);
  EXPECT_EQ(doc->loading(), 0);
  doc->close(); // closed: nothing left to do
  EXPECT_EQ(provider->closes, 1);
}

} // namespace
