// The touch toolkit's label on the platform's drawn label: a field that
// neither edits nor selects, draws no bezel or background of its own, and
// shows any number of lines until told otherwise. Its text and alignment live
// in the platform label; the fitting settings are stored only. Main thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Porter/Shimkit/UILayerGeometry.h"
#include "platform/view/Label.h"

class UILabel : public UILayerGeometry<plat::Label> {
public:
  // new and initWithFrame:.
  static std::shared_ptr<UILabel> create(const plat::Rect &frame = {}) { return std::make_shared<UILabel>(frame); }
  explicit UILabel(const plat::Rect &frame = {});

  const std::string &text() const { return plat::Label::text(); }
  const std::string &getText() const { return text(); }
  // Nothing (nil) empties the label.
  void setText(std::optional<std::string> text);

  // The platform label's alignment: 0 left, 1 centre, 2 right; other values
  // leave it left-aligned.
  long getTextAlignment() const { return long(alignment()); }
  long textAlignment() const { return getTextAlignment(); }
  void setTextAlignment(long alignment);
  long getNumberOfLines() const { return numberOfLines(); }

  // A label never edits, selects, or draws a bezel or background of its own.
  bool isEditable() const { return false; }
  bool isSelectable() const { return false; }
  bool isBezeled() const { return false; }
  bool drawsBackground() const { return backgroundColor().has_value(); }

  bool adjustsFontSizeToFitWidth() const { return fitsWidth; }
  void setAdjustsFontSizeToFitWidth(bool fits) { fitsWidth = fits; }
  double minimumScaleFactor() const { return minimumScale; }
  void setMinimumScaleFactor(double scale) { minimumScale = scale; }

private:
  bool fitsWidth = false;
  double minimumScale = 0;
};
