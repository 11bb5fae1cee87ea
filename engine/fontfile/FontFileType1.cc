/*
 * Extracts the name, encoding and font matrix from the clear-text header of a Type 1 font. The
 * constructor first joins the segments of a PFB file into plain data, so the parser sees one run
 * of text whichever form came in. Nothing is parsed until a getter asks: each getter calls parse,
 * which scans the header lines once and keeps the results in the object. Returned strings and
 * tables are not copies for the caller to free.
 */
#include "fontfile/FontFileType1.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "fontfile/FontEncodingTables.h"
#include "util/gmem.h"

namespace {

// Bounds the scan when a key is absent. Lines used up by parseEncodingLines do not count towards
// it.
constexpr int maxHeaderLines = 100;
constexpr int maxEncodingLines = 300;
// Line buffers are one byte larger than this, for the terminating zero.
constexpr int maxLineLength = 255;

// The next line (at most maxLineLength characters kept) from p; p moves
// past its CR, LF or CR LF.
int nextLine(const char *&p, const char *end, char *buf) {
  int n = 0;
  while (p < end && *p != '\r' && *p != '\n') {
    // Characters past the limit are dropped but still stepped over, so the tail of a long line is
    // not mistaken for a line of its own.
    if (n < maxLineLength) {
      buf[n++] = *p;
    }
    ++p;
  }
  if (p < end && *p == '\r') {
    ++p;
    if (p < end && *p == '\n') {
      ++p;
    }
  } else if (p < end && *p == '\n') {
    ++p;
  }
  buf[n] = '\0';
  return n;
}

bool startsWith(const char *s, const char *prefix) { return !strncmp(s, prefix, strlen(prefix)); }

} // namespace

// Does no checking of the format: a reader comes back for any data, and its getters show what was
// found.
FontFileType1 *FontFileType1::make(char *fileA, int lenA) { return new FontFileType1(fileA, lenA, false); }

FontFileType1 *FontFileType1::load(const char *fileName) {
  int lenA = 0;
  char *fileA = readFile(fileName, &lenA);
  if (!fileA) {
    return nullptr;
  }
  return new FontFileType1(fileA, lenA, true);
}

FontFileType1::FontFileType1(char *fileA, int lenA, bool freeFileDataA)
    : FontFileBase(fileA, lenA, freeFileDataA), name(nullptr), encoding(nullptr),
      standardEnc(false), fontMatrix{0.001, 0, 0, 0.001, 0, 0}, parsed(false) {
  // 0x80 opens a PFB segment header, while the text form starts with a printable character.
  if (len > 0 && file[0] == 0x80) {
    undoPFB();
  }
}

// Names in encoding were allocated one by one. The shared standard table is never stored there, so
// it is not freed.
FontFileType1::~FontFileType1() {
  gfree(name);
  if (encoding) {
    for (int i = 0; i < 256; ++i) {
      gfree(encoding[i]);
    }
    gfree(encoding);
  }
}

// Concatenates the ASCII and binary segments that lie inside the data.
void FontFileType1::undoPFB() {
  bool ok = true;
  long long pos = 0;
  int outLen = 0;
  // First pass: adds up the lengths. A segment header is 0x80, a type and a 4-byte little-endian
  // length. The end marker (type 3) or a segment that does not fit stops the walk and keeps what
  // came before.
  while (true) {
    if (getU8(pos, &ok) != 0x80 || !ok) {
      break;
    }
    int type = getU8(pos + 1, &ok);
    if (!ok || (type != 1 && type != 2)) {
      break;
    }
    long long segLen = getU32LE(pos + 2, &ok);
    if (!ok || !checkRegion(pos + 6, segLen)) {
      break;
    }
    outLen += static_cast<int>(segLen);
    pos += 6 + segLen;
  }
  auto *out = static_cast<unsigned char *>(gmalloc(outLen > 0 ? outLen : 1));
  int n = 0;
  pos = 0;
  // Second pass: follows the same headers, already checked, until outLen bytes are copied.
  while (n < outLen) {
    long long segLen = getU32LE(pos + 2, &ok);
    memcpy(out + n, file + pos + 6, static_cast<size_t>(segLen));
    n += static_cast<int>(segLen);
    pos += 6 + segLen;
  }
  // The old bytes are released only after the copy and only if owned. The joined buffer belongs to
  // the reader in either case, so freeFileData becomes true.
  if (freeFileData) {
    gfree(fileData);
  }
  fileData = file = out;
  len = outLen;
  freeFileData = true;
}

const char *FontFileType1::getName() {
  parse();
  return name;
}

// Null if no encoding was recognised. In a custom encoding, codes without a name have null
// entries.
const char *const *FontFileType1::getEncoding() {
  parse();
  if (standardEnc) {
    return fontEncodingArray(standardEncoding);
  }
  return encoding;
}

