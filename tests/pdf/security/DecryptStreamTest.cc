/*
 * Checks DecryptStream against encrypted PDF fixtures and against cipher text made here with the
 * AES and RC4 code. The fixture tests authenticate through StandardSecurityHandler, take its file
 * key and algorithm, and pass both with an object number to decrypt(), which drains a fresh stream
 * into a string. The AES and RC4 tests supply keys directly, so padding, chunk edges and object
 * keys are tested without a handler. The last tests cover the choice made before decryption:
 * whether a stream is encrypted, with which algorithm, and how /Crypt behaves in a filter chain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EncryptedFixture.h"
#include "MemStreams.h"
#include "crypto/ARC4.h"
#include "crypto/Rijndael.h"
#include "pdf/security/DecryptStream.h"
#include "pdf/security/SecurityHandler.h"
#include "pdf/stream/Stream.h"

using zztest::EncryptedFixture;
using zztest::MiniReader;

namespace {

// All bytes of a DecryptStream over a copy of data.
std::string decrypt(const std::string &data, const unsigned char *key, int keyLen, CryptAlgorithm algo, int num,
                    int gen, bool byChar = false) {
  // The stream takes the algorithm before the key length, the reverse of this helper's own
  // parameter order.
  DecryptStream s(zztest::memStream(data), key, algo, keyLen, num, gen);
  s.reset();
  std::string out;
  if (byChar) {
    int c;
    while ((c = s.lookChar()) != EOF) {
      // Peeking must not consume: the byte that lookChar showed has to be the one getChar then
      // returns.
      EXPECT_EQ(s.getChar(), c);
      out.push_back((char)c);
    }
  } else {
    // 1000 does not divide 4096, so block reads also start and stop in the middle of a decrypted
    // chunk.
    char buf[1000];
    int n;
    while ((n = s.getBlock(buf, (int)sizeof(buf))) > 0) out.append(buf, (size_t)n);
  }
  // Reading past the end must keep giving EOF in both modes.
  EXPECT_EQ(s.getChar(), EOF);
  return out;
}

struct Opened {
  // Raw key bytes, kept in a string of explicit length because a key may contain zero bytes.
  std::string key;
  CryptAlgorithm algo;
};

// Authenticates with the user password and copies the key out, since the handler that holds it is
// local. The check is an EXPECT because the fatal gtest assertions need a function that returns
// void.
Opened open(EncryptedFixture &fx, const char *user) {
  StandardSecurityHandler h(nullptr, &fx.encrypt, &fx.id);
  GString u(user);
  EXPECT_EQ(h.checkEncryption(nullptr, &u), 1);
  return {std::string((const char *)h.getFileKey(), (size_t)h.getFileKeyLength()), h.getEncAlgorithm()};
}

// Looks the entry up without following it, because the object number itself is needed to derive
// keys. Gives -1 when the entry is not a reference, and objectAt() then finds no object and yields
// null.
int refOf(const Object &dict, const char *key) {
  Object ref;
  dict.dictLookupNF(key, &ref);
  return ref.isRef() ? ref.getRefNum() : -1;
}

// Both texts must match the fixtures byte for byte, including the final newline, which is part of
// the stream data.
const char *const plainContent = "BT /F1 12 Tf 10 50 Td (Secret page text) Tj ET\n";
const char *const plainMetadata = "<x:xmpmeta>Plain metadata</x:xmpmeta>\n";

} // namespace

class DecryptFixture : public ::testing::TestWithParam<const char *> {};

TEST_P(DecryptFixture, StringsAndStreamsOfTheDocument) {
  EncryptedFixture fx(GetParam());
  // The file name selects the password: "no" occurs in the nouser and noowner names, whose user
  // password is empty. A new fixture with "no" elsewhere in its name would be opened with the
  // empty password too.
  const char *user = strstr(GetParam(), "no") ? "" : "userpw";
  Opened o = open(fx, user);
  const unsigned char *key = (const unsigned char *)o.key.data();
  const int keyLen = (int)o.key.size();

  // /Info /Title.
  int infoNum = refOf(fx.trailer, "Info");
  ASSERT_GT(infoNum, 0);
  Object info;
  fx.objectAt(infoNum, &info);
  Object title;
  info.dictLookupNF("Title", &title);
  ASSERT_TRUE(title.isString());
  // Cipher text may hold zero bytes, so the length is taken from the string object instead of a
  // terminator.
  std::string enc(title.getString()->getCString(), (size_t)title.getString()->getLength());
  EXPECT_NE(enc, "Secret Title");
  // A string is decrypted with the number of the object that contains it, here /Info. Generation 0
  // fits because the fixture reader looks up "num 0 obj" alone.
  EXPECT_EQ(decrypt(enc, key, keyLen, o.algo, infoNum, 0), "Secret Title");

  // The page content stream, read in blocks and byte by byte.
  int rootNum = refOf(fx.trailer, "Root");
  Object catalog;
  fx.objectAt(rootNum, &catalog);
  int pagesNum = refOf(catalog, "Pages");
  Object pages;
  fx.objectAt(pagesNum, &pages);
  Object kids, kid;
  pages.dictLookupNF("Kids", &kids);
  kids.arrayGetNF(0, &kid);
  Object page;
  fx.objectAt(kid.getRefNum(), &page);
  int contentNum = refOf(page, "Contents");
  std::string data = fx.streamData(contentNum);
  EXPECT_EQ(decrypt(data, key, keyLen, o.algo, contentNum, 0), plainContent);
  EXPECT_EQ(decrypt(data, key, keyLen, o.algo, contentNum, 0, true), plainContent);
  // Below AES-256 another object's key gives something else.
  if (o.algo != cryptAES256) {
    // RC4 and AES-128 mix the object number into the key, so a neighbouring number must fail.
    // AES-256 uses the file key as it is, and the same call would succeed there.
    EXPECT_NE(decrypt(data, key, keyLen, o.algo, contentNum + 1, 0), plainContent);
  }

  // Metadata: stored plain under /EncryptMetadata false, else encrypted.
  int metaNum = refOf(catalog, "Metadata");
  Object metaDictObj;
  fx.objectAt(metaNum, &metaDictObj);
  std::string meta = fx.streamData(metaNum);
  // isEncryptedStream may overwrite the algorithm it is given, so it gets a copy; without a /Crypt
  // filter the copy must come back unchanged.
  CryptAlgorithm algo = o.algo;
  int encrypted = DecryptStream::isEncryptedStream(&fx.encrypt, metaDictObj.getDict(), &algo);
  EXPECT_EQ(algo, o.algo);
  if (strstr(GetParam(), "clearmeta")) {
    EXPECT_EQ(encrypted, 0);
    EXPECT_EQ(meta, plainMetadata);
  } else {
    EXPECT_EQ(encrypted, 1);
    EXPECT_EQ(decrypt(meta, key, keyLen, o.algo, metaNum, 0), plainMetadata);
  }
}

INSTANTIATE_TEST_SUITE_P(QpdfFixtures, DecryptFixture,
                         ::testing::Values("rc4-40.pdf", "rc4-128.pdf", "rc4-128-nouser.pdf", "rc4-128-noowner.pdf",
                                           "aes-128.pdf", "aes-128-clearmeta.pdf", "aes-256-r5.pdf", "aes-256-r6.pdf",
                                           "aes-256-r6-nouser.pdf", "aes-256-r6-clearmeta.pdf"));

namespace {

// AES-256 data made here: a vector, then the padded cipher text.
std::string aesEncrypt(const std::string &plain, const unsigned char *key, const unsigned char *iv,
                       int padByteOverride = -1) {
  std::string padded = plain;
  // The pad is 1 to 16 bytes and never 0: 3 bytes of text get 13, and 16 bytes get a whole extra
  // block of 16. The override changes the value of the padding bytes but not their count.
  int pad = 16 - (int)(plain.size() % 16);
  padded.append((size_t)pad, (char)(padByteOverride >= 0 ? padByteOverride : pad));
  std::vector<unsigned char> out(padded.size());
  Rijndael aes;
  aes.init(Rijndael::CBC, Rijndael::Encrypt, key, Rijndael::Key32Bytes, iv);
  aes.blockEncrypt((const unsigned char *)padded.data(), (int)padded.size(), out.data());
  return std::string((const char *)iv, 16) + std::string((const char *)out.data(), out.size());
}

const unsigned char key32[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char iv16[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

} // namespace

// The lengths sit around the 16-byte block and the 4096-byte chunk. 4080 bytes pad to exactly
// 4096, one full chunk, while 4096 bytes pad to 4112 and leave a last chunk that is nothing but
// padding. Both must end cleanly, in block reads and byte by byte.
TEST(DecryptStreamAES, PaddingAndChunkEdges) {
  struct Case {
    size_t plainLen;
  } cases[] = {{0}, {1}, {15}, {16}, {17}, {4095}, {4096}, {4096 - 16}, {8192}, {10000}};
  for (const Case &c : cases) {
    std::string plain;
    for (size_t i = 0; i < c.plainLen; ++i) plain.push_back((char)(i * 7 + 3));
    std::string enc = aesEncrypt(plain, key32, iv16);
    EXPECT_EQ(decrypt(enc, key32, 32, cryptAES256, 1, 0), plain) << c.plainLen;
    EXPECT_EQ(decrypt(enc, key32, 32, cryptAES256, 1, 0, true), plain) << c.plainLen;
  }
  // An empty string is the vector and one block of padding 16.
  EXPECT_EQ(aesEncrypt("", key32, iv16).size(), 32u);
}

TEST(DecryptStreamAES, DamagedData) {
  std::string plain(5000, 'x');
  // Padding bytes 0 and 17 are invalid: the last chunk yields nothing.
  EXPECT_EQ(decrypt(aesEncrypt("abc", key32, iv16, 0), key32, 32, cryptAES256, 1, 0), "");
  // 5000 bytes pad to 5008, so 4096 are handed out before the last 912 are decrypted and their
  // padding is checked. Bad padding therefore costs the last chunk, not the data already
  // delivered.
  std::string longBad = aesEncrypt(plain, key32, iv16, 17);
  EXPECT_EQ(decrypt(longBad, key32, 32, cryptAES256, 1, 0), plain.substr(0, 4096));
  // Shorter than a vector, or a vector alone, or a vector and a partial
  // block: nothing.
  std::string good = aesEncrypt(plain, key32, iv16);
  // 0 and 5 stop inside the vector, 16 is the vector alone, and 20 and 31 leave 4 and 15 bytes of
  // a block.
  for (size_t len : {0, 5, 16, 20, 31}) {
    EXPECT_EQ(decrypt(good.substr(0, len), key32, 32, cryptAES256, 1, 0), "") << len;
  }
  // Bytes past the last whole block are dropped.
  std::string tail = aesEncrypt("0123456789abcdefXYZ", key32, iv16) + "junk";
  EXPECT_EQ(decrypt(tail, key32, 32, cryptAES256, 1, 0), "0123456789abcdefXYZ");
}

TEST(DecryptStreamRC4, ObjectKeysAndCopies) {
  // A 5-byte file key gives 10-byte object keys, a 16-byte one 16 bytes:
  // the first bytes of MD5(file key, 56 34 12, 02 01) for object 0x123456
  // generation 0x0102, computed apart from the engine.
  const unsigned char fileKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                     0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01};
  struct Case {
    int keyLen;
    std::vector<unsigned char> objKey;
  };
  const Case cases[] = {
      {5, {0xdd, 0xf7, 0x83, 0xa0, 0xc8, 0xbb, 0x51, 0x1e, 0x82, 0xf7}},
      {16, {0x68, 0xa3, 0x9f, 0x02, 0x17, 0xc8, 0x49, 0x1f, 0xf8, 0x16, 0xb4, 0x85, 0xeb, 0xf8, 0xba, 0xde}},
  };
  // The bytes of both numbers differ from one another, so a wrong byte order in the key derivation
  // changes the result.
  const int num = 0x123456, gen = 0x0102;
  for (const Case &kc : cases) {
    const int keyLen = kc.keyLen;
    std::string plain(9000, '\0');
    // The data starts 0, 1, which the single reads below rely on; a zero byte must not be taken
    // for the end.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (char)(i % 251);
    std::string enc(plain.size(), '\0');
    ARC4_KEY k;
    // RC4 is its own inverse, so encrypting with the listed object key gives data that decrypts
    // only if DecryptStream derives that same key from the file key.
    ARC4_set_key(&k, (int)kc.objKey.size(), kc.objKey.data());
    ARC4(&k, plain.size(), (const unsigned char *)plain.data(), (unsigned char *)&enc[0]);
    EXPECT_EQ(decrypt(enc, fileKey, keyLen, cryptRC4, num, gen), plain) << keyLen;

    // copy() decrypts the same data from its start; reset starts over.
    DecryptStream s(zztest::memStream(enc), fileKey, cryptRC4, keyLen, num, gen);
    EXPECT_EQ(s.getKind(), strWeird);
    // Asking for the undecoded stream stops at the decryption layer instead of reaching the
    // encrypted source below it.
    EXPECT_EQ(s.getUndecodedStream(), &s);
    s.reset();
    EXPECT_EQ(s.getChar(), 0);
    EXPECT_EQ(s.getChar(), 1);
    // Two bytes have been read by now, so a copy that inherited the position or the cipher state
    // would give wrong data.
    Stream *c = s.copy();
    c->reset();
    std::string got(plain.size(), '\0');
    EXPECT_EQ(c->getBlock(&got[0], (int)got.size()), (int)got.size());
    EXPECT_EQ(got, plain);
    EXPECT_EQ(c->getBlock(&got[0], 0), 0);
    delete c;
    // The original must still work after its copy has been deleted.
    s.reset();
    EXPECT_EQ(s.getChar(), 0);
  }
}

TEST(DecryptStreamFilters, WhichStreamsAreEncrypted) {
  const std::string encrypt = "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /EncryptMetadata false"
                              " /CF << /StdCF << /CFM /AESV2 >> /Plain << /CFM /None >> /Arc << /CFM /V2 >> >> >>";
  // /EncryptMetadata is absent here and counts as true, so the same metadata dictionary gives the
  // opposite answer.
  const std::string encryptMetaOn = "<< /Filter /Standard /V 4 /R 4 /CF << >> >>";
  struct Case {
    const std::string *encrypt;
    const char *streamDict;
    int encrypted;
    CryptAlgorithm algo;
  } cases[] = {
      {&encrypt, "<< /Length 5 >>", 1, cryptAES256},
      {&encrypt, "<< /Type /Metadata /Subtype /XML >>", 0, cryptAES256},
      {&encryptMetaOn, "<< /Type /Metadata /Subtype /XML >>", 1, cryptAES256},
      {&encrypt, "<< /Filter /Crypt >>", 0, cryptAES256},
      {&encrypt, "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] >>", 0, cryptAES256},
      {&encrypt, "<< /Filter /Crypt /DecodeParms << /Name /Plain >> >>", 0, cryptAES256},
      {&encrypt, "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", 1, cryptAES},
      {&encrypt, "<< /Filter [/Crypt] /DecodeParms [<< /Name /Arc >>] >>", 1, cryptRC4},
      {&encrypt, "<< /Filter /Crypt /DecodeParms << /Name /Missing >> >>", 1, cryptAES256},
      {&encrypt, "<< /Filter [/FlateDecode /Crypt] >>", 1, cryptAES256},
      {&encrypt, "<< /Filter 7 /DecodeParms (x) >>", 1, cryptAES256},
  };
  for (const Case &c : cases) {
    Object enc, dict;
    MiniReader(*c.encrypt).parse(&enc);
    std::string text = c.streamDict;
    MiniReader(text).parse(&dict);
    // None of the crypt filters above stands for AES-256, so this value shows whether the
    // algorithm was replaced. /StdCF turns it into cryptAES and /Arc into cryptRC4; an unknown
    // filter name, or a /Crypt that is not the first filter, leaves it alone and the stream counts
    // as encrypted.
    CryptAlgorithm algo = cryptAES256;
    EXPECT_EQ(DecryptStream::isEncryptedStream(&enc, dict.getDict(), &algo), c.encrypted) << c.streamDict;
    EXPECT_EQ(algo, c.algo) << c.streamDict;
  }
}

TEST(DecryptStreamFilters, CryptFilterPassesDataOn) {
  // The parser decides about decryption; the filter chain skips /Crypt.
  std::string text = "<< /Filter [/Crypt /AHx] /DecodeParms [<< /Name /Identity >> null] >>";
  Object dict;
  MiniReader(text).parse(&dict);
  Object forStream;
  dict.copy(&forStream);
  char data[] = "414243>";
  // The length 7 covers the six hex digits and the closing mark, not the terminating zero of the
  // array.
  Stream *str = new MemStream(data, 0, 7, &forStream, 0);
  Stream *top = str->addFilters(&dict);
  top->reset();
  std::string out;
  for (int c; (c = top->getChar()) != EOF;) out.push_back((char)c);
  // The digits 41 42 43 decode to ABC only if /Crypt hands them on untouched to the hex filter
  // behind it.
  EXPECT_EQ(out, "ABC");
  delete top;
}
