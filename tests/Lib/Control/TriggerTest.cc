// Commands between decorators and annotation views: chaining to the
// destination and animation annotations, operation codes, the disabled
// flag, page-trigger arming, re-entry guards and the page events.
#include "ControlTestUtil.h"

using namespace zzcontrol;

// The last argument of link is the destination's reference number, here the annotation's own.
// Following it would send the play straight back, so one entry in the log is the whole expected
// result.
TEST(DecoratorChain, ALinkToItsOwnAnnotationIsNotResentToItself) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101, 1);
  auto v = desk.view(a);
  v->play(nullptr);
  // Entries read as reference number, kind, event and command, so this is annotation 1, kind link,
  // event U, command play.
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:play"}));
}

// The stop and the resume are given to the decorator directly, not through its view. It must set
// its own state and still pass the command to annotation 2.
TEST(DecoratorChain, StopWithoutPlayerSetsStoppedAndStillChains) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  auto b = desk.annotate(2, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101, 2);
  desk.link(b, "U", 1, 102);
  auto va = desk.view(a);
  auto vb = desk.view(b);
  auto da = recording(va->decoratorsOf("U")[0]);
  auto db = recording(vb->decoratorsOf("U")[0]);
  db->playingAnswer = 1; // B plays, so B's view stops it
  da->stop();
  EXPECT_EQ(da->playState(), LMPlayStateStopped);
  // The order shows that the decorator handles the stop itself before its destination does.
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:stop", "2/link/U:stop"}));
  da->resume();
  EXPECT_EQ(da->playState(), LMPlayStatePlaying);
  // The resume travels the same chain and brings the destination back to playing as well.
  EXPECT_EQ(db->playState(), LMPlayStatePlaying);
}

TEST(DecoratorChain, OperationCodesSelectTheCommand) {
  // Codes 1 to 3 pick their own command; 0 and the codes without one, here 4 and 99, fall back to
  // play.
  const std::pair<unsigned long, const char *> cases[] = {{0, "play"},   {1, "stop"}, {2, "pause"},
                                                          {3, "resume"}, {4, "play"}, {99, "play"}};
  for (const auto &[op, command] : cases) {
    Desk desk;
    RecordingKinds kinds;
    auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
    desk.link(a, "U", 1, 101, 0, op);
    auto v = desk.view(a);
    v->operation(std::string("U"));
    // The first entry is the operation itself and the second the command it led to. The size is
    // asserted so that reading index 1 is valid.
    ASSERT_EQ(kinds.log.size(), 2u) << "op " << op;
    EXPECT_EQ(kinds.log[1], std::string("1/link/U:") + command) << "op " << op;
  }
}

TEST(DecoratorChain, TheAnimationAnnotationFollowsOnlyWithConcurrentSync) {
  for (bool sync : {false, true}) {
    Desk desk;
    RecordingKinds kinds;
    auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
    auto anim = desk.annotate(3, "Screen", {0, 0, 20, 20});
    a->setConcurrentAnimationSync(sync);
    // The link names annotation 3 as its animation but has no destination, so a play there can
    // only come from the animation setting.
    desk.link(a, "U", 1, 101)->setAnimationRefNo(3);
    // An action of 6 is logged under the kind media, where 1 gives link; hence the different name
    // in the count below.
    desk.link(anim, "U", 6, 103);
    auto va = desk.view(a);
    auto vanim = desk.view(anim);
    va->play(nullptr);
    EXPECT_EQ(countOf(kinds.log, "3/media/U:play"), sync ? 1 : 0) << "sync " << sync;
    // isPlaying consults the animation regardless.
    recording(vanim->decoratorsOf("U")[0])->playingAnswer = 1;
    // The decorator's own state is set to stopped, so a true answer has to come from the
    // animation.
    recording(va->decoratorsOf("U")[0])->setPlayState(LMPlayStateStopped);
    // The qualified call runs the base class's isPlaying and bypasses the recording override,
    // which would only return its prepared answer.
    EXPECT_TRUE(std::static_pointer_cast<LMDecorator>(va->decoratorsOf("U")[0])->LMDecorator::isPlaying());
  }
}

// Each of the two names the other as its destination. Without a guard against re-entry the command
// would go round forever; with it, the chain ends when it returns to the annotation that began it.
TEST(DecoratorChain, ARingOfTwoPlaysEachOnce) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  auto b = desk.annotate(2, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101, 2);
  desk.link(b, "U", 1, 102, 1);
  auto va = desk.view(a);
  auto vb = desk.view(b);
  va->play(nullptr);
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:play", "2/link/U:play"}));
  kinds.log.clear();
  // Both must answer that they play, because a view passes a stop only to a decorator that is
  // playing.
  recording(vb->decoratorsOf("U")[0])->playingAnswer = 1;
  recording(va->decoratorsOf("U")[0])->playingAnswer = 1;
  // Started from the other end, the ring gives the reverse order, 2 before 1.
  vb->stop(nullptr);
  EXPECT_EQ(kinds.log, (CommandLog{"2/link/U:stop", "1/link/U:stop"}));
}

