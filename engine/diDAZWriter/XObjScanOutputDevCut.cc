// Paths only partly under the areas: a fill or clip keeps its region less
// the areas, a stroke becomes the outline it paints and is cut the same
// way, a hairline is cut at the areas' edges. The work is done in device
// space, where the areas are, and written back through the inverse matrix.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxState.h"
#include "raster/Raster.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterPath.h"
#include "raster/RasterPathRecorder.h"
#include "raster/RasterScreen.h"
#include "raster/RasterStrokeOutlineBuilder.h"
#include "util/Error.h"

namespace {

// Result points closer than this (device units) to an area's edge count as
// on it: the booleans round to this order.
constexpr double edgeSlack = 0.01;
// Curves become lines within this (device units) where a page is drawn:
// the cut pieces take the same steps.
constexpr double drawFlatness = 1;
// Device units a flattened stroke outline may stray from its curves.
constexpr double outlineFlatness = 0.05;
// Bounds far beyond any page, so that the outline builder skips nothing.
constexpr int noBound = 1 << 28;

void apply(const double *m, double x, double y, double *tx, double *ty) {
  *tx = m[0] * x + m[2] * y + m[4];
  *ty = m[1] * x + m[3] * y + m[5];
}

void putNum(XBuffer *b, double v) { b->PutRealStr(v, 5, 1, 0); }

// The scratch rasteriser only flattens and dashes; its screen is never used.
RasterScreenParams screenParams() { return RasterScreenParams{0, 2, 2, 1.0, 0.0, 1.0}; }

void putPoint(XBuffer *b, const double *m, TFPoint p) {
  double x, y;
  apply(m, p.x, p.y, &x, &y);
  putNum(b, x);
  b->PutChar(' ');
  putNum(b, y);
}

// The sub-paths of a device-space path given as raster points and flags.
std::unique_ptr<TPath> fromRaster(const RasterPath *p) {
  auto out = std::make_unique<TPath>();
  for (int i = 0; i < p->length; ++i) {
    const unsigned char f = p->flags[i];
    const TFPoint pt{p->points[i].x, p->points[i].y};
    if (f & rasterPathFirst) {
      out->MoveTo(pt);
    } else if ((f & rasterPathCurve) && i + 2 < p->length) {
      out->CurveTo(pt, TFPoint{p->points[i + 1].x, p->points[i + 1].y},
                   TFPoint{p->points[i + 2].x, p->points[i + 2].y});
      i += 2;
    } else {
      out->LineTo(pt);
    }
  }
  for (int i = 0; i < out->GetNumSubPath(); ++i) out->GetSubPathAt(i)->Close(1);
  out->UpdateBBox();
  return out;
}

// The path through ctm as raster points; closeAll closes every sub-path.
std::unique_ptr<RasterPath> toRaster(GfxPath *path, const double *ctm, bool closeAll) {
  auto out = std::make_unique<RasterPath>();
  const int n = path->getLength();
  for (int i = 0; i < n; ++i) {
    const unsigned char f = path->getFlag(i);
    double x, y;
    apply(ctm, path->getX(i), path->getY(i), &x, &y);
    if (f & gfxPathFirst) {
      out->moveTo(x, y);
    } else if ((f & gfxPathCurve) && i + 2 < n) {
      double x2, y2, x3, y3;
      apply(ctm, path->getX(i + 1), path->getY(i + 1), &x2, &y2);
      apply(ctm, path->getX(i + 2), path->getY(i + 2), &x3, &y3);
      out->curveTo(x, y, x2, y2, x3, y3);
      i += 2;
    } else {
      out->lineTo(x, y);
    }
    const int end = i;
    if ((path->getFlag(end) & gfxPathLast) && (closeAll || (path->getFlag(end) & gfxPathClosed))) out->close(1);
  }
  return out;
}

// The parameter interval [t0, t1] of segment a-b inside the convex
// quadrilateral (either turn); false when the segment misses it.
bool segmentInQuad(const CQuadrilateral &q, TFPoint a, TFPoint b, double *t0, double *t1) {
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const TFPoint &p = q.pts[i], &r = q.pts[(i + 1) % 4];
    area += p.x * r.y - r.x * p.y;
  }
  if (area == 0) return false;
  const double turn = area > 0 ? 1 : -1;
  double lo = 0, hi = 1;
  for (int i = 0; i < 4; ++i) {
    const TFPoint &p = q.pts[i], &r = q.pts[(i + 1) % 4];
    // Inside: turn * cross(r - p, x - p) > 0.
    const double ex = r.x - p.x, ey = r.y - p.y;
    const double fa = turn * (ex * (a.y - p.y) - ey * (a.x - p.x));
    const double fb = turn * (ex * (b.y - p.y) - ey * (b.x - p.x));
    if (fa <= 0 && fb <= 0) return false;
    if (fa < 0 || fb < 0) {
      const double t = fa / (fa - fb);
      if (fa < 0) lo = std::max(lo, t);
      else hi = std::min(hi, t);
    }
  }
  if (lo >= hi) return false;
  *t0 = lo;
  *t1 = hi;
  return true;
}

