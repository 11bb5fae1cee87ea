// The progressive HTTP stream: creation, block requests and the preloader.
#include <algorithm>
#include <chrono>
#include <climits>
#include <system_error>

#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpBridge.h"
#include "facade/HttpStream.h"
#include "pdf/doc/SortedLayoutHeader.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Used when the caller asks for a block size of zero or less; other values are clamped to the two
// limits below. The lower limit equals headerBytes, so the first block holds the whole header area
// unless the file itself is shorter.
constexpr int defaultBlockSize = 10240;
// A block is a request's smallest piece and one buffer of every transfer.
constexpr int minBlockSize = 1024;
// 16777216 bytes; each stream's data allocate one buffer of the block size, and a running
// preloader allocates another.
constexpr int maxBlockSize = 16 << 20;
// Offsets handed to the bridge are 32-bit.
constexpr long maxResourceLength = INT_MAX;
// The sorted-layout header lies within the first bytes.
constexpr int headerBytes = 1024;
// The preloader sleeps this long after each stored block, which limits its speed: with blocks of
// 10240 bytes it stores at most 100 a second, about 1 MB.
constexpr auto preloadPause = std::chrono::milliseconds(10);
// The wait before the preloader tries the document mutex again.
constexpr auto lockRetryPause = std::chrono::milliseconds(1);

// Codes other than zezevoErrUnauthorized share the read text. Both are string literals, so the
// pointer may be kept.
const char *failureText(int err) {
  return err == zezevoErrUnauthorized ? "HTTP Error::open() failed" : "HTTP Error::read() failed";
}

// Reads up to n bytes, in as many calls as the bridge needs.
long readFully(HttpBridge *bridge, unsigned char *out, long n) {
  // The result is less than n when the bridge ends or fails early, and callers compare the two. A
  // bridge that reports more than was asked is counted as want, so got cannot pass n.
  long got = 0;
  while (got < n) {
    const int want = (int)std::min<long>(n - got, INT_MAX);
    const int r = bridge->read(out + got, want);
    if (r <= 0) break;
    got += std::min(r, want);
  }
  return got;
}

} // namespace

//------------------------------------------------------------------------
// HttpEngineLink
//------------------------------------------------------------------------

bool HttpEngineLink::with(const std::function<void(DiDAZZezevo_lib *)> &use) {
  // The mutex is held for the whole of use, so the engine object cannot be detached in the middle
  // of it. For the same reason use must not call with or detach on the same link: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(mutex);
  if (!engine) return false;
  use(engine);
  return true;
}

// Waits for a running use to finish. After it returns, with answers false, so the engine object
// can go while streams and the preloader still hold the link.
void HttpEngineLink::detach() {
  std::lock_guard<std::mutex> lock(mutex);
  engine = nullptr;
  live = false;
}

//------------------------------------------------------------------------
// HttpStreamData
//------------------------------------------------------------------------

HttpStreamData::HttpStreamData(std::shared_ptr<HttpEngineLink> linkA, const char *url, int blockSizeA)
    : address(new GString(url)), buffer((size_t)blockSizeA), blockSize(blockSizeA), link(std::move(linkA)) {}

HttpStreamData::~HttpStreamData() {
  // The thread works on a raw this, so it has to end before the members are destroyed. The state
  // changes under the mutex but the join comes after releasing it, because preload takes the same
  // mutex at its start and end and would otherwise block forever. Setting the stop from idle
  // covers a thread that has not begun: it then finds a state other than idle and returns.
  if (preloadThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      int s = preloadState.load();
      if (s == httpPreloadIdle || s == httpPreloadRunning) preloadState = httpPreloadStopping;
    }
    preloadThread.join();
  }
}

std::shared_ptr<HttpEngineLink> HttpStreamData::engineLink() {
  // Returns a share, so the link stays alive for the caller even if startPreloader replaces it
  // meanwhile. The separate mutex lets the link be read while a transfer holds the data mutex.
  std::lock_guard<std::mutex> lock(linkMutex);
  return link;
}

bool HttpStreamData::engineFailed() {
  // With the engine object gone this stays false, so copies of the stream can still fetch.
  bool failed = false;
  engineLink()->with([&](DiDAZZezevo_lib *engine) { failed = engine->GetLastError() != 0; });
  return failed;
}