// Two links share one event, so the two identical entries are one play per link, and the second
// call added nothing.
TEST(AnnotationViewTriggers, PageVisibleTwicePlaysEachLinkOnceUntilRearmed) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  desk.link(a, "PV", 1, 101);
  desk.link(a, "PV", 1, 102);
  auto v = desk.view(a);
  const LMAnnotationView::Events pv{"PV"};
  v->play(&pv);
  v->play(&pv);
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/PV:play", "1/link/PV:play"}));
  v->resetEvent(&pv);
  // Cleared after the re-arming, which can write entries of its own to the log.
  kinds.log.clear();
  v->play(&pv);
  EXPECT_EQ(countOf(kinds.log, "1/link/PV:play"), 2);
}

TEST(AnnotationViewTriggers, StopStopsOnlyTheFirstPlaying) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101);
  desk.link(a, "U", 1, 102);
  desk.link(a, "U", 1, 103);
  auto v = desk.view(a);
  // Every decorator gets a definite answer first; then the second and third are made to play, so
  // the first has to be passed over.
  for (const auto &d : v->decoratorsOf("U")) recording(d)->playingAnswer = 0;
  recording(v->decoratorsOf("U")[1])->playingAnswer = 1;
  recording(v->decoratorsOf("U")[2])->playingAnswer = 1;
  // The third also plays but keeps its initial state, since the search ends at the first one
  // found.
  v->stop(nullptr);
  ASSERT_EQ(kinds.log.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<LMDecorator>(v->decoratorsOf("U")[1])->playState(), LMPlayStateStopped);
  EXPECT_EQ(std::dynamic_pointer_cast<LMDecorator>(v->decoratorsOf("U")[2])->playState(), LMPlayStateInitial);
}

TEST(AnnotationViewTriggers, ADisabledTapLinkIgnoresTapsButPlaysWhenChained) {
  Desk desk;
  RecordingKinds kinds;
  // Keyed by the link's number, the fourth argument of link, so this disables the link on
  // annotation 2.
  kinds.disabledLinks[102] = true;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  auto b = desk.annotate(2, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101, 2);
  desk.link(b, "U", 1, 102);
  auto va = desk.view(a);
  auto vb = desk.view(b);
  const LMAnnotationView::Events u{"U"};
  // Both direct ways in, a play for the tap event and an operation, are refused without any log
  // entry.
  vb->play(&u);
  vb->operation(std::string("U"));
  EXPECT_TRUE(kinds.log.empty());
  // The same event now arrives through annotation 1's destination, and on that path the disabled
  // flag is not applied.
  va->play(&u);
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:play", "2/link/U:play"}));
}

TEST(AnnotationViewTriggers, ATapOnAnAlmostTransparentViewReachesLinkAndToggleOnly) {
  Desk desk;
  RecordingKinds kinds;
  // The Ink type brings a markup decorator and the form a form decorator, so the view has four
  // possible receivers: link, toggle, form and markup.
  auto a = desk.annotate(1, "Ink", {0, 0, 20, 20});
  auto form = std::make_shared<LMForm>();
  a->setForm(form);
  a->setToggleAction("Toggle");
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  // Both must exist, or their absence from the log below would mean nothing.
  ASSERT_TRUE(v->formDecorator());
  ASSERT_TRUE(v->markupDecorator());
  // Almost transparent but not hidden: at 0.001 the form and the markup are passed over, while the
  // link and the toggle each get the operation and then the play.
  v->setAlpha(0.001);
  v->operationTouchPoint(std::string("U"), {5, 5});
  // The toggle gets the tap's point: it tells a tap from a programmatic play.
  EXPECT_EQ(kinds.log,
            (CommandLog{"1/link/U:operationAt", "1/link/U:play", "1/toggle/:operationAt", "1/toggle/:play"}));
  kinds.log.clear();
  v->setAlpha(1);
  v->operationTouchPoint(std::string("U"), {5, 5});
  // With full alpha the same tap reaches the form, so it was the alpha that kept it out before.
  EXPECT_EQ(countOf(kinds.log, "1/form/:operationAt"), 1);
}

