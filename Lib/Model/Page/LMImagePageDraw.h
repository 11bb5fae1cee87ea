// Drawing shared by the picture pages (archive, image list, animation
// frames, video and audio) and the posters of the one-page documents: a tile
// is the picture stretched over the page's rectangle on opaque cyan, a
// thumbnail or a poster is a tile drawn into an image context.
#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

class LMImage;

namespace lmimagepage {

// Cyan under the clip, then the picture (when there is one) stretched into
// bounds. The platform's contexts draw an image upright in their y-down
// space, so no flip is needed.
void drawTile(plat::GraphicsContext &context, const plat::ImageRef &picture, plat::Rect bounds);
// The pixels bounds covers on the context's device.
plat::Size shownPixels(const plat::GraphicsContext &context, plat::Rect bounds);
// The largest power of two (at most 64) that a picture of fullPixels may be
// reduced by and still have at least the pixels shown: 1 when the picture
// is shown at half its size or more.
int reductionFor(plat::Size fullPixels, plat::Size shown);
// An image context of floor(size) (each side in single precision), not
// opaque, at the main screen's scale; draw runs in it; the context's image
// wrapped as an image buffer. Null when the context has no pixels.
std::shared_ptr<LMImage> renderInImageContext(plat::Size size,
                                              const std::function<void(plat::GraphicsContext &)> &draw);
// The largest size of the bounds' proportions within maxSize; nothing for
// bounds or a maximum without area.
bool fitInto(plat::Size bounds, plat::Size maxSize, plat::Size &out);
// A poster: the picture, whose own size is pictureSize, fitted into maxSize
// (scaled up as well as down), each side floored, and drawn as a tile into an
// image context of that size. Null without a picture or without area.
plat::ImageRef posterImage(const plat::ImageRef &picture, plat::Size pictureSize, plat::Size maxSize);

} // namespace lmimagepage
