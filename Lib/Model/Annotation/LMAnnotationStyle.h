// The drawing style of an annotation (opacity, colours, border, line ends,
// icon name, font size, typewriter), held as one value by the annotation and
// by the markup record it is made from or described by. Plain data, no
// locks: the holder's own thread rules apply (the annotation's style is
// main-thread state).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"

struct LMAnnotationStyle {
  // The annotation's defaults; the markup record starts from "not given"
  // values of its own.
  double opacity = 0;
  std::optional<plat::Color> borderColor, fillColor;
  double borderWidth = 0;
  double borderEffectIntensity = 0;
  // 1 solid, 6 cloudy.
  int borderStyle = 1;
  std::vector<double> lineDashPattern;
  std::string name, head, tail;
  double fontSize = 0;
  bool typeWriter = false;
};

// The style with its accessors, one per setting, for the classes that hold
// it. The annotation reads its border colour through a getter of its own
// (clear for a typewriter), which hides the one here.
class LMAnnotationStyleHolder {
public:
  double opacity() const { return style_.opacity; }
  void setOpacity(double v) { style_.opacity = v; }
  const std::optional<plat::Color> &borderColor() const { return style_.borderColor; }
  void setBorderColor(std::optional<plat::Color> v) { style_.borderColor = std::move(v); }
  const std::optional<plat::Color> &fillColor() const { return style_.fillColor; }
  void setFillColor(std::optional<plat::Color> v) { style_.fillColor = std::move(v); }
  double borderWidth() const { return style_.borderWidth; }
  void setBorderWidth(double v) { style_.borderWidth = v; }
  double borderEffectIntensity() const { return style_.borderEffectIntensity; }
  void setBorderEffectIntensity(double v) { style_.borderEffectIntensity = v; }
  // 1 solid, 6 cloudy.
  int borderStyle() const { return style_.borderStyle; }
  void setBorderStyle(int v) { style_.borderStyle = v; }
  const std::vector<double> &lineDashPattern() const { return style_.lineDashPattern; }
  void setLineDashPattern(std::vector<double> v) { style_.lineDashPattern = std::move(v); }
  const std::string &name() const { return style_.name; }
  void setName(std::string v) { style_.name = std::move(v); }
  const std::string &head() const { return style_.head; }
  void setHead(std::string v) { style_.head = std::move(v); }
  const std::string &tail() const { return style_.tail; }
  void setTail(std::string v) { style_.tail = std::move(v); }
  double fontSize() const { return style_.fontSize; }
  void setFontSize(double v) { style_.fontSize = v; }
  bool typeWriter() const { return style_.typeWriter; }
  void setTypeWriter(bool v) { style_.typeWriter = v; }

protected:
  LMAnnotationStyle style_;
};
