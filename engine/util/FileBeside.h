// The files the engine keeps beside a document while it saves it: temporary
// files ".NAME.zz-XXXXXX" and the journal of an update written in place,
// ".NAME.zz-journal". Both are hidden and recognisable as the engine's, so
// that those a killed save left behind can be found and removed. Where
// such a name would be longer than the folder allows, NAME is shortened to
// its start and a digest of the whole ("START~0123456789abcdef"): the
// same at every save, so that the next open finds the journal.
#pragma once

#include <string>

// The path the name refers to once symbolic links are followed; the name
// itself when it cannot be resolved (nothing is there yet).
std::string resolvedPath(const char *path);

// "DIR/.BASE.zz-" followed by suffix, for the file at path (links followed;
// BASE shortened where the name would not fit).
std::string pathBeside(const char *path, const char *suffix);

// A new empty file beside path (links followed), created with the modes a
// new file gets; its descriptor, open for writing, and its name in *name.
// -1 when none can be made.
int createTempBeside(const char *path, std::string *name);

// Age past which a temporary file of a save is taken for one a killed
// save left behind.
constexpr long staleTempSeconds = 24L * 60 * 60;

// Removes the temporary files of path's saves older than staleTempSeconds:
// regular files of this user named as createTempBeside names them.
void removeStaleTempsBeside(const char *path);

// The temporary file of a save: made by createTempBeside, removed again
// when this goes unless kept.
class TempBeside {
public:
  explicit TempBeside(const char *path);
  ~TempBeside();
  TempBeside(const TempBeside &) = delete;
  TempBeside &operator=(const TempBeside &) = delete;

  // Empty when none could be made.
  const std::string &name() const { return path; }
  // The file stays (it took another name): not removed.
  void keep() { path.clear(); }

private:
  std::string path;
};

// Whether the file at path has names besides this one (hard links): a new
// file put in its place would leave them with the old bytes.
bool hasOtherLinks(const char *path);

// Gives the file at to the permissions and, where allowed, the owner of
// the file at from.
void copyModeAndOwner(const char *from, const char *to);
