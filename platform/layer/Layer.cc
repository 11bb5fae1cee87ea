/*
 * Keeps a tree of layers: the model values of each, the animations laid over them, and the timing
 * that drives both. Setters of animated values write the model, hand the shown value and the new
 * one to the current AnimationContext if there is one, and ask AnimationClock for a frame;
 * presentationAt later lays the animations over a copy of the model. Superlayers own their
 * sublayers and masks, while links upward are weak, and time runs down those same links. Content
 * changes can take a narrower path that gathers a damage box on the root, and display turns a
 * layer's drawing into its backing image.
 */
#include "platform/layer/Layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/AnimationClock.h"
#include "platform/layer/AnimationContext.h"

namespace plat {

namespace {

// A backing image larger than this on a side is drawn coarser: a layer the
// size of a zoomed page would otherwise ask for gigabytes.
constexpr double maxBackingSide = 8192;

std::string describe(const Layer &layer) {
  return layer.name().empty() ? std::string("layer") : "layer \"" + layer.name() + "\"";
}

// Only logs: the setters that call this store the bad value all the same.
void warnNonFinite(const Layer &layer, const char *what) {
  log::warning(describe(layer) + ": " + what + " is not finite; the layer is not drawn");
}

// Rotation and scale are not stored but worked out from the transform. A key not listed here
// yields an empty value.
AnimValue readValue(const LayerValues &v, const std::string &key) {
  if (key == "position") return v.position;
  if (key == "bounds") return v.bounds;
  if (key == "frameSize") return v.shownSize();
  if (key == "opacity") return v.opacity;
  if (key == "strokeStart") return v.strokeStart;
  if (key == "strokeEnd") return v.strokeEnd;
  if (key == "transform") return v.transform;
  if (key == "transform.rotation" || key == "transform.rotation.z") return anim::rotationOf(v.transform);
  if (key == "transform.scale") return anim::scaleOf(v.transform);
  if (key == "contents") return v.contents;
  return {};
}

// A value of the wrong type for its key is ignored, so a mismatched animation leaves the layer as
// it was. Contents are the exception: an empty value there clears the image.
void applyValue(LayerValues &v, const std::string &key, const AnimValue &value) {
  const double *number = std::get_if<double>(&value);
  if (key == "position") {
    if (auto *p = std::get_if<Point>(&value)) v.position = *p;
  } else if (key == "bounds") {
    if (auto *r = std::get_if<Rect>(&value)) v.bounds = *r;
  } else if (key == "frameSize") {
    if (auto *s = std::get_if<Size>(&value)) v.frameSize = *s;
  } else if (key == "opacity") {
    if (number) v.opacity = *number;
  } else if (key == "strokeStart") {
    if (number) v.strokeStart = *number;
  } else if (key == "strokeEnd") {
    if (number) v.strokeEnd = *number;
  } else if (key == "transform") {
    if (auto *t = std::get_if<AffineTransform>(&value)) v.transform = *t;
  } else if (key == "transform.rotation" || key == "transform.rotation.z") {
    // Rewrites the transform already in v, so a rotation and a scale animation on the same layer
    // combine instead of the later one undoing the earlier.
    if (number) v.transform = anim::withRotation(v.transform, *number);
  } else if (key == "transform.scale") {
    if (number) v.transform = anim::withScale(v.transform, *number);
  } else if (key == "contents") {
    if (auto *image = std::get_if<ImageRef>(&value)) v.contents = *image;
    if (std::holds_alternative<std::monostate>(value)) v.contents = nullptr;
  }
}

// Keep in step with readValue and applyValue: addAnimation warns about a key path missing here,
// but animates whatever those two handle.
bool isAnimatableKey(const std::string &key) {
  static const char *const keys[] = {"position",
                                     "bounds",
                                     "frameSize",
                                     "opacity",
                                     "strokeStart",
                                     "strokeEnd",
                                     "transform",
                                     "transform.rotation",
                                     "transform.rotation.z",
                                     "transform.scale",
                                     "contents"};
  return std::any_of(std::begin(keys), std::end(keys), [&](const char *k) { return key == k; });
}

} // namespace

Size LayerValues::shownSize() const { return frameSize ? *frameSize : bounds.size; }

// With bounds {10, 0, 100, 50}, a frame size of 200 x 50, anchor (0.5, 0.5), no transform and
// position (300, 100), the bounds point (60, 25) goes to (50, 25), scales to (100, 25), lands on
// (0, 0) as the anchor and ends at (300, 100).
AffineTransform LayerValues::toSuperlayer() const {
  Size shown = shownSize();
  double bw = bounds.size.width, bh = bounds.size.height;
  // A side of zero takes scale 1 in place of a division by zero.
  double sx = bw != 0 ? shown.width / bw : 1, sy = bh != 0 ? shown.height / bh : 1;
  // Bounds origin to 0, bounds size to the shown size, anchor to 0, then the
  // transform about it, then the anchor onto the position.
  return AffineTransform::translation(-bounds.origin.x, -bounds.origin.y)
      .then(AffineTransform::scaling(sx, sy))
      .then(AffineTransform::translation(-anchorPoint.x * shown.width, -anchorPoint.y * shown.height))
      .then(transform)
      .then(AffineTransform::translation(position.x, position.y));
}

Layer::Layer() = default;

Layer::~Layer() {
  // Whoever waits on an animation of a layer that goes hears of it once.
  for (auto &entry : animations) AnimationClock::shared().reportRemoved(std::move(entry.second));
  // Tear the subtree down without recursion: a chain 10,000 deep would
  // otherwise overflow the stack in nested destructors.
  std::vector<std::shared_ptr<Layer>> doomed;
  // Taking the list over leaves this layer's own members nothing to destroy recursively.
  doomed.swap(children);
  if (maskLayer) doomed.push_back(std::move(maskLayer));
  while (!doomed.empty()) {
    std::shared_ptr<Layer> layer = std::move(doomed.back());
    doomed.pop_back();
    // A count of 1 means this loop holds the last reference, so the layer dies at the end of this
    // pass and its children must be moved out first. A layer still held elsewhere keeps its
    // subtree.
    if (layer.use_count() == 1) {
      for (auto &child : layer->children) doomed.push_back(std::move(child));
      layer->children.clear();
      if (layer->maskLayer) doomed.push_back(std::move(layer->maskLayer));
    }
  }
}

void Layer::needsComposite() { AnimationClock::shared().requestFrame(); }

// Maps the layer's extent up to the root, clipping on the way, and adds it to the root's damage.
// Wherever a box cannot describe the change, it falls back to needsComposite.
void Layer::contentChanged() {
  AnimationClock &clock = AnimationClock::shared();
  // While things move every frame is drawn whole anyway; contents placed
  // where they may overflow the bounds, and masks, are not boxed.
  bool inBounds = gravity == ContentsGravity::Resize || gravity == ContentsGravity::ResizeAspect ||
                  gravity == ContentsGravity::ResizeAspectFill;
  if (clock.isAnimating() || !inBounds) return needsComposite();
  // Up to the root through the layers above, which may hide or clip it.
  Rect box = drawnExtent(model).standardized();
  Layer *at = this;
  for (;;) {
    // Nothing under a hidden layer shows, so no frame is needed; setHidden asks for one when the
    // layer comes back.
    if (at->hidden) return;
    if (!at->maskOwner.expired()) return needsComposite();
    // The model geometry is enough here, since a running animation has already taken the
    // whole-frame path above.
    box = at->model.toSuperlayer().applyToRect(box);
    std::shared_ptr<Layer> up = at->parent.lock();
    if (!up) break;
    // The box is now in the superlayer's coordinates, the ones its bounds are given in, so the
    // clip has to come before the next step up.
    if (up->clips) box = box.intersection(up->model.bounds.standardized());
    if (box.isEmpty()) return;
    at = up.get();
  }
  if (!at->hostedRoot || !box.isFinite()) return needsComposite();
  if (box.isEmpty()) return;
  // Damage not yet drawn is joined, not replaced: {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0,
  // 30, 15}.
  if (at->damage) {
    const Rect &d = *at->damage;
    double x0 = std::fmin(d.minX(), box.minX()), y0 = std::fmin(d.minY(), box.minY());
    box = {x0, y0, std::fmax(d.maxX(), box.maxX()) - x0, std::fmax(d.maxY(), box.maxY()) - y0};
  }
  at->damage = box;
  clock.requestFrame(false);
}

// Clearing loggedSkip lets noteSkipped speak again, as new geometry may be skipped for a new
// reason.
void Layer::geometryChanged() {
  loggedSkip = false;
  needsComposite();
}

// The order matters, here and in the other animating setters: the old value is read from the
// presentation before the model changes, so that a change made in mid-animation starts from what
// is on screen and not from the previous target.
void Layer::setModelValue(const std::string &keyPath, const AnimValue &value) {
  AnimationContext *group = AnimationContext::current();
  AnimValue before = group ? readValue(presentation(), keyPath) : AnimValue();
  applyValue(model, keyPath, value);
  if (group) group->animate(*this, keyPath.c_str(), before, value);
  needsComposite();
}

// Logs once, then stays quiet until geometryChanged, so that a layer skipped in every frame does
// not flood the log.
void Layer::noteSkipped(const char *why, bool fault) {
  if (loggedSkip) return;
  loggedSkip = true;
  log::write(fault ? LogLevel::Warning : LogLevel::Debug, describe(*this) + ": not drawn, " + why);
}

void Layer::setBounds(const Rect &r) {
  if (!r.isFinite()) warnNonFinite(*this, "the bounds");
  else if (r.size.width < 0 || r.size.height < 0)
    log::warning(describe(*this) + ": negative bounds size, drawn as empty");
  AnimationContext *group = AnimationContext::current();
  AnimValue before = group ? readValue(presentation(), "bounds") : AnimValue();
  bool resized = r.size != model.bounds.size;
  model.bounds = r;
  if (group) group->animate(*this, "bounds", before, r);
  // Only a new size makes the backing image stale; moving the bounds origin alone keeps it.
  if (resized && drawsOwnContent) dirty = true;
  geometryChanged();
}

void Layer::setPosition(Point p) {
  if (!p.isFinite()) warnNonFinite(*this, "the position");
  AnimationContext *group = AnimationContext::current();
  AnimValue before = group ? readValue(presentation(), "position") : AnimValue();
  model.position = p;
  if (group) group->animate(*this, "position", before, p);
  geometryChanged();
}

// The position stays, so the layer itself shifts: one 100 wide at position x 50, untransformed,
// has its left edge at 0 with anchor x 0.5 and at 50 with anchor x 0. Observers run after the
// model holds the new point. This change does not animate, even inside a group.
void Layer::setAnchorPoint(Point p) {
  if (!p.isFinite()) warnNonFinite(*this, "the anchor point");
  Point old = model.anchorPoint;
  model.anchorPoint = p;
  geometryChanged();
  // A copy: an observer may add or remove observers.
  auto observers = anchorObservers;
  for (auto &entry : observers) entry.second(*this, old, p);
}

void Layer::setTransform(const AffineTransform &t) {
  if (!std::isfinite(t.a) || !std::isfinite(t.b) || !std::isfinite(t.c) || !std::isfinite(t.d) ||
      !std::isfinite(t.tx) || !std::isfinite(t.ty))
    warnNonFinite(*this, "the transform");
  AnimationContext *group = AnimationContext::current();
  AnimValue before = group ? readValue(presentation(), "transform") : AnimValue();
  model.transform = t;
  if (group) group->animate(*this, "transform", before, t);
  geometryChanged();
}

void Layer::setFrameSize(std::optional<Size> size) {
  if (size && (!std::isfinite(size->width) || !std::isfinite(size->height))) warnNonFinite(*this, "the frame size");
  AnimationContext *group = AnimationContext::current();
  // Only a change between two set sizes animates; setting or clearing one jumps.
  bool animates = group && size && model.frameSize;
  AnimValue before = animates ? readValue(presentation(), "frameSize") : AnimValue();
  model.frameSize = size;
  if (animates) group->animate(*this, "frameSize", before, *size);
  geometryChanged();
}

// The frame size goes first so that the bounds size is the shown size again; the bounds origin is
// kept. {100, 40, -60, 20} is standardized to {40, 40, 60, 20}, and a centred anchor then gives
// position (70, 50). The transform is not taken into account, so the rect is where an
// untransformed layer lands.
void Layer::setFrame(const Rect &r) {
  Rect f = r.standardized();
  setFrameSize(std::nullopt);
  setBounds({model.bounds.origin.x, model.bounds.origin.y, f.size.width, f.size.height});
  setPosition({f.origin.x + model.anchorPoint.x * f.size.width, f.origin.y + model.anchorPoint.y * f.size.height});
}

// Ids count up and are not reused, so a stale id passed to removeAnchorPointObserver matches
// nothing.
std::uint64_t Layer::addAnchorPointObserver(AnchorPointObserver observer) {
  std::uint64_t id = nextObserverId++;
  anchorObservers.emplace_back(id, std::move(observer));
  return id;
}

void Layer::removeAnchorPointObserver(std::uint64_t id) {
  std::erase_if(anchorObservers, [id](const auto &entry) { return entry.first == id; });
}

void Layer::setOpacity(float o) {
  if (std::isnan(o)) {
    log::warning(describe(*this) + ": opacity is not a number, taken as 1");
    o = 1;
  }
  AnimationContext *group = AnimationContext::current();
  AnimValue before = group ? readValue(presentation(), "opacity") : AnimValue();
  model.opacity = o;
  // Converted to double because applyValue accepts an opacity only as a double.
  if (group) group->animate(*this, "opacity", before, double(o));
  needsComposite();
}

void Layer::setHidden(bool h) {
  hidden = h;
  needsComposite();
}

void Layer::setDrawnInTopPass(bool top) {
  topPass = top;
  needsComposite();
}

void Layer::setMasksToBounds(bool m) {
  clips = m;
  needsComposite();
}

void Layer::setBackgroundColor(std::optional<Color> c) {
  background = std::move(c);
  needsComposite();
}

// Zero, negative and non-finite widths all become 0.
void Layer::setBorderWidth(double w) {
  border = std::isfinite(w) && w > 0 ? w : 0;
  needsComposite();
}

void Layer::setBorderColor(const Color &c) {
  borderTint = c;
  needsComposite();
}

void Layer::setCornerRadius(double r) {
  radius = std::isfinite(r) && r > 0 ? r : 0;
  needsComposite();
}

// New contents take the place of the backing image, and the change is not animated even inside a
// group.
void Layer::setContents(ImageRef image) {
  model.contents = std::move(image);
  backing = nullptr;
  contentsDidChange();
  contentChanged();
}

void Layer::setContentsGravity(ContentsGravity g) {
  gravity = g;
  needsComposite();
}

// Anything not finite and positive falls back to 1. In display this scale can raise the resolution
// of the backing image but not lower it.
void Layer::setContentsScale(double s) {
  contentsScaleFactor = std::isfinite(s) && s > 0 ? s : 1;
  needsComposite();
}

// A layer counts as its own ancestor in isAncestorOf, so it cannot mask itself either. The new
// mask first leaves its superlayer or former owner, which keeps each layer under a single parent.
void Layer::setMask(std::shared_ptr<Layer> m) {
  if (m.get() == maskLayer.get()) return;
  if (m && m->isAncestorOf(*this)) {
    log::warning(describe(*this) + ": a layer above it cannot be its mask; mask not set");
    return;
  }
  if (maskLayer) maskLayer->maskOwner.reset();
  if (m) {
    m->detachFromParents();
    m->maskOwner = weak_from_this();
  }
  maskLayer = std::move(m);
  AnimationClock::shared().reschedule();
  needsComposite();
}

// The layer whose time this one runs in: the superlayer, or for a mask the layer it masks.
// Attaching always detaches first, so at most one of the two is set.
std::shared_ptr<Layer> Layer::timeParentShared() const {
  if (auto p = parent.lock()) return p;
  return maskOwner.lock();
}

// True for the layer itself as well. Climbs from the other layer, so the cost follows the depth
// and not the size of the tree.
bool Layer::isAncestorOf(const Layer &other) const {
  if (&other == this) return true;
  // A leaf is nobody's ancestor: adding fresh layers stays cheap in deep trees.
  if (children.empty() && !maskLayer) return false;
  for (std::shared_ptr<Layer> up = other.timeParentShared(); up; up = up->timeParentShared()) {
    if (up.get() == this) return true;
  }
  return false;
}

// The caller must hold a reference, as setMask and insertSublayer do: letting go of the owner's
// mask may drop the last other one.
void Layer::detachFromParents() {
  if (auto owner = maskOwner.lock()) {
    if (owner->maskLayer.get() == this) owner->maskLayer.reset();
    maskOwner.reset();
  }
  removeFromSuperlayer();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), children.size()); }

