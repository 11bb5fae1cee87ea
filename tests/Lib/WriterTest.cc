// The writer: the one a closing document player hands to the host's
// will-close block (made on the player's own model, before the model
// closes); opening with its codes, edits that survive a save and reopen;
// the blank one-page PDF, file identifiers and PDF dates.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DocumentPlayerTestUtil.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "Lib/lumPDFWriter.h"
#include "PdfBuilder.h"
#include "SizedDocument.h"
#include "platform/base/FileManager.h"
#include "platform/base/Paths.h"
#include "platform/graphics/Image.h"

namespace {

// Drives the PDF writer through its whole life: handed over by a closing player, opened from a
// path or from bytes, edited, saved and read back. Opening reports through a completion whose
// codes WriterOpen collects, and the edit calls are meaningful only after the opened code. Files
// are written under the root of the Host's platform, so each test builds a Host first. The blank
// document tests call static functions instead and fix identifier, date and time zone, so that the
// bytes can be compared exactly.
TEST(Writer, WillCloseBlockGetsAWriterOnTheOpenModel) {
  zzdocplayer::Host host;
  lumPDFWriter::installCloseWriter();
  auto doc = zztest::SizedDocument::make(zztest::SizedDocument::uniform(3, {600, 800}));
  doc->setDocID("closing-doc");
  auto player = LMDocumentPlayer::initWithDocument(doc, nullptr, nullptr);
  player->loadView(host.view, nullptr);
  host.pump(20);

  std::shared_ptr<lumPDFWriter> seen;
  bool closedThen = true;
  auto block = std::make_shared<LMDocumentPlayer::WillCloseDocument>([&](const std::shared_ptr<lumPDFWriter> &w) {
    // Keeping the shared pointer lets the writer and its model be looked at after the player has
    // closed. Nothing pumps the loop between close() and the checks, so the block has to run
    // before close() returns.
    seen = w;
    closedThen = w && w->doc() && w->doc()->isOpened() && w->doc()->getPageCount() != 3;
  });
  player->setWillCloseDocument(block);
  player->close();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->doc(), doc) << "the player's own model, shared";
  EXPECT_EQ(seen->docID(), "closing-doc");
  EXPECT_FALSE(closedThen) << "the host read the document before it closed";

  lumPDFWriter empty;
  EXPECT_EQ(empty.docID(), "");
}

struct WriterOpen {
  // Every code received, in order; a whole-vector comparison catches a completion that is called
  // twice or not at all.
  std::vector<int> codes;
  std::function<void(int)> completion() {
    // The lambda holds a bare this, so the WriterOpen must outlive the open it is passed to. The
    // tests declare both side by side in one scope.
    return [this](int c) { codes.push_back(c); };
  }
};

std::shared_ptr<LMDocumentProvider> providerFor(const std::string &path, const std::string &password = "") {
  auto r = std::make_shared<LMDocumentProvider>();
  r->setPath(path);
  r->setPassword(password);
  return r;
}

std::string writeFile(const zzdocplayer::Host &host, const std::string &name, const std::string &bytes) {
  const std::string path = plat::Paths::join(host.platform.root(), name);
  // A failed write gives an empty path, so the caller's later open fails instead of working on a
  // file that is not there.
  return plat::FileManager::writeAtomically(path, bytes) ? path : std::string();
}

