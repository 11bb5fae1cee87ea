// The bookmarks panel's colour well: a filled circle in a grey ring. Before
// it takes the shared colour panel it clears what another user (the ink
// tool's accessory, a target) left there and hides the alpha control: a
// bookmark's colour is opaque. Its observer hears of every colour change.
#pragma once

#include <functional>
#include <memory>

#include "platform/app/ColorPanel.h"

class DIDAZColorWell : public plat::ColorWell {
public:
  static std::shared_ptr<DIDAZColorWell> create(const plat::Rect &frame = {});
  explicit DIDAZColorWell(const plat::Rect &frame = {}) : plat::ColorWell(frame) {}

  // The observer of the "color" key: called after each change while it lives.
  void setObjserver(std::weak_ptr<void> observer, std::function<void(DIDAZColorWell &)> changed);

  void activate(bool exclusive) override;
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;

private:
  std::weak_ptr<void> objserver;
};
