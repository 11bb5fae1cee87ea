// What the managers ask of annotation records: visibility, appearance
// switching and removal, button state and shape, the attached image.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AnnotDoc.h"
#include "FakeWriter.h"
#include "PdfBuilder.h"
#include "pdf/annot/Annot.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxXObject.h"

using zztest::AnnotDoc;
using zztest::AnnotFixture;
using zztest::PdfBuilder;

namespace {

// Takes ownership: the string is copied and then deleted, so pass only a string the caller owns,
// as getBtnState returns. Null becomes "(null)", which lets the case tables compare a missing
// state like any other text.
std::string str(GString *s) {
  std::string out = s ? s->getCString() : "(null)";
  delete s;
  return out;
}

// The smallest usable form body, with a unit box and no content. The tests put it behind object
// numbers that /AP or resources refer to, where only the reference matters and not the drawing.
const std::string form = PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");

} // namespace

// The /F values are the flag bits of the PDF standard: 2 is hidden, 4 print, 8 no zoom and 32 no
// view. So 6 = 4 + 2 is hidden and needs no appearance even for printing, while 36 = 32 + 4 is
// invisible on screen but still needs one on paper.
TEST(AnnotAccessors, Visibility) {
  struct Case {
    const char *dict;
    int visible, needsView, needsPrint;
  } cases[] = {
      {"<< /Subtype /Square /Rect [0 0 1 1] >>", 1, 1, 0},
      {"<< /Subtype /Square /Rect [0 0 1 1] /F 4 >>", 1, 1, 1},
      {"<< /Subtype /Square /Rect [0 0 1 1] /F 6 >>", 0, 0, 0},
      {"<< /Subtype /Square /Rect [0 0 1 1] /F 36 >>", 0, 0, 1},
      {"<< /Subtype /Link /Rect [0 0 1 1] /F 4 >>", 1, 0, 0},
      {"<< /Subtype /Popup /Rect [0 0 1 1] /F 4 >>", 1, 0, 0},
  };
  // The argument of needsAppearance selects the target, 0 for viewing and 1 for printing. Links
  // and popups answer 0 to both although they are visible and carry the print flag, so visibility
  // alone doesn't decide it.
  for (const Case &c : cases) {
    AnnotFixture a(c.dict);
    EXPECT_EQ(a->isVisible(), c.visible) << c.dict;
    EXPECT_EQ(a->needsAppearance(0), c.needsView) << c.dict;
    EXPECT_EQ(a->needsAppearance(1), c.needsPrint) << c.dict;
  }
  AnnotFixture noZoom("<< /Subtype /Square /Rect [0 0 1 1] /F 8 >>");
  EXPECT_TRUE(noZoom->isNoZoom());
}

// Group 30 is listed under /OFF and hides its annotation. Group 31 is known but not listed there,
// so the default of the configuration leaves it on. An annotation without /OC, or with an /OC that
// is no group (the integer 5), counts as shown.
TEST(AnnotAccessors, OptionalContent) {
  AnnotDoc::Options opts;
  opts.catalogEntries = "/OCProperties << /OCGs [30 0 R 31 0 R] /D << /OFF [30 0 R] >> >>";
  AnnotDoc d("[10 0 R 11 0 R 12 0 R 13 0 R]",
             {{10, "<< /Subtype /Square /Rect [0 0 1 1] /OC 30 0 R >>"},
              {11, "<< /Subtype /Square /Rect [0 0 1 1] /OC 31 0 R >>"},
              {12, "<< /Subtype /Square /Rect [0 0 1 1] >>"},
              {13, "<< /Subtype /Square /Rect [0 0 1 1] /OC 5 >>"},
              {30, "<< /Type /OCG /Name (off) >>"},
              {31, "<< /Type /OCG /Name (on) >>"}},
             opts);
  EXPECT_EQ(d.annot(10)->evalOCObject(), 0);
  EXPECT_EQ(d.annot(11)->evalOCObject(), 1);
  EXPECT_EQ(d.annot(12)->evalOCObject(), 1);
  EXPECT_EQ(d.annot(13)->evalOCObject(), 1);
}

