// The annotation record: kinds and what they allow, layer levels fixed at
// first use, flags, links by trigger event, typed reads and user values
// through the page, widget display strings, equality, and the pasteboard.
#include <gtest/gtest.h>

#include <algorithm>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "PlatformFixture.h"
#include "platform/base/Log.h"

namespace {

using zztest::annotation;

// The link type stays at go-to even for media links, so the video, audio and animation checks
// below rest on the content type alone.
std::shared_ptr<LMLink> link(const std::string &contentType = "", int type = LMLinkTypeGoTo) {
  auto l = std::make_shared<LMLink>();
  l->setContentType(contentType);
  l->setType(type);
  return l;
}

TEST(AnnotationRecord, KindsDecideTheRights) {
  struct Case {
    const char *type;
    // The columns follow the order of the checks in the loop. A row is filled by position, so a
    // new right has to be added at the same place in the struct and in each row.
    bool rectanglePath, markup, resize, move, rotate, fill, border, textInput;
  };
  const Case cases[] = {
      {"Ink", false, true, true, true, false, false, true, false},
      {"Highlight", false, true, false, false, false, false, false, false},
      {"Square", true, true, true, true, false, true, true, false},
      {"FreeText", true, true, true, true, false, true, true, true},
      {"Text", false, true, false, true, false, false, false, false},
      {"Polygon", false, true, true, true, false, true, true, false}, // no paths: a mark X
      {"Measure", false, true, true, true, false, true, true, false},
      {"Link", true, false, false, false, false, false, true, false},
      {"Screen", true, false, false, false, false, false, true, false},
      {"Widget", true, false, false, false, false, false, false, false},
  };
  for (const Case &c : cases) {
    // Each kind is tested as a bare annotation: no paths, no flags, no form. Rights that depend on
    // such state are tried separately after the loop.
    auto a = annotation(c.type);
    EXPECT_EQ(a->isRectanglePath(), c.rectanglePath) << c.type;
    EXPECT_EQ(a->isMarkup(), c.markup) << c.type;
    EXPECT_EQ(a->isResizeAble(), c.resize) << c.type;
    EXPECT_EQ(a->isMoveAble(), c.move) << c.type;
    EXPECT_EQ(a->isRotateAble(), c.rotate) << c.type;
    EXPECT_EQ(a->fillColorAble(), c.fill) << c.type;
    EXPECT_EQ(a->borderWidthAble(), c.border) << c.type;
    EXPECT_EQ(a->isTextInputAble(), c.textInput) << c.type;
  }

  // A polygon with paths turns; without them it is a mark X and does not.
  auto polygon = annotation("Polygon");
  EXPECT_TRUE(polygon->isMarkX());
  // Whether a polygon is a mark X is read from its current paths, so adding three points changes
  // both answers on the same object.
  polygon->setPathList(LMAnnotation::PathList{{{0, 0}, {10, 0}, {5, 8}}});
  EXPECT_FALSE(polygon->isMarkX());
  EXPECT_TRUE(polygon->isRotateAble());

  // Locked or typewriter free text neither moves nor resizes; a typewriter
  // has clear colours and no fill or border to edit.
  auto locked = annotation("FreeText");
  locked->setLocked(true);
  EXPECT_FALSE(locked->isMoveAble());
  EXPECT_FALSE(locked->isResizeAble());
  auto typewriter = annotation("FreeText");
  typewriter->setTypeWriter(true);
  // The colours are really set, and the getters still answer with alpha 0. Clear comes from the
  // typewriter state at reading time, not from a missing value.
  typewriter->setBorderColor(plat::Color::rgb(1, 0, 0));
  typewriter->setFillColor(plat::Color::rgb(0, 1, 0));
  EXPECT_FALSE(typewriter->isMoveAble());
  EXPECT_EQ(typewriter->borderColor()->alpha(), 0);
  EXPECT_EQ(typewriter->getFillColor().alpha(), 0);
  EXPECT_FALSE(typewriter->fillColorAble());
  EXPECT_FALSE(typewriter->borderWidthAble());

  // A sticker or toggle layer is not the user's markup.
  auto sticker = annotation("Stamp");
  sticker->setIsSticker(true);
  EXPECT_FALSE(sticker->isMarkup());
  // Being a sticker also takes away the right to remove the stamp, not just its standing as
  // markup.
  EXPECT_FALSE(sticker->removeAble());
}

TEST(AnnotationRecord, TypewriterIntentAndQuaddingAsRead) {
  // The intent is compared as a whole and without regard to case, so a trailing X is enough to
  // fail.
  for (const char *intent : {"FreeTextTypeWriter", "freetexttypewriter", "FREETEXTTYPEWRITER"})
    EXPECT_TRUE(LMAnnotation::isTypeWriterIntent(intent)) << intent;
  for (const char *intent : {"FreeTextCallout", "", "FreeTextTypeWriterX"})
    EXPECT_FALSE(LMAnnotation::isTypeWriterIntent(intent)) << intent;

  // PDF: 0 left, 1 centre, 2 right; the toolkit: 0 left, 1 right, 2 centre.
  const std::pair<int, long> quadding[] = {{0, 0}, {1, 2}, {2, 1}, {7, 0}, {-1, 0}};
  // The conversion swaps 1 and 2, and anything outside 0 to 2 falls back to left: both 7 and -1
  // give 0.
  for (auto [q, want] : quadding) EXPECT_EQ(LMAnnotation::quaddingFromPDF(q), want) << q;

  // A button field is centred whatever the widget says.
  auto form = std::make_shared<LMForm>();
  form->setType("Btn");
  auto widget = annotation("Widget");
  // The setter takes the toolkit's numbering, in which 1 is right and 2 is centre. Attaching the
  // button form then overrides the stored 1 when it is read.
  widget->setQuadding(1);
  EXPECT_EQ(widget->getQuadding(), 1);
  widget->setForm(form);
  EXPECT_EQ(widget->getQuadding(), 2);

  // The play speed is a percentage: 150 becomes a rate of 1.5, and 0 gives 0 rather than a
  // default.
  const std::pair<int, double> speeds[] = {{150, 1.5}, {100, 1.0}, {25, 0.25}, {0, 0.0}};
  for (auto [speed, rate] : speeds) EXPECT_DOUBLE_EQ(LMAnnotation::rateFromPlaySpeed(speed), rate) << speed;
}

TEST(AnnotationRecord, LayerLevelsAreFixedAtFirstUse) {
  struct Case {
    const char *name;
    std::shared_ptr<LMAnnotation> annot;
    int level;
  };
  auto sticker = annotation("Stamp");
  sticker->setIsSticker(true);
  auto zoom = annotation("Square");
  // A toggle action lifts the square out of the level of its kind, just as the sticker flag and
  // subtitles do for the stamp and the screen. These states have to be set before layerLevel() is
  // first called.
  zoom->setToggleAction("Zoom");
  auto subtitled = annotation("Screen");
  subtitled->setHasSubtitles(true);
  const Case cases[] = {
      {"ink", annotation("Ink"), 1},
      {"sticker", sticker, 2},
      {"link", annotation("Link"), 3},
      {"underline", annotation("Underline"), 4},
      {"subtitled screen", subtitled, 4},
      {"highlight", annotation("Highlight"), 5},
      {"zoom group", zoom, 6},
  };
  for (const Case &c : cases) EXPECT_EQ(c.annot->layerLevel(), c.level) << c.name;

  // A later change of kind or toggle state does not move it.
  auto link = annotation("Link");
  // This call fixes the level at 3. The changes below would place a fresh annotation elsewhere,
  // ink at 1 or a zoom group at 6, but this one stays put. isGroupLayer() does follow the change,
  // so the two can disagree.
  EXPECT_EQ(link->layerLevel(), 3);
  link->setToggleAction("Zoom");
  link->setType("Ink");
  EXPECT_TRUE(link->isGroupLayer());
  EXPECT_EQ(link->layerLevel(), 3);
}

TEST(AnnotationRecord, FlagsChangeOnlyWhenTheyDiffer) {
  auto a = annotation("Square");
  // The return value says whether the flags changed, so repeating a call gives false. Bit 0x80 is
  // the PDF Locked flag, which is why isLocked() turns true.
  EXPECT_TRUE(a->orFlagAtMaskFlag(true, 0x80));
  EXPECT_FALSE(a->orFlagAtMaskFlag(true, 0x80));
  EXPECT_TRUE(a->isLocked());
  EXPECT_TRUE(a->orFlagAtMaskFlag(false, 0x80));
  EXPECT_FALSE(a->orFlagAtMaskFlag(false, 0x80));

  const std::pair<std::uint32_t, bool> hidden[] = {{0x2, true}, {0x20, true}, {0x4000, true}, {0x4, false}, {0, false}};
  for (auto [flag, isHidden] : hidden) {
    // setFlag replaces the whole set of flags instead of adding to it; otherwise the 0x2 of the
    // first row would still hide the annotation when 0x4 is tried. 0x4 is the PDF Print flag and
    // does not hide.
    a->setFlag(flag);
    EXPECT_EQ(a->isHidden(), isHidden) << flag;
  }
  a->setFlag(0x4);
  a->setIsLockedValue(true);
  // Locking adds its bit and leaves the rest alone: 0x4 with 0x80 gives 0x84.
  EXPECT_EQ(a->flag(), 0x84u);
  a->setReadOnly(true);
  EXPECT_TRUE(a->isReadOnly());
}

TEST(AnnotationRecord, LinksAreFiledByEvent) {
  auto a = annotation("Screen");
  // With nothing filed there is no list at all, not an empty one, so callers have to test the
  // result before using it.
  EXPECT_FALSE(a->getAllLinks());
  EXPECT_FALSE(a->hasLink());
  auto main1 = link(), main2 = link(), open = link("video/mp4"), close = link("audio/mpeg");
  // An empty event name and "U" mean the same main list, as the two-link check below shows. The
  // null link put under "U" is dropped without leaving an entry.
  a->putLinkEvent(main1, "");
  a->putLinkEvent(nullptr, "U");
  a->putLinkEvent(open, "PO");
  a->putLinkEvent(main2, "U");
  a->putLinkEvent(close, "C");
  ASSERT_TRUE(a->getLinksWithEvent(""));
  EXPECT_EQ(*a->getLinksWithEvent(""), (LMAnnotation::LinkList{main1, main2}));
  EXPECT_FALSE(a->getLinksWithEvent("D"));
  // The order goes by event, not by filing: open was added before main2, yet main2 comes first
  // because the main links lead, followed by page open and then page close.
  EXPECT_EQ(*a->getAllLinks(), (LMAnnotation::LinkList{main1, main2, open, close}));
  EXPECT_EQ(a->onBehalfOfLink(), main1);
  EXPECT_TRUE(a->hasNamedActionPageOpen());
  EXPECT_TRUE(a->hasNamedActionPageClose());
  // The video link is filed under page open and the audio link under "C", so the media checks look
  // through the links of all these events and not just the main ones. An annotation can be video
  // and audio at once.
  EXPECT_TRUE(a->isVideo());
  EXPECT_TRUE(a->isAudio());
  EXPECT_FALSE(a->isAnimation());
  EXPECT_EQ(a->autoAudioLink(), close);

  // Background music has no auto-played link; media predicates need the kind.
  a->setIsBGM(true);
  EXPECT_FALSE(a->autoAudioLink());
  auto ink = annotation("Ink");
  // An ink annotation with a video link is still no video: the kind is checked as well as the
  // content type.
  ink->putLinkEvent(link("video/mp4"), "U");
  EXPECT_FALSE(ink->isVideo());

  auto gif = annotation("Screen");
  gif->putLinkEvent(link("image/gif"), "PV");
  EXPECT_EQ(gif->animationLink(), gif->getAllLinks()->front());
  // "PV" counts as a page-open event just as "PO" does.
  EXPECT_TRUE(gif->hasNamedActionPageOpen());
  EXPECT_FALSE(gif->hasNamedActionPageClose());
}

TEST(AnnotationRecord, PlayOnceUnlessAutoPlayedAudio) {
  zztest::PlatformFixture platform;
  auto doc = zztest::fakeDocument(1);
  // The test works on a copy, so the auto-play setting changed below is made on this document's
  // config and not on the default one.
  auto config = LMPageConfig::defaultConfig()->copy();
  doc->setPageConfig(config);
  auto audio = annotation("Sound", doc->page(1));
  audio->putLinkEvent(link("audio/mpeg"), "U");
  audio->setPlayOnlyOnce(true);
  EXPECT_TRUE(audio->playable());
  audio->setOncePlayed(true);
  EXPECT_FALSE(audio->playable());
  // The config was handed to the document earlier and is changed afterwards, so playable() has to
  // look the setting up on each call. With auto-play on, audio that was already played may play
  // again.
  config->setEnableAudioesAutoPlay(true);
  EXPECT_TRUE(audio->playable());
  auto video = annotation("Screen", doc->page(1));
  video->putLinkEvent(link("video/mp4"), "U");
  video->setPlayOnlyOnce(true);
  video->setOncePlayed(true);
  // Auto-play is still on at this point, so the exemption is shown to cover audio and not video.
  EXPECT_FALSE(video->playable());
}

TEST(AnnotationRecord, TypedReadsGiveDefaultsForMissingOrMistypedEntries) {
  auto doc = zztest::fakeDocument(1);
  auto page = zztest::fakePage(doc, 1);
  // The entries are given the kinds the reads expect, except for DIDAZ_LOCK_DURATION, which holds
  // text where a number is read. An object reference is represented by its number, 42.
  page->values = {{"DIDAZ_PLAY_SPEED", plat::Value::int32(150)},
                  {"DIDAZ_BGM", plat::Value::boolean(true)},
                  {"DIDAZ_DRAGNDROP.ALIGN", plat::Value::string("Left")},
                  {"DIDAZ_IMAGE", plat::Value::int32(42)},
                  {"DIDAZ_LOCK_DURATION", plat::Value::string("ten")}};
  auto a = annotation("Stamp", page);
  EXPECT_EQ(a->getIntValueForKey("DIDAZ_PLAY_SPEED", 100), 150);
  EXPECT_TRUE(a->getBoolValueForKey("DIDAZ_BGM", false));
  EXPECT_EQ(a->getNameValueForKey("DIDAZ_DRAGNDROP.ALIGN", "Center"), "Left");
  EXPECT_EQ(a->getRefValueForKey("DIDAZ_IMAGE", 0), 42);
  // A mistyped entry counts as missing: "ten" is not parsed, and the caller's default of 3 comes
  // back. The same holds in the other direction when the number 150 is read as a string.
  EXPECT_EQ(a->getIntValueForKey("DIDAZ_LOCK_DURATION", 3), 3);
  EXPECT_EQ(a->getNameValueForKey("DIDAZ_DRAGNDROP.FIT", "None"), "None");
  EXPECT_EQ(a->getStringValueForKey("DIDAZ_PLAY_SPEED", "x"), "x");

  // Without a page every read is its default.
  auto loose = annotation("Stamp");
  // The key is the one the page answered with 150 above; without a page the read gives the default
  // of 100.
  EXPECT_EQ(loose->getIntValueForKey("DIDAZ_PLAY_SPEED", 100), 100);
  EXPECT_FALSE(loose->getValueForKeyObjType("DIDAZ_BGM", LMObjTypeBool));
  EXPECT_EQ(loose->pageNo(), 0);
  EXPECT_EQ(loose->originalBounds(), plat::Rect{});
}

TEST(AnnotationRecord, UserValuesAreWrittenByTheirKind) {
  auto doc = zztest::fakeDocument(1);
  auto page = zztest::fakePage(doc, 1);
  auto a = annotation("Square", page);
  struct Case {
    const char *key;
    plat::Value value;
    bool stored;
  };
  // The last two values are refused: an array, and a 32-bit float, although a 64-bit float is
  // accepted. The kind of the value decides, not whether it could be converted.
  const Case cases[] = {
      {"s", plat::Value::string("note"), true}, {"b", plat::Value::boolean(true), true},
      {"i", plat::Value::int32(7), true},       {"q", plat::Value::int64(8), true},
      {"d", plat::Value::float64(2.5), true},   {"a", plat::Value::array({plat::Value::int32(1)}), false},
      {"f", plat::Value::float32(1.5f), false},
  };
  // The capture has to exist before the writes, since it is the messages they log that are counted
  // at the end.
  plat::LogCapture log;
  for (const Case &c : cases) EXPECT_EQ(a->setUserValueForKey(c.value, c.key), c.stored) << c.key;
  // The page was handed each kind as its own PDF kind.
  const std::vector<std::pair<std::string, plat::Value>> written = {
      {"s", plat::Value::string("note")}, {"b", plat::Value::boolean(true)}, {"i", plat::Value::int32(7)},
      {"q", plat::Value::int32(8)},       {"d", plat::Value::float64(2.5)},
  };
  // The 64-bit 8 reaches the page as a 32-bit integer, the one kind that changes on the way.
  // Refused values do not reach the page at all, and the order is that of the calls.
  EXPECT_EQ(page->written, written);
  // The annotation's own store agrees with the page: five of the seven values are kept. The two
  // refused ones each leave a log message, which makes the count of 2 below.
  const auto props = a->userProperties();
  EXPECT_EQ(props.size(), 5u);
  EXPECT_FALSE(props.count("a"));
  EXPECT_EQ(props.at("d"), plat::Value::float64(2.5));
  const auto entries = log.entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const plat::LogEntry &e) { return e.message == "This value is not support."; }),
            2);

  // Without a page nothing is stored; the value reads come from the store.
  auto loose = annotation("Square");
  // The write fails as a whole without a page: the store is left untouched too, so it cannot hold
  // a value that the page never received.
  EXPECT_FALSE(loose->setUserValueForKey(plat::Value::string("x"), "k"));
  EXPECT_TRUE(loose->userProperties().empty());
  loose->setUserProperties({{"k", plat::Value::int32(3)}});
  EXPECT_EQ(loose->getValueForKey("k"), plat::Value::int32(3));
}

