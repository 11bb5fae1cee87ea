/*
 * Builds an annotation's view and manages it until it closes: assembly, the loading of its
 * appearance image, its place among its siblings, teardown and selection. Assembly derives a set
 * of decorators from the annotation, and interaction, reload, selection and closing are then
 * answered by walking those decorators. The assembled flag divides the code: a plain view takes
 * short paths, so the flag has to be set before assembly runs. Images are made on a background
 * queue and shown on the main thread, and the annotation pointer is read there under a lock
 * because clearing memory may drop it meanwhile. A view without a document counts as closing,
 * which stops redraws and late loading work.
 */
#include "Lib/View/LMAnnotationView.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIImageView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/Transaction.h"

namespace {

std::mutex annotationViewMakerLock;
// The maker is a function-local static, so it is constructed at first use, whatever order static
// initialisers run in. A reference comes back, so callers hold annotationViewMakerLock for as long
// as they use it.
LMAnnotationView::Maker &installedAnnotationViewMaker() {
  static LMAnnotationView::Maker maker;
  return maker;
}

// The trigger events in the order the assembly takes them.
const char *const assemblyEvents[] = {"U", "D", "O", "PO", "C", "PC", "PV", "PI", "E", "X", "Fo", "Bl"};

} // namespace

// Leaves assembled_ false, so the view stays plain until initWithAnnotation sets the flag.
LMAnnotationView::LMAnnotationView(const std::shared_ptr<LMAnnotation> &annotation) : annotation_(annotation) {}

// A pending retry keeps its document's loading counter raised, so both are dropped before the view
// goes.
LMAnnotationView::~LMAnnotationView() {
  dropHighlightRetry();
  dropPlayBoxRetry();
}

std::shared_ptr<LMAnnotationView> LMAnnotationView::create(const std::shared_ptr<LMAnnotation> &annotation,
                                                           const std::shared_ptr<LMPlayer> &player) {
  // The maker is copied under the lock and run outside it. The mutex is not recursive, so a maker
  // that itself calls create or setMaker would deadlock if the lock were still held.
  Maker maker;
  {
    std::lock_guard<std::mutex> hold(annotationViewMakerLock);
    maker = installedAnnotationViewMaker();
  }
  std::shared_ptr<LMAnnotationView> view = maker ? maker(annotation, player) : nullptr;
  // A maker that answers null is treated like no maker: the caller still gets a plain view.
  if (!view) view = std::make_shared<LMAnnotationView>(annotation);
  // A player already set by the maker is kept.
  if (!view->player()) view->setPlayer(player);
  return view;
}

// Takes effect for later calls of create; one that has already copied the old maker finishes with
// it.
void LMAnnotationView::setMaker(Maker maker) {
  std::lock_guard<std::mutex> hold(annotationViewMakerLock);
  installedAnnotationViewMaker() = std::move(maker);
}

bool LMAnnotationView::hasMaker() {
  std::lock_guard<std::mutex> hold(annotationViewMakerLock);
  return static_cast<bool>(installedAnnotationViewMaker());
}

std::shared_ptr<LMAnnotationView> LMAnnotationView::initWithAnnotation(const std::shared_ptr<LMAnnotation> &annotation,
                                                                       const std::shared_ptr<LMPlayer> &player) {
  auto view = std::make_shared<LMAnnotationView>(annotation);
  view->isInit_ = false;
  // Set before initView because isInteraction, setFrame and createSubtitleViews all test it; with
  // the flag still false the view would take no touches and get no subtitle views.
  view->assembled_ = true;
  if (annotation) {
    // The annotation points at the view before it is parsed, so the link is in place for whatever
    // parsing triggers.
    annotation->setView(view);
    annotation->parse();
  }
  // The player must be known before initView, since makeDecorator hands it to each decorator it
  // builds.
  view->setPlayer(player);
  // The maximum value means that no sibling position is saved; frontView and restoreView rely on
  // it.
  view->index_ = std::numeric_limits<std::size_t>::max();
  view->initView();
  view->isInit_ = true;
  return view;
}

