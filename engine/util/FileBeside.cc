#include "util/FileBeside.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *tempMark = ".zz-";
// mkstemp's random part.
constexpr size_t tempRandomLength = 6;

void splitPath(const std::string &path, std::string *dir, std::string *base) {
  const size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".BASE.zz-XXXXXX"; also the temporary file of such a file (a copy
// written beside a temporary file on its way to its name).
bool isTempOf(const std::string &name, const std::string &base, int depth = 0) {
  const size_t markLength = strlen(tempMark);
  if (name.size() < 1 + markLength + tempRandomLength || name[0] != '.') return false;
  const size_t tail = name.size() - tempRandomLength;
  for (size_t k = tail; k < name.size(); ++k) {
    const char c = name[k];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  if (name.compare(tail - markLength, markLength, tempMark) != 0) return false;
  const std::string inner = name.substr(1, tail - markLength - 1);
  return inner == base || (depth < 2 && isTempOf(inner, base, depth + 1));
}

} // namespace

std::string resolvedPath(const char *path) {
  if (!path) return "";
  if (char *real = realpath(path, nullptr)) {
    std::string r(real);
    free(real);
    return r;
  }
  return path;
}

std::string pathBeside(const char *path, const char *suffix) {
  std::string dir, base;
  splitPath(resolvedPath(path), &dir, &base);
  return (dir == "/" ? "" : dir) + "/." + base + tempMark + suffix;
}

int createTempBeside(const char *path, std::string *name) {
  std::string pattern = pathBeside(path, "XXXXXX");
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // As a file made by fopen would be.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  *name = pattern;
  return fd;
}

void removeStaleTempsBeside(const char *path) {
  std::string dir, base;
  splitPath(resolvedPath(path), &dir, &base);
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  const time_t now = time(nullptr);
  const int dirFd = dirfd(d);
  while (const dirent *e = readdir(d)) {
    if (!isTempOf(e->d_name, base)) continue;
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != geteuid() || now - st.st_mtime < staleTempSeconds) continue;
    unlinkat(dirFd, e->d_name, 0);
  }
  closedir(d);
}

TempBeside::TempBeside(const char *target) {
  const int fd = createTempBeside(target, &path);
  if (fd >= 0) close(fd);
}

TempBeside::~TempBeside() {
  if (!path.empty()) unlink(path.c_str());
}

bool hasOtherLinks(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

void copyModeAndOwner(const char *from, const char *to) {
  struct stat st;
  if (stat(from, &st) != 0) return;
  chmod(to, st.st_mode & 07777);
  // Refused unless privileged or only the group changes: the file is then
  // the saver's, as any new file.
  const int owned = chown(to, st.st_uid, st.st_gid);
  (void)owned;
}
