// Reads a list of calls from fuzz input: bytes, raw values of any type (NaN,
// infinities, huge numbers) and numbers that are either raw doubles or small
// multiples of 4. Past the end everything reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zzfuzz {

class CallReader {
public:
  CallReader(const uint8_t *data, size_t size) : at(data), end(data + size) {}
  bool done() const { return at == end; }
  uint8_t byte() { return at < end ? *at++ : 0; }
  template <class T> T raw() {
    T value{};
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char &b : bytes) b = byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  double number() { return byte() & 1 ? raw<double>() : double(int8_t(byte())) * 4; }

private:
  const uint8_t *at, *end;
};

} // namespace zzfuzz
