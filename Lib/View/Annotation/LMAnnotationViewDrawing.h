// Drawing shared by the annotation view and the subtitle view.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMPageConfig;
namespace plat {
class Layer;
class ShapeLayer;
} // namespace plat

namespace lmannotview {

// Each colour channel c becomes 1 - c: a difference blend with white. Null
// for an empty image.
plat::ImageRef invertedImage(const plat::ImageRef &image);

// Readies the presenter's box layer (the config's border width b, its colour's
// complement) and sets its frame to r grown by b; a new layer joins the host.
void showPresenterBox(std::shared_ptr<plat::ShapeLayer> &layer, plat::Layer &host, const LMPageConfig &c, double b,
                      plat::Rect r);

} // namespace lmannotview
