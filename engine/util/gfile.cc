/*
 * Wraps POSIX calls for paths, temporary files, line reading and directory listing. Functions
 * returning a new GString leave it to the caller to delete, while appendToPath and
 * makePathAbsolute edit the string they are given and return it. Temporary files pass through a
 * chain: setTempDir stores the folder, getUserTempDir turns it into a private one, getTempFileName
 * builds a name and createTempFile opens it exclusively. The stored folder and the signal guards'
 * count are process-wide state.
 */
#include "util/gfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/GString.h"
#include "util/gmem.h"

namespace {

char tempDir[1025] = "";

// Home directory of a password entry, by name or (name NULL) by user id.
GString *passwordHome(const char *user) {
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, so a fixed size stands in.
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<size_t>(bufSize));
  struct passwd pw, *result = nullptr;
  int rc = user ? getpwnam_r(user, &pw, buf.data(), buf.size(), &result)
                : getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result);
  // A lookup that finds no entry returns 0 with result NULL, so rc alone can't tell success.
  if (rc != 0 || !result || !result->pw_dir) return nullptr;
  return new GString(result->pw_dir);
}

// A folder that only this user can reach: a real directory (not a link),
// owned by us, with no group or other permission bits.
bool isPrivateDir(const char *path) {
  struct stat st;
  // lstat does not follow a link, so a link to a private folder is refused too.
  if (lstat(path, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

} // namespace

GString *getHomeDir() {
  if (const char *home = getenv("HOME")) {
    return new GString(home);
  }
  // With USER unset this is NULL, which makes passwordHome search by user id.
  const char *user = getenv("USER");
  if (GString *home = passwordHome(user)) {
    return home;
  }
  return new GString(".");
}

GString *getCurrentDir() {
  char buf[1025];
  if (getcwd(buf, sizeof(buf))) {
    return new GString(buf);
  }
  return new GString();
}

GString *appendToPath(GString *path, const char *fileName) {
  if (!strcmp(fileName, ".")) {
    return path;
  }
  if (!strcmp(fileName, "..")) {
    int i;
    // Starting at length - 2 steps over a trailing slash: "/a/b/" has length 5, the scan finds the
    // slash at 2, and "/a" remains. For "/a" it stops at 0, and the root is kept.
    for (i = path->getLength() - 2; i >= 0; --i) {
      if (path->getChar(i) == '/') break;
    }
    if (i > 0) {
      path->del(i, path->getLength() - i);
    } else if (path->getLength() > 0 && path->getChar(0) == '/') {
      path->clear()->append('/');
    } else {
      path->clear()->append("..");
    }
    return path;
  }
  if (path->getLength() > 0 && path->getChar(path->getLength() - 1) != '/') {
    path->append('/');
  }
  path->append(fileName);
  return path;
}

GString *grabPath(const char *path) {
  const char *p = strrchr(path, '/');
  if (p && p != path) {
    return new GString(path, static_cast<int>(p - path));
  }
  return new GString();
}

bool isAbsolutePath(const char *path) { return path[0] == '/'; }

GString *makePathAbsolute(GString *path) {
  const char *s = path->getCString();
  if (s[0] == '/') {
    return path;
  }
  if (s[0] == '~') {
    if (s[1] == '\0' || s[1] == '/') {
      GString *home = getHomeDir();
      // The "~" goes first, then home takes its place: with home "/h", "~/x" becomes "/x", then
      // "/h/x".
      path->del(0, 1);
      path->insert(0, home);
      delete home;
      return path;
    }
    const char *slash = strchr(s + 1, '/');
    int n = slash ? static_cast<int>(slash - (s + 1)) : path->getLength() - 1;
    if (n > 1024) n = 1024;
    GString user(s + 1, n);
    if (GString *home = passwordHome(user.getCString())) {
      // n counts the name without "~", so n + 1 characters go: for "~bob/x" n is 3 and "/x" is
      // left for the home to precede. An unknown user leaves the path as it was.
      path->del(0, n + 1);
      path->insert(0, home);
      delete home;
    }
    return path;
  }
  char buf[1025];
  if (getcwd(buf, sizeof(buf))) {
    // Both inserts are at 0, so the slash goes in before the directory: "a" becomes "/a", then
    // "/w/a".
    path->insert(0, '/');
    path->insert(0, buf);
  }
  return path;
}

time_t getModTime(const char *fileName) {
  struct stat st;
  if (stat(fileName, &st) != 0) return 0;
  return st.st_mtime;
}

void setTempDir(const char *dir) {
  if (!dir || !*dir) return;
  // Zeroing first and copying one byte less than the array keeps the last byte NUL, since strncpy
  // adds none when it truncates.
  memset(tempDir, 0, sizeof(tempDir));
  strncpy(tempDir, dir, sizeof(tempDir) - 1);
}

const char *getTempDir() { return tempDir; }

// Depends on its arguments alone: "/t", NULL, 1, 255 and 4096 give "/t/_tmp_1_ff_1000".
GString *makeTempFileName(const char *dir, const char *prefix, unsigned long n, unsigned long pid,
                          unsigned long seconds) {
  GString *name = new GString(dir ? dir : "");
  name->appendf("/{0:s}{1:ulx}_{2:ulx}_{3:ulx}", prefix ? prefix : "_tmp_", n, pid, seconds);
  return name;
}

GString *getTempFileName(const char *dir, const char *prefix, unsigned long n) {
  return makeTempFileName(dir, prefix, n, static_cast<unsigned long>(getpid()),
                          static_cast<unsigned long>(time(nullptr)));
}

GString *getUserTempDir() {
  // A configured folder that is already private to this user is used as is.
  if (tempDir[0] && isPrivateDir(tempDir)) {
    return new GString(tempDir);
  }
  // A configured folder that has gone (removed while documents stay open)
  // would fail every spill file: the system's folder serves instead.
  struct stat configured;
  // stat follows links, unlike isPrivateDir, so a configured link to a folder can still serve as
  // the base.
  const bool present = tempDir[0] && stat(tempDir, &configured) == 0 && S_ISDIR(configured.st_mode);
  const char *base = present ? tempDir : getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  GString *dir = new GString(base);
  GString *leaf = GString::format("zezevo-{0:ud}", static_cast<unsigned>(getuid()));
  appendToPath(dir, leaf->getCString());
  delete leaf;
  if (mkdir(dir->getCString(), 0700) != 0 && errno != EEXIST) {
    delete dir;
    return nullptr;
  }
  // EEXIST was let through above, so what stands at that name may be a link, a file or another
  // user's folder; this check decides whether it is used.
  if (!isPrivateDir(dir->getCString())) {
    delete dir;
    return nullptr;
  }
  return dir;
}

FILE *createTempFile(const char *prefix, unsigned long n, GString **name, const char *mode) {
  *name = nullptr;
  GString *dir = getUserTempDir();
  if (!dir) return nullptr;
  FILE *f = nullptr;
  // The process id is the same on each attempt and the time often is, so raising n is what yields
  // a new name.
  for (int attempt = 0; attempt < 1000 && !f; ++attempt, ++n) {
    GString *path = getTempFileName(dir->getCString(), prefix, n);
    int fd = open(path->getCString(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      delete path;
      if (errno == EEXIST) continue;
      break;
    }
    f = fdopen(fd, mode);
    if (!f) {
      // A failed fdopen leaves fd open and the new file on disk, so both are undone here.
      close(fd);
      unlink(path->getCString());
      delete path;
      break;
    }
    *name = path;
  }
  delete dir;
  return f;
}

bool createDir(const char *path, int mode) { return mkdir(path, static_cast<mode_t>(mode)) == 0; }

bool executeCommand(const char *) { return false; }

FILE *openFile(const char *path, const char *mode) { return fopen(path, mode); }

bool canReadFile(const char *path) { return access(path, R_OK) == 0; }

bool deleteFile(const char *path) { return unlink(path) == 0; }

bool sameFile(const char *a, const char *b) {
  if (!a || !b) return false;
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  // Inode numbers are unique only within one device, hence both comparisons.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Guards the count and the saved disposition together, so a guard starting as the last one ends
// can't mix them up.
std::mutex fileSizeSignalMutex;
int fileSizeSignalGuards = 0;
struct sigaction fileSizeSignalBefore;

} // namespace

FileSizeSignalGuard::FileSizeSignalGuard() {
  std::lock_guard<std::mutex> lock(fileSizeSignalMutex);
  // Only the step from 0 to 1 saves the old disposition; a nested guard doing so would save
  // SIG_IGN over it.
  if (fileSizeSignalGuards++ > 0) return;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &fileSizeSignalBefore);
}

FileSizeSignalGuard::~FileSizeSignalGuard() {
  std::lock_guard<std::mutex> lock(fileSizeSignalMutex);
  if (--fileSizeSignalGuards > 0) return;
  sigaction(SIGXFSZ, &fileSizeSignalBefore, nullptr);
}

char *getLine(char *buf, int size, FILE *f) {
  if (size <= 0) return nullptr;
  int i = 0;
  // One lock for the line, not one per character.
  flockfile(f);
  while (i < size - 1) {
    int c = getc_unlocked(f);
    if (c == EOF) break;
    buf[i++] = static_cast<char>(c);
    if (c == '\x0a') break;
    if (c == '\x0d') {
      // A CR ends the line, but an LF after it belongs to the same ending, so one byte is read
      // ahead. Any other byte, or an LF that no longer fits, is pushed back for the next call.
      c = getc_unlocked(f);
      if (c == '\x0a' && i < size - 1) {
        buf[i++] = static_cast<char>(c);
      } else if (c != EOF) {
        ungetc(c, f);
      }
      break;
    }
  }
  funlockfile(f);
  buf[i] = '\0';
  return i == 0 ? nullptr : buf;
}

int gfseek(FILE *f, GFileOffset offset, int whence) { return fseeko(f, static_cast<off_t>(offset), whence); }

GFileOffset gftell(FILE *f) { return static_cast<GFileOffset>(ftello(f)); }

GDirEntry::GDirEntry(const char *dirPath, const char *nameA, bool doStat) {
  name = new GString(nameA);
  dir = false;
  if (doStat) {
    GString *full = new GString(dirPath);
    appendToPath(full, nameA);
    struct stat st;
    // stat follows links, so a link to a directory counts as one; an entry that can't be examined
    // counts as none.
    dir = stat(full->getCString(), &st) == 0 && S_ISDIR(st.st_mode);
    delete full;
  }
}

GDirEntry::~GDirEntry() { delete name; }

GDir::GDir(const char *name, bool doStatA) {
  path = new GString(name);
  doStat = doStatA;
  dir = opendir(name);
}

GDir::~GDir() {
  delete path;
  if (dir) closedir(dir);
}

// The caller deletes the entry. ".." is handed out like other names, and a folder that failed to
// open reads as empty.
GDirEntry *GDir::getNextEntry() {
  if (!dir) return nullptr;
  struct dirent *ent = readdir(dir);
  if (ent && !strcmp(ent->d_name, ".")) {
    ent = readdir(dir);
  }
  if (!ent) return nullptr;
  return new GDirEntry(path->getCString(), ent->d_name, doStat);
}

void GDir::rewind() {
  if (dir) rewinddir(dir);
}
