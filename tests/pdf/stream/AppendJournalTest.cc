// An update written into a file in place, cut short: a child process
// appends a real update and is killed (SIGKILL) after each of its writes, at
// random offsets, both after the file's end and over an earlier update of
// the session; the next open finds the journal and leaves the file with
// its old bytes or the whole update, never anything between, and opens it
// without repair. Then the journal's own cases: the head read strictly,
// and a journal damaged, of another file, naming more bytes than the file
// holds, for a file changed since, or locked by a save under way never
// cuts the file. Then other writers: another process's update, bytes
// another program appends at each moment of an update (always kept), and
// a file of the longest name a folder allows, journaled and recovered.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/AppendJournal.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Gives data in blocks of seeded random sizes (the same each pass); once
// the file's journal exists (the update is being written), kills the
// process at the killAt-th block asked for.
class KillingStream : public FilterStream {
public:
  KillingStream(const std::string &dataA, unsigned seedA, int killAtA, std::string journalA)
      : FilterStream(nullptr), data(dataA), seed(seedA), killAt(killAtA), journal(std::move(journalA)) {}
  Stream *copy() override { return nullptr; }
  int getKind() override { return strWeird; }
  void reset() override {
    pos = 0;
    sizes.seed(seed);
  }
  int getChar() override { return pos < data.size() ? (unsigned char)data[pos++] : EOF; }
  int lookChar() override { return pos < data.size() ? (unsigned char)data[pos] : EOF; }
  int getBlock(char *blk, int size) override {
    if (access(journal.c_str(), F_OK) == 0 && ++calls == killAt) raise(SIGKILL);
    const size_t want = std::min<size_t>((size_t)size, 1 + sizes() % 1500);
    const size_t n = std::min(want, data.size() - pos);
    memcpy(blk, data.data() + pos, n);
    pos += n;
    return (int)n;
  }
  int isBinary(int = 1) override { return 1; }
  int getLastError() override { return 0; }
  void close() override {}

private:
  std::string data;
  unsigned seed;
  int killAt;
  std::string journal;
  size_t pos = 0;
  int calls = 0;
  std::minstd_rand sizes;
};

// A document of a page with a content stream of n filler bytes.
std::string document(size_t n) {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", 3);
  b.addStream("", "% " + std::string(n, 'x') + "\n0 0 10 10 re f", 4);
  return b.finishClassic("/Root 1 0 R");
}

// An update of base giving page 1 new content of n bytes (marked mark).
std::string update(const std::string &base, size_t n, char mark) {
  zztest::PdfBuilder u(base, 5);
  u.addStream("", "% " + std::string(n, mark) + "\n0 0 20 20 re f", 4);
  const size_t at = base.rfind("startxref\n") + 10;
  const std::string prev = base.substr(at, base.find('\n', at) - at);
  const std::string whole = u.finishClassic("/Root 1 0 R /Prev " + prev);
  return whole.substr(base.size());
}

