// Encrypted documents opened through PDFDoc: passwords, permissions and the
// decrypted strings and streams every fetch returns. Fixtures: see
// EncryptedFixture.h.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/security/SecurityHandler.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

using zztest::ErrorCapture;

namespace {

// One row per fixture, run through all three parameterised tests. A password the file does not
// have is "" and not null: openDoc turns "" into an empty GString but null into no password at
// all, and WrongOrMissingPassword depends on that difference.
struct DocCase {
  const char *file;
  const char *user;
  const char *owner;
  int printAllowed; // for the user
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DocCase. Without it a failing case would be printed as raw bytes instead of the file name.
void PrintTo(const DocCase &c, std::ostream *os) { *os << c.file; }

// Each name needs a four-character extension and must stay unique once '-' becomes '_', because
// the suite builds its test names from it. The row rc4-128-noowner.pdf has both passwords empty
// and is the one that takes the ownerEmpty path below.
const DocCase docCases[] = {
    {"rc4-40.pdf", "userpw", "ownerpw", 0},      {"rc4-128.pdf", "userpw", "ownerpw", 0},
    {"rc4-128-nouser.pdf", "", "ownerpw", 0},    {"rc4-128-noowner.pdf", "", "", 0},
    {"aes-128.pdf", "userpw", "ownerpw", 0},     {"aes-128-clearmeta.pdf", "userpw", "ownerpw", 1},
    {"aes-256-r5.pdf", "userpw", "ownerpw", 0},  {"aes-256-r6.pdf", "userpw", "ownerpw", 0},
    {"aes-256-r6-nouser.pdf", "", "ownerpw", 0}, {"aes-256-r6-clearmeta.pdf", "userpw", "ownerpw", 0},
};

// Takes the owner password before the user password, the reverse of the order in DocCase; both are
// plain char pointers, so swapped arguments would still compile. The name is handed to the
// document and not freed here, whereas the passwords are deleted as soon as the constructor
// returns.
std::unique_ptr<PDFDoc> openDoc(const char *file, const char *owner, const char *user) {
  GString *name = new GString((std::string(ZZ_TEST_DATA_DIR) + "/encrypted/" + file).c_str());
  GString *o = owner ? new GString(owner) : nullptr;
  GString *u = user ? new GString(user) : nullptr;
  std::unique_ptr<PDFDoc> doc(new PDFDoc(name, o, u));
  delete o;
  delete u;
  return doc;
}

// Anything but a stream gives an empty string, so a missing entry shows up as a text mismatch in
// the caller.
std::string streamText(Object &obj) {
  std::string s;
  if (!obj.isStream()) return s;
  Stream *str = obj.getStream();
  str->reset();
  // The int keeps a 0xff data byte apart from EOF; a char could end the loop too early.
  for (int c; (c = str->getChar()) != EOF;) s.push_back((char)c);
  str->close();
  return s;
}

// The title exercises string decryption, the other two stream decryption. The clearmeta fixtures
// must give the same metadata text as the rest.
struct Content {
  std::string title, page, metadata;
};

// Follows Info to Title, Root to Metadata, and Root through Pages and the first kid to Contents.
// That first kid must itself be a page, and its Contents a single stream: an array would come back
// as "".
Content readContent(PDFDoc &doc) {
  Content c;
  Object *trailer = doc.getXRef()->getTrailerDict();
  Object info, title, root, meta, pages, kids, page, contents;
  trailer->dictLookup("Info", &info);
  if (info.dictLookup("Title", &title)->isString()) c.title = title.getString()->getCString();
  trailer->dictLookup("Root", &root);
  root.dictLookup("Metadata", &meta);
  c.metadata = streamText(meta);
  root.dictLookup("Pages", &pages);
  pages.dictLookup("Kids", &kids);
  kids.arrayGet(0, &page);
  page.dictLookup("Contents", &contents);
  c.page = streamText(contents);
  return c;
}

} // namespace

class EncryptedDoc : public ::testing::TestWithParam<DocCase> {};

TEST_P(EncryptedDoc, UserPasswordKeepsTheRestrictions) {
  const DocCase &c = GetParam();
  // Must exist before the document is opened, or messages logged while opening would be missed.
  ErrorCapture errors;
  auto doc = openDoc(c.file, nullptr, c.user);
  ASSERT_TRUE(doc->isOk()) << doc->getErrorCode();
  EXPECT_EQ(errors.count(), 0u);
  Content got = readContent(*doc);
  EXPECT_EQ(got.title, "Secret Title");
  EXPECT_EQ(got.page, "BT /F1 12 Tf 10 50 Td (Secret page text) Tj ET\n");
  EXPECT_EQ(got.metadata, "<x:xmpmeta>Plain metadata</x:xmpmeta>\n");
  // An empty owner password is matched even when just the user password is given. For
  // rc4-128-noowner.pdf okToPrint() is therefore 1 while okToPrint(1) stays 0: the argument leaves
  // the owner's rights out of the answer.
  const bool ownerEmpty = !*c.owner;
  EXPECT_EQ(doc->getSecurityHandler()->getOwnerPasswordOk(), ownerEmpty ? 1 : 0);
  EXPECT_EQ(doc->getXRef()->okToPrint(), ownerEmpty ? 1 : c.printAllowed);
  EXPECT_EQ(doc->getXRef()->okToPrint(1), c.printAllowed);
  EXPECT_STREQ(doc->getEncFilter(), "Standard");
}

TEST_P(EncryptedDoc, OwnerPasswordLiftsThem) {
  const DocCase &c = GetParam();
  auto doc = openDoc(c.file, c.owner, nullptr);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(doc->getSecurityHandler()->getOwnerPasswordOk(), 1);
  EXPECT_EQ(doc->getXRef()->okToPrint(), 1);
  EXPECT_EQ(doc->getXRef()->okToChange(), 1);
  EXPECT_EQ(readContent(*doc).title, "Secret Title");
}

TEST_P(EncryptedDoc, WrongOrMissingPassword) {
  const DocCase &c = GetParam();
  ErrorCapture errors;
  // This must fail for the fixtures with an empty user password too, so a wrong password may not
  // fall back to the empty one.
  auto doc = openDoc(c.file, nullptr, "wrong password");
  EXPECT_FALSE(doc->isOk());
  EXPECT_EQ(doc->getErrorCode(), pdfErrEncrypted);
  // An ASSERT, because messages()[0] below needs an element to exist.
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_EQ(errors.messages()[0].text, "Incorrect password");
  EXPECT_EQ(errors.messages()[0].category, errCommandLine);
  // The application asks and has the document reopened.
  GString user(c.user);
  EXPECT_TRUE(doc->reopenWithPassword(nullptr, &user, nullptr, 0));
  EXPECT_EQ(readContent(*doc).title, "Secret Title");

  // With no password given, just the rows whose user password is empty may open.
  auto none = openDoc(c.file, nullptr, nullptr);
  EXPECT_EQ(none->isOk(), *c.user ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(QpdfFixtures, EncryptedDoc, ::testing::ValuesIn(docCases),
                         [](const ::testing::TestParamInfo<DocCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores here:
                           // "rc4-40.pdf" loses its last four characters and becomes "rc4_40".
                           std::string n = info.param.file;
                           n = n.substr(0, n.size() - 4);
                           for (char &ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(EncryptedDocDamage, BadEncryptionDictionariesFailWithCode4) {
  struct Case {
    const char *encrypt;
    const char *message;
  } cases[] = {
      {"<< /Filter /Nope >>", "Couldn't find the 'Nope' security handler"},
      {"<< /V 1 >>", "Missing or invalid 'Filter' entry in encryption dictionary"},
      {"<< /Filter /Standard /V 1 /R 2 /P -4 /O <01> /U <02> >>", "Invalid encryption key length"},
      {"<< /Filter /Standard /V 9 /R 9 /P -4 /O <01> /U <02> >>", "Invalid encryption key length"},
      {"<< /Filter /Standard /V /x /R 2 /P -4 /O <01> /U <02> >>", "Weird encryption info"},
  };
  for (const Case &c : cases) {
    zztest::PdfBuilder b;
    // Catalog and pages are well formed, which leaves the encryption dictionary as the one thing
    // that can stop the document from opening.
    b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
    b.addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 2);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", 3);
    b.addObject(c.encrypt, 4);
    std::string file = b.finishClassic("/Root 1 0 R /Encrypt 4 0 R /ID [<00> <00>]");
    ErrorCapture errors;
    PDFDoc doc(zztest::memStream(file));
    EXPECT_FALSE(doc.isOk()) << c.encrypt;
    EXPECT_EQ(doc.getErrorCode(), pdfErrEncrypted) << c.encrypt;
    EXPECT_TRUE(errors.contains(c.message)) << c.encrypt;
  }
}

TEST(EncryptedDocStreamCache, SpoolOfEncryptedDocumentsIsEnciphered) {
  // With the global switch off, enciphering can come only from the document itself.
  ASSERT_EQ(CStreamCache::s_bEncryptCacheFile, 0);
  struct Case {
    const char *file;
    const char *user;
    int enciphered;
  } cases[] = {{"plain.pdf", nullptr, 0}, {"aes-128.pdf", "userpw", 1}, {"rc4-40.pdf", "userpw", 1}};
  for (const Case &c : cases) {
    auto doc = openDoc(c.file, nullptr, c.user);
    ASSERT_TRUE(doc->isOk()) << c.file;
    // Declared after doc and so destroyed before it, since the cache is built on the document's
    // XRef.
    std::unique_ptr<CStreamCache> sc(CStreamCache::CreateStreamCache(doc->getXRef()));
    ASSERT_NE(sc->GetBlockCache(), nullptr);
    EXPECT_EQ(sc->GetBlockCache()->GetEncryptMode() != 0, c.enciphered != 0) << c.file;
    // 204 blocks of 10240 bytes make 2,088,960 bytes, the most whole blocks that fit in 2 MiB
    // (2,097,152).
    EXPECT_EQ(sc->GetBlockCache()->GetMaxMemBlocks(), 204);
    EXPECT_EQ(sc->GetBlockCache()->GetBlockSize(), 10240);
    EXPECT_EQ(sc->GetMaxStreams(), 40);
  }
  // The size is a static shared with other tests, so it is put back at the end. The check in
  // between is an EXPECT, which does not return early and skip that.
  int saved = CStreamCache::s_nStreamCacheMemSizeMB;
  CStreamCache::s_nStreamCacheMemSizeMB = 0;
  auto doc = openDoc("plain.pdf", nullptr, nullptr);
  std::unique_ptr<CStreamCache> none(CStreamCache::CreateStreamCache(doc->getXRef()));
  EXPECT_EQ(none->GetBlockCache(), nullptr);
  CStreamCache::s_nStreamCacheMemSizeMB = saved;
}

TEST(EncryptedDocHandler, SubFilterAndInfo) {
  auto doc = openDoc("aes-256-r6.pdf", nullptr, "userpw");
  ASSERT_TRUE(doc->isOk());
  SecurityHandler *h = doc->getSecurityHandler();
  EXPECT_EQ(h->getNumInfo("V"), 5);
  EXPECT_EQ(h->getNumInfo("R"), 6);
  // An unknown number reads as 0 and an unknown string as null, so 0 alone does not prove that the
  // entry exists.
  EXPECT_EQ(h->getNumInfo("Unknown"), 0);
  EXPECT_EQ(h->getStrInfo("SubFilter"), nullptr);
  EXPECT_EQ(h->getStrInfo("Other"), nullptr);
}
