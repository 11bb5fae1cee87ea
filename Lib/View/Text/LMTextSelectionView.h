// One text selection (a search hit or a highlighted selection) drawn on its
// page view as a filled outline: the view is framed to the selection's
// frame (page view coordinates), its shape layer holds the selection's
// outline moved into the view's own coordinates, filled with the
// selection's colour. The selection is held weakly and learns which view
// draws it. The page view's highlight operations make and remove these
// views. A click inside the outline posts "TextSelectionViewOneTap" with a
// record of type 2 carrying the selection and a ready text-markup
// parameter; a click in the view but outside the outline is a page tap.
// Main thread only.
#pragma once

#include <memory>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Path.h"

class LMTextSelection;
class LMTouchCoordination;
class UIScrollView;
namespace plat {
class ShapeLayer;
}

class LMTextSelectionView : public UIView,
                            public LMView,
                            public LMViewProperties,
                            public LMViewMemory,
                            public LMViewClosing {
public:
  // initWithTextSelection:player: (the player is not kept); the selection's
  // view becomes the new view.
  static std::shared_ptr<LMTextSelectionView> create(const std::shared_ptr<LMTextSelection> &selection,
                                                     const std::shared_ptr<LMPlayer> &player);
  explicit LMTextSelectionView(const std::shared_ptr<LMTextSelection> &selection);

  std::shared_ptr<LMTextSelection> selection() const { return selection_.lock(); }
  // The outline in the view's coordinates.
  const plat::Path &path() const { return path_; }
  std::shared_ptr<plat::ShapeLayer> slayer() const;

  bool isInteraction() override { return false; }
  int isInPoint(plat::Point) const { return 0; }
  void clearMemory() override {}
  void close() override { removeFromSuperview(); }
  void createSubtitleViews() {}
  void redrawOnlyNeedObject() {}

  // The nearest scroll view above the superview; null without one.
  std::shared_ptr<UIScrollView> scrollView() const;
  // A tap on the selection at p (superview coordinates): the record posted
  // as "TextSelectionViewOneTap" and returned.
  std::shared_ptr<LMTouchCoordination> actionTouchUp(plat::Point p);

  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &, const plat::Event *) override {}
  void mouseDown(const plat::Event &event) override;
  void mouseDragged(const plat::Event &event) override;
  void mouseUp(const plat::Event &event) override;

private:
  // A record of the page view (the superview) for a tap at p.
  std::shared_ptr<LMTouchCoordination> tapRecord(plat::Point p);

  std::weak_ptr<LMTextSelection> selection_;
  plat::Path path_;
  plat::Point startPoint, lastPoint;
};
