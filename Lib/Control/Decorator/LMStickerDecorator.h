// The behaviour of a sticker: a picture the reader drags onto target areas
// of its page, freely or along a drawn path, and that may animate (a
// two-point motion, a motion along the path, or a frame animation played by
// a media player). Source areas, target areas and paths come from the drag
// map (LMStickerDragMap) by the identifiers the sticker names.
//
// A press waits 0.5 s before it becomes a drag (a tap plays the sticker
// instead); a move of more than 3 points starts the drag at once. Every drag
// ends with "SelectionEnd", also a cancelled one (as a missed drop), so the
// scroll view gets zoom and scrolling back and the sticker its scale.
//
// The drawn path is the sticker's paths smoothed (quadratic pieces through
// the midpoints) and flattened to a polyline; motions are cubic keyframe
// animations on the view's layer whose end runs the stored completion.
// Main thread only.
#pragma once

#include <any>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Lib/Model/Annotation/LMSticker.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/Path.h"
#include "platform/layer/Animation.h"
#include "platform/view/Event.h"

class LMPage;
class UIView;
namespace plat {
class Layer;
class ShapeLayer;
} // namespace plat

class LMStickerDecorator : public LMDecorator, public plat::AnimationDelegate {
public:
  using Points = std::vector<plat::Point>;
  using Areas = LMSticker::AnnotationList;
  using Completion = std::function<void(bool finished)>;
  // The key of a motion's completion callback (std::function<void()>) on its animation.
  static constexpr const char *completionKey = "kCATransactionCompletionBlock";
  // The moves a drag counts as a tap, and the wait before a press drags.
  static constexpr double dragStartDistance = 3.0;
  static constexpr double dragStartDelay = 0.5;
  // Positions one motion along a path may have: framesNum comes from the file.
  static constexpr int maxFrames = 100000;
  // The capacity of a target area whose places are all taken (a positive
  // capacity counts down to it); it refuses further drops.
  static constexpr int usedUpCapacity = -2147483647 - 1;

  LMStickerDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                     const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc);
  ~LMStickerDecorator() override;

  //----- the drag map's areas of a page ("area" or "path"); stickers are left out
  static Areas areasOf(const std::shared_ptr<LMPage> &page, const std::string &identifier, const std::string &type);

  //----- play controls
  bool popupAble() override { return false; }
  void popup() override {}
  bool isPlaying() override;
  void forcePlay() override;
  void playWithTouchPoint(plat::Point p) override;
  void pause() override;
  void stop() override;
  void finish() override;
  void resume() override;
  void operation() override;
  void operationWithTouchPoint(plat::Point p) override;
  bool dragAble() override;

  //----- page states
  void initialState() override;
  void openState() override;
  void resetView();

  //----- anchor geometry (page-view coordinates)
  plat::Point anchorPoint() const;
  void setCenter(plat::Point p);
  plat::Point getCenter() const;

  //----- hit testing and touches
  void initialHitMaxDistance();
  int isInPoint(plat::Point p) override;
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;

  //----- drag steps and drops
  void dragReset();
  void dragPause();
  void dragStart();
  void dragEnd();
  // The source's size placed on the target by the alignment.
  plat::Rect sourceRectTargetRectAlign(plat::Rect source, plat::Rect target, const std::string &align);
  static std::shared_ptr<LMAnnotation> getInAnnotationTargetRect(const Areas &areas, plat::Rect rect);
  void setTargetFrame(const std::shared_ptr<LMAnnotation> &area, Completion completion) {
    setTargetFrameAnimated(area, true, std::move(completion));
  }
  void setTargetFrameAnimated(const std::shared_ptr<LMAnnotation> &area, bool animated, Completion completion);
  void playAndNextTarget(const std::shared_ptr<LMAnnotation> &area);
  Areas getNextTarget(const Areas &targets);
  void updateNextTarget(const Areas &targets);
  // The first area that takes a drop at the point: a capacity of 0 or less
  // takes any number, a positive one counts down and refuses once used up.
  std::shared_ptr<LMAnnotation> acceptingTarget(plat::Point dropPoint);

  //----- drag path and motions
  void dragPathsToAnimationPathPoints();
  void setDragPath(const Points &points);
  void createPathLayer();
  void removePathLayer();
  double pageBorderWidth() const;
  void updateAnimationPath();
  int repeatCount();
  bool addStickerAnimation();
  std::map<std::string, std::shared_ptr<plat::KeyframeAnimation>> dragPathAnimation(double duration);
  std::map<std::string, std::shared_ptr<plat::KeyframeAnimation>>
  dragPathAnimationRepeatCountOneWay(double duration, int repeatCount, bool oneWay);
  bool addDragPathAnimation();
  void targetAnimation(const std::shared_ptr<LMAnnotation> &area);
  void animationDidStop(plat::Animation &animation, bool finished) override;

  //----- presenter
  bool presenterNext();
  bool presenterPrev();
  bool presenterPlay();
  bool presenterEscape() override;
  bool presenterStop() { return presenterEscape(); }
  bool presenterPause();
  bool presenterResume();
  bool isPresenterPlaying() { return isPlaying(); }
  bool isPresenterPause() { return LMDecorator::isPause(); }
  // The scroll view's presenter zooming; the focus moves are the current
  // candidate's: in only while not zoomed, out and step out only while zoomed.
  bool isPresenterFocusIn();
  bool presenterFocusIn();
  bool presenterFocusOut();
  bool presenterFocusStepOut();

  //----- frame animation (isAnimation 2)
  void createPlayer();
  void framePlay();
  void playDidFinished(const std::shared_ptr<void> &object);

  //----- properties
  std::shared_ptr<LMSticker> sticker() const { return sticker_.lock(); }
  bool initializing() const { return initializing_; }
  bool initialized() const { return initialized_; }
  bool finishAnimating() const { return finishAnimating_; }
  bool touchesBeganFlag() const { return touchesBegan_; }
  bool noTouch() const { return noTouch_; }
  bool dragPending() const { return beginTask_.has_value(); }
  double hitMaxDistance() const { return hitMaxDistance_; }
  double processMaxDistance() const { return processMaxDistance_; }
  const plat::Path &smoothedPath() const { return smoothedPath_; }
  const plat::Path &path() const { return path_; }
  const Points &flatPoints() const { return flatPoints_; }
  double flatPointsLength() const { return flatPointsLength_; }
  const Points &animationPathPoints() const { return animationPathPoints_; }
  const Points &dragPathPoints() const { return dragPathPoints_; }
  const std::vector<double> &angles() const { return angles_; }
  const std::vector<double> &scales() const { return scales_; }
  const std::vector<double> &alphas() const { return alphas_; }
  double totalAnimationTime() const { return totalAnimationTime_; }
  plat::Point oldPoint() const { return oldPoint_; }
  plat::Point startPoint() const { return startPoint_; }
  double oldProcessPercent() const { return oldProcessPercent_; }
  bool finished() const { return finished_; }
  std::shared_ptr<plat::ShapeLayer> pathLayer() const { return pathLayer_; }
  std::shared_ptr<UIView> pathView() const { return pathView_; }
  std::shared_ptr<LMAnnotationView> currentObjectView() const { return currentObjectView_.lock(); }
  const Areas &precenterTargets() const { return precenterTargets_; }

