#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "platform/net/HttpClient.h"
#include "util/GString.h"

namespace {

bool sameText(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  }
  return true;
}

std::string trimmed(const std::string &s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

} // namespace

RWHttpBridgeImpl::RWHttpBridgeImpl(RWHttpBridgeSettings settingsA, std::shared_ptr<plat::HttpClient> clientA)
    : settings(settingsA), client(clientA ? std::move(clientA) : plat::HttpClient::shared()) {
  settings.requestBytes = std::max<std::uint32_t>(settings.requestBytes, 1);
}

RWHttpBridgeImpl::~RWHttpBridgeImpl() = default;

bool RWHttpBridgeImpl::open(GString *url, bool *acceptsRanges, long *length) {
  close();
  if (acceptsRanges) *acceptsRanges = false;
  if (!url) return false;
  address.assign(url->getCString(), (std::size_t)url->getLength());
  plat::HttpRequest request(address);
  request.setHeadersOnly(true);
  request.setTimeout(settings.timeoutSeconds);
  request.verifyPeer(settings.verifyPeer);
  const plat::HttpResponse r = client->send(request);
  const std::int64_t total = r.contentLength();
  if (!r.ok() || r.statusCode != 200 || total < 0) {
    failed = true;
    return false;
  }
  const std::optional<std::string> accept = r.header("Accept-Ranges");
  const std::optional<std::string> contentRange = r.header("Content-Range");
  const bool ranges = accept && !trimmed(*accept).empty() ? sameText(trimmed(*accept), "bytes")
                                                          : contentRange && !contentRange->empty();
  if (acceptsRanges) *acceptsRanges = ranges;
  if (length) *length = (long)total;
  // Reading goes on from the first byte, by range requests.
  next = 0;
  end = total - 1;
  return true;
}

bool RWHttpBridgeImpl::open(GString *url, int from, int to, long *length) {
  close();
  if (!url || from < 0 || to < from) return false;
  address.assign(url->getCString(), (std::size_t)url->getLength());
  next = from;
  end = to;
  // A server that answered the range and then broke off opened it: the
  // reads report the failure.
  if (!fetchNext() && lastStatus != 206) return false;
  if (length) *length = (long)(end - from + 1);
  return true;
}

bool RWHttpBridgeImpl::fetchNext() {
  if (failed || next > end) return false;
  const std::int64_t n = std::min<std::int64_t>(settings.requestBytes, end - next + 1);
  plat::HttpRequest request(address);
  request.setRange((std::uint64_t)next, (std::uint64_t)(next + n - 1));
  request.setMaxBytes((std::uint64_t)n);
  request.setTimeout(settings.timeoutSeconds);
  request.verifyPeer(settings.verifyPeer);
  plat::HttpResponse r = client->send(request);
  lastStatus = r.statusCode;
  // Anything but exactly the bytes asked for ends the range.
  if (!r.ok() || r.statusCode != 206 || (std::int64_t)r.body.size() != n) {
    failed = true;
    return false;
  }
  piece = std::move(r.body);
  pieceAt = 0;
  next += n;
  return true;
}

int RWHttpBridgeImpl::read(unsigned char *buffer, int count) {
  if (!buffer || count <= 0) return 0;
  int copied = 0;
  while (copied < count) {
    if (pieceAt >= piece.size() && !fetchNext()) break;
    const std::size_t k = std::min<std::size_t>(piece.size() - pieceAt, (std::size_t)(count - copied));
    std::memcpy(buffer + copied, piece.data() + pieceAt, k);
    pieceAt += k;
    copied += (int)k;
  }
  return copied > 0 ? copied : (failed ? -1 : 0);
}

void RWHttpBridgeImpl::close() {
  piece.clear();
  pieceAt = 0;
  next = 0;
  end = -1;
  failed = false;
}

void RegisterHttpBridge(RWHttpBridgeSettings settings) {
  SetHttpBridgeFactory(
      [settings]() -> std::unique_ptr<HttpBridge> { return std::make_unique<RWHttpBridgeImpl>(settings); });
}
