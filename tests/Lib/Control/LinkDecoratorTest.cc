// The link decorator: what each action kind does on a tap, what it leaves
// to the host, what reaches the desktop opener, the underline, and a tap
// while the target plays.
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "FakePlayers.h"
#include "Lib/Control/Decorator/LMLinkDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Coordinate/LMTouchCoordination.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Opener.h"
#include "platform/layer/ShapeLayer.h"

using namespace zzcontrol;

namespace {

// The built kinds while it lives.
struct BuiltKinds {
  // Pairing registration with clearing in one object removes the kinds even when an ASSERT leaves
  // the test body early, so they do not carry over into the next test.
  BuiltKinds() { lmcontrol::registerDecoratorKinds(); }
  ~BuiltKinds() { lmdecorators::clear(); }
};

// A page of a three-page document with one link annotation, the document
// player answering page jumps, and the named actions posted.
struct LinkDesk {
  // The registry and the document player write to one log, so a case can check the order of calls
  // across both. The list of opened addresses is static and would carry over from an earlier case,
  // so it is emptied here.
  LinkDesk() : desk(3), installed(&log) {
    plat::Opener::clearOpened();
    doc = std::make_shared<LoggingPlayer>("doc", &log);
    // Keeps the object of each post, so that a case can compare it with its link by identity. The
    // callback captures this, so a desk has to stay where it was built.
    named = plat::NotificationCenter::defaultCenter().addObserver(
        desk.doc->postName("DIDAZNamedAction"), nullptr,
        [this](const plat::Notification &n) { posted.push_back(n.object); });
  }
  std::shared_ptr<LMAnnotationView> view(const std::shared_ptr<LMAnnotation> &a) {
    auto v = LMAnnotationView::initWithAnnotation(a, doc);
    desk.views.push_back(v);
    return v;
  }

  Desk desk;
  BuiltKinds kinds;
  // Declared before the installed registry, which receives its address, and so destroyed after it.
  PlayerLog log;
  InstalledRegistry installed;
  std::shared_ptr<LoggingPlayer> doc;
  std::vector<std::shared_ptr<void>> posted;
  // Declared after the vector its callback fills, so it is destroyed first.
  plat::Observation named;
};

} // namespace

TEST(LinkDecorator, EachKindActsOrLeavesTheLinkToTheHost) {
  // A prefix of 20 characters and 65536 more: an address that has to arrive at the opener uncut.
  const std::string longUri = "https://example.org/" + std::string(65536, 'a');
  struct Case {
    const char *what;
    int type;
    std::string dest;
    int destPage;
    std::vector<std::string> log; // the document player's and registry's
    std::vector<std::string> opened;
    int namedPosts;
    // True when the touch record has to carry the link, which leaves the action to the host.
    bool toHost;
  } cases[] = {
      {"go-to", LMLinkTypeGoTo, "", 3, {"doc:goto 3"}, {}, 0, false},
      {"go-to page 0", LMLinkTypeGoTo, "", 0, {}, {}, 0, false},
      {"go-to page -1", LMLinkTypeGoTo, "", -1, {}, {}, 0, false},
      {"go-to page 1e9", LMLinkTypeGoTo, "", 1000000000, {"doc:goto 1000000000"}, {}, 0, false},
      {"remote go-to", LMLinkTypeGoToR, "other.pdf", 3, {}, {}, 0, true},
      {"uri",
       LMLinkTypeURI,
       "https://example.org/a",
       0,
       {"registry:make sized-0"},
       {"https://example.org/a"},
       0,
       false},
      {"uri of 64 KB", LMLinkTypeURI, longUri, 0, {"registry:make sized-0"}, {longUri}, 0, false},
      {"javascript", LMLinkTypeURI, "javascript:alert(1)", 0, {"registry:make sized-0"}, {}, 0, false},
      {"data", LMLinkTypeURI, "data:text/html,x", 0, {"registry:make sized-0"}, {}, 0, false},
      {"smb", LMLinkTypeURI, "smb://server/share", 0, {"registry:make sized-0"}, {}, 0, false},
      {"nul", LMLinkTypeURI, std::string("http://a\0b", 10), 0, {"registry:make sized-0"}, {}, 0, false},
      {"launch", LMLinkTypeLaunch, "/usr/bin/xterm", 0, {"registry:make sized-0"}, {}, 0, true},
      {"attachment", LMLinkTypeFileAttachment, "run.sh", 0, {"registry:make sized-0"}, {}, 0, true},
      {"next page", LMLinkTypeNamed, "NextPage", 0, {"doc:goto 2"}, {}, 0, false},
      {"previous page on page 1", LMLinkTypeNamed, "PrevPage", 0, {}, {}, 1, false},
      {"print", LMLinkTypeNamed, "Print", 0, {}, {}, 1, false},
      {"own action", LMLinkTypeNamed, "didaz_ktap_open_all", 0, {}, {}, 1, false},
  };
  for (const Case &c : cases) {
    LinkDesk t;
    // A kind that asks the registry still logs the request but gets no player, so the tap goes on
    // to the kind's own action, which is what the table lists.
    t.installed.registry->makes = false;
    auto a = t.desk.annotate(1, "Link", {10, 10, 40, 20});
    auto l = t.desk.link(a, "U", c.type, 101);
    l->setDestURI(c.dest);
    l->setDestPageNo(c.destPage);
    auto v = t.view(a);
    std::shared_ptr<LMTouchCoordination> record = v->actionTouchUp({15, 15});
    EXPECT_EQ(t.log, c.log) << c.what;
    // The javascript, data and smb addresses and the one with a nul inside leave this list empty,
    // although their log entry shows that the tap got as far as the registry. They are not passed
    // to the host either.
    EXPECT_EQ(plat::Opener::opened(), c.opened) << c.what;
    // This is an ASSERT because the next line indexes the vector. A page change without a target,
    // such as the previous page from page 1, is posted as a named action and causes no jump.
    ASSERT_EQ(static_cast<int>(t.posted.size()), c.namedPosts) << c.what;
    if (c.namedPosts) EXPECT_EQ(t.posted[0].get(), static_cast<void *>(l.get())) << c.what;
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(record->link(), c.toHost ? l : nullptr) << c.what;
    // The state is finished even for a tap that did nothing, such as a jump to page 0.
    EXPECT_EQ(v->decoratorsOf("U")[0]->playState(), LMPlayStateFinished) << c.what;
  }
}

