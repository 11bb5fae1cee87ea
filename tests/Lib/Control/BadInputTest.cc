// Hostile annotations through their views: no hang, no crash, the other
// views intact.
#include "ControlTestUtil.h"
#include "Lib/View/Annotation/LMLabel.h"
#include "platform/base/MainLoop.h"

using namespace zzcontrol;

TEST(AnnotationViewBadInput, RectanglesThatAreNotNumbersOrHuge) {
  Desk desk;
  RecordingKinds kinds;
  const double nan = std::nan("");
  // In turn: a NaN position, a NaN size, values that fit a double but are far beyond the range of
  // a float or an integer, an empty rectangle, and negative sizes.
  const plat::Rect rects[] = {
      {nan, 0, 10, 10}, {0, 0, nan, nan}, {1e300, -1e300, 1e300, 1e300}, {0, 0, 0, 0}, {5, 5, -10, -10}};
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  for (const plat::Rect &r : rects) {
    auto a = desk.annotate(static_cast<int>(views.size()) + 1, "Link", r);
    // Each link names annotation 1 as its destination, so the first one points back at its own
    // annotation.
    desk.link(a, "U", 1, 100 + static_cast<int>(views.size()), 1);
    views.push_back(desk.view(a));
  }
  auto good = desk.view(desk.annotate(99, "Link", {10, 10, 20, 20}));
  auto page = UIView::create({0, 0, 600, 800});
  for (const auto &v : views) page->addSubview(v);
  page->addSubview(good);
  for (const auto &v : views) {
    v->setHighlightMode(std::string("C"));
    v->drawHighlightLayer();
    (void)v->isInPoint({5, 5});
    v->actionPageVisible({0, 0, 600, 800});
    v->play(nullptr);
    v->drawTextInContext(nullptr, v->bounds());
    v->dehighlight();
  }
  // Only x was NaN here, yet the whole frame falls back to the default rectangle; the valid 10 by
  // 10 size is not kept.
  EXPECT_EQ(views[0]->frame(), plat::Rect());
  // Lets work posted by the calls above run before the checks, so that a load still open would
  // show in the count.
  plat::MainLoop::main().runFor(0.2);
  EXPECT_EQ(desk.doc->loading(), 0);
  EXPECT_EQ(good->isInPoint({15, 15}), 1);
  EXPECT_EQ(good->frame(), plat::Rect(10, 10, 20, 20));
}

TEST(AnnotationViewBadInput, UnknownModesTriggersAndLongStrings) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "FreeText", {0, 0, 100, 20});
  desk.link(a, "Zz", 1, 101);  // an unknown trigger name is not assembled
  desk.link(a, "U", 999, 102); // nor an unknown type
  a->setHighlightingMode("Q;nofit");
  a->setContents(std::string(64 * 1024, 'x'));
  a->setFontSize(std::nan(""));
  auto v = desk.view(a);
  EXPECT_FALSE(v->linksDecorators());
  auto page = UIView::create({0, 0, 600, 800});
  page->addSubview(v);
  v->highlight();
  v->drawHighlightLayer();
  ASSERT_TRUE(v->highlightLayer()); // an empty layer for a mode it does not know
  EXPECT_FALSE(v->highlightLayer()->contents());
  v->drawMultiTextInContext(nullptr, v->bounds());
  // The byte E2 opens a three-byte UTF-8 sequence, and here no continuation byte ever follows, so
  // the text is malformed from start to end.
  v->drawText(std::string(64 * 1024, '\xE2'), plat::Color::black(), "italic");
  EXPECT_TRUE(std::isfinite(v->fontSize(std::nullopt)));
}

TEST(AnnotationViewBadInput, DestinationCyclesEnd) {
  Desk desk;
  RecordingKinds kinds;
  // Three annotations whose links name the next, the last the first, each
  // with an animation naming itself.
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  std::vector<std::shared_ptr<LMAnnotation>> annotations;
  for (int i = 1; i <= 3; ++i) annotations.push_back(desk.annotate(i, "Link", {0, 0, 10, 10}));
  for (int i = 0; i < 3; ++i) {
    annotations[i]->setConcurrentAnimationSync(true);
    // The destination (i + 1) % 3 + 1 gives 2, 3 and 1 for i = 0, 1 and 2, which closes the ring,
    // while the animation number i + 1 is the annotation's own.
    desk.link(annotations[i], "U", 1, 100 + i, (i + 1) % 3 + 1)->setAnimationRefNo(i + 1);
    views.push_back(desk.view(annotations[i]));
  }
  for (const auto &d : kinds.all) d->playingAnswer = -1;
  // Only the first view is told to play; the other two are reached through the links. A count of
  // exactly 1 for each shows that the chain goes all the way round and stops on coming back to
  // annotation 1.
  views[0]->play(nullptr);
  EXPECT_EQ(countOf(kinds.log, "1/link/U:play"), 1);
  EXPECT_EQ(countOf(kinds.log, "2/link/U:play"), 1);
  EXPECT_EQ(countOf(kinds.log, "3/link/U:play"), 1);
  EXPECT_TRUE(views[1]->isPlaying());
  // The remaining commands have no expectation of their own: the test needs them only to return,
  // each starting from some point of the ring.
  views[2]->pause(std::nullopt);
  views[0]->finish();
  views[1]->stop(nullptr);
  views[2]->resume(std::nullopt);
}

TEST(AnnotationViewBadInput, TenThousandAnnotationsOnAPage) {
  Desk desk;
  RecordingKinds kinds;
  auto page = UIView::create({0, 0, 600, 800});
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  std::vector<std::shared_ptr<LMAnnotation>> all;
  for (int i = 1; i <= 10000; ++i) {
    // Built by hand and set on the page once, because Desk::annotate copies the page's whole list
    // for each annotation, about 50 million pointer copies for 10000 of them.
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Link");
    a->setRefNo(i);
    a->setParsed(true);
    a->setBounds({static_cast<double>(i % 590), static_cast<double>(i % 790), 10, 10});
    a->setPage(desk.pages[0]);
    desk.link(a, "U", 1, i, i % 7 + 1);
    all.push_back(a);
  }
  desk.pages[0]->setAnnotations(all);
  // Setting the list does not mark the page's number index as stale; without this call, an index
  // already built would go on missing the new annotations.
  desk.pages[0]->changed();
  for (const auto &a : all) {
    views.push_back(LMAnnotationView::initWithAnnotation(a, nullptr));
    page->addSubview(views.back());
  }
  for (const auto &v : views) v->actionPageOpen();
  EXPECT_EQ(views.size(), 10000u);
  EXPECT_EQ(views.back()->decoratorsOf("U").size(), 1u);
  for (const auto &v : views) v->close();
}