std::shared_ptr<LMAnnotationView> LMAnnotationView::viewOf(const std::shared_ptr<LMAnnotation> &annotation) {
  // Null for a null annotation, for one without a view, and for a view of another class.
  return annotation ? std::dynamic_pointer_cast<LMAnnotationView>(annotation->view()) : nullptr;
}

std::shared_ptr<LMAnnotationView> LMAnnotationView::self() {
  // Needs a view already owned by a shared_ptr, so it cannot be used from the constructor.
  return std::static_pointer_cast<LMAnnotationView>(shared_from_this());
}

//----- assembly

std::shared_ptr<LMAnnotationDecorator> LMAnnotationView::makeDecorator(LMDecoratorKind kind,
                                                                       const std::shared_ptr<LMLink> &link) {
  std::shared_ptr<LMAnnotation> a = annotation_;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  return lmdecorators::make(kind, a, link, player(), page ? page->doc() : nullptr);
}

// Derives the whole view from the annotation's current state. The steps are ordered: decorators
// come before the interaction flag, which asks them, and subtitle views come last, because they
// look for media decorators under "U".
void LMAnnotationView::initView() {
  // 1. Reset.
  setLmImage(nullptr);
  if (imageView_) imageView_->setImage(nullptr);
  linksDecorators_.reset();
  if (tapDecorator_) tapDecorator_->close();
  tapDecorator_.reset();
  stickerDecorator_.reset();
  formDecorator_.reset();
  markupDecorator_.reset();

  // 2. Layer and geometry.
  std::shared_ptr<LMAnnotation> a = annotation_;
  layer()->setContentsScale(plat::Screen::main().backingScale());
  layer()->setMasksToBounds(false);
  setBackgroundColor(UIColor::clear());
  scale_ = 1.0;
  // A rectangle that is not a number anywhere would never be laid out.
  plat::Rect bounds = a ? a->getBounds() : plat::Rect{};
  if (!std::isfinite(bounds.origin.x) || !std::isfinite(bounds.origin.y) || !std::isfinite(bounds.size.width) ||
      !std::isfinite(bounds.size.height)) {
    bounds = {};
  }
  setFrame(bounds);
  setHidden(a && a->isHidden());
  // Without an annotation the view keeps an empty frame and gets no decorators.
  if (!a) {
    setUserInteractionEnabled(isInteraction());
    return;
  }

  // 3. Toggle layer.
  const std::string toggle = a->toggleAction();
  if (!toggle.empty()) tapDecorator_ = makeDecorator(LMDecoratorKind::KnowledgeTap, nullptr);
  if (!toggle.empty() || a->isMarkup()) setAlpha(a->opacity());

  // 4. Sticker or markup.
  if (a->isSticker()) {
    // The sticker role is tested first, so an annotation that is also markup gets the sticker
    // decorator and no markup decorator.
    stickerDecorator_ = makeDecorator(LMDecoratorKind::Sticker, nullptr);
  } else if (a->isCureMarkup() || a->isInstant()) {
    markupDecorator_ = makeDecorator(LMDecoratorKind::Markup, nullptr);
  }

  // 5. Form.
  std::shared_ptr<LMForm> form = a->form();
  if (form) formDecorator_ = makeDecorator(form->isQuiz() ? LMDecoratorKind::Quiz : LMDecoratorKind::Form, nullptr);

  // 6. Links, by event in the fixed order, each by its type.
  for (const char *event : assemblyEvents) {
    // An event without links gives nothing here and so no entry in linksDecorators_.
    std::optional<LMAnnotation::LinkList> links = a->getLinksWithEvent(event);
    if (!links) continue;
    for (const std::shared_ptr<LMLink> &link : *links) {
      if (!link) continue;
      std::optional<LMDecoratorKind> kind;
      // The link type picks the decorator kind. A type 6 link under "U", for example, becomes a
      // Media decorator in the "U" list, while type 15 follows the form and becomes Quiz or Form.
      // A type not listed leaves kind empty and the link is skipped.
      switch (link->type()) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 17: kind = LMDecoratorKind::Link; break;
      case 6:
      case 7:
      case 8:
      case 11: kind = LMDecoratorKind::Media; break;
      case 15:
      case 16: kind = form && form->isQuiz() ? LMDecoratorKind::Quiz : LMDecoratorKind::Form; break;
      default: break;
      }
      if (!kind) continue;
      // A kind may yield no decorator; such a link is passed over and the remaining ones are still
      // taken.
      if (std::shared_ptr<LMAnnotationDecorator> d = makeDecorator(*kind, link)) addLinkDecorator(d, event);
    }
  }

  // 7. and 8.
  setUserInteractionEnabled(isInteraction());
  createSubtitleViews();
}