// The second argument of setAppearance picks the slot: 1 fills appearanceOn, 0 fills
// appearanceOff, and the other value tried with a reference, 7, fills the appearance in use.
TEST(AnnotAccessors, SetAppearanceDropsTheParsedForm) {
  AnnotFixture a("<< /Subtype /Square /Rect [0 0 1 1] >>", {{20, form}});
  Object ref;
  ref.initRef(20, 0);
  // A parsed form is planted by hand, because only its disappearance shows that setAppearance has
  // dropped the cached result.
  a->appearanceForm = adoptRef(GfxFormXObject::parse(&ref, nullptr, a->xref, nullptr));
  ASSERT_NE(a->appearanceForm, nullptr);
  // A null reference leaves the cached form in place, so a call that sets nothing costs no new
  // parse.
  a->setAppearance(nullptr, 2);
  EXPECT_NE(a->appearanceForm, nullptr);
  // The form is dropped even though only the on-state slot changes. The current appearance stays
  // empty, so filling a slot doesn't switch to it.
  a->setAppearance(&ref, 1);
  EXPECT_EQ(a->appearanceForm, nullptr);
  EXPECT_TRUE(a->appearanceOn.isRef());
  EXPECT_TRUE(a->appearance.isNone());
  a->setAppearance(&ref, 0);
  EXPECT_TRUE(a->appearanceOff.isRef());
  a->setAppearance(&ref, 7);
  EXPECT_TRUE(a->appearance.isRef());
  EXPECT_TRUE(a->hasAppearance());
  a->setApperanceName("D");
  EXPECT_STREQ(a->appearanceName->getCString(), "D");
  // Null clears the stored name instead of leaving "D" behind.
  a->setApperanceName(nullptr);
  EXPECT_EQ(a->appearanceName, nullptr);
}

TEST(AnnotAccessors, ButtonState) {
  const char *check = "<< /Subtype /Widget /Rect [0 0 1 1] /AS /Off /AP << /N << /Off 21 0 R /Yes 20 0 R >> >> >>";
  AnnotFixture a(check, {{20, form}, {21, form}});
  // With 0 the answer is the name of the on state, the key of /AP /N other than Off. With 1 it is
  // the current state from /AS.
  EXPECT_EQ(str(a->getBtnState(0)), "Yes");
  EXPECT_EQ(str(a->getBtnState(1)), "Off");
  // setBtnState writes /AS into the dictionary it is handed, so the same object is kept for the
  // whole test and read back after each switch.
  Object dict;
  a->getObject(&dict);

  // On: the on-state appearance is taken from /AP /N.
  a->setBtnState(dict.getDict(), "Yes");
  EXPECT_EQ(dict.lookupName("AS"), "Yes");
  EXPECT_STREQ(a->appearanceStateName->getCString(), "Yes");
  ASSERT_TRUE(a->appearance.isRef());
  EXPECT_EQ(a->appearance.getRefNum(), 20);
  EXPECT_EQ(a->appearanceOn.getRefNum(), 20);

  // A state /AP /N lacks turns into Off, with the off-state appearance.
  Object generated;
  // Object 22 differs on purpose from the 21 that /AP /N names for Off. Finding 22 below proves
  // that the off look comes from the slot filled by setAppearance and not from the file's entry.
  // Only the number is compared, so 22 needs no body.
  generated.initRef(22, 0);
  a->setAppearance(&generated, 0);
  a->setBtnState(dict.getDict(), "Maybe");
  EXPECT_EQ(dict.lookupName("AS"), "Off");
  EXPECT_STREQ(a->appearanceStateName->getCString(), "Off");
  EXPECT_EQ(a->appearance.getRefNum(), 22);

  // Cases without a state to report: no /AP at all, only an Off entry, which is never an on state,
  // and a Square, which is no button even though its /AP /N has a Yes entry.
  struct Case {
    const char *dict;
    const char *state;
  } cases[] = {
      {"<< /Subtype /Widget /Rect [0 0 1 1] >>", "(null)"},
      {"<< /Subtype /Widget /Rect [0 0 1 1] /AP << /N << /Off 20 0 R >> >> >>", "(null)"},
      {"<< /Subtype /Square /Rect [0 0 1 1] /AP << /N << /Yes 20 0 R >> >> >>", "(null)"},
  };
  for (const Case &c : cases) {
    AnnotFixture b(c.dict, {{20, form}});
    EXPECT_EQ(str(b->getBtnState(0)), c.state) << c.dict;
    // None of these has /AS, so the current state is null too. The Off key in the second case
    // doesn't stand in for it.
    EXPECT_EQ(str(b->getBtnState(1)), "(null)") << c.dict;
  }
}