TEST(AnnotationRecord, WidgetsDrawTheirCaptionStateOrMaskedText) {
  auto field = [](unsigned fieldType, std::uint32_t flag = 0) {
    auto f = std::make_shared<LMForm>();
    f->setFieldType(fieldType);
    f->setFlag(flag);
    return f;
  };
  // Field type 3 is a text field, and 0x2000 is the PDF password flag. Without the flag, the same
  // type shows its value as it is.
  auto password = field(3, 0x2000);
  auto widget = annotation("Widget");
  widget->setForm(password);
  // One bullet is drawn whatever the value, even an empty one, so the drawn string does not reveal
  // the length of the password.
  for (const char *text : {"secret", "a much longer secret text", ""}) {
    password->setValue(text);
    EXPECT_EQ(widget->getDrawString(), std::optional<std::string>("\u25CF")) << text;
  }
  auto plain = field(3);
  plain->setValue("visible");
  widget->setForm(plain);
  EXPECT_EQ(widget->getDrawString(), std::optional<std::string>("visible"));

  auto checkBox = field(1);
  auto box = annotation("Widget");
  box->setForm(checkBox);
  box->setState(0);
  box->setShape(6);
  // An unchecked box draws a single space rather than an empty string or nullopt; its shape plays
  // no part until the state is on.
  EXPECT_EQ(box->getDrawString(), std::optional<std::string>(" "));
  box->setState(1);
  EXPECT_EQ(box->getDrawString(), std::optional<std::string>("\u2605"));
  box->setShape(8);
  // Shape 8 has no glyph, and a checked box then answers nullopt. Callers must be ready for that
  // even when the box is on.
  EXPECT_EQ(box->getDrawString(), std::nullopt);
  const std::pair<unsigned long, const char *> glyphs[] = {{0, "\u2713"}, {2, "\u25CF"}, {5, "\u25A0"}, {7, "\u25CB"}};
  for (auto [shape, glyph] : glyphs) {
    box->setShape(shape);
    EXPECT_EQ(box->getShapeString(), std::optional<std::string>(glyph)) << shape;
  }

  // A push button with caption only shows its caption.
  auto button = field(0);
  button->setCaption("Press");
  auto push = annotation("Widget");
  push->setForm(button);
  EXPECT_EQ(push->getDrawString(), std::optional<std::string>("Press"));
  // Position 1 leaves the caption out of the drawing. The result is an empty string and not
  // nullopt, and the caption itself stays on the field.
  push->setPosition(1);
  EXPECT_EQ(push->getDrawString(), std::optional<std::string>(""));
}

