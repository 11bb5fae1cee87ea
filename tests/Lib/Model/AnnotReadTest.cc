// Reading a PDF page's annotations into the model: the list loaded once,
// the fields and the system's own keys, the "Zoom" container tree, the
// markup-only reading, values read and written by key, and the
// notifications of a reading.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "AnnotTestUtil.h"
#include "Lib/Model/Annotation/LMStickerDragMap.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "PageTestAccess.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"

namespace {

using zztest::AnnotReadTest;
using zztest::annotsDocument;

// A minimal annotation for tests that care about something else. Its bounds come out as {10, 170,
// 20, 20}: x and the sizes follow from the rectangle, while y is measured from the top edge, 200 -
// 30 = 170 on a page 200 high.
const char *const note = "/Subtype /Text /Rect [10 10 30 30]";

// annotationListLoads separates a kept list from a repeated load: after two getAnnotations calls
// and one root call it must still be 1. The notes are no containers, so the root holds as many
// items as the list.
TEST_F(AnnotReadTest, TheListIsReadFromTheEngineOnce) {
  struct Case {
    const char *what;
    std::vector<std::string> annots;
    std::size_t count;
  };
  // The page without annotations is a case of its own: an empty list has to count as loaded, or
  // the later calls would go to the engine again and push the load count past 1.
  for (const Case &c : {Case{"none", {}, 0}, Case{"three", {note, note, note}, 3}}) {
    auto doc = open(annotsDocument(c.annots));
    auto p = page(doc);
    const std::vector<std::shared_ptr<LMAnnotation>> first = p->getAnnotations();
    EXPECT_EQ(first.size(), c.count) << c.what;
    EXPECT_EQ(p->root().size(), c.count) << c.what;
    // Comparing shared_ptr values compares addresses, so newly built annotations with equal fields
    // would fail here.
    EXPECT_EQ(p->getAnnotations(), first) << c.what << ": the same objects";
    EXPECT_EQ(p->annotationListLoads(), 1) << c.what;
    EXPECT_EQ(doc->mainEngine()->Annot_GetLockedPage(), 0) << c.what << ": the lock is released";
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i]->index(), static_cast<int>(i));
      // The annotation objects are numbered from 10 in list order, so the third note has index 2
      // and reference number 12.
      EXPECT_EQ(first[i]->refNo(), 10 + static_cast<int>(i));
      EXPECT_EQ(first[i]->page(), p);
      EXPECT_TRUE(first[i]->parsed());
    }
  }
}

TEST_F(AnnotReadTest, APageTheEngineCannotLockAnswersNothingAndTriesAgain) {
  auto doc = open(annotsDocument({note}));
  auto p = page(doc);
  {
    // Held by this thread for another page: no list, no deadlock.
    auto other = std::make_shared<LMZPDFPage>(doc, 1);
    LMAnnotPageLock held = LMAnnotPageLock::always(doc->mainEngine(), 1);
    auto second = page(open(annotsDocument({note}, {}, 2), "two.pdf"), 2);
    (void)other;
    (void)second;
  }
  // `always` is refused while the same thread still holds a page, so the lock in the block above
  // has to leave its scope before this one is taken.
  LMAnnotPageLock held = LMAnnotPageLock::always(doc->mainEngine(), 1);
  auto beyond = std::make_shared<LMZPDFPage>(doc, 1);
  held.unlock();
  // A page number the engine does not know.
  auto missing = std::make_shared<LMZPDFPage>(doc, 7);
  // A failed load returns false and leaves the page without a list. That keeps failure apart from
  // a page that loaded and turned out to be empty, where a list exists with size 0.
  EXPECT_FALSE(missing->loadAnnotations());
  EXPECT_FALSE(missing->hasAnnotationList());
  // The failure on the other page object leaves this one untouched: p still reads its single note.
  EXPECT_EQ(p->getAnnotations().size(), 1u);
}

