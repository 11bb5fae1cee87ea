/*
 * Checks the tokenizer and the allocation helpers at their edges: null arguments, zero sizes,
 * products that don't fit in an int, and sizes that end the process. The failing allocations run
 * in child processes, so that the test program itself goes on.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "util/gmem.h"

namespace {

std::vector<std::string> tokens(const char *text, const char *delims) {
  // strtok_s writes NULs into the text it splits, so it gets a writable copy, terminator included.
  // The tokens are copied out before this buffer goes.
  std::vector<char> buf(text, text + strlen(text) + 1);
  std::vector<std::string> out;
  char *ctx = nullptr;
  for (char *t = strtok_s(buf.data(), delims, &ctx); t; t = strtok_s(nullptr, delims, &ctx)) {
    out.push_back(t);
  }
  return out;
}

TEST(StrtokS, Tokens) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens(",,a,,b", ","), (V{"a", "b"}));
  EXPECT_EQ(tokens("a b\tc ", " \t"), (V{"a", "b", "c"}));
  EXPECT_EQ(tokens("abc", ""), (V{"abc"}));
  EXPECT_EQ(tokens(",,,", ","), V{});
  EXPECT_EQ(tokens("", ","), V{});
}

TEST(StrtokS, NullArgumentsAndContext) {
  char text[] = "a,b";
  char *ctx = nullptr;
  EXPECT_EQ(strtok_s(text, nullptr, &ctx), nullptr);
  // A refused call leaves the text alone: the calls below still find both tokens.
  EXPECT_EQ(strtok_s(text, ",", nullptr), nullptr);
  EXPECT_EQ(strtok_s(nullptr, ",", &ctx), nullptr); // nothing to continue
  char *t = strtok_s(text, ",", &ctx);
  EXPECT_STREQ(t, "a");
  // The comma at index 1 has become the NUL of "a", and the context points just past it.
  EXPECT_EQ(ctx, text + 2);
  t = strtok_s(nullptr, ",", &ctx);
  EXPECT_STREQ(t, "b");
  EXPECT_EQ(ctx, text + 3); // the terminating NUL
  EXPECT_EQ(strtok_s(nullptr, ",", &ctx), nullptr);
  EXPECT_EQ(ctx, text + 3);
}

// A size of zero gives null, so null from these functions does not mean failure. After a resize to
// 0 there is no block left to free.
TEST(Gmem, ZeroSizesAndCopyString) {
  EXPECT_EQ(gmalloc(0), nullptr);
  EXPECT_EQ(gmallocn(0, 100), nullptr);
  void *p = gmalloc(10);
  EXPECT_EQ(grealloc(p, 0), nullptr);
  p = greallocn(nullptr, 3, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(greallocn(p, 0, 4), nullptr);
  gfree(nullptr);
  char *s = copyString(nullptr);
  EXPECT_STREQ(s, "");
  gfree(s);
  s = copyString("abc");
  EXPECT_STREQ(s, "abc");
  gfree(s);
}

TEST(Gmem, CheckedAllocSize) {
  struct Case {
    long long count, size, limit;
    bool ok;
    int result;
  } cases[] = {
      {10, 20, gMaxDataAlloc, true, 200},
      {0, 20, gMaxDataAlloc, true, 0},
      {-1, 20, gMaxDataAlloc, false, 0},
      {20, -1, gMaxDataAlloc, false, 0},
      {LLONG_MAX, 2, LLONG_MAX, false, 0},
      {INT_MAX, 2, LLONG_MAX, false, 0},
      {1000, 1000, 999999, false, 0},
      {1000, 1000, 1000000, true, 1000000},
      {gMaxDataAlloc + 1, 1, gMaxDataAlloc, false, 0},
  };
  for (const Case &c : cases) {
    // A marker that no row expects: it must still be there after a refused size. INT_MAX * 2 is
    // refused although the limit would allow it, because the result is an int, and a product equal
    // to the limit passes.
    int result = -7;
    EXPECT_EQ(checkedAllocSize(c.count, c.size, &result, c.limit), c.ok) << c.count << " * " << c.size;
    EXPECT_EQ(result, c.ok ? c.result : -7);
  }
}

using GmemDeathTest = ::testing::Test;

TEST_F(GmemDeathTest, BadSizesEndTheProcess) {
  // In this style the child runs the test program afresh instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(gmalloc(-1), ::testing::ExitedWithCode(1), "Invalid memory allocation size");
  EXPECT_EXIT(grealloc(nullptr, -5), ::testing::ExitedWithCode(1), "Invalid memory allocation size");
  // 536870911 * 8 is 4294967288, too big for an int.
  EXPECT_EXIT(gmallocn(INT_MAX / 4, 8), ::testing::ExitedWithCode(1), "Bogus memory allocation size");
  EXPECT_EXIT(gmallocn(-1, 1), ::testing::ExitedWithCode(1), "Bogus memory allocation size");
  EXPECT_EXIT(greallocn(nullptr, 4, 0), ::testing::ExitedWithCode(1), "Bogus memory allocation size");
}

} // namespace