// Twice the signed area of a sub-path's polygon of nodes; positive when it
// turns counter-clockwise.
double signedArea(TSubPath *sp) {
  double a = 0;
  const int n = sp->GetNumNodes();
  for (int i = 0; i < n; ++i) {
    const TFPoint p = sp->GetPoint(i), r = sp->GetPoint((i + 1) % n);
    a += p.x * r.y - r.x * p.y;
  }
  return a;
}

} // namespace

bool XObjScanOutputDev::meetsAreas(GfxState *state, int stroke) {
  if (devExclusionBoxes.empty() || textOnly) return false;
  GfxPath *path = state->getPath();
  double x1, y1, x2, y2;
  path->getBBox(&x1, &y1, &x2, &y2);
  const double *m = state->getCTM();
  double box[4] = {1e300, 1e300, -1e300, -1e300};
  const double xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    apply(m, xs[i], ys[i], &x, &y);
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  if (stroke) {
    // Half the width in device units is at most the width times the
    // matrix's largest stretch; miters reach further.
    const double s = std::fabs(m[0]) + std::fabs(m[1]) + std::fabs(m[2]) + std::fabs(m[3]);
    const double grow = std::max(1.0, std::fabs(state->getLineWidth()) * s * std::max(1.0, state->getMiterLimit()));
    box[0] -= grow;
    box[1] -= grow;
    box[2] += grow;
    box[3] += grow;
  }
  for (const CQuadrilateral &q : devExclusionBoxes) {
    if (q.bbMax.x > box[0] && q.bbMin.x < box[2] && q.bbMax.y > box[1] && q.bbMin.y < box[3]) return true;
  }
  return false;
}

const TPath *XObjScanOutputDev::areasPath() {
  if (areasPage == pageNum && areas) return areas.get();
  areas = QuadrilateralsOutline(devExclusionBoxes);
  areasPage = pageNum;
  return areas.get();
}

bool XObjScanOutputDev::clearOfAreas(const TPath *cut) const {
  for (int s = 0; s < cut->GetNumSubPath(); ++s) {
    TSubPath *sp = cut->GetSubPathAt(s);
    for (int i = 0; i < sp->GetNumNodes(); ++i) {
      const int type = sp->GetNodeType(i);
      if (type != nodeMove && type != nodeLine && type != nodeCurve) continue;
      const TFPoint p = sp->GetPoint(i);
      // A tiny cross through the point: inside when both its arms are
      // wholly covered.
      const TFPoint a{p.x - edgeSlack, p.y}, c{p.x + edgeSlack, p.y};
      const TFPoint d{p.x, p.y - edgeSlack}, e{p.x, p.y + edgeSlack};
      for (const CQuadrilateral &q : devExclusionBoxes) {
        double t0, t1, u0, u1;
        if (segmentInQuad(q, a, c, &t0, &t1) && t0 == 0 && t1 == 1 && segmentInQuad(q, d, e, &u0, &u1) && u0 == 0 &&
            u1 == 1) {
          return false;
        }
      }
    }
  }
  return true;
}

