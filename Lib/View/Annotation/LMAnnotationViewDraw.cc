// The annotation view's drawing: the layer's content (appearance image,
// decorators' drawing, quiz marks), the highlight laid over the annotation,
// and the labels with their fonts.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/View/Annotation/LMAnnotationViewDrawing.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/LMAnnotationView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIImageView.h"
#include "platform/base/Dispatch.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Screen.h"
#include "platform/graphics/TextLayout.h"
#include "platform/layer/ShapeLayer.h"

namespace {

// Draws an annotation view: its content, the highlight laid over it and its text labels. drawNow
// supplies a bitmap context to drawLayerInContext, which refreshes the highlight, shows an image
// or lets the markup or form decorator draw, and then adds the link decorators' drawing and the
// quiz marks. Images and label text go into subviews, while what is drawn into the context can
// become the layer's contents. highlight sets highlightMode_, drawHighlightLayer builds or updates
// the layer from it, and dehighlight takes it away. The label routines share the cut at
// labelTextLimit, the font choice of fontWithSize and the setup in initLabel.
std::mutex autoAudioQueryLock;
// Hands out a reference without locking, so a caller must hold autoAudioQueryLock for as long as
// it uses that reference. The local static is built on first use, whatever the order in which
// globals are initialized.
LMAnnotationView::AutoAudioQuery &autoAudioQuery() {
  static LMAnnotationView::AutoAudioQuery query;
  return query;
}
std::mutex noteIconQueryLock;
// The same arrangement as above, under noteIconQueryLock.
LMAnnotationView::NoteIconQuery &noteIconQuery() {
  static LMAnnotationView::NoteIconQuery query;
  return query;
}

// The quiz record draws through the view.
class QuizMarksOnView : public LMQuizMarkView {
public:
  explicit QuizMarksOnView(LMAnnotationView &view) : view(view) {}
  std::shared_ptr<LMAnnotation> annotation() const override { return view.annotation(); }
  // The context and the rectangle are ignored: the text goes to the view's mark label, which takes
  // its place from the view's bounds.
  void drawText(const std::string &text, plat::GraphicsContext &, plat::Rect, const plat::Color &color,
                const std::string &fontName) override {
    view.drawText(text, color, fontName);
  }
  void drawLineMarkLayer() override { view.drawLineMarkLayer(); }

private:
  // A plain reference: the object lives on the stack during one drawing and must not outlive the
  // view.
  LMAnnotationView &view;
};

// The highlight's carrier covers the page view: it takes no mouse, so the
// page and its annotations stay reachable under it.
class HighlightCarrier : public UIView {
public:
  using UIView::UIView;
  plat::View *hitTest(plat::Point) override { return nullptr; }
};

// Grown by b, then by an eighth of the width and of the height on each side.
plat::Rect circleRect(plat::Rect r, double b) {
  // With b = 2 an 80 x 40 rectangle becomes 84 x 44, then gains 10.5 and 5.5 on each side and ends
  // as 105 x 55.
  r = r.grownBy(b, b);
  return r.grownBy(r.size.width / 8, r.size.height / 8);
}

// Two separate strokes through the middle, each shortened by inset at both ends: for 20 x 20 and
// inset 4 they run from (10, 4) to (10, 16) and from (4, 10) to (16, 10).
plat::Path plusPath(plat::Size size, double inset) {
  plat::Path path;
  path.moveTo({size.width / 2, inset});
  path.lineTo({size.width / 2, size.height - inset});
  path.moveTo({inset, size.height / 2});
  path.lineTo({size.width - inset, size.height / 2});
  return path;
}

// Labels show and measure at most this many bytes: a view no larger than
// its annotation shows no more, and laying out more only costs time.
constexpr std::size_t labelTextLimit = 4096;

// The text cut at the limit, at a character boundary.
std::string labelText(const std::string &text) {
  if (text.size() <= labelTextLimit) return text;
  // text[n] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut would
  // split a character, so n steps back to the lead byte: a three-byte character starting at 4095
  // gives n = 4095 and is left out whole.
  std::size_t n = labelTextLimit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}
// No text stays no text, so callers can still tell it from an empty string.
std::optional<std::string> labelText(const std::optional<std::string> &text) {
  return text ? std::optional<std::string>(labelText(*text)) : std::nullopt;
}

// The symbols the symbol font draws.
const char *const symbolCharacters[] = {"\u2715", "\u2713", "\u2714", "\u25CF", "\u25C6", "\u25A0", "\u2605", "\u25CB"};

} // namespace

