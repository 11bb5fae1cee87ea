/*
 * Stores header fields in a request, replacing a field whose name differs at most in case, and
 * logs the address's origin when peer verification is switched off.
 */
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

} // namespace plat
