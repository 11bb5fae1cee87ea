#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

class Stream;

// The bits of a decoder's source, most significant first, held in a 64-bit
// buffer that is refilled from blocks of the source (one getBlock call per
// block instead of a virtual call per byte). Embedded data is read one byte
// at a time, only as far as the bits asked for, so that nothing after the
// encoded data is consumed.
//
// The hot part (buf, count, next, end) is a plain struct so that a decoder
// can keep a copy in locals through a tight loop and hand it back for a
// refill.
class SourceBits {
public:
  struct Cursor {
    // The next count bits from the top; the bits below them are 0 or the
    // bits that follow in the data.
    uint64_t buf = 0;
    int count = 0;
    const unsigned char *next = nullptr; // unread bytes of the block
    const unsigned char *end = nullptr;

    // Makes at least n <= 32 bits available without a refill of the block
    // when 8 bytes of it are left; answers whether count >= n.
    bool quickFill(int n) {
      if (count >= n) {
        return true;
      }
      if (end - next < 8) {
        return false;
      }
      uint64_t w;
      std::memcpy(&w, next, 8);
      if constexpr (std::endian::native == std::endian::little) {
        w = __builtin_bswap64(w);
      }
      buf |= w >> count;
      int k = (63 - count) >> 3; // whole bytes that fit, at least 4
      next += k;
      count += 8 * k;
      return true;
    }
    // The next n bits, 1 <= n <= 32, padded with 0 when count < n at the end
    // of the data.
    unsigned peek(int n) const { return (unsigned)(buf >> (64 - n)); }
    // Drops n <= count bits.
    void consume(int n) {
      buf <<= n;
      count -= n;
    }
  };

  SourceBits() = default;
  SourceBits(const SourceBits &) = delete;
  SourceBits &operator=(const SourceBits &) = delete;

  // Starts reading src (already reset) with no bits buffered.
  void start(Stream *src);
  // At least n <= 32 bits buffered; false when the data ends first, with
  // every remaining bit buffered.
  bool fill(int n) { return cur.quickFill(n) || refill(n); }
  // The next n bits; count() >= n.
  unsigned peek(int n) const { return cur.peek(n); }
  // Drops n bits, never more than are buffered.
  void skip(int n) { cur.consume(n < cur.count ? n : cur.count); }
  // Drops the unread bits of the current byte.
  void alignToByte() { cur.consume(cur.count & 7); }
  int count() const { return cur.count; }

  Cursor cur;

private:
  bool refill(int n);

  static const int blockSize = 4096;
  Stream *str = nullptr;
  int embedded = 0;
  unsigned char block[blockSize];
};
