// The host's HTTP bridge for the engine's progressive stream, on the
// platform's HTTP client (libcurl): a header probe, byte-range requests and
// blocking reads of what they fetched. Every request carries the time-out
// of its settings, so a stalled server ends a read instead of holding it,
// and no answer is taken unless it is exactly the range asked for.
//
// A bridge serves one thread at a time; make one per transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "facade/HttpBridge.h"

namespace plat {
class HttpClient;
}

struct RWHttpBridgeSettings {
  double timeoutSeconds = 30; // for every request, the probe included
  // The most one request fetches: a long range (or the whole resource read
  // after a probe) arrives in requests of this size.
  std::uint32_t requestBytes = 256 * 1024;
  bool verifyPeer = true;
};

class RWHttpBridgeImpl : public HttpBridge {
public:
  // A null client: the process-wide one.
  explicit RWHttpBridgeImpl(RWHttpBridgeSettings settingsA = {}, std::shared_ptr<plat::HttpClient> clientA = nullptr);
  ~RWHttpBridgeImpl() override;

  bool open(GString *url, bool *acceptsRanges, long *length) override;
  bool open(GString *url, int from, int to, long *length) override;
  int read(unsigned char *buffer, int count) override;
  void close() override;

private:
  // The next request of the range being read into piece.
  bool fetchNext();

  RWHttpBridgeSettings settings;
  std::shared_ptr<plat::HttpClient> client;
  std::string address;
  std::int64_t next = 0; // the first byte not yet requested
  std::int64_t end = -1; // the last byte of the range
  std::string piece;     // fetched and not yet read
  std::size_t pieceAt = 0;
  bool failed = false;
  long lastStatus = 0; // of the latest range request
};

// Makes the engine create RWHttpBridgeImpl bridges with these settings.
void RegisterHttpBridge(RWHttpBridgeSettings settings = {});
