#include "util/AppendJournal.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "util/Error.h"
#include "util/FileBeside.h"

namespace {

const char *const journalMagic = "%zz-journal 1 ";
constexpr size_t copyBlock = 64 * 1024;
// The bytes just before the update that the journal knows by digest: a
// file changed since by something else is never cut.
constexpr uint64_t prefixCheckLength = 64 * 1024;
// Tries at taking the lock of a journal that another process removes
// meanwhile.
constexpr int lockAttempts = 3;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
};

bool readAll(int fd, char *buf, size_t n, uint64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = pread(fd, buf + done, n - done, (off_t)(at + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += (size_t)k;
  }
  return true;
}

bool writeAll(int fd, const char *buf, size_t n, uint64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = pwrite(fd, buf + done, n - done, (off_t)(at + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += (size_t)k;
  }
  return true;
}

// The digest of bytes [from, to) of fd; false when they cannot be read.
bool digestRange(int fd, uint64_t from, uint64_t to, uint64_t *digest) {
  std::unique_ptr<char[]> buf(new char[copyBlock]);
  uint64_t d = appendDigestSeed;
  for (uint64_t at = from; at < to;) {
    const size_t n = (size_t)std::min<uint64_t>(copyBlock, to - at);
    if (!readAll(fd, buf.get(), n, at)) return false;
    d = appendDigest(d, buf.get(), n);
    at += n;
  }
  *digest = d;
  return true;
}

uint64_t prefixStart(uint64_t keep) { return keep > prefixCheckLength ? keep - prefixCheckLength : 0; }

// Whether bytes [at, at + n) of a equal bytes [bt, bt + n) of b.
bool sameBytes(int a, uint64_t at, int b, uint64_t bt, uint64_t n) {
  std::unique_ptr<char[]> x(new char[copyBlock]), y(new char[copyBlock]);
  for (uint64_t done = 0; done < n;) {
    const size_t k = (size_t)std::min<uint64_t>(copyBlock, n - done);
    if (!readAll(a, x.get(), k, at + done) || !readAll(b, y.get(), k, bt + done)) return false;
    if (memcmp(x.get(), y.get(), k) != 0) return false;
    done += k;
  }
  return true;
}

// Copies n bytes at from of src to at of dst.
bool copyRange(int src, uint64_t from, int dst, uint64_t at, uint64_t n) {
  std::unique_ptr<char[]> buf(new char[copyBlock]);
  for (uint64_t done = 0; done < n;) {
    const size_t k = (size_t)std::min<uint64_t>(copyBlock, n - done);
    if (!readAll(src, buf.get(), k, from + done) || !writeAll(dst, buf.get(), k, at + done)) return false;
    done += k;
  }
  return true;
}

void syncFolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Opens and locks the journal at name: its descriptor, -1 with *busy
// false when there is none, -1 with *busy when a save holds it. With
// create, one is made when there is none.
int lockJournal(const std::string &name, bool create, bool *busy) {
  *busy = false;
  for (int attempt = 0; attempt < lockAttempts; ++attempt) {
    int fd = open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0 && !create && errno == EACCES) fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      *busy = true;
      return -1;
    }
    // Removed (and perhaps made anew) while this waited: try again.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    close(fd);
  }
  return -1;
}

