// Shows the frames of a frame animation one after another: each frame stays
// for its delay divided by the rate, then the next comes in with the
// transition it names (a cut, a cross-fade, or blinds of eight strips down
// or right), and after the last pass the delegate hears of the end. Two image
// layers take turns showing the current frame; a blinds step lays strips cut
// from a snapshot of the old frame over the new one and shrinks them.
//
// Each play or resume starts a new cycle; a step of an older cycle that is
// still scheduled only lowers the document's loading counter, so a pause
// and a resume never leave two cycles running. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIImageView.h"
#include "Porter/Shimkit/UIView.h"

class LMFrameAnimationDocument;

class LMAnimationViewDelegate {
public:
  virtual ~LMAnimationViewDelegate() = default;
  // The last pass has ended by itself.
  virtual void animaitonDidFinished() = 0;
};

class LMAnimationView : public UIView, public LMView, public LMViewProperties {
public:
  // The transitions a frame names.
  static constexpr std::uint64_t transitionCut = 0;
  static constexpr std::uint64_t transitionBlindsDown = 5;
  static constexpr std::uint64_t transitionBlindsRight = 6;
  static constexpr std::uint64_t transitionCrossFade = 44;
  // The animated transitions last this long.
  static constexpr double transitionDuration = 0.3;
  // The pause between the end of a transition and the next step.
  static constexpr double stepGap = 0.01;
  static constexpr int stripCount = 8;

  // initWithDocument: paused, rate 1.
  static std::shared_ptr<LMAnimationView> initWithDocument(const std::shared_ptr<LMFrameAnimationDocument> &doc);
  explicit LMAnimationView(const plat::Rect &frame = {});
  ~LMAnimationView() override;

  // Both layers follow the view's size.
  void setFrame(const plat::Rect &frame) override;

  void play();
  void resume();
  void pause();
  void stop();
  void rate(double r);
  bool isPlaying() const { return !paused; }
  bool isPause() const { return paused; }
  bool isInteraction() override { return false; }
  void createSubtitleViews() {}
  void redrawOnlyNeedObject() {}

  // The page of the current frame, and its picture for the view's bounds.
  std::shared_ptr<class LMPage> currentFrame() const;
  plat::ImageRef currentImage() const;
  // Advances one frame; after the last pass tells the delegate (or stops).
  void nextFrame();
  // One step of the cycle with old as the layer showing the current frame.
  void updateAnimationBeforeView(const std::shared_ptr<UIImageView> &old);

  // The view's layer model drawn into an image of its bounds at the
  // screen's scale.
  static plat::ImageRef imageForView(UIView &view);
  // The pixels inside rect (in pixels) as an image of the scale; null when
  // the rectangle holds no pixel of the image.
  static plat::ImageRef imageCropRectScale(const plat::ImageRef &image, const plat::Rect &rect, double scale);
  // An image view clipping to its bounds with the image placed by mode (6
  // bottom, 8 right, otherwise aspect fit).
  static std::shared_ptr<UIImageView> imageViewForEffect(const plat::Rect &frame, const plat::ImageRef &image,
                                                         long contentMode);

  // The frame (1-based) of the upper layer that is not transparent; 0 when
  // neither shows one.
  int shownFrame() const;

  std::shared_ptr<LMFrameAnimationDocument> doc() const { return doc_.lock(); }
  const std::shared_ptr<UIImageView> &firstView() const { return first; }
  const std::shared_ptr<UIImageView> &secondView() const { return second; }
  int currentIndex() const { return index; }
  double currentRate() const { return speed; }
  std::int64_t currentRepeatCount() const { return repeatsLeft; }
  std::shared_ptr<LMAnimationViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnimationViewDelegate> &d) { delegate_ = d; }
  // The strips of the running blinds step (empty outside one).
  const std::vector<std::shared_ptr<UIImageView>> &strips() const { return effectStrips; }

private:
  std::shared_ptr<LMAnimationView> self();
  void setLayerFrame(UIImageView &layerView);
  void setUpTransition(std::uint64_t transition, UIImageView &old, UIImageView &next);
  void runTransition(std::uint64_t transition, std::uint64_t cycle, const std::shared_ptr<UIImageView> &old,
                     const std::shared_ptr<UIImageView> &next);

  std::weak_ptr<LMFrameAnimationDocument> doc_;
  std::shared_ptr<UIImageView> first, second;
  // The frame index each layer holds (-1: none).
  int firstHolds = -1, secondHolds = -1;
  int index = 0;
  bool paused = true;
  double speed = 1.0;
  std::int64_t repeatsLeft = 0;
  std::uint64_t cycle = 0;
  std::weak_ptr<LMAnimationViewDelegate> delegate_;
  std::vector<std::shared_ptr<UIImageView>> effectStrips;
  mutable bool toldMissing = false;
};