std::size_t occurrences(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  // Restarting one past each hit counts overlapping matches too: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Writer, OpenCodesAndAFailedOpenAnswersNothing) {
  zzdocplayer::Host host;
  const std::string pdf = writeFile(host, "three.pdf", zztest::PdfBuilder::simpleDocument(3));
  const std::string json = writeFile(host, "settings.json", "{}");
  const std::string garbage = writeFile(host, "garbage.pdf", "%PDF-1.4 not really");
  struct Case {
    const char *name;
    std::string path;
    int code;
  };
  // The json file has a type without a model and gets its own code. A damaged PDF and a path that
  // does not exist share the not-opened code, so a caller cannot tell those two apart.
  for (const Case &c : std::vector<Case>{{"pdf", pdf, lumPDFWriter::openCodeOpened},
                                         {"json", json, lumPDFWriter::openCodeNoModel},
                                         {"damaged", garbage, lumPDFWriter::openCodeNotOpened},
                                         {"missing", "/nonexistent/a.pdf", lumPDFWriter::openCodeNotOpened}}) {
    lumPDFWriter w;
    WriterOpen o;
    w.openWithDocProvider(providerFor(c.path), o.completion());
    EXPECT_EQ(o.codes, std::vector<int>{c.code}) << c.name << ": once, before the open returned";
    // The checks below are for failed opens only. They pin that a writer without an open model
    // answers false, null or empty from every call tried, rather than crashing.
    if (c.code == lumPDFWriter::openCodeOpened) continue;
    auto page = std::make_shared<LMPageMakeParam>();
    EXPECT_FALSE(w.insertPage(page)) << c.name;
    EXPECT_FALSE(w.removePage(page)) << c.name;
    EXPECT_FALSE(w.save()) << c.name;
    EXPECT_FALSE(w.putUser("x", "k")) << c.name;
    EXPECT_EQ(w.getUser("k"), nullptr) << c.name;
    EXPECT_EQ(w.thumbnailImage(std::make_shared<LMImage>(plat::ImageRef())), nullptr) << c.name;
    EXPECT_TRUE(w.allAttachments().empty()) << c.name;
  }
}

TEST(Writer, PasswordAndBytes) {
  zzdocplayer::Host host;
  const std::string dir = zztest::corpusDir();
  const std::string locked = dir + "/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  // Without the corpus only the password half is left out; the bytes half below still runs.
  if (!dir.empty() && plat::FileManager::exists(locked)) {
    // Code 9 answers a wrong password and 0 the right one. Each try uses a new writer, so the
    // refused one leaves no state for the next.
    for (const auto &[password, code] : std::vector<std::pair<std::string, int>>{{"wrong", 9}, {"openpassword", 0}}) {
      lumPDFWriter w;
      WriterOpen o;
      w.openWithDocProvider(providerFor(locked, password), o.completion());
      EXPECT_EQ(o.codes, std::vector<int>{code}) << password;
    }
  }
  // Bytes only: a PDF model of those bytes.
  auto bytes = std::make_shared<const std::string>(zztest::PdfBuilder::simpleDocument(2));
  auto r = std::make_shared<LMDocumentProvider>();
  r->setData(bytes);
  lumPDFWriter w;
  WriterOpen o;
  w.openWithDocProvider(r, o.completion());
  EXPECT_EQ(o.codes, std::vector<int>{0});
  ASSERT_NE(std::dynamic_pointer_cast<LMZPDFDocument>(w.doc()), nullptr);
  EXPECT_EQ(w.doc()->getPageCount(), 2) << "the model opened the bytes";

  // Opening again closes the model opened before.
  std::shared_ptr<LMDocument> before = w.doc();
  // The local pointer taken above keeps the first model alive. That allows asking it whether it
  // was closed, and it also means the new model cannot reuse its address, so the inequality below
  // is a real test.
  w.openWithDocProvider(r, o.completion());
  EXPECT_TRUE(before->closing()) << "the earlier model is closed, not dropped";
  EXPECT_NE(w.doc(), before);
}

