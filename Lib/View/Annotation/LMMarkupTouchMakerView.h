// The transparent drawing surface that lies over one page view while the
// user draws new markup with a tool (the shared attribute record's type):
// ink, lines and measures with their endings, boxes, circles, redactions,
// polygons (crossed, inscribed or regular), text markup by drag or word tap,
// free text, stamps, notes, the eraser and scraps. It previews in shape
// layers, keeps the record up to date with the shape, reports each step to
// the host through its touch maker's callbacks and, at the touch's end,
// commits through the page model's addMarkupAnnotation. Every point it puts
// into the record is in page-view coordinates (its frame is the page view's
// bounds); an ink stroke's points are kept on the page, and a stroke that
// never reaches it is dropped.
//
// Pen input draws; with the configuration's touchTypeStylus every other
// pointer is left to scroll. Work per move does not grow with the stroke,
// and a stroke keeps at most maxStrokePoints points.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotKind.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIBezierPath.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Color.h"

class LMAnnotation;
class LMDocument;
class LMMagnifierView;
class LMMarkupAnnotationParam;
class LMPage;
class LMPageConfig;
class LMPageView;
class LMScrollView;
class LMTextSelection;
class LMTouchActionAnnotationParam;
class LMTouchCoordination;
namespace plat {
class ShapeLayer;
}

// What a drawing surface and the scroll view ask of the touch maker: the
// host's callbacks, each empty when the host gave none, and the page views
// in sight after a layout. The document player's maker (LMMarkupTouchMaker,
// a layer up) is one; tools and tests may give their own.
class LMMarkupTouchMakerCallbacks {
public:
  using ActionBlock = std::function<void(const std::shared_ptr<LMTouchActionAnnotationParam> &)>;
  using AskBlock = std::function<bool(const std::shared_ptr<LMAnnotation> &)>;
  virtual ~LMMarkupTouchMakerCallbacks() = default;
  // The scroll view laid out with a touch maker installed.
  virtual void updatePageViews(const std::vector<std::shared_ptr<LMPageView>> &) {}
  ActionBlock addBeganAnnotation;
  // Only tested for being set: the scroll view's own callback is called.
  ActionBlock modifingAnnotation;
  AskBlock willModifiedAnnotation;
  AskBlock willRemoveAnnotation;
};

// The action codes the surface reports.
enum LMTouchActionType : unsigned long {
  LMTouchActionTypeAddBegan = 1,
  LMTouchActionTypeEraseBegan = 2,
  LMTouchActionTypeStrokeAdded = 3,
  LMTouchActionTypeErasing = 4,
  LMTouchActionTypeChanged = 5,
  LMTouchActionTypeEraseEnded = 6,
  LMTouchActionTypeStrokeEnded = 7,
  LMTouchActionTypeBoxChanged = 9,
  LMTouchActionTypePolygonChanged = 11,
  LMTouchActionTypeStrokeErased = 12,
};

class LMMarkupTouchMakerView : public LMMouseTouches<UIView> {
public:
  // Points one stroke keeps: a pen at 200 Hz for 50 s. Further moves only
  // move the stroke's end.
  static constexpr std::size_t maxStrokePoints = 10000;
  // Vertices a polygon gets at most, whatever count the record asks.
  static constexpr int maxPolygonCount = 1000;
  // Touch coordinates are clamped to this (page views are far smaller).
  static constexpr double maxCoordinate = 1e6;

  // initWithPageView:param: covers the page view as its subview (the page
  // view keeps it above its annotation views).
  static std::shared_ptr<LMMarkupTouchMakerView> create(const std::shared_ptr<LMPageView> &pageView,
                                                        const std::shared_ptr<LMMarkupAnnotationParam> &param);
  explicit LMMarkupTouchMakerView(const plat::Rect &frame = {});
  ~LMMarkupTouchMakerView() override;

  // The Ink annotation of strokes not yet committed (with strokeAdd NO),
  // or null; a Scrap hands its outline to the page. Always leaves the page
  // view.
  std::shared_ptr<LMAnnotation> finish();

