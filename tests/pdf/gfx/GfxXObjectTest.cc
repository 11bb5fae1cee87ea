// XObjects, forms, images, inline images, marked content and soft masks on
// a recording device, run directly and through display lists.
#include <gtest/gtest.h>

#include <string>

#include "InterpTestUtil.h"

using namespace interptest;
using zztest::ErrorCapture;

namespace {

// The numbers follow the position in the object list below, whose first entry is object 10.
// Inserting an entry anywhere but at the end shifts the later ones, and both these references and
// the expected output must follow.
const std::string xobjRes = "<< /XObject << /Fm1 10 0 R /Im1 11 0 R /Self 12 0 R /Grp 13 0 R /Soft 14 0 R "
                            "/Masked 16 0 R /BadMask 18 0 R /Keyed 20 0 R /SoftKeyed 21 0 R /PS 22 0 R /Stencil 24 0 R "
                            ">> /ExtGState << /Half << /ca 0.5 >> >> /Pattern << /P1 25 0 R >> >>";

// Makes n sample bytes in steps of 40. Values wrap at 256, so byte 6 is 240 and byte 7 is 24.
std::string gray(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (char)(i * 40);
  return s;
}

std::vector<ContentDoc::Obj> xobjObjects() {
  const std::string img = "/Type /XObject /Subtype /Image /BitsPerComponent 8 ";
  // The forms have no resources of their own, so names inside them resolve on the page; /Self
  // depends on that to reach itself. Object 19 lacks the /ImageMask entry that object 17 has,
  // which is what makes /BadMask unusable.
  return {
      ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [2 0 0 2 10 10]",
                         "1 0 0 rg 0 0 10 10 re f"),                                                // 10
      ContentDoc::stream(img + "/Width 2 /Height 1 /ColorSpace /DeviceGray", gray(2)),              // 11
      ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "/Self Do 0 0 1 1 re f"), // 12
      ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /I true /K "
                         "false /CS /DeviceRGB >>",
                         "0 0 5 5 re f"),                                                                   // 13
      ContentDoc::stream(img + "/Width 2 /Height 2 /ColorSpace /DeviceRGB /SMask 15 0 R", gray(12)),        // 14
      ContentDoc::stream(img + "/Width 2 /Height 2 /ColorSpace /DeviceGray /Matte [0.5 0.5 0.5]", gray(4)), // 15
      ContentDoc::stream(img + "/Width 2 /Height 2 /ColorSpace /DeviceRGB /Mask 17 0 R", gray(12)),         // 16
      ContentDoc::stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true", gray(2)),     // 17
      ContentDoc::stream(img + "/Width 2 /Height 2 /ColorSpace /DeviceRGB /Mask 19 0 R", gray(12)),         // 18
      ContentDoc::stream(img + "/Width 2 /Height 2 /ColorSpace /DeviceGray", gray(4)),                      // 19
      ContentDoc::stream(img + "/Width 2 /Height 1 /ColorSpace /DeviceGray /Mask [0 10]", gray(2)),         // 20
      ContentDoc::stream(img + "/Width 2 /Height 2 /ColorSpace /DeviceRGB /SMask 15 0 R /Mask [0 10 0 10 0 10]",
                         gray(12)),                                           // 21
      ContentDoc::stream("/Type /XObject /Subtype /PS /Level1 23 0 R", "ps"), // 22
      ContentDoc::stream("", "level 1"),                                      // 23
      ContentDoc::stream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /Decode [1 0]",
                         gray(1)), // 24
      ContentDoc::object("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"), // 25
  };
}

// Runs the content directly and through a display list. An error raised once per run is therefore
// counted twice in the tests, while the returned lines describe one run.
Lines xobj(const std::string &content, const RecordingOutputDev::Options &options = RecordingOutputDev::Options()) {
  return bothWays(content, xobjRes, xobjObjects(), options);
}

// The description of inline image data the recording device gives.
std::string dataOf(const std::string &bytes) {
  // This is the 32-bit FNV-1a hash, with unsigned arithmetic wrapping at 2^32. Bytes are read as
  // unsigned char so that values such as 0xaa are not sign-extended. Size, hash and layout must
  // match what the device prints, or the image comparisons fail.
  unsigned int h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char buf[64];
  snprintf(buf, sizeof(buf), "data=%zu:%08x", bytes.size(), h);
  return buf;
}

} // namespace

