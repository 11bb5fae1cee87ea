// The thin bar (44 points high, the main screen's width) that goes with an
// in-place text editor: it knows the previous and next text field of the
// page and moves editing there; done ends editing. It makes no controls of
// its own: whoever shows prev, next and done controls wires them to
// initPrev/initNext and prev/next/done (the form editor sends Tab,
// Shift+Tab and Return). Main thread only.
#pragma once

#include <memory>

#include "Porter/Shimkit/UIView.h"

class LMAnnotationView;
namespace plat {
class Control;
}

class LMInputControlView : public UIView {
public:
  static constexpr double barHeight = 44.0;

  // initWithActiveView:inputView: the bar of the editor of the active view;
  // an editor (UITextField or UITextView) keeps it as its accessory view.
  static std::shared_ptr<LMInputControlView> initWithActiveView(const std::shared_ptr<LMAnnotationView> &activeView,
                                                                const std::shared_ptr<plat::View> &inputView);
  using UIView::UIView;

  // Find the previous (next) text field of the page and enable the control
  // exactly when there is one; the control may be null.
  void initPrev(plat::Control *control);
  void initNext(plat::Control *control);
  // A hook; does nothing.
  virtual void endEditing() {}
  void prev();
  void next();
  void done();
  bool isInteraction() const { return false; }
  void createSubtitleViews() {}
  void redrawOnlyNeedObject() {}

  std::shared_ptr<LMAnnotationView> prevView() const { return prevView_.lock(); }
  std::shared_ptr<LMAnnotationView> nextView() const { return nextView_.lock(); }
  std::shared_ptr<LMAnnotationView> activeView() const { return activeView_.lock(); }
  std::shared_ptr<plat::View> inputView() const { return inputView_.lock(); }

private:
  // The first text-input-able annotation after the active one, walking the
  // page's list backwards or forwards; no wrapping.
  std::shared_ptr<LMAnnotationView> neighbour(bool backwards) const;

  std::weak_ptr<LMAnnotationView> prevView_, nextView_, activeView_;
  std::weak_ptr<plat::View> inputView_;
};
