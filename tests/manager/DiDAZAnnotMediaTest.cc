// The annotation manager's images, actions, media and renditions,
// connected annotations and the format upgrade, over edited files: each
// change read back from the document, saved, checked by qpdf and reopened.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AnnotManagerTestUtil.h"
#include "PdfBuilder.h"
#include "diDAZWriter/PDFExporter.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"

namespace {

using namespace mtest;
using zztest::PdfBuilder;

std::string handleBytes(PDFExporter &e, int handle) {
  std::string out;
  unsigned char buf[256];
  for (int n; (n = e.Stream_GetData(handle, buf, (int)sizeof buf)) > 0;) out.append((const char *)buf, (size_t)n);
  return out;
}

// Stored values as short text, references unresolved ("N R").
std::string dumpNF(const Object &o) {
  if (o.isRef() || o.isPtr()) return std::to_string(memoryNumber(o)) + " R";
  if (o.isBool()) return o.getBool() ? "true" : "false";
  if (o.isNum()) {
    char b[32];
    std::snprintf(b, sizeof b, o.isInt() ? "%g" : "%g.", o.getNum());
    return b;
  }
  if (o.isName()) return std::string("/") + o.getName();
  if (o.isString()) return "(" + std::string(o.getString()->getCString(), (size_t)o.getString()->getLength()) + ")";
  if (o.isArray()) {
    std::string out = "[";
    for (int i = 0; i < o.arrayGetLength(); ++i) {
      Object e;
      out += (i ? " " : "") + dumpNF(*o.arrayGetNF(i, &e));
    }
    return out + "]";
  }
  if (o.isDict()) {
    std::string out = "<<";
    for (int i = 0; i < o.dictGetLength(); ++i) {
      Object v;
      out += std::string(i ? " " : "") + o.dictGetKey(i) + " " + dumpNF(*o.dictGetValNF(i, &v));
    }
    return out + ">>";
  }
  return o.isNull() ? "-" : "?";
}

std::string text(Object &o) {
  return o.isString() ? std::string(o.getString()->getCString(), (size_t)o.getString()->getLength()) : "<none>";
}

// The object a stored entry names, fetched.
Object follow(Managed &m, Object &entry) {
  Object o;
  entry.fetch(m.file->doc->getXRef(), &o);
  return o;
}

// Annotation 10's entry key as stored (unresolved) and resolved.
Object entryNF(Managed &m, int num, const char *key) {
  Object d = m.fetch(num), v;
  d.dictLookupNF(key, &v);
  return v;
}
Object entry(Managed &m, int num, const char *key) {
  Object v = entryNF(m, num, key);
  return follow(m, v);
}

const std::string square = "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]>>";
const std::string stamp = "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]>>";

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

TEST(AnnotManagerImage, SetFromAnEncoderAndReadBack) {
  Managed m("[10 0 R]", {{10, stamp}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  PDFExporter &ex = m.file->exporter;
  unsigned char palette[6] = {255, 0, 0, 0, 0, 255};
  int key[2] = {1, 1};
  const int h = ex.StreamEncoder_CreateImageStream(4, 2, 8, 0, key, palette, 2, 0, 0);
  ASSERT_GT(h, 0);
  unsigned char px[8] = {0, 1, 1, 0, 1, 1, 0, 0};
  ASSERT_EQ(ex.StreamEncoder_PutData(h, px, 8), 8);
  EXPECT_EQ(m.mgr.SetImage(0, h), 1);
  const int img = m.mgr.GetImageRefNo(0);
  ASSERT_GT(img, 0);
  EXPECT_EQ(m.mgr.GetImageWidth(0), 4);
  EXPECT_EQ(m.mgr.GetImageHeight(0), 2);
  EXPECT_EQ(m.mgr.GetImageBPP(0), 8);
  unsigned char pal[6] = {};
  EXPECT_EQ(m.mgr.GetImagePalette(0, pal, 2), 2);
  EXPECT_EQ(std::memcmp(pal, palette, 6), 0);
  EXPECT_EQ(str(m.mgr.GetImageStreamFilter(0)), "FlateDecode");
  const int decoded = m.mgr.GetImageStream(0, 1), stored = m.mgr.GetImageStream(0, 0);
  EXPECT_EQ(handleBytes(ex, decoded), std::string((const char *)px, 8));
  const std::string raw = handleBytes(ex, stored);
  EXPECT_NE(raw, std::string((const char *)px, 8)) << "stored data is compressed";
  EXPECT_EQ(m.mgr.GetImageStreamLength(0), (int)raw.size());
  int ck[4] = {-7, -7, -7, -7};
  EXPECT_EQ(m.mgr.GetImageMaskColorKey(0, ck, 4), 2);
  EXPECT_EQ(ck[0], 1);
  EXPECT_EQ(ck[2], -7);
  ex.Stream_Delete(decoded);
  ex.Stream_Delete(stored);

  // A released handle changes nothing.
  EXPECT_EQ(m.mgr.SetImage(0, h), 0);
  EXPECT_EQ(m.mgr.GetImageRefNo(0), img);
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  ASSERT_TRUE(back && back->isOk());
}

std::map<int, std::string> maskObjects() {
  return {{10, "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/DIDAZ_IMAGE 20 0 R>>"},
          {11, "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/DIDAZ_IMAGE 23 0 R>>"},
          {12, "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/DIDAZ_IMAGE 24 0 R>>"},
          {13, "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/DIDAZ_IMAGE(not an image)>>"},
          {20, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceRGB"
                                      "/BitsPerComponent 8/SMask 21 0 R/Mask[1 2 3 4 5 6]",
                                      "abcdef")},
          {21, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 3/Height 5/BitsPerComponent 8"
                                      "/ColorSpace/DeviceGray",
                                      "smask-data-here")},
          {22, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 7/Height 9/BitsPerComponent 1"
                                      "/ImageMask true",
                                      "stencil")},
          {23, PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 7/Height 9/ColorSpace/DeviceGray"
                                      "/BitsPerComponent 8/Mask 22 0 R",
                                      "xx")},
          {24, PdfBuilder::streamBody("/Type/XObject/Subtype/Form/BBox[0 0 1 1]", "")}};
}