// Makes the missing subtitle views for the enabled media decorators under "U". It can be called
// again, because a subtitle that already has a view is skipped.
void LMAnnotationView::createSubtitleViews() {
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (!assembled_ || !a || !a->hasSubtitles() || !a->isMedia()) return;
  std::shared_ptr<LMTreeNode> node = a->node();
  for (const auto &d : decoratorsOf("U")) {
    if (d->isDisabled() || d->kind() != LMDecoratorKind::Media) continue;
    std::shared_ptr<LMLink> l = d->decoratorLink();
    if (!l) continue;
    for (const std::shared_ptr<LMSubtitle> &s : l->subtitles()) {
      // Audio may carry subtitles for several pages; the ones on the annotation's own page are
      // taken here.
      if (!s || s->pageNo != a->pageNo() || s->view()) continue;
      LMSubtitleView::create(s, player(), d, self());
      // As a kid of the annotation's node the subtitle becomes a stop when the presenter walks the
      // group.
      if (node) node->addKid(s);
    }
  }
}

// Answers a separate list of strong references, so a caller such as close can go through it while
// subtitle views leave the superview.
std::vector<std::shared_ptr<LMSubtitleView>> LMAnnotationView::subtitleViews() const {
  std::vector<std::shared_ptr<LMSubtitleView>> found;
  for (const auto &sub : subviews()) {
    if (auto s = std::dynamic_pointer_cast<LMSubtitleView>(sub)) found.push_back(std::move(s));
  }
  return found;
}

// Returns a copy, empty for an unknown event, so the caller's loop is not disturbed if a decorator
// changes the stored lists.
LMAnnotationView::DecoratorList LMAnnotationView::decoratorsOf(const std::string &event) const {
  if (!linksDecorators_) return {};
  for (const auto &[name, list] : *linksDecorators_) {
    if (name == event) return list;
  }
  return {};
}

void LMAnnotationView::addLinkDecorator(const std::shared_ptr<LMAnnotationDecorator> &decorator,
                                        const std::string &event) {
  if (!decorator) return;
  if (!linksDecorators_) linksDecorators_.emplace();
  decorator->setAction(event);
  // Events keep the order in which they first appear and decorators the order in which they are
  // added. Adding a for "U", b for "D" and c for "U" gives U: a, c and then D: b.
  for (auto &[name, list] : *linksDecorators_) {
    if (name == event) {
      list.push_back(decorator);
      return;
    }
  }
  linksDecorators_->emplace_back(event, DecoratorList{decorator});
}

LMAnnotationView::DecoratorList LMAnnotationView::getAllLinkDecorators() const {
  DecoratorList all;
  if (!linksDecorators_) return all;
  for (const auto &entry : *linksDecorators_) all.insert(all.end(), entry.second.begin(), entry.second.end());
  return all;
}

// The first rule that applies decides. A tap decorator outranks a sticker decorator, which
// outranks markup, and each answers alone; a widget comes next and takes touches whatever its
// links say.
bool LMAnnotationView::isInteraction() {
  if (!assembled_) return false;
  if (isHidden()) return false;
  if (tapDecorator_) return !tapDecorator_->isDisabled();
  if (stickerDecorator_) return !stickerDecorator_->isDisabled();
  if (markupDecorator_) return !markupDecorator_->isDisabled();
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (a && a->isWidget()) return true;
  // With no links there is no decorator to ask, so the read-only flag decides.
  if (!linksDecorators_ || linksDecorators_->empty()) return !(a && a->isReadOnly());
  for (const auto &d : getAllLinkDecorators()) {
    // One disabled link decorator is enough to switch off touches for the whole view.
    if (d->isDisabled()) return false;
  }
  return true;
}

int LMAnnotationView::pageNo() const { return annotation_ ? annotation_->pageNo() : 0; }

