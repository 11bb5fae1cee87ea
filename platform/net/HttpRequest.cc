#include "platform/net/HttpRequest.h"

#include "platform/base/Log.h"
#include "platform/net/NetInternal.h"

namespace plat {

void HttpRequest::setHeader(const std::string &name, const std::string &value) {
  for (auto &field : fields) {
    if (detail::sameFieldName(field.first, name)) {
      field.second = value;
      return;
    }
  }
  fields.emplace_back(name, value);
}

void HttpRequest::verifyPeer(bool on) {
  verify = on;
  if (!on) log::warning("TLS peer verification turned off for " + detail::originOf(address));
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto &field : headers) {
    if (detail::sameFieldName(field.first, name)) return field.second;
  }
  return std::nullopt;
}

std::int64_t HttpResponse::contentLength() const {
  std::optional<std::string> text = header("Content-Length");
  if (!text || text->empty() || text->size() > 18) return -1;
  std::int64_t n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

} // namespace plat
