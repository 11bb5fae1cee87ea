// The view of one annotation on a page view, as far as the page view needs
// it: made by the factory (initWithAnnotation:player:), told the page
// events, asked to load its image off the main thread and to display it.
// The behaviours behind these operations (decorators) plug in through the
// factory; the base view only stores its annotation and scale.
#pragma once

#include <functional>
#include <memory>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"

class LMAnnotation;
class LMScrollView;

class LMAnnotationView : public UIView,
                         public LMView,
                         public LMViewProperties,
                         public LMViewMemory,
                         public LMViewClosing {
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

  //----- selection (the view's behaviours keep it; the base view alone
  // keeps a flag)
  virtual bool isSelected() { return selected_; }
  virtual void select() { selected_ = true; }
  virtual void deselect() { selected_ = false; }
  // When selected: the per-document "DeselectedView" with this view (as a
  // plat::View) as object, which the page views answer.
  void postDeselect();

private:
  std::shared_ptr<LMAnnotation> annotation_;
  double scale_ = 1;
  bool selected_ = false;
};
