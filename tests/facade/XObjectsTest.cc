// Pictures, marked-content pieces, form XObjects and scrap pieces placed
// through the engine object, read back, saved and checked by qpdf.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "SurgeryTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::fieldWidgets;
using facadetest::PageSpec;

// The names of a list, which is freed.
std::vector<std::string> namesOf(GList *list) {
  // A null list gives an empty vector here, and so does an empty list. Tests that must tell "no
  // list" from "no entries" therefore compare the raw pointer with nullptr instead of calling
  // this. Each string is owned by its unique_ptr for one turn of the loop, and the list itself
  // goes last.
  std::vector<std::string> out;
  for (int i = 0; list && i < list->getLength(); ++i) {
    std::unique_ptr<GString> s(static_cast<GString *>(list->get(i)));
    out.push_back(s->getCString());
  }
  delete list;
  return out;
}

// A finished 2 x 2 RGB image encoder of the engine's exporter.
int imageEncoder(DiDAZZezevo_lib &e, int sMask = 0) {
  // A row is 2 pixels of 3 bytes, 6 in all: one red pixel and one blue, the same in both rows. If
  // no encoder could be made, the loop is skipped and 0 is returned for the caller's checks to
  // catch. sMask takes the object number of an image made earlier.
  const int h = e.StreamEncoder_CreateImageStream(2, 2, 24, 0, nullptr, nullptr, 0, sMask, 0);
  unsigned char row[6] = {255, 0, 0, 0, 0, 255};
  for (int y = 0; h && y < 2; ++y) e.StreamEncoder_PutData(h, row, 6);
  return h;
}

// The rectangle the first drawing of resName in piece draws into.
std::vector<double> pieceBox(DiDAZZezevo_lib &e, int page, const char *piece, const char *resName) {
  // The maker works on the engine's own exporter, so it also finds pieces that were placed but not
  // saved yet. When the piece isn't found the result is empty rather than four zeros, so a
  // comparison with a rectangle fails and callers that index it must check the size first.
  DiDAZMaker m(e.GetExporter(), 0);
  double b[4] = {0, 0, 0, 0};
  if (!m.GetMarkedContentPieceBBox(page, piece, resName, &b[0], &b[1], &b[2], &b[3], 0)) return {};
  return {b[0], b[1], b[2], b[3]};
}

// Saves into the open file and returns its bytes, which qpdf must accept.
std::string saveChecked(Engine &e) {
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be used in
  // a function that returns a string. After a failed save the old bytes are read and checked.
  EXPECT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  return saved;
}

// The cropped page comes first: page 1 has no content and a crop box of 200 x 300 with its corner
// at (50, 60), page 2 has the coloured content and no crop box. The tests rely on this order,
// placing pieces on page 1 and taking forms from page 2.
std::string twoPages() {
  PageSpec second{facadetest::colouredContent};
  PageSpec cropped{"", "[0 0 612 792]", "/CropBox [50 60 250 360]"};
  return facadetest::documentOf({cropped, second});
}

TEST(EngineXObjects, SameFormTwiceTakesACountedName) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  const int form = e->GetPageAsXForm(2, "Logo");
  ASSERT_GT(form, 0);
  EXPECT_EQ(1, e->AppendXForm(form, 1, 100, 100, 200, 200, "Logo", 0));
  EXPECT_EQ(1, e->AppendXForm(form, 1, 300, 300, 400, 400, "Logo", 0));
  // Resource names are built from the form's object number: for object 12 the first placing is
  // Fm12 and the second Fm12_0. The list is sorted before it is compared, so its own order doesn't
  // matter.
  const std::string fm = "Fm" + std::to_string(form);
  std::vector<std::string> names = namesOf(e->GetMarkedContentsFromPage(1, "Logo", nullptr));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{fm, fm + "_0"}), names);
  // The counted name is a second resource entry for the same object, not a copy of the form.
  // Looking up the tag by object number gives the plain name.
  EXPECT_EQ(form, e->GetXFormRef(1, (fm + "_0").c_str()));
  std::unique_ptr<GString> tag(e->GetXFormResTag(1, form));
  ASSERT_TRUE(tag);
  EXPECT_EQ(fm, tag->getCString());
  double w = 0, h = 0;
  EXPECT_EQ(1, e->XForm_GetSize(form, &w, &h));
  // The form's size is that of the page it was made from, whatever rectangles it was placed into.
  EXPECT_DOUBLE_EQ(612, w);
  EXPECT_DOUBLE_EQ(792, h);
  saveChecked(e);
  // From here on the names and the box come from the saved file, which shows that both entries and
  // both drawings were written.
  ASSERT_TRUE(e->Reload(0, 1));
  EXPECT_EQ(2u, namesOf(e->GetMarkedContentsFromPage(1, "Logo", nullptr)).size());
  // The scale is written to four places: 100 / 792 draws 400.03 high.
  const std::vector<double> box = pieceBox(*e, 1, "Logo", (fm + "_0").c_str());
  ASSERT_EQ(4u, box.size());
  const double expected[4] = {300, 300, 400, 400};
  // The tolerance covers the rounded scale. For the height, 100 / 792 is written as 0.1263, and
  // 792 times that is 100.03. For the width, 100 / 612 becomes 0.1634, which gives 100.001.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], box[i], 0.05);
}

