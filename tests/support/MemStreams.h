// Memory streams for tests: each owns a private copy of its bytes, so a
// temporary string is safe to pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MemStream;
class Object;

namespace zztest {

// The bytes of data from start on; dict (taken over) may be NULL for a null
// dictionary.
MemStream *memStream(const std::string &data, Object *dict = nullptr, unsigned start = 0);
MemStream *memStream(const std::vector<uint8_t> &data, Object *dict = nullptr);

} // namespace zztest
