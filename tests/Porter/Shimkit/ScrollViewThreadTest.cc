// The zoom factor a tile worker reads while pinches change the
// magnification on the main thread: every read is a scale the screen has
// shown, and after a pinch to 2× the worker reads 2. Also built for
// ThreadSanitizer (scripts/tsan.sh), where a plain field would be a race.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "Porter/Shimkit/UIScrollView.h"
#include "ShimkitPlatform.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Window.h"

namespace {

constexpr int pinches = 300;

TEST(UIScrollViewThreads, ATileWorkerReadsTheScaleOfEveryPinch) {
  shimkittest::HeadlessPlatform platform;
  auto window = plat::Window::create({400, 400});
  plat::HeadlessWindowPeer peer(window, {400, 400});
  auto scroll = UIScrollView::create({0, 0, 400, 400});
  window->contentView()->addSubview(scroll);
  scroll->setDocumentView(plat::View::create({0, 0, 800, 800}));

  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::set<double> seen;
  std::thread worker([&] {
    while (!done.load()) {
      seen.insert(scroll->zoomScale());
      reads.fetch_add(1);
    }
  });
  // Out to 2× and back, each pinch ended by the quiet period.
  for (int i = 0; i < pinches; ++i) {
    peer.pinch({200, 200}, i % 2 ? -0.5 : 1);
    platform.loop().advanceBy(0.35);
    // The worker reads between pinches too.
    const long before = reads.load();
    while (reads.load() < before + 2) std::this_thread::yield();
  }
  peer.pinch({200, 200}, 1);
  done = true;
  worker.join();

  EXPECT_EQ(seen, (std::set<double>{1, 2}));
  double after = 0;
  std::thread([&] { after = scroll->zoomScale(); }).join();
  EXPECT_EQ(after, 2);
  EXPECT_EQ(scroll->zoomScale(), 2);
}

} // namespace
