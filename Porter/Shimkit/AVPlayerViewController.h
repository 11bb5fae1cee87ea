// The controller that shows a media player in an AVideoPlayerView. Its view
// is made by loadView on first use of view(); until then setPlayer and
// setShowsPlaybackControls only keep their values, and loadView hands the
// new view the player but not the controls setting. The read-only answers
// are fixed: never ready for display, zero video bounds, no overlay view.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Porter/Shimkit/AVideoPlayerView.h"
#include "platform/graphics/Geometry.h"
#include "platform/view/ViewController.h"

namespace plat {
class MediaPlayer;
}

// Nothing is asked of it; it is kept for whoever reads it back.
class AVPlayerViewControllerDelegate {
public:
  virtual ~AVPlayerViewControllerDelegate() = default;
};

class AVPlayerViewController : public plat::ViewController {
public:
  static std::shared_ptr<AVPlayerViewController> create() { return std::make_shared<AVPlayerViewController>(); }

  // A new player view, which becomes the view and the player view, with the player.
  void loadView() override;
  void viewDidLoad() override { plat::ViewController::viewDidLoad(); }

  const std::shared_ptr<plat::MediaPlayer> &player() const { return held; }
  // Kept, and handed to the player view when there is one.
  virtual void setPlayer(std::shared_ptr<plat::MediaPlayer> player);
  // With a player view, also its full-screen toggle and controls style
  // (inline when shown, none when not).
  virtual bool showsPlaybackControls() const { return controls; }
  virtual void setShowsPlaybackControls(bool shows);
  // The player view's target and action; nothing before the view is loaded.
  void tapCloseAction(std::shared_ptr<void> target, std::string actionName, AVideoPlayerView::Action action);

  std::shared_ptr<AVideoPlayerView> playerView() const { return shownIn.lock(); }
  void setPlayerView(std::weak_ptr<AVideoPlayerView> view) { shownIn = std::move(view); }
  std::shared_ptr<AVPlayerViewControllerDelegate> delegate() const { return watcher.lock(); }
  void setDelegate(std::weak_ptr<AVPlayerViewControllerDelegate> d) { watcher = std::move(d); }
  // Kept only; the player view is not told.
  const std::string &videoGravity() const { return gravity; }
  void setVideoGravity(std::string g) { gravity = std::move(g); }
  bool allowsPictureInPicturePlayback() const { return pictureInPicture; }
  void setAllowsPictureInPicturePlayback(bool allows) { pictureInPicture = allows; }
  bool updatesNowPlayingInfoCenter() const { return nowPlaying; }
  void setUpdatesNowPlayingInfoCenter(bool updates) { nowPlaying = updates; }

  bool isReadyForDisplay() const { return false; }
  plat::Rect videoBounds() const { return {}; }
  std::shared_ptr<plat::View> contentOverlayView() const { return nullptr; }

private:
  bool controls = false;
  bool pictureInPicture = false;
  bool nowPlaying = false;
  std::shared_ptr<plat::MediaPlayer> held;
  std::string gravity;
  std::weak_ptr<AVPlayerViewControllerDelegate> watcher;
  std::weak_ptr<AVideoPlayerView> shownIn;
};