// Refusing a layer from above, or this layer itself, keeps the tree free of cycles, which the
// loops that climb to the root rely on to end. An index past the end appends.
void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
  PLAT_ASSERT_MAIN();
  if (!layer) return;
  if (layer->isAncestorOf(*this)) {
    log::warning(describe(*this) + ": cannot take " + describe(*layer) + ", which lies above it; not added");
    return;
  }
  // Moves from wherever it was; the index counts after the move.
  layer->detachFromParents();
  index = std::min(index, children.size());
  layer->parent = weak_from_this();
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
  AnimationClock::shared().reschedule();
  needsComposite();
}

// An unknown sibling puts the layer at the bottom. In [A, B, C], moving A below C starts from
// index 2, drops to 1 because A leaves from underneath, and gives [B, A, C].
void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer *sibling) {
  auto it = std::find_if(children.begin(), children.end(), [&](const auto &c) { return c.get() == sibling; });
  if (it == children.end()) return insertSublayer(std::move(layer), 0);
  std::size_t index = static_cast<std::size_t>(it - children.begin());
  // Moving a layer out from below the sibling shifts the sibling down.
  if (layer && layer->parent.lock().get() == this) {
    auto own = std::find(children.begin(), children.end(), layer);
    if (own - children.begin() < it - children.begin()) --index;
  }
  insertSublayer(std::move(layer), index);
}

