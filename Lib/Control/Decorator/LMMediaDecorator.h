// The behaviour of a media link (movie, rendition, sound, slide images):
// plays the link's media through the player registry, lazily, pops the
// player up, passes pause, resume, stop and rate changes on, reacts to the
// end of playback ("PlayDidFinished"), and answers hit tests against the
// subtitle regions of an audio link whose text is shown on the page. A tap
// carries the link's operation to its destination annotation (a rendition's
// screen annotation) when it names one.
//
// The player's isLoading flag marks a player being prepared; it is cleared
// on every path out, also when the document closes meanwhile. A sub-document
// shown full screen or floating posts "ViewDisable", and 1.0 s later, inside
// the document's loading counter, "ViewEnable". A decorator freed while its
// player plays leaves audio playing and registered; any other player is
// removed from the registry. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Porter/Shimkit/UIColor.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Path.h"

class LMMediaDecorator : public LMDecorator {
public:
  // The outlines of one subtitle, in its annotation view's coordinates.
  struct SubtitleShapes {
    std::vector<plat::Path> paths;
    std::optional<UIColor> color;
  };

  LMMediaDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                   const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc);
  ~LMMediaDecorator() override;

  //----- popups
  bool popupAble() override { return true; }
  bool isPopup() override;
  bool isClosing() const;
  void popup() override;

  //----- presenter
  bool presenterResume();
  bool presenterPlay();
  bool presenterPause();
  bool presenterStop();
  bool isPresenterPlaying() { return isPlaying(); }
  bool isPresenterPause() { return isPause(); }
  bool presenterScrollToPoint(double d);

  //----- playback
  void play() override { playWithTouchPoint({}); }
  void playWithTouchPoint(plat::Point p) override;
  void highlighWithTouchPoint(plat::Point p) override;
  void pause() override;
  void resume() override;
  void rate(double r) override;
  double rateValue() const { return rate_; }
  void operationWithTouchPoint(plat::Point p) override;
  void initialState() override;
  void openState() override;

  //----- hit tests and drawing (points in the annotation views' superview)
  // The subtitle's shapes (number from 1), made once; null when the number
  // names no subtitle or its annotation has no view.
  std::shared_ptr<const SubtitleShapes> getPath(int number);
  int isInPoint(plat::Point p) override;
  plat::Rect hitRect(plat::Point p) override;
  void drawInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) override;

  //----- the steps behind them
  void createPlayer();
  void createPlayerDelayLoadData();
  void playDidFinished(const plat::Notification &n);

protected:
  void didInit() override;

private:
  void doPlay(plat::Point p);
  void doPopup();
  void doHighlight(plat::Point p);
  std::shared_ptr<LMPlayer> cachedPlayer() const;
  std::shared_ptr<LMAnnotation> onSamePage(int refNo) const;
  // The subtitle's annotation view frame origin, nothing without a view.
  std::optional<plat::Point> subtitleOrigin(int index) const;
  // Makes the player when the one given has not loaded; false while the
  // decorator closes (nothing is made then).
  bool makeUnloadedPlayer(const std::shared_ptr<LMPlayer> &given);
  // The caption on the annotation's page one of whose drawn shapes holds p:
  // its number (from 1) and that shape's bounds.
  std::optional<std::pair<int, plat::Rect>> captionShapeAt(plat::Point p);

  double rate_ = 1.0;
  std::map<int, std::shared_ptr<const SubtitleShapes>> subtitlesPath_;
  plat::Observation finished_;
};
