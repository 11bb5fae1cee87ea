// Hands a URL to the desktop's handler for it. Only http, https, mailto and
// file URLs go on: documents name link targets, attachments and named
// actions, and anything else ("javascript:", "smb:", a bare name such as
// "PrevPage") is refused with a log line. Headless, the URLs that would go
// on are recorded for the test instead.
#pragma once

#include <string>
#include <vector>

namespace plat {

class Opener {
public:
  // True when the URL was handed on.
  static bool open(const std::string &url);
  // Whether open would hand the URL on.
  static bool isAllowed(const std::string &url);
  // Headless: the URLs handed on so far.
  static std::vector<std::string> opened();
  static void clearOpened();
};

} // namespace plat
