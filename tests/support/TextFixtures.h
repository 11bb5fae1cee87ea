// Pages of known text for the text-extraction tests and benchmarks: fonts
// as page resources (base-14 and composite fonts with ToUnicode maps),
// words laid into columns of Courier (whose widths are exact), and the
// word-level F1 score of extracted text against the text laid out.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ContentDoc.h"

namespace zztest {

// The fonts of textResources(): F1 Helvetica (WinAnsi, 200 breve, 201
// ring), F2 Courier, F3 Courier-Bold, C1 a composite font with two-byte
// codes 1000 units wide (Identity ordering) and the ToUnicode map given,
// J1 the same in the Japan1 ordering, V1 a vertical Japan1 font.
std::string textResources();
std::vector<ContentDoc::Obj> textObjects(const std::map<int, std::vector<unsigned>> &toUnicode);
// A ToUnicode CMap: two-byte codes to one or more Unicode values.
std::string toUnicodeCMap(const std::map<int, std::vector<unsigned>> &map);
// A Type 0 font (object 10, its descendant 11) over the predefined CMap
// 90ms-RKSJ-H in the Adobe-Japan1 ordering, with neither program nor
// ToUnicode map: its text and its glyphs in a substitute come from the
// collection's table alone. Half-width glyphs are 500 units wide.
std::vector<ContentDoc::Obj> rksjFontObjects(const std::string &baseFont);
// A PDF string literal with ( ) \ escaped.
std::string pdfString(const std::string &s);
// BT /font size Tf x y Td (s) Tj ET.
std::string showAt(const std::string &font, double size, double x, double y, const std::string &s);

// n words from a fixed vocabulary, the same for the same seed.
std::vector<std::string> knownWords(int n, unsigned seed);

struct TextLayout {
  std::string content;            // the content stream
  std::vector<std::string> words; // the words in reading order
  double bottom = 0;              // baseline of the last line
  int lines = 0;
};
// Words in lines of at most width points of Courier (font F2 at size),
// the first baseline at top, each further one leading lower.
TextLayout courierColumn(const std::vector<std::string> &words, double x, double top, double width, double size,
                         double leading);
// A page of two columns of body text under a heading across both (font F3
// at 14 points): the heading, then the left column, then the right.
TextLayout twoColumnPage(int wordsPerColumn, unsigned seed);
// A page of n small blocks (two lines each) in a grid filling the page,
// read row by row.
TextLayout blockGridPage(int n, unsigned seed);

// Words of a UTF-8 text (split at blanks, line ends and form feeds).
std::vector<std::string> splitWords(const std::string &text);
// Word-level F1 of got against expected (multisets of words).
double wordF1(const std::vector<std::string> &expected, const std::vector<std::string> &got);

} // namespace zztest