// Difference against white turns each colour channel c into 1 - c, so 0.2 becomes 0.8. The context
// has the image's pixel size at scale 1, which keeps the pixel count. An empty image or a failed
// context gives null.
plat::ImageRef lmannotview::invertedImage(const plat::ImageRef &image) {
  if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) return nullptr;
  const plat::Size size{static_cast<double>(image->pixelWidth()), static_cast<double>(image->pixelHeight())};
  std::shared_ptr<plat::BitmapContext> ctx = plat::BitmapContext::create(size, false, 1);
  if (!ctx) return nullptr;
  const plat::Rect all{0, 0, size.width, size.height};
  ctx->drawImage(*image, all);
  ctx->setBlendMode(plat::BlendMode::Difference);
  ctx->setFillColor(plat::Color::white());
  ctx->fillRect(all);
  return ctx->makeImage();
}

void LMAnnotationView::setAutoAudioQuery(AutoAudioQuery query) {
  std::lock_guard<std::mutex> hold(autoAudioQueryLock);
  autoAudioQuery() = std::move(query);
}

void LMAnnotationView::setNoteIconQuery(NoteIconQuery query) {
  std::lock_guard<std::mutex> hold(noteIconQueryLock);
  noteIconQuery() = std::move(query);
}

// The query is copied under the lock and called after it is released. A query that itself called
// setAutoAudioQuery would otherwise block on a mutex its own thread holds. With no query set the
// answer is false.
bool LMAnnotationView::isAutoAudioOn(const std::shared_ptr<LMPlayer> &player) {
  AutoAudioQuery query;
  {
    std::lock_guard<std::mutex> hold(autoAudioQueryLock);
    query = autoAudioQuery();
  }
  return query && query(player);
}

//----- layer

void LMAnnotationView::drawRect(plat::GraphicsContext &ctx, const plat::Rect &dirtyRect) {
  // Until the view is assembled, the base class does the drawing.
  if (!assembled_) {
    UIView::drawRect(ctx, dirtyRect);
    return;
  }
  drawLayerInContext(ctx);
}

void LMAnnotationView::drawLayerInContext(plat::GraphicsContext &ctx) {
  // The local copy keeps the annotation alive to the end of the drawing, even if a call below
  // replaces annotation_.
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (disableDraw() || !a) return;
  ctx.saveGState();
  // Each drawing also brings the highlight up to date. It works on a view in the superview and not
  // on ctx, and it is skipped along with the rest when drawing is disabled.
  drawHighlightLayer();
  // The first match wins: an annotation that can have an image never reaches the markup or form
  // decorator below, even when it has one.
  if (a->isImageAble()) {
    std::shared_ptr<LMImage> image = lmImage();
    if (!image) {
      // A host icon stands in for the appearance.
      std::map<std::string, plat::Value> own = a->userProperties();
      auto icon = own.find("EX_ICON");
      NoteIconQuery query;
      {
        std::lock_guard<std::mutex> hold(noteIconQueryLock);
        query = noteIconQuery();
      }
      // The pointer refers into the local map own, so that map has to live until the query has
      // been called. A property that is no string gives null and no icon.
      const std::string *name = icon != own.end() ? icon->second.asString() : nullptr;
      if (name && query) {
        if (plat::ImageRef shown = query(player(), *name)) drawImage(shown);
      }
    } else if (!isPlaying() && !isPause()) {
      // During play or pause nothing is set here, so an existing image view keeps what it shows.
      drawImage(image->copyImage());
    }
  } else if (markupDecorator_) {
    markupDecorator_->drawInContext(&ctx, bounds());
  } else if (formDecorator_) {
    std::shared_ptr<LMImage> appearance = showsWidgetAppearance() ? lmImage() : nullptr;
    if (appearance) {
      // The appearance holds the value: the label would show it twice.
      drawImage(appearance->copyImage());
      if (std::shared_ptr<LMLabel> l = label()) l->setText(std::nullopt);
    } else {
      // An appearance shown earlier has to go, or it would remain visible together with the text
      // drawn next.
      if (imageView_ && showsWidgetAppearance()) imageView_->setImage(nullptr);
      formDecorator_->drawTextInContext(&ctx, bounds());
    }
  }
  // These draw after whichever branch ran above, so what they put into the context lies over it.
  for (const auto &d : getAllLinkDecorators()) d->drawInContext(&ctx, bounds());
  if (std::shared_ptr<LMQuizDrawingInfo> info = additionalDrawingInfo()) {
    QuizMarksOnView marks(*this);
    // The marks get one unit more on each side: a 100 x 20 view passes a 102 x 22 rectangle.
    info->drawInContextBoundsAnnotationView(ctx, bounds().grownBy(1, 1), marks);
  }
  ctx.restoreGState();
}