TEST(Writer, PageEditsAndAnImageSurviveSaveAndReopen) {
  zzdocplayer::Host host;
  const std::string pdf = writeFile(host, "edit.pdf", zztest::PdfBuilder::simpleDocument(3));
  const std::string out = plat::Paths::join(host.platform.root(), "edited.pdf");
  const std::string before = plat::FileManager::read(pdf, 1u << 20).value_or("");
  {
    // The inner scope destroys the writer before the saved file is read, so the checks after it
    // see only what reached the disk.
    lumPDFWriter w;
    WriterOpen o;
    w.openWithDocProvider(providerFor(pdf), o.completion());
    ASSERT_EQ(o.codes, std::vector<int>{0});
    auto insert = std::make_shared<LMPageMakeParam>();
    insert->setPageNo(2);
    insert->setCount(2);
    EXPECT_TRUE(w.insertPage(insert)); // 5 pages
    auto duplicate = std::make_shared<LMPageMakeParam>();
    duplicate->setPageNo(1);
    duplicate->setPageNoBefore(1);
    duplicate->setCount(1);
    EXPECT_TRUE(w.duplicatePage(duplicate)); // 6
    auto remove = std::make_shared<LMPageMakeParam>();
    // Page 6 exists only because of the two edits before it: 3 pages plus 2 inserted is 5, plus 1
    // copy is 6. Removing it first would name a page the document does not have.
    remove->setPageNo(6);
    remove->setCount(1);
    EXPECT_TRUE(w.removePage(remove)); // 5
    const std::vector<unsigned char> red = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    auto image = std::make_shared<LMImageMakeParam>();
    image->setPageNo(1);
    // Four RGB pixels of 3 bytes each, two to a row, which gives the row stride of 6.
    image->setImage(plat::Image::fromPixels(2, 2, plat::PixelLayout::Rgb, red.data(), 6));
    image->setBounds({10, 10, 50, 50});
    EXPECT_TRUE(w.appendImage(image));
    EXPECT_TRUE(w.saveAs(out));
  }
  // 3 + 2 inserted + 1 copy - 1 removed, read back by a model of its own.
  EXPECT_EQ(lumPDFWriter::getPageCountForArray({out}), std::vector<int>{5});
  const std::string saved = plat::FileManager::read(out, 1u << 20).value_or("");
  // Counts the name in the raw bytes and compares with the file before editing. A failed read
  // gives an empty string with 0 hits, which fails here too.
  EXPECT_GT(occurrences(saved, "/Image"), occurrences(before, "/Image"));
}

TEST(Writer, PageCountsOfSeveralFiles) {
  zzdocplayer::Host host;
  const std::string a = writeFile(host, "a.pdf", zztest::PdfBuilder::simpleDocument(1));
  const std::string b = writeFile(host, "b.pdf", zztest::PdfBuilder::simpleDocument(4));
  // A file that cannot be opened is left out of the answer, so three paths give two counts and
  // positions no longer match the input. An unsupported type voids the whole answer instead.
  EXPECT_EQ(lumPDFWriter::getPageCountForArray({a, "/nonexistent/c.pdf", b}), (std::vector<int>{1, 4}));
  EXPECT_EQ(lumPDFWriter::getPageCountForArray({a, "notes.json"}), std::nullopt) << "a type with no model";
  // With no files to merge the call answers false.
  EXPECT_FALSE(lumPDFWriter::mergeFormFiles({}, "t", "/tmp/x.pdf"));
  auto indexed = std::make_shared<LMDocumentMakeParam>();
  indexed->setIndex(2);
  lumPDFWriter w;
  WriterOpen o;
  w.openWithDocProvider(providerFor(a), o.completion());
  EXPECT_TRUE(w.hasAttachments(indexed)) << "an index answers without a look at the name";
}

//----- the blank document

std::shared_ptr<LMDocumentMakeParam> blankRecord(plat::Size size, plat::Color colour = plat::Color::white()) {
  auto m = std::make_shared<LMDocumentMakeParam>();
  // Identifier and creation date are fixed here because both would otherwise differ from run to
  // run and spoil the comparison with the stored file.
  m->setIds("123456789abcdef123456789abcdef12");
  m->setCreationDate(plat::Date{1767323045}); // 2026-01-02 03:04:05 UTC
  m->setMediaSize(size);
  m->setPaperColor(colour);
  return m;
}

TEST(BlankDocument, EqualsTheHandWrittenFile) {
  // The time zone is passed in, so the date text does not depend on the machine's own zone.
  LMBytes made = lumPDFWriter::creatBlankDocumentFile(blankRecord({595.5, 842.9}), plat::TimeZone::utc());
  ASSERT_NE(made, nullptr);
  const std::string expected =
      plat::FileManager::read(std::string(ZZ_TEST_DATA_DIR) + "/player/blank-595x842.pdf", 1u << 16).value_or("");
  // An unreadable data file shows up here as its own failure, not as a difference in bytes.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(*made, expected);

  zzdocplayer::Host host;
  auto doc = std::make_shared<LMZPDFDocument>();
  // Byte equality alone would not show that the file is usable, so the same bytes are also opened
  // as a document.
  doc->openWithDataPassword(made, "");
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->getPageCount(), 1);
  doc->close();
}

