// Standard encryption on write: the dictionary of each revision, both
// passwords opening the file here and in qpdf, fresh identifiers and keys,
// copies that keep or drop the source's encryption, and the faults that
// must stop a write rather than leak clear bytes.
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ObjectGraph.h"
#include "PdfBuilder.h"
#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/security/DecryptStream.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

using zztest::PdfBuilder;

// Writes small documents with encryption through the writer, then reads the result back to check
// dictionary, keys, identifiers and content. Most tests start at sourceDocument(), set passwords
// on an attached writer, and open the bytes again with the user or owner password. The marker
// planted in the source is the probe for leaks: it must be missing from encrypted output and from
// enciphered temporary files, and present once encryption is removed. SetPasswd has to come before
// the write, since the write uses the encrypter it sets up.
const char *const ownerPw = "owner secret";
const char *const userPw = "user secret";
const char *const marker = "CLEAR-TEXT-MARKER";

// A small document whose strings, content and metadata carry the marker;
// with bigStream, also a 2 MiB stream (encrypted through a temporary file).
std::string sourceDocument(bool bigStream = false) {
  // Object numbers are fixed, 1 to 6 plus an optional 7 reached from the catalog through /Big, so
  // that the large stream is part of the graph that later comparisons walk.
  PdfBuilder b;
  b.addObject(std::string("<</Type/Catalog/Pages 2 0 R/Metadata 5 0 R") + (bigStream ? "/Big 7 0 R" : "") + ">>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", 3);
  b.addStream("", std::string("BT (") + marker + ") Tj ET", 4);
  b.addStream("/Type/Metadata/Subtype/XML", std::string("<x:xmpmeta>") + marker + "</x:xmpmeta>", 5);
  b.addObject(std::string("<</Title(") + marker + ")>>", 6);
  if (bigStream) {
    std::string big;
    while (big.size() < 2u * 1024 * 1024 + 100) big += marker;
    // The marker is 17 bytes long, so the loop stops at 123368 copies, or 2097256 bytes, just over
    // the 2 MiB plus 100 it asks for.
    b.addStream("", big, 7);
  }
  // Both identifiers are the same known 16 bytes. The tests for new and kept identifiers compare
  // against this value, so changing it here means changing it there too.
  return b.finishClassic(
      "/Root 1 0 R/Info 6 0 R/ID[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]");
}

// One row holds both the input for SetPasswd (revision and bits) and the values expected in the
// written dictionary. The length field is in bits, while ouLength is in bytes.
struct Revision {
  int revision;
  unsigned int bits;
  int V, R, length;
  const char *cfm; // crypt filter method, NULL for none
  int ouLength;
};

// Rows must run from revision 2 upwards without gaps, because encrypted() finds its row by
// subtracting 2. Both parameterized suites also take their cases from here.
const Revision revisions[] = {
    {2, 40, 1, 2, 40, nullptr, 32},   {3, 128, 2, 3, 128, nullptr, 32}, {4, 128, 4, 4, 128, "AESV2", 32},
    {5, 256, 5, 5, 256, "AESV3", 48}, {6, 256, 5, 6, 256, "AESV3", 48},
};

// Revision must be 2 to 6, as it picks a table row. The password check uses EXPECT rather than
// ASSERT because the fatal form cannot be used in a function that returns a value.
std::string encrypted(const std::string &src, int revision, const char *owner, const char *user, bool objStreams) {
  auto w = wtest::attach(src);
  w->SetCleanOption(1);
  w->SetXRefStreamOption(objStreams);
  w->SetObjStreamOption(objStreams);
  w->SetCompactOption(1);
  // Revision 4, for instance, gives index 2, the row with 128 bits and AESV2.
  const Revision &r = revisions[revision - 2];
  EXPECT_EQ(w->SetPasswd(r.bits, (unsigned)-3904, owner, user, revision, true, nullptr), 0);
  return wtest::writeChecked(*w, user);
}

