/*
 * Keeps one replaceable lookup and tries names against it in order.
 */
#include "platform/view/ThemeIcons.h"

#include <vector>

namespace plat::themeicons {

namespace {

Lookup &current() {
  static Lookup lookup;
  return lookup;
}

} // namespace

void setLookup(Lookup lookup) { current() = std::move(lookup); }

ImageRef image(const std::vector<std::string> &names, double points, int scale) {
  // Calling an empty std::function throws, so no lookup has to mean no icon.
  if (!current()) return nullptr;
  for (const std::string &name : names)
    if (ImageRef icon = current()(name, points, scale)) return icon;
  return nullptr;
}

} // namespace plat::themeicons
