#include "pdf/stream/Stream.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pdf/stream/StreamLineInternal.h"
#include "util/AppendJournal.h"
#include "util/Error.h"
#include "util/FileBeside.h"
#include "util/GString.h"
#include "util/ReplacingFile.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

constexpr int copyBufSize = 40960;

// End of a window of the file, kept in 64 bits so start + length never wraps.
uint64_t windowEnd(unsigned start, unsigned length) { return (uint64_t)start + length; }

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) {
      fclose(f);
    }
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace

//------------------------------------------------------------------------
// Stream
//------------------------------------------------------------------------

Stream::~Stream() {}

void Stream::close() {}

int Stream::getRawChar() {
  error(errInternal, -1, "Called getRawChar() on non-predictor stream");
  return EOF;
}

int Stream::getBlock(char *blk, int size) {
  int n = 0;
  while (n < size) {
    int c = getChar();
    if (c == EOF) {
      break;
    }
    blk[n++] = (char)c;
  }
  return n;
}

char *Stream::getLine(char *buf, int size) {
  // A line needs room for at least its terminating NUL.
  if (size < 1 || lookChar() == EOF) {
    return nullptr;
  }
  int i = 0;
  while (i < size - 1) {
    int c = lookChar();
    if (c == EOF || c == '\n') {
      if (c == '\n') {
        getChar();
      }
      break;
    }
    getChar();
    if (c == '\r') {
      if (lookChar() == '\n') {
        getChar();
      }
      break;
    }
    buf[i++] = (char)c;
  }
  buf[i] = '\0';
  return buf;
}

unsigned Stream::discardChars(unsigned n) {
  char buf[4096];
  unsigned count = 0;
  while (count < n) {
    int want = (n - count < sizeof(buf)) ? (int)(n - count) : (int)sizeof(buf);
    int got = getBlock(buf, want);
    if (got > 0) {
      count += (unsigned)got;
    }
    if (got < want) {
      break;
    }
  }
  return count;
}

GString *Stream::getPSFilter(int /*psLevel*/, const char * /*indent*/) { return new GString(); }

void Stream::getImageParams(int * /*bitsPerComponent*/, StreamColorSpaceMode * /*csMode*/) {}

unsigned Stream::getLength() {
  Dict *d = getDict();
  if (!d) {
    return 0;
  }
  int len = d->lookupInt("Length", 0);
  return len > 0 ? (unsigned)len : 0;
}

void Stream::setError(int /*code*/, const char * /*msg*/) {}

//------------------------------------------------------------------------
// BaseStream
//------------------------------------------------------------------------

BaseStream::BaseStream(Object *dictA) : dict(std::move(*dictA)) {}

BaseStream::~BaseStream() { dict.free(); }

Dict *BaseStream::getDict() { return dict.isDict() ? dict.getDict() : nullptr; }

int BaseStream::append(int /*offset*/, Stream * /*str*/) { return 0; }

namespace {

// Copies length bytes of str (everything when length <= 0) to f.
int copyStreamToFile(Stream *str, int length, FILE *f, char *buf) {
  if (length <= 0) {
    int n;
    while ((n = str->getBlock(buf, copyBufSize)) > 0) {
      if (fwrite(buf, 1, (size_t)n, f) != (size_t)n) {
        return 0;
      }
    }
    return 1;
  }
  int left = length;
  while (left > 0) {
    int want = left < copyBufSize ? left : copyBufSize;
    int n = str->getBlock(buf, want);
    if (n <= 0) {
      return 0;
    }
    if (fwrite(buf, 1, (size_t)n, f) != (size_t)n) {
      return 0;
    }
    left -= n;
  }
  return 1;
}

} // namespace

