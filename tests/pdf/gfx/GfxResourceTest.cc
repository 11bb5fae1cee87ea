/*
 * Turns small pieces of PDF source into image colour maps, XObjects, graphics states, soft masks,
 * patterns and shadings, and checks what the parsers keep, replace by a default or refuse. Objects
 * are stored in a TestDoc under a number, refer to each other as {n} in the text, and go to a
 * parse function as a reference. What a parse function or constructor returns carries a reference
 * the caller must drop with decRefCnt, while pointers from getters belong to the object they were
 * read from. With a null XRef no document cache takes part; one test passes a real one to check
 * that indirect resources are shared. The last tests raise and drop reference counts from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ContentDoc.h"
#include "ErrorCapture.h"
#include "GfxTestObjects.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/GfxResources.h"
#include "pdf/stream/Stream.h"

using gfxtest::TestDoc;
using zztest::ErrorCapture;

namespace {

// The full value of a colour component. The soft mask test gets 32768 for 0.5, so this corresponds
// to 65536.
const int one = gfxColorComp1;

// Patterns, forms and soft masks make the interpreter's resource levels,
// which parse every entry of their dictionaries up front.
class WithResources : public ::testing::Test {
protected:
  // The framework builds a new fixture for each test, so object numbers set in one test cannot be
  // seen by another.
  TestDoc doc;
};

} // namespace

//------------------------------------------------------------------------
// Image colour map
//------------------------------------------------------------------------

TEST(GfxImageColorMap, DecodeTables) {
  TestDoc doc;
  // The reversed decode range swaps the two values of a 1-bit image: sample 0 becomes 1.0 and
  // sample 1 becomes 0.
  Object dec = doc.parse("[1 0]");
  // The map takes over the reference to the colour space it is given, so the test drops the map
  // alone, in the refused cases further down too.
  GfxImageColorMap *gray = new GfxImageColorMap(1, &dec, GfxColorSpace::create(nullptr, csDeviceGray));
  ASSERT_TRUE(gray->isOk());
  unsigned char s0 = 0, s1 = 1;
  GfxGray g;
  gray->getGray(&s0, &g);
  EXPECT_EQ(g, one);
  gray->getGray(&s1, &g);
  EXPECT_EQ(g, 0);
  // The copy has to answer from its own tables and is dropped separately from the map it was made
  // from.
  GfxImageColorMap *copy = gray->copy();
  copy->getGray(&s0, &g);
  EXPECT_EQ(g, one);
  copy->decRefCnt();
  gray->decRefCnt();

  Object none;
  none.initNull();
  // A null Decode object selects the default range, 0 to 1 for each RGB component.
  GfxImageColorMap *rgb = new GfxImageColorMap(8, &none, GfxColorSpace::create(nullptr, csDeviceRGB));
  unsigned char px[6] = {255, 0, 1, 0, 128, 255};
  GfxRGB r;
  rgb->getRGB(px, &r);
  EXPECT_EQ(r.r, one);
  // 65536 / 255 is just over 257, so one step of an 8-bit sample is 257.
  EXPECT_EQ(r.b, 257); // sample 1
  unsigned char out[6];
  rgb->getRGBByteLine(px, out, 2);
  // With the default range the conversion to full components and back to bytes must not lose a
  // step: 1 goes to 257 and comes back as 1.
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{255, 0, 1, 0, 128, 255}));
  GfxColor c;
  // Starting at the fourth byte reads the second pixel, whose third sample is 255.
  rgb->getColor(px + 3, &c);
  EXPECT_EQ(c.c[2], one);
  rgb->decRefCnt();

  GfxImageColorMap *deep = new GfxImageColorMap(16, &none, GfxColorSpace::create(nullptr, csDeviceGray));
  unsigned char hi = 255;
  deep->getColor(&hi, &c);
  EXPECT_EQ(c.c[0], one); // 255 is the largest sample of the 16-bit tables
  deep->decRefCnt();

  // Three components need 3 * 2 = 6 decode values. Five are too few, and the map is unusable.
  Object dec3 = doc.parse("[0 1 0 1 0]");
  GfxImageColorMap *bad = new GfxImageColorMap(8, &dec3, GfxColorSpace::create(nullptr, csDeviceRGB));
  EXPECT_FALSE(bad->isOk());
  bad->decRefCnt();
  // Here the count is right but one value is a string, which is refused rather than read as 0.
  Object decStr = doc.parse("[0 1 0 (x) 0 1]");
  bad = new GfxImageColorMap(8, &decStr, GfxColorSpace::create(nullptr, csDeviceRGB));
  EXPECT_FALSE(bad->isOk());
  bad->decRefCnt();
  ErrorCapture errs;
  // Eight values are two more than needed. The first six are enough, so this is reported but the
  // map stays usable.
  Object dec8 = doc.parse("[0 1 0 1 0 1 0 1]");
  GfxImageColorMap *extra = new GfxImageColorMap(8, &dec8, GfxColorSpace::create(nullptr, csDeviceRGB));
  EXPECT_TRUE(extra->isOk());
  EXPECT_EQ(extra->getNumPixelComps(), 3);
  EXPECT_TRUE(errs.contains("Too many elements in Decode array"));
  extra->decRefCnt();
}

TEST(GfxImageColorMap, IndexedAndSeparationBaseTables) {
  TestDoc doc;
  // The palette has two entries: 0 is FF0000, pure red, and 1 is 00FF00, pure green.
  Object csObj = doc.parse("[/Indexed /DeviceRGB 1 <FF000000FF00>]");
  Object none;
  none.initNull();
  GfxImageColorMap *map = new GfxImageColorMap(8, &none, GfxColorSpace::parse(&csObj, nullptr, 0));
  ASSERT_TRUE(map->isOk());
  unsigned char in[3] = {0, 1, 200}; // 200 is past the highest index
  unsigned char out[3];
  map->getGrayByteLine(in, out, 3); // one byte per pixel though the base is RGB
  // Grey comes from the weighted base colour: red gives 0.3 * 255 = 76.5, rounded to 77, and green
  // 0.59 * 255 = 150.45, so 150. The out-of-range index 200 is held at the last entry and gives
  // green's value again.
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(out[1], 150);
  EXPECT_EQ(out[2], 150);
  // Sample 200 decodes to -5 + 200 * 5 / 255, about -1.08. The index has to be brought back to 0
  // before the palette is read, or the lookup would go before its start.
  Object neg = doc.parse("[-5 0]");
  GfxImageColorMap *negMap = new GfxImageColorMap(8, &neg, GfxColorSpace::parse(&csObj, nullptr, 0));
  GfxRGB r;
  negMap->getRGB(in + 2, &r);
  EXPECT_EQ(r.r, one); // a negative decoded index takes entry 0
  negMap->decRefCnt();
  map->decRefCnt();

  Object sepObj = doc.parse("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                            "/C1 [0 1 0 0] /N 1 >>]");
  // A Separation space has one component, and its colour comes from the tint function. Full tint
  // gives C1, [0 1 0 0], so magenta alone is at full value.
  GfxImageColorMap *sep = new GfxImageColorMap(8, &none, GfxColorSpace::parse(&sepObj, nullptr, 0));
  unsigned char full = 255;
  GfxCMYK k;
  sep->getCMYK(&full, &k);
  EXPECT_EQ(k.m, one);
  // The copy is asked the same question because the tables for the alternate space have to come
  // across as well, not just the decode range.
  GfxImageColorMap *sepCopy = sep->copy();
  sepCopy->getCMYK(&full, &k);
  EXPECT_EQ(k.m, one);
  sepCopy->decRefCnt();
  sep->decRefCnt();
}

//------------------------------------------------------------------------
// Image and form XObjects
//------------------------------------------------------------------------

TEST(GfxXObject, ImageParameters) {
  TestDoc doc;
  doc.setStream(1,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /Interpolate true >>",
                "");
  doc.setStream(2, "<< /Subtype /Image /Width 4 /Height 2 /ImageMask true /Decode [1 0] >>", "");
  // The colour key values 300 and 310 cannot occur in 8-bit samples. The key is left out and the
  // image is still accepted.
  doc.setStream(3,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray /Mask [0 255 300 310] >>",
                "");
  // Three components need six key values; the seventh is surplus and does not spoil the others.
  doc.setStream(4,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /Mask [0 10 20 30 40 50 7] >>",
                "");
  doc.setStream(5,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /SMask {6} >>",
                "");
  // Matte has three values although this image is grey: they are a colour in the space of the
  // image that uses the mask, here DeviceRGB of object 5.
  doc.setStream(6,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray /Matte [0.5 0.25 1] >>",
                "");
  // A /Mask that is a stream, not an array, is an explicit mask, so the image mask in object 2
  // serves both on its own and here.
  doc.setStream(7,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /Mask {2} >>",
                "");

  Object r1 = doc.ref(1);
  GfxXObject *x = GfxXObject::parse(&r1, nullptr, nullptr);
  // Type 1 is an image, 2 a form and 0 an XObject that was refused. This has to be an ASSERT
  // because the cast that follows is not checked.
  ASSERT_EQ(x->getType(), 1);
  auto *img = (GfxImageXObject *)x;
  EXPECT_EQ(img->getWidth(), 4);
  EXPECT_TRUE(img->getInterpolate());
  EXPECT_EQ(img->getColorMap()->getNumPixelComps(), 3);
  EXPECT_EQ(img->getRef().num, 1);
  GfxXObject *xc = x->copy();
  // Copies of an image share one colour map, so the pointers are equal and no tables are built
  // again.
  EXPECT_EQ(((GfxImageXObject *)xc)->getColorMap(), img->getColorMap());
  xc->decRefCnt();
  x->decRefCnt();

  Object r2 = doc.ref(2);
  x = GfxXObject::parse(&r2, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 1);
  EXPECT_TRUE(((GfxImageXObject *)x)->getImageMask());
  // For an image mask, Decode [1 0] is kept as an inversion flag. There is no colour map to hold
  // it, which the next check confirms.
  EXPECT_TRUE(((GfxImageXObject *)x)->getInvert());
  EXPECT_EQ(((GfxImageXObject *)x)->getColorMap(), nullptr);
  x->decRefCnt();

  Object r3 = doc.ref(3);
  x = GfxXObject::parse(&r3, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 1);
  EXPECT_FALSE(((GfxImageXObject *)x)->getHaveMaskColors());
  x->decRefCnt();

  Object r4 = doc.ref(4);
  x = GfxXObject::parse(&r4, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 1);
  EXPECT_TRUE(((GfxImageXObject *)x)->getHaveMaskColors());
  EXPECT_EQ(((GfxImageXObject *)x)->getMaskColors()[5], 50);
  x->decRefCnt();

  Object r5 = doc.ref(5);
  x = GfxXObject::parse(&r5, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 1);
  img = (GfxImageXObject *)x;
  EXPECT_TRUE(img->getHaveSoftMask());
  ASSERT_NE(img->getMask(), nullptr);
  EXPECT_TRUE(img->getMask()->getHaveMatte());
  // 0.25 is exact in binary, so comparing for equality is sound here.
  EXPECT_EQ(img->getMask()->getMatte()[1], 0.25);
  x->decRefCnt();

  Object r7 = doc.ref(7);
  x = GfxXObject::parse(&r7, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 1);
  EXPECT_TRUE(((GfxImageXObject *)x)->getHaveExplicitMask());
  x->decRefCnt();

  // An SMask of /None, or of an object that is not there, is no soft mask:
  // the image is drawn without one (or with its other mask).
  doc.setStream(8,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /SMask /None >>",
                "");
  doc.setStream(9,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /SMask {99} /Mask [0 10 20 30 40 50] >>",
                "");
  for (int n : {8, 9}) {
    SCOPED_TRACE(n);
    ErrorCapture errs;
    Object r = doc.ref(n);
    x = GfxXObject::parse(&r, nullptr, nullptr);
    ASSERT_EQ(x->getType(), 1);
    img = (GfxImageXObject *)x;
    EXPECT_FALSE(img->getHaveSoftMask());
    EXPECT_EQ(img->getMask(), nullptr);
    // Object 9 falls back to its colour key once the missing soft mask is passed over; object 8
    // has no other mask.
    EXPECT_EQ(img->getHaveMaskColors(), n == 9);
    EXPECT_EQ(errs.count(), 0u) << errs.all();
    x->decRefCnt();
  }
}

TEST(GfxXObject, InlineImageAbbreviations) {
  TestDoc doc;
  Object s = doc.stream("<< /W 2 /H 3 /BPC 4 /CS /G /D [1 0] /I true >>", "");
  // An inline image has no object number, so the parser takes the stream itself instead of a
  // reference. It returns a bare image pointer that has to be tested for null.
  GfxImageXObject *img = GfxImageXObject::parseInline(s.getStream(), nullptr, nullptr);
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(img->getIsInline());
  EXPECT_EQ(img->getHeight(), 3);
  EXPECT_EQ(img->getColorMap()->getBits(), 4);
  // The short /D key must reach the colour map: the low end of component 0 is 1 because the range
  // is [1 0].
  EXPECT_EQ(img->getColorMap()->getDecodeLow(0), 1);
  img->decRefCnt();
}

TEST(GfxXObject, MalformedImagesAreRefused) {
  // Each entry but the bad masks has a single fault in the image itself, such as a zero width, an
  // image mask with 8 bits, or a width too large for an int. The last three have a sound image
  // whose mask is unsuitable, and that refuses the whole image.
  const char *cases[] = {
      "<< /Subtype /Image /Width 0 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Subtype /Image /Width 2 /Height (x) /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 17 /ColorSpace /DeviceGray >>",
      "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /Foo >>",
      "<< /Subtype /Image /Width 2 /Height 2 /ImageMask 1 >>",
      "<< /Subtype /Image /Width 2 /Height 2 /ImageMask true /BitsPerComponent 8 >>",
      "<< /Subtype /Image /Width 2 /Height 2 /ImageMask true /Decode 5 >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
      "/Decode [0] >>",
      "<< /Subtype /Image /Width 100000000000000000000.0 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
      "/SMask {2} >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
      "/SMask {3} >>",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
      "/Mask {3} >>",
  };
  for (const char *c : cases) {
    SCOPED_TRACE(c);
    // A new document for each case keeps objects of the previous one from being found under the
    // same numbers.
    TestDoc doc;
    doc.setStream(1, c, "");
    // An SMask in DeviceRGB, and a form where an image is needed.
    doc.setStream(2,
                  "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                  "/ColorSpace /DeviceRGB >>",
                  "");
    doc.setStream(3, "<< /Subtype /Form /BBox [0 0 1 1] >>", "");
    ErrorCapture errs;
    Object r = doc.ref(1);
    GfxXObject *x = GfxXObject::parse(&r, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    // A refused image is not a null pointer but an object of type 0, so callers have to look at
    // the type, and still have to drop the reference.
    EXPECT_EQ(x->getType(), 0);
    EXPECT_TRUE(errs.contains("Bad image parameters"));
    x->decRefCnt();
  }
  TestDoc doc;
  ErrorCapture errs;
  Object notStream = doc.parse("<< /Subtype /Image >>");
  // Only something that is not a stream gives null. A stream with an unknown or missing subtype
  // gives a type 0 object, as the loop below shows.
  EXPECT_EQ(GfxXObject::parse(&notStream, nullptr, nullptr), nullptr);
  doc.setStream(1, "<< /Subtype /Foo >>", "");
  doc.setStream(2, "<< >>", "");
  for (int n : {1, 2}) {
    Object r = doc.ref(n);
    GfxXObject *x = GfxXObject::parse(&r, nullptr, nullptr);
    EXPECT_EQ(x->getType(), 0);
    x->decRefCnt();
  }
  EXPECT_TRUE(errs.contains("Unknown XObject subtype 'Foo'"));
  EXPECT_TRUE(errs.contains("XObject subtype is missing or wrong type"));
}

TEST(GfxXObject, SelfMaskingImagesAreRefused) {
  TestDoc doc;
  // Object 1 is its own soft mask, while 2 and 3 mask each other. The second pair shows that the
  // whole chain of images being parsed is checked, not just the immediate parent; otherwise
  // parsing would never end.
  doc.setStream(1,
                "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray /SMask {1} >>",
                "");
  doc.setStream(2,
                "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray /Mask {3} >>",
                "");
  doc.setStream(3,
                "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray /Mask {2} >>",
                "");
  for (int n : {1, 2}) {
    ErrorCapture errs;
    Object r = doc.ref(n);
    GfxXObject *x = GfxXObject::parse(&r, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(errs.contains("Loop detected in XObject resources"));
    x->decRefCnt();
  }
}

TEST_F(WithResources, FormsAndTheirResources) {
  // The form lists itself among its own XObjects, next to an ordinary image, so parsing its
  // resources comes back to the form while it is still being built.
  doc.setStream(1,
                "<< /Subtype /Form /BBox [0 0 10 20] /Matrix [2 0 0 2 1 1] "
                "/Group << /S /Transparency /CS /DeviceRGB /I true >> "
                "/Resources << /XObject << /Self {1} /Img {2} >> >> >>",
                "");
  doc.setStream(2,
                "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray >>",
                "");
  ErrorCapture errs;
  Object r = doc.ref(1);
  GfxXObject *x = GfxXObject::parse(&r, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 2);
  auto *form = (GfxFormXObject *)x;
  EXPECT_EQ(form->getBBox()[3], 20);
  EXPECT_EQ(form->getMatrix()[0], 2);
  EXPECT_TRUE(form->getTransparencyGroup());
  EXPECT_TRUE(form->getIsolated());
  EXPECT_FALSE(form->getKnockout());
  EXPECT_EQ(form->getBlendingColorSpace()->getMode(), csDeviceRGB);
  GfxResources *res = form->getResources();
  ASSERT_NE(res, nullptr);
  // These hold their references until the test ends, after the form itself has been dropped.
  RefPtr<GfxXObject> self = res->lookupXObject("Self"), img = res->lookupXObject("Img");
  ASSERT_NE(self, nullptr);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(self->getType(), 0); // the form itself: not again
  EXPECT_EQ(img->getType(), 1);
  // For a form, meeting itself is settled quietly with a type 0 entry. This differs from images
  // that mask themselves, which report a loop.
  EXPECT_FALSE(errs.contains("Loop detected"));
  GfxXObject *c = x->copy();
  // A copied form shares the parsed resources, so its nested objects are not parsed a second time.
  EXPECT_EQ(((GfxFormXObject *)c)->getResources(), form->getResources());
  c->decRefCnt();
  x->decRefCnt();

  ErrorCapture errs2;
  doc.setStream(3, "<< /Subtype /Form /BBox [0 0 1] >>", "");
  doc.setStream(4, "<< /Subtype /Form /FormType 2 /BBox [0 0 1 1] >>", "");
  for (int n : {3, 4}) {
    Object r2 = doc.ref(n);
    GfxXObject *y = GfxXObject::parse(&r2, nullptr, nullptr);
    // A box with three values leaves the form without a usable area and refuses it. An unknown
    // form type is only reported, and the form is still made.
    EXPECT_EQ(y->getType(), n == 3 ? 0 : 2);
    y->decRefCnt();
  }
  EXPECT_TRUE(errs2.contains("Bad form bounding box"));
  EXPECT_TRUE(errs2.contains("Unknown form type"));
}

//------------------------------------------------------------------------
// Extended graphics states and soft masks
//------------------------------------------------------------------------

TEST_F(WithResources, ExtGStateEntries) {
  struct Check {
    const char *dict;
    int flags;
  };
  // Several values here need adjusting: flatness 1.9 is cut to 1, opacity 1.5 is held at 1 and -1
  // at 0, and the blend mode list skips the unknown Foo and takes Multiply.
  Object gsObj = doc.parse("<< /LW 2.5 /LC 1 /LJ 2 /ML 4 /D [[3 1] 0.5] /FL 1.9 /BM [/Foo /Multiply] /ca 1.5 "
                           "/CA -1 /OP true /OPM 1 /SA true /TR /Identity >>");
  GfxExtGState *gs = GfxExtGState::parse(&gsObj, nullptr);
  ASSERT_NE(gs, nullptr);
  // The flags record which entries were present and usable. Fill overprint is among them although
  // /op is absent, because /OP alone sets both kinds.
  int want = gfxExtGStateLW | gfxExtGStateLC | gfxExtGStateLJ | gfxExtGStateML | gfxExtGStateD | gfxExtGStateFL |
             gfxExtGStateBM | gfxExtGStateFillOpacity | gfxExtGStateStrokeOpacity | gfxExtGStateFillOverprint |
             gfxExtGStateStrokeOverprint | gfxExtGStateOPM | gfxExtGStateSA | gfxExtGStateTR;
  EXPECT_EQ(gs->getFlags(), want);
  EXPECT_EQ(gs->getLineWidth(), 2.5);
  EXPECT_EQ(gs->getLineDashLength(), 2);
  EXPECT_EQ(gs->getLineDashStart(), 0.5);
  EXPECT_EQ(gs->getFlatness(), 1);
  EXPECT_EQ(gs->getBlendMode(), gfxBlendMultiply);
  EXPECT_EQ(gs->getFillOpacity(), 1);
  EXPECT_EQ(gs->getStrokeOpacity(), 0);
  EXPECT_TRUE(gs->getFillOverprint());
  EXPECT_TRUE(gs->getStrokeOverprint());
  // An identity transfer function is stored as a null pointer. The TR flag is what tells it from
  // an entry that was not given.
  EXPECT_EQ(gs->getTransfer()[0], nullptr);
  GfxExtGState *copy = gs->copy();
  // The dash array is duplicated, not shared, so each of the two states can free its own.
  EXPECT_NE(copy->getLineDash(), gs->getLineDash());
  EXPECT_EQ(copy->getLineDash()[0], 3);
  copy->decRefCnt();
  gs->decRefCnt();

  // A result of 0 means the entry was passed over, not that parsing failed. /op keeps its own
  // value beside /OP; a non-name in the blend list drops the list even if a good name follows; a
  // dash needs its start value; a font must be given by reference; and an array for /TR needs four
  // functions, with /TR2 going before /TR.
  const Check checks[] = {
      {"<< /op false /OP true >>", gfxExtGStateFillOverprint | gfxExtGStateStrokeOverprint},
      {"<< /BM [/Foo] >>", 0},
      {"<< /BM [3 /Multiply] >>", 0},
      {"<< /D [[] 0] >>", gfxExtGStateD},
      {"<< /D [[1 (x)] 0] >>", 0},
      {"<< /D [[1 2]] >>", 0},
      {"<< /Font [{9} 12] >>", gfxExtGStateFont},
      {"<< /Font [/F1 12] >>", 0},
      {"<< /TR [/Identity /Identity /Identity] >>", 0},
      {"<< /TR << /FunctionType 2 /Domain [0 1] /N 2 >> >>", gfxExtGStateTR},
      {"<< /TR [<< /FunctionType 2 /Domain [0 1] /N 2 >> << /FunctionType 2 /Domain [0 1] /N 2 >> "
       "<< /FunctionType 2 /Domain [0 1] /N 2 >> << /FunctionType 2 /Domain [0 1] /N 2 >>] >>",
       gfxExtGStateTR},
      {"<< /TR [<< /FunctionType 2 /Domain [0 1] /N 2 >> 5 "
       "<< /FunctionType 2 /Domain [0 1] /N 2 >> << /FunctionType 2 /Domain [0 1] /N 2 >>] >>",
       0},
      {"<< /TR /Default /TR2 << /FunctionType 2 /Domain [0 1] /N 2 >> >>", gfxExtGStateTR},
      {"<< /SMask /None >>", gfxExtGStateSMask},
      {"<< /SMask 5 >>", 0},
  };
  for (const Check &c : checks) {
    SCOPED_TRACE(c.dict);
    Object o = doc.parse(c.dict);
    GfxExtGState *g = GfxExtGState::parse(&o, nullptr);
    // Even a dictionary with no usable entry gives a graphics state, one that changes nothing.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getFlags(), c.flags);
    // Among these rows only the empty dash array has this flag alone, and it is a valid entry that
    // switches dashing off.
    if (c.flags == gfxExtGStateD) {
      EXPECT_EQ(g->getLineDashLength(), 0); // solid lines again
    }
    if (std::string(c.dict).find("op false") != std::string::npos) {
      EXPECT_FALSE(g->getFillOverprint());
      EXPECT_TRUE(g->getStrokeOverprint());
    }
    g->decRefCnt();
  }
  // Only something that is not a dictionary gives null.
  Object notDict = doc.parse("[1 2]");
  EXPECT_EQ(GfxExtGState::parse(&notDict, nullptr), nullptr);
}

TEST_F(WithResources, SoftMasks) {
  // Object 1 is a form with a transparency group, and object 2 is the same form without one. A
  // soft mask needs the group, so the second serves as the faulty case below.
  doc.setStream(1,
                "<< /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency "
                "/CS /DeviceCMYK >> >>",
                "");
  doc.setStream(2, "<< /Subtype /Form /BBox [0 0 1 1] >>", "");
  Object o = doc.parse("<< /SMask << /S /Alpha /G {1} /TR /Identity >> >>");
  GfxExtGState *gs = GfxExtGState::parse(&o, nullptr);
  ASSERT_NE(gs->getSoftMask(), nullptr);
  // This pointer belongs to the graphics state. It is not dropped here and must not be used after
  // gs has been released.
  GfxSoftMask *sm = gs->getSoftMask();
  EXPECT_TRUE(sm->getAlpha());
  EXPECT_EQ(sm->getTransfer(), nullptr);
  EXPECT_FALSE(sm->getHaveBackdrop());
  // Without /BC the backdrop is the default colour of the group's space. In CMYK that is black,
  // with only the fourth component at full value.
  EXPECT_EQ(sm->getBackdrop()->c[3], one); // CMYK default colour
  GfxSoftMask *smCopy = sm->copy();
  EXPECT_EQ(smCopy->getGroup(), sm->getGroup());
  smCopy->decRefCnt();
  gs->decRefCnt();

  // The second backdrop value is a string and is read as 0, without spoiling the first: 0.5
  // becomes 32768.
  Object bc = doc.parse("<< /G {1} /BC [0.5 (x) 1] /TR << /FunctionType 2 /Domain [0 1] /N 2 >> >>");
  sm = GfxSoftMask::parse(&bc, nullptr);
  ASSERT_NE(sm, nullptr);
  // There is no /S entry here, and the mask is then not taken as an alpha mask.
  EXPECT_FALSE(sm->getAlpha());
  EXPECT_TRUE(sm->getHaveBackdrop());
  EXPECT_EQ(sm->getBackdrop()->c[0], 32768);
  EXPECT_EQ(sm->getBackdrop()->c[1], 0);
  EXPECT_NE(sm->getTransfer(), nullptr);
  sm->decRefCnt();

  struct Case {
    const char *text;
    const char *msg;
  };
  // A null message marks the one case that is still accepted: its transfer function has two
  // outputs where a mask needs one, so the function is dropped and the mask is kept without it.
  const Case cases[] = {
      {"5", "Invalid soft mask in SoftMask"},
      {"<< /G {2} >>", "Invalid soft mask in SoftMask - missing group"},
      {"<< /S /Luminosity >>", "Invalid soft mask in SoftMask - missing group"},
      {"<< /G {1} /TR << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >> >>", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ErrorCapture errs;
    Object v = doc.parse(c.text);
    GfxSoftMask *m = GfxSoftMask::parse(&v, nullptr);
    if (c.msg) {
      EXPECT_EQ(m, nullptr);
      EXPECT_TRUE(errs.contains(c.msg));
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_TRUE(errs.contains("Invalid transfer function in soft mask in SoftMask"));
      EXPECT_EQ(m->getTransfer(), nullptr);
      m->decRefCnt();
    }
  }
  // A null object gives no mask either, like the refused cases.
  Object nul = doc.parse("null");
  EXPECT_EQ(GfxSoftMask::parse(&nul, nullptr), nullptr);
}

TEST_F(WithResources, ExtGStateSoftMaskGroupCycleIsRefused) {
  // ExtGState 1 -> SMask group form 2 -> its resources -> ExtGState 1.
  doc.set(1, "<< /CA 0.5 /SMask << /G {2} >> >>");
  // The form also lists itself as an XObject, so there are two loops in one structure. The message
  // looked for below is the one for the graphics state.
  doc.setStream(2,
                "<< /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >> "
                "/Resources << /ExtGState << /GS {1} >> /XObject << /F {2} >> >> >>",
                "");
  ErrorCapture errs;
  Object r = doc.ref(1);
  GfxExtGState *gs = GfxExtGState::parse(&r, nullptr);
  ASSERT_NE(gs, nullptr);
  EXPECT_TRUE(errs.contains("Loop detected in ExtGState resources"));
  // Only the inner reference back to state 1 is refused. The outer state stays usable and keeps
  // the soft mask through which the loop was found.
  ASSERT_NE(gs->getSoftMask(), nullptr);
  gs->decRefCnt();
}

//------------------------------------------------------------------------
// Patterns
//------------------------------------------------------------------------

TEST_F(WithResources, TilingPatternEntries) {
  // The string in the box is replaced by the default for its place alone, so [0 0 (x) 10] becomes
  // 0 0 1 10. A zero XStep and a negative YStep are stored as given, without a message.
  doc.setStream(1,
                "<< /PatternType 1 /PaintType 2 /TilingType 3 /BBox [0 0 (x) 10] /XStep 0 "
                "/YStep -5 /Matrix [2 0 0 2 1 1] /Resources << >> >>",
                "0 0 m");
  // An array that is too short is dropped as a whole, not filled up: the box becomes 0 0 1 1
  // although a 5 was given, and the matrix becomes the identity.
  doc.setStream(2, "<< /PatternType 1 /BBox [0 0 5] /Matrix [2 0 0 2 1] >>", "");
  // 1.0 is a real number, not an integer, so it does not count as pattern type 1.
  doc.setStream(3, "<< /PatternType 1.0 >>", "");
  doc.setStream(4, "<< /PatternType 3 >>", "");
  Object r1 = doc.ref(1);
  ErrorCapture errs;
  GfxPattern *p = GfxPattern::parse(&r1, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(errs.count(), 0u);
  ASSERT_EQ(p->getType(), 1);
  auto *t = (GfxTilingPattern *)p;
  EXPECT_EQ(t->getPaintType(), 2);
  EXPECT_EQ(t->getTilingType(), 3);
  EXPECT_EQ(std::vector<double>(t->getBBox(), t->getBBox() + 4), (std::vector<double>{0, 0, 1, 10}));
  EXPECT_EQ(t->getXStep(), 0);
  EXPECT_EQ(t->getYStep(), -5);
  EXPECT_EQ(t->getMatrix()[0], 2);
  EXPECT_NE(t->getResources(), nullptr);
  // The pattern keeps its content as a reference, so the stream can be looked up when the tile is
  // drawn.
  EXPECT_TRUE(t->getContentStream()->isRef());
  GfxPattern *c = p->copy();
  // The copy shares the parsed resources with the original, so the pointers are equal.
  EXPECT_EQ(((GfxTilingPattern *)c)->getResources(), t->getResources());
  c->decRefCnt();
  p->decRefCnt();

  Object r2 = doc.ref(2);
  p = GfxPattern::parse(&r2, nullptr);
  ASSERT_NE(p, nullptr);
  t = (GfxTilingPattern *)p;
  EXPECT_EQ(std::vector<double>(t->getBBox(), t->getBBox() + 4), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(t->getMatrix()[0], 1);
  EXPECT_EQ(t->getXStep(), 1);
  // Each missing entry gets its own message and a default, and the pattern is still made.
  for (const char *m : {"Invalid or missing PaintType in pattern", "Invalid or missing TilingType in pattern",
                        "Invalid or missing BBox in pattern", "Invalid or missing XStep in pattern",
                        "Invalid or missing YStep in pattern", "Invalid or missing Resources in pattern"}) {
    EXPECT_TRUE(errs.contains(m)) << m;
  }
  p->decRefCnt();
  errs.clear();
  for (int n : {3, 4}) {
    Object r = doc.ref(n);
    EXPECT_EQ(GfxPattern::parse(&r, nullptr), nullptr);
  }
  Object direct = doc.parse("<< /PatternType 1 >>"); // a tiling pattern must be a stream
  EXPECT_EQ(GfxPattern::parse(&direct, nullptr), nullptr);
  // Patterns of an unsuitable type or form are turned away silently, unlike a tiling pattern with
  // entries missing.
  EXPECT_EQ(errs.count(), 0u);
}

TEST_F(WithResources, SelfReferencingTilingPatternIsRefused) {
  // Pattern 1 lists itself directly as P1 and is reached again through pattern 2 as /Back, so the
  // loop is met at two depths.
  doc.setStream(1,
                "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 "
                "/YStep 1 /Resources << /Pattern << /P1 {1} /P2 {2} >> >> >>",
                "");
  doc.setStream(2,
                "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 "
                "/YStep 1 /Resources << /Pattern << /Back {1} >> >> >>",
                "");
  ErrorCapture errs;
  Object r = doc.ref(1);
  GfxPattern *p = GfxPattern::parse(&r, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(errs.contains("Loop detected in pattern resources"));
  GfxResources *res = ((GfxTilingPattern *)p)->getResources();
  ASSERT_NE(res, nullptr);
  // P2 made, P1 (itself) refused.
  EXPECT_NE(res->lookupPattern("P2"), nullptr);
  // The refused entry is simply absent. The pattern and its other resources stay usable.
  EXPECT_EQ(res->lookupPattern("P1"), nullptr);
  p->decRefCnt();
}

TEST(GfxPattern, ShadingPattern) {
  TestDoc doc;
  // A shading pattern has no content of its own, so a direct dictionary is enough, unlike a tiling
  // pattern.
  Object o = doc.parse("<< /PatternType 2 /Matrix [1 0 0 1 5 5] /Shading << /ShadingType 2 /ColorSpace /DeviceGray "
                       "/Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>");
  GfxPattern *p = GfxPattern::parse(&o, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->getType(), 2);
  auto *sp = (GfxShadingPattern *)p;
  EXPECT_EQ(sp->getMatrix()[4], 5);
  EXPECT_EQ(sp->getShading()->getType(), 2);
  GfxPattern *c = p->copy();
  EXPECT_EQ(((GfxShadingPattern *)c)->getShading(), sp->getShading());
  // One reference is held by the pattern and one by its copy; getShading adds none.
  EXPECT_EQ(sp->getShading()->getRefCnt(), 2);
  c->decRefCnt();
  p->decRefCnt();
  ErrorCapture errs;
  // Without a usable shading there is nothing to paint, so the error in the nested dictionary
  // refuses the whole pattern.
  Object bad = doc.parse("<< /PatternType 2 /Shading << /ShadingType 9 >> >>");
  EXPECT_EQ(GfxPattern::parse(&bad, nullptr), nullptr);
  EXPECT_TRUE(errs.contains("Unknown shading type 9"));
}

//------------------------------------------------------------------------
// Sharing through the document caches
//------------------------------------------------------------------------

TEST_F(WithResources, IndirectResourcesAreSharedThroughTheCache) {
  zztest::ContentDoc cachingDoc(""); // any document: its caches are used
  // The objects come from doc and the caches from this second document. Passing its XRef is what
  // turns sharing on.
  XRef *xref = cachingDoc.xref();
  {
    doc.set(1, "[/Indexed /DeviceRGB 0 <FF0000>]");
    doc.set(2, "<< /ShadingType 2 /ColorSpace {1} /Coords [0 0 1 0] "
               "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>");
    doc.set(3, "<< /PatternType 2 /Shading {2} >>");
    doc.set(4, "<< /LW 3 >>");
    doc.setStream(5,
                  "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                  "/ColorSpace {1} >>",
                  "");

    Object r1 = doc.ref(1);
    GfxColorSpace *cs1 = GfxColorSpace::parse(&r1, xref, 0);
    GfxColorSpace *cs2 = GfxColorSpace::parse(&r1, xref, 0);
    EXPECT_EQ(cs1, cs2);
    // Three references: one each for cs1 and cs2, and one held by the cache.
    EXPECT_EQ(cs1->getRefCnt(), 3);
    // A direct object has no reference to serve as a cache key, so the same text parsed twice
    // gives two separate spaces.
    Object direct = doc.parse("[/Indexed /DeviceRGB 0 <FF0000>]");
    GfxColorSpace *cs3 = GfxColorSpace::parse(&direct, xref, 0);
    GfxColorSpace *cs4 = GfxColorSpace::parse(&direct, xref, 0);
    EXPECT_NE(cs3, cs4);
    // Device spaces are cached under their reserved keys.
    GfxColorSpace *g1 = GfxColorSpace::create(xref, csDeviceGray);
    GfxColorSpace *g2 = GfxColorSpace::create(xref, csDeviceGray);
    EXPECT_EQ(g1, g2);
    EXPECT_EQ(g1->getCacheRef().gen, 1);
    // Each parse or create call gave a reference of its own, so a pointer that occurs twice in
    // this list has to be dropped twice.
    for (GfxColorSpace *cs : {cs1, cs2, cs3, cs4, g1, g2}) {
      cs->decRefCnt();
    }

    Object r3 = doc.ref(3);
    GfxPattern *p1 = GfxPattern::parse(&r3, xref);
    GfxPattern *p2 = GfxPattern::parse(&r3, xref);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    Object r2 = doc.ref(2);
    GfxShading *sh = GfxShading::parse(&r2, xref);
    // The shading was first parsed as part of the pattern. Asking for it by its own reference
    // finds that same object, so nested resources go through the caches as well.
    EXPECT_EQ(sh, ((GfxShadingPattern *)p1)->getShading());
    EXPECT_EQ(sh->getColorSpace()->getMode(), csIndexed);
    sh->decRefCnt();
    p1->decRefCnt();
    p2->decRefCnt();

    Object r4 = doc.ref(4);
    GfxExtGState *gs1 = GfxExtGState::parse(&r4, xref);
    GfxExtGState *gs2 = GfxExtGState::parse(&r4, xref);
    EXPECT_EQ(gs1, gs2);
    // As with the colour space, two references are ours and the third belongs to the cache.
    EXPECT_EQ(gs1->getRefCnt(), 3);
    gs1->decRefCnt();
    gs2->decRefCnt();

    Object r5 = doc.ref(5);
    GfxXObject *x1 = GfxXObject::parse(&r5, xref, nullptr);
    GfxXObject *x2 = GfxXObject::parse(&r5, xref, nullptr);
    // Image XObjects are shared in the same way, and each of the two calls has to be matched by a
    // drop.
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(x1->getType(), 1);
    x1->decRefCnt();
    x2->decRefCnt();
  }
}

TEST(GfxXObject, ReparseTakesOverTheNewParameters) {
  TestDoc doc;
  doc.setStream(1,
                "<< /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray >>",
                "");
  Object r = doc.ref(1);
  GfxXObject *x = GfxXObject::parse(&r, nullptr, nullptr);
  ASSERT_EQ(x->getType(), 1);
  auto *img = (GfxImageXObject *)x;
  // Object 1 is replaced while img still holds what was read from its first version, so the
  // getters change only once reparse has run.
  doc.setStream(1,
                "<< /Subtype /Image /Width 9 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /SMask {2} >>",
                "");
  // The image is now RGB and would need three Matte values. Two are reported and left out, but the
  // soft mask itself is kept.
  doc.setStream(2,
                "<< /Subtype /Image /Width 9 /Height 2 /BitsPerComponent 8 "
                "/ColorSpace /DeviceGray /Matte [0 0] >>",
                "");
  ErrorCapture errs;
  // Success returns the same object, updated in place, and adds no reference: the count is still 1
  // below, so the result must not be dropped separately.
  EXPECT_EQ(img->reparse(&r, nullptr), img);
  EXPECT_EQ(img->getWidth(), 9);
  EXPECT_EQ(img->getColorMap()->getNumPixelComps(), 3);
  EXPECT_TRUE(img->getHaveSoftMask());
  EXPECT_FALSE(img->getMask()->getHaveMatte());
  EXPECT_TRUE(errs.contains("Invalid Matte entry in soft mask"));
  EXPECT_EQ(img->getRefCnt(), 1);
  // The object is no longer a stream, so reparse fails. The old width must survive, which means
  // new values may be taken over only once they have all been read.
  doc.set(1, "<< /Width 3 >>");
  EXPECT_EQ(img->reparse(&r, nullptr), nullptr);
  EXPECT_EQ(img->getWidth(), 9);
  x->decRefCnt();
}

//------------------------------------------------------------------------
// Reference counts shared between threads
//------------------------------------------------------------------------

namespace {

// Every thread makes 5000 * 3 changes in its first loop and 5000 in its second, 20000 in all, so
// the six threads make 120000 changes to one counter.
constexpr int kRefThreads = 6;
constexpr int kRefRounds = 5000;

// Render threads take and drop references on the same resource at once:
// no update may be lost, and whichever thread drops the last reference
// deletes the object exactly once (the sanitizers see a double delete or a
// leak).
template <class T> void expectExactCountsAcrossThreads(T *obj) {
  std::vector<std::thread> pool;
  for (int t = 0; t < kRefThreads; ++t) {
    pool.emplace_back([obj] {
      // Each round adds two references and drops one, so a thread ends this loop 5000 higher than
      // it began. The next loop takes off those 5000, and the net change is zero.
      for (int i = 0; i < kRefRounds; ++i) {
        obj->incRefCnt();
        obj->incRefCnt();
        obj->decRefCnt();
      }
      for (int i = 0; i < kRefRounds; ++i) obj->decRefCnt();
    });
  }
  for (std::thread &th : pool) th.join();
  // The count is read only after all threads have been joined, so it is final. The one left is the
  // reference the caller passed in, which this function uses up.
  EXPECT_EQ(obj->getRefCnt(), 1);

  // One reference for each thread is taken before any of them starts. A thread that took its own
  // could find the object already deleted by another.
  for (int t = 0; t < kRefThreads; ++t) obj->incRefCnt();
  EXPECT_EQ(obj->getRefCnt(), kRefThreads + 1);
  // The joined threads must go first: joining them a second time in the loop at the end would
  // throw.
  pool.clear();
  for (int t = 0; t < kRefThreads; ++t) pool.emplace_back([obj] { obj->decRefCnt(); });
  // From here on obj may already be gone, so nothing below reads it, not even its count.
  obj->decRefCnt(); // the last drop may come from any thread
  for (std::thread &th : pool) th.join();
}

} // namespace

TEST(GfxRefCounts, ConcurrentReferencesStayExact) {
  // The helper drops the reference it is given, so neither this space nor the objects below are
  // released by the test.
  expectExactCountsAcrossThreads(GfxColorSpace::create(nullptr, csDeviceRGB));

  GfxPath *path = new GfxPath();
  path->moveTo(0, 0);
  path->lineTo(1, 1);
  expectExactCountsAcrossThreads(path);

  TestDoc doc;
  Object fobj = doc.parse("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
  // The function is asked for one input and one output, which /C0 [0] and /C1 [1] provide.
  Function *f = Function::parse(&fobj, nullptr, 1, 1);
  ASSERT_NE(f, nullptr);
  expectExactCountsAcrossThreads(f);

  Object none;
  none.initNull();
  expectExactCountsAcrossThreads(new GfxImageColorMap(8, &none, GfxColorSpace::create(nullptr, csDeviceGray)));

  Object sh = doc.parse("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>");
  GfxShading *shading = GfxShading::parse(&sh, nullptr);
  ASSERT_NE(shading, nullptr);
  expectExactCountsAcrossThreads(shading);
}