std::unique_ptr<TPath> XObjScanOutputDev::lessAreas(std::unique_ptr<TPath> region) {
  if (!region || region->IsEmpty()) return region;
  const TPath *all = areasPath();
  if (!all) return region;
  TFRect b = region->UpdateBBox();
  b.x1 -= 2;
  b.y1 -= 2;
  b.x2 += 2;
  b.y2 += 2;
  // The booleans change their inputs.
  std::unique_ptr<TPath> again(region->Dup());
  // The box less the areas: the areas' part inside the box are its holes.
  TPath box;
  box.AddRectangle(b);
  box.UpdateBBox();
  std::unique_ptr<TPath> allCopy(all->Dup());
  std::unique_ptr<TPath> inside(Path_Intersection(allCopy.get(), &box));
  auto outside = std::make_unique<TPath>();
  outside->AddRectangle(b);
  if (inside) outside->AppendPath(inside.get());
  outside->UpdateBBox();
  std::unique_ptr<TPath> cut(Path_Intersection(region.get(), outside.get()));
  if (cut && clearOfAreas(cut.get())) return cut;
  // Where the intersection stumbles, the difference may still be right;
  // nothing is written that keeps a point inside an area.
  allCopy.reset(all->Dup());
  cut.reset(GetPathWithOperation(pathOpFirstMinusSecond, again.get(), allCopy.get()));
  if (cut && clearOfAreas(cut.get())) return cut;
  return nullptr;
}

std::unique_ptr<TPath> XObjScanOutputDev::fillRegion(GfxState *state, bool evenOdd) {
  GfxPath *path = state->getPath();
  std::unique_ptr<RasterPath> dev = toRaster(path, state->getCTM(), true);
  std::unique_ptr<TPath> all = fromRaster(dev.get());
  if (evenOdd) {
    Path_RemoveIntersections(all.get());
    return all;
  }
  // Nonzero: where the outlines wind round a point, however they cross.
  if (!Path_NonzeroOutline(all.get())) return nullptr;
  return all;
}

std::unique_ptr<TPath> XObjScanOutputDev::strokeRegion(GfxState *state, bool closeAll) {
  // The stroker and dasher work from the user path and the matrix.
  double ctm[6];
  std::copy(state->getCTM(), state->getCTM() + 6, ctm);
  double identityUser[6] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<RasterPath> user = toRaster(state->getPath(), identityUser, closeAll);
  RasterBitmap bitmap(1, 1, 1, Mono8, 0, 1);
  RasterScreenParams screen = screenParams();
  Raster raster(&bitmap, 0, &screen);
  raster.setMatrix(ctm);
  raster.setFlatness(drawFlatness);
  raster.setLineWidth(state->getLineWidth());
  double *dash;
  int dashLen;
  double phase;
  state->getLineDash(&dash, &dashLen, &phase);
  std::vector<double> dashCopy(dash, dash + std::max(dashLen, 0));
  std::unique_ptr<RasterPath> stroked;
  if (dashLen > 0) {
    raster.setLineDash(dashCopy.data(), dashLen, phase);
    std::unique_ptr<RasterPath> flat(raster.flattenPath(user.get(), ctm, raster.getFlatness()));
    if (!flat) return nullptr;
    stroked.reset(raster.makeDashedPath(flat.get()));
    if (!stroked) return nullptr;
    if (stroked->length == 0) return std::make_unique<TPath>();
  }
  RasterPath outline;
  RasterPathRecorder recorder(&outline);
  RasterStrokeOutlineBuilder builder(&recorder, -noBound, noBound, -noBound, noBound);
  builder.addStrokePath(stroked ? stroked.get() : user.get(), ctm, raster.getFlatness(), state->getLineWidth(),
                        state->getLineCap(), state->getLineJoin(), state->getMiterLimit(),
                        globalParams ? globalParams->getStrokeAdjust() : 1);
  if (!recorder.isOk()) return nullptr;
  // Every loop turns the same way: their union is what the stroke paints.
  // Caps and joins are flattened finely: the booleans meet straight edges
  // exactly.
  double identity[6] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<RasterPath> flatOutline(raster.flattenPath(&outline, identity, outlineFlatness));
  if (!flatOutline) return nullptr;
  std::unique_ptr<TPath> loops = fromRaster(flatOutline.get());
  // Each loop is cut on its own and all are written turning one way, so
  // that the nonzero fill of the pieces is their union.
  auto pieces = std::make_unique<TPath>();
  while (loops->GetNumSubPath() > 0) {
    auto part = std::make_unique<TPath>();
    part->InsertSubPath(loops->DetachSubPathAt(0), 0);
    const TFRect b = part->UpdateBBox();
    bool meets = false;
    for (const CQuadrilateral &q : devExclusionBoxes) {
      meets = meets || (q.bbMax.x > b.x1 && q.bbMin.x < b.x2 && q.bbMax.y > b.y1 && q.bbMin.y < b.y2);
    }
    if (!meets) {
      TSubPath *sp = part->GetSubPathAt(0);
      if (signedArea(sp) < 0) sp->Reverse();
      pieces->AppendPath(part.get());
      continue;
    }
    Path_RemoveIntersections(part.get());
    std::unique_ptr<TPath> cut = lessAreas(std::move(part));
    if (!cut) return nullptr;
    pieces->AppendPath(cut.get());
  }
  pieces->UpdateBBox();
  return pieces;
}