int BaseStream::saveAs(GString *path, int length, Stream *extra) {
  // Written beside the target and renamed over it when complete: a failed
  // copy leaves an existing file as it was.
  ReplacingFile out(path->getCString());
  FILE *f = out.file();
  if (!f) {
    return 0;
  }
  std::unique_ptr<char[]> buf(new char[copyBufSize]);
  reset();
  int ok = copyStreamToFile(this, length, f, buf.get());
  close();
  if (ok && extra) {
    extra->reset();
    ok = copyStreamToFile(extra, 0, f, buf.get());
    extra->close();
  }
  return ok && out.commit() ? 1 : 0;
}

//------------------------------------------------------------------------
// FilterStream
//------------------------------------------------------------------------

FilterStream::FilterStream(Stream *strA) : str(strA) {}

FilterStream::~FilterStream() {}

void FilterStream::close() { str->close(); }

int FilterStream::getPos() { return str->getPos(); }

void FilterStream::setPos(unsigned /*pos*/, int /*dir*/) { error(errInternal, -1, "Called setPos() on FilterStream"); }

BaseStream *FilterStream::getBaseStream() { return str->getBaseStream(); }

Stream *FilterStream::getUndecodedStream() { return str->getUndecodedStream(); }

Dict *FilterStream::getDict() { return str->getDict(); }

//------------------------------------------------------------------------
// AppendStreamToFile
//------------------------------------------------------------------------

namespace {

// Copies n bytes at offset `from` of src to the current position of dst.
int copyFileRange(FILE *src, GFileOffset from, GFileOffset n, FILE *dst, char *buf) {
  if (gfseek(src, from, SEEK_SET) != 0) {
    return 0;
  }
  while (n > 0) {
    size_t want = n < copyBufSize ? (size_t)n : (size_t)copyBufSize;
    size_t got = fread(buf, 1, want, src);
    if (got == 0 || fwrite(buf, 1, got, dst) != got) {
      return 0;
    }
    n -= (GFileOffset)got;
  }
  return 1;
}

// An anonymous scratch file in the engine's private temporary folder: its
// name is removed at once, so nothing is left behind whatever happens.
FILE *createSpillFile(GString *path) {
  GString *name = nullptr;
  FILE *f = createTempFile("_tmpstm_", (unsigned long)(uintptr_t)path, &name);
  if (name) {
    deleteFile(name->getCString());
    delete name;
  }
  return f;
}

// Puts back the bytes [offset, origLen) saved in tail. Bytes past ownEnd
// (the end this update gave the file) are another program's, written
// without the lock: they are kept, moved to follow the old bytes. The old
// bytes go back into space the file held, which cannot run short of disk.
int restoreFile(FILE *f, GString *path, GFileOffset offset, GFileOffset origLen, GFileOffset ownEnd, FILE *tail,
                char *buf) {
  clearerr(f);
  AppendFileState now;
  if (!appendFileStateOf(fileno(f), &now)) {
    return 0;
  }
  const GFileOffset length = (GFileOffset)now.length;
  const GFileOffset theirs = length > ownEnd ? length - ownEnd : 0;
  const auto putBack = [&] {
    return origLen <= offset ||
           (tail && gfseek(f, offset, SEEK_SET) == 0 && copyFileRange(tail, 0, origLen - offset, f, buf));
  };
  if (theirs > 0 && ownEnd == origLen) {
    // They already follow the old end.
    return putBack() ? 1 : 0;
  }
  FilePtr moved;
  if (theirs > 0) {
    moved.reset(createSpillFile(path));
    if (!moved || !copyFileRange(f, ownEnd, theirs, moved.get(), buf) || fflush(moved.get()) != 0) {
      return 0;
    }
  }
  if (ftruncate(fileno(f), offset) != 0 || !putBack()) {
    return 0;
  }
  if (moved) {
    return gfseek(f, origLen, SEEK_SET) == 0 && copyFileRange(moved.get(), 0, theirs, f, buf) ? 1 : 0;
  }
  return ftruncate(fileno(f), origLen) == 0;
}

} // namespace