TEST(GfxXObjects, Forms) {
  // The form matrix is combined with the flipped page matrix of a 200 unit high page, so the y
  // offset becomes 200 - 10 = 190. The clip to the /BBox comes after the matrix, as the box is in
  // form space. The content runs inside a second save, which keeps its red fill from leaking out.
  EXPECT_EQ(
      xobj("/Fm1 Do"),
      (Lines{"isBoxVisible 0 0 50 50 kind=4 m=[2 0 0 2 10 10]", "beginForm 10 0 R [2 0 0 2 10 10] [0 0 50 50] 0",
             "saveState", "updateCTM [2 0 0 2 10 10] ctm=[2 0 0 -2 10 190]", "clip m 0 0 l 50 0 l 50 50 l 0 50 l 0 0 h",
             "saveState", "updateFillColorSpace DeviceRGB", "updateFillColor 1 0 0",
             "fill m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h", "restoreState", "restoreState", "endForm 10 0 R 0"}));
  // A device that draws forms itself gets the reference only.
  RecordingOutputDev::Options o;
  o.useDrawForm = 1;
  EXPECT_EQ(xobj("/Fm1 Do", o), Lines{"drawForm 10 0"});
  // A form outside the visible area is not run.
  o = RecordingOutputDev::Options();
  // Kind 4 is the visibility question asked for forms, and kind 2 the one for images. A refusal
  // comes before beginForm, so no save or matrix change has to be undone.
  o.boxVisible = [](double, double, double, double, int kind) { return kind != 4; };
  EXPECT_EQ(xobj("/Fm1 Do", o), Lines{"isBoxVisible 0 0 50 50 kind=4 m=[2 0 0 2 10 10]"});
}

TEST(GfxXObjects, TransparencyGroups) {
  Lines lines = xobj("/Half gs /Grp Do");
  // The opacity is set to 1 and the soft mask cleared before the group is drawn, and the state is
  // restored before the group is painted. The 0.5 thus applies once to the finished group and not
  // a second time to the fill inside it.
  EXPECT_EQ(onlyOps(lines, {"updateFillOpacity", "clearSoftMask", "beginTransparencyGroup", "fill",
                            "endTransparencyGroup", "restoreState", "paintTransparencyGroup", "endForm"}),
            (Lines{"updateFillOpacity 0.5", "updateFillOpacity 1", "clearSoftMask",
                   "beginTransparencyGroup [0 0 10 10] cs=DeviceRGB isolated=1 knockout=0 softMask=0",
                   "fill m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h", "restoreState", "endTransparencyGroup", "restoreState",
                   "paintTransparencyGroup [0 0 10 10]", "endForm 13 0 R 0"}));
}

TEST(GfxXObjects, FormLoopsAreRefused) {
  ErrorCapture ec;
  // The form names no resources of its own: its Do finds itself on the page.
  Lines lines = xobj("/Self Do");
  // The inner Do still begins the form, and the loop is found when its content stream is opened a
  // second time. The outer form then continues, which gives the one fill.
  EXPECT_EQ(countOps(lines, "beginForm"), 2);
  EXPECT_EQ(countOps(lines, "fill"), 1);
  EXPECT_EQ(ec.count("Loop in content streams"), 2);
}

TEST(GfxXObjects, FormNamingItselfInItsOwnResourcesIsALoopEitherWay) {
  ErrorCapture ec;
  // Its resources hold itself: the inner Do meets the form while it is
  // parsed, and says so whether run directly or recorded.
  Lines lines = bothWays("/Me Do", "<< /XObject << /Me 10 0 R >> >>",
                         {ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                             "/Resources << /XObject << /Me 10 0 R >> >>",
                                             "0 0 5 5 re f /Me Do")});
  // One form is begun here against two in the test above, because the loop is found while the
  // resources are parsed, before a second form can start.
  EXPECT_EQ(countOps(lines, "beginForm"), 1);
  EXPECT_EQ(countOps(lines, "fill"), 1);
  EXPECT_EQ(ec.count("Loop in content streams"), 2);
  EXPECT_EQ(ec.count("XObject subtype is missing or wrong type"), 0);
}