long HttpStreamData::transfer(CachedBlockStream *stream, long offset, int length, int *err) {
  // Transfers on the same data run one at a time, since they share one buffer. Each opens a bridge
  // of its own, apart from the preloader's connection.
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<HttpBridge> bridge = CreateHttpBridge();
  long ignored = 0;
  // The last byte is inclusive: offset 20480 with length 10240 asks for bytes 20480 to 30719.
  if (!bridge || !bridge->open(address.get(), (int)offset, (int)(offset + length - 1), &ignored)) {
    *err = zezevoErrUnauthorized;
    return 0;
  }
  long stored = 0;
  while (stored < length) {
    const int want = (int)std::min<long>(blockSize, length - stored);
    const int n = std::min(bridge->read(buffer.data(), want), want);
    if (n <= 0) break;
    fetched += n;
    const long kept = stream->appendData((const char *)buffer.data(), n, offset + stored);
    // A negative answer from appendData counts as nothing stored. stored can then fall short of
    // length, which sets *err below even though part of the range is in the stream.
    stored += std::max(kept, 0L);
    if (kept < n || n < want) break;
  }
  bridge->close();
  if (stored < length) *err = zezevoErrStreamGone;
  return stored;
}

void HttpStreamData::fail(CachedBlockStream *stream, int err) {
  // The failing stream is marked first, then the engine object's pending stream if it is a
  // different one, then the engine object itself, whose rendering is aborted. Setting error on the
  // shared data makes later block requests from any stream on them return 0 at once.
  const char *text = failureText(err);
  stream->setError(err, text);
  // Once the engine object has gone, the stream (a copy another engine
  // object reads) carries the failure alone.
  engineLink()->with([&](DiDAZZezevo_lib *engine) {
    engine->WithPendingStream([&](BaseStream *pending) {
      if (pending && pending != stream) pending->setError(err, text);
    });
    engine->SetError(err, text);
    if (DiDAZRenderer *r = engine->GetRenderer()) r->AbortRendering();
  });
  error = err;
  ::error(errIO, -1, "{0:s}", text);
}

// Compares the shared data, not the stream object, so copies and windows count as well.
bool HttpStreamData::ours(HttpStream *stream) const { return stream && stream->getData() == this; }

// Returns the number of bytes kept, or -1 when nothing could be offered: a stop was requested, the
// engine object is gone, or its pending stream is not on these data. The bytes go in at offset
// loaded, which the caller advances only afterwards.
long HttpStreamData::storePreloaded(HttpEngineLink *engineLinkA, const unsigned char *bytes, int n) {
  // Never wait for the document mutex while holding the data mutex: a
  // reader holding the document mutex may be waiting for a transfer.
  while (preloadState.load() == httpPreloadRunning) {
    bool locked = false;
    long kept = -1;
    const bool live = engineLinkA->with([&](DiDAZZezevo_lib *engine) {
      // A failed try leaves locked false, and the link mutex is released before the sleep, so
      // detach can get in between two tries.
      if (!engine->TryLockDoc()) return;
      locked = true;
      // A pending stream no longer on these data takes nothing; its copies
      // still fetch what they read.
      kept = engine->WithPendingStream([&](BaseStream *pending) -> long {
        auto *s = dynamic_cast<HttpStream *>(pending);
        return ours(s) ? s->appendData((const char *)bytes, n, loaded.load()) : -1;
      });
      engine->UnlockDoc();
    });
    if (!live) return -1;
    if (locked) return kept;
    std::this_thread::sleep_for(lockRetryPause);
  }
  return -1;
}

