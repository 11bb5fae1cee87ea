// The annotation view's part in the object presenter: selection and its
// highlight, walking the annotation's group, focus in and out, step out,
// escape, and the now-playing box.
#include <algorithm>
#include <cmath>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeNode.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/View/Annotation/LMAnnotationViewDrawing.h"
#include "Lib/View/Annotation/LMSubtitleView.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Lib/View/LMView.h"
#include "platform/base/Dispatch.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// The presenter's depth of any of its views: a page view is 1.
int depthOfView(plat::View *v) {
  if (auto *a = dynamic_cast<LMAnnotationView *>(v)) return a->presenterDepth();
  if (auto *s = dynamic_cast<LMSubtitleView *>(v)) return s->presenterDepth();
  return 1;
}

// A view that is neither paged nor an annotation view, or a null one, is on page 0.
int pageOfView(plat::View *v) {
  if (auto *paged = dynamic_cast<LMViewPaged *>(v)) return paged->pageNo();
  if (auto *a = dynamic_cast<LMAnnotationView *>(v)) return a->pageNo();
  return 0;
}

// Whether a presenter view is the document's last (first) object.
bool isEndObject(const std::shared_ptr<LMView> &v, bool last) {
  // Other kinds of view, and null, are never an end object, so presenterMove then lets go of them
  // instead of halting.
  if (auto *a = dynamic_cast<LMAnnotationView *>(v.get()))
    return last ? a->isLastPresenterObject() : a->isFirstPresenterObject();
  if (auto *s = dynamic_cast<LMSubtitleView *>(v.get()))
    return last ? s->isLastPresenterObject() : s->isFirstPresenterObject();
  return false;
}

} // namespace

namespace lmannotview {

void showPresenterBox(std::shared_ptr<plat::ShapeLayer> &layer, plat::Layer &host, const LMPageConfig &c, double b,
                      plat::Rect r) {
  // A layer used before loses its rounding and path, so the box is a plain rectangle again. Its
  // border width and colour stay as they were at creation; a later b changes the frame alone.
  if (layer) {
    layer->setCornerRadius(0);
    layer->setPath(plat::Path());
  } else {
    layer = plat::ShapeLayer::create();
    layer->setFillColor(std::nullopt);
    layer->setBorderWidth(b);
    // The complement of the presenter's border colour, opaque.
    const plat::Color bc = c.presenterBorderColor().value_or(plat::Color::rgb(200 / 255.0, 1, 0));
    double red = 0, green = 0, blue = 0, alpha = 0;
    bc.getRGBA(&red, &green, &blue, &alpha);
    // The fallback colour 200/255, 1, 0 becomes 55/255, 0, 1. The alpha read above is left out, so
    // a translucent setting still gives an opaque border.
    layer->setBorderColor(plat::Color::rgb(1 - red, 1 - green, 1 - blue, 1.0));
    host.addSublayer(layer);
  }
  layer->setFrame(r.grownBy(b, b));
}

} // namespace lmannotview

// Null for a null item, an item without a view, or a view that is no LMView; the callers skip such
// kids.
std::shared_ptr<LMView> LMAnnotationView::presenterViewOfItem(const std::shared_ptr<LMTreeNodeItem> &item) {
  return item ? std::dynamic_pointer_cast<LMView>(item->view()) : nullptr;
}

// The parent comes from the annotation tree, not from superview. Null means a top-level annotation
// or a parent that has no annotation view; hasParentItem tells the two apart.
std::shared_ptr<LMAnnotationView> LMAnnotationView::parentView() const {
  std::shared_ptr<LMTreeNode> n = annotation_ ? annotation_->node() : nullptr;
  std::shared_ptr<LMTreeNodeItem> p = n ? n->parent() : nullptr;
  return p ? std::dynamic_pointer_cast<LMAnnotationView>(p->view()) : nullptr;
}

