// The behaviour of a link action on a tap or trigger: a go-to moves the
// document to its page, a URI goes to a registered player or else to the
// desktop opener (which passes http, https, mailto and file only), a named
// action of the system's own ("didaz_...") or any name that is not a page
// is posted to the document player as "DIDAZNamedAction", a page name
// ("NextPage" ...) moves to its page.
//
// What the document must not decide is left to the host: a launch or file
// attachment without a player opens nothing, and a go-to into another
// document never moves this one; the link goes to the host in the tap's
// touch record ("AnnotationTouchUp").
//
// With the page configuration's linkHighlightColor the link area is
// underlined, 1 / sourceZoom wide. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Porter/Shimkit/UIColor.h"
#include "platform/graphics/Path.h"

namespace plat {
class ShapeLayer;
}

class LMLinkDecorator : public LMDecorator {
public:
  LMLinkDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                  const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc);

  bool popupAble() override { return false; }
  void playWithTouchPoint(plat::Point p) override;
  void operation() override;
  void initialState() override {}
  void openState() override {}
  std::shared_ptr<LMLink> takeHostLink() override;

  // The underline; null without a highlight colour.
  std::shared_ptr<plat::ShapeLayer> layer() const { return layer_; }
  std::optional<UIColor> linkHighlightColor() const { return linkHighlightColor_; }
  const plat::Path &path() const { return path_; }

private:
  void buildUnderline();
  void goToPage(int pageNo);
  void playTarget(const std::shared_ptr<LMLink> &l);
  void named(const std::shared_ptr<LMLink> &l);

  std::shared_ptr<plat::ShapeLayer> layer_;
  std::optional<UIColor> linkHighlightColor_;
  plat::Path path_;
  std::shared_ptr<LMLink> hostLink_;
};
