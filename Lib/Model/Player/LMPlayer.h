// The loading, screen and presenter protocol of every player (LMPlayback.h
// for the transport and for what "not handled" means). Its properties are
// held here for every player. The document player's own navigation and
// document operations, and the players' makers, belong to their classes:
// callers reach those through the class, not through this protocol.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Player/LMPlayback.h"
#include "Porter/Shimkit/UIResponder.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Geometry.h"

class LMAudioesAutoPlayer;
class LMDecorator;
class LMPageConfig;
class LMTouchCoordination;
class UIViewControllerTransitionCoordinator;

namespace plat {
class GraphicsContext;
}

// The toggle groups of a document: group identifier to its toggle
// decorators in the order they registered. Every read and change under lock.
struct LMTapGroups {
  std::mutex lock;
  std::map<std::string, std::vector<std::shared_ptr<LMDecorator>>> groups;
};

// The host's callbacks; the façade owns them, players refer to them weakly.
using LMTouchOneTap = std::function<void(const std::shared_ptr<LMTouchCoordination> &touch)>;
using LMWillHideKeyboard = std::function<void()>;
// A navigation result: 0 moved, 1 page not valid, 2 already there, 3 the
// view takes keyboard input, 4 busy.
using LMNavigationCompletion = std::function<void(int code)>;

class LMPlayer : public LMPlayback {
public:
  // A touch at the zero point.
  void play() override;
  // Play in answer to a touch at the point (view coordinates): by default on
  // the page of the link's annotation (0 without one).
  virtual bool playWithTouchPoint(plat::Point point);
  // Start or continue playing; true when playing started or goes on.
  virtual bool playWithTouchPoint(plat::Point point, int pageNo) = 0;
  virtual bool isLoaded() const = 0;
  // Load the media from a file, or from bytes whose name and extension the
  // path gives.
  virtual void load(const std::string &path) = 0;
  virtual void loadDataPath(const std::string &bytes, const std::string &path) = 0;
  // Ask the registry to load this player for its link.
  virtual void load() = 0;
  // The player holds players of its own (the document player).
  virtual bool hasSubPlayer() const = 0;
  // The player shows a document (a sub-document in its own scroll view).
  virtual bool isDocumentPlayer() const { return false; }
  // Show the screen without playing.
  virtual void popup() = 0;
  virtual int repeatCount() const = 0;
  // The view that shows the media.
  virtual std::shared_ptr<UIView> getPlayView() = 0;

  // The registry key (a link player: its link's key).
  virtual std::string key() const { return key_; }
  virtual void setKey(std::string key) { key_ = std::move(key); }
  // Used when the media opens as a document.
  virtual std::string password() const { return password_; }
  virtual void setPassword(std::string password) { password_ = std::move(password); }
  // The annotation view (adopting LMView) the player belongs to (weak);
  // inline screens go into it.
  virtual std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  virtual void setSuperview(const std::shared_ptr<UIView> &view) { superview_ = view; }
  // Any page-flip view (weak); only the page display sets and reads it.
  virtual std::shared_ptr<UIView> pageFlipper() const { return pageFlipper_.lock(); }
  virtual void setPageFlipper(const std::shared_ptr<UIView> &view) { pageFlipper_ = view; }
  virtual std::shared_ptr<LMPageConfig> pageConfig() const { return pageConfig_; }
  virtual void setPageConfig(std::shared_ptr<LMPageConfig> config) { pageConfig_ = std::move(config); }
  virtual std::shared_ptr<LMTapGroups> tapGroups() const { return tapGroups_; }
  virtual void setTapGroups(std::shared_ptr<LMTapGroups> groups) { tapGroups_ = std::move(groups); }
  // A decorator is preparing the player.
  virtual bool isLoading() const { return isLoading_; }
  virtual void setIsLoading(bool loading) { isLoading_ = loading; }
  // Removal from the registry is under way.
  virtual bool isRemoving() const { return isRemoving_; }
  virtual void setIsRemoving(bool removing) { isRemoving_ = removing; }
  virtual std::shared_ptr<LMTouchOneTap> touchOneTap() const { return touchOneTap_.lock(); } // weak
  virtual void setTouchOneTap(const std::shared_ptr<LMTouchOneTap> &block) { touchOneTap_ = block; }
  // Auto play waits until the document's pages have loaded.
  virtual bool reserveAutoPlay() const { return reserveAutoPlay_; }
  virtual void setReserveAutoPlay(bool reserve) { reserveAutoPlay_ = reserve; }
  virtual std::shared_ptr<LMAudioesAutoPlayer> audioesAutoPlayer() const { return audioesAutoPlayer_; }
  virtual void setAudioesAutoPlayer(std::shared_ptr<LMAudioesAutoPlayer> player) {
    audioesAutoPlayer_ = std::move(player);
  }
  // The decorator the presenter steps act on (weak).
  virtual std::shared_ptr<LMDecorator> precenterDecorator() const { return precenterDecorator_.lock(); }
  virtual void setPrecenterDecorator(const std::shared_ptr<LMDecorator> &d) { precenterDecorator_ = d; }
  // The link's decorator (weak); the player reports its play state to it.
  virtual std::shared_ptr<LMDecorator> decorator() const { return decorator_.lock(); }
  virtual void setDecorator(const std::shared_ptr<LMDecorator> &d) { decorator_ = d; }
  virtual std::shared_ptr<LMWillHideKeyboard> willHideKeyboard() const { return willHideKeyboard_.lock(); } // weak
  virtual void setWillHideKeyboard(const std::shared_ptr<LMWillHideKeyboard> &block) { willHideKeyboard_ = block; }

