// Type 1 headers: name, encoding (standard or an array, decimal and octal
// codes), matrix, PFB unwrapping and damaged programs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FontBuilder.h"
#include "fontfile/FontEncodingTables.h"
#include "fontfile/FontFileType1.h"

using namespace zztest;

namespace {

std::unique_ptr<FontFileType1> open(std::string &data) {
  return std::unique_ptr<FontFileType1>(FontFileType1::make(data.data(), static_cast<int>(data.size())));
}

// The entries try the scanner's rules: 8#102 is octal for 66, two entries may share a line, code
// 300 is outside the 256 slots and must be dropped, and the entry for 68 comes after "def" has
// closed the array, so it must not count.
const std::string arrayEncoding = "/Encoding 256 array\n"
                                  "0 1 255 {1 index exch /.notdef put} for\n"
                                  "dup 65 /A put\n"
                                  "dup 8#102 /Bee put dup 67 /C put\n"
                                  "dup 300 /tooBig put\n"
                                  "readonly def\n"
                                  "dup 68 /afterDef put\n";

} // namespace

TEST(FontFileType1, HeaderNameEncodingAndMatrix) {
  struct Case {
    const char *what;
    std::string data;
    const char *name;
    std::vector<std::pair<int, const char *>> codes; // NULL: no name
    bool standard;
  } cases[] = {
      {"array encoding",
       type1Header("Test-Font", arrayEncoding),
       "Test-Font",
       {{65, "A"}, {66, "Bee"}, {67, "C"}, {68, nullptr}, {0, nullptr}},
       false},
      {"standard encoding", type1Header("Std", "/Encoding StandardEncoding def\n"), "Std", {}, true},
      {"PFB, two segments",
       pfb({{1, type1Header("Pfb", arrayEncoding)}, {2, std::string(40, '\x9c')}, {3, ""}}),
       "Pfb",
       {{65, "A"}},
       false},
      {"no encoding", "%!PS-AdobeFont-1.0\n/FontName /Bare def\n", "Bare", {}, false},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto ff = open(c.data);
    ASSERT_TRUE(ff);
    // A missing name is fatal for the case, as the string comparison needs one.
    ASSERT_NE(ff->getName(), nullptr);
    EXPECT_STREQ(ff->getName(), c.name);
    const char *const *enc = ff->getEncoding();
    if (c.standard) {
      // StandardEncoding must yield the shared table itself, so the pointers are compared.
      EXPECT_EQ(enc, fontEncodingArray(standardEncoding));
    }
    // A case without codes skips this loop, so the one with no encoding makes no demand on what
    // getEncoding gives.
    for (auto [code, name] : c.codes) {
      ASSERT_NE(enc, nullptr);
      if (name) {
        ASSERT_NE(enc[code], nullptr) << code;
        EXPECT_STREQ(enc[code], name);
      } else {
        EXPECT_EQ(enc[code], nullptr) << code;
      }
    }
  }
  std::string data = type1Header("M", "");
  auto ff = open(data);
  double mat[6];
  ff->getFontMatrix(mat);
  EXPECT_DOUBLE_EQ(mat[0], 0.001);
  EXPECT_DOUBLE_EQ(mat[3], 0.001);
}

TEST(FontFileType1, DamagedPrograms) {
  std::string header = type1Header("Cut", arrayEncoding);
  // A second segment that claims more bytes than there are: only the first
  // segment's bytes are read.
  std::string lying = pfb({{1, header}}) + std::string("\x80\x02\xff\xff\xff\x7f", 6) + "binary";
  // The second segment's length bytes, low byte first, make 0x7fffffff, with only six bytes behind
  // them. Adding that length to the current position would overflow a 32-bit int.
  auto ff = open(lying);
  EXPECT_STREQ(ff->getName(), "Cut");
  ASSERT_NE(ff->getEncoding(), nullptr);
  EXPECT_STREQ(ff->getEncoding()[65], "A");

  // Every truncation gives a reader; names never run past the data.
  for (size_t n = 0; n <= header.size(); ++n) {
    std::string cut = header.substr(0, n);
    // The result is used without a null check: make has to give a reader even for zero bytes. The
    // loop includes the full length, so the uncut header is tried as well.
    auto t = open(cut);
    t->getName();
    t->getEncoding();
  }
  std::string junk(5000, '\n');
  junk += "/FontName /Late def\n";
  EXPECT_EQ(open(junk)->getName(), nullptr); // beyond the lines looked at
  // The first line has no name after the key and the second ends right after the slash, so the
  // search must neither take the next line's key as a name nor return an empty one.
  std::string noName = "/FontName\n/FontName /";
  EXPECT_EQ(open(noName)->getName(), nullptr);
}