// Acts on the locked journal jfd of the file at path.
int recoverLocked(const char *path, int jfd, const std::string &jname) {
  struct stat js;
  if (fstat(jfd, &js) != 0 || !S_ISREG(js.st_mode)) return appendJournalIgnored;
  // An empty journal: made, and the save stopped before writing it.
  if (js.st_size == 0) {
    unlink(jname.c_str());
    return appendJournalNone;
  }
  char headBytes[appendJournalHeadMax];
  const size_t n = (size_t)std::min<off_t>(js.st_size, (off_t)sizeof headBytes);
  AppendJournalHead head;
  if (!readAll(jfd, headBytes, n, 0) || !parseAppendJournalHead(headBytes, n, &head) ||
      (uint64_t)js.st_size != head.dataOffset + (head.oldLength - head.keep)) {
    error(errIO, -1, "Ignoring the damaged save journal '{0:s}'", jname.c_str());
    return appendJournalIgnored;
  }
  Fd file(open(path, O_RDWR | O_CLOEXEC));
  bool writable = file.fd >= 0;
  if (!writable) file.fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat fs;
  if (file.fd < 0 || fstat(file.fd, &fs) != 0) return appendJournalIgnored;
  if ((uint64_t)fs.st_dev != head.device || (uint64_t)fs.st_ino != head.inode) {
    error(errIO, -1, "Ignoring the save journal '{0:s}', which is of another file", jname.c_str());
    return appendJournalIgnored;
  }
  const uint64_t length = (uint64_t)fs.st_size;
  if (head.keep > length) {
    error(errIO, -1, "Ignoring the save journal '{0:s}', which names a length longer than the file", jname.c_str());
    return appendJournalIgnored;
  }
  uint64_t d = 0;
  if (!digestRange(file.fd, prefixStart(head.keep), head.keep, &d)) return appendJournalIgnored;
  if (d != head.prefixDigest) {
    error(errIO, -1, "Ignoring the save journal '{0:s}': the file was changed since", jname.c_str());
    return appendJournalIgnored;
  }
  const bool whole = length == head.newLength && digestRange(file.fd, head.keep, length, &d) && d == head.digest;
  const bool untouched =
      length == head.oldLength && sameBytes(file.fd, head.keep, jfd, head.dataOffset, head.oldLength - head.keep);
  if (whole || untouched) {
    unlink(jname.c_str());
    return appendJournalKept;
  }
  if (!writable) {
    error(errIO, -1, "'{0:s}': a save was cut short, and the file cannot be written to undo it", path);
    return appendJournalFailed;
  }
  const bool back = copyRange(jfd, head.dataOffset, file.fd, head.keep, head.oldLength - head.keep) &&
                    ftruncate(file.fd, (off_t)head.oldLength) == 0 && fsync(file.fd) == 0;
  if (!back) {
    error(errIO, -1, "'{0:s}': a save was cut short, and its old bytes could not be put back", path);
    return appendJournalFailed;
  }
  error(errIO, -1, "'{0:s}': a save was cut short; the file is cut back to its {1:ulld} bytes from before it", path,
        (unsigned long long)head.oldLength);
  unlink(jname.c_str());
  return appendJournalUndone;
}

bool parseNumber(const char **p, const char *end, int base, uint64_t *out) {
  const char *s = *p;
  uint64_t v = 0;
  int digits = 0;
  for (; s < end; ++s, ++digits) {
    int d;
    if (*s >= '0' && *s <= '9') {
      d = *s - '0';
    } else if (base == 16 && *s >= 'a' && *s <= 'f') {
      d = *s - 'a' + 10;
    } else {
      break;
    }
    if (digits >= (base == 16 ? 16 : 19)) return false;
    v = v * (uint64_t)base + (uint64_t)d;
  }
  if (digits == 0) return false;
  *out = v;
  *p = s;
  return true;
}

} // namespace

uint64_t appendDigest(uint64_t seed, const char *data, size_t n) {
  // FNV-1a: this tells a cut or half-written update from a whole one, it
  // is no defence against anyone who can write the file anyway.
  for (size_t i = 0; i < n; ++i) {
    seed ^= (unsigned char)data[i];
    seed *= 0x100000001b3ULL;
  }
  return seed;
}

std::string formatAppendJournalHead(const AppendJournalHead &h) {
  char line[appendJournalHeadMax];
  snprintf(line, sizeof line,
           "%s%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %016" PRIx64 " %016" PRIx64 "\n",
           journalMagic, h.device, h.inode, h.keep, h.oldLength, h.newLength, h.digest, h.prefixDigest);
  return line;
}

bool parseAppendJournalHead(const char *data, size_t n, AppendJournalHead *head) {
  const size_t magicLength = strlen(journalMagic);
  if (!data || n < magicLength || memcmp(data, journalMagic, magicLength) != 0) return false;
  const char *p = data + magicLength, *end = data + std::min(n, appendJournalHeadMax);
  AppendJournalHead h;
  uint64_t *fields[] = {&h.device, &h.inode, &h.keep, &h.oldLength, &h.newLength, &h.digest, &h.prefixDigest};
  for (size_t k = 0; k < sizeof fields / sizeof fields[0]; ++k) {
    if (k > 0) {
      if (p >= end || *p != ' ') return false;
      ++p;
    }
    if (!parseNumber(&p, end, k >= 5 ? 16 : 10, fields[k])) return false;
  }
  if (p >= end || *p != '\n') return false;
  h.dataOffset = (uint64_t)(p + 1 - data);
  if (h.keep > h.oldLength || h.keep > h.newLength || h.oldLength > appendJournalLengthMax ||
      h.newLength > appendJournalLengthMax) {
    return false;
  }
  *head = h;
  return true;
}

