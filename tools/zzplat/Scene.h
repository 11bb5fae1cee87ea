// The fixed test scene of zzplat draw, in points.
#pragma once

#include "platform/graphics/CairoContext.h"

namespace zzplat {

inline constexpr plat::Size sceneSize{480, 320};

// Paints the whole scene over an opaque white page.
void drawScene(plat::CairoContext &ctx);

} // namespace zzplat