TEST(AnnotManagerImage, MasksSoftMaskBeforeMask) {
  Managed m("[10 0 R 11 0 R 12 0 R 13 0 R]", maskObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 4);
  int ck[6] = {};
  EXPECT_EQ(m.mgr.GetImageMaskColorKey(0, nullptr, 0), 6);
  EXPECT_EQ(m.mgr.GetImageMaskColorKey(0, ck, 4), 4);
  EXPECT_EQ(ck[3], 4);
  EXPECT_EQ(ck[4], 0);
  struct Case {
    int i, width, height, bits, ref;
    const char *data;
  };
  const Case cases[] = {
      {0, 3, 5, 8, 21, "smask-data-here"}, // SMask wins over the colour key
      {1, 7, 9, 1, 22, "stencil"},         // a stencil Mask
      {2, 0, 0, 0, 0, nullptr},            // a form: no mask
      {3, 0, 0, 0, 0, nullptr},            // no image at all
  };
  for (const Case &c : cases) {
    EXPECT_EQ(m.mgr.GetImageMaskWidth(c.i), c.width) << c.i;
    EXPECT_EQ(m.mgr.GetImageMaskHeight(c.i), c.height) << c.i;
    EXPECT_EQ(m.mgr.GetImageMaskBPP(c.i), c.bits) << c.i;
    EXPECT_EQ(m.mgr.GetImageMaskRefNo(c.i), c.ref) << c.i;
    const int h = m.mgr.GetImageMaskStream(c.i);
    EXPECT_EQ(h > 0, c.data != nullptr) << c.i;
    if (h > 0) EXPECT_EQ(handleBytes(m.file->exporter, h), c.data);
    if (h > 0) m.file->exporter.Stream_Delete(h);
  }
  // The size readers want an image XObject.
  EXPECT_EQ(m.mgr.GetImageWidth(2), 0);
  EXPECT_EQ(m.mgr.GetImageRefNo(3), 0);
  EXPECT_EQ(m.mgr.GetImageWidth(3), 0);
  EXPECT_EQ(m.mgr.GetImageStream(3, 1), 0);
  EXPECT_EQ(m.mgr.GetImageWidth(9), 0);
}

