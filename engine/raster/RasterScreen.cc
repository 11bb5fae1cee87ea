/*
 * Builds a square table of thresholds from 1 to 255 that repeats over the device, so that
 * comparing a gray value with the cell under a pixel decides black or white. The constructor
 * settles a power-of-two side, has one of three builders fill the cells, then reshapes the values
 * in place by gamma and the black and white limits. The builders need size and sizeLog2 to be
 * final, while sizeMask, which only lookups use, is set after them. Each object owns its table,
 * and a copy gets a table of its own.
 */
#include "raster/RasterScreen.h"

#include "util/gmem.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

RasterScreenParams RasterScreen::defaultParams = {0, 2, 2, 1.0, 0.0, 1.0};

namespace {
// Screens larger than this are not useful and would cost a lot to build.
constexpr int maxScreenLog2 = 10;

struct RasterScreenPoint {
  int x, y, dist;
};

struct cmpDistancesFunctor {
  bool operator()(const RasterScreenPoint &a, const RasterScreenPoint &b) const { return a.dist < b.dist; }
};
} // namespace

RasterScreen::RasterScreen(RasterScreenParams *params) : thresholds(nullptr) {
  if (!params) params = &defaultParams;
  size = 2;
  sizeLog2 = 1;
  // The side is rounded up to a power of two because rows are found by shifting and lookups wrap
  // by masking: a size of 5 gives 8 with sizeLog2 3. Sizes below 2 give 2, and growth stops at
  // 1024.
  while (size < params->size && sizeLog2 < maxScreenLog2) {
    size <<= 1;
    ++sizeLog2;
  }
  switch (params->type) {
  case 1:
    thresholds = (unsigned char *)gmallocn(size * size, 1);
    buildClusteredMatrix();
    break;
  case 2: {
    // Held to 0..512, so that a side of twice the radius still fits the limit of 1024.
    int r = std::max(0, std::min(params->dotRadius, 1 << (maxScreenLog2 - 1)));
    while (size < 2 * r && sizeLog2 < maxScreenLog2) {
      size <<= 1;
      ++sizeLog2;
    }
    thresholds = (unsigned char *)gmallocn(size * size, 1);
    buildSCDMatrix(r);
    break;
  }
  default:
    // Unknown types fall back to the dispersed matrix so that every
    // threshold is defined.
    thresholds = (unsigned char *)gmallocn(size * size, 1);
    buildDispersedMatrix(size / 2, size / 2, 1, size / 2, 1);
    break;
  }
  sizeMask = size - 1;
  int black = (int)std::floor(255.0 * params->blackThreshold + 0.5);
  int white = (int)std::floor(255.0 * params->whiteThreshold + 0.5);
  int lo = std::max(black, 1);
  int hi = std::min(white, 255);
  // Each cell ends in 1..255, so gray 0 always fails the test and gray 255 always passes it.
  for (int i = 0; i < size * size; ++i) {
    double u0 = 255.0 * std::pow(thresholds[i] / 255.0, params->gamma);
    // NaN and huge powers become 255 here, as converting them to int would be undefined.
    int u = u0 == u0 && u0 < 1e6 ? (int)std::floor(u0 + 0.5) : 255;
    if (u < lo) u = lo;
    else if (u >= hi) u = hi;
    thresholds[i] = (unsigned char)std::clamp(u, 1, 255);
  }
}

RasterScreen::RasterScreen(RasterScreen *other)
    : size(other->size), sizeMask(other->sizeMask), sizeLog2(other->sizeLog2) {
  thresholds = (unsigned char *)gmallocn(size * size, 1);
  memcpy(thresholds, other->thresholds, size * size);
}

RasterScreen::~RasterScreen() { gfree(thresholds); }

// Each level visits four places delta apart, wrapped at the edges, with ranks offset apart; the
// next level halves delta and quadruples offset. At delta 0 the rank, 1 to size * size, is scaled
// to 1..255. A side of 2 ranks the (row, column) cells (1,1), (0,0), (0,1), (1,0), giving
// thresholds 1, 85, 170 and 255.
void RasterScreen::buildDispersedMatrix(int i, int j, int val, int delta, int offset) {
  if (delta == 0) {
    thresholds[(i << sizeLog2) + j] = (unsigned char)(1 + (254 * (val - 1)) / (size * size - 1));
    return;
  }
  buildDispersedMatrix(i, j, val, delta / 2, 4 * offset);
  buildDispersedMatrix((i + delta) % size, (j + delta) % size, val + offset, delta / 2, 4 * offset);
  buildDispersedMatrix((i + delta) % size, j, val + 2 * offset, delta / 2, 4 * offset);
  buildDispersedMatrix((i + 2 * delta) % size, (j + delta) % size, val + 3 * offset, delta / 2, 4 * offset);
}

