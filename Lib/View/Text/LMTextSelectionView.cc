#include "Lib/View/Text/LMTextSelectionView.h"

#include "Lib/Model/Text/LMTextSelection.h"
#include "platform/layer/ShapeLayer.h"

std::shared_ptr<LMTextSelectionView> LMTextSelectionView::create(const std::shared_ptr<LMTextSelection> &selection,
                                                                 const std::shared_ptr<LMPlayer> &) {
  auto view = std::make_shared<LMTextSelectionView>(selection);
  if (selection) selection->setView(view);
  return view;
}

LMTextSelectionView::LMTextSelectionView(const std::shared_ptr<LMTextSelection> &selection)
    : UIView(selection ? selection->frame() : plat::Rect{}, plat::ShapeLayer::create()), selection_(selection) {
  setBackgroundColor(std::nullopt);
  const plat::Rect f = frame();
  if (selection && selection->path()) {
    path_.append(*selection->path());
    path_.transform(plat::AffineTransform::translation(-f.origin.x, -f.origin.y));
  }
  std::shared_ptr<plat::ShapeLayer> shape = slayer();
  shape->setPath(path_);
  // The colour rebuilt from its components: a grey one fills as its RGB.
  double r = 0, g = 0, b = 0, a = 0;
  if (selection) selection->color().getRGBA(&r, &g, &b, &a);
  shape->setFillColor(plat::Color::rgb(r, g, b, a));
  shape->setStrokeColor(std::nullopt);
}

std::shared_ptr<plat::ShapeLayer> LMTextSelectionView::slayer() const {
  return std::static_pointer_cast<plat::ShapeLayer>(layer());
}
