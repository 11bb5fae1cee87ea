// The markup decorator's user input: the free-text editor and its commit,
// the pen preview of an ink annotation, and the commit of a gesture.
#include <cmath>
#include <limits>

#include "Lib/Control/Decorator/LMDecoratorInternal.h"
#include "Lib/Control/Decorator/LMMarkupDecorator.h"
#include "Lib/Control/Decorator/TrackerView.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/Annotation/LMInputControlView.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/LMAnnotationView.h"
#include "platform/base/Log.h"
#include "platform/base/Performer.h"
#include "platform/base/Text.h"
#include "platform/layer/ShapeLayer.h"

namespace {

const char *const markupInputTextSelector = "_inputText";
const char *const markupInputTextAtSelector = "_inputText:";

// An empty set of lists passes, since it holds no bad point. finished() asks this before anything
// is stored.
bool markupPointsFinite(const LMMarkupDecorator::PathList &lists) {
  for (const std::vector<plat::Point> &list : lists)
    for (const plat::Point &p : list)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

} // namespace

//----- requests

void LMMarkupDecorator::inputText() {
  // Cancelling before asking again means that repeated calls within the delay open the editor
  // once. The block holds a weak pointer and does nothing if the decorator has gone by then.
  plat::Performer &performer = plat::Performer::shared();
  performer.cancel(this, markupInputTextSelector, {});
  std::weak_ptr<LMDecorator> weak = weak_from_this();
  performer.perform(me(), markupInputTextSelector, {}, inputTextDelay, [weak] {
    if (auto self = std::static_pointer_cast<LMMarkupDecorator>(weak.lock())) self->inputTextNow();
  });
}

void LMMarkupDecorator::inputText(plat::Point p) {
  plat::Performer &performer = plat::Performer::shared();
  // A pending request without a point is dropped in favour of this one, which carries a position
  // of its own.
  performer.cancel(this, markupInputTextSelector, {});
  std::weak_ptr<LMDecorator> weak = weak_from_this();
  performer.perform(me(), markupInputTextAtSelector, {}, inputTextDelay, [weak, p] {
    if (auto self = std::static_pointer_cast<LMMarkupDecorator>(weak.lock())) self->inputTextAt(p);
  });
}

void LMMarkupDecorator::inputTextNow() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v) return;
  plat::View *page = v->superview();
  const plat::Rect pageBounds = page ? page->bounds() : plat::Rect{};
  if (a->typeWriter()) {
    // The origin has to be read before the view is stretched over the page, because the stretch
    // overwrites it. inputTextAt() then cuts the page-sized bounds down to what lies right of and
    // below this point.
    const plat::Point p = v->frame().origin;
    v->setFrame(pageBounds);
    inputTextAt(p);
    return;
  }
  const plat::Point p = v->convertPointToView(v->bounds().origin, page);
  // A view that has no frame yet takes the page's, so the editor does not open with zero size.
  if (v->frame() == plat::Rect{}) v->setFrame(pageBounds);
  inputTextAt(p);
}

void LMMarkupDecorator::inputTextAt(plat::Point p) {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v || a->kind() != LMAnnotKind::FreeText) return;
  // Free text that is not a typewriter already has a box, so the point is not used and the editor
  // fills the view's bounds.
  if (!a->typeWriter()) {
    inputFreeText();
    return;
  }
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // An editor that still exists is used again: it is only shown and focused, and the view keeps
  // its frame.
  if (!textField()) {
    // The flag keeps the observer from being added twice when a later editor is opened.
    if (!observingEditorEnds_) {
      // "PageViewOneTap" is observed from the start; a touch that ends on
      // another annotation ends typing too.
      observe(lmnote::kAnnotationTouchUp, &LMMarkupDecorator::annotationTouchUp);
      observingEditorEnds_ = true;
    }
    const plat::Rect b = v->bounds();
    // The box runs from p to the far corner. With bounds of 600 by 800 and p = (40, 30) it
    // measures 560 by 770. The editor lies inside the view, so its own frame starts at 0, 0.
    const plat::Size size{b.size.width - p.x, b.size.height - p.y};
    v->setFrame({p.x, p.y, size.width, size.height});
    openEditor({0, 0, size.width, size.height});
  }
  std::shared_ptr<UITextView> e = textField();
  if (!e) return;
  if (std::shared_ptr<LMLabel> label = v->label()) label->setHidden(true);
  e->setHidden(false);
  e->becomeFirstResponder();
}

void LMMarkupDecorator::inputFreeText() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v || a->kind() != LMAnnotKind::FreeText) return;
  if (!textField()) openEditor(v->bounds());
  std::shared_ptr<UITextView> e = textField();
  if (!e) return;
  if (std::shared_ptr<LMLabel> label = v->label()) label->setHidden(true);
  e->setHidden(false);
  e->becomeFirstResponder();
}

