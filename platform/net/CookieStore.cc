/*
 * Forwards cookie calls to a jar from the net module, and acts as an empty store when there is
 * none. The constructor makes the jar and reads its share handle once, so a store that starts
 * without a jar stays without one.
 */
#include "platform/net/CookieStore.h"

#include "platform/base/Log.h"
#include "platform/net/NetModule.h"

namespace plat {

std::shared_ptr<CookieStore> CookieStore::shared() {
  static std::shared_ptr<CookieStore> store = std::make_shared<CookieStore>();
  return store;
}

CookieStore::CookieStore() {
  std::string error;
  detail::NetBackend *net = detail::netBackend(&error);
  if (net) jar = net->makeCookieJar();
  if (jar) share = jar->shareHandle();
  else if (!net) log::error("cookie store: " + error);
}

CookieStore::~CookieStore() = default;

std::vector<Cookie> CookieStore::cookies() const { return jar ? jar->cookies() : std::vector<Cookie>(); }

std::vector<Cookie> CookieStore::cookiesForURL(const std::string &url) const {
  return jar ? jar->cookiesForURL(url) : std::vector<Cookie>();
}

std::string CookieStore::headerValue(const std::vector<Cookie> &cookies) {
  std::string value;
  for (const Cookie &c : cookies) {
    // Cookies a=1 and b=2 give "a=1; b=2"; the "=" keeps value non-empty after the first cookie,
    // even a nameless one.
    if (!value.empty()) value += "; ";
    value += c.name + "=" + c.value;
  }
  return value;
}

void CookieStore::clear() {
  if (jar) jar->clear();
}

} // namespace plat
