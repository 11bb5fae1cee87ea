// The net module's one entry: the backend on libcurl, with the program's
// services it calls.
#include <mutex>

#include "platform/net/CurlNetInternal.h"

namespace plat::curlnet {

namespace {

detail::NetHost theHost{};

class CurlNetBackend : public detail::NetBackend {
public:
  std::unique_ptr<detail::CookieJarBackend> makeCookieJar() override { return curlnet::makeCookieJar(); }
  std::unique_ptr<detail::HttpClientBackend> makeClient(std::shared_ptr<CookieStore> cookies) override {
    return curlnet::makeClient(std::move(cookies));
  }
  std::string originOf(const std::string &url) override { return curlnet::originOf(url); }
};

} // namespace

const detail::NetHost &host() { return theHost; }

std::string originOf(const std::string &url) {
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

} // namespace plat::curlnet

// The program calls it once, before anything else of the module.
extern "C" __attribute__((visibility("default"))) plat::detail::NetBackend *
zzNetBackend(const plat::detail::NetHost *host) {
  static plat::curlnet::CurlNetBackend backend;
  // The first caller's services stay: no thread of the module reads them yet.
  static std::once_flag once;
  std::call_once(once, [host] { plat::curlnet::theHost = *host; });
  return &backend;
}
