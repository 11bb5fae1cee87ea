// The audio link player of a link with timed captions: the caption being
// spoken is highlighted on the page (read-along, a 0.1 s tick), a click on
// a caption's words plays from its start, resting the pointer on one
// highlights it for a while, the player steps from caption to caption (also
// for the audio auto player), a caption's linked animation plays with it,
// and a caption with a zoom box posts the zoomed picture ("HandyTextZOOM").
// Captions are numbered 1 ... count in the link's list; 0 is none.
// Everything else is the audio link player's. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Lib/Control/Player/LMAudioPlayer.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

class LMAnnotationView;
class LMSubtitle;

class LMSubtileAudioPlayer : public LMAudioPlayer {
public:
  // Whether the façade reports the Shift key held; the top library
  // installs it.
  using ShiftKeyOf = std::function<bool(const std::shared_ptr<lumPDFPlayer> &facade)>;
  static void setShiftKeyOf(ShiftKeyOf query);

  static constexpr double readAlongTick = 0.1;
  // A caption whose linked animation has this duration setting stops it
  // at 2 s into the clip, not at once.
  static constexpr int animationStopsAtTwoSeconds = 2;
  static constexpr double twoSeconds = 2.0;
  // Above this start the presenter selects the caption's page, not its
  // annotation's group.
  static constexpr double pageSelectStart = 2.0;

  LMSubtileAudioPlayer() = default;
  ~LMSubtileAudioPlayer() override;

  // A fresh copy of the link's captions.
  std::vector<std::shared_ptr<LMSubtitle>> captions() const;

  //----- playing
  void play() override;
  using LMAudioPlayer::playWithTouchPoint;
  // A click on a caption's words plays from its start; the zero point,
  // the annotation view's corner, or a link without caption frames plays
  // the clip (the corner: from the page's last caption).
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  void setSelectedSubtitle(const std::shared_ptr<LMSubtitle> &s) override;
  bool stop() override;
  void realStop() override;
  bool close() override;
  void fadingFinish() override;
  void mediaDidFinishPlaying(LMPlaybackController &controller) override;
  bool hasSubPlayer() const override { return true; }
  bool touchesBeganWithEvent(const UITouchSet &, const plat::Event *) override { return true; }
  bool touchesMovedWithEvent(const UITouchSet &, const plat::Event *) override { return true; }
  bool touchesEndedWithEvent(const UITouchSet &, const plat::Event *) override { return true; }
  bool touchesCancelledWithEvent(const UITouchSet &, const plat::Event *) override { return true; }

  //----- stepping
  void goStep(int n) override;
  bool nextStep(bool seek);
  bool nextStep() override { return nextStep(true); }
  bool prevStep() override;

  //----- reading along
  void playingTick();
  void fullPlayingTick();
  void stopTimer();
  bool isTicking() const { return playingTimer_ != nullptr; }
  // Which tick runs: true for caption after caption.
  bool ticksFull() const { return fullTick_; }

  //----- pointer-over highlight and drawing
  bool highlighWithTouchPointPageNo(plat::Point point, int pageNo) override;
  bool clearHighlight() override;
  bool drawInContextBoundsView(plat::GraphicsContext *context, const plat::Rect &bounds,
                               const std::shared_ptr<UIView> &view) override;
  struct Shape {
    std::vector<plat::Path> paths;
    std::optional<plat::Color> color;
  };
  // The caption's highlight paths in its annotation view's space, made once;
  // null without an annotation view.
  const Shape *getPath(int n);

  //----- captions
  void annotationViewDisplay(int n);
  std::shared_ptr<LMAnnotationView> annotationView(int n) const;
  bool equalAnnotationView(int a, int b) const;
  bool equalFirstPageNo(int pageNo) const;
  // The first (last) caption of the page; 0 when it has none.
  int indexOfPageNo(int pageNo) const;
  int reverseIndexOfPageNo(int pageNo) const;
  void otherPlay(int refNo);
  void otherStop(int refNo);
  // The part of the image under the rectangle (times the image's scale).
  static plat::ImageRef cropImage(const plat::ImageRef &image, const plat::Rect &frame);

  int selectedNumber() const { return selectedNumber_; }
  int highlightedNumber() const { return highlightedNumber_; }
  std::shared_ptr<LMSubtitle> highlightedSubtitle() const { return highlightedSubtitle_.lock(); }

private:
  std::shared_ptr<LMSubtitle> caption(int n) const;
  void startTick(bool full);
  void setHighlightedSubtitle(const std::shared_ptr<LMSubtitle> &s);
  bool shiftHeld() const;
  // Plays caption after caption from the clip's position or a caption.
  bool plainPlay(plat::Point point, int pageNo, bool atCorner);
  bool clickCaption(plat::Point point, int pageNo);

  int selectedNumber_ = 0;
  int highlightedNumber_ = 0;
  std::weak_ptr<LMSubtitle> highlightedSubtitle_;
  std::map<int, Shape> subtitlesPath_;
  std::shared_ptr<plat::Timer> playingTimer_;
  std::shared_ptr<plat::Timer> highlightingTimer_;
  bool fullTick_ = false;
};
