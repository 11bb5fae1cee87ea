#include "util/ReplacingFile.h"

#include "util/AppendJournal.h"
#include "util/FileBeside.h"

#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::ReplacingFile(const char *targetA, Durability durabilityA) : ReplacingFile(targetA) {
  durability = durabilityA;
}

ReplacingFile::ReplacingFile(const char *targetA) {
  if (!targetA || !*targetA) return;
  target = resolvedPath(targetA);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    f = fopen(target.c_str(), "wb");
    return;
  }
  // What an update cut short left is mended first, as at any save.
  recoverAppend(target.c_str());
  removeStaleTempsBeside(target.c_str());
  std::string name;
  const int fd = createTempBeside(target.c_str(), &name);
  if (fd < 0) return;
  // The replacement keeps the permissions and, where allowed, the owner of
  // the file it replaces.
  if (exists) {
    fchmod(fd, st.st_mode & 07777);
    // Refused unless privileged or only the group changes: the file is
    // then the saver's, as any new file.
    const int owned = fchown(fd, st.st_uid, st.st_gid);
    (void)owned;
  }
  f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(name.c_str());
    return;
  }
  temp = name;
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
