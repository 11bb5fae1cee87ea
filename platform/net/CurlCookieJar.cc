// The cookie store's jar in the net module: libcurl's cookie engine on a
// share handle, so requests on any client thread see one jar.
#include <ctime>
#include <mutex>
#include <string_view>

#include "platform/net/CurlNetInternal.h"

namespace plat::curlnet {

namespace {

// The kind of data picks the mutex in the array passed as user data. The access argument is
// ignored, so readers exclude each other too.
void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *user) {
  static_cast<std::mutex *>(user)[data].lock();
}

void unlockShare(CURL *, curl_lock_data data, void *user) { static_cast<std::mutex *>(user)[data].unlock(); }

// A line of libcurl's cookie list: domain, tail match, path, secure,
// expiry, name, value, separated by tabs.
bool parseCookieLine(std::string_view line, Cookie &c) {
  std::string_view parts[7];
  std::size_t n = 0;
  while (n < 7) {
    // At the last field find returns npos, and substr then takes the rest of the line.
    std::size_t tab = line.find('\t');
    parts[n++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  // Six fields are enough: a line without the seventh is a cookie with an empty value.
  if (n < 6) return false;
  std::string_view domain = parts[0];
  constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
  // The marker stands in front of the domain, so it goes before the dot is looked for:
  // "#HttpOnly_.example.com" becomes "example.com" with httpOnly set.
  if (domain.substr(0, httpOnlyPrefix.size()) == httpOnlyPrefix) {
    c.httpOnly = true;
    domain.remove_prefix(httpOnlyPrefix.size());
  }
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  c.domain = std::string(domain);
  // Tail match means subdomains are included, the opposite of hostOnly.
  c.hostOnly = parts[1] != "TRUE";
  c.path = std::string(parts[2]);
  c.secure = parts[3] == "TRUE";
  c.expires = 0;
  for (char ch : parts[4]) {
    // The bound leaves room for one more multiplication by ten plus a digit, so the sum cannot
    // overflow; reading stops there or at the first character that is no digit.
    if (ch < '0' || ch > '9' || c.expires > (INT64_MAX - 9) / 10) break;
    c.expires = c.expires * 10 + (ch - '0');
  }
  c.name = std::string(parts[5]);
  c.value = n > 6 ? std::string(parts[6]) : std::string();
  return true;
}

std::string lowerAscii(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 may have, hence the
  // cast.
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

bool domainMatches(const Cookie &c, const std::string &host) {
  std::string domain = lowerAscii(c.domain);
  if (host == domain) return true;
  return !c.hostOnly && host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string &cookiePath, const std::string &path) {
  if (cookiePath.empty() || cookiePath == "/") return true;
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  // A prefix counts only up to a segment boundary: "/docs" matches "/docs" and "/docs/a", but not
  // "/docsearch", where index 5 holds an "e".
  return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// One lock per kind of data libcurl may share; only cookies are shared here.
class CurlCookieJar : public detail::CookieJarBackend {
public:
  CurlCookieJar() {
    globalInit();
    CURLSH *s = curl_share_init();
    // share stays null here, and makeCookieJar then discards the jar.
    if (!s) return;
    // The lock functions and their mutexes are in place before any handle can attach to the share.
    curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(s, CURLSHOPT_USERDATA, static_cast<void *>(locks.get()));
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share = s;
  }
  ~CurlCookieJar() override {
    // libcurl refuses to free a share that a handle still uses, so transfers hold the store until
    // their handle is cleaned up.
    if (share) curl_share_cleanup(share);
  }

  void *shareHandle() const override { return share; }

  std::vector<Cookie> cookies() const override {
    std::vector<Cookie> out;
    if (!share) return out;
    // The list is read through a handle that uses the share and never transfers.
    CURL *e = curl_easy_init();
    if (!e) return out;
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_slist *list = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
      for (curl_slist *item = list; item; item = item->next) {
        // Made anew for each line, so flags from one cookie do not carry over to the next.
        Cookie c;
        if (item->data && parseCookieLine(item->data, c)) out.push_back(std::move(c));
      }
    }
    // The cookies own copies of their text, so the list can go; it is null when the query gave
    // nothing.
    curl_slist_free_all(list);
    curl_easy_cleanup(e);
    return out;
  }

  std::vector<Cookie> cookiesForURL(const std::string &url) const override {
    std::vector<Cookie> out;
    CURLU *u = curl_url();
    if (!u) return out;
    char *scheme = nullptr, *host = nullptr, *path = nullptr;
    // The chain stops at the first part that fails; the pointers not reached stay null, which
    // curl_free accepts.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      std::string h = lowerAscii(host);
      bool https = lowerAscii(scheme) == "https";
      std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
      // cookies returns copies, so moving them out leaves the jar untouched.
      for (Cookie &c : cookies()) {
        if (domainMatches(c, h) && pathMatches(c.path, path) && (!c.secure || https) &&
            (c.expires == 0 || c.expires > now))
          out.push_back(std::move(c));
      }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
    curl_url_cleanup(u);
    return out;
  }

  void clear() override {
    if (!share) return;
    CURL *e = curl_easy_init();
    if (!e) return;
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    // "ALL" erases the cookies of the share attached just above; without it only this new handle's
    // own list would be cleared.
    curl_easy_setopt(e, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(e);
  }

private:
  // Before share: libcurl calls into them until the share goes.
  std::unique_ptr<std::mutex[]> locks = std::make_unique<std::mutex[]>(CURL_LOCK_DATA_LAST);
  CURLSH *share = nullptr;
};

} // namespace

std::unique_ptr<detail::CookieJarBackend> makeCookieJar() {
  auto jar = std::make_unique<CurlCookieJar>();
  // Null instead of a jar without a share, so the store has one case to test for.
  if (!jar->shareHandle()) return nullptr;
  return jar;
}

} // namespace plat::curlnet