namespace {

// Returns a copy, so a walk over the kids is not disturbed if the tree changes meanwhile. A
// missing node or kid list gives an empty vector, which the callers read as "not a group".
std::vector<std::shared_ptr<LMTreeNodeItem>> kidsOf(const std::shared_ptr<LMAnnotation> &a) {
  std::shared_ptr<LMTreeNode> n = a ? a->node() : nullptr;
  auto kids = n ? n->kids() : std::nullopt;
  return kids ? *kids : std::vector<std::shared_ptr<LMTreeNodeItem>>{};
}

bool hasParentItem(const std::shared_ptr<LMAnnotation> &a) {
  std::shared_ptr<LMTreeNode> n = a ? a->node() : nullptr;
  return n && n->parent();
}

// The place of an annotation among its siblings (its parent's kids, or its
// page's top-level items).
int siblingIndex(const LMAnnotationView &v) {
  std::shared_ptr<LMAnnotation> a = v.annotation();
  if (!a) return 0;
  std::shared_ptr<LMTreeNode> n = a->node();
  std::shared_ptr<LMTreeNodeItem> parent = n ? n->parent() : nullptr;
  std::vector<std::shared_ptr<LMTreeNodeItem>> list;
  if (parent) {
    if (std::shared_ptr<LMTreeNode> pn = parent->node()) list = pn->kids().value_or(list);
  } else if (std::shared_ptr<LMPage> page = a->page()) {
    for (const auto &r : page->root()) list.push_back(r);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Compared by identity. An annotation that is not found gets 0 below, the same place as the
    // first sibling.
    if (list[i] == a) return static_cast<int>(i);
  }
  return 0;
}

} // namespace

//----- selection

void LMAnnotationView::presenterSelect(const std::shared_ptr<LMView> &v) {
  // The view's own selection ends here with a highlight or a zoom. Another view is stored as the
  // chosen child and then told to select itself, which brings an annotation view into this branch.
  if (v.get() == static_cast<LMView *>(this)) {
    if (hasParentItem(annotation_)) {
      // Inside a group the view asks for "nofit", which makes preSelectObject go by the depth of
      // the focused view instead of the scroll view's zooming state.
      preSelectObject("O;nofit");
    } else {
      preSelectObject();
    }
    return;
  }
  // The old child loses its highlight while it is still the stored one. A null v, as presenterMove
  // passes at the end of a group, leaves no child chosen.
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) cur->dehighlight();
  setCurrentObjectView(v);
  if (LMViewPresenter *next = lmview::presenterOf(v)) next->presenterSelect(v);
}

// Selects upwards. For an object C in group B in group A, B selects C, A selects B, and the scroll
// view is handed A, so the chain of chosen children leads from the top down to C.
void LMAnnotationView::presenterSelectGroups(const std::shared_ptr<LMView> &v) {
  presenterSelect(v);
  if (std::shared_ptr<LMAnnotationView> pv = parentView()) {
    pv->presenterSelectGroups(self());
  } else if (std::shared_ptr<LMScrollView> s = scrollView()) {
    s->presenterSelect(self());
  }
}

// With paging the answer is always true, so nothing scrolls. Otherwise the whole of the bounds
// must lie inside the scroll view, and a view without a scroll view is not in sight.
bool LMAnnotationView::isShowInDisplayBounds() {
  if (configOrDefault()->pagingEnabled()) return true;
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->bounds().containsRect(convertRectToView(bounds(), s.get()));
}

