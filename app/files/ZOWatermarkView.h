// An image view whose image is text drawn over its frame: tiled grey text
// covering the whole frame, or one stamp placed at an edge (80 points from
// the sides, 20 from the top or bottom, its box twice the text's height)
// and turned. The document view keeps one; nothing else makes it. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "Porter/Shimkit/UIImageView.h"

class ZOWatermarkView : public UIImageView {
public:
  // Tiled text (14-point system font, grey 152 at alpha 0.15).
  static std::shared_ptr<ZOWatermarkView> create(const plat::Rect &frame, const std::string &text);
  // A positioned stamp (FilesStamp.h gives the numbers' meanings).
  static std::shared_ptr<ZOWatermarkView> create(const plat::Rect &frame, const std::string &text, int textAlign,
                                                 const std::string &font, const std::string &hexColor, double alpha,
                                                 double fontSize, int verticalPos, int horizontalPos, double x,
                                                 double y, double degrees);
  explicit ZOWatermarkView(const plat::Rect &frame);
};
