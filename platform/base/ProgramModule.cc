#include "platform/base/ProgramModule.h"

#include <climits>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace plat {

namespace {

std::string programFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

ProgramModule::ProgramModule(std::string fileNameA) : fileName(std::move(fileNameA)) {}

std::vector<std::string> ProgramModule::searchFolders() { return searchFoldersFor(programFolder()); }

std::vector<std::string> ProgramModule::searchFoldersFor(const std::string &program) {
  std::vector<std::string> folders;
  if (program.empty()) return folders;
  folders.push_back(program);
  folders.push_back(program + "/" ZZ_MODULE_INSTALL_FROM_PROGRAM);
  // The build tree's folder only for a program that runs in the build tree:
  // an installed program never loads code from where it was once built.
  std::error_code ec;
  const std::string root = std::filesystem::weakly_canonical(ZZ_BUILD_ROOT, ec).string();
  for (const std::string &r : {std::string(ZZ_BUILD_ROOT), root})
    if (!r.empty() && (program == r || program.rfind(r + "/", 0) == 0)) {
      folders.push_back(ZZ_MODULE_BUILD_DIR);
      break;
    }
  return folders;
}

void *ProgramModule::symbol(const char *name) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!tried) {
    tried = true;
    std::string firstFailure;
    for (const std::string &folder : searchFolders()) {
      const std::string path = folder + "/" + fileName;
      if (access(path.c_str(), F_OK) != 0) continue;
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
      // A file that is there but does not load (a missing library of its
      // own) says more than the folders where there was none.
      const char *why = dlerror();
      if (firstFailure.empty()) firstFailure = why ? why : path;
    }
    if (!handle) {
      lastError = firstFailure.empty() ? "cannot load the module " + fileName + ": no such file beside the program"
                                       : "cannot load the module " + fileName + ": " + firstFailure;
      return nullptr;
    }
  }
  if (!handle) return nullptr;
  void *fn = dlsym(handle, name);
  lastError = fn ? std::string() : "the module " + fileName + " has no function " + name;
  return fn;
}

std::string ProgramModule::error() const {
  std::lock_guard<std::mutex> lock(mutex);
  return lastError;
}

bool ProgramModule::isLoaded() const {
  std::lock_guard<std::mutex> lock(mutex);
  return handle != nullptr;
}

} // namespace plat
