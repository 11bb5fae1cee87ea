// A walk over the block headers of a RAR 4 or RAR 5 archive, before
// libarchive lists it, for what that reader lets pass: an entry whose stated
// size runs past the archive's end (its bytes would come out short or
// empty), and entries encrypted by RAR 5's file encryption record (its bytes
// would come out as ciphertext; stored entries are not checksummed).
#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "platform/archive/ArchiveInternal.h"

namespace plat::detail {

namespace {

// RAR 5 headers are at most 2 MiB (their size field has three bytes).
constexpr std::uint64_t kMaxRar5Header = 2u << 20;

class Bytes {
public:
  explicit Bytes(const Archive::Source &s) : source(s) {}
  std::uint64_t size() const { return source.size; }
  bool read(std::uint64_t at, std::size_t n, std::string &out) const {
    if (at > source.size || n > source.size - at) return false;
    out.resize(n);
    if (source.fd < 0) {
      std::memcpy(out.data(), source.bytes.data() + at, n);
      return true;
    }
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(source.fd, out.data() + done, n - done, static_cast<off_t>(at + done));
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

private:
  const Archive::Source &source;
};

std::uint32_t le(const std::string &b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

// A RAR 5 variable-length integer at b[at]; false when it runs out or past 64 bits.
bool vint(const std::string &b, std::size_t &at, std::uint64_t &v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= b.size()) return false;
    auto c = static_cast<unsigned char>(b[at++]);
    v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

std::string pastTheEnd(std::size_t entry, std::uint64_t stated) {
  return "the header of entry " + std::to_string(entry) + " states " + std::to_string(stated) +
         " bytes, more than the archive holds";
}

void scanRar4(const Bytes &in, RarScan &scan) {
  std::uint64_t pos = 7;
  std::string h;
  while (in.read(pos, 7, h)) {
    unsigned type = static_cast<unsigned char>(h[2]);
    std::uint32_t flags = le(h, 3, 2), headSize = le(h, 5, 2);
    if (headSize < 7 || !in.read(pos, headSize, h)) return; // damage; libarchive reports it
    std::uint64_t added = 0;
    bool file = type == 0x74;
    if ((flags & 0x8000) || file) {
      if (headSize < 11) return;
      added = le(h, 7, 4);
    }
    if (file && (flags & 0x0100)) {
      if (headSize < 40) return;
      added |= static_cast<std::uint64_t>(le(h, 32, 4)) << 32;
    }
    if (file) scan.entries.push_back({(flags & 0x0004) != 0});
    if (added > in.size() - pos - headSize) {
      if (file) scan.stop = {scan.entries.size() - 1, pastTheEnd(scan.entries.size() - 1, added)};
      return;
    }
    if (type == 0x7B) return; // the end of the archive
    pos += headSize + added;
  }
}

void scanRar5(const Bytes &in, RarScan &scan) {
  std::uint64_t pos = 8;
  std::string h;
  while (in.read(pos, 4, h)) {
    std::string sizeBytes;
    if (!in.read(pos + 4, static_cast<std::size_t>(std::min<std::uint64_t>(3, in.size() - pos - 4)), sizeBytes)) return;
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!vint(sizeBytes, at, headerSize) || headerSize == 0 || headerSize > kMaxRar5Header) return;
    std::uint64_t start = pos + 4 + at;
    if (!in.read(start, static_cast<std::size_t>(headerSize), h)) return;
    std::size_t p = 0;
    std::uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!vint(h, p, type) || !vint(h, p, flags)) return;
    if ((flags & 0x0001) && !vint(h, p, extraSize)) return;
    if ((flags & 0x0002) && !vint(h, p, dataSize)) return;
    if (extraSize > h.size()) return;
    if (type == 2) {
      // File flags, sizes, attributes, then the optional time and checksum;
      // the encryption record, if any, sits in the extra area at the end.
      bool encrypted = false;
      std::size_t extra = h.size() - static_cast<std::size_t>(extraSize);
      while (extra < h.size()) {
        // Each record: its size (counted from the type on), its type, its data.
        std::size_t r = extra;
        std::uint64_t recordSize = 0, recordType = 0;
        if (!vint(h, r, recordSize) || recordSize == 0 || recordSize > h.size() - r) break;
        std::size_t end = r + static_cast<std::size_t>(recordSize);
        if (!vint(h, r, recordType)) break;
        if (recordType == 0x01) encrypted = true;
        extra = end;
      }
      scan.entries.push_back({encrypted});
    }
    std::uint64_t afterHeader = start + headerSize;
    if (dataSize > in.size() - afterHeader) {
      if (type == 2) scan.stop = {scan.entries.size() - 1, pastTheEnd(scan.entries.size() - 1, dataSize)};
      return;
    }
    if (type == 5) return; // the end of the archive
    pos = afterHeader + dataSize;
  }
}

} // namespace

RarScan scanRarHeaders(const Archive::Source &source) {
  RarScan scan;
  Bytes in(source);
  std::string signature;
  if (in.read(0, 8, signature) && signature == std::string("Rar!\x1A\x07\x01\x00", 8)) {
    scanRar5(in, scan);
  } else if (in.read(0, 7, signature) && signature == std::string("Rar!\x1A\x07\x00", 7)) {
    scanRar4(in, scan);
  }
  return scan;
}

} // namespace plat::detail
