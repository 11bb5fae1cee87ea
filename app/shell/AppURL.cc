/*
 * Cuts URLs and file names apart on plain strings, with no state kept between calls. The scheme
 * test is the base: the password mask, the path cutter and the file path reader all start from it.
 * Text is split at its separators first and percent-decoded after, so an encoded separator does
 * not split, but can appear in a decoded result.
 */
#include "app/shell/AppURL.h"

#include <algorithm>

#include <cctype>

#include "platform/app/Application.h"
#include "platform/base/Text.h"

namespace appurl {

std::string scheme(std::string_view url) {
  // The cast is needed: isalpha and isalnum are undefined for the negative values that bytes above
  // 127 have where char is signed.
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return plat::text::toLower(url.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

std::string removeQuery(std::string_view url) {
  std::size_t fragment = url.find('#');
  // A "?" after the "#" belongs to the fragment: "a#b?c" stays whole, while "a?b#c" becomes "a#c".
  std::size_t query = url.substr(0, fragment).find('?');
  if (query == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, query));
  if (fragment != std::string_view::npos) out += url.substr(fragment);
  return out;
}

std::string withoutPassword(std::string_view url) {
  const std::size_t slashes = url.find("//");
  if (slashes == std::string_view::npos || scheme(url).size() + 1 != slashes) return std::string(url);
  const std::size_t start = slashes + 2;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  const std::size_t colon = url.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

namespace {

std::string decodedOr(std::string_view s) {
  std::string plus(s);
  std::optional<std::string> d = plat::text::percentDecode(plus);
  return d ? *d : plus;
}

std::string_view pathPart(std::string_view url) {
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  std::string s = scheme(rest);
  if (!s.empty()) rest.remove_prefix(s.size() + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // Without a slash after the host the path is empty, so a host is not taken for a file name.
    std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return rest;
}

} // namespace

std::vector<std::pair<std::string, std::string>> queryItems(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> items;
  std::string_view before = url.substr(0, url.find('#'));
  std::size_t q = before.find('?');
  if (q == std::string_view::npos) return items;
  std::string_view query = before.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    if (!item.empty()) {
      // The first "=" splits: "a=b=c" gives "a" and "b=c". An item without one gets an empty
      // value.
      std::size_t eq = item.find('=');
      items.emplace_back(decodedOr(item.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : decodedOr(item.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return items;
}

std::optional<std::string> filePath(std::string_view url) {
  if (scheme(url) != "file") return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !plat::text::equalsIgnoringCase(host, "localhost")) return std::nullopt;
  // With no "?" or "#" the count is huge and substr cuts it to the end of the text.
  std::string path(rest.substr(slash, rest.find_first_of("?#", slash) - slash));
  // File names are bytes: they need not be UTF-8.
  std::optional<std::string> decoded = plat::text::percentDecodeBytes(path);
  // A "%00" would end the path early in system calls that take C strings.
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

std::string fileURL(const std::string &path) { return plat::normalizeOpenURL(path); }

std::optional<std::string> lastComponent(std::string_view url) {
  std::string_view path = pathPart(url);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string last(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return plat::text::percentDecode(last);
}

std::string extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "a.pdf " is a PDF whose name ends in a space.
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".pdf" has none.
  if (dot == std::string_view::npos || dot == 0) return {};
  return plat::text::toLower(last.substr(dot + 1));
}

bool acceptedExtension(std::string_view path) {
  std::string e = extension(path);
  return e == "pdf" || e == "zezevo" || e == "zip";
}

} // namespace appurl