// The file written as the child left it after being killed at block
// killAt; false when the child was not killed (the append finished).
bool appendKilled(const std::string &path, int offset, const std::string &bytes, unsigned seed, int killAt) {
  const pid_t child = fork();
  if (child == 0) {
    GString name(path.c_str());
    KillingStream s(bytes, seed, killAt, appendJournalPath(path.c_str()));
    _exit(AppendStreamToFile(&name, offset, &s));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(AppendJournal, AnUpdateCutAtAnyWriteLeavesTheOldBytesOrTheWholeUpdate) {
  const std::string doc = document(20000);
  const std::string first = update(doc, 9000, 'a');
  struct Case {
    const char *name;
    std::string before; // the file when the save starts
    int offset;         // where the update goes
    std::string after;  // the file with the whole update
  } cases[] = {
      {"appended", doc, (int)doc.size(), doc + update(doc, 30000, 'b')},
      // A second save of the session writes over the first's update.
      {"over a longer update", doc + first, (int)doc.size(), doc + update(doc, 4000, 'c')},
      {"over a shorter update", doc + first, (int)doc.size(), doc + update(doc, 25000, 'd')},
  };
  for (const Case &c : cases) {
    const std::string updateBytes = c.after.substr((size_t)c.offset);
    int kills = 0, whole = 0;
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE(std::string(c.name) + ", killed at block " + std::to_string(killAt));
      zztest::TempDir dir;
      const std::string path = dir.write("doc.pdf", c.before);
      if (!appendKilled(path, c.offset, updateBytes, 77u + (unsigned)killAt, killAt)) {
        // Past the last block: the append completed.
        EXPECT_EQ(zztest::TempDir::read(path), c.after);
        break;
      }
      ++kills;
      const std::string cut = zztest::TempDir::read(path);
      ASSERT_NE(zztest::TempDir::read(appendJournalPath(path.c_str())), "<missing>");
      zztest::ErrorCapture log;
      GString *name = new GString(path.c_str());
      PDFDoc opened(name);
      const std::string now = zztest::TempDir::read(path);
      EXPECT_TRUE(now == c.before || now == c.after) << now.size() << " bytes";
      whole += now == c.after;
      EXPECT_EQ(log.contains("cut short"), now != cut) << log.all();
      EXPECT_TRUE(opened.isOk());
      EXPECT_FALSE(log.contains("reconstruct")) << log.all();
      EXPECT_EQ(zztest::TempDir::read(appendJournalPath(path.c_str())), "<missing>");
      EXPECT_EQ(zztest::TempDir::names(dir.path()), (std::set<std::string>{"doc.pdf"}));
    }
    SCOPED_TRACE(c.name);
    // Every block was a place of death; at most the kill after the last
    // one found the whole update there.
    EXPECT_GE(kills, 3);
    EXPECT_LE(whole, 1);
  }
}

// A file of old bytes with the journal of an update (of new bytes from
// keep on) written beside it and left, as a killed save leaves it.
struct Journaled {
  zztest::TempDir dir;
  std::string path, journal;
  std::string old, whole;
  uint64_t keep;

  Journaled(const std::string &oldA, uint64_t keepA, const std::string &update)
      : old(oldA), whole(oldA.substr(0, keepA) + update), keep(keepA) {
    path = dir.write("f.pdf", old);
    journal = appendJournalPath(path.c_str());
    const int fd = open(path.c_str(), O_RDWR);
    AppendJournal j;
    EXPECT_EQ(j.begin(path.c_str(), fd, keep, old.size(), whole.size(),
                      appendDigest(appendDigestSeed, update.data(), update.size())),
              appendJournalWritten);
    j.keep();
    close(fd);
  }
  void setFile(const std::string &bytes) { dir.write("f.pdf", bytes); }
};

TEST(AppendJournal, RecoveryActsOnlyOnAJournalOfThisFile) {
  const std::string old = "%PDF-1.7 old bytes ... ending in an earlier update [EARLIER]";
  const uint64_t keep = 20;
  const std::string upd = "a new update, longer than what it writes over";
  const std::string half = old.substr(0, keep) + upd.substr(0, 10);
  struct Case {
    const char *name;
    // Changes the file or the journal after the "crash".
    void (*damage)(Journaled &j, const std::string &half);
    int result;
    bool cut; // the file back to its old bytes
    bool journalStays;
  } cases[] = {
      {"cut short", [](Journaled &j, const std::string &h) { j.setFile(h); }, appendJournalUndone, true, false},
      {"whole update", [](Journaled &j, const std::string &) { j.setFile(j.whole); }, appendJournalKept, false, false},
      {"untouched", [](Journaled &, const std::string &) {}, appendJournalKept, false, false},
      {"another file",
       [](Journaled &j, const std::string &h) {
         // The same name, a new inode (made while the old one lives).
         const std::string other = j.dir.write("other.pdf", h);
         rename(other.c_str(), j.path.c_str());
       },
       appendJournalIgnored, false, true},
      {"longer than the file", [](Journaled &j, const std::string &) { j.setFile(j.old.substr(0, 5)); },
       appendJournalIgnored, false, true},
      {"file changed since",
       [](Journaled &j, const std::string &h) {
         std::string changed = h;
         changed[3] = 'X';
         j.setFile(changed);
       },
       appendJournalIgnored, false, true},
      {"journal cut",
       [](Journaled &j, const std::string &h) {
         j.setFile(h);
         truncate(j.journal.c_str(), 40);
       },
       appendJournalIgnored, false, true},
      {"journal one byte short",
       [](Journaled &j, const std::string &h) {
         j.setFile(h);
         struct stat st;
         stat(j.journal.c_str(), &st);
         truncate(j.journal.c_str(), st.st_size - 1);
       },
       appendJournalIgnored, false, true},
      {"journal of garbage",
       [](Journaled &j, const std::string &h) {
         j.setFile(h);
         FILE *f = fopen(j.journal.c_str(), "wb");
         fputs("%zz-journal 1 x y z\n", f);
         fclose(f);
       },
       appendJournalIgnored, false, true},
      {"journal empty",
       [](Journaled &j, const std::string &h) {
         j.setFile(h);
         truncate(j.journal.c_str(), 0);
       },
       appendJournalNone, false, false},
      {"journal a symbolic link",
       [](Journaled &j, const std::string &h) {
         j.setFile(h);
         const std::string real = j.dir.file("elsewhere");
         rename(j.journal.c_str(), real.c_str());
         symlink(real.c_str(), j.journal.c_str());
       },
       appendJournalNone, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Journaled j(old, keep, upd);
    c.damage(j, half);
    const std::string before = zztest::TempDir::read(j.path);
    zztest::ErrorCapture log;
    EXPECT_EQ(recoverAppend(j.path.c_str()), c.result) << log.all();
    EXPECT_EQ(zztest::TempDir::read(j.path), c.cut ? old : before);
    struct stat st;
    EXPECT_EQ(lstat(j.journal.c_str(), &st) == 0, c.journalStays);
    if (c.result == appendJournalIgnored) EXPECT_TRUE(log.contains("journal")) << log.all();
    if (c.cut) EXPECT_TRUE(log.contains("cut short")) << log.all();
  }
  // A save under way holds the journal: nothing is done until it is over.
  Journaled j(old, keep, upd);
  j.setFile(half);
  const int held = open(j.journal.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(recoverAppend(j.path.c_str()), appendJournalBusy);
  EXPECT_EQ(zztest::TempDir::read(j.path), half);
  close(held);
  EXPECT_EQ(recoverAppend(j.path.c_str()), appendJournalUndone);
  EXPECT_EQ(zztest::TempDir::read(j.path), old);
}

TEST(AppendJournal, TheHeadIsReadStrictly) {
  AppendJournalHead h;
  h.device = 2049;
  h.inode = 123456789;
  h.keep = 10;
  h.oldLength = 30;
  h.newLength = 50;
  h.digest = 0x0123456789abcdefULL;
  h.prefixDigest = 0xfedcba9876543210ULL;
  const std::string line = formatAppendJournalHead(h);
  EXPECT_EQ(line, "%zz-journal 1 2049 123456789 10 30 50 0123456789abcdef fedcba9876543210\n");
  AppendJournalHead back;
  ASSERT_TRUE(parseAppendJournalHead(line.data(), line.size(), &back));
  EXPECT_EQ(back.inode, 123456789u);
  EXPECT_EQ(back.digest, h.digest);
  EXPECT_EQ(back.dataOffset, line.size());
  const char *bad[] = {
      "",
      "%zz-journal 1 ",
      "%zz-journal 2 1 2 10 30 50 0 0\n",                   // another version
      "%zz-journal 1 1 2 10 30 50 0 0",                     // no line end
      "%zz-journal 1 1 2 10 30 50 0\n",                     // a field missing
      "%zz-journal 1 1 2 10 30 50 0 0 7\n",                 // one too many
      "%zz-journal 1 1  2 10 30 50 0 0\n",                  // two spaces
      "%zz-journal 1 -1 2 10 30 50 0 0\n",                  // a sign
      "%zz-journal 1 1 2 40 30 50 0 0\n",                   // keep past the old length
      "%zz-journal 1 1 2 40 50 30 0 0\n",                   // keep past the new length
      "%zz-journal 1 1 2 10 30 99999999999999999999 0 0\n", // overflow
      "%zz-journal 1 1 2 10 30 281474976710657 0 0\n",      // past 2^48
      "%zz-journal 1 1 2 10 30 50 0123456789abcdef0 0\n",   // 17 hex digits
      "%zz-journal 1 1 2 10 30 50 0123456789ABCDEF 0\n",    // upper case
  };
  for (const char *b : bad) EXPECT_FALSE(parseAppendJournalHead(b, strlen(b), &back)) << b;
  // A head longer than any real one is cut at the limit and refused.
  const std::string longHead = "%zz-journal 1 " + std::string(400, '1') + "\n";
  EXPECT_FALSE(parseAppendJournalHead(longHead.data(), longHead.size(), &back));
}

} // namespace

// Another writer of the same file: an update is written only onto the file
// the document read, never over what another program did to it since.

namespace {

// An update held in memory, as the writer hands it to the document.
std::unique_ptr<MemStream> updateStream(const std::string &bytes) {
  char *copy = (char *)gmalloc((int)bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  Object none;
  return std::make_unique<MemStream>(copy, 0, (unsigned)bytes.size(), &none, 1);
}

// Reads one byte from fd; false at its end.
bool readByte(int fd) {
  char c;
  ssize_t n;
  while ((n = read(fd, &c, 1)) < 0 && errno == EINTR) {
  }
  return n == 1;
}

} // namespace

TEST(AppendJournal, AnUpdateIsNeverWrittenOverAnotherProgramsChange) {
  const std::string doc = document(3000);
  const std::string theirs = update(doc, 500, 't');
  const std::string mine = update(doc, 800, 'm');
  struct Case {
    const char *name;
    void (*change)(const std::string &path, const std::string &doc, const std::string &theirs);
    bool refused;
  } cases[] = {
      {"nothing changed", [](const std::string &, const std::string &, const std::string &) {}, false},
      {"another update appended",
       [](const std::string &path, const std::string &, const std::string &t) {
         FILE *f = fopen(path.c_str(), "ab");
         ASSERT_TRUE(f);
         fwrite(t.data(), 1, t.size(), f);
         fclose(f);
       },
       true},
      {"cut back by another revert",
       [](const std::string &path, const std::string &d, const std::string &) {
         ASSERT_EQ(truncate(path.c_str(), (off_t)d.size() - 10), 0);
       },
       true},
      {"replaced by a new file",
       [](const std::string &path, const std::string &d, const std::string &t) {
         const std::string fresh = path + ".new";
         FILE *f = fopen(fresh.c_str(), "wb");
         ASSERT_TRUE(f);
         fwrite(d.data(), 1, d.size(), f);
         fclose(f);
         (void)t;
         ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    const std::string path = dir.write("doc.pdf", doc);
    PDFDoc opened(new GString(path.c_str()));
    ASSERT_TRUE(opened.isOk());
    c.change(path, doc, theirs);
    const std::string before = zztest::TempDir::read(path);
    zztest::ErrorCapture log;
    std::unique_ptr<MemStream> s = updateStream(mine);
    const int result = opened.append((int)doc.size(), s.get());
    if (c.refused) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(zztest::TempDir::read(path), before) << "the other program's file stays as it left it";
      EXPECT_TRUE(log.contains("was changed by another program since it was read")) << log.all();
    } else {
      EXPECT_EQ(result, 0) << log.all();
      EXPECT_EQ(zztest::TempDir::read(path), doc + mine);
      // A second save of the session writes over its own first update.
      std::unique_ptr<MemStream> again = updateStream(update(doc, 200, 'n'));
      EXPECT_EQ(opened.append((int)doc.size(), again.get()), 0) << log.all();
      EXPECT_EQ(zztest::TempDir::read(path), doc + update(doc, 200, 'n'));
    }
  }
}

// Two processes read the file, then both save at once, round after round:
// exactly one update lands, the other is refused, and the file is the
// document with the one that landed.
TEST(AppendJournal, OfTwoWritersAtOnceOneLandsAndTheOtherIsRefused) {
  const std::string doc = document(2000);
  const std::string updates[2] = {update(doc, 700, 'a'), update(doc, 900, 'b')};
  constexpr int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    zztest::TempDir dir;
    const std::string path = dir.write("doc.pdf", doc);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
      children[k] = fork();
      ASSERT_GE(children[k], 0);
      if (children[k] == 0) {
        close(ready[0]);
        close(go[1]);
        PDFDoc opened(new GString(path.c_str()));
        if (!opened.isOk()) _exit(3);
        // Both have read the file before either writes.
        if (write(ready[1], "r", 1) != 1 || readByte(go[0])) _exit(4);
        std::unique_ptr<MemStream> s = updateStream(updates[k]);
        _exit(opened.append((int)doc.size(), s.get()) == 0 ? 0 : 1);
      }
    }
    close(ready[1]);
    close(go[0]);
    EXPECT_TRUE(readByte(ready[0]) && readByte(ready[0])) << "both writers opened the file";
    // Closing the pipe releases both at once.
    close(go[1]);
    close(ready[0]);
    int landed = -1, refused = 0;
    for (int k = 0; k < 2; ++k) {
      int status = 0;
      ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(landed, -1) << "both updates were written";
        landed = k;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 1);
        ++refused;
      }
    }
    ASSERT_NE(landed, -1) << "neither update was written";
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(zztest::TempDir::read(path), doc + updates[landed]);
  }
}

