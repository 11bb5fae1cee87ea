/*
 * Lays a drawing surface over each page view and sends a touch sequence to at most one of them.
 * create and updatePageViews add surfaces, all sharing one record; touchesBegan chooses the
 * surface under the first touch, and the later touch calls follow that choice without looking at
 * the position again. finish takes the list out of the maker, and from then on makerViews_ is
 * null, so no surface can be added and no new sequence can start.
 */
#include "Lib/Control/Markup/LMMarkupTouchMaker.h"

#include <algorithm>
#include <utility>

#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/view/Event.h"

std::shared_ptr<LMMarkupTouchMaker>
LMMarkupTouchMaker::create(const std::vector<std::shared_ptr<LMPageView>> &pageViews,
                           const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  // addMakerView calls shared_from_this, so a shared_ptr must own the maker before the first
  // surface is added.
  auto maker = std::make_shared<LMMarkupTouchMaker>();
  maker->param_ = param;
  if (param) {
    static const char *const shownAtOnce[] = {"Highlight", "Underline", "StrikeOut", "FreeText", "Stamp"};
    const std::string &type = param->type();
    // True for a type not in the list: "Highlight" gives false, "Ink" gives true. The match is
    // exact, and the flag is set before the surfaces are built from the same record.
    param->setCreateHidden(
        std::none_of(std::begin(shownAtOnce), std::end(shownAtOnce), [&](const char *k) { return type == k; }));
  }
  maker->makerViews_ = std::make_shared<std::vector<std::shared_ptr<LMMarkupTouchMakerView>>>();
  for (const std::shared_ptr<LMPageView> &pv : pageViews) maker->addMakerView(pv);
  if (!pageViews.empty() && pageViews.front()) maker->scrollView_ = pageViews.front()->scrollView();
  return maker;
}

LMMarkupTouchMaker::~LMMarkupTouchMaker() { makerViews_.reset(); }

void LMMarkupTouchMaker::addMakerView(const std::shared_ptr<LMPageView> &pageView) {
  if (!pageView || !makerViews_) return;
  std::shared_ptr<LMMarkupTouchMakerView> v = LMMarkupTouchMakerView::create(pageView, param_);
  // The surface holds its maker weakly; the maker lives as long as the
  // player keeps it.
  v->setMaker(std::static_pointer_cast<LMMarkupTouchMakerCallbacks>(shared_from_this()));
  makerViews_->push_back(v);
}

void LMMarkupTouchMaker::updatePageViews(const std::vector<std::shared_ptr<LMPageView>> &pageViews) {
  if (!makerViews_) return;
  for (const std::shared_ptr<LMPageView> &pv : pageViews) {
    if (!pv) continue;
    // A surface counts only while it is still attached to its page view. One that was taken off
    // stays in the list, and its page view gets a new surface.
    const bool covered =
        std::any_of(makerViews_->begin(), makerViews_->end(), [&](const std::shared_ptr<LMMarkupTouchMakerView> &v) {
          return v->pageView() == pv && v->superview() == pv.get();
        });
    if (!covered) addMakerView(pv);
  }
}

std::vector<std::shared_ptr<LMAnnotation>> LMMarkupTouchMaker::finish() {
  std::vector<std::shared_ptr<LMAnnotation>> made;
  // Taken first: a surface's commit may lay the scroll view out again.
  std::shared_ptr<std::vector<std::shared_ptr<LMMarkupTouchMakerView>>> views = std::move(makerViews_);
  makerViews_.reset();
  if (!views) return made;
  for (const std::shared_ptr<LMMarkupTouchMakerView> &v : *views) {
    if (std::shared_ptr<LMAnnotation> a = v->finish()) made.push_back(a);
    // The page view's createHiddenShow has nothing to do.
  }
  return made;
}

void LMMarkupTouchMaker::touchesBegan(const UITouchSet &touches, const plat::Event *event) {
  // Dropped before the early returns, so a sequence that begins off the pages cannot reach the
  // surface of the one before.
  focusMakerView_.reset();
  std::shared_ptr<LMScrollView> s = scrollView();
  if (touches.empty() || !touches.front() || !s || !makerViews_) return;
  std::shared_ptr<LMContainView> zoom = s->zoomView();
  const plat::Point at = touches.front()->locationInView(zoom.get());
  std::shared_ptr<LMPageView> under = s->getPageViewWithTouchPoint(at);
  if (!under) return;
  const int pageNo = under->pageNo();
  for (const std::shared_ptr<LMMarkupTouchMakerView> &v : *makerViews_) {
    std::shared_ptr<LMPageView> pv = v->pageView();
    // The superview test passes over a detached surface that updatePageViews has since replaced
    // for the same page.
    if (pv && pv->pageNo() == pageNo && v->superview()) {
      focusMakerView_ = v;
      v->touchesBegan(touches, event);
      return;
    }
  }
}

void LMMarkupTouchMaker::touchesMoved(const UITouchSet &touches, const plat::Event *event) {
  if (std::shared_ptr<LMMarkupTouchMakerView> v = focusMakerView()) v->touchesMoved(touches, event);
}

void LMMarkupTouchMaker::touchesEnded(const UITouchSet &touches, const plat::Event *event) {
  std::shared_ptr<LMMarkupTouchMakerView> v = focusMakerView();
  focusMakerView_.reset();
  if (v) v->touchesEnded(touches, event);
}

void LMMarkupTouchMaker::touchesCancelled(const UITouchSet &touches, const plat::Event *event) {
  std::shared_ptr<LMMarkupTouchMakerView> v = focusMakerView();
  focusMakerView_.reset();
  if (v) v->touchesCancelled(touches, event);
}
