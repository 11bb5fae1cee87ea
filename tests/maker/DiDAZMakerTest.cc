// The page editor's life cycle (opening files and the blank document,
// closing, saving), its message hooks, and whole files encrypted with new
// passwords and permissions.
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MakerTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "maker/DiDAZMaker.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"
#include "util/SecureWipe.h"

namespace {

using zztest::PdfBuilder;

// Takes the page editor through opening, editing, saving and closing on files in temporary
// folders, then reads the results back with a separate parser and qpdf. An editor holds one
// document at a time: Open and OpenEmpty succeed only while none is open, Save comes before Close,
// and after Close the same editor can open again. owningMaker passes 1 so that the editor owns its
// exporter; one built over a borrowed exporter refuses to open. Return values differ between the
// two encryption calls: the one working on a writer gives 0 for success, the one working on paths
// gives 1 or a stream handle, and 0 for failure.
std::unique_ptr<DiDAZMaker> owningMaker() {
  return std::make_unique<DiDAZMaker>(new PDFExporter(nullptr, nullptr, 0, 1), 1);
}

// Goes by the string's length, so zero bytes inside an identifier are printed too. The cast to
// unsigned keeps the table index in range for bytes above 127: 0xA7 gives 10 and 7, printed as
// "A7".
std::string hex(const GString *s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < s->getLength(); ++i) {
    const unsigned char c = (unsigned char)s->getChar(i);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The two /ID strings of a file, as hex, space-separated.
std::string ids(PDFDoc *doc) {
  Object id, a, b;
  if (!doc->getXRef()->getTrailerDict()->dictLookup("ID", &id)->isArray()) return "<none>";
  if (!id.arrayGet(0, &a)->isString() || !id.arrayGet(1, &b)->isString()) return "<bad>";
  return hex(a.getString()) + " " + hex(b.getString());
}

// A missing /Info, a missing key and a value that is no string all give "".
std::string infoString(PDFDoc *doc, const char *key) {
  Object info, v;
  if (!doc->getXRef()->getTrailerDict()->dictLookup("Info", &info)->isDict()) return "";
  if (!info.dictLookup(key, &v)->isString()) return "";
  return v.getString()->getCString();
}

// A blank document saved whole, read back.
std::string savedBlank(const char *identifier, zztest::TempDir &dir) {
  // The file name is fixed, so a further call with the same folder replaces the earlier file; the
  // bytes are returned for that reason.
  auto m = owningMaker();
  EXPECT_EQ(m->OpenEmpty(0, identifier), 1);
  const std::string path = dir.file("blank.pdf");
  EXPECT_EQ(m->Save(path.c_str()), 1);
  EXPECT_EQ(m->Close(), 1);
  return zztest::TempDir::read(path);
}

TEST(DiDAZMaker, BlankDocument) {
  zztest::TempDir dir;
  const std::string bytes = savedBlank(nullptr, dir);
  EXPECT_EQ(wtest::qpdfCheck(bytes), "");
  auto doc = wtest::openBytes(bytes);
  ASSERT_TRUE(doc->isOk());
  // Read without rebuilding: the table the blank document carries is right.
  EXPECT_FALSE(doc->getXRef()->isRepaired());
  ASSERT_EQ(doc->getCatalog()->getNumPages(), 1);
  EXPECT_EQ(mtest::mediaBox(doc.get(), 1), "0 0 595.2 841.92");
  // The blank page's content is a save and restore of the graphics state with nothing drawn
  // between them.
  EXPECT_EQ(mtest::contentOf(doc.get(), 1), "q\nQ\n");
  // Dated now: the year of the clock, never the template's date.
  char year[8];
  const std::time_t t = std::time(nullptr);
  std::strftime(year, sizeof year, "%Y", std::localtime(&t));
  for (const char *key : {"CreationDate", "ModDate"}) {
    const std::string date = infoString(doc.get(), key);
    // The first six characters are "D:" and the four digits of the year.
    EXPECT_EQ(date.substr(0, 6), std::string("D:") + year) << key << " " << date;
  }
  EXPECT_EQ(infoString(doc.get(), "CreationDate"), infoString(doc.get(), "ModDate"));
  // One random 32-digit identifier, twice.
  const std::string id = ids(doc.get());
  // Two 16-byte strings print as 32 digits each, and with the blank between them that makes 65
  // characters. The second half therefore starts at index 33.
  ASSERT_EQ(id.size(), 65u) << id;
  EXPECT_EQ(id.substr(0, 32), id.substr(33));
  EXPECT_NE(id.substr(0, 32), std::string(32, '0'));
  // A second blank document must get a different identifier, which a constant built into the
  // template would fail.
  EXPECT_NE(ids(wtest::openBytes(savedBlank(nullptr, dir)).get()), id);
}

TEST(DiDAZMaker, CallersIdentifiers) {
  struct Case {
    // 32 hexadecimal digits stand for 16 bytes. hex() prints capitals, so the lower-case input is
    // expected back in capitals, the bytes being the same.
    const char *given;
    const char *want; // nullptr: random
  } cases[] = {
      {"00112233445566778899aabbccddeeff", "00112233445566778899AABBCCDDEEFF"},
      // Cut to its first 32 characters.
      {"FFEEDDCCBBAA99887766554433221100ABCDEF", "FFEEDDCCBBAA99887766554433221100"},
      // Text that is no hexadecimal never reaches /ID.
      {"not an identifier", nullptr},
      {"0011>/Root 9 0 R", nullptr},
      {"", nullptr},
  };
  zztest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    // Created anew for each case, so that the error count below belongs to this identifier alone.
    zztest::ErrorCapture errors;
    const std::string bytes = savedBlank(c.given, dir);
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    const std::string id = ids(wtest::openBytes(bytes).get());
    ASSERT_EQ(id.size(), 65u) << id;
    EXPECT_EQ(id.substr(0, 32), id.substr(33));
    if (c.want) {
      EXPECT_EQ(id.substr(0, 32), c.want);
    } else {
      EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF "), std::string::npos);
      // A rejected identifier is reported as an error, but an empty one counts as not given and
      // passes silently. Both end up with a random identifier.
      EXPECT_EQ(errors.count() > 0, *c.given != 0);
    }
  }
}

TEST(DiDAZMaker, OpeningAndClosing) {
  zztest::TempDir dir;
  const std::string plain = dir.write("plain.pdf", PdfBuilder::simpleDocument(2));
  const std::string damaged = dir.write("damaged.pdf", "%PDF-1.4\nnothing here\n");
  const std::string encrypted =
      dir.write("enc.pdf", wtest::encryptedCopy(PdfBuilder::simpleDocument(1), 4, "owner", "user"));

  // An editor over another's exporter never opens.
  PDFExporter shared(nullptr, nullptr, 0, 1);
  // Declared after the exporter it borrows, so it is destroyed first. With 0 as the second
  // argument it may use that exporter but not open or close documents on it.
  DiDAZMaker borrowed(&shared, 0);
  EXPECT_EQ(borrowed.OpenEmpty(0, nullptr), 0);
  EXPECT_EQ(borrowed.Open(plain.c_str(), nullptr, 1), 0);
  EXPECT_EQ(borrowed.GetDoc(), nullptr);
  EXPECT_EQ(borrowed.Close(), 0);
  // Without an exporter the calls return 0 instead of following the null pointer, even though the
  // ownership flag is set.
  DiDAZMaker none(nullptr, 1);
  EXPECT_EQ(none.OpenEmpty(0, nullptr), 0);
  EXPECT_EQ(none.Save(dir.file("x.pdf").c_str()), 0);

  zztest::ErrorCapture errors;
  // The same editor goes through every refused opening first and must then still open a good file,
  // so a failure may leave no half-open document behind.
  auto m = owningMaker();
  EXPECT_EQ(m->Open(nullptr, nullptr, 1), 0);
  EXPECT_EQ(m->Open(damaged.c_str(), nullptr, 1), 0);
  EXPECT_EQ(m->Open(dir.file("missing.pdf").c_str(), nullptr, 1), 0);
  // An encrypted file only with its owner password.
  EXPECT_EQ(m->Open(encrypted.c_str(), "user", 1), 0);
  EXPECT_EQ(m->GetDoc(), nullptr);
  EXPECT_EQ(m->Open(encrypted.c_str(), "owner", 1), 1);
  EXPECT_EQ(m->Close(), 1);

  ASSERT_EQ(m->Open(plain.c_str(), nullptr, 1), 1);
  // While a document is open, further openings are refused and the current one stays: the page
  // count after them is still 2.
  EXPECT_EQ(m->Open(plain.c_str(), nullptr, 1), 0);
  EXPECT_EQ(m->OpenEmpty(0, nullptr), 0);
  EXPECT_EQ(m->GetDoc()->getCatalog()->getNumPages(), 2);
  // Incremental: the update appended after the file's bytes.
  EXPECT_EQ(m->RemovePage(1), 1);
  const std::string out = dir.file("out.pdf");
  EXPECT_EQ(m->Save(out.c_str()), 1);
  EXPECT_EQ(m->Close(), 1);
  // Nothing is open any more, so a second Close returns 0 and does no harm.
  EXPECT_EQ(m->Close(), 0);
  const std::string saved = zztest::TempDir::read(out);
  // Compares just the leading bytes, as many as the source has. An incremental save must repeat
  // them unchanged and put the page removal after them.
  EXPECT_EQ(saved.compare(0, zztest::TempDir::read(plain).size(), zztest::TempDir::read(plain)), 0);
  EXPECT_EQ(wtest::qpdfCheck(saved), "");
  EXPECT_EQ(wtest::openBytes(saved)->getCatalog()->getNumPages(), 1);
  // Opened again after closing: the exporter stays.
  EXPECT_EQ(m->OpenEmpty(1, nullptr), 1);
  EXPECT_EQ(m->GetDoc()->getCatalog()->getNumPages(), 1);
}

// The message hook's last text.
struct Messages {
  // Holds a copy of the text, so the tests can read it after the call that passed the pointer has
  // returned.
  std::string last;
  int code = 0;
  // Static, so that it can be handed over as a plain function pointer; the object arrives through
  // data. It returns 7 because the maker answers 1 when no hook is set, which lets the tests see
  // that the hook's own result is passed on.
  static int hook(void *data, const char *text, int code) {
    auto *m = static_cast<Messages *>(data);
    m->last = text;
    m->code = code;
    return 7;
  }
};

TEST(DiDAZMaker, MessagesAreCutToTheirBuffer) {
  DiDAZMaker m(nullptr, 0);
  EXPECT_EQ(m.PrintMessage(1, "%s", "no hook"), 1);
  EXPECT_EQ(m.ShowMessage("x", 1), 1);
  EXPECT_EQ(m.ShowProgress(1, 2), 1);
  Messages got;
  m.SetShowMessageProc(Messages::hook, &got);
  EXPECT_EQ(m.PrintMessage(3, "page %d of %s", 4, "ten"), 7);
  EXPECT_EQ(got.last, "page 4 of ten");
  EXPECT_EQ(got.code, 3);
  // Printed twice, this makes 10000 characters, of which the hook receives the first 999. Callers
  // can rely on a longer message being shortened rather than refused.
  const std::string longText(5000, 'x');
  EXPECT_EQ(m.PrintMessage(2, "%s%s", longText.c_str(), longText.c_str()), 7);
  EXPECT_EQ(got.last, std::string(999, 'x'));
  // Clearing the hook brings back the answer 1. The recorded text must stay as it was, which shows
  // that the old hook isn't called again.
  m.SetShowMessageProc(nullptr, nullptr);
  EXPECT_EQ(m.PrintMessage(1, "%s", "gone"), 1);
  EXPECT_EQ(got.last, std::string(999, 'x'));
}

// The /Encrypt values of a file opened with the password, and whether that
// password gave owner rights.
struct EncInfo {
  // ok says that the password opened the file. With ok true and r 0 the file opened but has no
  // /Encrypt dictionary.
  int p = 0;
  int r = 0;
  bool owner = false;
  bool ok = false;
};

EncInfo encInfo(const std::string &bytes, const char *password) {
  EncInfo out;
  auto doc = wtest::openBytes(bytes, password);
  if (!doc->isOk()) return out;
  out.ok = true;
  Object enc;
  if (!doc->getXRef()->getTrailerDict()->dictLookup("Encrypt", &enc)->isDict()) return out;
  out.p = enc.getDict()->lookupInt("P", 0);
  out.r = enc.getDict()->lookupInt("R", 0);
  unsigned char key[32];
  int ownerOk = 0;
  // Only the owner flag is wanted here, but the call also hands out the file key, so the buffer is
  // wiped straight after.
  doc->getXRef()->getEncryption(key, sizeof key, nullptr, nullptr, &ownerOk, nullptr);
  secureWipe(key, sizeof key);
  out.owner = ownerOk != 0;
  return out;
}

TEST(DiDAZMaker, PasswordsPermissionsAndRevisions) {
  struct Case {
    const char *name;
    const char *owner;
    const char *user;
    int print, modify, copy, annots;
    // The revision asked for: 0, 1 and 2 are raised to 3, while 3, 4 and 6 are kept.
    int revision;
    // P is a sum of permission bits over -3392, the value with nothing allowed. Printing adds 2052
    // (4 and 2048) and copying adds 16, so print and copy give -3392 + 2052 + 16 = -1324, and
    // print alone gives -1340. Modifying and annotating together add the remaining 1320, which
    // brings the sum to -4.
    int wantP, wantR;
    const char *opensWith; // the password that opens it
    bool thatIsOwner;      // and gives owner rights
  } cases[] = {
      {"all allowed", "own", "usr", 1, 1, 1, 1, 4, -4, 4, "usr", false},
      {"nothing allowed", "own", "usr", 0, 0, 0, 0, 4, -3392, 4, "own", true},
      {"print and copy", "own", "usr", 1, 0, 1, 0, 6, -1324, 6, "usr", false},
      {"revision 0", "own", "usr", 1, 1, 1, 1, 0, -4, 3, "usr", false},
      {"revision 1", "own", "usr", 1, 1, 1, 1, 1, -4, 3, "own", true},
      {"revision 2", "own", "usr", 0, 0, 0, 0, 2, -3392, 3, "usr", false},
      // Only a user password: from revision 5 it is the owner's too.
      {"user only, revision 6", nullptr, "usr", 1, 1, 1, 1, 6, -4, 6, "usr", true},
      {"user only, revision 4", "", "usr", 1, 1, 1, 1, 4, -4, 4, "usr", true},
      // Only an owner password: it opens without one.
      {"owner only", "own", nullptr, 1, 0, 0, 0, 3, -1340, 3, "", false},
  };
  const std::string plain = PdfBuilder::simpleDocument(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a writer of its own, so no password or permission carries over from the case
    // before.
    auto w = wtest::attach(plain);
    ASSERT_EQ(DiDAZMaker::EncryptByPasswordEx(w.get(), c.owner, c.user, c.print, c.modify, c.copy, c.annots, c.revision,
                                              1, nullptr),
              0);
    std::string bytes;
    ASSERT_EQ(wtest::writeToBytes(*w, &bytes), 0);
    EXPECT_EQ(wtest::qpdfCheck(bytes, c.opensWith), "");
    const EncInfo info = encInfo(bytes, c.opensWith);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.p, c.wantP);
    EXPECT_EQ(info.r, c.wantR);
    EXPECT_EQ(info.owner, c.thatIsOwner);
    // Whichever password the case opens with, a given owner password must open the file with owner
    // rights as well.
    if (c.owner && *c.owner) {
      EXPECT_TRUE(encInfo(bytes, c.owner).owner);
    }
    // A wrong password must not open the file, except in the owner-only case: there the user
    // password is empty, so the file opens for anyone and the check is switched off by the empty
    // opensWith.
    EXPECT_FALSE(encInfo(bytes, "wrong").ok && *c.opensWith);
  }
  // No password at all removes the encryption; no writer is refused.
  auto w = wtest::attach(wtest::encryptedCopy(plain, 4, "o", "u"), "o");
  EXPECT_EQ(DiDAZMaker::EncryptByPasswordEx(w.get(), "", nullptr, 1, 1, 1, 1, 4, 0, nullptr), 0);
  const std::string clear = wtest::writeChecked(*w);
  // Looks in the raw bytes, since the key would stand unencrypted in the trailer if it were still
  // written.
  EXPECT_EQ(clear.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(DiDAZMaker::EncryptByPasswordEx(nullptr, "o", "u", 1, 1, 1, 1, 4, 0, nullptr), makerErrBadArgs);
}

TEST(DiDAZMaker, EncryptingFiles) {
  zztest::TempDir dir;
  const std::string plain = dir.write("plain.pdf", PdfBuilder::simpleDocument(2));
  const std::string locked =
      dir.write("locked.pdf", wtest::encryptedCopy(PdfBuilder::simpleDocument(1), 4, "owner", "user"));
  auto m = owningMaker();
  const std::string out = dir.file("out.pdf");
  // The arguments run source, its password, target, new owner and user passwords, then the
  // permissions for print, modify, copy and annotations. 1, 0, 1, 0 are those of the "print and
  // copy" case, hence the same -1324 below.
  EXPECT_EQ(m->EncryptByPasswordEx(plain.c_str(), nullptr, out.c_str(), "o", "u", 1, 0, 1, 0, 6, 1, nullptr), 1);
  const std::string bytes = zztest::TempDir::read(out);
  EXPECT_EQ(wtest::qpdfCheck(bytes, "u"), "");
  EXPECT_EQ(wtest::qpdfCheck(bytes, "o"), "");
  EXPECT_EQ(encInfo(bytes, "u").p, -1324);
  EXPECT_EQ(wtest::openBytes(bytes, "u")->getCatalog()->getNumPages(), 2);
  // Without an output path: a stream of the exporter holding the file.
  const int handle = m->EncryptByPasswordEx(plain.c_str(), nullptr, nullptr, "o", "u", 1, 1, 1, 1, 4, 1, nullptr);
  // A handle shares the return value with the codes 0 and 1, so it is recognised by being at least
  // firstExporterHandle.
  ASSERT_GE(handle, firstExporterHandle);
  // The buffer is sized from the stream's length before the data is copied into it. The stream
  // belongs to the exporter until Stream_Delete, so it has to be read before that.
  std::string held(m->GetExporter()->Stream_GetLength(handle), '\0');
  m->GetExporter()->Stream_GetData(handle, (unsigned char *)held.data(), (int)held.size());
  EXPECT_EQ(held.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(encInfo(held, "u").r, 4);
  m->GetExporter()->Stream_Delete(handle);
  // An encrypted source needs its owner password; nothing is written.
  zztest::ErrorCapture errors;
  const std::string out2 = dir.file("out2.pdf");
  EXPECT_EQ(m->EncryptByPasswordEx(locked.c_str(), "user", out2.c_str(), "a", "b", 1, 1, 1, 1, 4, 1, nullptr), 0);
  // A size of -1 means that there is no file. The check must come before the next call, which
  // writes to the same path.
  EXPECT_EQ(wtest::fileSize(out2), -1);
  EXPECT_EQ(m->EncryptByPasswordEx(locked.c_str(), "owner", out2.c_str(), "a", "b", 1, 1, 1, 1, 4, 1, nullptr), 1);
  // The new passwords replace the old ones: "a" now gives owner rights where "owner" did before.
  EXPECT_TRUE(encInfo(zztest::TempDir::read(out2), "a").owner);
  // The source itself is never the target.
  EXPECT_EQ(m->EncryptByPasswordEx(plain.c_str(), nullptr, plain.c_str(), "a", "b", 1, 1, 1, 1, 4, 1, nullptr), 0);
  EXPECT_EQ(zztest::TempDir::read(plain), PdfBuilder::simpleDocument(2));
}

} // namespace