namespace {

AppendStepHook &appendStepHook() {
  static AppendStepHook hook;
  return hook;
}

void appendStep(int step) {
  if (const AppendStepHook &hook = appendStepHook()) {
    hook(step);
  }
}

void reportChangedByAnother(GString *path) {
  error(errIO, -1, "'{0:t}' was changed by another program since it was read: the update is not written over it", path);
}

// The length and digest of what str gives from its start; false when it
// breaks off.
bool measureStream(Stream *str, char *buf, uint64_t *length, uint64_t *digest) {
  *length = 0;
  *digest = appendDigestSeed;
  if (!str) {
    return true;
  }
  str->reset();
  int n;
  while ((n = str->getBlock(buf, copyBufSize)) > 0) {
    *length += (uint64_t)n;
    *digest = appendDigest(*digest, buf, (size_t)n);
  }
  const bool ok = str->getLastError() == 0;
  str->reset();
  return ok;
}

// Takes the lock of the file open as f for the whole update, mends what a
// save cut short left, then checks that the file is still the one the
// caller read: 0 when the update may go on, with the state in *now.
int prepareAppend(FILE *f, GString *path, const AppendFileState *expected, AppendFileState *now) {
  if (!lockForAppend(fileno(f), path->getCString())) {
    return appendStreamFileChanged;
  }
  recoverAppend(path->getCString());
  if (!appendFileStateOf(fileno(f), now)) {
    error(errIO, -1, "Couldn't read file '{0:t}'", path);
    return appendStreamWriteFailed;
  }
  if (expected && !(*now == *expected)) {
    // Written at the caller's offset, the update would cover what the other
    // program added, or point into a file it no longer matches.
    reportChangedByAnother(path);
    return appendStreamFileChanged;
  }
  return 0;
}

// Whether the file open as f is still length bytes long and still the one
// at path. Another program may write it without taking the lock: what it
// added must never be covered or cut.
bool stillAsExpected(FILE *f, GString *path, AppendFileState state, GFileOffset length) {
  state.length = (uint64_t)length;
  AppendFileState now;
  struct stat named;
  return appendFileStateOf(fileno(f), &now) && now == state && stat(path->getCString(), &named) == 0 &&
         (uint64_t)named.st_dev == state.device && (uint64_t)named.st_ino == state.inode;
}

// Writes the update over the file open as f from offset on, the old bytes
// there saved in tail: 0, appendStreamWriteFailed or
// appendStreamFileChanged; after a failure the file has its old bytes and
// whatever another program added. *state is the file's state before, and
// after success its new one.
int writeInPlace(FILE *f, GString *path, GFileOffset offset, Stream *str, uint64_t updateLength, FILE *tail,
                 AppendJournal &journal, bool journaled, AppendFileState *state, char *buf) {
  const GFileOffset origLen = (GFileOffset)state->length;
  const GFileOffset newEnd = offset + (GFileOffset)updateLength;
  // The end of the bytes this update holds: beyond it, anything is
  // another program's.
  GFileOffset ownEnd = origLen;
  if (!stillAsExpected(f, path, *state, origLen)) {
    // Nothing written yet: the file stays as the other program left it.
    reportChangedByAnother(path);
    return appendStreamFileChanged;
  }
  bool changed = false;
  int ok = 1;
  // Grown to the update's end in one step, a file takes what another
  // program appends meanwhile past the update, never under it.
  if (ok && newEnd > origLen) {
    ok = ftruncate(fileno(f), newEnd) == 0;
    if (ok) {
      ownEnd = newEnd;
      appendStep(appendStepGrown);
    }
  }
  if (ok) {
    ok = gfseek(f, offset, SEEK_SET) == 0;
  }
  GFileOffset written = 0;
  if (ok && str) {
    str->reset();
    int n;
    while ((n = str->getBlock(buf, copyBufSize)) > 0) {
      if (written + n > (GFileOffset)updateLength || fwrite(buf, 1, (size_t)n, f) != (size_t)n) {
        ok = 0;
        break;
      }
      written += n;
      appendStep(appendStepBlockWritten);
    }
    // A source that broke off mid-way, or gave other bytes than measured,
    // would leave a cut update.
    ok = ok && str->getLastError() == 0 && written == (GFileOffset)updateLength;
  }
  ok = ok && fflush(f) == 0;
  if (ok) {
    appendStep(appendStepWritten);
    changed = !stillAsExpected(f, path, *state, ownEnd);
  }
  if (ok && !changed && newEnd < ownEnd) {
    ok = ftruncate(fileno(f), newEnd) == 0;
    if (ok) {
      ownEnd = newEnd;
      appendStep(appendStepCut);
    }
  }
  // On the disk before the journal goes.
  if (ok && !changed && journaled) {
    ok = fsync(fileno(f)) == 0;
    if (ok) {
      appendStep(appendStepSynced);
    }
  }
  if (ok && !changed) {
    changed = !stillAsExpected(f, path, *state, newEnd);
  }
  if (ok && !changed) {
    state->length = (uint64_t)newEnd;
    return 0;
  }
  if (changed) {
    reportChangedByAnother(path);
  } else {
    error(errIO, -1, "Couldn't write file '{0:t}'", path);
  }
  if (!restoreFile(f, path, offset, origLen, ownEnd, tail, buf)) {
    error(errIO, -1, "Couldn't restore file '{0:t}'", path);
    // The journal stays: the next open tries again.
    journal.keep();
  } else if (journaled) {
    fsync(fileno(f));
  }
  return changed ? appendStreamFileChanged : appendStreamWriteFailed;
}

} // namespace

