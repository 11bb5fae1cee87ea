/*
 * Assembles PDF bytes by appending to one string while noting, per object number, where each
 * object begins. Objects come first and a finish call last, because the xref section is written
 * from those noted offsets. Compressed objects wait in a list of their own until finishXRefStream
 * packs them; finishClassic writes none of them. The static document makers drive the same calls
 * with fixed numbers: 1 for the catalog, 2 for the page tree, 3 onward for the pages.
 */
#include "PdfBuilder.h"

#include <cstdio>
#include <zlib.h>

namespace zztest {

namespace {

// The zero padding keeps each classic xref entry at its fixed 20 bytes: 10 digits, a space, 5
// digits, a space, the letter and a two-byte line end.
std::string fmt10(long v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%010ld", v);
  return buf;
}

std::string fmt5(int v) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%05d", v);
  return buf;
}

// Big-endian value in n bytes.
void putBE(std::string &s, unsigned long long v, int n) {
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Smallest width that holds v, at least 1: 255 gives 1, 256 gives 2. Stopping at 8 keeps the shift
// below 64 bits.
int bytesFor(unsigned long long v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

} // namespace

PdfBuilder::PdfBuilder(const std::string &version) { out = "%PDF-" + version + "\n%\xe2\xe3\xcf\xd3\n"; }

PdfBuilder::PdfBuilder(const std::string &base, int firstNum) : out(base), next(firstNum), update(true) {
  // The first appended object must start on its own line. As out begins with base, later offsets
  // count from the start of the whole file.
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// Keeps next above every number handed out, which also makes it the /Size value. With next at 4,
// asking for 10 returns 10 and moves next to 11; asking for 2 leaves next alone.
int PdfBuilder::take(int num) {
  if (num <= 0) num = next;
  if (num >= next) next = num + 1;
  return num;
}

int PdfBuilder::addObject(const std::string &body, int num, int gen) {
  num = take(num);
  // The offset has to be read before the header is appended. Adding a number again leaves both
  // bodies in the bytes, but the table points to the later one.
  entries[num] = {1, static_cast<long>(out.size()), gen};
  out += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
  return num;
}

int PdfBuilder::addStream(const std::string &dict, const std::string &data, int num, int gen) {
  std::string d = dict;
  if (d.find("/Length") == std::string::npos) {
    d += " /Length " + std::to_string(data.size());
  }
  // The line break before endstream is not counted in /Length.
  return addObject("<<" + d + " >>\nstream\n" + data + "\nendstream", num, gen);
}

int PdfBuilder::addCompressedObject(const std::string &body, int num) {
  num = take(num);
  compressed.emplace_back(num, body);
  return num;
}

void PdfBuilder::addRaw(const std::string &bytes) { out += bytes; }

long PdfBuilder::offsetOf(int num) const {
  auto it = entries.find(num);
  return it != entries.end() && it->second.type == 1 ? it->second.offset : -1;
}

int PdfBuilder::sizeValue() const { return next; }

std::string PdfBuilder::finishClassic(const std::string &trailer) {
  xrefPos = static_cast<long>(out.size());
  out += "xref\n";
  // Subsections of consecutive numbers; a new file lists 0..size-1 with the
  // gaps as free entries linked from entry 0.
  std::map<int, std::string> lines;
  // With objects 1 and 3 written and next at 4, the free numbers are 0 and 2: entry 0 points to 2,
  // and entry 2, the last, points back to 0.
  if (!update) {
    std::vector<int> freeNums{0};
    for (int n = 1; n < next; ++n) {
      if (!entries.count(n)) freeNums.push_back(n);
    }
    for (size_t i = 0; i < freeNums.size(); ++i) {
      int nextFree = i + 1 < freeNums.size() ? freeNums[i + 1] : 0;
      lines[freeNums[i]] = fmt10(nextFree) + " " + fmt5(freeNums[i] == 0 ? 65535 : 1) + " f\r\n";
    }
  }
  for (const auto &[num, e] : entries) {
    lines[num] = fmt10(e.offset) + " " + fmt5(e.gen) + " n\r\n";
  }
  // Each pass writes one run of consecutive numbers: 0, 1, 2 and 7 become the subsections "0 3"
  // and "7 1".
  for (auto it = lines.begin(); it != lines.end();) {
    auto end = it;
    int count = 0;
    while (end != lines.end() && end->first == it->first + count) {
      ++end;
      ++count;
    }
    out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
    for (; it != end; ++it) out += it->second;
  }
  out += "trailer\n<< /Size " + std::to_string(sizeValue()) + " " + trailer + " >>\n";
  out += "startxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
  return out;
}

std::string PdfBuilder::finishXRefStream(const std::string &trailer, const XRefStreamOptions &opts) {
  // The object stream is written before the xref rows are built, so that its own offset and its
  // members' entries are in the table by then.
  if (!compressed.empty()) {
    int stmNum = take(opts.objStreamNum);
    std::string header, body;
    for (size_t i = 0; i < compressed.size(); ++i) {
      // Pairs of object number and offset within body. Objects 7 "12" and 8 "true" give "7 0 8 3
      // ", so /First is 8.
      header += std::to_string(compressed[i].first) + " " + std::to_string(body.size()) + " ";
      body += compressed[i].second + "\n";
      entries[compressed[i].first] = {2, stmNum, static_cast<int>(i)};
    }
    std::string data = header + body;
    std::string dict =
        " /Type /ObjStm /N " + std::to_string(compressed.size()) + " /First " + std::to_string(header.size());
    if (opts.flate) {
      data = flate(data);
      dict += " /Filter /FlateDecode";
    }
    addStream(dict, data, stmNum);
    compressed.clear();
  }
  int xrefNum = take(0);
  xrefPos = static_cast<long>(out.size());
  // The xref stream lists itself, so its entry is needed before its rows exist. Nothing is
  // appended to out until addStream below, which therefore records the same offset again.
  entries[xrefNum] = {1, xrefPos, 0};

  unsigned long long maxField2 = 0;
  int maxField3 = 0;
  for (const auto &[num, e] : entries) {
    if (static_cast<unsigned long long>(e.offset) > maxField2) maxField2 = e.offset;
    if (e.gen > maxField3) maxField3 = e.gen;
  }
  // Field widths follow the largest values: an offset of 70000 needs 3 bytes, giving /W [1 3 2] in
  // a new file with small generations.
  int w2 = bytesFor(maxField2);
  int w3 = bytesFor(static_cast<unsigned long long>(maxField3));
  if (!update && w3 < 2) w3 = 2; // 65535 in entry 0

  std::string rows, index;
  // Adds one /Index pair and a row per number from first to last. A number without an entry
  // becomes a free row, type 0.
  auto addRange = [&](int first, int last) {
    index += std::to_string(first) + " " + std::to_string(last - first + 1) + " ";
    for (int n = first; n <= last; ++n) {
      auto it = entries.find(n);
      if (it == entries.end()) {
        rows += '\0';
        putBE(rows, 0, w2);
        putBE(rows, n == 0 ? 65535 : 1, w3);
      } else {
        rows += static_cast<char>(it->second.type);
        putBE(rows, static_cast<unsigned long long>(it->second.offset), w2);
        putBE(rows, static_cast<unsigned long long>(it->second.gen), w3);
      }
    }
  };
  if (!update) {
    addRange(0, next - 1);
  } else {
    // Only numbers present are listed: 4, 5 and 9 give "4 2 9 1". The inner loop has already moved
    // it to the start of the next run.
    for (auto it = entries.begin(); it != entries.end();) {
      int first = it->first, last = first;
      while (++it != entries.end() && it->first == last + 1) last = it->first;
      addRange(first, last);
    }
  }
  if (!index.empty()) index.pop_back();
  std::string dict = " /Type /XRef /Size " + std::to_string(sizeValue()) + " /W [1 " + std::to_string(w2) + " " +
                     std::to_string(w3) + "]";
  // Without /Index a reader assumes 0 to /Size - 1, which is the range a new file's rows cover.
  if (update) dict += " /Index [" + index + "]";
  if (opts.flate) {
    rows = flate(rows);
    dict += " /Filter /FlateDecode";
  }
  dict += " " + trailer;
  addStream(dict, rows, xrefNum);
  out += "startxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
  return out;
}

std::string PdfBuilder::simpleDocument(int pages) {
  PdfBuilder b;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  for (int i = 0; i < pages; ++i) {
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3 + i);
  }
  return b.finishClassic("/Root 1 0 R");
}

std::string PdfBuilder::documentWith(int pages, const std::string &catalogEntries,
                                     const std::map<int, std::string> &objects) {
  PdfBuilder b;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  for (int i = 0; i < pages; ++i) {
    auto it = objects.find(3 + i);
    b.addObject(it != objects.end() ? it->second : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", 3 + i);
  }
  for (const auto &[num, body] : objects) {
    // Page numbers were handled above. Entries for 1 and 2 are ignored, so objects cannot replace
    // the catalog or the page tree.
    if (num < 3 || num >= 3 + pages) b.addObject(body, num);
  }
  return b.finishClassic("/Root 1 0 R");
}

std::string PdfBuilder::streamBody(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string PdfBuilder::flate(const std::string &data) {
  // compressBound gives the worst-case size; compress2 then sets len to the bytes really used, and
  // resize drops the rest.
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  std::string outBuf(len, '\0');
  compress2(reinterpret_cast<Bytef *>(&outBuf[0]), &len, reinterpret_cast<const Bytef *>(data.data()),
            static_cast<uLong>(data.size()), 9);
  outBuf.resize(len);
  return outBuf;
}

} // namespace zztest
