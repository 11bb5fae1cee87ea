// The behaviour of a markup annotation edited in place: a tap selects it and
// frames it with the shared TrackerView; its shape is kept as a vector copy
// (the display path, and one stroke per point list or text quadrilateral
// for hit tests) drawn in a shape layer inside the annotation view; a drag
// on the selected annotation moves it, a frame handle resizes it and the
// rotation handle turns a polygon; a free text takes typed text in an
// editor laid over it and an ink annotation grows with the pen. A gesture
// changes only the preview and reports each step to the host; the model is
// written once, when the finger lifts (finished).
//
// Every point, path and frame here is in the page view's coordinates (the
// annotation view's superview), y down.
//
// Main thread only; deselect may be called from any thread and then runs on
// the main queue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMDecorator.h"
#include "Porter/Shimkit/UIBezierPath.h"
#include "Porter/Shimkit/UITextView.h"
#include "platform/base/NotificationCenter.h"

class CenterTextLayer;
class CenterTextView;
class LMInputControlView;
class LMMagnifierView;
class TrackerView;
namespace plat {
class ShapeLayer;
}

class LMMarkupDecorator : public LMDecorator, public UITextViewDelegate {
public:
  using PathList = std::vector<std::vector<plat::Point>>;

  // Delay of a text-input request, so that a burst opens the editor once.
  static constexpr double inputTextDelay = 0.1;
  // Cloud arcs are this many points apart per unit of border intensity.
  static constexpr double cloudSpacingPerIntensity = 8.0;
  // The measure label renders at this many backing pixels per point.
  static constexpr double labelContentsScale = 3.0;
  // Points of one point list the display path and a gesture take; a longer
  // list (a damaged or hostile file) is cut there.
  static constexpr std::size_t maxListPoints = 200000;

  LMMarkupDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                    const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc,
                    LMDecoratorKind kind = LMDecoratorKind::Markup);
  ~LMMarkupDecorator() override;

  //----- selection, hit testing and notifications
  void initialHitMaxDistance();
  double hitMaxDistance() const { return hitMaxDistance_; }
  void reload() override;
  void reloadPath() override;
  bool popupAble() override { return false; }
  void popup() override {}
  void initialState() override {}
  void openState() override {}
  // Markup is made without a link, so its operation is the plain play.
  void operation() override { play(); }
  void operationWithTouchPoint(plat::Point p) override;
  bool dragAble() override;
  bool resizeAble() override;
  bool rotateAble() override;
  void scrollViewDidZoom(LMScrollView *scroll) override;
  int isInPoint(plat::Point p) override;
  // The view's question: 1 a hit, 0 a miss.
  int isInPointHitSize(plat::Point p, double h) override;
  int hitIndex(plat::Point p) { return hitIndexHitSize(p, hitMaxDistance_); }
  // The first stroke within the hit size of p, -1 for none.
  int hitIndexHitSize(plat::Point p, double h);
  bool isSelected() override;
  void select() override;
  void deselect() override;

  //----- display paths and drawing
  void initialPath();
  void setPathArrowLastPt(plat::Point s, plat::Point t);
  void setPathSquareLastPt(plat::Point s, plat::Point t);
  void setPathCircleLastPt(plat::Point s, plat::Point t);
  void setPathRedactLastPt(plat::Point s, plat::Point t) { setPathSquareLastPt(s, t); }
  // Replaces the target's outline by a cloud border; NO (target kept) when
  // the intensity gives no cloud or the kind has none.
  bool drawCloudyToPath(const UIBezierPath &source, UIBezierPath &target);
  void drawInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds) override;

  //----- free text, pen and commit
  void inputText();
  void inputText(plat::Point p) override;
  void inputTextNow();
  void inputTextAt(plat::Point p);
  void inputFreeText();
  bool displayStrokeBegin() override;
  void displayStrokeAddPoint(plat::Point q) override;
  void displayStrokeEnd() override;
  void displayStokeCancel() override;
  void finished();

  //----- the editor's delegate
  bool textShouldBeginEditing(UITextView &editor) override;
  bool textViewShouldChangeTextInRangeReplacementString(UITextView &editor, plat::TextRange range,
                                                        const std::string &replacement) override;
  bool textShouldEndEditing(UITextView &) override { return true; }
  void textDidEndEditing(UITextView &editor) override;

  //----- gestures
  void touchPoint(plat::Point inView);
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override { touchesEnded(touches, event); }
  // The frame for the tracker's handle, its size change written to dpt.
  plat::Rect resizeFrameDptFrame(plat::Point pt, plat::Point *dpt, const plat::Rect &frame);
  plat::Point getCentroid();

  //----- properties
  const std::optional<UIBezierPath> &path() const { return path_; }
  const std::optional<UIBezierPath> &drawPath() const { return drawPath_; }
  const std::vector<UIBezierPath> &strokes() const { return strokes_; }
  std::shared_ptr<plat::ShapeLayer> layer() const { return layer_; }
  std::shared_ptr<TrackerView> trackerView() const { return trackerView_.lock(); }
  std::shared_ptr<CenterTextLayer> textLayer() const { return textLayer_; }
  std::shared_ptr<CenterTextView> textView() const { return textView_; }
  double highlightBorderWidth() const { return highlightBorderWidth_; }
  void setHighlightBorderWidth(double v) { highlightBorderWidth_ = v; }
  plat::Point startPt() const { return startPt_; }
  void setStartPt(plat::Point p) { startPt_ = p; }
  plat::Point lastDeltaPt() const { return lastDeltaPt_; }
  plat::Rect startLocation() const { return startLocation_; }
  const std::optional<PathList> &paths() const { return paths_; }
  double lastDirectionRadian() const { return lastDirectionRadian_; }
  double firstDirectionRadian() const { return firstDirectionRadian_; }
  double measureDistance() const { return measureDistance_; }
  std::shared_ptr<UITextView> textField() const { return textField_.lock(); }
  std::shared_ptr<LMInputControlView> inputControll() const { return inputControll_.lock(); }

