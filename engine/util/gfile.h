// File-system access of the engine: home and current directory, paths, the
// process-wide temporary directory, temporary files, line reading, 64-bit
// seeks and directory listing. Paths are POSIX paths.
#pragma once

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/types.h>

#include "util/gtypes.h"

class GString;

GString *getHomeDir();
GString *getCurrentDir();

// Appends a component in place ("." and ".." handled); returns path.
GString *appendToPath(GString *path, const char *fileName);
// The text before the last "/" (empty when none, or when it is the first byte).
GString *grabPath(const char *path);
bool isAbsolutePath(const char *path);
// Makes path absolute in place ("~", "~user", the working directory).
GString *makePathAbsolute(GString *path);
// Modification time in seconds, 0 when it cannot be read.
time_t getModTime(const char *fileName);

// The process-wide temporary directory: at most 1024 characters are kept;
// NULL or "" leave it unchanged. getTempDir gives "" until it is set.
void setTempDir(const char *dir);
const char *getTempDir();

// Name of a temporary file: dir + "/" + prefix ("_tmp_" for NULL) + n, the
// process id and the time in seconds, in hex. The file is not created.
GString *getTempFileName(const char *dir, const char *prefix, unsigned long n);
GString *makeTempFileName(const char *dir, const char *prefix, unsigned long n, unsigned long pid,
                          unsigned long seconds);

// The per-user folder for temporary files (mode 0700, owned by this user):
// the temporary directory itself when it is such a folder, else a folder
// "zezevo-<uid>" inside it (or inside $TMPDIR or /tmp when none is set),
// created when missing. NULL when no such folder can be had.
GString *getUserTempDir();

// Creates a new temporary file named by getTempFileName in the per-user
// folder, exclusively (never following or reusing an existing name, mode
// 0600); a taken name is retried with the next counter. Returns the open
// file (mode as for fdopen, e.g. "w+b") and its name in *name, or NULL.
FILE *createTempFile(const char *prefix, unsigned long n, GString **name, const char *mode = "w+b");

bool createDir(const char *path, int mode);
bool executeCommand(const char *cmd);
FILE *openFile(const char *path, const char *mode);
// True when the file is there and may be read: one system call, where
// opening and closing it takes three and a buffer.
bool canReadFile(const char *path);
// True when the file was removed.
bool deleteFile(const char *path);
// True when both paths name one existing file (same device and inode):
// another spelling, a symbolic link or a hard link of it.
bool sameFile(const char *a, const char *b);

// While one is alive, a write past the process's file-size limit fails
// (EFBIG) instead of ending the process with SIGXFSZ, so that a writer can
// still undo what it wrote. Nested and concurrent guards share one count;
// the last one to go puts the old disposition back.
class FileSizeSignalGuard {
public:
  FileSizeSignalGuard();
  ~FileSizeSignalGuard();
  FileSizeSignalGuard(const FileSizeSignalGuard &) = delete;
  FileSizeSignalGuard &operator=(const FileSizeSignalGuard &) = delete;
};

// One line of at most size - 1 bytes, its LF, CR or CR LF kept; NULL at end.
char *getLine(char *buf, int size, FILE *f);

int gfseek(FILE *f, GFileOffset offset, int whence);
GFileOffset gftell(FILE *f);

class GDirEntry {
public:
  GDirEntry(const char *dirPath, const char *nameA, bool doStat);
  ~GDirEntry();
  GDirEntry(const GDirEntry &) = delete;
  GDirEntry &operator=(const GDirEntry &) = delete;

  GString *getName() { return name; }
  bool isDir() const { return dir; }

private:
  GString *name;
  bool dir;
};

class GDir {
public:
  GDir(const char *name, bool doStatA = true);
  ~GDir();
  GDir(const GDir &) = delete;
  GDir &operator=(const GDir &) = delete;

  // The next entry ("." skipped), or NULL at the end.
  GDirEntry *getNextEntry();
  void rewind();

private:
  GString *path;
  bool doStat;
  DIR *dir;
};