// Either draws the highlight, after scrolling into sight, or zooms to this view and perhaps steps
// on into its group. The text is a mode with an optional part after a semicolon.
void LMAnnotationView::preSelectObject(const std::string &m) {
  std::shared_ptr<LMScrollView> s = scrollView();
  auto scrollIntoSight = [&] {
    if (!s || isShowInDisplayBounds()) return;
    if (plat::ClipView *clip = s->contentView()) s->scrollRectToVisible(convertRectToView(bounds(), clip), true);
  };
  // These two modes highlight at once: they skip the hidden test and never zoom.
  if (m == "+" || m == "C") {
    scrollIntoSight();
    highlightMode_ = m;
    presenterDrawHighlightLayer();
    return;
  }
  plat::View *up = superview();
  // A view that is hidden or lies outside its superview cannot be shown as selected, so the
  // superview is selected in its place.
  if (isHidden() || !up || !frame().intersects(up->bounds())) {
    if (s && up) s->presenterSelect(std::dynamic_pointer_cast<LMView>(up->shared_from_this()));
    return;
  }
  const std::size_t semi = m.find(';');
  const std::string mode = m.substr(0, semi);
  // "O;nofit" splits into mode "O" and option "nofit". Without a semicolon both are the whole
  // text, so "O" gives "O" twice and takes the branch that follows zooming.
  const std::string option = semi == std::string::npos ? m : m.substr(m.rfind(';') + 1);
  const bool zooming = s && s->precenterZooming();
  std::shared_ptr<plat::View> focused = s ? s->focusedView() : nullptr;
  // fit zooms to this view, move then steps to one of its kids, and forward chooses between the
  // first and the last kid. All stay at these values for "nofit" with nothing focused, which
  // leaves a plain highlight.
  bool fit = false, move = false, forward = true;
  if (option == "nofit") {
    if (focused) {
      const int fd = depthOfView(focused.get()), td = presenterDepth();
      if (fd != td) {
        // Coming from a deeper object, say depth 3 to this view at 2, the zoom goes to this group
        // and on into it. Coming from depth 1 the view is just highlighted.
        fit = move = fd > td;
      } else if (kidsOf(annotation_).empty()) {
        fit = true;
      } else {
        auto *fa = dynamic_cast<LMAnnotationView *>(focused.get());
        fit = move = true;
        // Among siblings the order gives the direction: from place 0 to place 2 the group is
        // entered at its first kid, from 3 to 1 at its last.
        forward = (fa ? siblingIndex(*fa) : 0) <= siblingIndex(*this);
      }
    }
  } else if (!focused) {
    fit = zooming;
  } else {
    const int fp = pageOfView(focused.get()), tp = pageNo();
    // On the same page the group is entered when the focused view has this view's depth. From
    // another page it is entered regardless, from the end when the focus was on a later page.
    if (fp == tp) {
      move = depthOfView(focused.get()) == presenterDepth();
    } else {
      move = true;
      forward = fp <= tp;
    }
    fit = zooming;
    if (!fit) move = false;
  }
  if (fit) {
    // The zoom and mask come before the step, so the kid is selected with this view already in
    // focus. The highlight is removed because the mask now marks the object.
    zoomToFit(false);
    if (LMPageView *pv = pageView()) pv->maskObject(shared_from_this());
    dehighlight();
    if (move) forward ? presenterNext() : presenterPrev();
    return;
  }
  scrollIntoSight();
  highlightMode_ = mode;
  presenterDrawHighlightLayer();
}

// Draws this view again in mode "O" and then passes the call down the chain of chosen children.
void LMAnnotationView::needDispalyPresenter() {
  preSelectObject("O");
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) cur->needDispalyPresenter();
}

// Clears downwards: the child clears its own chain before this view forgets it, since afterwards
// nothing here would lead to it.
void LMAnnotationView::preSelectObjectClear() {
  dehighlight();
  if (std::shared_ptr<LMView> cur = currentObjectView()) {
    if (LMViewPresenter *p = lmview::presenterOf(cur)) p->preSelectObjectClear();
    setCurrentObjectView(nullptr);
  }
}

// Clears upwards and removes highlights alone; the chosen children stay stored.
void LMAnnotationView::preSelectObjectParentClear() {
  if (std::shared_ptr<LMAnnotationView> pv = parentView()) pv->preSelectObjectParentClear();
  dehighlight();
}

// Follows the chosen children to the innermost one. A child that is no annotation view ends the
// walk, and with no child chosen the answer is this view.
std::shared_ptr<LMView> LMAnnotationView::preSelectView() {
  std::shared_ptr<LMView> cur = currentObjectView();
  if (auto *a = dynamic_cast<LMAnnotationView *>(cur.get())) return a->preSelectView();
  if (cur) return cur;
  return self();
}

std::shared_ptr<LMView> LMAnnotationView::rootGroup() {
  std::shared_ptr<LMAnnotationView> top = self();
  // The tree refuses cycles; the bound only guards a damaged one.
  for (int i = 0; i < 256; ++i) {
    std::shared_ptr<LMAnnotationView> up = top->parentView();
    if (!up) break;
    top = up;
  }
  return top;
}

void LMAnnotationView::focusSelection(bool zoom) {
  // The request climbs to the top-level annotation, which alone zooms or scrolls. If the parent
  // has no annotation view, nothing happens.
  if (hasParentItem(annotation_)) {
    if (std::shared_ptr<LMAnnotationView> pv = parentView()) pv->focusSelection(zoom);
    return;
  }
  if (zoom) {
    zoomToFit(false);
    if (LMPageView *pv = pageView()) pv->maskObject(shared_from_this());
    dehighlight();
    return;
  }
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s || isShowInDisplayBounds()) return;
  if (plat::ClipView *clip = s->contentView()) s->scrollRectToVisible(convertRectToView(bounds(), clip), true);
}

