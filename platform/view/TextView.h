// A multi-line editor (see Editor): text wraps at the width inside the text
// container inset, and Return inserts a line break. Main thread only.
#pragma once

#include <memory>

#include "platform/view/Editor.h"

namespace plat {

class TextView : public Editor {
public:
  static std::shared_ptr<TextView> create(const Rect &frame = {}) { return std::make_shared<TextView>(frame); }
  explicit TextView(const Rect &frame = {});

  // Horizontal and vertical space between the bounds and the text.
  Size textContainerInset() const { return inset(); }
  void setTextContainerInset(Size s) { setInset(s); }
  // The size the text takes when wrapped at the width (inset included), its
  // lines as the paragraph style lays them.
  Size usedSize(double width) const;

protected:
  void returnKey() override { insertText("\n"); }
  bool wraps() const override { return true; }
};

} // namespace plat
