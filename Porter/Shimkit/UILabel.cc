/*
 * Adapts the platform label to optional text and numeric alignments, starting with no background
 * and a line count of 0.
 */
#include "Porter/Shimkit/UILabel.h"

UILabel::UILabel(const plat::Rect &frame) : UILayerGeometry<plat::Label>(frame) {
  setBackgroundColor(std::nullopt);
  setNumberOfLines(0);
}

void UILabel::setText(std::optional<std::string> text) {
  plat::Label::setText(text ? std::move(*text) : std::string());
}

void UILabel::setTextAlignment(long alignment) {
  using A = plat::TextLayout::Alignment;
  setAlignment(alignment == 1 ? A::Right : alignment == 2 ? A::Center : A::Left);
}

// Reads the stored alignment, not the number given: after setTextAlignment(7) this answers 0.
long UILabel::getTextAlignment() const {
  using A = plat::TextLayout::Alignment;
  return alignment() == A::Right ? 1 : alignment() == A::Center ? 2 : 0;
}
