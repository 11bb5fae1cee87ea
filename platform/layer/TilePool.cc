/*
 * Draws tiles on worker threads and keeps count of the bytes their layers cache. A submitted
 * request waits on the stack until a worker takes it in runOne(), draws it into a bitmap of its
 * own and posts the outcome to the main loop, where the layer is told that the tile arrived or was
 * dropped. The mutex covers the stack and the drawing and posted counts; the byte count, the
 * budget and the list of layers have no lock and belong to the main thread.
 */
#include "platform/layer/TilePool.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/layer/TiledLayer.h"

namespace plat {

namespace {
std::atomic<unsigned> sharedThreads{0};
} // namespace

void TilePool::setSharedThreads(unsigned threads) { sharedThreads = threads; }

TilePool &TilePool::shared() {
  // Never deleted: the shutdown hook empties the pool instead. The thread count is read once,
  // here.
  static TilePool *pool = [] {
    auto *p = new TilePool(sharedThreads.load());
    Platform::addShutdownHook([p] { p->reset(); });
    return p;
  }();
  return *pool;
}

TilePool::TilePool(unsigned threads) : workers(threads) {}

TilePool::~TilePool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Dropping the waiting requests first leaves drain() only the tiles already being drawn.
    waiting.clear();
  }
  drain();
}

void TilePool::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    waiting.clear();
  }
  drain();
  {
    // What was posted goes with the loop.
    std::lock_guard<std::mutex> lock(mutex);
    posted = 0;
  }
  layers.clear();
  cached = 0;
}

void TilePool::drain() {
  std::unique_lock<std::mutex> lock(mutex);
  // A worker posts its result before it lowers drawing, so once this returns the results are
  // already with the main loop.
  idle.wait(lock, [this] { return waiting.empty() && drawing == 0; });
}

std::size_t TilePool::outstanding() const {
  std::lock_guard<std::mutex> lock(mutex);
  return waiting.size() + drawing + posted;
}

void TilePool::delivered() {
  std::lock_guard<std::mutex> lock(mutex);
  if (posted > 0) --posted;
}

void TilePool::submit(Request request) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A repeated request also moves to the top of the stack, as the newest.
    std::erase_if(waiting, [&](const Request &r) { return r.owner == request.owner && r.key == request.key; });
    waiting.push_back(std::move(request));
  }
  // One turn of a worker per request; a turn that finds the stack empty does nothing.
  workers.submit(Qos::High, [this] { runOne(); });
}

void TilePool::cancel(std::uint64_t owner, const TileKey &key) {
  std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(waiting, [&](const Request &r) { return r.owner == owner && r.key == key; });
  // A cancel can take the last waiting request, and the worker turn left over returns without
  // notifying, so a blocked drain() has to be woken here.
  if (waiting.empty() && drawing == 0) idle.notify_all();
}

void TilePool::cancelAll(std::uint64_t owner) {
  std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(waiting, [&](const Request &r) { return r.owner == owner; });
  if (waiting.empty() && drawing == 0) idle.notify_all();
}

void TilePool::runOne() {
  Request request;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (waiting.empty()) return;
    // The latest request of a frame, else the latest drawn ahead.
    auto it = std::find_if(waiting.rbegin(), waiting.rend(), [](const Request &r) { return !r.ahead; });
    // A reverse iterator's base lies one past its element, hence the step back. With A, B (ahead),
    // C, D (ahead) waiting, C is taken; with only B and D, D is.
    auto pick = it == waiting.rend() ? std::prev(waiting.end()) : std::prev(it.base());
    request = std::move(*pick);
    waiting.erase(pick);
    // Raised under the same lock as the erase, so drain() never sees an empty stack while this
    // tile is still to be drawn.
    ++drawing;
  }
  draw(request);
  std::lock_guard<std::mutex> lock(mutex);
  --drawing;
  if (waiting.empty() && drawing == 0) idle.notify_all();
}