void LMAnnotationView::focusSelection() {
  std::shared_ptr<LMScrollView> s = scrollView();
  focusSelection(s && s->precenterZooming());
}

void LMAnnotationView::unmaskObject() {
  if (LMPageView *pv = pageView()) pv->unmaskObject();
}

//----- the group

std::shared_ptr<LMView> LMAnnotationView::currentObject() {
  if (!configOrDefault()->enableObjectPresenter()) return nullptr;
  // Kids without a view or without interaction are passed over, so a group can have kids and still
  // offer no object.
  for (const auto &kid : kidsOf(annotation_)) {
    std::shared_ptr<LMView> v = presenterViewOfItem(kid);
    if (v && v->isInteraction()) return v;
  }
  return nullptr;
}

std::shared_ptr<LMView> LMAnnotationView::currentObjectReverse() {
  if (!configOrDefault()->enableObjectPresenter()) return nullptr;
  // Held in a local because kidsOf returns a new vector on each call, and rbegin and rend must
  // come from the same one.
  const auto kids = kidsOf(annotation_);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    std::shared_ptr<LMView> v = presenterViewOfItem(*it);
    if (v && v->isInteraction()) return v;
  }
  return nullptr;
}

namespace {

// Walks to from and returns the next usable kid after it, without wrapping round. With kids a, b,
// c, where b is markup, forward from a gives c and backward from c gives a. If from is not among
// the kids, the answer is null.
std::shared_ptr<LMView> neighbourKid(const std::vector<std::shared_ptr<LMTreeNodeItem>> &kids,
                                     const std::shared_ptr<LMView> &from, bool forward) {
  bool passed = false;
  const long n = static_cast<long>(kids.size());
  for (long k = 0; k < n; ++k) {
    // Backwards the index is mirrored: with three kids, k = 0 reads place 2.
    const std::shared_ptr<LMTreeNodeItem> &kid = kids[static_cast<std::size_t>(forward ? k : n - 1 - k)];
    std::shared_ptr<LMView> v = LMAnnotationView::presenterViewOfItem(kid);
    if (!passed) {
      passed = v && v == from;
      continue;
    }
    if (v && v->isInteraction() && !kid->isMarkup()) return v;
  }
  return nullptr;
}

} // namespace

// Finds the neighbour without selecting it; presenterMove does that.
std::shared_ptr<LMView> LMAnnotationView::presenterNextWith(const std::shared_ptr<LMView> &v) {
  if (!configOrDefault()->enableObjectPresenter()) return nullptr;
  const auto kids = kidsOf(annotation_);
  // A single caption is no group to walk.
  if (annotation_ && annotation_->hasSubtitles() && kids.size() < 2) return nullptr;
  return neighbourKid(kids, v, true);
}

std::shared_ptr<LMView> LMAnnotationView::presenterPrevWith(const std::shared_ptr<LMView> &v) {
  if (!configOrDefault()->enableObjectPresenter()) return nullptr;
  const auto kids = kidsOf(annotation_);
  if (annotation_ && annotation_->hasSubtitles() && kids.size() < 2) return nullptr;
  return neighbourKid(kids, v, false);
}

// True means the step was dealt with here. False means the group is used up, or has nothing to
// enter, and the caller has to go on one level up.
bool LMAnnotationView::presenterMove(bool forward) {
  if (kidsOf(annotation_).empty()) return false;
  std::shared_ptr<LMView> cur = currentObjectView();
  auto select = [&](const std::shared_ptr<LMView> &v) {
    if (auto *props = dynamic_cast<LMViewProperties *>(v.get())) props->setPresenterNextAction(forward);
    presenterSelect(v);
  };
  if (!cur) {
    // Entering a group starts at the end it is approached from: the first object going forward,
    // the last going back.
    std::shared_ptr<LMView> first = forward ? currentObject() : currentObjectReverse();
    if (!first) return false;
    select(first);
    return true;
  }
  // A child that is itself being walked takes the step first. When it answers false it has run
  // out, and this group moves on to its sibling.
  if (LMViewPresenter *p = lmview::presenterOf(cur); p && p->presenterIsIn()) {
    if (forward ? p->presenterNext() : p->presenterPrev()) return true;
  }
  std::shared_ptr<LMView> next = forward ? presenterNextWith(cur) : presenterPrevWith(cur);
  if (next) {
    select(next);
    return true;
  }
  // The presenter never runs past the document's end.
  if (isEndObject(cur, forward)) return true;
  // Forgetting the child makes the next visit start at an end of the group again.
  presenterSelect(nullptr);
  return false;
}

