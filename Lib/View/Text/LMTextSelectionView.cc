#include "Lib/View/Text/LMTextSelectionView.h"

#include <cmath>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/ShapeLayer.h"

std::shared_ptr<LMTextSelectionView> LMTextSelectionView::create(const std::shared_ptr<LMTextSelection> &selection,
                                                                 const std::shared_ptr<LMPlayer> &) {
  auto view = std::make_shared<LMTextSelectionView>(selection);
  if (selection) selection->setView(view);
  return view;
}

LMTextSelectionView::LMTextSelectionView(const std::shared_ptr<LMTextSelection> &selection)
    : UIView(selection ? selection->frame() : plat::Rect{}, plat::ShapeLayer::create()), selection_(selection) {
  setBackgroundColor(std::nullopt);
  const plat::Rect f = frame();
  if (selection && selection->path()) {
    path_.append(*selection->path());
    path_.transform(plat::AffineTransform::translation(-f.origin.x, -f.origin.y));
  }
  std::shared_ptr<plat::ShapeLayer> shape = slayer();
  shape->setPath(path_);
  // The colour rebuilt from its components: a grey one fills as its RGB.
  double r = 0, g = 0, b = 0, a = 0;
  if (selection) selection->color().getRGBA(&r, &g, &b, &a);
  shape->setFillColor(plat::Color::rgb(r, g, b, a));
  shape->setStrokeColor(std::nullopt);
}

std::shared_ptr<plat::ShapeLayer> LMTextSelectionView::slayer() const {
  return std::static_pointer_cast<plat::ShapeLayer>(layer());
}

//----- taps

namespace {

std::shared_ptr<UIScrollView> enclosingUIScrollView(const plat::View *from) {
  for (plat::View *v = from ? from->superview() : nullptr; v; v = v->superview()) {
    if (auto *s = dynamic_cast<UIScrollView *>(v)) return std::static_pointer_cast<UIScrollView>(s->shared_from_this());
  }
  return nullptr;
}

const UITouch *selectionViewTouch(const UITouchSet &touches) { return touches.empty() ? nullptr : touches.front(); }

} // namespace

std::shared_ptr<UIScrollView> LMTextSelectionView::scrollView() const { return enclosingUIScrollView(this); }

std::shared_ptr<LMTouchCoordination> LMTextSelectionView::tapRecord(plat::Point p) {
  plat::View *up = superview();
  std::shared_ptr<plat::View> pageView = up ? up->shared_from_this() : nullptr;
  std::shared_ptr<UIScrollView> scroll;
  if (auto *pv = dynamic_cast<LMPageView *>(up)) {
    scroll = pv->scrollView();
  } else if (up) {
    scroll = enclosingUIScrollView(up);
  }
  std::shared_ptr<plat::View> display =
      scroll && scroll->superview() ? scroll->superview()->shared_from_this() : nullptr;
  std::shared_ptr<LMTextSelection> s = selection();
  auto record = std::make_shared<LMTouchCoordination>(s ? s->page() : nullptr, display, pageView, pageView, scroll);
  record->setPointInnerView(p);
  record->setFrameInnerView(up ? convertRectToView(bounds(), up) : bounds());
  return record;
}

std::shared_ptr<LMTouchCoordination> LMTextSelectionView::actionTouchUp(plat::Point p) {
  std::shared_ptr<LMTouchCoordination> record = tapRecord(p);
  record->setType(LMTouchCoordinationTypeText);
  std::shared_ptr<LMTextSelection> s = selection();
  record->setText(s);
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  if (s) {
    param->setStartCaret(s->startCaret());
    param->setEndCaret(s->endCaret());
    param->setFrame(s->frame());
    // The searched words of a hit; a plain selection has none.
    if (!s->search().empty()) param->setContents(s->search());
  }
  auto *pv = dynamic_cast<LMPageView *>(superview());
  param->setPageNo(pv ? pv->pageNo() : s ? s->pageNo() : 0);
  param->setIsCompletion(true);
  record->setAnnotMakerParam(param);
  std::shared_ptr<LMPage> page = s ? s->page() : nullptr;
  if (std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr)
    plat::NotificationCenter::defaultCenter().post(d->postName("TextSelectionViewOneTap"), record);
  return record;
}

void LMTextSelectionView::mouseDown(const plat::Event &event) { touchesBegan({&event}, &event); }
void LMTextSelectionView::mouseDragged(const plat::Event &event) { touchesMoved({&event}, &event); }
void LMTextSelectionView::mouseUp(const plat::Event &event) { touchesEnded({&event}, &event); }

void LMTextSelectionView::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  const UITouch *t = selectionViewTouch(touches);
  if (!t || !plat::MainLoop::main().isMainThread()) return;
  startPoint = lastPoint = t->locationInView(this);
}

void LMTextSelectionView::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  if (const UITouch *t = selectionViewTouch(touches)) lastPoint = t->locationInView(this);
}

void LMTextSelectionView::touchesEnded(const UITouchSet &touches, const plat::Event *) {
  const UITouch *t = selectionViewTouch(touches);
  if (!t || !plat::MainLoop::main().isMainThread()) return;
  std::shared_ptr<LMTextSelection> s = selection();
  std::shared_ptr<LMPage> page = s ? s->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : nullptr;
  std::shared_ptr<LMPageConfig> c = d ? d->getPageConfig() : nullptr;
  if (!c) c = LMPageConfig::defaultConfig();
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  const float limit = static_cast<float>(c->tapDis() / zoom);
  const float dx = static_cast<float>(lastPoint.x) - static_cast<float>(startPoint.x);
  const float dy = static_cast<float>(lastPoint.y) - static_cast<float>(startPoint.y);
  if (!(limit > std::sqrt(dx * dx + dy * dy))) return;
  plat::View *up = superview();
  if (!up) return;
  // Kept alive: a handler may remove the view.
  std::shared_ptr<plat::View> keep = shared_from_this();
  const plat::Point p = t->locationInView(up);
  const bool inside = path_.contains(lastPoint, path_.fillRule());
  if (inside && !(d && d->annotationInserting())) {
    actionTouchUp(p);
    return;
  }
  std::shared_ptr<LMTouchCoordination> record = tapRecord(p);
  record->setType(inside ? LMTouchCoordinationTypeText : LMTouchCoordinationTypePage);
  if (d) plat::NotificationCenter::defaultCenter().post(d->postName("PageViewOneTap"), record);
}
