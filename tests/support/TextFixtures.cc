/*
 * Produces PDF text content together with the words it draws, so that extracted text can be scored
 * against a known answer. Font objects and resources come from fixed builders whose object numbers
 * have to match; the layout builders write the content with showAt and record the same words in
 * reading order. splitWords cuts extracted text into words, and wordF1 compares them with the
 * recorded ones. The words depend on the seed alone, so a page is the same on each run.
 */
#include "TextFixtures.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace zztest {

namespace {

// Three decimals with trailing zeros cut: 12.5 stays 12.5 and 9 becomes 9. The decimal point stops
// the loop, so zeros of the whole part survive, as in 740.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.3f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof(buf), "%04X", v & 0xFFFF);
  return buf;
}

} // namespace

// The references fix the numbering: the first entry of textObjects has to become object 10. The
// color space /None is a Separation that leaves no marks, for text that is present but not
// painted.
std::string textResources() {
  return "<< /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R /C1 13 0 R /J1 16 0 R /V1 18 0 R >> "
         "/ColorSpace << /None [/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 "
         ">>] >> >>";
}

// Each code maps to one or more Unicode values written as UTF-16: code 5 with 0x66 and 0x69 gives
// <0005> <00660069>.
std::string toUnicodeCMap(const std::map<int, std::vector<unsigned>> &map) {
  std::string s = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  s += std::to_string(map.size()) + " beginbfchar\n";
  for (const auto &[code, values] : map) {
    s += "<" + hex4(static_cast<unsigned>(code)) + "> <";
    for (unsigned v : values) {
      if (v > 0xFFFF) {
        // Values above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D and
        // DE00.
        unsigned w = v - 0x10000;
        s += hex4(0xD800 + (w >> 10)) + hex4(0xDC00 + (w & 0x3FF));
      } else {
        s += hex4(v);
      }
    }
    s += ">\n";
  }
  s += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
  return s;
}

// The position in the list decides the object number, counted from 10, so an entry put in between
// would break the references inside these dictionaries and in textResources. C1, J1 and V1 share
// the one ToUnicode stream, object 15. In C1, CID 9 has zero width while the others are 1000 wide;
// V1 is set vertically.
std::vector<ContentDoc::Obj> textObjects(const std::map<int, std::vector<unsigned>> &toUnicode) {
  std::string cmap = toUnicodeCMap(toUnicode);
  return {
      // 10 F1, 11 F2, 12 F3
      ContentDoc::object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
                         "/WinAnsiEncoding /Differences [200 /breve /ring] >> >>"),
      ContentDoc::object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"),
      ContentDoc::object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>"),
      // 13 C1 (descendant 14, ToUnicode 15)
      ContentDoc::object("<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [14 0 "
                         "R] /ToUnicode 15 0 R >>"),
      ContentDoc::object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [9 [0]] >>"),
      ContentDoc::stream("", cmap),
      // 16 J1 (descendant 17)
      ContentDoc::object("<< /Type /Font /Subtype /Type0 /BaseFont /Jp /Encoding /Identity-H /DescendantFonts [17 0 "
                         "R] /ToUnicode 15 0 R >>"),
      ContentDoc::object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Jp /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Japan1) /Supplement 2 >> /DW 1000 >>"),
      // 18 V1 (descendant 19)
      ContentDoc::object("<< /Type /Font /Subtype /Type0 /BaseFont /JpV /Encoding /Identity-V /DescendantFonts [19 0 "
                         "R] /ToUnicode 15 0 R >>"),
      ContentDoc::object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /JpV /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Japan1) /Supplement 2 >> /DW 1000 /DW2 [880 -1000] >>"),
  };
}

// The descendant is referred to as object 11, so these two must be placed as 10 and 11. CIDs 231
// to 632 are half as wide as the rest, 500 against 1000. No font program is embedded.
std::vector<ContentDoc::Obj> rksjFontObjects(const std::string &baseFont) {
  return {
      ContentDoc::object("<< /Type /Font /Subtype /Type0 /BaseFont /" + baseFont +
                         " /Encoding /90ms-RKSJ-H /DescendantFonts [11 0 R] >>"),
      ContentDoc::object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + baseFont +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /DW 1000 "
                         "/W [231 632 500] /FontDescriptor << /Type /FontDescriptor /FontName /" +
                         baseFont + " /Flags 4 /FontBBox [0 0 1000 1000] >> >>"),
  };
}

