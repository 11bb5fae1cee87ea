#include "Lib/Control/LMControl.h"

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "Lib/View/LMAnnotationView.h"

namespace lmcontrol {

void registerAnnotationViews() {
  LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
  // Markup gets the base behaviour until its editing decorator takes the kind.
  if (!lmdecorators::isRegistered(LMDecoratorKind::Markup)) {
    lmdecorators::registerKind(LMDecoratorKind::Markup,
                               [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                  const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
                                 return std::make_shared<LMDecorator>(a, l, p, d, LMDecoratorKind::Markup);
                               });
  }
}

} // namespace lmcontrol
