// Stroking: narrow (one-pixel spans) and wide (outlines filled by the
// scanner) strokes, clipping to a stroke's outline, curve flattening and dashing.
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterClip.h"
#include "raster/RasterFlatten.h"
#include "raster/RasterLimits.h"
#include "raster/RasterPath.h"
#include "raster/RasterPathRecorder.h"
#include "raster/RasterState.h"
#include "raster/RasterStrokeOutlineBuilder.h"
#include "raster/RasterXPath.h"
#include "raster/RasterXPathScanner.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A dash pattern walks at most this many entries over a whole path; finer
// patterns are scaled up (keeping their on/off ratios), as they would be
// far below pixel size anyway.
constexpr double maxDashSteps = 200000;
// How many dash steps pass between two polls of the abort check.
constexpr int dashAbortPollSteps = 4096;

// Rounds an alpha to a byte, 0.5 giving 128. Written as !(v > 0), the test sends NaN to 0 as well
// as negative values.
unsigned char alphaByte(double a) {
  double v = std::floor(255 * a + 0.5);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : (unsigned char)v;
}

double segLength(double dx, double dy) {
  if (dx == 0) return std::fabs(dy);
  if (dy == 0) return std::fabs(dx);
  return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// Chooses between one-pixel spans and a filled outline by the line's width in device pixels. Alpha
// is tested first, so an invisible stroke of an empty path returns 0, not the error.
int Raster::stroke(RasterPath *path) {
  if (alphaByte(state->strokeAlpha) == 0) return 0;
  if (path->length == 0) return rasterErrEmptyPath;
  const double *m = state->matrix;
  double s;
  // When the off-diagonal entries dominate, as after a quarter turn, they carry the scale. The
  // smaller one is taken: {0, 3, -2, 0, 0, 0} gives s = 2, and a line width of 0.25 gives w = 0.5.
  if (std::fabs(m[1]) * std::fabs(m[2]) > std::fabs(m[0]) * std::fabs(m[3])) {
    s = std::min(std::fabs(m[1]), std::fabs(m[2]));
  } else {
    s = std::min(std::fabs(m[0]), std::fabs(m[3]));
  }
  double w = state->lineWidth * s;
  // strokeWide expects a width before the matrix is applied, hence the division by s, which s > 0
  // guards. Coming before the zero-width test, this also widens zero-width lines when a minimum is
  // set.
  if (s > 0 && w < minLineWidth) return strokeWide(path, minLineWidth / s);
  // The extra 0.001 leaves room for rounding, so a line scaled to one pixel still takes the narrow
  // route.
  if (bitmap->mode == Mono1) return w < 1.001 ? strokeNarrow(path) : strokeWide(path, state->lineWidth);
  if (state->lineWidth == 0) return strokeNarrow(path);
  return strokeWide(path, state->lineWidth);
}

// The path that a stroke draws: the caller's, or a flattened and dashed
// copy. *prepared is null when nothing is to be drawn.
int Raster::preparePath(RasterPath *path, RasterPath **prepared) {
  *prepared = nullptr;
  // Without a dash the caller's own path comes back, so callers delete the result only when it
  // differs from the path they passed.
  if (state->lineDashLength <= 0) {
    *prepared = path;
    return 0;
  }
  // Dashing measures straight lines between points, so curves have to be flattened first.
  RasterPath *flat = path->curveCount > 0 ? flattenPath(path, state->matrix, state->flatness) : path;
  if (!flat) return rasterErrPathTooComplex;
  if (flat->length == 0) {
    if (flat != path) delete flat;
    return 0;
  }
  RasterPath *dashed = makeDashedPath(flat);
  if (flat != path) delete flat;
  if (dashed->length == 0) {
    delete dashed;
    return 0;
  }
  *prepared = dashed;
  return 0;
}

int Raster::strokeNarrow(RasterPath *path) {
  RasterPath *p;
  if (int err = preparePath(path, &p)) return err;
  if (!p) return 0;
  // The segments are in device space. They are used below after p is deleted, so nothing past this
  // point may go back to p.
  RasterXPath xPath(p, state->matrix, state->flatness, 0);
  if (p != path) delete p;
  if (!xPath.isOk()) return rasterRefuseComplexPath();
  RasterPipe pipe;
  pipeInit(&pipe, state->strokeColor, alphaByte(state->strokeAlpha), 1, 0);
  RasterClip *clip = state->clip;
  for (int i = 0; i < xPath.length; ++i) {
    const RasterXPathSeg &seg = xPath.segments[i];
    double xa, ya, xb, yb;
    // Puts the end with the smaller y first, so that rows can be walked downwards.
    if (seg.y0 <= seg.y1) {
      xa = seg.x0;
      ya = seg.y0;
      xb = seg.x1;
      yb = seg.y1;
    } else {
      xa = seg.x1;
      ya = seg.y1;
      xb = seg.x0;
      yb = seg.y0;
    }
    int y0 = rasterFloor(ya), y1 = rasterFloor(yb);
    int x0 = rasterFloor(xa), x1 = rasterFloor(xb);
    int res = clip->testRect(std::min(x0, x1), y0, std::max(x0, x1), y1);
    if (res == ClipAllOutside) continue;
    int noClip = res == ClipAllInside;
    if (y0 == y1) {
      drawStrokeSpan(&pipe, std::min(x0, x1), std::max(x0, x1), y0, noClip);
      continue;
    }
    // Positions are computed from the segment's unrounded end and slope, so trimming rows to the
    // clip does not shift the line.
    double sx = seg.x0, sy = seg.y0, dxdy = seg.dxdy;
    if (y0 < clip->getYMinI()) {
      y0 = clip->getYMinI();
      x0 = rasterFloor(sx + (y0 - sy) * dxdy);
    }
    if (y1 > clip->getYMaxI()) {
      y1 = clip->getYMaxI();
      x1 = rasterFloor(sx + (y1 - sy) * dxdy);
    }
    int xCur = x0;
    // Each row runs from its first pixel to the one before the next row's start, which leaves no
    // gaps. From (0.5, 0.5) to (4.5, 2.5) the slope is 2 and the rows get 0..0, 1..2 and 3..4. The
    // last row pretends that the next one starts just past x1, so the end pixel is included.
    for (int y = y0; y <= y1; ++y) {
      int xn;
      if (y < y1) xn = rasterFloor(sx + (y + 1 - sy) * dxdy);
      else xn = x0 <= x1 ? x1 + 1 : x1 - 1;
      if (x0 <= x1) {
        if (xn == xCur) drawStrokeSpan(&pipe, xCur, xCur, y, noClip);
        else drawStrokeSpan(&pipe, xCur, xn - 1, y, noClip);
      } else {
        if (xn == xCur) drawStrokeSpan(&pipe, xCur, xCur, y, noClip);
        else drawStrokeSpan(&pipe, xn + 1, xCur, y, noClip);
      }
      xCur = xn;
    }
  }
  return 0;
}

int Raster::strokeWide(RasterPath *path, double w) {
  RasterPath *p;
  if (int err = preparePath(path, &p)) return err;
  if (!p) return 0;
  bool aa = vectorAntialias && !inShading && aaRows;
  RasterClip *clip = state->clip;
  // The 0 selects non-zero winding, so overlapping parts of the outline stay filled. The builder
  // writes straight into this scanner, and intersections can be computed only once the whole
  // outline is in.
  RasterXPathScanner scanner(0, aa, clip->getYMinI(), clip->getYMaxI(), clip->getXMinI(), clip->getXMaxI());
  RasterStrokeOutlineBuilder outline(&scanner, clip->getYMinI(), clip->getYMaxI(), clip->getXMinI(), clip->getXMaxI());
  outline.setJoinedRuns(true);
  outline.addStrokePath(p, state->matrix, state->flatness, w, state->lineCap, state->lineJoin, state->miterLimit,
                        state->strokeAdjust);
  if (p != path) delete p;
  scanner.computeIntersections();
  if (!scanner.isOk()) return rasterRefuseComplexPath();
  drawScannedSpans(&scanner, state->strokeColor, alphaByte(state->strokeAlpha), aa);
  return 0;
}

// Returns a new path that the caller owns, or null, with the refusal already reported, when it
// grows beyond the segment limit.
RasterPath *Raster::flattenPath(RasterPath *path, double *matrix, double flatness) {
  RasterPath *fPath = new RasterPath();
  double flatness2 = flatness * flatness;
  const int limit = rasterMaxPathSegments;
  int n = path->length;
  int i = 0;
  // One step adds at most one curve's pieces, so the limit is checked per step.
  while (i < n && fPath->length <= limit) {
    unsigned char f = path->flags[i];
    int lastUsed;
    if (f & rasterPathFirst) {
      fPath->moveTo(path->points[i].x, path->points[i].y);
      ++i;
      continue;
    }
    // A curve needs a point before it and three from i on. A curve flag without them is handled as
    // a plain line, which keeps the reads inside the arrays.
    if ((f & rasterPathCurve) && i + 2 < n && i > 0) {
      flattenCurve(path->points[i - 1].x, path->points[i - 1].y, path->points[i].x, path->points[i].y,
                   path->points[i + 1].x, path->points[i + 1].y, path->points[i + 2].x, path->points[i + 2].y, matrix,
                   flatness2, fPath);
      lastUsed = i + 2;
      i += 3;
    } else {
      fPath->lineTo(path->points[i].x, path->points[i].y);
      lastUsed = i++;
    }
    // The closed flag sits on the last point of a piece, for a curve its end point at i + 2.
    if (path->flags[lastUsed] & rasterPathClosed) fPath->close(0);
  }
  if (fPath->length > limit) {
    delete fPath;
    rasterRefuseComplexPath();
    return nullptr;
  }
  return fPath;
}

void Raster::flattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                          double *m, double flatness2, RasterPath *fPath) {
  // Flatness is judged in device space, where it is visible, while the points added stay in the
  // path's own space, because later stages apply the matrix themselves.
  auto tx = [m](double x, double y) { return m[0] * x + m[2] * y + m[4]; };
  auto ty = [m](double x, double y) { return m[1] * x + m[3] * y + m[5]; };
  // Only end points are added, so fPath must already end at (x0, y0).
  rasterFlattenCurve(
      x0, y0, x1, y1, x2, y2, x3, y3,
      [&](double, double, double cx1, double cy1, double cx2, double cy2, double, double, double mx, double my) {
        return rasterCurvePieceFlat(tx(cx1, cy1), ty(cx1, cy1), tx(cx2, cy2), ty(cx2, cy2), tx(mx, my), ty(mx, my),
                                    flatness2);
      },
      [&](double, double, double ex, double ey, bool) { fPath->lineTo(ex, ey); });
}

