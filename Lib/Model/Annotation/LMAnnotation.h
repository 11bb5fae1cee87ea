// One annotation or form widget as the player sees it. So far it holds what
// the page models read of it: whether the page draws it under its tiles
// (the background layer) and how, and its rendered image, which a page
// drops when it frees memory. The rest of the record arrives with the
// annotation model.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

class LMImage;

class LMAnnotation {
public:
  virtual ~LMAnnotation() = default;

  // Drawn by the page under its content rather than by a view of its own.
  virtual bool isBackgroundLayer() const { return false; }
  // drawInContext:bounds: into a context whose coordinates are bounds space.
  virtual void drawInContextBounds(plat::GraphicsContext &, plat::Rect) {}

  std::shared_ptr<LMImage> image() const { return image_; }
  void setImage(std::shared_ptr<LMImage> v) { image_ = std::move(v); }

private:
  std::shared_ptr<LMImage> image_;
};
