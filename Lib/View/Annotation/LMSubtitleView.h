// The view of one subtitle of an audio annotation: a transparent view over
// the subtitle's region, inside its annotation view. It gives the caption a
// place of its own in the object presenter: it is selected and
// highlighted, answers play, pause, resume and stop by driving its
// annotation, carries the now-playing box while the audio reads it, and
// reports a tap like an annotation's ("AnnotationTouchUp"). It draws
// nothing but its highlight.
//
// The highlight is made once a position is known: asked before layout, it
// waits (a retry every 50 ms) and is completed then; retries end when the
// view closes or leaves. A region without size gets no now-playing box.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIView.h"

class LMAnnotation;
class LMAnnotationDecorator;
class LMAnnotationView;
class LMPageConfig;
class LMPageView;
class LMScrollView;
class LMSubtitle;
class LMTouchCoordination;

namespace plat {
class ShapeLayer;
}

class LMSubtitleView : public UIView,
                       public LMView,
                       public LMTreeItemView,
                       public LMViewProperties,
                       public LMViewPaged,
                       public LMViewPresenter,
                       public LMViewClosing {
public:
  // initWithSubtitle:player:decorator:superview: the view joins the
  // superview (the annotation view) over the subtitle's region.
  static std::shared_ptr<LMSubtitleView> create(const std::shared_ptr<LMSubtitle> &subtitle,
                                                const std::shared_ptr<LMPlayer> &player,
                                                const std::shared_ptr<LMAnnotationDecorator> &decorator,
                                                const std::shared_ptr<LMAnnotationView> &superview);
  LMSubtitleView();
  ~LMSubtitleView() override;

  std::shared_ptr<LMSubtitle> subtitle() const { return subtitle_.lock(); }
  std::shared_ptr<LMAnnotationDecorator> decorator() const { return decorator_.lock(); }
  std::shared_ptr<LMAnnotation> annotation() const;
  std::shared_ptr<LMAnnotationView> annotationView() const;
  LMPageView *pageView() const;
  std::shared_ptr<LMScrollView> scrollView() const;

  bool isInteraction() override;
  bool isShowInDisplayBounds();
  int pageNo() override;
  void close() override;

  //----- highlight
  void preSelectObject() override { preSelectObject("O"); }
  void preSelectObject(const std::string &mode);
  void highlight();
  bool isHighlighting() const { return highlightLayer_ != nullptr; }
  void dehighlight() override;
  void drawHighlightLayer();
  const std::optional<std::string> &highlightMode() const { return highlightMode_; }
  std::shared_ptr<plat::ShapeLayer> highlightLayer() const { return highlightLayer_; }
  std::shared_ptr<UIView> highlightView() const { return highlightView_; }
  bool highlightRetryPending() const { return highlightRetry_ != nullptr; }
  void needDispalyPresenter() override { preSelectObject("O"); }

  //----- presenter
  void preSelectObjectClear() override { dehighlight(); }
  void preSelectObjectParentClear();
  void presenterSelect(const std::shared_ptr<LMView> &view) override;
  bool presenterStop() override;
  bool presenterPause() override;
  bool presenterResume() override;
  bool presenterPlay() override;
  bool presenterGroupPlay() override { return false; }
  bool isPresenterGroup() override { return true; }
  bool isPresenterPlaying() override;
  bool isPresenterPause() override;
  bool presenterEscape() override { return false; }
  bool presenterIsIn() override { return false; }
  bool isLastPresenterObject();
  bool isFirstPresenterObject();
  bool zoomToFit(bool animated);
  bool canPresenterFocusIn() override { return false; }
  bool presenterFocusIn() override;
  bool presenterFocusOut() override;
  bool presenterFocusStepOut() override;
  int presenterDepth();
  bool presenterMove(bool) { return false; }
  bool presenterNextGroup() override;
  bool presenterPrevGroup() override;
  void unmaskObject() override;
  std::shared_ptr<LMView> preSelectView();

  //----- taps
  std::shared_ptr<LMTouchCoordination> actionTouchUp(plat::Point p, std::int64_t gestureType = 0);
  std::shared_ptr<LMTouchCoordination> postTouchUp(plat::Point p, std::int64_t gestureType = 0);

  //----- the now-playing box
  void playSelectBox();
  void playSelectBoxClear();
  std::shared_ptr<plat::ShapeLayer> playSelectLayer() const { return playSelectLayer_; }
  std::shared_ptr<UIView> playSelectView() const { return playSelectView_; }
  bool playBoxRetryPending() const { return playBoxRetry_ != nullptr; }

private:
  std::shared_ptr<LMSubtitleView> self();
  std::shared_ptr<LMPageConfig> config() const;
  bool autoAudioOn() const;
  double presenterScale() const;
  plat::ImageRef picture(bool inverted) const;
  bool groupStep(bool forward);

  std::weak_ptr<LMSubtitle> subtitle_;
  std::weak_ptr<LMAnnotationDecorator> decorator_;
  std::optional<std::string> highlightMode_;
  std::shared_ptr<plat::ShapeLayer> highlightLayer_;
  std::shared_ptr<UIView> highlightView_;
  std::optional<std::optional<UIColor>> backgroundColorBackup_;
  std::shared_ptr<plat::ShapeLayer> playSelectLayer_;
  std::shared_ptr<UIView> playSelectView_;
  // The pending retries' tokens (one each); dropping one ends it.
  std::shared_ptr<int> highlightRetry_, playBoxRetry_;
};
