// The touch toolkit's multi-line text input on the platform's text view: its
// text is the view's own, it edits and selects, and its text wraps at the
// view's width. The delegate hears the platform text view's own calls and,
// after each of them that agreed, the touch toolkit's: when editing begins,
// before each change (Return is a change that inserts a line break), when
// editing ends, and once editing has ended. A refusal at any step leaves
// text and editing as they were. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Porter/Shimkit/UILayerGeometry.h"
#include "Porter/Shimkit/UITextInput.h"
#include "platform/view/TextView.h"

class UITextView;

class UITextViewDelegate {
public:
  virtual ~UITextViewDelegate() = default;
  // The platform text view's calls.
  virtual bool textShouldBeginEditing(UITextView &) { return true; }
  virtual bool textViewShouldChangeTextInRangeReplacementString(UITextView &, plat::TextRange, const std::string &) {
    return true;
  }
  virtual bool textShouldEndEditing(UITextView &) { return true; }
  virtual void textDidEndEditing(UITextView &) {}
  // The touch toolkit's.
  virtual bool textViewShouldBeginEditing(UITextView &) { return true; }
  virtual bool textViewShouldChangeTextInRangeReplacementText(UITextView &, plat::TextRange, const std::string &) {
    return true;
  }
  virtual bool textViewShouldEndEditing(UITextView &) { return true; }
};

class UITextView : public UILayerGeometry<plat::TextView>, public UITextInput {
public:
  // new and init.
  static std::shared_ptr<UITextView> create(const plat::Rect &frame = {}) {
    return std::make_shared<UITextView>(frame);
  }
  explicit UITextView(const plat::Rect &frame = {});

  const std::string &getText() const override { return text(); }
  // Nothing (nil) empties the view; text that is not UTF-8 is refused.
  void setText(std::optional<std::string> text) override;

  // Stored only: a text view shows its text.
  bool isSecureTextEntry() const override { return secure; }
  void setSecureTextEntry(bool s) override { secure = s; }

  std::shared_ptr<UITextViewDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(std::weak_ptr<UITextViewDelegate> d) { weakDelegate = std::move(d); }

  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // Width: the widest line (each line measured alone, unwrapped) plus the
  // tallest line's height as slack; height: what the text takes wrapped at
  // the view's width with its paragraph style's line heights, inset left
  // out. The size given is not used.
  //
  // typingAttributes and setTypingAttributes are the platform editor's: the
  // font, colour and paragraph style (line heights, spacing, alignment) of
  // all of the text.
  plat::Size sizeThatFits(plat::Size size) const;

private:
  class Bridge;

  std::shared_ptr<Bridge> bridge;
  std::weak_ptr<UITextViewDelegate> weakDelegate;
  shimkit::textinput::ResponderFlags flags;
  bool secure = false;
};
