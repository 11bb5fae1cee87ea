/*
 * Checks how PDF colour spaces are built from their textual form and how colours convert from them
 * to gray, RGB and CMYK. A test turns a string into an object with a TestDoc, hands it to
 * GfxColorSpace::parse and keeps the result in a holder that gives the reference back when the
 * scope ends. Colour components are fixed-point integers in which 65536 stands for 1.0, so 32768
 * is one half. Refused input gives a null space and a message, which an ErrorCapture created
 * before the parse collects. Streams are either stored under an object number and named as {n} in
 * the text, or swapped into a parsed array in place of a null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorCapture.h"
#include "GfxTestObjects.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "util/GString.h"

using gfxtest::TestDoc;
using zztest::ErrorCapture;

namespace {

// Takes over one reference and drops it at scope end. Null is allowed, because tests of refused
// input hold the failed result the same way. A holder must not be copied: both copies would drop
// the same single reference.
struct CSHolder {
  GfxColorSpace *cs = nullptr;
  explicit CSHolder(GfxColorSpace *csA) : cs(csA) {}
  ~CSHolder() {
    if (cs) {
      cs->decRefCnt();
    }
  }
};

// The final 0 is the starting nesting depth, the value from which the limit in
// NestingDepthIsBounded is counted.
GfxColorSpace *parseCS(TestDoc &doc, const std::string &text) {
  Object obj = doc.parse(text);
  return GfxColorSpace::parse(&obj, nullptr, 0);
}

// Components left out of the list stay 0 because the whole struct is cleared first. The list
// length isn't checked against the array in GfxColor, so callers must not pass more components
// than it holds.
GfxColor color(std::initializer_list<int> comps) {
  GfxColor c = {};
  int i = 0;
  for (int v : comps) {
    c.c[i++] = v;
  }
  return c;
}

const int one = gfxColorComp1;

} // namespace

TEST(CMYK2RGB, CornerAndEdgeValues) {
  struct Case {
    unsigned char cmyk[4];
    unsigned char rgb[3];
  };
  // Full black wins over the other inks: {17, 200, 3, 255} gives plain 0, 0, 0. One step less
  // black, 254, gives 35, 31, 32, so the last step is a jump and both sides of it are listed. Pure
  // inks aren't the arithmetic complements either: full cyan is 0, 173, 239 rather than 0, 255,
  // 255.
  const Case cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},    {{0, 0, 0, 1}, {254, 254, 254}},       {{0, 0, 1, 0}, {255, 255, 255}},
      {{255, 0, 0, 0}, {0, 173, 239}},    {{0, 255, 0, 0}, {236, 0, 140}},       {{0, 0, 255, 0}, {255, 242, 0}},
      {{0, 0, 0, 254}, {35, 31, 32}},     {{0, 0, 0, 255}, {0, 0, 0}},           {{17, 200, 3, 255}, {0, 0, 0}},
      {{255, 255, 255, 0}, {53, 53, 56}}, {{128, 128, 128, 0}, {134, 120, 119}},
  };
  for (const Case &c : cases) {
    unsigned char in[4], out[3];
    memcpy(in, c.cmyk, 4);
    CMYK2RGB(in, out, 1);
    EXPECT_EQ(out[0], c.rgb[0]) << (int)c.cmyk[0] << "," << (int)c.cmyk[1] << "," << (int)c.cmyk[2] << ","
                                << (int)c.cmyk[3];
    EXPECT_EQ(out[1], c.rgb[1]);
    EXPECT_EQ(out[2], c.rgb[2]);
  }
  // Two different pixels in one call show that input advances by four bytes and output by three.
  // Yellow 2 gives 255, 254, 253, while yellow 1 still rounds to white.
  unsigned char row[8] = {0, 0, 2, 0, 0, 0, 1, 0}, out[6];
  CMYK2RGB(row, out, 2);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{255, 254, 253, 255, 255, 255}));
  // A count of zero has no result to compare; the call just has to return.
  CMYK2RGB(row, out, 0);
}

TEST(ColorSpace, DeviceSpacesConvert) {
  TestDoc doc;
  // Three spellings are covered: a full name, an abbreviated name, and a name wrapped in a
  // one-element array.
  CSHolder gray(parseCS(doc, "/DeviceGray"));
  CSHolder rgb(parseCS(doc, "/RGB"));
  CSHolder cmyk(parseCS(doc, "[/CMYK]"));
  ASSERT_TRUE(gray.cs && rgb.cs && cmyk.cs);
  EXPECT_EQ(gray.cs->getMode(), csDeviceGray);
  EXPECT_EQ(rgb.cs->getMode(), csDeviceRGB);
  EXPECT_EQ(cmyk.cs->getMode(), csDeviceCMYK);

  GfxColor half = color({32768});
  GfxCMYK k;
  // Gray becomes black ink only, as its complement: 65536 - 32768 = 32768.
  gray.cs->getCMYK(&half, &k);
  EXPECT_EQ(k.c, 0);
  EXPECT_EQ(k.k, 32768);
  GfxRGB r;
  gray.cs->getRGB(&half, &r);
  EXPECT_EQ(r.g, 32768);

  // Red has complements C = 0, M = 1, Y = 1. Black is the smallest of the three, here 0, so
  // nothing is taken out of magenta and yellow.
  GfxColor red = color({one, 0, 0});
  rgb.cs->getCMYK(&red, &k);
  EXPECT_EQ(k.c, 0);
  EXPECT_EQ(k.m, one);
  EXPECT_EQ(k.y, one);
  EXPECT_EQ(k.k, 0);
  GfxGray g;
  rgb.cs->getGray(&red, &g);
  EXPECT_EQ(g, 19661); // 0.3 of full red
  // Components outside 0 to one are legal in a GfxColor, so the clipping has to happen during
  // conversion: twice full goes to one and -5 goes to 0.
  GfxColor over = color({2 * one, -5, one});
  rgb.cs->getRGB(&over, &r);
  EXPECT_EQ(r.r, one);
  EXPECT_EQ(r.g, 0);

  GfxColor c = color({one, 0, 0, 0});
  cmyk.cs->getRGB(&c, &r);
  EXPECT_EQ(r.r, 0);
  EXPECT_EQ(r.g, 44462); // bytes 173 and 239 of the conversion table
  EXPECT_EQ(r.b, 61424);
  GfxColor overInk = color({2 * one, 0, 0, 0}); // clipped like full cyan, not wrapped
  cmyk.cs->getRGB(&overInk, &r);
  EXPECT_EQ(r.g, 44462);
  // Converting a double that doesn't fit into an int is undefined in C++, so dblToCol has to
  // saturate at the limit before it converts.
  EXPECT_EQ(dblToCol(1e30), gfxColorCompLimit);
  EXPECT_EQ(dblToCol(-1e30), -gfxColorCompLimit);
  // Follows such a saturated value through a conversion: gray is clipped to one first, so its
  // complement is 0. Subtracting before clipping would give a negative amount of black.
  GfxColor huge = color({dblToCol(1e30)});
  GfxCMYK hk;
  gray.cs->getCMYK(&huge, &hk);
  EXPECT_EQ(hk.k, 0);
  GfxColor black = color({0, 0, 0, one});
  cmyk.cs->getGray(&black, &g);
  EXPECT_EQ(g, 0);
  // The initial CMYK colour is black, which means full K rather than all zeros; all zeros would be
  // white paper.
  GfxColor def;
  cmyk.cs->getDefaultColor(&def);
  EXPECT_EQ(def.c[3], one);

  CSHolder created(GfxColorSpace::create(nullptr, csDeviceRGB));
  ASSERT_NE(created.cs, nullptr);
  // A new space starts with the single reference that the holder later drops.
  EXPECT_EQ(created.cs->getRefCnt(), 1);
  // An ICCBased space can't be made from its mode alone, so create returns null for it.
  EXPECT_EQ(GfxColorSpace::create(nullptr, csICCBased), nullptr);
  EXPECT_STREQ(GfxColorSpace::getColorSpaceModeName(9), "DeviceN");
  EXPECT_EQ(GfxColorSpace::getNumColorSpaceModes(), 11);
}

TEST(ColorSpace, CalibratedAndLab) {
  TestDoc doc;
  CSHolder calGray(parseCS(doc, "[/CalGray << /WhitePoint [0.95 1 1.09] /Gamma 2.2 >>]"));
  ASSERT_NE(calGray.cs, nullptr);
  EXPECT_DOUBLE_EQ(((GfxCalGrayColorSpace *)calGray.cs)->getGamma(), 2.2);
  GfxColor c = color({20000});
  GfxGray g;
  calGray.cs->getGray(&c, &g);
  // The gamma of 2.2 is stored, but this conversion doesn't apply it: 20000 comes out as 20000.
  EXPECT_EQ(g, 20000);

  CSHolder calRGB(parseCS(doc, "[/CalRGB << /WhitePoint [0.95 1 1.09] /Gamma [1.8 1.8 1.8] "
                               "/Matrix [1 0 0 0 1 0 0 0 2] >>]"));
  ASSERT_NE(calRGB.cs, nullptr);
  // The last matrix element is the one set to 2, so reading it back shows that all nine positions
  // line up.
  EXPECT_DOUBLE_EQ(((GfxCalRGBColorSpace *)calRGB.cs)->getMatrix()[8], 2);
  GfxColor rgbc = color({one, one, one});
  calRGB.cs->getGray(&rgbc, &g);
  EXPECT_EQ(g, one);
  CSHolder copy(calRGB.cs->copy());
  EXPECT_DOUBLE_EQ(((GfxCalRGBColorSpace *)copy.cs)->getGammaG(), 1.8);

  CSHolder lab(parseCS(doc, "[/Lab << /WhitePoint [0.9505 1 1.089] >>]"));
  ASSERT_NE(lab.cs, nullptr);
  // L runs from 0 to 100 while the device components stop at 1, so white is 100 * one here. The a
  // and b components are 0 for a neutral colour.
  GfxColor white = color({100 * one, 0, 0});
  GfxRGB r;
  lab.cs->getRGB(&white, &r);
  EXPECT_EQ(r.r, one);
  EXPECT_EQ(r.g, one);
  EXPECT_EQ(r.b, one);
  GfxColor black = color({0, 0, 0});
  lab.cs->getRGB(&black, &r);
  EXPECT_LT(r.r, 2000);
  double lo[3], range[3];
  // Without a /Range entry, a and b run from -100 to 100, which is a low value of -100 and a width
  // of 200. L always has width 100.
  lab.cs->getDefaultRanges(lo, range, 255);
  EXPECT_EQ(range[0], 100);
  EXPECT_EQ(lo[1], -100);
  EXPECT_EQ(range[2], 200);
  // Zero lies outside both ranges, so the default colour takes the nearest bound: 10 for a, from
  // 10 to 20, and -5 for b, from -30 to -5. In fixed point these are 10 * 65536 and -5 * 65536.
  CSHolder labRange(parseCS(doc, "[/Lab << /WhitePoint [1 1 1] /Range [10 20 -30 -5] >>]"));
  GfxColor def;
  labRange.cs->getDefaultColor(&def);
  EXPECT_EQ(def.c[1], 655360);  // a = 10
  EXPECT_EQ(def.c[2], -327680); // b = -5
}

TEST(ColorSpace, ICCBasedUsesAlternateOrN) {
  TestDoc doc;
  doc.setStream(1, "<< /N 3 /Alternate /DeviceCMYK >>", "profile");
  doc.setStream(2, "<< /N 1 >>", "");
  doc.setStream(3, "<< /N 5 >>", "");
  doc.setStream(4, "<< /N 2 >>", "");
  // An alternate that can't be parsed leaves only N to choose by, and no device space has two
  // components, so this ends in the same refusal as object 4.
  doc.setStream(5, "<< /N 2 /Alternate /Foo >>", "");
  doc.setStream(6, "<< /N 3 /Range [0 100 -128 127 -128 127] >>", "");
  doc.setStream(7, "<< /N (x) >>", "");

  CSHolder alt(parseCS(doc, "[/ICCBased {1}]"));
  ASSERT_NE(alt.cs, nullptr);
  auto *icc = (GfxICCBasedColorSpace *)alt.cs;
  // The alternate named in the stream is used even though it has four components and N says 3. The
  // component count of the space itself still comes from N.
  EXPECT_EQ(icc->getAlt()->getMode(), csDeviceCMYK);
  EXPECT_EQ(icc->getICCProfileStream().num, 1);
  EXPECT_EQ(alt.cs->getNComps(), 3);

  CSHolder gray(parseCS(doc, "[/ICCBased {2}]"));
  ASSERT_NE(gray.cs, nullptr);
  EXPECT_EQ(((GfxICCBasedColorSpace *)gray.cs)->getAlt()->getMode(), csDeviceGray);
  // With no /Alternate, N = 1 selects DeviceGray, and a quarter gray passes through as 65536 / 4 =
  // 16384 in each RGB channel.
  GfxColor c = color({one / 4});
  GfxRGB r;
  gray.cs->getRGB(&c, &r);
  EXPECT_EQ(r.b, 16384);

  {
    ErrorCapture errs;
    CSHolder five(parseCS(doc, "[/ICCBased {3}]"));
    ASSERT_NE(five.cs, nullptr);
    EXPECT_TRUE(errs.contains("ICCBased color space with too many (5 > 4) components"));
    // Too many components is repaired rather than refused: 5 is cut to 4, and that count then
    // selects DeviceCMYK.
    EXPECT_EQ(five.cs->getNComps(), 4);
    EXPECT_EQ(((GfxICCBasedColorSpace *)five.cs)->getAlt()->getMode(), csDeviceCMYK);
  }
  for (int n : {4, 5}) {
    ErrorCapture errs;
    CSHolder bad(parseCS(doc, "[/ICCBased {" + std::to_string(n) + "}]"));
    EXPECT_EQ(bad.cs, nullptr);
    EXPECT_TRUE(errs.contains("Bad ICCBased color space - invalid N"));
  }
  CSHolder lab(parseCS(doc, "[/ICCBased {6}]"));
  GfxColor def;
  lab.cs->getDefaultColor(&def);
  EXPECT_EQ(def.c[0], 0);
  double lo[3], range[3];
  lab.cs->getDefaultRanges(lo, range, 255);
  EXPECT_EQ(range[0], 1); // the alternate's ranges, not its own
  ErrorCapture errs;
  CSHolder badN(parseCS(doc, "[/ICCBased {7}]"));
  EXPECT_EQ(badN.cs, nullptr);
  EXPECT_TRUE(errs.contains("Bad ICCBased color space (N)"));
}

TEST(ColorSpace, IndexedLooksUpAndClamps) {
  TestDoc doc;
  CSHolder idx(parseCS(doc, "[/Indexed /DeviceRGB 1 <FF000000FF00>]"));
  ASSERT_NE(idx.cs, nullptr);
  GfxRGB r;
  // 39322 is about 0.6, and an index is rounded, not truncated: it selects entry 1 (green), where
  // truncation would give entry 0 (red).
  GfxColor c0 = color({0}), c1 = color({39322});
  idx.cs->getRGB(&c0, &r);
  EXPECT_EQ(r.r, one);
  EXPECT_EQ(r.g, 0);
  idx.cs->getRGB(&c1, &r);
  EXPECT_EQ(r.r, 0);
  EXPECT_EQ(r.g, one);
  // Indices beyond the table come from the colour operators unchecked.
  GfxColor big = color({1000 * one}), neg = color({-7 * one});
  // The table ends at index 1, so 1000 lands on green and -7 lands on red.
  idx.cs->getRGB(&big, &r);
  EXPECT_EQ(r.g, one);
  idx.cs->getRGB(&neg, &r);
  EXPECT_EQ(r.r, one);
  double lo[1], range[1];
  idx.cs->getDefaultRanges(lo, range, 255);
  // The width follows the maximum passed in, 255, and not the highest index of this table, 1.
  EXPECT_EQ(range[0], 255);
  CSHolder copy(idx.cs->copy());
  copy.cs->getRGB(&c1, &r);
  EXPECT_EQ(r.g, one);

  {
    ErrorCapture errs;
    // Four RGB entries need 12 bytes but only 5 are given. One entry is complete, so the highest
    // index drops to 0 and the space stays usable.
    CSHolder shortStr(parseCS(doc, "[/Indexed /DeviceRGB 3 <0102030405>]"));
    ASSERT_NE(shortStr.cs, nullptr);
    EXPECT_EQ(((GfxIndexedColorSpace *)shortStr.cs)->getIndexHigh(), 0);
    EXPECT_TRUE(errs.contains("Bad Indexed color space (lookup table string too short)"));
    // Two bytes don't fill even one entry. The highest index becomes -1, a state in which clamping
    // an index can't produce a valid one, so the lookup needs a check of its own.
    CSHolder tiny(parseCS(doc, "[/Indexed /DeviceRGB 3 <0102>]"));
    ASSERT_NE(tiny.cs, nullptr);
    EXPECT_EQ(((GfxIndexedColorSpace *)tiny.cs)->getIndexHigh(), -1);
    tiny.cs->getRGB(&big, &r); // no table entry at all: must not read one
    EXPECT_EQ(r.r, 0);
  }
  {
    ErrorCapture errs;
    Object arr = doc.parse("[/Indexed /DeviceRGB 3 null]");
    Object lookup = doc.stream("", std::string("\x10\x20\x30\x40", 4));
    // Removes the null at index 3 so that the appended stream takes its place as the lookup table.
    arr.getArray()->del(3);
    arr.arrayAdd(&lookup);
    CSHolder str(GfxColorSpace::parse(&arr, nullptr, 0));
    ASSERT_NE(str.cs, nullptr);
    auto *ix = (GfxIndexedColorSpace *)str.cs;
    // Four bytes hold one whole RGB entry, so the highest index is 0. The partial second entry
    // keeps its byte 0x40 and is filled up with 0xff.
    EXPECT_EQ(ix->getIndexHigh(), 0);
    EXPECT_EQ(ix->getLookup()[3], 0x40);
    EXPECT_EQ(ix->getLookup()[4], 0xff);
    EXPECT_EQ(ix->getLookup()[5], 0xff);
    EXPECT_EQ(errs.count(), 2u);
  }
}

TEST(ColorSpace, SeparationAndDeviceN) {
  TestDoc doc;
  // Tint 0 gives C0, white, and tint 1 gives C1, blue; with N = 1 the steps between are linear.
  std::string tint1to3 = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>";
  CSHolder sep(parseCS(doc, "[/Separation /Spot /DeviceRGB " + tint1to3 + "]"));
  ASSERT_NE(sep.cs, nullptr);
  GfxColor full = color({one});
  GfxRGB r;
  sep.cs->getRGB(&full, &r);
  EXPECT_EQ(r.r, 0);
  EXPECT_EQ(r.b, one);
  GfxColor def;
  // The initial tint is full ink, not 0.
  sep.cs->getDefaultColor(&def);
  EXPECT_EQ(def.c[0], one);
  // A colorant that isn't a process ink sets all four bits of the mask. Process inks have one bit
  // each, as the checks below show: 2 for Magenta, and 9 for Cyan with Black, which is 1 + 8.
  EXPECT_EQ(sep.cs->getOverprintMask(), 15);
  GfxCMYK k;
  GfxColor none = color({0});
  sep.cs->getCMYK(&none, &k);
  EXPECT_EQ(k.c + k.m + k.y + k.k, 0);

  std::string gray1 = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
  // /None leaves no marks at all, while /All marks every plate and so has the full mask.
  CSHolder noneSep(parseCS(doc, "[/Separation /None /DeviceGray " + gray1 + "]"));
  EXPECT_TRUE(noneSep.cs->isNonMarking());
  CSHolder all(parseCS(doc, "[/Separation /All /DeviceGray " + gray1 + "]"));
  EXPECT_FALSE(all.cs->isNonMarking());
  EXPECT_EQ(all.cs->getOverprintMask(), 15);
  CSHolder magenta(parseCS(doc, "[/Separation /Magenta /DeviceGray " + gray1 + "]"));
  EXPECT_EQ(magenta.cs->getOverprintMask(), 2);
  CSHolder sepCopy(magenta.cs->copy());
  EXPECT_EQ(sepCopy.cs->getOverprintMask(), 2);
  // The copy owns a string of its own with the same name.
  GString *sepName = ((GfxSeparationColorSpace *)magenta.cs)->getName();
  GString *sepCopyName = ((GfxSeparationColorSpace *)sepCopy.cs)->getName();
  EXPECT_STREQ(sepName->getCString(), "Magenta");
  EXPECT_STREQ(sepCopyName->getCString(), "Magenta");
  // Two pointers to one string would leave the copy with a dangling name, or free it twice, once
  // the first space is gone.
  EXPECT_NE(sepName, sepCopyName);

  std::string f2to1 = "{ add 2 div }";
  Object arr = doc.parse("[/DeviceN [/Cyan /Black] /DeviceGray null]");
  Object fn = doc.stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", f2to1);
  arr.getArray()->del(3);
  arr.arrayAdd(&fn);
  CSHolder dn(GfxColorSpace::parse(&arr, nullptr, 0));
  ASSERT_NE(dn.cs, nullptr);
  EXPECT_EQ(dn.cs->getNComps(), 2);
  EXPECT_EQ(dn.cs->getOverprintMask(), 9);
  // The tint program averages its two inputs: (1 + 0) / 2 = 0.5, which is 32768.
  GfxColor two = color({one, 0});
  GfxGray g;
  dn.cs->getGray(&two, &g);
  EXPECT_EQ(g, 32768);
  dn.cs->getDefaultColor(&def);
  EXPECT_EQ(def.c[1], one);
  CSHolder dnCopy(dn.cs->copy());
  dnCopy.cs->getGray(&two, &g);
  EXPECT_EQ(g, 32768);
  auto *dnSpace = (GfxDeviceNColorSpace *)dn.cs;
  auto *dnCopySpace = (GfxDeviceNColorSpace *)dnCopy.cs;
  const char *const dnNames[] = {"Cyan", "Black"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(dnSpace->getColorantName(i)->getCString(), dnNames[i]);
    EXPECT_STREQ(dnCopySpace->getColorantName(i)->getCString(), dnNames[i]);
    EXPECT_NE(dnSpace->getColorantName(i), dnCopySpace->getColorantName(i));
  }

  CSHolder spot(parseCS(doc, "[/DeviceN [/Cyan /Spot] /DeviceGray /Identity]"));
  EXPECT_EQ(spot.cs, nullptr); // identity needs as many inputs as outputs
  Object arr2 = doc.parse("[/DeviceN [/Cyan /Spot] /DeviceGray null]");
  Object fn2 = doc.stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", f2to1);
  arr2.getArray()->del(3);
  arr2.arrayAdd(&fn2);
  CSHolder spot2(GfxColorSpace::parse(&arr2, nullptr, 0));
  ASSERT_NE(spot2.cs, nullptr);
  // One spot name is enough to widen the mask from Cyan's single bit to all four.
  EXPECT_EQ(spot2.cs->getOverprintMask(), 15);
  // The space is non-marking when all of its colorants are /None.
  Object arr3 = doc.parse("[/DeviceN [/None /None] /DeviceGray null]");
  Object fn3 = doc.stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", f2to1);
  arr3.getArray()->del(3);
  arr3.arrayAdd(&fn3);
  CSHolder noneN(GfxColorSpace::parse(&arr3, nullptr, 0));
  ASSERT_NE(noneN.cs, nullptr);
  EXPECT_TRUE(noneN.cs->isNonMarking());

  // 33 names: only the first 32 are used, so the function needs 32 inputs.
  std::string names = "[";
  for (int i = 0; i < 33; ++i) {
    names += " /N" + std::to_string(i);
  }
  names += "]";
  std::string names32 = "[";
  for (int i = 0; i < 32; ++i) {
    names32 += " /N" + std::to_string(i);
  }
  names32 += "]";
  ErrorCapture errs;
  // Only the message about the count is checked. The holder accepts whatever the parse returns, a
  // space or null.
  CSHolder many(parseCS(doc, "[/DeviceN " + names + " [/DeviceN " + names32 +
                                 " /DeviceGray "
                                 "/Identity] /Identity]"));
  EXPECT_TRUE(errs.contains("DeviceN color space with too many (33 > 32) components"));
}

TEST(ColorSpace, PatternSpace) {
  TestDoc doc;
  CSHolder plain(parseCS(doc, "/Pattern"));
  ASSERT_NE(plain.cs, nullptr);
  EXPECT_EQ(plain.cs->getNComps(), 0);
  CSHolder under(parseCS(doc, "[/Pattern /DeviceRGB]"));
  ASSERT_NE(under.cs, nullptr);
  EXPECT_EQ(((GfxPatternColorSpace *)under.cs)->getUnder()->getMode(), csDeviceRGB);
  // White is passed in so that forwarding it to the underlying RGB space would show up. A pattern
  // has no colour of its own and reports black in all three conversions.
  GfxColor c = color({one, one, one});
  // Starts at a value other than the expected 0, so the check proves that getGray wrote to it.
  GfxGray g = 5;
  GfxRGB r;
  GfxCMYK k;
  under.cs->getGray(&c, &g);
  under.cs->getRGB(&c, &r);
  under.cs->getCMYK(&c, &k);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(r.r + r.g + r.b, 0);
  EXPECT_EQ(k.k, one);
  EXPECT_EQ(k.c, 0);
  CSHolder copy(under.cs->copy());
  EXPECT_NE(((GfxPatternColorSpace *)copy.cs)->getUnder(), nullptr);
}

TEST(ColorSpace, NestingDepthIsBounded) {
  TestDoc doc;
  auto chain = [](int depth) {
    std::string cs = "/DeviceGray";
    for (int i = 0; i < depth; ++i) {
      // Each round wraps the space as the base of a one-entry Indexed space, which adds one level
      // of recursion to the parse.
      cs = "[/Indexed " + cs + " 0 <00>]";
    }
    return cs;
  };
  {
    CSHolder ok(parseCS(doc, chain(8)));
    EXPECT_NE(ok.cs, nullptr);
  }
  ErrorCapture errs;
  CSHolder bad(parseCS(doc, chain(9)));
  EXPECT_EQ(bad.cs, nullptr);
  EXPECT_TRUE(errs.contains("Loop detected in color space objects"));
  // A space that names itself through a reference.
  doc.set(1, "[/Indexed {1} 0 <00>]");
  Object ref = doc.ref(1);
  // This space has no innermost level, so the parse can only end by refusing it.
  CSHolder self(GfxColorSpace::parse(&ref, nullptr, 0));
  EXPECT_EQ(self.cs, nullptr);
}

TEST(ColorSpace, MalformedInputsAreRefused) {
  struct Case {
    const char *text;
    const char *msg;
  };
  // Each row breaks one thing, from the outer shape of the space down to single entries. The
  // highest index has to be an integer from 0 to 255, hence the rows with 1.5, 256 and -1. A tint
  // function must have as many outputs as the alternate has components: three outputs for
  // DeviceCMYK are refused.
  const Case cases[] = {
      {"/Foo", "Bad color space 'Foo'"},
      {"/I", "Bad color space 'I'"},
      {"[]", "Bad color space - expected name or array"},
      {"42", "Bad color space - expected name or array"},
      {"[42]", "Bad color space"},
      {"[/Foo]", "Bad color space"},
      {"[/CalGray]", "Bad CalGray color space"},
      {"[/CalGray 3]", "Bad CalGray color space"},
      {"[/CalRGB [1 2 3]]", "Bad CalRGB color space"},
      {"[/Lab]", "Bad Lab color space"},
      {"[/ICCBased]", "Bad ICCBased color space"},
      {"[/ICCBased << /N 3 >>]", "Bad ICCBased color space (stream)"},
      {"[/Indexed /DeviceRGB 1]", "Bad Indexed color space"},
      {"[/Indexed /Foo 1 <00>]", "Bad Indexed color space (base color space)"},
      {"[/Indexed /DeviceRGB 1.5 <00>]", "Bad Indexed color space (hival)"},
      {"[/Indexed /DeviceRGB 256 <00>]", "Bad Indexed color space (invalid indexHigh value)"},
      {"[/Indexed /DeviceRGB -1 <00>]", "Bad Indexed color space (invalid indexHigh value)"},
      {"[/Indexed /DeviceRGB 0 42]", "Bad Indexed color space (lookup table)"},
      {"[/Separation /A /DeviceGray]", "Bad Separation color space"},
      {"[/Separation (A) /DeviceGray /Identity]", "Bad Separation color space (name)"},
      {"[/Separation /A /Foo /Identity]", "Bad Separation color space (alternate color space)"},
      {"[/Separation /A /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>]",
       "Incorrect number of function inputs or outputs"},
      {"[/DeviceN [/A] /DeviceGray]", "Bad DeviceN color space"},
      {"[/DeviceN /A /DeviceGray /Identity]", "Bad DeviceN color space (names)"},
      {"[/DeviceN [/A 1] /DeviceGray /Identity]", "Bad DeviceN color space (names)"},
      {"[/DeviceN [/A] /Foo /Identity]", "Bad DeviceN color space (alternate color space)"},
      {"[/DeviceN [/A] /DeviceGray 3]", "Expected function dictionary or stream"},
      {"[/Pattern /DeviceRGB /DeviceRGB]", "Bad Pattern color space"},
      {"[/Pattern /Foo]", "Bad Pattern color space (underlying color space)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestDoc doc;
    // A new capture for each row keeps a message from an earlier row from satisfying this one.
    ErrorCapture errs;
    CSHolder h(parseCS(doc, c.text));
    EXPECT_EQ(h.cs, nullptr);
    // On failure this prints the first message that did arrive; the count is tested first because
    // the list may be empty.
    EXPECT_TRUE(errs.contains(c.msg)) << (errs.count() ? errs.messages()[0].text : "");
  }
}
