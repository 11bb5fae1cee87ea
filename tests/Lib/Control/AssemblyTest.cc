// The assembly of an annotation view: which decorators an annotation gets,
// under which events, and whether the view takes touches.
#include "ControlTestUtil.h"

using namespace zzcontrol;

namespace {

// Writes each event with the number of its decorators, so three under U give "Ux3", in the order
// the view's own container yields them. A view without a list gives an empty vector.
std::vector<std::string> eventsOf(const LMAnnotationView &v) {
  std::vector<std::string> out;
  if (!v.linksDecorators()) return out;
  for (const auto &[event, list] : *v.linksDecorators()) out.push_back(event + "x" + std::to_string(list.size()));
  return out;
}

} // namespace

TEST(AnnotationViewAssembly, ToggleWithStickerFlagGetsBothAndOpacityAsAlpha) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(10, "Square", {10, 20, 100, 40});
  a->setToggleAction("Toggle");
  a->setIsSticker(true);
  a->setOpacity(0.4);
  auto v = desk.view(a);
  ASSERT_TRUE(v->tapDecorator());
  ASSERT_TRUE(v->stickerDecorator());
  EXPECT_EQ(v->tapDecorator()->kind(), LMDecoratorKind::KnowledgeTap);
  EXPECT_EQ(v->stickerDecorator()->kind(), LMDecoratorKind::Sticker);
  EXPECT_FALSE(v->markupDecorator());
  EXPECT_FLOAT_EQ(v->alpha(), 0.4f);
  EXPECT_EQ(v->frame(), plat::Rect(10, 20, 100, 40));
  EXPECT_EQ(LMAnnotationView::viewOf(a), v);
}

TEST(AnnotationViewAssembly, LinkTypesChooseTheirDecoratorOrNone) {
  struct Case {
    int type;
    const char *kind; // nullptr: none
  };
  const Case cases[] = {{0, nullptr},   {1, "link"},   {5, "link"},   {17, "link"},  {6, "media"},  {11, "media"},
                        {9, nullptr},   {10, nullptr}, {12, nullptr}, {13, nullptr}, {14, nullptr}, {18, nullptr},
                        {101, nullptr}, {-3, nullptr}, {15, "form"},  {16, "form"}};
  for (const Case &c : cases) {
    Desk desk;
    RecordingKinds kinds;
    auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
    desk.link(a, "U", c.type, 100);
    auto v = desk.view(a);
    if (!c.kind) {
      EXPECT_FALSE(v->linksDecorators()) << "type " << c.type;
      // The factory adds everything it makes to kinds.all, so an empty list shows that no
      // decorator was made at all, rather than made and left out of the view.
      EXPECT_TRUE(kinds.all.empty()) << "type " << c.type;
    } else {
      ASSERT_EQ(v->decoratorsOf("U").size(), 1u) << "type " << c.type;
      EXPECT_STREQ(kindName(v->decoratorsOf("U")[0]->kind()), c.kind) << "type " << c.type;
      EXPECT_EQ(v->decoratorsOf("U")[0]->action(), "U");
    }
  }
}

TEST(AnnotationViewAssembly, AFormLinkOfAQuizFieldGetsAQuizDecorator) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Widget", {0, 0, 20, 20});
  auto form = std::make_shared<LMForm>();
  // With this quiz type, link type 15, a plain form in the table above where the annotation has no
  // form, becomes a quiz. The view then gives it both as its form decorator and under the link's
  // event.
  form->setQuizType(1);
  a->setForm(form);
  desk.link(a, "U", 15, 100);
  auto v = desk.view(a);
  ASSERT_TRUE(v->formDecorator());
  EXPECT_EQ(v->formDecorator()->kind(), LMDecoratorKind::Quiz);
  ASSERT_EQ(v->decoratorsOf("U").size(), 1u);
  EXPECT_EQ(v->decoratorsOf("U")[0]->kind(), LMDecoratorKind::Quiz);
}

TEST(AnnotationViewAssembly, LinksKeepModelOrderUnderTheirOwnEvents) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  desk.link(a, "PV", 1, 201);
  desk.link(a, "U", 1, 101);
  desk.link(a, "U", 6, 102);
  desk.link(a, "U", 2, 103);
  desk.link(a, "Bl", 3, 301);
  auto v = desk.view(a);
  // U comes first though PV was put first, so events follow neither the order of the link calls
  // nor the alphabet, which would begin with Bl. Within one event the order of the calls holds.
  EXPECT_EQ(eventsOf(*v), (std::vector<std::string>{"Ux3", "PVx1", "Blx1"}));
  std::vector<int> order;
  for (const auto &d : v->decoratorsOf("U"))
    order.push_back(std::dynamic_pointer_cast<LMDecorator>(d)->link()->refNo());
  EXPECT_EQ(order, (std::vector<int>{101, 102, 103}));
  // Only commands naming "PV" reach the page-visible link.
  kinds.log.clear();
  // The log is emptied beforehand so that only what play sends is searched; a command to the
  // page-visible link would read "1/link/PV:play".
  v->play(nullptr);
  for (const std::string &line : kinds.log) EXPECT_EQ(line.find("/PV:"), std::string::npos) << line;
}

TEST(AnnotationViewAssembly, KindsNotRegisteredMakeNoDecorator) {
  Desk desk;
  // No RecordingKinds lives in this test, so the registry is emptied by hand, whatever an earlier
  // test in the same process left there.
  lmdecorators::clear();
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  a->setToggleAction("Toggle");
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  EXPECT_FALSE(v->tapDecorator());
  EXPECT_FALSE(v->linksDecorators());
}