TEST(EngineXObjects, ImageWithoutExtentFillsTheCropBox) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  // The mask must exist before the picture, because the picture's encoder is given the mask's
  // object number when it is created. The same 2 x 2 samples serve for both.
  const int mask = e->AppendAlphaImage(imageEncoder(*e), 0);
  ASSERT_GT(mask, 0);
  // Four zeros stand for "no rectangle given": the picture then fills the page's crop box, from
  // (50, 60) to (250, 360), and not the whole 612 x 792 page.
  ASSERT_EQ(1, e->AppendImage(imageEncoder(*e, mask), 1, 0, 0, 0, 0, "Pic", 0));
  std::vector<std::string> names = namesOf(e->GetMarkedContentsFromPage(1, "Pic", nullptr));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ((std::vector<double>{50, 60, 250, 360}), pieceBox(*e, 1, "Pic", names[0].c_str()));
  const int image = e->GetXFormRef(1, names[0].c_str());
  int w = 0, h = 0, bpp = 0;
  EXPECT_EQ(1, e->Image_GetSize(image, &w, &h, &bpp));
  EXPECT_EQ(2, w);
  EXPECT_EQ(2, h);
  // A number far beyond the objects of this small document: the size query must report failure
  // rather than leave the caller with a size.
  EXPECT_EQ(0, e->Image_GetSize(mask + 100000, &w, &h, &bpp));
  std::unique_ptr<GString> filters(e->Image_GetFilters(image));
  ASSERT_TRUE(filters);
  EXPECT_STREQ("FlateDecode", filters->getCString());
  saveChecked(e);
}

TEST(EngineXObjects, AViewCropIsNotWhatPiecesFillOrFormsFrame) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  // This crop is set through the engine and is not the page's own /CropBox. The checks below
  // expect the same numbers as without it: the picture fills 50 60 250 360 and the form stays 612
  // x 792.
  ASSERT_EQ(1, e->SetCrop(0, 0, 0, 10, 20));
  ASSERT_EQ(1, e->AppendImage(imageEncoder(*e), 1, 0, 0, 0, 0, "Pic", 0));
  std::vector<std::string> names = namesOf(e->GetMarkedContentsFromPage(1, "Pic", nullptr));
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ((std::vector<double>{50, 60, 250, 360}), pieceBox(*e, 1, "Pic", names[0].c_str()));
  const int form = e->GetPageAsXForm(2, "Logo");
  ASSERT_GT(form, 0);
  double w = 0, h = 0;
  EXPECT_EQ(1, e->XForm_GetSize(form, &w, &h));
  EXPECT_DOUBLE_EQ(612, w);
  EXPECT_DOUBLE_EQ(792, h);
  saveChecked(e);
}

TEST(EngineXObjects, PiecesListedAndDeleted) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  // No /XObject resources at all: null, not an empty list.
  EXPECT_EQ(nullptr, e->GetMarkedContentsFromPage(1, "Pic", nullptr));
  ASSERT_EQ(1, e->AppendImage(imageEncoder(*e), 1, 60, 70, 80, 90, "Pic", 0));
  const int form = e->GetPageAsXForm(2, "Other");
  // A second piece under another name, so that deleting "Pic" can be shown to leave its neighbour
  // alone.
  ASSERT_EQ(1, e->AppendXForm(form, 1, 100, 100, 200, 200, "Other", 0));
  EXPECT_EQ(1u, namesOf(e->GetMarkedContentsFromPage(1, "Pic", nullptr)).size());
  // The third argument narrows the search. With null the piece was found just above; with a name
  // it wasn't stored under, the result is null.
  EXPECT_EQ(nullptr, e->GetMarkedContentsFromPage(1, "Pic", "AnotherApp"));
  // An unknown resource name deletes nothing and gives 0. The next call passes no resource name
  // and so takes the piece by its piece name alone.
  EXPECT_EQ(0, e->DeleteMarkedContentFromPage(1, "Pic", nullptr, "NoSuchName"));
  EXPECT_EQ(1, e->DeleteMarkedContentFromPage(1, "Pic", nullptr, nullptr));
  // The page still has the "Other" form among its resources, yet the answer is null again: a
  // search without a match gives no list either.
  EXPECT_EQ(nullptr, e->GetMarkedContentsFromPage(1, "Pic", nullptr));
  EXPECT_EQ(1u, namesOf(e->GetMarkedContentsFromPage(1, "Other", nullptr)).size());
  saveChecked(e);
  ASSERT_TRUE(e->Reload(0, 1));
  EXPECT_EQ(nullptr, e->GetMarkedContentsFromPage(1, "Pic", nullptr));
  const std::vector<std::string> other = namesOf(e->GetMarkedContentsFromPage(1, "Other", nullptr));
  ASSERT_EQ(1u, other.size());
  DiDAZMaker m(e->GetExporter(), 0);
  // The resource list alone wouldn't show that the drawing survived, so the piece is also looked
  // for in the reopened page's marked content.
  EXPECT_EQ(1, m.GetMarkedContentPiece(1, "Other", other[0].c_str(), nullptr, -1));
}