void FontFileType1::getFontMatrix(double *mat) {
  parse();
  for (int i = 0; i < 6; ++i) {
    mat[i] = fontMatrix[i];
  }
}

// The lines of an "/Encoding 256 array" up to the line whose second token
// is "def": groups of "dup CODE /NAME put".
void FontFileType1::parseEncodingLines(const char *&p, const char *end) {
  char buf[maxLineLength + 1];
  for (int j = 0; j < maxEncodingLines && p < end; ++j) {
    nextLine(p, end, buf);
    const char *s = buf;
    while (*s == ' ' || *s == '\t') {
      ++s;
    }
    if (startsWith(s, "dup")) {
      // One line may hold several groups, as in "dup 65 /A put dup 66 /B put".
      while (startsWith(s, "dup")) {
        s += 3;
        while (*s == ' ' || *s == '\t') {
          ++s;
        }
        char *after;
        long code;
        // PostScript radix notation: 8#101 is octal for code 65.
        if (startsWith(s, "8#")) {
          code = strtol(s + 2, &after, 8);
        } else {
          code = strtol(s, &after, 10);
        }
        if (after == s) {
          break;
        }
        s = after;
        while (*s == ' ' || *s == '\t') {
          ++s;
        }
        if (*s != '/') {
          break;
        }
        ++s;
        const char *nameStart = s;
        while (*s && *s != ' ' && *s != '\t') {
          ++s;
        }
        if (code >= 0 && code <= 255 && s > nameStart) {
          // A code given twice keeps its later name, and the earlier one is freed.
          gfree(encoding[code]);
          encoding[code] = static_cast<char *>(gmalloc(static_cast<int>(s - nameStart) + 1));
          memcpy(encoding[code], nameStart, static_cast<size_t>(s - nameStart));
          encoding[code][s - nameStart] = '\0';
        }
        // Past "put" to the next group, if any.
        while (*s && !startsWith(s, "dup")) {
          ++s;
        }
      }
      continue;
    }
    // A line whose second token is "def" ends the array.
    const char *t = s;
    while (*t && *t != ' ' && *t != '\t') {
      ++t;
    }
    while (*t == ' ' || *t == '\t') {
      ++t;
    }
    // Matches "readonly def". The test of the next character keeps a longer word such as "default"
    // from ending the array.
    if (startsWith(t, "def") && (t[3] == '\0' || isspace(static_cast<unsigned char>(t[3])))) {
      break;
    }
  }
}

void FontFileType1::parse() {
  if (parsed) {
    return;
  }
  // Set first, so a header without the wanted keys is not scanned again on every getter call.
  parsed = true;
  const char *p = reinterpret_cast<const char *>(file);
  const char *end = p + len;
  bool haveMatrix = false;
  char buf[maxLineLength + 1];
  // Ends early once both the name and an encoding are known.
  for (int i = 0; i < maxHeaderLines && p < end && !(name && (encoding || standardEnc)); ++i) {
    nextLine(p, end, buf);
    if (!name && startsWith(buf, "/FontName")) {
      // The search starts after the 9 characters of "/FontName", or it would find that key's own
      // slash.
      const char *s = strchr(buf + 9, '/');
      if (s) {
        ++s;
        const char *e = s;
        while (*e && !isspace(static_cast<unsigned char>(*e)) && !strchr("/[]{}()<>%", *e)) {
          ++e;
        }
        if (e > s) {
          name = static_cast<char *>(gmalloc(static_cast<int>(e - s) + 1));
          memcpy(name, s, static_cast<size_t>(e - s));
          name[e - s] = '\0';
        }
      }
    } else if (!encoding && !standardEnc && startsWith(buf, "/Encoding StandardEncoding def")) {
      standardEnc = true;
    } else if (!encoding && !standardEnc && startsWith(buf, "/Encoding 256 array")) {
      encoding = static_cast<char **>(gmallocn(256, sizeof(char *)));
      // Entries must be null before parseEncodingLines, which frees the old entry when it sets a
      // code.
      for (int j = 0; j < 256; ++j) {
        encoding[j] = nullptr;
      }
      // Moves p past the array, so this loop goes on with the line after it.
      parseEncodingLines(p, end);
    } else if (!haveMatrix && startsWith(buf, "/FontMatrix")) {
      haveMatrix = true;
      const char *s = strchr(buf, '[');
      if (s) {
        ++s;
        // Stops at "]", the end of the line or a non-number; elements not reached keep their
        // defaults from the constructor.
        for (int j = 0; j < 6; ++j) {
          while (*s == ' ' || *s == '\t') {
            ++s;
          }
          if (*s == ']' || !*s) {
            break;
          }
          char *after;
          double v = strtod(s, &after);
          if (after == s) {
            break;
          }
          fontMatrix[j] = v;
          s = after;
        }
      }
    }
  }
}