// An unknown sibling puts the layer on top. In [A, B, C], moving A above B starts from index 2,
// drops to 1 and gives [B, A, C].
void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer *sibling) {
  auto it = std::find_if(children.begin(), children.end(), [&](const auto &c) { return c.get() == sibling; });
  if (it == children.end()) return insertSublayer(std::move(layer), children.size());
  std::size_t index = static_cast<std::size_t>(it - children.begin()) + 1;
  if (layer && layer->parent.lock().get() == this) {
    auto own = std::find(children.begin(), children.end(), layer);
    if (own - children.begin() < it - children.begin()) --index;
  }
  insertSublayer(std::move(layer), index);
}

void Layer::removeFromSuperlayer() {
  std::shared_ptr<Layer> up = parent.lock();
  parent.reset();
  if (!up) return;
  // Keeps this layer alive while it leaves a list that may hold its last reference.
  std::shared_ptr<Layer> self = weak_from_this().lock();
  std::erase_if(up->children, [this](const auto &c) { return c.get() == this; });
  AnimationClock::shared().reschedule();
  needsComposite();
}

// Begin time, offset and speed shift the local time of the whole subtree, and with it the moments
// its animations start and end, so the clock has to reschedule.
void Layer::setBeginTime(double t) {
  begin = t;
  AnimationClock::shared().reschedule();
  needsComposite();
}