void TilePool::draw(Request &request) {
  std::shared_ptr<TiledLayer> layer = request.layer.lock();
  std::shared_ptr<LayerDelegate> delegate = request.delegate.lock();
  ImageRef image;
  if (layer && delegate) {
    // The tile's pixels become the image without a copy: a tile may be 16 MiB.
    int width = int(std::lround(request.rect.size.width * request.scale));
    int height = int(std::lround(request.rect.size.height * request.scale));
    std::vector<std::uint32_t> pixels;
    std::shared_ptr<BitmapContext> ctx;
    // A size out of range leaves no context and no image, and the layer then hears that the tile
    // was dropped, as it does when the delegate is gone.
    if (width > 0 && height > 0 && width <= Image::maxSide && height <= Image::maxSide) {
      pixels.assign(std::size_t(width) * std::size_t(height), 0);
      ctx = BitmapContext::wrap(pixels.data(), width, height, std::size_t(width) * 4, false, request.scale);
    }
    if (ctx) {
      // Lets the delegate draw in layer coordinates: the tile's origin lands on the bitmap's
      // origin.
      ctx->translate(-request.rect.origin.x, -request.rect.origin.y);
      GraphicsContext::push(ctx);
      try {
        // The delegate the request holds: the layer's may change on main meanwhile.
        delegate->drawLayer(*layer, *ctx);
      } catch (const std::exception &e) {
        log::error(std::string("tile drawing failed: ") + e.what());
      } catch (...) {
        log::error("tile drawing failed");
      }
      GraphicsContext::pop();
      // The context writes into the vector's memory, so it is let go before the pixels move into
      // the image.
      ctx.reset();
      image = Image::adopt(width, height, std::move(pixels), false, request.scale);
      drawn.fetch_add(1, std::memory_order_relaxed);
    }
  }
  delegate.reset();
  if (!layer) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Counted before the post, so delivered() cannot run first, and while drawing still includes
    // the tile, so outstanding() does not dip to zero between the two.
    ++posted;
  }
  // The layer goes back to the main thread, so it is never freed here.
  std::weak_ptr<TiledLayer> weak = layer;
  MainLoop::main().post([this, weak, key = request.key, generation = request.generation, image = std::move(image),
                         keep = std::move(layer)]() mutable {
    delivered();
    // If this was the last reference, the layer dies here on the main thread and the lock below
    // finds nothing.
    keep.reset();
    auto l = weak.lock();
    if (!l) return;
    if (image) {
      l->tileArrived(key, generation, std::move(image));
    } else {
      l->tileDropped(key, generation);
    }
  });
}

void TilePool::setByteBudget(std::size_t b) {
  budget = b;
  evict();
}

void TilePool::tileCached(const std::shared_ptr<TiledLayer> &layer, std::ptrdiff_t delta) {
  cached = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::ptrdiff_t(cached) + delta));
  bool known = false;
  for (const auto &w : layers) known = known || w.lock() == layer;
  if (!known) layers.push_back(layer);
  // Only growth evicts; a report of freed bytes just lowers the count.
  if (delta > 0) evict();
}

// Takes the bytes as a positive number to subtract, the opposite sign to tileCached(). The layer's
// expired entry stays in the list until the next eviction that runs over budget.
void TilePool::layerGone(std::ptrdiff_t delta) {
  cached = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::ptrdiff_t(cached) - delta));
}

void TilePool::evict() {
  if (cached <= budget) return;
  std::erase_if(layers, [](const auto &w) { return w.expired(); });
  // Least recently shown first; nothing of a layer's latest frame, tiles
  // drawn ahead and not shown yet after every tile shown before.
  std::vector<std::tuple<std::uint64_t, std::shared_ptr<TiledLayer>, TileKey>> candidates;
  // Candidates are gathered first, with strong references and copied keys, so that evicting does
  // not disturb the tile maps being walked. If a layer last drew at tick 12, a tile used at 12
  // stays and one used at 11 may go.
  for (const auto &w : layers) {
    auto layer = w.lock();
    for (const auto &[key, tile] : layer->tiles) {
      if (tile.image && (tile.unshown || tile.lastUsed < layer->lastDrawTick))
        candidates.emplace_back(tile.lastUsed, layer, key);
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
  for (auto &[used, layer, key] : candidates) {
    // Stops as soon as the cache fits; when the candidates run out first, it stays over budget.
    if (cached <= budget) break;
    layer->evictTile(key);
  }
}

} // namespace plat
