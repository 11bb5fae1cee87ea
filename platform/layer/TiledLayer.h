// A layer drawn tile by tile at levels of detail, for pages that are zoomed
// far in. Level k holds tiles drawn at 2^k pixels per point; the level shown
// is clamp(ceil(log2 s), bias - levels + 1, bias) for the device scale s
// (below the coarsest level its tiles are scaled down, above the finest they
// are magnified). Tiles are square grids of tileSize device pixels from the
// bounds' origin, at most maxTileSide a side whatever is asked.
//
// At each composite the visible tiles of the level are drawn from the cache;
// for a missing one the nearest cached level is drawn scaled in its place and
// the tile is requested from the TilePool. setNeedsDisplayInRect marks the
// tiles it meets for redrawing and keeps their images until new ones come;
// setting contents (nil too) or a new bounds size drops every tile. Main
// thread only, but the delegate draws on tile workers, several tiles at once.
//
// drawAhead asks for the tiles of a rectangle before it is shown (a page the
// reader is about to turn to) behind every tile a frame asks for; they stay
// asked for whatever the frames show until cancelAhead, and a frame that
// shows one still waiting moves it to the front. Tiles drawn ahead count in
// the pool's byte budget and are the first evicted after tiles shown earlier.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>

#include "platform/layer/Layer.h"
#include "platform/layer/TilePool.h"

namespace plat {

class TiledLayer : public Layer {
public:
  // A tile of 2048 × 2048 is 16 MiB; 8192 would be 256 MiB.
  static constexpr double maxTileSide = 2048;
  // More visible tiles than this in one frame are not drawn.
  static constexpr int maxTilesPerFrame = 4096;

  static std::shared_ptr<TiledLayer> create() { return std::make_shared<TiledLayer>(); }
  TiledLayer();
  ~TiledLayer() override;

  // In device pixels; 256 × 256 until set.
  Size tileSize() const { return requestedTileSize; }
  void setTileSize(Size size);
  // The side of the tiles drawn: tileSize limited to 1 … maxTileSide.
  Size physicalTileSize() const;
  // The levels up to throughLevel cut in tiles of size instead (limited
  // alike): a page shown whole is drawn in several tiles at once, by several
  // workers, while the finer levels keep the larger tiles. An empty size
  // ends it. Drops every tile.
  void setCoarseTileSize(Size size, int throughLevel);
  // The side of the tiles of a level.
  Size tileSizeAt(int level) const;
  int levelsOfDetail() const { return levels; }
  void setLevelsOfDetail(int n);
  int levelsOfDetailBias() const { return bias; }
  void setLevelsOfDetailBias(int b);
  int levelForScale(double deviceScale) const;

  void setNeedsDisplayInRect(const Rect &r) override;
  void drawOwnContent(GraphicsContext &ctx, const LayerValues &values, const DrawInfo &info) override;

  // Asks for the tiles of rect (layer coordinates) at the device scale that
  // are neither cached nor asked for; none when they would take more than
  // the quarter of the pool's byte budget. The number asked for.
  std::size_t drawAhead(const Rect &rect, double deviceScale);
  // Asks for the tiles of rect as a frame showing them at the device scale
  // would, before that frame comes (a page whose first frame is still to
  // come): in front of the tiles drawn ahead, and, like a frame's, withdrawn
  // by a frame that does not show them. The number asked for.
  std::size_t drawBeforeShown(const Rect &rect, double deviceScale);
  // Withdraws what drawAhead asked for and is still waiting.
  void cancelAhead();
  // The device scale of the latest frame; 0 before the first.
  double lastDeviceScale() const { return lastScale; }

  // What the cache holds and what is asked for (tests and benchmarks).
  std::size_t cachedTileCount() const;
  std::size_t requestedTileCount() const;
  // Requests of drawAhead still waiting or drawing.
  std::size_t aheadTileCount() const;
  bool hasCachedTile(const TileKey &key) const;
  // The layer rectangle a tile covers.
  Rect tileRect(const TileKey &key) const;
  // Gives every tile back to the cache's budget and cancels the waiting
  // requests (a layer that left the screen); they are drawn again when shown.
  void dropAllTiles();

protected:
  void contentsDidChange() override { dropAllTiles(); }

private:
  friend class TilePool;
  struct Tile {
    ImageRef image;
    std::uint64_t imageGeneration = 0;
    std::uint64_t generation = 0;
    bool requested = false;
    std::uint64_t requestedGeneration = 0;
    std::uint64_t lastUsed = 0;
    // Asked for by drawAhead, behind the frames' requests.
    bool ahead = false;
    // Drawn ahead and not shown since: evictable whatever the frame.
    bool unshown = false;
  };

  void tileArrived(const TileKey &key, std::uint64_t generation, ImageRef image);
  void tileDropped(const TileKey &key, std::uint64_t generation);
  void drawFallback(GraphicsContext &ctx, const TileKey &key, const Rect &rect);
  void evictTile(const TileKey &key);
  void submitTile(const TileKey &key, Tile &tile, bool ahead);
  std::size_t askTiles(const Rect &rect, double deviceScale, bool ahead);
  std::size_t tileBytes(const Tile &tile) const;

  std::uint64_t id;
  Size requestedTileSize{256, 256};
  Size coarseTileSize;
  int coarseLevel = std::numeric_limits<int>::min();
  int levels = 1;
  int bias = 0;
  std::map<TileKey, Tile> tiles;
  std::uint64_t nextGeneration = 1;
  std::uint64_t lastDrawTick = 0;
  double lastScale = 0;
  Rect tiledBounds;
  std::ptrdiff_t bytes = 0;
  bool loggedScale = false;
};

} // namespace plat
