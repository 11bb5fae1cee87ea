// What an annotation view draws: the highlight in each mode, its retry while
// the view is not laid out, and the fonts of its labels.
#include "ControlTestUtil.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "Lib/View/LMPageView.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIImageView.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/Image.h"
#include "platform/layer/ShapeLayer.h"

using namespace zzcontrol;

namespace {

// A one-page document shown whole in a scroll view of the page's size (the
// presenter scale is 1), its annotation views assembled.
struct ShownPage {
  explicit ShownPage(const std::function<void(ShownPage &)> &annotate) {
    config = std::make_shared<LMPageConfig>();
    config->setPresenterMode(true);
    doc = SizedDocument::make(SizedDocument::uniform(1, {600, 800}), config);
    lmcontrol::registerAnnotationViews();
    annotate(*this);
    host = plat::View::create({0, 0, 600, 800});
    view = LMScrollView::create(doc, nullptr, host->bounds());
    host->addSubview(view);
    showFirstPage(*view);
  }
  ~ShownPage() {
    if (view) view->close();
    turn();
    LMAnnotationView::setMaker(nullptr);
  }
  static void turn() { turnQueues(); }
  std::shared_ptr<LMAnnotation> annotate(plat::Rect bounds) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setParsed(true);
    a->setBounds(bounds);
    std::shared_ptr<LMPage> p = doc->page(1);
    a->setPage(p);
    std::vector<std::shared_ptr<LMAnnotation>> all = p->getAnnotations();
    all.push_back(a);
    p->setAnnotations(all);
    return a;
  }

  zztest::PlatformFixture platform;
  RecordingKinds kinds;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<SizedDocument> doc;
  std::shared_ptr<plat::View> host;
  std::shared_ptr<LMScrollView> view;
};

std::vector<plat::Point> pointsOf(const plat::Path &path) {
  std::vector<plat::Point> out;
  for (const plat::PathElement &e : path.elements()) out.push_back(e.points[0]);
  return out;
}

} // namespace

TEST(AnnotationHighlight, ShapesByMode) {
  std::shared_ptr<LMAnnotation> a;
  ShownPage shown([&](ShownPage &s) { a = s.annotate({100, 100, 40, 40}); });
  auto v = LMAnnotationView::viewOf(a);
  ASSERT_TRUE(v);
  ASSERT_NEAR(v->presenterScale(), 1, 1e-9);
  const plat::Rect f = v->frame();

  // "O": the frame grown by the border width, square corners.
  shown.config->setPresenterBorderWidth(5);
  v->setHighlightMode(std::string("O"));
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer());
  EXPECT_EQ(v->highlightLayer()->frame(), plat::Rect(f.origin.x - 5, f.origin.y - 5, 50, 50));
  EXPECT_EQ(v->highlightLayer()->borderWidth(), 5);
  EXPECT_EQ(v->highlightLayer()->cornerRadius(), 0);
  EXPECT_EQ(v->highlightLayer()->name(), "AnnotHighlight");
  v->dehighlight();
  EXPECT_FALSE(v->highlightLayer());
  EXPECT_FALSE(v->highlightView());

  // "+": shrunk by half the border, a plus inset by twice the border.
  shown.config->setPresenterBorderWidth(2);
  v->setHighlightMode(std::string("+"));
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer());
  EXPECT_EQ(v->highlightLayer()->frame(), plat::Rect(f.origin.x + 1, f.origin.y + 1, 38, 38));
  EXPECT_EQ(v->highlightLayer()->cornerRadius(), 19);
  EXPECT_EQ(v->highlightLayer()->lineWidth(), 2);
  EXPECT_EQ(pointsOf(v->highlightLayer()->path()), (std::vector<plat::Point>{{19, 4}, {19, 34}, {4, 19}, {34, 19}}));
  // A later draw runs the strokes edge to edge, hairline.
  v->drawHighlightLayer();
  EXPECT_EQ(v->highlightLayer()->lineWidth(), 0);
  EXPECT_EQ(pointsOf(v->highlightLayer()->path()), (std::vector<plat::Point>{{19, 0}, {19, 38}, {0, 19}, {38, 19}}));
  v->dehighlight();
}

