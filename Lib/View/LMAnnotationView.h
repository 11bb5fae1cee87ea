// The view of one annotation on a page view. The factory (create) makes a
// plain view unless a maker is installed; the decorator library installs
// one that assembles the full view (initWithAnnotation): sized to the
// annotation, showing its appearance image, owning the behaviours
// (decorators) its toggle layer, sticker role, markup kind, form field and
// actions ask for, routing touches, taps and page events to them, and
// drawing its highlight and labels, and answering the object presenter. A
// plain view only stores its annotation and scale and takes no touch.
//
// The class is written in part files: LMAnnotationView.cc and, in
// Annotation/, LMAnnotationViewEvents.cc, LMAnnotationViewDraw.cc,
// LMAnnotationViewPresenter.cc and LMAnnotationViewTouch.cc; each section
// below names the one that holds its members.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "Lib/View/LMView.h"
#include "Porter/Shimkit/UIColor.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Font.h"

class LMAnnotation;
class LMDocument;
class LMPageConfig;
class LMPageView;
class LMScrollView;
class LMSubtitleView;
class LMTouchCoordination;
class LMTreeNodeItem;
class UIImageView;

namespace plat {
class ShapeLayer;
}

class LMAnnotationView : public UIView,
                         public LMView,
                         public LMViewProperties,
                         public LMViewMemory,
                         public LMViewClosing,
                         public LMTreeItemView,
                         public LMAnnotationViewSync,
                         public LMViewPresenter {
public:
  using Maker = std::function<std::shared_ptr<LMAnnotationView>(const std::shared_ptr<LMAnnotation> &,
                                                                const std::shared_ptr<LMPlayer> &)>;
  using DecoratorList = std::vector<std::shared_ptr<LMAnnotationDecorator>>;
  // Trigger event name to its decorators, in the order the events came.
  using LinksDecorators = std::vector<std::pair<std::string, DecoratorList>>;
  using Events = std::vector<std::string>;

  //----- making the view (LMAnnotationView.cc; the audio and icon queries in
  // LMAnnotationViewDraw.cc)
  // initWithAnnotation:player: through the installed maker (a plain view
  // when none is). A maker may throw; the caller handles it.
  static std::shared_ptr<LMAnnotationView> create(const std::shared_ptr<LMAnnotation> &annotation,
                                                  const std::shared_ptr<LMPlayer> &player);
  // The maker for every later create; an empty one restores the plain view.
  static void setMaker(Maker maker);
  static bool hasMaker();
  // The assembled view: the annotation parsed and pointing at the view,
  // decorators built by the registered kinds.
  static std::shared_ptr<LMAnnotationView> initWithAnnotation(const std::shared_ptr<LMAnnotation> &annotation,
                                                              const std::shared_ptr<LMPlayer> &player);
  // The assembled view of an annotation (through the annotation's view),
  // null when it has none.
  static std::shared_ptr<LMAnnotationView> viewOf(const std::shared_ptr<LMAnnotation> &annotation);
  // Whether the automatic audio player of a document player is enabled
  // (no highlight is drawn then). The media layer installs the answer;
  // without one it is off.
  using AutoAudioQuery = std::function<bool(const std::shared_ptr<LMPlayer> &)>;
  static void setAutoAudioQuery(AutoAudioQuery query);
  // The host's icon for an annotation's "EX_ICON" value, asked of the
  // view's player (the document player installs the answer); null for none.
  using NoteIconQuery = std::function<plat::ImageRef(const std::shared_ptr<LMPlayer> &, const std::string &)>;
  static void setNoteIconQuery(NoteIconQuery query);
  static bool isAutoAudioOn(const std::shared_ptr<LMPlayer> &player);

  explicit LMAnnotationView(const std::shared_ptr<LMAnnotation> &annotation);
  ~LMAnnotationView() override;

  std::shared_ptr<LMAnnotation> annotation() const { return annotation_; }
  bool isInteraction() override;
  double scale() const { return scale_; }
  virtual void setScale(double s) { scale_ = s; }
  // Whether the view was assembled (initWithAnnotation) and finished it.
  bool isAssembled() const { return assembled_; }
  bool isInit() const { return isInit_; }

  //----- assembly (LMAnnotationView.cc)
  void initView();
  std::shared_ptr<LMAnnotationDecorator> formDecorator() const { return formDecorator_; }
  std::shared_ptr<LMAnnotationDecorator> stickerDecorator() const { return stickerDecorator_; }
  std::shared_ptr<LMAnnotationDecorator> markupDecorator() const { return markupDecorator_; }
  std::shared_ptr<LMAnnotationDecorator> tapDecorator() const { return tapDecorator_; }
  // Nothing until the first link decorator is added.
  const std::optional<LinksDecorators> &linksDecorators() const { return linksDecorators_; }
  DecoratorList decoratorsOf(const std::string &event) const;
  void addLinkDecorator(const std::shared_ptr<LMAnnotationDecorator> &decorator, const std::string &event);
  DecoratorList getAllLinkDecorators() const;
  int pageNo() const;
  std::shared_ptr<LMDocument> document() const;
  std::shared_ptr<LMPageConfig> pageConfig() const;
  // The document's scroll view: the first LMScrollView above the view.
  std::shared_ptr<LMScrollView> scrollView() const;
  static std::shared_ptr<LMScrollView> scrollViewOf(const plat::View *view);
  LMPageView *pageView() const;
  bool zoomToFit(bool animated);
  bool isClosing() const;
  void reload() override;
  void reloadPath() override;
  void redrawOnlyNeedObject();

  //----- appearance image (LMAnnotationView.cc)
  bool loadImageAble() const;
  // A form widget drawn by its label alone elsewhere shows the appearance
  // the engine draws for it (its frame, background and value), as a page
  // render shows it; only where the engine draws nothing does the label
  // show the value.
  bool showsWidgetAppearance() const;
  // Hides the widget's appearance while its editor shows the value.
  void setWidgetAppearanceHidden(bool hidden);
  // Background thread: makes the appearance image.
  virtual void loadImage();
  // Main thread: the layer draws afresh.
  virtual void display();
  void redraw() override;
  void drawImageLayer();
  void clearImageLayer();
  void checkNeedDispaly();
  std::shared_ptr<UIImageView> imageView() const { return imageView_; }

  //----- place among the siblings (LMAnnotationView.cc)
  void frontView();
  void restoreView();
  std::size_t savedIndex() const { return index_; }
  void setFrame(const plat::Rect &frame) override;
  virtual void scrollViewDidZoom(LMScrollView *scroll);
  void removeFromPage(bool animated) override;
  void clearMemory() override;
  void close() override;

  //----- page events and commands (LMAnnotationViewEvents.cc)
  virtual void actionPageVisible(const plat::Rect &visible);
  virtual void actionPageInVisible(const plat::Rect &visible);
  virtual void actionPageOpen();
  virtual void actionPageClose();
  bool showed() const { return showed_; }
  void operation(const std::optional<std::string> &event) { operationTouchPoint(event, {}, 0); }
  void operationTouchPoint(const std::optional<std::string> &event, plat::Point p, std::int64_t gestureType = 0);
  // Plays the link behaviours of the events (null: a command without an
  // event, as chained from another annotation). A plain view's play with a
  // point is its play.
  virtual void play(const Events *events) {
    if (assembled_) playWithTouchPoint(events, {});
  }
  virtual void playWithTouchPoint(const Events *events, plat::Point p);
  void pause(const std::optional<std::string> &event);
  void resume(const std::optional<std::string> &event);
  void stop(const Events *events);
  void finish();
  void rate(double r, const std::optional<std::string> &event);
  void resetEvent(const Events *events);
  bool isPlaying();
  bool isPause();
  bool isPurePlaying();
  virtual void initialState();
  virtual void openState();
  virtual void initialStateTap();
  virtual void openStateTap();
  virtual void initialStateQuiz();
  virtual void openStateQuiz();
  bool isPopup();
  bool popupAble();
  bool displayStrokeBegin() override;
  void displayStrokeAddPoint(plat::Point p) override;
  void displayStrokeEnd() override;
  void displayStokeCancel() override;
  void inputText(plat::Point p) override;

  //----- highlight and drawing (LMAnnotationViewDraw.cc)
  void highlight();
  void dehighlight() override;
  bool isHighlighting() const { return highlightLayer_ != nullptr; }
  const std::optional<std::string> &highlightMode() const { return highlightMode_; }
  void setHighlightMode(std::optional<std::string> mode) { highlightMode_ = std::move(mode); }
  std::shared_ptr<plat::ShapeLayer> highlightLayer() const { return highlightLayer_; }
  std::shared_ptr<UIView> highlightView() const { return highlightView_; }
  void drawHighlightLayer();
  void presenterDrawHighlightLayer();
  // The width of the page in document units over the width of its group on
  // screen, times the zoom over the fitting zoom.
  double presenterScale() const;
  void drawImage(const plat::ImageRef &image);
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) override;
  void drawLayerInContext(plat::GraphicsContext &ctx);
  // display's drawing, at once.
  void drawNow();
  // Highlight retries waiting for the view's first layout (at most one).
  bool highlightRetryPending() const { return highlightRetry_ != nullptr; }

  //----- labels and fonts (LMAnnotationViewDraw.cc)
  void drawTextInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds);
  void drawMultiTextInContext(plat::GraphicsContext *ctx, const plat::Rect &bounds);
  // The text label made and placed below the quiz mark, clipped to its
  // bounds.
  std::shared_ptr<LMLabel> addLabel();
  void drawText(const std::string &text, const UIColor &color, const std::string &fontName);
  void initLabel(LMLabel &label, const std::optional<std::string> &drawString, bool italic = false);
  double fontSize(const std::optional<std::string> &s, bool italic = false) const;
  double autoFontSize(bool italic) const;
  plat::Font fontWithSize(double size, const std::optional<std::string> &drawString = std::nullopt,
                          bool italic = false) const;
  plat::Font font(double factor, const std::optional<std::string> &displayString) const;
  bool isZapfDingbatsFont(const std::optional<std::string> &s) const;
  UIColor fontColor() const;
  double marginLeft() const;
  void drawLineMarkLayer();
  void clearLine();

  //----- object presenter (LMAnnotationViewPresenter.cc): selection and
  // highlight, walking the annotation's group (its tree node's kids, the
  // subtitles of its audio among them), focus in and out, and the
  // now-playing box. A kid takes part when its view is interactive; moves
  // inside a group skip markup. Main thread only.
  void presenterSelect(const std::shared_ptr<LMView> &view) override;
  void presenterSelectGroups(const std::shared_ptr<LMView> &view);
  // Highlight modes: "O" outline, "O;nofit" outline inside a group, "C"
  // and "+" the sticker's circles.
  void preSelectObject(const std::string &mode);
  void preSelectObject() override { preSelectObject("O"); }
  void needDispalyPresenter() override;
  void preSelectObjectClear() override;
  void preSelectObjectParentClear();
  std::shared_ptr<LMView> preSelectView();
  std::shared_ptr<LMView> rootGroup();
  void focusSelection(bool zoom);
  void focusSelection() override;
  bool isShowInDisplayBounds();
  void unmaskObject() override;
  // The box around the object whose audio plays (audioPlayBoxEnable); a
  // view not laid out yet retries after 50 ms inside the loading counter.
  void playSelectBox();
  void playSelectBoxClear();
  std::shared_ptr<plat::ShapeLayer> playSelectLayer() const { return playSelectLayer_; }
  std::shared_ptr<UIView> playSelectView() const { return playSelectView_; }
  bool presenterMove(bool forward);
  bool presenterNext() override { return presenterMove(true); }
  bool presenterPrev() override { return presenterMove(false); }
  std::shared_ptr<LMView> currentObject();
  std::shared_ptr<LMView> currentObjectReverse();
  std::shared_ptr<LMView> presenterNextWith(const std::shared_ptr<LMView> &view);
  std::shared_ptr<LMView> presenterPrevWith(const std::shared_ptr<LMView> &view);
  bool presenterNextGroup() override;
  bool presenterPrevGroup() override;
  bool isPresenterGroupIn() { return false; }
  bool presenterIsIn() override { return currentObjectView() != nullptr; }
  bool isLastPresenterObject();
  bool isFirstPresenterObject();
  int presenterDepth() { return presenterDepth(1); }
  int presenterDepth(int start);
  bool presenterPlay() override;
  bool presenterGroupPlay() override;
  bool presenterStop() override;
  bool presenterPause() override;
  bool presenterResume() override;
  bool isPresenterGroup() override;
  bool isPresenterPlaying() override;
  bool isPresenterPause() override;
  bool canPresenterFocusIn() override;
  bool isPresenterFocusIn();
  bool presenterFocusIn(bool stepIn);
  bool presenterFocusIn() override { return presenterFocusIn(true); }
  bool presenterFocusOut() override;
  bool presenterFocusStepOut() override;
  bool presenterEscape() override;
  // The presenter view of a tree item: an annotation's view or a
  // subtitle's view; null when it has none.
  static std::shared_ptr<LMView> presenterViewOfItem(const std::shared_ptr<LMTreeNodeItem> &item);
  // The view of the annotation's parent item, null at the top.
  std::shared_ptr<LMAnnotationView> parentView() const;

  //----- subtitle views (LMAnnotationView.cc): one per subtitle of the
  // audio on this page, made when the media decorator has subtitles, each a kid of the annotation's
  // tree node.
  void createSubtitleViews();
  std::vector<std::shared_ptr<LMSubtitleView>> subtitleViews() const;

  //----- selection (LMAnnotationView.cc)
  virtual bool isSelected();
  virtual void select();
  virtual void deselect();
  // When selected: the per-document "DeselectedView" with this view (as a
  // plat::View) as object, which the page views answer.
  void postDeselect() override;

  //----- touches, as the page view and the scroll view ask them
  // (LMAnnotationViewTouch.cc).
  // 0 when the point (page view coordinates) misses the annotation's shape,
  // else non-zero (a markup annotation's hit stroke + 1).
  virtual int isInPoint(plat::Point p) { return isInPointHitSize(p, 0); }
  virtual int isInPointHitSize(plat::Point p, double hitSize);
  void initialHitMaxDistance();
  double hitMaxDistance() const { return hitMaxDistance_; }
  // The side below which a view's hit extent is widened, for a view of an
  // annotation of the document in a superview of that size.
  static double hitMaxDistanceIn(plat::Size superviewSize, const std::shared_ptr<LMDocument> &document,
                                 const LMPageConfig &config);
  virtual bool dragAble();
  bool rotateAble();
  bool resizeAble();
  // Runs the annotation's "U" actions at the point, then postTouchUp.
  virtual std::shared_ptr<LMTouchCoordination> actionTouchUp(plat::Point p, std::int64_t gestureType = 0);
  // Reports without acting: a record of type 1 posted as the per-document
  // "AnnotationTouchUp" and answered.
  virtual std::shared_ptr<LMTouchCoordination> postTouchUp(plat::Point p, std::int64_t gestureType = 0);
  void postTouchDown();
  DecoratorList touchesDecorators() const;
  bool doDecorating() const;
  bool noSendPost() const { return noSendPost_; }
  void setNoSendPost(bool v) { noSendPost_ = v; }
  plat::Point startPoint() const { return startPoint_; }
  plat::Point lastPoint() const { return lastPoint_; }
  void touchesBegan(const UITouchSet &touches, const plat::Event *event) override;
  void touchesMoved(const UITouchSet &touches, const plat::Event *event) override;
  void touchesEnded(const UITouchSet &touches, const plat::Event *event) override;
  void touchesCancelled(const UITouchSet &touches, const plat::Event *event) override;
  virtual void exTouchesBegan(const UITouchSet &touches, const plat::Event *event);
  virtual void exTouchesMoved(const UITouchSet &touches, const plat::Event *event);
  virtual void exTouchesEnded(const UITouchSet &touches, const plat::Event *event);
  virtual void exTouchesCanceled(const UITouchSet &touches, const plat::Event *event);
  // A touch end waits for the double-tap interval.
  bool touchEndPending() const { return pendingEnd_.has_value(); }
  void mouseDown(const plat::Event &event) override;
  void mouseDragged(const plat::Event &event) override;
  void mouseUp(const plat::Event &event) override;
  // Whether a mouse press goes to this view's touches.
  bool takesMouse() const;

  //----- what the model asks of the view, the rest are the view's own
  // (LMAnnotationView.cc)
  std::shared_ptr<LMImage> lmImage() const override { return LMViewProperties::lmImage(); }
  void setLmImage(std::shared_ptr<LMImage> image) override { LMViewProperties::setLmImage(std::move(image)); }
  void clearLayerContents() override;
  void displayLayer() override { display(); }
  void setAlpha(double a) override { UIView::setAlpha(a); }
  plat::Rect frame() const override { return UIView::frame(); }
  void setCenter(plat::Point c) override { UIView::setCenter(c); }
  plat::Rect bounds() const override { return UIView::bounds(); }
  std::optional<plat::Rect> superviewBounds() const override;
  plat::Point convertPointToSuperview(plat::Point p) const override;