// Adds up work and asks the callback only when the sum passes 1000, then starts again from 0.
// Without a callback the answer is false.
bool Raster::pollAbort(int work) {
  if (!abortCheck) return false;
  abortCheckCount += work;
  if (abortCheckCount < 1001) return false;
  abortCheckCount = 0;
  return abortCheck(abortCheckData) != 0;
}

// Cuts straight segments into the pattern's visible pieces and returns a new path that the caller
// owns. It is empty when the pattern or the path's length is unusable, and holds the pieces made
// so far after an abort.
RasterPath *Raster::makeDashedPath(RasterPath *path) {
  RasterPath *dPath = new RasterPath();
  int nDash = state->lineDashLength;
  if (nDash < 1 || !state->lineDash) return dPath;
  // Negative or undefined entries count as 0.
  std::vector<double> dash(nDash);
  double sum = 0;
  for (int i = 0; i < nDash; ++i) {
    double v = state->lineDash[i];
    dash[i] = (v > 0 && std::isfinite(v)) ? v : 0;
    sum += dash[i];
  }
  // A positive sum also guarantees that the splitting loop below advances; with all entries 0 it
  // would never end.
  if (!(sum > 0) || !std::isfinite(sum)) return dPath;

  double total = 0;
  for (int i = 1; i < path->length; ++i) {
    if (path->flags[i] & rasterPathFirst) continue;
    total += segLength(path->points[i].x - path->points[i - 1].x, path->points[i].y - path->points[i - 1].y);
  }
  if (!std::isfinite(total)) return dPath;
  // Lower bound on the dash step: a pattern that would take more steps than
  // maxDashSteps over the path is scaled up.
  double steps = total / sum * nDash;
  // A length of 1000000 with two entries summing to 2 needs 1000000 steps, so the entries grow 5
  // times and 200000 steps remain. The phase is scaled alike to keep its place in the pattern.
  double scale = steps > maxDashSteps ? steps / maxDashSteps : 1;
  if (scale > 1) {
    for (double &d : dash) d *= scale;
    sum *= scale;
  }
  double phase = state->lineDashPhase * scale;
  if (!std::isfinite(phase)) phase = 0;
  // floor also brings negative phases into the pattern: with a sum of 6, -1 becomes 5.
  phase -= std::floor(phase / sum) * sum;

  int startIdx = 0;
  bool startOn = true;
  // Finds the entry in which the phase falls. For {4, 2} and phase 5, the first entry uses up 4
  // and the remaining 1 lies in the gap, so startD is 1 and drawing starts switched off. The guard
  // bounds the walk if rounding keeps phase from dropping below an entry.
  for (int guard = 0; phase >= dash[startIdx] && guard < 2 * nDash; ++guard) {
    phase -= dash[startIdx];
    startIdx = (startIdx + 1) % nDash;
    startOn = !startOn;
  }
  double startD = dash[startIdx] - phase;
  if (startD < 0) startD = 0;

  int stepCount = 0;
  // Moves to the next entry and marks that the next visible piece needs its own moveTo. The on
  // state flips at each entry, not by index, so {3} alternates 3 on and 3 off. False means abort.
  auto nextEntry = [&](int &idx, bool &on, double &d, bool &pending) {
    idx = (idx + 1) % nDash;
    on = !on;
    d = dash[idx];
    pending = true;
    if (++stepCount % dashAbortPollSteps == 0 && pollAbort(dashAbortPollSteps)) return false;
    return true;
  };

  int i = 0, n = path->length;
  while (i < n) {
    // One sub-path: from its first point to the next point with the last flag.
    int start = i, end = i;
    while (end < n - 1 && !(path->flags[end] & rasterPathLast)) ++end;
    // Each sub-path starts the pattern afresh.
    int idx = startIdx;
    bool on = startOn;
    double d = startD;
    bool pending = true;
    for (int j = start + 1; j <= end; ++j) {
      double sx = path->points[j - 1].x, sy = path->points[j - 1].y;
      double ex = path->points[j].x, ey = path->points[j].y;
      double len = segLength(ex - sx, ey - sy);
      // Skipping empty segments also keeps len from being 0 in the division below.
      if (len == 0) continue;
      // Splits off each entry that ends inside the segment. For {4, 2} on a length of 10, this
      // draws 0..4 and skips 4..6; the last 4 units are left to the code after the loop.
      while (d < len) {
        double t = d / len;
        double px = sx + t * (ex - sx), py = sy + t * (ey - sy);
        if (on) {
          if (pending) dPath->moveTo(sx, sy);
          dPath->lineTo(px, py);
        }
        sx = px;
        sy = py;
        len -= d;
        if (!nextEntry(idx, on, d, pending)) return dPath;
      }
      // The entry reaches the segment's end. Clearing pending lets the dash carry on round the
      // corner as one line, so the stroke gets a join there.
      if (on) {
        if (pending) dPath->moveTo(sx, sy);
        dPath->lineTo(ex, ey);
        pending = false;
      }
      d -= len;
      // An entry that ends exactly at the corner is finished here, so the next segment starts with
      // the following one.
      if (d <= 0 && !nextEntry(idx, on, d, pending)) return dPath;
    }
    i = end + 1;
  }
  return dPath;
}

