// What the net module's files share: libcurl's one-time set-up, the
// program's services, and its classes behind the module's interface.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/net/NetModule.h"

namespace plat::curlnet {

inline void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The program's services, set once when the module is first asked for.
const detail::NetHost &host();
inline void logInfo(std::string_view message) { host().log(LogLevel::Info, message); }
inline void logError(std::string_view message) { host().log(LogLevel::Error, message); }

// "https://host:port", or "an address that does not parse".
std::string originOf(const std::string &url);

std::unique_ptr<detail::CookieJarBackend> makeCookieJar();
std::unique_ptr<detail::HttpClientBackend> makeClient(std::shared_ptr<CookieStore> cookies);

} // namespace plat::curlnet