// The first call creates the image view; later ones only exchange its image, and a null image
// empties it.
void LMAnnotationView::drawImage(const plat::ImageRef &image) {
  if (imageView_) {
    imageView_->setImage(image);
    return;
  }
  imageView_ = UIImageView::create(image);
  imageView_->setContentMode(1);
  imageView_->setFrame(bounds());
  // Inserted below the frontmost entry of the child list, so that labels already present stay
  // above the picture.
  addSubview(imageView_, plat::View::Position::Below, subviews().empty() ? nullptr : subviews().front().get());
}

void LMAnnotationView::drawNow() {
  // The drawing runs here, on the main thread, rather than in the
  // compositor's pass: it adds the image view, the labels and the
  // highlight's view, which must not change the tree while it is drawn.
  // What the decorators draw into the context becomes the layer's
  // contents; a view none of them draws into gets a scratch context.
  const bool drawsIntoLayer =
      markupDecorator_ || formDecorator_ || additionalDrawingInfo() || (linksDecorators_ && !linksDecorators_->empty());
  const plat::Size size = bounds().size;
  constexpr double largestSide = 4096;
  std::shared_ptr<plat::BitmapContext> ctx;
  // A side under 1 or over 4096 gets no layer contents. A view 5000 wide therefore takes the
  // scratch path below, where images and labels still appear because they are subviews.
  if (drawsIntoLayer && size.width >= 1 && size.height >= 1 && size.width <= largestSide &&
      size.height <= largestSide) {
    // Drawn at the layer's own scale, at least 1: a 200 x 100 view at scale 2 gets 400 x 200
    // pixels.
    ctx = plat::BitmapContext::create(size, false, std::max(1.0, layer()->contentsScale()));
  }
  if (ctx) {
    drawLayerInContext(*ctx);
    layer()->setContents(ctx->makeImage());
    return;
  }
  // The pixels of this context are thrown away; the pass is made for its effect on the image view,
  // the labels and the highlight.
  if (std::shared_ptr<plat::BitmapContext> scratch = plat::BitmapContext::create({1, 1}, false, 1)) {
    drawLayerInContext(*scratch);
  }
}

//----- highlight

double LMAnnotationView::presenterScale() const {
  std::shared_ptr<LMScrollView> scroll = scrollView();
  plat::View *group = superview() ? superview()->superview() : nullptr;
  std::shared_ptr<LMAnnotation> a = annotation_;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  const double pageWidth = page ? page->getBounds().size.width : 0;
  if (!scroll || !group || !scroll->superview()) return 0;
  // The group's bounds taken through this view's own conversion.
  const plat::Rect converted = convertRectToView(group->bounds(), scroll->superview());
  const double w = converted.size.width;
  const double zoom = scroll->minimumZoomScale() > 0 ? scroll->zoomScale() / scroll->minimumZoomScale() : 1;
  const double s = w > 0 ? pageWidth / w * zoom : 0;
  return std::isfinite(s) ? s : 0;
}

// Outside presenter mode the stored mode is forgotten as well, so later drawings leave
// drawHighlightLayer early.
void LMAnnotationView::presenterDrawHighlightLayer() {
  if (configOrDefault()->presenterMode()) {
    drawHighlightLayer();
  } else {
    highlightMode_.reset();
  }
}

// Cancels a pending retry. The queued block cannot be withdrawn, but releasing the token makes its
// weak copy expire, and the block then returns without effect. The endLoading here balances the
// startLoading of scheduleHighlightRetry in the block's place.
void LMAnnotationView::dropHighlightRetry() {
  if (!highlightRetry_) return;
  highlightRetry_.reset();
  if (std::shared_ptr<LMDocument> d = highlightRetryDoc_.lock()) d->endLoading();
  highlightRetryDoc_.reset();
}