void Layer::setTimeOffset(double t) {
  offset = t;
  AnimationClock::shared().reschedule();
  needsComposite();
}

// Speed 0 freezes the subtree: the local time then equals the offset at every media time.
void Layer::setSpeed(float s) {
  if (!std::isfinite(s)) {
    log::warning(describe(*this) + ": speed is not finite, taken as 0");
    s = 0;
  }
  rate = s;
  AnimationClock::shared().reschedule();
  needsComposite();
}

double Layer::localTime(double media) const {
  // From the root down: each layer's time runs from its parent's.
  std::vector<const Layer *> chain{this};
  for (std::shared_ptr<Layer> up = timeParentShared(); up; up = up->timeParentShared()) chain.push_back(up.get());
  double t = media;
  // With a root at the defaults of begin 0, speed 1 and offset 0, a child with begin 2, speed 2
  // and offset 1 reads (5 - 2) * 2 + 1 = 7 at media time 5.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) t = ((t - (*it)->begin) * (*it)->rate) + (*it)->offset;
  return t;
}

// The inverse of localTime, climbing from this layer to the root: local 7 in a layer with begin 2,
// speed 2 and offset 1 goes back to (7 - 1) / 2 + 2 = 5. Null if any layer on the way has speed 0,
// since no single media time matches.
std::optional<double> Layer::mediaTime(double local) const {
  double t = local;
  for (const Layer *l = this; l;) {
    if (l->rate == 0) return std::nullopt;
    t = (t - l->offset) / l->rate + l->begin;
    std::shared_ptr<Layer> up = l->timeParentShared();
    l = up.get();
  }
  return t;
}

