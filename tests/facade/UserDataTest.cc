// The engine object's user data: blobs in the catalog in single and list
// form, replaced in place, encrypted under a key derived from the /DID
// stored beside them, and read from streams and Base64 dictionaries.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

using facadetest::Engine;
using facadetest::takenStream;
using facadetest::takenText;
using zztest::PdfBuilder;

// "secret record" under AES-128 ECB with PKCS #7 padding, the key being MD5
// of the /DID hashed fifty more times (computed apart from this system).
const char *const did = "0123456789ABCDEF0123456789ABCDEF";
// The 13 bytes of text are padded with three more to one 16-byte block. The length is passed
// explicitly so that the string does not depend on a terminating zero.
const std::string cipherText("\x89\x2b\x02\x26\x14\x34\xea\x63\xc2\x62\xd5\x36\xae\xd0\x11\x28", 16);
const char *const cipherBase64 = "iSsCJhQ06mPCYtU2rtARKA==";

// Stores data under category and title through an encoder, and returns 0 as soon as a step fails.
// A null title stores the single form, any other title a list entry.
int put(DiDAZZezevo_lib &lib, const char *category, const char *title, const std::string &data, int compress,
        int encrypt) {
  const int h = lib.UserData_CreateStreamEncoder(compress, encrypt);
  if (!h) return 0;
  // PutData takes a non-const pointer, so it gets a copy of the caller's data.
  std::string bytes = data;
  // Empty data skips PutData, since a result of zero or less counts as failure here; the encoder
  // is then stored without any bytes.
  if (!bytes.empty() && lib.StreamEncoder_PutData(h, (unsigned char *)bytes.data(), (int)bytes.size()) <= 0) return 0;
  return lib.UserData_Put(category, title, h);
}

// The catalog entry category of a saved document, fetched.
Object *savedValue(PDFDoc *doc, const char *category, Object *out, Object *nf = nullptr) {
  // Starts from the root reference of the cross-reference table. The return value is the filled
  // out object, so callers can chain a type check onto it.
  Object catalog;
  XRef *xref = doc->getXRef();
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
  if (nf) catalog.dictLookupNF(category, nf);
  return catalog.dictLookup(category, out);
}

struct RoundTrip {
  int compress, encrypt;
};

TEST(EngineUserData, ListEntriesRoundTripInEveryModeAndSurviveSaving) {
  // Every combination of the two flags, because compression and encryption are marked by separate
  // keys and must also work together.
  const RoundTrip modes[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const RoundTrip &m : modes) {
    Engine e;
    ASSERT_EQ(1, e.open(PdfBuilder::simpleDocument(1)));
    const std::string big(50000, 'q');
    ASSERT_EQ(1, put(*e, "eBook", "first", "hello user data", m.compress, m.encrypt));
    ASSERT_EQ(1, put(*e, "eBook", "second", big, m.compress, m.encrypt));
    EXPECT_EQ(2, e->UserData_GetCount("eBook"));
    // Find returns an index from 0, or -1 for a title that is not there.
    EXPECT_EQ(1, e->UserData_Find("eBook", "second"));
    EXPECT_EQ(-1, e->UserData_Find("eBook", "third"));
    EXPECT_EQ("second", takenText(e->UserData_GetName("eBook", 1)));
    // The size is that of the original data in every mode, not of the compressed or padded bytes.
    EXPECT_EQ(15, e->UserData_GetSize("eBook", 0));
    EXPECT_EQ(50000, e->UserData_GetSize("eBook", 1));
    EXPECT_EQ("hello user data", takenStream(*e, e->UserData_Get("eBook", "first")));
    EXPECT_EQ(big, takenStream(*e, e->UserData_GetData("eBook", 1)));
    // With a null path the document is saved to its own file, which is then read back from
    // e.path().
    ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
    const std::string saved = zztest::TempDir::read(e.path());
    EXPECT_EQ("", wtest::qpdfCheck(saved));
    // The text can be found in the file just once when it is stored plain, and not at all once
    // either flag is set.
    EXPECT_EQ(m.compress || m.encrypt ? 0 : 1, wtest::occurrences(saved, "hello user data")) << m.compress << m.encrypt;
    // A second engine reads the saved bytes, so the results cannot come from the first one's
    // memory.
    Engine again;
    ASSERT_EQ(1, again.open(saved));
    EXPECT_EQ("hello user data", takenStream(*again, again->UserData_Get("eBook", "first")));
    const std::string out = again.dir().file("second.out");
    EXPECT_GT(again->UserData_ExportData("eBook", 1, out.c_str()), 0);
    EXPECT_EQ(big, zztest::TempDir::read(out));
    std::unique_ptr<PDFDoc> doc = wtest::openBytes(saved);
    Object list, entry, data, v;
    ASSERT_TRUE(savedValue(doc.get(), "eBook", &list)->isArray());
    ASSERT_TRUE(list.arrayGet(0, &entry)->isDict());
    ASSERT_TRUE(entry.dictLookup("Data", &data)->isStream());
    Dict *d = data.streamGetDict();
    // PDF names are case-sensitive, so Filter and FILTER are two different keys. Filter tells any
    // reader about the compression, while FILTER marks the encryption; with both flags set the
    // stream carries both.
    EXPECT_EQ(m.compress != 0, d->lookup("Filter", &v)->isName("FlateDecode"));
    EXPECT_EQ(m.encrypt != 0, d->lookup("FILTER", &v)->isName("NORV_DATA"));
    if (m.encrypt) {
      ASSERT_TRUE(d->lookup("DID", &v)->isString());
      EXPECT_EQ(32, v.getString()->getLength());
    }
  }
}

