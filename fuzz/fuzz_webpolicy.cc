// The web view's navigation policy under any URL and type: the first line is
// the URL, the second the response's type; byte 0 of the rest picks a new
// window and a download. What the policy allows never lies outside the
// folder, and a PDF is never allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/web/WebNavigationPolicy.h"

namespace {

// A folder with one page, made once.
const std::string &folder() {
  static const std::string dir = [] {
    std::string base = std::filesystem::temp_directory_path().string() + "/zzfuzz-web-XXXXXX";
    if (!mkdtemp(base.data())) return std::string();
    std::filesystem::create_directories(base + "/site/sub");
    return base + "/site";
  }();
  return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string in(reinterpret_cast<const char *>(data), size);
  auto nl = in.find('\n');
  std::string url = in.substr(0, nl);
  std::string rest = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  auto nl2 = rest.find('\n');
  std::string mime = rest.substr(0, nl2);
  unsigned flags = nl2 != std::string::npos && nl2 + 1 < rest.size() ? (unsigned char)rest[nl2 + 1] : 0;

  plat::WebNavigationPolicy policy(folder());
  bool allowed = policy.allowsNavigation({url, (flags & 1) != 0});
  if (allowed && url != "about:blank") {
    std::string path = plat::WebNavigationPolicy::pathOfFileURL(url);
    std::error_code ec;
    auto target = std::filesystem::weakly_canonical(path, ec).lexically_normal().string();
    if (path.empty() || (flags & 1) || target.compare(0, policy.folder().size(), policy.folder()) != 0) std::abort();
  }
  bool shown = policy.allowsResponse({url, mime, (flags & 2) != 0});
  if (shown && (mime == "application/pdf" || mime == "application/x-pdf")) std::abort();
  return 0;
}