TEST(AnnotationViewAssembly, InteractionByTheFirstRuleThatApplies) {
  struct Case {
    const char *name;
    bool hidden, readOnly, toggle, toggleDisabled, widget, link, linkDisabled;
    bool expected;
  };
  // The rows set flags against each other to show which one wins. Hidden beats an enabled link, a
  // disabled toggle beats an enabled link, a widget beats both read-only and a disabled link, and
  // an enabled link beats read-only.
  const Case cases[] = {
      {"plain", false, false, false, false, false, false, false, true},
      {"read-only without links", false, true, false, false, false, false, false, false},
      {"hidden", true, false, false, false, false, true, false, false},
      {"toggle", false, true, true, false, false, false, false, true},
      {"disabled toggle", false, false, true, true, false, true, false, false},
      {"widget", false, true, false, false, true, true, true, true},
      {"enabled link", false, true, false, false, false, true, false, true},
      {"one disabled link", false, false, false, false, false, true, true, false},
  };
  for (const Case &c : cases) {
    Desk desk;
    RecordingKinds kinds;
    auto a = desk.annotate(1, c.widget ? "Widget" : "Link", {0, 0, 20, 20});
    auto form = std::make_shared<LMForm>();
    if (c.widget) a->setForm(form);
    a->setHidden(c.hidden);
    a->setReadOnly(c.readOnly);
    if (c.toggle) a->setToggleAction("Toggle");
    // The factory reads both maps of disabled decorators while it makes one, so they must be
    // filled before desk.view. This map goes by the annotation's number, the other by the link's.
    if (c.toggleDisabled) kinds.disabledOwn[1] = true;
    if (c.link) {
      desk.link(a, "U", 1, 101);
      desk.link(a, "PV", 1, 102);
    }
    // Link 101 under U stays enabled, so the last row shows that one disabled link among several
    // is enough to refuse touches.
    if (c.linkDisabled) kinds.disabledLinks[102] = true;
    auto v = desk.view(a);
    EXPECT_EQ(v->isInteraction(), c.expected) << c.name;
    EXPECT_EQ(v->isUserInteractionEnabled(), c.expected) << c.name;
  }
}

TEST(AnnotationViewAssembly, FrontTwiceRestoreOnceReturnsToTheFirstPlace) {
  Desk desk;
  RecordingKinds kinds;
  auto page = UIView::create({0, 0, 600, 800});
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  for (int i = 1; i <= 3; ++i) {
    views.push_back(desk.view(desk.annotate(i, "Square", {0, 0, 10, 10})));
    page->addSubview(views.back());
  }
  // Counting the views from 0, this lift saves index 0 and leaves the order 1, 2, 0; lifting view
  // 1 then gives 2, 0, 1. If the second frontView saved again, it would store index 1, and the
  // restore would leave view 2 at the head of the list.
  views[0]->frontView();
  EXPECT_EQ(page->subviews().back(), views[0]);
  page->addSubview(views[1]); // another view lifted meanwhile
  views[0]->frontView();      // already lifted: the first place is kept
  views[0]->restoreView();
  EXPECT_EQ(page->subviews().front(), views[0]);
  // The largest size value means that no place is saved.
  EXPECT_EQ(views[0]->savedIndex(), std::numeric_limits<std::size_t>::max());
}

TEST(AnnotationViewAssembly, ClearMemoryDetachesTheAnnotation) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  a->setToggleAction("Toggle");
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  ASSERT_TRUE(a->view());
  v->clearMemory();
  EXPECT_FALSE(a->view());
  EXPECT_FALSE(v->annotation());
  EXPECT_FALSE(v->linksDecorators());
  EXPECT_FALSE(v->tapDecorator());
  // The toggle decorator has no link, so the event part between the last slash and the colon is
  // empty.
  EXPECT_NE(std::find(kinds.log.begin(), kinds.log.end(), "1/toggle/:close"), kinds.log.end());
}

TEST(AnnotationViewAssembly, CloseClosesEveryDecoratorAndDropsThem) {
  Desk desk;
  RecordingKinds kinds;
  auto a = desk.annotate(1, "Ink", {0, 0, 20, 20});
  a->setToggleAction("Toggle");
  a->setIsSticker(true);
  desk.link(a, "U", 1, 101);
  auto v = desk.view(a);
  v->close();
  // The whole log is compared, so the order counts: links first, then the toggle, then the
  // sticker. The recorder notes a command before it runs the base behaviour, so commands arising
  // from a close are listed after it.
  EXPECT_EQ(kinds.log, (CommandLog{"1/link/U:close", "1/link/U:stop", "1/toggle/:close", "1/toggle/:stop",
                                   "1/sticker/:close", "1/sticker/:stop"}));
  EXPECT_FALSE(v->tapDecorator());
  EXPECT_FALSE(v->stickerDecorator());
  EXPECT_FALSE(v->linksDecorators());
}

TEST(AnnotationViewAssembly, APlainViewTakesNoTouch) {
  Desk desk;
  auto a = desk.annotate(1, "Link", {0, 0, 20, 20});
  // Unlike initWithAnnotation, which desk.view calls, create leaves the view unassembled, so even
  // a point inside its 20 by 20 area gives 0.
  auto v = LMAnnotationView::create(a, nullptr);
  EXPECT_FALSE(v->isAssembled());
  EXPECT_FALSE(v->isInteraction());
  EXPECT_EQ(v->isInPoint({5, 5}), 0);
}
