// The model knows an annotation's view by the model's own view protocol
// (Lib/Model/Annotation/LMView.h), which shares its name with the player's
// view protocol; no file can see both. The annotation view therefore hands
// the model a stand-in that adopts the model's protocol and passes each
// call on through LMAnnotationViewModelSide, which the annotation view
// implements. The stand-in lives as long as the view holds it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/graphics/Geometry.h"

class LMAnnotationView;
class LMImage;
class LMTreeNodeItem;
namespace plat {
class View;
}

// What the model asks of an annotation view (the model's
// LMAnnotationViewSync, one for one).
class LMAnnotationViewModelSide {
public:
  virtual ~LMAnnotationViewModelSide() = default;
  virtual bool modelIsInteraction() = 0;
  virtual std::shared_ptr<LMImage> modelImage() const = 0;
  virtual void setModelImage(std::shared_ptr<LMImage> image) = 0;
  virtual void modelRedraw() = 0;
  virtual void modelClearLayerContents() = 0;
  virtual void modelDisplayLayer() = 0;
  virtual void modelSetAlpha(double alpha) = 0;
  virtual plat::Rect modelFrame() const = 0;
  virtual void modelSetFrame(plat::Rect frame) = 0;
  virtual void modelSetCenter(plat::Point center) = 0;
  virtual plat::Rect modelBounds() const = 0;
  virtual std::optional<plat::Rect> modelSuperviewBounds() const = 0;
  virtual plat::Point modelConvertPointToSuperview(plat::Point point) const = 0;
  virtual void modelReload() = 0;
  virtual void modelReloadPath() = 0;
  virtual void modelRemoveFromPage(bool animated) = 0;
  virtual bool modelDisplayStrokeBegin() = 0;
  virtual void modelDisplayStrokeAddPoint(plat::Point point) = 0;
  virtual void modelDisplayStrokeEnd() = 0;
  virtual void modelInputText(plat::Point point) = 0;
  virtual void modelPostDeselect() {}
  virtual void modelDisplayStokeCancel() {}
};

namespace lmannotview {

// A stand-in for the view, made the item's view; the caller keeps it (the
// item holds it weakly).
std::shared_ptr<void> attach(LMTreeNodeItem &item, const std::shared_ptr<LMAnnotationView> &view,
                             const std::shared_ptr<LMAnnotationViewModelSide> &side);
// The item's view becomes nothing when it is the stand-in given.
void detach(LMTreeNodeItem &item, const std::shared_ptr<void> &standIn);
// The annotation view behind the item's view, null when it has none or its
// view is not an annotation view's stand-in.
std::shared_ptr<LMAnnotationView> viewOf(const LMTreeNodeItem &item);

// A stand-in for any other view of an item (a subtitle's view), made the
// item's view; interactive asks whether it takes part in the presenter's
// walk. The caller keeps the stand-in; detach removes it as above.
std::shared_ptr<void> attachView(LMTreeNodeItem &item, const std::shared_ptr<plat::View> &view,
                                 std::function<bool()> interactive);
// The view behind such a stand-in, null otherwise.
std::shared_ptr<plat::View> plainViewOf(const LMTreeNodeItem &item);

} // namespace lmannotview
