// RAR archives with stored (uncompressed) entries, written byte by byte from
// the published descriptions of the RAR 4 and RAR 5 formats, for the archive
// tests and benchmarks (no Debian package writes RAR). Damage is scripted
// per entry: a stated size that is not the truth, an encrypted flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zztest {

struct RarEntry {
  std::string name; // stored as given (UTF-8 unless legacyName)
  std::string data;
  bool directory = false;
  // RAR 4: the name in the archive's code page, without the Unicode flag.
  bool legacyName = false;
  bool encrypted = false;
  // Written as the packed and unpacked size instead of data's size.
  std::optional<std::uint64_t> statedSize;
};

std::string buildRar4(const std::vector<RarEntry> &entries);
std::string buildRar5(const std::vector<RarEntry> &entries);

} // namespace zztest
