// The progressive HTTP stream with a server whose answers come from the
// input: a fake bridge (no sockets) that refuses, stalls, fails, delivers
// short pieces, lies about the length and hands out bytes of the wrong
// offset, as a script of the input says. The stream is created, opened, its
// first pages and some later ones loaded and drawn, and, for small files,
// preloaded.
//
// Input: flags, block size, length delta (2 bytes, little-endian), script
// length L, L script bytes, then the file the server holds.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpBridge.h"
#include "facade/HttpStream.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"

namespace {

enum Flags : uint8_t {
  acceptRanges = 1,
  requireSorted = 2,
  useTempFile = 4,
  preload = 8,
  hugeLength = 16,
};

// The server: the file, its declared length and the script of its answers,
// shared by every bridge (transfers and the preloader run on threads).
struct Server {
  std::string file;
  long declared = 0;
  bool ranges = false;
  std::vector<uint8_t> script;
  size_t at = 0;
  std::mutex mutex;

  // The next script byte; 2 (a whole answer) once the script is used up.
  uint8_t next() {
    std::lock_guard<std::mutex> lock(mutex);
    return at < script.size() ? script[at++] : 2;
  }
};

Server *server = nullptr;

class FakeBridge : public HttpBridge {
public:
  bool open(GString *, bool *acceptsRanges, long *length) override {
    if ((server->next() & 7) == 0) return false;
    *acceptsRanges = server->ranges;
    *length = server->declared;
    pos = 0;
    end = server->declared - 1;
    return true;
  }
  bool open(GString *, int from, int to, long *length) override {
    if ((server->next() & 7) == 0) return false;
    pos = from;
    end = to;
    *length = to - from + 1;
    return true;
  }
  // Script byte b: low 3 bits 0 stall (nothing), 1 failure, else an answer
  // of at most (b >> 3) * 97 bytes (the whole count when 0), taken from an
  // offset shifted by the next byte when bit 7 is set.
  int read(unsigned char *buffer, int count) override {
    const uint8_t b = server->next();
    if ((b & 7) == 0) return 0;
    if ((b & 7) == 1) return -1;
    long n = std::min<long>(count, end - pos + 1);
    if (b >> 3 & 15) n = std::min<long>(n, (b >> 3 & 15) * 97);
    if (n <= 0) return 0;
    long from = pos + ((b & 0x80) ? server->next() : 0);
    for (long i = 0; i < n; ++i) {
      const long k = from + i;
      buffer[i] = k >= 0 && k < (long)server->file.size() ? (unsigned char)server->file[(size_t)k] : 0;
    }
    pos += n;
    return (int)n;
  }
  void close() override {}

private:
  long pos = 0, end = -1;
};

struct Budget {
  long polls = 0;
  static int check(void *data) { return ++static_cast<Budget *>(data)->polls > 20000; }
};

// Pages 1 and 2, a middle page and the last: in the sorted layout each
// later page asks for its own range, from a page table the input wrote.
void readPages(DiDAZZezevo_lib &lib) {
  std::vector<unsigned char> buf;
  const int count = lib.GetNumPages();
  std::vector<int> wanted;
  for (int page : {1, 2, count / 2 + 1, count}) {
    if (page >= 1 && page <= count && std::find(wanted.begin(), wanted.end(), page) == wanted.end()) {
      wanted.push_back(page);
    }
  }
  Catalog *catalog = lib.GetDoc() ? lib.GetDoc()->getCatalog() : nullptr;
  for (int page : wanted) {
    if (catalog) {
      // Answered from the page table where there is one.
      catalog->getPageRotate(page);
      catalog->getPageCropBox(page);
      catalog->isPageCropped(page);
      if (Ref *ref = catalog->getPageRef(page)) catalog->findPage(ref->num, ref->gen);
    }
    lib.LoadPage(page);
    const int w = lib.GetZoomedPageWidth(page, 5), h = lib.GetZoomedPageHeight(page, 5);
    if (w <= 0 || h <= 0 || w > 200 || h > 200) continue;
    buf.assign((size_t)w * h * 3, 0);
    Budget budget;
    lib.RenderPage(page, 5, buf.data(), w * 3, w, h, 0, 0, Budget::check, &budget, 0, 0);
  }
}

// The preloader of a small file runs to its end: a handful of blocks.
void preloadSmall(DiDAZZezevo_lib &lib, int blockSize) {
  auto *s = dynamic_cast<HttpStream *>(lib.GetPendingStream());
  if (!s || (long)s->getLength() > 8L * blockSize || !StartHttpStreamPreloader(&lib)) return;
  for (int step = 0; step < 4000; ++step) {
    const int state = s->preloadState();
    if (state != httpPreloadIdle && state != httpPreloadRunning) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (size < 5 || size > (1u << 20)) return 0;
  static bool registered = false;
  if (!registered) {
    SetHttpBridgeFactory([]() -> std::unique_ptr<HttpBridge> { return std::make_unique<FakeBridge>(); });
    registered = true;
  }
  Server s;
  const uint8_t flags = data[0];
  const int blockSize = 1024 * (1 + data[1] % 16);
  const int16_t delta = (int16_t)(data[2] | data[3] << 8);
  const size_t scriptLength = std::min<size_t>(data[4], size - 5);
  s.script.assign(data + 5, data + 5 + scriptLength);
  s.file.assign((const char *)data + 5 + scriptLength, size - 5 - scriptLength);
  s.ranges = flags & acceptRanges;
  s.declared = (flags & hugeLength) ? 0x90000000L : std::max(0L, (long)s.file.size() + delta);
  server = &s;
  {
    DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
    const int r = CreateHttpStream(&lib, "http://fuzz.invalid/doc.pdf", flags & useTempFile, 1, false, blockSize,
                                   flags & requireSorted);
    if (r > 0) {
      if (flags & preload) preloadSmall(lib, blockSize);
      if (lib.OpenStream("", "", nullptr, nullptr, 24, true, 0, 0)) readPages(lib);
    }
  }
  server = nullptr;
  return 0;
}