void HttpStreamData::preload(std::shared_ptr<HttpEngineLink> engineLinkA) {
  // Reads one connection from the start of the resource to its end. Bytes below initialLength are
  // already stored, so they are read and dropped; the rest goes to storePreloaded. The data mutex
  // is held for opening the bridge and for the final state, not during reads, so block requests
  // can be served in between.
  std::unique_ptr<HttpBridge> bridge;
  bool opened = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (preloadState.load() != httpPreloadIdle) return;
    preloadState = httpPreloadRunning;
    bridge = CreateHttpBridge();
    bool ranges = false;
    long length = 0;
    opened = bridge && bridge->open(address.get(), &ranges, &length);
  }
  // Stops with a stop request, and when the engine object goes.
  auto running = [&] { return preloadState.load() == httpPreloadRunning && engineLinkA->attached(); };
  std::vector<unsigned char> block((size_t)blockSize);
  if (opened) {
    // The bytes present from the start arrive again on this connection; a
    // read that brings nothing (a stalled or closed connection) ends it.
    while (running() && loaded.load() < initialLength) {
      // The read is cut at initialLength so that the storing loop starts exactly there. With 40960
      // bytes present and blocks of 10240, four full reads are dropped and the fifth is stored at
      // offset 40960.
      const int want = (int)std::min<long>(initialLength - loaded.load(), blockSize);
      const int n = std::min(bridge->read(block.data(), want), want);
      if (n <= 0) break;
      fetched += n;
      loaded += n;
    }
    while (running() && loaded.load() >= initialLength) {
      const int n = std::min(bridge->read(block.data(), blockSize), blockSize);
      // A read may take long, so the stop request is checked again before the block is offered to
      // the engine object.
      if (!running() || n <= 0) break;
      fetched += n;
      const long kept = storePreloaded(engineLinkA.get(), block.data(), n);
      if (kept < 0) break;
      // A partial store sets the shared error, and later block requests then return 0. A negative
      // answer just ends the loop without an error.
      if (kept < n) {
        error = httpErrPreloadStore;
        break;
      }
      loaded += n;
      std::this_thread::sleep_for(preloadPause);
    }
  }
  if (bridge) bridge->close();
  bridge.reset();
  std::lock_guard<std::mutex> lock(mutex);
  // Completion needs both the running state and every byte counted; a stop, a closed connection or
  // a failed store ends as incomplete.
  if (preloadState.load() == httpPreloadRunning && loaded.load() == totalLength) {
    preloadState = httpPreloadComplete;
  } else {
    preloadState = httpPreloadIncomplete;
  }
}

bool HttpStreamData::startPreloader(std::shared_ptr<HttpEngineLink> linkA) {
  std::lock_guard<std::mutex> lock(mutex);
  // The thread is joined only in the destructor, so it stays joinable after it has finished: once
  // a preloader has started, further calls on the same data return false.
  if (preloadThread.joinable()) return false;
  {
    // The link is replaced before the thread starts, so failures during preloading reach the
    // engine object that asked for it.
    std::lock_guard<std::mutex> linkLock(linkMutex);
    link = linkA;
  }
  try {
    // No share of the data: the destructor joins the thread first.
    preloadThread = std::thread(&HttpStreamData::preload, this, std::move(linkA));
  } catch (const std::system_error &) {
    ::error(errInternal, -1, "HTTP stream: the preload thread could not be started");
    return false;
  }
  return true;
}

//------------------------------------------------------------------------
// HttpStream
//------------------------------------------------------------------------

HttpStream::HttpStream(std::shared_ptr<HttpStreamData> dataA, long length, const char *tempPath, Object *dictA,
                       int encrypt, int memBlocks, int blockSize)
    : CachedBlockStream(nullptr, length, tempPath, dictA, encrypt, memBlocks, blockSize, &HttpDataRequestCbk,
                        dataA.get()),
      data(std::move(dataA)), window(false) {}

HttpStream::HttpStream(HttpStream *parent, unsigned startA, int limitedA, unsigned lengthA, Object *dictA)
    : CachedBlockStream(parent, startA, limitedA, lengthA, dictA), data(parent->data), window(limitedA != 0) {}

// The copy shares the parent's data, and with them the buffer, the error and the counters. It
// keeps the start, length and window flag, and belongs to the caller.
Stream *HttpStream::copy() {
  Object d;
  dict.copy(&d);
  return new HttpStream(this, getStart(), window ? 1 : 0, getLength(), &d);
}

BaseStream *HttpStream::makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) {
  return new HttpStream(this, startA, limitedA, lengthA, dictA);
}

void HttpStream::reset() {
  // A window asks for its whole range in advance: start 5000 and length 200 request bytes 5000 to
  // 5199. The unlimited stream does not, as that would ask for everything from its start to its
  // end. The length check avoids a range whose end lies before its start.
  if (window && getLength() > 0) requestData((long)getStart(), (long)getStart() + (long)getLength() - 1);
  CachedBlockStream::reset();
}

//------------------------------------------------------------------------
// The block request callback and the preloader
//------------------------------------------------------------------------

