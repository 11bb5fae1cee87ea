#include "Lib/View/LMAnnotationView.h"

#include <mutex>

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