TEST(LinkDecorator, TheHostLinkGoesWithOneRecordOnly) {
  LinkDesk t;
  t.installed.registry->makes = false;
  auto a = t.desk.annotate(1, "Link", {10, 10, 40, 20});
  auto l = t.desk.link(a, "U", LMLinkTypeLaunch, 101);
  l->setDestURI("/bin/sh");
  auto v = t.view(a);
  EXPECT_EQ(v->actionTouchUp({15, 15})->link(), l);
  // A record of a later touch without play carries nothing.
  EXPECT_EQ(v->postTouchUp({15, 15})->link(), nullptr);
}

TEST(LinkDecorator, AFoundPlayerTakesTheTargetAndATapWhileItPlaysDoesNothing) {
  LinkDesk t;
  auto a = t.desk.annotate(1, "Link", {10, 10, 40, 20});
  auto l = t.desk.link(a, "U", LMLinkTypeURI, 101);
  // The number shows up in the registry key: 7 gives sized-7, while the links of the table above,
  // which set none, ask for sized-0.
  l->setMediaClipRefNo(7);
  l->setDestURI("https://example.org/movie.mp4");
  auto v = t.view(a);
  v->actionTouchUp({15, 15});
  EXPECT_EQ(t.log, (PlayerLog{"registry:make sized-7", "player sized-7:load", "player sized-7:play at 0,0"}));
  EXPECT_TRUE(plat::Opener::opened().empty());
  EXPECT_EQ(l->screenMode(), 1);
  auto player = t.installed.registry->players["sized-7"];
  EXPECT_EQ(player->superview(), v);
  t.log.clear();
  v->actionTouchUp({15, 15});
  EXPECT_TRUE(t.log.empty());
  // Once it has stopped, a tap plays the registered player again (the
  // decorator's own player first, at the tap).
  player->playing = false;
  // The expected log has no make entry, because the player from the first tap is used again. It is
  // played twice: at the tap's point, then after a load at 0,0.
  v->actionTouchUp({15, 15});
  EXPECT_EQ(t.log, (PlayerLog{"player sized-7:play at 15,15", "player sized-7:load", "player sized-7:play at 0,0"}));
  EXPECT_TRUE(plat::Opener::opened().empty());
}

TEST(LinkDecorator, UnderlineOnlyWithAColourAndWithoutAPicture) {
  struct Case {
    std::optional<UIColor> colour;
    int imageRef;
    double sourceZoom;
    bool layer;
    // The expected width is one over the source zoom: 1 / 2 = 0.5 and 1 / 1 = 1.
    double width;
  } cases[] = {{std::nullopt, 0, 1, false, 0},
               {plat::Color::rgb(0, 0, 1), 0, 2, true, 0.5},
               {plat::Color::rgb(0, 0, 1), 0, 1, true, 1},
               {plat::Color::rgb(0, 0, 1), 5, 1, false, 0}};
  for (const Case &c : cases) {
    LinkDesk t;
    t.desk.config->setLinkHighlightColor(c.colour);
    t.desk.doc->setSourceZoom(c.sourceZoom);
    auto a = t.desk.annotate(1, "Link", {10, 10, 40, 20});
    a->setImageRef(c.imageRef);
    t.desk.link(a, "U", LMLinkTypeGoTo, 101);
    auto v = t.view(a);
    auto d = std::dynamic_pointer_cast<LMLinkDecorator>(v->decoratorsOf("U")[0]);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->layer() != nullptr, c.layer) << c.imageRef << " " << c.sourceZoom;
    if (!c.layer) continue;
    EXPECT_DOUBLE_EQ(d->layer()->lineWidth(), c.width);
    EXPECT_EQ(d->layer()->strokeColor(), c.colour);
    // Along the bottom edge of the view, inside the view's own layer.
    const plat::Rect line = d->layer()->path().bounds();
    // These are the view's own coordinates: it is 40 by 20, so its bottom edge lies at y 20 from x
    // 0 to 40, and the annotation's origin of (10, 10) on the page does not enter.
    EXPECT_EQ(line, (plat::Rect{0, 20, 40, 0}));
    EXPECT_EQ(d->layer()->superlayer(), v->layer());
  }
}
