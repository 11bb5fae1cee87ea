// The protocol of a playback control bar. Optional operations answer "not
// handled" as in LMPlayback.h. Main thread.
#pragma once

#include <memory>

#include "Porter/Shimkit/UIView.h"

class LMPlayback;

class LMBasePlaybackView {
public:
  virtual ~LMBasePlaybackView() = default;

  // Start the auto-hide delay.
  virtual void hideAfter() = 0;
  virtual void gestureInit(const std::shared_ptr<UIView> &view) = 0;
  // Refresh from the playback object.
  virtual void updateState() = 0;
  // Build the bar's subviews in the rectangle.
  virtual void createSubview(const plat::Rect &rect) = 0;

  // The player controlled (weak).
  virtual std::shared_ptr<LMPlayback> playBack() const { return playBack_.lock(); }
  virtual void setPlayBack(const std::shared_ptr<LMPlayback> &p) { playBack_ = p; }
  // Hidden and shown instead of the bar when set (weak).
  virtual std::shared_ptr<UIView> containView() const { return containView_.lock(); }
  virtual void setContainView(const std::shared_ptr<UIView> &v) { containView_ = v; }
  virtual bool fullScreened() const { return fullScreened_; }
  virtual void setFullScreened(bool v) { fullScreened_ = v; }
  // The bar never hides itself.
  virtual bool noHideTimer() const { return noHideTimer_; }
  virtual void setNoHideTimer(bool v) { noHideTimer_ = v; }

  // Optional.
  virtual bool show() { return false; }

private:
  std::weak_ptr<LMPlayback> playBack_;
  std::weak_ptr<UIView> containView_;
  bool fullScreened_ = false;
  bool noHideTimer_ = false;
};