  std::shared_ptr<LMPageView> pageView() const { return pageView_.lock(); }
  std::shared_ptr<LMMarkupTouchMakerCallbacks> maker() const { return maker_.lock(); }
  void setMaker(const std::shared_ptr<LMMarkupTouchMakerCallbacks> &m) { maker_ = m; }
  std::shared_ptr<LMMarkupAnnotationParam> param() const { return param_.lock(); }
  void setParam(const std::shared_ptr<LMMarkupAnnotationParam> &p) { param_ = p; }
  plat::Point startPt() const { return startPt_; }
  plat::Point lastPt() const { return lastPt_; }
  bool beganTouch() const { return beganTouch_; }
  bool isLongTouchBegan() const { return isLongTouchBegan_; }
  bool ativating() const { return ativating_; }
  void setAtivating(bool v) { ativating_ = v; }
  const UIBezierPath &path() const { return path_; }
  const std::vector<plat::Point> &currentPathPoints() const { return currentPathPoints_; }
  const std::vector<std::vector<plat::Point>> &paths() const { return paths_; }
  std::shared_ptr<plat::ShapeLayer> pathLayer() const;
  std::shared_ptr<plat::ShapeLayer> currentPathLayer() const { return currentPathLayer_; }
  std::shared_ptr<plat::ShapeLayer> currentImageLayer() const { return currentImageLayer_; }
  std::shared_ptr<plat::ShapeLayer> currentTextSelectionLayer() const { return currentTextSelectionLayer_; }
  std::shared_ptr<LMTextSelection> textSelection() const { return textSelection_; }
  std::shared_ptr<LMMagnifierView> magnifier() const { return magnifier_.lock(); }
  void setMagnifier(const std::shared_ptr<LMMagnifierView> &m) { magnifier_ = m; }
  int lastHighlightedPage() const { return lastHighlightedPage_; }
  double firstDirectionRadian() const { return firstDirectionRadian_; }

  // What the page view asks of its subviews.
  bool isInteraction() const { return false; }
  bool isInPoint(plat::Point) const { return false; }
  int isInPointHitSize(plat::Point, double) const { return 0; }
  void createSubtitleViews() {}
  void redrawOnlyNeedObject() {}

  std::shared_ptr<LMScrollView> scrollView() const;
  plat::Point toPageViewPoint(plat::Point p) const { return p; }
  // borderWidth over sourceZoom, 0 for a width that is no length.
  double pageBorderWidth() const;
  // The touches that draw: the pen's when the configuration has
  // touchTypeStylus (scrolling then stays on exactly when none is left).
  UITouchSet touchFillter(const UITouchSet &touches);
  // Sets drawing to the touches that draw a move or an end; false when there
  // are none (the last point then follows the touches that do not draw) or
  // the call is off the main thread.
  bool drawingTouches(const UITouchSet &touches, UITouchSet &drawing);
  // The scroll view follows a drag of touches that do not draw.
  void scrollDrag(const UITouchSet &touches, bool began);
  // n - 1 unit points turning by 360 / n degrees from (0, 1).
  static std::vector<plat::Point> rotatesPolygonCount(int n);
  // Line endings at the second point, the first giving the direction.
  // The shapes for a border width w, shared with the markup decorator:
  static void appendArrowEnding(UIBezierPath &path, plat::Point s, plat::Point t, double w);
  static void appendSquareEnding(UIBezierPath &path, plat::Point t, double w);
  static void appendCircleEnding(UIBezierPath &path, plat::Point t, double w);
  void setPathArrow(plat::Point s, plat::Point t);
  void setPathSquare(plat::Point s, plat::Point t);
  void setPathCircle(plat::Point s, plat::Point t);
  void setPathRedact(plat::Point s, plat::Point t) { setPathSquare(s, t); }

  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;

  void longTouchBegan();
  void longTouchCancel();
  void longTouchEnd();

private:
  std::shared_ptr<LMPage> page() const;
  std::shared_ptr<LMDocument> document() const;
  std::shared_ptr<LMPageConfig> config() const;
  double sourceZoom() const;
  const std::string &tool() const;
  LMAnnotKind toolKind() const;
  int pageNumber() const;
  // The touch's location in the view, clamped; nothing for a point that
  // is not a number.
  std::optional<plat::Point> locationOf(const UITouch *touch) const;
  // Whether a point lies on the page (the view's bounds, edges included),
  // and the nearest point that does.
  bool onPage(plat::Point p) const;
  plat::Point keptOnPage(plat::Point p) const;

