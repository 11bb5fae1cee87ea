// The view of one annotation on a page view, as far as the page view needs
// it: made by the factory (initWithAnnotation:player:), told the page
// events, asked to load its image off the main thread and to display it.
// The behaviours behind these operations (decorators) plug in through the
// factory; the base view only stores its annotation and scale, and answers
// none of the presenter's steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMAnnotation;
class LMScrollView;
class LMTouchCoordination;

class LMAnnotationView : public UIView,
                         public LMView,
                         public LMViewProperties,
                         public LMViewMemory,
                         public LMViewClosing,
                         public LMViewPresenter {
public:
  using Maker = std::function<std::shared_ptr<LMAnnotationView>(const std::shared_ptr<LMAnnotation> &,
                                                                const std::shared_ptr<LMPlayer> &)>;

  // initWithAnnotation:player: through the installed maker (a plain view
  // when none is). A maker may throw; the caller handles it.
  static std::shared_ptr<LMAnnotationView> create(const std::shared_ptr<LMAnnotation> &annotation,
                                                  const std::shared_ptr<LMPlayer> &player);
  // The maker for every later create; an empty one restores the plain view.
  static void setMaker(Maker maker);

  explicit LMAnnotationView(const std::shared_ptr<LMAnnotation> &annotation);

  std::shared_ptr<LMAnnotation> annotation() const { return annotation_; }
  bool isInteraction() override { return false; }
  double scale() const { return scale_; }
  virtual void setScale(double s) { scale_ = s; }

  // Background thread: makes the appearance image.
  virtual void loadImage() {}
  // Main thread: shows the loaded image.
  virtual void display() { setNeedsDisplay(); }
  virtual void redraw() {}
  virtual void scrollViewDidZoom(LMScrollView *) {}
  virtual void actionPageVisible(const plat::Rect &) {}
  virtual void actionPageInVisible(const plat::Rect &) {}
  virtual void actionPageOpen() {}
  virtual void actionPageClose() {}
  virtual void initialState() {}
  virtual void openState() {}
  virtual void initialStateTap() {}
  virtual void openStateTap() {}
  virtual void initialStateQuiz() {}
  virtual void openStateQuiz() {}
  void clearMemory() override {}
  void close() override { removeFromSuperview(); }

  //----- presenter: the behaviours answer the steps; the plain view
  // answers none of them
  void preSelectObject() override {}
  void preSelectObjectClear() override {}
  void unmaskObject() override {}
  bool presenterPlay() override { return false; }

  //----- selection (the view's behaviours keep it; the base view alone
  // keeps a flag)
  virtual bool isSelected() { return selected_; }
  virtual void select() { selected_ = true; }
  virtual void deselect() { selected_ = false; }
  // When selected: the per-document "DeselectedView" with this view (as a
  // plat::View) as object, which the page views answer.
  void postDeselect();

  //----- touches, as the page view and the scroll view ask them; the
  // behaviours answer them, the plain view takes no touch.
  // 0 when the point (page view coordinates) misses the annotation's shape,
  // else non-zero (a markup annotation's hit stroke + 1).
  virtual int isInPoint(plat::Point p) { return isInPointHitSize(p, 0); }
  virtual int isInPointHitSize(plat::Point, double) { return 0; }
  virtual bool dragAble() { return false; }
  // Runs the annotation's "U" actions at the point, then postTouchUp.
  virtual std::shared_ptr<LMTouchCoordination> actionTouchUp(plat::Point p, std::int64_t gestureType = 0) {
    return postTouchUp(p, gestureType);
  }
  // Reports without acting: a record of type 1 posted as the per-document
  // "AnnotationTouchUp" and answered.
  virtual std::shared_ptr<LMTouchCoordination> postTouchUp(plat::Point p, std::int64_t gestureType = 0);
  // Plays the link behaviours of the events (null: the activation event).
  virtual void play(const std::vector<std::string> *events) { (void)events; }
  virtual void playWithTouchPoint(const std::vector<std::string> *events, plat::Point p) {
    (void)p;
    play(events);
  }
  virtual void exTouchesBegan(const UITouchSet &, const plat::Event *) {}
  virtual void exTouchesMoved(const UITouchSet &, const plat::Event *) {}
  virtual void exTouchesEnded(const UITouchSet &, const plat::Event *) {}
  virtual void exTouchesCanceled(const UITouchSet &, const plat::Event *) {}

private:
  std::shared_ptr<LMAnnotation> annotation_;
  double scale_ = 1;
  bool selected_ = false;
};
