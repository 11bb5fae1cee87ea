// The built-in encodings: every table holds the names it always held (the
// count of named codes, a digest of every "code name" line taken from the
// tables as they were when they were arrays of pointers, and known entries),
// codes out of range have no name, and the pointer arrays made from them
// match and are made once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fontfile/FontEncodingTables.h"

namespace {

// FNV-1a over "code name\n" for each named code, in code order.
uint64_t digest(const FontEncoding &enc, int *named) {
  uint64_t h = 0xcbf29ce484222325ULL;
  *named = 0;
  for (int code = 0; code < 256; ++code) {
    const char *name = enc[code];
    if (!name) continue;
    ++*named;
    for (char c : std::to_string(code) + " " + name + "\n") {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ULL;
    }
  }
  return h;
}

struct EncodingCase {
  const char *what;
  const FontEncoding *enc;
  int named;
  uint64_t digest;
  std::vector<std::pair<int, const char *>> known; // NULL: no name
};

const EncodingCase encodingCases[] = {
    {"PDFDoc",
     &docEncoding,
     229,
     0x8489b41f0d0f8f9bULL,
     {{0, nullptr},
      {0x18, "breve"},
      {0x41, "A"},
      {0x80, "bullet"},
      {0x9f, nullptr},
      {0xa0, "Euro"},
      {0xad, nullptr},
      {0xff, "ydieresis"}}},
    {"WinAnsi",
     &winAnsiEncoding,
     224,
     0x7037f83630c0e2d1ULL,
     {{0x1f, nullptr},
      {0x20, "space"},
      {0x7f, "bullet"},
      {0x80, "Euro"},
      {0x95, "bullet"},
      {0xa0, "space"},
      {0xad, "hyphen"},
      {0xff, "ydieresis"}}},
    {"MacRoman",
     &macRomanEncoding,
     222,
     0x17e5a0b162fe9241ULL,
     {{0x80, "Adieresis"}, {0xca, "space"}, {0xdb, "currency"}, {0xf0, nullptr}, {0xff, "caron"}}},
    {"MacExpert", &macExpertEncoding, 165, 0x02f90da7a0e6c755ULL, {{0x21, "exclamsmall"}, {0xfa, "Dotaccentsmall"}}},
    {"Expert", &expertEncoding, 165, 0xf164b318ee4d6d9cULL, {{0x21, "exclamsmall"}, {0xff, "Ydieresissmall"}}},
    {"Standard",
     &standardEncoding,
     149,
     0x844843bc6d54963eULL,
     {{0x20, "space"},
      {0x27, "quoteright"},
      {0x60, "quoteleft"},
      {0x7f, nullptr},
      {0xa4, "fraction"},
      {0xc1, "grave"},
      {0xe1, "AE"}}},
    {"Symbol", &symbolEncoding, 189, 0x3533e96351b8298cULL, {{0x61, "alpha"}, {0xf0, nullptr}}},
    {"ZapfDingbats", &zapfDingbatsEncoding, 202, 0x11edb7b93f9cf761ULL, {{0x21, "a1"}, {0xfe, "a191"}}},
};

} // namespace

TEST(FontEncodingTables, EveryTableHoldsItsNames) {
  for (const EncodingCase &c : encodingCases) {
    SCOPED_TRACE(c.what);
    int named = 0;
    EXPECT_EQ(digest(*c.enc, &named), c.digest);
    EXPECT_EQ(named, c.named);
    for (auto [code, name] : c.known) {
      if (name) {
        EXPECT_STREQ((*c.enc)[code], name) << code;
      } else {
        EXPECT_EQ((*c.enc)[code], nullptr) << code;
      }
    }
    EXPECT_EQ((*c.enc)[256], nullptr);
    EXPECT_EQ((*c.enc)[static_cast<size_t>(-1)], nullptr);
  }
}

TEST(FontEncodingTables, PointerArraysMatchAndAreMadeOnce) {
  for (const EncodingCase &c : encodingCases) {
    SCOPED_TRACE(c.what);
    const char *const *names = fontEncodingArray(*c.enc);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(fontEncodingArray(*c.enc), names);
    for (int code = 0; code < 256; ++code) EXPECT_EQ(names[code], (*c.enc)[code]) << code;
  }
  EXPECT_NE(fontEncodingArray(standardEncoding), fontEncodingArray(expertEncoding));
}
