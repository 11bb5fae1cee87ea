// The base of every behaviour attached to an annotation view: its view,
// annotation, link, players and document, its play state and page-trigger
// arming, and three behaviours every kind inherits: commands chained to the
// link's destination and animation annotations, the link's operation code
// (stop, pause, resume or play), and mouse-over animations and highlights
// that follow the pointer while a touch moves over the annotation.
//
// Made only through make (the annotation view's assembly calls the
// registered kinds): the decorator becomes its link's decorator. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lib/View/Annotation/LMAnnotationDecorator.h"

// LMAnnotationDecorator.h declares the annotation, its view, document, link
// and player.
class LMSubtitle;

class LMDecorator : public LMAnnotationDecorator, public std::enable_shared_from_this<LMDecorator> {
public:
  // initWithAnnotation:link:player:document: of a subclass T.
  template <class T, class... Extra>
  static std::shared_ptr<T> make(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                                 const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc,
                                 Extra &&...extra) {
    auto d = std::make_shared<T>(annotation, link, player, doc, std::forward<Extra>(extra)...);
    static_cast<LMDecorator *>(d.get())->didInit();
    return d;
  }

  LMDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
              const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc,
              LMDecoratorKind kind = LMDecoratorKind::Link);
  ~LMDecorator() override = default;

  LMDecoratorKind kind() const override { return kind_; }

  //----- properties
  std::int64_t playState() const override { return playState_; }
  void setPlayState(std::int64_t v) { playState_ = v; }
  std::shared_ptr<LMAnnotationView> view() const;
  std::shared_ptr<LMAnnotation> annotation() const { return annotation_.lock(); }
  std::shared_ptr<LMLink> link() const { return link_.lock(); }
  std::shared_ptr<LMLink> decoratorLink() const override { return link(); }
  bool isDisabled() const override { return isDisabled_; }
  void setIsDisabled(bool v) { isDisabled_ = v; }
  bool isEventAble() const override { return isEventAble_; }
  void setIsEventAble(bool v) override { isEventAble_ = v; }
  std::shared_ptr<LMPlayer> player() const override { return player_.lock(); }
  void setPlayer(const std::shared_ptr<LMPlayer> &p) override { player_ = p; }
  std::shared_ptr<LMPlayer> parentPlayer() const { return parentPlayer_.lock(); }
  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  std::int64_t isAutoPlay() const override { return isAutoPlay_; }
  void setIsAutoPlay(std::int64_t v) { isAutoPlay_ = v; }
  std::int64_t isAutoStop() const override { return isAutoStop_; }
  void setIsAutoStop(std::int64_t v) { isAutoStop_ = v; }
  std::int64_t isAutoReset() const override { return isAutoReset_; }
  void setIsAutoReset(std::int64_t v) { isAutoReset_ = v; }
  std::string action() const override { return action_; }
  void setAction(std::string event) override { action_ = std::move(event); }
  std::shared_ptr<LMAnnotation> mouseOveredAnnot() const { return mouseOveredAnnot_.lock(); }
  std::shared_ptr<LMSubtitle> mouseOveredSubtitle() const { return mouseOveredSubtitle_.lock(); }
  bool highlighted() const { return highlighted_; }
  void setHighlighted(bool v) { highlighted_ = v; }

  //----- playback with chaining
  void playWithTouchPoint(plat::Point p) override;
  void pause() override;
  void stop() override;
  void resume() override;
  void finish() override;
  void operationWithTouchPoint(plat::Point p) override;
  void resetEvent() override;
  bool isPlaying() override;
  bool isPause() override;
  bool isEqualToLink(const std::shared_ptr<LMLink> &other) const;
  // While the behaviour holds the presenter's commands (the document
  // player's precenterDecorator): leaves them; YES when it did.
  virtual bool presenterEscape() { return false; }

  //----- mouse-over
  bool hasMouseOverEvent() override;
  virtual void highlighWithTouchPoint(plat::Point p);
  virtual void highlighWithTouchPointPageNo(plat::Point, int) {}
  void mouseOveredAnnotStop();
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;

protected:
  // After construction, with the decorator owned: it becomes its link's
  // decorator.
  virtual void didInit();
  // For a behaviour that finds its link itself (before didInit).
  void setLink(const std::shared_ptr<LMLink> &l) { link_ = l; }
  // The link's operation code: 1 stop, 2 pause, 3 resume, anything else
  // plays (at the point when one is given).
  void runLinkOperation(std::optional<plat::Point> at);
  // Posts "SelectionBegin" of d for this decorator, with its touch entry
  // points: touches landing on the scroll view inside it continue its
  // selection there while it lasts.
  void postSelectionBegin(const std::shared_ptr<LMDocument> &d);

private:
  enum class Command { Play, Pause, Stop, Resume, Finish };
  // The command to the destination's and (when it follows) the animation
  // annotation's views.
  void chain(Command command, plat::Point p);
  std::shared_ptr<LMAnnotation> destination() const;
  std::shared_ptr<LMAnnotation> onPage(int refNo) const;
  // The view's hit for the touch: 0 a miss.
  int hitOf(const UITouchSet &touches) const;
  void mouseOverStart(int hit, plat::Point p);
  void clearPlayerHighlight();

  LMDecoratorKind kind_;
  std::int64_t playState_ = LMPlayStateInitial;
  std::weak_ptr<LMAnnotationView> view_;
  std::weak_ptr<LMAnnotation> annotation_;
  std::weak_ptr<LMLink> link_;
  bool isDisabled_ = false;
  bool isEventAble_ = true;
  std::weak_ptr<LMPlayer> player_;
  std::weak_ptr<LMPlayer> parentPlayer_;
  std::weak_ptr<LMDocument> doc_;
  std::int64_t isAutoPlay_ = 0, isAutoStop_ = 0, isAutoReset_ = 0;
  std::string action_;
  std::weak_ptr<LMAnnotation> mouseOveredAnnot_;
  std::weak_ptr<LMSubtitle> mouseOveredSubtitle_;
  bool highlighted_ = false;
};
