// The label an annotation view shows its texts with (a field's value, a
// quiz mark). The padding is only stored: the label's drawing does not
// apply it.
#pragma once

#include <memory>

#include "Porter/Shimkit/UILabel.h"

class LMLabel : public UILabel {
public:
  static std::shared_ptr<LMLabel> create(const plat::Rect &frame = {}) { return std::make_shared<LMLabel>(frame); }
  explicit LMLabel(const plat::Rect &frame = {}) : UILabel(frame) {}
  double padding() const { return padding_; }
  void setPadding(double v) { padding_ = v; }

private:
  double padding_ = 0;
};
