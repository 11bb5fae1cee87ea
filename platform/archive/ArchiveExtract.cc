// Unpacking a whole archive into a folder, with every path made relative to
// the folder's descriptor: no name can leave it, and no link met on the way
// (one placed there earlier) is followed.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/archive/ArchiveInternal.h"
#include "platform/base/FileManager.h"

namespace plat {

namespace {

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// A descriptor closed when it goes.
class Fd {
public:
  explicit Fd(int fd = -1) : fd(fd) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(Fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
  // The old descriptor passes to the moved-from object and closes with it. In walk's loop that is
  // the temporary enterFolder returned, so each parent closes once its child is open.
  Fd &operator=(Fd &&other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  int get() const { return fd; }

private:
  int fd;
};

// The name's folder steps, without empty and "." ones; false for a name that
// is absolute or climbs with "..".
bool relativeSteps(const std::string &name, std::vector<std::string> &steps) {
  steps.clear();
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // Runs while start is at most the size, so a trailing slash gives one last empty step, which is
  // dropped: "./a//b/" leaves a and b.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string step = name.substr(start, slash - start);
    if (step == "..") return false;
    if (!step.empty() && step != ".") steps.push_back(std::move(step));
    start = slash + 1;
  }
  return true;
}

// Opens (making it when missing) the folder step inside parent, never through a link.
Fd enterFolder(int parent, const std::string &step, std::string *error) {
  // O_NOFOLLOW guards only the last component of a path, which is enough because step holds no
  // slash: a link there makes the open fail.
  int fd = ::openat(parent, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, step.c_str(), 0777) != 0 && errno != EEXIST) {
      fail(error, "cannot make the folder \"" + step + "\": " + std::strerror(errno));
      return Fd();
    }
    fd = ::openat(parent, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) fail(error, "cannot enter the folder \"" + step + "\": " + std::strerror(errno));
  return Fd(fd);
}

// The folder that holds the last step (all steps for a folder entry).
Fd walk(int root, const std::vector<std::string> &steps, std::size_t count, std::string *error) {
  // Works on a duplicate, since each pass closes the descriptor it leaves and root must outlast
  // the whole unpacking. A count of zero returns the duplicate of root itself.
  Fd at(::dup(root));
  for (std::size_t k = 0; k < count && at.get() >= 0; ++k) at = enterFolder(at.get(), steps[k], error);
  return at;
}

} // namespace

std::uint64_t Archive::defaultExtractAllLimit() const {
  std::uint64_t size = source ? source->size : 0;
  // Compares by division first, so the product cannot wrap. Archives up to 335,544 bytes stay at
  // the 64 MiB floor; one of 1 MiB gets 200 MiB.
  std::uint64_t scaled = size > UINT64_MAX / kExtractAllRatio ? UINT64_MAX : size * kExtractAllRatio;
  return std::max(kExtractAllFloor, scaled);
}

bool Archive::extractAll(const std::string &dir, std::optional<std::uint64_t> cap, std::string *error) const {
  const std::uint64_t maxBytes = cap ? *cap : defaultExtractAllLimit();
  // Every entry is judged before anything is written.
  std::vector<std::string> steps;
  for (const ArchiveEntry &e : list) {
    if (!relativeSteps(e.name, steps))
      return fail(error, "entry \"" + e.name + "\" would be written outside the folder; nothing was unpacked");
    if (e.kind == ArchiveEntry::Kind::SymbolicLink || e.kind == ArchiveEntry::Kind::HardLink)
      return fail(error, "entry \"" + e.name + "\" is a link; nothing was unpacked");
    if (e.kind == ArchiveEntry::Kind::Other)
      return fail(error, "entry \"" + e.name + "\" is not a file or folder; nothing was unpacked");
    if (e.encrypted) return fail(error, "entry \"" + e.name + "\" is encrypted; nothing was unpacked");
    // A name such as "./" leaves no steps. For a folder that is the target itself, but a file
    // needs a last step: the code below takes size() - 1 and back().
    if (steps.empty() && e.kind == ArchiveEntry::Kind::File)
      return fail(error, "entry \"" + e.name + "\" names no file; nothing was unpacked");
  }
  if (!FileManager::isDirectory(dir) && !FileManager::createDirectory(dir, true, error)) return false;
  Fd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return fail(error, "cannot open the folder \"" + dir + "\": " + std::strerror(errno));
  // source is null for an empty archive, so this return must come before the reader is built. The
  // folder has been made by now.
  if (list.empty()) return true;

  // One reader walks the archive once.
  detail::ArchiveReader reader(*source);
  if (!reader.open(error)) return false;
  std::uint64_t written = 0;
  std::vector<char> buffer(256 * 1024);
  // One next() per listed entry keeps the reader in step with list. A failure in this loop leaves
  // the files finished earlier in place.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ArchiveEntry &want = list[i];
    archive_entry *e = nullptr;
    if (reader.next(&e) < ARCHIVE_WARN)
      return fail(error, "entry \"" + want.name + "\" cannot be reached: " + reader.errorText());
    // The reader parses the archive afresh, so a file changed since the listing could yield other
    // entries than those judged above.
    if (detail::describeEntry(e).name != want.name)
      return fail(error, "entry " + std::to_string(i) + " is no longer \"" + want.name + "\"");
    relativeSteps(want.name, steps);
    if (want.kind == ArchiveEntry::Kind::Directory) {
      if (walk(root.get(), steps, steps.size(), error).get() < 0) return false;
      continue;
    }
    Fd folder = walk(root.get(), steps, steps.size() - 1, error);
    if (folder.get() < 0) return false;
    const std::string &base = steps.back();
    // Not following links makes a dangling link count as existing too. A name repeated in the
    // archive also lands here, so the first copy stays; skipped bytes do not count towards
    // maxBytes.
    if (::faccessat(folder.get(), base.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!reader.skipData(error)) return false;
      continue; // kept as it is
    }
    // Written under a temporary name and moved into place once whole.
    std::string temp = "." + base + ".part" + std::to_string(::getpid());
    Fd out(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return fail(error, "cannot write \"" + want.name + "\": " + std::strerror(errno));
    // Callers build the message before the call, so strerror(errno) is read before unlinkat can
    // change errno.
    auto drop = [&](std::string message) {
      ::unlinkat(folder.get(), temp.c_str(), 0);
      return fail(error, std::move(message));
    };
    std::uint64_t fileBytes = 0;
    for (;;) {
      la_ssize_t n = reader.read(buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return drop("entry \"" + want.name + "\" cannot be read: " + reader.errorText());
      // written never passes maxBytes, so the subtraction cannot wrap. With a cap of 100 and 90
      // written, 10 more bytes fit, while 11 stop before any of them is written.
      if (static_cast<std::uint64_t>(n) > maxBytes - written)
        return drop("the archive's files pass " + std::to_string(maxBytes) + " bytes; stopped at \"" + want.name +
                    "\"");
      written += static_cast<std::uint64_t>(n);
      fileBytes += static_cast<std::uint64_t>(n);
      if (!FileManager::writeAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
        return drop("cannot write \"" + want.name + "\": " + std::strerror(errno));
    }
    std::string mismatch;
    if (!detail::sizeAsStated(want, fileBytes, &mismatch)) return drop(mismatch);
    // RENAME_NOREPLACE covers a file that appeared since the faccessat check: it is kept, the
    // temporary file goes, and EEXIST counts as success.
    if (::renameat2(folder.get(), temp.c_str(), folder.get(), base.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      ::unlinkat(folder.get(), temp.c_str(), 0);
      if (err != EEXIST) return fail(error, "cannot write \"" + want.name + "\": " + std::strerror(err));
    }
  }
  return true;
}

} // namespace plat