TEST(AnnotationHighlight, CircleGrowsByAnEighthAndRoundsTheShorterSide) {
  std::shared_ptr<LMAnnotation> a;
  ShownPage shown([&](ShownPage &s) { a = s.annotate({100, 100, 100, 40}); });
  auto v = LMAnnotationView::viewOf(a);
  ASSERT_TRUE(v);
  shown.config->setPresenterBorderWidth(0);
  v->setHighlightMode(std::string("C"));
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer());
  EXPECT_EQ(v->highlightLayer()->frame().size, (plat::Size{125, 50}));
  EXPECT_EQ(v->highlightLayer()->cornerRadius(), 25);
  // No highlight while the automatic audio player is on.
  v->dehighlight();
  LMAnnotationView::setAutoAudioQuery([](const std::shared_ptr<LMPlayer> &) { return true; });
  v->setHighlightMode(std::string("O"));
  v->drawHighlightLayer();
  EXPECT_FALSE(v->highlightLayer());
  LMAnnotationView::setAutoAudioQuery(nullptr);
}

TEST(AnnotationHighlight, OneRetryAtATimeWhileNotLaidOutAndTheCounterComesBack) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  auto v = desk.view(a); // in no superview: its place is not known
  v->setHighlightMode(std::string("O"));
  for (int i = 0; i < 5; ++i) v->drawHighlightLayer();
  EXPECT_TRUE(v->highlightRetryPending());
  EXPECT_EQ(desk.doc->loading(), 1);
  plat::MainLoop::main().runFor(0.06);
  // The retry found the view still out of any page: dropped, not re-armed.
  EXPECT_FALSE(v->highlightRetryPending());
  EXPECT_EQ(desk.doc->loading(), 0);
  // A view closed with a retry pending lowers the counter at once.
  v->drawHighlightLayer();
  EXPECT_EQ(desk.doc->loading(), 1);
  v->close();
  EXPECT_EQ(desk.doc->loading(), 0);
  plat::MainLoop::main().runFor(0.06);
  EXPECT_EQ(desk.doc->loading(), 0);
}

TEST(AnnotationText, FontsBySymbolsAndSizes) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Widget", {0, 0, 100, 30});
  auto v = desk.view(a);
  EXPECT_EQ(v->fontWithSize(12, std::string("\u2713")).family(), "Zapf Dingbats");
  EXPECT_EQ(v->fontWithSize(12, std::string("Yes")), plat::Font::systemFont(12));
  EXPECT_TRUE(v->isZapfDingbatsFont(std::string("a \u2605 b")));
  EXPECT_FALSE(v->isZapfDingbatsFont(std::string("*")));
  // Size 0 and no contents: "A" measured in a font as tall as the view.
  // One line of a 30-point font is taller than 30: the view's height.
  a->setFontSize(0);
  ASSERT_GT(plat::Font::systemFont(30).lineHeight(), 30);
  const double size = v->fontSize(std::nullopt);
  EXPECT_DOUBLE_EQ(size, 30);
  a->setFontSize(12);
  EXPECT_EQ(v->fontSize(std::nullopt), 12);
  // A NaN size falls back to the measured one.
  a->setFontSize(std::nan(""));
  EXPECT_EQ(v->fontSize(std::nullopt), size);
  // The quiz mark's italic name keeps symbols upright.
  v->drawText("\u2605", plat::Color::black(), "italic");
  ASSERT_TRUE(v->markLabel());
  EXPECT_FALSE(v->markLabel()->font().isItalic());
  v->drawText("ok", plat::Color::black(), "italic");
  EXPECT_TRUE(v->markLabel()->font().isItalic());
}

