/*
 * Shows a zoomable layer from a map of tiles keyed by level, column and row. A frame draws the
 * cached tiles that meet the visible part, fills gaps from other levels and submits what is not
 * current to the TilePool; results come back through tileArrived or tileDropped. Generations tie
 * the two sides together: invalidating a tile gives it a new one, and an image is current when its
 * own matches. askTiles makes the same requests ahead of a frame, without drawing. The bytes field
 * has to follow each image gained or lost, because the pool is told the same amounts.
 */
#include "platform/layer/TiledLayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>

#include "platform/base/Log.h"

namespace plat {

namespace {

// Each layer takes its own number, so cancelling by id does not reach another layer's requests.
std::atomic<std::uint64_t> nextLayerId{1};
// Frames of all tiled layers, for the cache's LRU order.
std::uint64_t drawTick = 0;

// Counts the tiles across an extent, a partial one included: 1000 points at scale 2 in tiles of
// 256 give ceil(7.8) = 8. NaN, nothing and counts from 1e9 up become 0, which callers take as no
// grid; the test comes before the cast because an int could not hold such values.
int columns(double extent, double scale, double side) {
  double n = std::ceil(extent * scale / side);
  return n > 0 && n < 1e9 ? static_cast<int>(n) : 0;
}

// Both ends are inclusive, so an end one below its start means no tiles.
struct TileSpan {
  int c0, c1, r0, r1;
};

// The columns and rows of the tiles of a level (scale s) that meet r, a
// rectangle within the bounds b.
TileSpan tilesMeeting(const Rect &r, const Rect &b, double s, Size side, int cols, int rows) {
  // Both lambdas need n of at least 1, since std::clamp requires ordered limits; callers check
  // cols and rows first.
  auto first = [&](double v, double origin, double tile, int n) {
    return std::clamp(static_cast<int>(std::floor((v - origin) * s / tile)), 0, n - 1);
  };
  // The far edge is exclusive: an edge at pixel 512 with tiles of 256 gives ceil(2) - 1 = 1, so
  // tile 2, which it merely touches, is left out.
  auto last = [&](double v, double origin, double tile, int n) {
    return std::clamp(static_cast<int>(std::ceil((v - origin) * s / tile)) - 1, 0, n - 1);
  };
  return {first(r.minX(), b.minX(), side.width, cols), last(r.maxX(), b.minX(), side.width, cols),
          first(r.minY(), b.minY(), side.height, rows), last(r.maxY(), b.minY(), side.height, rows)};
}

} // namespace

TiledLayer::TiledLayer() : id(nextLayerId.fetch_add(1)) {}

TiledLayer::~TiledLayer() {
  TilePool::shared().cancelAll(id);
  TilePool::shared().layerGone(bytes);
}

// Keys count tiles from the origin, so under another size the same key would name a different
// rectangle; no old tile can be kept.
void TiledLayer::setTileSize(Size size) {
  requestedTileSize = size;
  dropAllTiles();
}

Size TiledLayer::physicalTileSize() const {
  auto side = [](double v) { return std::isfinite(v) ? std::clamp(std::floor(v), 1.0, maxTileSide) : 256.0; };
  return {side(requestedTileSize.width), side(requestedTileSize.height)};
}

// Cached tiles stay: their keys carry the level and their rectangles do not depend on the range of
// levels.
void TiledLayer::setLevelsOfDetail(int n) {
  levels = std::max(1, n);
  needsComposite();
}

void TiledLayer::setLevelsOfDetailBias(int b) {
  bias = std::clamp(b, 0, 30);
  needsComposite();
}

// With 4 levels and bias 2 the range is -1 to 2: scale 3 gives ceil(1.58) = 2, and scale 0.1 gives
// -3, clamped to -1. A scale that is zero, negative or not finite gets the coarsest level.
int TiledLayer::levelForScale(double s) const {
  int coarsest = bias - levels + 1;
  if (!(s > 0) || !std::isfinite(s)) return coarsest;
  // Scales a rounding error above a power of two keep that level.
  double wanted = std::ceil(std::log2(s) - 1e-9);
  return static_cast<int>(std::clamp(wanted, double(coarsest), double(bias)));
}

Size TiledLayer::tileSizeAt(int level) const {
  if (level > coarseLevel || coarseTileSize.width <= 0) return physicalTileSize();
  auto side = [](double v) { return std::clamp(std::floor(v), 1.0, maxTileSide); };
  return {side(coarseTileSize.width), side(coarseTileSize.height)};
}

void TiledLayer::setCoarseTileSize(Size size, int throughLevel) {
  const bool valid = std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1;
  coarseTileSize = valid ? size : Size{};
  coarseLevel = valid ? throughLevel : std::numeric_limits<int>::min();
  dropAllTiles();
}

// The last column and row end at the bounds rounded up to whole pixels, not at a full tile. A
// width of 100.3 at level 1 is 201 pixels, so with tiles of 128 column 1 covers pixels 128 to 201,
// or 36.5 points. The result depends on tiledBounds, which must be set before tiles are submitted
// or drawn.
Rect TiledLayer::tileRect(const TileKey &key) const {
  Size side = tileSizeAt(key.level);
  double s = std::ldexp(1.0, key.level);
  const Rect &b = tiledBounds;
  double x0 = key.column * side.width, y0 = key.row * side.height;
  double x1 = std::min(x0 + side.width, std::ceil(b.width() * s));
  double y1 = std::min(y0 + side.height, std::ceil(b.height() * s));
  return {b.minX() + x0 / s, b.minY() + y0 / s, (x1 - x0) / s, (y1 - y0) / s};
}

std::size_t TiledLayer::tileBytes(const Tile &tile) const {
  return tile.image ? std::size_t(tile.image->pixelWidth()) * std::size_t(tile.image->pixelHeight()) * 4 : 0;
}

std::size_t TiledLayer::aheadTileCount() const {
  return std::size_t(
      std::count_if(tiles.begin(), tiles.end(), [](const auto &e) { return e.second.requested && e.second.ahead; }));
}

std::size_t TiledLayer::cachedTileCount() const {
  return std::size_t(
      std::count_if(tiles.begin(), tiles.end(), [](const auto &e) { return e.second.image != nullptr; }));
}

std::size_t TiledLayer::requestedTileCount() const {
  return std::size_t(std::count_if(tiles.begin(), tiles.end(), [](const auto &e) { return e.second.requested; }));
}

// A stale image counts too, as generations are not compared.
bool TiledLayer::hasCachedTile(const TileKey &key) const {
  auto it = tiles.find(key);
  return it != tiles.end() && it->second.image;
}

void TiledLayer::dropAllTiles() {
  TilePool::shared().cancelAll(id);
  std::ptrdiff_t freed = bytes;
  // nextGeneration is not reset, so a late result for a cleared tile cannot match a new entry
  // under the same key.
  tiles.clear();
  bytes = 0;
  if (freed) TilePool::shared().layerGone(freed);
  needsComposite();
}

void TiledLayer::setNeedsDisplayInRect(const Rect &r) {
  for (auto &[key, tile] : tiles) {
    if (!tileRect(key).intersects(r)) continue;
    tile.generation = nextGeneration++;
    // A request under way is for the old drawing: ask again at the next frame.
    if (tile.requested && tile.ahead) TilePool::shared().cancel(id, key);
    // With requested cleared, the next frame that shows the tile submits it under the new
    // generation. A frame's earlier request is left with the pool, and tileArrived refuses its
    // image.
    tile.requested = tile.ahead = false;
  }
  needsComposite();
}

void TiledLayer::evictTile(const TileKey &key) {
  auto it = tiles.find(key);
  if (it == tiles.end()) return;
  std::size_t freed = tileBytes(it->second);
  it->second.image = nullptr;
  bytes -= std::ptrdiff_t(freed);
  TilePool::shared().layerGone(std::ptrdiff_t(freed));
  // An entry still waiting for a drawing stays, or tileArrived would find no place for the result.
  if (!it->second.requested) tiles.erase(it);
}

void TiledLayer::tileArrived(const TileKey &key, std::uint64_t generation, ImageRef image) {
  auto it = tiles.find(key);
  if (it == tiles.end()) return; // dropped meanwhile
  Tile &tile = it->second;
  // Two separate questions: whether this answers the latest request, which ends the waiting, and
  // whether the drawing is still valid, which decides if the image is kept.
  if (tile.requested && tile.requestedGeneration == generation) tile.requested = tile.ahead = false;
  if (tile.generation != generation) return; // invalidated while it was drawn
  // The change is new size minus old: a first tile of 256 × 256 adds 262144 bytes, and redrawing
  // it at that size adds 0.
  std::ptrdiff_t delta = -std::ptrdiff_t(tileBytes(tile));
  tile.image = std::move(image);
  tile.imageGeneration = generation;
  delta += std::ptrdiff_t(tileBytes(tile));
  bytes += delta;
  needsComposite();
  auto self = std::static_pointer_cast<TiledLayer>(shared_from_this());
  // Reported last, when the map and bytes already agree, so that an eviction started from there
  // would work on correct totals.
  TilePool::shared().tileCached(self, delta);
}

void TiledLayer::tileDropped(const TileKey &key, std::uint64_t generation) {
  auto it = tiles.find(key);
  if (it == tiles.end()) return;
  if (it->second.requested && it->second.requestedGeneration == generation)
    it->second.requested = it->second.ahead = false;
  // A stale image keeps its entry and goes on being shown; an entry with neither image nor request
  // is removed and made afresh when next wanted.
  if (!it->second.requested && !it->second.image) tiles.erase(it);
}

void TiledLayer::drawFallback(GraphicsContext &ctx, const TileKey &key, const Rect &rect) {
  // The nearest level with cached tiles over this one, coarser first at each distance.
  int lowest = bias - levels + 1;
  for (int d = 1; d < levels; ++d) {
    bool drewAny = false;
    for (int level : {key.level - d, key.level + d}) {
      if (level < lowest || level > bias) continue;
      for (const auto &[other, tile] : tiles) {
        if (other.level != level || !tile.image) continue;
        Rect r = tileRect(other);
        if (!r.intersects(rect)) continue;
        // Clipped once, before the first image, because a coarser tile usually reaches beyond the
        // rectangle being filled.
        if (!drewAny) {
          ctx.saveGState();
          ctx.clipToRect(rect);
        }
        drewAny = true;
        ctx.drawImage(*tile.image, r);
      }
      // One level is enough even if it covers just part of the rectangle; levels are not mixed.
      if (drewAny) break;
    }
    if (drewAny) {
      ctx.restoreGState();
      return;
    }
  }
}

void TiledLayer::drawOwnContent(GraphicsContext &ctx, const LayerValues &values, const DrawInfo &info) {
  const Rect &b = values.bounds;
  // Must come before tiledBounds changes: the old tiles were cut to the old right and bottom
  // edges.
  if (b.size != tiledBounds.size && !tiles.empty()) dropAllTiles();
  tiledBounds = b;
  Rect visible = info.visible.intersection(b);
  lastScale = info.deviceScale;
  int level = levelForScale(info.deviceScale);
  if (info.deviceScale > std::ldexp(1.0, bias) * 2 && !loggedScale) {
    loggedScale = true;
    log::debug("tiled layer: scale " + std::to_string(info.deviceScale) +
               " is past its finest level; tiles are shown magnified");
  }
  Size side = tileSizeAt(level);
  double s = std::ldexp(1.0, level);
  int cols = columns(b.width(), s, side.width), rows = columns(b.height(), s, side.height);
  std::set<TileKey> wanted;
  if (!visible.isEmpty() && cols > 0 && rows > 0) {
    auto [c0, c1, r0, r1] = tilesMeeting(visible, b, s, side, cols, rows);
    // Widened before multiplying, since columns and rows can each be large enough to overflow an
    // int together.
    long long count = (long long)(c1 - c0 + 1) * (r1 - r0 + 1);
    if (count > maxTilesPerFrame) {
      noteSkipped("too many tiles visible at once");
      // With no tiles visited, wanted stays empty and the sweep at the end withdraws the requests
      // of earlier frames.
      c1 = c0 - 1; // draws none
    }
    std::uint64_t tick = ++drawTick;
    lastDrawTick = tick;
    std::shared_ptr<LayerDelegate> delegate = this->delegate();
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        TileKey key{level, c, r};
        Rect rect = tileRect(key);
        auto [it, fresh] = tiles.try_emplace(key);
        Tile &tile = it->second;
        // Generations start at 1 and imageGeneration at 0, so a new entry is never taken for
        // current.
        if (fresh) tile.generation = nextGeneration++;
        tile.lastUsed = tick;
        tile.unshown = false;
        wanted.insert(key);
        // A stale image is drawn as it is; the check below asks for its replacement.
        if (tile.image) {
          ctx.drawImage(*tile.image, rect);
        } else {
          drawFallback(ctx, key, rect);
        }
        bool current = tile.image && tile.imageGeneration == tile.generation;
        if (current || !delegate || (tile.requested && !tile.ahead)) continue;
        // Shown now: a tile asked for ahead goes to the front.
        submitTile(key, tile, false);
      }
    }
  }
  // Requests of tiles that left the visible set are withdrawn; those drawn ahead stay.
  for (auto it = tiles.begin(); it != tiles.end();) {
    Tile &tile = it->second;
    if (tile.requested && !tile.ahead && !wanted.count(it->first)) {
      TilePool::shared().cancel(id, it->first);
      tile.requested = false;
    }
    // Also clears entries that setNeedsDisplayInRect left with neither image nor request.
    if (!tile.requested && !tile.image) {
      it = tiles.erase(it);
    } else {
      ++it;
    }
  }
}

