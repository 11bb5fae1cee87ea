// What a host may take over of audio and video playback, the record a
// player hands it, the façade's pieces a player reaches (its root view, the
// controller owning the fixed floating bar), and the routine that moves that
// bar to the last inline or hidden medium loaded. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Porter/Shimkit/UIView.h"

class LMAnnotation;
class LMAnnotationView;
class LMBasePlaybackView;
class LMDocument;
class LMLink;
class LMPageConfig;
class LMPlayback;
class LMPlayer;
class LMPlaybackController;
class LMTouchCoordination;
class lumPDFPlayer;

// What a player hands the host when it asks for a controller.
struct LMPlaybackControlParam {
  std::string path;
  std::string data; // the bytes loaded from memory (audio only)
  std::weak_ptr<LMAnnotation> annotation;
  std::weak_ptr<LMLink> link;
  std::shared_ptr<LMTouchCoordination> coord;
  std::weak_ptr<plat::View> pageView;
  std::weak_ptr<plat::View> annotationView;
};

// The host's playback provider (the page configuration's userPlayControl).
// Both operations are optional: a provider that does not respond to one is
// never sent it.
class LMUserPlayControl {
public:
  virtual ~LMUserPlayControl() = default;
  virtual bool respondsToPlaybackController() const { return false; }
  // A controller for the link, or null for the built-in one.
  virtual std::shared_ptr<LMPlaybackController> playbackController(const LMPlaybackControlParam &) { return nullptr; }
  virtual bool respondsToLoadScreen() const { return false; }
  // The host shows the player's controller itself.
  virtual void loadScreen(const std::shared_ptr<LMPlaybackController> &) {}
};