  // Reports.
  void postAddBeganAnnotation();
  void postModifingAnnotation(unsigned long type);
  void postEraseBeginAnnotation();
  void postErasingAnnotation();
  void postEraseEndAnnotation();
  void postNotification(const std::string &base, const std::shared_ptr<void> &object);
  // A record of the page view as object, for a note tap or a long touch.
  std::shared_ptr<LMTouchCoordination> pageRecord(plat::Point p, long gesture);
  std::shared_ptr<LMTouchCoordination> coordination(const std::shared_ptr<plat::View> &objectView) const;

  // Layers.
  void initPathLayer();
  void createCurrentPathLayer();
  void createCurrentImageLayer();
  void removeCurrentLayer();
  void createHiddenShow();
  void showPath(); // the finished strokes on the view's own layer
  void showCurrentStroke();
  std::shared_ptr<plat::ShapeLayer> newPreviewLayer() const;
  plat::Color strokeColor() const;

  // Tools.
  void inkMove(plat::Point p);
  void scrapMove(plat::Point p);
  // Adds a point to the stroke being drawn and to the param's record.
  void recordStrokePoint(plat::Point p);
  void lineMove();
  void boxMove();
  void polygonMove();
  void textMarkupMove(const UITouch *touch);
  void stampMove();
  void freeTextMove();
  void eraserMove(plat::Point p);
  void strokeEnd(bool commit);
  void endCurrentStroke(bool backToStart);
  void commitLastStroke(LMMarkupAnnotationParam &p);
  void scrapEnd();
  void scrapTap();
  void polygonCommit();
  void lineCommit();
  void boxCommit();
  void textMarkupDragEnd();
  void textMarkupTap();
  void freeTextDragEnd();
  void noteTap(const UITouch *touch);
  // Cloud arcs along the path at the record's spacing; NO (path kept as it
  // is) when the spacing gives no cloud.
  bool cloudPath(UIBezierPath &path, const std::vector<std::pair<plat::Point, plat::Point>> &sides) const;
  bool cloudPath(UIBezierPath &path) const;
  std::shared_ptr<LMAnnotation> addMarkup();
  void appendEnding(const std::string &name, plat::Point s, plat::Point t);

  std::array<plat::Point, 4> points{};
  int lastHighlightedPage_ = 0;
  plat::Point lastHighlightedStartCaret, lastHighlightedEndCaret;
  std::optional<plat::Color> lastHighlightedColor;

  std::weak_ptr<LMPageView> pageView_;
  std::weak_ptr<LMMarkupTouchMakerCallbacks> maker_;
  std::weak_ptr<LMMarkupAnnotationParam> param_;
  std::weak_ptr<LMDocument> doc;
  plat::Point startPt_, lastPt_;
  // Under touchTypeStylus, where a pointer that does not draw last was, in
  // the scroll view's coordinates (which scrolling leaves in place).
  std::optional<plat::Point> scrollDragAt_;
  bool beganTouch_ = false;
  // The ink stroke under way has reached the page (its points are kept on
  // it either way).
  bool strokeOnPage = false;
  UIBezierPath path_;
  bool hasPathLayer = false;
  UIBezierPath currentPath;
  bool hasCurrentPath = false;
  // The current stroke's preview in pieces: frozen pieces are sublayers of
  // currentPathLayer, whose own path is the piece being drawn.
  UIBezierPath currentPiece;
  std::size_t currentPieceSegments = 0;
  std::vector<std::shared_ptr<plat::ShapeLayer>> frozenPieces;
  std::vector<plat::Point> currentPathPoints_;
  std::shared_ptr<plat::ShapeLayer> currentPathLayer_, currentImageLayer_, currentTextSelectionLayer_;
  std::weak_ptr<LMMagnifierView> magnifier_;
  int pos = 0;
  std::vector<std::vector<plat::Point>> paths_;
  std::shared_ptr<LMTextSelection> textSelection_;
  double firstDirectionRadian_ = 0;
  bool doFirstDirection = false;
  bool isLongTouchBegan_ = false;
  bool ativating_ = false;
};
