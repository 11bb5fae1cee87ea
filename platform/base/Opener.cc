/*
 * Decides whether a URL may leave the program and then either launches its default handler or,
 * when headless, records it. open first asks isAllowed, which checks the scheme, then the single
 * bytes, then the syntax as GLib sees it. A refused URL is logged with a reason worked out from
 * its scheme. The recorded list is shared by the whole process and guarded by a mutex.
 */
#include "platform/base/Opener.h"

#include <mutex>

#include <gio/gio.h>

#include "platform/base/Log.h"
#include "platform/base/Platform.h"

namespace plat {

namespace {

std::mutex openedMutex;
std::vector<std::string> openedUrls;

// The scheme of an absolute URL (RFC 3986: a letter, then letters, digits,
// "+", "-", "."), lower-cased; empty when the text has none.
std::string schemeOf(const std::string &url) {
  std::string::size_type colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme;
  for (std::string::size_type i = 0; i < colon; ++i) {
    char c = url[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The first character must be a letter, so "1a:x" has no scheme; neither has "a/b:c", because
    // of the slash before the colon.
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return "";
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

std::string refusal(const std::string &url) {
  std::string shown = url.size() > 200 ? url.substr(0, 200) + "..." : url;
  for (char &c : shown) {
    // Control characters, line breaks among them, would otherwise reach the log as they are.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return "Opener: refused to open \"" + shown + "\"";
}

} // namespace

bool Opener::isAllowed(const std::string &url) {
  std::string scheme = schemeOf(url);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") return false;
  for (char c : url) {
    // The cast keeps bytes from 0x80 up from counting as negative where char is signed. Refusing
    // the zero byte here also means that c_str() below covers the whole text.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return g_uri_is_valid(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
}

bool Opener::open(const std::string &url) {
  if (!isAllowed(url)) {
    std::string scheme = schemeOf(url);
    std::string why = scheme.empty() ? ": not an absolute URL"
                      : scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file"
                          ? ": not a well-formed URL"
                          : ": scheme \"" + scheme + "\" is not http, https, mailto or file";
    log::warning(refusal(url) + why);
    return false;
  }
  if (Platform::isHeadless()) {
    std::lock_guard<std::mutex> lock(openedMutex);
    openedUrls.push_back(url);
    return true;
  }
  GError *error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    log::warning(refusal(url) + ": " + (error ? error->message : "no handler"));
    g_clear_error(&error);
    return false;
  }
  return true;
}

std::vector<std::string> Opener::opened() {
  std::lock_guard<std::mutex> lock(openedMutex);
  return openedUrls;
}

void Opener::clearOpened() {
  std::lock_guard<std::mutex> lock(openedMutex);
  openedUrls.clear();
}

} // namespace plat
