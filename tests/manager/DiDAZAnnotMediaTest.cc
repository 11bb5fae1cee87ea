// The annotation manager's images, actions, media and renditions,
// connected annotations and the format upgrade, over edited files: each
// change read back from the document, saved, checked by qpdf and reopened.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AnnotManagerTestUtil.h"
#include "ObjectDump.h"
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

// Drains a stream handle in pieces of up to 256 bytes. A count of zero or less ends the loop, so a
// failed read looks like the end of the data. The handle stays open: the caller releases it with
// Stream_Delete.
std::string handleBytes(PDFExporter &e, int handle) {
  std::string out;
  unsigned char buf[256];
  for (int n; (n = e.Stream_GetData(handle, buf, (int)sizeof buf)) > 0;) out.append((const char *)buf, (size_t)n);
  return out;
}

// Text of an object with its references left unresolved, such as "42 R" for a reference and "-"
// for an absent entry. The expected strings in the tables below rely on both forms.
std::string dumpNF(const Object &o) { return zztest::storedDump(o); }

std::string text(Object &o) {
  return o.isString() ? std::string(o.getString()->getCString(), (size_t)o.getString()->getLength()) : "<none>";
}

// The object a stored entry names, fetched.
Object follow(Managed &m, Object &entry) {
  // A direct value comes back as itself, so callers need not know whether an entry is stored as a
  // reference.
  Object o;
  entry.fetch(m.file->doc->getXRef(), &o);
  return o;
}

// Annotation 10's entry key as stored (unresolved) and resolved.
Object entryNF(Managed &m, int num, const char *key) {
  // num is an object number, and the object may be of another kind than an annotation: the media
  // tests pass 41, a rendition. Leaving the value unresolved lets a test see which object an entry
  // names, or that the entry is absent (null).
  Object d = m.fetch(num), v;
  d.dictLookupNF(key, &v);
  return v;
}
// The two steps are separate so that the reference is first read as stored and then followed
// through the document's xref.
Object entry(Managed &m, int num, const char *key) {
  Object v = entryNF(m, num, key);
  return follow(m, v);
}

// Has neither /M nor an action nor a role, so whatever a test later finds under those keys was put
// there by the manager.
const std::string square = "<</Type/Annot/Subtype/Square/Rect[20 20 60 50]/C[1 0 0]>>";
const std::string stamp = "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]>>";

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

TEST(AnnotManagerImage, SetFromAnEncoderAndReadBack) {
  // Two numberings run side by side in these tests. The manager's methods take the annotation's
  // zero-based place in the page's /Annots, while m.fetch and entryNF take its object number. Here
  // index 0 is object 10.
  Managed m("[10 0 R]", {{10, stamp}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  PDFExporter &ex = m.file->exporter;
  // Two RGB entries, red and blue, hence 6 bytes. The colour key is one pair, lowest and highest
  // index, so {1, 1} masks out the pixels of entry 1.
  unsigned char palette[6] = {255, 0, 0, 0, 0, 255};
  int key[2] = {1, 1};
  const int h = ex.StreamEncoder_CreateImageStream(4, 2, 8, 0, key, palette, 2, 0, 0);
  ASSERT_GT(h, 0);
  // One byte per pixel at 8 bits: 4 x 2 = 8 palette indexes.
  unsigned char px[8] = {0, 1, 1, 0, 1, 1, 0, 0};
  ASSERT_EQ(ex.StreamEncoder_PutData(h, px, 8), 8);
  // SetImage takes over the encoder handle. It is not deleted here, and the second SetImage with
  // the same number further down is refused.
  EXPECT_EQ(m.mgr.SetImage(0, h), 1);
  const int img = m.mgr.GetImageRefNo(0);
  ASSERT_GT(img, 0);
  EXPECT_EQ(m.mgr.GetImageWidth(0), 4);
  EXPECT_EQ(m.mgr.GetImageHeight(0), 2);
  EXPECT_EQ(m.mgr.GetImageBPP(0), 8);
  unsigned char pal[6] = {};
  // The size argument and the result count palette entries, not bytes: 2 entries fill the 6 bytes
  // compared next.
  EXPECT_EQ(m.mgr.GetImagePalette(0, pal, 2), 2);
  EXPECT_EQ(std::memcmp(pal, palette, 6), 0);
  EXPECT_EQ(str(m.mgr.GetImageStreamFilter(0)), "FlateDecode");
  // The second argument chooses the form: 1 gives the decoded pixels, 0 the bytes as stored. Both
  // calls open a handle that must be deleted below.
  const int decoded = m.mgr.GetImageStream(0, 1), stored = m.mgr.GetImageStream(0, 0);
  EXPECT_EQ(handleBytes(ex, decoded), std::string((const char *)px, 8));
  const std::string raw = handleBytes(ex, stored);
  EXPECT_NE(raw, std::string((const char *)px, 8)) << "stored data is compressed";
  // The length reported is that of the stored, compressed data, not the 8 decoded bytes.
  EXPECT_EQ(m.mgr.GetImageStreamLength(0), (int)raw.size());
  // The -7 values mark slots that were not written. The image has one key pair, so the call fills
  // two of the four slots and ck[2] must still be -7.
  int ck[4] = {-7, -7, -7, -7};
  EXPECT_EQ(m.mgr.GetImageMaskColorKey(0, ck, 4), 2);
  EXPECT_EQ(ck[0], 1);
  EXPECT_EQ(ck[2], -7);
  ex.Stream_Delete(decoded);
  ex.Stream_Delete(stored);

  // A released handle changes nothing.
  EXPECT_EQ(m.mgr.SetImage(0, h), 0);
  // The refused call must not have dropped the image set before it.
  EXPECT_EQ(m.mgr.GetImageRefNo(0), img);
  m.mgr.UnlockAnnotsInPage();
  std::unique_ptr<PDFDoc> back = wtest::openBytes(m.save());
  ASSERT_TRUE(back && back->isOk());
}

// Four stamps with different images: 10 has both a soft mask stream and a colour key, 11 a stencil
// mask, 12 names a form and 13 holds a string. The masks differ in size and depth from their
// images, so a reader that reports the image's own values is caught. The data of 22 and 23 is
// shorter than their dimensions call for; the tests compare dictionary values and raw bytes, not
// pixels.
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
  // A null buffer asks for the number of values. With room for 4 the call returns 4 and leaves
  // ck[4] at 0. The colour key stays readable even though the soft mask is the one the mask
  // readers report.
  EXPECT_EQ(m.mgr.GetImageMaskColorKey(0, nullptr, 0), 6);
  EXPECT_EQ(m.mgr.GetImageMaskColorKey(0, ck, 4), 4);
  EXPECT_EQ(ck[3], 4);
  EXPECT_EQ(ck[4], 0);
  // ref is the object number of the mask, not of the image. A null data means that no stream
  // handle may be opened.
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
    // A result of 0 means there is no mask stream, so reading and deleting are done just for a
    // positive handle.
    const int h = m.mgr.GetImageMaskStream(c.i);
    EXPECT_EQ(h > 0, c.data != nullptr) << c.i;
    if (h > 0) EXPECT_EQ(handleBytes(m.file->exporter, h), c.data);
    if (h > 0) m.file->exporter.Stream_Delete(h);
  }
  // The size readers want an image XObject.
  EXPECT_EQ(m.mgr.GetImageWidth(2), 0);
  // Index 3 holds a string where a reference is expected, and index 9 lies past the four
  // annotations. Both answer 0 instead of failing.
  EXPECT_EQ(m.mgr.GetImageRefNo(3), 0);
  EXPECT_EQ(m.mgr.GetImageWidth(3), 0);
  EXPECT_EQ(m.mgr.GetImageStream(3, 1), 0);
  EXPECT_EQ(m.mgr.GetImageWidth(9), 0);
}

