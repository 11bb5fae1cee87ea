// The touch toolkit's single-line text input on the platform's text field.
// Its text is the field's own: setText fills what the field shows and edits,
// getText answers what the user typed. The placeholder is separate. A secure
// field shows a bullet for each character, drawn, in its widget and in
// snapshots; its text is never logged, and the widget refuses to copy it.
//
// The delegate hears of each step from the platform editor's own calls: when
// editing begins (becoming first responder), before each change with the
// range in UTF-16 units and the replacement, when editing ends (resigning
// first responder) and on Return, after which editing ends unless the
// delegate refused. A refusal at any step leaves text and editing as they
// were. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Porter/Shimkit/UILayerGeometry.h"
#include "Porter/Shimkit/UITextInput.h"
#include "platform/view/TextField.h"

class UITextField;

class UITextFieldDelegate {
public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField &) { return true; }
  virtual bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &, plat::TextRange,
                                                                       const std::string &) {
    return true;
  }
  virtual bool textFieldShouldEndEditing(UITextField &) { return true; }
  virtual bool textFieldShouldReturn(UITextField &) { return true; }
};

class UITextField : public UILayerGeometry<plat::TextField>, public UITextInput {
public:
  // new.
  static std::shared_ptr<UITextField> create(const plat::Rect &frame = {}) {
    return std::make_shared<UITextField>(frame);
  }
  explicit UITextField(const plat::Rect &frame = {});

  const std::string &getText() const override { return text(); }
  // Nothing (nil) empties the field; text that is not UTF-8 is refused.
  void setText(std::optional<std::string> text) override;
  // Nothing (nil) removes it.
  void setPlaceholder(std::optional<std::string> placeholder);

  bool isSecureTextEntry() const override { return isSecure(); }
  void setSecureTextEntry(bool secure) override { setSecure(secure); }

  std::shared_ptr<UITextFieldDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { weakDelegate = std::move(d); }

  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // Stored only.
  double minimumFontSize() const { return minimumSize; }
  void setMinimumFontSize(double size) { minimumSize = size; }
  bool adjustsFontSizeToFitWidth() const { return fitsWidth; }
  void setAdjustsFontSizeToFitWidth(bool fits) { fitsWidth = fits; }

private:
  class Bridge;

  std::shared_ptr<Bridge> bridge;
  std::weak_ptr<UITextFieldDelegate> weakDelegate;
  shimkit::textinput::ResponderFlags flags;
  double minimumSize = 0;
  bool fitsWidth = false;
};
