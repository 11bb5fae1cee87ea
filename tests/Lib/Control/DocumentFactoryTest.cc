// The document factory: content types by name, model classes by type (the
// order of the tests matters where a type would pass two), and models for
// an XFDF file or XFDF bytes that name their PDF.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMHTMLDocument.h"
#include "Lib/Model/Document/LMImagesDocument.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "PlatformFixture.h"
#include "platform/base/FileManager.h"
#include "platform/base/Paths.h"

namespace {

// No file is created for these rows, so each type has to come from the path text alone. Case is
// ignored, as "Scan.TIFF" and "comic.CBZ" show, and a name with an unlisted extension or with none
// falls back to "application/pdf".
TEST(DocumentFactory, ContentsTypeByName) {
  const struct {
    const char *path;
    const char *type;
  } rows[] = {
      {"/scans/Scan.TIFF", "application/image"},
      {"a.tif", "application/image"},
      {"photo.JPG", "application/image"},
      {"book.cbt", "application/7z"},
      {"x.tar", "application/7z"},
      {"comic.CBZ", "application/zip"},
      {"b.cbr", "application/rar"},
      {"notes.zezevo", "application/pdf"},
      {"/docs/README", "application/pdf"},
      {"letter.doc", "application/pdf"},
      {"a.png", "image/png"},
      {"a.apng", "image/png"},
      {"anim.gif", "image/gif"},
      {"data.json", "application/json"},
      {"page.html", "text/html"},
      {"clip.mp4", "video/mpeg"},
      {"song.mp3", "audio/mpeg"},
      {"marks.xfdf", "application/vnd.adobe.xfdf"},
      // The extension is the last component's, not a folder's.
      {"/a.zip/readme", "application/pdf"},
      {"", "application/pdf"},
  };
  // The path is streamed so that a failing row names itself, and EXPECT rather than ASSERT lets
  // the remaining rows run.
  for (const auto &r : rows) EXPECT_EQ(LMDocumentFactory::contentsType(r.path), r.type) << r.path;
}

TEST(DocumentFactory, ModelByContentsType) {
  using Is = std::function<bool(const std::shared_ptr<LMDocument> &)>;
  // The argument is a typed null pointer used only for its static type and is not dereferenced:
  // (LMGIFDocument *)nullptr makes T the class LMGIFDocument. This lets one lambda build a check
  // for each class in the table.
  auto kind = [](auto *tag) -> Is {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The cast also succeeds for classes derived from T, so a row asks for "is a T" and not for
    // the exact class. A null document gives false.
    return [](const std::shared_ptr<LMDocument> &d) { return std::dynamic_pointer_cast<T>(d) != nullptr; };
  };
  // A type string can hold words that fit two classes, so such rows fix which test wins.
  // "APPLICATION/PDF" shows that types, like file names, match in any case.
  const struct {
    const char *type;
    Is is;
  } rows[] = {
      {"image/png", kind((LMGIFDocument *)nullptr)},
      {"image/gif", kind((LMGIFDocument *)nullptr)},
      {"application/image", kind((LMImagesDocument *)nullptr)},
      {"text/html", kind((LMHTMLDocument *)nullptr)},
      {"application/vnd.didaz.zip-html", kind((LMZIPDocument *)nullptr)},
      {"application/vnd.didaz.zip-animation", kind((LMFrameAnimationDocument *)nullptr)},
      {"application/vnd.adobe.xfdf", kind((LMZPDFDocument *)nullptr)},
      {"APPLICATION/PDF", kind((LMZPDFDocument *)nullptr)},
      {"application/7z", kind((LMZIPDocument *)nullptr)},
      // The archive test comes before the picture test.
      {"application/x-zip-image", kind((LMZIPDocument *)nullptr)},
      {"video/mpeg", kind((LMVideoDocument *)nullptr)},
      {"audio/mpeg", kind((LMAudioDocument *)nullptr)},
  };
  for (const auto &r : rows) {
    std::shared_ptr<LMDocument> d = LMDocumentFactory::documentWithContentsType(r.type);
    // Must stop the test on null, because isOpened() below is called through d.
    ASSERT_NE(d, nullptr) << r.type;
    EXPECT_TRUE(r.is(d)) << r.type;
    // The factory only makes the model. Opening it is a separate step left to the caller.
    EXPECT_FALSE(d->isOpened()) << r.type;
  }
  // A type that no class serves gives null and no PDF fallback. The empty string shows the
  // difference: as a path it yields "application/pdf" from contentsType, but as a type it yields
  // no model.
  for (const char *none : {"application/json", "", "text/plain"}) {
    EXPECT_EQ(LMDocumentFactory::documentWithContentsType(none), nullptr) << none;
  }
  // The path and data entries follow the same rule as the type entry: "settings.json" becomes
  // "application/json", which has no model.
  EXPECT_EQ(LMDocumentFactory::documentWithPath("/tmp/settings.json"), nullptr);
  EXPECT_EQ(
      LMDocumentFactory::documentWithDataContentsType(std::make_shared<const std::string>("{}"), "application/json"),
      nullptr);
}

// The href is a bare file name, so where the PDF is found depends on what the factory joins it to.
// That is what the tests below tell apart.
const char *const xfdfNamingBook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><f href=\"book.pdf\"/><annots/></xfdf>\n";

TEST(DocumentFactory, XfdfInputGivesItsPdf) {
  zztest::PlatformFixture platform;
  const std::string folder = plat::Paths::join(platform.root(), "docs");
  // The XFDF goes into a subfolder, so a path resolved against the fixture's root instead of the
  // file's own folder would fail the comparison below.
  ASSERT_TRUE(plat::FileManager::createDirectory(folder, true));
  const std::string xfdf = plat::Paths::join(folder, "marks.xfdf");
  ASSERT_TRUE(plat::FileManager::writeAtomically(xfdf, xfdfNamingBook));

  std::shared_ptr<LMDocument> d = LMDocumentFactory::documentWithPath(xfdf);
  ASSERT_NE(std::dynamic_pointer_cast<LMZPDFDocument>(d), nullptr);
  // The relative href is resolved against the folder holding the XFDF file. No book.pdf is written
  // here, so the path is set without the PDF having to exist.
  EXPECT_EQ(d->path(), plat::Paths::join(folder, "book.pdf"));
  EXPECT_EQ(d->xfdfPath(), xfdf);
  EXPECT_EQ(d->data(), nullptr);

  // A PDF by path: no XFDF path.
  d = LMDocumentFactory::documentWithPath(plat::Paths::join(folder, "book.pdf"));
  ASSERT_NE(d, nullptr);
  // The path comes back unchanged although no such file exists; the factory does not need to find
  // it to build the model.
  EXPECT_EQ(d->path(), plat::Paths::join(folder, "book.pdf"));
  EXPECT_EQ(d->xfdfPath(), "");

  // An XFDF file that is missing: a PDF model without a path.
  d = LMDocumentFactory::documentWithPath(plat::Paths::join(folder, "gone.xfdf"));
  ASSERT_NE(std::dynamic_pointer_cast<LMZPDFDocument>(d), nullptr);
  // The model's class still follows from the ".xfdf" name, but without readable contents there is
  // no href to turn into a path.
  EXPECT_EQ(d->path(), "");

  // XFDF bytes: the PDF in Documents, the bytes as xfdfData, no data.
  auto bytes = std::make_shared<const std::string>(xfdfNamingBook);
  d = LMDocumentFactory::documentWithDataContentsType(bytes, "application/vnd.adobe.xfdf");
  ASSERT_NE(std::dynamic_pointer_cast<LMZPDFDocument>(d), nullptr);
  // Bytes have no folder of their own, so the same href is joined to Documents under the home
  // folder instead.
  EXPECT_EQ(d->path(), plat::Paths::join(plat::Paths::join(plat::Paths::home(), "Documents"), "book.pdf"));
  // This compares shared pointers, not text: the model must hold the caller's buffer itself, and a
  // copy with equal contents would fail.
  EXPECT_EQ(d->xfdfData(), bytes);
  EXPECT_EQ(d->data(), nullptr);

  // Other bytes: data only.
  auto pdf = std::make_shared<const std::string>("%PDF-1.4");
  d = LMDocumentFactory::documentWithDataContentsType(pdf, "application/pdf");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->data(), pdf);
  EXPECT_EQ(d->path(), "");
  EXPECT_EQ(d->xfdfData(), nullptr);
}

} // namespace
