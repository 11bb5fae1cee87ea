/*
 * Shows a text selection as a filled shape and reports taps on it through per-document
 * notifications. The constructor copies outline and colour into the shape layer, so later changes
 * to the selection are not picked up. The touch methods track the start and the last point, and
 * touchesEnded decides whether it was a tap and which notification to post. pageRecord builds the
 * record both kinds share, and actionTouchUp adds the selection and its markup parameter.
 */
#include "Lib/View/Text/LMTextSelectionView.h"

#include <cmath>

#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIScrollView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/ShapeLayer.h"

std::shared_ptr<LMTextSelectionView> LMTextSelectionView::create(const std::shared_ptr<LMTextSelection> &selection,
                                                                 const std::shared_ptr<LMPlayer> &) {
  auto view = std::make_shared<LMTextSelectionView>(selection);
  // Done here and not in the constructor because the selection is given a shared pointer to the
  // view, which doesn't exist until make_shared returns.
  if (selection) selection->setView(view);
  return view;
}

LMTextSelectionView::LMTextSelectionView(const std::shared_ptr<LMTextSelection> &selection)
    : LMMouseTouches(selection ? selection->frame() : plat::Rect{}, plat::ShapeLayer::create()), selection_(selection) {
  setBackgroundColor(std::nullopt);
  const plat::Rect f = frame();
  if (selection && selection->path()) {
    path_.append(*selection->path());
    // A frame origin of (100, 200) moves an outline point at (110, 205) to (10, 5). Hit tests on
    // path_ must therefore use this view's coordinates, not the page view's.
    path_.transform(plat::AffineTransform::translation(-f.origin.x, -f.origin.y));
  }
  std::shared_ptr<plat::ShapeLayer> shape = slayer();
  shape->setPath(path_);
  // The colour rebuilt from its components: a grey one fills as its RGB.
  double r = 0, g = 0, b = 0, a = 0;
  // Without a selection all four components stay 0, which is fully transparent.
  if (selection) selection->color().getRGBA(&r, &g, &b, &a);
  shape->setFillColor(plat::Color::rgb(r, g, b, a));
  shape->setStrokeColor(std::nullopt);
}

std::shared_ptr<plat::ShapeLayer> LMTextSelectionView::slayer() const {
  // The unchecked cast holds because the constructor hands the base class a ShapeLayer as the
  // view's layer.
  return std::static_pointer_cast<plat::ShapeLayer>(layer());
}

std::shared_ptr<UIScrollView> LMTextSelectionView::scrollView() const {
  for (plat::View *v = superview(); v; v = v->superview()) {
    if (auto *s = dynamic_cast<UIScrollView *>(v)) return std::static_pointer_cast<UIScrollView>(s->shared_from_this());
  }
  return nullptr;
}

void LMTextSelectionView::touchesBegan(const UITouchSet &touches, const plat::Event *) {
  // Comes before the touch check, so the scroll view's object is cleared even when the set holds
  // no usable touch.
  if (auto s = std::dynamic_pointer_cast<LMScrollView>(scrollView())) s->clearObject();
  if (touches.empty() || !touches[0]) return;
  // Setting both points makes a release without any move count as distance 0.
  startPoint_ = lastPoint_ = touches[0]->locationInView(this);
}

void LMTextSelectionView::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  if (!touches.empty() && touches[0]) lastPoint_ = touches[0]->locationInView(this);
}