TEST(GfxXObjects, FormsNestAtMost101Deep) {
  ErrorCapture ec;
  std::string res = "<< /XObject <<";
  std::vector<ContentDoc::Obj> objects;
  // Form i draws form i + 1 by its page resource name. The chain of 150 is longer than the limit,
  // and its last form names /F150, which does not exist: running to the end would raise an error.
  for (int i = 0; i < 150; ++i) {
    res += " /F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R";
    objects.push_back(
        ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "/F" + std::to_string(i + 1) + " Do"));
  }
  res += " >> >>";
  Lines lines = bothWays("/F0 Do", res, objects);
  // Nesting stops silently after 101 forms, so the error count must stay at zero.
  EXPECT_EQ(countOps(lines, "beginForm"), 101);
  EXPECT_EQ(ec.count(), 0u) << ec.first();
}

TEST(GfxXObjects, Images) {
  struct Case {
    const char *content;
    Lines lines;
  } cases[] = {
      {"/Im1 Do",
       {"isBoxVisible 0 0 1 1 kind=2 ref=11", "isImageDrawable 2 1",
        "drawImage 2 1 cs=DeviceGray comps=1 bpc=8 maskColors=none str=11 0 R"}},
      {"/Soft Do",
       {"isBoxVisible 0 0 1 1 kind=2 ref=14", "isImageDrawable 2 2",
        "drawSoftMaskedImage 2 2 cs=DeviceRGB comps=3 bpc=8 str=14 0 R mask=15 0 R 2 2 cs=DeviceGray comps=1 bpc=8 "
        "matte=0.5"}},
      {"/Masked Do",
       {"isBoxVisible 0 0 1 1 kind=2 ref=16", "isImageDrawable 2 2",
        "drawMaskedImage 2 2 cs=DeviceRGB comps=3 bpc=8 str=16 0 R mask=17 0 R 2 2 invert=0"}},
      // An explicit mask that is no image mask draws nothing.
      {"/BadMask Do", {"isBoxVisible 0 0 1 1 kind=2 ref=18", "isImageDrawable 2 2"}},
      {"/Keyed Do",
       {"isBoxVisible 0 0 1 1 kind=2 ref=20", "isImageDrawable 2 1",
        "drawImage 2 1 cs=DeviceGray comps=1 bpc=8 maskColors=0,10 str=20 0 R"}},
      // A soft mask wins over a colour key.
      {"/SoftKeyed Do",
       {"isBoxVisible 0 0 1 1 kind=2 ref=21", "isImageDrawable 2 2",
        "drawSoftMaskedImage 2 2 cs=DeviceRGB comps=3 bpc=8 str=21 0 R mask=15 0 R 2 2 cs=DeviceGray comps=1 bpc=8 "
        "matte=0.5"}},
      {"/Stencil Do",
       {"isBoxVisible 0 0 1 1 kind=2 ref=24", "isImageDrawable 8 1", "drawImageMask 8 1 invert=1 str=24 0 R"}},
      {"/PS Do", {"psXObject 22 0 R 23 0 R"}},
  };
  for (const Case &c : cases) EXPECT_EQ(xobj(c.content), c.lines) << c.content;

  RecordingOutputDev::Options o;
  // A device that draws image objects itself gets the object before the question about drawable
  // sizes is asked.
  o.useDrawImage = 1;
  EXPECT_EQ(xobj("/Im1 Do", o), (Lines{"isBoxVisible 0 0 1 1 kind=2 ref=11", "drawImage xobject=11 2 1"}));
  o = RecordingOutputDev::Options();
  o.boxVisible = [](double, double, double, double, int kind) { return kind != 2; };
  EXPECT_EQ(xobj("/Im1 Do", o), Lines{"isBoxVisible 0 0 1 1 kind=2 ref=11"});
  o = RecordingOutputDev::Options();
  // A device that wants text alone is still asked about visibility, but the image goes no further.
  o.needNonText = 0;
  EXPECT_EQ(xobj("/Im1 Do", o), Lines{"isBoxVisible 0 0 1 1 kind=2 ref=11"});

  // An image mask painted with a pattern: the mask becomes the soft mask
  // and the pattern fills the unit square.
  Lines pat = xobj("/Pattern cs /P1 scn /Stencil Do");
  // The filter lists drawImageMask so that its absence is checked too: the mask must not also be
  // painted directly. The two setInShading calls bracket the pattern fill.
  EXPECT_EQ(onlyOps(pat, {"setSoftMaskFromImageMask", "setInShading", "drawImageMask"}),
            (Lines{"setSoftMaskFromImageMask 8 1 invert=1 str=24 0 R", "setInShading 1", "setInShading 0"}));

  ErrorCapture ec;
  // A missing name yields two different messages per run, hence a count of 2 for each of them.
  EXPECT_EQ(xobj("/Im9 Do"), Lines{});
  EXPECT_EQ(ec.count("XObject 'Im9' is unknown"), 2);
  EXPECT_EQ(ec.count("XObject 'Im9' is wrong type"), 2);
}

