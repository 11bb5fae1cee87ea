/*
 * Puts each question of the platform's text view to the delegate in two forms, the second only if
 * the first agreed, and measures the text for sizing. Without a delegate the answer is yes.
 */
#include "Porter/Shimkit/UITextView.h"

#include <algorithm>

#include "platform/graphics/TextLayout.h"

class UITextView::Bridge : public plat::EditorDelegate {
public:
  explicit Bridge(UITextView &view) : view(view) {}
  bool editorShouldBeginEditing(plat::Editor &) override {
    auto d = view.delegate();
    return !d || (d->textShouldBeginEditing(view) && d->textViewShouldBeginEditing(view));
  }
  bool editorShouldChangeText(plat::Editor &, plat::TextRange range, const std::string &replacement) override {
    auto d = view.delegate();
    return !d || (d->textViewShouldChangeTextInRangeReplacementString(view, range, replacement) &&
                  d->textViewShouldChangeTextInRangeReplacementText(view, range, replacement));
  }
  bool editorShouldEndEditing(plat::Editor &) override {
    auto d = view.delegate();
    return !d || (d->textShouldEndEditing(view) && d->textViewShouldEndEditing(view));
  }
  void editorDidEndEditing(plat::Editor &) override {
    if (auto d = view.delegate()) d->textDidEndEditing(view);
  }

private:
  UITextView &view;
};

UITextView::UITextView(const plat::Rect &frame)
    : UILayerGeometry<plat::TextView>(frame), bridge(std::make_shared<Bridge>(*this)) {
  setEditable(true);
  setSelectable(true);
  plat::Editor::setDelegate(bridge);
}

void UITextView::setText(std::optional<std::string> text) {
  plat::Editor::setText(text ? std::move(*text) : std::string());
}

bool UITextView::becomeFirstResponder() { return shimkit::textinput::become<plat::TextView>(*this, flags); }

bool UITextView::resignFirstResponder() { return shimkit::textinput::resign<plat::TextView>(*this, flags); }

plat::Size UITextView::sizeThatFits(plat::Size) const {
  plat::TextLayout wrapped(text(), font());
  wrapped.setParagraphStyle(paragraphStyle()); // its line heights
  // The inset counts on both sides: a width of 100 with an inset of 5 leaves 90. A view narrower
  // than its insets wraps at 0, not at a negative width.
  wrapped.setWidth(std::max(0.0, bounds().size.width - 2 * textContainerInset().width));
  const double height = wrapped.size().height;
  double widest = 0, tallest = 0;
  const std::string &t = text();
  // For "ab\n\ncd" the passes cover 0 to 2, the empty line at 3, which is skipped, and 4 to 6. The
  // last find gives npos, which min turns into the text's size; start then becomes 7 and the loop
  // ends.
  for (std::size_t start = 0; start <= t.size();) {
    std::size_t end = std::min(t.find('\n', start), t.size());
    if (end > start) {
      plat::Size line = plat::TextLayout(t.substr(start, end - start), font()).size();
      widest = std::max(widest, line.width);
      tallest = std::max(tallest, line.height);
    }
    start = end + 1;
  }
  // A widest line of 120 and a tallest of 17 give a width of 137. Empty text gives a width of 0.
  return {widest + tallest, height};
}