bool appendFileStateOf(int fd, AppendFileState *state) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
  state->device = (uint64_t)st.st_dev;
  state->inode = (uint64_t)st.st_ino;
  state->length = (uint64_t)st.st_size;
  return true;
}

bool lockForAppend(int fd, const char *path, int waitMs) {
  // Polled rather than blocking: a writer that hangs holding the lock must
  // not hang this one too.
  long waitedMs = 0, stepMs = 1;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without locks: the update goes on unlocked, the
    // caller's check of the file's state still holds.
    if (errno != EWOULDBLOCK) return true;
    if (waitedMs >= waitMs) {
      error(errIO, -1, "'{0:s}' is being saved by another process", path);
      return false;
    }
    const struct timespec pause = {0, stepMs * 1000000L};
    nanosleep(&pause, nullptr);
    waitedMs += stepMs;
    stepMs = std::min(stepMs * 2, 50L);
  }
}

std::string appendJournalPath(const char *path) { return pathBeside(path, "journal"); }

int recoverAppend(const char *path) {
  if (!path || !*path) return appendJournalNone;
  const std::string jname = appendJournalPath(path);
  bool busy;
  Fd jfd(lockJournal(jname, false, &busy));
  if (jfd.fd < 0) return busy ? appendJournalBusy : appendJournalNone;
  return recoverLocked(path, jfd.fd, jname);
}

AppendJournal::~AppendJournal() { finish(); }

int AppendJournal::begin(const char *path, int fd, uint64_t keep, uint64_t oldLength, uint64_t newLength,
                         uint64_t digest) {
  finish();
  const std::string name = appendJournalPath(path);
  bool busy = false;
  int jfd = -1;
  for (int attempt = 0; attempt < lockAttempts && jfd < 0; ++attempt) {
    jfd = lockJournal(name, true, &busy);
    struct stat held;
    if (jfd < 0 || fstat(jfd, &held) != 0 || held.st_size == 0) continue;
    // An earlier save was cut short: its file is mended first. A journal
    // that recovery left (damaged, another file's) is written over.
    const int found = recoverLocked(path, jfd, name);
    if (found == appendJournalUndone || found == appendJournalFailed) {
      // The file changed under the caller, who measured it before.
      close(jfd);
      return appendJournalRefused;
    }
    struct stat named;
    if (lstat(name.c_str(), &named) != 0 || named.st_ino != held.st_ino) {
      close(jfd);
      jfd = -1;
    }
  }
  if (jfd < 0 && busy) {
    error(errIO, -1, "'{0:s}' is being saved by another process", path);
    return appendJournalRefused;
  }
  if (jfd < 0) {
    error(errIO, -1, "Cannot write the save journal '{0:s}'", name.c_str());
    return appendJournalMissing;
  }
  journalFd = jfd;
  journalName = name;
  struct stat file;
  bool ok = fstat(fd, &file) == 0;
  AppendJournalHead h;
  h.device = (uint64_t)file.st_dev;
  h.inode = (uint64_t)file.st_ino;
  h.keep = keep;
  h.oldLength = oldLength;
  h.newLength = newLength;
  h.digest = digest;
  ok = ok && keep <= oldLength && keep <= newLength && digestRange(fd, prefixStart(keep), keep, &h.prefixDigest);
  const std::string line = ok ? formatAppendJournalHead(h) : "";
  ok = ok && ftruncate(jfd, 0) == 0 && writeAll(jfd, line.data(), line.size(), 0) &&
       copyRange(fd, keep, jfd, line.size(), oldLength - keep) && fsync(jfd) == 0;
  if (!ok) {
    error(errIO, -1, "Cannot write the save journal '{0:s}'", name.c_str());
    finish();
    return appendJournalMissing;
  }
  // The journal's name on the disk too, before the update starts.
  syncFolderOf(name);
  return appendJournalWritten;
}

void AppendJournal::finish() {
  if (journalFd < 0) return;
  unlink(journalName.c_str());
  close(journalFd);
  journalFd = -1;
  journalName.clear();
}

void AppendJournal::keep() {
  if (journalFd < 0) return;
  close(journalFd);
  journalFd = -1;
  journalName.clear();
}
