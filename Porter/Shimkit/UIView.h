// The touch toolkit's view on a platform view: flipped (every platform view
// is), owning one layer whose delegate it is and whose contents gravity is
// resize-aspect, with its geometry family on that layer (UILayerGeometry),
// the toolkit's tag, interaction flags, content mode, background colour,
// block animations and layout hook. A subclass that needs a layer of its own
// kind (a shape layer for the trackers) passes one to the constructor.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UILayerGeometry.h"
#include "Porter/Shimkit/UIResponder.h"
#include "platform/view/View.h"

class UIView : public UILayerGeometry<plat::View>, public UIResponder {
public:
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;

  // new: a zero frame.
  static std::shared_ptr<UIView> create(const plat::Rect &frame = {}) { return std::make_shared<UIView>(frame); }
  // layer: one of the subclass's own kind; a plain layer when null.
  explicit UIView(const plat::Rect &frame = {}, std::shared_ptr<plat::Layer> layer = nullptr);

  bool isFlipped() const { return true; }

  long tag() const { return plat::View::tag(); }
  virtual void setTag(long t) { plat::View::setTag(t); }
  // Stored only, for subclasses to read.
  bool isUserInteractionEnabled() const { return userInteraction; }
  void setUserInteractionEnabled(bool enabled) { userInteraction = enabled; }
  bool isExclusiveTouch() const { return exclusive; }
  void setExclusiveTouch(bool e) { exclusive = e; }
  long contentMode() const { return mode; }
  void setContentMode(long m) { mode = m; }

  // The colour last set (nothing before any); the layer shows it.
  const std::optional<UIColor> &backgroundColor() const { return background; }
  void setBackgroundColor(std::optional<UIColor> color);

  // Moves the anchor point without moving the layer: the position shifts by
  // the change of the anchor's offset in the bounds. Not finite: refused.
  void setAnchorPoint(plat::Point anchor);

  // The hook subclasses override; a scroll view calls it.
  virtual void layoutSubviews() {}
  bool wantsDefaultClipping() const { return clipsToBounds(); }
  // The size unchanged; subclasses that know better answer their own.
  virtual plat::Size sizeThatFits(plat::Size size) const { return size; }

  // Runs the animations in one animation group of the duration; the
  // completion gets true when the group ends.
  static void animateWithDuration(double duration, Animations animations, Completion completion = {});
  // The same, delay seconds from now on the main queue (a later turn even for
  // 0); the options are not used.
  static void animateWithDuration(double duration, double delay, unsigned long options, Animations animations,
                                  Completion completion = {});

private:
  bool userInteraction = false;
  bool exclusive = false;
  long mode = 0;
  std::optional<UIColor> background;
};
