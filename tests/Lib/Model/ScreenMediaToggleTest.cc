// The screen, media-clip and toggle block that an annotation and its markup
// record share: the defaults each holder starts from, and which part of the
// block a record made from an annotation takes, kind by kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMScreenMediaToggle.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"

namespace {

// Every field away from its default, so a field left behind shows.
LMScreenMediaToggle filledBlock() {
  LMScreenMediaToggle b;
  LMScreenMediaToggle::Media &m = b.media;
  m.renditionRef = 11;
  m.mediaClipRef = 12;
  m.mediaClipName = "clip";
  m.mediaClipType = "video/mp4";
  m.mediaClipPath = "/tmp/clip.mp4";
  m.mediaClipFileName = "clip.mp4";
  m.inMediaClipSource = true;
  // False is the value away from the default here, since new annotations and new records both
  // answer true for this field.
  m.embedMediaClip = false;
  // 2 differs from both starting values tested below, 3 in an annotation and 0 in a record, so a
  // mode that was not carried over shows whichever holder it stayed in.
  m.screenMode = 2;
  m.screenShowPlayerControl = true;
  m.screenWidth = 320;
  m.screenHeight = 240;
  m.screenPosition = 5;
  m.screenShowTitleBar = 1;
  m.screenTitle = "Title";
  m.screenShowBackgroundColor = true;
  m.screenBackgroundColor = plat::Color::rgb(0.25, 0.5, 0.75);
  m.pageOpenAction = "open";
  m.pageCloseAction = "close";
  m.playReapetCount = 3;
  m.posterRefNo = 14;
  m.posterSourceType = 1;
  m.posterPath = "/tmp/poster.png";
  b.toggle = {true, true, true};
  return b;
}

// Compares the same fields that filledBlock sets. A field added to Media has to be added in both
// places, or its loss between annotation and record would go unnoticed.
bool sameMedia(const LMScreenMediaToggle::Media &a, const LMScreenMediaToggle::Media &b) {
  return a.renditionRef == b.renditionRef && a.mediaClipRef == b.mediaClipRef && a.mediaClipName == b.mediaClipName &&
         a.mediaClipType == b.mediaClipType && a.mediaClipPath == b.mediaClipPath &&
         a.mediaClipFileName == b.mediaClipFileName && a.inMediaClipSource == b.inMediaClipSource &&
         a.embedMediaClip == b.embedMediaClip && a.screenMode == b.screenMode &&
         a.screenShowPlayerControl == b.screenShowPlayerControl && a.screenWidth == b.screenWidth &&
         a.screenHeight == b.screenHeight && a.screenPosition == b.screenPosition &&
         a.screenShowTitleBar == b.screenShowTitleBar && a.screenTitle == b.screenTitle &&
         a.screenShowBackgroundColor == b.screenShowBackgroundColor &&
         a.screenBackgroundColor == b.screenBackgroundColor && a.pageOpenAction == b.pageOpenAction &&
         a.pageCloseAction == b.pageCloseAction && a.playReapetCount == b.playReapetCount &&
         a.posterRefNo == b.posterRefNo && a.posterSourceType == b.posterSourceType && a.posterPath == b.posterPath;
}

bool sameToggle(const LMScreenMediaToggle::Toggle &a, const LMScreenMediaToggle::Toggle &b) {
  return a.disabled == b.disabled && a.modal == b.modal && a.initialStateClose == b.initialStateClose;
}

// The block type is shared but the starting screen mode is not: 3 in an annotation, 0 in a record.
// Code that moves a block from one to the other therefore can't take an untouched mode to mean the
// same thing on both sides.
TEST(ScreenMediaToggle, EachHolderStartsFromItsOwnDefaults) {
  LMAnnotation a;
  EXPECT_EQ(a.screenMode(), 3);
  EXPECT_TRUE(a.embedMediaClip());
  LMMarkupAnnotationParam p;
  EXPECT_EQ(p.screenMode(), 0);
  EXPECT_TRUE(p.embedMediaClip());
  // The accessors and the block are one storage.
  a.setScreenTitle("T");
  // Written through the annotation's setters and read back through the block; the record below is
  // checked the other way round, block in and accessors out.
  a.setToggleModal(true);
  EXPECT_EQ(a.screenMediaToggle().media.screenTitle, "T");
  EXPECT_TRUE(a.screenMediaToggle().toggle.modal);
  p.setScreenMediaToggle(filledBlock());
  EXPECT_EQ(p.posterPath(), "/tmp/poster.png");
  EXPECT_EQ(p.renditionRef(), 11);
  EXPECT_TRUE(p.toggleInitialStateClose());
}

TEST(ScreenMediaToggle, ARecordTakesThePartItsKindUses) {
  struct Case {
    const char *type;
    std::string toggleAction;
    // What the record is expected to take. When a flag is false, that part must equal a default
    // block, not merely differ from the filled one.
    bool takesMedia, takesToggle;
    const char *why;
  };
  const Case cases[] = {
      {"Screen", "", true, false, "a screen takes its whole media part"},
      {"Screen", "Toggle", true, false, "a screen's toggle is not taken, as before"},
      {"Square", "Toggle", false, true, "a toggle-layer shape takes the toggle part"},
      {"Square", "", false, false, "a plain shape takes neither"},
      {"Link", "Toggle", false, false, "a link takes its link, not the toggle"},
  };
  const LMScreenMediaToggle filled = filledBlock();
  const LMScreenMediaToggle none;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    auto a = std::make_shared<LMAnnotation>();
    a->setType(c.type);
    a->setToggleAction(c.toggleAction);
    // Each row gets the same full block, so the type and the toggle action alone decide what
    // reaches the record. Square with "Toggle" takes the three toggle flags, while Square with an
    // empty action takes nothing.
    a->setScreenMediaToggle(filled);
    std::shared_ptr<LMMarkupAnnotationParam> p = LMMarkupAnnotationParam::create(a);
    ASSERT_TRUE(p);
    // For a screen the mode must arrive as 2 along with the rest of the media. For the other kinds
    // it must stay at the default 0, and so must every other field compared.
    EXPECT_TRUE(sameMedia(p->screenMediaToggle().media, c.takesMedia ? filled.media : none.media));
    EXPECT_TRUE(sameToggle(p->screenMediaToggle().toggle, c.takesToggle ? filled.toggle : none.toggle));
  }
}

TEST(ScreenMediaToggle, CopiesAndNewAnnotationsKeepTheToggleState) {
  LMMarkupAnnotationParam p;
  p.setType("Square");
  p.setScreenMediaToggle(filledBlock());
  // A style copy keeps only the toggle's initial state of the block.
  std::shared_ptr<LMMarkupAnnotationParam> c = p.copy();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->toggleInitialStateClose());
  EXPECT_FALSE(c->toggleModal());
  // The source holds embedMediaClip false and screenMode 2, so equality with a fresh block proves
  // the media part was dropped and not just partly copied.
  EXPECT_TRUE(sameMedia(c->screenMediaToggle().media, LMScreenMediaToggle().media));
  // So does an annotation made from the record, with its own screen mode.
  auto param = std::make_shared<LMMarkupAnnotationParam>(p);
  // The record passed in comes from the copy constructor, not from copy(), so this checks
  // makeWithParam apart from the style copy above.
  std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(param);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->toggleInitialStateClose());
  EXPECT_FALSE(a->toggleDisabled());
  // 3 is the annotation's own default; the record held 2, and held false for embedMediaClip.
  EXPECT_EQ(a->screenMode(), 3);
  EXPECT_TRUE(a->embedMediaClip());
}

} // namespace