// Forms that leave their appearance streams to be made keep the on-state as
// a direct (often empty) dictionary: it still names a state to switch to,
// and only a stream that can be named again becomes the appearance.
TEST(AnnotAccessors, ButtonStateOfADirectOnStateEntry) {
  // The state asked for and the one that must end up in /AS. "No" has no entry in /AP /N, and a
  // null value counts as no entry, so both turn into Off, while an empty dictionary is enough to
  // keep "Yes".
  struct Case {
    const char *ap;
    const char *asked, *set;
  } cases[] = {
      {"/AP << /N << /Yes << >> >> >>", "Yes", "Yes"},
      {"/AP << /N << /Yes << >> /Off << >> >> >>", "Yes", "Yes"},
      {"/AP << /N << /Off << >> /On << /Length 0 >> >> >>", "On", "On"},
      {"/AP << /N << /Yes << >> >> >>", "No", "Off"},
      {"/AP << /N << /Yes null >> >>", "Yes", "Off"},
  };
  for (const Case &c : cases) {
    // Every case starts at /AS /Off, so a result of Yes or On can only come from the call.
    const std::string check = std::string("<< /Subtype /Widget /Rect [0 0 1 1] /AS /Off ") + c.ap + " >>";
    AnnotFixture a(check.c_str(), {});
    Object dict;
    a->getObject(&dict);
    a->setBtnState(dict.getDict(), c.asked);
    EXPECT_EQ(dict.lookupName("AS"), c.set) << c.ap;
    EXPECT_STREQ(a->appearanceStateName->getCString(), c.set) << c.ap;
    // No entry here is a reference, and no off-state appearance was set beforehand, so neither
    // outcome has a stream to install. Even the dictionary with a /Length stays out.
    EXPECT_TRUE(a->appearance.isNone() || a->appearance.isNull()) << c.ap;
  }
}

TEST(AnnotAccessors, ButtonShapeAndCaptionPosition) {
  // getBtnShape tells a missing caption from an unknown one: an empty or absent /CA gives -1,
  // while "z", which matches no shape, gives 0. The position is /TP as it stands, or 0 without it.
  struct Case {
    const char *entries;
    int shape, position;
  } cases[] = {
      {"/MK << /CA (8) /TP 2 >>", 3, 2}, {"/MK << /CA (m) >>", 7, 0}, {"/MK << /CA (z) >>", 0, 0},
      {"/MK << /CA () >>", -1, 0},       {"/MK << /TP 1 >>", -1, 1},  {"", -1, 0},
  };
  for (const Case &c : cases) {
    AnnotFixture a(std::string("<< /Subtype /Widget /Rect [0 0 1 1] ") + c.entries + " >>");
    EXPECT_EQ(a->getBtnShape(), c.shape) << c.entries;
    EXPECT_EQ(a->getBtnTextPosition(), c.position) << c.entries;
  }
  // The /MK that gives 3 and 2 on a widget is ignored on another subtype, which gets the same
  // defaults as a widget without /MK.
  AnnotFixture square("<< /Subtype /Square /Rect [0 0 1 1] /MK << /CA (8) /TP 2 >> >>");
  EXPECT_EQ(square->getBtnShape(), -1);
  EXPECT_EQ(square->getBtnTextPosition(), 0);

  // The two lookups never fail: numbers outside the table give the caption "3", and unknown or
  // null captions give shape 0. The -1 for "no caption" therefore comes from getBtnShape alone.
  EXPECT_STREQ(Annot_BtnGetSahpeCaption(2), "l");
  EXPECT_STREQ(Annot_BtnGetSahpeCaption(9), "3");
  EXPECT_STREQ(Annot_BtnGetSahpeCaption(-1), "3");
  EXPECT_EQ(Annot_BtnGetSahpeNo("H"), 6);
  EXPECT_EQ(Annot_BtnGetSahpeNo("x"), 0);
  EXPECT_EQ(Annot_BtnGetSahpeNo(nullptr), 0);
}

