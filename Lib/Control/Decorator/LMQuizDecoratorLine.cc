// The quiz decorator's line matching: the answer of a line-matching item
// is dragged from its widget to one of the option destinations, and three
// line layers show the current answer, the correct one after grading and
// the drag under way. The layers are drawn at sourceZoom times their size
// and shrunk back, so their lines stay sharp.
#include <exception>

#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Path.h"
#include "platform/layer/ShapeLayer.h"

namespace {

plat::Rect lineScaled(const plat::Rect &r, double z) {
  return {r.origin.x * z, r.origin.y * z, r.size.width * z, r.size.height * z};
}

// Destinations ringed during a drag, at most: a layer each, and no page
// shows more to choose from; a hostile field may name 100 000.
constexpr std::size_t maxDragRings = 1024;

double lineZoom(const std::shared_ptr<LMDocument> &d) {
  // The zoom is used as a divisor in drawLine, so zero, a negative number, NaN or infinity is
  // replaced by 1.
  const double z = d ? d->sourceZoom() : 1.0;
  return z > 0 && std::isfinite(z) ? z : 1.0;
}

} // namespace

plat::Point LMQuizDecorator::getCenter() const {
  std::shared_ptr<LMAnnotationView> v = view();
  return v ? v->frame().centre() : plat::Point{};
}

void LMQuizDecorator::postSelection(const char *name) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d) return;
  // The name goes through the document's postName, and the decorator itself is the notification's
  // object. Without a document nothing is posted.
  plat::NotificationCenter::defaultCenter().post(d->postName(name), shared_from_this());
}

void LMQuizDecorator::touchesBegan(const UITouchSet &, const plat::Event *) {
  if (!isDragAble_) return;
  touchesBegan_ = true;
  // This creates dragPathLayer_, which touchesMoved needs. When line drawing is off no layer is
  // made and moves draw nothing, but a drop still chooses an option.
  drawLineDragLayer();
  startPoint_ = getCenter();
  postSelectionBegin(doc());
}

void LMQuizDecorator::touchesMoved(const UITouchSet &touches, const plat::Event *) {
  if (!isDragAble_ || !touchesBegan_ || touches.empty() || !touches.front()) return;
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v || !dragPathLayer_) return;
  const double z = lineZoom(doc());
  const plat::Point at = touches.front()->locationInView(v->superview());
  // The path is built anew on each move: the widget's outline, then one line from the start point
  // to the finger. Points are in the superview's units times the zoom, so at zoom 2 a start of
  // (50, 40) is drawn from (100, 80).
  plat::Path path;
  path.addRoundedRect(lineScaled(v->frame(), z), 1.0, 1.0);
  path.moveTo({startPoint_.x * z, startPoint_.y * z});
  path.lineTo({at.x * z, at.y * z});
  dragPathLayer_->setPath(path);
}

void LMQuizDecorator::endDrag() {
  if (dragPathLayer_) {
    dragPathLayer_->removeFromSuperlayer();
    dragPathLayer_.reset();
  }
  postSelection(lmnote::kSelectionEnd);
}

void LMQuizDecorator::touchesEnded(const UITouchSet &touches, const plat::Event *) {
  // Read before the flag is cleared, because endDrag must still run for this touch after the drop
  // has been handled.
  const bool dragging = touchesBegan_;
  touchesBegan_ = false;
  if (!isDragAble_) return;
  std::shared_ptr<LMAnnotationView> v = view();
  std::shared_ptr<LMForm> f = form();
  if (v && f && !touches.empty() && touches.front()) {
    const plat::Point at = touches.front()->locationInView(v->superview());
    const std::vector<plat::Rect> dests = f->lineDestsDisplay().value_or(std::vector<plat::Rect>{});
    const std::vector<LMForm::Option> options = f->options();
    // The first destination under the finger: the lower option wins an overlap.
    for (std::size_t i = 0; i < dests.size() && i < options.size(); ++i) {
      if (!dests[i].contains(at)) continue;
      if (f->value() != options[i].value) {
        f->updateValue(options[i].value);
        drawLineDisplayLayer();
      }
      break;
    }
  }
  if (dragging || dragPathLayer_) endDrag();
}

void LMQuizDecorator::touchesCancelled(const UITouchSet &, const plat::Event *) {
  // A cancelled drag ends as a drop that missed: the scroll view gets its
  // "SelectionEnd" back and the drag drawing goes.
  const bool dragging = touchesBegan_;
  touchesBegan_ = false;
  if (isDragAble_ && dragging) endDrag();
}

