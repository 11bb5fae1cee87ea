// Icons of the desktop's icon theme, by their freedesktop names. A host
// that reads a theme installs its lookup; headless, and where the theme has
// no icon of the name, there is none. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat::themeicons {

// The icon drawn for a side of points points at that scale; null when none.
using Lookup = std::function<ImageRef(const std::string &name, double points, int scale)>;

void setLookup(Lookup lookup);
// The first of the names the theme has, or null.
ImageRef image(const std::vector<std::string> &names, double points, int scale);

} // namespace plat::themeicons
