// A range of text in UTF-16 units, as the player and the platform's widgets
// count them (a character outside the Basic Multilingual Plane is 2).
#pragma once

#include <cstddef>

namespace plat {

struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const TextRange &o) const { return location == o.location && length == o.length; }
};

} // namespace plat
