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
// the document mutex while holding nothing else (and gives up when asked
// to stop). The block stream releases its own lock while a transfer runs.
//
// Transfers run on a thread each, which the requesting reader joins; the
// bridge's time-out bounds how long a stalled server keeps it waiting.
#pragma once

#include <atomic>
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

// Shared by a stream and its copies; reference counted under its mutex.
class HttpStreamData {
public:
  HttpStreamData(DiDAZZezevo_lib *engineA, const char *url, int blockSizeA);
  HttpStreamData(const HttpStreamData &) = delete;
  HttpStreamData &operator=(const HttpStreamData &) = delete;

  void retain();
  // Deletes the data with the last reference.
  void release();

  // The transfer of a block request: bytes offset..offset + length - 1
  // stored into stream; sets *err to 401 or 410 when it fails.
  long transfer(CachedBlockStream *stream, long offset, int length, int *err);
  // What a failed transfer leaves behind (on the requesting thread).
  void fail(CachedBlockStream *stream, int err);
  bool startPreloader();

  DiDAZZezevo_lib *engine;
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
  ~HttpStreamData();
  void preload();
  // Stores the preload buffer's n bytes at the loaded offset under the
  // document mutex; -1 when asked to stop while waiting for it.
  long storePreloaded(const unsigned char *bytes, int n);
  bool ours(HttpStream *stream) const;

  int refCount = 1;
  std::mutex mutex; // guards the members and serialises transfers
};

class HttpStream : public CachedBlockStream {
public:
  // Takes one reference on data, and the dictionary over.
  HttpStream(HttpStreamData *dataA, long length, const char *tempPath, Object *dictA, int encrypt, int memBlocks,
             int blockSize);
  ~HttpStream() override;

  Stream *copy() override;
  BaseStream *makeSubStream(unsigned startA, int limitedA, unsigned lengthA, Object *dictA) override;
  int getKind() override { return strRangeDownload; }
  // A window (one stream object's data) first asks for all its missing
  // blocks in one transfer.
  void reset() override;

  HttpStreamData *getData() const { return data; }
  bool isSorted() const { return data->isSorted; }
  long bytesFetched() const { return data->fetched.load(); }
  int preloadState() const { return data->preloadState.load(); }

private:
  HttpStream(HttpStream *parent, unsigned startA, int limitedA, unsigned lengthA, Object *dictA);

  HttpStreamData *data;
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