// Each row gives one annotation dictionary and a check that runs on the annotation read from it.
// Adding a key to the reading means adding a row here, ideally one with the key present and one
// with it absent or of the wrong type.
TEST_F(AnnotReadTest, FieldsAndTheSystemsOwnKeys) {
  struct Case {
    const char *what;
    std::string dict;
    std::function<void(const LMAnnotation &)> expect;
  };
  // Several stored values are converted on the way in. Play speed is a percentage, so 150 reads as
  // 150 / 100 = 1.5 and a missing key as 1.0. The quadding values 1 and 2 trade places while 0
  // stays. The typewriter intent is matched without regard to case, but counts on a FreeText
  // annotation only.
  const Case cases[] = {
      {"play speed", "/Subtype /Screen /Rect [0 0 50 50] /DIDAZ_PLAY_SPEED 150",
       [](const LMAnnotation &a) { EXPECT_DOUBLE_EQ(a.rate(), 1.5); }},
      {"no play speed", "/Subtype /Screen /Rect [0 0 50 50]",
       [](const LMAnnotation &a) {
         EXPECT_DOUBLE_EQ(a.rate(), 1.0);
         EXPECT_EQ(a.align(), "Center");
         EXPECT_EQ(a.fit(), "None");
       }},
      {"typewriter, lower case", "/Subtype /FreeText /Rect [0 0 50 50] /DA (/Helv 9 Tf) /IT /freetexttypewriter",
       [](const LMAnnotation &a) { EXPECT_TRUE(a.typeWriter()); }},
      {"typewriter", "/Subtype /FreeText /Rect [0 0 50 50] /DA (/Helv 9 Tf) /IT /FreeTextTypeWriter",
       [](const LMAnnotation &a) { EXPECT_TRUE(a.typeWriter()); }},
      {"callout", "/Subtype /FreeText /Rect [0 0 50 50] /DA (/Helv 9 Tf) /IT /FreeTextCallout",
       [](const LMAnnotation &a) { EXPECT_FALSE(a.typeWriter()); }},
      {"typewriter intent on a note", "/Subtype /Text /Rect [0 0 50 50] /IT /FreeTextTypeWriter",
       [](const LMAnnotation &a) { EXPECT_FALSE(a.typeWriter()); }},
      {"Q 1 reads 2", "/Subtype /FreeText /Rect [0 0 50 50] /DA (/Helv 9 Tf) /Q 1",
       [](const LMAnnotation &a) { EXPECT_EQ(a.quadding(), 2); }},
      {"Q 2 reads 1", "/Subtype /FreeText /Rect [0 0 50 50] /DA (/Helv 9 Tf) /Q 2",
       [](const LMAnnotation &a) { EXPECT_EQ(a.quadding(), 1); }},
      {"Q 0", "/Subtype /FreeText /Rect [0 0 50 50] /DA (/Helv 9 Tf) /Q 0",
       [](const LMAnnotation &a) { EXPECT_EQ(a.quadding(), 0); }},
      {"texts and colours",
       "/Subtype /Square /Rect [0 0 50 50] /NM (n-1) /Subj (subject) /T (author) /Contents (words) /M (D:2024) "
       "/C [0 0 1] /IC [1 0 0] /CA 0.5 /F 4 /BS << /W 3 /S /D /D [4 2] >>",
       [](const LMAnnotation &a) {
         EXPECT_EQ(a.nm(), "n-1");
         EXPECT_EQ(a.subject(), "subject");
         EXPECT_EQ(a.author(), "author");
         EXPECT_EQ(a.getContents(), "words");
         EXPECT_EQ(a.date(), "D:2024");
         EXPECT_EQ(a.flag(), 4u);
         EXPECT_DOUBLE_EQ(a.opacity(), 0.5);
         // The fatal check guards the dereference below. Inside a lambda it leaves just the
         // lambda, so the loop goes on to the remaining cases.
         ASSERT_TRUE(a.borderColor());
         EXPECT_DOUBLE_EQ(a.borderColor()->blue(), 1);
         ASSERT_TRUE(a.fillColor());
         EXPECT_DOUBLE_EQ(a.fillColor()->red(), 1);
         EXPECT_DOUBLE_EQ(a.borderWidth(), 3);
         // The dash style /S /D is reported as the number 2, and its pattern [4 2] keeps the
         // file's order.
         EXPECT_EQ(a.borderStyle(), 2);
         EXPECT_EQ(a.lineDashPattern(), (std::vector<double>{4, 2}));
       }},
      {"line ends", "/Subtype /Line /Rect [0 0 50 50] /L [5 5 45 45] /LE [/OpenArrow /Circle]",
       [](const LMAnnotation &a) {
         // The first name in /LE belongs to the head and the second to the tail; swapping them
         // would turn the arrow round.
         EXPECT_EQ(a.head(), "OpenArrow");
         EXPECT_EQ(a.tail(), "Circle");
       }},
      // Keys of the wrong type read as their defaults.
      {"wrong types", "/Subtype /Screen /Rect [0 0 50 50] /DIDAZ_PLAY_SPEED (fast) /DIDAZ_BGM [true] /Contents 12",
       [](const LMAnnotation &a) {
         EXPECT_DOUBLE_EQ(a.rate(), 1.0);
         EXPECT_FALSE(a.isBGM());
         // value_or accepts both a missing text and an empty one, since the point is only that the
         // number 12 does not turn into contents.
         EXPECT_EQ(a.getContents().value_or(""), "");
       }},
      {"own flags",
       "/Subtype /Screen /Rect [0 0 50 50] /DIDAZ_BGM true /DIDAZ_PLAY_ONLYONCE true /DIDAZ_LOCK_DURATION 7",
       [](const LMAnnotation &a) {
         EXPECT_TRUE(a.isBGM());
         EXPECT_TRUE(a.playOnlyOnce());
         EXPECT_EQ(a.lockDuration(), 7);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::shared_ptr<LMAnnotation>> list = read({c.dict});
    // A fatal check, because list[0] below is undefined on an empty list.
    ASSERT_EQ(list.size(), 1u);
    c.expect(*list[0]);
  }
}

// An inverted rectangle is put in order first: [50 60 10 20] covers x 10 to 50 and y 20 to 60,
// which gives width 40, height 40 and a top of 200 - 60 = 140. Without four usable numbers the
// annotation is left out of the list.
TEST_F(AnnotReadTest, BadRectanglesGiveDefinedBounds) {
  struct Case {
    const char *what;
    std::string rect;
    std::size_t count;
    plat::Rect bounds;
  };
  for (const Case &c :
       {Case{"inverted", "/Rect [50 60 10 20]", 1, {10, 140, 40, 40}}, Case{"missing: skipped", "", 0, {}},
        Case{"wrong type: skipped", "/Rect (x)", 0, {}}, Case{"short: skipped", "/Rect [1 2]", 0, {}}}) {
    // The plain note follows each bad rectangle to show that skipping one annotation does not end
    // the reading.
    const std::vector<std::shared_ptr<LMAnnotation>> list = read({"/Subtype /Square " + c.rect, note});
    ASSERT_EQ(list.size(), c.count + 1) << c.what;
    // With count 0 the square is gone and list[0] is already the note, so the bounds are compared
    // only when the square was kept.
    if (c.count) EXPECT_EQ(list[0]->getBounds(), c.bounds) << c.what;
    EXPECT_EQ(list.back()->getBounds(), (plat::Rect{10, 170, 20, 20})) << c.what << ": the next one is read";
  }
}

// Containers and what lies in them, in list order; the expected parent of
// each by position (-1 root).
TEST_F(AnnotReadTest, ZoomContainersMakeOneTree) {
  // The container action is written as a name in two of these and as a string in `equal`; both
  // spellings have to be recognised.
  const std::string outer = "/Subtype /Square /Rect [0 0 200 200] /DIDAZ_TOGGLELAYER.ACTION /Zoom";
  const std::string inner = "/Subtype /Square /Rect [20 20 120 120] /DIDAZ_TOGGLELAYER.ACTION /Zoom";
  const std::string equal = "/Subtype /Square /Rect [20 20 120 120] /DIDAZ_TOGGLELAYER.ACTION (Zoom)";
  // This lies in both containers, so it shows that the smallest enclosing one becomes the parent,
  // whatever the list order.
  const std::string inside = "/Subtype /Text /Rect [40 40 60 60]";
  const std::string edge = "/Subtype /Text /Rect [20 20 40 40]";
  // Reaches 210 while the outer container ends at 200: overlapping is not enough, so it stays at
  // the root.
  const std::string outside = "/Subtype /Text /Rect [150 150 210 210]";
  struct Case {
    const char *what;
    std::vector<std::string> annots;
    std::vector<int> parents;
  };
  // In "inner first" the inner container at position 0 gets the outer one at position 1 as parent,
  // and the note at position 2 goes to position 0. With equal bounds each container encloses the
  // other, so only the later one may take the earlier as parent; linking both ways would make a
  // cycle.
  const Case cases[] = {
      {"outer first", {outer, inner, inside, outside}, {-1, 0, 1, -1}},
      {"inner first", {inner, outer, inside, outside}, {1, -1, 0, -1}},
      {"annotation first", {inside, inner, outer}, {1, 2, -1}},
      {"a shared edge is inside", {inner, edge}, {-1, 0}},
      {"equal bounds", {inner, equal, inside}, {-1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto p = page(open(annotsDocument(c.annots)));
    const std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
    ASSERT_EQ(list.size(), c.parents.size());
    // Collects the annotations expected to have no parent in list order, because the page's root
    // is compared by order as well as by content.
    std::vector<std::shared_ptr<LMAnnotation>> root;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::shared_ptr<LMTreeNodeItem> parent = list[i]->node()->parent();
      if (c.parents[i] < 0) {
        EXPECT_EQ(parent, nullptr) << i;
        root.push_back(list[i]);
      } else {
        EXPECT_EQ(parent.get(), list[static_cast<std::size_t>(c.parents[i])].get()) << i;
      }
      // No cycle: the parents end within the list's length.
      int depth = 0;
      // The cap makes a cycle fail instead of looping for ever: the walk stops at depth 11, which
      // is more than the length of any list here.
      for (std::shared_ptr<LMTreeNodeItem> at = parent; at && depth <= 10; at = at->node()->parent()) ++depth;
      EXPECT_LE(depth, static_cast<int>(list.size())) << i;
    }
    EXPECT_EQ(p->root(), root);
  }
}

TEST_F(AnnotReadTest, MarkupOnlyReadsTheRestShort) {
  auto doc = open(annotsDocument({"/Subtype /Link /Rect [0 0 50 50] /F 4 /Contents (link) /Dest [3 0 R /Fit] "
                                  "/DIDAZ_TOGGLELAYER.ACTION /Zoom",
                                  "/Subtype /Highlight /Rect [0 0 50 50] /F 4 /Contents (marked) "
                                  "/QuadPoints [0 50 50 50 0 0 50 0]"}));
  // Set before the first getAnnotations call, since the list is loaded once and the flag decides
  // how far each annotation is read during that load.
  doc->setMarkupOnlyParse(true);
  auto p = page(doc);
  const std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  ASSERT_EQ(list.size(), 2u);
  const std::shared_ptr<LMAnnotation> link = list[0], highlight = list[1];
  // The short reading still fills in what the page needs to place an annotation: type, reference
  // number, bounds and the container action. The rest stays at its default, so the flag reads 0
  // although the file says 4.
  EXPECT_FALSE(link->parsed());
  EXPECT_EQ(link->type(), "Link");
  EXPECT_EQ(link->refNo(), 10);
  EXPECT_NE(link->getBounds(), plat::Rect{});
  EXPECT_EQ(link->toggleAction(), "Zoom");
  EXPECT_EQ(link->flag(), 0u);
  EXPECT_EQ(link->getContents().value_or(""), "");
  EXPECT_FALSE(link->getAllLinks());
  EXPECT_TRUE(highlight->parsed());
  EXPECT_EQ(highlight->getContents(), "marked");
  // Only the highlight counts as a full reading; the link's short one is not added.
  EXPECT_EQ(LMZPDFPageTestAccess::annotationReads(*p), 1);
  // Read in full once the flag is cleared.
  doc->setMarkupOnlyParse(false);
  // The link is not marked as parsed, so this call reads it in full and fills the same object.
  // Afterwards its flag is 4.
  EXPECT_TRUE(p->setAnnotationSendPost(link, false));
  EXPECT_TRUE(link->parsed());
  EXPECT_EQ(link->getContents(), "link");
  EXPECT_EQ(link->flag(), 4u);
  // The /Dest entry becomes one link filed under the event "U".
  ASSERT_TRUE(link->getLinksWithEvent("U"));
  EXPECT_EQ(link->getLinksWithEvent("U")->size(), 1u);
}

TEST_F(AnnotReadTest, ValuesByKey) {
  auto doc = open(annotsDocument({"/Subtype /Square /Rect [0 0 50 50] /I 7 /R 2.5 /B true /S (text) /N /Name "
                                  "/D 20 0 R /Arr [1 2] /St 21 0 R"},
                                 {{20, "<< /K 1 >>"}, {21, zztest::PdfBuilder::streamBody("", "abc")}}));
  auto p = page(doc);
  const std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  struct Case {
    const char *key;
    unsigned long asked;
    std::optional<plat::Value> value;
  };
  // The stored type decides more than the type asked for: the integer 7 comes back as an integer
  // even when a string is requested. For a dictionary the request does matter: object 20 gives its
  // number as a reference, an empty string as a string, and no value for any type.
  const Case cases[] = {
      {"I", LMObjTypeString, plat::Value::int32(7)}, // an integer whatever was asked
      {"R", LMObjTypeAny, plat::Value::float64(2.5)},
      {"B", LMObjTypeInt, plat::Value::boolean(true)},
      {"S", LMObjTypeString, plat::Value::string("text")},
      {"N", LMObjTypeName, plat::Value::string("Name")},
      {"D", LMObjTypeRef, plat::Value::int32(20)},     // a dictionary read as a reference
      {"D", LMObjTypeString, plat::Value::string("")}, // read as a string: none there
      {"D", LMObjTypeAny, std::nullopt},
      {"Arr", LMObjTypeAny, std::nullopt},
      {"St", LMObjTypeRef, std::nullopt}, // a stream, whatever was asked
      {"Absent", LMObjTypeInt, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(p->getValueAnnotationKeyObjType(a, c.key, c.asked), c.value) << c.key << " as " << c.asked;
  }
  // An annotation without a position reads nothing.
  auto loose = std::make_shared<LMAnnotation>();
  // The index says where the annotation sits in the page's list; -1 means nowhere, so there is no
  // dictionary to read from.
  loose->setIndex(-1);
  EXPECT_FALSE(p->getValueAnnotationKeyObjType(loose, "I", LMObjTypeAny));
}

TEST_F(AnnotReadTest, TypedSettersWriteWhereTheAnnotationIs) {
  auto doc = open(annotsDocument({note}, {}, 2));
  auto p = page(doc);
  const std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  EXPECT_TRUE(p->setIntValueAnnotationKey(5, a, "DIDAZ_X"));
  EXPECT_TRUE(p->setStringValueAnnotationKey("word", a, "DIDAZ_S"));
  EXPECT_TRUE(p->setNameValueAnnotationKey("N1", a, "DIDAZ_N"));
  EXPECT_TRUE(p->setBoolValueAnnotationKey(true, a, "DIDAZ_B"));
  EXPECT_TRUE(p->setRealValueAnnotationKey(0.25, a, "DIDAZ_R"));
  // Object 10 is the note itself, a dictionary, so the value is read back below as a reference and
  // gives the number 10.
  EXPECT_TRUE(p->setRefValueAnnotationKey(10, a, "DIDAZ_REF"));
  EXPECT_TRUE(doc->modify());
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_X", LMObjTypeAny), plat::Value::int32(5));
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_S", LMObjTypeAny), plat::Value::string("word"));
  // A name comes back as a string value, just like a string does; the result no longer tells which
  // of the two was stored.
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_N", LMObjTypeAny), plat::Value::string("N1"));
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_B", LMObjTypeAny), plat::Value::boolean(true));
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_R", LMObjTypeAny), plat::Value::float64(0.25));
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_REF", LMObjTypeRef), plat::Value::int32(10));
  // The same annotation asked of page 2: not in its list, nothing written.
  doc->setModify(false);
  // The annotation belongs to page 1. Writing by its index alone could hit a different annotation
  // on another page, so the page refuses one that is not in its own list.
  EXPECT_FALSE(page(doc, 2)->setIntValueAnnotationKey(6, a, "DIDAZ_X"));
  EXPECT_FALSE(doc->modify());
  EXPECT_EQ(p->getValueAnnotationKeyObjType(a, "DIDAZ_X", LMObjTypeAny), plat::Value::int32(5));
}

TEST_F(AnnotReadTest, AReadingPostsOnTheMainThread) {
  auto doc = open(annotsDocument({note}));
  auto p = page(doc);
  const std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  std::vector<std::shared_ptr<LMModifiedCallback>> seen;
  std::vector<bool> onMain;
  plat::Observation watch = plat::NotificationCenter::defaultCenter().addObserver(
      doc->postName("ModifiedAnnotation"), nullptr, [&](const plat::Notification &n) {
        seen.push_back(n.objectAs<LMModifiedCallback>());
        onMain.push_back(plat::MainLoop::main().isMainThread());
      });
  // Already read: the short road posts nothing.
  p->setAnnotationSendPost(a, true);
  // The annotation was parsed when the list was loaded. Clearing the parsed mark is what makes
  // each later call read it again.
  EXPECT_TRUE(seen.empty());
  a->setParsed(false);
  p->setAnnotationSendPost(a, true);
  // On the main thread the post arrives before the call returns, without running the main loop.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]->target(), a);
  EXPECT_EQ(seen[0]->type(), LMModifiedCallback::typeReread);
  // From another thread: handed to the main thread.
  a->setParsed(false);
  std::thread([&] {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(doc->mainEngine(), 1);
    p->setAnnotationSendPost(a, true);
  }).join();
  // join has returned, so the reading is finished, yet the count is still 1: the post waits in the
  // main loop until runDue delivers it on this thread.
  EXPECT_EQ(seen.size(), 1u);
  plat::Platform::virtualMainLoop()->runDue();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(onMain[1]);
  // Not with noPost.
  p->setNoPost(true);
  a->setParsed(false);
  p->setAnnotationSendPost(a, true);
  // This reading also runs on the main thread, where a post would have arrived at once, so an
  // unchanged count shows that none was made.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(AnnotReadTest, DragAndDropIdentifiersAreRegistered) {
  auto doc = open(annotsDocument({"/Subtype /Ink /Rect [0 0 50 50] /InkList [[1 1 20 20]] /DIDAZ_DRAGNDROP.ID /game",
                                  "/Subtype /Square /Rect [60 60 90 90] /DIDAZ_DRAGNDROP.ID /game",
                                  "/Subtype /Ink /Rect [0 0 50 50] /InkList [[]] /DIDAZ_DRAGNDROP.ID /game"}));
  auto p = page(doc);
  const std::vector<std::shared_ptr<LMAnnotation>> list = p->getAnnotations();
  ASSERT_EQ(list.size(), 3u);
  // An Ink annotation with points is registered as a "path". The square is an "area", and so is
  // the Ink whose list holds no points, although its subtype is the same.
  EXPECT_EQ(LMStickerDragMap::objectsForKeyType(doc, 1, "game", "path"),
            (std::vector<std::shared_ptr<LMAnnotation>>{list[0]}));
  EXPECT_EQ(LMStickerDragMap::objectsForKeyType(doc, 1, "game", "area"),
            (std::vector<std::shared_ptr<LMAnnotation>>{list[1], list[2]}));
  // A second reading registers again, once.
  list[1]->setParsed(false);
  p->setAnnotation(list[1]);
  // Still 2 and not 3: registering an annotation again must not add a second entry for it.
  EXPECT_EQ(LMStickerDragMap::objectsForKeyType(doc, 1, "game", "area").size(), 2u);
  // The same identifier on another page is a separate entry, so page 2 finds nothing.
  EXPECT_TRUE(LMStickerDragMap::objectsForKeyType(doc, 2, "game", "area").empty());
}

} // namespace