namespace lmplayerhost {

// The façade's root view (the façade installs the resolver).
using RootViewOf = std::function<std::shared_ptr<plat::View>(const std::shared_ptr<lumPDFPlayer> &)>;
void setRootViewOf(RootViewOf resolver);
std::shared_ptr<plat::View> rootViewOf(const std::shared_ptr<lumPDFPlayer> &root);

// The controller that owns the façade's fixed floating control bar (weak).
std::shared_ptr<LMPlaybackController> popupedPlaybackController(const std::shared_ptr<lumPDFPlayer> &root);
void setPopupedPlaybackController(const std::shared_ptr<lumPDFPlayer> &root,
                                  const std::shared_ptr<LMPlaybackController> &controller);

// A floating screen over root: a backdrop of the configuration's popup colour
// over the whole root, taking every touch; on it a bordered, clipped box at
// content, of boxColor, holding view inside its border; and the close button
// around the box. The backdrop is added to root and returned.
std::shared_ptr<UIView> addFloatScreen(plat::View &root, plat::Rect content, const std::shared_ptr<plat::View> &view,
                                       std::optional<plat::Color> boxColor, unsigned resizing,
                                       const std::shared_ptr<LMPageConfig> &config,
                                       const std::shared_ptr<LMPlayback> &player);

// A frame player's floating screen: frames of this size fitted into the
// float area, on a grey box, with the link's screen colour on view; the host
// is told the screen is up. The backdrop is returned.
std::shared_ptr<UIView> addFramesFloatScreen(plat::View &root, plat::Size frame, const std::shared_ptr<UIView> &view,
                                             unsigned resizing, const std::shared_ptr<LMPageConfig> &config,
                                             const std::shared_ptr<LMPlayback> &player,
                                             const std::shared_ptr<LMLink> &link);

// Where a floating screen goes on a root of these bounds: its middle two
// thirds.
plat::Rect floatArea(plat::Rect rootBounds);
// media scaled to fit area, centred in it; area itself when media has no
// positive size.
plat::Rect fitInArea(plat::Rect area, plat::Size media);

// A full screen over root: a black backdrop over the whole root, taking every
// touch, holding a clear content view at root's bounds. The backdrop is added
// to root; the player puts its view into the content.
struct FullScreen {
  std::shared_ptr<UIView> backdrop;
  std::shared_ptr<UIView> content;
};
FullScreen addFullScreen(plat::View &root, unsigned resizing);
// The close button of a full screen on a root of these bounds.
void addFullScreenQuitButton(UIView &backdrop, plat::Rect rootBounds, const std::shared_ptr<LMPlayback> &player);
// A full screen whose content holds view (when given) at its bounds, with its
// close button; the backdrop is returned.
std::shared_ptr<UIView> addFullScreen(plat::View &root, const std::shared_ptr<plat::View> &view, unsigned resizing,
                                      const std::shared_ptr<LMPlayback> &player);

// Adds the screen the link's mode asks for: 0 floating, 1 full, 2 hidden,
// any other (and no link) inline. A hidden screen without an adder is none.
void addScreenByMode(const std::shared_ptr<LMLink> &link, const std::function<void()> &floating,
                     const std::function<void()> &full, const std::function<void()> &inlined,
                     const std::function<void()> &hidden = nullptr);

// The link's screen colour, when it has one, behind view.
void applyScreenColor(UIView &view, const std::shared_ptr<LMLink> &link);
// Tells the host the player's floating or full screen is up.
void postPopuped(const std::shared_ptr<LMPlayback> &player);

// The view showing the link's annotation; null for none.
std::shared_ptr<LMAnnotationView> annotationViewOf(const std::shared_ptr<LMLink> &link);
// The document of the page holding the link's annotation; null for none.
std::shared_ptr<LMDocument> linkDocument(const std::shared_ptr<LMLink> &link);
// The view's shared owner; null for null.
std::shared_ptr<plat::View> heldView(plat::View *v);
// A control bar as the view it is; null for null.
plat::View *barView(const std::shared_ptr<LMBasePlaybackView> &bar);

// A media player's screen taken down: its view and the background behind it
// leave their superviews (on the main thread), the background is forgotten,
// and the link's annotation draws its image again. False when neither was up.
bool takeDownScreen(const std::shared_ptr<plat::View> &view, std::weak_ptr<UIView> &background,
                    const std::shared_ptr<LMLink> &link);

// A released player's screen: its view and background leave their
// superviews (on the main thread). An animation view is stopped first and
// reports to no one.
void releaseScreen(const std::shared_ptr<plat::View> &view, const std::weak_ptr<UIView> &background);
template <class AnimationView>
void releaseAnimationScreen(const std::shared_ptr<AnimationView> &view, const std::weak_ptr<UIView> &background) {
  if (view) {
    view->setDelegate(nullptr);
    view->stop();
  }
  releaseScreen(view, background);
}

// A new player of class Player for the façade root, loaded from the file at
// path, or from bytes that path names.
template <class Player>
std::shared_ptr<Player> playerWithFile(const std::string &path, const std::shared_ptr<lumPDFPlayer> &root) {
  auto p = std::make_shared<Player>();
  p->setRootPlayer(root);
  p->load(path);
  return p;
}
template <class Player>
std::shared_ptr<Player> playerWithBytes(const std::string &bytes, const std::string &path,
                                        const std::shared_ptr<lumPDFPlayer> &root) {
  auto p = std::make_shared<Player>();
  p->setRootPlayer(root);
  p->loadDataPath(bytes, path);
  return p;
}

// The record a player fills before asking the host for a controller.
LMPlaybackControlParam makeControlParam(const LMPlayer &player, const std::shared_ptr<LMLink> &link, std::string path,
                                        std::string data);

} // namespace lmplayerhost

// Decides whether the controller shows the fixed floating bar (an inline or
// hidden medium with the page configuration asking for it), moving the bar
// from the controller that had it; else the player takes the page
// configuration's floating popup colour.
void UpdateFixedFloatControllerForEmbedMediaView(const std::shared_ptr<LMLink> &link,
                                                 const std::shared_ptr<LMPlaybackController> &controller,
                                                 const std::shared_ptr<LMPlayer> &player);