void LMQuizDecorator::clearLine() {
  // The drag layer is left out here, since endDrag owns its removal. Resetting displayView_ makes
  // the next drawLine create a new one.
  if (displayView_) displayView_->removeFromSuperview();
  if (markPathLayer_) markPathLayer_->removeFromSuperlayer();
  if (displayPathLayer_) displayPathLayer_->removeFromSuperlayer();
  displayView_.reset();
  markPathLayer_.reset();
  displayPathLayer_.reset();
}

void LMQuizDecorator::drawLine(int mode) {
  if (!isLineDrawAble_) return;
  std::shared_ptr<LMAnnotationView> v = view();
  if (!v || !v->superview()) return;
  try {
    if (!displayView_) {
      plat::View *page = v->superview();
      // The view covers the whole page, expressed in the widget view's coordinates, so that lines
      // can run beyond the widget. It takes no touches, or it would cover the page's other
      // widgets.
      displayView_ = UIView::create(v->convertRectFromView(page->bounds(), page));
      displayView_->setUserInteractionEnabled(false);
      v->addSubview(displayView_);
    }
    const double z = lineZoom(doc());
    const plat::Rect source = lineScaled(v->frame(), z);
    std::shared_ptr<plat::ShapeLayer> *slot = nullptr;
    plat::Color colour = plat::Color::black();
    // -1 means no line to draw. A mark without a drawing record, or a display without a selected
    // option, therefore replaces the old layer with an empty one, which removes the old line.
    int index = -1;
    std::shared_ptr<LMAnnotation> a = annotation();
    std::shared_ptr<LMForm> f = form();
    switch (mode) {
    case lineDisplay:
      slot = &displayPathLayer_;
      if (a && a->borderColor()) colour = *a->borderColor();
      index = f ? f->getSelectedOptionIndex() : -1;
      break;
    case lineMark:
      slot = &markPathLayer_;
      if (std::shared_ptr<LMQuizDrawingInfo> info = v->additionalDrawingInfo()) {
        if (info->color()) colour = *info->color();
        index = info->index();
      }
      break;
    case lineDrag:
      slot = &dragPathLayer_;
      colour = plat::Color::rgb(0, 0, 1, 0.7);
      break;
    default: return;
    }
    if (*slot) (*slot)->removeFromSuperlayer();
    *slot = plat::ShapeLayer::create();
    plat::ShapeLayer &layer = **slot;
    const plat::Rect b = v->bounds();
    const plat::Size size{b.size.width * z, b.size.height * z};
    const double s = b.size.width > 0 ? size.width / b.size.width : z;
    // The offset makes up for scaling about the layer's centre. With a widget 100 wide and zoom 2,
    // the layer is 200 wide and starts at -50; its centre is at 50, and shrunk by half it covers 0
    // to 100, exactly the widget.
    layer.setFrame({(size.width / s - size.width) / 2, (size.height / s - size.height) / 2, size.width, size.height});
    layer.setTransform(plat::AffineTransform::scaling(1 / s, 1 / s));
    displayView_->layer()->addSublayer(*slot);
    const double width = 3 / z;
    layer.setLineWidth(width);
    const std::vector<plat::Rect> dests =
        a ? a->lineDests().value_or(std::vector<plat::Rect>{}) : std::vector<plat::Rect>{};
    if (index >= 0) {
      layer.setStrokeColor(colour);
      layer.setFillColor(plat::Color::clear());
      // An option index without a destination leaves the layer in place with no path.
      if (static_cast<std::size_t>(index) < dests.size()) {
        plat::Path path;
        const plat::Point from = source.centre();
        path.moveTo(from);
        path.lineTo(lineScaled(dests[static_cast<std::size_t>(index)], z).centre());
        layer.setPath(path);
      }
    } else if (mode == lineDrag) {
      layer.setStrokeColor(colour);
      layer.setFillColor(plat::Color::clear());
      // Each ring stands out from its destination on every side. At zoom 2 a destination of 20 by
      // 10 becomes 40 by 20 in the layer, grow is 1, and the ring measures 42 by 22.
      const double grow = 2 / z;
      for (std::size_t i = 0; i < dests.size() && i < maxDragRings; ++i) {
        const plat::Rect r = lineScaled(dests[i], z);
        auto ring = plat::ShapeLayer::create();
        ring->setFrame({r.origin.x - grow, r.origin.y - grow, r.size.width + 2 * grow, r.size.height + 2 * grow});
        ring->setStrokeColor(plat::Color::black());
        ring->setFillColor(plat::Color::clear());
        ring->setLineWidth(width);
        ring->setLineDashPattern({2, 2});
        plat::Path oval;
        // The oval starts at 0, 0 because the ring's frame already carries the position on the
        // page.
        oval.addEllipse({0, 0, r.size.width + 2 * grow, r.size.height + 2 * grow});
        ring->setPath(oval);
        layer.addSublayer(ring);
      }
    }
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "LMQuizDecorator drawLine = %s", e.what());
  }
}