TEST(AnnotManagerImage, ReplacedImagesLeaveUnlessKeptOrShared) {
  // 14 shares image 23 with 11. That second name is what keeps 23 in the file when 11 is given
  // another image.
  std::map<int, std::string> objects = maskObjects();
  objects[14] = "<</Type/Annot/Subtype/Stamp/Rect[0 0 40 30]/DIDAZ_IMAGE 23 0 R>>";
  Managed m("[10 0 R 11 0 R 14 0 R]", objects);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  // The same number keeps the image object.
  EXPECT_EQ(m.mgr.SetImageRefNo(0, 20), 1);
  // Setting the number already stored still returns 1. If it were handled as a replacement, the
  // image being set would be deleted as the old one.
  EXPECT_EQ(m.file->writer->IsDeletedObj(20, 0), 0);
  // 23 is named by 11 and 14 as well: replacing 11's image keeps it.
  EXPECT_EQ(m.mgr.SetImageRefNo(1, 20), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(23, 0), 0);
  // From here 10 and 11 both name 20, which the SetImage check at the end relies on.
  EXPECT_EQ(memoryNumber(entryNF(m, 11, "DIDAZ_IMAGE")), 20);
  // 0 removes the entry and the image no other annotation names.
  EXPECT_EQ(m.mgr.SetImageRefNo(2, 0), 1);
  EXPECT_TRUE(entryNF(m, 14, "DIDAZ_IMAGE").isNull());
  // 11 moved to 20 and 14 has just lost its entry, so no annotation names 23 any longer and it is
  // deleted along with the entry.
  EXPECT_EQ(m.file->writer->IsDeletedObj(23, 0), 1);
  // The smallest image: one 8-bit pixel, without colour key or palette.
  const int h = m.file->exporter.StreamEncoder_CreateImageStream(1, 1, 8, 0, nullptr, nullptr, 0, 0, 0);
  unsigned char px = 7;
  m.file->exporter.StreamEncoder_PutData(h, &px, 1);
  // 20 is still 11's image as well.
  EXPECT_EQ(m.mgr.SetImage(0, h), 1);
  EXPECT_EQ(m.file->writer->IsDeletedObj(20, 0), 0);
  // The new image gets an object of its own. Writing it into 20 would have changed the picture of
  // 11 too.
  EXPECT_NE(m.mgr.GetImageRefNo(0), 20);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerImage, OnlyAnImageStreamLeavesWithItsEntry) {
  // Damaged entries naming the annotation itself, its page or a dictionary.
  Managed m("[10 0 R 11 0 R 12 0 R]", {{10, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/DIDAZ_IMAGE 10 0 R>>"},
                                       {11, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/DIDAZ_IMAGE 3 0 R>>"},
                                       {12, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/DIDAZ_IMAGE 13 0 R>>"},
                                       {13, "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  // Removing the entry succeeds for all three, whatever it names. What differs from a real image
  // is that the object it named must stay.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.mgr.SetImageRefNo(i, 0), 1) << i;
  EXPECT_EQ(m.mgr.SetAppearanceImageRefNo(0, 0, 0, "I"), 1);
  // Deleting 3 would take the page away, deleting 10 the annotation itself, and 13 is an object
  // that merely happens to be named here.
  for (int num : {3, 10, 13}) EXPECT_EQ(m.file->writer->IsDeletedObj(num, 0), 0) << num;
  EXPECT_TRUE(entryNF(m, 10, "DIDAZ_IMAGE").isNull());
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerImage, WithoutAWriterNothingIsSet) {
  // The last argument opens the document without a writer. Reading still works, so the mask number
  // is found as before, while the setters return 0. Object 21 is a proper image stream, so its
  // refusal is due to the missing writer alone.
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

// One row per kind of action. Each row builds its action on annotation 10 and compares the stored
// dictionary with the expected entries; keys not listed in a row are not checked.
TEST(AnnotManagerAction, BuildersWriteTheirDictionaries) {
  struct Case {
    const char *what;
    std::function<int(DiDAZAnnotManager &)> set;
    std::map<std::string, std::string> entries; // key: its text by numbersOf or name or string
  };
  // The second name has a character beyond ASCII that still fits in one byte, so it is stored as
  // the single byte E9. The Chinese character in the wide launch row does not fit and forces
  // big-endian UTF-16 after the mark FE FF.
  const wchar_t *fields[2] = {L"a", L"b\u00e9"};
  // Pages 0 and 9 do not exist, and both destinations end up at page object 3. A null and an empty
  // trigger both write /A. The wide launch row gives its length, 21, because the text contains
  // zero bytes that would otherwise end it early. In the row "submit 0" a count of 0 leaves
  // /Fields out although an array is passed.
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
    // A new document for each row, so that no entry of an earlier action can satisfy a later
    // check. 11 is there as the target that the media and hide rows name.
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
    // The manager must also be able to parse what it has just written, not just store it.
    ASSERT_NE(m.mgr.GetAction(0, nullptr), nullptr) << c.what;
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

TEST(AnnotManagerAction, LinkDestAndIndirectActions) {
  const std::string indirectA = "<</Type/Annot/Subtype/Link/Rect[0 0 20 20]/A 30 0 R/M(D:2000)>>";
  // 10 and 11 start with a direct /Dest, 12 with an action in an object of its own. The fixed /M
  // of 2000 shows whether an edit touched the annotation or just its action.
  Managed m("[10 0 R 11 0 R 12 0 R]", {{10, link}, {11, link}, {12, indirectA}, {30, "<</S/URI/URI(http://old/)>>"}});
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  // A URI removes the Link's /Dest; a reference keeps it.
  EXPECT_EQ(m.mgr.SetURIAction(0, L"http://x/", nullptr), 1);
  EXPECT_TRUE(entryNF(m, 10, "Dest").isNull());
  // After this 11 and 12 both name object 30, so the rewriting in place that follows also changes
  // what 11 does.
  EXPECT_EQ(m.mgr.SetActionRefNo(1, 30, nullptr), 1);
  EXPECT_FALSE(entryNF(m, 11, "Dest").isNull());
  EXPECT_EQ(memoryNumber(entryNF(m, 11, "A")), 30);
  // An indirect /A is rewritten in place: the annotation keeps its /M.
  EXPECT_EQ(m.mgr.SetURIAction(2, L"http://new/", nullptr), 1);
  // The second rewrite changes the kind of the action, from URI to JavaScript, while the reference
  // in the annotation stays 30.
  EXPECT_EQ(m.mgr.SetJavaScriptAction(2, L"x", nullptr), 1);
  EXPECT_EQ(memoryNumber(entryNF(m, 12, "A")), 30);
  Object mod = entry(m, 12, "M"), a = entry(m, 12, "A"), s;
  EXPECT_EQ(text(mod), "D:2000");
  EXPECT_TRUE(a.dictLookup("S", &s)->isName("JavaScript"));
  // The parsed action must follow the rewritten object; its kind would otherwise still be that of
  // a URI.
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
  // With a trigger as last argument the action goes into /AA, which is created here because 10 has
  // none. Without a trigger it would go into /A.
  EXPECT_EQ(m.mgr.SetNamedAction(0, "PrevPage", "E"), 1);
  EXPECT_EQ(m.mgr.SetURIAction(0, L"http://x/", "X"), 1);
  Object aa = entry(m, 10, "AA"), e;
  ASSERT_TRUE(aa.isDict());
  // The action under a trigger is stored as a reference to a separate object, not as a dictionary
  // inside /AA.
  EXPECT_GT(memoryNumber(*aa.dictLookupNF("E", &e)), 0);
  ASSERT_NE(m.mgr.GetAction(0, "E"), nullptr);
  // Triggers and /A are kept apart: asking without a trigger finds nothing although /AA holds two
  // actions.
  EXPECT_EQ(m.mgr.GetAction(0, nullptr), nullptr);
  // Removing a trigger that /AA does not hold changes nothing.
  EXPECT_EQ(m.mgr.RemoveAction(0, "D"), 0);
  // There is no /A to remove, so the answer is 0 and /AA stays untouched.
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
  // The number is stored as given. 10 is a Square, not an action, so the call does not check what
  // kind of object it names.
  EXPECT_EQ(m.mgr.SetActionRefNo(1, 10, "U"), 1);
  // Fetched again, so that the check reads the object as it is after the change.
  aa31 = m.fetch(31);
  EXPECT_EQ(memoryNumber(*aa31.dictLookupNF("U", &e)), 10);
  EXPECT_EQ(m.mgr.RefreshAction(1), 1);
  // The page has two annotations, so index 5 is refused.
  EXPECT_EQ(m.mgr.SetGoToAction(5, 1, nullptr), 0);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

} // namespace

namespace {

//------------------------------------------------------------------------
// Media clips and renditions
//------------------------------------------------------------------------

// A Screen (10) playing rendition 41 of clip 42, whose /Filespec
// 43 embeds stream 45; subtitles in 44; 11 and 12 are animations.
std::map<int, std::string> screenObjects(const std::string &renditionExtra = "") {
  // The chain runs 10 /A to 40, /R to 41, /C to 42, /D to 43 and /EF to 45, and /AN in 40 leads
  // back to 10. renditionExtra is placed inside the dictionary of 41, so it must consist of
  // complete key and value pairs. 47 is a second clip whose file, 46, has no embedded stream.
  return {{10, "<</Type/Annot/Subtype/Screen/Rect[0 0 100 80]/A 40 0 R>>"},
          {11, square},
          {12, square},
          {40, "<</Type/Action/S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>"},
          {41, "<</S/MR/C 42 0 R/DIDAZ_SUBTITLES 44 0 R/DIDAZ_ANIMATION_DURATION 3" + renditionExtra + ">>"},
          {42, "<</Type/MediaClip/S/MCD/CT(video/mp4)/D 43 0 R>>"},
          {43, "<</Type/Filespec/F(a.mp4)/EF<</F 45 0 R>>>>"},
          {44, "[<</Range[0 10]/Title(hi)/Color 255/Page 3 0 R>> <</Range[10 20]/Animation 11 0 R"
               "/AnimationDuration 2>>]"},
          {45, PdfBuilder::streamBody("/Type/EmbeddedFile", "MEDIA-BYTES")},
          {46, "<</Type/Filespec/F(external.mp4)>>"},
          {47, "<</Type/MediaClip/S/MCD/CT(video/mp4)/D 46 0 R>>"}};
}

// Gives null when annotation 0 has no action or one of another kind, which is why callers assert
// before using it. The cast is valid only after the check of the kind. The page must be locked
// first.
LinkRendition *screenAction(Managed &m) {
  LinkAction *a = m.mgr.GetAction(0, nullptr);
  return a && a->getKind() == actionRendition ? static_cast<LinkRendition *>(a) : nullptr;
}

TEST(AnnotManagerMedia, RenditionWindowAndPlayParameters) {
  struct Case {
    int windowType, controller, position, titleBar;
    const wchar_t *title;
    double r;
    // The expected text of /SP and /P; "-" means that the entry must be absent.
    const char *sp, *p;
  };
  // What equals a default is left out: window type 3 writes no /W, position 4 no /P, a negative
  // colour no /B and controller 0 no /C. The floating window's parameters appear just for type 0,
  // so the size 200 x 100 is dropped in the last row. A title is written only with a title bar and
  // when it is not empty: rows four and five each lack one of the two.
  const Case cases[] = {
      {3, 0, 7, 0, nullptr, -1, "-", "-"},
      {3, 0, 7, 0, nullptr, 0.5, "<<BE <<B [0.5. 0.5. 0.5.]>>>>", "-"},
      {0, 1, 4, 1, L"T", -1, "<<BE <<W 0 F <<Type /FWParams D [200 100] T true TT [() (T)]>>>>>>", "<<BE <<C true>>>>"},
      {0, 0, 7, 0, L"T", -1, "<<BE <<W 0 F <<Type /FWParams D [200 100] P 7 T false>>>>>>", "-"},
      {0, 0, 5, 1, L"", -1, "<<BE <<W 0 F <<Type /FWParams D [200 100] P 5 T true>>>>>>", "-"},
      {2, 0, 7, 1, L"T", -1, "<<BE <<W 2>>>>", "-"},
  };
  for (const Case &c : cases) {
    Managed m("[10 0 R]", screenObjects());
    const int num = m.mgr.AddRenditionObj(42, L"r", c.windowType, c.controller, 200, 100, c.position, c.titleBar,
                                          c.title, c.r, c.r, c.r, nullptr);
    ASSERT_GT(num, 0);
    Object rend = m.fetch(num), v;
    EXPECT_EQ(dumpNF(*rend.dictLookupNF("SP", &v)), c.sp) << c.windowType << " " << c.r;
    EXPECT_EQ(dumpNF(*rend.dictLookupNF("P", &v)), c.p);
    EXPECT_EQ(dumpNF(*rend.dictLookupNF("C", &v)), "42 R");
    EXPECT_EQ(dumpNF(*rend.dictLookupNF("N", &v)), "(r)");
    // The subtitles belong to rendition 41. A new rendition over the same clip must not pick them
    // up.
    EXPECT_TRUE(rend.dictLookupNF("DIDAZ_SUBTITLES", &v)->isNull());
    m.save();
  }
}

TEST(AnnotManagerMedia, UpdateRenditionPrunesEmptyParameters) {
  // The entries added here test what survives: Extra is a key the update does not know, the empty
  // /MH was there before, and /B, /C and /RC are meant to go.
  Managed m("[10 0 R]",
            screenObjects("/SP<</BE<</W 0/B[1 0 0]/F<<D[1 1]/Extra 1>>>>/MH<<>>>>/P<</BE<</C true/RC 3.0>>>>"));
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  LinkRendition *ra = screenAction(m);
  ASSERT_NE(ra, nullptr);
  // This pointer is kept across the updates on purpose. They must change the rendition it points
  // to; a replaced one would leave it with old values.
  Rendition *held = ra->getRendition();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->getShowController(), 1);
  // Floating window kept with its other entries; RC 1 removed, C off: P goes.
  EXPECT_EQ(m.mgr.UpdateRenditionObj(41, 0, nullptr, 0, 0, 300, 200, 4, 1, L"W", -1, 0, 0, 1), 41);
  Object rend = m.fetch(41), v;
  EXPECT_EQ(dumpNF(*rend.dictLookupNF("SP", &v)),
            "<<BE <<W 0 F <<Extra 1 Type /FWParams D [300 200] T true TT [() (W)]>>>> MH <<>>>>");
  EXPECT_TRUE(rend.dictLookupNF("P", &v)->isNull());
  // The rendition players hold shows the change at once.
  EXPECT_EQ(held->getShowController(), 0);
  EXPECT_EQ(held->getWindowWidth(), 300);
  // Window type 3 without colour leaves SP's BE empty: only MH stays; repeat 0 is written.
  EXPECT_EQ(m.mgr.UpdateRenditionObj(41, 0, nullptr, 3, 1, 0, 0, 4, 0, nullptr, -1, -1, -1, 0), 41);
  rend = m.fetch(41);
  // Pruning stops at what the update itself emptied: /BE disappears, but /MH, empty from the
  // start, keeps /SP alive.
  EXPECT_EQ(dumpNF(*rend.dictLookupNF("SP", &v)), "<<MH <<>>>>");
  EXPECT_EQ(dumpNF(*rend.dictLookupNF("P", &v)), "<<BE <<C true RC 0.>>>>");
  EXPECT_EQ(held->getRepeatCount(), 0);
  // A repeat count of -1 removes /RC, unlike 0, which was written as a value above. With the
  // controller off as well, /P is empty again and goes.
  EXPECT_EQ(m.mgr.UpdateRenditionObj(41, 0, nullptr, 3, 0, 0, 0, 4, 0, nullptr, -1, -1, -1, -1), 41);
  EXPECT_TRUE(m.fetch(41).dictLookupNF("P", &v)->isNull());
  EXPECT_EQ(m.mgr.UpdateRenditionObj(999, 0, nullptr, 3, 0, 0, 0, 4, 0, nullptr, -1, -1, -1, -1), 0);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerMedia, ClipsAndSections) {
  Managed m("[10 0 R]", screenObjects());
  // Built on 46, a file specification without embedded data, so the clip just refers to that file.
  const int clip = m.mgr.AddMediaClipDataObj(L"c", "audio/wav", 46);
  ASSERT_GT(clip, 0);
  Object c = m.fetch(clip), v;
  EXPECT_EQ(dumpNF(c), "<<Type /MediaClip S /MCD N (c) CT (audio/wav) P <<TF (TEMPACCESS)>> D 46 R>>");
  // A section names a whole clip and cuts from it: 1.5 and 4.0 seconds become the begin and end
  // offsets. The null name leaves /N out.
  const int section = m.mgr.AddMediaClipSectionObj(clip, 1.5, 4.0, nullptr);
  Object s = m.fetch(section);
  EXPECT_EQ(dumpNF(s), "<<Type /MediaClip S /MCS D " + std::to_string(clip) +
                           " R BE <<B <<Type /MediaOffset S /T T <<Type /Timespan S /S V 1.5.>>>> "
                           "E <<Type /MediaOffset S /T T <<Type /Timespan S /S V 4.>>>>>>>>");
  // The result is 2 here, where both a clip name and a file name are given. They land in different
  // objects: the name in clip 42, the file name in its specification 43.
  EXPECT_EQ(m.mgr.SetMediaClipName(42, L"n", L"b\u4e2d.mp4"), 2);
  // The digit 4 is written as \x34 because "\04" would be read as one octal escape. The length is
  // 1 + 2 + 12 + 1 = 16: the brackets, the mark FE FF and six characters of two bytes.
  EXPECT_EQ(dumpNF(*m.fetch(43).dictLookupNF("UF", &v)), std::string("(\xfe\xff\0b\x4e\x2d\0.\0m\0p\0\x34)", 16));
  // The old /F must go; left in place it would still say a.mp4 next to the new /UF.
  EXPECT_TRUE(m.fetch(43).dictLookupNF("F", &v)->isNull());
  EXPECT_EQ(dumpNF(*m.fetch(42).dictLookupNF("N", &v)), "(n)");
  EXPECT_EQ(m.mgr.SetMediaClipType(42, "video/ogg"), 1);
  EXPECT_EQ(dumpNF(*m.fetch(42).dictLookupNF("CT", &v)), "(video/ogg)");
  // Clips of the wrong type, missing clips, a null type.
  EXPECT_EQ(m.mgr.SetMediaClipName(44, L"n", nullptr), 0);
  EXPECT_EQ(m.mgr.SetMediaClipName(999, L"n", L"f"), 0);
  EXPECT_EQ(m.mgr.SetMediaClipType(42, nullptr), 0);
  EXPECT_EQ(m.mgr.SetMediaClipType(45, "x"), 0);
  m.save();
}

TEST(AnnotManagerMedia, EmbeddedMediaExportsByteForByte) {
  Managed m("[10 0 R 11 0 R]", screenObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  std::string media;
  // The pattern repeats after 251 bytes, a prime, so it does not line up with buffers of 256 or
  // 4096 bytes. A lost, doubled or swapped block therefore shows up in the comparison. Zero bytes
  // occur as well, which catches code that treats the data as a C string.
  for (int k = 0; k < 100000; ++k) media += (char)(k * 7 % 251);
  const int h = m.file->exporter.StreamEncoder_Create(1);
  ASSERT_EQ(m.file->exporter.StreamEncoder_PutData(h, (unsigned char *)media.data(), (int)media.size()),
            (int)media.size());
  // One call builds the whole chain for annotation 11, from the action through rendition and clip
  // to the embedded file, taking the data from the encoder handle.
  ASSERT_EQ(m.mgr.SetRenditionAction(1, L"rend", L"clip", "video/mp4", L"m.mp4", h, 0, 1, nullptr), 1);
  LinkAction *act = m.mgr.GetAction(1, nullptr);
  ASSERT_TRUE(act && act->getKind() == actionRendition);
  auto *ra = static_cast<LinkRendition *>(act);
  // /AN must name the annotation that received the action, object 11 at index 1, and not the
  // Screen at index 0.
  EXPECT_EQ(ra->getScreenAnnot().num, 11);
  EXPECT_EQ(ra->getOperation(), renditionOpPlay);
  ASSERT_NE(ra->getRendition(), nullptr);
  // The call passes no window size, so the 200 checked here and the height of 100 checked after
  // reopening are the manager's own values.
  EXPECT_EQ(ra->getRendition()->getWindowWidth(), 200);
  EXPECT_EQ(ra->getRendition()->getWindowPosition(), 7);
  EXPECT_EQ(ra->getRendition()->getShowController(), 1);
  // The clip number is reached through the stored dictionaries, since SetRenditionAction returns
  // just success.
  Object rend = m.fetch(ra->getRenditionRef().num), clipRef;
  const int clip = memoryNumber(*rend.dictLookupNF("C", &clipRef));
  const std::string out = m.dir.file("media.bin");
  EXPECT_EQ(m.mgr.ExportMediaClip(clip, out.c_str()), (long long)media.size());
  EXPECT_TRUE(zztest::TempDir::read(out) == media);
  // Exported over the same path. The file must now hold 11 bytes, so the 100000 bytes written
  // before have to be cut off.
  EXPECT_EQ(m.mgr.ExportMediaClip(42, out.c_str()), 11);
  EXPECT_EQ(zztest::TempDir::read(out), "MEDIA-BYTES");
  // External files, wrong types, missing objects and unwritable paths.
  EXPECT_EQ(m.mgr.ExportMediaClip(47, out.c_str()), 0);
  EXPECT_EQ(m.mgr.ExportMediaClip(44, out.c_str()), 0);
  EXPECT_EQ(m.mgr.ExportMediaClip(999, out.c_str()), 0);
  // The clip is valid here. The directory does not exist, so the export reports 0 bytes.
  EXPECT_EQ(m.mgr.ExportMediaClip(42, m.dir.file("no/such/dir").c_str()), 0);
  m.mgr.UnlockAnnotsInPage();

  // Saved, reopened: the same rendition, and the media back out.
  const std::string saved = m.save();
  // Used for its temporary directory alone; its own document plays no part in the checks.
  Managed again("[10 0 R]", {{10, square}});
  const std::string path = again.dir.write("saved.pdf", saved);
  wtest::EditedFile reopened(path);
  // A second manager, set up by hand with Init on the reopened file, so nothing held in memory by
  // the first one can answer.
  DiDAZAnnotManager mgr;
  mgr.Init(reopened.doc, &reopened.exporter);
  ASSERT_EQ(mgr.LockAnnotsInPage(1), 2);
  LinkAction *back = mgr.GetAction(1, nullptr);
  ASSERT_TRUE(back && back->getKind() == actionRendition);
  Rendition *r = static_cast<LinkRendition *>(back)->getRendition();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(str(r->getName() ? r->getName()->copy() : nullptr), "rend");
  EXPECT_EQ(r->getWindowHeight(), 100);
  ASSERT_NE(r->getMediaClip(), nullptr);
  const std::string out2 = again.dir.file("media2.bin");
  EXPECT_EQ(mgr.ExportMediaClip(r->getMediaClip()->getClipRef().num, out2.c_str()), (long long)media.size());
  EXPECT_TRUE(zztest::TempDir::read(out2) == media);
  mgr.UnlockAnnotsInPage();
  // Closed explicitly while the reopened document is still alive.
  mgr.Close();
}

TEST(AnnotManagerMedia, SubtitlesWrittenBackAndRemoved) {
  Managed m("[10 0 R 11 0 R]", screenObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 2);
  LinkRendition *ra = screenAction(m);
  ASSERT_TRUE(ra && ra->getRendition());
  Rendition *r = ra->getRendition();
  ASSERT_EQ(r->getNumSubtitles(), 2);
  // Top edge first, as the list keeps them.
  const double pts[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  // The new subtitle runs from 20 to 30, has 4 corner points and names animation 12. Its page 0,
  // null title, colour 0 and duration -1 stand for absent values, so the dictionary expected below
  // has just /Range, /QuadPoints and /Animation.
  r->creaetSubtitleList()->push_back(
      std::make_unique<MediaSubtitleInfo>(20, 30, 1, Ref{0, 0}, nullptr, pts, 4, 12, 0, 0, 0, -1));
  // Editing the list changes memory alone; this call writes it to the file.
  EXPECT_EQ(m.mgr.UpdateRenditionSubtitles(ra), 1);
  // The indirect array is rewritten in place.
  EXPECT_EQ(memoryNumber(entryNF(m, 41, "DIDAZ_SUBTITLES")), 44);
  Object subs = m.fetch(44);
  // The two old subtitles must come through the rewriting with their values intact, although their
  // keys are now in the writer's order.
  EXPECT_EQ(dumpNF(subs), "[<<Range [0 10] Title (hi) Page 3 R Color 255>> "
                          "<<Range [10 20] Animation 11 R AnimationDuration 2>> "
                          "<<Range [20 30] QuadPoints [0. 1. 1. 1. 1. 0. 0. 0.] Animation 12 R>>]");
  // An empty list removes the entry from the rendition instead of leaving an empty array.
  r->creaetSubtitleList()->clear();
  EXPECT_EQ(m.mgr.UpdateRenditionSubtitles(ra), 1);
  EXPECT_TRUE(entryNF(m, 41, "DIDAZ_SUBTITLES").isNull());
  EXPECT_EQ(m.mgr.UpdateRenditionSubtitles(nullptr), 0);
  // Gives annotation 11 an action of another kind, so the two calls below show that the rendition
  // setters check the kind before they use the action as a rendition.
  EXPECT_EQ(m.mgr.SetURIAction(1, L"http://x/", nullptr), 1);
  EXPECT_EQ(m.mgr.UpdateRenditionSubtitles(m.mgr.GetAction(1, nullptr)), 0);
  EXPECT_EQ(m.mgr.SetRenditionAnimationRefNum(m.mgr.GetAction(1, nullptr), 11, 0), 0);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerMedia, AnimationAndLanguageKeys) {
  Managed m("[10 0 R]", screenObjects());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  LinkRendition *ra = screenAction(m);
  ASSERT_TRUE(ra && ra->getRendition());
  Rendition *r = ra->getRendition();
  struct Case {
    int kind;
    const char *key;
    Ref (Rendition::*get)() const;
  };
  // Kinds 0, 1 and 2 have a key of their own; another number, here 7, falls back to the key of
  // kind 0. The member pointer reads the matching value from the parsed rendition.
  const Case cases[] = {{0, "DIDAZ_ANIMATION", &Rendition::getAnimation},
                        {1, "DIDAZ_COMPLETE_ANIMATION", &Rendition::getCompleteAnimation},
                        {2, "DIDAZ_MOUSEOVER_ANIMATION", &Rendition::getMouseOverAnimation},
                        {7, "DIDAZ_ANIMATION", &Rendition::getAnimation}};
  for (const Case &c : cases) {
    // A setter has to change two places: the dictionary of 41 and the rendition in memory. Both
    // are checked after setting 12 and again after 0, which removes the entry.
    EXPECT_EQ(m.mgr.SetRenditionAnimationRefNum(ra, 12, c.kind), 1);
    EXPECT_EQ(memoryNumber(entryNF(m, 41, c.key)), 12) << c.kind;
    EXPECT_EQ((r->*c.get)().num, 12);
    EXPECT_EQ(m.mgr.SetRenditionAnimationRefNum(ra, 0, c.kind), 1);
    EXPECT_TRUE(entryNF(m, 41, c.key).isNull());
    EXPECT_EQ((r->*c.get)().num, 0);
  }
  EXPECT_EQ(m.mgr.SetRenditionLangSubtitleRefNum(ra, "en", 45), 1);
  EXPECT_EQ(dumpNF(entry(m, 41, "DIDAZ_EXT_SUBTITLES")), "<<en 45 R>>");
  ASSERT_NE(r->getLangSubtitleRef("en"), nullptr);
  EXPECT_EQ(r->getLangSubtitleRef("en")->num, 45);
  // The same language again replaces the reference, 45 by 11, instead of adding a second one.
  EXPECT_EQ(m.mgr.SetRenditionLangSubtitleRefNum(ra, "en", 11), 1);
  EXPECT_EQ(r->getLangSubtitleRef("en")->num, 11);
  EXPECT_EQ(m.mgr.SetRenditionLangSubtitleRefNum(ra, "de", 0), 1); // not held: nothing
  EXPECT_EQ(m.mgr.SetRenditionLangSubtitleRefNum(ra, "en", 0), 1);
  EXPECT_EQ(r->getLangSubtitleRef("en"), nullptr);
  // Removing the last language leaves the dictionary in place, empty.
  EXPECT_EQ(dumpNF(entry(m, 41, "DIDAZ_EXT_SUBTITLES")), "<<>>");
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerMedia, DamagedRenditionsGetAnAnswer) {
  struct Case {
    const char *what;
    std::string action, rendition;
  };
  // The rows break the chain from action to file at one link at a time, by a missing object, a
  // wrong type or useless subtitle entries.
  const Case cases[] = {
      {"R names nothing", "<</S/Rendition/OP 0/AN 10 0 R/R 77 0 R>>", "<<>>"},
      {"R of the wrong type", "<</S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>", "[1 2]"},
      {"clip of the wrong type", "<</S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>", "<</S/MR/C 44 0 R>>"},
      {"clip names nothing", "<</S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>", "<</S/MR/C 78 0 R>>"},
      {"file of the wrong type", "<</S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>", "<</S/MR/C 48 0 R>>"},
      {"subtitles not dictionaries", "<</S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>",
       "<</S/MR/C 42 0 R/DIDAZ_SUBTITLES[1 (x) [2] null]>>"},
      {"AN names nothing", "<</S/Rendition/OP 0/AN 79 0 R/R 41 0 R>>", "<</S/MR/C 42 0 R>>"},
  };
  for (const Case &c : cases) {
    std::map<int, std::string> objects = screenObjects();
    objects[40] = c.action;
    objects[41] = c.rendition;
    // A clip whose /D is the subtitle array. It is present in each row, so the export below has to
    // answer 0 whatever else is damaged.
    objects[48] = "<</Type/MediaClip/S/MCD/D 44 0 R>>";
    Managed m("[10 0 R]", objects);
    ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
    LinkAction *act = m.mgr.GetAction(0, nullptr);
    // The results of most calls are left open, as they depend on how far the damaged chain can be
    // followed. What counts is that the calls return and that the document can still be saved. act
    // may be null here.
    m.mgr.UpdateRenditionSubtitles(act);
    m.mgr.SetRenditionAnimationRefNum(act, 11, 2);
    m.mgr.SetRenditionLangSubtitleRefNum(act, "en", 45);
    m.mgr.UpdateRenditionObj(41, 42, L"x", 0, 1, 10, 10, 1, 1, L"t", 1, 1, 1, 2);
    EXPECT_EQ(m.mgr.ExportMediaClip(48, m.dir.file("x").c_str()), 0) << c.what;
    int nums[2];
    m.mgr.GetConnectedAnnots(0, nums, 2, 2);
    m.mgr.SetConnectedAnnots(0, nums, 1, 2);
    m.mgr.UnlockAnnotsInPage();
    m.save();
  }
}

} // namespace

namespace {

//------------------------------------------------------------------------
// Connected annotations
//------------------------------------------------------------------------

AnnotDoc::Options version2() {
  AnnotDoc::Options o;
  // Placed in the catalog, this entry makes the manager start with formatVersion 2, where
  // connections are arrays in the annotation itself.
  o.catalogEntries = "/PieceInfo<</diDAZPlayer<</Private<</lumPDF.Version 2>>>>>>";
  return o;
}

TEST(AnnotManagerConnect, Version2ArraysAndDurations) {
  // The 5 between the two references is a direct number, not an annotation. It tells apart the
  // array's length and the number of references read.
  Managed m("[10 0 R 11 0 R 12 0 R]",
            {{10, "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/M(D:2000)/DIDAZ_CONCURRENT_ANNOTS[11 0 R 5 12 0 R]>>"},
             {11, square},
             {12, square}},
            true, version2());
  ASSERT_EQ(m.mgr.formatVersion, 2);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 3);
  int nums[3] = {-1, -1, -1};
  // Without a buffer the call returns the array's length, 3, including the direct element; with a
  // buffer it returns 2, the references copied.
  EXPECT_EQ(m.mgr.GetConnectedAnnots(0, nullptr, 0, 0), 3);
  // A direct element leaves its slot alone and does not count.
  EXPECT_EQ(m.mgr.GetConnectedAnnots(0, nums, 3, 0), 2);
  EXPECT_EQ(nums[0], 11);
  EXPECT_EQ(nums[1], -1);
  EXPECT_EQ(nums[2], 12);
  EXPECT_EQ(m.mgr.GetConnectedAnnots(0, nums, 3, 7), 2) << "other kinds read kind 0";

  // The list may name the annotation itself, 10, and its order is kept as given.
  int three[3] = {12, 11, 10};
  EXPECT_EQ(m.mgr.SetConnectedAnnots(0, three, 3, 1), 1);
  EXPECT_EQ(dumpNF(entryNF(m, 10, "DIDAZ_NEXT_ANNOTS")), "[12 R 11 R 10 R]");
  Object mod = entry(m, 10, "M");
  EXPECT_NE(text(mod), "D:2000");
  // The same three again: unchanged, /M as it was.
  m.mgr.SetStringValue(0, "M", "D:1999");
  EXPECT_EQ(m.mgr.SetConnectedAnnots(0, three, 3, 1), 0);
  mod = entry(m, 10, "M");
  EXPECT_EQ(text(mod), "D:1999");
  EXPECT_EQ(m.mgr.SetConnectedAnnots(0, nullptr, 0, 0), 1);
  EXPECT_TRUE(entryNF(m, 10, "DIDAZ_CONCURRENT_ANNOTS").isNull());
  EXPECT_EQ(m.mgr.SetConnectedAnnots(0, nullptr, 0, 0), 0);
  EXPECT_EQ(m.mgr.SetConnectedAnnots(1, nullptr, 0, 2), 0) << "nothing stored, nothing given";

  // Kind 1 has no duration and answers -1. Kind 2 answers 1 while nothing is stored.
  EXPECT_EQ(m.mgr.GetConnectedAnnotsDuration(0, 1), -1);
  EXPECT_EQ(m.mgr.GetConnectedAnnotsDuration(0, 2), 1);
  // The setter takes the duration before the kind. Duration 1 for kind 0 is what the reader
  // reports with nothing stored, and it returns 0; so does kind 1, which has no duration. Then 4
  // is stored for kind 2, and -1 removes that entry again.
  EXPECT_EQ(m.mgr.SetConnectedAnnotsDuration(0, 1, 0), 0);
  EXPECT_EQ(m.mgr.SetConnectedAnnotsDuration(0, 5, 1), 0);
  EXPECT_EQ(m.mgr.SetConnectedAnnotsDuration(0, 4, 2), 1);
  EXPECT_EQ(m.mgr.GetConnectedAnnotsDuration(0, 2), 4);
  EXPECT_EQ(m.mgr.SetConnectedAnnotsDuration(0, -1, 2), 1);
  EXPECT_TRUE(entryNF(m, 10, "DIDAZ_MOUSEOVER_ANNOTS_DURATION").isNull());
  EXPECT_EQ(m.mgr.GetConnectedAnnotsDuration(7, 0), -1);
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerConnect, Version1KeysByRole) {
  const std::string dragStamp = "<</Type/Annot/Subtype/Stamp/Rect[0 0 9 9]/DIDAZ_DRAGNDROP.TYPE/Drag>>";
  const std::string dropStamp = "<</Type/Annot/Subtype/Stamp/Rect[0 0 9 9]/DIDAZ_DRAGNDROP.TYPE/Drop>>";
  std::map<int, std::string> objects = screenObjects();
  objects[13] = "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]>>";
  objects[14] = dragStamp;
  objects[15] = dropStamp;
  objects[16] = "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/DIDAZ_DRAGNDROP.TYPE/Drag>>";
  // The indexes used below: 0 is Screen 10, 1 is Link 13, 2 the drag stamp 14, 3 the drop stamp 15
  // and 4 is Link 16, which has a drag role as well.
  Managed m("[10 0 R 13 0 R 14 0 R 15 0 R 16 0 R]", objects);
  ASSERT_EQ(m.mgr.formatVersion, 1);
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 5);
  struct Case {
    int i, num, kind;
    const char *key; // in the annotation; NULL: in rendition 41
  };
  // In this format a connection is a single reference whose key depends on the annotation's role.
  // For the Screen it is kept in the rendition, hence the null key in the last row.
  const Case cases[] = {
      {1, 13, 0, "DIDAZ_LINK.ANIMATION"},
      {1, 13, 1, "DIDAZ_LINK.COMPLETE_ANIMATION"},
      {2, 11, 2, "DIDAZ_DRAGNDROP.MOUSEOVER_ANIMATION"},
      {2, 11, 0, "DIDAZ_DRAGNDROP.PLAY_ANIMATION"},
      {4, 11, 0, "DIDAZ_LINK.ANIMATION"}, // a Link before its drag role
      {0, 12, 2, nullptr},
  };
  for (const Case &c : cases) {
    // Two numbers: only the first is kept.
    int two[2] = {c.num, 99};
    EXPECT_EQ(m.mgr.SetConnectedAnnots(c.i, two, 2, c.kind), 1) << c.i << " " << c.kind;
    // The table's num is the connected annotation; the one that holds the entry is found from its
    // index.
    const int annotNum = m.mgr.GetRefNum(c.i);
    Object stored = c.key ? entryNF(m, annotNum, c.key) : entryNF(m, 41, "DIDAZ_MOUSEOVER_ANIMATION");
    EXPECT_EQ(memoryNumber(stored), c.num) << c.i << " " << c.kind;
    int got[2] = {0, 0};
    EXPECT_EQ(m.mgr.GetConnectedAnnots(c.i, got, 2, c.kind), 1);
    EXPECT_EQ(got[0], c.num);
    int one[1] = {c.num};
    EXPECT_EQ(m.mgr.SetConnectedAnnots(c.i, one, 1, c.kind), 0) << "unchanged";
    // A count of 0 removes the entry, which also clears the way for the next row on the same
    // annotation.
    EXPECT_EQ(m.mgr.SetConnectedAnnots(c.i, nullptr, 0, c.kind), 1);
    EXPECT_EQ(m.mgr.GetConnectedAnnots(c.i, got, 2, c.kind), 0);
  }
  LinkRendition *ra = screenAction(m);
  ASSERT_TRUE(ra && ra->getRendition());
  // The rendition in memory must have followed the removal made in the last row.
  EXPECT_EQ(ra->getRendition()->getMouseOverAnimation().num, 0);

  // Without a role nothing is written, and the setter says so.
  const int held = m.file->writer->GetNumPDObj();
  int one[1] = {11};
  // Index 3 is the drop stamp. The writer's object count before and after shows that the refused
  // call did not leave a changed object behind.
  EXPECT_EQ(m.mgr.SetConnectedAnnots(3, one, 1, 0), 0);
  EXPECT_EQ(m.file->writer->GetNumPDObj(), held);

  // A togglable Screen uses the toggle-layer keys, not its rendition.
  m.mgr.SetTogglable(0, 1);
  EXPECT_EQ(m.mgr.SetConnectedAnnots(0, one, 1, 2), 1);
  EXPECT_EQ(memoryNumber(entryNF(m, 10, "DIDAZ_TOGGLELAYER.MOUSEOVER_ANIMATION")), 11);
  EXPECT_TRUE(entryNF(m, 41, "DIDAZ_MOUSEOVER_ANIMATION").isNull());
  m.mgr.UnlockAnnotsInPage();
  m.save();
}

TEST(AnnotManagerConnect, NothingWrittenWithoutAWritableDictionary) {
  // Opened without a writer but in format 2. The setters refuse, while the duration reader still
  // answers with its default of 1.
  Managed m("[10 0 R]", {{10, square}}, false, version2());
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 1);
  int one[1] = {10};
  EXPECT_EQ(m.mgr.SetConnectedAnnots(0, one, 1, 0), 0);
  EXPECT_EQ(m.mgr.SetConnectedAnnotsDuration(0, 3, 0), 0);
  EXPECT_EQ(m.mgr.GetConnectedAnnotsDuration(0, 0), 1);
}

//------------------------------------------------------------------------
// Format upgrade
//------------------------------------------------------------------------

TEST(AnnotManagerUpgrade, LinksBecomeArrays) {
  // Each annotation covers one case of the upgrade: the Screen keeps its links in rendition 41, 13
  // is a plain Link, 14 has link and toggle-layer keys, 15 is a drag source with unusable values
  // and 16 has a link key but no role that reads it.
  std::map<int, std::string> objects =
      screenObjects("/DIDAZ_ANIMATION 11 0 R/DIDAZ_COMPLETE_ANIMATION 12 0 R/DIDAZ_MOUSEOVER_ANIMATION 12 0 R"
                    "/DIDAZ_MOUSEOVER_ANIMATION_DURATION 5");
  objects[13] = "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/M(D:2000)/DIDAZ_LINK.ANIMATION 11 0 R"
                "/DIDAZ_LINK.MOUSEOVER_ANIMATION 12 0 R>>";
  objects[14] = "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/DIDAZ_LINK.ANIMATION 11 0 R"
                "/DIDAZ_TOGGLELAYER.COMPLETE_ANIMATION 12 0 R>>";
  objects[15] = "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/DIDAZ_DRAGNDROP.TYPE/Drag"
                "/DIDAZ_DRAGNDROP.PLAY_ANIMATION 11 0 R/DIDAZ_DRAGNDROP.COMPLETE_ANIMATION 0 0 R"
                "/DIDAZ_DRAGNDROP.MOUSEOVER_ANIMATION[12 0 R]>>";
  objects[16] = "<</Type/Annot/Subtype/Square/Rect[0 0 9 9]/DIDAZ_LINK.ANIMATION 11 0 R>>";
  Managed m("[10 0 R 13 0 R 14 0 R 15 0 R 16 0 R]", objects);
  // 14 is togglable: its links are the toggle-layer ones.
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 5);
  // The flag needs a locked page, so the page is locked for this alone and unlocked again before
  // the upgrade runs.
  m.mgr.SetTogglable(2, 1);
  m.mgr.UnlockAnnotsInPage();

  EXPECT_EQ(m.mgr.UpgradeLumPDFVersion(3), 0);
  // The result counts the links moved: 3 + 2 + 1 + 1 = 7. Skipped values and the Square without a
  // role do not count.
  EXPECT_EQ(m.mgr.UpgradeLumPDFVersion(2), 7); // Screen 3, Link 2, toggle 1, drag 1
  EXPECT_EQ(m.mgr.formatVersion, 2);
  EXPECT_EQ(m.mgr.UpgradeLumPDFVersion(2), 0);

  // Tells three cases apart: "-" for no entry, "direct" for a value stored in the annotation
  // itself, and otherwise the text of the array the reference names. The upgrade is expected to
  // give its arrays objects of their own, so "direct" matches none of the checks.
  auto arrayOf = [&](int annot, const char *key) {
    Object nf = entryNF(m, annot, key);
    if (memoryNumber(nf) <= 0) return std::string(nf.isNull() ? "-" : "direct");
    Object arr = follow(m, nf);
    return dumpNF(arr);
  };
  // The Link: two arrays, no version 1 keys, a new /M.
  EXPECT_EQ(arrayOf(13, "DIDAZ_CONCURRENT_ANNOTS"), "[11 R]");
  EXPECT_EQ(arrayOf(13, "DIDAZ_MOUSEOVER_ANNOTS"), "[12 R]");
  EXPECT_EQ(arrayOf(13, "DIDAZ_NEXT_ANNOTS"), "-");
  EXPECT_TRUE(entryNF(m, 13, "DIDAZ_LINK.ANIMATION").isNull());
  EXPECT_TRUE(entryNF(m, 13, "DIDAZ_LINK.MOUSEOVER_ANIMATION").isNull());
  Object mod = entry(m, 13, "M");
  EXPECT_NE(text(mod), "D:2000");
  // The togglable Link: the toggle key only; its Link key stays.
  EXPECT_EQ(arrayOf(14, "DIDAZ_NEXT_ANNOTS"), "[12 R]");
  EXPECT_EQ(arrayOf(14, "DIDAZ_CONCURRENT_ANNOTS"), "-");
  EXPECT_EQ(memoryNumber(entryNF(m, 14, "DIDAZ_LINK.ANIMATION")), 11);
  // Drag: object 0 and a direct value are skipped and stay.
  EXPECT_EQ(arrayOf(15, "DIDAZ_CONCURRENT_ANNOTS"), "[11 R]");
  EXPECT_EQ(arrayOf(15, "DIDAZ_NEXT_ANNOTS"), "-");
  EXPECT_FALSE(entryNF(m, 15, "DIDAZ_DRAGNDROP.MOUSEOVER_ANIMATION").isNull());
  // A Square without a role has no links.
  EXPECT_EQ(arrayOf(16, "DIDAZ_CONCURRENT_ANNOTS"), "-");
  // The Screen: all three from its rendition, which keeps its keys; the
  // start and mouse-over durations carry over.
  EXPECT_EQ(arrayOf(10, "DIDAZ_CONCURRENT_ANNOTS"), "[11 R]");
  EXPECT_EQ(arrayOf(10, "DIDAZ_NEXT_ANNOTS"), "[12 R]");
  EXPECT_EQ(arrayOf(10, "DIDAZ_MOUSEOVER_ANNOTS"), "[12 R]");
  EXPECT_EQ(memoryNumber(entryNF(m, 41, "DIDAZ_MOUSEOVER_ANIMATION")), 12);
  // The 3 comes from the start duration in screenObjects, the 5 from the mouse-over duration added
  // to the rendition above.
  EXPECT_EQ(dumpNF(entryNF(m, 10, "DIDAZ_CONCURRENT_ANNOTS_DURATION")), "3");
  EXPECT_EQ(dumpNF(entryNF(m, 10, "DIDAZ_MOUSEOVER_ANNOTS_DURATION")), "5");

  // The version is recorded, read back as 2 and reaches the connections.
  ASSERT_EQ(m.mgr.LockAnnotsInPage(1), 5);
  int nums[2] = {0, 0};
  EXPECT_EQ(m.mgr.GetConnectedAnnots(0, nums, 2, 2), 1);
  EXPECT_EQ(nums[0], 12);
  EXPECT_EQ(m.mgr.GetConnectedAnnotsDuration(0, 2), 5);
  m.mgr.UnlockAnnotsInPage();
  const std::string saved = m.save();
  Managed again("[]", {});
  wtest::EditedFile reopened(again.dir.write("up.pdf", saved));
  DiDAZAnnotManager mgr;
  mgr.Init(reopened.doc, &reopened.exporter);
  // Init alone reads the version; no page has to be locked for it.
  EXPECT_EQ(mgr.formatVersion, 2);
  mgr.Close();
}

TEST(AnnotManagerUpgrade, RecordsTheVersionWithoutLinksAndRefusesOthers) {
  Managed plain("[10 0 R]", {{10, square}});
  // A result of 0 means that no link was moved, not that the upgrade failed. The version in
  // formatVersion tells the two apart.
  EXPECT_EQ(plain.mgr.UpgradeLumPDFVersion(2), 0);
  EXPECT_EQ(plain.mgr.formatVersion, 2);
  Object v;
  EXPECT_TRUE(plain.file->exporter.GetPagePieceInfo(0, "diDAZPlayer", "lumPDF.Version", &v)->isInt());
  EXPECT_EQ(v.getInt(), 2);
  plain.save();

  // A document already in format 2 with an old key left over. The key is not converted, and the
  // writer's count of 0 shows that nothing was written.
  Managed two("[10 0 R]", {{10, "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/DIDAZ_LINK.ANIMATION 10 0 R>>"}}, true,
              version2());
  EXPECT_EQ(two.mgr.UpgradeLumPDFVersion(2), 0);
  EXPECT_EQ(two.file->writer->GetNumPDObj(), 0);

  Managed readOnly("[10 0 R]", {{10, "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/DIDAZ_LINK.ANIMATION 10 0 R>>"}}, false);
  EXPECT_EQ(readOnly.mgr.UpgradeLumPDFVersion(2), 0);
  // Without a writer the version cannot be recorded, so the manager must go on working in format
  // 1.
  EXPECT_EQ(readOnly.mgr.formatVersion, 1);
}

} // namespace
