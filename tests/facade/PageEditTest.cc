// Page boxes and rotation stored through the engine object, and copies of
// its document encrypted with new passwords and permissions.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

// Page 1: 612 x 792 turned by 270; page 2: 400 x 500 with a crop box.
std::string twoPages() {
  return facadetest::documentOf(
      {PageSpec{"", "[0 0 612 792]", "/Rotate 270"}, PageSpec{"", "[0 0 400 500]", "/CropBox [10 10 300 300]"}});
}

struct Box {
  double x1, y1, x2, y2;
};

Box cropOf(PDFDoc *doc, int page) {
  PDFRectangle *b = doc->getCatalog()->getPage(page)->getCropBox();
  return {b->x1, b->y1, b->x2, b->y2};
}

void expectBox(const Box &want, const Box &got) {
  EXPECT_DOUBLE_EQ(want.x1, got.x1);
  EXPECT_DOUBLE_EQ(want.y1, got.y1);
  EXPECT_DOUBLE_EQ(want.x2, got.x2);
  EXPECT_DOUBLE_EQ(want.y2, got.y2);
}

TEST(PageEdit, RotationsAreNormalisedAndStored) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  // The page's own angle again: 1, and nothing is written.
  EXPECT_EQ(1, e->SetPageRotate(1, -90));
  EXPECT_FALSE(e->IsDocModified());
  struct Case {
    int angle, stored;
  } cases[] = {{450, 90}, {135, 90}, {359, 270}, {360, 0}, {89, 0}, {-450, 270}, {-180, 180}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(1, e->SetPageRotate(1, c.angle));
    EXPECT_EQ(c.stored, e->GetPageRotate(1));
  }
  EXPECT_EQ(0, e->SetPageRotate(0, 90));
  EXPECT_EQ(0, e->SetPageRotate(3, 90));
  EXPECT_EQ(0, e->GetPageRotate(3));
  ASSERT_EQ(1, e->SetPageRotate(2, 450));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(180, doc->getCatalog()->getPage(1)->getRotate());
  EXPECT_EQ(90, doc->getCatalog()->getPage(2)->getRotate());
}

TEST(PageEdit, BoxesAreCutAndStored) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  EXPECT_FALSE(e->IsPageCropped(1));
  EXPECT_TRUE(e->IsPageCropped(9)); // the last page
  // A crop box larger than the media box is the media box.
  ASSERT_EQ(1, e->SetPageCropBox(2, -50, -50, 1000, 1000));
  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  ASSERT_EQ(1, e->GetPageCropBox(2, x1, y1, x2, y2));
  expectBox({0, 0, 400, 500}, {x1, y1, x2, y2});
  // Partly outside: cut on the sides that stick out.
  ASSERT_EQ(1, e->SetPageCropBox(2, 50, -20, 450, 200));
  ASSERT_EQ(1, e->GetPageCropBox(2, x1, y1, x2, y2));
  expectBox({50, 0, 400, 200}, {x1, y1, x2, y2});
  // A media box on a page without a crop box of its own writes only it.
  ASSERT_EQ(1, e->SetPageMediaBox(1, 0, 0, 300, 400));
  EXPECT_FALSE(e->IsPageCropped(1));
  ASSERT_EQ(1, e->GetPageMediaBox(1, x1, y1, x2, y2));
  expectBox({0, 0, 300, 400}, {x1, y1, x2, y2});
  // With one, the crop box follows it.
  ASSERT_EQ(1, e->SetPageMediaBox(2, 0, 0, 350, 450));
  ASSERT_EQ(1, e->GetPageCropBox(2, x1, y1, x2, y2));
  expectBox({0, 0, 350, 450}, {x1, y1, x2, y2});
  // Pages outside: the getters leave the out values alone.
  x1 = 7;
  EXPECT_EQ(0, e->GetPageMediaBox(0, x1, y1, x2, y2));
  EXPECT_EQ(0, e->GetPageCropBox(3, x1, y1, x2, y2));
  EXPECT_DOUBLE_EQ(7, x1);

  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
  ASSERT_TRUE(doc->isOk());
  EXPECT_FALSE(doc->getCatalog()->getPage(1)->isCropped());
  expectBox({0, 0, 300, 400}, cropOf(doc.get(), 1));
  expectBox({0, 0, 350, 450}, cropOf(doc.get(), 2));
}

