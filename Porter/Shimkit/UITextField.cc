/*
 * Passes the platform editor's questions on to the touch delegate, and text, placeholder and focus
 * requests down to the platform field. Without a delegate Bridge agrees to everything.
 */
#include "Porter/Shimkit/UITextField.h"

// Turns the platform editor's calls into the delegate's.
class UITextField::Bridge : public plat::EditorDelegate {
public:
  explicit Bridge(UITextField &field) : field(field) {}
  bool editorShouldBeginEditing(plat::Editor &) override {
    auto d = field.delegate();
    return !d || d->textFieldShouldBeginEditing(field);
  }
  bool editorShouldChangeText(plat::Editor &, plat::TextRange range, const std::string &replacement) override {
    auto d = field.delegate();
    return !d || d->textFieldShouldChangeCharactersInRangeReplacementString(field, range, replacement);
  }
  bool editorShouldReturn(plat::Editor &) override {
    auto d = field.delegate();
    return !d || d->textFieldShouldReturn(field);
  }
  bool editorShouldEndEditing(plat::Editor &) override {
    auto d = field.delegate();
    return !d || d->textFieldShouldEndEditing(field);
  }

private:
  UITextField &field;
};

UITextField::UITextField(const plat::Rect &frame)
    : UILayerGeometry<plat::TextField>(frame), bridge(std::make_shared<Bridge>(*this)) {
  plat::Editor::setDelegate(bridge);
}

void UITextField::setText(std::optional<std::string> text) {
  // The qualified name matters: a plain setText would call this override again without end.
  plat::Editor::setText(text ? std::move(*text) : std::string());
}

void UITextField::setPlaceholder(std::optional<std::string> placeholder) {
  plat::Editor::setPlaceholder(placeholder ? std::move(*placeholder) : std::string());
}

// Normally entered twice: the first call sets the flag and asks the window, whose call back finds
// it set, clears it and reaches plat::TextField's own method. Gives false without a window or when
// the field already is first responder.
bool UITextField::becomeFirstResponder() { return shimkit::textinput::become<plat::TextField>(*this, flags); }

bool UITextField::resignFirstResponder() { return shimkit::textinput::resign<plat::TextField>(*this, flags); }