// Goes up to media time and down again, so the two layers need not be related. A null source means
// t is already media time.
double Layer::convertTime(double t, const Layer *from) const {
  if (!from) return localTime(t);
  std::optional<double> media = from->mediaTime(t);
  // A frozen source reads the same at every media time: any will do.
  return localTime(media ? *media : Clock::current().now());
}

void Layer::addAnimation(const Animation &animation, const std::string &key) {
  PLAT_ASSERT_MAIN();
  if (!isAnimatableKey(animation.keyPath()))
    log::warning(describe(*this) + ": key path \"" + animation.keyPath() + "\" does not animate; it only times");
  // The layer keeps its own copy, so later changes to the caller's object have no effect. Cloning
  // comes before removeAnimation because the argument may be the very animation held under this
  // key.
  std::shared_ptr<Animation> copy = animation.clone();
  copy->ended = false;
  copy->reported = false;
  // Begin time 0 means now.
  if (copy->begin == 0) copy->begin = localTime(Clock::current().now());
  // A key holds one animation; the one it had is reported as removed.
  removeAnimation(key);
  animations.emplace_back(key, std::move(copy));
  if (auto self = weak_from_this().lock()) AnimationClock::shared().watch(self);
  AnimationClock::shared().reschedule();
  needsComposite();
}