void LMAnnotationView::scheduleHighlightRetry() {
  // One retry at a time per view: a view never laid out would otherwise
  // add one every 50 ms and hold the document's loading counter forever.
  if (highlightRetry_) return;
  std::shared_ptr<LMDocument> d = document();
  if (!d || d->closing()) return;
  // This call must be matched by exactly one endLoading, made either by the block below or by
  // dropHighlightRetry.
  d->startLoading();
  highlightRetry_ = std::make_shared<int>(0);
  highlightRetryDoc_ = d;
  // The block holds everything weakly, so a waiting retry keeps neither the view nor the document
  // alive, and it can tell whether its token was dropped.
  std::weak_ptr<int> token = highlightRetry_;
  std::weak_ptr<LMAnnotationView> weak = self();
  std::weak_ptr<LMDocument> weakDoc = d;
  plat::Dispatch::main()->asyncAfter(0.05, [weak, token, weakDoc] {
    std::shared_ptr<LMAnnotationView> v = weak.lock();
    // Dropped (the view closed or left) or the view is gone: the counter
    // was lowered then, or is lowered here.
    if (!v) {
      if (!token.expired()) {
        if (auto doc = weakDoc.lock()) doc->endLoading();
      }
      return;
    }
    // Comparing tokens also covers a retry that was dropped and then scheduled anew: the older
    // block must not consume the newer one's token or lower the counter for it.
    if (token.expired() || v->highlightRetry_ != token.lock()) return;
    // Cleared before the drawing, since drawHighlightLayer may need to schedule the next retry and
    // would be refused while one is still recorded.
    v->highlightRetry_.reset();
    v->highlightRetryDoc_.reset();
    std::shared_ptr<LMDocument> doc = weakDoc.lock();
    // A view that has left its superview is not drawn again, which ends the chain; without a
    // superview the drawing would only schedule another retry.
    if (doc && !doc->closing() && v->superview()) v->drawHighlightLayer();
    // Lowered after the drawing on purpose: if that scheduled another retry, the counter goes from
    // 1 to 2 and back to 1, and never touches 0 in between.
    if (doc) doc->endLoading();
  });
}

// Renders the annotation's part of the page at the resolution it is shown at. An annotation 20
// high, shown 40 high on a screen with backing scale 2, gives s = 4, which is then multiplied by
// presenterScale. A scale of zero or one that is not finite falls back to 1.
plat::ImageRef LMAnnotationView::highlightPicture() const {
  std::shared_ptr<LMAnnotation> a = annotation_;
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMScrollView> scroll = scrollView();
  if (!page) return nullptr;
  const plat::Rect b = a->getBounds();
  const double h = scroll ? convertRectToView(bounds(), scroll.get()).size.height : bounds().size.height;
  double s = b.size.height > 0 ? h / b.size.height * plat::Screen::main().backingScale() : 0;
  double scale = presenterScale() * s;
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  // The flag is raised for this one rendering only; the two calls have to stay paired around it.
  a->setPageImageRendering(true);
  std::shared_ptr<LMImage> image = page->getAnnotationAppearImageBoundsScale(a, b, scale);
  a->setPageImageRendering(false);
  return image ? image->copyImage() : nullptr;
}