TEST(AnnotationHighlight, PushedPictureMovesOnlyWhenMadeAndPaintsTheViewBlack) {
  std::shared_ptr<LMAnnotation> a;
  ShownPage shown([&](ShownPage &s) { a = s.annotate({100, 100, 40, 40}); });
  auto v = LMAnnotationView::viewOf(a);
  ASSERT_TRUE(v);
  ASSERT_NEAR(v->presenterScale(), 1, 1e-9);
  const plat::Rect f = v->frame();
  v->setHighlightMode(std::string("P"));
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer());
  EXPECT_EQ(v->highlightLayer()->frame(), plat::Rect(f.origin.x + 1, f.origin.y + 1, 40, 40));
  EXPECT_EQ(v->backgroundColor(), plat::Color::black());
  v->drawHighlightLayer();
  EXPECT_EQ(v->highlightLayer()->frame(), f);
  v->dehighlight();
  EXPECT_EQ(v->backgroundColor(), plat::Color::clear());
  // A mode the view does not know: an empty layer of the annotation's size.
  v->setHighlightMode(std::string("N"));
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer());
  EXPECT_EQ(v->highlightLayer()->frame(), f);
  EXPECT_FALSE(v->highlightLayer()->contents());
}

TEST(AnnotationHighlight, InvertedPictureOfThePageArea) {
  Desk desk;
  RecordingKinds kinds;
  // A white and red picture of the area.
  std::vector<std::uint32_t> argb(4 * 4, 0xffffffffu);
  argb[0] = 0xffff0000u;
  desk.pages[0]->picture = plat::Image::adopt(4, 4, argb, false);
  auto page = UIView::create({0, 0, 600, 800});
  auto a = desk.annotate(1, "Link", {10, 10, 20, 20});
  auto v = desk.view(a);
  page->addSubview(v);
  v->setHighlightMode(std::string("I"));
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer());
  const plat::ImageRef shown = v->highlightLayer()->contents();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->pixelWidth(), 4);
  EXPECT_EQ(shown->pixel(1, 1), 0xff000000u); // white became black
  EXPECT_EQ(shown->pixel(0, 0), 0xff00ffffu); // red became cyan
  // The picture was of the page area (page and annotation together), and
  // the annotation went back to its own appearance after.
  EXPECT_EQ(desk.pages[0]->pictureOfPageArea, (std::vector<bool>{true}));
  EXPECT_FALSE(a->pageImageRendering());
}

TEST(AnnotationImage, ADocumentClosingMidRenderBringsTheCounterBack) {
  Desk desk;
  RecordingKinds kinds;
  std::vector<std::uint32_t> argb(4, 0xffffffffu);
  desk.pages[0]->picture = plat::Image::adopt(2, 2, argb, false);
  auto a = desk.annotate(1, "Stamp", {10, 10, 20, 20});
  auto v = desk.view(a);
  v->redraw();
  EXPECT_EQ(desk.doc->loading(), 1);
  desk.doc->setClosing(true);
  for (int i = 0; i < 5; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
  }
  EXPECT_EQ(desk.doc->loading(), 0);
  // While closing a redraw changes nothing.
  v->redraw();
  EXPECT_EQ(desk.doc->loading(), 0);
  // Open again, the image is made and shown.
  desk.doc->setClosing(false);
  v->redraw();
  for (int i = 0; i < 5; ++i) {
    if (plat::StepExecutor *e = plat::Platform::stepExecutor()) e->runAll();
    plat::MainLoop::main().runFor(0.01);
  }
  EXPECT_EQ(desk.doc->loading(), 0);
  EXPECT_TRUE(v->lmImage());
  ASSERT_TRUE(v->imageView());
  EXPECT_TRUE(v->imageView()->image());
}

TEST(AnnotationImage, AHostIconNeverAsksThePage) {
  Desk desk;
  RecordingKinds kinds;
  std::vector<std::uint32_t> argb(4, 0xffffffffu);
  desk.pages[0]->picture = plat::Image::adopt(2, 2, argb, false);
  auto a = desk.annotate(1, "Text", {10, 10, 20, 20});
  a->setUserProperties({{"EX_ICON", plat::Value::string("star")}});
  auto v = desk.view(a);
  v->loadImage();
  EXPECT_FALSE(v->lmImage());
  EXPECT_TRUE(desk.pages[0]->pictureOfPageArea.empty());
}