TEST(EngineXObjects, PlacingDropsTheCachedPage) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  facadetest::Picture pic(100, 100, 24);
  ASSERT_EQ(1, e->RenderPage(2, 10, pic.data(), pic.rowBytes, pic.width, pic.height, 1, 0, nullptr, nullptr, 0, 0));
  // Makes sure the rendered page is in the cache to begin with. Without this the last check would
  // pass even if placing a picture dropped nothing.
  ASSERT_TRUE(e->LookupRenderedPage(2, 10, 0));
  ASSERT_EQ(1, e->AppendImage(imageEncoder(*e), 2, 10, 10, 50, 50, "Pic", 0));
  // Same page and same key as before the picture was placed. A cached page that stayed would show
  // the page without its new picture.
  EXPECT_FALSE(e->LookupRenderedPage(2, 10, 0));
}

TEST(EngineXObjects, KeepOpenImportsGiveOneForm) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  const std::string src = e.dir().write("src.pdf", facadetest::documentOf({PageSpec{facadetest::colouredContent}}));
  struct Case {
    int keepOpen;
    bool same;
  };
  // Each case imports the same page twice. With keepOpen set, both calls give one object number;
  // without it, each call makes a form of its own. The second case runs on the same engine and
  // file as the first and must still give two forms.
  for (const Case &c : {Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.keepOpen);
    const int first = e->ImportPDFPageAsXForm(src.c_str(), 1, c.keepOpen, "Imp");
    const int second = e->ImportPDFPageAsXForm(src.c_str(), 1, c.keepOpen, "Imp");
    ASSERT_GT(first, 0);
    EXPECT_EQ(c.same, first == second);
  }
  // A file that can't be read as a PDF gives 0, the same value the other calls use for failure.
  EXPECT_EQ(0, e->ImportPDFPageAsXForm(e.dir().write("bad.pdf", "not a PDF").c_str(), 1, 0, nullptr));
}

TEST(EngineXObjects, PieceDataWrittenAndRead) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  const int form = e->GetPageAsXForm(2, nullptr);
  GString value("page two");
  // Success is reported as the form's own object number, not as 1.
  EXPECT_EQ(form, e->SetXFormPieceInfo(form, "MyApp", "Note", "Text", &value));
  std::unique_ptr<GString> got(e->GetXFormPieceInfo(form, "MyApp", "Note", "Text"));
  ASSERT_TRUE(got);
  EXPECT_STREQ("page two", got->getCString());
  EXPECT_EQ(nullptr, e->GetXFormPieceInfo(form, "MyApp", "OtherPiece", "Text"));
  // A null value removes the entry, so the read that follows gives null, just as for a piece that
  // was never written.
  EXPECT_EQ(form, e->SetXFormPieceInfo(form, "MyApp", "Note", "Text", nullptr));
  EXPECT_EQ(nullptr, e->GetXFormPieceInfo(form, "MyApp", "Note", "Text"));
  // The wrapper is a new form around the first one and adds the opacity and blend mode. What gets
  // placed on the page is the wrapper's number, not the inner form's.
  const int wrapper = e->CreateWrapperXForm(form, 0.5, "Multiply", nullptr, "Faded", 0);
  ASSERT_GT(wrapper, 0);
  ASSERT_EQ(1, e->AppendXFormRotated(wrapper, 1, 100, 100, 300, 200, 90, 1, "Faded", 0));
  EXPECT_EQ(1u, namesOf(e->GetMarkedContentsFromPage(1, "Faded", nullptr)).size());
  const std::string saved = saveChecked(e);
  // This searches the raw bytes of the file, so it holds only while the blend mode's name is
  // written outside compressed data.
  EXPECT_NE(std::string::npos, saved.find("/Multiply"));
}

