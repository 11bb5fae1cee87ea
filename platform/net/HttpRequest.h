// One HTTP or HTTPS GET, described before it starts: address, header
// fields, an optional byte range, a time-out, a cap on the body and whether
// the cookie store takes part. A value: the client copies it when the
// transfer starts. TLS peers are verified unless verifyPeer(false) is called,
// and that call is logged, so a request that trusts any certificate always
// says so in the code and in the log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// received and expected byte counts of the body (expected -1 while unknown).
using HttpProgressHandler = std::function<void(std::int64_t received, std::int64_t expected)>;

class HttpRequest {
public:
  // Without a cap of its own, a body kept in memory stops at this size; one
  // written to a file has no cap.
  static constexpr std::uint64_t kDefaultMemoryLimit = 256ull << 20;

  explicit HttpRequest(std::string url = {}) : address(std::move(url)) {}

  const std::string &url() const { return address; }
  void setUrl(std::string url) { address = std::move(url); }

  // A field set again replaces the earlier value; fields go out in the order first set.
  void setHeader(const std::string &name, const std::string &value);
  const HttpHeaders &headers() const { return fields; }

  // Asks for bytes first..last (both inclusive) with "Range: bytes=first-last".
  // The answer must be that range: a server that sends status 200 with the
  // whole body instead is reported as HttpError::RangeIgnored.
  void setRange(std::uint64_t first, std::uint64_t last) { byteRange = {first, last}; }
  const std::optional<std::pair<std::uint64_t, std::uint64_t>> &range() const { return byteRange; }

  // Seconds for the whole transfer; 0 waits as long as the peer keeps the connection.
  void setTimeout(double seconds) { seconds_ = seconds; }
  double timeout() const { return seconds_; }

  // A floor under the speed: a transfer that moves fewer than bytesPerSecond
  // on average for seconds on end (a stalled or trickling peer, also before
  // the answer's first byte) ends with HttpError::TooSlow. Seconds count in
  // whole seconds, at least one; 0 bytes or 0 seconds is no floor (the default).
  void setLowSpeed(std::uint64_t bytesPerSecond, double seconds) {
    floorBytes = bytesPerSecond;
    floorSeconds = seconds;
  }
  std::uint64_t lowSpeedBytesPerSecond() const { return floorBytes; }
  double lowSpeedSeconds() const { return floorSeconds; }

  // The most body bytes accepted; more ends the transfer with HttpError::TooLarge.
  // 0 is the default: kDefaultMemoryLimit in memory, none for a file.
  void setMaxBytes(std::uint64_t bytes) { cap = bytes; }
  std::uint64_t maxBytes() const { return cap; }

  // On: the client's cookie store supplies the Cookie field for this address
  // and keeps the cookies the answers set. Off (the default): no cookies at all.
  void setUsesCookieStore(bool on) { cookies = on; }
  bool usesCookieStore() const { return cookies; }

  // On: the transfer ends successfully once the final answer's header
  // section is in, before any body (a probe for length and range support).
  void setHeadersOnly(bool on) { headersOnly_ = on; }
  bool headersOnly() const { return headersOnly_; }

  // Off accepts any certificate and host name from the peer; it is logged
  // with the address's origin. On is the default.
  void verifyPeer(bool on);
  bool verifiesPeer() const { return verify; }

  // Called on the completion's queue while the body arrives; at most one call waits there at a time.
  void setOnProgress(HttpProgressHandler handler) { progress = std::move(handler); }
  const HttpProgressHandler &onProgress() const { return progress; }

private:
  std::string address;
  HttpHeaders fields;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> byteRange;
  double seconds_ = 0;
  std::uint64_t floorBytes = 0;
  double floorSeconds = 0;
  std::uint64_t cap = 0;
  bool cookies = false;
  bool headersOnly_ = false;
  bool verify = true;
  HttpProgressHandler progress;
};

// Why a transfer did not complete; None for every answer that arrived whole,
// whatever its status code.
enum class HttpError {
  None,
  Cancelled,
  TimedOut,
  TooSlow,          // slower than the request's speed floor for its time
  TooLarge,         // the body passed the request's cap, or its Content-Length announced more
  HeaderTooLarge,   // the status line and header fields passed HttpResponse::kMaxHeaderBytes
  TooManyRedirects, // more than HttpResponse::kMaxRedirects, or a loop
  RangeIgnored,     // a range was asked for and the answer was not that range
  PeerNotVerified,  // the TLS peer's certificate or name did not check out
  HttpStatus,       // a download to a file was answered with a status other than 2xx
  File,             // the download's file could not be written
  Transport,        // no connection, a malformed answer, a connection closed mid-body
};

struct HttpResponse {
  // Per answer: the status line and header fields together.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr long kMaxRedirects = 10;

  std::string url;      // where the final answer came from, after redirects
  long statusCode = 0;  // 0 when no answer came
  HttpHeaders headers;  // of the final answer, in the order received
  std::string body;     // empty for a download that went to a file
  std::string filePath; // set when a download was written to its file
  HttpError error = HttpError::None;
  std::string message; // says what went wrong, empty on success

  bool ok() const { return error == HttpError::None; }
  // The first field of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The Content-Length field, -1 when absent or not a number.
  std::int64_t contentLength() const;
  // The whole resource's length from the Content-Range field of a range
  // answer ("bytes a-b/total"), -1 when absent, unknown ("*") or malformed.
  std::int64_t contentRangeTotal() const;
};

} // namespace plat
