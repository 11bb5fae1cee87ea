/*
 * Answers questions about a whole quiz from its items and from the page fields that its area
 * field's widgets meet.
 */
#include "Lib/Model/Quiz/LMQuizGroup.h"

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Quiz/LMQuizItem.h"

int LMQuizGroup::getQuestionItemCount() const {
  int n = 0;
  for (const auto &[name, item] : items_) {
    // Only the head of a chain counts, so three linked items add one.
    if (item && item->isQuestion()) ++n;
  }
  return n;
}

std::map<std::string, std::shared_ptr<LMQuizGroup>> LMQuizGroup::getAreaGroups() const {
  std::map<std::string, std::shared_ptr<LMQuizGroup>> groups;
  // The area is held weakly, so a field that is gone gives an empty map.
  std::shared_ptr<LMForm> areaField = area();
  if (!areaField) return groups;
  for (const std::shared_ptr<LMAnnotation> &widget : areaField->annotations()) {
    std::optional<std::vector<std::shared_ptr<LMAnnotation>>> inside = widget->getAreaAnnotations();
    if (!inside) continue;
    for (const std::shared_ptr<LMAnnotation> &a : *inside) {
      std::shared_ptr<LMForm> field = a ? a->form() : nullptr;
      if (!field) continue;
      // A field without a group is skipped and leaves an earlier entry of the same name in place.
      if (std::shared_ptr<LMQuizGroup> group = field->quizGroup()) groups[field->quizItemName()] = group;
    }
  }
  return groups;
}
