// Reads a list of calls from fuzz input: bytes, raw values of any type (NaN,
// infinities, huge numbers) and numbers that are either raw doubles or small
// multiples of 4. Past the end everything reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace zzfuzz {

class CallReader {
public:
  CallReader(const uint8_t *data, size_t size) : at(data), end(data + size) {}
  bool done() const { return at == end; }
  size_t remaining() const { return size_t(end - at); }
  bool flag() { return (byte() & 1) != 0; }
  uint8_t byte() { return at < end ? *at++ : 0; }
  template <class T> T raw() {
    T value{};
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char &b : bytes) b = byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  // An integer in [lo, hi].
  template <class T> T inRange(T lo, T hi) {
    using U = std::make_unsigned_t<T>;
    const U span = static_cast<U>(static_cast<U>(hi) - static_cast<U>(lo));
    const U v = raw<U>();
    return span == std::numeric_limits<U>::max() ? static_cast<T>(v)
                                                 : static_cast<T>(static_cast<U>(lo) + v % (span + 1));
  }
  // Up to maxLength bytes, the length first.
  std::string text(size_t maxLength) {
    size_t n = raw<uint16_t>() % (maxLength + 1);
    if (n > remaining()) n = remaining();
    std::string s(reinterpret_cast<const char *>(at), n);
    at += n;
    return s;
  }
  double number() { return byte() & 1 ? raw<double>() : double(int8_t(byte())) * 4; }

private:
  const uint8_t *at, *end;
};

} // namespace zzfuzz
