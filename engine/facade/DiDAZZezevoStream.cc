// Opening the engine object's document from a byte stream.
#include <algorithm>

#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// Keeps one pending byte stream until an open call hands it to a new document. StreamCreate with
// StreamPutData, or SetStream, fills the slot; OpenStream then consumes it, and OpenStreamCopy
// does both with a copy of another engine's stream. The slot and its pendingOpened flag change
// together under pendingMutex, and the flag tells who owns the stream: this object before the
// open, the document after it. Where both locks are needed, docMutex is taken first.
constexpr int defaultStreamBlockSize = 10240;

} // namespace

GString *DiDAZZezevo_lib::GetTempDocFileName(const char *prefix) {
  return getTempFileName(tempDir.c_str(), prefix ? prefix : "_tmpdoc_", (unsigned long)(uintptr_t)this);
}

int DiDAZZezevo_lib::StreamCreate(int memMB, bool encrypt, long length, int blockSize) {
  const int bs = blockSize <= 0 ? defaultStreamBlockSize : blockSize;
  // The cap keeps the block count within an int even for one-byte blocks: 2047 MB is 2146435072
  // bytes. At least one block is kept; 1 MB in default blocks gives 102.
  const long long mb = std::clamp(memMB, 0, 2047);
  const int memBlocks = (int)std::max(1LL, (mb << 20) / bs);
  std::unique_ptr<GString> name(GetTempDocFileName(nullptr));
  Object none;
  auto *s = new CachedBlockStream(nullptr, length < 0 ? 0 : length, name->getCString(), &none, encrypt ? 1 : 0,
                                  memBlocks, bs, nullptr, nullptr);
  delete swapPendingStream(s);
  return 1;
}

// Works only on a CachedBlockStream, as StreamCreate makes; another kind given to SetStream yields
// 0. A negative offset selects write, any other appendData at that offset.
long DiDAZZezevo_lib::StreamPutData(const unsigned char *bytes, int count, long offset) {
  if (!bytes || count <= 0) return 0;
  return WithPendingStream([&](BaseStream *pending) -> long {
    auto *s = dynamic_cast<CachedBlockStream *>(pending);
    if (!s) return 0;
    if (offset < 0) return s->write((const char *)bytes, count);
    return s->appendData((const char *)bytes, count, offset);
  });
}

// Hands back the stream the caller must delete. One already opened belongs to the document, so
// null comes back and deleting it does nothing.
BaseStream *DiDAZZezevo_lib::swapPendingStream(BaseStream *stream) {
  std::lock_guard<std::mutex> lock(pendingMutex);
  BaseStream *old = pendingOpened ? nullptr : pendingStream;
  pendingStream = stream;
  pendingOpened = false;
  return old;
}

int DiDAZZezevo_lib::StreamDelete() {
  delete swapPendingStream(nullptr);
  return 1;
}

int DiDAZZezevo_lib::SetStream(BaseStream *stream) {
  delete swapPendingStream(stream);
  return 1;
}

// The caller owns the copy. A copy that is no BaseStream is deleted, and rebuilt is then left
// untouched.
BaseStream *DiDAZZezevo_lib::CopyDocStream(std::shared_ptr<const XRef::RebuiltTable> *rebuilt) {
  std::lock_guard<std::mutex> lock(docMutex);
  if (!doc || !doc->getBaseStream()) return nullptr;
  Stream *copy = doc->getBaseStream()->copy();
  auto *base = dynamic_cast<BaseStream *>(copy);
  if (!base) delete copy;
  if (base && rebuilt && doc->getXRef()) *rebuilt = doc->getXRef()->getRebuiltTable();
  return base;
}

int DiDAZZezevo_lib::OpenStream(const char *ownerPassword, const char *userPassword, const char *, const char *,
                                int bitDepth, bool antialias, int startXref, int fileLengthA) {
  return openPendingStream(ownerPassword, userPassword, bitDepth, antialias, startXref, fileLengthA, nullptr);
}

int DiDAZZezevo_lib::openPendingStream(const char *ownerPassword, const char *userPassword, int bitDepth,
                                       bool antialias, int startXref, int fileLengthA,
                                       std::shared_ptr<const XRef::RebuiltTable> rebuilt) {
  std::lock_guard<std::mutex> lock(docMutex);
  // An existing document blocks the open, even one that failed, and the pending stream stays in
  // its slot.
  if (doc) return 0;
  BaseStream *stream = nullptr;
  {
    // The document takes the stream over, also when it fails to open.
    std::lock_guard<std::mutex> pendingLock(pendingMutex);
    if (!pendingStream || pendingOpened) return 0;
    stream = pendingStream;
    pendingOpened = true;
  }
  std::unique_ptr<GString> owner(ownerPassword ? new GString(ownerPassword) : nullptr);
  std::unique_ptr<GString> user(userPassword ? new GString(userPassword) : nullptr);
  startXrefHint = startXref;
  fileLength = fileLengthA;
  GString dir(tempDir.c_str());
  doc = std::make_unique<PDFDoc>(stream, owner.get(), user.get(), &dir, startXref, std::move(rebuilt));
  // The failed document is kept, so it still owns the stream and a further open returns 0 while it
  // is there.
  if (!doc->isOk()) return 0;
  return finishOpen(bitDepth, antialias);
}

int DiDAZZezevo_lib::OpenStreamCopy(DiDAZZezevo_lib *main, const char *password, int bitDepth, bool antialias) {
  // A damaged file's table comes from main's rebuild, not a scan of its own.
  std::shared_ptr<const XRef::RebuiltTable> rebuilt;
  // CopyDocStream releases main's mutex before returning, so the two engines' document locks are
  // not held together here.
  BaseStream *copy = main ? main->CopyDocStream(&rebuilt) : nullptr;
  if (!copy) return 0;
  SetStream(copy);
  return openPendingStream(password, password, bitDepth, antialias, 0, 0, std::move(rebuilt));
}
