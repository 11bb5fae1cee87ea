// A module of the program: a shared object built and installed beside it
// that holds a backend with heavy libraries of its own (libcurl, GStreamer),
// opened the first time one of its functions is asked for, so that a start
// that never needs the backend loads none of them. Looked for beside the
// running program, then where an installation puts modules relative to the
// program, then, for a program that runs in the build tree, in its module
// folder (for the tests and tools that run from other folders). Once open it stays until the process ends.
// Safe from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace plat {

class ProgramModule {
public:
  // fileName: the module's file name ("zezevo-net.so"), never a path.
  explicit ProgramModule(std::string fileName);
  ProgramModule(const ProgramModule &) = delete;
  ProgramModule &operator=(const ProgramModule &) = delete;

  // The function of that name (F its type); null, with error() telling why,
  // when the module or the function is missing.
  template <class F> F *function(const char *name) { return reinterpret_cast<F *>(symbol(name)); }
  // Why the last function asked for is missing; empty when it was found.
  std::string error() const;
  // True once the module has been opened.
  bool isLoaded() const;

  // The folders looked in, in order.
  static std::vector<std::string> searchFolders();
  // The same for a program in the folder program.
  static std::vector<std::string> searchFoldersFor(const std::string &program);

private:
  void *symbol(const char *name);

  const std::string fileName;
  mutable std::mutex mutex; // guards everything below it
  bool tried = false;
  void *handle = nullptr;
  std::string lastError;
};

} // namespace plat