// Annotation 10 has a chain of forms: 30 is its /N, holds 31 as ZOZUForm, and that holds 32 as
// Form. removeAppearance returns how many nested forms it removed and leaves the outer one.
TEST(AnnotAccessors, RemovingNestedAppearanceForms) {
  std::string outer = PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /ZOZUForm 31 0 R >> >>", "");
  std::string nested = PdfBuilder::streamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Form 32 0 R >> >>", "");
  AnnotDoc d("[10 0 R 11 0 R]", {{10, "<< /Subtype /Stamp /Rect [0 0 1 1] /AP << /N 30 0 R /D 20 0 R >> >>"},
                                 {11, "<< /Subtype /Stamp /Rect [0 0 1 1] /AP << /N 33 0 R >> >>"},
                                 {20, form},
                                 {30, outer},
                                 {31, nested},
                                 {32, form},
                                 {33, PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                                             "/Resources << /XObject << /ZOZUForm 20 0 R >> >>",
                                                             "")}});
  auto a = d.annot(10);
  Object dict;
  a->getObject(&dict);
  // Without a writer nothing can be removed.
  EXPECT_EQ(a->removeAppearance(dict.getDict(), "N"), 0);
  // This has to come after the call above, which needs a document with no writer yet.
  zztest::FakeWriter writer(d.xref());
  // Form 20 has no nested ZOZUForm and /R doesn't exist. Both give 0, so 0 also means that there
  // was nothing to remove.
  EXPECT_EQ(a->removeAppearance(dict.getDict(), "D"), 0);
  EXPECT_EQ(a->removeAppearance(dict.getDict(), "R"), 0);
  EXPECT_EQ(a->removeAppearance(dict.getDict(), "N"), 2);
  // The innermost form goes first: 32, then the 31 that refers to it. The outer 30 isn't in the
  // list, and the calls that returned 0 left no trace in it.
  EXPECT_EQ(writer.removedNums(), (std::vector<int>{32, 31}));
  // A nested form without a form of its own counts once.
  auto b = d.annot(11);
  Object dictB;
  b->getObject(&dictB);
  EXPECT_EQ(b->removeAppearance(dictB.getDict(), "N"), 1);
}

// The image functions are static and work on the bare dictionary. getImageObj hands back the entry
// unresolved, as a reference, while getImageStreamObj follows it to the stream.
TEST(AnnotAccessors, AttachedImage) {
  AnnotFixture a("<< /Subtype /Stamp /Rect [0 0 1 1] /DIDAZ_IMAGE 20 0 R >>", {{20, form}});
  Object dict, out;
  a->getObject(&dict);
  EXPECT_EQ(Annot::hasImageObj(dict.getDict()), 1);
  EXPECT_TRUE(Annot::getImageObj(dict.getDict(), &out)->isRef());
  EXPECT_TRUE(Annot::getImageStreamObj(dict.getDict(), &out)->isStream());
  Object direct;
  // A direct value is stored but doesn't count as an image, so the presence of the key alone isn't
  // enough for hasImageObj.
  Annot::setImageObj(dict.getDict(), direct.initInt(5));
  EXPECT_EQ(Annot::hasImageObj(dict.getDict()), 0);
  // Null takes the entry out again: a later lookup reads as null, not as the 5 stored before.
  Annot::setImageObj(dict.getDict(), nullptr);
  EXPECT_TRUE(Annot::getImageObj(dict.getDict(), &out)->isNull());
}
