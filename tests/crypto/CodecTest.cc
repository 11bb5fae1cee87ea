// Base64 (RFC 4648) and hexadecimal codecs, text keys and random identifiers.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "HexUtil.h"
#include "crypto/Codec.h"
#include "crypto/CryptKey.h"
#include "util/XMem.h"

namespace {

std::string encode(const std::string &in, int lineBreaks = 0) {
  char *out = Base64Encode(bytes(in), int(in.size()), lineBreaks);
  std::string s(out);
  xfree(out);
  return s;
}

// Decoded bytes, or "<null>".
std::string decode(const char *text, int *errOut = nullptr) {
  int len = -99, err = 1234;
  unsigned char *out = Base64Decode(text, &len, &err);
  if (errOut) *errOut = err;
  if (!out) return "<null>";
  std::string s(reinterpret_cast<char *>(out), len);
  xfree(out);
  return s;
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {"\xff", "/w=="},
      {"\xfb\xff", "+/8="},
  };
  for (const auto &[plain, text] : cases) {
    EXPECT_EQ(encode(plain), text);
    int err;
    EXPECT_EQ(decode(text.c_str(), &err), plain);
    EXPECT_EQ(err, 1234) << "the error code is only touched when no buffer can be had";
  }
}

TEST(Base64, LineBreaksAfterEvery76Characters) {
  const std::string in57(57, 'x');
  const std::string out57 = encode(in57, 1);
  ASSERT_EQ(out57.size(), 78u);
  EXPECT_EQ(out57.substr(76), "\r\n");
  EXPECT_EQ(encode(in57, 0).size(), 76u);

  std::string in200;
  for (int i = 0; i < 200; ++i) in200 += char(i);
  const std::string out = encode(in200, 1);
  // 200 bytes: 268 characters in lines of 76, three CR LF, no break after the short last line.
  EXPECT_EQ(out.size(), 268u + 6u);
  EXPECT_EQ(out.substr(76, 2), "\r\n");
  EXPECT_NE(out.substr(out.size() - 2), "\r\n");
  EXPECT_EQ(decode(out.c_str()), in200); // the breaks are skipped on the way back
}

TEST(Base64, DecodeSkipsForeignBytesAndKeepsPartialGroups) {
  const std::pair<const char *, std::string> cases[] = {
      {"YW Jj", "abc"},
      {"YWJj=", "abc"},
      {"Y\r\nW\tJj", "abc"},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"Y", ""},
      {"", ""},
      {"====", ""},
      {"\x80\xffYWJj\xc3\xa9", "abc"},
      {"Zm9v\nYmFy", "foobar"},
  };
  for (const auto &[text, plain] : cases) EXPECT_EQ(decode(text), plain) << text;
  EXPECT_EQ(decode(nullptr), "");
}

TEST(Base64, RoundTripAllByteValues) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  for (size_t n = 0; n <= all.size(); n += 17)
    for (int lb = 0; lb < 2; ++lb) EXPECT_EQ(decode(encode(all.substr(0, n), lb).c_str()), all.substr(0, n));
}

TEST(Hex, Data2Hex) {
  const unsigned char data[] = {0x0a, 0xff, 0x00, 0x7b};
  char *hex = Data2Hex(data, 4);
  EXPECT_STREQ(hex, "0AFF007B");
  xfree(hex);
  hex = Data2Hex(data, 0);
  EXPECT_STREQ(hex, "");
  xfree(hex);
}

TEST(Hex, Hex2DataCases) {
  const struct {
    const char *text;
    const char *bytes; // hex of the result, or NULL when no buffer
    int len;
  } cases[] = {
      {"0x4142", "4142", 2}, {"0X4142", "4142", 2},  {"  4142", "4142", 2},   {"aBcD", "abcd", 2}, {"414", nullptr, -2},
      {"41G2", nullptr, -1}, {"41 42", nullptr, -2}, {"41 4", "4104", 2},     {"", nullptr, 0},    {"0x", nullptr, 0},
      {"   ", nullptr, 0},   {"4", nullptr, -2},     {"41\xc3", nullptr, -1},
  };
  for (const auto &c : cases) {
    int len = -99;
    unsigned char *out = Hex2Data(c.text, &len);
    EXPECT_EQ(len, c.len) << c.text;
    if (c.bytes) {
      ASSERT_NE(out, nullptr) << c.text;
      EXPECT_EQ(toHex(out, len), c.bytes) << c.text;
    } else {
      EXPECT_EQ(out, nullptr) << c.text;
    }
    xfree(out);
  }
}

