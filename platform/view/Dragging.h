// What a drag brings over a window: the dragged items as URLs (text/uri-list
// lines) and the pointer in window coordinates.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace plat {

enum class DragOperation { None, Copy };

struct DraggingInfo {
  static const std::string typeURL; // "public.url"
  std::vector<std::string> urls;
  Point locationInWindow;
};

} // namespace plat
