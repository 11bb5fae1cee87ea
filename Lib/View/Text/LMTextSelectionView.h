// One text selection (a search hit or a highlighted selection) drawn on its
// page view as a filled outline: the view is framed to the selection's
// frame (page view coordinates), its shape layer holds the selection's
// outline moved into the view's own coordinates, filled with the
// selection's colour. The selection is held weakly and learns which view
// draws it. A tap inside the outline reports the selection, one outside it
// a tap on the page. The page view's highlight operations make and remove these
// views. Main thread only.
#pragma once

#include <cstdint>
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

class LMTextSelectionView : public LMMouseTouches<UIView>,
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

  // The nearest scroll view above the view.
  std::shared_ptr<UIScrollView> scrollView() const;
  // A tap on the selection at the point (page view coordinates): a record
  // of type 2 with the selection and a completed markup parameter whose
  // contents are the searched words, posted as the per-document
  // "TextSelectionViewOneTap" and answered.
  std::shared_ptr<LMTouchCoordination> actionTouchUp(plat::Point p);
  // A click ends the presenter's object; a release within the tap distance
  // inside the outline is a tap on the selection (while annotations are
  // inserted a text tap on the page), outside it a tap on the page.
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &, const plat::Event *) override {}

private:
  std::shared_ptr<LMTouchCoordination> pageRecord(plat::Point p, std::int64_t type);
  std::weak_ptr<LMTextSelection> selection_;
  plat::Path path_;
  plat::Point startPoint_, lastPoint_;
};