TEST(GfxXObjects, InlineImages) {
  // The length is given because the data starts with a zero byte, which would end a plain C
  // string. The literal is split since E is a hex digit and would otherwise join the \xc0 escape.
  // The eight bytes fill a 4 by 2 image, with EIEI as its second row.
  const std::string px("\x00\x40\x80\xc0"
                       "EIEI",
                       8);
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      // E and I inside the data, not followed by white space, do not end it.
      {"BI /W 4 /H 2 /BPC 8 /CS /G ID " + px + " EI 1 w",
       {"isImageDrawable 4 2", "drawImage 4 2 cs=DeviceGray comps=1 bpc=8 maskColors=none " + dataOf(px),
        "updateLineWidth 1"}},
      {"BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID 00ff80 102030> EI 2 w",
       {"isImageDrawable 2 1",
        "drawImage 2 1 cs=DeviceRGB comps=3 bpc=8 maskColors=none " +
            dataOf(std::string("\x00\xff\x80\x10\x20\x30", 6)),
        "updateLineWidth 2"}},
      {"BI /W 8 /H 1 /IM true ID \xaa EI 3 w",
       {"isImageDrawable 8 1", "drawImageMask 8 1 invert=0 " + dataOf("\xaa"), "updateLineWidth 3"}},
      // Data that ends early: what is there is drawn, the same both ways.
      {"BI /W 100 /H 100 /BPC 8 /CS /G ID abc",
       {"isImageDrawable 100 100", "drawImage 100 100 cs=DeviceGray comps=1 bpc=8 maskColors=none " + dataOf("abc")}},
  };
  for (const Case &c : cases) EXPECT_EQ(xobj(c.content), c.lines) << c.content;

  // Bad parameters, or a device that cannot draw the image: the data is
  // passed over and the content goes on.
  ErrorCapture ec;
  EXPECT_EQ(xobj("BI /W 0 /H 1 ID x EI 4 w"), Lines{"updateLineWidth 4"});
  EXPECT_EQ(ec.count("Bad image parameters"), 2);
  RecordingOutputDev::Options o;
  // The refused image still has its eight bytes consumed. Otherwise they would be read as
  // operators and the line width would not follow cleanly.
  o.imageDrawable = 0;
  EXPECT_EQ(xobj("BI /W 4 /H 2 /BPC 8 /CS /G ID " + px + " EI 5 w", o),
            (Lines{"isImageDrawable 4 2", "updateLineWidth 5"}));
  // An inline image mask painted with a pattern.
  EXPECT_EQ(onlyOps(xobj("/Pattern cs /P1 scn BI /W 8 /H 1 /IM true ID \xaa EI"), {"setSoftMaskFromImageMask"}),
            Lines{"setSoftMaskFromImageMask 8 1 invert=0 " + dataOf("\xaa")});
}

TEST(GfxXObjects, MarkedContent) {
  struct Case {
    const char *content;
    Lines lines;
    const char *message;
  } cases[] = {
      {"/Tag BMC /Tag MP /Tag << /A 1 >> DP EMC", {}, nullptr},
      {"/Span << /ActualText <FEFF00410042> >> BDC EMC", {"beginActualText 0041,0042", "endActualText"}, nullptr},
      {"/Span << /ActualText (AB) >> BDC EMC", {"beginActualText 0041,0042", "endActualText"}, nullptr},
      {"/Span << /ActualText <FEFF> >> BDC EMC", {"beginActualText -", "endActualText"}, nullptr},
      {"/Span << /Alt (x) >> BDC EMC", {}, nullptr},
      // Unknown properties open an ordinary section; the content shows.
      {"/OC /Missing BDC 0 0 1 1 re f EMC",
       {"fill m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h"},
       "Properties 'Missing' is unknown"},
      {"EMC", {}, "Mismatched EMC operator"},
  };
  for (const Case &c : cases) {
    // A fresh capture per case keeps messages of earlier cases out of the counts.
    ErrorCapture ec;
    EXPECT_EQ(xobj(c.content), c.lines) << c.content;
    if (c.message) {
      EXPECT_EQ(ec.count(c.message), 2) << c.content << ": " << ec.all();
    } else {
      EXPECT_EQ(ec.count(), 0u) << c.content << ": " << ec.all();
    }
  }
  // A page that ends inside sections and saved states has both closed.
  ContentDoc d("/Span << /ActualText (x) >> BDC q /X BMC q");
  RecordingOutputDev dev;
  d.display(&dev, -1);
  Lines all = dev.lines();
  // The content leaves two saved states open, and a third restore undoes a save made outside it.
  // The states are closed before the outer section, and the plain /X section ends without output.
  EXPECT_EQ(Lines(all.end() - 6, all.end()),
            (Lines{"dump", "restoreState", "restoreState", "restoreState", "endActualText", "endPage"}));
}

