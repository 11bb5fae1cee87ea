// A layer that draws a path: filled by its rule, then stroked with its line
// settings and dashes. strokeStart and strokeEnd (0 to 1, animatable) keep
// only that share of the path's length for the stroke; the dashes stay where
// they are on the whole path. Drawn at composite time, sharp at any scale.
#pragma once

#include <optional>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/layer/Layer.h"

namespace plat {

class ShapeLayer : public Layer {
public:
  static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }

  const Path &path() const { return shape; }
  void setPath(Path p);
  FillRule fillRule() const { return rule; }
  void setFillRule(FillRule r);
  // No colour: no fill, no stroke. The fill starts black, the stroke unset.
  const std::optional<Color> &fillColor() const { return fill; }
  void setFillColor(std::optional<Color> c);
  const std::optional<Color> &strokeColor() const { return stroke; }
  void setStrokeColor(std::optional<Color> c);
  double lineWidth() const { return width; }
  void setLineWidth(double w);
  LineCap lineCap() const { return cap; }
  void setLineCap(LineCap c);
  LineJoin lineJoin() const { return join; }
  void setLineJoin(LineJoin j);
  double miterLimit() const { return miter; }
  void setMiterLimit(double m);
  const std::vector<double> &lineDashPattern() const { return dashes; }
  void setLineDashPattern(std::vector<double> pattern);
  double lineDashPhase() const { return dashPhase; }
  void setLineDashPhase(double phase);
  double strokeStart() const { return modelValues().strokeStart; }
  void setStrokeStart(double s);
  double strokeEnd() const { return modelValues().strokeEnd; }
  void setStrokeEnd(double e);

  void drawOwnContent(GraphicsContext &ctx, const LayerValues &values, const DrawInfo &info) override;
  // The path may lie anywhere, and strokes reach past it.
  Rect drawnExtent(const LayerValues &values) const override;

  // The part of a path between two fractions of its length, as lines within
  // the path's flatness, and the length before it.
  static Path trimmed(const Path &path, double start, double end, double *lengthBefore = nullptr);

private:
  Path shape;
  FillRule rule = FillRule::NonZero;
  std::optional<Color> fill = Color::black();
  std::optional<Color> stroke;
  double width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter = 10;
  std::vector<double> dashes;
  double dashPhase = 0;
};

} // namespace plat
