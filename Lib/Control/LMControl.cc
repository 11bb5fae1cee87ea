#include "Lib/Control/LMControl.h"

#include "Lib/Control/Decorator/LMKnowledgeTapDecorator.h"
#include "Lib/Control/Decorator/LMLinkDecorator.h"
#include "Lib/Control/Decorator/LMMediaDecorator.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"

namespace lmcontrol {

void registerAnnotationViews() {
  LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
  LMScrollView::setPrecenterEscape([](LMPlayer &owner) {
    if (std::shared_ptr<LMDecorator> d = owner.precenterDecorator()) d->presenterEscape();
  });
  registerDecoratorKinds();
}

void registerDecoratorKinds() {
  lmdecorators::registerKind(
      LMDecoratorKind::Link,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<LMLinkDecorator>(a, l, p, d); });
  lmdecorators::registerKind(
      LMDecoratorKind::Media,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<LMMediaDecorator>(a, l, p, d); });
  lmdecorators::registerKind(
      LMDecoratorKind::KnowledgeTap,
      [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l, const std::shared_ptr<LMPlayer> &p,
         const std::shared_ptr<LMDocument> &d) { return LMDecorator::make<LMKnowledgeTapDecorator>(a, l, p, d); });
}

} // namespace lmcontrol
