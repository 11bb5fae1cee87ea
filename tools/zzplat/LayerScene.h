// The fixed layer scene of zzplat layers, in points: a rotation about an
// anchor, a mask under a rotated parent, group opacity, an even-odd ring,
// dashes, a circle drawn to an animated strokeEnd, three frames as a
// discrete contents animation, a tiled layer and a text layer. Animations
// start at the time the scene is made.
#pragma once

#include <memory>

#include "platform/layer/Layer.h"
#include "platform/layer/TiledLayer.h"

namespace zzplat {

inline constexpr plat::Size layerSceneSize{480, 320};

struct LayerScene {
  std::shared_ptr<plat::Layer> root;
  std::shared_ptr<plat::TiledLayer> tiled;
  std::shared_ptr<plat::LayerDelegate> tileDelegate; // held here: layers keep delegates weakly
};

LayerScene makeLayerScene();

} // namespace zzplat