TEST(AppendJournal, TheUpdateLockIsHeldAgainstOtherProcesses) {
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", document(100));
  int held[2], release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(held[0]);
    close(release[1]);
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0 || !lockForAppend(fd, path.c_str(), 0)) _exit(3);
    if (write(held[1], "h", 1) != 1) _exit(4);
    readByte(release[0]);
    _exit(0);
  }
  close(held[1]);
  close(release[0]);
  ASSERT_TRUE(readByte(held[0])) << "the other process did not take the lock";
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    zztest::ErrorCapture log;
    EXPECT_FALSE(lockForAppend(fd, path.c_str(), 0));
    EXPECT_TRUE(log.contains("is being saved by another process")) << log.all();
  }
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its holder gone, the lock is free; a wait long enough for any release.
  EXPECT_TRUE(lockForAppend(fd, path.c_str(), appendLockWaitMs));
  close(fd);
  close(held[0]);
}

// Another program appends to the file without taking its lock while an
// update is written in place, at each moment of the update: its bytes are
// always kept. Before the update is done it is taken back and refused,
// the file its old bytes followed by the other program's; after the last
// check the update stands and the session's next one is refused.

namespace {

// Adds text at the end of the file through a descriptor of its own.
void appendFromAnotherProgram(const std::string &path, const std::string &text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
}

// Acts once, at the first time an update reaches step; cleared when it goes.
class AtStep {
public:
  AtStep(int step, std::function<void()> act) {
    setAppendStepHook([this, step, act = std::move(act)](int now) {
      if (now != step || fired) return;
      fired = true;
      act();
    });
  }
  ~AtStep() { setAppendStepHook({}); }
  AtStep(const AtStep &) = delete;
  AtStep &operator=(const AtStep &) = delete;
  bool fired = false;
};

struct Moment {
  const char *name;
  int step;
  bool whenGrowing;   // reached by an update longer than what it replaces
  bool whenShrinking; // and by one shorter
};

const Moment moments[] = {
    {"locked", appendStepLocked, true, true},
    {"tail kept", appendStepTailKept, true, true},
    {"journaled", appendStepJournaled, true, true},
    {"grown", appendStepGrown, true, false},
    {"a block written", appendStepBlockWritten, true, true},
    {"written", appendStepWritten, true, true},
    {"cut", appendStepCut, false, true},
    {"synced", appendStepSynced, true, true},
    {"done", appendStepDone, true, true},
};

} // namespace

