// A layer: a rectangle of the compositing tree with its geometry, look,
// content, sublayers, timing and animations. Coordinates are points, y down.
//
// Geometry: the layer draws its bounds; the bounds' anchor point (a unit
// point, (0.5, 0.5) by default) sits at position in the superlayer, the
// transform turns and scales about it, and the bounds are shown at frameSize
// when one is set (a view whose bounds size differs from its frame size: the
// one rule behind scroll-view magnification). Sublayers live in the bounds'
// coordinates.
//
// Model and presentation: setters change the model at once and nothing ever
// animates by itself; what is drawn is the model with the running animations
// applied at the layer's local time, t = (t_parent - beginTime) * speed +
// timeOffset from the root, whose time is the media clock. speed 0 with a
// timeOffset freezes a subtree.
//
// Content, drawn in this order: background, contents (an image placed by its
// gravity), the backing image a display pass drew through drawInContext (only
// for layers that draw content), the subclass's own drawing, border; then the
// sublayers; the mask's alpha limits all of it. Setting contents, even to the
// same image, drops the backing image, as the desktop's layers keep the two
// in one place.
//
// Bad input: non-finite or singular geometry draws nothing (a log line says
// so), negative sizes count as empty, a layer cannot become its own ancestor
// (through sublayers or masks); adding a layer that has a superlayer moves it.
// Main thread only; a tile worker may read a layer it is handed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Animation.h"

namespace plat {

class Layer;

class LayerDelegate {
public:
  virtual ~LayerDelegate() = default;
  // Draws the layer's content into ctx in the layer's bounds coordinates; the
  // context is also GraphicsContext::current() meanwhile. On the main thread
  // for a display pass; on tile workers, several at once, for a TiledLayer.
  virtual void drawLayer(Layer &layer, GraphicsContext &ctx) = 0;
};

enum class ContentsGravity {
  Resize, // the default: stretched over the bounds
  ResizeAspect,
  ResizeAspectFill,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// The animatable values of a layer: its model, or its presentation at a time.
struct LayerValues {
  Rect bounds;
  Point position;
  Point anchorPoint{0.5, 0.5};
  AffineTransform transform;
  std::optional<Size> frameSize;
  double opacity = 1;
  ImageRef contents;
  double strokeStart = 0, strokeEnd = 1;

  // frameSize, or the bounds' size.
  Size shownSize() const;
  // From the layer's bounds coordinates to its superlayer's.
  AffineTransform toSuperlayer() const;
  // The box of the bounds in the superlayer.
  Rect frame() const { return toSuperlayer().applyToRect(bounds); }
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
  static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }
  Layer();
  virtual ~Layer();
  Layer(const Layer &) = delete;
  Layer &operator=(const Layer &) = delete;

  // Geometry.
  Rect bounds() const { return model.bounds; }
  void setBounds(const Rect &r);
  Point position() const { return model.position; }
  void setPosition(Point p);
  Point anchorPoint() const { return model.anchorPoint; }
  // Observers see (layer, old value, new value) after each change.
  void setAnchorPoint(Point p);
  AffineTransform transform() const { return model.transform; }
  void setTransform(const AffineTransform &t);
  std::optional<Size> frameSize() const { return model.frameSize; }
  void setFrameSize(std::optional<Size> size);
  // The box of the bounds in the superlayer; setting it sets the bounds size
  // and the position (as for an untransformed layer) and clears frameSize.
  Rect frame() const { return model.frame(); }
  void setFrame(const Rect &r);

  using AnchorPointObserver = std::function<void(Layer &layer, Point oldValue, Point newValue)>;
  std::uint64_t addAnchorPointObserver(AnchorPointObserver observer);
  void removeAnchorPointObserver(std::uint64_t id);

  // Look. Opacity is single precision, as the desktop keeps it.
  float opacity() const { return static_cast<float>(model.opacity); }
  void setOpacity(float opacity);
  bool isHidden() const { return hidden; }
  void setHidden(bool h);
  bool masksToBounds() const { return clips; }
  void setMasksToBounds(bool m);
  // Drawn with its sublayers by a host's top pass, above the platform's
  // widgets, instead of in place (see Compositor::Pass).
  bool isDrawnInTopPass() const { return topPass; }
  void setDrawnInTopPass(bool top);
  const std::optional<Color> &backgroundColor() const { return background; }
  void setBackgroundColor(std::optional<Color> c);
  double borderWidth() const { return border; }
  void setBorderWidth(double w);
  const Color &borderColor() const { return borderTint; }
  void setBorderColor(const Color &c);
  // Rounds the background, the border and the clip of masksToBounds.
  double cornerRadius() const { return radius; }
  void setCornerRadius(double r);
  const std::string &name() const { return layerName; }
  void setName(std::string n) { layerName = std::move(n); }

  // Contents.
  const ImageRef &contents() const { return model.contents; }
  void setContents(ImageRef image);
  ContentsGravity contentsGravity() const { return gravity; }
  void setContentsGravity(ContentsGravity g);
  // Pixels per point of the backing image at least (a display pass may draw finer).
  double contentsScale() const { return contentsScaleFactor; }
  void setContentsScale(double s);
  // Kept for the views that read it back; not used in drawing.
  Rect contentsCenter() const { return stretch; }
  void setContentsCenter(const Rect &r) { stretch = r; }

  // The mask: its alpha, in this layer's coordinates, limits what the layer
  // and its sublayers show. It has no superlayer (one it had is left).
  const std::shared_ptr<Layer> &mask() const { return maskLayer; }
  void setMask(std::shared_ptr<Layer> m);

  std::shared_ptr<LayerDelegate> delegate() const { return weakDelegate.lock(); }
  void setDelegate(std::weak_ptr<LayerDelegate> d) { weakDelegate = std::move(d); }