protected:
  void didInit() override;

private:
  std::shared_ptr<LMAnnotation> onOwnPage(int refNo) const;
  void playRef(int refNo);
  std::shared_ptr<plat::Layer> viewLayer() const;
  plat::Point touchPoint(const UITouchSet &touches) const;
  void passOn(const UITouchSet &touches, const plat::Event *event, int phase);
  void runDelayedBegin();
  void cancelDelayedBegin();
  void touchesBeganNow(const UITouchSet &touches, const plat::Event *event);
  // Reads the areas and paths the sticker names again; YES when the first
  // path changed.
  bool lookUpAreas();
  void takePathFromPaths();
  void stopPlay();
  void afterTargetMove(const std::shared_ptr<LMAnnotation> &area);
  void chooseFirstTarget();
  std::shared_ptr<plat::AnimationDelegate> asDelegate();
  void attachCompletion(plat::Animation &animation, std::function<void()> completion);
  bool presenterMoveBy(bool forward);
  std::shared_ptr<LMAnnotationView> scrollPageViewAreas(Areas &out);

  double processMaxDistance_ = 0;
  double hitMaxDistance_ = 0;
  bool noTouch_ = false;
  bool touchesBegan_ = false;

  bool initializing_ = false;
  bool initialized_ = false;
  bool finishAnimating_ = false;
  bool anchorPointFixed_ = false;
  Points dragPathPoints_;
  plat::Path smoothedPath_;
  plat::Path path_;
  std::shared_ptr<plat::ShapeLayer> pathLayer_;
  std::shared_ptr<UIView> pathView_;
  Points flatPoints_;
  double flatPointsLength_ = 0;
  // flatDistances_[i]: the length of the path up to flatPoints_[i].
  std::vector<double> flatDistances_;
  // The segment (ending at that index) the drag last reached on the path.
  std::size_t flatReached_ = 1;
  // The foot of a point on the path near where the drag has got to: its
  // segment and its share of the path's length.
  struct PathFoot {
    plat::Point at;
    std::size_t segment;
    double share;
  };
  std::optional<PathFoot> pathFootNearReached(plat::Point p) const;
  std::vector<double> angles_, scales_, alphas_;
  Points animationPathPoints_;
  double animationProgress_ = 0;
  double totalAnimationTime_ = 0;
  double animationStartTime_ = 0;
  plat::Point startPoint_;
  plat::Point oldPoint_;
  double oldProcessPercent_ = 0;
  plat::Point startingCenter_;
  std::optional<plat::Event> touchesBeganEvent_;
  std::optional<plat::MainLoop::TaskId> beginTask_;
  plat::Rect originalBounds_;
  bool finished_ = false;
  std::weak_ptr<LMSticker> sticker_;
  std::weak_ptr<LMAnnotationView> currentObjectView_;
  Areas precenterTargets_;

  std::weak_ptr<plat::Layer> observedLayer_;
  std::uint64_t anchorObserver_ = 0;
  std::any playFinishedObservation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
