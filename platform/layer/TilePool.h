// The tile workers of every TiledLayer, and the cache that holds their tiles.
//
// Requests wait on one stack: the latest is drawn first (the tiles just
// scrolled into view), requests for tiles drawn ahead only when no other
// waits, a request for a tile already waiting replaces it, and a
// layer withdraws the requests of tiles that left its visible set. Workers
// (max(2, cores - 1) threads, also headless, since delegates must cope with
// several tiles at once) draw through the layer's delegate, held weakly: a
// request whose delegate or layer is gone is dropped. The image goes to the
// main loop, where the layer keeps it only if the tile was not invalidated
// meanwhile.
//
// The cache is an LRU over all tiled layers with a byte budget; tiles shown in
// a layer's latest frame are never evicted. Cache calls are main thread only;
// drain and the counters work from any thread. No callback runs under the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/ThreadPool.h"
#include "platform/graphics/Geometry.h"

namespace plat {

class Layer;
class LayerDelegate;
class TiledLayer;

struct TileKey {
  int level = 0;
  int column = 0, row = 0;
  auto operator<=>(const TileKey &) const = default;
};

class TilePool {
public:
  static constexpr std::size_t defaultByteBudget = std::size_t(256) << 20;

  static TilePool &shared();
  // The shared pool's worker count (0: the default), for drivers and
  // benchmarks; only before the first shared().
  static void setSharedThreads(unsigned threads);
  // 0 threads means max(2, cores - 1).
  explicit TilePool(unsigned threads = 0);
  ~TilePool();
  TilePool(const TilePool &) = delete;
  TilePool &operator=(const TilePool &) = delete;

  unsigned threadCount() const { return workers.threadCount(); }

  // Blocks until no request waits or draws; their images are then on the main loop.
  void drain();
  // Requests waiting, drawing, or drawn and not yet taken by the main loop.
  std::size_t outstanding() const;
  // Tiles drawn since the pool was made.
  std::uint64_t tilesDrawn() const { return drawn.load(std::memory_order_relaxed); }

  std::size_t byteBudget() const { return budget; }
  void setByteBudget(std::size_t bytes);
  std::size_t cachedBytes() const { return cached; }

  struct Request {
    std::uint64_t owner = 0; // the layer's id
    TileKey key;
    std::uint64_t generation = 0;
    Rect rect;        // in the layer's coordinates
    double scale = 1; // pixels per point
    std::weak_ptr<TiledLayer> layer;
    std::weak_ptr<LayerDelegate> delegate;
    bool ahead = false; // drawn after every other request
  };
  // For TiledLayer, main thread.
  void submit(Request request);
  void cancel(std::uint64_t owner, const TileKey &key);
  void cancelAll(std::uint64_t owner);
  void tileCached(const std::shared_ptr<TiledLayer> &layer, std::ptrdiff_t bytes);
  void layerGone(std::ptrdiff_t bytes);

private:
  void runOne();
  void draw(Request &request);
  void delivered();
  void evict();
  void reset();

  mutable std::mutex mutex;
  std::condition_variable idle;
  std::vector<Request> waiting; // a stack: the back is drawn next
  std::size_t drawing = 0;
  std::size_t posted = 0; // results on their way to the main loop
  std::atomic<std::uint64_t> drawn{0};

  // Main thread only.
  std::size_t budget = defaultByteBudget;
  std::size_t cached = 0;
  std::vector<std::weak_ptr<TiledLayer>> layers;

  ThreadPool workers; // last: its threads stop before the rest goes
};

} // namespace plat