// The /Encrypt dictionary as stored (its strings not decrypted).
Object encryptDict(PDFDoc *doc) {
  // The unresolved lookup keeps the reference, which is then fetched without decryption so that
  // string lengths are those in the file. If the trailer holds no reference, nothing is fetched
  // and the isDict assertion in the caller fails.
  Object ref, d;
  doc->getXRef()->getTrailerDict()->dictLookupNF("Encrypt", &ref);
  if (ref.isRef()) doc->getXRef()->fetchNoEnc(ref.getRefNum(), ref.getRefGen(), &d);
  return d;
}

// A missing key and a value that is no string both give -1, which lets one expectation state
// either a length or an absence.
int stringLength(Object &dict, const char *key) {
  Object s;
  dict.dictLookup(key, &s);
  return s.isString() ? s.getString()->getLength() : -1;
}

// Identifiers are binary and may hold zero bytes, so the strings are built with explicit lengths.
// Two 16 byte identifiers joined by the bar give 33 bytes; anything but an array starting with two
// strings gives an empty result.
std::string trailerIDs(PDFDoc *doc) {
  Object ids, a, b;
  doc->getXRef()->getTrailerDict()->dictLookup("ID", &ids);
  if (!ids.isArray() || !ids.arrayGet(0, &a)->isString() || !ids.arrayGet(1, &b)->isString()) return "";
  return std::string(a.getString()->getCString(), (size_t)a.getString()->getLength()) + "|" +
         std::string(b.getString()->getCString(), (size_t)b.getString()->getLength());
}

class EncryptRevision : public ::testing::TestWithParam<Revision> {};

// Runs per table row, with and without object streams, since the two layouts store strings and
// dictionaries differently. The sequence is leak check, opening with right and wrong passwords,
// content comparison, then the dictionary entries.
TEST_P(EncryptRevision, DictionaryValuesAndBothPasswords) {
  const Revision &rev = GetParam();
  const std::string src = sourceDocument();
  for (bool objStreams : {false, true}) {
    SCOPED_TRACE(objStreams ? "object streams" : "plain");
    const std::string out = encrypted(src, rev.revision, ownerPw, userPw, objStreams);
    EXPECT_EQ(out.find(marker), std::string::npos) << "clear bytes in the encrypted file";
    EXPECT_EQ(wtest::qpdfCheck(out, ownerPw), "");

    auto byUser = wtest::openBytes(out, userPw);
    auto byOwner = wtest::openBytes(out, ownerPw);
    ASSERT_TRUE(byUser->isOk());
    ASSERT_TRUE(byOwner->isOk());
    int ownerOk = -1;
    // Large enough for the longest file key in the table, 256 bits or 32 bytes.
    unsigned char key[32];
    // ownerOk starts at -1, so a call that leaves it alone fails the check. It tells which
    // password matched: 0 after opening with the user password, 1 with the owner's.
    byUser->getXRef()->getEncryption(key, sizeof key, nullptr, nullptr, &ownerOk, nullptr);
    EXPECT_EQ(ownerOk, 0);
    byOwner->getXRef()->getEncryption(key, sizeof key, nullptr, nullptr, &ownerOk, nullptr);
    EXPECT_EQ(ownerOk, 1);
    zztest::ErrorCapture ec;
    auto wrong = wtest::openBytes(out, "wrong");
    EXPECT_FALSE(wrong->isOk());
    EXPECT_EQ(wrong->getErrorCode(), pdfErrEncrypted);

    auto plain = wtest::openBytes(src);
    // Opening alone proves just that the password matched. Comparing against the unencrypted
    // source shows that strings and streams also decrypt to what they were.
    EXPECT_EQ(zztest::compareObjectGraphs(plain.get(), byUser.get()), "");

    Object d = encryptDict(byUser.get());
    ASSERT_TRUE(d.isDict());
    Object v;
    EXPECT_TRUE(d.dictLookup("Filter", &v)->isName("Standard"));
    EXPECT_EQ(d.dictLookup("V", &v)->getInt(), rev.V);
    EXPECT_EQ(d.dictLookup("R", &v)->getInt(), rev.R);
    EXPECT_EQ(d.dictLookup("Length", &v)->getInt(), rev.length);
    EXPECT_EQ(d.dictLookup("P", &v)->getInt(), -3904);
    EXPECT_EQ(stringLength(d, "O"), rev.ouLength);
    EXPECT_EQ(stringLength(d, "U"), rev.ouLength);
    Object cf, std, cfm;
    d.dictLookup("CF", &cf);
    if (rev.cfm) {
      ASSERT_TRUE(cf.dictLookup("StdCF", &std)->isDict());
      EXPECT_TRUE(std.dictLookup("CFM", &cfm)->isName(rev.cfm));
      // Here the length is in bytes, 16 or 32, unlike the top-level Length checked above, which is
      // 128 or 256 bits for the same rows.
      EXPECT_EQ(std.dictLookup("Length", &v)->getInt(), rev.revision == 4 ? 16 : 32);
      EXPECT_TRUE(d.dictLookup("StmF", &v)->isName("StdCF"));
      EXPECT_TRUE(d.dictLookup("StrF", &v)->isName("StdCF"));
    } else {
      // Revisions 2 and 3 predate crypt filters, so a CF entry must not appear for them.
      EXPECT_TRUE(cf.isNull());
    }
    // The wrapped file keys and the enciphered permissions exist from revision 5 on. For older
    // rows the expected -1 asserts that the keys are absent.
    const bool aes256 = rev.revision >= 5;
    EXPECT_EQ(stringLength(d, "OE"), aes256 ? 32 : -1);
    EXPECT_EQ(stringLength(d, "UE"), aes256 ? 32 : -1);
    EXPECT_EQ(stringLength(d, "Perms"), aes256 ? 16 : -1);
    // The dictionary itself is never inside an object stream.
    Object ref;
    // A reader needs this dictionary before it can decrypt an object stream, so it must be
    // reachable directly. The lookup keeps the reference because its number selects the
    // cross-reference entry.
    byUser->getXRef()->getTrailerDict()->dictLookupNF("Encrypt", &ref);
    EXPECT_EQ(byUser->getXRef()->getEntry(ref.getRefNum())->type, xrefEntryUncompressed);
  }
}