TEST(EngineXObjects, NothingWithoutADocument) {
  // The engine is created but open() is never called. Each call has to answer with 0 or null
  // instead of reaching for a document.
  Engine e;
  double w, h;
  EXPECT_EQ(0, e->GetPageAsXForm(1, nullptr));
  EXPECT_EQ(0, e->XForm_GetSize(5, &w, &h));
  EXPECT_EQ(0, e->GetXFormRef(1, "Fm5"));
  EXPECT_EQ(nullptr, e->GetMarkedContentsFromPage(1, "Pic", nullptr));
  EXPECT_EQ(0, e->AppendXForm(5, 1, 0, 0, 10, 10, "Pic", 0));
  EXPECT_EQ(0, e->Scrap_ImportPDFPage("/nonexistent.pdf", 1, 1, 0, 0, 10, 10, nullptr));
  EXPECT_EQ(nullptr, e->Scrap_GetTagsFromPage(1));
  EXPECT_EQ(0, e->Scrap_Delete(1, "Fm5"));
  EXPECT_EQ(0, e->Scrap_SetBBox(1, "Fm5", 0, 0, 1, 1));
}

//------------------------------------------------------------------------
// Image objects from encoder handles
//------------------------------------------------------------------------

// An encoder of a grey image of width x height whose samples all are value.
int greyEncoder(DiDAZZezevo_lib &e, int width, int height, unsigned char value) {
  // One byte per sample, so a row is exactly width bytes with no padding, and the decoded image is
  // width x height bytes long. Tests compare against that length.
  const int h = e.StreamEncoder_CreateImageStream(width, height, 8, 0, nullptr, nullptr, 0, 0, 0);
  std::vector<unsigned char> row((size_t)width, value);
  for (int y = 0; h && y < height; ++y) e.StreamEncoder_PutData(h, row.data(), width);
  return h;
}

TEST(EngineImages, HandlesAreConsumedWhateverTheResult) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  struct Case {
    const char *what;
    int page;
    int placed;
  };
  // The document has two pages, so page 9 makes the placing fail after a valid handle was passed
  // in.
  for (const Case &c : {Case{"on the page", 1, 1}, Case{"no such page", 9, 0}}) {
    SCOPED_TRACE(c.what);
    const int handle = greyEncoder(*e, 3, 2, 0x80);
    ASSERT_GE(handle, 1000);
    EXPECT_EQ(c.placed, e->AppendImage(handle, c.page, 10, 10, 40, 30, "Pic", 0));
    // A result of 0 means the handle is already gone. The placing takes it over even when it
    // fails, so a caller must neither delete it nor use it again.
    EXPECT_EQ(0, e->StreamEncoder_Delete(handle));
  }
  const int handle = greyEncoder(*e, 3, 2, 0x80);
  const int image = e->CreateImageObj(handle, nullptr);
  ASSERT_GT(image, 0);
  // The first call used the handle up, so a second image can't be made from it.
  EXPECT_EQ(0, e->CreateImageObj(handle, nullptr));
  // A stream handle is no encoder: refused, and left to its owner.
  const int stream = e->Image_GetStream(image, 1);
  ASSERT_GE(stream, 1000);
  EXPECT_EQ(0, e->CreateImageObj(stream, nullptr));
  EXPECT_EQ(0, e->AppendImage(stream, 1, 10, 10, 40, 30, "Pic", 0));
  // The decoded stream holds 3 x 2 samples of one byte, 6 in all. Reading its length after both
  // refusals shows that the handle still works and is still this test's to delete.
  EXPECT_EQ(6u, e->Stream_GetLength(stream));
  EXPECT_EQ(1, e->Stream_Delete(stream));
}