TEST(EngineUserData, ATitleThatExistsIsReplacedInPlace) {
  // The first engine writes two entries and the second replaces one of them after a reload. The
  // object number of the data stream is compared across the two saves.
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::simpleDocument(1)));
  ASSERT_EQ(1, put(*e, "eBook", "a", "one", 0, 0));
  ASSERT_EQ(1, put(*e, "eBook", "b", "two", 0, 0));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  std::string saved = zztest::TempDir::read(e.path());
  Object list, entry, dataNF;
  std::unique_ptr<PDFDoc> before = wtest::openBytes(saved);
  ASSERT_TRUE(savedValue(before.get(), "eBook", &list)->isArray());
  ASSERT_TRUE(list.arrayGet(0, &entry)->isDict());
  ASSERT_TRUE(entry.dictLookupNF("Data", &dataNF)->isRef());
  // Kept as a plain number because dataNF is filled again from the second file.
  const int dataNum = dataNF.getRefNum();

  Engine again;
  ASSERT_EQ(1, again.open(saved));
  ASSERT_EQ(1, put(*again, "eBook", "a", "three!", 0, 0));
  // Replacing neither adds an entry nor moves it: the count stays 2, a stays at index 0, and the
  // size follows the new data, 6 for "three!".
  EXPECT_EQ(2, again->UserData_GetCount("eBook"));
  EXPECT_EQ("a", takenText(again->UserData_GetName("eBook", 0)));
  EXPECT_EQ(6, again->UserData_GetSize("eBook", 0));
  EXPECT_EQ("three!", takenStream(*again, again->UserData_Get("eBook", "a")));
  ASSERT_EQ(1, again->SaveAs(nullptr, 0, nullptr));
  saved = zztest::TempDir::read(again.path());
  EXPECT_EQ("", wtest::qpdfCheck(saved));
  std::unique_ptr<PDFDoc> after = wtest::openBytes(saved);
  ASSERT_TRUE(savedValue(after.get(), "eBook", &list)->isArray());
  EXPECT_EQ(2, list.arrayGetLength());
  ASSERT_TRUE(list.arrayGet(0, &entry)->isDict());
  ASSERT_TRUE(entry.dictLookupNF("Data", &dataNF)->isRef());
  // An equal number shows that the existing stream object was rewritten and no new one was put in
  // its place.
  EXPECT_EQ(dataNum, dataNF.getRefNum());
}

TEST(EngineUserData, SingleFormAndItsTurnIntoAList) {
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::simpleDocument(1)));
  ASSERT_EQ(1, put(*e, "Prefs", nullptr, "single", 1, 0));
  EXPECT_EQ("single", takenStream(*e, e->UserData_Get("Prefs", "")));
  // A value in single form is not a list, so it counts no entries and no title is found in it.
  EXPECT_EQ(0, e->UserData_GetCount("Prefs"));
  EXPECT_EQ(-1, e->UserData_Find("Prefs", "x"));
  const std::string out = e.dir().file("single.out");
  EXPECT_GT(e->UserData_Export("Prefs", nullptr, out.c_str()), 0);
  EXPECT_EQ("single", zztest::TempDir::read(out));
  // A titled put into a category in single form turns it into a list and drops the old value: the
  // count is 1, not 2, and a read without a title then gives 0.
  ASSERT_EQ(1, put(*e, "Prefs", "t", "listed", 0, 0));
  EXPECT_EQ(1, e->UserData_GetCount("Prefs"));
  EXPECT_EQ(0, e->UserData_Get("Prefs", nullptr));
  EXPECT_EQ("listed", takenStream(*e, e->UserData_Get("Prefs", "t")));
  ASSERT_EQ(1, e->SaveAs(nullptr, 0, nullptr));
  EXPECT_EQ("", wtest::qpdfCheck(zztest::TempDir::read(e.path())));
}

