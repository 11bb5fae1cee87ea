// zzpdf tiles: every page drawn as the player draws it: a page object
// opened on a copy of the main object's stream, tiles drawn on several
// threads, each through a renderer clone made for it and removed after it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "PngFile.h"
#include "facade/DiDAZZezevo_lib.h"
#include "util/gfile.h"

namespace zzpdf {

namespace {

// Cuts the pages into tiles at a given zoom, draws them on a number of threads and reports counts
// and time, with PNG pictures of the pages on request. One library object opens the file and a
// second, opened on a copy of its stream, does the drawing. The whole tile list and the page
// pictures are made before the first thread starts, so the threads share only a counter, the
// statistics and picture memory in which their tiles do not overlap. The pictures are written
// after the threads have ended.
constexpr int maxThreads = 64;
constexpr int minTile = 16, maxTile = 4096;

struct TilesArgs {
  DocArgs doc;
  double zoom = 100;
  int tile = 256;
  int threads = 1;
  bool cache = false;
  int depth = 24;
  bool night = false;
  std::string out;
};

int usageTiles() {
  std::fprintf(stderr, "usage: zzpdf tiles FILE [-p PASSWORD] [-z ZOOM] [-t SIZE] [--threads N] [--cache]\n"
                       "       [--depth 1|8|16|24|32] [--night] [-o OUT%%d.png]\n");
  return 2;
}

bool parseTilesArgs(int argc, char **argv, TilesArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string opt = argv[i];
    // An option that lacks its value matches none of the branches that need one and ends in the
    // '-' branch as an error.
    bool hasValue = i + 1 < argc;
    if (opt == "-p" && hasValue) {
      a->doc.password = argv[++i];
    } else if (opt == "-z" && hasValue) {
      // The range is written as a negated test so that a NaN, which fails both comparisons, is
      // refused too.
      if (!parseDouble(argv[++i], &a->zoom) || !(a->zoom >= 1 && a->zoom <= 6400)) return false;
    } else if (opt == "-t" && hasValue) {
      if (!parseInt(argv[++i], &a->tile) || a->tile < minTile || a->tile > maxTile) return false;
    } else if (opt == "--threads" && hasValue) {
      if (!parseInt(argv[++i], &a->threads) || a->threads < 1 || a->threads > maxThreads) return false;
    } else if (opt == "--cache") {
      a->cache = true;
    } else if (opt == "--depth" && hasValue) {
      if (!parseInt(argv[++i], &a->depth)) return false;
      if (a->depth != 1 && a->depth != 8 && a->depth != 16 && a->depth != 24 && a->depth != 32) return false;
    } else if (opt == "--night") {
      a->night = true;
    } else if (opt == "-o" && hasValue) {
      a->out = argv[++i];
    } else if (!opt.empty() && opt[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
  return a->doc.file != nullptr;
}

// Rows have no padding beyond whole bytes. A width of 10 takes 2 bytes at depth 1 and 30 at depth
// 24.
int rowBytesOf(int depth, int w) { return depth == 1 ? (w + 7) / 8 : w * (depth / 8); }

// One pixel of a tile as RGB, for the picture files.
void toRgb(const unsigned char *row, int x, int depth, unsigned char *rgb) {
  switch (depth) {
  // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. A set bit is white.
  case 1: rgb[0] = rgb[1] = rgb[2] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; break;
  case 8: rgb[0] = rgb[1] = rgb[2] = row[x]; break;
  case 16: {
    uint16_t v;
    // Copied bytewise so that the row needs no alignment. The value holds 5, 6 and 5 bits, each
    // scaled so that its highest value, 31 or 63, becomes 255.
    std::memcpy(&v, row + 2 * x, 2);
    rgb[0] = (unsigned char)((v >> 11) * 255 / 31);
    rgb[1] = (unsigned char)(((v >> 5) & 63) * 255 / 63);
    rgb[2] = (unsigned char)((v & 31) * 255 / 31);
    break;
  }
  case 24: std::memcpy(rgb, row + 3 * x, 3); break;
  default: {
    // Premultiplied over white.
    const unsigned char *p = row + 4 * x;
    // The colour already contains its alpha, so only the white that shows through is added. Alpha
    // 0 with colour 0 gives 255, and alpha 128 with colour 0 gives 127.
    for (int c = 0; c < 3; ++c) rgb[c] = (unsigned char)(p[c] + 255 - p[3]);
    break;
  }
  }
}

// The page counts from 1, and the rest is in pixels of the zoomed page.
struct Tile {
  int page, x, y, w, h;
};

// The counters are atomic because all threads raise them, and they run on over both passes when
// the cache is used.
struct Stats {
  std::atomic<long> drawn{0}, hits{0}, failed{0};
};

// Draws every tile of the list, the threads taking the next one in turn;
// with pages, each tile is copied into its page's RGB picture.
void drawTiles(DiDAZZezevo_lib &lib, const TilesArgs &a, const std::vector<Tile> &tiles,
               std::vector<zztest::RgbImage> *pages, Stats *stats) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<unsigned char> buf;
    // Reading and raising the counter is one atomic step, so no tile is taken twice. A thread ends
    // when its number is past the list.
    for (size_t i; (i = next++) < tiles.size();) {
      const Tile &t = tiles[i];
      int rowBytes = rowBytesOf(a.depth, t.w);
      buf.assign((size_t)rowBytes * t.h, 0);
      // The lookup only counts the hit. The tile is requested below in either case.
      if (a.cache && lib.LookupRenderedPageSlice(t.page, a.zoom, t.x, t.y, t.w, t.h, 0)) ++stats->hits;
      // Only an id above 0 is a clone. Without one r is 0 and the tile counts as failed, and a
      // clone that was made is removed whether or not the drawing worked.
      int id = lib.MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
      int r = id > 0 ? lib.RenderPageSlice(t.page, a.zoom, t.x, t.y, t.w, t.h, buf.data(), rowBytes, a.cache ? 1 : 0, 0,
                                           nullptr, nullptr, 0, id)
                     : 0;
      if (id > 0) lib.RemoveRendererClone(id);
      if (r != 1) {
        ++stats->failed;
        continue;
      }
      ++stats->drawn;
      if (!pages) continue;
      // No lock is needed here: the tiles of a page are cut from a grid and do not overlap, so no
      // two threads write the same pixel.
      zztest::RgbImage &img = (*pages)[(size_t)t.page - 1];
      for (int y = 0; y < t.h; ++y) {
        for (int x = 0; x < t.w; ++x) {
          toRgb(buf.data() + (size_t)y * rowBytes, x, a.depth,
                &img.rgb[((size_t)(t.y + y) * img.width + (size_t)(t.x + x)) * 3]);
        }
      }
    }
  };
  std::vector<std::thread> threads;
  // Each thread gets a copy of the lambda, but its captures are references to the one counter and
  // list. The joins below must come before the return that would end them.
  for (int i = 0; i < a.threads; ++i) threads.emplace_back(work);
  for (std::thread &th : threads) th.join();
}

} // namespace

int cmdTiles(int argc, char **argv) {
  TilesArgs a;
  if (!parseTilesArgs(argc, argv, &a)) return usageTiles();
  // Without the page number each page would be written to the same file.
  if (!a.out.empty() && a.out.find("%d") == std::string::npos) {
    std::fprintf(stderr, "zzpdf: the output name needs %%d (the page number)\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  // The main object opens the file; the page object draws from a copy of
  // its stream, opened with the same password.
  const char *pw = a.doc.password ? a.doc.password : "";
  DiDAZZezevo_lib main(nullptr, nullptr, nullptr);
  if (int code = openEngineDoc(main, a.doc)) return code;
  DiDAZZezevo_lib pages(nullptr, nullptr, nullptr);
  if (!pages.OpenStreamCopy(&main, pw, a.depth, true)) {
    std::fprintf(stderr, "zzpdf: %s: the page object cannot be opened\n", a.doc.file);
    return 1;
  }
  // Set on the object that draws, before the first tile is requested.
  if (a.night) pages.NightMode_Set(1, 1, 75);

  std::vector<Tile> tiles;
  std::vector<zztest::RgbImage> pictures;
  for (int p = 1; p <= pages.GetNumPages(); ++p) {
    int w = pages.GetZoomedPageWidth(p, a.zoom), h = pages.GetZoomedPageHeight(p, a.zoom);
    zztest::RgbImage img;
    img.width = w;
    img.height = h;
    // The picture starts white, so a tile that failed shows as a white patch. Without -o only the
    // size is kept and no pixel memory is taken.
    if (!a.out.empty()) img.rgb.assign((size_t)w * h * 3, 255);
    pictures.push_back(std::move(img));
    for (int y = 0; y < h; y += a.tile) {
      // Tiles at the right and lower edge are cut to what is left: a width of 600 with tiles of
      // 256 gives widths of 256, 256 and 88.
      for (int x = 0; x < w; x += a.tile) tiles.push_back({p, x, y, std::min(a.tile, w - x), std::min(a.tile, h - y)});
    }
  }
  Stats stats;
  auto start = std::chrono::steady_clock::now();
  drawTiles(pages, a, tiles, a.out.empty() ? nullptr : &pictures, &stats);
  // With the cache, the pages are drawn once more, from it.
  if (a.cache) drawTiles(pages, a, tiles, nullptr, &stats);
  // The time covers both passes but not the writing of the pictures.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("tiles %ld\ncache hits %ld\nfailed %ld\ntime %.3f s\n", stats.drawn.load(), stats.hits.load(),
              stats.failed.load(), seconds);
  // Failed tiles set the exit status, yet the pictures are still written.
  int status = stats.failed ? 1 : 0;
  for (size_t i = 0; i < pictures.size() && !a.out.empty(); ++i) {
    std::string name, err;
    for (size_t k = 0; k < a.out.size(); ++k) {
      // Each "%d" in the name is replaced, not just the first: "t%d.png" becomes "t3.png" for page
      // 3. The extra ++k steps over the 'd'.
      if (a.out.compare(k, 2, "%d") == 0) {
        name += std::to_string(i + 1);
        ++k;
      } else {
        name += a.out[k];
      }
    }
    const zztest::RgbImage &img = pictures[i];
    if (img.width < 1 || img.height < 1) continue;
    // Checked ahead of each write so that a picture does not replace the input file. A refusal
    // ends the command, while a failed write below only sets the status and goes on to the next
    // page.
    if (refuseOverInput(name.c_str(), {a.doc.file})) return 1;
    if (!zztest::writePng(name, img.width, img.height, img.rgb.data(), img.width * 3, &err)) {
      std::fprintf(stderr, "zzpdf: page %zu: %s\n", i + 1, err.c_str());
      status = 1;
    }
  }
  return status;
}

} // namespace zzpdf