private:
  // A guard flag set for the length of one operation.
  struct Guard {
    bool &flag;
    explicit Guard(bool &f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  };
  // The private helpers sit with the part they serve: collect in
  // LMAnnotationViewEvents.cc; the pending touch end, touch records and tap
  // requests in LMAnnotationViewTouch.cc; the highlight's retries, layers
  // and picture in LMAnnotationViewDraw.cc; dropPlayBoxRetry in
  // LMAnnotationViewPresenter.cc; the rest in LMAnnotationView.cc.
  std::shared_ptr<LMAnnotationView> self();
  std::shared_ptr<LMAnnotationDecorator> makeDecorator(LMDecoratorKind kind, const std::shared_ptr<LMLink> &link);
  DecoratorList collect(const Events *events, bool &hasU) const;
  void deferTouchEnd(double delay, const UITouchSet &touches, const plat::Event *event);
  void cancelTouchEnd();
  std::shared_ptr<LMTouchCoordination> touchRecord(plat::Point p);
  void postTapRequest(plat::Point p);
  void scheduleHighlightRetry();
  void dropHighlightRetry();
  void makeHighlightLayer(const std::string &mode, plat::Rect r, double b);
  void updateHighlightLayer(const std::string &mode, plat::Rect r, double b);
  plat::ImageRef highlightPicture() const;
  void layoutLabels();
  std::shared_ptr<LMAnnotation> annotationForLoad() const;
  // The annotation's document, page configuration, or the defaults.
  std::shared_ptr<LMPageConfig> configOrDefault() const;

  std::shared_ptr<LMAnnotation> annotation_;
  // Guards annotation_ between clearMemory and a loading thread.
  mutable std::mutex annotationLock_;
  std::atomic<double> scale_{1};
  bool selected_ = false;
  bool assembled_ = false;
  bool isInit_ = false;

  std::shared_ptr<LMAnnotationDecorator> formDecorator_, stickerDecorator_, markupDecorator_, tapDecorator_;
  std::optional<LinksDecorators> linksDecorators_;

  std::size_t index_ = std::numeric_limits<std::size_t>::max();
  plat::Point startPoint_, lastPoint_;
  double hitMaxDistance_ = 0;
  bool doDecorating_ = false;
  bool noSendPost_ = false;
  bool showed_ = false;
  bool getPlaying_ = false, getPausing_ = false, playActioning_ = false, stopActioning_ = false,
       pauseActioning_ = false, finishActioning_ = false;

  struct PendingEnd {
    plat::Event event;
  };
  std::optional<PendingEnd> pendingEnd_;
  // The current press went to this view's touches.
  bool mouseTaken_ = false;

  std::optional<std::string> highlightMode_;
  std::shared_ptr<plat::ShapeLayer> highlightLayer_;
  std::shared_ptr<UIView> highlightView_;
  std::optional<std::optional<UIColor>> backgroundColorBackup_;
  // The pending highlight retry's token; its document's counter is raised
  // while it is set.
  std::shared_ptr<int> highlightRetry_;
  std::weak_ptr<LMDocument> highlightRetryDoc_;
  std::shared_ptr<UIImageView> imageView_;

  // The presenter's now-playing box and its pending retry (the document's
  // loading counter is raised while one is pending).
  std::shared_ptr<plat::ShapeLayer> playSelectLayer_;
  std::shared_ptr<UIView> playSelectView_;
  std::shared_ptr<int> playBoxRetry_;
  std::weak_ptr<LMDocument> playBoxRetryDoc_;
  void dropPlayBoxRetry();
};
