/*
 * Decides which dragged URLs a destination takes, by file name alone; no file is opened.
 * parseURIList splits the desktop's text into URLs. contentTypeOfURL reduces a URL to a decoded
 * local path and looks its extension up in the table of known types. readURLs and canRead compare
 * the result with the target's own types, canRead stopping at the first match.
 */
#include "platform/app/DropTarget.h"

#include <algorithm>
#include <cctype>

#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace plat {

namespace {

struct KnownType {
  const char *extension;
  const char *contentType;
};
// Extensions here must be lower case and without the dot, as they are compared with a lowered one.
const KnownType knownTypes[] = {{"pdf", "com.adobe.pdf"}, {"zip", "com.pkware.zip-archive"}};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower on a negative char is undefined.
  for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The decoded path of a local file URL; nothing for anything else.
std::optional<std::string> localPath(std::string_view url) {
  if (lower(url.substr(0, 7)) != "file://") return std::nullopt;
  url.remove_prefix(7);
  std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string host = lower(url.substr(0, slash));
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = url.substr(slash);
  // Cut before decoding, so an encoded question mark stays in the name: "/a%3Fb.pdf" becomes
  // "/a?b.pdf".
  path = path.substr(0, path.find_first_of("?#"));
  std::optional<std::string> decoded = text::percentDecode(path);
  // A decoded NUL would end the path early wherever it is used as a C string.
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

} // namespace

std::vector<std::string> DropTarget::parseURIList(std::string_view text) {
  std::vector<std::string> urls;
  if (text.size() > maxListBytes) {
    log::warning("drop: a URL list of " + std::to_string(text.size()) + " bytes is refused");
    return urls;
  }
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a newline, end is npos and the rest of the text is the last line. The CR of a CR LF
    // ending goes with the trimmed blanks.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    urls.emplace_back(line);
  }
  return urls;
}

std::optional<std::string> DropTarget::contentTypeOfURL(const std::string &url) {
  std::optional<std::string> path = localPath(url);
  if (!path) return std::nullopt;
  std::size_t slash = path->rfind('/'), dot = path->rfind('.');
  // A dot before the last slash belongs to a directory: "/a.b/file" has no extension, while
  // "/a/report.PDF" gives "pdf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = lower(std::string_view(*path).substr(dot + 1));
  for (const KnownType &k : knownTypes)
    if (ext == k.extension) return std::string(k.contentType);
  return std::nullopt;
}

std::vector<std::string> DropTarget::readURLs(const DraggingInfo &info) const {
  std::vector<std::string> taken;
  for (const std::string &url : info.urls) {
    std::optional<std::string> type = contentTypeOfURL(url);
    // A URL without a known type is skipped even if the target was given an unusual type list.
    if (type && std::find(types.begin(), types.end(), *type) != types.end()) taken.push_back(url);
  }
  return taken;
}

bool DropTarget::canRead(const DraggingInfo &info) const {
  return std::any_of(info.urls.begin(), info.urls.end(), [&](const std::string &url) {
    std::optional<std::string> type = contentTypeOfURL(url);
    return type && std::find(types.begin(), types.end(), *type) != types.end();
  });
}

} // namespace plat
