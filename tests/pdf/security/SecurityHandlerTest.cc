/*
 * Tests how the standard security handler reads an encryption dictionary, accepts or refuses
 * passwords and recovers the file key. Fixtures and hand-written dictionaries are parsed by
 * MiniReader and given to a handler; its constructor settles algorithms, key length and error
 * messages, and only then can authorize or checkEncryption produce a key. Further tests call the
 * digests, makeFileKey and r6Hash directly. Revision 6 entries are also built here from a known
 * file key, so that the recovered key can be compared with it. The last test opens a whole
 * document whose strings and streams use different filters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "EncryptedFixture.h"
#include "ErrorCapture.h"
#include "HexUtil.h"
#include "MemStreams.h"
#include "crypto/Rijndael.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/security/Decrypt.h"
#include "pdf/security/SecurityHandler.h"
#include "util/GString.h"

using zztest::EncryptedFixture;
using zztest::ErrorCapture;
using zztest::MiniReader;

namespace {

// Expected state of the handler for one fixture, together with the passwords that open it. An
// empty password is still a password here; authorizeWith uses a null pointer for one that is not
// given.
struct FixtureCase {
  const char *file;
  const char *user;      // "" for an empty user password
  const char *owner;     // "" for an empty owner password
  int version, revision; // after crypt-filter processing
  CryptAlgorithm algorithm;
  // In bytes, so 5 stands for a 40-bit key.
  int keyLength;
  int encryptMetadata;
  int printAllowed;
};

const FixtureCase fixtureCases[] = {
    {"rc4-40.pdf", "userpw", "ownerpw", 1, 2, cryptRC4, 5, 1, 0},
    {"rc4-128.pdf", "userpw", "ownerpw", 2, 3, cryptRC4, 16, 1, 0},
    {"rc4-128-nouser.pdf", "", "ownerpw", 2, 3, cryptRC4, 16, 1, 0},
    {"rc4-128-noowner.pdf", "", "", 2, 3, cryptRC4, 16, 1, 0},
    {"aes-128.pdf", "userpw", "ownerpw", 2, 3, cryptAES, 16, 1, 0},
    {"aes-128-clearmeta.pdf", "userpw", "ownerpw", 2, 3, cryptAES, 16, 0, 1},
    {"aes-256-r5.pdf", "userpw", "ownerpw", 5, 5, cryptAES256, 32, 1, 0},
    {"aes-256-r6.pdf", "userpw", "ownerpw", 5, 6, cryptAES256, 32, 1, 0},
    {"aes-256-r6-nouser.pdf", "", "ownerpw", 5, 6, cryptAES256, 32, 1, 0},
    {"aes-256-r6-clearmeta.pdf", "userpw", "ownerpw", 5, 6, cryptAES256, 32, 0, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixtureCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.file; }

struct AuthResult {
  int ok;
  int ownerOk;
  // Left empty when authorisation failed, so a refused password cannot seem to match a key.
  std::string key;
};

// Makes one attempt on a handler of its own, so no result carries over from an earlier attempt. A
// null argument means that the password was not supplied; when both are null, authorize gets no
// authentication data at all.
AuthResult authorizeWith(EncryptedFixture &fx, const char *owner, const char *user) {
  StandardSecurityHandler h(nullptr, &fx.encrypt, &fx.id);
  GString *o = owner ? new GString(owner) : nullptr;
  GString *u = user ? new GString(user) : nullptr;
  void *auth = (o || u) ? h.makeAuthData(o, u) : nullptr;
  // The password strings go before authorize runs, so the authentication data has to be usable
  // without them.
  delete o;
  delete u;
  AuthResult r;
  r.ok = h.authorize(auth);
  h.freeAuthData(auth);
  r.ownerOk = h.getOwnerPasswordOk();
  // The key is copied by length while the handler still exists; it may contain zero bytes.
  r.key = r.ok ? std::string((const char *)h.getFileKey(), (size_t)h.getFileKeyLength()) : "";
  return r;
}

} // namespace

class StandardHandlerFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(StandardHandlerFixture, ReadsTheDictionary) {
  const FixtureCase &c = GetParam();
  EncryptedFixture fx(c.file);
  // A fixture file that cannot be read leaves this object unset, and the checks below would then
  // say nothing useful.
  ASSERT_TRUE(fx.encrypt.isDict()) << c.file;
  // The capture has to exist before the handler, because the constructor is what reports a bad
  // dictionary.
  ErrorCapture errors;
  StandardSecurityHandler h(nullptr, &fx.encrypt, &fx.id);
  EXPECT_EQ(errors.count(), 0u);
  EXPECT_EQ(h.isUnencrypted(), 0);
  EXPECT_EQ(h.getNumInfo("V"), c.version);
  EXPECT_EQ(h.getNumInfo("R"), c.revision);
  EXPECT_EQ(h.getNumInfo("Length"), c.keyLength);
  EXPECT_EQ(h.getNumInfo("Algorithm"), (int)c.algorithm);
  EXPECT_EQ(h.getNumInfo("EncryptMetadata"), c.encryptMetadata);
  EXPECT_EQ(h.getEncAlgorithm(), c.algorithm);
  // Bit value 4 of the permission flags is the right to print.
  EXPECT_EQ((h.getPermissionFlags() & 4) != 0, c.printAllowed != 0);
}

TEST_P(StandardHandlerFixture, PasswordsAndOwnerRights) {
  const FixtureCase &c = GetParam();
  EncryptedFixture fx(c.file);
  const bool userEmpty = !*c.user;
  const bool ownerEmpty = !*c.owner;

  // The owner password alone must open the file. The resulting key is the reference for the
  // attempts below, hence the fatal assertion.
  AuthResult byOwner = authorizeWith(fx, c.owner, nullptr);
  ASSERT_EQ(byOwner.ok, 1);
  EXPECT_EQ(byOwner.ownerOk, 1);
  EXPECT_EQ((int)byOwner.key.size(), c.keyLength);

  // The user password opens the document with the same key but keeps the
  // restrictions, unless the owner password is empty.
  AuthResult byUser = authorizeWith(fx, nullptr, c.user);
  ASSERT_EQ(byUser.ok, 1);
  EXPECT_EQ(byUser.key, byOwner.key);
  EXPECT_EQ(byUser.ownerOk, ownerEmpty ? 1 : 0);

  // The user password given as the owner password is still only the user's.
  if (!userEmpty) {
    AuthResult userAsOwner = authorizeWith(fx, c.user, c.user);
    ASSERT_EQ(userAsOwner.ok, 1);
    EXPECT_EQ(userAsOwner.ownerOk, 0);
  }

  // With no passwords given, the outcome must be that of an empty user password: the file opens if
  // that is its password, and owner rights follow only if the owner password is empty as well.
  AuthResult none = authorizeWith(fx, nullptr, nullptr);
  EXPECT_EQ(none.ok, userEmpty ? 1 : 0);
  EXPECT_EQ(none.ownerOk, (userEmpty && ownerEmpty) ? 1 : 0);
  if (none.ok) {
    EXPECT_EQ(none.key, byOwner.key);
  }

  // A wrong password fails even where the empty one would open the file.
  AuthResult wrong = authorizeWith(fx, "wrong", "wrong");
  EXPECT_EQ(wrong.ok, 0);
}

TEST_P(StandardHandlerFixture, WrongPasswordGivesOneMessage) {
  const FixtureCase &c = GetParam();
  // Such files open without a password, so the refusal expected further down for two null
  // passwords would not happen.
  if (!*c.user) GTEST_SKIP() << "the empty user password opens this file";
  EncryptedFixture fx(c.file);
  StandardSecurityHandler h(nullptr, &fx.encrypt, &fx.id);
  ErrorCapture errors;
  GString wrong("not the password");
  EXPECT_EQ(h.checkEncryption(nullptr, &wrong), 0);
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_EQ(errors.messages()[0].category, errCommandLine);
  EXPECT_EQ(errors.messages()[0].text, "Incorrect password");
  // The candidate keys that the refused password produced are gone.
  EXPECT_EQ(std::string((const char *)h.getFileKey(), 32), std::string(32, '\0'));
  // Cleared before the next attempt so that its own single message is counted.
  errors.clear();
  EXPECT_EQ(h.checkEncryption(nullptr, nullptr), 0);
  EXPECT_EQ(errors.count(), 1u);
  GString owner(c.owner);
  errors.clear();
  // The same handler accepts the right password after two refusals, so a failed attempt must leave
  // nothing behind that blocks a later one.
  EXPECT_EQ(h.checkEncryption(&owner, nullptr), 1);
  EXPECT_EQ(errors.count(), 0u);
  EXPECT_EQ(h.getOwnerPasswordOk(), 1);
}

INSTANTIATE_TEST_SUITE_P(QpdfFixtures, StandardHandlerFixture, ::testing::ValuesIn(fixtureCases),
                         [](const ::testing::TestParamInfo<FixtureCase> &info) {
                           std::string n = info.param.file;
                           // Test names may hold only letters, digits and underscores, so the four
                           // characters of ".pdf" are cut off and hyphens replaced:
                           // rc4-128-nouser.pdf becomes rc4_128_nouser.
                           n = n.substr(0, n.size() - 4);
                           for (char &ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// /Filter must be a name: a missing entry and the string (Standard) give the same message, while
// an unknown name gets a message of its own. All three refusals return null.
TEST(SecurityHandlerMake, FilterEntry) {
  struct Case {
    const char *dict;
    const char *message; // NULL: a handler is made
  } cases[] = {
      {"<< /V 1 /R 2 >>", "Missing or invalid 'Filter' entry in encryption dictionary"},
      {"<< /Filter (Standard) >>", "Missing or invalid 'Filter' entry in encryption dictionary"},
      {"<< /Filter /Adobe.PubSec >>", "Couldn't find the 'Adobe.PubSec' security handler"},
      {"<< /Filter /Standard >>", nullptr},
  };
  for (const Case &c : cases) {
    // MiniReader keeps a reference to its text, so the string has to outlive the reader.
    std::string text = c.dict;
    Object dict;
    MiniReader(text).parse(&dict);
    ErrorCapture errors;
    SecurityHandler *h = SecurityHandler::make(nullptr, &dict);
    if (c.message) {
      EXPECT_EQ(h, nullptr) << c.dict;
      ASSERT_EQ(errors.count(), 1u) << c.dict;
      EXPECT_EQ(errors.messages()[0].category, errSyntaxError);
      EXPECT_EQ(errors.messages()[0].text, c.message);
    } else {
      ASSERT_NE(h, nullptr);
      EXPECT_STREQ(h->getFilter(), "Standard");
      // An unusable dictionary still gives a handler; it refuses everything.
      EXPECT_EQ(h->authorize(nullptr), 0);
      delete h;
    }
  }
}

// Each entry is appended to a dictionary that already names the standard filter. The first groups
// break a single requirement: entry types, then string lengths, then the version and revision
// pair, then filter combinations. The rest are accepted, and the key length that results is
// checked.
TEST(StandardHandlerDictionary, BadAndUnusualDictionaries) {
  // Two hex digits make one byte, so 64 digits give 32 bytes and 96 give 48. Revisions 2 to 4 need
  // 32-byte /O and /U strings; revisions 5 and 6 need 48-byte ones plus 32-byte /OE and /UE.
  const std::string o32 = "<" + std::string(64, 'a') + ">";
  const std::string o48 = "<" + std::string(96, 'a') + ">";
  const std::string e32 = "<" + std::string(64, 'b') + ">";
  struct Case {
    std::string dict;
    const char *message; // NULL: no message
    // Compared only when a message is expected; in the other entries it is a filler.
    ErrorCategory category;
    int unencrypted;
    // In bytes. /Length 128 in the main dictionary counts bits and gives 16, while /Length 7 in a
    // /V2 crypt filter gives 7 bytes. A negative or huge value ends at 16, and one that is not a
    // number at the default of 5. The value -1 also selects the check that authorisation is
    // refused.
    int keyLength; // -1: not checked
  } cases[] = {
      {"/V (1) /R 2 /P -4 /O " + o32 + " /U " + o32, "Weird encryption info", errSyntaxError, 0, -1},
      {"/V 1 /R 2 /O " + o32 + " /U " + o32, "Weird encryption info", errSyntaxError, 0, -1},
      {"/V 1 /R 2 /P -4 /O /x /U " + o32, "Weird encryption info", errSyntaxError, 0, -1},
      {"/V 1 /R 2 /P -4 /O <0102> /U " + o32, "Invalid encryption key length", errSyntaxError, 0, -1},
      {"/V 5 /R 6 /P -4 /O " + o48 + " /U " + o48 + " /OE <01> /UE " + e32, "Invalid encryption key length",
       errSyntaxError, 0, -1},
      {"/V 5 /R 6 /P -4 /O " + o32 + " /U " + o48 + " /OE " + e32 + " /UE " + e32, "Invalid encryption key length",
       errSyntaxError, 0, -1},
      {"/V 2 /R 7 /P -4 /O " + o48 + " /U " + o48 + " /OE " + e32 + " /UE " + e32, "Invalid encryption key length",
       errSyntaxError, 0, -1},
      {"/V 3 /R 3 /P -4 /O " + o32 + " /U " + o32, "Unsupported version/revision (3/3) of Standard security handler",
       errUnimplemented, 0, -1},
      // Streams and strings with filters of their own that derive the key
      // alike (see CryptFiltersOfTheirOwn); AES-256 and RC4 do not.
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 +
           " /CF << /A << /CFM /AESV2 >> /B << /CFM /V2 >> >> /StmF /A /StrF /B",
       nullptr, errSyntaxError, 0, 16},
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 +
           " /CF << /A << /CFM /AESV3 >> /B << /CFM /V2 >> >> /StmF /A /StrF /B",
       "Unsupported version/revision (4/4) of Standard security handler", errUnimplemented, 0, -1},
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << /A << /CFM /None >> >> /StmF /A /StrF /Identity",
       "Unsupported version/revision (4/4) of Standard security handler", errUnimplemented, 0, -1},
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << /A << /CFM /None >> >> /StmF /A /StrF /A",
       "Unsupported version/revision (4/4) of Standard security handler", errUnimplemented, 0, -1},
      // Identity filters: nothing is encrypted.
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << >> /StmF /Identity /StrF /Identity", nullptr,
       errSyntaxError, 1, -1},
      // Key lengths: revision 2 ignores /Length; absurd lengths fall back.
      {"/V 1 /R 2 /Length 128 /P -4 /O " + o32 + " /U " + o32, nullptr, errSyntaxError, 0, 5},
      {"/V 2 /R 3 /Length 128 /P -4 /O " + o32 + " /U " + o32, nullptr, errSyntaxError, 0, 16},
      {"/V 2 /R 3 /Length -8 /P -4 /O " + o32 + " /U " + o32, nullptr, errSyntaxError, 0, 16},
      {"/V 2 /R 3 /Length 2147483647 /P -4 /O " + o32 + " /U " + o32, nullptr, errSyntaxError, 0, 16},
      {"/V 2 /R 3 /Length (x) /P -4 /O " + o32 + " /U " + o32, nullptr, errSyntaxError, 0, 5},
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << /S << /CFM /AESV2 /Length 128 >> >> /StmF /S /StrF /S",
       nullptr, errSyntaxError, 0, 16},
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << /S << /CFM /V2 /Length 7 >> >> /StmF /S /StrF /S", nullptr,
       errSyntaxError, 0, 7},
      // Without any /Length an AES-128 filter still has a 16-byte key.
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << /S << /CFM /AESV2 >> >> /StmF /S /StrF /S", nullptr,
       errSyntaxError, 0, 16},
      {"/V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " /CF << /S << /CFM /V2 >> >> /StmF /S /StrF /S", nullptr,
       errSyntaxError, 0, 5},
      {"/V 5 /R 6 /Length -1 /P -4 /O " + o48 + " /U " + o48 + " /OE " + e32 + " /UE " + e32 +
           " /CF << /S << /CFM /AESV3 /Length -5 >> >> /StmF /S /StrF /S",
       nullptr, errSyntaxError, 0, 32},
  };
  for (const Case &c : cases) {
    std::string text = "<< /Filter /Standard " + c.dict + " >>";
    Object dict;
    MiniReader(text).parse(&dict);
    ErrorCapture errors;
    // No file identifier is passed: the dictionary is judged in the constructor, before any
    // password is tried.
    StandardSecurityHandler h(nullptr, &dict, nullptr);
    if (c.message) {
      // Fatal, because the next two lines read the first message and there must be one.
      ASSERT_EQ(errors.count(), 1u) << c.dict;
      EXPECT_EQ(errors.messages()[0].text, c.message) << c.dict;
      EXPECT_EQ(errors.messages()[0].category, c.category) << c.dict;
    } else {
      EXPECT_EQ(errors.count(), 0u) << c.dict;
    }
    EXPECT_EQ(h.isUnencrypted(), c.unencrypted) << c.dict;
    if (c.keyLength >= 0) {
      EXPECT_EQ(h.getFileKeyLength(), c.keyLength) << c.dict;
    } else {
      // Unusable (or unencrypted) handlers never authorise.
      EXPECT_EQ(h.authorize(nullptr), 0) << c.dict;
    }
  }
}

// RFC 1321 appendix A.5 and FIPS 180-2 appendix B.
TEST(DecryptDigests, PublishedVectors) {
  // A null digest means that the message is tested with the other algorithm only. The 56-character
  // message is the shortest length whose padding spills into a second block: 56 bytes, one marker
  // byte and an 8-byte length make 65, one more than a block holds. The 80 digits fill more than
  // one block by themselves.
  struct Case {
    const char *message;
    const char *md5;
    const char *sha256;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", nullptr},
  };
  for (const Case &c : cases) {
    const std::string m = c.message;
    if (c.md5) {
      unsigned char d[16];
      md5(bytes(m), (int)m.size(), d);
      EXPECT_EQ(toHex(d, 16), c.md5) << '"' << m << '"';
    }
    if (c.sha256) {
      unsigned char d[32];
      sha256(bytes(m), (int)m.size(), d);
      EXPECT_EQ(toHex(d, 32), c.sha256) << '"' << m << '"';
    }
  }
}

TEST(DecryptDigests, NegativeLengthWritesNothing) {
  unsigned char d[32];
  // The fill byte prints as "ee", so 32 untouched bytes read as 64 letters e. Looking at all 32
  // also shows a write past the 16 bytes of an MD5 digest. The second call can reuse the buffer
  // because the first must not have changed it.
  memset(d, 0xee, sizeof d);
  md5(bytes("abc"), -1, d);
  EXPECT_EQ(toHex(d, 32), std::string(64, 'e'));
  sha256(bytes("abc"), -1, d);
  EXPECT_EQ(toHex(d, 32), std::string(64, 'e'));
}

TEST(DecryptKeys, ShortOrMissingKeyStringsNeverAuthorise) {
  GString shortKey("abc");
  GString key32(std::string(32, 'x').c_str());
  GString key48(std::string(48, 'x').c_str());
  unsigned char fileKey[32];
  // Neither 0 nor 1, so the 0 expected after the first call proves that the function sets the flag
  // on refusal too.
  int ownerOk = 7;
  EXPECT_EQ(Decrypt::makeFileKey(2, 3, 16, &shortKey, &key32, nullptr, nullptr, -4, nullptr, nullptr, nullptr, fileKey,
                                 1, &ownerOk),
            0);
  EXPECT_EQ(ownerOk, 0);
  // Here both 48-byte strings are long enough, but one of the two wrapped keys is missing.
  EXPECT_EQ(Decrypt::makeFileKey(5, 6, 32, &key48, &key48, nullptr, &key32, -4, nullptr, nullptr, nullptr, fileKey, 1,
                                 &ownerOk),
            0);
  EXPECT_EQ(Decrypt::makeFileKey(5, 6, 32, &key48, &shortKey, &key32, &key32, -4, nullptr, nullptr, nullptr, fileKey, 1,
                                 &ownerOk),
            0);
  // Strings of 32 bytes satisfy revision 3 but are too short for revision 6, which keeps a 32-byte
  // hash and two 8-byte salts in each.
  EXPECT_EQ(Decrypt::makeFileKey2(5, 6, 32, &key32, &key32, -4, nullptr, nullptr, fileKey, 1), 0);
  EXPECT_EQ(Decrypt::makeFileKey(1, 7, 5, &key32, &key32, nullptr, nullptr, -4, nullptr, nullptr, nullptr, fileKey, 1,
                                 &ownerOk),
            0);
}

TEST(DecryptKeys, LongR6PasswordsCountOnlyTheirFirst127Bytes) {
  std::string pw(127, 'p');
  // The buffer is both input and result, so the two must start out equal. It has 64 bytes although
  // 32 are used at the end, because the rounds of this hash can yield digests of up to 64 bytes.
  unsigned char a[64] = {1, 2, 3}, b[64] = {1, 2, 3};
  Decrypt::r6Hash(a, 32, pw.c_str(), 127, nullptr);
  // 127 + 73 makes 200 bytes, and the 73 that differ all lie beyond the limit.
  std::string longer = pw + std::string(73, 'q');
  Decrypt::r6Hash(b, 32, longer.c_str(), (int)longer.size(), nullptr);
  EXPECT_EQ(memcmp(a, b, 32), 0);
  unsigned char c[64] = {1, 2, 3};
  // One byte fewer must change the hash; otherwise a limit lower than 127 would pass the
  // comparison above.
  Decrypt::r6Hash(c, 32, pw.c_str(), 126, nullptr);
  EXPECT_NE(memcmp(a, c, 32), 0);
}

TEST(StandardHandlerCorpus, LibreOfficePasswordFile) {
  const std::string path =
      std::string(ZZ_CORPUS_DIR) + "/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  // The fixture class takes a name starting with a slash as a path of its own, so the corpus
  // directory must be absolute. Otherwise the file is sought under the test data and the test is
  // skipped.
  EncryptedFixture fx(path);
  if (fx.bytes.empty()) GTEST_SKIP() << "no corpus";
  ASSERT_TRUE(fx.encrypt.isDict());
  AuthResult user = authorizeWith(fx, nullptr, "openpassword");
  ASSERT_EQ(user.ok, 1);
  EXPECT_EQ(user.ownerOk, 0);
  AuthResult owner = authorizeWith(fx, "permissionpassword", nullptr);
  ASSERT_EQ(owner.ok, 1);
  EXPECT_EQ(owner.ownerOk, 1);
  EXPECT_EQ(owner.key, user.key);
  EXPECT_EQ(authorizeWith(fx, nullptr, nullptr).ok, 0);
  // The user password in the owner's place must not bring owner rights. Whether it opens the file
  // is not checked here.
  EXPECT_EQ(authorizeWith(fx, "openpassword", nullptr).ownerOk, 0);
}

TEST(StandardHandlerDictionary, SubFilterIsKeptForUsableHandlers) {
  const std::string o32 = "<" + std::string(64, 'a') + ">";
  std::string text = "<< /Filter /Standard /SubFilter /Custom /V 2 /R 3 /P -4 /O " + o32 + " /U " + o32 + " >>";
  Object dict;
  MiniReader(text).parse(&dict);
  StandardSecurityHandler h(nullptr, &dict, nullptr);
  EXPECT_STREQ(h.getStrInfo("SubFilter"), "Custom");
  // The filter name is not offered through this call; getFilter() returns it.
  EXPECT_EQ(h.getStrInfo("Filter"), nullptr);
  // Version 3 is unsupported, so the constructor gives up on the dictionary and the sub-filter
  // must not be reported.
  std::string bad = "<< /Filter /Standard /SubFilter /Custom /V 3 /R 3 /P -4 /O " + o32 + " /U " + o32 + " >>";
  Object badDict;
  MiniReader(bad).parse(&badDict);
  ErrorCapture errors;
  StandardSecurityHandler hb(nullptr, &badDict, nullptr);
  EXPECT_EQ(hb.getStrInfo("SubFilter"), nullptr);
}

// /StmF and /StrF may name different crypt filters: each kind of data is
// decrypted by its own (or left as it stands by /Identity), with the key
// of the filter that encrypts.
TEST(StandardHandlerDictionary, CryptFiltersOfTheirOwn) {
  const std::string o32 = "<" + std::string(64, 'a') + ">";
  // Identity on one side gives cryptNone for that side alone. In the fourth entry the /V2 filter
  // has no length and would mean 5 bytes on its own, as the dictionary test above shows; next to
  // an AES-128 filter the shared key has 16.
  struct Case {
    const char *filters;
    CryptAlgorithm streams, strings;
    int version, revision, keyLength;
  } cases[] = {
      {"/CF << /S << /CFM /AESV2 >> >> /StmF /S /StrF /Identity", cryptAES, cryptNone, 2, 3, 16},
      {"/CF << /S << /CFM /AESV2 >> >> /StmF /Identity /StrF /S", cryptNone, cryptAES, 2, 3, 16},
      {"/CF << /S << /CFM /V2 /Length 16 >> >> /StmF /S /StrF /Identity", cryptRC4, cryptNone, 2, 3, 16},
      {"/CF << /S << /CFM /AESV2 >> /T << /CFM /V2 >> >> /StmF /S /StrF /T", cryptAES, cryptRC4, 2, 3, 16},
      {"/CF << /S << /CFM /AESV2 >> >> /StmF /S /StrF /S", cryptAES, cryptAES, 2, 3, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filters);
    std::string text = "<< /Filter /Standard /V 4 /R 4 /P -4 /O " + o32 + " /U " + o32 + " " + c.filters + " >>";
    Object dict;
    MiniReader(text).parse(&dict);
    ErrorCapture errors;
    StandardSecurityHandler h(nullptr, &dict, nullptr);
    EXPECT_EQ(errors.count(), 0u) << errors.all();
    // A document counts as unencrypted only if neither kind of data is encrypted, so one working
    // filter is enough for 0.
    EXPECT_EQ(h.isUnencrypted(), 0);
    EXPECT_EQ(h.getEncAlgorithm(), c.streams);
    EXPECT_EQ(h.getStringAlgorithm(), c.strings);
    EXPECT_EQ(h.getNumInfo("V"), c.version);
    EXPECT_EQ(h.getNumInfo("R"), c.revision);
    EXPECT_EQ(h.getFileKeyLength(), c.keyLength);
  }
}

namespace {

// The /U (or, with u48, /O) value and the wrapped key /UE (/OE) of a
// revision-6 password: hash and salts, and the file key encrypted with the
// key hash, as a writer makes them.
void r6Entry(const std::string &pw, const std::string &u48, const unsigned char *fileKey, std::string *value,
             std::string *wrapped, char saltByte) {
  // The two salts must differ, or the validation hash stored in the open would equal the key that
  // wraps the file key. With 'u' they are eight letters u and eight letters v.
  const std::string validationSalt(8, saltByte), keySalt(8, (char)(saltByte + 1));
  // First a SHA-256 over password, salt and, for an owner entry, the 48-byte user value; then the
  // revision 6 rounds, which replace that digest in place. The user value goes into both steps,
  // and a user entry passes null for it.
  auto hashOf = [&](const std::string &salt) {
    std::string msg = pw + salt + u48;
    unsigned char h[64];
    sha256((const unsigned char *)msg.data(), (int)msg.size(), h);
    Decrypt::r6Hash(h, 32, pw.data(), (int)pw.size(), u48.empty() ? nullptr : u48.data());
    return std::string((const char *)h, 32);
  };
  *value = hashOf(validationSalt) + validationSalt + keySalt;
  // The stored value is now 32 + 8 + 8 = 48 bytes. The wrapping key comes from the same password
  // but from the second salt.
  std::string key = hashOf(keySalt);
  Rijndael aes;
  aes.init(Rijndael::CBC, Rijndael::Encrypt, (const uint8_t *)key.data(), Rijndael::Key32Bytes, nullptr);
  unsigned char out[32];
  // The file key is exactly two AES blocks, so it is wrapped without padding and the result also
  // has 32 bytes.
  aes.blockEncrypt(fileKey, 32, out);
  *wrapped = std::string((const char *)out, 32);
}

// Writes the bytes as a hex string with its angle brackets, ready to be put into a dictionary for
// MiniReader. The loop variable is unsigned because a negative char would index outside the digit
// table: 0xc3 gives "c3".
std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string h = "<";
  for (unsigned char c : bytes) h += {digits[c >> 4], digits[c & 15]};
  return h + ">";
}

} // namespace

// Revision 6 hashes a password after SASLprep (RFC 4013): a password set as
// "café" opens with its letters typed precomposed or decomposed, and
// mapped characters (a no-break space) count as what they map to. A file
// whose writer hashed the bytes unprepared still opens with them.
TEST(DecryptKeys, R6PasswordsArePreparedWithSaslPrep) {
  unsigned char fileKey[32];
  for (int i = 0; i < 32; ++i) fileKey[i] = (unsigned char)(i * 7 + 1);
  const std::string precomposed = "caf\xc3\xa9", decomposed = "cafe\xcc\x81";
  // The literal with the no-break space is split in two because a hex escape takes every hex digit
  // after it, and the letter b is one; unsplit, it would be read as part of the escape.
  struct Case {
    const char *what;
    std::string setWith; // the bytes the writer hashed
    std::string typed;
    bool opens;
  } cases[] = {
      {"the same form", precomposed, precomposed, true},
      {"decomposed for precomposed", precomposed, decomposed, true},
      {"no-break space for space", "a b",
       "a\xc2\xa0"
       "b",
       true},
      {"a file hashed without preparation", decomposed, decomposed, true},
      {"another password", precomposed, "cafe", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string u, ue, o, oe;
    // The user entry comes first because the owner's hashes include its 48-byte value. Both
    // entries wrap the same file key, so either password must lead to it.
    r6Entry(c.setWith, "", fileKey, &u, &ue, 'u');
    r6Entry("owner " + c.setWith, u, fileKey, &o, &oe, 'o');
    std::string text = "<< /Filter /Standard /V 5 /R 6 /P -4 /O " + hex(o) + " /U " + hex(u) + " /OE " + hex(oe) +
                       " /UE " + hex(ue) + " /CF << /S << /CFM /AESV3 >> >> /StmF /S /StrF /S >>";
    Object dict;
    MiniReader(text).parse(&dict);
    StandardSecurityHandler h(nullptr, &dict, nullptr);
    GString user(c.typed.c_str()), owner(("owner " + c.typed).c_str());
    // Round 0 tries the user password and round 1 the owner password, each without the other. The
    // counter is therefore also the expected owner flag.
    for (int asOwner = 0; asOwner < 2; ++asOwner) {
      void *auth = asOwner ? h.makeAuthData(&owner, nullptr) : h.makeAuthData(nullptr, &user);
      EXPECT_EQ(h.authorize(auth), c.opens ? 1 : 0) << (asOwner ? "owner" : "user");
      h.freeAuthData(auth);
      if (c.opens) {
        // Matching the original bytes shows that the key was really unwrapped, not merely that the
        // password hash agreed.
        EXPECT_EQ(memcmp(h.getFileKey(), fileKey, 32), 0);
        EXPECT_EQ(h.getOwnerPasswordOk(), asOwner);
      }
    }
  }
}

// aes-128.pdf with its strings stored plain under /StrF /Identity while its
// streams stay AES-encrypted under /StmF /StdCF: the document opens, its
// strings read as they stand and its streams decrypt.
TEST(StandardHandlerDocument, StreamsAndStringsWithFiltersOfTheirOwn) {
  std::string f = EncryptedFixture("aes-128.pdf").bytes;
  ASSERT_FALSE(f.empty());
  // Each edit keeps the byte count, so that the offsets stay right.
  auto replace = [&f](const std::string &from, const std::string &to) {
    size_t at = f.find(from);
    // A fatal assertion in a lambda leaves the lambda only. The test goes on with unedited text
    // and fails again in the later checks.
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_LE(to.size(), from.size());
    // A shorter replacement is filled up with spaces, which PDF reads as white space between
    // tokens. A longer one would shift the later objects away from their offsets in the
    // cross-reference table.
    f.replace(at, from.size(), to + std::string(from.size() - to.size(), ' '));
  };
  // /Identity is three characters longer than /StdCF, so three optional spaces before names are
  // dropped. Both texts have 28 characters.
  replace("/StmF /StdCF /StrF /StdCF /U", "/StmF/StdCF/StrF/Identity /U");
  replace("/Title <02f226f9464ca1083529df9f42d10550157ce4b4df2b87a772f44619e934f2a3>", "/Title (Secret Title)");
  ErrorCapture errors;
  GString password("userpw");
  PDFDoc doc(zztest::memStream(f), nullptr, &password);
  ASSERT_TRUE(doc.isOk()) << errors.all();
  Object info, title;
  doc.getXRef()->getDocInfo(&info);
  ASSERT_TRUE(info.isDict());
  info.dictLookup("Title", &title);
  ASSERT_TRUE(title.isString());
  // Had the handler run the strings through the cipher of the streams, this plain title would come
  // back altered.
  EXPECT_EQ(std::string(title.getString()->getCString(), (size_t)title.getString()->getLength()), "Secret Title");
  Object content;
  // Object 6 is the page content stream of this fixture, and its data is still the original cipher
  // text.
  doc.getXRef()->fetch(6, 0, &content);
  ASSERT_TRUE(content.isStream());
  std::string text;
  content.streamReset();
  for (int c; (c = content.streamGetChar()) != EOF;) text += (char)c;
  // The first 46 characters are the whole line of operators; the newline after them is left out of
  // the comparison.
  EXPECT_EQ(text.substr(0, 46), "BT /F1 12 Tf 10 50 Td (Secret page text) Tj ET");
}
