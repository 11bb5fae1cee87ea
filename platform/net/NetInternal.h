// What the net library's files share: libcurl's one-time set-up, and the
// origin of an address for messages (never its path or query, which may
// carry a session token).
#pragma once

#include <cctype>
#include <mutex>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace plat::detail {

inline void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header field names compare without regard to ASCII case.
inline bool sameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "https://host:port", or "an address that does not parse".
inline std::string originOf(const std::string &url) {
  std::string origin = "an address that does not parse";
  CURLU *u = curl_url();
  if (!u) return origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host;
    if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK) origin += std::string(":") + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return origin;
}

} // namespace plat::detail