TEST(AnnotationRecord, EqualityByNameForMeasuresByNumberAndPageOtherwise) {
  auto doc = zztest::fakeDocument(2);
  // The two rulers differ in page and number, so their shared name is all that can make them
  // equal.
  auto m1 = annotation("Measure", doc->page(1), 1), m2 = annotation("Measure", doc->page(2), 2);
  m1->setNm(std::string("ruler"));
  m2->setNm(std::string("ruler"));
  EXPECT_TRUE(m1->isEqual(m2));
  m2->setNm(std::string("other"));
  EXPECT_FALSE(m1->isEqual(m2));
  auto unnamed = annotation("Measure", doc->page(1), 1);
  // A measure without a name equals nothing, not even itself. Code that searches a list with
  // isEqual cannot find such a measure.
  EXPECT_FALSE(unnamed->isEqual(unnamed));

  auto other = zztest::fakeDocument(2);
  auto a = annotation("Square", doc->page(2), 9);
  // Number and page number decide here: a square and an ink annotation in different documents are
  // equal when both are number 9 on page 2. The comparison identifies an annotation within one
  // document, not across several.
  EXPECT_TRUE(a->isEqual(annotation("Ink", other->page(2), 9)));
  EXPECT_FALSE(a->isEqual(annotation("Square", doc->page(1), 9)));
  EXPECT_FALSE(a->isEqual(annotation("Square", doc->page(2), 10)));
  EXPECT_FALSE(a->isEqual(nullptr));
}