TEST(AnnotationViewTriggers, PageOpenPlaysThenCloseRearmsAndStops) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  // The number is 100 plus the length of the event's name, so O and U share 101 and the two-letter
  // events share 102. The entries are told apart by the event alone.
  for (const char *event : {"O", "PO", "PV", "PC", "PI", "U"}) desk.link(a, event, 1, 100 + std::string(event).size());
  auto v = desk.view(a);
  v->actionPageOpen();
  // Opening plays in the order PV, PO, O, which is not the order in which the links were added.
  // The close, invisible and tap links stay quiet.
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/PV:play", "1/link/PO:play", "1/link/O:play"}));
  kinds.log.clear();
  // All answer that they play, so the PC link can be stopped; only a playing decorator gets a
  // stop.
  for (const auto &d : v->getAllLinkDecorators()) recording(d)->playingAnswer = 1;
  v->actionPageClose();
  // Closing first re-arms the three events that opening had played, then stops PC. The PI link is
  // left alone even though it plays.
  EXPECT_EQ(kinds.log,
            (CommandLog{"1/link/PO:resetEvent", "1/link/O:resetEvent", "1/link/PV:resetEvent", "1/link/PC:stop"}));
}

TEST(AnnotationViewTriggers, VisibleByTheShareOfTheAnnotationOrOfTheVisibleArea) {
  struct Case {
    const char *name;
    plat::Rect frame, visible;
    bool paging;
    bool shown;
  };
  // The share must exceed two thirds. The frame from 700 to 1000 shows 200 of 300 and fails, while
  // 730 to 830 shows 70 of 100 and passes. The first large frame shows only 800 of its 2000 but
  // fills the whole visible height; the sliver shows 100, which is 5 percent of itself and 12.5
  // percent of the view.
  const Case cases[] = {
      {"wholly visible", {0, 100, 50, 100}, {0, 0, 600, 800}, false, true},
      {"two thirds exactly", {0, 700, 50, 300}, {0, 0, 600, 900}, false, false},
      {"0.7 visible", {0, 730, 50, 100}, {0, 0, 600, 800}, false, true},
      {"paging on", {0, 100, 50, 100}, {0, 0, 600, 800}, true, false},
      // Taller than the visible area: shown when it covers most of it.
      {"large, covering the view", {0, -500, 50, 2000}, {0, 0, 600, 800}, false, true},
      {"large, a sliver", {0, 700, 50, 2000}, {0, 0, 600, 800}, false, false},
  };
  for (const Case &c : cases) {
    Desk desk;
    RecordingKinds kinds;
    // With paging on, even a wholly visible annotation is not marked as shown by this call.
    desk.config->setPagingEnabled(c.paging);
    desk.config->setPageScrollDirectionStyle(1);
    auto a = desk.annotate(1, "Link", c.frame);
    desk.link(a, "PV", 1, 101);
    desk.link(a, "PI", 1, 102);
    auto v = desk.view(a);
    v->actionPageVisible(c.visible);
    EXPECT_EQ(v->showed(), c.shown) << c.name;
    // The PV link plays exactly when the view counts as shown, so the flag and the command cannot
    // drift apart unnoticed.
    EXPECT_EQ(countOf(kinds.log, "1/link/PV:play"), c.shown ? 1 : 0) << c.name;
  }
}

TEST(AnnotationViewTriggers, InvisibleOnlyOnceOutOfSight) {
  Desk desk;
  RecordingKinds kinds;
  desk.config->setPagingEnabled(false);
  desk.config->setPageScrollDirectionStyle(1);
  auto a = desk.annotate(1, "Link", {0, 100, 50, 100});
  desk.link(a, "PV", 1, 101);
  desk.link(a, "PI", 1, 102);
  auto v = desk.view(a);
  // Has to come first: it marks the view as shown, the state that the calls below are to end.
  v->actionPageVisible({0, 0, 600, 800});
  recording(v->decoratorsOf("PI")[0])->playingAnswer = 1;
  kinds.log.clear();
  // The visible area starts at 150 and the annotation spans 100 to 200, so half of it is still in
  // sight.
  v->actionPageInVisible({0, 150, 600, 800}); // still partly seen
  EXPECT_TRUE(v->showed());
  v->actionPageInVisible({0, 1000, 600, 800});
  EXPECT_FALSE(v->showed());
  // The log was cleared before both calls, so this also proves that the partly seen one issued no
  // command.
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/PV:resetEvent", "1/link/PI:stop"}));
}

