// The annotation list read on a background thread while other threads
// render the page's annotation images and the main thread reads values, as
// page loading, tiles and the main thread do. Also built alone for
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "AnnotTestUtil.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "ThreadWait.h"

namespace {

using zztest::AnnotReadTest;
using zztest::annotsDocument;

// Page loading on a background thread while four threads render the
// page's annotation images and the main thread reads values by key; run
// under ThreadSanitizer too.
TEST_F(AnnotReadTest, TheListIsLoadedWhileOthersReadAndRender) {
  std::vector<std::string> annots;
  for (int i = 0; i < 40; ++i) {
    const int x = 5 + (i % 8) * 24, y = 5 + (i / 8) * 38;
    annots.push_back("/Subtype /Square /C [1 0 0] /AP << /N 100 0 R >> /DIDAZ_PLAY_SPEED " + std::to_string(50 + i) +
                     " /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 20) + " " +
                     std::to_string(y + 30) + "]");
  }
  for (int round = 0; round < 3; ++round) {
    auto doc = open(
        annotsDocument(annots, {{100, zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 30]",
                                                                     "1 0 0 rg 0 0 20 30 re f")}}),
        "busy" + std::to_string(round) + ".pdf");
    doc->setAnnotationImageScale(1);
    auto p = page(doc);
    std::atomic<bool> loaded{false};
    std::atomic<int> images{0};
    std::thread loader([&] {
      p->getAnnotations();
      loaded = true;
    });
    std::vector<std::thread> tiles;
    for (int t = 0; t < 4; ++t) {
      tiles.emplace_back([&, t] {
        // Each sees either no list or the whole list.
        std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
        EXPECT_EQ(list.size(), 40u);
        for (std::size_t i = static_cast<std::size_t>(t); i < list.size(); i += 4) {
          if (p->getAnnotationAppearImageBounds(list[i], list[i]->getBounds())) ++images;
        }
      });
    }
    int values = 0;
    while (!loaded.load()) std::this_thread::yield();
    for (const std::shared_ptr<LMAnnotation> &a : p->getAnnotations()) {
      values += a->getIntValueForKey("DIDAZ_PLAY_SPEED", 0) >= 50;
    }
    loader.join();
    for (std::thread &t : tiles) t.join();
    EXPECT_EQ(values, 40);
    EXPECT_EQ(images.load(), 40);
    EXPECT_EQ(p->annotationListLoads(), 1);
    EXPECT_EQ(doc->mainEngine()->Annot_GetLockedPage(), 0);
    for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
      EXPECT_EQ(e->NumRendererClones(), 0);
  }
}

// A thread that holds the page's list (as the loader does while it reads
// values) and a reader that waits for the list: both finish.
TEST_F(AnnotReadTest, AValueReaderWaitingForTheListBlocksNoLoader) {
  auto doc = open(annotsDocument({"/Subtype /Square /Rect [10 10 50 50] /DIDAZ_LOCK_DURATION 7"}));
  auto p = page(doc);
  const std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  std::promise<void> holding, waiterStarted;
  std::promise<std::optional<plat::Value>> loaderRead;
  std::future<std::optional<plat::Value>> loaderResult = loaderRead.get_future();
  std::thread loader([&] {
    LMAnnotPageLock lock = LMAnnotPageLock::always(doc->mainEngine(), 1);
    holding.set_value();
    waiterStarted.get_future().wait();
    // Give the waiter time to queue on the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loaderRead.set_value(p->getValueAnnotationKeyObjType(a, "DIDAZ_LOCK_DURATION", LMObjTypeInt));
  });
  holding.get_future().wait();
  std::future<std::optional<plat::Value>> waiter = std::async(std::launch::async, [&] {
    waiterStarted.set_value();
    return p->getValueAnnotationKeyObjType(a, "DIDAZ_LOCK_DURATION", LMObjTypeInt);
  });
  ASSERT_TRUE(zztest::readyInTime(loaderResult));
  EXPECT_EQ(loaderResult.get(), plat::Value::int32(7));
  loader.join();
  ASSERT_TRUE(zztest::readyInTime(waiter));
  EXPECT_EQ(waiter.get(), plat::Value::int32(7));
}

} // namespace
