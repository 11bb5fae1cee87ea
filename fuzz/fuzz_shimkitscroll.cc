// Shimkit's scroll view driven by a list of calls read from memory: offsets,
// scales, factors, limits and rectangles from raw doubles (NaN, infinities,
// zeros, the ends of the range), wheel steps and pinches of any size and
// phase, resizes, content sizes, targets moved anywhere by the drag's end,
// the view taken out of its window and put back, and freed with gesture
// ends, zoom ends and layouts pending, on the virtual clock. After each
// call the scale on the main thread must be finite and positive, and the
// motion marks must be down outside the gesture messages.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "FuzzCalls.h"
#include "HeadlessPlatform.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "platform/base/Log.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace {

// More calls than this make a run too slow for fuzzing.
constexpr std::size_t maxCalls = 300;

// Answers the gesture messages as the paged scroll view does: a zoom view,
// and a drag's end moved to a target read from the input.
class FuzzScrollView : public UIScrollView {
public:
  using UIScrollView::UIScrollView;
  std::shared_ptr<plat::View> viewForZoomingInScrollView(plat::ScrollView *) override { return zoomView; }
  void scrollViewWillEndDraggingWithVelocityTargetContentOffset(plat::ScrollView *, plat::Point,
                                                                plat::Point *target) override {
    if (!isDecelerating()) std::abort();
    if (moveTarget) *target = newTarget;
  }
  void layoutSubviews() override {
    // The scale is read on every layout, as the page layout does.
    if (!(zoomScale() > 0) || !std::isfinite(zoomScale())) std::abort();
  }

  std::shared_ptr<plat::View> zoomView = plat::View::create();
  bool moveTarget = false;
  plat::Point newTarget;
};

std::shared_ptr<FuzzScrollView> makeScrollView(plat::Window &window) {
  auto scroll = std::make_shared<FuzzScrollView>(plat::Rect{0, 0, 300, 200});
  scroll->setDocumentView(plat::View::create({0, 0, 600, 1200}));
  window.contentView()->addSubview(scroll);
  return scroll;
}

plat::Rect rectFrom(zzfuzz::CallReader &in) { return {in.number(), in.number(), in.number(), in.number()}; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_shimkitscroll"));
  plat::VirtualMainLoop &loop = *plat::Platform::virtualMainLoop();
  // Refusals are logged by the thousand; they are kept for this input only.
  plat::LogCapture refusals;
  {
    auto window = plat::Window::create({300, 200});
    plat::HeadlessWindowPeer peer(window, {300, 200});
    std::shared_ptr<FuzzScrollView> scroll = makeScrollView(*window);

    zzfuzz::CallReader in(data, size);
    for (std::size_t call = 0; call < maxCalls && !in.done(); ++call) {
      const uint8_t op = in.byte();
      const bool flag = in.byte() & 1;
      switch (op % 20) {
      case 0: scroll->setContentOffset({in.number(), in.number()}); break;
      case 1: scroll->setContentOffset({in.number(), in.number()}, flag); break;
      case 2: scroll->setZoomScale(in.number()); break;
      case 3: scroll->setZoomScale(in.number(), flag); break;
      case 4: scroll->zoomToRect(rectFrom(in), flag); break;
      case 5: scroll->_zoomToRect(rectFrom(in), flag); break;
      case 6: scroll->zoomToScale(static_cast<float>(in.number())); break;
      case 7: scroll->zoomWithFactor(static_cast<float>(in.number())); break;
      case 8: scroll->setMinimumZoomScale(in.number()); break;
      case 9: scroll->setMaximumZoomScale(in.number()); break;
      case 10: {
        const plat::Point at{in.number(), in.number()};
        const double dx = in.number(), dy = in.number();
        peer.wheel(at, dx, dy, flag, static_cast<plat::EventPhase>(in.byte() % 5), in.byte() & 0xf);
        break;
      }
      case 11: {
        const plat::Point at{in.number(), in.number()};
        peer.pinch(at, in.number(), static_cast<plat::EventPhase>(in.byte() % 5));
        break;
      }
      case 12: scroll->setFrame(rectFrom(in)); break;
      case 13: scroll->setContentSize({in.number(), in.number()}); break;
      case 14:
        if (flag) scroll->scrollPointToCentre({in.number(), in.number()});
        else scroll->scrollRectToVisible(rectFrom(in), false);
        break;
      case 15:
        scroll->moveTarget = flag;
        scroll->newTarget = {in.number(), in.number()};
        break;
      case 16:
        if (flag) scroll->removeFromSuperview();
        else window->contentView()->addSubview(scroll);
        break;
      case 17: // the old one goes with whatever it has pending
        scroll->removeFromSuperview();
        scroll = makeScrollView(*window);
        break;
      case 18: scroll->setContentOffset({in.number(), in.number()}, true); break;
      default: loop.advanceBy(in.byte() / 64.0); break;
      }
      if (!(scroll->zoomScale() > 0) || !std::isfinite(scroll->zoomScale())) std::abort();
      if (scroll->isDecelerating()) std::abort();
    }
    peer.snapshot();
  }
  loop.runUntilIdle(10000);
  return 0;
}