namespace {

// Numbering starts at 10 here as well. Both masks refer to the same group, object 13.
const std::string maskRes = "<< /ExtGState << /L 10 0 R /A 11 0 R /N 12 0 R >> >>";

// The group content is a parameter so that a test can use an empty group when just the resulting
// mask call matters.
std::vector<ContentDoc::Obj> maskObjects(const std::string &groupContent) {
  return {
      ContentDoc::object("<< /SMask << /S /Luminosity /G 13 0 R >> >>"),
      ContentDoc::object("<< /SMask << /S /Alpha /G 13 0 R /TR << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>"),
      ContentDoc::object("<< /SMask /None >>"),
      ContentDoc::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Group << /S /Transparency >>", groupContent),
  };
}

} // namespace

TEST(GfxXObjects, SoftMasks) {
  Lines lines = bothWays("/L gs", maskRes, maskObjects("0.5 g 0 0 20 20 re f"));
  // The group is drawn as a form flagged 1 for soft mask use and ends in setSoftMask where an
  // ordinary group would be painted. The mask is set after the outer restoreState; set earlier, it
  // would be lost with the state that is dropped.
  EXPECT_EQ(
      lines,
      (Lines{"isBoxVisible 0 0 20 20 kind=4 m=[1 0 0 1 0 0]", "beginForm 13 0 R [1 0 0 1 0 0] [0 0 20 20] 1",
             "saveState", "updateCTM [1 0 0 1 0 0] ctm=[1 0 0 -1 0 200]", "clip m 0 0 l 20 0 l 20 20 l 0 20 l 0 0 h",
             "clearSoftMask", "beginTransparencyGroup [0 0 20 20] cs=none isolated=0 knockout=0 softMask=1",
             "saveState", "updateFillColorSpace DeviceGray", "updateFillColor 0.5",
             "fill m 0 0 l 20 0 l 20 20 l 0 20 l 0 0 h", "restoreState", "endTransparencyGroup", "restoreState",
             "setSoftMask [0 0 20 20] alpha=0 transfer=no", "endForm 13 0 R 1"}));
  // An /Alpha mask reports alpha=1 where /Luminosity gives 0, and its /TR function shows as
  // transfer=yes.
  EXPECT_EQ(onlyOps(bothWays("/A gs", maskRes, maskObjects("")), {"setSoftMask"}),
            Lines{"setSoftMask [0 0 20 20] alpha=1 transfer=yes"});
  // The /None mask must take effect last, removing the mask that /L has just set.
  EXPECT_EQ(bothWays("/L gs /N gs", maskRes, maskObjects("")).back(), "clearSoftMask");

  // A group off the visible area: a device that installs a transparent mask
  // itself saves the rendering; one that does not gets the group anyway.
  RecordingOutputDev::Options o;
  o.boxVisible = [](double, double, double, double, int) { return 0; };
  o.transparentSoftMask = 1;
  EXPECT_EQ(bothWays("/L gs", maskRes, maskObjects("0 0 1 1 re f"), o),
            (Lines{"isBoxVisible 0 0 20 20 kind=4 m=[1 0 0 1 0 0]", "setTransparentSoftMask"}));
  o.transparentSoftMask = 0;
  // With the same invisible group but no device support, the full route is taken and one mask is
  // set.
  EXPECT_EQ(countOps(bothWays("/L gs", maskRes, maskObjects("0 0 1 1 re f"), o), "setSoftMask"), 1);
}
