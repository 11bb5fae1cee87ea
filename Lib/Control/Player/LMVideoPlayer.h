// The player of one video link: a playback controller (the host's, else the
// built-in one) shown in the link's screen mode, with the link's repeats and
// section, play-only-once, the decorator's play state and the per-document
// "PlayDidFinished" when the video has ended for good. Main thread.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Player/LMMediaPresenterSteps.h"
#include "Lib/Model/Player/LMPlaybackController.h"
#include "platform/base/NotificationCenter.h"

class LMVideoPlayer : public LMMediaPresenterSteps,
                      public LMPlaybackControllerDelegate,
                      public std::enable_shared_from_this<LMVideoPlayer> {
public:
  // A repetition starts this long after the end.
  static constexpr double replayDelay = 0.05;
  // "LoadedScreen" after the screen is shown, "UnloadedScreen" after it is gone.
  static constexpr double loadedNoticeDelay = 0.01;
  static constexpr double unloadedNoticeDelay = 0.5;

  static std::shared_ptr<LMVideoPlayer> initWithPath(const std::string &path,
                                                     const std::shared_ptr<lumPDFPlayer> &root);
  LMVideoPlayer() = default;
  ~LMVideoPlayer() override;

  void load(const std::string &path) override;
  // Video never comes as bytes: nothing is loaded.
  void loadDataPath(const std::string &bytes, const std::string &path) override;
  void load() override;
  bool isLoaded() const override { return video_ != nullptr; }

  void popup() override;
  using LMPlayer::playWithTouchPoint;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  bool pause() override;
  std::optional<bool> resume() override;
  bool stop() override;
  bool close() override { return stop(); }
  bool closeStop() override;
  bool closeNoStop() override;
  void singleTap() { close(); }
  bool initialState() override;
  bool rate(double rate) override;
  std::optional<double> duration() const override;
  std::optional<double> currentTime() const override;
  bool seekTime(double seconds) override;
  bool fullScreen() override;
  std::optional<bool> isPlaying() const override;
  std::optional<bool> isPause() const override;
  std::optional<bool> hasSectionTime() const override;
  std::optional<double> startTime() const override;
  std::optional<double> endTime() const override;
  bool finish() override;
  int repeatCount() const override;
  std::shared_ptr<UIView> getPlayView() override;
  std::optional<bool> isPopup() const override;

  void mediaDidFinishPlaying(LMPlaybackController &controller) override;
  // A host controller's view was dismissed.
  void playerViewDismissed();

  bool loadScreen() override;
  bool unloadScreen() override;
  void addView();
  void addFloatView();
  void addFullView();

  const std::shared_ptr<LMPlaybackController> &video() const { return video_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_.lock(); }
  int currentRepeatCount() const { return currentRepeatCount_; }

private:
  void setState(long state);
  void countRepeat();
  bool repeatsLeft() const;
  void replayLater();
  void postForDocument(const char *name);
  void postScreenNotice(const char *name, double delay);
  std::shared_ptr<UIView> controllerView() const;

  int currentRepeatCount_ = 0;
  // Bumped by stop: a repetition scheduled before is dropped.
  unsigned long replays_ = 0;
  // The end of the last play was reported: a repeat starts from the start.
  bool ended_ = false;
  // Inside the end handling (a dismissal there is no second end).
  bool finishing_ = false;
  std::shared_ptr<LMPlaybackController> video_;
  std::string path_;
  std::weak_ptr<UIView> view_;
  std::weak_ptr<UIView> backgroundView_;
  plat::Observation dismissed_;
};