void XObjScanOutputDev::putRegion(const TPath *region, const double *inv) {
  for (int s = 0; s < region->GetNumSubPath(); ++s) {
    TSubPath *sp = region->GetSubPathAt(s);
    for (int i = 0; i < sp->GetNumNodes(); ++i) {
      const TFPoint p = sp->GetPoint(i);
      switch (sp->GetNodeType(i)) {
      case nodeMove:
        putPoint(out, inv, p);
        out->PutStr(" m\n");
        break;
      case nodeLine:
        putPoint(out, inv, p);
        out->PutStr(" l\n");
        break;
      case nodeCurve:
        if (i >= 2) {
          putPoint(out, inv, sp->GetPoint(i - 2));
          out->PutChar(' ');
          putPoint(out, inv, sp->GetPoint(i - 1));
          out->PutChar(' ');
          putPoint(out, inv, p);
          out->PutStr(" c\n");
        }
        break;
      default: break;
      }
    }
    out->PutStr("h\n");
  }
}

bool XObjScanOutputDev::putCutHairline(GfxState *state, const double *inv, bool closeAll) {
  double ctm[6];
  std::copy(state->getCTM(), state->getCTM() + 6, ctm);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<RasterPath> user = toRaster(state->getPath(), identity, closeAll);
  RasterBitmap bitmap(1, 1, 1, Mono8, 0, 1);
  RasterScreenParams screen = screenParams();
  Raster raster(&bitmap, 0, &screen);
  double *dash;
  int dashLen;
  double phase;
  state->getLineDash(&dash, &dashLen, &phase);
  std::vector<double> dashCopy(dash, dash + std::max(dashLen, 0));
  raster.setMatrix(ctm);
  std::unique_ptr<RasterPath> flat(raster.flattenPath(user.get(), ctm, drawFlatness));
  if (!flat) return false;
  std::unique_ptr<RasterPath> dashed;
  if (dashLen > 0) {
    raster.setLineDash(dashCopy.data(), dashLen, phase);
    dashed.reset(raster.makeDashedPath(flat.get()));
    if (!dashed) return false;
  }
  const RasterPath *p = dashed ? dashed.get() : flat.get();
  // Each segment in device space less the parameter intervals under areas;
  // what is left is written as open pieces, the dash already applied.
  bool open = false;
  TFPoint last{0, 0};
  auto dev = [&](int i) {
    double x, y;
    apply(ctm, p->points[i].x, p->points[i].y, &x, &y);
    return TFPoint{x, y};
  };
  auto piece = [&](TFPoint a, TFPoint b) {
    if (!open || a.x != last.x || a.y != last.y) {
      putPoint(out, inv, a);
      out->PutStr(" m\n");
    }
    putPoint(out, inv, b);
    out->PutStr(" l\n");
    last = b;
    open = true;
  };
  for (int i = 0; i < p->length; ++i) {
    const TFPoint pt = dev(i);
    TFPoint a;
    if (p->flags[i] & rasterPathFirst) {
      open = false;
      last = pt;
      if (!(p->flags[i] & rasterPathLast)) continue;
      a = pt;
    } else {
      a = dev(i - 1);
    }
    std::vector<std::pair<double, double>> kept{{0.0, 1.0}};
    for (const CQuadrilateral &q : devExclusionBoxes) {
      double t0, t1;
      if (!segmentInQuad(q, a, pt, &t0, &t1)) continue;
      std::vector<std::pair<double, double>> next;
      for (auto [k0, k1] : kept) {
        if (t1 <= k0 || t0 >= k1) {
          next.emplace_back(k0, k1);
          continue;
        }
        if (k0 < t0) next.emplace_back(k0, t0);
        if (t1 < k1) next.emplace_back(t1, k1);
      }
      kept = std::move(next);
    }
    for (auto [k0, k1] : kept) {
      const TFPoint from{a.x + (pt.x - a.x) * k0, a.y + (pt.y - a.y) * k0};
      const TFPoint to{a.x + (pt.x - a.x) * k1, a.y + (pt.y - a.y) * k1};
      piece(from, to);
    }
    if (kept.empty() || kept.back().second < 1) open = false;
  }
  return true;
}