std::shared_ptr<LMDocument> LMAnnotationView::document() const {
  std::shared_ptr<LMPage> page = annotation_ ? annotation_->page() : nullptr;
  return page ? page->doc() : nullptr;
}

std::shared_ptr<LMPageConfig> LMAnnotationView::pageConfig() const {
  std::shared_ptr<LMDocument> d = document();
  return d ? d->getPageConfig() : nullptr;
}

std::shared_ptr<LMPageConfig> LMAnnotationView::configOrDefault() const {
  if (std::shared_ptr<LMPageConfig> c = pageConfig()) return c;
  // One default configuration is shared by all views that have none of their own, so callers
  // should only read it; a change would show up in the others.
  static const std::shared_ptr<LMPageConfig> defaults = std::make_shared<LMPageConfig>();
  return defaults;
}

std::shared_ptr<LMScrollView> LMAnnotationView::scrollViewOf(const plat::View *view) {
  if (!view) return nullptr;
  // The search starts at the superview, so a scroll view passed in does not find itself.
  for (plat::View *up = view->superview(); up; up = up->superview()) {
    if (auto *s = dynamic_cast<LMScrollView *>(up))
      return std::static_pointer_cast<LMScrollView>(s->shared_from_this());
  }
  return nullptr;
}

std::shared_ptr<LMScrollView> LMAnnotationView::scrollView() const { return scrollViewOf(this); }

// Looks at the direct superview only, unlike scrollView, which climbs through the ancestors.
LMPageView *LMAnnotationView::pageView() const { return dynamic_cast<LMPageView *>(superview()); }

bool LMAnnotationView::zoomToFit(bool animated) {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->zoomToFit(animated, shared_from_this());
}

bool LMAnnotationView::isClosing() const {
  std::shared_ptr<LMDocument> d = document();
  // After clearMemory the annotation is gone and so is the document, which makes this true and
  // lets queued loading work stop.
  return !d || d->closing();
}

void LMAnnotationView::reload() {
  if (!assembled_) return;
  setUserInteractionEnabled(isInteraction());
  // The braced list holds copies of the pointers, so a decorator stays alive through its own
  // reload even if its slot is emptied meanwhile.
  for (const auto &d : {markupDecorator_, formDecorator_, stickerDecorator_, tapDecorator_}) {
    if (d) d->reload();
  }
  for (const auto &d : getAllLinkDecorators()) d->reload();
}

void LMAnnotationView::reloadPath() {
  if (markupDecorator_) markupDecorator_->reloadPath();
}

void LMAnnotationView::redrawOnlyNeedObject() {
  lmview::forEachLMView(*this, [](plat::View &sub, LMView &) {
    if (auto *r = dynamic_cast<LMViewRedraw *>(&sub)) r->redrawOnlyNeedObject();
  });
}

//----- appearance image

std::shared_ptr<LMAnnotation> LMAnnotationView::annotationForLoad() const {
  // The lock covers just the copying of the pointer. The returned reference then keeps the
  // annotation alive while the loader draws, even if clearMemory drops the view's own.
  std::lock_guard<std::mutex> hold(annotationLock_);
  return annotation_;
}

bool LMAnnotationView::loadImageAble() const {
  std::shared_ptr<LMAnnotation> a = annotationForLoad();
  // Also false while imaging is set, so a load already under way is not started again.
  return assembled_ && a && !a->blinkImage() && (a->isImageAble() || showsWidgetAppearance()) && !imaging();
}

bool LMAnnotationView::showsWidgetAppearance() const {
  std::shared_ptr<LMAnnotation> a = annotationForLoad();
  return assembled_ && a && a->isWidget() && !a->isImageAble() && a->form() != nullptr;
}

void LMAnnotationView::setWidgetAppearanceHidden(bool hidden) {
  if (imageView_ && showsWidgetAppearance()) imageView_->setHidden(hidden);
}