namespace {

// Leaving the group of the item whose parent view is pv for the next (or
// previous) object one level up; clear is the leaving object's clear.
bool leaveGroup(const std::shared_ptr<LMAnnotationView> &pv, plat::View *pageView, bool forward,
                const std::function<void()> &clear) {
  // A top-level object has no group to leave, so the page looks for the next one; clear is not
  // called on this path.
  if (!pv) {
    auto *page = dynamic_cast<LMPageView *>(pageView);
    return page && (forward ? page->presenterNextGroup() : page->presenterPrevGroup());
  }
  std::shared_ptr<LMView> kept = pv->currentObjectView();
  // Emptied before the levels above are asked: while a child is stored, pv's presenterNextGroup
  // would hand the call straight back down to the object that is leaving. The ways out that answer
  // false put it back.
  pv->setCurrentObjectView(nullptr);
  std::shared_ptr<LMAnnotationView> gv = pv->parentView();
  std::shared_ptr<LMView> gvCurrent = gv ? gv->currentObjectView() : nullptr;
  if (gvCurrent && isEndObject(gvCurrent, forward)) {
    pv->setCurrentObjectView(kept);
    return false;
  }
  if (gv && (forward ? gv->presenterNext() : gv->presenterPrev())) {
    // Called after the move has succeeded, so a failed one leaves the object's highlight alone.
    clear();
    return true;
  }
  auto *page = dynamic_cast<LMPageView *>(pageView);
  if (page && (forward ? page->presenterNextGroup() : page->presenterPrevGroup())) {
    clear();
    return true;
  }
  pv->setCurrentObjectView(kept);
  return false;
}

} // namespace

bool LMAnnotationView::presenterNextGroup() {
  // The innermost chosen object does the leaving, so the group left is the one that directly holds
  // it.
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterNextGroup();
  return leaveGroup(parentView(), superview(), true, [this] { preSelectObjectClear(); });
}

bool LMAnnotationView::presenterPrevGroup() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterPrevGroup();
  return leaveGroup(parentView(), superview(), false, [this] { preSelectObjectClear(); });
}

bool LMAnnotationView::isLastPresenterObject() { return annotation_ && annotation_->isLastNode(); }

bool LMAnnotationView::isFirstPresenterObject() { return annotation_ && annotation_->isFirstNode(); }

// Adds one for each parent view: with two groups above, the answer is start + 2. The limit of 256
// ends the recursion if the tree should hold a ring.
int LMAnnotationView::presenterDepth(int start) {
  std::shared_ptr<LMAnnotationView> pv = parentView();
  return pv && start < 256 ? pv->presenterDepth(start + 1) : start;
}

//----- media

bool LMAnnotationView::presenterPlay() {
  // The media commands below all go to the chosen child first, so the innermost object acts and
  // this view does so when none is chosen.
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterPlay();
  // Plays by way of a touch-up with an empty point and type 4, and reports true whatever comes of
  // it.
  actionTouchUp({}, 4);
  return true;
}

bool LMAnnotationView::presenterGroupPlay() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterGroupPlay();
  if (!isPresenterGroup()) return false;
  // With no child chosen at this point, this enters the group at its first object. The result of
  // the step is not passed on.
  presenterNext();
  return true;
}

bool LMAnnotationView::presenterStop() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterStop();
  if (!isPlaying()) return false;
  // A null list makes stop take the "U" links and stop the tap and sticker decorators as well,
  // disabled or not.
  stop(nullptr);
  return true;
}

bool LMAnnotationView::presenterPause() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterPause();
  if (!isPlaying()) return false;
  pause(std::nullopt);
  return true;
}

bool LMAnnotationView::presenterResume() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterResume();
  if (!isPresenterPause()) return false;
  resume(std::nullopt);
  return true;
}

bool LMAnnotationView::isPresenterGroup() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->isPresenterGroup();
  // Counts kids of any sort, so the answer can be true for a group whose kids take no interaction.
  return !kidsOf(annotation_).empty();
}