// Builds the layer for one mode and hangs it on highlightView_, which must exist by then. r is in
// the superview's coordinates and each mode adjusts it before it becomes the frame. A mode not
// listed gets a layer without border or contents.
void LMAnnotationView::makeHighlightLayer(const std::string &mode, plat::Rect r, double b) {
  highlightLayer_ = plat::ShapeLayer::create();
  highlightLayer_->setName("AnnotHighlight");
  highlightLayer_->setFillColor(std::nullopt);
  const plat::Color c = configOrDefault()->presenterBorderColor().value_or(plat::Color::rgb(200 / 255.0, 1, 0, 0.8));
  if (mode == "O") {
    highlightLayer_->setBorderWidth(b);
    highlightLayer_->setBorderColor(c);
    // Room for the border on every side: 100 x 20 with b = 3 becomes 106 x 26.
    r = r.grownBy(b, b);
  } else if (mode == "C") {
    highlightLayer_->setBorderWidth(b);
    highlightLayer_->setBorderColor(c);
    r = circleRect(r, b);
    // Half the shorter side rounds the ends completely: 105 x 55 gets radius 27.5, a capsule and
    // not an ellipse.
    highlightLayer_->setCornerRadius(std::min(r.size.width, r.size.height) / 2);
  } else if (mode == "+") {
    highlightLayer_->setBorderWidth(b);
    highlightLayer_->setBorderColor(c);
    // Here the frame shrinks by half a border on each side. For 40 x 40 and b = 2 it is 38 x 38
    // with radius 19, and the strokes of the plus run from 4 to 34.
    r = r.grownBy(-b / 2, -b / 2);
    highlightLayer_->setCornerRadius(std::min(r.size.width, r.size.height) / 2);
    highlightLayer_->setPath(plusPath(r.size, 2 * b));
    highlightLayer_->setLineWidth(b);
    highlightLayer_->setStrokeColor(c);
  } else if (mode == "I") {
    highlightLayer_->setContents(lmannotview::invertedImage(highlightPicture()));
    highlightLayer_->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  } else if (mode == "P") {
    const double s = presenterScale();
    r.origin.x += s;
    r.origin.y += s;
    // A view without a background stores clear, so that a filled backup always tells dehighlight
    // there is something to restore. It has to be taken before black is set, and only when the
    // layer is built: taken again later, it would record the black.
    backgroundColorBackup_ = backgroundColor() ? backgroundColor() : std::optional<UIColor>(UIColor::clear());
    setBackgroundColor(UIColor::black());
    highlightLayer_->setContents(highlightPicture());
    highlightLayer_->setContentsGravity(plat::ContentsGravity::ResizeAspect);
  }
  highlightLayer_->setFrame(r);
  highlightView_->layer()->addSublayer(highlightLayer_);
}

// Adjusts the shape and frame of an existing layer, for instance after a zoom. Border width,
// border colour and contents stay as makeHighlightLayer set them.
void LMAnnotationView::updateHighlightLayer(const std::string &mode, plat::Rect r, double b) {
  if (mode == "O") {
    r = r.grownBy(b, b);
    highlightLayer_->setCornerRadius(0);
    highlightLayer_->setPath(plat::Path());
  } else if (mode == "+") {
    highlightLayer_->setCornerRadius(std::min(r.size.width, r.size.height) / 2);
    highlightLayer_->setPath(plusPath(highlightLayer_->bounds().size, 0));
    highlightLayer_->setLineWidth(0);
    highlightLayer_->setStrokeColor(highlightLayer_->borderColor());
  } else if (mode == "C") {
    r = circleRect(r, b);
    highlightLayer_->setCornerRadius(std::min(r.size.width, r.size.height) / 2);
    highlightLayer_->setPath(plat::Path());
  } else {
    highlightLayer_->setCornerRadius(0);
    highlightLayer_->setPath(plat::Path());
  }
  highlightLayer_->setFrame(r);
}

// Needs a mode and a finite position in the superview, and draws nothing while auto audio is on.
// The first successful call creates carrier and layer; later ones only update them.
void LMAnnotationView::drawHighlightLayer() {
  if (isAutoAudioOn(player())) return;
  if (!highlightMode_ || highlightMode_->empty()) return;
  const std::string mode = *highlightMode_;
  const double s = presenterScale();
  plat::View *up = superview();
  // Without a superview the rectangle is made of NaN on purpose: it fails the test below and takes
  // the same retry path as a view not yet laid out. Past that test, up is therefore never null.
  const plat::Rect r = up ? convertRectToView(bounds(), up) : plat::Rect{NAN, NAN, 0, 0};
  if (!r.isFinite()) {
    scheduleHighlightRetry();
    return;
  }
  if (!highlightView_) {
    // The carrier is given the superview's bounds, so r can serve as the layer's frame without
    // another conversion.
    highlightView_ = std::make_shared<HighlightCarrier>(up->bounds());
    up->addSubview(highlightView_);
  }
  // The configured width follows the presenter scale: 4 at scale 0.5 gives 2, and an unknown scale
  // of 0 gives no border.
  const double b = configOrDefault()->presenterBorderWidth() * s;
  if (!highlightLayer_) {
    makeHighlightLayer(mode, r, b);
  } else {
    updateHighlightLayer(mode, r, b);
  }
}