TEST(BlankDocument, RefusesWhatItCannotWrite) {
  struct Row {
    const char *name;
    std::optional<std::string> type;
    plat::Size size;
    bool made;
  };
  // The type is compared with case, so "PDF" is refused where "pdf" is taken. Each side must lie
  // from 1 to 14400 inclusive, and one bad side is enough to refuse: 100 by 14400.5 gives nothing.
  for (const Row &r : std::vector<Row>{{"PDF", std::string("PDF"), {100, 100}, false},
                                       {"no type", std::nullopt, {100, 100}, false},
                                       {"below a point", std::string("pdf"), {0.5, 100}, false},
                                       {"zero", std::string("pdf"), {0, 0}, false},
                                       {"negative", std::string("pdf"), {-10, 100}, false},
                                       {"above the limit", std::string("pdf"), {100, 14400.5}, false},
                                       {"a million", std::string("pdf"), {1e6, 1e6}, false},
                                       {"smallest", std::string("pdf"), {1, 1}, true},
                                       {"largest", std::string("pdf"), {14400, 14400}, true}}) {
    auto m = blankRecord(r.size);
    // Replaces the type the record was made with; nullopt clears it. The other tests leave it
    // alone and still get a file, so the default type is an accepted one.
    m->setType(r.type);
    LMBytes made = lumPDFWriter::creatBlankDocumentFile(m, plat::TimeZone::utc());
    EXPECT_EQ(made != nullptr, r.made) << r.name;
    // The length is the same for every size because numbers have fixed widths: 22 bytes for the
    // colour line, 22 for the rectangle with its six-digit sides, and 3 for the fill, line ends
    // included, make 47.
    if (made) EXPECT_NE(made->find("<</Length 47 >>"), std::string::npos) << r.name;
  }
  // Colours outside [0, 1] are clamped: the content keeps its length.
  LMBytes made = lumPDFWriter::creatBlankDocumentFile(blankRecord({200, 300}, plat::Color::rgb(1.5, -2, 0.25)),
                                                      plat::TimeZone::utc());
  ASSERT_NE(made, nullptr);
  // 1.5 becomes 1.000, -2 becomes 0.000 and 0.25 is written 0.250. Each takes five characters; an
  // unclamped -2.000 would take six and make the stated length wrong.
  EXPECT_NE(made->find("\r\n1.000 0.000 0.250 rg\r\n0 0 000200 000300 re\r\nf\r\nendstream"), std::string::npos);
  EXPECT_NE(made->find("<</Length 47 >>"), std::string::npos);
}

TEST(BlankDocument, IndexOf) {
  struct Row {
    const char *text, *pattern;
    int at;
  };
  // Positions are in bytes: the quotation mark takes 3 bytes and the space 1, so xref is at 4,
  // where counting characters would give 2. The answer 0 means both found at the start and not
  // found.
  for (const Row &r : std::vector<Row>{{"abc xref", "xref", 4},
                                       {"no such table", "xref", 0},
                                       {"xref first", "xref", 0},
                                       {"\xE2\x80\x9A xref", "xref", 4}}) {
    EXPECT_EQ(lumPDFWriter::indexOf(r.text, r.pattern), r.at) << r.text;
  }
}

TEST(BlankDocument, IdentifiersAndDates) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string id = CreatePDFID();
    ASSERT_EQ(id.size(), 32u);
    // The alphabet has no 0, so an identifier uses 15 of the 16 hexadecimal digits.
    EXPECT_EQ(id.find_first_not_of("123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 20u) << "identifiers made in one second differ";
  // A new record brings an identifier of its own, without a call to setIds.
  EXPECT_EQ(LMDocumentMakeParam().ids().size(), 32u);

  const plat::Date at{1767323045};
  // The local time is written first and the offset after it. Five hours behind UTC, 03:04:05 on
  // the 2nd becomes 22:04:05 on the 1st; at 5 hours 30 minutes ahead it is 08:34:05, and the half
  // hour goes into the minutes field.
  EXPECT_EQ(GetPDFDateNSString(at, plat::TimeZone::utc()), "D:20260102030405+00'00'");
  EXPECT_EQ(GetPDFDateNSString(at, plat::TimeZone::fixed(-5 * 3600)), "D:20260101220405-05'00'");
  EXPECT_EQ(GetPDFDateNSString(at, plat::TimeZone::fixed(5 * 3600 + 1800)), "D:20260102083405+05'30'");
}

} // namespace
