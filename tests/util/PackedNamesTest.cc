// Name tables packed at compile time: names, gaps and repeats read back as
// listed, a repeated name is stored once, and reads outside the table give
// no name.
#include <gtest/gtest.h>

#include <cstring>

#include "util/PackedNames.h"

namespace {

constexpr const char *list[] = {"alpha", nullptr, "", "beta", "alpha", "alphabet", nullptr, "beta"};
// "alpha", "", "beta", "alphabet" once each, with their NULs.
static_assert(packedNamesChars(list) == 6 + 1 + 5 + 9);
constexpr auto packed = packNames<packedNamesChars(list)>(list);
static_assert(packed.size() == 8);
// Read while compiling too.
static_assert(packed[0][4] == 'a' && packed[1] == nullptr);

constexpr const char *noNames[] = {nullptr, nullptr};
static_assert(packedNamesChars(noNames) == 0);

} // namespace

TEST(PackedNames, ReadBackAsListed) {
  for (size_t i = 0; i < packed.size(); ++i) {
    SCOPED_TRACE(i);
    if (list[i]) {
      ASSERT_NE(packed[i], nullptr);
      EXPECT_STREQ(packed[i], list[i]);
    } else {
      EXPECT_EQ(packed[i], nullptr);
    }
  }
  EXPECT_EQ(packed[0], packed[4]);
  EXPECT_EQ(packed[3], packed[7]);
  EXPECT_NE(packed[0], packed[5]);
  EXPECT_EQ(packed[packed.size()], nullptr);
  EXPECT_EQ(packed[static_cast<size_t>(-1)], nullptr);
}

TEST(PackedNames, RoomToSpare) {
  // A table with more room than its names need (a fixed size shared by a
  // family of tables) holds the same names.
  constexpr auto roomy = packNames<64>(list);
  for (size_t i = 0; i < roomy.size(); ++i) {
    EXPECT_EQ(roomy[i] == nullptr, list[i] == nullptr) << i;
    if (roomy[i]) {
      EXPECT_STREQ(roomy[i], list[i]) << i;
    }
  }
  constexpr auto none = packNames<1>(noNames);
  EXPECT_EQ(none[0], nullptr);
  EXPECT_EQ(none[1], nullptr);
}