void LMAnnotationView::loadImage() {
  // Runs on a loading thread: the annotation is read under the lock that
  // clearMemory takes to drop it.
  if (!loadImageAble()) return;
  setImaging(true);
  std::shared_ptr<LMAnnotation> a = annotationForLoad();
  // An image already present is kept, so a caller that wants a new one clears it first, as redraw
  // does. An annotation with an "EX_ICON" value gets no engine image.
  if (!lmImage() && a && a->userProperties().count("EX_ICON") == 0) {
    if (std::shared_ptr<LMPage> page = a->page()) {
      // The scale never goes below 1: a view at 0.5 is rendered at 1.0, one at 2.0 at 2.0.
      setLmImage(page->getAnnotationAppearImageBoundsScale(a, a->getBounds(), std::max(1.0, scale_.load())));
    }
  }
  setImaging(false);
}

void LMAnnotationView::display() {
  plat::Transaction::begin();
  // Keeps the layer from animating the change of contents as a fade.
  plat::Transaction::setDisableActions(true);
  layer()->setContents(nullptr);
  if (assembled_) {
    drawNow();
  } else {
    setNeedsDisplay();
  }
  plat::Transaction::commit();
}

// Refreshes the appearance. A view that shows no image is drawn at once; otherwise the old image
// is dropped, a new one is made on a background queue and display follows on the main thread.
void LMAnnotationView::redraw() {
  if (!assembled_ || isClosing()) return;
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (!a) return;
  if (!a->isImageAble() && !showsWidgetAppearance()) {
    display();
    return;
  }
  // Text selections, text annotations, completion appearances and markup are rendered afresh each
  // time. For the others an existing image reference or a blink image means there is nothing to
  // make.
  if (!(a->isTextSelectionPath() || a->kind() == LMAnnotKind::Text || a->isComplationAppearance() || a->isMarkup())) {
    if (a->imageRef() != 0 || a->blinkImage()) return;
  }
  // loadImage does nothing while an image is set, so the old one has to go first.
  setLmImage(nullptr);
  if (a->isTextSelectionPath()) {
    if (std::shared_ptr<LMScrollView> s = scrollView()) {
      // The render scale is the zoom relative to the smallest zoom, capped at 2: zoom 3 with a
      // minimum of 1.5 gives 2.0, and zoom 6 would give 4 but also stays at 2.0.
      if (s->minimumZoomScale() > 0) scale_ = std::min(2.0, s->zoomScale() / s->minimumZoomScale());
    }
  }
  std::shared_ptr<LMDocument> d = document();
  if (!d) return;
  // Raises the document's loading state. Each path through the work below must reach endLoading
  // exactly once, either on the early return or at the end of the main-thread block.
  d->startLoading();
  std::shared_ptr<LMAnnotationView> me = self();
  auto work = [me, d] {
    if (me->isClosing()) {
      d->endLoading();
      return;
    }
    me->loadImage();
    plat::Dispatch::main()->async([me, d] {
      // Asked a second time because the document may have begun to close while the image was being
      // made.
      if (!me->isClosing()) {
        std::shared_ptr<LMAnnotation> a = me->annotation();
        if (a && a->page()) me->display();
      }
      d->endLoading();
    });
  };
  if (std::shared_ptr<plat::Queue> q = plat::Dispatch::global(plat::Qos::High)) {
    q->async(std::move(work));
  } else {
    // Without a global queue the image is made on the calling thread; the display is still posted
    // to the main queue.
    work();
  }
}

void LMAnnotationView::drawImageLayer() {
  std::shared_ptr<LMImage> image = lmImage();
  if (!image) return;
  if (!imageView_) {
    drawImage(image->copyImage());
  } else {
    imageView_->setImage(image->copyImage());
  }
}

void LMAnnotationView::clearImageLayer() {
  if (imageView_) imageView_->setImage(nullptr);
}

void LMAnnotationView::checkNeedDispaly() {
  plat::Transaction::begin();
  plat::Transaction::setDisableActions(true);
  // Old texts and the old picture are emptied first, so that nothing stale remains if the chosen
  // branch does not draw them again.
  if (std::shared_ptr<LMLabel> l = label()) l->setText(std::string());
  if (std::shared_ptr<LMLabel> l = markLabel()) l->setText(std::string());
  if (imageView_) imageView_->setImage(nullptr);
  // A widget's state or value changed: the engine draws it again.
  if (showsWidgetAppearance()) setLmImage(nullptr);
  // A widget has just lost its image above, so unless drawing is disabled or a load is barred it
  // takes the redraw branch and gets a new appearance.
  if (disableDraw()) {
    if (layer()->contents()) layer()->setContents(nullptr);
  } else if (!lmImage() && loadImageAble()) {
    redraw();
  } else if (assembled_) {
    drawNow();
  } else {
    setNeedsDisplay();
  }
  plat::Transaction::commit();
}