TEST(EngineImages, DataReadAsStoredOrDecodedAndReplaced) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  const int image = e->CreateImageObj(greyEncoder(*e, 4, 4, 0x33), "Pic");
  ASSERT_GT(image, 0);
  // Opens a new stream on each call, reads it in chunks until no more bytes come, and deletes the
  // handle before returning. It uses the image's number, so after the image is replaced the same
  // lambda reads the new data.
  auto read = [&](int decoded) {
    const int h = e->Image_GetStream(image, decoded);
    std::string bytes;
    unsigned char buf[64];
    for (int n; (n = e->Stream_GetData(h, buf, sizeof buf)) > 0;) bytes.append((const char *)buf, n);
    e->Stream_Delete(h);
    return bytes;
  };
  EXPECT_EQ(std::string(16, '\x33'), read(1));
  // As stored: the Flate data, which is not the samples.
  const std::string stored = read(0);
  EXPECT_FALSE(stored.empty());
  EXPECT_NE(std::string(16, '\x33'), stored);
  // The object keeps its number and only its contents change, so places that refer to it stay
  // valid. The size becomes 2 x 3 and the decoded data 6 bytes, down from 16.
  EXPECT_EQ(image, e->TouchImageObj(image, greyEncoder(*e, 2, 3, 0x44), "Pic"));
  int w = 0, h = 0, bpp = 0;
  ASSERT_EQ(1, e->Image_GetSize(image, &w, &h, &bpp));
  EXPECT_EQ(2, w);
  EXPECT_EQ(3, h);
  EXPECT_EQ(std::string(6, '\x44'), read(1));
  // Once removed, the number no longer names an image and the size query fails. The document must
  // still save as a valid file.
  EXPECT_EQ(1, e->RemoveXObj(image));
  EXPECT_EQ(0, e->Image_GetSize(image, &w, &h, &bpp));
  saveChecked(e);
}

TEST(EngineImages, PaletteReadBack) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  unsigned char palette[6] = {255, 0, 0, 0, 0, 255};
  // The palette has 2 entries of 3 bytes each, red and blue. The count passed is of entries, not
  // bytes, and the samples are indexes into it.
  const int handle = e->StreamEncoder_CreateImageStream(2, 1, 8, 0, nullptr, palette, 2, 0, 0);
  unsigned char row[2] = {0, 1};
  ASSERT_EQ(2, e->StreamEncoder_PutData(handle, row, 2));
  const int image = e->CreateImageObj(handle, nullptr);
  ASSERT_GT(image, 0);
  unsigned char got[6] = {};
  EXPECT_EQ(2, e->Image_GetPalette(image, got, 2));
  EXPECT_EQ(0, std::memcmp(palette, got, 6));
  // With no buffer the call still gives the number of entries, so a caller can size its buffer
  // first: 2 entries need 6 bytes.
  EXPECT_EQ(2, e->Image_GetPalette(image, nullptr, 0));
}

//------------------------------------------------------------------------
// Scraps
//------------------------------------------------------------------------

// The rectangles of the page's annotations of that subtype.
std::vector<std::vector<double>> rectsOf(DiDAZZezevo_lib &e, int page, const char *type) {
  // Indexes are valid only between the lock and the unlock, so the rectangles are copied out and
  // the loop has no early return that would skip the unlock. Annotations without a type or a
  // readable rectangle are left out.
  DiDAZAnnotManager *am = e.GetAnnotManager();
  std::vector<std::vector<double>> out;
  const int n = am->LockAnnotsInPage(page);
  for (int i = 0; i < n; ++i) {
    const char *t = am->GetType(i);
    double b[4];
    if (t && !std::strcmp(t, type) && am->GetRect(i, &b[0], &b[1], &b[2], &b[3], 0)) {
      out.push_back({b[0], b[1], b[2], b[3]});
    }
  }
  am->UnlockAnnotsInPage();
  return out;
}

// The source file is written into the engine's own directory, so the engine has to be open first
// and the path is good for as long as the fixture lives. The constructor uses EXPECT because fatal
// assertions can't be used in constructors.
struct ScrapFixture {
  Engine e;
  std::string source;
  ScrapFixture() {
    EXPECT_EQ(1, e.open(twoPages()));
    source = e.dir().write("scrap.pdf", stest::squareAndFieldPage());
  }
};

TEST(EngineScrap, ListedOnlyWithAnIdentifier) {
  ScrapFixture f;
  Engine &e = f.e;
  GString id("S1");
  // The two imports differ in the identifier, not just in their place: the first is given "S1",
  // the second null. Both are 200 x 300, the size of the source page.
  const int marked = e->Scrap_ImportPDFPage(f.source.c_str(), 1, 2, 100, 100, 300, 400, &id);
  const int plain = e->Scrap_ImportPDFPage(f.source.c_str(), 1, 2, 300, 100, 500, 400, nullptr);
  ASSERT_GT(marked, 0);
  ASSERT_GT(plain, 0);
  std::unique_ptr<GString> markedTag(e->GetXFormResTag(2, marked));
  std::unique_ptr<GString> plainTag(e->GetXFormResTag(2, plain));
  ASSERT_TRUE(markedTag && plainTag);
  EXPECT_EQ((std::vector<std::string>{markedTag->getCString()}), namesOf(e->Scrap_GetTagsFromPage(2)));
  EXPECT_STREQ("S1", id.getCString());
  double b[4];
  // Having no identifier keeps the second scrap out of the list, but its resource tag still finds
  // it and its rectangle.
  ASSERT_NE(0, e->Scrap_GetBBox(2, plainTag->getCString(), &b[0], &b[1], &b[2], &b[3]));
  EXPECT_EQ((std::vector<double>{300, 100, 500, 400}), (std::vector<double>{b[0], b[1], b[2], b[3]}));
  // Both brought their square along, the source page mapped 1:1.
  EXPECT_EQ((std::vector<std::vector<double>>{{120, 130, 160, 190}, {320, 130, 360, 190}}), rectsOf(*e, 2, "Square"));
  EXPECT_EQ(nullptr, e->Scrap_GetTagsFromPage(1));
  saveChecked(e);
}

