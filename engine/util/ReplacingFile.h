// A file written whole under a private temporary name beside its target and
// put in the target's place only once complete: a failed or interrupted
// write never leaves the target half written, and never removes it. While
// it is open, a write past the file-size limit fails instead of ending the
// process, so the temporary file is always cleaned up.
#pragma once

#include <cstdio>
#include <string>

#include "util/gfile.h"

class ReplacingFile {
public:
  // A symbolic link as target is followed: the file it names is replaced.
  // A target that exists but is no regular file (a device, a pipe) is
  // written directly, since nothing can take its place.
  explicit ReplacingFile(const char *target);
  // Kinds of content: a document must survive a crash whole; a cache that
  // is made again when it reads as damaged need not wait for the disk.
  enum Durability { durable, remade };
  ReplacingFile(const char *target, Durability durabilityA);
  // Drops the temporary file unless committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;

  // NULL when no temporary file could be made.
  FILE *file() const { return f; }
  // Flushes the data to the disk (a durable file), closes the file and
  // renames it onto the target. False when any step fails; the target is
  // then as it was.
  bool commit();
  // Closes and removes the temporary file; the target is left alone.
  void abandon();

private:
  FileSizeSignalGuard sizeGuard;
  FILE *f = nullptr;
  Durability durability = durable;
  std::string target;
  std::string temp; // empty when writing the target directly
};
