// The progressive HTTP stream: a block stream of a remote PDF's full length
// whose missing blocks are fetched by range requests when the parser first
// touches them. CreateHttpStream probes the server, reads the first block
// (and, for a file in the sorted layout, its whole first section) and makes
// the stream the engine object's pending stream, which OpenStream opens. A
// preload thread can fetch the rest in the background.
//
// Locks: the document mutex comes before the data mutex, everywhere. A
// reader may hold the document mutex while it waits for a transfer, so
// nothing that holds the data mutex ever waits for the document mutex: the
// transfers take the data mutex only, and the preload thread stores under
// the document mutex, which it only tries, holding no mutex but the engine
// link's (and gives up when asked to stop). The engine link's mutex comes
// after the document mutex. The block stream releases its own lock while a
// transfer runs.
//
// Transfers run on a thread each, which the requesting reader joins; the
// bridge's time-out bounds how long a stalled server keeps it waiting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pdf/stream/CachedBlockStream.h"

class DiDAZZezevo_lib;
class GString;
class HttpBridge;
class HttpStream;

// CreateHttpStream results besides 1 (created).
constexpr int httpStreamPrefetched = 2;      // created, first section of a sorted file fetched
constexpr int httpStreamNotPdf = -1;         // not a PDF, or not sorted where sorted was required
constexpr int httpStreamNoRanges = -2;       // no answer, no range support, no length, or 2 GiB or more
constexpr int httpStreamPrefetchFailed = -3; // the first section did not arrive

// Preload states.
constexpr int httpPreloadIdle = 0;
constexpr int httpPreloadRunning = 1;
constexpr int httpPreloadComplete = 2;
constexpr int httpPreloadStopping = -1;
constexpr int httpPreloadIncomplete = -2;

// The data's error after a failed store of preloaded bytes (401 and 410
// are the engine object's zezevoErrUnauthorized and zezevoErrStreamGone).
constexpr int httpErrPreloadStore = 1;

// What the streams' data reach of the engine object that made them (or
// last started their preloader): its error, pending stream, document
// mutex and renderer. The engine object owns one and detaches it first
// thing when it goes; every use runs under the link's mutex, so none
// overlaps the destruction, and afterwards the streams its copies hold go
// on without an engine object. A reader may hold a document mutex when it
// takes the link's mutex; under it the preloader only tries the document
// mutex, never waits for it.
class HttpEngineLink {
public:
  explicit HttpEngineLink(DiDAZZezevo_lib *engineA) : engine(engineA) {}
  HttpEngineLink(const HttpEngineLink &) = delete;
  HttpEngineLink &operator=(const HttpEngineLink &) = delete;

  // Runs use on the engine object under the mutex; false once detached.
  bool with(const std::function<void(DiDAZZezevo_lib *)> &use);
  bool attached() const { return live.load(); }
  // Waits for a use under way; none starts afterwards.
  void detach();

private:
  std::mutex mutex;
  DiDAZZezevo_lib *engine;
  std::atomic<bool> live{true};
};

// Shared (std::shared_ptr) by a stream and its copies, which may belong to
// other engine objects and outlive the one that made them. The preload
// thread takes no share: the data stop and join it when the last stream
// goes.
class HttpStreamData {
public:
  HttpStreamData(std::shared_ptr<HttpEngineLink> linkA, const char *url, int blockSizeA);
  ~HttpStreamData();
  HttpStreamData(const HttpStreamData &) = delete;
  HttpStreamData &operator=(const HttpStreamData &) = delete;

  // The transfer of a block request: bytes offset..offset + length - 1
  // stored into stream; sets *err to 401 or 410 when it fails.
  long transfer(CachedBlockStream *stream, long offset, int length, int *err);
  // What a failed transfer leaves behind (on the requesting thread).
  void fail(CachedBlockStream *stream, int err);
  // Records the engine object whose pending stream the preloader fills.
  bool startPreloader(std::shared_ptr<HttpEngineLink> linkA);
  // True when the engine object (still there) has an error set.
  bool engineFailed();

  std::unique_ptr<GString> address;
  std::thread preloadThread;
  std::atomic<int> preloadState{httpPreloadIdle};
  long initialLength = 0;
  std::vector<unsigned char> buffer; // one block, for transfers
  bool isPdf = false;
  bool isSorted = false;
  bool acceptsRanges = false;
  std::atomic<long> loaded{0};
  long totalLength = 0;
  long sortedTotalLength = -1; // /LN
  long length0 = -1;           // /L0
  int blockSize;
  std::atomic<int> error{0};
  std::atomic<long> fetched{0}; // every byte that arrived, for the caller's figures

private:
  std::shared_ptr<HttpEngineLink> engineLink();
  void preload(std::shared_ptr<HttpEngineLink> link);
  // Stores the preload buffer's n bytes at the loaded offset under the
  // document mutex; -1 when asked to stop while waiting for it, or when
  // the engine object or its pending stream on these data went away.
  long storePreloaded(HttpEngineLink *link, const unsigned char *bytes, int n);
  bool ours(HttpStream *stream) const;

  std::mutex linkMutex; // guards link only: it is read outside transfers
  std::shared_ptr<HttpEngineLink> link;
  std::mutex mutex; // guards the members and serialises transfers
};

class HttpStream : public CachedBlockStream {
public:
  // Takes a share of data, and the dictionary over.
  HttpStream(std::shared_ptr<HttpStreamData> dataA, long length, const char *tempPath, Object *dictA, int encrypt,
             int memBlocks, int blockSize);

  Stream *copy() override;
  BaseStream *makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) override;
  int getKind() override { return strRangeDownload; }
  // A window (one stream object's data) first asks for all its missing
  // blocks in one transfer.
  void reset() override;

  HttpStreamData *getData() const { return data.get(); }
  std::shared_ptr<HttpStreamData> shareData() const { return data; }
  bool isSorted() const { return data->isSorted; }
  long bytesFetched() const { return data->fetched.load(); }
  int preloadState() const { return data->preloadState.load(); }

private:
  HttpStream(HttpStream *parent, unsigned startA, int limitedA, unsigned lengthA, Object *dictA);

  std::shared_ptr<HttpStreamData> data;
  bool window;
};

// The seven-argument form: see the results above. On success the stream is
// the engine object's pending stream.
int CreateHttpStream(DiDAZZezevo_lib *engine, const char *url, bool useTempFile, int memoryMB, bool encrypt,
                     int blockSize, bool requireSorted);
// The block request callback: the bytes stored.
int HttpDataRequestCbk(void *data, void *stream, long offset, int length);
// 1 when the pending stream is an HttpStream and its preload thread started.
int StartHttpStreamPreloader(DiDAZZezevo_lib *engine);
// The /L0 value of a sorted-layout header, -1 when absent.
int GetLength0(const char *header, int count);
