// One quiz: its items by name, the field that shows its score, the field
// whose widgets frame it, and its scoring options (read from the score
// field's "ZAZIZEZEZ_" keys). Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>

class LMForm;
class LMQuizItem;

class LMQuizGroup {
public:
  // initWithName:
  explicit LMQuizGroup(std::string name) : groupName_(std::move(name)) {}

  // How many items are questions.
  int getQuestionItemCount() const;
  // For each widget of the area field, the quiz fields of the page's
  // annotations that meet it: item name -> that field's group (a later
  // field of the same item name replaces an earlier one).
  std::map<std::string, std::shared_ptr<LMQuizGroup>> getAreaGroups() const;

  const std::string &groupName() const { return groupName_; }
  void setGroupName(std::string v) { groupName_ = std::move(v); }
  std::shared_ptr<LMForm> area() const { return area_.lock(); }
  void setArea(const std::shared_ptr<LMForm> &v) { area_ = v; }
  std::map<std::string, std::shared_ptr<LMQuizItem>> &items() { return items_; }
  const std::map<std::string, std::shared_ptr<LMQuizItem>> &items() const { return items_; }
  std::shared_ptr<LMForm> score() const { return score_.lock(); }
  void setScore(const std::shared_ptr<LMForm> &v) { score_ = v; }
  bool isQuestionHasIndependentScore() const { return questionHasIndependentScore_; }
  void setQuestionHasIndependentScore(bool v) { questionHasIndependentScore_ = v; }
  const std::string &format() const { return format_; }
  void setFormat(std::string v) { format_ = std::move(v); }
  double perfectScore() const { return perfectScore_; }
  void setPerfectScore(double v) { perfectScore_ = v; }

private:
  std::string groupName_;
  std::weak_ptr<LMForm> area_;
  std::map<std::string, std::shared_ptr<LMQuizItem>> items_;
  std::weak_ptr<LMForm> score_;
  bool questionHasIndependentScore_ = false;
  std::string format_;
  double perfectScore_ = 0;
};
