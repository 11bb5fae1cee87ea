// A message with buttons, run modally (the answer is returned) or as a sheet
// on a window (the answer goes to the completion on a later turn). The
// answer is AlertFirstButtonReturn + the button's index; an alert without
// buttons gets "OK". An alert may show an icon of its own and an accessory
// view under its text (a password field): the view is the caller's, so
// what the user typed in it is there to read once the alert has answered.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat {

class View;
class Window;

enum class AlertStyle { Warning, Informational, Critical };

class Alert {
public:
  static constexpr int AlertFirstButtonReturn = 1000;
  static constexpr int AlertSecondButtonReturn = 1001;
  static constexpr int AlertThirdButtonReturn = 1002;

  const std::string &messageText() const { return message; }
  void setMessageText(std::string t) { message = std::move(t); }
  const std::string &informativeText() const { return informative; }
  void setInformativeText(std::string t) { informative = std::move(t); }
  AlertStyle alertStyle() const { return style; }
  void setAlertStyle(AlertStyle s) { style = s; }
  void addButtonWithTitle(std::string title) { titles.push_back(std::move(title)); }
  // The buttons' titles; "OK" alone when none were added.
  std::vector<std::string> buttonTitles() const;
  // Null: the style's own.
  const ImageRef &icon() const { return image; }
  void setIcon(ImageRef icon) { image = std::move(icon); }
  const std::shared_ptr<View> &accessoryView() const { return accessory; }
  void setAccessoryView(std::shared_ptr<View> view) { accessory = std::move(view); }
  // The field of the accessory that takes the keys when the alert shows
  // (null: the accessory itself when it is a field).
  const std::shared_ptr<View> &initialFirstResponder() const { return initialField; }
  void setInitialFirstResponder(std::shared_ptr<View> field) { initialField = std::move(field); }

  int runModal();
  void beginSheetModalForWindow(Window &window, std::function<void(int)> completion);

private:
  std::string message;
  std::string informative;
  AlertStyle style = AlertStyle::Warning;
  std::vector<std::string> titles;
  ImageRef image;
  std::shared_ptr<View> accessory;
  std::shared_ptr<View> initialField;
};

} // namespace plat
