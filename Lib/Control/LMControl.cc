/*
 * Installs the callbacks through which annotation views, scroll views and document players reach
 * the decorators and the shared registries. registerAnnotationViews sets these hooks and then
 * fills the table of decorator kinds; ensureAnnotationViews does the same only while no maker is
 * set. Each entry in the table is a constructor function made from the registerMade template.
 */
#include "Lib/Control/LMControl.h"

#include "Lib/Control/Decorator/LMFormDecorator.h"
#include "Lib/Control/Decorator/LMKnowledgeTapDecorator.h"
#include "Lib/Control/Decorator/LMLinkDecorator.h"
#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/LMMediaDecorator.h"
#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/Control/Decorator/LMStickerDecorator.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMStickerDragMap.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"

namespace lmcontrol {

void registerAnnotationViews() {
  LMAnnotationView::setMaker(&LMAnnotationView::initWithAnnotation);
  LMScrollView::setPrecenterEscape([](LMPlayer &owner) {
    // The decorator is fetched when the escape happens, so it is the player's current one; with
    // none, the escape does nothing.
    if (std::shared_ptr<LMDecorator> d = owner.precenterDecorator()) d->presenterEscape();
  });
  // A closing document's areas and paths leave the stickers' drag map.
  LMDocumentPlayer::setStickerCloser([](const std::shared_ptr<LMDocument> &d) { LMStickerDragMap::removeDocument(d); });
  // A closing document's media players leave the registry.
  LMDocumentPlayer::setRegistryCloser([](const std::shared_ptr<LMDocument> &d) { LMPlayerManager::share()->close(d); });
  registerDecoratorKinds();
}

void ensureAnnotationViews() {
  // Only the maker is tested: a host that installed its own maker gets neither the closers nor the
  // decorator kinds from this call.
  if (!LMAnnotationView::hasMaker()) registerAnnotationViews();
}

namespace {

// The lambda captures nothing; the template argument fixes the decorator class, so each class gets
// a function of its own.
template <class Decorator> void registerMade(LMDecoratorKind kind) {
  lmdecorators::registerKind(kind, [](const std::shared_ptr<LMAnnotation> &a, const std::shared_ptr<LMLink> &l,
                                      const std::shared_ptr<LMPlayer> &p, const std::shared_ptr<LMDocument> &d) {
    return LMDecorator::make<Decorator>(a, l, p, d);
  });
}

} // namespace

void registerDecoratorKinds() {
  registerMade<LMLinkDecorator>(LMDecoratorKind::Link);
  registerMade<LMMediaDecorator>(LMDecoratorKind::Media);
  registerMade<LMKnowledgeTapDecorator>(LMDecoratorKind::KnowledgeTap);
  registerMade<LMFormDecorator>(LMDecoratorKind::Form);
  registerMade<LMQuizDecorator>(LMDecoratorKind::Quiz);
  registerMade<LMStickerDecorator>(LMDecoratorKind::Sticker);
  registerMade<LMMarkupDecorator>(LMDecoratorKind::Markup);
}

} // namespace lmcontrol