void setAppendStepHook(AppendStepHook hook) { appendStepHook() = std::move(hook); }

int AppendStreamToFile(GString *path, int offset, Stream *str, AppendFileState *known) {
  // A write past the file-size limit must fail like any other, so that the
  // restore below runs instead of the process ending mid-update.
  FileSizeSignalGuard sizeGuard;
  std::unique_ptr<char[]> buf(new char[copyBufSize]);
  if (offset < 0) {
    offset = 0;
  }
  removeStaleTempsBeside(path->getCString());
  uint64_t updateLength = 0, updateDigest = 0;
  if (!measureStream(str, buf.get(), &updateLength, &updateDigest)) {
    error(errIO, -1, "Couldn't read the update for file '{0:t}'", path);
    if (str) {
      str->close();
    }
    return appendStreamWriteFailed;
  }
  int result = 0;
  AppendFileState state;
  FilePtr f(openFile(path->getCString(), "rb+"));
  if (!f) {
    result = 1;
  } else if ((result = prepareAppend(f.get(), path, known, &state)) == 0) {
    appendStep(appendStepLocked);
    // Unbuffered: a failed write leaves no pending bytes behind that a
    // later seek or close would try to flush.
    setvbuf(f.get(), nullptr, _IONBF, 0);
    // The length checked above is the one the update replaces: whatever
    // comes after it from now on is another program's.
    const GFileOffset origLen = (GFileOffset)state.length;
    // Keep the bytes that the update replaces, so that a failed write can
    // leave the file exactly as it was.
    FilePtr tail;
    int ok = 1;
    if (origLen > offset) {
      tail.reset(createSpillFile(path));
      ok = tail && copyFileRange(f.get(), offset, origLen - offset, tail.get(), buf.get()) && fflush(tail.get()) == 0;
    }
    appendStep(appendStepTailKept);
    // A crash from here on leaves the journal, by which the next open puts
    // the old bytes back. Without one (a folder that cannot be written)
    // the save still goes on, as it always could.
    AppendJournal journal;
    int journaled = appendJournalMissing;
    // An offset past the end (a gap the write fills) is not journaled.
    if (ok && offset <= origLen) {
      journaled = journal.begin(path->getCString(), fileno(f.get()), (uint64_t)offset, (uint64_t)origLen,
                                (uint64_t)offset + updateLength, updateDigest);
    }
    if (!ok || journaled == appendJournalRefused) {
      if (!ok) {
        error(errIO, -1, "Couldn't read file '{0:t}'", path);
      }
      result = appendStreamWriteFailed;
    } else {
      appendStep(appendStepJournaled);
      result = writeInPlace(f.get(), path, offset, str, updateLength, tail.get(), journal,
                            journaled == appendJournalWritten, &state, buf.get());
    }
    if (result == 0) {
      appendStep(appendStepDone);
      // The state checked last, under the lock: the caller's next update
      // starts from here, and is refused if anything is added after.
      if (known) {
        *known = state;
      }
    }
    // The close flushes nothing more: every write was flushed above.
    if (fclose(f.release()) != 0 && result == 0) {
      result = appendStreamWriteFailed;
    }
  }
  if (str) {
    str->close();
  }
  return result;
}

