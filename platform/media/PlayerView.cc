/*
 * Shows a player's picture as the contents of the view's layer. setPlayer detaches the old player
 * and gives the new one a fresh output, whose callback puts each frame on the layer; the view
 * keeps no frame itself, so currentFrame reads the layer.
 */
#include "platform/media/PlayerView.h"

#include "platform/base/MainLoop.h"
#include "platform/graphics/Color.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoOutput.h"

namespace plat {

PlayerView::PlayerView(const Rect &frame) : View(frame) {
  layer()->setBackgroundColor(Color::black());
  layer()->setContentsGravity(ContentsGravity::ResizeAspect);
}

PlayerView::~PlayerView() {
  if (shown && output) shown->removeOutput(output.get());
}

void PlayerView::setPlayer(std::shared_ptr<MediaPlayer> player) {
  PLAT_ASSERT_MAIN();
  if (shown && output) shown->removeOutput(output.get());
  shown = std::move(player);
  output = VideoOutput::create();
  // What the player shows already, which a paused player sends no more.
  layer()->setContents(shown ? shown->latestFrame() : nullptr);
  if (!shown) return;
  // Held weakly, so the callback neither keeps the layer alive nor needs the view.
  std::weak_ptr<Layer> target = layer();
  output->onFrame = [target](const ImageRef &frame, double) {
    if (auto l = target.lock()) l->setContents(frame);
  };
  shown->addOutput(output);
}

ImageRef PlayerView::currentFrame() const { return layer()->contents(); }

} // namespace plat
