// The marks drawn over one quiz field after grading: "O" for a right
// answer, "X" for a wrong one, the shape of the correct option, the correct
// answer's text and the line marks of matching answers. The quiz decorator
// makes one per field and grading; the annotation view draws it through
// LMQuizMarkView.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class LMAnnotation;
namespace plat {
class GraphicsContext;
}

// What the marks are drawn through: the annotation view that shows them.
class LMQuizMarkView {
public:
  virtual ~LMQuizMarkView() = default;
  virtual std::shared_ptr<LMAnnotation> annotation() const = 0;
  // drawText:context:withBounds:withColor:withFontName: an empty font name
  // draws upright.
  virtual void drawText(const std::string &text, plat::GraphicsContext &context, plat::Rect bounds,
                        const plat::Color &color, const std::string &fontName) = 0;
  // The line marks of the view's matching answers.
  virtual void drawLineMarkLayer() = 0;
};

class LMQuizDrawingInfo {
public:
  // evaluationMark of the group's result.
  static constexpr unsigned evaluationBetween = 0;
  static constexpr unsigned evaluationNoScore = 1;
  static constexpr unsigned evaluationFullScore = 2;

  // drawInContext:bounds:annotationView: the marks in the view's bounds,
  // the context flipped upright for the text and restored afterwards.
  void drawInContextBoundsAnnotationView(plat::GraphicsContext &context, plat::Rect bounds, LMQuizMarkView &view);

  // The answer field's position among its item's answers; -1 for the question's.
  int index() const { return index_; }
  void setIndex(int v) { index_ = v; }
  // A correct answer or the score.
  const std::optional<std::string> &text() const { return text_; }
  void setText(std::optional<std::string> v) { text_ = std::move(v); }
  // The marks' and texts' colour.
  const std::optional<plat::Color> &color() const { return color_; }
  void setColor(std::optional<plat::Color> v) { color_ = std::move(v); }
  bool noItalic() const { return noItalic_; }
  void setNoItalic(bool v) { noItalic_ = v; }
  bool hiddenAnswer() const { return hiddenAnswer_; }
  void setHiddenAnswer(bool v) { hiddenAnswer_ = v; }
  // The user gave an answer here.
  bool hasSelectAnswer() const { return hasSelectAnswer_; }
  void setHasSelectAnswer(bool v) { hasSelectAnswer_ = v; }
  bool isCorrect() const { return correct_; }
  void setCorrect(bool v) { correct_ = v; }
  bool isIncorrct() const { return incorrct_; }
  void setIncorrct(bool v) { incorrct_ = v; }
  // This button is the correct option: its shape is drawn.
  bool isCorrectOption() const { return correctOption_; }
  void setCorrectOption(bool v) { correctOption_ = v; }
  const std::vector<plat::Rect> &lineDests() const { return lineDests_; }
  void setLineDests(std::vector<plat::Rect> v) { lineDests_ = std::move(v); }
  unsigned evaluationMark() const { return evaluationMark_; }
  void setEvaluationMark(unsigned v) { evaluationMark_ = v; }
  bool showCorrectAnswer() const { return showCorrectAnswer_; }
  void setShowCorrectAnswer(bool v) { showCorrectAnswer_ = v; }
  bool autoCheckAnswer() const { return autoCheckAnswer_; }
  void setAutoCheckAnswer(bool v) { autoCheckAnswer_ = v; }
  // No "O" or "X".
  bool hiddenQuestionMark() const { return hiddenQuestionMark_; }
  void setHiddenQuestionMark(bool v) { hiddenQuestionMark_ = v; }

private:
  int index_ = 0;
  std::optional<std::string> text_;
  std::optional<plat::Color> color_;
  bool noItalic_ = false;
  bool hiddenAnswer_ = false;
  bool hasSelectAnswer_ = false;
  bool correct_ = false;
  bool incorrct_ = false;
  bool correctOption_ = false;
  std::vector<plat::Rect> lineDests_;
  unsigned evaluationMark_ = evaluationBetween;
  bool showCorrectAnswer_ = false;
  bool autoCheckAnswer_ = false;
  bool hiddenQuestionMark_ = false;
};