bool LMAnnotationView::isPresenterPlaying() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->isPresenterPlaying();
  return isPlaying();
}

bool LMAnnotationView::isPresenterPause() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->isPresenterPause();
  return isPause();
}

bool LMAnnotationView::canPresenterFocusIn() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->canPresenterFocusIn();
  return tapDecorator_ && tapDecorator_->canPresenterFocusIn();
}

bool LMAnnotationView::isPresenterFocusIn() {
  std::shared_ptr<LMScrollView> s = scrollView();
  return s && s->isPresenterFocusIn();
}

//----- focus

bool LMAnnotationView::presenterFocusIn(bool stepIn) {
  // stepIn is not handed on; the child is called without an argument.
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterFocusIn();
  LMPageView *pv = pageView();
  plat::View *up = superview();
  // A view that cannot be seen leaves the focus to its page.
  if (isHidden() || !up || !frame().intersects(up->bounds())) return pv && pv->presenterFocusIn();
  std::shared_ptr<LMScrollView> s = scrollView();
  // Already in focus: false tells the caller that nothing changed.
  if (s && s->focusedView().get() == static_cast<plat::View *>(this)) return false;
  const bool zoomed = zoomToFit(true);
  if (pv) pv->maskObject(shared_from_this());
  dehighlight();
  // Steps to the first kid unless the group is being walked already. presenterFocusStepOut passes
  // false because it selects the kid itself.
  if (stepIn && !presenterIsIn() && !kidsOf(annotation_).empty()) presenterNext();
  return zoomed;
}

bool LMAnnotationView::presenterFocusOut() {
  LMPageView *pv = pageView();
  plat::View *up = superview();
  if (isHidden() || !up || !frame().intersects(up->bounds())) return pv && pv->presenterFocusOut();
  // The chosen child is forgotten first, and its own focus-out gives the answer.
  if (std::shared_ptr<LMView> cur = currentObjectView()) {
    LMViewPresenter *p = lmview::presenterOf(cur);
    if (p) p->dehighlight();
    setCurrentObjectView(nullptr);
    return p && p->presenterFocusOut();
  }
  std::shared_ptr<LMScrollView> s = scrollView();
  if (!s) return false;
  if (plat::View *group = pv ? pv->superview() : nullptr) {
    // Set before zoomToFit, so that the zoom out runs with this page's group as the current one.
    s->setCurrentPageGroupView(std::dynamic_pointer_cast<LMPageGroupView>(group->shared_from_this()));
  }
  const bool answer = s->zoomToFit(false);
  if (pv) pv->unmaskObject();
  return answer;
}

bool LMAnnotationView::presenterFocusStepOut() {
  if (LMViewPresenter *cur = lmview::presenterOf(currentObjectView())) return cur->presenterFocusStepOut();
  std::shared_ptr<LMAnnotationView> pv = parentView();
  std::shared_ptr<LMScrollView> s = scrollView();
  // A top-level object steps out to the whole and then stays selected there.
  if (!pv) {
    if (!presenterFocusOut()) return false;
    presenterSelect(self());
    return true;
  }
  pv->setCurrentObjectView(nullptr);
  dehighlight();
  if (!s) return false;
  std::shared_ptr<plat::View> focused = s->focusedView();
  // The focus is at page level although the object lies in a group: after focusing out, the old
  // selection is cleared and the parent group is selected.
  if (focused && depthOfView(focused.get()) == 1) {
    if (!s->presenterFocusOut()) return false;
    s->clearObject();
    s->presenterSelect(pv);
    return true;
  }
  // This object is in focus, so its parent takes the focus and the object is selected inside it.
  // The focused view is read again because the zoom has changed it.
  if (focused.get() == static_cast<plat::View *>(this)) {
    if (!pv->presenterFocusIn(false)) return false;
    auto now = std::dynamic_pointer_cast<LMAnnotationView>(s->focusedView());
    if (!now) return false;
    now->presenterSelect(self());
    return true;
  }
  // Otherwise the focus goes up to the grandparent. With the parent group in focus and this view
  // chosen in it, the grandparent is focused and the parent group becomes its selected object.
  std::shared_ptr<LMAnnotationView> gv = pv->parentView();
  if (!gv) return false;
  gv->setCurrentObjectView(nullptr);
  if (!gv->presenterFocusIn(false)) return false;
  auto now = std::dynamic_pointer_cast<LMAnnotationView>(s->focusedView());
  if (!now) return false;
  now->presenterSelect(std::dynamic_pointer_cast<LMView>(focused));
  return true;
}

