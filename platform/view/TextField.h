// A single-line editor (see Editor). Return asks the delegate's
// editorShouldReturn and then ends editing, unless the delegate made the
// field resign already, so editing ends once. A secure field shows a bullet
// for each character, drawn and in its widget; its text stays readable
// through text(). Main thread only.
#pragma once

#include <memory>

#include "platform/view/Editor.h"

namespace plat {

class TextField : public Editor {
public:
  static std::shared_ptr<TextField> create(const Rect &frame = {}) { return std::make_shared<TextField>(frame); }
  explicit TextField(const Rect &frame = {}) : Editor(frame) {}

  bool isSecure() const { return secure; }
  void setSecure(bool s);

protected:
  void returnKey() override;
  bool wraps() const override { return false; }
  bool masks() const override { return secure; }

private:
  bool secure = false;
};

} // namespace plat
