// Libraries loaded at the first use of one of their functions.
#include <gtest/gtest.h>

#include "util/LazyLibrary.h"

TEST(LazyLibrary, FunctionsOfALibraryLoadedOnDemand) {
  // The C library's maths part is always there.
  LazyLibrary m("libm.so.6");
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(m.get(&cosine, "cos"));
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  int (*missing)() = [] { return 1; };
  EXPECT_FALSE(m.get(&missing, "no_such_function_here"));
  EXPECT_EQ(missing, nullptr);
  // A library that is not installed gives no functions, every time.
  LazyLibrary none("libzezevo-no-such-library.so.9");
  for (int i = 0; i < 2; ++i) {
    double (*f)(double) = cosine;
    EXPECT_FALSE(none.get(&f, "cos"));
    EXPECT_EQ(f, nullptr);
  }
}