// Records the stroke's outline instead of filling it, then intersects the clip with it. An empty
// path, or one whose dashes leave nothing, gives an empty outline.
int Raster::clipToStrokePath(RasterPath *path, double w) {
  RasterPath outline;
  RasterPath *p = nullptr;
  int err = path->length > 0 ? preparePath(path, &p) : 0;
  if (p) {
    RasterClip *clip = state->clip;
    RasterPathRecorder recorder(&outline);
    RasterStrokeOutlineBuilder builder(&recorder, clip->getYMinI(), clip->getYMaxI(), clip->getXMinI(),
                                       clip->getXMaxI());
    builder.setJoinedRuns(true);
    builder.addStrokePath(p, state->matrix, state->flatness, w, state->lineCap, state->lineJoin, state->miterLimit,
                          state->strokeAdjust);
    if (p != path) delete p;
    if (!recorder.isOk()) err = rasterRefuseComplexPath();
  }
  // The outline is in device space. One that could not be built leaves
  // nothing visible, as an empty one does.
  double identity[6] = {1, 0, 0, 1, 0, 0};
  // Needed because the clip is changed directly and may still be shared with the level this state
  // was copied from.
  state->unshareClip();
  // The clip is emptied even on failure, so later drawing does not appear unclipped, and the error
  // still reaches the caller.
  if (err) {
    RasterPath none;
    state->clip->clipToPath(&none, identity, state->flatness, 0);
    return err;
  }
  return state->clip->clipToPath(&outline, identity, state->flatness, 0);
}
