/*
 * Decides by path and type what a web view may open. Navigation reduces both the folder and the
 * requested file to canonical paths and compares them as text; responses are judged by MIME type
 * and file ending alone.
 */
#include "platform/web/WebNavigationPolicy.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/base/Text.h"

namespace plat {

namespace {

// The path need not exist: symbolic links are resolved in the part that does. An error gives an
// empty string, which allowsNavigation takes as a refusal.
std::string canonical(const std::string &path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  return ec ? std::string() : p.lexically_normal().string();
}

// Parameters, case and spaces are ignored: "Application/PDF; x=1" counts as application/pdf.
bool isPdfType(const std::string &mime) {
  std::string type = text::asciiLower(mime.substr(0, mime.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
  return type == "application/pdf" || type == "application/x-pdf";
}

bool isPdfFile(const std::string &url) {
  std::string path = WebNavigationPolicy::pathOfFileURL(url);
  if (path.empty()) {
    path = url.substr(0, url.find_first_of("?#"));
  }
  return path.size() >= 4 && text::asciiLower(path.substr(path.size() - 4)) == ".pdf";
}

} // namespace

WebNavigationPolicy::WebNavigationPolicy(std::string readAccessDir)
    : dir(readAccessDir.empty() ? std::string() : canonical(readAccessDir)) {}

std::string WebNavigationPolicy::pathOfFileURL(const std::string &url) {
  if (text::asciiLower(url.substr(0, 7)) != "file://") return {};
  std::string rest = url.substr(7);
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto slash = rest.find('/');
  if (slash == std::string::npos) return {};
  std::string host = text::asciiLower(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return {};
  auto decoded = text::percentDecode(rest.substr(slash));
  if (!decoded || decoded->find('\0') != std::string::npos) return {};
  return *decoded;
}

bool WebNavigationPolicy::allowsNavigation(const NavigationRequest &request) const {
  if (request.newWindow) return false;
  if (request.url == "about:blank") return true;
  if (dir.empty()) return false;
  std::string path = pathOfFileURL(request.url);
  if (path.empty()) return false;
  std::string target = canonical(path);
  if (target.empty()) return false;
  // The closing slash stops sibling folders from matching: with "/a/b", "/a/b/x" passes and
  // "/a/bc" does not. The root folder already ends in one.
  std::string inside = dir.back() == '/' ? dir : dir + "/";
  return target == dir || target.compare(0, inside.size(), inside) == 0;
}

bool WebNavigationPolicy::allowsResponse(const NavigationResponse &response) const {
  if (isPdfType(response.mimeType)) return false;
  if (isPdfFile(response.url)) return false;
  return true;
}

} // namespace plat
