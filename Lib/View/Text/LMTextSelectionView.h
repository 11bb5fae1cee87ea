// One text selection (a search hit or a highlighted selection) drawn on its
// page view as a filled outline: the view is framed to the selection's
// frame (page view coordinates), its shape layer holds the selection's
// outline moved into the view's own coordinates, filled with the
// selection's colour. The selection is held weakly and learns which view
// draws it. The page view's highlight operations make and remove these
// views. Main thread only.
#pragma once

#include <memory>

#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Path.h"

class LMTextSelection;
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

private:
  std::weak_ptr<LMTextSelection> selection_;
  plat::Path path_;
};