bool LMAnnotationView::presenterEscape() {
  std::shared_ptr<LMView> cur = currentObjectView();
  LMViewPresenter *p = lmview::presenterOf(cur);
  if (!cur || !p) return false;
  // The innermost level answers first, so one escape undoes one level.
  if (p->presenterIsIn() && p->presenterEscape()) return true;
  // A playing child is stopped and stays chosen; it takes another escape to let go of it.
  if (p->isPresenterPlaying()) {
    p->presenterStop();
  } else {
    p->dehighlight();
    setCurrentObjectView(nullptr);
  }
  return true;
}

//----- the now-playing box

void LMAnnotationView::dropPlayBoxRetry() {
  // Without a waiting retry the loading counter must not be lowered, since nothing raised it.
  if (!playBoxRetry_) return;
  // Letting go of the token makes the queued block return early, so the counter is lowered here
  // instead.
  playBoxRetry_.reset();
  if (std::shared_ptr<LMDocument> d = playBoxRetryDoc_.lock()) d->endLoading();
  playBoxRetryDoc_.reset();
}

void LMAnnotationView::playSelectBox() {
  std::shared_ptr<LMPageConfig> c = configOrDefault();
  if (!c->audioPlayBoxEnable() || !isInteraction()) return;
  const double scale = presenterScale();
  plat::View *up = superview();
  // Without a superview the rectangle is NaN and fails the test below. Past that test, up is
  // therefore never null.
  const plat::Rect r = up ? convertRectToView(bounds(), up) : plat::Rect{NAN, NAN, 0, 0};
  if (!r.isFinite()) {
    // Not laid out yet: once more in 50 ms, one retry at a time, inside the
    // loading counter so that closing waits for it.
    std::shared_ptr<LMDocument> d = document();
    if (playBoxRetry_ || !d || d->closing()) return;
    // Matched by one endLoading, either at the end of the block or in dropPlayBoxRetry.
    d->startLoading();
    // The number is not used; what counts is whether this pointer is still alive when the block
    // runs.
    playBoxRetry_ = std::make_shared<int>(0);
    playBoxRetryDoc_ = d;
    std::weak_ptr<int> token = playBoxRetry_;
    std::weak_ptr<LMAnnotationView> weak = self();
    std::weak_ptr<LMDocument> weakDoc = d;
    plat::Dispatch::main()->asyncAfter(0.05, [weak, token, weakDoc] {
      std::shared_ptr<LMAnnotationView> v = weak.lock();
      if (token.expired()) return; // dropped: the counter was lowered then
      if (!v) {
        if (auto doc = weakDoc.lock()) doc->endLoading();
        return;
      }
      // Reset before the new attempt; otherwise the check for a waiting retry would keep it from
      // queueing another.
      v->playBoxRetry_.reset();
      v->playBoxRetryDoc_.reset();
      std::shared_ptr<LMDocument> doc = weakDoc.lock();
      if (doc && !doc->closing()) v->playSelectBox();
      // Lowered after the attempt, which may have raised the counter for a further retry: it goes
      // from 1 to 2 and back to 1, without touching 0 in between.
      if (doc) doc->endLoading();
    });
    return;
  }
  // The cover is made once, as large as the superview, and takes no touches, so those reach the
  // views beneath it.
  if (!playSelectView_) {
    playSelectView_ = std::make_shared<UIView>(up->bounds());
    playSelectView_->setUserInteractionEnabled(false);
    up->addSubview(playSelectView_);
  }
  // A configured width of 4 at scale 0.5 gives 2, which serves as the border of a new layer and as
  // the amount by which the frame grows.
  const double b = c->presenterBorderWidth() * scale;
  lmannotview::showPresenterBox(playSelectLayer_, *playSelectView_->layer(), *c, b, r);
}

// A waiting retry is dropped first, even when no box is up, or it would bring the box back later.
// The layer goes with its host view, so the next playSelectBox builds both anew with the width of
// that moment.
void LMAnnotationView::playSelectBoxClear() {
  dropPlayBoxRetry();
  if (!playSelectView_) return;
  playSelectView_->removeFromSuperview();
  playSelectView_.reset();
  playSelectLayer_.reset();
}
