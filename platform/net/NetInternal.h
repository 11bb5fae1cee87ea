// What the net library's files share: header field names, and the origin of
// an address for messages (never its path or query, which may carry a
// session token).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace plat::detail {

// Header field names compare without regard to ASCII case.
inline bool sameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "https://host:port", or "an address that does not parse" (also when the
// net module cannot be loaded).
std::string originOf(const std::string &url);

} // namespace plat::detail