void LMAnnotationView::clearLayerContents() { layer()->setContents(nullptr); }

std::optional<plat::Rect> LMAnnotationView::superviewBounds() const {
  if (plat::View *up = superview()) return up->bounds();
  return std::nullopt;
}

plat::Point LMAnnotationView::convertPointToSuperview(plat::Point p) const {
  return convertPointToView(p, superview());
}

//----- place among the siblings

void LMAnnotationView::frontView() {
  // A saved position means the view is already in front; going on would overwrite its original
  // place with the top one.
  if (index_ != std::numeric_limits<std::size_t>::max()) return;
  if (!plat::onMainThread()) {
    // The weak reference lets the view go away before the block runs. The posted call starts from
    // the top and tests its conditions again.
    std::weak_ptr<LMAnnotationView> weak = self();
    plat::Dispatch::main()->async([weak] {
      if (auto v = weak.lock()) v->frontView();
    });
    return;
  }
  plat::View *up = superview();
  if (!up) return;
  const auto &siblings = up->subviews();
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) {
      index_ = i;
      break;
    }
  }
  // Holds the view while its superview moves it to the top of the siblings.
  std::shared_ptr<plat::View> me = shared_from_this();
  up->addSubview(me);
}

// Undoes frontView. With siblings A, B, C, bringing B forward saves index 1 and gives A, C, B;
// removing B leaves A, C, and inserting it below the sibling at index 1 gives A, B, C again.
void LMAnnotationView::restoreView() {
  if (index_ == std::numeric_limits<std::size_t>::max() || !superview()) return;
  if (!plat::onMainThread()) {
    std::weak_ptr<LMAnnotationView> weak = self();
    plat::Dispatch::main()->async([weak] {
      if (auto v = weak.lock()) v->restoreView();
    });
    return;
  }
  // The superview is fetched before the removal, which clears it, and the strong reference on the
  // next line keeps the view alive while it has no parent.
  plat::View *up = superview();
  std::shared_ptr<plat::View> me = shared_from_this();
  removeFromSuperview();
  const auto &siblings = up->subviews();
  // The siblings may have become fewer since the index was saved; the view then goes on top.
  if (index_ < siblings.size()) {
    up->addSubview(me, plat::View::Position::Below, siblings[index_].get());
  } else {
    up->addSubview(me);
  }
  index_ = std::numeric_limits<std::size_t>::max();
}

void LMAnnotationView::setFrame(const plat::Rect &frame) {
  std::shared_ptr<LMAnnotation> a = annotation_;
  // A view that does not zoom carries a scaling transform, and a frame is only meaningful without
  // one. The transform is therefore reset, the frame and contents are laid out, and the transform
  // is put back.
  if (assembled_ && a && a->noZoom()) {
    const plat::AffineTransform saved = transform();
    setTransform(plat::AffineTransform{});
    UIView::setFrame(frame);
    if (imageView_) imageView_->setFrame(bounds());
    layoutLabels();
    setTransform(saved);
    return;
  }
  UIView::setFrame(frame);
  if (!assembled_) return;
  if (imageView_) imageView_->setFrame(bounds());
  layoutLabels();
}

void LMAnnotationView::layoutLabels() {
  if (label() || markLabel()) drawTextInContext(nullptr, bounds());
}

void LMAnnotationView::scrollViewDidZoom(LMScrollView *scroll) {
  if (!assembled_) return;
  std::shared_ptr<LMAnnotation> a = annotation_;
  std::shared_ptr<LMDocument> d = document();
  if (a && a->noZoom() && scroll && !scroll->subviews().empty()) {
    const plat::Rect inScroll = convertRectToView(bounds(), scroll);
    const plat::Rect inContent = convertRectToView(bounds(), scroll->subviews().front().get());
    if (inScroll.size.width > 0 && std::isfinite(inScroll.size.width) && std::isfinite(inContent.size.width)) {
      // Finds the factor that cancels the zoom. A view 100 wide in the content and 200 wide in the
      // scroll view gets 0.5, times the source zoom. The view's current transform affects both
      // widths alike and drops out, so repeated calls do not add up.
      const double k = inContent.size.width / inScroll.size.width * (d ? d->sourceZoom() : 1.0);
      if (std::isfinite(k) && k > 0) setTransform(plat::AffineTransform::scaling(k, k));
    }
  }
  if (markupDecorator_) markupDecorator_->scrollViewDidZoom(scroll);
}

