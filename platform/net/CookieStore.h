// Cookies kept in memory for every client that shares the store: libcurl's
// cookie engine on a share handle (in the net module), so requests on any client thread see one
// jar. Requests take part only when they ask (HttpRequest::setUsesCookieStore).
// Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

namespace detail {
class CookieJarBackend;
}

struct Cookie {
  std::string name;
  std::string value;
  std::string domain; // without a leading dot
  std::string path;
  bool hostOnly = true; // false: also sent to the domain's subdomains
  bool secure = false;  // only over https
  bool httpOnly = false;
  std::int64_t expires = 0; // seconds since 1970; 0 for a session cookie
};

class CookieStore {
public:
  // The process-wide store (the platform's shared cookie storage).
  static std::shared_ptr<CookieStore> shared();

  CookieStore();
  ~CookieStore();
  CookieStore(const CookieStore &) = delete;
  CookieStore &operator=(const CookieStore &) = delete;

  // Every cookie, in the store's order.
  std::vector<Cookie> cookies() const;
  // Those a request to the address would carry (host, path, secure and
  // expiry matched), in the store's order; none for an address that does
  // not parse.
  std::vector<Cookie> cookiesForURL(const std::string &url) const;
  // "name=value" of each, joined by "; ": the Cookie field's value.
  static std::string headerValue(const std::vector<Cookie> &cookies);
  void clear();

  // The libcurl share handle (CURLSH *) that transfers attach to; null
  // when the net module cannot be loaded (the store then stays empty).
  void *shareHandle() const { return share; }

private:
  std::unique_ptr<detail::CookieJarBackend> jar; // the net module's
  void *share = nullptr;
};

} // namespace plat