  // Tree.
  const std::vector<std::shared_ptr<Layer>> &sublayers() const { return children; }
  std::shared_ptr<Layer> superlayer() const { return parent.lock(); }
  // The layer whose mask this is, if any.
  std::shared_ptr<Layer> maskedLayer() const { return maskOwner.lock(); }
  void addSublayer(std::shared_ptr<Layer> layer);
  // An index past the end appends.
  void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
  // A sibling that is not a sublayer: below puts the layer at the bottom, above on top.
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer *sibling);
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer *sibling);
  void removeFromSuperlayer();
  // True when this layer is other or lies above it (through superlayers and masks).
  bool isAncestorOf(const Layer &other) const;

  // Timing.
  double beginTime() const { return begin; }
  void setBeginTime(double t);
  double timeOffset() const { return offset; }
  void setTimeOffset(double t);
  float speed() const { return rate; }
  void setSpeed(float s);
  // The layer's local time at a media time.
  double localTime(double mediaTime) const;
  // A time of from's local time (the media time when from is null) in this layer's.
  double convertTime(double t, const Layer *from) const;
  // The media time at which this layer's local time reads t; nothing when a
  // layer on the way is frozen (speed 0).
  std::optional<double> mediaTime(double local) const;

  // Animations by key; adding under a key in use replaces that animation
  // (reported as not finished). The layer keeps a copy.
  void addAnimation(const Animation &animation, const std::string &key);
  // The removed animation is reported as not finished on the next turn.
  void removeAnimation(const std::string &key);
  void removeAllAnimations();
  std::shared_ptr<Animation> animationForKey(const std::string &key) const;
  std::vector<std::string> animationKeys() const;
  bool hasAnimations() const { return !animations.empty(); }

  // The model values, and the presentation at a media time (the clock's now by default).
  const LayerValues &modelValues() const { return model; }
  LayerValues presentation() const;
  LayerValues presentationAt(double mediaTime) const;
  // The presentation at the layer's own local time.
  LayerValues presentationAtLocal(double localTime) const;

  // Display. Only layers that draw content get a backing image.
  bool drawsContent() const { return drawsOwnContent; }
  void setDrawsContent(bool draws);
  // The whole bounds.
  void setNeedsDisplay();
  // Plain layers redraw whole; TiledLayer redraws the tiles the rectangle meets.
  virtual void setNeedsDisplayInRect(const Rect &r);
  bool needsDisplay() const { return dirty; }
  // Of a tree's root: the box, in the root's superlayer coordinates, where
  // content changed since the last take (layers that show nothing add none);
  // cleared by the take. Changes of geometry or of the tree are not boxed:
  // they ask for a whole frame (AnimationClock::wholeRequests).
  // Only a host's root is boxed: a tree that another layer draws through its
  // delegate (not as a sublayer) cannot be placed, and asks for whole frames.
  std::optional<Rect> takeDamage() { return std::exchange(damage, std::nullopt); }
  void setHostedRoot(bool hosted) { hostedRoot = hosted; }
  // Draws the backing image now, at scale pixels per point at least (0: the last scale used).
  void display(double scale = 0);
  // The drawing of the backing image; the default asks the delegate.
  virtual void drawInContext(GraphicsContext &ctx);
  const ImageRef &backingImage() const { return backing; }

  // Subclasses draw here, in bounds coordinates, after contents and backing
  // image and before the border. visible is the part of the bounds inside
  // the clip; deviceScale the device pixels per point there.
  struct DrawInfo {
    Rect visible;
    double deviceScale = 1;
  };
  virtual void drawOwnContent(GraphicsContext &ctx, const LayerValues &values, const DrawInfo &info);
  // Where this layer's own drawing may reach, in bounds coordinates, at least
  // the bounds (sublayers not included): the compositor sizes groups by it.
  virtual Rect drawnExtent(const LayerValues &values) const;

  // Compositor bookkeeping: logs a skipped layer once until its geometry
  // changes; a warning, or a debug line for what is no fault (a scale of 0).
  void noteSkipped(const char *why, bool fault = true);

protected:
  // Something that shows changed: asks hosts for a frame.
  static void needsComposite();
  // Sets an animatable model value by key path (animating it in a group).
  void setModelValue(const std::string &keyPath, const AnimValue &value);
  virtual void contentsDidChange() {}

private:
  friend class AnimationClock;
  void detachFromParents();
  std::shared_ptr<Layer> timeParentShared() const;
  void geometryChanged();
  // The contents or the backing image changed: a frame for the part of the
  // bounds that shows, none when nothing of the layer shows.
  void contentChanged();

  LayerValues model;
  bool hidden = false;
  bool clips = false;
  bool topPass = false;
  std::optional<Color> background;
  double border = 0;
  Color borderTint = Color::black();
  double radius = 0;
  std::string layerName;
  ContentsGravity gravity = ContentsGravity::Resize;
  double contentsScaleFactor = 1;
  Rect stretch{0, 0, 1, 1};
  std::shared_ptr<Layer> maskLayer;
  std::weak_ptr<Layer> maskOwner;
  std::weak_ptr<LayerDelegate> weakDelegate;
  std::vector<std::shared_ptr<Layer>> children;
  std::weak_ptr<Layer> parent;

  double begin = 0, offset = 0;
  float rate = 1;
  std::vector<std::pair<std::string, std::shared_ptr<Animation>>> animations;

  bool drawsOwnContent = false;
  bool dirty = false;
  ImageRef backing;
  double backingScale = 0;
  bool loggedSkip = false;
  std::optional<Rect> damage;
  bool hostedRoot = false;

  std::vector<std::pair<std::uint64_t, AnchorPointObserver>> anchorObservers;
  std::uint64_t nextObserverId = 1;
};

} // namespace plat