TEST(AppendJournal, BytesAnotherProgramAddsDuringAnUpdateAreKept) {
  const std::string doc = document(3000);
  const std::string earlier = update(doc, 9000, 'e');
  const std::string theirs = "% another program's line\n";
  struct Shape {
    const char *name;
    std::string before;
    std::string update; // written at doc's end
    bool growing;
  } shapes[] = {
      // Three blocks of the writer's copy buffer.
      {"longer", doc, update(doc, 100000, 'l'), true},
      // A second save of the session writes over its longer first update.
      {"shorter", doc + earlier, update(doc, 2000, 's'), false},
  };
  for (const Shape &shape : shapes) {
    for (const Moment &m : moments) {
      SCOPED_TRACE(std::string(shape.name) + " update, another program appends at: " + m.name);
      zztest::TempDir dir;
      const std::string path = dir.write("doc.pdf", shape.before);
      PDFDoc opened(new GString(path.c_str()));
      ASSERT_TRUE(opened.isOk());
      zztest::ErrorCapture log;
      int result;
      bool fired;
      {
        AtStep at(m.step, [&] { appendFromAnotherProgram(path, theirs); });
        std::unique_ptr<MemStream> s = updateStream(shape.update);
        result = opened.append((int)doc.size(), s.get());
        fired = at.fired;
      }
      const std::string now = zztest::TempDir::read(path);
      EXPECT_EQ(fired, shape.growing ? m.whenGrowing : m.whenShrinking);
      if (!fired) {
        EXPECT_EQ(result, 0) << log.all();
        EXPECT_TRUE(now == doc + shape.update) << now.size() << " bytes";
      } else if (m.step == appendStepDone) {
        EXPECT_EQ(result, 0) << log.all();
        EXPECT_TRUE(now == doc + shape.update + theirs) << now.size() << " bytes";
        // The file is not the one this session wrote any more.
        std::unique_ptr<MemStream> again = updateStream(update(doc, 500, 'n'));
        EXPECT_EQ(opened.append((int)doc.size(), again.get()), 1);
        EXPECT_TRUE(zztest::TempDir::read(path) == now);
      } else {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(now == shape.before + theirs) << now.size() << " bytes";
      }
      if (fired) EXPECT_TRUE(log.contains("was changed by another program since it was read")) << log.all();
      EXPECT_EQ(zztest::TempDir::names(dir.path()), (std::set<std::string>{"doc.pdf"}));
    }
  }
  // Each moment is reached by one of the shapes.
  for (const Moment &m : moments) EXPECT_TRUE(m.whenGrowing || m.whenShrinking) << m.name;
}

