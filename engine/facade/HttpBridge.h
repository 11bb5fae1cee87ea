// The HTTP transfers the progressive stream needs, as the host provides
// them: the engine knows only this interface, and the host registers a
// factory that makes its bridges (none registered: every stream creation
// fails as if the server never answered).
//
// Offsets are 32-bit: the stream refuses resources of 2 GiB or more before
// it asks for any range.
#pragma once

#include <functional>
#include <memory>

class GString;

class HttpBridge {
public:
  virtual ~HttpBridge() = default;

  // Probes the resource and starts reading it from its first byte; answers
  // whether range requests are accepted and the content length.
  virtual bool open(GString *url, bool *acceptsRanges, long *length) = 0;
  // Starts reading bytes from..to (both inclusive).
  virtual bool open(GString *url, int from, int to, long *length) = 0;
  // Blocks until count bytes arrived; fewer at the end, 0 or less at the end
  // of the range or on failure.
  virtual int read(unsigned char *buffer, int count) = 0;
  virtual void close() = 0;
};

using HttpBridgeFactory = std::function<std::unique_ptr<HttpBridge>()>;

// Process-wide; an empty factory unregisters.
void SetHttpBridgeFactory(HttpBridgeFactory factory);
// A new bridge from the registered factory, or null.
std::unique_ptr<HttpBridge> CreateHttpBridge();