protected:
  void didInit() override;

private:
  std::shared_ptr<LMMarkupDecorator> me();
  double sourceZoom() const;
  void observe(const std::string &name, void (LMMarkupDecorator::*handler)(const plat::Notification &));
  void deselectOnMain();
  void resignEditor();
  void pageViewOneTap(const plat::Notification &);
  void pageViewOneTapRequest(const plat::Notification &n);
  void annotationTouchUp(const plat::Notification &n);
  void annotationTouchDown(const plat::Notification &n);
  void reloadPathNote(const plat::Notification &n);
  void reloadSelection(const plat::Notification &n);
  // The ending named by name at t, pointing away from s.
  void appendEnding(const std::string &name, plat::Point s, plat::Point t);
  // One mapped point list into path_ (smoothed for ink) and its ends.
  void drawMappedList(const std::vector<plat::Point> &mapped, bool resize);
  void updateMeasureLabel();
  void openEditor(const plat::Rect &frame);
  void moveStep(plat::Point pt, const UITouch &touch);
  void resizeStep(plat::Point pt);
  void rotateStep(plat::Point pt);
  void touchesEndedCommit();

  bool isTop_ = false;
  bool isLeft_ = false;
  double hitMaxDistance_ = 0;
  bool touchesBegan_ = false;
  std::int32_t strokePosIndex_ = 0;
  std::array<plat::Point, 5> strokePos_{};
  bool displayStroking_ = false;
  bool backupUserInteractionEnabled_ = false;

  std::optional<UIBezierPath> path_;
  std::optional<UIBezierPath> drawPath_;
  std::vector<UIBezierPath> strokes_;
  std::shared_ptr<plat::ShapeLayer> layer_;
  std::weak_ptr<TrackerView> trackerView_;
  std::shared_ptr<CenterTextLayer> textLayer_;
  std::shared_ptr<CenterTextView> textView_;
  double highlightBorderWidth_ = 0;
  plat::Point startPt_;
  plat::Point lastDeltaPt_;
  plat::Rect startLocation_;
  std::optional<PathList> paths_;
  std::weak_ptr<LMMagnifierView> magnifier_;
  std::optional<UIBezierPath> strokePath_;
  std::vector<plat::Point> strokePoints_;
  double lastDirectionRadian_ = 0;
  double firstDirectionRadian_ = 0;
  std::weak_ptr<LMInputControlView> inputControll_;
  double measureDistance_ = 0;
  std::weak_ptr<UITextView> textField_;
  // The editor's owner is the annotation view; the decorator keeps it too,
  // so that a hidden editor survives to the next opening.
  std::shared_ptr<UITextView> editor_;
  bool observingEditorEnds_ = false;
  std::vector<plat::Observation> observations_;
};