void Layer::removeAnimation(const std::string &key) {
  auto it = std::find_if(animations.begin(), animations.end(), [&](const auto &entry) { return entry.first == key; });
  if (it == animations.end()) return;
  std::shared_ptr<Animation> gone = std::move(it->second);
  // The entry leaves the list before it is reported, so code run by the report finds the list up
  // to date.
  animations.erase(it);
  AnimationClock::shared().reportRemoved(std::move(gone));
  AnimationClock::shared().reschedule();
  needsComposite();
}

void Layer::removeAllAnimations() {
  // Moved out whole, so that an animation added during the reports does not disturb the loop.
  auto gone = std::move(animations);
  animations.clear();
  for (auto &entry : gone) AnimationClock::shared().reportRemoved(std::move(entry.second));
  AnimationClock::shared().reschedule();
  needsComposite();
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string &key) const {
  for (const auto &entry : animations) {
    if (entry.first == key) return entry.second;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto &entry : animations) keys.push_back(entry.first);
  return keys;
}

LayerValues Layer::presentation() const { return presentationAt(Clock::current().now()); }

LayerValues Layer::presentationAt(double media) const {
  if (animations.empty()) return model;
  return presentationAtLocal(localTime(media));
}

// Animations apply in the order they were added, so for the same key path the later one wins. Each
// gets the model's value as its base, not the result of those before it.
LayerValues Layer::presentationAtLocal(double local) const {
  LayerValues v = model;
  for (const auto &entry : animations) {
    const Animation &a = *entry.second;
    double since = local - a.begin;
    // An ended animation that stays shows its end, whatever rounding says.
    if (a.ended) since = std::max(since, a.activeDuration());
    std::optional<double> progress = a.progressAt(since);
    // Without progress at this time, the animation leaves the value alone.
    if (!progress) continue;
    applyValue(v, a.keyPath(), a.valueAt(*progress, readValue(model, a.keyPath())));
  }
  return v;
}

