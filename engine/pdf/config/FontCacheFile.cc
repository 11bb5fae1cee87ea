/*
 * Keeps lists of strings in a line-based text file and hands a list back only while the paths it
 * was derived from are unchanged. Both read and write go through readSections, which parses the
 * whole file into a map and rejects it all at the first malformed line. read then compares the
 * stored stamps with fresh ones from stampPath, while write swaps one section in the map and
 * writes the map out again. A section is its "section" line, then "stamp" and "rec" lines, then
 * "end".
 */
#include "pdf/config/FontCacheFile.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <sys/stat.h>

#include "util/ReplacingFile.h"
#include "util/gfile.h"

namespace {

// The first line; a file that does not start with it is not ours (or of an
// older layout) and is ignored.
const char *const header = "zezevo font cache 2";

// A cache holds some hundred font names; anything near this is damage.
constexpr long maxCacheFileSize = 8L << 20;

// Fields are separated by single spaces; a field escapes "%", blanks and
// control bytes as %XX.
std::string escape(const std::string &s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // The loop variable is unsigned, so UTF-8 bytes from 0x80 up pass unchanged. Escaping blanks
    // and newlines keeps a field from splitting its line: "a b%" becomes "a%20b%25".
    if (c <= 0x20 || c == '%' || c == 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs between escapes are copied whole: a start reads the whole cache.
bool unescape(std::string_view s, std::string *out) {
  out->clear();
  while (!s.empty()) {
    const size_t pct = s.find('%');
    out->append(s.substr(0, pct));
    if (pct == std::string_view::npos) return true;
    // Two digits must follow the "%": "%41" has size 3 and passes, "%4" has size 2 and fails.
    if (pct + 2 >= s.size()) return false;
    int hi = hexValue(s[pct + 1]), lo = hexValue(s[pct + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    s.remove_prefix(pct + 3);
  }
  return true;
}

// The fields' strings are reused from line to line.
bool splitFields(std::string_view line, std::vector<std::string> *fields) {
  size_t count = 0, start = 0;
  // With "<=", an empty field at the end of a line survives: "rec a " gives "rec", "a" and "". An
  // empty line still gives one field, so fields[0] exists.
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (count == fields->size()) fields->emplace_back();
    if (!unescape(line.substr(start, end - start), &(*fields)[count])) return false;
    ++count;
    start = end + 1;
  }
  // Drops fields left over from a longer earlier line.
  fields->resize(count);
  return true;
}

bool parseStamp(const std::string &s, long long *v) {
  if (s.empty()) return false;
  char *end = nullptr;
  *v = std::strtoll(s.c_str(), &end, 10);
  // The number must reach the end of the field: "12x" fails, and "-1", the stamp of an absent
  // path, passes.
  return *end == '\0';
}

// The file's sections, by name; false when it is missing or malformed.
bool readSections(const std::string &path, std::map<std::string, FontCacheSection> *sections) {
  FILE *f = openFile(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[16384];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
    text.append(buf, n);
    if (static_cast<long>(text.size()) > maxCacheFileSize) break;
  }
  fclose(f);
  // The final newline shows the last line is complete, and it lets nextLine rely on finding a
  // newline.
  if (static_cast<long>(text.size()) > maxCacheFileSize || text.empty() || text.back() != '\n') return false;
  size_t pos = 0;
  auto nextLine = [&](std::string_view *line) {
    if (pos >= text.size()) return false;
    size_t nl = text.find('\n', pos);
    *line = std::string_view(text).substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(&line) || line != header) return false;
  FontCacheSection *cur = nullptr;
  std::vector<std::string> fields;
  while (nextLine(&line)) {
    if (!splitFields(line, &fields)) return false;
    const std::string &kind = fields[0];
    if (kind == "section" && fields.size() == 2 && !cur) {
      // The pointer stays good because map nodes do not move. A repeated name starts empty again,
      // so its last section counts.
      cur = &(*sections)[fields[1]];
      *cur = FontCacheSection();
    } else if (kind == "end" && fields.size() == 1 && cur) {
      cur = nullptr;
    } else if (kind == "stamp" && fields.size() == 3 && cur) {
      FolderStamp st{fields[1], 0};
      if (!parseStamp(fields[2], &st.mtime)) return false;
      cur->stamps.push_back(std::move(st));
    } else if (kind == "rec" && cur) {
      cur->records.emplace_back(fields.begin() + 1, fields.end());
    } else {
      return false;
    }
  }
  // A file that ends before a section's "end" is rejected.
  return cur == nullptr;
}

// Any difference counts, an older time too. A section without stamps is always current.
bool current(const FontCacheSection &s) {
  for (const FolderStamp &st : s.stamps) {
    if (stampPath(st.path).mtime != st.mtime) return false;
  }
  return true;
}

} // namespace

FolderStamp stampPath(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {path, -1};
  return {path, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool FontCacheFile::read(const std::string &name, FontCacheSection *section) const {
  std::map<std::string, FontCacheSection> sections;
  if (!readSections(path, &sections)) return false;
  auto it = sections.find(name);
  if (it == sections.end() || !current(it->second)) return false;
  *section = std::move(it->second);
  return true;
}

bool FontCacheFile::write(const std::string &name, const FontCacheSection &section) const {
  std::map<std::string, FontCacheSection> sections;
  // A failed parse may have filled part of the map already.
  if (!readSections(path, &sections)) sections.clear();
  sections[name] = section;
  std::string text = std::string(header) + "\n";
  for (const auto &[secName, sec] : sections) {
    // Sections gone out of date are dropped rather than carried along.
    if (secName != name && !current(sec)) continue;
    text += "section " + escape(secName) + "\n";
    for (const FolderStamp &st : sec.stamps) {
      text += "stamp " + escape(st.path) + " " + std::to_string(st.mtime) + "\n";
    }
    for (const std::vector<std::string> &rec : sec.records) {
      text += "rec";
      for (const std::string &f : rec) text += " " + escape(f);
      text += "\n";
    }
    text += "end\n";
  }
  ReplacingFile out(path.c_str(), ReplacingFile::remade);
  // A short write returns before commit.
  if (!out.file() || fwrite(text.data(), 1, text.size(), out.file()) != text.size()) return false;
  return out.commit();
}
