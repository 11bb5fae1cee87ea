// One annotation's XFDF element: written from the record (numbers in the C
// locale's form, points in page space), and read back into it, each value
// only stored or, for an annotation already in the PDF, written through the
// page when it differs. XFDF comes from other programs: every number is
// checked (nothing infinite, nothing beyond the sizes a page can hold),
// lists are bounded, and user values can name neither the dictionary's own
// keys nor anything that is not a plain name.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "platform/base/Log.h"
#include "platform/base/Regex.h"
#include "platform/base/Text.h"
#include "platform/base/Xml.h"

namespace {

using XNode = plat::xml::Node;

// Coordinates beyond this lie off any page a PDF can describe.
constexpr double kXfdfMaxCoordinate = 32767;
// Other numbers: no larger than this.
constexpr double kXfdfMaxNumber = 1e9;
// Points a path may hold, paths an ink may hold, entries of a dash pattern.
constexpr std::size_t kXfdfMaxPathPoints = 100000;
// Reaching a limit cuts the list and keeps what was read up to there; the rest of the element is
// still imported.
constexpr std::size_t kXfdfMaxPaths = 10000;
constexpr std::size_t kXfdfMaxDashes = 32;

// Finds the fill colour operator in a default appearance, such as "1.000 0.000 0.000 rg" in the
// text that exportXFDF() writes. Exactly one whitespace character may stand between the parts.
const char *const kXfdfColorPattern = "([\\d\\.]+[\\s]{1}[\\d\\.]+[\\s]{1}[\\d\\.]+)[\\s]{1}rg";
const char *const kXfdfFontSizePattern = "([\\d\\.]+)[\\s]{1}Tf";

// Three decimals unless told otherwise, so 12.5 becomes "12.500". A value that is not finite is
// written as 0. The buffer is large because fixed notation spells out every digit, over 300 of
// them for the largest doubles.
std::string xfdfFixed(double v, int digits = 3) {
  if (!std::isfinite(v)) v = 0;
  char buf[512];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

// The fewest digits that read back to the same value, so a dash of 3 is written "3" and not
// "3.000".
std::string xfdfShortest(double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

// Two hex digits for each of red, green and blue; the alpha is left out. Parts are cut and not
// rounded: 0.5 * 255 is 127.5, which gives 127 and so "7F".
std::string xfdfHexColor(const plat::Color &c, bool numberSign = true) {
  double rgb[3] = {0, 0, 0};
  c.getRGBA(&rgb[0], &rgb[1], &rgb[2], nullptr);
  static const char digits[] = "0123456789ABCDEF";
  std::string out = numberSign ? "#" : "";
  for (double v : rgb) {
    // Clamping comes before the cast, since turning a number that does not fit into an int is
    // undefined. A part that is not finite counts as 0.
    const int n = std::isfinite(v) ? std::clamp(static_cast<int>(std::clamp(v, 0.0, 1.0) * 255), 0, 255) : 0;
    out += digits[n >> 4];
    out += digits[n & 15];
  }
  return out;
}

std::string xfdfTrim(const std::string &s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A number of the text; 0 for anything malformed or not finite.
std::optional<double> xfdfParse(const std::string &text) {
  // std::from_chars takes neither leading blanks nor a plus sign, so both are removed first.
  std::string t = xfdfTrim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text has to be used up: "12pt" gives nothing rather than 12. The finite check is
  // needed because from_chars also reads "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// For places where a bad number may count as 0. Callers that must tell a bad number from a real 0
// use xfdfParse().
double xfdfNumber(const std::string &text, double limit = kXfdfMaxNumber) {
  return std::clamp(xfdfParse(text).value_or(0), -limit, limit);
}

// Empty parts are kept, so "a,,b" gives three parts and an empty text gives one empty part. The
// result is never an empty list.
std::vector<std::string> xfdfSplit(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(by, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

// "x,y": nothing unless both are numbers.
std::optional<plat::Point> xfdfPoint(const std::string &text, bool exactlyTwo) {
  const std::vector<std::string> parts = xfdfSplit(text, ',');
  // Extra parts after the second are tolerated unless the caller wants exactly two, so "1,2,3"
  // reads as (1, 2) only in the loose form.
  if (parts.size() < 2 || (exactlyTwo && parts.size() != 2)) return std::nullopt;
  const std::optional<double> x = xfdfParse(parts[0]), y = xfdfParse(parts[1]);
  if (!x || !y) return std::nullopt;
  // A coordinate that is too large is moved to the limit and the point is kept, unlike one that
  // does not read.
  return plat::Point{std::clamp(*x, -kXfdfMaxCoordinate, kXfdfMaxCoordinate),
                     std::clamp(*y, -kXfdfMaxCoordinate, kXfdfMaxCoordinate)};
}

// Turns a point of the annotation's bounds space into the PDF's page space. If there is no page or
// it cannot convert, "0.000,0.000" is written, so the number of points stays right.
std::string xfdfPointText(const std::shared_ptr<LMPage> &page, plat::Point p) {
  const plat::Point q = page ? page->documentPoint(p).value_or(plat::Point{}) : plat::Point{};
  return xfdfFixed(q.x) + "," + xfdfFixed(q.y);
}

// Points are joined by semicolons without one at the end: "10.000,20.000;30.000,40.000". An empty
// path gives an empty text.
std::string xfdfPathText(const std::shared_ptr<LMPage> &page, const LMAnnotation::Path &path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += ";";
    out += xfdfPointText(page, path[i]);
  }
  return out;
}

// A path of "x,y;x,y;..." in bounds space; points that do not read are
// skipped.
LMAnnotation::Path xfdfReadPath(const std::shared_ptr<LMPage> &page, const std::string &text) {
  LMAnnotation::Path path;
  for (const std::string &part : xfdfSplit(text, ';')) {
    // The limit is tested before the next point is read, so a path ends with at most that many
    // points.
    if (path.size() >= kXfdfMaxPathPoints) {
      plat::log::warning("XFDF path cut at its point limit");
      break;
    }
    std::optional<plat::Point> p = xfdfPoint(part, false);
    if (!p) continue;
    // Without a page, or when it cannot convert, the point becomes (0, 0) and still counts. Only
    // text that does not read is left out, such as the empty part after a trailing semicolon.
    path.push_back(page ? page->boundsPoint(*p).value_or(plat::Point{}) : plat::Point{});
  }
  return path;
}

// Works byte by byte, so the length stays the same and a position found in the lowered text is
// valid in the original. xfdfStyleColor() depends on that.
std::string xfdfLower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each pattern is compiled once and kept, and one that fails to compile is remembered as such and
// gives null. Entries are never erased and map nodes do not move, so the returned pointer stays
// valid after the lock is released.
const plat::Regex *xfdfPattern(const std::string &source) {
  static std::mutex made;
  static std::map<std::string, std::optional<plat::Regex>> patterns;
  std::lock_guard<std::mutex> hold(made);
  auto at = patterns.find(source);
  if (at == patterns.end()) {
    plat::RegexOptions options;
    options.caseInsensitive = true;
    at = patterns.emplace(source, plat::Regex::create(source, options)).first;
  }
  return at->second ? &*at->second : nullptr;
}

// A CDATA section carries the text with its markup characters and line breaks as they are, so
// nothing in it is read as an element.
void xfdfAppendCData(const std::shared_ptr<XNode> &parent, const std::string &name, const std::string &text) {
  std::shared_ptr<XNode> child = XNode::element(name);
  child->appendChild(XNode::cdata(text));
  parent->appendChild(child);
}

bool xfdfColorsEqual(const std::optional<plat::Color> &a, const std::optional<plat::Color> &b) {
  // Two missing colours are equal; one missing and one given are not.
  if (!a || !b) return a.has_value() == b.has_value();
  double ar = 0, ag = 0, ab = 0, aa = 0, br = 0, bg = 0, bb = 0, ba = 0;
  a->getRGBA(&ar, &ag, &ab, &aa);
  b->getRGBA(&br, &bg, &bb, &ba);
  // Alpha counts too, and the comparison is exact, so a colour that differs only in opacity is
  // written again.
  return ar == br && ag == bg && ab == bb && aa == ba;
}

// "color:#RRGGBB" of a FreeText's default style.
std::optional<plat::Color> xfdfStyleColor(const std::string &style) {
  const std::string lower = xfdfLower(style);
  const std::size_t at = lower.find("color:");
  if (at == std::string::npos) return std::nullopt;
  // The position comes from the lowered copy but the cut is made in the original text. The 6 is
  // the length of "color:".
  const std::string rest = xfdfTrim(style.substr(at + 6));
  // The first character after an optional "#" must be a hex digit, otherwise GetParseColor() would
  // turn a text it cannot read into black. For a lone "#" the index is the string's length, where
  // a std::string holds a zero character, so that gives nothing too.
  if (rest.empty() || !std::isxdigit(static_cast<unsigned char>(rest[rest[0] == '#' ? 1 : 0]))) return std::nullopt;
  return GetParseColor(rest.substr(0, rest.find(';')));
}

} // namespace

//------------------------------------------------------------------------
// text helpers
//------------------------------------------------------------------------

plat::Color GetParseColor(const std::string &text) {
  // Reads a hex colour written with "#", with "0x" or bare, and ignores whatever follows the
  // digits. "#FF8000" becomes "0xFF8000", which gives red 1, green 128/255 and blue 0. The result
  // is opaque, and black when there are no digits at all.
  std::string t;
  for (char c : text) {
    if (c == '#') t += "0x";
    else t += c;
  }
  std::size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  // The prefix is skipped only if a hex digit follows it; otherwise its 0 is read as the number.
  if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && i + 2 < t.size() &&
      std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
    i += 2;
  }
  unsigned long n = 0;
  bool any = false;
  for (; i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i])); ++i) {
    any = true;
    const char c = t[i];
    const unsigned d = c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    // The running value is held at 0x7FFFFFFF, so a long run of digits cannot make it grow
    // further.
    n = std::min<unsigned long>(n * 16 + d, 0x7FFFFFFF);
  }
  if (!any) return plat::Color::rgb(0, 0, 0, 1);
  return plat::Color::rgb(((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0, (n & 0xFF) / 255.0, 1);
}

// Returns the whole match, not the group in brackets, so callers find the operator ("rg" or "Tf")
// still at the end and have to cut or skip it.
std::optional<std::string> GetFirstMatchInString(const std::string &text, const std::string &pattern) {
  if (text.empty()) return std::nullopt;
  const plat::Regex *re = xfdfPattern(pattern);
  if (!re) return std::nullopt;
  std::optional<plat::RegexMatch> m = re->firstMatch(text);
  if (!m) return std::nullopt;
  // The match is given in UTF-16 units while the text is a std::string, so it has to be cut with
  // the UTF-16 helper and not with substr().
  return plat::text::substringUtf16(text, m->range.location, m->range.end());
}

// Joins only the element's own text; child elements are passed over. With newlines on, a text
// child without content stands for a line break.
std::string LMAnnotation::getXMLElementTextValueWithThreatNewlineSymbol(const plat::xml::Node *element, bool newlines) {
  std::string out;
  if (!element) return out;
  for (const std::shared_ptr<XNode> &child : element->children()) {
    if (child->isElement()) continue;
    if (child->content().empty()) {
      if (newlines) out += "\n";
    } else {
      out += child->content();
    }
  }
  return out;
}

// Collects the text of the element and everything below it, parent before children. Each piece
// gets the delimiter in front and the one at the very start is removed: "a" with children "b" and
// "c" becomes "\na\nb\nc" and then "a\nb\nc". Text that follows a child element still comes before
// that child's text.
std::string LMAnnotation::getXMLElementTextValuesIncludeAllDecendantWithDelemeterWithThreatNewlineSymbol(
    const plat::xml::Node *element, const std::string &delimiter, bool newlines) {
  std::string out;
  if (!element) return out;
  const std::string own = getXMLElementTextValueWithThreatNewlineSymbol(element, newlines);
  if (!own.empty()) out += delimiter + own;
  for (const std::shared_ptr<XNode> &child : element->children()) {
    if (!child->isElement()) continue;
    const std::string text = getXMLElementTextValuesIncludeAllDecendantWithDelemeterWithThreatNewlineSymbol(
        child.get(), delimiter, newlines);
    // The recursive result has already lost its leading delimiter, so exactly one is added here.
    // Empty children add none.
    if (!text.empty()) out += delimiter + text;
  }
  if (!delimiter.empty() && !out.empty()) out.erase(0, delimiter.size());
  return out;
}

std::optional<std::string>
LMAnnotation::parseContentsFromXFDFElementWithThreatNewlineSymbol(const plat::xml::Node &element, bool newlines) {
  // Rich text wins over the plain contents when both are present, even if it turns out empty.
  // Nothing is returned only when neither element exists, which the import takes as having no
  // contents.
  if (std::shared_ptr<XNode> rich = element.firstChildElement("contents-richtext"))
    return getXMLElementTextValuesIncludeAllDecendantWithDelemeterWithThreatNewlineSymbol(rich.get(), "\n", newlines);
  if (std::shared_ptr<XNode> plain = element.firstChildElement("contents")) return plain->textContent();
  return std::nullopt;
}

// Accepts 1 to 127 characters: a letter or underscore first, then letters, digits, "_", "-" or
// ".". Names starting with "DIDAZ_" and the listed dictionary entries are refused. The comparison
// respects case, so "Rect" is refused and "rect" is not.
bool LMAnnotation::isUserPropertyKeyAllowed(const std::string &key) {
  if (key.empty() || key.size() > 127) return false;
  const unsigned char first = static_cast<unsigned char>(key[0]);
  if (!std::isalpha(first) && first != '_') return false;
  for (char c : key) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') return false;
  }
  if (key.compare(0, 6, "DIDAZ_") == 0) return false;
  // The entries of annotation dictionaries (all kinds, markup, widgets).
  static const std::set<std::string> reserved = {"A",
                                                 "AA",
                                                 "AP",
                                                 "AS",
                                                 "BE",
                                                 "BM",
                                                 "BS",
                                                 "Border",
                                                 "C",
                                                 "CA",
                                                 "CL",
                                                 "CO",
                                                 "CP",
                                                 "Cap",
                                                 "CreationDate",
                                                 "DA",
                                                 "DR",
                                                 "DS",
                                                 "DV",
                                                 "Dest",
                                                 "ExData",
                                                 "F",
                                                 "FS",
                                                 "FT",
                                                 "Ff",
                                                 "H",
                                                 "IC",
                                                 "IRT",
                                                 "IT",
                                                 "InkList",
                                                 "Kids",
                                                 "L",
                                                 "LE",
                                                 "LL",
                                                 "LLE",
                                                 "LLO",
                                                 "M",
                                                 "MK",
                                                 "MaxLen",
                                                 "Measure",
                                                 "NM",
                                                 "Name",
                                                 "OC",
                                                 "Open",
                                                 "Opt",
                                                 "P",
                                                 "PA",
                                                 "Parent",
                                                 "Path",
                                                 "Popup",
                                                 "Q",
                                                 "QuadPoints",
                                                 "RC",
                                                 "RD",
                                                 "RT",
                                                 "Rect",
                                                 "Rotate",
                                                 "Sound",
                                                 "State",
                                                 "StateModel",
                                                 "StructParent",
                                                 "Subj",
                                                 "Subtype",
                                                 "T",
                                                 "TI",
                                                 "TU",
                                                 "Type",
                                                 "V",
                                                 "Vertices",
                                                 "Contents",
                                                 "I"};
  return reserved.count(key) == 0;
}

// Maps an element name in any case to the type name used here, or to an empty string for a kind
// that is not in the list. "HIGHLIGHT" becomes "highlight" and then "Highlight". FreeText and
// StrikeOut are handled apart because they have a capital inside.
std::string LMAnnotation::kindOfXFDFElementName(const std::string &name) {
  const std::string lower = xfdfLower(name);
  std::string kind;
  if (lower == "freetext") {
    kind = "FreeText";
  } else if (lower == "strikeout") {
    kind = "StrikeOut";
  } else if (!lower.empty()) {
    kind = lower;
    kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
  }
  static const std::set<std::string> markup = {"Stamp",     "Ink",     "Line",      "Reply",  "Square",
                                               "StrikeOut", "Text",    "Underline", "Circle", "Highlight",
                                               "FreeText",  "Polygon", "Redact"};
  return markup.count(kind) ? kind : std::string();
}

//------------------------------------------------------------------------
// export
//------------------------------------------------------------------------

void LMAnnotation::exportXFDF(LMXFDFParam &param) {
  const std::string typeName = type();
  const LMAnnotKind kind = this->kind();
  // The guards come before anything is attached to the parent, so an annotation that is filtered
  // out leaves no trace in the document.
  if (!param.isInTypeAccepts(typeName) || isInstant()) return;
  const std::shared_ptr<XNode> parent = param.currentNode();
  const std::string elementName = xfdfLower(typeName);
  if (!parent || !plat::xml::isName(elementName)) return;
  const std::shared_ptr<LMPage> p = page();
  const std::shared_ptr<XNode> e = XNode::element(elementName);

  // XFDF counts pages from 0, so page number 1 is written as "0".
  e->setAttribute("page", std::to_string(pageNo() - 1));
  const plat::Color fill = getFillColor();
  if (kind == LMAnnotKind::FreeText) {
    // For a FreeText "color" is the fill; its text and border colours travel in the style and
    // appearance elements further down. For the other kinds it is the border, and the fill is
    // "interior-color". The import makes the same distinction.
    if (fill.alpha() > 0) e->setAttribute("color", xfdfHexColor(fill));
    if (typeWriter()) e->setAttribute("intent", "FreeTextTypeWriter");
  } else {
    if (std::optional<plat::Color> border = borderColor()) e->setAttribute("color", xfdfHexColor(*border));
    if (fill.alpha() > 0) e->setAttribute("interior-color", xfdfHexColor(fill));
  }
  if (!date().empty()) e->setAttribute("date", date());
  // The "name" attribute holds nm(), the annotation's identifier. The value of name() goes out as
  // "icon", and only for Text annotations.
  if (!nm().empty()) e->setAttribute("name", nm());
  const plat::Rect r = p ? p->documentRect(getBounds()).value_or(plat::Rect{}) : plat::Rect{};
  // Written as two corners, smallest x and y first, and not as an origin with a size. Without a
  // page the rectangle is all zeros.
  e->setAttribute("rect", xfdfFixed(r.minX()) + "," + xfdfFixed(r.minY()) + "," + xfdfFixed(r.maxX()) + "," +
                              xfdfFixed(r.maxY()));
  e->setAttribute("title", author());
  if (!creationDate().empty()) e->setAttribute("creationdate", creationDate());
  e->setAttribute("opacity", xfdfFixed(opacity()));
  if (!subject().empty()) e->setAttribute("subject", subject());
  std::string flags;
  const std::uint32_t f = flag();
  // Flag bits not in this table are not exported. A flag value of 0x84 gives "print,locked".
  static const std::pair<std::uint32_t, const char *> flagWords[] = {
      {0x4, "print"}, {0x8, "nozoom"}, {0x10, "norotate"}, {0x80, "locked"}};
  for (const auto &[bit, word] : flagWords) {
    if (!(f & bit)) continue;
    if (!flags.empty()) flags += ",";
    flags += word;
  }
  if (!flags.empty()) e->setAttribute("flags", flags);
  if (borderWidthAble()) {
    e->setAttribute("width", xfdfFixed(borderWidth()));
    if (!lineDashPattern().empty()) {
      std::string dashes;
      for (double d : lineDashPattern()) {
        if (!dashes.empty()) dashes += ",";
        dashes += xfdfShortest(d);
      }
      e->setAttribute("dashes", dashes);
    }
    // Styles other than 1 and 6 write no style attribute, and the import then leaves the stored
    // style as it is.
    if (borderStyle() == 1) e->setAttribute("style", "solid");
    if (borderStyle() == 6) {
      e->setAttribute("style", "cloudy");
      e->setAttribute("intensity", xfdfFixed(borderEffectIntensity()));
    }
  }
  if (std::optional<std::string> text = getContents()) xfdfAppendCData(e, "contents", *text);

  const std::shared_ptr<const PathList> paths = pathListSnapshot();
  const bool hasPaths = paths && !paths->empty();
  if (kind == LMAnnotKind::Line) {
    // A line needs both of its points. With fewer, the line ends are left out along with the start
    // and end.
    if (hasPaths && paths->front().size() >= 2) {
      e->setAttribute("start", xfdfPointText(p, paths->front()[0]));
      e->setAttribute("end", xfdfPointText(p, paths->front()[1]));
      e->setAttribute("head", head().empty() ? "None" : head());
      e->setAttribute("tail", tail().empty() ? "None" : tail());
    }
  } else if (kind == LMAnnotKind::Polygon) {
    std::shared_ptr<XNode> vertices = XNode::element("vertices");
    if (hasPaths) vertices->appendText(xfdfPathText(p, paths->front()));
    e->appendChild(vertices);
  } else if (kind == LMAnnotKind::Ink) {
    if (hasPaths) {
      std::shared_ptr<XNode> ink = XNode::element("inklist");
      // One gesture element for each stroke keeps the strokes apart, so the import gets the same
      // list of paths.
      for (const Path &path : *paths) {
        std::shared_ptr<XNode> gesture = XNode::element("gesture");
        gesture->appendText(xfdfPathText(p, path));
        ink->appendChild(gesture);
      }
      e->appendChild(ink);
    }
  } else if (kind == LMAnnotKind::FreeText) {
    const long q = getQuadding();
    const char *align = q == 1 ? "right" : q == 2 ? "center" : "left";
    const plat::Color font = fontColor().value_or(plat::Color::black());
    std::shared_ptr<XNode> style = XNode::element("defaultstyle");
    style->appendText("font: Helvetica,sans-serif " + xfdfFixed(fontSize()) + "pt; text-align:" + align + "; color:#" +
                      xfdfHexColor(font, false));
    e->appendChild(style);
    // The appearance carries the border colour, falling back to the font colour and then to black.
    // The font colour itself is in the default style above, so the two may differ.
    const plat::Color ink = borderColor().value_or(fontColor().value_or(plat::Color::black()));
    double rgb[3] = {0, 0, 0};
    ink.getRGBA(&rgb[0], &rgb[1], &rgb[2], nullptr);
    std::shared_ptr<XNode> da = XNode::element("defaultappearance");
    // The colour has to stand directly before "rg" and the size directly before "Tf", with one
    // space each, because the two patterns at the top look for just that on import.
    da->appendText("0 G " + xfdfFixed(rgb[0]) + " " + xfdfFixed(rgb[1]) + " " + xfdfFixed(rgb[2]) +
                   " rg 0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr /Helv " + xfdfFixed(fontSize()) + " Tf");
    e->appendChild(da);
  } else if (kind == LMAnnotKind::Stamp) {
    std::shared_ptr<LMAnnotation> me = self();
    if (std::optional<std::string> picture = p && me ? p->getAppearance(me) : std::nullopt) {
      std::shared_ptr<XNode> appearance = XNode::element("appearance");
      appearance->appendText(plat::text::base64Encode(*picture));
      e->appendChild(appearance);
    }
  } else if (kind == LMAnnotKind::Text) {
    e->setAttribute("icon", name());
  } else if (isTextSelectionPath()) {
    if (hasPaths) {
      std::string coords;
      for (const Path &path : *paths) {
        const std::string text = xfdfPathText(p, path);
        // Empty paths are skipped so that no two semicolons meet; the import stops at the first
        // part that is not a point.
        if (text.empty()) continue;
        if (!coords.empty()) coords += ";";
        coords += text;
      }
      e->setAttribute("coords", coords);
    }
  } else if (kind == LMAnnotKind::Reply) {
    e->setAttribute("inreplyto", inreplyto());
  }

  // The lock covers only the reading of the flag and is released before userProperties() is
  // called.
  bool hasUser = false;
  {
    plat::MutexLock g(fields);
    hasUser = hasUserProperties_;
  }
  if (hasUser) {
    std::shared_ptr<XNode> user = XNode::element("user-properties");
    for (const auto &[key, value] : userProperties()) {
      // The key names an element: one that is no XML name would spoil the
      // whole document.
      if (!plat::xml::isName(key)) {
        plat::log::printf(plat::LogLevel::Info, "user value %s is no XML name: not exported", key.c_str());
        continue;
      }
      std::shared_ptr<XNode> item = XNode::element(key);
      using K = plat::Value::Kind;
      // The type attribute tells the import how to read the text back; a child without one is
      // ignored there.
      switch (value.kind()) {
      case K::String:
        item->setAttribute("type", "string");
        item->appendChild(XNode::cdata(*value.asString()));
        break;
      case K::Bool:
        item->setAttribute("type", "boolean");
        item->appendText(value.toBool() ? "1" : "0");
        break;
      case K::Int32:
      case K::Int64:
        item->setAttribute("type", "int");
        item->appendText(std::to_string(value.toInt64()));
        break;
      case K::Double:
        item->setAttribute("type", "double");
        // Six decimals here instead of the usual three: 0.1234567 is written as "0.123457".
        item->appendText(xfdfFixed(value.toDouble(), 6));
        break;
      // The continue belongs to the loop, not to the switch, so a value of another kind is dropped
      // before its element is added.
      default: plat::log::info("This value is not support on the export."); continue;
      }
      user->appendChild(item);
    }
    e->appendChild(user);
  }
  // The finished element is attached last, so the parent never holds a half-built one.
  parent->appendChild(e);
}

// Runs the document's own export narrowed to this page and this annotation. Null when there is no
// document to ask.
std::shared_ptr<const std::string> LMAnnotation::dataExportXFDF() {
  std::shared_ptr<LMPage> p = page();
  std::shared_ptr<LMDocument> d = p ? p->doc() : nullptr;
  std::shared_ptr<LMAnnotation> me = self();
  if (!d || !me) return nullptr;
  auto param = std::make_shared<LMXFDFParam>();
  param->setPageAccepts({pageNo()});
  param->setTargetAnnotation(me);
  d->exportXFDF(param);
  return param->data();
}

//------------------------------------------------------------------------
// import
//------------------------------------------------------------------------

void LMAnnotation::importXFDFModifiyUpdate(LMXFDFParam &param, bool update) {
  const std::shared_ptr<XNode> node = param.currentNode();
  if (!node || !node->isElement()) return;
  const XNode &e = *node;
  // Values are read in a fixed order. Opacity comes first because the text colours of a FreeText
  // take it as their alpha. With update on, a value that differs goes through an update method and
  // so to the page; otherwise it is only stored.
  const LMAnnotKind kind = this->kind();
  const std::shared_ptr<LMPage> p = page();
  auto attr = [&](const char *name) { return e.attribute(name); };

  // 1. An annotation edited or drawn on screen lets go first.
  if (auto shown = std::dynamic_pointer_cast<LMAnnotationViewSync>(view())) {
    shown->postDeselect();
    shown->displayStokeCancel();
  }

  // 2. opacity
  const double newOpacity = std::clamp(attr("opacity") ? xfdfNumber(*attr("opacity")) : 1.0, 0.0, 1.0);
  if (update && opacity() != newOpacity) updateOpacity(newOpacity);
  else setOpacity(newOpacity);

  // 3. rect
  if (std::optional<std::string> rect = attr("rect")) {
    const std::vector<std::string> parts = xfdfSplit(*rect, ',');
    if (parts.size() >= 4) {
      double v[4];
      for (int i = 0; i < 4; ++i) v[i] = xfdfNumber(parts[static_cast<std::size_t>(i)], kXfdfMaxCoordinate);
      // The corners may come in either order: "100,700,50,650" gives an origin of (50, 650) and a
      // size of 50 by 50.
      const plat::Rect pdf{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
      const plat::Rect bounds = p ? p->boundsRect(pdf).value_or(plat::Rect{}) : plat::Rect{};
      if (update && getBounds() != bounds) updateBounds(bounds);
      else setBounds(bounds);
    } else {
      plat::log::printf(plat::LogLevel::Info, "XFDF rect of %zu numbers left as it was", parts.size());
    }
  }

  // 4., 5. colours
  if (kind == LMAnnotKind::FreeText) {
    std::string da;
    if (std::shared_ptr<XNode> child = e.firstChildElement("defaultappearance")) da = child->textContent();
    // Black is used when the appearance names no colour. The element's opacity goes in as alpha.
    plat::Color color = plat::Color::rgb(0, 0, 0, newOpacity);
    if (std::optional<std::string> m = GetFirstMatchInString(da, kXfdfColorPattern)) {
      // The match "1.000 0.000 0.000 rg" splits into four parts, of which the last is the operator
      // and is not used. Each part is limited to 0 to 1.
      const std::vector<std::string> parts = xfdfSplit(*m, ' ');
      if (parts.size() >= 3)
        color = plat::Color::rgb(std::clamp(xfdfNumber(parts[0]), 0.0, 1.0), std::clamp(xfdfNumber(parts[1]), 0.0, 1.0),
                                 std::clamp(xfdfNumber(parts[2]), 0.0, 1.0), newOpacity);
    }
    if (update && !xfdfColorsEqual(borderColor(), color)) updateBorderColor(color);
    else setFontColor(color);
    setBorderColor(color);
    // The text colour travels in the default style; a border colour and a
    // text colour both survive the round trip.
    if (std::shared_ptr<XNode> style = e.firstChildElement("defaultstyle")) {
      if (std::optional<plat::Color> font = xfdfStyleColor(style->textContent())) {
        // The parsed colour is opaque, so it gets the opacity before it is compared; the
        // comparison includes the alpha.
        const plat::Color withAlpha = font->withAlpha(newOpacity);
        if (update && !xfdfColorsEqual(fontColor(), withAlpha)) updateFontColor(withAlpha);
        else setFontColor(withAlpha);
      }
    }
    if (std::optional<std::string> c = attr("color")) {
      const plat::Color fillColor = GetParseColor(*c);
      if (update && !xfdfColorsEqual(this->fillColor(), fillColor)) updateFillColor(fillColor);
      else setFillColor(fillColor);
    }
    double size = 0;
    if (std::optional<std::string> m = GetFirstMatchInString(da, kXfdfFontSizePattern)) {
      std::string number = *m;
      // Cuts the two letters of the operator: "12.000 Tf" becomes "12.000 ", and the number parser
      // trims the blank. With no size in the appearance, 0 is used.
      number.resize(number.size() >= 2 ? number.size() - 2 : 0);
      size = std::clamp(xfdfNumber(number), 0.0, 10000.0);
    }
    if (update && fontSize() != size) updateFontSize(size);
    else setFontSize(size);
    if (attr("intent").value_or("") == "FreeTextTypeWriter") setTypeWriter(true);
  } else {
    if (std::optional<std::string> c = attr("color")) {
      const plat::Color border = GetParseColor(*c);
      if (update && !xfdfColorsEqual(borderColor(), border)) updateBorderColor(border);
      else setBorderColor(border);
    }
    if (std::optional<std::string> c = attr("interior-color")) {
      const plat::Color fillColor = GetParseColor(*c);
      if (update && !xfdfColorsEqual(this->fillColor(), fillColor)) updateFillColor(fillColor);
      else setFillColor(fillColor);
    }
  }

  // 6. contents
  const std::optional<std::string> contents = parseContentsFromXFDFElementWithThreatNewlineSymbol(e, true);
  if (update && getContents() != contents) updateContents(contents);
  else setContents(contents);

  // 7. locked
  bool locked = false;
  // Only "locked" is taken from the flags; the other words are passed over. An element without
  // flags unlocks the annotation.
  if (std::optional<std::string> flags = attr("flags")) {
    for (const std::string &word : xfdfSplit(*flags, ','))
      if (xfdfTrim(word) == "locked") locked = true;
  }
  if (update && isLocked() != locked) updateLock(locked);
  else setLocked(locked);

  // 8. border
  bool borderChanged = false;
  // Width, dashes and style are all put in the record first, and a change in any of them leads to
  // a single updateBorderStyle() call at the end instead of one write each.
  if (std::optional<std::string> w = attr("width")) {
    const double width = std::clamp(xfdfNumber(*w), 0.0, 1000.0);
    if (update && width != borderWidth()) borderChanged = true;
    setBorderWidth(width);
  }
  if (std::optional<std::string> d = attr("dashes")) {
    std::vector<double> dashes;
    for (const std::string &part : xfdfSplit(*d, ',')) {
      if (dashes.size() >= kXfdfMaxDashes) break;
      dashes.push_back(std::clamp(xfdfNumber(part), 0.0, 10000.0));
    }
    setLineDashPattern(std::move(dashes));
    // The pattern is not compared with the old one, so a dashes attribute counts as a change on
    // every update.
    if (update) borderChanged = true;
  }
  if (std::optional<std::string> s = attr("style")) {
    // Any style other than "cloudy" is taken as solid.
    const int style = *s == "cloudy" ? 6 : 1;
    if (update && style != borderStyle()) borderChanged = true;
    setBorderStyle(style);
    if (style == 6) {
      // The intensity matters only to the cloudy style. It is compared and written on its own,
      // apart from the shared border write.
      const double intensity = std::clamp(attr("intensity") ? xfdfNumber(*attr("intensity")) : 0.0, 0.0, 100.0);
      if (update && intensity != borderEffectIntensity()) updateBorderEffectIntensity(intensity);
      else setBorderEffectIntensity(intensity);
    }
  }
  if (borderChanged) updateBorderStyle(borderStyle());

  // 9. kind by kind
  if (kind == LMAnnotKind::Line) {
    const std::string h = attr("head").value_or("None"), t = attr("tail").value_or("None");
    if (update && head() != h) updateHead(h);
    else setHead(h);
    if (update && tail() != t) updateTail(t);
    else setTail(t);
    const std::optional<std::string> start = attr("start"), end = attr("end");
    const std::optional<plat::Point> a = start ? xfdfPoint(*start, false) : std::nullopt;
    const std::optional<plat::Point> b = end ? xfdfPoint(*end, false) : std::nullopt;
    // Both ends have to read, otherwise the line keeps the path it had.
    if (a && b) {
      setPathList(PathList{Path{p ? p->boundsPoint(*a).value_or(plat::Point{}) : plat::Point{},
                                p ? p->boundsPoint(*b).value_or(plat::Point{}) : plat::Point{}}});
    }
    if (update) updatePathList();
  } else if (kind == LMAnnotKind::Polygon) {
    if (std::shared_ptr<XNode> vertices = e.firstChildElement("vertices"))
      setPathList(PathList{xfdfReadPath(p, vertices->textContent())});
    if (update) updatePathList();
  } else if (kind == LMAnnotKind::Ink) {
    std::shared_ptr<XNode> ink = e.firstChildElement("inklist");
    // Without gestures the existing strokes stay, since the list is replaced only when there is
    // something to replace it with.
    const std::vector<std::shared_ptr<XNode>> gestures =
        ink ? ink->childElements("gesture") : std::vector<std::shared_ptr<XNode>>{};
    if (!gestures.empty()) {
      PathList list;
      for (const std::shared_ptr<XNode> &g : gestures) {
        if (list.size() >= kXfdfMaxPaths) {
          plat::log::warning("XFDF ink cut at its stroke limit");
          break;
        }
        list.push_back(xfdfReadPath(p, g->textContent()));
      }
      setPathList(std::move(list));
    }
    if (update) updatePathList();
  } else if (isTextSelectionPath()) {
    // Without coords the quadrilaterals stay as they are: wiping them
    // would leave a mark that covers nothing.
    if (std::optional<std::string> coords = attr("coords")) {
      Path path;
      // All the points go into a single path, even where the export joined several. Reading stops
      // at the first part that is not exactly two numbers and keeps the points before it, because
      // skipping one would shift the corners of every quadrilateral after it.
      for (const std::string &part : xfdfSplit(*coords, ';')) {
        std::optional<plat::Point> q = xfdfPoint(part, true);
        if (!q || path.size() >= kXfdfMaxPathPoints) {
          plat::log::info("invalied coords point");
          break;
        }
        path.push_back(p ? p->boundsPoint(*q).value_or(plat::Point{}) : plat::Point{});
      }
      setPathList(PathList{std::move(path)});
      if (update) updatePathList();
    }
  } else if (kind == LMAnnotKind::Stamp) {
    if (std::shared_ptr<XNode> appearance = e.firstChildElement("appearance")) {
      // The picture must survive both the base64 and the image decoding; if either fails, the
      // stamp keeps the image it has.
      if (std::optional<std::string> bytes = plat::text::base64Decode(appearance->textContent())) {
        if (plat::ImageRef picture = plat::Image::decode(*bytes)) {
          if (update) updateImage(picture);
          else setImage(std::make_shared<LMImage>(picture));
        }
      }
    }
  } else if (kind == LMAnnotKind::Text) {
    std::string icon = attr("icon").value_or("");
    if (icon.empty()) icon = "Note";
    if (update && name() != icon) updateName(icon);
    else setName(icon);
  }

  // 10. dates
  if (std::optional<std::string> c = attr("creationdate"); c && !c->empty()) {
    if (update && creationDate() != *c) updateCreationDate(*c);
    else setCreationDate(*c);
  }
  if (std::optional<std::string> d = attr("date"); d && !d->empty()) {
    if (update && date() != *d) updateDate(*d);
    else setDate(*d);
  }

  // 11. user values: written now into an annotation of the PDF; a new one
  // only keeps them, and its page writes them once it has added it.
  if (std::shared_ptr<XNode> user = e.firstChildElement("user-properties")) {
    // Starts from the values already held, so keys that the element does not mention are kept and
    // those it does are replaced.
    std::map<std::string, plat::Value> kept = userProperties();
    for (const std::shared_ptr<XNode> &child : user->childElements()) {
      const std::string &key = child->name();
      const std::optional<std::string> kindName = child->attribute("type");
      if (!kindName) continue;
      // The key comes from the file and would become an entry of the annotation's dictionary, so
      // it is checked before its value is looked at. One refused key does not stop the others.
      if (!isUserPropertyKeyAllowed(key)) {
        plat::log::printf(plat::LogLevel::Warning, "XFDF user value \"%s\" refused: not a key a user value may take",
                          key.c_str());
        continue;
      }
      const std::string text = child->textContent();
      plat::Value value;
      if (*kindName == "string") {
        value = plat::Value::string(text);
      } else if (*kindName == "boolean") {
        const std::string t = xfdfLower(xfdfTrim(text));
        value = plat::Value::boolean(t == "1" || t == "true" || t == "yes");
      } else if (*kindName == "int") {
        const std::string t = xfdfTrim(text);
        std::int64_t n = 0;
        const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), n);
        // Text after the digits is ignored, so "12abc" gives 12. Text without leading digits, or a
        // number too large for 64 bits, gives 0.
        value = plat::Value::int64(r.ec == std::errc() ? n : 0);
      } else if (*kindName == "double") {
        // Stricter than the whole number case: trailing text makes it 0. The limits for page
        // numbers are not applied to a user's own value.
        value = plat::Value::float64(xfdfParse(text).value_or(0));
      } else {
        // A type name that is not known skips the child, so an earlier value under that key stays.
        continue;
      }
      if (update) {
        setUserValueForKey(value, key);
      } else {
        kept[key] = value;
      }
    }
    if (!update) setUserProperties(std::move(kept));
  }
}