void LMMarkupDecorator::openEditor(const plat::Rect &frame) {
  // Needs both an annotation and a view; inputTextAt() and inputFreeText() check them before
  // calling.
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  auto e = UITextView::create(frame);
  v->addSubview(e);
  // Same scaling as for the measure label: the size is divided by the zoom, and a result that is
  // negative or no number becomes 0.
  double fs = v->fontSize(std::nullopt) / sourceZoom();
  if (!std::isfinite(fs) || fs < 0) fs = 0;
  e->setFont(plat::Font::systemFont(fs));
  e->setTextColor(v->fontColor());
  e->setTextAlignment(a->getQuadding());
  e->setAlignment(lmcontroldecor::alignmentOfQuadding(a->getQuadding()));
  e->setAutocorrectionType(1);
  // The delegate is weak, so the editor does not keep the decorator alive. Through it the editor
  // reaches the text methods below.
  e->setDelegate(std::weak_ptr<UITextViewDelegate>(me()));
  e->setText(a->getContents());
  e->setBackgroundColor(plat::Color::clear());
  inputControll_ = LMInputControlView::initWithActiveView(v, e);
  // The text reaches a quarter of the font size beyond the sides.
  e->setTextContainerInset({-0.25 * fs, 0});
  // The attributes are read, changed and written back so that the others survive. Equal minimum
  // and maximum fix the line height: size 16 gives lines of 20.
  plat::TextAttributes typing = e->typingAttributes();
  plat::ParagraphStyle style = typing.paragraphStyle.value_or(plat::ParagraphStyle{});
  style.minimumLineHeight = 1.25 * fs;
  style.maximumLineHeight = 1.25 * fs;
  typing.paragraphStyle = style;
  e->setTypingAttributes(typing);
  editor_ = e;
  textField_ = e;
}

//----- editing

bool LMMarkupDecorator::textShouldBeginEditing(UITextView &editor) {
  std::shared_ptr<LMAnnotation> a = annotation();
  // The text is loaded afresh whenever editing begins, so an editor used again shows what the
  // annotation holds now. The label is emptied to keep the old text from showing underneath.
  editor.setText(a ? a->getContents() : std::nullopt);
  if (std::shared_ptr<LMAnnotationView> v = view())
    if (std::shared_ptr<LMLabel> label = v->label()) label->setText(std::nullopt);
  return true;
}

bool LMMarkupDecorator::textViewShouldChangeTextInRangeReplacementString(UITextView &, plat::TextRange,
                                                                         const std::string &replacement) {
  // The replacement is taken or refused as a whole, so one pictograph in a pasted sentence rejects
  // all of it. A deletion has an empty replacement and passes.
  return !plat::text::containsExtendedPictographic(replacement);
}

void LMMarkupDecorator::textDidEndEditing(UITextView &e) {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v) return;
  const plat::Rect ef = e.frame();
  // The width is fixed and the height left open, so the box takes the height of its text: an
  // editor 200 wide and 50 high whose text needs 80 gives 200 by 80. It is then converted to page
  // coordinates, in which the bounds are kept.
  const plat::Size fits = e.sizeThatFits({ef.size.width, std::numeric_limits<float>::max()});
  plat::Rect r = v->convertRectToView({ef.origin.x, ef.origin.y, ef.size.width, fits.height}, v->superview());
  r = r.standardized();
  // Text and box are changed between one begin and end pair, so both belong to the same update.
  a->updateBegin();
  a->updateContents(e.getText());
  // A box that is no number would reach the file: the text alone is kept.
  if (r.isFinite()) {
    a->updateBounds(r);
  } else {
    plat::log::printf(plat::LogLevel::Error, "free text box is not a number; bounds kept");
  }
  a->updateEnd();
  // The frame comes from the annotation, not from r, so after a rejected box the view returns to
  // the bounds that were kept.
  v->setFrame(a->getBounds());
  // The editor is hidden before the redraw because drawInContext() skips the text while the editor
  // is visible.
  e.setHidden(true);
  v->redraw();
}

//----- pen preview

bool LMMarkupDecorator::displayStrokeBegin() {
  // Starts the preview and returns false for a kind other than ink or while a stroke is already
  // running. On success displayStrokeEnd() or displayStrokeCancel's counterpart here,
  // displayStokeCancel(), must follow to give the view its interaction back.
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v || a->kind() != LMAnnotKind::Ink || displayStroking_) return false;
  v->postDeselect();
  displayStroking_ = true;
  backupUserInteractionEnabled_ = v->isUserInteractionEnabled();
  v->setUserInteractionEnabled(false);
  strokePosIndex_ = 0;
  std::optional<LMAnnotation::PathList> lists = a->pathList();
  // An empty list at the end is taken out, so the list pushed by displayStrokeEnd() takes its
  // place instead of following it.
  if (lists && !lists->empty() && lists->back().empty()) {
    strokePoints_ = lists->back();
    lists->pop_back();
    a->setPathList(std::move(lists));
  } else {
    strokePoints_.clear();
  }
  strokePath_ = UIBezierPath{};
  // An existing path is kept, so the new stroke is drawn on top of the earlier ones.
  if (!path_) path_ = UIBezierPath{};
  return true;
}

