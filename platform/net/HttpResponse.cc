// The answer's fields, read by the client (in the net module too) and its callers.
#include "platform/net/HttpRequest.h"
#include "platform/net/NetInternal.h"

namespace plat {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto &field : headers) {
    if (detail::sameFieldName(field.first, name)) return field.second;
  }
  return std::nullopt;
}

namespace {

// Up to 18 decimal digits and nothing else; -1 otherwise.
std::int64_t decimal(std::string_view text) {
  // Eighteen nines stay below the largest int64 (about 9.2e18), so the loop can't overflow; a
  // longer number is refused, not wrapped.
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

} // namespace

std::int64_t HttpResponse::contentLength() const {
  std::optional<std::string> text = header("Content-Length");
  return text ? decimal(*text) : -1;
}

std::int64_t HttpResponse::contentRangeTotal() const {
  std::optional<std::string> text = header("Content-Range");
  if (!text) return -1;
  std::string_view v = trimmed(*text);
  constexpr std::string_view unit = "bytes ";
  // The unit must match exactly, in lower case. On a shorter text substr returns what there is, so
  // the comparison fails without throwing.
  if (v.substr(0, unit.size()) != unit) return -1;
  const std::size_t slash = v.find('/');
  if (slash == std::string_view::npos) return -1;
  return decimal(trimmed(v.substr(slash + 1)));
}

} // namespace plat
