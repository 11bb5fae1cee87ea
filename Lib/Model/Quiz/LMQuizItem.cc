/*
 * Builds a quiz item from its form fields and answers queries about its chain. A type named by the
 * question wins over one inferred from an answer field, whichever is loaded first.
 */
#include "Lib/Model/Quiz/LMQuizItem.h"

#include "Lib/Model/Form/LMForm.h"

void LMQuizItem::loadQuestion(const std::shared_ptr<LMForm> &form) {
  question_ = form;
  // A null form clears the question but leaves the options, scores and type as they were.
  if (!form) return;
  deductionScore_ = form->getRealValueForKey("ZAZIZEZEZ_DEDUCTION");
  itemScore_ = form->getRealValueForKey("ZAZIZEZEZ_SCORE");
  // No score (or a score of 0) is worth one point.
  if (itemScore_ == 0) itemScore_ = 1;
  optionAnswerIgnoreOrder_ = form->getBooleanValueForKeyDefaultValue("ZAZIZEZEZ_ANSWER_IGNORE_ORDER", false);
  // A missing key turns this on, unlike the member's initial false; showing the correct answer
  // works the same way.
  optionAnswerIgnoreCase_ = form->getBooleanValueForKeyDefaultValue("ZAZIZEZEZ_ANSWER_IGNORE_CASE", true);
  optionShowCorrectAnswer_ = form->getBooleanValueForKeyDefaultValue("ZAZIZEZEZ_SHOW_CORRECT_ANSWER", true);
  optionAutoCheckAnswer_ = form->getBooleanValueForKeyDefaultValue("ZAZIZEZEZ_AUTO_CHECK_ANSWER", false);
  // A missing or unlisted name keeps the current type, so addAnswer can still infer it.
  if (std::optional<std::string> kind = form->getNameValueForKey("ZAZIZEZEZ_TYPE")) {
    if (*kind == "Check") type_ = typeCheck;
    else if (*kind == "MultiText") type_ = typeMultiText;
    else if (*kind == "Line") type_ = typeLine;
    else if (*kind == "SpotDifference") type_ = typeSpotDifference;
  }
}

void LMQuizItem::addAnswer(const std::shared_ptr<LMForm> &form) {
  if (!form) return;
  // After a "Tx" field, a later "Btn" is appended but the type stays text.
  if (type_ == typeUnknown) {
    if (form->type() == "Tx") type_ = typeText;
    else if (form->type() == "Btn") type_ = typeButton;
    else if (form->type() == "Ch") type_ = typeChoice;
  }
  answers_.push_back(form);
}

bool LMQuizItem::hasEmptyAnswer() const {
  for (const std::shared_ptr<LMForm> &a : answers_) {
    if (a && a->value().empty()) return true;
  }
  // An item without answer fields has no empty answer.
  return false;
}

bool LMQuizItem::hasEmptyAllAnswer() const {
  // The walk only goes forward, so called on a middle item it ignores the earlier ones.
  if (!hasEmptyAnswer()) return false;
  // A chain is made in field order, so it cannot loop; the bound only
  // guards against a caller that links items by hand.
  std::shared_ptr<LMQuizItem> next = nextItem();
  for (int steps = 0; next && steps < 100000; ++steps) {
    // One filled item settles it: empty, filled, empty gives false.
    if (!next->hasEmptyAnswer()) return false;
    next = next->nextItem();
  }
  return true;
}

bool LMQuizItem::isQuestion() const {
  if (type_ == typeUnknown || type_ == typeSpotDifference || type_ == typeReserved) return false;
  // The link back is weak, so an item whose predecessor is gone counts as first.
  return !prevItem();
}
