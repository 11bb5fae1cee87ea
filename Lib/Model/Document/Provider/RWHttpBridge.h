// What the document model asks of an HTTP bridge object: the file name the
// download is stored under and the whole download. Bridges come from
// RWHttpBridgeFactory. The ranged reads of the same objects arrive with the
// bridge itself.
#pragma once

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
};
