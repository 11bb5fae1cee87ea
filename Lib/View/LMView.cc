/*
 * Holds the views' shared properties behind one lock and sends optional operations to the direct
 * subviews that answer them. The walks go over a copy of the subview list and find each interface
 * by cast, so a view lacking one is passed over. Removal from the superview is kept on the main
 * loop.
 */
#include "Lib/View/LMView.h"

#include "platform/base/MainLoop.h"
#include "platform/layer/ShapeLayer.h"

// Null once the player is gone, since only a weak reference is stored; a caller holds the result
// for as long as it uses it.
std::shared_ptr<LMPlayer> LMViewProperties::player() const {
  std::lock_guard<std::mutex> hold(lock);
  return player_.lock();
}
void LMViewProperties::setPlayer(const std::shared_ptr<LMPlayer> &v) {
  std::lock_guard<std::mutex> hold(lock);
  player_ = v;
}
std::shared_ptr<LMView> LMViewProperties::currentObjectView() const {
  std::lock_guard<std::mutex> hold(lock);
  return currentObjectView_.lock();
}
void LMViewProperties::setCurrentObjectView(const std::shared_ptr<LMView> &v) {
  std::lock_guard<std::mutex> hold(lock);
  currentObjectView_ = v;
}

// Defines a getter and setter for a property the view owns. The getter copies the shared pointer
// under the lock, so the caller's object survives another thread replacing the field. Setting null
// clears it.
#define LM_STORED(Type, getter, setter, field)                                                                         \
  std::shared_ptr<Type> LMViewProperties::getter() const {                                                             \
    std::lock_guard<std::mutex> hold(lock);                                                                            \
    return field;                                                                                                      \
  }                                                                                                                    \
  void LMViewProperties::setter(std::shared_ptr<Type> v) {                                                             \
    std::lock_guard<std::mutex> hold(lock);                                                                            \
    field = std::move(v);                                                                                              \
  }
LM_STORED(LMKnowledgeTapDecorator, knowledgeTapDecorator, setKnowledgeTapDecorator, knowledgeTapDecorator_)
LM_STORED(LMImage, lmImage, setLmImage, lmImage_)
LM_STORED(LMLabel, label, setLabel, label_)
LM_STORED(LMLabel, markLabel, setMarkLabel, markLabel_)
LM_STORED(LMQuizDrawingInfo, additionalDrawingInfo, setAdditionalDrawingInfo, additionalDrawingInfo_)
#undef LM_STORED

namespace lmview {

void forEachLMView(const plat::View &view, const std::function<void(plat::View &, LMView &)> &body) {
  // The copy keeps the iteration valid and each subview alive while body removes views. Views
  // added meanwhile are not visited, nor are deeper descendants.
  const std::vector<std::shared_ptr<plat::View>> copy = view.subviews();
  for (const auto &sub : copy) {
    if (auto *adopter = dynamic_cast<LMView *>(sub.get())) body(*sub, *adopter);
  }
}

void sendClearMemory(const plat::View &view) {
  forEachLMView(view, [](plat::View &sub, LMView &) {
    // A cross-cast on the same object: the memory interface is unrelated to LMView, so adopting
    // one says nothing about the other.
    if (auto *m = dynamic_cast<LMViewMemory *>(&sub)) m->clearMemory();
  });
}

void sendClose(const plat::View &view) {
  forEachLMView(view, [](plat::View &sub, LMView &) {
    if (auto *c = dynamic_cast<LMViewClosing *>(&sub)) c->close();
  });
}

std::vector<std::shared_ptr<plat::View>> presenterObjects(const plat::View &view) {
  std::vector<std::shared_ptr<plat::View>> found;
  const std::vector<std::shared_ptr<plat::View>> copy = view.subviews();
  for (const auto &sub : copy) {
    auto *adopter = dynamic_cast<LMView *>(sub.get());
    // Asked afresh on every call, so a view whose answer changes enters or leaves the presenter's
    // steps at the next call.
    if (!adopter || !adopter->isInteraction()) continue;
    if (dynamic_cast<LMViewPresenter *>(sub.get())) found.push_back(sub);
  }
  return found;
}

std::shared_ptr<plat::ShapeLayer> overlayShapeLayer(const plat::Rect &b) {
  auto l = plat::ShapeLayer::create();
  l->setBounds(b);
  // Bounds keep b's origin and the position is b's midpoint: for b at (10, 20) sized 100 by 40
  // that is (60, 40). Zero-origin bounds would shift everything drawn by b's origin.
  l->setPosition({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  return l;
}

} // namespace lmview

void SyncRemoveView(const std::shared_ptr<plat::View> &view) {
  if (!view) return;
  plat::MainLoop &main = plat::MainLoop::main();
  if (main.isMainThread()) {
    view->removeFromSuperview();
    return;
  }
  // The strong capture keeps the view alive until the main loop runs this, even if the caller
  // drops its last reference.
  main.post([view] { view->removeFromSuperview(); });
}

// Posts even when called on the main thread, so the view is still in place when this returns.
void lmview::removeViewLater(const std::shared_ptr<plat::View> &view) {
  if (!view) return;
  std::weak_ptr<plat::View> weak = view;
  plat::MainLoop::main().post([weak] {
    if (std::shared_ptr<plat::View> v = weak.lock()) v->removeFromSuperview();
  });
}
