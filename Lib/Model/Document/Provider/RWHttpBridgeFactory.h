// Makes the HTTP bridge objects through which remote documents are fetched,
// and keeps the last file name a header probe found. A host (or the
// bridge's own library) registers the maker of its bridge class; with none
// registered no bridge is made, and a remote document is not fetched (the
// open fails with code 9). Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Lib/Model/Document/Provider/RWHttpBridge.h"

class RWHttpBridgeFactory {
public:
  using Maker = std::function<std::shared_ptr<RWHttpBridge>()>;

  // SetClass: the maker of every bridge from now on (empty: none).
  static void SetClass(Maker maker);
  // A new bridge of the registered kind; null when none is registered.
  static std::shared_ptr<RWHttpBridge> CreateHTTPBridgeImpl();
  // The counterpart of creation; the bridge goes with its last reference.
  static void DeleteHTTPBridgeImpl(const std::shared_ptr<RWHttpBridge> &bridge);
  // The last file name a header probe found (empty: none).
  static std::string getFileName();
  static void setFileName(std::string name);
};
