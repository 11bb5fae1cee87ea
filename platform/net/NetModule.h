// The HTTP client's and the cookie store's libcurl side lives in a module of
// the program (zezevo-net.so, platform/base/ProgramModule.h): libcurl and
// the TLS, crypto and name libraries it needs load with the first transfer
// or cookie store, not at every start. The module links nothing of the
// platform: what it needs of the program comes through NetHost, and only
// plain classes with virtual functions cross, each deleted by the side that
// made it (its virtual destructor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/ProgramModule.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"

namespace plat::detail {

inline constexpr const char *kNetModuleFile = "zezevo-net.so";
// detail::NetBackend *zzNetBackend(const detail::NetHost *host)
inline constexpr const char *kNetModuleFunction = "zzNetBackend";

// The program's services the module calls.
struct NetHost {
  void (*log)(LogLevel level, std::string_view message);
  bool (*writeAll)(int fd, std::string_view bytes);
};

// One cookie jar: a libcurl share handle and the locks it calls.
class CookieJarBackend {
public:
  virtual ~CookieJarBackend() = default;
  virtual std::vector<Cookie> cookies() const = 0;
  virtual std::vector<Cookie> cookiesForURL(const std::string &url) const = 0;
  virtual void clear() = 0;
  virtual void *shareHandle() const = 0; // CURLSH *
};

// One client's transfers, turned on a thread of its own. Destroying it
// cancels what still runs (reported as cancelled) and waits for the thread.
class HttpClientBackend {
public:
  virtual ~HttpClientBackend() = default;
  // The body goes to a download's partial file beside path (toFile), or
  // stays in memory. 0 when the backend could not be set up (the
  // completion is then posted with the failure).
  virtual std::uint64_t start(const HttpRequest &request, bool toFile, const std::string &path,
                              std::shared_ptr<Queue> queue, HttpCompletion completion) = 0;
  virtual bool cancel(std::uint64_t id) = 0;
  virtual bool onClientThread() const = 0;
};

class NetBackend {
public:
  // Null when libcurl cannot set one up.
  virtual std::unique_ptr<CookieJarBackend> makeCookieJar() = 0;
  // cookies may be null.
  virtual std::unique_ptr<HttpClientBackend> makeClient(std::shared_ptr<CookieStore> cookies) = 0;
  // "https://host:port", or "an address that does not parse".
  virtual std::string originOf(const std::string &url) = 0;

protected:
  ~NetBackend() = default; // the module's own, never deleted
};

// The module's backend, loaded on the first call; null with *error set
// when the module cannot be loaded.
NetBackend *netBackend(std::string *error);
// The same from a module of the caller's choosing.
NetBackend *loadNetBackend(ProgramModule &module, std::string &error);

} // namespace plat::detail
