#include "Lib/View/LMAnnotationView.h"

#include <mutex>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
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