TEST(AnnotationRecord, LineDestinationsAreBuiltOnceByThePage) {
  auto doc = zztest::fakeDocument(1);
  auto page = zztest::fakePage(doc, 1);
  auto a = annotation("Widget", page);
  // Without a form there is nowhere to look for the rectangles, and the page is not asked to load
  // them.
  EXPECT_FALSE(a->lineDests());
  auto form = std::make_shared<LMForm>();
  a->setForm(form);
  // The form has no rectangles yet, so this call makes the page load them; the fake page counts
  // the request.
  a->lineDests();
  EXPECT_EQ(page->lineDestLoads, 1);
  // Once the form holds rectangles, lineDests() returns those and the load count stays at 1. The
  // form serves as the cache.
  form->setLineDestsDisplay(std::vector<plat::Rect>{{1, 2, 3, 4}});
  EXPECT_EQ(a->lineDests()->size(), 1u);
  EXPECT_EQ(page->lineDestLoads, 1);
}

TEST(AnnotationRecord, PasteboardKnowsOnlyItsOwnType) {
  zztest::PlatformFixture platform;
  EXPECT_EQ(LMAnnotation::readableTypesForPasteboard(), std::vector<std::string>{"qor.didaz.zezevo.annotation"});
  EXPECT_EQ(LMAnnotation::readingOptionsForType(kLMAnnotationUTI), 4u);
  // A foreign type gets no reading options, and asking for such a type below yields no data
  // either, so the annotation is offered under its own identifier alone.
  EXPECT_EQ(LMAnnotation::readingOptionsForType("public.text"), 0u);
  auto a = annotation("Square");
  a->setSubject("box");
  EXPECT_FALSE(a->pasteboardPropertyListForType("public.text"));
  auto archived = a->pasteboardPropertyListForType(kLMAnnotationUTI);
  ASSERT_TRUE(archived);
  EXPECT_FALSE(archived->empty());
  auto fresh = LMAnnotation::initWithPasteboardPropertyList(*archived, kLMAnnotationUTI);
  EXPECT_EQ(fresh->type(), "");
  // These keys tie an annotation to its page, view or other working state. Its own data, such as
  // type, bounds and contents, is not ignored.
  for (const char *key : {"page", "view", "actions", "originalBounds", "blinkImage"})
    EXPECT_TRUE(LMAnnotation::ignorePropertyKey(key)) << key;
  for (const char *key : {"type", "bounds", "contents"}) EXPECT_FALSE(LMAnnotation::ignorePropertyKey(key)) << key;
}