void LMMarkupDecorator::displayStrokeAddPoint(plat::Point q) {
  if (!displayStroking_ || !strokePath_) return;
  // A point that is no number would reach the stored lists.
  if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
  // Points beyond the limit are dropped before the window moves on, so the stored list stays
  // within the length that is accepted when it is read back.
  if (strokePoints_.size() >= maxListPoints) return;
  strokePoints_.push_back(q);
  // The index names the next free slot. The first three points draw nothing and the fourth
  // completes a curve; the index is then 2, so the sixth completes the next. This is the scheme of
  // drawMappedList(), which makes the preview match the path rebuilt later.
  int i = strokePosIndex_;
  if (i <= 0 || i > 3) {
    strokePos_[0] = q;
    i = 0;
  } else {
    strokePos_[i] = q;
    if (i == 3) {
      const plat::Point s0 = strokePos_[0], s1 = strokePos_[1], s3 = strokePos_[3];
      const plat::Point s2{(s1.x + s3.x) / 2, (s1.y + s3.y) / 2};
      // The curve goes into the whole display path and into the path of this stroke, which
      // displayStrokeEnd() later adds to strokes_.
      for (UIBezierPath *p : {&*path_, &*strokePath_}) {
        p->moveTo(s0);
        p->quadTo(s2, s1);
      }
      strokePos_[2] = s2;
      strokePos_[0] = s2;
      strokePos_[1] = s3;
      i = 1;
    }
  }
  // The layer gets the path directly, so the stroke shows without waiting for a redraw.
  if (layer_) layer_->setPath(*path_);
  strokePosIndex_ = i + 1;
}

void LMMarkupDecorator::displayStrokeEnd() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || a->kind() != LMAnnotKind::Ink) return;
  // The saved value is meaningful only while a stroke is running, hence the test.
  if (displayStroking_ && v) v->setUserInteractionEnabled(backupUserInteractionEnabled_);
  displayStroking_ = false;
  // Without a stroke path there is nothing to store, as when the stroke was cancelled or already
  // ended.
  if (!strokePath_) return;
  if (!path_) path_ = UIBezierPath{};
  if (!strokePoints_.empty()) {
    // Up to three points have produced no curve and so no starting point, which the closing line
    // needs.
    if (strokePoints_.size() <= 3) {
      path_->moveTo(strokePoints_.front());
      strokePath_->moveTo(strokePoints_.front());
    }
    path_->lineTo(strokePoints_.back());
    strokePath_->lineTo(strokePoints_.back());
  }
  LMAnnotation::PathList lists = a->pathList().value_or(LMAnnotation::PathList{});
  // A stroke without points is stored as an empty list, which initialPath() skips and the next
  // displayStrokeBegin() takes out again.
  lists.push_back(std::move(strokePoints_));
  a->setPathList(std::move(lists));
  strokes_.push_back(std::move(*strokePath_));
  // The moved-from vector is cleared explicitly to give it a known state.
  strokePoints_.clear();
  strokePath_.reset();
  if (layer_) layer_->setPath(*path_);
}

void LMMarkupDecorator::displayStokeCancel() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || a->kind() != LMAnnotKind::Ink) return;
  if (displayStroking_ && v) v->setUserInteractionEnabled(backupUserInteractionEnabled_);
  displayStroking_ = false;
  // Drops the collected points without storing them; the annotation's lists stay as
  // displayStrokeBegin() left them.
  strokePoints_.clear();
  strokePath_.reset();
  strokePosIndex_ = 0;
}

//----- commit of a gesture

void LMMarkupDecorator::finished() {
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!a || !v) return;
  // A frame dragged past its opposite edge is stored the right way round.
  const plat::Rect frame = v->frame().standardized();
  // One bad coordinate discards the whole edit, so the stored lists stay as they were.
  if (paths_ && !markupPointsFinite(*paths_)) {
    plat::log::printf(plat::LogLevel::Error, "edited points of annotation %d are not numbers; not saved", a->refNo());
    paths_.reset();
  } else if (paths_) {
    // The old lists must be recorded first, because afterwards pathList() would return the new
    // ones.
    a->setOldPathList(a->pathList());
    a->setPathList(*paths_);
    if (a->isInstant() && frame.isFinite()) a->setBounds(frame);
    a->syncPathList();
    paths_.reset();
  } else if (frame.isFinite()) {
    a->setOldBounds(a->getBounds());
    a->setBounds(frame);
    a->syncBounds();
  }
  // Rebuilding from the stored data makes the display agree with what was saved, also after a
  // rejected edit. It has to come before the tracker is handed path_.
  initialPath();
  v->postDeselect();
  std::shared_ptr<TrackerView> t = trackerView();
  if (t) t->drawPath(path_.value_or(UIBezierPath{}), startPt_);
  if (t && (t->isMoveAble() || t->isResizeAble())) {
    if (std::shared_ptr<LMDocument> d = lmcontroldecor::markupDocument(*this))
      plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kIntersectionRedraw), a);
  }
}