//------------------------------------------------------------------------
// SharedFile
//------------------------------------------------------------------------

SharedFile::SharedFile(FILE *fA, int closeOnDeleteA) : f(fA), path(nullptr), closeOnDelete(closeOnDeleteA), refCnt(1) {}

SharedFile::SharedFile(FILE *fA, GString *pathA) : f(fA), path(pathA), closeOnDelete(1), refCnt(1) { noteKnownState(); }

SharedFile::~SharedFile() {
  if (closeOnDelete && f) {
    fclose(f);
  }
  delete path;
}

SharedFile *SharedFile::copy() {
  std::lock_guard<std::mutex> lock(mutex);
  ++refCnt;
  return this;
}

void SharedFile::free() {
  int left;
  {
    std::lock_guard<std::mutex> lock(mutex);
    left = --refCnt;
  }
  if (left == 0) {
    delete this;
  }
}

int SharedFile::readFile(char *buf, uint64_t pos, int n) {
  if (!f || pos > (uint64_t)INT64_MAX) {
    return 0;
  }
  const int fd = fileno(f);
  int done = 0;
  while (done < n) {
    ssize_t k = pread(fd, buf + done, (size_t)(n - done), (off_t)(pos + (uint64_t)done));
    if (k < 0 && errno == EINTR) {
      continue;
    }
    if (k <= 0) {
      break;
    }
    done += (int)k;
  }
  return done;
}

SharedFile::CachedBlock *SharedFile::block(long long index) {
  CachedBlock *victim = &cache[0];
  for (CachedBlock &b : cache) {
    if (b.index == index) {
      b.lastUse = ++useCount;
      return &b;
    }
    if (b.lastUse < victim->lastUse) {
      victim = &b;
    }
  }
  if (!victim->data) {
    victim->data.reset(new char[cacheBlockSize]);
  }
  victim->index = -1;
  const int n = readFile(victim->data.get(), (uint64_t)index * cacheBlockSize, cacheBlockSize);
  if (n <= 0) {
    return nullptr;
  }
  victim->index = index;
  victim->length = n;
  victim->lastUse = ++useCount;
  return victim;
}

void SharedFile::forgetCachedData() {
  std::lock_guard<std::mutex> lock(mutex);
  dropCache();
}

void SharedFile::dropCache() {
  for (CachedBlock &b : cache) {
    b.index = -1;
    b.length = 0;
  }
  generation.fetch_add(1, std::memory_order_acq_rel);
}

int SharedFile::readBlock(char *buf, unsigned pos, int n) {
  if (n <= 0) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (!f) {
    return 0;
  }
  int done = 0;
  while (done < n) {
    const uint64_t at = (uint64_t)pos + (uint64_t)done;
    if (n - done >= cacheBlockSize) {
      // A read of a block or more (stream data copied in large pieces)
      // goes straight into the caller's buffer.
      return done + readFile(buf + done, at, n - done);
    }
    const CachedBlock *b = block((long long)(at / cacheBlockSize));
    if (!b) {
      break;
    }
    const int offset = (int)(at % cacheBlockSize);
    if (offset >= b->length) {
      break;
    }
    const int k = std::min(n - done, b->length - offset);
    memcpy(buf + done, b->data.get() + offset, (size_t)k);
    done += k;
    if (b->length < cacheBlockSize && offset + k == b->length) {
      break; // the end of the file
    }
  }
  return done;
}