TEST(AnnotManagerImage, ReplacedImagesLeaveUnlessKeptOrShared) {
  std::map<int, std::string> objects = maskObjects();
  objects[14] = "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/DIDAZ_IMAGE 23 0 R>>";
  Managed m("[10 0 R 11 0 R 14 0 R]", objects);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  // The same number keeps the image object.
  EXPECT_EQ(m.mgr.SetImageRefNo(0, 20), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(20, 0), 0);
  // 23 is named by 11 and 14 as well: replacing 11's image keeps it.
  EXPECT_EQ(m.mgr.SetImageRefNo(1, 20), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(23, 0), 0);
  EXPECT_EQ(memoryNumber(entryNF(m, 11, "DIDAZ_IMAGE")), 20);
  // 0 removes the entry and the image no other annotation names.
  EXPECT_EQ(m.mgr.SetImageRefNo(2, 0), 1);
  EXPECT_TRUE(entryNF(m, 14, "DIDAZ_IMAGE").isNull());
  EXPECT_EQ(m.file->writer->IsDeletedObj(23, 0), 1);
  const int h = m.file->exporter.StreamEncoder_CreateImageStream(1, 1, 8, 0, nullptr, nullptr, 0, 0, 0);
  unsigned char px = 7;
  m.file->exporter.StreamEncoder_PutData(h, &px, 1);
  // 20 is still 11's image as well.
  EXPECT_EQ(m.mgr.SetImage(0, h), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(20, 0), 0);
  EXPECT_NE(m.mgr.GetImageRefNo(0), 20);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerImage, WithoutAWriterNothingIsSet) {
  Managed m("[10 0 R]", maskObjects(), false);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  EXPECT_EQ(m.mgr.SetImageRefNo(0, 21), 0);
  EXPECT_EQ(m.mgr.SetImage(0, 1000), 0);
  EXPECT_EQ(m.mgr.GetImageMaskRefNo(0), 21);
}

//------------------------------------------------------------------------
// Actions
//------------------------------------------------------------------------

const std::string link = "<</Type/Annot/Subtype/Link/Rect[0 0 20 20]/Dest[3 0 R/XYZ 0 0 0]/M(D:2000)>>";

