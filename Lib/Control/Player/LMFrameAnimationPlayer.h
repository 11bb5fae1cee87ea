// The player of a link whose media is a frame animation (a ZIP of pictures
// with an XML frame list): it opens the document, makes an animation view on
// it, shows the view inside the annotation, as a floating popup, full screen
// or not at all, follows the view's end (the link ends once, leaving the
// registry) and tears everything down again. The frame list's repeat count
// beats the link's; a list without one plays the link's. Main thread.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "Lib/Model/Player/LMMediaPresenterSteps.h"
#include "Lib/View/Player/LMAnimationView.h"

class LMFrameAnimationDocument;

class LMFrameAnimationPlayer : public LMMediaPresenterSteps,
                               public LMAnimationViewDelegate,
                               public std::enable_shared_from_this<LMFrameAnimationPlayer> {
public:
  static constexpr std::uint64_t notFound = std::uint64_t(std::numeric_limits<std::int64_t>::max());

  // initWithPath:rootPlayer:, initWithData:path:contentsType:rootPlayer:.
  static std::shared_ptr<LMFrameAnimationPlayer> initWithPath(const std::string &path,
                                                              const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  static std::shared_ptr<LMFrameAnimationPlayer> initWithData(const std::string &bytes, const std::string &path,
                                                              const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  ~LMFrameAnimationPlayer() override;

  //----- loading
  void load(const std::string &path) override;
  void loadDataPath(const std::string &bytes, const std::string &path) override;
  void load() override;
  bool isLoaded() const override { return doc_ != nullptr; }

  //----- playing
  using LMPlayer::playWithTouchPoint;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  void popup() override;
  bool pause() override;
  std::optional<bool> resume() override;
  bool stop() override;
  bool close() override;
  bool finish() override;
  bool rate(double rate) override;
  bool initialState() override;
  void animaitonDidFinished() override;

  //----- queries
  std::optional<bool> isPlaying() const override;
  std::optional<bool> isPause() const override;
  int repeatCount() const override;
  std::shared_ptr<UIView> getPlayView() override { return view_; }
  std::optional<bool> isPopup() const override { return backgroundView_.lock() != nullptr; }

  //----- screens
  bool loadScreen() override;
  bool unloadScreen() override;
  void addView();
  void addFullView();
  void addFloatView();
  void frontView();
  void restoreView();
  // The topmost ancestor of the view (the view itself without a superview).
  static plat::View *rootView(plat::View *view);

  std::shared_ptr<LMFrameAnimationDocument> doc() const { return doc_; }
  std::shared_ptr<LMAnimationView> view() const { return view_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_.lock(); }
  std::uint64_t index() const { return index_; }

private:
  void makeView();
  void dropView();

  std::uint64_t index_ = notFound;
  std::shared_ptr<LMFrameAnimationDocument> doc_;
  std::shared_ptr<LMAnimationView> view_;
  std::weak_ptr<UIView> backgroundView_;
  // Kept for views made later: the decorator sets it before the first play.
  double rate_ = 1.0;
  // The end reported once per play: a second end (finish after the view's
  // own) changes nothing.
  bool ended_ = false;
};