unsigned SharedFile::getSize() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!f || gfseek(f, 0, SEEK_END) != 0) {
    return 0;
  }
  GFileOffset size = gftell(f);
  if (size < 0) {
    return 0;
  }
  // Positions are 32-bit; larger files are cut at 4 GiB - 1.
  return size > (GFileOffset)UINT_MAX ? UINT_MAX : (unsigned)size;
}

void SharedFile::resetFile(FILE *fA, GString *pathA) {
  std::lock_guard<std::mutex> lock(mutex);
  dropCache();
  if (f && f != fA && closeOnDelete) {
    fclose(f);
  }
  f = fA;
  if (path != pathA) {
    delete path;
  }
  path = pathA;
  closeOnDelete = 1;
  noteKnownState();
}

void SharedFile::noteKnownState() { knownValid = path && f && appendFileStateOf(fileno(f), &known); }

int SharedFile::append(int offset, Stream *str) {
  std::lock_guard<std::mutex> lock(mutex);
  dropCache();
  if (!path) {
    return 1;
  }
  if (f) {
    fclose(f);
    f = nullptr;
  }
  // After a failure the file is as it was (or another program's): the
  // state read before stays, so that no later update of this document goes
  // over another's either. After success it is the file's new state.
  int result = AppendStreamToFile(path, offset, str, knownValid ? &known : nullptr);
  f = openFile(path->getCString(), "rb");
  if (!f) {
    error(errIO, -1, "Couldn't open file '{0:t}'", path);
    return 1;
  }
  if (!knownValid) {
    noteKnownState();
  }
  return result;
}

//------------------------------------------------------------------------
// FileStream
//------------------------------------------------------------------------

FileStream::FileStream(FILE *fA, unsigned startA, int limitedA, unsigned lengthA, Object *dictA, int closeOnDeleteA)
    : BaseStream(dictA), file(new SharedFile(fA, closeOnDeleteA)), start(startA), limited(limitedA), length(lengthA),
      bufPtr(buf), bufEnd(buf), bufPos(startA) {}

FileStream::FileStream(FILE *fA, GString *pathA, unsigned startA, int limitedA, unsigned lengthA, Object *dictA)
    : BaseStream(dictA), file(new SharedFile(fA, pathA)), start(startA), limited(limitedA), length(lengthA),
      bufPtr(buf), bufEnd(buf), bufPos(startA) {}

FileStream::FileStream(SharedFile *fileA, unsigned startA, int limitedA, unsigned lengthA, Object *dictA)
    : BaseStream(dictA), file(fileA->copy()), start(startA), limited(limitedA), length(lengthA), bufPtr(buf),
      bufEnd(buf), bufPos(startA) {}

FileStream::~FileStream() { file->free(); }

Stream *FileStream::copy() {
  Object dictCopy;
  dict.copy(&dictCopy);
  return new FileStream(file, start, limited, length, &dictCopy);
}

BaseStream *FileStream::makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) {
  return new FileStream(file, startA, limitedA, lengthA, dictA);
}

void FileStream::reset() {
  bufPtr = bufEnd = buf;
  bufPos = start;
}

int FileStream::readOn(char *dst, int max) {
  bufPos += (unsigned)(bufEnd - buf);
  bufPtr = bufEnd = buf;
  uint64_t want = (uint64_t)max;
  if (limited) {
    uint64_t end = windowEnd(start, length);
    if (bufPos >= end) {
      return 0;
    }
    if (end - bufPos < want) {
      want = end - bufPos;
    }
  }
  // Never read past the 32-bit position range.
  if ((uint64_t)bufPos + want > (uint64_t)UINT_MAX) {
    want = (uint64_t)UINT_MAX - bufPos;
  }
  return file->readBlock(dst, bufPos, (int)want);
}

int FileStream::fillBuf() {
  // Read before the bytes: a drop during the read makes them count as stale.
  bufGeneration = file->getGeneration();
  int n = readOn(buf, fileStreamBufSize);
  if (n <= 0) {
    return 0;
  }
  bufEnd = buf + n;
  return 1;
}