// Only the left half is ranked by distance. Each cell chosen there has a twin half a side to the
// right and half a side up or down, which takes the next rank.
void RasterScreen::buildClusteredMatrix() {
  int h = size / 2;
  memset(thresholds, 0, size * size);
  std::vector<double> dist((size_t)size * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < h; ++x) {
      double u, v;
      if (x + y < h - 1) {
        u = x + 0.5;
        v = y + 0.5;
      } else {
        u = x + 0.5 - h;
        v = y + 0.5 - h;
      }
      dist[y * h + x] = u * u + v * v;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < h; ++x) {
      double u, v;
      if (x < y) {
        u = x + 0.5;
        v = y + 0.5 - h;
      } else {
        u = x + 0.5 - h;
        v = y + 0.5;
      }
      dist[(h + y) * h + x] = u * u + v * v;
    }
  }
  int den = 2 * size * h - 1;
  for (int i = 0; i < size * h; ++i) {
    int bx = 0, by = 0;
    double best = -1;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < h; ++x) {
        // Zero marks a cell without a rank, which works because assigned thresholds start at 1.
        // The farthest free cell gets the lowest threshold left; on a tie the first in row order
        // wins.
        if (thresholds[(y << sizeLog2) + x] == 0 && dist[y * h + x] > best) {
          best = dist[y * h + x];
          bx = x;
          by = y;
        }
      }
    }
    thresholds[(by << sizeLog2) + bx] = (unsigned char)(1 + (254 * (2 * i)) / den);
    int y2 = by < h ? by + h : by - h;
    thresholds[(y2 << sizeLog2) + bx + h] = (unsigned char)(1 + (254 * (2 * i + 1)) / den);
  }
}

// Squared distance with opposite edges joined, since the table repeats: with size 8, columns 1 and
// 7 are 2 apart, not 6, and contribute 4.
int RasterScreen::distance(int x0, int y0, int x1, int y1) {
  int dx = std::abs(x0 - x1), dy = std::abs(y0 - y1);
  if (size - dx < dx) dx = size - dx;
  if (size - dy < dy) dy = size - dy;
  return dx * dx + dy * dy;
}

void RasterScreen::buildSCDMatrix(int r) {
  // A generator of our own: the process-wide rand() is not safe while other
  // threads build screens, and reseeding it would disturb its other users.
  unsigned int seed = 123;
  int n = size * size;
  std::vector<int> cx(n), cy(n);
  for (int y = 0, i = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x, ++i) {
      cx[i] = x;
      cy[i] = y;
    }
  }
  // Shuffles the cells by swapping each with itself or a later one. The fixed seed makes equal
  // parameters give equal screens.
  for (int i = 0; i < n; ++i) {
    int j = i + (int)((double)(n - i) * (double)rand_r(&seed) / ((double)RAND_MAX + 1));
    if (j >= n) j = n - 1;
    std::swap(cx[i], cx[j]);
    std::swap(cy[i], cy[j]);
  }
  std::vector<char> tmpl((size_t)(r + 1) * (r + 1));
  for (int y = 0; y <= r; ++y) {
    for (int x = 0; x <= r; ++x) tmpl[y * (r + 1) + x] = x * y <= r * r;
  }
  std::vector<char> taken(n, 0);
  std::vector<int> dotX, dotY;
  dotX.reserve(32);
  dotY.reserve(32);
  // The first cell is always free, so at least one dot exists and dotX[0] is valid below. Masking
  // wraps negative offsets too: -1 becomes size - 1.
  for (int i = 0; i < n; ++i) {
    int x = cx[i], y = cy[i];
    if (taken[(y << sizeLog2) + x]) continue;
    dotX.push_back(x);
    dotY.push_back(y);
    for (int yy = 0; yy <= r; ++yy) {
      for (int xx = 0; xx <= r; ++xx) {
        if (!tmpl[yy * (r + 1) + xx]) continue;
        int xs[2] = {(x + xx) & (size - 1), (x - xx) & (size - 1)};
        int ys[2] = {(y + yy) & (size - 1), (y - yy) & (size - 1)};
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) taken[(ys[b] << sizeLog2) + xs[a]] = 1;
        }
      }
    }
  }
  int nDots = (int)dotX.size();
  std::vector<int> region(n, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // A tie goes to the earlier dot. A dot's own cell is at distance 0, so no region is empty.
      int best = 0, bestD = distance(dotX[0], dotY[0], x, y);
      for (int k = 1; k < nDots; ++k) {
        int d = distance(dotX[k], dotY[k], x, y);
        if (d < bestD) {
          bestD = d;
          best = k;
        }
      }
      region[(y << sizeLog2) + x] = best;
    }
  }
  std::vector<RasterScreenPoint> pts;
  for (int k = 0; k < nDots; ++k) {
    pts.clear();
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (region[(y << sizeLog2) + x] == k) pts.push_back({x, y, distance(dotX[k], dotY[k], x, y)});
      }
    }
    // Nearest first, so the centre gets 255 and the farthest cell 1; three cells get 255, 128 and
    // 1. The stable sort keeps equal distances in row order.
    std::stable_sort(pts.begin(), pts.end(), cmpDistancesFunctor());
    int cnt = (int)pts.size();
    for (int j = 0; j < cnt; ++j) {
      // A one-cell region is just its centre.
      int v = cnt == 1 ? 255 : 255 - (254 * j) / (cnt - 1);
      thresholds[(pts[j].y << sizeLog2) + pts[j].x] = (unsigned char)v;
    }
  }
}
