/*
 * Fits the toolkit's registration calls onto a control's single target and action. Registering
 * overwrites the pair and removing clears it whole, while the queries wrap what is there in a list
 * of at most one entry. The activity indicator functions are separate and just configure and drive
 * a platform progress indicator.
 */
#include "Porter/Shimkit/UIControl.h"

namespace shimkit {

void addTargetActionForControlEvents(plat::Control &control, std::shared_ptr<void> target, std::string actionName,
                                     plat::Control::Action action, unsigned long) {
  control.setTarget(target);
  control.setAction(std::move(actionName), std::move(action));
}

void removeTargetActionForControlEvents(plat::Control &control, const void *, const std::string &, unsigned long) {
  control.clearTargetAndAction();
}

std::vector<std::shared_ptr<void>> allTargets(const plat::Control &control) {
  // Read once, so the target tested is the one returned.
  if (std::shared_ptr<void> target = control.target()) return {std::move(target)};
  return {};
}

std::optional<std::vector<std::string>> actionsForTargetForControlEvent(const plat::Control &control, const void *,
                                                                        unsigned long) {
  // An empty name counts as no action and gives no list at all, not an empty list.
  if (control.actionName().empty()) return std::nullopt;
  return std::vector<std::string>{control.actionName()};
}

std::shared_ptr<plat::ProgressIndicator> initWithActivityIndicatorStyle(long) {
  auto indicator = plat::ProgressIndicator::create({20, 20, 30, 30});
  indicator->setStyle(plat::ProgressIndicator::Style::Spinning);
  return indicator;
}

void startAnimating(plat::ProgressIndicator &indicator) { indicator.startAnimation(); }

void stopAnimating(plat::ProgressIndicator &indicator) { indicator.stopAnimation(); }

} // namespace shimkit
