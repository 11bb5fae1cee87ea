// What the two text editors (UITextField, UITextView) share: UITextInput,
// the type by which callers hold either editor, with the settings both store
// without acting on them, and the first responder steps with their re-entry
// flags.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace shimkit::textinput {

// Set while the editor itself asked its window to change the first
// responder, so that the window's call back into the editor goes to the
// platform editor.
struct ResponderFlags {
  bool becoming = false;
  bool resigning = false;
};

// Base is the platform editor whose responder calls are the superclass's.
template <class Base, class Self> bool become(Self &self, ResponderFlags &flags) {
  plat::Window *w = self.window();
  if (flags.becoming) {
    flags.becoming = false;
    return self.Base::becomeFirstResponder();
  }
  if (!w || w->firstResponder() == &self) return false;
  flags.becoming = true;
  w->makeKeyAndOrderFront();
  bool done = w->makeFirstResponder(&self);
  flags.becoming = false; // also when the window never called back
  return done;
}

template <class Base, class Self> bool resign(Self &self, ResponderFlags &flags) {
  plat::Window *w = self.window();
  if (flags.resigning) {
    flags.resigning = false;
    return self.Base::resignFirstResponder();
  }
  if (!w || w->firstResponder() != &self) return false;
  flags.resigning = true;
  bool done = w->makeFirstResponder(nullptr);
  flags.resigning = false;
  return done;
}

} // namespace shimkit::textinput

// The accessory view is read and written under a lock.
class UITextInput {
public:
  virtual ~UITextInput() = default;
  virtual const std::string &getText() const = 0;
  virtual void setText(std::optional<std::string> text) = 0;
  virtual bool isSecureTextEntry() const = 0;
  virtual void setSecureTextEntry(bool secure) = 0;

  long textAlignment() const { return alignment; }
  void setTextAlignment(long a) { alignment = a; }
  long autocorrectionType() const { return autocorrection; }
  void setAutocorrectionType(long t) { autocorrection = t; }
  bool isUserInteractionEnabled() const { return interaction; }
  void setUserInteractionEnabled(bool e) { interaction = e; }
  std::shared_ptr<plat::View> inputAccessoryView() const {
    std::lock_guard lock(accessoryLock);
    return accessory;
  }
  void setInputAccessoryView(std::shared_ptr<plat::View> view) {
    std::lock_guard lock(accessoryLock);
    accessory = std::move(view);
  }

private:
  long alignment = 0;
  long autocorrection = 0;
  bool interaction = false;
  mutable std::mutex accessoryLock;
  std::shared_ptr<plat::View> accessory;
};
