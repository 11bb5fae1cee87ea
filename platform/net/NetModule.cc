/*
 * Connects the program to its libcurl module: the first request for the backend loads the module
 * and passes it the program's log and file-writing functions, and later requests get the same
 * result.
 */
#include "platform/net/NetModule.h"

#include "platform/base/FileManager.h"
#include "platform/net/NetInternal.h"

namespace plat::detail {

namespace {

const NetHost &programServices() {
  static const NetHost services{[](LogLevel level, std::string_view message) { log::write(level, message); },
                                [](int fd, std::string_view bytes) { return FileManager::writeAll(fd, bytes); }};
  return services;
}

} // namespace

NetBackend *loadNetBackend(ProgramModule &module, std::string &error) {
  using Entry = NetBackend *(const NetHost *);
  Entry *entry = module.function<Entry>(kNetModuleFunction);
  if (!entry) {
    error = module.error();
    return nullptr;
  }
  return entry(&programServices());
}

NetBackend *netBackend(std::string *error) {
  // libcurl and what it needs are loaded on the first transfer or cookie
  // store, not at start.
  static ProgramModule module(kNetModuleFile);
  // The module and the error text come before backend because its initializer uses both. That
  // initializer runs once, so a failed load is not tried again: later callers get null and the
  // same stored text.
  static std::string loadError;
  static NetBackend *const backend = loadNetBackend(module, loadError);
  if (!backend && error) *error = loadError;
  return backend;
}

std::string originOf(const std::string &url) {
  NetBackend *net = netBackend(nullptr);
  return net ? net->originOf(url) : "an address that does not parse";
}

} // namespace plat::detail