int XObjScanOutputDev::paintCut(GfxState *state, int fill, int stroke, bool evenOdd, bool closeAll,
                                const char *clipOp) {
  double inv[6];
  if (!GetICTM(state->getCTM(), inv)) {
    error(errSyntaxWarning, -1, "A path under the areas could not be cut");
    failed = 1;
    return 1;
  }
  const bool clipEvenOdd = clipOp && clipOp[1] == '*';
  std::unique_ptr<TPath> fillCut, strokeCut, clipCut;
  bool hairline = false;
  if (fill) {
    fillCut = lessAreas(fillRegion(state, evenOdd));
    if (!fillCut) failed = 1;
  }
  if (stroke && !failed) {
    if (state->getLineWidth() == 0) {
      hairline = true;
    } else {
      strokeCut = strokeRegion(state, closeAll);
      if (!strokeCut) failed = 1;
    }
  }
  if (clipOp && !failed) {
    clipCut = fill && evenOdd == clipEvenOdd ? std::unique_ptr<TPath>(fillCut->Dup())
                                             : lessAreas(fillRegion(state, clipEvenOdd));
    if (!clipCut) failed = 1;
  }
  if (failed) {
    error(errSyntaxWarning, -1, "A path under the areas could not be cut");
    return 1;
  }
  if (fillCut && !fillCut->IsEmpty()) {
    setFillState(state);
    putRegion(fillCut.get(), inv);
    out->PutStr("f\n");
    countDrawn();
  }
  if (strokeCut && !strokeCut->IsEmpty()) {
    // The outline is filled in the stroke's colour and opacity.
    std::unique_ptr<GfxState> asFill(state->copy());
    asFill->setFillColorSpace(state->getStrokeColorSpace()->copy());
    asFill->setFillColor(state->getStrokeColor());
    if (state->getStrokePattern()) asFill->setFillPattern(state->getStrokePattern()->copy());
    asFill->setFillOpacity(state->getStrokeOpacity());
    asFill->setFillOverprint(state->getStrokeOverprint());
    Selection saved = selections.empty() ? Selection{} : selections.back();
    if (!selections.empty()) {
      selections.back().fillCS = saved.strokeCS;
      selections.back().fillPat = saved.strokePat;
    }
    setFillState(asFill.get());
    if (!selections.empty()) selections.back() = saved;
    putRegion(strokeCut.get(), inv);
    out->PutStr("f\n");
    countDrawn();
  }
  if (hairline) {
    setStrokeState(state);
    const unsigned int before = out->GetLength();
    putCutHairline(state, inv, closeAll);
    if (out->GetLength() != before) {
      out->PutStr("S\n");
      countDrawn();
    }
  }
  if (clipCut) {
    if (clipCut->IsEmpty()) {
      // Nothing of the clip is left: nothing after it may show.
      out->PutStr("0 0 0 0 re\nW n\n");
    } else {
      putRegion(clipCut.get(), inv);
      out->PutStr("W n\n");
    }
  }
  return 1;
}