void TiledLayer::submitTile(const TileKey &key, Tile &tile, bool ahead) {
  std::shared_ptr<LayerDelegate> delegate = this->delegate();
  if (!delegate) return;
  // Recorded before submitting, because tileArrived and tileDropped match their result against
  // requestedGeneration.
  tile.requested = true;
  tile.ahead = ahead;
  tile.requestedGeneration = tile.generation;
  TilePool::Request r{id,
                      key,
                      tile.generation,
                      tileRect(key),
                      std::ldexp(1.0, key.level),
                      std::static_pointer_cast<TiledLayer>(shared_from_this()),
                      delegate};
  r.ahead = ahead;
  TilePool::shared().submit(std::move(r));
}

std::size_t TiledLayer::drawAhead(const Rect &rect, double deviceScale) { return askTiles(rect, deviceScale, true); }

std::size_t TiledLayer::drawBeforeShown(const Rect &rect, double deviceScale) {
  return askTiles(rect, deviceScale, false);
}

// Uses the layer's own bounds where a frame uses the values passed to it. A result of 0 means
// nothing new was submitted, whether the input was unusable, the limit was exceeded or the tiles
// were already there.
std::size_t TiledLayer::askTiles(const Rect &rect, double deviceScale, bool ahead) {
  const Rect b = bounds();
  if (!delegate() || !(deviceScale > 0) || !std::isfinite(deviceScale)) return 0;
  if (b.size != tiledBounds.size && !tiles.empty()) dropAllTiles();
  tiledBounds = b;
  const Rect wantedRect = rect.intersection(b);
  if (wantedRect.isEmpty()) return 0;
  const int level = levelForScale(deviceScale);
  const Size side = tileSizeAt(level);
  const double s = std::ldexp(1.0, level);
  const int cols = columns(b.width(), s, side.width), rows = columns(b.height(), s, side.height);
  if (cols <= 0 || rows <= 0) return 0;
  const auto [c0, c1, r0, r1] = tilesMeeting(wantedRect, b, s, side, cols, rows);
  // A page ahead never pushes more than a quarter of the cache out; one
  // about to be shown takes what a frame would.
  const double pixels = wantedRect.width() * s * wantedRect.height() * s;
  const double limit = ahead ? double(TilePool::shared().byteBudget()) / 4 : double(TilePool::shared().byteBudget());
  // Counts 4 bytes a pixel over the rectangle, not over the whole tiles it meets: 800 × 600 points
  // at level 1 are 7.68 million bytes, which drawAhead accepts from a budget of 30.72 million.
  // Written negated so that NaN is refused.
  if (!(pixels * 4 <= limit)) return 0;
  if (!ahead && (long long)(c1 - c0 + 1) * (r1 - r0 + 1) > maxTilesPerFrame) return 0;
  std::size_t asked = 0;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const TileKey key{level, c, r};
      auto [it, fresh] = tiles.try_emplace(key);
      Tile &tile = it->second;
      if (fresh) {
        tile.generation = nextGeneration++;
        // Recent in the cache's order, but not of any frame.
        tile.lastUsed = drawTick;
        tile.unshown = ahead;
      }
      const bool current = tile.image && tile.imageGeneration == tile.generation;
      // A request ahead yields to one already made, while a request for showing replaces one made
      // ahead and is counted again.
      if (current || (tile.requested && (ahead || !tile.ahead))) continue;
      submitTile(key, tile, ahead);
      ++asked;
    }
  }
  return asked;
}

// Tiles already drawn ahead stay cached, and requests made for frames are untouched.
void TiledLayer::cancelAhead() {
  for (auto it = tiles.begin(); it != tiles.end();) {
    Tile &tile = it->second;
    if (tile.requested && tile.ahead) {
      TilePool::shared().cancel(id, it->first);
      tile.requested = tile.ahead = false;
    }
    if (!tile.requested && !tile.image) {
      it = tiles.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace plat