TEST(EngineScrap, MovedWithItsAnnotations) {
  ScrapFixture f;
  Engine &e = f.e;
  GString id("S1");
  const int form = e->Scrap_ImportPDFPage(f.source.c_str(), 1, 2, 100, 100, 300, 400, &id);
  ASSERT_GT(form, 0);
  std::unique_ptr<GString> tag(e->GetXFormResTag(2, form));
  ASSERT_TRUE(tag);
  // The source square is at 20 30 60 90, and the import moves it by the scrap's corner: 20 + 100 =
  // 120 and 30 + 100 = 130.
  EXPECT_EQ((std::vector<std::vector<double>>{{120, 130, 160, 190}}), rectsOf(*e, 2, "Square"));
  // Half the size at (200, 200): the square scales about the new corner.
  ASSERT_NE(0, e->Scrap_SetBBox(2, tag->getCString(), 200, 200, 300, 350));
  EXPECT_EQ((std::vector<double>{200, 200, 300, 350}), pieceBox(*e, 2, "DIDAZ_SCRAP", tag->getCString()));
  // Each source coordinate is halved and added to the new corner: 200 + 20 / 2 = 210, 200 + 30 / 2
  // = 215, 200 + 60 / 2 = 230, 200 + 90 / 2 = 245.
  EXPECT_EQ((std::vector<std::vector<double>>{{210, 215, 230, 245}}), rectsOf(*e, 2, "Square"));
  // The field's widget follows the same rule: 100 200 180 220 on the source page becomes 250 300
  // 290 310.
  EXPECT_EQ((std::vector<std::vector<double>>{{250, 300, 290, 310}}), rectsOf(*e, 2, "Widget"));
  // A tag naming nothing moves nothing.
  EXPECT_EQ(0, e->Scrap_SetBBox(2, "NoSuchTag", 0, 0, 50, 50));
  EXPECT_EQ((std::vector<std::vector<double>>{{210, 215, 230, 245}}), rectsOf(*e, 2, "Square"));
  saveChecked(e);
}

TEST(EngineScrap, DeletedWithItsWidgets) {
  ScrapFixture f;
  Engine &e = f.e;
  // Counted before the import, so the later checks measure what the scrap adds and what its
  // deletion takes away again.
  const int fieldsBefore = e->GetFormManager()->Field_GetNumFields();
  GString id("S1");
  const int form = e->Scrap_ImportPDFPage(f.source.c_str(), 1, 2, 100, 100, 300, 400, &id);
  ASSERT_GT(form, 0);
  EXPECT_EQ(fieldsBefore + 1, e->GetFormManager()->Field_GetNumFields());
  EXPECT_EQ(1u, rectsOf(*e, 2, "Widget").size());
  std::unique_ptr<GString> tag(e->GetXFormResTag(2, form));
  ASSERT_TRUE(tag);
  EXPECT_EQ(0, e->Scrap_Delete(2, "NoSuchTag"));
  EXPECT_NE(0, e->Scrap_Delete(2, tag->getCString()));
  EXPECT_EQ(fieldsBefore, e->GetFormManager()->Field_GetNumFields());
  EXPECT_TRUE(rectsOf(*e, 2, "Widget").empty());
  EXPECT_TRUE(rectsOf(*e, 2, "Square").empty());
  EXPECT_EQ(nullptr, e->Scrap_GetTagsFromPage(2));
  // The deletion removes the form's resource entry as well as the drawing, so the tag no longer
  // leads to an object.
  EXPECT_EQ(0, e->GetXFormRef(2, tag->getCString()));
  saveChecked(e);
  // Reopened, the form holds no field that points at the gone widget.
  ASSERT_TRUE(e->Reload(0, 1));
  EXPECT_EQ(fieldsBefore, e->GetFormManager()->Field_GetNumFields());
  DiDAZMaker m(e->GetExporter(), 0);
  EXPECT_EQ(0, m.GetMarkedContentPiece(2, "DIDAZ_SCRAP", tag->getCString(), nullptr, -1));
}