void LMAnnotationView::highlight() {
  std::shared_ptr<LMAnnotation> a = annotation_;
  // The mode is read afresh from the annotation; the layer itself comes into being only when the
  // drawing reaches drawHighlightLayer.
  highlightMode_ = a ? std::optional<std::string>(a->highlightingMode()) : std::nullopt;
  display();
}

void LMAnnotationView::dehighlight() {
  // Only mode "P" fills the backup, hence a test separate from that for the carrier.
  if (backgroundColorBackup_) {
    setBackgroundColor(*backgroundColorBackup_);
    backgroundColorBackup_.reset();
  }
  if (highlightView_) {
    highlightView_->removeFromSuperview();
    highlightView_.reset();
    highlightLayer_.reset();
    // Must be cleared before display, since a drawing that still found a mode would build the
    // highlight again.
    highlightMode_.reset();
    display();
  }
}

//----- labels and fonts

bool LMAnnotationView::isZapfDingbatsFont(const std::optional<std::string> &s) const {
  std::optional<std::string> text = s;
  if (!text && annotation_) text = annotation_->getDrawString();
  if (!text) return false;
  for (const char *symbol : symbolCharacters) {
    if (text->find(symbol) != std::string::npos) return true;
  }
  return false;
}

plat::Font LMAnnotationView::fontWithSize(double size, const std::optional<std::string> &drawString,
                                          bool italic) const {
  if (!std::isfinite(size) || size < 0) size = 0;
  if (isZapfDingbatsFont(drawString)) return plat::Font("Zapf Dingbats", size, false, italic);
  return italic ? plat::Font::italicSystemFont(size) : plat::Font::systemFont(size);
}

plat::Font LMAnnotationView::font(double factor, const std::optional<std::string> &displayString) const {
  return fontWithSize(fontSize(displayString) * factor, displayString);
}

// Lays the contents out in a font as large as the view is high, wrapped to its width, and takes
// the resulting height, capped at the view's. With height 20 and a layout 24 high the size is 20.
// Empty contents are measured as "A".
double LMAnnotationView::autoFontSize(bool italic) const {
  std::optional<std::string> contents = annotation_ ? annotation_->getContents() : std::nullopt;
  const std::string sample = contents && !contents->empty() ? labelText(*contents) : "A";
  const plat::Size limit = bounds().size;
  // Written as a negation so that NaN is caught too.
  if (!(limit.height > 0) || !std::isfinite(limit.height)) return 0;
  const plat::Font f = italic ? plat::Font::italicSystemFont(limit.height) : plat::Font::systemFont(limit.height);
  plat::TextLayout layout(sample, f);
  layout.setWidth(limit.width > 0 ? std::optional<double>(limit.width) : std::nullopt);
  return std::min(layout.size().height, limit.height);
}

double LMAnnotationView::fontSize(const std::optional<std::string> &, bool italic) const {
  std::shared_ptr<LMAnnotation> a = annotation_;
  const double own = a ? a->fontSize() : 0;
  // A size of its own counts from 0.001 up; anything smaller or not finite means automatic. Only
  // the automatic size is multiplied by the source zoom.
  if (std::isfinite(own) && own >= static_cast<double>(0.001f)) return own;
  std::shared_ptr<LMDocument> d = document();
  return autoFontSize(italic) * (d ? d->sourceZoom() : 1.0);
}

UIColor LMAnnotationView::fontColor() const {
  std::shared_ptr<LMAnnotation> a = annotation_;
  if (a && a->fontColor()) return *a->fontColor();
  return UIColor::black();
}

// A tenth of the shorter side: 5 for a 200 x 50 view.
double LMAnnotationView::marginLeft() const { return std::min(bounds().size.width, bounds().size.height) * (1 - 0.9); }

