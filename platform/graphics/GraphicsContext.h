// A drawing context: a graphics state stack (transform, colours, line
// settings, alpha, blend mode, clip) over a backing that draws (Cairo) or
// records. Coordinates are points, y down; the transform maps them to the
// backing's device units. Blend modes are the desktop's numbers, drawn
// through a table; a mode the table lacks is logged and drawn as Normal.
// Each thread has its own stack of current contexts (push, pop, current);
// a context itself is used by one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

namespace plat {

class TextLayout;

enum class BlendMode : int {
  Normal = 0,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  SoftLight,
  HardLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
  Clear,
  Copy,
  SourceIn,
  SourceOut,
  SourceAtop,
  DestinationOver,
  DestinationIn,
  DestinationOut,
  DestinationAtop,
  Xor,
  PlusDarker,
  PlusLighter,
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// Where an image's first row goes: at the top of the rectangle, or at its
// bottom as in a y-up drawing model (callers that flip first expect that).
enum class ImageOrigin { Top, Bottom };

struct GraphicsState {
  AffineTransform ctm;
  plat::Color fillColor = plat::Color::black();
  plat::Color strokeColor = plat::Color::black();
  double lineWidth = 1;
  LineCap lineCap = LineCap::Butt;
  LineJoin lineJoin = LineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dashes;
  double dashPhase = 0;
  double alpha = 1;
  BlendMode blendMode = BlendMode::Normal;
  Rect clipDeviceBox; // in device units
};

class GraphicsContext {
public:
  virtual ~GraphicsContext() = default;
  GraphicsContext(const GraphicsContext &) = delete;
  GraphicsContext &operator=(const GraphicsContext &) = delete;

  // The calling thread's current context, null when none was pushed.
  static GraphicsContext *current();
  // Makes the context current on this thread (kept alive while pushed).
  static void push(std::shared_ptr<GraphicsContext> context);
  // Back to the context current before the last push; nothing when none is pushed.
  static void pop();

  void saveGState();
  // A restore without a save changes nothing.
  void restoreGState();
  const GraphicsState &state() const { return gstate; }

  void concatCTM(const AffineTransform &t);
  void translate(double x, double y) { concatCTM(AffineTransform::translation(x, y)); }
  void scale(double sx, double sy) { concatCTM(AffineTransform::scaling(sx, sy)); }
  void rotate(double radians) { concatCTM(AffineTransform::rotation(radians)); }
  AffineTransform ctm() const { return gstate.ctm; }

  void setFillColor(const plat::Color &c) { gstate.fillColor = c; }
  void setStrokeColor(const plat::Color &c) { gstate.strokeColor = c; }
  void setLineWidth(double w) { gstate.lineWidth = w; }
  void setLineCap(LineCap c) { gstate.lineCap = c; }
  void setLineJoin(LineJoin j) { gstate.lineJoin = j; }
  void setMiterLimit(double m) { gstate.miterLimit = m; }
  // An empty list draws solid lines.
  void setLineDash(double phase, std::vector<double> lengths);
  void setAlpha(double a) { gstate.alpha = a; }
  void setBlendMode(int mode);
  void setBlendMode(BlendMode mode) { setBlendMode(static_cast<int>(mode)); }
  static bool isKnownBlendMode(int mode);

  void clipToRect(const Rect &r);
  void clip(const Path &path, FillRule rule);
  // The clip in user space (the bounding box of the device clip).
  Rect clipBoundingBox() const;

  void fillRect(const Rect &r);
  void strokeRect(const Rect &r);
  // Makes the area transparent (black in an opaque context), whatever the blend mode.
  void clearRect(const Rect &r);
  void fillPath(const Path &path, FillRule rule);
  void fillPath(const Path &path) { fillPath(path, path.fillRule()); }
  void strokePath(const Path &path);
  void drawImage(const Image &image, const Rect &r, ImageOrigin origin = ImageOrigin::Top);
  // The layout's top left at the point, in the layout's own colours.
  void drawText(const TextLayout &layout, Point topLeft);

protected:
  // deviceBounds: the backing's area in device units; base: its starting transform.
  GraphicsContext(const Rect &deviceBounds, const AffineTransform &base);

  virtual void onSave() = 0;
  virtual void onRestore() = 0;
  virtual void onClip(const Path &path, FillRule rule) = 0;
  virtual void onFill(const Path &path, FillRule rule) = 0;
  virtual void onStroke(const Path &path) = 0;
  virtual void onClear(const Rect &r) = 0;
  virtual void onDrawImage(const Image &image, const Rect &r, ImageOrigin origin) = 0;
  virtual void onDrawText(const TextLayout &layout, Point topLeft) = 0;

private:
  GraphicsState gstate;
  std::vector<GraphicsState> saved;
};

} // namespace plat
