// A form field as the annotation record reads it. So far it holds what a
// widget needs of its field: the kind, the value, the button caption, the
// field flags and the line destinations of a line-matching answer; the
// field tree, options and quiz roles arrive with the form model.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class LMForm {
public:
  // 0 push button, 1 check box, 2 radio button, 3 text field, then the
  // choice and signature kinds.
  unsigned fieldType() const { return fieldType_; }
  void setFieldType(unsigned v) { fieldType_ = v; }
  // "Btn", "Tx", "Ch" or "Sig".
  const std::string &type() const { return type_; }
  void setType(std::string v) { type_ = std::move(v); }
  std::string value() const {
    std::lock_guard<std::mutex> g(lock);
    return value_;
  }
  void setValue(std::string v) {
    std::lock_guard<std::mutex> g(lock);
    value_ = std::move(v);
  }
  const std::optional<std::string> &caption() const { return caption_; }
  void setCaption(std::optional<std::string> v) { caption_ = std::move(v); }
  std::uint32_t flag() const { return flag_; }
  void setFlag(std::uint32_t v) { flag_ = v; }

  bool isReadOnly() const { return (flag_ & 0x1) != 0; }
  bool isPassword() const { return (flag_ & 0x2000) != 0; }
  bool isShape() const { return fieldType_ == 1 || fieldType_ == 2; }
  bool isImageAble() const { return fieldType_ == 0; }
  bool isCenterAlign() const { return type_ == "Btn"; }

  // Page-space rectangles of the answers' lines (origin the start point,
  // size end minus start), and the same in bounds space for drawing.
  std::vector<plat::Rect> lineDests() const {
    std::lock_guard<std::mutex> g(lock);
    return lineDests_;
  }
  void setLineDests(std::vector<plat::Rect> v) {
    std::lock_guard<std::mutex> g(lock);
    lineDests_ = std::move(v);
  }
  std::optional<std::vector<plat::Rect>> lineDestsDisplay() const {
    std::lock_guard<std::mutex> g(lock);
    return lineDestsDisplay_;
  }
  void setLineDestsDisplay(std::optional<std::vector<plat::Rect>> v) {
    std::lock_guard<std::mutex> g(lock);
    lineDestsDisplay_ = std::move(v);
  }

private:
  mutable std::mutex lock;
  unsigned fieldType_ = 0;
  std::string type_;
  std::string value_;
  std::optional<std::string> caption_;
  std::uint32_t flag_ = 0;
  std::vector<plat::Rect> lineDests_;
  std::optional<std::vector<plat::Rect>> lineDestsDisplay_;
};
