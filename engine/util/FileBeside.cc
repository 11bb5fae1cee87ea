#include "util/FileBeside.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/AppendJournal.h"

namespace {

constexpr const char *tempMark = ".zz-";
// mkstemp's random part.
constexpr size_t tempRandomLength = 6;
// The longest suffix of a name beside a file ("journal").
constexpr size_t longestSuffix = 7;
// A shortened base name ends in this mark and the digest of the whole name
// in hex digits.
constexpr char shortenedMark = '~';
constexpr size_t shortenedDigits = 16;

void splitPath(const std::string &path, std::string *dir, std::string *base) {
  const size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folder takes.
size_t longestName(const std::string &dir) {
  const long n = pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? (size_t)n : (size_t)NAME_MAX;
}

// The bytes of a long base name that a shortened one keeps at most.
size_t shortenedKeep(size_t maxName) {
  const size_t other = 1 + strlen(tempMark) + longestSuffix + 1 + shortenedDigits;
  return maxName > other ? maxName - other : 0;
}

// What stands for base in ".BASE.zz-SUFFIX": base itself where that name
// fits the folder (as earlier versions named it, so that their journals
// are still found), else its start, cut between characters, with the
// digest of the whole name, which fits with any suffix.
std::string stemOf(const std::string &base, size_t suffixLength, size_t maxName) {
  if (1 + base.size() + strlen(tempMark) + suffixLength <= maxName || shortenedKeep(maxName) == 0) return base;
  size_t keep = std::min(base.size(), shortenedKeep(maxName));
  while (keep > 0 && ((unsigned char)base[keep] & 0xc0) == 0x80) --keep;
  char digest[shortenedDigits + 1];
  snprintf(digest, sizeof digest, "%016" PRIx64, appendDigest(appendDigestSeed, base.data(), base.size()));
  return base.substr(0, keep) + shortenedMark + digest;
}

// Whether stem is a shortened name of a temporary file whose name starts
// as start does, or (nested deeper) as start after more dots.
bool isShortenedFrom(const std::string &stem, const std::string &start, size_t maxName) {
  if (stem.size() < 1 + shortenedDigits || stem[stem.size() - shortenedDigits - 1] != shortenedMark) return false;
  for (size_t k = stem.size() - shortenedDigits; k < stem.size(); ++k) {
    const char c = stem[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string kept = stem.substr(0, stem.size() - shortenedDigits - 1);
  // Cut between characters: up to three bytes short of the most it keeps.
  if (kept.size() + 3 < shortenedKeep(maxName)) return false;
  for (size_t dots = 0; dots <= 2 && dots < kept.size(); ++dots) {
    if (dots > 0 && kept[dots - 1] != '.') break;
    const size_t n = kept.size() - dots;
    if (n <= start.size() && start.compare(0, n, kept, dots, n) == 0) return true;
  }
  return false;
}

// ".BASE.zz-XXXXXX"; also the temporary file of such a file (a copy
// written beside a temporary file on its way to its name), whose own name
// may have been shortened.
bool isTempOf(const std::string &name, const std::string &base, size_t maxName, int depth = 0) {
  const size_t markLength = strlen(tempMark);
  if (name.size() < 1 + markLength + tempRandomLength || name[0] != '.') return false;
  const size_t tail = name.size() - tempRandomLength;
  for (size_t k = tail; k < name.size(); ++k) {
    const char c = name[k];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  if (name.compare(tail - markLength, markLength, tempMark) != 0) return false;
  const std::string inner = name.substr(1, tail - markLength - 1);
  const std::string stem = stemOf(base, tempRandomLength, maxName);
  if (inner == stem) return true;
  return depth < 2 &&
         (isTempOf(inner, base, maxName, depth + 1) || isShortenedFrom(inner, "." + stem + tempMark, maxName));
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
  const std::string stem = stemOf(base, strlen(suffix), longestName(dir));
  return (dir == "/" ? "" : dir) + "/." + stem + tempMark + suffix;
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
  const size_t maxName = longestName(dir);
  while (const dirent *e = readdir(d)) {
    if (!isTempOf(e->d_name, base, maxName)) continue;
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
