// What an annotation view asks of the behaviours attached to it. The view
// layer knows behaviours only through this interface; the decorator
// library above it (Lib/Control) implements it and registers one
// constructor per kind, which the view's assembly looks up by kind. A kind
// nobody registered makes no behaviour.
//
// Every operation has the default the plain decorator gives it, so an
// implementation overrides only what it does. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lib/Model/Player/LMPlayback.h"
#include "Porter/Shimkit/UIResponder.h"
#include "platform/graphics/Geometry.h"

class LMAnnotation;
class LMAnnotationView;
class LMDocument;
class LMLink;
class LMPlayer;
class LMScrollView;

namespace plat {
class GraphicsContext;
}

// The kinds of behaviour the assembly makes, by what the annotation asks
// for: a link action, a media link, a toggle layer, a form field (a quiz
// field being a form field too), a drag-and-drop sticker, markup editing.
enum class LMDecoratorKind { Link, Media, KnowledgeTap, Form, Quiz, Sticker, Markup };

class LMAnnotationDecorator {
public:
  virtual ~LMAnnotationDecorator() = default;

  // The kind it was made as; a quiz decorator also counts as a form one.
  virtual LMDecoratorKind kind() const = 0;
  bool isFormKind() const { return kind() == LMDecoratorKind::Form || kind() == LMDecoratorKind::Quiz; }

  //----- state the view reads
  virtual std::int64_t playState() const = 0;
  virtual bool isDisabled() const = 0;
  virtual bool isEventAble() const = 0;
  virtual void setIsEventAble(bool v) = 0;
  virtual std::string action() const = 0;
  virtual void setAction(std::string event) = 0;
  // The media player of this behaviour (the registry owns it).
  virtual std::shared_ptr<LMPlayer> player() const = 0;
  virtual void setPlayer(const std::shared_ptr<LMPlayer> &p) = 0;
  // Automatic start, stop and reset of a sticker: 0 none, 1 page open or
  // close, 2 page visible or invisible.
  virtual std::int64_t isAutoPlay() const { return 0; }
  virtual std::int64_t isAutoStop() const { return 0; }
  virtual std::int64_t isAutoReset() const { return 0; }

  //----- commands
  virtual void initialState() {}
  virtual void openState() {}
  virtual void forcePlay() { play(); }
  virtual void play() { playWithTouchPoint({}); }
  virtual void playWithTouchPoint(plat::Point p) = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void resume() = 0;
  virtual void finish() = 0;
  virtual void rate(double) {}
  virtual void close() { stop(); }
  virtual void operationWithTouchPoint(plat::Point p) = 0;
  virtual void operation() { operationWithTouchPoint({}); }
  virtual void resetEvent() = 0;
  virtual void reload() {}
  virtual void reloadPath() {}
  virtual void popup() {}

  //----- queries
  virtual bool isPlaying() = 0;
  virtual bool isPause() = 0;
  virtual bool isPurePlaying() { return playState() == LMPlayStatePlaying; }
  virtual bool popupAble() { return true; }
  virtual bool isPopup() { return false; }
  virtual bool hasMouseOverEvent() = 0;
  // 0 a miss, a positive number a hit (for media with subtitles the 1-based
  // region). The point is in the view's superview.
  virtual int isInPoint(plat::Point) { return 0; }
  // Markup answers with a hit size (its stroke + 1).
  virtual int isInPointHitSize(plat::Point p, double) { return isInPoint(p); }
  // The touched region of a media annotation, in the view; zero for none.
  virtual plat::Rect hitRect(plat::Point) { return {}; }
  // A link the last play left to the host instead of acting on it (a
  // launch, an attachment, another document), taken once by the tap's
  // touch record.
  virtual std::shared_ptr<LMLink> takeHostLink() { return nullptr; }
  // The link the behaviour serves; null for those made without one.
  virtual std::shared_ptr<LMLink> decoratorLink() const { return nullptr; }
  // The presenter may zoom onto the annotation (a "Zoom" toggle layer).
  virtual bool canPresenterFocusIn() { return false; }

  //----- selection and movability
  virtual bool isSelected() { return false; }
  virtual void select() {}
  virtual void deselect() {}
  virtual bool dragAble() { return false; }
  virtual bool resizeAble() { return false; }
  virtual bool rotateAble() { return false; }

  //----- touches
  virtual void touchesBegan(const UITouchSet &, const plat::Event *) {}
  virtual void touchesMoved(const UITouchSet &, const plat::Event *) {}
  virtual void touchesEnded(const UITouchSet &, const plat::Event *) {}
  virtual void touchesCancelled(const UITouchSet &touches, const plat::Event *event) { touchesEnded(touches, event); }

  //----- drawing
  virtual void drawLineMarkLayer() {}
  virtual void clearLine() {}
  virtual void drawTextInContext(plat::GraphicsContext *, const plat::Rect &) {}
  virtual void drawInContext(plat::GraphicsContext *, const plat::Rect &) {}
  virtual void scrollViewDidZoom(LMScrollView *) {}

  //----- strokes and text input
  virtual bool displayStrokeBegin() { return false; }
  virtual void displayStrokeAddPoint(plat::Point) {}
  virtual void displayStrokeEnd() {}
  virtual void displayStokeCancel() {}
  virtual void inputText(plat::Point) {}
};

// The table of constructors by kind. A constructor gets the annotation, the
// link (null for the behaviours made without one), the document player and
// the document; it may answer null.
namespace lmdecorators {

using Maker = std::function<std::shared_ptr<LMAnnotationDecorator>(
    const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
    const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc)>;

// Registers (an empty maker removes) the constructor of a kind.
void registerKind(LMDecoratorKind kind, Maker maker);
bool isRegistered(LMDecoratorKind kind);
// Every registration removed.
void clear();
// The kind's behaviour, null when no constructor is registered, when it
// answers null or when it throws (logged).
std::shared_ptr<LMAnnotationDecorator> make(LMDecoratorKind kind, const std::shared_ptr<LMAnnotation> &annotation,
                                            const std::shared_ptr<LMLink> &link,
                                            const std::shared_ptr<LMPlayer> &player,
                                            const std::shared_ptr<LMDocument> &doc);

} // namespace lmdecorators
