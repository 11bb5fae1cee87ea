/*
 * Wraps POSIX calls and std::filesystem for querying, changing, reading and writing files.
 * Failures come back as false or nullopt, with a message naming the path and the system's reason
 * if the caller passed an error string. Whole-file writes go to a temporary file that is then
 * renamed over the target, and reads are capped by the caller's limit.
 */
#include "platform/base/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Paths.h"

namespace plat {

namespace {

// Returns false so that callers can report and return in one statement. The error code is a
// parameter because later calls may overwrite errno.
bool fail(std::string *error, const std::string &what, const std::string &path, int err) {
  if (error) *error = what + " \"" + path + "\": " + std::strerror(err);
  return false;
}

Date toDate(const statx_timestamp &t) { return {static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9}; }

// Read without changing it (umask(2) would, for every thread at once).
mode_t currentUmask() {
  // The common default, kept when the proc file cannot be opened or has no such line.
  unsigned mask = 022;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(f);
  }
  return static_cast<mode_t>(mask);
}

} // namespace

bool FileManager::exists(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as not existing.
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FileAttributes> FileManager::attributes(const std::string &path, std::string *error) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    fail(error, "cannot read the attributes of", path, errno);
    return std::nullopt;
  }
  FileAttributes a;
  a.fileNumber = sx.stx_ino;
  a.size = sx.stx_size;
  a.modificationDate = toDate(sx.stx_mtime);
  // Not every file system records a creation time; the returned mask tells whether this one did.
  a.creationDate = (sx.stx_mask & STATX_BTIME) ? toDate(sx.stx_btime) : a.modificationDate;
  a.isDirectory = S_ISDIR(sx.stx_mode);
  a.isRegularFile = S_ISREG(sx.stx_mode);
  a.permissions = sx.stx_mode & 07777;
  return a;
}

bool FileManager::createDirectory(const std::string &path, bool intermediates, std::string *error) {
  if (!intermediates) {
    if (mkdir(path.c_str(), 0777) != 0) return fail(error, "cannot create the folder", path, errno);
    return true;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(error, "cannot create the folder", path, ec.value());
  // Folders that exist already are no error above, so this confirms that the path really ends in a
  // folder.
  if (!isDirectory(path)) return fail(error, "cannot create the folder", path, EEXIST);
  return true;
}

bool FileManager::remove(const std::string &path, std::string *error) {
  std::error_code ec;
  std::uintmax_t n = std::filesystem::remove_all(path, ec);
  if (ec) return fail(error, "cannot remove", path, ec.value());
  // remove_all reports a missing path as zero removals, not as an error.
  if (n == 0) return fail(error, "cannot remove", path, ENOENT);
  return true;
}

bool FileManager::move(const std::string &from, const std::string &to, std::string *error) {
  // rename would silently replace an existing file, so the target is checked first.
  if (exists(to)) return fail(error, "cannot move to", to, EEXIST);
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return fail(error, "cannot move", from, ec.value());
  return true;
}

bool FileManager::copy(const std::string &from, const std::string &to, std::string *error) {
  std::error_code ec;
  // No overwrite option is given, so a file that already exists at the target is an error.
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
  if (ec) return fail(error, "cannot copy", from, ec.value());
  return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string &path, std::string *error) {
  DIR *d = opendir(path.c_str());
  if (!d) {
    fail(error, "cannot list the folder", path, errno);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  // readdir returns names in no particular order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// write may take only part of the bytes, so the loop goes on from where it stopped. On false,
// errno still holds the reason for the caller.
bool FileManager::writeAll(int fd, std::string_view bytes) {
  const char *p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Readers of path see either the old content or the complete new one, as rename swaps the file in
// one step. The temporary file sits in the same folder because rename does not work across file
// systems.
bool FileManager::writeAtomically(const std::string &path, std::string_view bytes, std::string *error) {
  std::string dir = Paths::parent(path);
  std::string tmp = Paths::join(dir.empty() ? "." : dir, "." + Paths::lastComponent(path) + ".XXXXXX");
  // mkstemp replaces the X letters in place, so tmp holds the real name for the rename or unlink
  // below.
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail(error, "cannot write", path, errno);
  // The new file keeps the old one's permissions, or gets the usual ones.
  struct stat st;
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // mkstemp creates the file for its owner alone, so the usual mode is worked out here: with a
    // umask of 022, 0666 becomes 0644.
    mode = 0666 & ~currentUmask();
  }
  int err = 0;
  // The data is flushed to disk before the rename, so that after a crash the name does not lead to
  // a half-written file. The first failing step skips the rest and leaves its errno.
  if (!FileManager::writeAll(fd, bytes) || fchmod(fd, mode) != 0 || fsync(fd) != 0) err = errno;
  // Closed whatever happened before, but an earlier error is the one reported.
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    unlink(tmp.c_str());
    return fail(error, "cannot write", path, err);
  }
  return true;
}

std::optional<std::string> FileManager::read(const std::string &path, std::size_t maxBytes, std::string *error,
                                             bool *truncated) {
  if (truncated) *truncated = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(error, "cannot read", path, errno);
    return std::nullopt;
  }
  struct stat st;
  // Opening a folder read-only succeeds, so it is turned away here with a clear reason.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    fail(error, "cannot read", path, EISDIR);
    return std::nullopt;
  }
  std::string data;
  // Sized from what the file says, never past the cap.
  if (st.st_size > 0) data.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes));
  char buf[65536];
  for (;;) {
    // With a cap of 100000 on a larger file, full reads bring 65536 and then 34464 bytes, after
    // which want is 0.
    std::size_t want = std::min(sizeof buf, maxBytes - data.size());
    if (want == 0) {
      // At the cap: one more byte tells whether the file goes on.
      char probe;
      ssize_t n;
      while ((n = ::read(fd, &probe, 1)) < 0 && errno == EINTR) {
      }
      if (n > 0 && truncated) *truncated = true;
      break;
    }
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may change errno.
      int err = errno;
      close(fd);
      fail(error, "cannot read", path, err);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return data;
}

} // namespace plat