TEST(PageEdit, SettersKeepTheViewCropAndDropDrawings) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  ASSERT_EQ(1, e->SetCrop(2, 0, 0, 100, 100));
  // The stored box becomes what releasing the view crop brings back.
  ASSERT_EQ(1, e->SetPageCropBox(2, 20, 20, 200, 220));
  EXPECT_DOUBLE_EQ(180, e->GetOrignWidth(2));
  ASSERT_EQ(1, e->ReleaseCrop(2));
  EXPECT_DOUBLE_EQ(180, e->GetCorpWidth(2));
  EXPECT_DOUBLE_EQ(200, e->GetCorpHeight(2));

  // A page beyond the count acts on the last page: that page's drawings go.
  facadetest::Picture pic(180, 200, 24);
  ASSERT_EQ(1, e->RenderPage(2, 100, pic.data(), pic.rowBytes, 180, 200, 1, 0, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(e->LookupRenderedPage(2, 100, 0));
  ASSERT_EQ(1, e->SetPageCropBox(9, 0, 0, 150, 150));
  EXPECT_FALSE(e->LookupRenderedPage(2, 100, 0));
  EXPECT_DOUBLE_EQ(150, e->GetCorpWidth(2));
}

std::string showEncryption(const std::string &path, const char *password) {
  std::string out;
  EXPECT_EQ(0, wtest::runQpdf({"--show-encryption", std::string("--password=") + password, path}, &out));
  return out;
}

TEST(PageEdit, EncryptedCopiesOpenWithEachPassword) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  struct Case {
    int revision;
    int print, modify, copy, annots;
    int permissions;
    const char *qpdfRevision;
  } cases[] = {
      {3, 0, 0, 0, 0, -3392, "R = 3"},
      {4, 1, 1, 1, 1, -4, "R = 4"},
      {5, 1, 0, 1, 0, -3392 + 4 + 2048 + 16, "R = 5"},
      {6, 0, 1, 0, 1, -3392 + 8 + 1024 + 32 + 256, "R = 6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.revision);
    std::string out = e.dir().file("enc" + std::to_string(c.revision) + ".pdf");
    ASSERT_EQ(1, e->EncryptByPasswordEx(nullptr, nullptr, out.c_str(), "user", "owner", c.print, c.modify, c.copy,
                                        c.annots, c.revision));
    std::string bytes = zztest::TempDir::read(out);
    EXPECT_FALSE(wtest::openBytes(bytes, "")->isOk());
    std::unique_ptr<PDFDoc> asUser = wtest::openBytes(bytes, "user");
    ASSERT_TRUE(asUser->isOk());
    XRef *xref = asUser->getXRef();
    EXPECT_EQ(c.permissions, xref->getPermFlags());
    EXPECT_EQ(c.print, xref->okToPrint(0));
    EXPECT_EQ(c.modify, xref->okToChange(0));
    EXPECT_EQ(c.copy, xref->okToCopy(0));
    EXPECT_EQ(c.annots, xref->okToAddNotes(0));
    Engine asOwner;
    ASSERT_EQ(1, asOwner.open(bytes, "owner"));
    EXPECT_TRUE(asOwner->IsOwnerPasswordOK());
    EXPECT_EQ(2, asOwner->GetNumPages());
    for (const char *password : {"user", "owner"}) {
      EXPECT_EQ("", wtest::qpdfCheck(bytes, password)) << password;
      if (!wtest::haveQpdf()) continue;
      std::string shown = showEncryption(out, password);
      EXPECT_NE(std::string::npos, shown.find(c.qpdfRevision)) << shown;
      EXPECT_NE(std::string::npos, shown.find("P = " + std::to_string(c.permissions))) << shown;
    }
  }
  // The open document is not changed.
  EXPECT_FALSE(e->IsDocModified());
  EXPECT_FALSE(e->IsEncrypted());
}

TEST(PageEdit, EncryptionWithMissingPasswords) {
  Engine e;
  ASSERT_EQ(1, e.open(twoPages()));
  // Neither password: an unencrypted copy.
  std::string plain = e.dir().file("plain.pdf");
  ASSERT_EQ(1, e->EncryptByPassword(nullptr, plain.c_str(), "", "", 1, 1, 1, 1, 4));
  std::unique_ptr<PDFDoc> doc = wtest::openBytes(zztest::TempDir::read(plain));
  ASSERT_TRUE(doc->isOk());
  EXPECT_FALSE(doc->getXRef()->isEncrypted());
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(plain)));

  // Only an owner password: from revision 5 it is the user password too;
  // before, the copy opens without one.
  struct Case {
    int revision;
    bool opensWithoutPassword;
  } cases[] = {{4, true}, {5, false}, {6, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.revision);
    std::string out = e.dir().file("owner" + std::to_string(c.revision) + ".pdf");
    // From another file than the open one.
    ASSERT_EQ(
        1, e->EncryptByPasswordEx(e.path().c_str(), nullptr, out.c_str(), nullptr, "secret", 1, 1, 1, 1, c.revision));
    std::string bytes = zztest::TempDir::read(out);
    EXPECT_EQ(c.opensWithoutPassword, (bool)wtest::openBytes(bytes, "")->isOk());
    EXPECT_TRUE(wtest::openBytes(bytes, "secret")->isOk());
    EXPECT_EQ("", wtest::qpdfCheck(bytes, "secret"));
  }
  // An encrypted source without its password gives nothing.
  std::string enc = zztest::TempDir::read(e.dir().file("owner5.pdf"));
  std::string src = e.dir().write("src5.pdf", enc);
  std::string out = e.dir().file("never.pdf");
  EXPECT_EQ(0, e->EncryptByPasswordEx(src.c_str(), "wrong", out.c_str(), "a", "b", 1, 1, 1, 1, 4));
  EXPECT_EQ(1, e->EncryptByPasswordEx(src.c_str(), "secret", out.c_str(), "a", "b", 1, 1, 1, 1, 4));
  EXPECT_TRUE(wtest::openBytes(zztest::TempDir::read(out), "a")->isOk());
}

TEST(PageEdit, NothingWithoutADocument) {
  Engine e;
  double v = 3;
  EXPECT_EQ(0, e->SetPageMediaBox(1, 0, 0, 10, 10));
  EXPECT_EQ(0, e->SetPageCropBox(1, 0, 0, 10, 10));
  EXPECT_EQ(0, e->SetPageRotate(1, 90));
  EXPECT_FALSE(e->IsPageCropped(1));
  EXPECT_EQ(0, e->GetPageMediaBox(1, v, v, v, v));
  EXPECT_DOUBLE_EQ(3, v);
  EXPECT_EQ(0, e->EncryptByPasswordEx(nullptr, nullptr, e.dir().file("x.pdf").c_str(), "u", "o", 1, 1, 1, 1, 4));
}

} // namespace
