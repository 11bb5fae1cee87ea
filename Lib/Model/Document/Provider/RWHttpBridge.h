// What the document model asks of an HTTP bridge object: the file name the
// download is stored under, the whole download, and the ranged reads (a
// header probe, byte-range requests, reads of what they fetched). Bridges
// come from RWHttpBridgeFactory. A bridge that does not answer an operation
// keeps its default: nothing fetched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class RWHttpBridge {
public:
  virtual ~RWHttpBridge() = default;

  virtual std::string fileName() const = 0;
  virtual void setFileName(std::string name) = 0;
  virtual void close() = 0;

  // download:isFile:getPath: (optional) the whole document at url: its
  // bytes, or nothing with isFile YES and path naming the file that holds
  // it. Nothing with isFile NO: not fetched.
  virtual std::optional<std::string> downloadIsFileGetPath(const std::string &, bool &, std::string &) {
    return std::nullopt;
  }

  // open:canRangeReq:contentLength: the header probe: YES when the file can
  // be read; whether byte ranges can be asked for and the content length
  // go to the out arguments that are given.
  virtual bool openCanRangeReqContentLength(const std::string &, bool *canRangeReq, std::int64_t *) {
    if (canRangeReq) *canRangeReq = false;
    return false;
  }
  // open:fromOffset:toOffset:contentLength: fetches bytes first..last (both
  // inclusive) and queues them for reading; YES when queued.
  virtual bool openFromOffsetToOffsetContentLength(const std::string &, std::int32_t, std::int32_t, std::int64_t *) {
    return false;
  }
  // read:length: at most n bytes of the oldest queued range; 0 when none.
  virtual std::int32_t readLength(unsigned char *, std::int32_t) { return 0; }
};
