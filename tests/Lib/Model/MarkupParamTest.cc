// The markup annotation record: defaults, copies and style transfer, the
// record made from an annotation, and its keyed archive (which entries are
// written, colours as hex text, damaged archives).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Porter/Shimkit/UIGeometry.h"
#include "platform/base/KeyedArchive.h"

namespace {

using P = LMMarkupAnnotationParam;
using V = plat::Value;

// Archives p and decodes the bytes again. A failure is recorded rather than thrown, and a fresh
// record stands in for a null result, so callers can dereference what they get without a check.
std::shared_ptr<P> roundTrip(const P &p) {
  std::optional<std::string> data = p.data();
  EXPECT_TRUE(data.has_value());
  std::string error;
  auto back = P::loadData(data.value_or(""), &error);
  EXPECT_TRUE(back) << error;
  return back ? back : std::make_shared<P>();
}

// An archive under the record's class name holding exactly these entries,
// as a damaged or foreign writer could make it.
class RawRecord : public plat::Coding {
public:
  explicit RawRecord(V::Dictionary e) : entries(std::move(e)) {}
  // The record's own class name lets the archive be taken for a record, so that decoding goes on
  // to look at the entries themselves.
  std::string className() const override { return "LMMarkupAnnotationParam"; }
  // Passes each entry on unfiltered. The rules by which the real record leaves out zeros and
  // unusable numbers don't apply here, so a NaN or a value of the wrong kind reaches the decoder.
  void encode(plat::Coder &coder) const override {
    for (const auto &[k, v] : entries) coder.encodeValue(k, v);
  }
  V::Dictionary entries;
};

// Unlike roundTrip, this hands on a null result, so callers assert the pointer before they use it.
std::shared_ptr<P> decodeRaw(V::Dictionary entries) {
  std::optional<std::string> data = plat::KeyedArchive::archive(RawRecord(std::move(entries)));
  EXPECT_TRUE(data.has_value());
  return P::loadData(data.value_or(""));
}

// Encodes into a bare coder and lists the keys found there. Looking before any decoding matters,
// because a missing entry and a stored zero would decode to the same value.
std::vector<std::string> writtenKeys(const P &p) {
  plat::Coder coder;
  p.encode(coder);
  std::vector<std::string> keys;
  for (const auto &[k, v] : coder.entries()) keys.push_back(k);
  return keys;
}

bool written(const P &p, const std::string &key) {
  auto keys = writtenKeys(p);
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(MarkupParam, FreshRecordRoundTripsItsMarkersButNotItsUnarchivedDefaults) {
  P fresh;
  // The -1 markers are not zero, so they are archived and come back as -1. An opacity of 0 would
  // be left out instead.
  EXPECT_EQ(fresh.opacity(), -1);
  EXPECT_EQ(fresh.borderEffectIntensity(), 2);
  EXPECT_TRUE(fresh.embedMediaClip());
  EXPECT_EQ(fresh.scrapPageImageScale(), 2);
  EXPECT_FALSE(fresh.borderColor().has_value());

  auto back = roundTrip(fresh);
  EXPECT_EQ(back->opacity(), -1);
  EXPECT_EQ(back->borderWidth(), -1);
  EXPECT_EQ(back->fontSize(), -1);
  EXPECT_EQ(back->borderStyle(), 1);
  EXPECT_EQ(back->textAlignment(), 4);
  // Decoding starts from zeros, and these are never archived.
  EXPECT_EQ(back->borderEffectIntensity(), 0);
  EXPECT_FALSE(back->embedMediaClip());
  EXPECT_EQ(back->scrapPageImageScale(), 0);
  // No border colour in the archive means the black stroke.
  ASSERT_TRUE(back->borderColor().has_value());
  EXPECT_EQ(back->borderColor()->hexText(), "000000");
  // Unlike the border colour, a missing fill colour stays missing and gets no black in its place.
  EXPECT_FALSE(back->fillColor().has_value());
  EXPECT_EQ(back->frame(), plat::Rect());
  // Both carets come back at the origin, which does not count as a valid caret.
  EXPECT_FALSE(back->isValiedCaret());
}

TEST(MarkupParam, EntriesAreWrittenOnlyWhenGiven) {
  // Each case changes a fresh record through set, then expects key to be present or absent among
  // the encoded entries.
  struct Case {
    const char *name;
    std::function<void(P &)> set;
    const char *key;
    bool expected;
  };
  // Numbers and flags equal to zero are left out, which loses nothing because decoding starts from
  // zeros. The frame and both carets are written even when zero. The opacity case has to set 0
  // itself, since a fresh record holds -1 and that would be written.
  const Case cases[] = {
      {"zero opacity", [](P &p) { p.setOpacity(0); }, "opacity", false},
      {"half opacity", [](P &p) { p.setOpacity(0.5); }, "opacity", true},
      // Zero or infinite in single precision: decoding would drop it.
      {"opacity below single precision", [](P &p) { p.setOpacity(1e-50); }, "opacity", false},
      {"width beyond single precision", [](P &p) { p.setBorderWidth(1e300); }, "borderWidth", false},
      {"zero frame", [](P &) {}, "frame", true},
      {"zero start caret", [](P &) {}, "startCaret", true},
      {"zero end caret", [](P &) {}, "endCaret", true},
      {"no type", [](P &) {}, "type", false},
      {"page 0", [](P &) {}, "pageNo", false},
      {"page 3", [](P &p) { p.setPageNo(3); }, "pageNo", true},
      {"no border colour", [](P &) {}, "borderColor", false},
      {"typewriter off", [](P &) {}, "typeWriter", false},
      {"typewriter on", [](P &p) { p.setTypeWriter(true); }, "typeWriter", true},
      {"empty name kept apart from no name", [](P &p) { p.setNm(""); }, "nm", true},
      {"no paths", [](P &) {}, "paths", false},
      {"alignment left", [](P &p) { p.setTextAlignment(0); }, "textAlignment", false},
      // Not part of the archive whatever their value.
      {"intensity", [](P &p) { p.setBorderEffectIntensity(3); }, "borderEffectIntensity", false},
      {"toggle action", [](P &p) { p.setToggleAction("A"); }, "toggleAction", false},
      {"completion", [](P &p) { p.setIsCompletion(true); }, "isCompletion", false},
  };
  for (const Case &c : cases) {
    P p;
    c.set(p);
    EXPECT_EQ(written(p, c.key), c.expected) << c.name;
  }
}

TEST(MarkupParam, FilledRecordRoundTrips) {
  P p;
  p.setType("Ink");
  p.setPageNo(7);
  // The fractions in this record, such as 10.5, 40.25 and 2.5, are exact in single precision, so
  // plain equality still holds after the archive has narrowed them. A value like 0.1 needs the
  // separate check at the end.
  p.setFrame({10.5, 20, 30, 40.25});
  p.setNm("n-1");
  p.setSubject("subj");
  p.setAuthor("me");
  p.setContents("text");
  p.setOpacity(0.5);
  // The alpha of 0.5 is there to be lost: the check below expects 1.
  p.setBorderColor(plat::Color::rgb(1, 0, 0, 0.5));
  p.setFillColor(plat::Color::gray(0.5));
  p.setBorderWidth(2.5);
  p.setBorderStyle(6);
  p.setLineDashPattern({3, 1.5});
  p.setName("Comment");
  p.setHead("OpenArrow");
  p.setTail("Circle");
  // Strokes of different lengths, two points and then one, show that the boundary between strokes
  // survives and not just the run of points.
  p.setPaths({{{1, 2}, {3, 4}}, {{5, 6}}});
  p.setPathsOrigin({{{9, 8}, {7, 6}, {5, 4}, {3, 2}}});
  p.setTextColor(plat::Color::rgb(0, 0, 1));
  p.setFontSize(12);
  p.setTextAlignment(2);
  p.setStartCaret({1, 2});
  p.setEndCaret({3, 4.5});
  p.setTypeWriter(true);
  p.setPolygonCount(5);
  p.setPolygonRight(true);
  // One string and one integer, so the check covers the kind of each value as well as its content.
  p.setUserProperties({{"k", V::string("v")}, {"n", V::int32(3)}});

  auto b = roundTrip(p);
  EXPECT_EQ(b->type(), "Ink");
  EXPECT_EQ(b->pageNo(), 7);
  EXPECT_EQ(b->frame(), plat::Rect(10.5, 20, 30, 40.25));
  EXPECT_EQ(b->nm(), std::optional<std::string>("n-1"));
  EXPECT_EQ(b->subject(), "subj");
  EXPECT_EQ(b->author(), "me");
  EXPECT_EQ(b->contents(), "text");
  EXPECT_EQ(b->opacity(), 0.5);
  // Alpha is not archived: the colour comes back opaque.
  ASSERT_TRUE(b->borderColor());
  EXPECT_EQ(*b->borderColor(), plat::Color::rgb(1, 0, 0, 1));
  EXPECT_EQ(b->borderColor()->hexText(), "ff0000");
  ASSERT_TRUE(b->fillColor());
  // 0.5 * 255 is 127.5, which truncates to 127, or 7f. Rounding to nearest would give 80.
  EXPECT_EQ(b->fillColor()->hexText(), "7f7f7f"); // a grey level three times, truncated
  EXPECT_EQ(b->borderWidth(), 2.5);
  EXPECT_EQ(b->borderStyle(), 6);
  EXPECT_EQ(b->lineDashPattern(), (std::vector<double>{3, 1.5}));
  EXPECT_EQ(b->name(), "Comment");
  EXPECT_EQ(b->head(), "OpenArrow");
  EXPECT_EQ(b->tail(), "Circle");
  EXPECT_EQ(b->paths(), (std::vector<P::Stroke>{{{1, 2}, {3, 4}}, {{5, 6}}}));
  EXPECT_EQ(b->pathsOrigin(), (std::vector<P::Stroke>{{{9, 8}, {7, 6}, {5, 4}, {3, 2}}}));
  ASSERT_TRUE(b->textColor());
  EXPECT_EQ(b->textColor()->hexText(), "0000ff");
  EXPECT_EQ(b->fontSize(), 12);
  EXPECT_EQ(b->textAlignment(), 2);
  EXPECT_EQ(b->startCaret(), (plat::Point{1, 2}));
  EXPECT_EQ(b->endCaret(), (plat::Point{3, 4.5}));
  EXPECT_TRUE(b->typeWriter());
  EXPECT_EQ(b->polygonCount(), 5);
  EXPECT_TRUE(b->polygonRight());
  EXPECT_EQ(b->userProperties().at("k"), V::string("v"));
  EXPECT_EQ(b->userProperties().at("n"), V::int32(3));

  // The doubles go through single precision.
  P thin;
  // 0.1 has no exact binary form, and its float and double approximations differ. The value that
  // comes back is therefore the widened 0.1f and would not equal the double 0.1.
  thin.setBorderWidth(0.1);
  EXPECT_EQ(roundTrip(thin)->borderWidth(), static_cast<double>(0.1f));
}

TEST(MarkupParam, ColourTextsDecodeByTheirLength) {
  struct Case {
    const char *text;
    std::optional<plat::Color> expected;
  };
  // A leading # or 0x is not counted. Three digits give one per channel, six give two per channel,
  // and eight add alpha at the end, so ff000080 is red with alpha 128/255. Lengths of 0, 4, 7 and
  // 10 give no colour, and neither does gg0000, which has a good length but bad digits.
  const Case cases[] = {
      {"f00", plat::Color::rgb(1, 0, 0)},
      {"#0f0", plat::Color::rgb(0, 1, 0)},
      {"336699", plat::Color::rgb(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0)},
      {"0x0000ff", plat::Color::rgb(0, 0, 1)},
      {"ff000080", plat::Color::rgb(1, 0, 0, 0x80 / 255.0)},
      {"ff00", std::nullopt},
      {"fffffff", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"gg0000", std::nullopt},
      {"ff0000ff00", std::nullopt},
  };
  for (const Case &c : cases) {
    auto p = decodeRaw({{"textColor", V::string(c.text)}, {"borderColor", V::string(c.text)}});
    // A bad colour text costs only that colour; the record itself still decodes.
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->textColor(), c.expected) << c.text;
    // A bad border colour text leaves no colour; only a missing entry means black.
    EXPECT_EQ(p->borderColor(), c.expected) << c.text;
  }
}

// Damage is handled at two levels. Bytes that are not an archive of this record give a null
// pointer, while a sound archive with unusable entries gives a record in which those entries read
// as zero or empty.
TEST(MarkupParam, DamagedArchivesDecodeToNothingOrDefaults) {
  // Data that is no archive of a record.
  EXPECT_FALSE(P::loadData(""));
  EXPECT_FALSE(P::loadData("not an archive"));
  std::string half = P().data().value_or("");
  EXPECT_FALSE(P::loadData(std::string_view(half).substr(0, half.size() / 2)));
  auto other = zztest::annotation("Ink");
  std::string error;
  // Data written for an annotation is refused too, even though it comes from a related type.
  EXPECT_FALSE(P::loadData(other->pasteboardPropertyListForType(kLMAnnotationUTI).value_or("x"), &error));

  // Entries of the wrong kind are left at zero.
  V::Array mixed = {V::array({shimkit::valueWithCGPoint({1, 1})}), V::string("no path")};
  V::Array notPoints = {V::array({V::int32(1), V::int32(2)})};
  V::Array hugePath;
  for (int i = 0; i < 5000; ++i) hugePath.push_back(shimkit::valueWithCGPoint({double(i), 1}));
  // Nothing is converted between kinds: the text 0.5 is no opacity and the integer 0xff0000 is no
  // colour. The dash pattern falls as a whole because its second element is a string.
  auto p = decodeRaw({{"type", V::int32(5)},
                      {"opacity", V::string("0.5")},
                      {"borderWidth", V::float64(std::nan(""))},
                      {"pageNo", V::float64(1e30)},
                      {"frame", V::string("{{1, 2}, {3}}")},
                      {"startCaret", V::int32(4)},
                      {"lineDashPattern", V::array({V::int32(1), V::string("2")})},
                      {"paths", V::array(mixed)},
                      {"pathsOrigin", V::array(notPoints)},
                      {"image", V::data({1, 2, 3})},
                      {"userProperties", V::string("x")},
                      {"fillColor", V::int32(0xff0000)}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type(), "");
  // Zero, not the -1 of a fresh record, because the decoder does not start from the constructor's
  // defaults.
  EXPECT_EQ(p->opacity(), 0);
  EXPECT_EQ(p->borderWidth(), 0);
  // 1e30 lies far beyond the int32 range, so the page number stops at 2147483647.
  EXPECT_EQ(p->pageNo(), INT32_MAX); // saturated, not undefined
  EXPECT_EQ(p->frame(), plat::Rect());
  EXPECT_EQ(p->startCaret(), plat::Point{});
  EXPECT_TRUE(p->lineDashPattern().empty());
  EXPECT_TRUE(p->paths().empty());
  EXPECT_TRUE(p->pathsOrigin().empty());
  EXPECT_FALSE(p->image());
  EXPECT_TRUE(p->userProperties().empty());
  EXPECT_FALSE(p->fillColor());

  // A long path is data, not damage.
  auto big = decodeRaw({{"paths", V::array({V::array(hugePath)})}});
  ASSERT_TRUE(big);
  ASSERT_EQ(big->paths().size(), 1u);
  EXPECT_EQ(big->paths()[0].size(), 5000u);
}

TEST(MarkupParam, CaretPredicates) {
  // Of the text markup types listed here, Squiggly is the one that does not count as a caret type.
  const std::pair<const char *, bool> kinds[] = {{"Underline", true}, {"Highlight", true}, {"StrikeOut", true},
                                                 {"Squiggly", false}, {"Ink", false},      {"", false}};
  for (const auto &[type, expected] : kinds) {
    P p;
    p.setType(type);
    EXPECT_EQ(p.isCaretType(), expected) << type;
  }
  struct Carets {
    plat::Point start, end;
    bool valid;
  };
  // One nonzero coordinate in either caret is enough, and a negative one counts as well. Both
  // carets at the origin is the invalid case.
  const Carets carets[] = {{{0, 0}, {0, 0}, false}, {{0, 0}, {0, 1}, true}, {{-1, 0}, {0, 0}, true}};
  for (const Carets &c : carets) {
    P p;
    p.setStartCaret(c.start);
    p.setEndCaret(c.end);
    EXPECT_EQ(p.isValiedCaret(), c.valid) << c.end.y << " " << c.start.x;
  }
}

TEST(MarkupParam, CopyKeepsStyleAndDropsGeometry) {
  P p;
  // The fields are set away from their defaults, so a value that was copied can be told from one
  // that was reset.
  p.setIsCompletion(true);
  p.setFrame({1, 2, 3, 4});
  p.setPaths({{{1, 1}}});
  p.setPageNo(4);
  p.setContents("c");
  p.setLinkParam("3");
  p.setType("Highlight");
  p.setOpacity(0.3);
  p.setBorderColor(plat::Color::rgb(0, 1, 0));
  p.setStartCaret({5, 6});
  p.setPolygonCount(6);
  p.setToggleInitialStateClose(true);
  p.setMeasureUnit("cm");
  p.setScrapPageImageScale(3);

  auto c = p.copy();
  EXPECT_FALSE(c->isCompletion());
  EXPECT_EQ(c->frame(), plat::Rect());
  EXPECT_TRUE(c->paths().empty());
  EXPECT_EQ(c->pageNo(), 0);
  EXPECT_EQ(c->contents(), "");
  EXPECT_EQ(c->linkParam(), "");
  EXPECT_EQ(c->type(), "Highlight");
  // Exactly 0.3: the copy keeps the full double, where a trip through the archive would return the
  // widened 0.3f.
  EXPECT_EQ(c->opacity(), 0.3);
  EXPECT_EQ(c->borderColor(), p.borderColor());
  // The carets stay with a copy although the frame and paths do not. Style transfer further down
  // leaves them behind.
  EXPECT_EQ(c->startCaret(), (plat::Point{5, 6}));
  EXPECT_EQ(c->polygonCount(), 6);
  EXPECT_TRUE(c->toggleInitialStateClose());
  EXPECT_EQ(c->measureUnit(), "cm");
  // The copy keeps this field even though the archive drops it, so archiving and decoding a record
  // can't replace copy().
  EXPECT_EQ(c->scrapPageImageScale(), 3);

  // Style transfer takes the style only.
  P target;
  // A type of its own shows that setOther leaves the target's type alone.
  target.setType("Ink");
  p.setName("Key");
  p.setHead("Square");
  target.setOther(p);
  EXPECT_EQ(target.type(), "Ink");
  EXPECT_EQ(target.opacity(), 0.3);
  EXPECT_EQ(target.borderColor(), p.borderColor());
  EXPECT_EQ(target.name(), "Key");
  EXPECT_EQ(target.head(), "Square");
  EXPECT_EQ(target.polygonCount(), 6);
  EXPECT_EQ(target.startCaret(), plat::Point{});
  EXPECT_FALSE(target.toggleInitialStateClose());
}

TEST(MarkupParam, RecordFromAnAnnotation) {
  // A null annotation is allowed and gives a record with the fresh defaults, not a null pointer.
  auto none = P::create(nullptr);
  EXPECT_EQ(none->frame(), plat::Rect());
  EXPECT_EQ(none->opacity(), -1);

  auto hl = zztest::annotation("Highlight");
  hl->setBounds({10, 20, 30, 8});
  hl->setStartCaret({10, 24});
  hl->setEndCaret({40, 24});
  hl->setOpacity(0.4);
  auto p = P::create(hl);
  EXPECT_EQ(p->type(), "Highlight");
  EXPECT_EQ(p->frame(), plat::Rect(10, 20, 30, 8));
  EXPECT_EQ(p->startCaret(), (plat::Point{10, 24}));
  EXPECT_EQ(p->endCaret(), (plat::Point{40, 24}));
  EXPECT_EQ(p->opacity(), 0.4);
  EXPECT_EQ(p->toggleAction(), "");
  EXPECT_FALSE(p->toggleModal());
  EXPECT_FALSE(p->toggleInitialStateClose());

  auto toggled = zztest::annotation("Square");
  toggled->setToggleAction("Group");
  toggled->setToggleModal(true);
  toggled->setToggleInitialStateClose(true);
  p = P::create(toggled);
  EXPECT_EQ(p->toggleAction(), "Group");
  EXPECT_TRUE(p->toggleModal());
  EXPECT_TRUE(p->toggleInitialStateClose());

  auto link = zztest::annotation("Link");
  link->setLinkAction(2);
  link->setLinkParam("https://example.org/");
  // The same setter is honoured for the Square above, so the annotation's type decides which group
  // of fields is read.
  link->setToggleAction("Group"); // a link's toggle fields are not taken
  p = P::create(link);
  EXPECT_EQ(p->linkAction(), 2);
  EXPECT_EQ(p->linkParam(), "https://example.org/");
  EXPECT_EQ(p->toggleAction(), "");

  auto screen = zztest::annotation("Screen");
  screen->setScreenTitle("Clip");
  // A fresh record has this flag on, so false proves that the value came from the annotation.
  screen->setEmbedMediaClip(false);
  p = P::create(screen);
  EXPECT_EQ(p->screenTitle(), "Clip");
  EXPECT_FALSE(p->embedMediaClip());

  auto measure = zztest::annotation("Measure");
  measure->setIsStandard(true);
  EXPECT_TRUE(P::create(measure)->isStandard());
}

} // namespace