char *FileStream::getLine(char *out, int size) {
  return readBufferedLine(
      bufPtr, bufEnd, [this] { return fillBuf() != 0; }, out, size);
}

int FileStream::getBlock(char *blk, int size) {
  int n = 0;
  while (n < size) {
    if (bufPtr >= bufEnd) {
      if (size - n >= fileStreamBufSize) {
        // What is left of a large request goes straight to the caller.
        int k = readOn(blk + n, size - n);
        if (k <= 0) {
          break;
        }
        bufPos += (unsigned)k;
        n += k;
        continue;
      }
      if (!fillBuf()) {
        break;
      }
    }
    int avail = (int)(bufEnd - bufPtr);
    int m = size - n < avail ? size - n : avail;
    memcpy(blk + n, bufPtr, (size_t)m);
    bufPtr += m;
    n += m;
  }
  return n;
}

void FileStream::setPos(unsigned pos, int dir) {
  unsigned target = pos;
  if (dir < 0) {
    unsigned size = file->getSize();
    target = pos > size ? 0 : size - pos;
  }
  // A parser reused for nearby objects seeks into bytes it has just read:
  // they are kept, unless the file changed since they were read.
  const unsigned held = (unsigned)(bufEnd - buf);
  if (held > 0 && target >= bufPos && target - bufPos <= held && bufGeneration == file->getGeneration()) {
    bufPtr = buf + (target - bufPos);
    return;
  }
  bufPos = target;
  bufPtr = bufEnd = buf;
}

unsigned FileStream::getLength() {
  if (limited) {
    return length;
  }
  if (getDict()) {
    if (auto len = getDict()->lookupInt("Length")) {
      return (unsigned)*len;
    }
  }
  return file->getSize();
}

void FileStream::moveStart(int delta) {
  start += (unsigned)delta;
  reset();
}

int FileStream::append(int offset, Stream *str) { return file->append(offset, str) == 0 ? 1 : 0; }

//------------------------------------------------------------------------
// MemStream
//------------------------------------------------------------------------

MemStream::MemStream(char *bufA, unsigned startA, unsigned lengthA, Object *dictA, int needFreeA)
    : BaseStream(dictA), buf(bufA), start(startA), length(lengthA), bufEnd(bufA + startA + lengthA),
      bufPtr(bufA + startA), needFree(needFreeA) {}

MemStream::~MemStream() {
  if (needFree) {
    gfree(buf);
  }
}

Stream *MemStream::copy() {
  Object dictCopy;
  dict.copy(&dictCopy);
  if (!needFree) {
    return new MemStream(buf, start, length, &dictCopy, 0);
  }
  uint64_t size = windowEnd(start, length);
  char *dup = (char *)gmalloc((int)size);
  if (size) {
    memcpy(dup, buf, (size_t)size);
  }
  return new MemStream(dup, start, length, &dictCopy, 1);
}

BaseStream *MemStream::makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) {
  uint64_t end = windowEnd(start, length);
  uint64_t newStart = startA;
  if (newStart < start) {
    newStart = start;
  } else if (newStart > end) {
    newStart = end;
  }
  uint64_t newLength = end - newStart;
  if (limitedA && lengthA < newLength) {
    newLength = lengthA;
  }
  return new MemStream(buf, (unsigned)newStart, (unsigned)newLength, dictA, 0);
}

int MemStream::getBlock(char *blk, int size) {
  if (size <= 0) {
    return 0;
  }
  size_t left = (size_t)(bufEnd - bufPtr);
  size_t n = (size_t)size < left ? (size_t)size : left;
  if (n == 0) {
    return 0; // an empty stream may have no buffer at all
  }
  memcpy(blk, bufPtr, n);
  bufPtr += n;
  return (int)n;
}