void Layer::setDrawsContent(bool draws) {
  drawsOwnContent = draws;
  if (draws) {
    setNeedsDisplay();
  } else {
    backing = nullptr;
    needsComposite();
  }
}

void Layer::setNeedsDisplay() { setNeedsDisplayInRect(model.bounds); }

// The rect is not used: the backing image is always redrawn whole.
void Layer::setNeedsDisplayInRect(const Rect &) {
  dirty = true;
  contentChanged();
}

void Layer::display(double scale) {
  PLAT_ASSERT_MAIN();
  // Cleared before drawing, so a setNeedsDisplay made from within drawInContext is not lost.
  dirty = false;
  contentChanged();
  Rect b = model.bounds;
  // Written as a negated comparison so that a NaN size fails it too.
  if (!drawsOwnContent || !(b.size.width > 0 && b.size.height > 0) || !b.origin.isFinite() ||
      !std::isfinite(b.size.width) || !std::isfinite(b.size.height)) {
    backing = nullptr;
    return;
  }
  // Without a usable scale, the last one asked for is taken, or the main screen's before the first
  // display.
  if (!(scale > 0)) scale = backingScale > 0 ? backingScale : Screen::main().backingScale();
  scale = std::max(scale, contentsScaleFactor);
  // Remembered before the limits below, so that a later, smaller layer is not held to a reduced
  // scale.
  backingScale = scale;
  double side = std::max(b.size.width, b.size.height) * scale;
  // Bounds of 10000 x 2000 at scale 2 would be 20000 pixels wide; the scale drops to 2 * 8192 /
  // 20000 = 0.8192, which makes the long side 8192.
  if (side > maxBackingSide) scale *= maxBackingSide / side;
  double pixels = b.size.width * scale * b.size.height * scale;
  // The square root is there because the scale acts on both sides: four times too many pixels
  // halve it.
  if (pixels > double(Image::maxPixels)) scale *= std::sqrt(double(Image::maxPixels) / pixels);
  auto ctx = BitmapContext::create(b.size, false, scale);
  if (!ctx) {
    backing = nullptr;
    return;
  }
  // Lets drawInContext work in bounds coordinates whatever the bounds origin is.
  ctx->translate(-b.origin.x, -b.origin.y);
  GraphicsContext::push(ctx);
  // No exception may leave here, or the pop below would be missed and this context would stay
  // current. What was drawn before a failure is kept as the backing image.
  try {
    drawInContext(*ctx);
  } catch (const std::exception &e) {
    log::error(describe(*this) + ": drawing failed: " + e.what());
  } catch (...) {
    log::error(describe(*this) + ": drawing failed");
  }
  GraphicsContext::pop();
  backing = ctx->makeImage();
}

// The locked reference keeps the delegate alive during the call; with no delegate, nothing is
// drawn.
void Layer::drawInContext(GraphicsContext &ctx) {
  if (auto d = weakDelegate.lock()) d->drawLayer(*this, ctx);
}

void Layer::drawOwnContent(GraphicsContext &, const LayerValues &, const DrawInfo &) {}

Rect Layer::drawnExtent(const LayerValues &values) const {
  Rect extent = values.bounds.standardized();
  // Contents placed by a gravity that does not resize may overhang the bounds.
  if (values.contents && gravity != ContentsGravity::Resize && gravity != ContentsGravity::ResizeAspect &&
      gravity != ContentsGravity::ResizeAspectFill) {
    Size s = values.contents->size();
    // Leaves room for the whole image on every side instead of working out the placement: a 300 x
    // 200 image over bounds {0, 0, 100, 100} gives {-300, -200, 700, 500}.
    double x0 = extent.minX() - s.width, y0 = extent.minY() - s.height;
    extent = {x0, y0, extent.width() + 2 * s.width, extent.height() + 2 * s.height};
  }
  return extent;
}

} // namespace plat