INSTANTIATE_TEST_SUITE_P(All, EncryptRevision, ::testing::ValuesIn(revisions),
                         [](const ::testing::TestParamInfo<Revision> &i) {
                           // Gives the cases names such as R4. The framework requires these
                           // suffixes to be unique and alphanumeric.
                           return "R" + std::to_string(i.param.revision);
                         });

// With an empty user password the file is still encrypted, but a reader gets in without being
// given one. Both the external check and our own open are therefore called with no password.
TEST(EncryptOnWrite, EmptyUserPasswordOpensWithoutOne) {
  const std::string out = encrypted(sourceDocument(), 4, ownerPw, "", true);
  EXPECT_EQ(wtest::qpdfCheck(out), "");
  auto doc = wtest::openBytes(out);
  ASSERT_TRUE(doc->isOk());
  EXPECT_TRUE(doc->getXRef()->isEncrypted());
}

TEST(EncryptOnWrite, PermissionsAboveRevisionTwoKeepTheirLowBits) {
  auto w = wtest::attach(sourceDocument());
  // 0xFFFFF0C4 is -3900 as a signed number. It differs from the -3904 used elsewhere in the bit
  // worth 4, which must survive into the file.
  ASSERT_EQ(w->SetPasswd(128, 0xFFFFF0C4u, ownerPw, userPw, 3, true, nullptr), 0);
  const std::string out = wtest::writeChecked(*w, userPw);
  // Searching the raw bytes works because numbers are not encrypted, only strings and streams.
  EXPECT_NE(out.find("/P -3900"), std::string::npos);
  auto w2 = wtest::attach(sourceDocument());
  // The same low bits with the upper half clear must end up as the same value, so the writer has
  // to fill in the high bits itself.
  ASSERT_EQ(w2->SetPasswd(128, 0x0000F0C4u, ownerPw, userPw, 3, true, nullptr), 0);
  EXPECT_EQ(w2->GetEncrypter()->GetPermissions(), -3900); // high bits set
}

