// The drawing tool of the document player while markup is drawn: one
// drawing surface (LMMarkupTouchMakerView) over every page view in sight,
// all working from the same record, and the scroll view's touches routed to
// the surface of the page a touch sequence began on (a sequence that begins
// between pages reaches none, and one that moves onto another page stays
// with its own). finish commits what the surfaces still hold.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Lib/View/Annotation/LMMarkupTouchMakerView.h"
#include "Porter/Shimkit/UIResponder.h"

class LMAnnotation;
class LMMarkupAnnotationParam;
class LMPageView;
class LMScrollView;

class LMMarkupTouchMaker : public UIResponder,
                           public LMMarkupTouchMakerCallbacks,
                           public std::enable_shared_from_this<LMMarkupTouchMaker> {
public:
  // initWithPageViews:param: a surface over each page view, in order. Only
  // text markup, free text and stamps are made visible at once.
  static std::shared_ptr<LMMarkupTouchMaker> create(const std::vector<std::shared_ptr<LMPageView>> &pageViews,
                                                    const std::shared_ptr<LMMarkupAnnotationParam> &param);
  ~LMMarkupTouchMaker() override;

  // A surface for every page view that has none; surfaces of page views
  // that left the screen stay.
  void updatePageViews(const std::vector<std::shared_ptr<LMPageView>> &pageViews) override;
  // Every surface commits what it holds and leaves its page view; the
  // annotations so made, in the surfaces' order. The surfaces are dropped.
  std::vector<std::shared_ptr<LMAnnotation>> finish();

  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;

  std::shared_ptr<LMMarkupAnnotationParam> param() const { return param_; }
  // Null after finish.
  const std::shared_ptr<std::vector<std::shared_ptr<LMMarkupTouchMakerView>>> &makerViews() const {
    return makerViews_;
  }
  std::shared_ptr<LMMarkupTouchMakerView> focusMakerView() const { return focusMakerView_.lock(); }
  std::shared_ptr<LMScrollView> scrollView() const { return scrollView_.lock(); }

private:
  void addMakerView(const std::shared_ptr<LMPageView> &pageView);

  std::shared_ptr<LMMarkupAnnotationParam> param_;
  std::shared_ptr<std::vector<std::shared_ptr<LMMarkupTouchMakerView>>> makerViews_;
  std::weak_ptr<LMMarkupTouchMakerView> focusMakerView_;
  std::weak_ptr<LMScrollView> scrollView_;
};
