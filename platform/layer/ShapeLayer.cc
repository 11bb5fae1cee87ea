/*
 * Keeps a path with its fill and stroke settings and paints it straight into the compositor's
 * context, with no backing image. The setters here either store a setting and ask for a new frame
 * or, for the two stroke fractions, go through the layer's animatable model values. At draw time
 * the fractions come from the values passed in, so a running animation shows; a partial stroke is
 * cut by trimmed() first. The drawn extent must cover whatever the drawing can reach, since the
 * compositor sizes groups by it.
 */
#include "platform/layer/ShapeLayer.h"

#include <algorithm>
#include <cmath>

namespace plat {

void ShapeLayer::setPath(Path p) {
  shape = std::move(p);
  needsComposite();
}

void ShapeLayer::setFillRule(FillRule r) {
  rule = r;
  needsComposite();
}

void ShapeLayer::setFillColor(std::optional<Color> c) {
  fill = std::move(c);
  needsComposite();
}

void ShapeLayer::setStrokeColor(std::optional<Color> c) {
  stroke = std::move(c);
  needsComposite();
}

void ShapeLayer::setLineWidth(double w) {
  // NaN, infinite and negative widths become 0, which drawing and the extent both take as no
  // stroke.
  width = std::isfinite(w) && w > 0 ? w : 0;
  needsComposite();
}

void ShapeLayer::setLineCap(LineCap c) {
  cap = c;
  needsComposite();
}

void ShapeLayer::setLineJoin(LineJoin j) {
  join = j;
  needsComposite();
}

void ShapeLayer::setMiterLimit(double m) {
  miter = m;
  needsComposite();
}

void ShapeLayer::setLineDashPattern(std::vector<double> pattern) {
  dashes = std::move(pattern);
  needsComposite();
}

void ShapeLayer::setLineDashPhase(double phase) {
  dashPhase = phase;
  needsComposite();
}

// Stored unclamped: trimmed() limits the fraction to 0 to 1 when the stroke is drawn.
void ShapeLayer::setStrokeStart(double s) { setModelValue("strokeStart", s); }

void ShapeLayer::setStrokeEnd(double e) { setModelValue("strokeEnd", e); }

// Measures the flattened path, then walks it again and keeps the pieces between the two distances.
// With segments of 40 and 60, fractions 0.25 and 0.75 give 25 to 75: the first piece starts at t =
// 25/40, the second ends at t = 35/60.
Path ShapeLayer::trimmed(const Path &path, double start, double end, double *lengthBefore) {
  std::vector<Path::Polyline> lines = path.flattened();
  double total = 0;
  for (const auto &line : lines) {
    for (std::size_t i = 1; i < line.points.size(); ++i)
      total += std::hypot(line.points[i].x - line.points[i - 1].x, line.points[i].y - line.points[i - 1].y);
  }
  double from = std::clamp(start, 0.0, 1.0) * total, to = std::clamp(end, 0.0, 1.0) * total;
  if (lengthBefore) *lengthBefore = from;
  Path out;
  // Written negated so that a NaN fraction also gives an empty path, as does an end at or before
  // the start.
  if (!(to > from)) return out;
  double walked = 0;
  for (const auto &line : lines) {
    // Distance runs on across subpaths, but each one starts with its own moveTo, so no line
    // bridges the gap between them.
    bool open = false;
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      Point a = line.points[i - 1], b = line.points[i];
      double len = std::hypot(b.x - a.x, b.y - a.y);
      double s0 = walked, s1 = walked + len;
      walked = s1;
      if (s1 <= from || s0 >= to || len == 0) continue;
      auto at = [&](double s) {
        double t = std::clamp((s - s0) / len, 0.0, 1.0);
        return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      };
      if (!open) {
        out.moveTo(at(std::max(from, s0)));
        open = true;
      }
      out.lineTo(at(std::min(to, s1)));
    }
  }
  return out;
}

Rect ShapeLayer::drawnExtent(const LayerValues &values) const {
  Rect extent = Layer::drawnExtent(values);
  if (shape.isEmpty()) return extent;
  Rect p = shape.bounds();
  // A miter reaches at most miterLimit half-widths from the line.
  double reach = stroke && width > 0 ? width / 2 * std::max(1.0, std::isfinite(miter) ? miter : 10.0) + 1 : 1;
  // For a stroke of width 4 and miter limit 10 the reach is 4 / 2 * 10 + 1 = 21 on every side.
  double x0 = std::min(extent.minX(), p.minX() - reach), y0 = std::min(extent.minY(), p.minY() - reach);
  double x1 = std::max(extent.maxX(), p.maxX() + reach), y1 = std::max(extent.maxY(), p.maxY() + reach);
  return {x0, y0, x1 - x0, y1 - y0};
}

void ShapeLayer::drawOwnContent(GraphicsContext &ctx, const LayerValues &values, const DrawInfo &) {
  if (shape.isEmpty()) return;
  if (fill) {
    ctx.setFillColor(*fill);
    ctx.fillPath(shape, rule);
  }
  if (!stroke || !(width > 0)) return;
  ctx.setStrokeColor(*stroke);
  ctx.setLineWidth(width);
  ctx.setLineCap(cap);
  ctx.setLineJoin(join);
  ctx.setMiterLimit(miter);
  double start = std::isnan(values.strokeStart) ? 0 : values.strokeStart;
  double end = std::isnan(values.strokeEnd) ? 1 : values.strokeEnd;
  // The whole path is stroked as it is, curves included; only a real trim pays for flattening. The
  // fill above is never trimmed.
  if (!(start > 0) && !(end < 1)) {
    ctx.setLineDash(dashPhase, dashes);
    ctx.strokePath(shape);
    return;
  }
  double before = 0;
  Path part = trimmed(shape, start, end, &before);
  // The dashes keep their place on the whole path.
  ctx.setLineDash(dashPhase + before, dashes);
  ctx.strokePath(part);
}

} // namespace plat
