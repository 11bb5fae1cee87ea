#include "RarBuilder.h"

#include <zlib.h>

namespace zztest {

namespace {

std::uint32_t crc32Of(const std::string &bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void put16(std::string &out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// RAR 5 variable-length integers: seven bits per byte, low first, the high
// bit set on every byte but the last.
void putVint(std::string &out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// 2024-01-01 00:00:00 in MS-DOS form: date in the high half, time in the low.
constexpr std::uint32_t kDosTime = ((2024u - 1980u) << 25) | (1u << 21) | (1u << 16);

// A RAR 4 block: the CRC's low 16 bits over everything after the CRC field.
std::string rar4Block(const std::string &afterCrc) {
  std::string block;
  put16(block, crc32Of(afterCrc) & 0xFFFF);
  return block + afterCrc;
}

// A RAR 5 header: CRC32, then the size of what follows it, then the header.
std::string rar5Header(const std::string &body) {
  std::string sized;
  putVint(sized, body.size());
  sized += body;
  std::string header;
  put32(header, crc32Of(sized));
  return header + sized;
}

// What an encrypted entry stores instead of its bytes (the checksum stays
// that of the plain bytes, as with a real cipher).
std::string stored(const RarEntry &e) {
  if (!e.encrypted) return e.data;
  std::string scrambled = e.data;
  for (char &c : scrambled) c = static_cast<char>(c ^ 0x5A);
  return scrambled;
}

} // namespace

std::string buildRar4(const std::vector<RarEntry> &entries) {
  constexpr std::uint32_t kLongBlock = 0x8000, kLarge = 0x0100, kUnicode = 0x0200, kPassword = 0x0004,
                          kDirectory = 0x00E0;
  std::string out("Rar!\x1A\x07\x00", 7); // the marker block
  std::string main;
  main += '\x73';
  put16(main, 0);  // flags
  put16(main, 13); // header size
  put16(main, 0);  // reserved
  put32(main, 0);  // reserved
  out += rar4Block(main);
  for (const RarEntry &e : entries) {
    std::uint64_t size = e.statedSize ? *e.statedSize : e.data.size();
    std::uint32_t flags = kLongBlock | (e.directory ? kDirectory : 0) | (e.encrypted ? kPassword : 0);
    if (size > 0xFFFFFFFFu) flags |= kLarge;
    bool nonAscii = false;
    for (unsigned char c : e.name) nonAscii |= c >= 0x80;
    // A Unicode name with no zero byte in it is UTF-8.
    if (nonAscii && !e.legacyName) flags |= kUnicode;
    std::size_t headerSize = 32 + ((flags & kLarge) ? 8 : 0) + e.name.size();
    std::string h;
    h += '\x74';
    put16(h, flags);
    put16(h, static_cast<std::uint32_t>(headerSize));
    put32(h, static_cast<std::uint32_t>(size)); // packed: stored, so the same
    put32(h, static_cast<std::uint32_t>(size));
    h += '\x03'; // host: Unix
    put32(h, crc32Of(e.data));
    put32(h, kDosTime);
    h += '\x14'; // version 2.0 extracts it
    h += '\x30'; // method: store
    put16(h, static_cast<std::uint32_t>(e.name.size()));
    put32(h, e.directory ? 040755 : 0100644);
    if (flags & kLarge) {
      put32(h, static_cast<std::uint32_t>(size >> 32));
      put32(h, static_cast<std::uint32_t>(size >> 32));
    }
    h += e.name;
    out += rar4Block(h);
    if (!e.directory) out += stored(e);
  }
  std::string end;
  end += '\x7B';
  put16(end, 0x4000);
  put16(end, 7);
  out += rar4Block(end);
  return out;
}

std::string buildRar5(const std::vector<RarEntry> &entries) {
  constexpr std::uint64_t kHasExtra = 0x0001, kHasData = 0x0002;
  constexpr std::uint64_t kIsDirectory = 0x0001, kHasTime = 0x0002, kHasCrc = 0x0004;
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  std::string main;
  putVint(main, 1); // main archive header
  putVint(main, 0); // header flags
  putVint(main, 0); // archive flags
  out += rar5Header(main);
  for (const RarEntry &e : entries) {
    std::uint64_t size = e.statedSize ? *e.statedSize : e.data.size();
    std::string extra;
    if (e.encrypted) {
      // A file encryption record: version 0, no check value, KDF count,
      // salt and IV (their values only matter to a reader with the password).
      std::string record;
      putVint(record, 0x01);
      putVint(record, 0);
      putVint(record, 0);
      record += '\x0F';
      record += std::string(32, '\x5A');
      putVint(extra, record.size());
      extra += record;
    }
    std::string h;
    putVint(h, 2); // file header
    // Folders too carry a (empty) data area.
    putVint(h, kHasData | (extra.empty() ? 0 : kHasExtra));
    if (!extra.empty()) putVint(h, extra.size());
    putVint(h, e.directory ? 0 : size);
    putVint(h, (e.directory ? kIsDirectory : 0) | kHasTime | (e.directory ? 0 : kHasCrc));
    putVint(h, e.directory ? 0 : size);
    putVint(h, e.directory ? 040755 : 0100644);
    put32(h, 1704067200); // 2024-01-01 as Unix time
    if (!e.directory) put32(h, crc32Of(e.data));
    putVint(h, 0); // compression: version 0, store
    putVint(h, 1); // host: Unix
    putVint(h, e.name.size());
    h += e.name;
    h += extra;
    out += rar5Header(h);
    if (!e.directory) out += stored(e);
  }
  std::string end;
  putVint(end, 5); // end of archive
  putVint(end, 0);
  putVint(end, 0);
  out += rar5Header(end);
  return out;
}

} // namespace zztest
