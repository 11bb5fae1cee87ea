#include "Lib/Control/LMControl.h"

#include "Lib/Control/Decorator/LMFormDecorator.h"
#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/View/LMAnnotationView.h"

namespace lmcontrol {

void registerAnnotationViews() {
  LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
  lmdecorators::registerKind(
      LMDecoratorKind::Form,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<LMFormDecorator>(a, l, p, d); });
  lmdecorators::registerKind(
      LMDecoratorKind::Quiz,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<LMQuizDecorator>(a, l, p, d); });
}

} // namespace lmcontrol