// Source, passwords and permissions are equal in both rounds. For revision 4 the first identifier
// goes into the key derivation, so a fresh identifier must yield another key.
TEST(EncryptOnWrite, NewIdentifiersGiveNewKeys) {
  const std::string src = sourceDocument();
  std::string ids[2], keys[2], outs[2];
  for (int i = 0; i < 2; ++i) {
    auto w = wtest::attach(src);
    ASSERT_EQ(w->SetPasswd(128, (unsigned)-3904, ownerPw, userPw, 4, true, nullptr), 0);
    const XPDEncrypt *e = w->GetEncrypter();
    // The key is binary, so it is copied by its reported length and not as a C string.
    keys[i].assign(reinterpret_cast<const char *>(e->GetFileKey()), (size_t)e->GetKeyLength());
    outs[i] = wtest::writeChecked(*w, userPw);
    ids[i] = trailerIDs(wtest::openBytes(outs[i], userPw).get());
    EXPECT_EQ(ids[i].size(), 33u);
    // Position 17 skips the first 16 bytes and the bar that trailerIDs() puts between the two.
    EXPECT_EQ(ids[i].substr(0, 16), ids[i].substr(17)) << "both identifiers are the new one";
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(ids[0].substr(0, 16), std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89\xAB\xCD\xEF"));
}

// The false argument keeps the source identifier, so equal inputs must lead to equal keys. In
// revisions 3 and 4 the U entry has 16 computed bytes followed by 16 filler bytes that readers do
// not compare.
TEST(EncryptOnWrite, KeptIdentifierGivesTheSameKeyAndARandomUserTail) {
  const std::string src = sourceDocument();
  for (int revision : {3, 4}) {
    std::string u[2], key[2];
    for (int i = 0; i < 2; ++i) {
      auto w = wtest::attach(src);
      ASSERT_EQ(w->SetPasswd(128, (unsigned)-3904, ownerPw, userPw, revision, false, nullptr), 0);
      const XPDEncrypt *e = w->GetEncrypter();
      EXPECT_EQ(std::string(e->GetIDText()), "0123456789ABCDEF0123456789ABCDEF");
      u[i].assign(reinterpret_cast<const char *>(e->GetU()), 32);
      key[i].assign(reinterpret_cast<const char *>(e->GetFileKey()), 16);
      // Opening the result shows that the random filler does not disturb the password check.
      auto back = wtest::openBytes(wtest::writeChecked(*w, userPw), userPw);
      EXPECT_TRUE(back->isOk());
    }
    EXPECT_EQ(key[0], key[1]);
    EXPECT_EQ(u[0].substr(0, 16), u[1].substr(0, 16));
    EXPECT_NE(u[0].substr(16), u[1].substr(16)) << "the completing 16 bytes are random";
    // The filler must not carry leftovers from memory: neither the start of the file key nor the
    // user password may turn up in the stored value.
    EXPECT_EQ(u[0].find(key[0].substr(0, 8)), std::string::npos);
    EXPECT_EQ(u[0].find(userPw), std::string::npos);
  }
}

// Encrypts five bytes with the writer's code and decrypts them with the reader's, without a
// document in between, so a mismatch points at the cipher or the per-object key.
TEST(EncryptOnWrite, PerObjectEncryptionDecryptsThroughTheEngine) {
  struct Case {
    XCryptAlgorithm alg;
    CryptAlgorithm reader;
    unsigned int bits;
    size_t length;
  };
  // RC4 keeps the length at 5. AES puts a 16 byte initialization vector in front and pads the 5
  // bytes to a full block of 16, hence 32.
  const Case cases[] = {{xcryptRC4, cryptRC4, 40, 5},
                        {xcryptRC4, cryptRC4, 128, 5},
                        {xcryptAES128, cryptAES, 128, 32},
                        {xcryptAES256, cryptAES256, 256, 32}};
  for (const Case &c : cases) {
    XPDEncrypt e;
    e.SetPasswd(c.bits, (unsigned)-3904, ownerPw, userPw, c.alg, true, true);
    XBuffer data(0u, 0u);
    data.PutStr("12345");
    EXPECT_EQ(e.EncryptData(&data, 12, 0), (long)c.length);
    std::string enc(static_cast<const char *>(data.GetData()), data.GetLength());
    EXPECT_NE(enc.substr(enc.size() - 5), "12345");
    // Object number 12 and generation 0 must match those given to EncryptData, because RC4 and 128
    // bit AES mix them into the key. 256 bit AES uses the file key as it is.
    DecryptStream dec(zztest::memStream(enc), e.GetFileKey(), c.reader, e.GetKeyLength(), 12, 0);
    dec.reset();
    EXPECT_EQ(readAll(&dec), "12345") << c.bits;
  }
  XPDEncrypt unknown;
  // The value 9 stands for an algorithm the encrypter does not handle. It must report -1 instead
  // of passing the data through as if enciphered.
  unknown.SetEncKey("00112233445566778899aabbccddeeff", static_cast<XCryptAlgorithm>(9));
  XBuffer data(0u, 0u);
  data.PutStr("x");
  EXPECT_EQ(unknown.EncryptData(&data, 1, 0), -1);
}

// A refused revision must leave no encrypter behind; otherwise a later write could go ahead with
// half-prepared settings.
TEST(EncryptOnWrite, RevisionBeyondSixIsRefused) {
  auto w = wtest::attach(sourceDocument());
  zztest::ErrorCapture ec;
  EXPECT_EQ(w->SetPasswd(256, (unsigned)-3904, ownerPw, userPw, 7, true, nullptr), xwriterErrBadArgs);
  EXPECT_EQ(w->GetEncrypter(), nullptr);
  EXPECT_TRUE(ec.contains("cannot be written")) << ec.all();
}

TEST(EncryptOnWrite, FailedEncryptionFailsTheWrite) {
  auto w = wtest::attach(sourceDocument());
  ASSERT_EQ(w->SetPasswd(128, (unsigned)-3904, ownerPw, userPw, 4, true, nullptr), 0);
  // The valid SetPasswd above sets up the dictionary and the encrypter; swapping in an unknown
  // algorithm then makes encryption fail during the write itself, not before it.
  w->GetEncrypter()->SetEncKey("00112233445566778899aabbccddeeff", static_cast<XCryptAlgorithm>(9));
  zztest::ErrorCapture ec;
  std::string out;
  EXPECT_EQ(wtest::writeToBytes(*w, &out), xwriterErrBadObject);
  // Checked in addition to the error code, because bytes may already have been output when the
  // failure is met, and those must not hold clear text.
  EXPECT_EQ(out.find(marker), std::string::npos);
  EXPECT_TRUE(ec.contains("Cannot encrypt")) << ec.all();
}

class KeptEncryption : public ::testing::TestWithParam<Revision> {};

// A copy of an encrypted source without new passwords stays encrypted as
// the source is, with its dictionary and identifiers, and opens with the
// old passwords; with the owner password the encryption can be removed.
TEST_P(KeptEncryption, CopyKeepsOrDropsTheSourceEncryption) {
  const Revision &rev = GetParam();
  // The revision 4 row alone gets the 2 MiB stream, so copying a large encrypted stream is covered
  // once without slowing the other rows.
  const std::string src = encrypted(sourceDocument(rev.revision == 4), rev.revision, ownerPw, userPw, false);
  auto srcDoc = wtest::openBytes(src, userPw);
  ASSERT_TRUE(srcDoc->isOk());

  for (bool objStreams : {false, true}) {
    // Attached with the user password, which allows reading and copying but not changing the
    // encryption. No SetPasswd precedes the write, so what comes out is the source's own
    // protection.
    auto w = wtest::attach(src, userPw);
    w->SetCleanOption(1);
    w->SetXRefStreamOption(objStreams);
    w->SetObjStreamOption(objStreams);
    const std::string out = wtest::writeChecked(*w, userPw);
    EXPECT_EQ(wtest::qpdfCheck(out, ownerPw), "");
    EXPECT_EQ(out.find(marker), std::string::npos);
    auto byUser = wtest::openBytes(out, userPw);
    auto byOwner = wtest::openBytes(out, ownerPw);
    ASSERT_TRUE(byUser->isOk());
    EXPECT_TRUE(byOwner->isOk());
    EXPECT_EQ(zztest::compareObjectGraphs(srcDoc.get(), byUser.get()), "");
    // The identifiers have to stay because up to revision 4 the file key depends on the first one.
    // New ones beside the old dictionary would make the old passwords fail.
    EXPECT_EQ(trailerIDs(byUser.get()), trailerIDs(srcDoc.get()));
    Object d = encryptDict(byUser.get()), r;
    EXPECT_EQ(d.dictLookup("R", &r)->getInt(), rev.R);

    // Without the owner password nothing about the encryption can change.
    zztest::ErrorCapture ec;
    // Both setting new passwords and removing encryption, the call with zero bits, must be turned
    // down.
    EXPECT_EQ(w->SetPasswd(128, (unsigned)-3904, "a", "b", 3, true, nullptr), xwriterErrEncrypted);
    EXPECT_EQ(w->SetPasswd(0, 0, nullptr, nullptr, 0, false, nullptr), xwriterErrEncrypted);
    EXPECT_TRUE(ec.contains("owner password")) << ec.all();
  }

  auto w = wtest::attach(src, ownerPw);
  // With the owner password the same removal call is accepted, and the copy then has to open
  // without a password and match the source graph.
  ASSERT_EQ(w->SetPasswd(0, 0, nullptr, nullptr, 0, false, nullptr), 0);
  const std::string out = wtest::writeChecked(*w);
  EXPECT_EQ(out.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(out.find("/Standard"), std::string::npos);
  auto clear = wtest::openBytes(out);
  ASSERT_TRUE(clear->isOk());
  EXPECT_FALSE(clear->getXRef()->isEncrypted());
  EXPECT_EQ(zztest::compareObjectGraphs(srcDoc.get(), clear.get()), "");
}

INSTANTIATE_TEST_SUITE_P(All, KeptEncryption, ::testing::ValuesIn(revisions),
                         [](const ::testing::TestParamInfo<Revision> &i) {
                           return "R" + std::to_string(i.param.revision);
                         });

TEST(EncryptOnWrite, RemovingEncryptionRemovesTheEarlierDictionary) {
  auto w = wtest::attach(sourceDocument());
  // The count taken before any password is set is the baseline: SetPasswd adds one record for the
  // dictionary, and the removal must take it away again.
  const int records = w->GetNumPDObj();
  ASSERT_EQ(w->SetPasswd(128, (unsigned)-3904, ownerPw, userPw, 4, true, nullptr), 0);
  ASSERT_NE(w->GetEncryptDictRecord(), nullptr);
  EXPECT_EQ(w->GetNumPDObj(), records + 1);
  ASSERT_EQ(w->SetPasswd(0, 0, nullptr, nullptr, 0, false, nullptr), 0);
  EXPECT_EQ(w->GetEncryptDictRecord(), nullptr);
  EXPECT_EQ(w->LookupTrailerDict("Encrypt"), nullptr);
  EXPECT_EQ(w->GetNumPDObj(), records);
  const std::string out = wtest::writeChecked(*w);
  EXPECT_EQ(out.find("/Standard"), std::string::npos);
  // The marker has to be readable again, which shows that the content was written clear and not
  // just that the dictionary is gone.
  EXPECT_NE(out.find(marker), std::string::npos);
}

TEST(EncryptOnWrite, LargeStreamsPassTheTemporaryFilePath) {
  const std::string src = sourceDocument(true);
  auto plain = wtest::openBytes(src);
  // One RC4 revision and one AES-256 revision, so the large stream passes through a cipher that
  // keeps the length and one that changes it.
  for (int revision : {3, 5}) {
    const std::string enc = encrypted(src, revision, ownerPw, userPw, true);
    auto doc = wtest::openBytes(enc, userPw);
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(zztest::compareObjectGraphs(plain.get(), doc.get()), "");
  }
}

// Temporary streams of the writer, with those of object streams recorded.
class TempProbe : public XDiDAZWriter {
public:
  // Notes the encrypt flag for requests with exactly the object stream prefix, then hands over to
  // the base class, so the writer behaves as usual. A longer prefix that merely starts the same
  // way is not recorded.
  CachedBlockStream *NewTempStream(const char *prefix, Object *dict, bool encrypt) override {
    if (!strcmp(prefix, "_tmpobjstrm_")) objStmRequests.push_back(encrypt);
    return XDiDAZWriter::NewTempStream(prefix, dict, encrypt);
  }
  std::vector<bool> objStmRequests;
};

// The bytes of every file in the per-user temporary folder whose name
// starts with prefix.
std::string tempFilesStartingWith(const std::string &prefix) {
  // The folder name belongs to the caller, hence the delete at the end. Without a folder, or if it
  // cannot be opened, the result is empty.
  GString *dir = getUserTempDir();
  std::string all;
  if (!dir) return all;
  if (DIR *d = opendir(dir->getCString())) {
    while (dirent *e = readdir(d)) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      if (std::string(e->d_name).rfind(prefix, 0) == 0) {
        all += zztest::TempDir::read(std::string(dir->getCString()) + "/" + e->d_name);
      }
    }
    closedir(d);
  }
  delete dir;
  return all;
}

// Runs once with an encrypted source and once with a plain one, expecting the temporary files to
// follow the source in both directions.
TEST(EncryptOnWrite, ObjectStreamTemporaryFilesOfEncryptedDocumentsAreEnciphered) {
  const std::string enc = encrypted(sourceDocument(), 4, ownerPw, userPw, false);
  for (bool encryptedSource : {true, false}) {
    TempProbe w;
    ASSERT_EQ(w.AttachPDFDoc(wtest::openBytes(encryptedSource ? enc : sourceDocument(), userPw).release()), 0);
    w.SetCleanOption(1);
    w.SetXRefStreamOption(1);
    w.SetObjStreamOption(1);
    wtest::writeChecked(w, userPw);
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(w.objStmRequests.empty());
    for (bool e : w.objStmRequests) EXPECT_EQ(e, encryptedSource);
    EXPECT_EQ(w.TempFilesEncrypted(), encryptedSource);

    // What spills to disk is enciphered exactly when asked for.
    const std::string prefix = "_tmpobjstrm_probe" + std::to_string(getpid()) + "_";
    Object dict;
    dict.initNull();
    std::unique_ptr<CachedBlockStream> tmp(w.NewTempStream(prefix.c_str(), &dict, encryptedSource));
    std::string chunk;
    while (chunk.size() < 65536) chunk += marker;
    // A chunk is 3856 markers or 65552 bytes, so 40 of them come to 2622080 bytes, enough to pass
    // the one million bytes asserted on disk below.
    for (int i = 0; i < 40; ++i) tmp->write(chunk.data(), (long)chunk.size()); // well past the memory blocks
    const std::string onDisk = tempFilesStartingWith(prefix);
    ASSERT_GT(onDisk.size(), 1000000u) << "nothing spilled to a temporary file";
    // Tests both ways: the marker must be absent when encryption was asked for and present when
    // not, which proves that the search can find it at all.
    EXPECT_EQ(onDisk.find(marker) == std::string::npos, encryptedSource);
    // The stream has to be destroyed before the last look at the folder, as its file exists for as
    // long as it does.
    tmp.reset();
    EXPECT_EQ(tempFilesStartingWith(prefix), "") << "the file goes with its stream";
  }
}

} // namespace