void LMAnnotationView::removeFromPage(bool) {
  // Posted before the view leaves the page, while its selection and its document can still be
  // found.
  if (isSelected()) postDeselect();
  stop(nullptr);
  removeFromSuperview();
}

// A plain view only leaves its superview. An assembled one ends its pending work first, so that no
// retry or delayed touch reaches a closed decorator, then closes its subtitle views and
// decorators.
void LMAnnotationView::close() {
  if (!assembled_) {
    removeFromSuperview();
    return;
  }
  dropHighlightRetry();
  playSelectBoxClear();
  cancelTouchEnd();
  for (const auto &sub : subtitleViews()) sub->close();
  for (const auto &d : getAllLinkDecorators()) d->close();
  linksDecorators_.reset();
  for (auto *slot : {&tapDecorator_, &markupDecorator_, &formDecorator_, &stickerDecorator_}) {
    if (*slot) {
      // The slot is emptied before close is called, so code called back from there no longer finds
      // the decorator, while the local reference keeps it alive until close returns.
      std::shared_ptr<LMAnnotationDecorator> d = std::move(*slot);
      slot->reset();
      d->close();
    }
  }
}

void LMAnnotationView::clearMemory() {
  if (!assembled_) return;
  dropHighlightRetry();
  playSelectBoxClear();
  for (const auto &sub : subtitleViews()) sub->close();
  // Another view may have taken over the annotation by now; its back pointer is cleared only if it
  // still leads here.
  if (annotation_ && annotation_->view().get() == this) annotation_->setView(nullptr);
  {
    // Pairs with annotationForLoad: a loading thread either gets its own reference before this
    // point or sees null.
    std::lock_guard<std::mutex> hold(annotationLock_);
    annotation_.reset();
  }
  setLmImage(nullptr);
  setAdditionalDrawingInfo(nullptr);
  linksDecorators_.reset();
  if (tapDecorator_) {
    std::shared_ptr<LMAnnotationDecorator> d = std::move(tapDecorator_);
    tapDecorator_.reset();
    d->close();
  }
  stickerDecorator_.reset();
}

//----- selection

bool LMAnnotationView::isSelected() {
  // The selected_ flag serves plain views only; an assembled view is selected when at least one of
  // its decorators is.
  if (!assembled_) return selected_;
  for (const auto &d : getAllLinkDecorators()) {
    if (d->isSelected()) return true;
  }
  for (const auto &d : {tapDecorator_, stickerDecorator_, markupDecorator_, formDecorator_}) {
    if (d && d->isSelected()) return true;
  }
  return false;
}

void LMAnnotationView::select() {
  if (!assembled_) {
    selected_ = true;
    return;
  }
  // The state is kept in the decorators, so each is told, whether it belongs to a link or fills
  // one of the four slots.
  for (const auto &d : getAllLinkDecorators()) d->select();
  for (const auto &d : {tapDecorator_, stickerDecorator_, markupDecorator_, formDecorator_}) {
    if (d) d->select();
  }
}

void LMAnnotationView::deselect() {
  if (!assembled_) {
    selected_ = false;
    return;
  }
  for (const auto &d : getAllLinkDecorators()) d->deselect();
  for (const auto &d : {tapDecorator_, stickerDecorator_, markupDecorator_, formDecorator_}) {
    if (d) d->deselect();
  }
}

// Only announces the deselection and changes no state itself. Without a selection or a document
// nothing is posted.
void LMAnnotationView::postDeselect() {
  if (!isSelected()) return;
  std::shared_ptr<LMDocument> doc = document();
  if (!doc) return;
  plat::NotificationCenter::defaultCenter().post(doc->postName(lmnote::kDeselectedView), shared_from_this());
}
