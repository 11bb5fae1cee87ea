// A sticker's settings as read from its annotation's own entries: defaults,
// the animation values read only with an animation type, offsets in
// document space, the turn-or-mirror choice, dragability, sources.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Annotation/LMSticker.h"

namespace {

using V = plat::Value;

// The page is built from the document, so doc has to stay declared first: members are initialised
// in declaration order.
struct StickerFixture {
  std::shared_ptr<zztest::FakeDocument> doc = zztest::fakeDocument(1);
  std::shared_ptr<zztest::FakePage> page = zztest::fakePage(doc, 1);

  // Builds a sticker from entries named without their common prefix. The page values, the zoom and
  // the bounds are all in place before make runs, because the sticker takes its settings from
  // them.
  std::shared_ptr<LMSticker> read(std::map<std::string, V> entries, double sourceZoom = 1, int refNo = 9) {
    // One fixture serves many reads, so entries left from the previous one would otherwise show up
    // in the next sticker.
    page->values.clear();
    for (auto &[k, v] : entries) page->values["DIDAZ_DRAGNDROP." + k] = v;
    doc->setSourceZoom(sourceZoom);
    auto a = zztest::annotation("Stamp", page, refNo);
    a->setBounds({10, 20, 30, 40});
    return LMSticker::make(a);
  }
};

TEST(Sticker, DefaultsWithoutEntries) {
  StickerFixture f;
  auto s = f.read({});
  EXPECT_EQ(s->framesNum(), 6);
  EXPECT_EQ(s->frameDelay(), 100);
  // -1 stands for no hotspot entry; hotspotPercent then answers the centre, as a later test
  // checks.
  EXPECT_EQ(s->hotspot(), -1);
  EXPECT_EQ(s->s0(), 0); // not read without an animation type
  EXPECT_EQ(s->s1(), 0);
  EXPECT_EQ(s->dragScale(), 1.0);
  EXPECT_EQ(s->dragAlpha(), 1.0);
  EXPECT_EQ(s->pathAlpha(), 0.8);
  EXPECT_EQ(s->pathWidth(), 5);
  EXPECT_EQ(s->repeatCount(), 0);
  EXPECT_TRUE(s->isDragable());
  EXPECT_EQ(s->originalBounds(), plat::Rect(10, 20, 30, 40));
  EXPECT_EQ(s->dragNDropID(), "");

  // A null annotation still gives a sticker that can be asked for its values, with an empty
  // rectangle and no annotation behind it.
  auto none = LMSticker::make(nullptr);
  EXPECT_EQ(none->originalBounds(), plat::Rect());
  EXPECT_FALSE(none->annotation());
}

TEST(Sticker, AnimationValuesAndRepeat) {
  struct Case {
    const char *name;
    std::map<std::string, V> entries;
    double zoom;
    int dx1, repeat, s0, r1;
  };
  // Offsets are divided by the source zoom and truncated: 75 at zoom 2 is 37.5 and gives 37, and
  // -75 gives -37 where rounding down would give -38. With a type but no effective change the
  // repeat count becomes 1; an offset that moves the sticker leaves it at 0, and an explicit 3 is
  // kept. A type stored as a string counts as no type, so s0 stays 0 instead of 100.
  const Case cases[] = {
      {"type alone changes nothing, so it plays once", {{"ANIMATION.TYPE", V::int32(1)}}, 1, 0, 1, 100, 0},
      {"offset in document space, truncated",
       {{"ANIMATION.TYPE", V::int32(1)}, {"ANIMATION.DX1", V::int32(75)}},
       2,
       37,
       0,
       100,
       0},
      {"negative offset truncates toward zero",
       {{"ANIMATION.TYPE", V::int32(1)}, {"ANIMATION.DX1", V::int32(-75)}},
       2,
       -37,
       0,
       100,
       0},
      {"path animation ignores the offsets",
       {{"ANIMATION.TYPE", V::int32(1)}, {"ANIMATION.USEPATH", V::boolean(true)}, {"ANIMATION.DX1", V::int32(75)}},
       1,
       0,
       1,
       100,
       0},
      {"no type: offsets, turns and scales unread",
       {{"ANIMATION.DX1", V::int32(75)}, {"ANIMATION.R1", V::int32(90)}},
       1,
       0,
       0,
       0,
       0},
      {"a turn keeps the repeat count",
       {{"ANIMATION.TYPE", V::int32(2)}, {"ANIMATION.R1", V::int32(90)}, {"ANIMATION.REPEAT", V::int32(3)}},
       1,
       0,
       3,
       100,
       90},
      {"entries of the wrong kind take their defaults",
       {{"ANIMATION.TYPE", V::string("1")}, {"ANIMATION.FRAMES", V::string("9")}, {"HOTSPOT", V::string("x")}},
       1,
       0,
       0,
       0,
       0},
  };
  StickerFixture f;
  for (const Case &c : cases) {
    auto s = f.read(c.entries, c.zoom);
    EXPECT_EQ(s->dx1(), c.dx1) << c.name;
    EXPECT_EQ(s->repeatCount(), c.repeat) << c.name;
    EXPECT_EQ(s->s0(), c.s0) << c.name;
    EXPECT_EQ(s->r1(), c.r1) << c.name;
    // Both stay at their defaults in every row, including the last, where the frame count and the
    // hotspot are given as strings.
    EXPECT_EQ(s->framesNum(), 6) << c.name;
    EXPECT_EQ(s->hotspot(), -1) << c.name;
  }
}

TEST(Sticker, HotspotTurnAndMirror) {
  StickerFixture f;
  // The hotspot packs two percentages into one number, y times 256 plus x. 12850 is 50 * 256 + 50,
  // the centre; 25 * 256 + 75 below gives x 75 and y 25.
  auto centre = f.read({{"HOTSPOT", V::int32(12850)}});
  EXPECT_EQ(centre->hotspotPercent(), (plat::Point{50, 50}));
  EXPECT_EQ(f.read({})->hotspotPercent(), (plat::Point{50, 50}));
  EXPECT_EQ(f.read({{"HOTSPOT", V::int32(25 * 256 + 75)}})->hotspotPercent(), (plat::Point{75, 25}));

  // Turning wins over mirroring: with ROTATABLE set, FLIPX is ignored and DIR is used. The 90
  // degrees come back in radians, and acos(0.0) is pi / 2.
  auto turning = f.read({{"ROTATABLE", V::boolean(true)}, {"FLIPX", V::boolean(true)}, {"DIR", V::int32(90)}});
  EXPECT_TRUE(turning->roatatable());
  EXPECT_FALSE(turning->dragFlipX());
  EXPECT_DOUBLE_EQ(turning->dragDirection(), std::acos(0.0));

  // Without ROTATABLE the choice is reversed: the mirror counts and the same DIR of 90 is ignored.
  auto mirrored = f.read({{"FLIPX", V::boolean(true)}, {"DIR", V::int32(90)}});
  EXPECT_TRUE(mirrored->dragFlipX());
  EXPECT_EQ(mirrored->dragDirection(), 0);

  // Alpha, scale and path alpha are stored as whole percentages and read as fractions: 50 gives
  // 0.5, 150 gives 1.5 and 40 gives 0.4. The initial-hidden and auto-reset entries are read
  // although no animation type is given, unlike the offsets and turns.
  auto drawn = f.read({{"ALPHA", V::int32(50)},
                       {"SCALE", V::int32(150)},
                       {"PATH_COLOR", V::int32(0x0000ff)},
                       {"PATH_ALPHA", V::int32(40)},
                       {"PLAY_ANIMATION", V::int32(12)},
                       {"ANIMATION.INITIAL_HIDDEN", V::boolean(true)},
                       {"ANIMATION.AUTORESET", V::boolean(true)},
                       {"ID", V::string("ball")}});
  EXPECT_EQ(drawn->dragAlpha(), 0.5);
  EXPECT_EQ(drawn->dragScale(), 1.5);
  EXPECT_EQ(drawn->pathColor(), 0xff);
  EXPECT_EQ(drawn->pathAlpha(), 0.4);
  EXPECT_EQ(drawn->animationRef(), 12);
  EXPECT_TRUE(drawn->initialHidden());
  EXPECT_TRUE(drawn->lastHidden());
  EXPECT_EQ(drawn->isAutoReset(), 1);
  EXPECT_EQ(drawn->dragNDropID(), "ball");
}

TEST(Sticker, DragabilityIsFixedWhenRead) {
  StickerFixture f;
  // Either bit alone is enough to stop dragging, and so are both together.
  const std::pair<std::uint32_t, bool> flags[] = {{0, true}, {0x40, false}, {0x80, false}, {0xc0, false}};
  for (const auto &[flag, dragable] : flags) {
    auto a = zztest::annotation("Stamp", f.page, 3);
    a->setFlag(flag);
    auto s = LMSticker::make(a);
    EXPECT_EQ(s->isDragable(), dragable) << flag;
    // Clearing the flag afterwards must not change the answer: a sticker made with 0x40 stays
    // fixed in place because the flag was looked at in make.
    a->setFlag(0);
    EXPECT_EQ(s->isDragable(), dragable) << flag;
  }
}

TEST(Sticker, SourcesFileTheStickerUnderItsNumber) {
  StickerFixture f;
  auto sticker = zztest::annotation("Stamp", f.page, 21);
  auto other = zztest::annotation("Stamp", f.page, 22);
  auto a = zztest::annotation("Square", f.page, 5);
  auto b = zztest::annotation("Circle", f.page, 6);
  // This group already holds another sticker under 22, so replacing the group instead of adding to
  // it would show.
  b->setSrcGroup(LMAnnotation::SourceGroup{{22, other}});

  auto s = LMSticker::make(sticker);
  s->setSrc({a, b});
  ASSERT_EQ(s->src().size(), 2u);
  ASSERT_TRUE(a->srcGroup());
  EXPECT_EQ(a->srcGroup()->size(), 1u);
  // The key is the sticker's own reference number, 21. The group holds a weak reference, so the
  // local pointer is what keeps the sticker alive for lock().
  EXPECT_EQ(a->srcGroup()->at(21).lock(), sticker);
  // An existing group keeps its entries.
  ASSERT_TRUE(b->srcGroup());
  EXPECT_EQ(b->srcGroup()->at(21).lock(), sticker);
  EXPECT_EQ(b->srcGroup()->at(22).lock(), other);
  // A new list leaves the old sources' groups alone.
  s->setSrc({});
  // The entry under 21 is still there although the sticker no longer lists this source, so a group
  // can name a sticker that has dropped it.
  EXPECT_EQ(a->srcGroup()->size(), 1u);
}

} // namespace
