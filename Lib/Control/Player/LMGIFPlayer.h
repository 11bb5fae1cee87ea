// The player of an animated GIF or APNG attached to a link: the image opened
// as a GIF document, shown in an animation view in the link's screen mode,
// played as often as the image's loop count says. Its view reports the end
// of a finite animation to it; it then takes the screen down, posts
// "PlayDidFinished" for the document and leaves the registry. Main thread.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Player/LMGIFAnimationViewDelegate.h"
#include "Lib/Model/Player/LMMediaPresenterSteps.h"

class LMGIFAnimationView;
class LMGIFDocument;

class LMGIFPlayer : public LMMediaPresenterSteps,
                    public LMGIFAnimationViewDelegate,
                    public std::enable_shared_from_this<LMGIFPlayer> {
public:
  // "LoadedScreen" and "UnloadedScreen" follow the screen by this long.
  static constexpr double screenNoticeDelay = 0.01;

  static bool isAnimation(const std::string &path, const std::string *bytes);
  static std::shared_ptr<LMGIFPlayer> initWithPath(const std::string &path, const std::shared_ptr<lumPDFPlayer> &root);
  static std::shared_ptr<LMGIFPlayer> initWithData(const std::string &bytes, const std::string &path,
                                                   const std::shared_ptr<lumPDFPlayer> &root);
  LMGIFPlayer() = default;
  ~LMGIFPlayer() override;

  void load(const std::string &path) override;
  void loadDataPath(const std::string &bytes, const std::string &path) override;
  void load() override;
  bool isLoaded() const override { return doc_ != nullptr; }

  void popup() override { loadScreen(); }
  using LMPlayer::playWithTouchPoint;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  bool pause() override;
  std::optional<bool> resume() override;
  bool stop() override;
  bool close() override { return stop(); }
  bool initialState() override { return stop(); }
  bool finish() override;
  bool rate(double rate) override;
  std::optional<bool> isPlaying() const override;
  std::optional<bool> isPause() const override;
  int repeatCount() const override;
  std::shared_ptr<UIView> getPlayView() override;
  std::optional<bool> isPopup() const override { return backgroundView_.lock() != nullptr; }

  void animaitonDidFinished() override;

  bool loadScreen() override;
  bool unloadScreen() override;
  void addView();
  void addFloatView();
  void addFullView();

  const std::shared_ptr<LMGIFDocument> &doc() const { return doc_; }
  const std::shared_ptr<LMGIFAnimationView> &view() const { return view_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_.lock(); }

private:
  void takeDocument(std::shared_ptr<LMGIFDocument> doc);
  void makeView();
  void setState(long state);
  void postScreenNotice(const char *name);

  std::shared_ptr<LMGIFDocument> doc_;
  std::shared_ptr<LMGIFAnimationView> view_;
  std::weak_ptr<UIView> backgroundView_;
};
