/*
 * Checks that secureWipe zeroes the bytes of the given range and leaves their neighbours alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/SecureWipe.h"

namespace {

TEST(SecureWipe, ClearsExactlyTheGivenBytes) {
  struct Case {
    size_t offset, length;
  };
  // Both ends of the buffer and an empty range: {63, 1} clears the last byte, {10, 0} none.
  const Case cases[] = {{0, 64}, {1, 1}, {3, 17}, {10, 0}, {63, 1}};
  for (const Case &c : cases) {
    unsigned char buf[64];
    memset(buf, 0xa5, sizeof buf);
    secureWipe(buf + c.offset, c.length);
    for (size_t i = 0; i < sizeof buf; ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.length;
      ASSERT_EQ(buf[i], inside ? 0x00 : 0xa5) << "offset " << c.offset << " length " << c.length << " byte " << i;
    }
  }
  secureWipe(nullptr, 0); // nothing to clear is allowed
}

} // namespace