TEST(AnnotManagerAction, BuildersWriteTheirDictionaries) {
  struct Case {
    const char *what;
    std::function<int(DiDAZAnnotManager &)> set;
    std::map<std::string, std::string> entries; // key: its text by numbersOf or name or string
  };
  const wchar_t *fields[2] = {L"a", L"b\u00e9"};
  const Case cases[] = {
      {"goto 0",
       [](DiDAZAnnotManager &m) { return m.SetGoToAction(0, 0, nullptr); },
       {{"S", "/GoTo"}, {"D", "[3 R /Fit]"}}},
      {"goto 9", [](DiDAZAnnotManager &m) { return m.SetGoToAction(0, 9, ""); }, {{"D", "[3 R /Fit]"}}},
      {"uri", [](DiDAZAnnotManager &m) { return m.SetURIAction(0, L"http://x/", nullptr); }, {{"URI", "(http://x/)"}}},
      {"named", [](DiDAZAnnotManager &m) { return m.SetNamedAction(0, "NextPage", nullptr); }, {{"N", "/NextPage"}}},
      {"media",
       [](DiDAZAnnotManager &m) { return m.SetMediaAction(0, "play", 11, nullptr); },
       {{"S", "/RichMediaExecute"}, {"CMD", "<<C (play)>>"}, {"TA", "11 R"}}},
      {"hide", [](DiDAZAnnotManager &m) { return m.SetHideAction(0, 1, 11, nullptr); }, {{"H", "true"}, {"T", "11 R"}}},
      {"launch ascii",
       [](DiDAZAnnotManager &m) { return m.SetLaunchAction(0, L"a.txt", 1, nullptr); },
       {{"F", "<<F (a.txt)>>"}, {"NewWindow", "true"}}},
      {"launch wide",
       [](DiDAZAnnotManager &m) { return m.SetLaunchAction(0, L"\u4e2d.txt", 0, nullptr); },
       {{"F", std::string("<<UF (\xfe\xff\x4e\x2d\0.\0t\0x\0t)>>", 21)}, {"NewWindow", "false"}}},
      {"js",
       [](DiDAZAnnotManager &m) { return m.SetJavaScriptAction(0, L"app.alert(1)", nullptr); },
       {{"JS", "(app.alert(1))"}}},
      {"submit 0",
       [&](DiDAZAnnotManager &m) { return m.SetSubmitFormAction(0, 4, L"http://s/", fields, 0, nullptr); },
       {{"Flags", "4"}, {"F", "<<F (http://s/)>>"}, {"Fields", "-"}}},
      {"submit 2",
       [&](DiDAZAnnotManager &m) { return m.SetSubmitFormAction(0, 0, L"u", fields, 2, nullptr); },
       {{"Fields", "[(a) (b\xe9)]"}}},
      {"reset",
       [&](DiDAZAnnotManager &m) { return m.SetResetFormAction(0, 1, fields, 1, nullptr); },
       {{"S", "/ResetForm"}, {"Fields", "[(a)]"}}},
  };
  for (const Case &c : cases) {
    Managed m("[10 0 R 11 0 R]", {{10, square}, {11, square}});
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
    ASSERT_EQ(c.set(m.mgr), 1) << c.what;
    Object a = entry(m, 10, "A");
    ASSERT_TRUE(a.isDict()) << c.what;
    for (const auto &[key, want] : c.entries) {
      Object v;
      a.dictLookupNF(key.c_str(), &v);
      EXPECT_EQ(dumpNF(v), want) << c.what << " " << key;
    }
    ASSERT_NE(m.mgr.GetAction(0, nullptr), nullptr) << c.what;
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

TEST(AnnotManagerAction, LinkDestAndIndirectActions) {
  const std::string indirectA = "<</Type/Annot/Subtype/Link/Rect[0 0 20 20]/A 30 0 R/M(D:2000)>>";
  Managed m("[10 0 R 11 0 R 12 0 R]", {{10, link}, {11, link}, {12, indirectA}, {30, "<</S/URI/URI(http://old/)>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  // A URI removes the Link's /Dest; a reference keeps it.
  EXPECT_EQ(m.mgr.SetURIAction(0, L"http://x/", nullptr), 1);
  EXPECT_TRUE(entryNF(m, 10, "Dest").isNull());
  EXPECT_EQ(m.mgr.SetActionRefNo(1, 30, nullptr), 1);
  EXPECT_FALSE(entryNF(m, 11, "Dest").isNull());
  EXPECT_EQ(memoryNumber(entryNF(m, 11, "A")), 30);
  // An indirect /A is rewritten in place: the annotation keeps its /M.
  EXPECT_EQ(m.mgr.SetURIAction(2, L"http://new/", nullptr), 1);
  EXPECT_EQ(m.mgr.SetJavaScriptAction(2, L"x", nullptr), 1);
  EXPECT_EQ(memoryNumber(entryNF(m, 12, "A")), 30);
  Object mod = entry(m, 12, "M"), a = entry(m, 12, "A"), s;
  EXPECT_EQ(text(mod), "D:2000");
  EXPECT_TRUE(a.dictLookup("S", &s)->isName("JavaScript"));
  LinkAction *act = m.mgr.GetAction(2, nullptr);
  ASSERT_NE(act, nullptr);
  EXPECT_EQ(act->getKind(), actionJavaScript);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerAction, TriggersAndRemoval) {
  Managed m("[10 0 R 11 0 R]", {{10, square},
                                {11, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/AA 31 0 R>>"},
                                {31, "<</E<</S/Named/N/NextPage>>>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  EXPECT_EQ(m.mgr.SetNamedAction(0, "PrevPage", "E"), 1);
  EXPECT_EQ(m.mgr.SetURIAction(0, L"http://x/", "X"), 1);
  Object aa = entry(m, 10, "AA"), e;
  ASSERT_TRUE(aa.isDict());
  EXPECT_GT(memoryNumber(*aa.dictLookupNF("E", &e)), 0);
  ASSERT_NE(m.mgr.GetAction(0, "E"), nullptr);
  EXPECT_EQ(m.mgr.GetAction(0, nullptr), nullptr);
  // Removing a trigger that /AA does not hold changes nothing.
  EXPECT_EQ(m.mgr.RemoveAction(0, "D"), 0);
  EXPECT_EQ(m.mgr.RemoveAction(0, nullptr), 0);
  EXPECT_NE(m.mgr.GetAction(0, "X"), nullptr);
  EXPECT_EQ(m.mgr.RemoveAction(0, "E"), 1);
  EXPECT_EQ(m.mgr.GetAction(0, "E"), nullptr);
  EXPECT_NE(m.mgr.GetAction(0, "X"), nullptr);
  // An indirect /AA is changed in its own object.
  EXPECT_EQ(m.mgr.RemoveAction(1, "E"), 1);
  EXPECT_EQ(memoryNumber(entryNF(m, 11, "AA")), 31);
  Object aa31 = m.fetch(31);
  EXPECT_TRUE(aa31.dictLookupNF("E", &e)->isNull());
  EXPECT_EQ(m.mgr.SetActionRefNo(1, 10, "U"), 1);
  aa31 = m.fetch(31);
  EXPECT_EQ(memoryNumber(*aa31.dictLookupNF("U", &e)), 10);
  EXPECT_EQ(m.mgr.RefreshAction(1), 1);
  EXPECT_EQ(m.mgr.SetGoToAction(5, 1, nullptr), 0);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

} // namespace