TEST(EngineScrap, WidgetsWithoutAFieldLeaveToo) {
  ScrapFixture f;
  Engine &e = f.e;
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Annots [21 0 R] >>";
  // The widget has neither /FT nor /Parent and the source has no /AcroForm, so no field leads to
  // it. Deletion must find it through the page's annotations.
  objects[21] = "<< /Type /Annot /Subtype /Widget /Rect [100 200 180 220] /F 4 /P 3 0 R >>";
  const std::string source = e.dir().write("orphan.pdf", zztest::PdfBuilder::documentWith(1, "", objects));
  GString id("S2");
  const int form = e->Scrap_ImportPDFPage(source.c_str(), 1, 2, 0, 0, 200, 300, &id);
  ASSERT_GT(form, 0);
  // The widget has to arrive first; otherwise finding none after the deletion would prove nothing.
  ASSERT_EQ(1u, rectsOf(*e, 2, "Widget").size());
  std::unique_ptr<GString> tag(e->GetXFormResTag(2, form));
  ASSERT_TRUE(tag);
  EXPECT_NE(0, e->Scrap_Delete(2, tag->getCString()));
  EXPECT_TRUE(rectsOf(*e, 2, "Widget").empty());
  saveChecked(e);
}

// The object numbers of the page's annotations, in list order.
std::vector<int> annotNums(DiDAZZezevo_lib &e, int page) {
  // Object numbers identify annotations regardless of their type or place, so a list taken before
  // a change can be compared with one taken after it.
  DiDAZAnnotManager *am = e.GetAnnotManager();
  std::vector<int> out;
  const int n = am->LockAnnotsInPage(page);
  for (int i = 0; i < n; ++i) out.push_back(am->GetRefNum(i));
  am->UnlockAnnotsInPage();
  return out;
}

