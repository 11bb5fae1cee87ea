// One quiz question as the player sees it: its question field, its answer
// fields in scan order, its grading options (read from the question
// field's "ZAZIZEZEZ_" keys) and its result. Items of one
// "ZAZIZEZEZ_GROUP" chain link to each other; the first stands for the
// chain. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

class LMForm;

class LMQuizItem : public std::enable_shared_from_this<LMQuizItem> {
public:
  // type: 0 not known yet; 1 button, 2 text, 3 choice answers (from the
  // first answer field); 4 "Check", 5 "MultiText", 6 "Line", 8
  // "SpotDifference" (from the question's "ZAZIZEZEZ_TYPE").
  static constexpr unsigned typeUnknown = 0;
  static constexpr unsigned typeButton = 1;
  static constexpr unsigned typeText = 2;
  static constexpr unsigned typeChoice = 3;
  static constexpr unsigned typeCheck = 4;
  static constexpr unsigned typeMultiText = 5;
  static constexpr unsigned typeLine = 6;
  static constexpr unsigned typeSpotDifference = 8;
  // No question either, like typeSpotDifference.
  static constexpr unsigned typeReserved = 9;
  // result
  static constexpr unsigned resultCorrect = 0;
  static constexpr unsigned resultWrong = 1;
  static constexpr unsigned resultNotGraded = 2;

  // initWithName:
  explicit LMQuizItem(std::string name) : itemName_(std::move(name)) {}

  // question = the field, then its quiz keys.
  void loadQuestion(const std::shared_ptr<LMForm> &form);
  // The first answer sets an unknown type from its field type; then it is
  // appended.
  void addAnswer(const std::shared_ptr<LMForm> &form);
  bool isMultiAnswers() const { return answers_.size() > 1; }
  // Some answer field has an empty or missing value.
  bool hasEmptyAnswer() const;
  // This item and every later item of its chain have an empty answer.
  bool hasEmptyAllAnswer() const;
  // A known type other than 8 and 9, and the first of its chain.
  bool isQuestion() const;

  const std::string &itemName() const { return itemName_; }
  void setItemName(std::string v) { itemName_ = std::move(v); }
  std::shared_ptr<LMForm> question() const { return question_.lock(); }
  void setQuestion(const std::shared_ptr<LMForm> &v) { question_ = v; }
  const std::vector<std::shared_ptr<LMForm>> &answers() const { return answers_; }
  void setAnswers(std::vector<std::shared_ptr<LMForm>> v) { answers_ = std::move(v); }
  unsigned type() const { return type_; }
  void setType(unsigned v) { type_ = v; }
  bool isOptionAnswerIgnoreOrder() const { return optionAnswerIgnoreOrder_; }
  void setOptionAnswerIgnoreOrder(bool v) { optionAnswerIgnoreOrder_ = v; }
  bool isOptionAnswerIgnoreCase() const { return optionAnswerIgnoreCase_; }
  void setOptionAnswerIgnoreCase(bool v) { optionAnswerIgnoreCase_ = v; }
  bool isOptionShowCorrectAnswer() const { return optionShowCorrectAnswer_; }
  void setOptionShowCorrectAnswer(bool v) { optionShowCorrectAnswer_ = v; }
  bool isOptionAutoCheckAnswer() const { return optionAutoCheckAnswer_; }
  void setOptionAutoCheckAnswer(bool v) { optionAutoCheckAnswer_ = v; }
  double itemScore() const { return itemScore_; }
  void setItemScore(double v) { itemScore_ = v; }
  double deductionScore() const { return deductionScore_; }
  void setDeductionScore(double v) { deductionScore_ = v; }
  unsigned result() const { return result_; }
  void setResult(unsigned v) { result_ = v; }
  const std::string &questionGroupID() const { return questionGroupID_; }
  void setQuestionGroupID(std::string v) { questionGroupID_ = std::move(v); }
  std::shared_ptr<LMQuizItem> prevItem() const { return prevItem_.lock(); }
  void setPrevItem(const std::shared_ptr<LMQuizItem> &v) { prevItem_ = v; }
  std::shared_ptr<LMQuizItem> nextItem() const { return nextItem_.lock(); }
  void setNextItem(const std::shared_ptr<LMQuizItem> &v) { nextItem_ = v; }

private:
  std::string itemName_;
  // The document owns its fields; the item only points at the question.
  std::weak_ptr<LMForm> question_;
  std::vector<std::shared_ptr<LMForm>> answers_;
  unsigned type_ = typeUnknown;
  bool optionAnswerIgnoreOrder_ = false;
  bool optionAnswerIgnoreCase_ = false;
  bool optionShowCorrectAnswer_ = false;
  bool optionAutoCheckAnswer_ = false;
  double itemScore_ = 0;
  double deductionScore_ = 0;
  unsigned result_ = resultNotGraded;
  std::string questionGroupID_;
  std::weak_ptr<LMQuizItem> prevItem_;
  std::weak_ptr<LMQuizItem> nextItem_;
};