TEST(AppendJournal, AFileReplacedDuringAnUpdateIsLeftAsTheOtherProgramMadeIt) {
  const std::string doc = document(3000);
  const std::string mine = update(doc, 800, 'm');
  const std::string fresh = "%PDF-1.7 another program's new file\n";
  zztest::TempDir dir;
  const std::string path = dir.write("doc.pdf", doc);
  PDFDoc opened(new GString(path.c_str()));
  ASSERT_TRUE(opened.isOk());
  zztest::ErrorCapture log;
  int result;
  {
    AtStep at(appendStepWritten, [&] {
      const std::string made = dir.write("new.pdf", fresh);
      ASSERT_EQ(rename(made.c_str(), path.c_str()), 0);
    });
    std::unique_ptr<MemStream> s = updateStream(mine);
    result = opened.append((int)doc.size(), s.get());
    EXPECT_TRUE(at.fired);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(zztest::TempDir::read(path), fresh);
  EXPECT_TRUE(log.contains("was changed by another program since it was read")) << log.all();
}

// A file whose name takes all 255 bytes a folder allows (UTF-8, its
// characters of two bytes) gets a journal of a name that fits: a save
// killed at any moment of its update leaves the old file or the whole
// update once it is opened again, never a part of it.
TEST(AppendJournal, AFileOfTheLongestNameIsJournaledAndRecovered) {
  std::string name = "x";
  while (name.size() + 2 + 4 <= 255) name += "\xc3\xa9";
  name += ".pdf";
  ASSERT_EQ(name.size(), 255u);
  const std::string doc = document(20000);
  const std::string whole = doc + update(doc, 60000, 'w');
  const std::string updateBytes = whole.substr(doc.size());
  struct Kill {
    const char *name;
    int step;
    bool whole; // the next open finds the whole update
  } kills[] = {
      {"journaled", appendStepJournaled, false},
      {"grown", appendStepGrown, false},
      // The first of two blocks; then all of them, not yet on the disk.
      {"a block written", appendStepBlockWritten, false},
      {"written", appendStepWritten, true},
      {"synced", appendStepSynced, true},
  };
  for (const Kill &k : kills) {
    SCOPED_TRACE(std::string("killed at: ") + k.name);
    zztest::TempDir dir;
    const std::string path = dir.write(name, doc);
    const std::string journal = appendJournalPath(path.c_str());
    const std::string journalName = journal.substr(journal.rfind('/') + 1);
    EXPECT_LE(journalName.size(), 255u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setAppendStepHook([&](int step) {
        if (step == k.step) raise(SIGKILL);
      });
      GString target(path.c_str());
      std::unique_ptr<MemStream> s = updateStream(updateBytes);
      _exit(AppendStreamToFile(&target, (int)doc.size(), s.get()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
    EXPECT_NE(zztest::TempDir::read(journal), "<missing>") << "no journal beside " << journalName;
    zztest::ErrorCapture log;
    PDFDoc opened(new GString(path.c_str()));
    EXPECT_TRUE(opened.isOk());
    const std::string now = zztest::TempDir::read(path);
    EXPECT_TRUE(now == (k.whole ? whole : doc))
        << now.size() << " bytes; old " << doc.size() << ", whole " << whole.size();
    EXPECT_EQ(zztest::TempDir::names(dir.path()), (std::set<std::string>{name})) << log.all();
  }
}