TEST(EngineUserData, ZeroBytesAndBadHandlesGiveNothing) {
  Engine e;
  ASSERT_EQ(1, e.open(PdfBuilder::simpleDocument(1)));
  ASSERT_EQ(1, put(*e, "eBook", "empty", "", 0, 0));
  // The put of an empty entry succeeds, but reading it gives handle 0 and not a stream of length
  // zero.
  EXPECT_EQ(0, e->UserData_Get("eBook", "empty"));
  EXPECT_EQ(0, e->UserData_GetData("eBook", 0));
  // No encoder was created under this number, so the put is refused.
  EXPECT_EQ(0, e->UserData_Put("eBook", "x", 4242));
  EXPECT_EQ(0, e->UserData_GetData("eBook", 7));
  EXPECT_EQ(0, e->UserData_GetData("eBook", -1));
  EXPECT_EQ("<null>", takenText(e->UserData_GetName("eBook", 3)));
  EXPECT_EQ(0, e->UserData_Export("eBook", "empty", ""));
  // An encoder handle is taken over by the put, used or not.
  const int h = e->UserData_CreateStreamEncoder(0, 0);
  EXPECT_EQ(0, e->UserData_Put(nullptr, "x", h));
  // Category and title are valid this time; the put fails because the refused one before it
  // already used up the handle.
  EXPECT_EQ(0, e->UserData_Put("eBook", "x", h));
}

struct StoredCase {
  const char *name;
  std::string value; // the category's value, object 20 when it is a stream
  std::string expected;
};

TEST(EngineUserData, StoredStreamsAndBase64DictionariesAreReadByTheirOwnRules) {
  const std::string didEntry = std::string("/DID (") + did + ")";
  // In a stream, the DID alone is enough to trigger decryption. In a dictionary, DATA is first
  // decoded from Base64 and decrypted only when Filter is NORV_DATA, so with FlateDecode the
  // ciphertext comes back as it is. "short" has 5 bytes, not a multiple of the 16-byte block, and
  // gives nothing.
  const StoredCase cases[] = {
      {"stream with DID", PdfBuilder::streamBody(didEntry + " /FILTER /NORV_DATA", cipherText), "secret record"},
      {"stream with DID, no FILTER", PdfBuilder::streamBody(didEntry, cipherText), "secret record"},
      {"plain stream", PdfBuilder::streamBody("", "plain"), "plain"},
      {"dict NORV_DATA", "<< /DATA (" + std::string(cipherBase64) + ") " + didEntry + " /Filter /NORV_DATA >>",
       "secret record"},
      {"dict FlateDecode", "<< /DATA (" + std::string(cipherBase64) + ") " + didEntry + " /Filter /FlateDecode >>",
       cipherText},
      {"dict without DID", "<< /DATA (cGxhaW4=) >>", "plain"},
      {"bad ciphertext", PdfBuilder::streamBody(didEntry, "short"), ""},
      {"no DATA", "<< /DID (x) >>", ""},
      {"a number", "7", ""},
  };
  for (const StoredCase &c : cases) {
    Engine e;
    // Object 20 is reached twice, as the value of eBook and as Data of a list entry, so each case
    // checks both ways of reading. Size stays 13 whatever the value is, and the 5 bytes of "plain"
    // still come back whole.
    const std::string doc = PdfBuilder::documentWith(
        1, "/eBook 20 0 R /Listed [<< /Title (k) /Data 20 0 R /Size 13 >> 5 (junk)]", {{20, c.value}});
    ASSERT_EQ(1, e.open(doc)) << c.name;
    const std::string single = takenStream(*e, e->UserData_Get("eBook", nullptr));
    EXPECT_EQ(c.expected, single) << c.name;
    EXPECT_EQ(c.expected, takenStream(*e, e->UserData_Get("Listed", "k"))) << c.name;
    EXPECT_EQ(0, e->UserData_Find("Listed", "k")) << c.name;
    // The number and the string in the list are counted like entries, though they hold no data and
    // report size 0.
    EXPECT_EQ(3, e->UserData_GetCount("Listed")) << c.name;
    EXPECT_EQ(0, e->UserData_GetSize("Listed", 1)) << c.name;
  }
}

} // namespace