TEST(AnnotationRecord, MadeFromTheAttributeRecord) {
  auto param = std::make_shared<LMMarkupAnnotationParam>();
  param->setType("FreeText");
  param->setFrame({10, 20, 30, 40});
  // The two paths have different lengths, two points and one, while the original paths below are a
  // single path of four. Mixing up the two lists would therefore show in the sizes.
  param->setPaths({{{1, 2}, {3, 4}}, {{5, 6}}});
  param->setPathsOrigin({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  param->setContents("drawn");
  param->setNm(std::string("n-1"));
  param->setTextColor(plat::Color::rgb(0, 0, 1));
  // The record already uses the toolkit's numbering, so 2 arrives as 2. Passing it through
  // quaddingFromPDF would turn it into 1.
  param->setTextAlignment(2);
  param->setFontSize(14);
  param->setBorderStyle(6);
  param->setUserProperties({{"k", plat::Value::int32(1)}});
  param->setCreateHidden(true);
  auto a = LMAnnotation::makeWithParam(param);
  EXPECT_EQ(a->type(), "FreeText");
  EXPECT_EQ(a->getBounds(), (plat::Rect{10, 20, 30, 40}));
  ASSERT_TRUE(a->pathList());
  EXPECT_EQ(a->pathList()->size(), 2u);
  EXPECT_EQ(a->paths().size(), 2u);
  EXPECT_EQ(a->pathsOrigin().front().size(), 4u);
  EXPECT_EQ(a->getContents(), std::optional<std::string>("drawn"));
  EXPECT_EQ(a->nm(), "n-1");
  EXPECT_EQ(a->fontColor()->blue(), 1);
  EXPECT_EQ(a->getQuadding(), 2);
  EXPECT_EQ(a->fontSize(), 14);
  EXPECT_EQ(a->borderStyle(), 6);
  EXPECT_EQ(a->userProperties().size(), 1u);
  EXPECT_TRUE(a->createHidden());
  // The record sets neither of these two; they are the values a newly made annotation starts with.
  EXPECT_TRUE(a->embedMediaClip());
  EXPECT_EQ(a->screenMode(), 3);

  // Stamps and the layers under the text are never made hidden.
  for (const char *type : {"Stamp", "Highlight", "Underline"}) {
    // The record is reused with just its type changed, so it still asks for hidden creation, and
    // the kind alone causes the refusal.
    param->setType(type);
    EXPECT_FALSE(LMAnnotation::makeWithParam(param)->createHidden()) << type;
  }

  // A null record still yields an annotation, with default settings and empty bounds, so the
  // result can be used without a null check.
  auto empty = LMAnnotation::makeWithParam(nullptr);
  EXPECT_TRUE(empty->embedMediaClip());
  EXPECT_EQ(empty->getBounds(), plat::Rect{});
  // The size and both ends pin the list down; adding a name means updating the count here, and the
  // ends too if the name goes first or last.
  EXPECT_EQ(LMAnnotation::names().size(), 16u);
  EXPECT_EQ(LMAnnotation::names().front(), "Check");
  EXPECT_EQ(LMAnnotation::names().back(), "UpLeftArrow");
}

} // namespace
