// Controls as the touch toolkit drives them: one target and one action per
// control (the control events are not used, so a later registration
// replaces an earlier one), and the spinning activity indicator on the
// platform's progress indicator.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/Control.h"
#include "platform/view/ProgressIndicator.h"

namespace shimkit {

void addTargetActionForControlEvents(plat::Control &control, std::shared_ptr<void> target, std::string actionName,
                                     plat::Control::Action action, unsigned long controlEvents);
// Clears target and action, whatever is named.
void removeTargetActionForControlEvents(plat::Control &control, const void *target, const std::string &actionName,
                                        unsigned long controlEvents);
// The target, or nothing.
std::vector<std::shared_ptr<void>> allTargets(const plat::Control &control);
// Nothing without an action; else the action's name. Target and event are not used.
std::optional<std::vector<std::string>> actionsForTargetForControlEvent(const plat::Control &control,
                                                                        const void *target, unsigned long controlEvent);

// A spinning indicator at (20, 20, 30, 30); the style asked for is not used.
std::shared_ptr<plat::ProgressIndicator> initWithActivityIndicatorStyle(long style);
void startAnimating(plat::ProgressIndicator &indicator);
void stopAnimating(plat::ProgressIndicator &indicator);

} // namespace shimkit
