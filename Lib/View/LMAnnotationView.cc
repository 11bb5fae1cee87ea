#include "Lib/View/LMAnnotationView.h"

#include <mutex>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/NotificationCenter.h"

namespace {

std::mutex annotationViewMakerLock;
LMAnnotationView::Maker &installedAnnotationViewMaker() {
  static LMAnnotationView::Maker maker;
  return maker;
}

} // namespace

LMAnnotationView::LMAnnotationView(const std::shared_ptr<LMAnnotation> &annotation) : annotation_(annotation) {}

std::shared_ptr<LMAnnotationView> LMAnnotationView::create(const std::shared_ptr<LMAnnotation> &annotation,
                                                           const std::shared_ptr<LMPlayer> &player) {
  Maker maker;
  {
    std::lock_guard<std::mutex> hold(annotationViewMakerLock);
    maker = installedAnnotationViewMaker();
  }
  std::shared_ptr<LMAnnotationView> view = maker ? maker(annotation, player) : nullptr;
  if (!view) view = std::make_shared<LMAnnotationView>(annotation);
  view->setPlayer(player);
  return view;
}

void LMAnnotationView::setMaker(Maker maker) {
  std::lock_guard<std::mutex> hold(annotationViewMakerLock);
  installedAnnotationViewMaker() = std::move(maker);
}

void LMAnnotationView::postDeselect() {
  if (!isSelected()) return;
  std::shared_ptr<LMPage> page = annotation_ ? annotation_->page() : nullptr;
  std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
  if (!doc) return;
  plat::NotificationCenter::defaultCenter().post(doc->postName("DeselectedView"), shared_from_this());
}

std::shared_ptr<LMTouchCoordination> LMAnnotationView::postTouchUp(plat::Point p, std::int64_t gestureType) {
  std::shared_ptr<LMAnnotation> a = annotation_;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  if (!d) return nullptr;
  auto *pv = dynamic_cast<LMPageView *>(superview());
  std::shared_ptr<LMScrollView> scroll = pv ? pv->scrollView() : nullptr;
  std::shared_ptr<plat::View> display =
      scroll && scroll->superview() ? scroll->superview()->shared_from_this() : nullptr;
  std::shared_ptr<plat::View> pageView = pv ? pv->shared_from_this() : nullptr;
  auto record = std::make_shared<LMTouchCoordination>(page, display, shared_from_this(), pageView, scroll);
  record->setType(LMTouchCoordinationTypeObject);
  record->setGestureType(gestureType);
  record->setPointInnerView(p);
  record->setAnnotation(a);
  record->setFrameInnerView(frame());
  plat::NotificationCenter::defaultCenter().post(d->postName("AnnotationTouchUp"), record);
  return record;
}
