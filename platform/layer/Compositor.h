// Draws a layer tree. The display pass first lets each layer marked for
// display draw its backing image (main thread, GraphicsContext::current()
// set meanwhile), at the device scale it is shown at. render then walks the
// presentation depth-first: position, transform about the anchor and the
// bounds-to-frame scale; a clip when masking to bounds; a Cairo group when
// the opacity is below 1 (overlapping sublayers do not darken each other) or
// there is a mask; background, contents, backing image, the layer's own
// drawing, border; sublayers; the mask. Layers deeper than maxDepth are not
// drawn. A host that shows platform widgets above the tree draws it in two
// passes: all but the layers drawn in the top pass (with their sublayers),
// then, above the widgets, only those, through their superlayers' geometry,
// clips and opacity. Main thread only.
#pragma once

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"

namespace plat {

class Compositor {
public:
  static constexpr int maxDepth = 512;
  enum class Pass { All, BelowTop, Top };

  // deviceScale: device pixels per point of the root's superlayer.
  static void display(Layer &root, double deviceScale);
  // The presentation at a media time; ctx's transform maps the root's
  // superlayer coordinates to the device.
  static void render(Layer &root, CairoContext &ctx, double mediaTime, Pass pass = Pass::All);
  // Whether a shown layer of the tree is drawn in the top pass.
  static bool hasTopPass(const Layer &root);
  // At the clock's now.
  static void render(Layer &root, CairoContext &ctx);
  // A display pass, then the presentation at the clock's now in a new
  // transparent bitmap of the size at the scale, the root's superlayer origin
  // at its top left. With drainTiles, tile requests are waited for and
  // delivered, and the frame drawn again, until no tile is missing. Null when
  // the size gives no bitmap.
  static ImageRef snapshot(Layer &root, Size size, double scale, bool drainTiles = false);
  // The model (no animations) of the layer and its sublayers in the layer's
  // own bounds coordinates (its position and transform are not used), after
  // a display pass; into any context (without Cairo, opacity multiplies and
  // masks are left out).
  static void renderInContext(Layer &layer, GraphicsContext &ctx);
};

} // namespace plat
