/*
 * Paints one field's grading marks from the flags and texts set beforehand. The "O" or "X" comes
 * first, then either the option's shape or the answer text and line marks, all under one flipped
 * context.
 */
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "platform/graphics/GraphicsContext.h"

void LMQuizDrawingInfo::drawInContextBoundsAnnotationView(plat::GraphicsContext &context, plat::Rect bounds,
                                                          LMQuizMarkView &view) {
  context.saveGState();
  // Shift first, then mirror: with a height of 100, y = 10 lands at 100 - 10 = 90, still inside
  // the view.
  context.translate(0, bounds.size.height);
  context.scale(1, -1);
  const std::shared_ptr<LMAnnotation> annotation = view.annotation();
  const std::shared_ptr<LMForm> form = annotation ? annotation->form() : nullptr;
  const std::shared_ptr<LMQuizItem> item = form ? form->quizItem() : nullptr;
  const bool spots = item && item->type() == LMQuizItem::typeSpotDifference;
  const std::string font = noItalic_ ? std::string() : std::string("italic");
  std::optional<plat::Color> mark = color_;
  // The border colour replaces only the colour of "O" and "X"; the texts below still use color_.
  if (spots && annotation && annotation->borderColor()) mark = annotation->borderColor();

  // While the correct answer is being shown, a field the user left unanswered gets no mark.
  if (!hiddenQuestionMark_ && (!showCorrectAnswer_ || hasSelectAnswer_)) {
    // A translucent colour still gives a solid mark.
    const plat::Color opaque = mark.value_or(plat::Color::black()).withAlpha(1);
    if (correct_) view.drawText("O", context, bounds, opaque, font);
    else if (incorrct_) view.drawText("X", context, bounds, opaque, font);
  }
  // A correct option never reaches the answer branch, even when it has no colour or shape to draw.
  if (correctOption_) {
    if (color_ && annotation) {
      if (std::optional<std::string> shape = annotation->getShapeString())
        view.drawText(*shape, context, bounds, *color_, font);
    }
  } else if (!hiddenAnswer_) {
    if (text_) {
      std::optional<std::string> shown = text_;
      // For spot-the-difference, text_ only decides whether to draw; the words come from the
      // annotation's shape.
      if (spots) shown = annotation ? annotation->getShapeString() : std::nullopt;
      if (shown) view.drawText(*shown, context, bounds, color_.value_or(plat::Color::black()), font);
    }
    if (!lineDests_.empty()) view.drawLineMarkLayer();
  }
  context.restoreGState();
}
