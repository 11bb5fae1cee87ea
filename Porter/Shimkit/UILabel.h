// The touch toolkit's label on the platform's drawn label: a field that
// neither edits nor selects, draws no bezel or background of its own, and
// shows any number of lines until told otherwise. Its text, alignment,
// attributed placeholder and fitting live in the platform label: with
// adjustsFontSizeToFitWidth it shrinks its font down to minimumScaleFactor
// before it cuts the text. Main thread only.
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

  // The platform label's alignment in the desktop toolkit's numbers: 0 left,
  // 1 right, 2 centre; other values leave it left-aligned.
  long getTextAlignment() const;
  long textAlignment() const { return getTextAlignment(); }
  void setTextAlignment(long alignment);
  long getNumberOfLines() const { return numberOfLines(); }

  // A label never edits, selects, or draws a bezel or background of its own.
  bool isEditable() const { return false; }
  bool isSelectable() const { return false; }
  bool isBezeled() const { return false; }
  bool drawsBackground() const { return backgroundColor().has_value(); }

  // adjustsFontSizeToFitWidth, minimumScaleFactor and
  // setPlaceholderAttributedString are the platform label's own.
};
