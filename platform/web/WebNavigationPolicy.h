// What a web view may show: pages of the folder it was loaded with and
// nothing else. A navigation is allowed only to a file URL (no host, or
// "localhost") whose path, with "..", symbolic links and percent escapes
// resolved, lies inside the folder, or to "about:blank"; a new window is
// never opened. A PDF response (by type, or a ".pdf" file) and a PDF
// download are refused: documents go through our own engine, never through
// a viewer the web engine may carry. The real peer and the fake apply this
// one policy. Any thread.
#pragma once

#include <string>

namespace plat {

struct NavigationRequest {
  std::string url;
  bool newWindow = false; // a link or script that opens a window
};

struct NavigationResponse {
  std::string url;
  std::string mimeType;
  bool download = false;
};

class WebNavigationPolicy {
public:
  // An empty folder allows nothing but "about:blank".
  explicit WebNavigationPolicy(std::string readAccessDir = {});

  const std::string &folder() const { return dir; }
  bool allowsNavigation(const NavigationRequest &request) const;
  bool allowsResponse(const NavigationResponse &response) const;

  // The local path of a file URL; empty when it is none.
  static std::string pathOfFileURL(const std::string &url);

private:
  std::string dir; // canonical
};

} // namespace plat