int HttpDataRequestCbk(void *dataP, void *streamP, long offset, int length) {
  // dataP and streamP are the untyped pointers of the block stream's callback; dataP is the
  // HttpStreamData handed over in the constructor. The return value is the number of bytes stored,
  // 0 on any failure.
  auto *data = static_cast<HttpStreamData *>(dataP);
  auto *stream = static_cast<CachedBlockStream *>(streamP);
  if (!data || !stream || data->error.load() || data->engineFailed()) return 0;
  // Written as a subtraction so that the sum cannot overflow. It keeps the last byte, offset +
  // length - 1, within INT_MAX, which the int casts in transfer rely on.
  if (offset < 0 || length <= 0 || offset > maxResourceLength - (length - 1)) return 0;
  long got = 0;
  int err = 0;
  try {
    // The thread is joined at once, so the call stays synchronous and the captured locals outlive
    // their use. After the join transfer has released the data mutex, and fail can take the link's
    // mutex without holding both.
    std::thread t([&] { got = data->transfer(stream, offset, length, &err); });
    t.join();
  } catch (const std::system_error &) {
    err = zezevoErrStreamGone;
  }
  if (err) {
    data->fail(stream, err);
    return 0;
  }
  return (int)got;
}

int StartHttpStreamPreloader(DiDAZZezevo_lib *engine) {
  if (!engine) return 0;
  // A share of the data: the stream may be replaced meanwhile.
  std::shared_ptr<HttpStreamData> data = engine->WithPendingStream([](BaseStream *pending) {
    auto *s = dynamic_cast<HttpStream *>(pending);
    return s ? s->shareData() : nullptr;
  });
  // The result is 1 only when the pending stream is an HttpStream and its thread was started by
  // this call.
  return data && data->startPreloader(engine->GetHttpLink()) ? 1 : 0;
}

// "/L0 " is the header key whose value prefetch uses as the length of the first section.
int GetLength0(const char *header, int count) { return GetIntValFromSortInfo(header, count, "/L0 "); }

//------------------------------------------------------------------------
// CreateHttpStream
//------------------------------------------------------------------------