// Puts a label back to the common state before its text is set. Callers make their own settings
// afterwards, because this overwrites the number of lines, the font and the frame.
void LMAnnotationView::initLabel(LMLabel &label, const std::optional<std::string> &drawString, bool italic) {
  // The transform goes back to identity before the frame is set, as a frame has no dependable
  // meaning under another transform.
  label.setTransform(plat::AffineTransform{});
  label.setFrame(bounds());
  label.setTextAlignment(annotation_ ? annotation_->getQuadding() : 0);
  label.setBackgroundColor(UIColor::clear());
  label.setAdjustsFontSizeToFitWidth(true);
  label.setMinimumScaleFactor(0.25);
  label.setNumberOfLines(0);
  std::shared_ptr<LMDocument> d = document();
  const double zoom = d && d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  // Dividing by the zoom undoes the factor fontSize puts on an automatic size: 20 at zoom 2 comes
  // as 40 and is set as 20. A size of the annotation's own carries no such factor, so 12 is set as
  // 6.
  label.setFont(fontWithSize(fontSize(std::nullopt, italic) / zoom, drawString, italic));
  std::shared_ptr<plat::View> me = label.shared_from_this();
  // Adding a view that is already a child moves it to the front. A label with another parent, or
  // none, is left where it is.
  if (label.superview() == this) addSubview(me);
}

std::shared_ptr<LMLabel> LMAnnotationView::addLabel() {
  std::shared_ptr<LMLabel> l = LMLabel::create();
  setLabel(l);
  if (std::shared_ptr<LMLabel> mark = markLabel(); mark && mark->superview() == this) {
    addSubview(l, plat::View::Position::Below, mark.get());
  } else {
    addSubview(l);
  }
  l->setClipsToBounds(true);
  return l;
}

void LMAnnotationView::drawTextInContext(plat::GraphicsContext *, const plat::Rect &) {
  std::optional<std::string> str = labelText(annotation_ ? annotation_->getDrawString() : std::nullopt);
  std::shared_ptr<LMLabel> l = label();
  if (str) {
    if (!l) l = addLabel();
    initLabel(*l, str);
  } else if (l) {
    // When the text has gone, the label is kept and emptied below; when there was neither text nor
    // label, none is created.
    initLabel(*l, std::nullopt);
  }
  if (!l) return;
  l->setTextColor(fontColor());
  l->setPadding(0);
  // One line replaces the unlimited number set by initLabel, so it has to come after it.
  l->setNumberOfLines(1);
  l->setText(str);
}

// Unlike the single-line version it creates the label even without text, and passes the string as
// the attributed placeholder, empty when there is none.
void LMAnnotationView::drawMultiTextInContext(plat::GraphicsContext *, const plat::Rect &) {
  std::optional<std::string> str = labelText(annotation_ ? annotation_->getDrawString() : std::nullopt);
  std::shared_ptr<LMLabel> l = label();
  if (!l) l = addLabel();
  initLabel(*l, str);
  std::shared_ptr<LMDocument> d = document();
  l->setTextColor(fontColor());
  // The padding grows with the source zoom: 10 at zoom 2.
  l->setPadding(5 * (d ? d->sourceZoom() : 1.0));
  l->setNumberOfLines(0);
  plat::TextAttributes attributes;
  attributes.paragraphStyle = plat::ParagraphStyle{};
  l->setPlaceholderAttributedString(plat::AttributedString(str.value_or(std::string()), attributes));
  // The height is limited to the view's and the origin set to zero before sizeToFit, which starts
  // from this frame.
  plat::Rect f{0, 0, l->frame().size.width, l->frame().size.height};
  if (f.size.height > frame().size.height) f.size.height = frame().size.height;
  l->setFrame(f);
  l->sizeToFit();
}

void LMAnnotationView::drawText(const std::string &whole, const UIColor &color, const std::string &fontName) {
  const std::string text = labelText(whole);
  // Only the name "italic" has an effect, and not on text with symbols, which is set upright in
  // the symbol font.
  const bool italic = fontName == "italic" && !isZapfDingbatsFont(text);
  std::shared_ptr<LMLabel> mark = markLabel();
  if (!mark) {
    mark = LMLabel::create();
    setMarkLabel(mark);
    addSubview(mark);
  }
  // The text itself is passed so that the font follows what the mark shows and not the
  // annotation's draw string.
  initLabel(*mark, text, italic);
  mark->setTextColor(color);
  mark->setText(text);
}

// Quiz marks arrive here through QuizMarksOnView; a view without a form decorator draws no line.
void LMAnnotationView::drawLineMarkLayer() {
  if (formDecorator_) formDecorator_->drawLineMarkLayer();
}

void LMAnnotationView::clearLine() {
  if (formDecorator_) formDecorator_->clearLine();
}