// Deleting a scrap takes its widgets out of every field that holds them,
// also widgets that go only as the pop-up or reply of another annotation.
// The scrap's annotations are made in the document, marked as an import
// marks them; page 2 holds the scrap, page 1 what stays.
TEST(EngineScrap, DeletedWidgetsLeaveEveryField) {
  const std::string mark = " /DIDAZ_SCRAP_ID (S1) /F 4 /P 4 0 R";
  // Left open on purpose: each case appends its own keys and the closing brackets.
  const std::string widget = "<< /Type /Annot /Subtype /Widget /Rect [100 200 180 220]";
  // The three strings are the insides of the two /Annots arrays and of /Fields. The before and
  // after lists hold one inner list per field, with the object numbers of its widgets: {{21, 22}}
  // is one field with two widgets, {{22}} the same field after losing one, and {} no field at all.
  struct Case {
    const char *name;
    std::string page1Annots, page2Annots, fields;
    std::map<int, std::string> objects;
    std::vector<std::vector<int>> before, after;
  };
  const std::vector<Case> cases = {
      {"widget of a field", "", "21 0 R", "21 0 R", {{21, widget + " /FT /Tx /T (a)" + mark + " >>"}}, {{21}}, {}},
      {"widget without a field",
       "22 0 R",
       "21 0 R",
       "22 0 R",
       {{21, widget + mark + " >>"}, {22, widget + " /FT /Tx /T (b) /F 4 /P 3 0 R >>"}},
       {{22}},
       {{22}}},
      {"field with a widget elsewhere",
       "22 0 R",
       "21 0 R",
       "40 0 R",
       {{40, "<< /FT /Tx /T (c) /Kids [21 0 R 22 0 R] >>"},
        {21, widget + " /Parent 40 0 R" + mark + " >>"},
        {22, widget + " /Parent 40 0 R /F 4 /P 3 0 R >>"}},
       {{21, 22}},
       {{22}}},
      {"two widgets of one field",
       "",
       "21 0 R 22 0 R",
       "40 0 R",
       {{40, "<< /FT /Tx /T (d) /Kids [21 0 R 22 0 R] >>"},
        {21, widget + " /Parent 40 0 R" + mark + " >>"},
        {22, widget + " /Parent 40 0 R" + mark + " >>"}},
       {{21, 22}},
       {}},
      // The square goes first and takes its reply along: a widget its field
      // still held, read by the widget's own removal next.
      {"widget replying to a marked square",
       "",
       "20 0 R 21 0 R",
       "21 0 R",
       {{20, "<< /Type /Annot /Subtype /Square /Rect [20 30 60 90]" + mark + " >>"},
        {21, widget + " /FT /Tx /T (e) /IRT 20 0 R" + mark + " >>"}},
       {{21}},
       {}},
      {"widget replying to a widget without a field",
       "",
       "20 0 R 21 0 R",
       "21 0 R",
       {{20, widget + mark + " >>"}, {21, widget + " /FT /Tx /T (f) /IRT 20 0 R" + mark + " >>"}},
       {{21}},
       {}},
      // Not marked itself: it goes as the note's pop-up.
      {"widget that is a note's pop-up",
       "",
       "20 0 R 21 0 R",
       "21 0 R",
       {{20, "<< /Type /Annot /Subtype /Text /Rect [20 30 60 90] /Popup 21 0 R" + mark + " >>"},
        {21, widget + " /FT /Tx /T (g) /F 4 /P 4 0 R >>"}},
       {{21}},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since the case is const and the pages and the form dictionary are added to it. They
    // take numbers 3, 4 and 30, so the cases keep to 20 to 22 and 40.
    std::map<int, std::string> objects = c.objects;
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + c.page1Annots + "] >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + c.page2Annots + "] >>";
    objects[30] = "<< /Fields [" + c.fields + "] >>";
    Engine e;
    ASSERT_EQ(1, e.open(zztest::PdfBuilder::documentWith(2, "/AcroForm 30 0 R", objects)));
    // A page without annotations: the import makes a real scrap with the identifier "S1" and
    // brings none of its own, so the marked annotations already in the document are the ones the
    // deletion has to handle.
    const std::string blank = e.dir().write("blank.pdf", zztest::PdfBuilder::documentWith(1, "", {}));
    GString id("S1");
    const int form = e->Scrap_ImportPDFPage(blank.c_str(), 1, 2, 100, 100, 300, 400, &id);
    ASSERT_GT(form, 0);
    std::unique_ptr<GString> tag(e->GetXFormResTag(2, form));
    ASSERT_TRUE(tag);
    // Confirms that the hand-written objects are read as the intended fields before anything is
    // deleted.
    ASSERT_EQ(c.before, fieldWidgets(*e));
    const std::vector<int> page1 = annotNums(*e, 1);
    EXPECT_NE(0, e->Scrap_Delete(2, tag->getCString()));
    EXPECT_EQ(c.after, fieldWidgets(*e));
    EXPECT_TRUE(annotNums(*e, 2).empty());
    // Page 1 must keep the same annotations in the same order, including a widget that shares its
    // field with a deleted one.
    EXPECT_EQ(page1, annotNums(*e, 1));
    saveChecked(e);
    // The file's field tree says the same.
    ASSERT_TRUE(e->Reload(0, 1));
    EXPECT_EQ(c.after, fieldWidgets(*e));
  }
}

// The crash the facade fuzzer found, through an import: the source page's
// square comes first and its reply is the widget of a field.
TEST(EngineScrap, ImportedReplyWidgetLeavesItsField) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  std::map<int, std::string> objects;
  // The order matters: the square is listed before the widget that replies to it through /IRT, so
  // removing the square can take the widget along before the widget's own turn comes.
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Annots [20 0 R 21 0 R] >>";
  objects[20] = "<< /Type /Annot /Subtype /Square /Rect [20 30 60 90] /F 4 /P 3 0 R >>";
  objects[21] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (reply) /Rect [100 200 180 220] /F 4 /P 3 0 R "
                "/IRT 20 0 R >>";
  objects[30] = "<< /Fields [21 0 R] >>";
  const std::string source =
      e.dir().write("reply.pdf", zztest::PdfBuilder::documentWith(1, "/AcroForm 30 0 R", objects));
  const int fieldsBefore = e->GetFormManager()->Field_GetNumFields();
  GString id("S3");
  const int form = e->Scrap_ImportPDFPage(source.c_str(), 1, 2, 0, 0, 200, 300, &id);
  ASSERT_GT(form, 0);
  ASSERT_EQ(fieldsBefore + 1, e->GetFormManager()->Field_GetNumFields());
  std::unique_ptr<GString> tag(e->GetXFormResTag(2, form));
  ASSERT_TRUE(tag);
  EXPECT_NE(0, e->Scrap_Delete(2, tag->getCString()));
  // fieldWidgets gives one entry per field, so its size is compared with the field count taken
  // before the import.
  EXPECT_EQ(fieldsBefore, (int)fieldWidgets(*e).size());
  EXPECT_TRUE(annotNums(*e, 2).empty());
  saveChecked(e);
  ASSERT_TRUE(e->Reload(0, 1));
  EXPECT_EQ(fieldsBefore, e->GetFormManager()->Field_GetNumFields());
}

} // namespace
