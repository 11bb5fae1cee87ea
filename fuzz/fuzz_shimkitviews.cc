// Shimkit's views driven by a list of calls read from memory: subview order
// with any index (negative, huge, a view into its own subtree), anchor
// points, centres and frames from raw doubles (NaN, infinities), sizing,
// removal, presses, drags and releases handed to touch methods that may
// remove their view, key rewriting of any event, and image-view animation
// started, stopped and played on the virtual clock. After each call the tree
// must still be a tree whose layers follow the subview order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "FuzzCalls.h"
#include "HeadlessPlatform.h"
#include "Porter/Shimkit/UIEvent.h"
#include "Porter/Shimkit/UIImageView.h"
#include "Porter/Shimkit/UIView.h"
#include "Porter/Shimkit/UIViewPorting.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace {

// More calls than this make a run too slow for fuzzing.
constexpr std::size_t maxCalls = 400;
constexpr std::size_t viewCount = 6;

struct TouchView : UIView {
  using UIView::UIView;
  void mouseDown(const plat::Event &e) override { touchesBegan({&e}, &e); }
  void mouseDragged(const plat::Event &e) override { touchesMoved({&e}, &e); }
  void mouseUp(const plat::Event &e) override { touchesEnded({&e}, &e); }
  void touchesBegan(const UITouchSet &t, const plat::Event *e) override { touched(t, e); }
  void touchesMoved(const UITouchSet &t, const plat::Event *e) override { touched(t, e); }
  void touchesEnded(const UITouchSet &t, const plat::Event *e) override { touched(t, e); }
  void touched(const UITouchSet &touches, const plat::Event *event) {
    for (const UITouch *t : touches) shimkit::locationInView(*t, this);
    if (removeOnTouch) removeFromSuperview();
    UIView::touchesBegan(touches, event);
  }
  bool removeOnTouch = false;
};

plat::ImageRef frameImage(double grey) {
  auto context = plat::BitmapContext::create({4, 4}, true, 1);
  context->setFillColor(plat::Color::gray(grey));
  context->fillRect({0, 0, 4, 4});
  return context->makeImage();
}

// Every view's subviews name it as their superview, and its layers keep their order.
void checkTree(const plat::View &view, int depth = 0) {
  if (depth > plat::View::maxDepth) std::abort();
  std::size_t layerAt = 0;
  const auto &sublayers = view.layer()->sublayers();
  for (const auto &child : view.subviews()) {
    if (child->superview() != &view) std::abort();
    while (layerAt < sublayers.size() && sublayers[layerAt] != child->layer()) ++layerAt;
    if (layerAt == sublayers.size()) std::abort();
    checkTree(*child, depth + 1);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_shimkitviews"));
  plat::VirtualMainLoop &loop = *plat::Platform::virtualMainLoop();
  {
    auto window = plat::Window::create({200, 200});
    plat::HeadlessWindowPeer peer(window, {200, 200});
    std::vector<std::shared_ptr<plat::View>> views;
    for (std::size_t i = 0; i < viewCount; ++i) {
      auto v = std::make_shared<TouchView>(plat::Rect{double(i) * 10, double(i) * 10, 100, 80});
      views.push_back(v);
      window->contentView()->addSubview(v);
    }
    auto image = std::make_shared<UIImageView>(frameImage(1));
    views.push_back(image);
    window->contentView()->addSubview(image);

    zzfuzz::CallReader in(data, size);
    for (std::size_t call = 0; call < maxCalls && !in.done(); ++call) {
      const uint8_t op = in.byte();
      plat::View &a = *views[in.byte() % views.size()];
      const std::shared_ptr<plat::View> &b = views[in.byte() % views.size()];
      UIView *ui = dynamic_cast<UIView *>(&a);
      switch (op % 16) {
      case 0: shimkit::insertSubviewAtIndex(a, b, in.raw<int64_t>()); break;
      case 1: shimkit::insertSubviewBelowSubview(a, b, views[in.byte() % views.size()].get()); break;
      case 2: shimkit::insertSubviewAboveSubview(a, b, views[in.byte() % views.size()].get()); break;
      case 3: shimkit::bringSubviewToFront(a, *b); break;
      case 4: shimkit::sendSubviewToBack(a, *b); break;
      case 5: ui->setAnchorPoint({in.number(), in.number()}); break;
      case 6: ui->setCenter({in.number(), in.number()}); break;
      case 7: a.setFrame({in.number(), in.number(), in.number(), in.number()}); break;
      case 8: shimkit::sizeToFit(a); break;
      case 9: a.removeFromSuperview(); break;
      case 10:
        if (auto *t = dynamic_cast<TouchView *>(&a)) t->removeOnTouch = in.byte() & 1;
        window->contentView()->addSubview(b);
        break;
      case 11: {
        plat::Point from{in.number(), in.number()}, to{in.number(), in.number()};
        peer.drag(from, to, in.byte() % 8);
        break;
      }
      case 12: {
        plat::Event event(static_cast<plat::EventType>(in.byte() % 13), {in.number(), in.number()}, 0);
        shimkit::eventByChangingKeyToKey(event, in.raw<uint16_t>());
        break;
      }
      case 13: {
        std::vector<plat::ImageRef> frames;
        for (int n = in.byte() % 4; n > 0; --n) frames.push_back(frameImage(n / 4.0));
        image->setAnimationImages(std::move(frames));
        image->setAnimationDuration(in.number());
        image->setAnimationRepeatCount(in.byte() % 3);
        if (in.byte() & 1) image->startAnimating();
        else image->stopAnimating();
        break;
      }
      case 14: image->setImage(in.byte() & 1 ? frameImage(0.5) : nullptr); break;
      default: loop.advanceBy(in.byte() / 64.0); break;
      }
      checkTree(*window->contentView());
    }
    peer.snapshot();
  }
  loop.runUntilIdle(10000);
  return 0;
}