TEST(CryptKey, MakeKey16IsDeterministicAndUsesWholeText) {
  unsigned char a[16], b[16], c[16], d[16];
  MakeKey16("secret", 6, a);
  MakeKey16("secret", 6, b);
  EXPECT_EQ(memcmp(a, b, 16), 0);
  MakeKey16("secreT", 6, c);
  EXPECT_NE(memcmp(a, c, 16), 0);
  // Only the first 32 bytes count.
  const std::string long1 = std::string(32, 'k') + "tail1", long2 = std::string(32, 'k') + "tail2";
  MakeKey16(long1.c_str(), int(long1.size()), c);
  MakeKey16(long2.c_str(), int(long2.size()), d);
  EXPECT_EQ(memcmp(c, d, 16), 0);
  // Stored keys depend on these values never changing (51 MD5 passes over the
  // text and our own padding, computed apart from the engine).
  EXPECT_EQ(toHex(c, 16), "53cb9150a1c25205dca43a6a79ffa84c"); // 32 bytes of text, no padding
  EXPECT_EQ(toHex(a, 16), "c89b2c21add740cfb9698a11feb071cd"); // "secret" and 26 padding bytes
  MakeKey16(nullptr, 5, d);                                    // no text: the padding alone
  EXPECT_EQ(toHex(d, 16), "cb9f910e703458922a1e05ac6affc1f1");
  MakeKey16("", 0, c);
  EXPECT_EQ(memcmp(c, d, 16), 0);
}

// Keys, vectors and identifiers must not repeat, even within one second.
TEST(CryptKey, RandomValuesDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    unsigned char r[16];
    Rand16(r);
    EXPECT_TRUE(seen.insert(toHex(r, 16)).second);
  }
  char id1[33], id2[33];
  memset(id1, 'z', sizeof id1);
  RandString32(id1);
  RandString32(id2);
  EXPECT_EQ(strlen(id1), 32u);
  EXPECT_STRNE(id1, id2);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(strchr("0123456789ABCDEF", id1[i])) << id1;
}

// A source that is interrupted once and then hands out at most 3 bytes a call.
int gCalls = 0;
ssize_t shortSource(void *buf, size_t len) {
  if (gCalls++ == 0) {
    errno = EINTR;
    return -1;
  }
  const size_t n = len < 3 ? len : 3;
  for (size_t i = 0; i < n; ++i) static_cast<unsigned char *>(buf)[i] = (unsigned char)(0x40 + gCalls);
  return ssize_t(n);
}

ssize_t failingSource(void *, size_t) {
  errno = ENOSYS;
  return -1;
}

TEST(CryptKey, RandomFillRetriesInterruptsAndShortReads) {
  unsigned char buf[16] = {};
  gCalls = 0;
  ASSERT_TRUE(crypt_detail::fillRandom(buf, 16, shortSource));
  EXPECT_EQ(gCalls, 7); // one EINTR, then 3+3+3+3+3+1
  EXPECT_EQ(buf[0], 0x42);
  EXPECT_EQ(buf[14], 0x46);
  EXPECT_EQ(buf[15], 0x47);
  EXPECT_FALSE(crypt_detail::fillRandom(buf, 16, failingSource));
}

TEST(XMem, CallocZeroesAndZeroSizeGivesNull) {
  unsigned char *p = static_cast<unsigned char *>(xcalloc(10, 7));
  for (int i = 0; i < 70; ++i) EXPECT_EQ(p[i], 0);
  p = static_cast<unsigned char *>(xrealloc(p, 200));
  xfree(p);
  EXPECT_EQ(xmalloc(0), nullptr);
  xfree(nullptr);
}

} // namespace