// Parentheses and backslashes would end or alter a literal string, so they get a backslash: a(b
// becomes (a\(b).
std::string pdfString(const std::string &s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A text object of its own for each string makes x and y absolute, because BT resets the text
// position.
std::string showAt(const std::string &font, double size, double x, double y, const std::string &s) {
  return "BT /" + font + " " + num(size) + " Tf " + num(x) + " " + num(y) + " Td " + pdfString(s) + " Tj ET\n";
}

std::vector<std::string> knownWords(int n, unsigned seed) {
  static const char *const vocabulary[] = {
      "river",  "stone",  "window", "garden", "light",   "paper",  "music",   "silver", "forest", "bridge",
      "candle", "winter", "market", "letter", "harbour", "copper", "meadow",  "signal", "thread", "valley",
      "orbit",  "pepper", "marble", "anchor", "lantern", "pillow", "thunder", "velvet", "quiet",  "ember",
      "maple",  "hollow", "ribbon", "saddle", "tunnel",  "willow", "beacon",  "cinder", "falcon", "glacier"};
  const unsigned count = sizeof(vocabulary) / sizeof(vocabulary[0]);
  std::vector<std::string> out;
  unsigned state = seed * 2654435761u + 12345u;
  for (int i = 0; i < n; ++i) {
    // The upper bits choose the word, as the low bits of such a generator repeat after a short
    // cycle. Words can occur more than once, and a longer list with the same seed starts with the
    // shorter one.
    state = state * 1103515245u + 12345u;
    out.push_back(vocabulary[(state >> 16) % count]);
  }
  return out;
}

TextLayout courierColumn(const std::vector<std::string> &words, double x, double top, double width, double size,
                         double leading) {
  TextLayout t;
  // A Courier glyph is 0.6 of the font size wide, so at size 9 a character takes 5.4 points; in a
  // 216-point column a line of 39 characters fits and one of 41 is broken.
  double charW = 0.6 * size;
  std::string line;
  double y = top;
  // Draws the collected line and moves down by one leading. bottom keeps the baseline of the last
  // line drawn.
  auto flush = [&]() {
    if (line.empty()) return;
    t.content += showAt("F2", size, x, y, line);
    t.bottom = y;
    ++t.lines;
    y -= leading;
    line.clear();
  };
  for (const std::string &w : words) {
    std::string next = line.empty() ? w : line + " " + w;
    // The check for an empty line lets a word wider than the column have a line to itself instead
    // of being pushed on forever.
    if (!line.empty() && next.size() * charW > width) {
      flush();
      next = w;
    }
    line = next;
    t.words.push_back(w);
  }
  // The last line has not been drawn by the loop.
  flush();
  return t;
}

TextLayout twoColumnPage(int wordsPerColumn, unsigned seed) {
  TextLayout page;
  std::vector<std::string> heading = {"Annual", "report", "of", "the", "harbour", "board", "for", "the", "year"};
  std::string h;
  for (const std::string &w : heading) h += (h.empty() ? "" : " ") + w;
  page.content = "BT /F3 14 Tf 72 740 Td " + pdfString(h) + " Tj ET\n";
  page.words = heading;
  // The columns span 72 to 288 and 324 to 540, leaving a 36-point gutter. The seeds differ so that
  // the columns hold different words, and the expected order is heading, whole left column, whole
  // right column.
  TextLayout left = courierColumn(knownWords(wordsPerColumn, seed), 72, 700, 216, 9, 11);
  TextLayout right = courierColumn(knownWords(wordsPerColumn, seed + 1), 324, 700, 216, 9, 11);
  page.content += left.content + right.content;
  page.words.insert(page.words.end(), left.words.begin(), left.words.end());
  page.words.insert(page.words.end(), right.words.begin(), right.words.end());
  page.lines = 1 + left.lines + right.lines;
  return page;
}

TextLayout blockGridPage(int n, unsigned seed) {
  TextLayout page;
  // Cells wider than tall, the grid filling the page inside 10-point margins.
  int perRow = 1;
  while (perRow * perRow * 2 < n) ++perRow;
  // Rounded up so that a partly filled last row gets its space: 50 cells give 5 a row and 10 rows,
  // 11 cells give 3 a row and 4 rows.
  int rows = (n + perRow - 1) / perRow;
  double w = 592.0 / perRow, h = 772.0 / rows;
  double size = std::min(h / 2.6, w / (16 * 0.6));
  std::vector<std::string> words = knownWords(4 * n, seed);
  for (int i = 0; i < n; ++i) {
    double x = 10 + (i % perRow) * w, y = 782 - size - (i / perRow) * h;
    std::vector<std::string> cell(words.begin() + 4 * i, words.begin() + 4 * i + 4);
    page.content += showAt("F2", size, x, y, cell[0] + " " + cell[1]) +
                    showAt("F2", size, x, y - 1.2 * size, cell[2] + " " + cell[3]);
    page.words.insert(page.words.end(), cell.begin(), cell.end());
    page.lines += 2;
  }
  return page;
}

std::vector<std::string> splitWords(const std::string &text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    // Runs of separators give no empty words, and the form feed between pages separates like a
    // space.
    if (c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

double wordF1(const std::vector<std::string> &expected, const std::vector<std::string> &got) {
  // Settles the empty cases before the divisions below: two empty lists agree fully, one empty
  // list scores 0.
  if (expected.empty() || got.empty()) return expected.empty() && got.empty() ? 1.0 : 0.0;
  // Counts are used up as they match, so a repeated word scores only as often as it is expected;
  // order is ignored. Expected a b b against b b b c gives 2 hits, precision 2/4, recall 2/3 and a
  // score of about 0.57.
  std::map<std::string, int> want;
  for (const std::string &w : expected) ++want[w];
  int hit = 0;
  for (const std::string &w : got) {
    auto it = want.find(w);
    if (it != want.end() && it->second > 0) {
      --it->second;
      ++hit;
    }
  }
  double precision = static_cast<double>(hit) / got.size(), recall = static_cast<double>(hit) / expected.size();
  return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

} // namespace zztest
