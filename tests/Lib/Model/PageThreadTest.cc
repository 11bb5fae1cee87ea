// Tiles of several pages drawn on eight threads at once while the rendering
// window moves under them, as the tiled view's workers draw while the user
// scrolls. Also built alone for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DocumentTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "platform/graphics/BitmapContext.h"

namespace {

using zztest::DocumentTest;

TEST_F(DocumentTest, EightThreadsTileFourPagesWhileTheWindowMoves) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(temp.write("four.pdf", zztest::drawnDocument(4)), "");
  ASSERT_TRUE(doc->isOpened());
  std::vector<std::shared_ptr<LMZPDFPage>> pages;
  for (int n = 1; n <= 4; ++n) pages.push_back(std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n)));

  constexpr int threads = 8, rounds = 12;
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        LMZPDFPage &page = *pages[static_cast<std::size_t>((t + round) % 4)];
        const plat::Rect b = page.getBounds();
        auto context = plat::BitmapContext::create({b.size.width / 2, b.size.height / 2}, true, 1);
        context->scale(0.5, 0.5);
        const double x = (round % 2) * 306.0, y = ((round / 2) % 2) * 396.0;
        context->clipToRect({x, y, 306, 396});
        doc->startLoading();
        page.drawInContextBoundsTransformBounds(*context, b, {0, 0, b.size.width / 2, b.size.height / 2});
        doc->endLoading();
        // The view clears the flag and draws again.
        page.setNeedDisplayTile(false);
      }
      ++done;
    });
  }
  for (int step = 0; done.load() < threads; ++step) {
    doc->setRenderingRangeMinPageNo(1 + step % 4);
    doc->setRenderingRangeMaxPageNo(1 + step % 4 + 1);
    std::this_thread::yield();
  }
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(doc->loading(), 0);
  for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
    EXPECT_EQ(e->NumRendererClones(), 0);
  doc->close();
}

} // namespace
