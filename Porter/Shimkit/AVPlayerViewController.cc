/*
 * Creates the player view on loading and passes it the player, the controls setting and the close
 * action, through a weak reference that may be empty.
 */
#include "Porter/Shimkit/AVPlayerViewController.h"

#include "platform/media/MediaPlayer.h"

void AVPlayerViewController::loadView() {
  auto view = AVideoPlayerView::create();
  setView(view);
  // shownIn is weak and does not keep the view alive by itself.
  shownIn = view;
  view->setPlayer(held);
}

void AVPlayerViewController::setPlayer(std::shared_ptr<plat::MediaPlayer> player) {
  held = std::move(player);
  if (std::shared_ptr<AVideoPlayerView> view = playerView()) view->setPlayer(held);
}

void AVPlayerViewController::setShowsPlaybackControls(bool shows) {
  controls = shows;
  std::shared_ptr<AVideoPlayerView> view = playerView();
  // The setting was stored above, so showsPlaybackControls() still reports it without a view.
  if (!view) return;
  view->setShowsFullScreenToggleButton(shows);
  view->setControlsStyle(shows ? AVideoPlayerView::controlsStyleInline : AVideoPlayerView::controlsStyleNone);
}

void AVPlayerViewController::tapCloseAction(std::shared_ptr<void> target, std::string actionName,
                                            AVideoPlayerView::Action action) {
  std::shared_ptr<AVideoPlayerView> view = playerView();
  if (!view) return;
  view->setTarget(std::move(target));
  view->setAction(std::move(actionName), std::move(action));
}
