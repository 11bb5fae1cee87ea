// Plays a document's audio links one after another in page order. It plays
// nothing itself: it follows the link players' per-document audio
// notifications, remembers the one playing, and when a clip ends posts
// "DoNextAutoAudioPlay" (or "DoPrevAutoAudioPlay") with the next link, which
// the scroll view answers by showing the link's page and playing it. In
// page-synchronised mode it plays only what the shown page group holds and
// turns the pages itself: 3.0 s past a group without audio, 0.3 s before
// and after a turn. At most one delayed step is pending; each new one
// cancels the others. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Model/Player/LMAutoPlaySteps.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "platform/base/NotificationCenter.h"

class LMAnnotation;
class LMAudioPlayer;
class LMDocument;
class LMDocumentPlayer;
class LMLink;

class LMAudioesAutoPlayer : public LMAutoPlaySteps, public std::enable_shared_from_this<LMAudioesAutoPlayer> {
public:
  using AudioPlayFinished = std::function<void(int pageNo)>;
  using AudioStateChanged = std::function<void(int pageNo, int state)>;
  using PlayCompletion = std::function<void(int pageNo, bool started)>;

  static constexpr double emptyGroupDelay = 3.0;
  static constexpr double pageTurnDelay = 0.3;
  // States reported through audioStateChanged.
  static constexpr int stateStopped = 1;
  static constexpr int statePlaying = 2;
  static constexpr int statePaused = 3;
  static constexpr int stateFinished = 4;

  // Switches auto play off through the façade, which remembers the switch;
  // the top library installs it. Without it, or when it answers false, the
  // document's configuration is switched off here.
  using SwitchOff = std::function<bool(const std::shared_ptr<lumPDFPlayer> &facade)>;
  static void setSwitchOff(SwitchOff hook);

  // initWithPath:rootPlayer: without a path, as the document player makes it.
  static std::shared_ptr<LMAudioesAutoPlayer> initWithRootPlayer(const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  ~LMAudioesAutoPlayer() override;

  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  void setDoc(const std::shared_ptr<LMDocument> &d) { doc_ = d; }
  std::shared_ptr<LMDocumentPlayer> docPlayer() const { return docPlayer_.lock(); }
  void setDocPlayer(const std::shared_ptr<LMDocumentPlayer> &p) { docPlayer_ = p; }
  std::shared_ptr<LMAudioPlayer> player() const { return player_.lock(); }
  void setAudioPlayFinished(const std::shared_ptr<AudioPlayFinished> &b) { audioPlayFinished_ = b; }
  void setAudioStateChanged(const std::shared_ptr<AudioStateChanged> &b) { audioStateChanged_ = b; }

  //----- loading: once, with a document; installs the observers
  void load() override;
  void load(const std::string &) override { load(); }
  void loadDataPath(const std::string &, const std::string &) override { load(); }
  bool isLoaded() const override { return loaded_; }
  // stop, then no more observing.
  bool close() override;

  //----- the page configuration's two switches
  void setEnable(bool enable);
  bool getEnable() const override;
  void setSyncPage(bool sync);
  bool getSyncPage() const;

  //----- playing
  // From the document player's current page.
  bool playWithTouchPoint(plat::Point point) override;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  bool playWithPageNo(int pageNo, const PlayCompletion &completion);
  bool pause() override;
  std::optional<bool> resume() override;
  // Ends auto play: the player stopped, the switch off, audioPlayFinished.
  bool stop() override;
  // A page change: the clip and any pending step end, auto play stays on
  // for the new page's audio.
  void stopForPageChange();
  bool rate(double rate) override;
  bool next() override;
  bool prev() override;
  bool nextLink(const std::shared_ptr<LMLink> &ended);
  bool prevLink(const std::shared_ptr<LMLink> &ended);

  //----- queries
  std::optional<bool> isPlaying() const override;
  std::optional<bool> isPause() const override;
  // 1 not loaded or no player, 2 playing, 3 paused.
  int getPlayState() const;
  int getCurrentPageNo() const;
  std::shared_ptr<UIView> getPlayView() override;
  int repeatCount() const override { return 1; }
  bool hasSubPlayer() const override { return false; }
  void popup() override {}

  //----- searches
  // The page group of the page.
  std::shared_ptr<LMLink> audioLink(int pageNo) const;
  // From the page to the last; also the façade's hasAudio:.
  std::shared_ptr<LMLink> firstAudioLink(int pageNo) const;
  // After (before) the link, skipping links of its screen and of its
  // caption list; clears the link's selected caption.
  std::shared_ptr<LMLink> nextAudioLink(const std::shared_ptr<LMLink> &current) const;
  std::shared_ptr<LMLink> prevAudioLink(const std::shared_ptr<LMLink> &current) const;

  //----- steps
  void nextPage();
  void prevPage();
  void playCurrent();
  void cancelPerform();
  using LMPlayback::finish;
  // Auto play has ended at the page.
  void finish(int pageNo);

  // The link players' notifications.
  void AudioPlay(const plat::Notification &n);
  void AudioResume(const plat::Notification &n);
  void AudioPause(const plat::Notification &n);
  void AudioStop(const plat::Notification &n);
  void AudioFinished(const plat::Notification &n);

private:
  LMAudioesAutoPlayer() = default;
  // The link's annotation is this document's and no background music.
  bool follows(const std::shared_ptr<LMLink> &link) const;
  void stateChanged(int pageNo, int state) const;
  void schedule(const char *selector, double delay, void (LMAudioesAutoPlayer::*step)());
  void postLink(const char *name, const std::shared_ptr<LMLink> &link) const;
  // Audio links of the page's annotations, as the searches visit them.
  std::vector<std::shared_ptr<LMAnnotation>> annotationsOf(int pageNo) const;
  // The walk of nextAudioLink (forward) and prevAudioLink.
  std::shared_ptr<LMLink> audioLinkBeside(const std::shared_ptr<LMLink> &current, bool forward) const;

  double rate_ = 1.0;
  bool loaded_ = false;
  std::weak_ptr<LMDocument> doc_;
  std::weak_ptr<LMDocumentPlayer> docPlayer_;
  std::weak_ptr<LMAudioPlayer> player_;
  std::weak_ptr<AudioPlayFinished> audioPlayFinished_;
  std::weak_ptr<AudioStateChanged> audioStateChanged_;
  std::vector<plat::Observation> observations_;
};