  // Optional, as in LMPlayback.h.
  // Back to play state 0; the opened state (media players do nothing).
  virtual bool initialState() { return false; }
  virtual bool openState() { return false; }
  // Show or remove the screen by the link's screen mode.
  virtual bool loadScreen() { return false; }
  virtual bool unloadScreen() { return false; }
  // The host view changes size; the registry forwards it.
  virtual bool
  viewWillTransitionToSizeWithTransitionCoordinator(plat::Size,
                                                    const std::shared_ptr<UIViewControllerTransitionCoordinator> &) {
    return false;
  }
  // The subtitle audio player's highlight, touches and drawing.
  virtual bool highlighWithTouchPointPageNo(plat::Point, int) { return false; }
  virtual bool touchesBeganWithEvent(const UITouchSet &, const plat::Event *) { return false; }
  virtual bool touchesMovedWithEvent(const UITouchSet &, const plat::Event *) { return false; }
  virtual bool touchesEndedWithEvent(const UITouchSet &, const plat::Event *) { return false; }
  virtual bool touchesCancelledWithEvent(const UITouchSet &, const plat::Event *) { return false; }
  virtual bool drawInContextBoundsView(plat::GraphicsContext *, const plat::Rect &, const std::shared_ptr<UIView> &) {
    return false;
  }
  virtual bool clearHighlight() { return false; }
  // Media players answer NO.
  virtual std::optional<bool> gotoPageObjectCompletion(int, LMNavigationCompletion) { return std::nullopt; }
  // The popup or full-screen screen is up.
  virtual std::optional<bool> isPopup() const { return std::nullopt; }

  // Presenter steps (keyboard and remote stepping through a page's objects):
  // true when the step was handled.
  virtual std::optional<bool> isPresenterGroup() { return std::nullopt; }
  virtual std::optional<bool> presenterPrev() { return std::nullopt; }
  virtual std::optional<bool> presenterNext() { return std::nullopt; }
  virtual std::optional<bool> isPresenterGroupIn() { return std::nullopt; }
  virtual std::optional<bool> presenterPrevGroup() { return std::nullopt; }
  virtual std::optional<bool> presenterNextGroup() { return std::nullopt; }
  virtual std::optional<bool> presenterPause() { return std::nullopt; }
  virtual std::optional<bool> presenterStop() { return std::nullopt; }
  virtual std::optional<bool> isPresenterPlaying() { return std::nullopt; }
  virtual std::optional<bool> isPresenterPause() { return std::nullopt; }
  virtual std::optional<bool> presenterPlay() { return std::nullopt; }
  virtual std::optional<bool> presenterGroupPlay() { return std::nullopt; }
  virtual std::optional<bool> presenterResume() { return std::nullopt; }
  virtual std::optional<bool> isPresenterFocusIn() { return std::nullopt; }
  virtual std::optional<bool> canPresenterFocusIn() { return std::nullopt; }
  virtual std::optional<bool> presenterFocusIn() { return std::nullopt; }
  virtual std::optional<bool> presenterFocusOut() { return std::nullopt; }
  virtual std::optional<bool> presenterFocusStepOut() { return std::nullopt; }
  virtual std::optional<bool> presenterEscape() { return std::nullopt; }
  virtual std::optional<bool> presenterSelectionClear() { return std::nullopt; }
  virtual std::optional<bool> presenterSelectionDisplay() { return std::nullopt; }
  virtual std::optional<bool> presenterScrollToPoint(double) { return std::nullopt; }

private:
  std::string key_;
  std::string password_;
  std::weak_ptr<UIView> superview_;
  std::weak_ptr<UIView> pageFlipper_;
  std::shared_ptr<LMPageConfig> pageConfig_;
  std::shared_ptr<LMTapGroups> tapGroups_;
  bool isLoading_ = false;
  bool isRemoving_ = false;
  std::weak_ptr<LMTouchOneTap> touchOneTap_;
  bool reserveAutoPlay_ = false;
  std::shared_ptr<LMAudioesAutoPlayer> audioesAutoPlayer_;
  std::weak_ptr<LMDecorator> precenterDecorator_;
  std::weak_ptr<LMDecorator> decorator_;
  std::weak_ptr<LMWillHideKeyboard> willHideKeyboard_;
};
