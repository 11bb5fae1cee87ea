// Compiled on its own: it sees the model's view protocol, which the rest of
// the view library must not.
#include "Lib/View/Annotation/LMAnnotationViewBridge.h"

#include "Lib/Model/Annotation/LMTreeNode.h"
#include "Lib/Model/Annotation/LMView.h"

namespace {

class AnnotationViewStandIn : public LMView, public LMAnnotationViewSync {
public:
  AnnotationViewStandIn(const std::shared_ptr<LMAnnotationView> &view,
                        const std::shared_ptr<LMAnnotationViewModelSide> &side)
      : view(view), side(side) {}

  std::weak_ptr<LMAnnotationView> view;
  std::weak_ptr<LMAnnotationViewModelSide> side;

  bool isInteraction() const override {
    auto s = side.lock();
    return s && s->modelIsInteraction();
  }
  std::shared_ptr<LMImage> lmImage() const override {
    auto s = side.lock();
    return s ? s->modelImage() : nullptr;
  }
  void setLmImage(std::shared_ptr<LMImage> image) override {
    if (auto s = side.lock()) s->setModelImage(std::move(image));
  }
  void redraw() override {
    if (auto s = side.lock()) s->modelRedraw();
  }
  void clearLayerContents() override {
    if (auto s = side.lock()) s->modelClearLayerContents();
  }
  void displayLayer() override {
    if (auto s = side.lock()) s->modelDisplayLayer();
  }
  void setAlpha(double alpha) override {
    if (auto s = side.lock()) s->modelSetAlpha(alpha);
  }
  plat::Rect frame() const override {
    auto s = side.lock();
    return s ? s->modelFrame() : plat::Rect{};
  }
  void setFrame(plat::Rect frame) override {
    if (auto s = side.lock()) s->modelSetFrame(frame);
  }
  void setCenter(plat::Point center) override {
    if (auto s = side.lock()) s->modelSetCenter(center);
  }
  plat::Rect bounds() const override {
    auto s = side.lock();
    return s ? s->modelBounds() : plat::Rect{};
  }
  std::optional<plat::Rect> superviewBounds() const override {
    auto s = side.lock();
    return s ? s->modelSuperviewBounds() : std::nullopt;
  }
  // Without a side the point comes back unconverted: (3, 4) stays (3, 4), still in the view's own
  // coordinates.
  plat::Point convertPointToSuperview(plat::Point point) const override {
    auto s = side.lock();
    return s ? s->modelConvertPointToSuperview(point) : point;
  }
  void reload() override {
    if (auto s = side.lock()) s->modelReload();
  }
  void reloadPath() override {
    if (auto s = side.lock()) s->modelReloadPath();
  }
  void removeFromPage(bool animated) override {
    if (auto s = side.lock()) s->modelRemoveFromPage(animated);
  }
  bool displayStrokeBegin() override {
    auto s = side.lock();
    return s && s->modelDisplayStrokeBegin();
  }
  void displayStrokeAddPoint(plat::Point point) override {
    if (auto s = side.lock()) s->modelDisplayStrokeAddPoint(point);
  }
  void displayStrokeEnd() override {
    if (auto s = side.lock()) s->modelDisplayStrokeEnd();
  }
  void postDeselect() override {
    if (auto s = side.lock()) s->modelPostDeselect();
  }
  void displayStokeCancel() override {
    if (auto s = side.lock()) s->modelDisplayStokeCancel();
  }
  void inputText(plat::Point point) override {
    if (auto s = side.lock()) s->modelInputText(point);
  }
};

// Another view of an item: it answers only whether it takes part.
class PlainViewStandIn : public LMView {
public:
  PlainViewStandIn(const std::shared_ptr<plat::View> &view, std::function<bool()> interactive)
      : view(view), interactive(std::move(interactive)) {}
  // An empty function counts as not taking part; the test comes first because calling an empty
  // std::function throws.
  bool isInteraction() const override { return interactive && interactive(); }
  std::weak_ptr<plat::View> view;
  std::function<bool()> interactive;
};

} // namespace

namespace lmannotview {

std::shared_ptr<void> attach(LMTreeNodeItem &item, const std::shared_ptr<LMAnnotationView> &view,
                             const std::shared_ptr<LMAnnotationViewModelSide> &side) {
  auto standIn = std::make_shared<AnnotationViewStandIn>(view, side);
  item.setView(standIn);
  // The cast to LMView must come before the pointer turns into void. The class has two bases, so
  // the address of its LMView part need not be that of the whole object, and detach compares
  // LMView addresses.
  return std::static_pointer_cast<LMView>(standIn);
}

void detach(LMTreeNodeItem &item, const std::shared_ptr<void> &standIn) {
  if (!standIn) return;
  // Both kinds of stand-in are handed out as their LMView part.
  std::shared_ptr<LMView> current = item.view();
  if (current && static_cast<void *>(current.get()) == standIn.get()) item.setView(nullptr);
}

std::shared_ptr<void> attachView(LMTreeNodeItem &item, const std::shared_ptr<plat::View> &view,
                                 std::function<bool()> interactive) {
  auto standIn = std::make_shared<PlainViewStandIn>(view, std::move(interactive));
  item.setView(standIn);
  return std::static_pointer_cast<LMView>(standIn);
}

std::shared_ptr<plat::View> plainViewOf(const LMTreeNodeItem &item) {
  auto standIn = std::dynamic_pointer_cast<PlainViewStandIn>(item.view());
  return standIn ? standIn->view.lock() : nullptr;
}

std::shared_ptr<LMAnnotationView> viewOf(const LMTreeNodeItem &item) {
  auto standIn = std::dynamic_pointer_cast<AnnotationViewStandIn>(item.view());
  return standIn ? standIn->view.lock() : nullptr;
}

} // namespace lmannotview