TEST(AnnotationViewTriggers, StickerAutomaticStartsAndResets) {
  Desk desk;
  RecordingKinds kinds;
  desk.config->setPagingEnabled(false);
  auto a = desk.annotate(1, "Square", {0, 0, 50, 50});
  a->setIsSticker(true);
  // The automatic settings are keyed by the annotation's reference number and are given before the
  // view is made.
  kinds.stickerAuto[1] = {1, 0, 2};
  auto v = desk.view(a);
  recording(v->stickerDecorator())->playingAnswer = 0;
  const LMAnnotationView::Events pv{"PV"};
  // A play for the PV event alone must not start the sticker; opening the page does.
  v->play(&pv);
  EXPECT_TRUE(kinds.log.empty());
  v->actionPageOpen();
  EXPECT_EQ(kinds.log, (CommandLog{"1/sticker/:play"}));
  kinds.log.clear();
  const LMAnnotationView::Events pi{"PI"};
  // For a sticker with these settings, a stop on the PI event arrives as a return to the initial
  // state and not as a stop.
  v->stop(&pi);
  EXPECT_EQ(kinds.log, (CommandLog{"1/sticker/:initialState"}));
}

TEST(AnnotationViewTriggers, PlayedOnceIgnoresPlayUntilTheInitialState) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101);
  // Both flags matter: one limits the annotation to a single play, the other says that this play
  // has been used up.
  a->setPlayOnlyOnce(true);
  a->setOncePlayed(true);
  auto v = desk.view(a);
  v->play(nullptr);
  EXPECT_TRUE(kinds.log.empty());
  // Clears the played flag and also passes the reset on to the link, after which the annotation
  // can be played again.
  v->initialState();
  EXPECT_FALSE(a->oncePlayed());
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:initialState"}));
  kinds.log.clear();
  v->play(nullptr);
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:play"}));
}

TEST(AnnotationViewTriggers, AZoomToggleAnswersPlayingAlone) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  // With this toggle the tap decorator alone answers for the view. The link's answer is set to
  // playing to show that it is not consulted.
  a->setToggleAction("Zoom");
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  recording(v->decoratorsOf("U")[0])->playingAnswer = 1;
  recording(v->tapDecorator())->playingAnswer = 0;
  EXPECT_FALSE(v->isPlaying());
  recording(v->tapDecorator())->playingAnswer = 1;
  EXPECT_TRUE(v->isPlaying());
}

TEST(AnnotationViewTriggers, PauseReachesTheFirstPlayingOfAnyEvent) {
  Desk desk;
  RecordingKinds kinds;
  kinds.disabledLinks[101] = true;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  desk.link(a, "U", 1, 101);
  desk.link(a, "PV", 1, 102);
  auto v = desk.view(a);
  for (const auto &d : v->getAllLinkDecorators()) recording(d)->playingAnswer = 1;
  // The event serves to skip disabled tap links, not to limit the search: with link 101 passed
  // over, the pause lands on the PV link.
  v->pause(std::string("U")); // the disabled one is skipped for a tap
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/PV:pause"}));
  kinds.log.clear();
  // Without an event the disabled flag does not count, so the first playing decorator, the U link,
  // is paused and the PV link is not.
  v->pause(std::nullopt);
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:pause"}));
}

TEST(DecoratorMouseOver, ASubtitleAnimationRunsOnUnlessItsDurationIsOne) {
  // The press starts the target in both rounds. Only a duration of 1 ties it to the touch, so only
  // then does the release stop it.
  for (int duration : {2, 1}) {
    Desk desk;
    RecordingKinds kinds;
    auto page = UIView::create({0, 0, 600, 800});
    auto a = desk.annotate(1, "Link", {100, 100, 50, 50});
    auto target = desk.annotate(2, "Link", {300, 300, 50, 50});
    auto sub = std::make_shared<LMSubtitle>();
    sub->pageNo = 1;
    // Names annotation 2 as the target. The link itself has no destination, so any command logged
    // for 2 comes from the subtitle.
    sub->animationMouseOverRefNum = 2;
    sub->animationMouseOverDuration = duration;
    desk.link(a, "U", 1, 101)->setSubtitles({sub});
    desk.link(target, "U", 1, 102);
    auto v = desk.view(a);
    auto vt = desk.view(target);
    page->addSubview(v);
    page->addSubview(vt);
    // The point lies inside annotation 1 and well away from the target at (300, 300), which
    // therefore is not touched itself.
    const plat::Event down(plat::EventType::LeftMouseDown, {120, 120}, 0);
    v->touchesBegan({&down}, &down);
    EXPECT_EQ(countOf(kinds.log, "2/link/U:play"), 1) << duration;
    const plat::Event up(plat::EventType::LeftMouseUp, {120, 120}, 0);
    v->touchesEnded({&up}, &up);
    EXPECT_EQ(countOf(kinds.log, "2/link/U:stop"), duration == 1 ? 1 : 0) << duration;
  }
}