void LMTextSelectionView::touchesEnded(const UITouchSet &touches, const plat::Event *) {
  std::shared_ptr<LMTextSelection> s = selection();
  std::shared_ptr<LMPage> page = s ? s->page() : nullptr;
  std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr;
  if (!doc || touches.empty() || !touches[0]) return;
  std::shared_ptr<LMPageConfig> config = doc->getPageConfig();
  const float dx = static_cast<float>(lastPoint_.x - startPoint_.x),
              dy = static_cast<float>(lastPoint_.y - startPoint_.y);
  const float moved = std::sqrt(dx * dx + dy * dy);
  const double zoom = doc->sourceZoom() > 0 ? doc->sourceZoom() : 1.0;
  // The tap distance shrinks with the source zoom: a tapDis of 10 at zoom 2 leaves 5. A move of
  // (3, 4) is exactly 5 and no longer a tap, since the limit must be greater. Without a config the
  // distance is 1, and a zoom of 0 or less counts as 1.
  const double limit = (config ? config->tapDis() : 1.0) / zoom;
  if (!(limit > moved)) return;
  plat::View *host = superview();
  if (!host) return;
  // p is in the superview's coordinates for the record, while lastPoint_ stays in this view's to
  // match path_.
  const plat::Point p = touches[0]->locationInView(host);
  const bool inside = path_.contains(lastPoint_, plat::FillRule::NonZero);
  // A tap on the selection returns after its own notification, so a release posts one notification
  // at most. While annotations are being inserted, the tap goes out as a page tap of type text,
  // without the selection attached.
  if (inside && !doc->annotationInserting()) {
    actionTouchUp(p);
    return;
  }
  std::shared_ptr<LMTouchCoordination> record =
      pageRecord(p, inside ? LMTouchCoordinationTypeText : LMTouchCoordinationTypePage);
  plat::NotificationCenter::defaultCenter().post(doc->postName(lmnote::kPageViewOneTap), record);
}

std::shared_ptr<LMTouchCoordination> LMTextSelectionView::pageRecord(plat::Point p, std::int64_t type) {
  std::shared_ptr<LMTextSelection> s = selection();
  plat::View *pageView = superview();
  std::shared_ptr<plat::View> pv = pageView ? pageView->shared_from_this() : nullptr;
  std::shared_ptr<UIScrollView> scroll;
  // Searches from above the page view upwards and stops at the nearest scroll view. The view that
  // contains it is taken as the display view; either may be null in the record.
  for (plat::View *v = pageView ? pageView->superview() : nullptr; v && !scroll; v = v->superview()) {
    if (auto *sv = dynamic_cast<UIScrollView *>(v))
      scroll = std::static_pointer_cast<UIScrollView>(sv->shared_from_this());
  }
  plat::View *display = scroll ? scroll->superview() : nullptr;
  auto record = std::make_shared<LMTouchCoordination>(s ? s->page() : nullptr,
                                                      display ? display->shared_from_this() : nullptr, pv, pv, scroll);
  record->setType(type);
  record->setPointInnerView(p);
  if (pageView) record->setFrameInnerView(convertRectToView(bounds(), pageView));
  return record;
}

std::shared_ptr<LMTouchCoordination> LMTextSelectionView::actionTouchUp(plat::Point p) {
  std::shared_ptr<LMTextSelection> s = selection();
  std::shared_ptr<LMTouchCoordination> record = pageRecord(p, LMTouchCoordinationTypeText);
  record->setText(s);
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  int pageNo = 0;
  // The page number stays 0 when the superview has none to give.
  if (auto *paged = dynamic_cast<LMViewPaged *>(superview())) pageNo = paged->pageNo();
  if (s) {
    param->setStartCaret(s->startCaret());
    param->setEndCaret(s->endCaret());
    param->setFrame(s->frame());
    // The searched words of a hit; a plain selection has none.
    if (!s->search().empty()) param->setContents(s->search());
  }
  param->setPageNo(pageNo);
  param->setIsCompletion(true);
  record->setAnnotMakerParam(param);
  std::shared_ptr<LMPage> page = s ? s->page() : nullptr;
  // Without a document nothing is posted, but the caller still gets the record.
  if (std::shared_ptr<LMDocument> doc = page ? page->doc() : nullptr)
    plat::NotificationCenter::defaultCenter().post(doc->postName(lmnote::kTextSelectionViewOneTap), record);
  return record;
}
