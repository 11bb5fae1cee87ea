// The application's URL opening: what the desktop's handler is given.
#pragma once

#include <optional>
#include <string>

namespace shimkit {

// Hands the URL to the desktop's handler; only http, https, mailto and file
// URLs go on. False for no URL, a refused scheme, or a handler that failed.
bool openURL(const std::optional<std::string> &url);

} // namespace shimkit
