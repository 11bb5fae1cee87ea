// The behaviour of a quiz widget: grades an item's answers against its
// answer key (the export value of the question's first widget, parts
// separated by "^"), hangs marks on the question and answer widgets'
// views, totals a group's score into its score field, and lets the answer
// of a line-matching item be dragged to its destination. A tap that is no
// quiz action operates the widget as a form field.
//
// Grading writes what it decides into the document through the model (the
// score field's text), so a graded and saved quiz reads back as shown.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMFormDecorator.h"

class LMQuizGroup;
class LMQuizItem;
class UIView;
namespace plat {
class ShapeLayer;
}

class LMQuizDecorator : public LMFormDecorator {
public:
  using Widgets = std::vector<std::shared_ptr<LMAnnotation>>;
  using Fields = std::vector<std::shared_ptr<LMForm>>;
  // drawLine: modes.
  static constexpr int lineDisplay = 0;
  static constexpr int lineMark = 1;
  static constexpr int lineDrag = 2;

  LMQuizDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                  const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc);
  ~LMQuizDecorator() override;

  bool popupAble() override { return false; }
  void popup() override {}
  void playWithTouchPoint(plat::Point p) override;
  void operation() override;
  void operationWithTouchPoint(plat::Point p) override;
  bool dragAble() override { return isDragAble_; }
  void initialState() override;
  void openState() override;
  void drawTextInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) override;

  //----- grading one item and its chain
  void markGradeGuestionGroupWithItem(const std::shared_ptr<LMQuizItem> &item);
  bool isCorrect(const std::shared_ptr<LMQuizItem> &item) { return isCorrectSetAnswer(item, false); }
  // _isCorrect:setAnswer: one item; with setAnswer the correct answers go
  // into empty fields.
  bool isItemCorrect(const std::shared_ptr<LMQuizItem> &item, bool setAnswer);
  // The item and every following item of its chain.
  bool isCorrectSetAnswer(const std::shared_ptr<LMQuizItem> &item, bool setAnswer);
  Widgets markGradeWithItem(const std::shared_ptr<LMQuizItem> &item, const std::shared_ptr<LMForm> &answer = nullptr);
  Widgets unmarkGradeWithItem(const std::shared_ptr<LMQuizItem> &item);
  Widgets getCorrectForSingleRadioQuiz(const std::shared_ptr<LMQuizItem> &item);
  Widgets getCorrectForMultiCheckQuiz(const std::shared_ptr<LMQuizItem> &item);
  std::string getQuizCorrectAnswerInfo(const std::shared_ptr<LMQuizItem> &item);

  //----- groups
  std::shared_ptr<LMQuizGroup> instantLookupQuizGroup(const std::string &groupName, const Fields &fields);
  Widgets markGradeWithGroup(const std::shared_ptr<LMQuizGroup> &group);
  Widgets unmarkGradeWithGroup(const std::shared_ptr<LMQuizGroup> &group);
  Widgets instantMarkGrade(const std::string &groupName, const Fields &fields);
  Widgets instantUnmarkGradeGroupName(const std::string &groupName, const Fields &fields);
  virtual void clearArea() {}
  virtual void updateAreaAnimation() {}
  // The score text of a scoring format: "<P>", "<S>", "<SC>", "<SW>", "<R>"
  // (as integers), "<C>", "<W>" and "<T>" replaced; the rest, "%" included,
  // stays as it is.
  static std::string scoreText(const std::string &format, double perfect, double score, double total, double deduction,
                               double rate, int correct, int wrong, int count);

  //----- line matching
  plat::Point getCenter() const;
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;
  void drawLineMarkLayer() override { drawLine(lineMark); }
  void drawLineDisplayLayer() { drawLine(lineDisplay); }
  void drawLineDragLayer() { drawLine(lineDrag); }
  void drawLine(int mode);
  void clearLine() override;
  void setNeedsDisplayForLine() { drawLineDisplayLayer(); }

  //----- properties
  bool oneSelectMarkgrade() const { return oneSelectMarkgrade_; }
  void setOneSelectMarkgrade(bool v) { oneSelectMarkgrade_ = v; }
  bool QUIZ_SHOW_ANSWER_FOR_ONLY_INCORRECT() const { return showAnswerForOnlyIncorrect_; }
  void setQUIZ_SHOW_ANSWER_FOR_ONLY_INCORRECT(bool v) { showAnswerForOnlyIncorrect_ = v; }
  bool USE_RESULT_MODE() const { return useResultMode_; }
  void setUSE_RESULT_MODE(bool v) { useResultMode_ = v; }
  bool isDragAble() const { return isDragAble_; }
  void setIsDragAble(bool v) { isDragAble_ = v; }
  bool isLineDrawAble() const { return isLineDrawAble_; }
  void setIsLineDrawAble(bool v) { isLineDrawAble_ = v; }
  bool touchesBeganFlag() const { return touchesBegan_; }
  std::shared_ptr<plat::ShapeLayer> dragPathLayer() const { return dragPathLayer_; }
  std::shared_ptr<plat::ShapeLayer> markPathLayer() const { return markPathLayer_; }
  std::shared_ptr<plat::ShapeLayer> displayPathLayer() const { return displayPathLayer_; }
  std::shared_ptr<UIView> displayView() const { return displayView_; }
  plat::Point startPoint() const { return startPoint_; }

  // After construction (LMDecorator::make): a line-matching answer's line
  // set up.
  void didInit() override;

private:
  void grade(const std::shared_ptr<LMQuizItem> &item);
  void clearWidgets(const Widgets &widgets);
  void postSelection(const char *name);
  // Ends a drag: the drag layer goes and "SelectionEnd" is posted, whether
  // the drop chose an option or not.
  void endDrag();

  bool touchesBegan_ = false;
  bool oneSelectMarkgrade_ = false;
  bool showAnswerForOnlyIncorrect_ = false;
  bool useResultMode_ = false;
  bool isDragAble_ = false;
  bool isLineDrawAble_ = false;
  std::shared_ptr<plat::ShapeLayer> dragPathLayer_, markPathLayer_, displayPathLayer_;
  std::shared_ptr<UIView> displayView_;
  plat::Point startPoint_;
};
