#include "util/ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names tried before giving up when every one is taken.
constexpr int maxNameAttempts = 100;

// 64 unpredictable bits for a name nobody can guess and take first.
unsigned long long nameBits(int attempt) {
  unsigned long long bits = 0;
  if (getrandom(&bits, sizeof bits, 0) == (ssize_t)sizeof bits) return bits;
  return ((unsigned long long)getpid() << 32) ^ (unsigned long long)time(nullptr) ^
         ((unsigned long long)attempt * 0x9E3779B97F4A7C15ULL);
}

std::string resolvedTarget(const char *path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = realpath(path, nullptr)) {
      std::string r(real);
      free(real);
      return r;
    }
  }
  return path;
}

} // namespace

ReplacingFile::ReplacingFile(const char *targetA, Durability durabilityA) : ReplacingFile(targetA) {
  durability = durabilityA;
}

ReplacingFile::ReplacingFile(const char *targetA) {
  if (!targetA || !*targetA) return;
  target = resolvedTarget(targetA);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    f = fopen(target.c_str(), "wb");
    return;
  }
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", nameBits(attempt));
    std::string name = (dir == "/" ? "" : dir) + "/." + base + suffix;
    // Created new, never through a link, with the modes a new file gets.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    // The replacement keeps the permissions of the file it replaces.
    if (exists) fchmod(fd, st.st_mode & 07777);
    f = fdopen(fd, "wb");
    if (!f) {
      close(fd);
      unlink(name.c_str());
      return;
    }
    temp = name;
    return;
  }
}

ReplacingFile::~ReplacingFile() { abandon(); }

bool ReplacingFile::commit() {
  if (!f) return false;
  bool ok = fflush(f) == 0 && !ferror(f);
  // On the disk before the rename, so that a crash leaves the old file or
  // the whole new one.
  if (ok && !temp.empty() && durability == durable) ok = fsync(fileno(f)) == 0;
  if (fclose(f) != 0) ok = false;
  f = nullptr;
  if (temp.empty()) return ok;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  temp.clear();
  return ok;
}

void ReplacingFile::abandon() {
  if (f) fclose(f);
  f = nullptr;
  if (!temp.empty()) unlink(temp.c_str());
  temp.clear();
}