namespace {

// Fills the data's type from the first bytes (n of them arrived).
void classify(HttpStreamData *data, const unsigned char *bytes, long n) {
  const char *b = (const char *)bytes;
  const int count = (int)std::min<long>(n, headerBytes);
  const int x = GetStartXRefFromSortedPDF(b, count);
  // A negative answer means no PDF, 0 a PDF without the sorted header, and only a positive one
  // leads on to the header's values.
  data->isPdf = x >= 0;
  if (x <= 0) return;
  data->sortedTotalLength = GetIntValFromSortInfo(b, count, "/LN ");
  data->length0 = GetLength0(b, count);
  // The layout counts only if the length in the header equals the one the server gave; a file that
  // has grown or been cut since is treated as unsorted.
  if (data->totalLength != data->sortedTotalLength) return;
  const int sorted = GetIntValFromSortInfo(b, count, "/Sorted ");
  const int p2 = GetIntValFromSortInfo(b, count, "/P2 ");
  // A value of 1 needs a positive "/P2 " as well, while 2 or more is enough alone.
  data->isSorted = (sorted == 1 && p2 > 0) || sorted >= 2;
}

// Fetches the first section of a sorted file: bytes n..target - 1.
int prefetch(HttpStreamData *data, HttpBridge *bridge, HttpStream *stream, long n) {
  const long bs = data->blockSize;
  long target = std::max(data->length0, 0L);
  // Rounds up to whole blocks and adds one more. A first section of 25000 bytes with blocks of
  // 10240 needs three blocks, so the target is 40960, cut to the file's length if that is smaller.
  target = ((target + bs - 1) / bs + 1) * bs;
  target = std::min(target, data->totalLength);
  // Skipped when the first block already covers the section; initialLength then stays at n.
  if (n < data->length0 && n < target) {
    bridge->close();
    long ignored = 0;
    long at = n;
    if (bridge->open(data->address.get(), (int)n, (int)(target - 1), &ignored)) {
      while (at < target) {
        const int want = (int)std::min(bs, target - at);
        const long got = readFully(bridge, data->buffer.data(), want);
        data->fetched += got;
        if (got <= 0 || stream->appendData((const char *)data->buffer.data(), got, at) < got) break;
        at += got;
        if (got < want) break;
      }
    }
    if (at < target) {
      error(errIO, -1, "HTTP stream: the first section of '{0:t}' did not arrive", data->address.get());
      return httpStreamPrefetchFailed;
    }
    // Set only after every byte up to target is stored, since the preloader drops whatever lies
    // below this mark.
    data->initialLength = target;
  }
  return httpStreamPrefetched;
}

int create(DiDAZZezevo_lib *engine, const std::shared_ptr<HttpStreamData> &shared, HttpBridge *bridge, bool useTempFile,
           int memoryMB, bool encrypt, bool requireSorted, std::unique_ptr<HttpStream> *out) {
  // Three requests at most go over the same bridge: one for the length and range support, one for
  // the first block, and prefetch's. Each earlier one is closed before the next is opened.
  HttpStreamData *data = shared.get();
  GString *url = data->address.get();
  long total = 0;
  bool ranges = false;
  if (!bridge || !bridge->open(url, &ranges, &total) || !ranges || total <= 0) {
    error(errIO, -1, "HTTP stream: '{0:t}' answered no byte ranges or no length", url);
    return httpStreamNoRanges;
  }
  if (total > maxResourceLength) {
    error(errIO, -1, "HTTP stream: '{0:t}' is 2 GiB or more", url);
    return httpStreamNoRanges;
  }
  data->acceptsRanges = true;
  data->totalLength = total;
  bridge->close();
  // The first block is the whole file when that is smaller than a block, so a short file can still
  // count as complete.
  const long n = std::min<long>(total, data->blockSize);
  long ignored = 0;
  long got = bridge->open(url, 0, (int)(n - 1), &ignored) ? readFully(bridge, data->buffer.data(), n) : 0;
  data->fetched += got;
  // An incomplete first block is not classified, as the rest of the buffer does not hold file
  // data.
  if (got == n) classify(data, data->buffer.data(), n);
  if (!data->isPdf || (requireSorted && !data->isSorted)) {
    error(errIO, -1, "HTTP stream: '{0:t}' is not {1:s}", url, data->isPdf ? "in the sorted layout" : "a PDF");
    return httpStreamNotPdf;
  }
  std::unique_ptr<GString> temp(useTempFile ? engine->GetTempDocFileName("_tmpdoc_") : nullptr);
  const long long mb = std::clamp(memoryMB, 0, 2047);
  // 5 MB with blocks of 10240 bytes gives 5242880 / 10240 = 512 memory blocks. The clamp to 2047
  // keeps the byte count below 2 GiB.
  const int memBlocks = (int)((mb << 20) / data->blockSize);
  Object none;
  *out = std::make_unique<HttpStream>(shared, total, temp ? temp->getCString() : nullptr, &none, encrypt ? 1 : 0,
                                      memBlocks, data->blockSize);
  if ((*out)->appendData((const char *)data->buffer.data(), n, 0) < n) {
    error(errIO, -1, "HTTP stream: the first block of '{0:t}' could not be stored", url);
    return httpStreamPrefetchFailed;
  }
  data->initialLength = n;
  // The first section is fetched ahead only for a sorted file that is backed by a temporary file;
  // otherwise just the first block is present.
  if (data->isSorted && useTempFile) return prefetch(data, bridge, out->get(), n);
  return 1;
}

} // namespace

int CreateHttpStream(DiDAZZezevo_lib *engine, const char *url, bool useTempFile, int memoryMB, bool encrypt,
                     int blockSize, bool requireSorted) {
  if (!engine || !url || !*url) return httpStreamNoRanges;
  const int bs = blockSize <= 0 ? defaultBlockSize : std::clamp(blockSize, minBlockSize, maxBlockSize);
  auto data = std::make_shared<HttpStreamData>(engine->GetHttpLink(), url, bs);
  std::unique_ptr<HttpBridge> bridge = CreateHttpBridge();
  std::unique_ptr<HttpStream> stream;
  const int result = create(engine, data, bridge.get(), useTempFile, memoryMB, encrypt, requireSorted, &stream);
  if (bridge) bridge->close();
  bridge.reset();
  // On failure the unique_ptr destroys a stream that may already exist, and the engine object
  // keeps the one it had. On success ownership passes to SetStream, after the bridge has been
  // closed and freed.
  if (result <= 0) return result;
  engine->SetStream(stream.release());
  return result;
}
