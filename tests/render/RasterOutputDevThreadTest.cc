// Renderer clones share one font engine and Type 3 cache and draw the same
// page on several threads at once: every clone's bytes equal those of a
// single-threaded render.
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "RenderTestDoc.h"
#include "pdf/doc/XRef.h"
#include "render/RasterOutputDev.h"

using namespace rendertest;

TEST(RasterOutputDevThreads, ClonesDrawIdenticalBytesInParallel) {
  RenderDoc doc;
  std::mutex docMutex;
  doc.xref()->setDocMutex(&docMutex);
  unsigned char white[3] = {255, 255, 255};

  RasterOutputDev single(RGB8, 4, 0, white, 1, 1);
  single.startDoc(doc.xref());
  const std::vector<unsigned char> reference = renderSamplePage(&single, doc);
  ASSERT_GT(reference.size(), 200u * 200u);
  // Not blank: the page has ink.
  EXPECT_GT(inkBox(&single).count, 5000);

  // A fresh master, so the clones race on empty caches.
  RasterOutputDev master(RGB8, 4, 0, white, 1, 1);
  master.startDoc(doc.xref());
  constexpr int nClones = 4, nPages = 3;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < nClones; ++t) {
    threads.emplace_back([&] {
      RasterOutputDev clone(RGB8, 4, 0, white, 1, 1);
      clone.startDoc(doc.xref(), master.getFontEngine(), master.getT3Cache());
      ++ready;
      while (ready.load() < nClones) std::this_thread::yield();
      for (int page = 0; page < nPages; ++page) {
        if (renderSamplePage(&clone, doc) != reference) ++mismatches;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The master still renders the same page after its clones are gone.
  EXPECT_EQ(renderSamplePage(&master, doc), reference);
}
