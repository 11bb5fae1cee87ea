// The journal of an update written into a file in place. Before the first
// byte goes in, a small hidden file beside the file (".NAME.zz-journal")
// names it (device, inode), the length kept, its old length and the length
// and digest of what it will hold, with the old bytes the update writes
// over; it is on the disk before the update starts and removed once the
// update is. A save cut short (a crash, a kill, a power loss) thus leaves a
// journal by which the next open or save puts the old bytes back, unless
// the file holds the whole update.
//
// The file's name, inode, links, modes and owner stay: nothing is renamed.
// The journal is locked while a save writes: a second process neither
// writes nor undoes at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a journal's head says.
struct AppendJournalHead {
  uint64_t device = 0, inode = 0;
  uint64_t keep = 0;         // bytes before the update, never touched
  uint64_t oldLength = 0;    // the file's length before the update
  uint64_t newLength = 0;    // its length with the whole update
  uint64_t digest = 0;       // of bytes keep to newLength with the update
  uint64_t prefixDigest = 0; // of the (up to) 64 KiB before keep
  uint64_t dataOffset = 0;   // where the old bytes keep to oldLength start
};

// Largest head read: the fixed line and its slack.
constexpr size_t appendJournalHeadMax = 256;
// Lengths past this (2^48) are taken for damage.
constexpr uint64_t appendJournalLengthMax = 1ULL << 48;

// Parses the start of a journal (at most appendJournalHeadMax bytes of it);
// false for anything but a well-formed head.
bool parseAppendJournalHead(const char *data, size_t n, AppendJournalHead *head);
// The head as written.
std::string formatAppendJournalHead(const AppendJournalHead &head);

// The digest of a run of bytes, continued from seed (appendDigestSeed for
// the first run).
constexpr uint64_t appendDigestSeed = 0xcbf29ce484222325ULL;
uint64_t appendDigest(uint64_t seed, const char *data, size_t n);

// The journal's name for the file at path (links followed).
std::string appendJournalPath(const char *path);

// What recoverAppend found.
enum {
  appendJournalNone = 0,    // no journal
  appendJournalKept = 1,    // the file held the old bytes or the whole update
  appendJournalUndone = 2,  // the file was cut back to its old bytes
  appendJournalIgnored = 3, // damaged, of another file, or not applicable
  appendJournalBusy = 4,    // a save is writing now
  appendJournalFailed = 5   // the old bytes could not be put back
};

// Reads the journal of the file at path and acts on it: a file that holds
// neither its old bytes nor the whole update gets its old bytes back. Says
// what it did through the error function.
int recoverAppend(const char *path);

// Results of AppendJournal::begin.
enum {
  appendJournalWritten = 1, // on the disk: the update may start
  appendJournalMissing = 0, // none could be written (a read-only folder)
  appendJournalRefused = -1 // another process saves the file, or an earlier
                            // cut save was undone: the caller's lengths are
                            // stale, so this save stops
};

// The file as its reader last knew it: an update in place stops when the
// file is another one by now, or has another length.
struct AppendFileState {
  uint64_t device = 0, inode = 0;
  uint64_t length = 0;
  bool operator==(const AppendFileState &) const = default;
};
// The state of the open file fd; false when it cannot be read.
bool appendFileStateOf(int fd, AppendFileState *state);

// The longest an update waits for another process's update of the same
// file to end: a save is a few writes and a sync, so a lock held longer is
// taken for a hung process.
constexpr int appendLockWaitMs = 30000;

// Takes the advisory lock of the file open as fd for the whole of an
// update (read, check, write), waiting at most waitMs for another
// process's update to end. The lock goes with the last close of fd. False,
// with the reason reported, when another process holds it that long; true
// without a lock on a file system that has none.
bool lockForAppend(int fd, const char *path, int waitMs = appendLockWaitMs);

// The journal of one update, from begin to finish.
class AppendJournal {
public:
  AppendJournal() = default;
  // Removes the journal, as finish.
  ~AppendJournal();
  AppendJournal(const AppendJournal &) = delete;
  AppendJournal &operator=(const AppendJournal &) = delete;

  // First recovers an earlier interrupted update, then writes and flushes
  // to the disk the journal of this one: the file at path is open as fd,
  // bytes keep to oldLength of it are saved, newLength and digest describe
  // the update.
  int begin(const char *path, int fd, uint64_t keep, uint64_t oldLength, uint64_t newLength, uint64_t digest);
  // The update is on the disk, or the old bytes back: the journal goes.
  void finish();
  // The file could not be put back: the journal stays for the next open.
  void keep();

private:
  int journalFd = -1;
  std::string journalName;
};