void MemStream::setPos(unsigned pos, int dir) {
  uint64_t end = windowEnd(start, length);
  uint64_t target;
  if (dir >= 0) {
    target = pos;
  } else {
    target = pos > end ? start : end - pos;
  }
  if (target < start) {
    target = start;
  } else if (target > end) {
    target = end;
  }
  bufPtr = buf + target;
}

void MemStream::moveStart(int delta) {
  // Keep the window inside the buffer whatever delta a damaged file gives.
  int64_t newStart = (int64_t)start + delta;
  uint64_t end = windowEnd(start, length);
  if (newStart < 0) {
    newStart = 0;
  } else if ((uint64_t)newStart > end) {
    newStart = (int64_t)end;
  }
  length = (unsigned)(end - (uint64_t)newStart);
  start = (unsigned)newStart;
  bufPtr = buf + start;
}

//------------------------------------------------------------------------
// EmbedStream
//------------------------------------------------------------------------

EmbedStream::EmbedStream(Stream *strA, Object *dictA, int limitedA, unsigned lengthA)
    : BaseStream(dictA), str(strA), limited(limitedA), length(lengthA) {}

EmbedStream::~EmbedStream() {}

Stream *EmbedStream::copy() {
  Object dictCopy;
  dict.copy(&dictCopy);
  return new EmbedStream(str, &dictCopy, limited, length);
}

BaseStream *EmbedStream::makeSubStream(unsigned /*start*/, int /*limitedA*/, unsigned /*lengthA*/, Object *dictA) {
  error(errInternal, -1, "Called makeSubStream() on EmbedStream");
  dictA->free();
  return nullptr;
}

int EmbedStream::getChar() {
  if (limited && !length) {
    return EOF;
  }
  --length;
  return str->getChar();
}

int EmbedStream::lookChar() {
  if (limited && !length) {
    return EOF;
  }
  return str->lookChar();
}

int EmbedStream::getBlock(char *blk, int size) {
  if (size < 1) {
    return 0;
  }
  if (limited && length < (unsigned)size) {
    size = (int)length;
  }
  length -= (unsigned)size;
  return str->getBlock(blk, size);
}

void EmbedStream::setPos(unsigned /*pos*/, int /*dir*/) { error(errInternal, -1, "Called setPos() on EmbedStream"); }

unsigned EmbedStream::getStart() {
  error(errInternal, -1, "Called getStart() on EmbedStream");
  return 0;
}

void EmbedStream::moveStart(int /*delta*/) { error(errInternal, -1, "Called moveStart() on EmbedStream"); }

//------------------------------------------------------------------------
// EOFStream
//------------------------------------------------------------------------

EOFStream::EOFStream(Stream *strA) : FilterStream(strA) {}

EOFStream::~EOFStream() { delete str; }

Stream *EOFStream::copy() { return new EOFStream(str->copy()); }

//------------------------------------------------------------------------
// BufStream
//------------------------------------------------------------------------

BufStream::BufStream(Stream *strA, int bufSizeA) : FilterStream(strA) {
  // At least one value, so that lookChar() always has a slot to answer from.
  bufSize = bufSizeA < 1 ? 1 : bufSizeA;
  buf = (int *)gmallocn(bufSize, sizeof(int));
  for (int i = 0; i < bufSize; ++i) {
    buf[i] = EOF;
  }
}

BufStream::~BufStream() {
  gfree(buf);
  delete str;
}

Stream *BufStream::copy() { return new BufStream(str->copy(), bufSize); }

void BufStream::reset() {
  str->reset();
  for (int i = 0; i < bufSize; ++i) {
    buf[i] = str->getChar();
  }
}

int BufStream::getChar() {
  int c = buf[0];
  for (int i = 1; i < bufSize; ++i) {
    buf[i - 1] = buf[i];
  }
  buf[bufSize - 1] = str->getChar();
  return c;
}

int BufStream::lookChar(int idx) {
  if (idx < 0 || idx >= bufSize) {
    return EOF;
  }
  return buf[idx];
}

int BufStream::isBinary(int /*last*/) { return str->isBinary(1); }
