/*
 * Turns a style string into a list of name and value pairs and back. The constructor copies the
 * base's pairs, parse stores each declaration over them, and applyFontShorthand then breaks a
 * "font" entry into separate font properties. Later changes go through set, which owns the values
 * and keeps the order generate writes them in. The typed getters and setters hold no state of
 * their own: they read and write the strings in that list at each call.
 */
#include "pdf/annot/AnnotTextStyle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pdf/font/BuiltinFontTables.h"
#include "text/PDFDocEncoding.h"
#include "text/WideString.h"
#include "util/GList.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool isQuote(char c) { return c == '\'' || c == '"'; }

// Cuts before the first "," and strips quotes from both ends (keeping at
// least one character).
std::string familyText(const std::string &value) {
  // The list is cut first, so that the quotes of the first family stand at the ends: "'Arial',
  // serif" becomes "'Arial'" and then Arial.
  std::string s = value.substr(0, value.find(','));
  size_t b = 0, e = s.size();
  while (e - b > 1 && isQuote(s[b])) ++b;
  while (e - b > 1 && isQuote(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// strtod stops at the unit, whatever it is, so "12pt" gives 12; a missing, empty or non-numeric
// value gives 0.
double leadingNumber(GString *s) { return s && s->getLength() ? strtod(s->getCString(), nullptr) : 0; }

GString *sizeText(double v) {
  GString *s = GString::format("{0:.2g}", v);
  s->append("pt");
  return s;
}

} // namespace

GList *splitString(const char *delimiters, GString *text) {
  GList *parts = new GList();
  if (!text) return parts;
  const char *s = text->getCString();
  int n = text->getLength();
  int i = 0;
  // strchr also finds the terminating zero of delimiters, so a zero byte in the text has to be
  // ruled out first or it would split.
  auto isDelim = [delimiters](char c) { return c && strchr(delimiters, c); };
  while (i < n) {
    while (i < n && isDelim(s[i])) ++i;
    if (i >= n) break;
    int start = i;
    // Delimiters inside the quotes do not split, and the quotes stay in the part: with "," the
    // text "'A, B',bold" gives "'A, B'" and "bold". Without a closing quote the part runs to the
    // end of the text.
    if (isQuote(s[i])) {
      char q = s[i++];
      while (i < n && s[i] != q) ++i;
      if (i < n) ++i;
    }
    while (i < n && !isDelim(s[i])) ++i;
    parts->append(new GString(s + start, i - start));
  }
  return parts;
}

AnnotTextStyle::AnnotTextStyle(GString *text, AnnotTextStyle *base, int raw) {
  if (base) {
    // Deep copies, since each style frees its own values; a declaration parsed later replaces the
    // copy of the same name.
    for (auto &[name, value] : base->props) props.emplace_back(name, std::unique_ptr<GString>(value->copy()));
  }
  if (!text) return;
  if (!raw && (text->isUCS2() || text->isUCS2LE())) {
    std::unique_ptr<GString> utf8(PDFStrToUTF8Str(text));
    parse(std::string(utf8->getCString(), static_cast<size_t>(utf8->getLength())));
  } else {
    parse(std::string(text->getCString(), static_cast<size_t>(text->getLength())));
  }
}

void AnnotTextStyle::parse(const std::string &text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && isBlank(text[i])) ++i;
    size_t colon = text.find(':', i);
    if (colon == std::string::npos) break;
    std::string name = text.substr(i, colon - i);
    size_t v = colon + 1;
    while (v < n && isBlank(text[v])) ++v;
    size_t end = text.find(';', v);
    if (end == std::string::npos) end = n;
    size_t ve = end;
    while (ve > v && isBlank(text[ve - 1])) --ve;
    // An empty value is passed over, so it leaves a value from the base in place instead of
    // removing it.
    if (ve > v && !name.empty()) set(name.c_str(), new GString(text.c_str() + v, static_cast<int>(ve - v)));
    i = end < n ? end + 1 : n;
  }
  // Run once all declarations are stored, so the shorthand's parts replace separate font
  // properties of the same string wherever those stand.
  applyFontShorthand();
}

void AnnotTextStyle::applyFontShorthand() {
  GString *font = get("font");
  if (!font) return;
  // set frees the stored value when it drops "font", so the parts are read from a copy.
  std::unique_ptr<GString> shorthand(font->copy());
  set("font", nullptr);
  GList *parts = splitString(" ", shorthand.get());
  std::string families;
  auto addFamily = [&families](const std::string &w) {
    if (!families.empty()) families += ",";
    families += w;
  };
  for (int i = 0; i < parts->getLength(); ++i) {
    std::unique_ptr<GString> part(static_cast<GString *>(parts->get(i)));
    std::string p = part->getCString();
    if (p[0] >= '0' && p[0] <= '9') {
      // Only the text up to "pt" is kept: "12pt/14pt" gives a font-size of "12pt". A number
      // without "pt" sets nothing.
      size_t pt = p.find("pt");
      if (pt != std::string::npos) set("font-size", new GString(p.substr(0, pt + 2).c_str()));
    } else if (p == "normal") {
      set("font-style", nullptr);
      set("font-weight", nullptr);
    } else if (p == "italic") {
      set("font-style", new GString("italic"));
    } else if (p == "bold") {
      set("font-weight", new GString("bold"));
    } else if (p.find(',') != std::string::npos) {
      // In a comma list the first piece is the family; later ones count only as style words, so
      // "Arial,Bold" gives Arial with weight bold, and the "serif" of "Arial,serif" is dropped.
      std::unique_ptr<GList> pieces(splitString(",", part.get()));
      for (int k = 0; k < pieces->getLength(); ++k) {
        std::unique_ptr<GString> piece(static_cast<GString *>(pieces->get(k)));
        std::string w = piece->getCString();
        if (k == 0) {
          addFamily(w);
        } else if (lower(w) == "italic") {
          set("font-style", new GString("italic"));
        } else if (lower(w) == "bold") {
          set("font-weight", new GString("bold"));
        }
      }
    } else {
      addFamily(p);
    }
  }
  delete parts;
  if (!families.empty()) set("font-family", new GString(families.c_str()));
}

// Names are matched exactly, case included. The pointer lasts until that same property is set or
// removed; adding others does not move the string.
GString *AnnotTextStyle::get(const char *name) {
  for (auto &[key, value] : props) {
    if (key == name) return value.get();
  }
  return nullptr;
}

void AnnotTextStyle::set(const char *name, GString *value) {
  std::unique_ptr<GString> v(value);
  if (v && !strcmp(name, "font-family")) v.reset(new GString(familyText(v->getCString()).c_str()));
  for (auto it = props.begin(); it != props.end(); ++it) {
    if (it->first == name) {
      if (v) {
        // Replaced in place, so a property keeps its position in the written string; for a
        // repeated declaration the last value wins.
        it->second = std::move(v);
      } else {
        props.erase(it);
      }
      return;
    }
  }
  if (v) props.emplace_back(name, std::move(v));
}

GString *AnnotTextStyle::getFontName() {
  GString *family = get("font-family");
  if (!family || !family->getLength()) return nullptr;
  std::string name = familyText(family->getCString());
  if (!name.compare(0, 4, "emb_")) return new GString(name.c_str());
  GString *weight = get("font-weight");
  GString *style = get("font-style");
  bool bold = weight && !weight->cmp("bold");
  bool italic = style && !style->cmp("italic");
  if (isBuiltinFont(name.c_str())) return getBuiltinFontName(name.c_str(), bold, italic);
  // For a family Foo that is not built in, bold and italic give "Foo-BoldItalic", a form
  // setFontName takes apart again.
  if (bold || italic) name += std::string("-") + (bold ? "Bold" : "") + (italic ? "Italic" : "");
  return new GString(name.c_str());
}

void AnnotTextStyle::setFontName(const char *name) {
  std::string family = name ? name : "";
  size_t b = 0, e = family.size();
  while (b < e && (family[b] == ' ' || isQuote(family[b]))) ++b;
  while (e > b && (family[e - 1] == ' ' || isQuote(family[e - 1]))) --e;
  family = family.substr(b, e - b);
  bool bold = false, italic = false;
  // Only a known style word after the last dash is cut off: "Foo-BoldOblique" gives family Foo,
  // bold and italic, while "Foo-Condensed" stays whole, with normal style and weight.
  size_t dash = family.rfind('-');
  if (dash != std::string::npos) {
    std::string suffix = lower(family.substr(dash + 1));
    bool known = true;
    if (suffix == "bold") {
      bold = true;
    } else if (suffix == "italic" || suffix == "oblique") {
      italic = true;
    } else if (suffix == "bolditalic" || suffix == "boldoblique") {
      bold = italic = true;
    } else {
      known = false;
    }
    if (known) family.erase(dash);
  }
  set("font-family", new GString(family.c_str()));
  set("font-style", new GString(italic ? "italic" : "normal"));
  set("font-weight", new GString(bold ? "bold" : "normal"));
}

double AnnotTextStyle::getFontSize() { return leadingNumber(get("font-size")); }

void AnnotTextStyle::setFontSize(double size) { set("font-size", sizeText(size)); }

double AnnotTextStyle::getLineHeight() { return leadingNumber(get("line-height")); }

void AnnotTextStyle::setLineHeight(double h) { set("line-height", sizeText(h)); }

int AnnotTextStyle::getColor(double *r, double *g, double *b) {
  GString *c = get("color");
  if (!c) return 0;
  if (c->getLength() == 7 && c->getChar(0) == '#') {
    // Changes the stored string itself, so that the arithmetic below meets hex letters as
    // capitals: 'A' is 65, and 65 - 55 is 10.
    c->upperCase();
    double *out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
      int v = 0;
      for (int k = 1; k <= 2; ++k) {
        char ch = c->getChar(2 * i + k);
        v = v * 16 + (ch >= 'A' ? ch - 55 : ch - '0');
      }
      *out[i] = v / 255.0;
    }
    return 1;
  }
  if (c->getLength() >= 10 && !c->cmpN("rgb", 3)) {
    // The letters are delimiters as well, so "rgb(255,128,0)" leaves just "255", "128" and "0".
    std::unique_ptr<GList> parts(splitString("rgb(,) ", c));
    int n = parts->getLength();
    int vals[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
      GString *p = static_cast<GString *>(parts->get(i));
      // Parts past the third are not stored but still freed; with any count but three the caller's
      // r, g and b stay as they were.
      if (i < 3) vals[i] = atoi(p->getCString());
      delete p;
    }
    if (n != 3) return 0;
    *r = vals[0] / 255.0;
    *g = vals[1] / 255.0;
    *b = vals[2] / 255.0;
    return 1;
  }
  return 0;
}

void AnnotTextStyle::setColor(double r, double g, double b) {
  auto byte = [](double v) {
    // Rounds to the nearest byte and clamps: 0.5 gives 127.5 + 0.5 = 128, written as 80, and 1.2
    // gives 255.
    double x = v * 255 + 0.5;
    return x <= 0 ? 0 : x >= 255 ? 255 : static_cast<int>(x);
  };
  GString *s = GString::format("#{0:02x}{1:02x}{2:02x}", byte(r), byte(g), byte(b));
  s->upperCase();
  set("color", s);
}

int AnnotTextStyle::getQuadding() {
  GString *a = get("text-align");
  if (!a) return -1;
  static const char *const names[] = {"left", "center", "right", "justify"};
  for (int i = 0; i < 4; ++i) {
    if (!a->cmp(names[i])) return i;
  }
  return -1;
}

// A value outside 0 to 3, getQuadding's -1 among them, is stored as left and does not remove the
// property.
void AnnotTextStyle::setQuadding(int q) {
  set("text-align", new GString(q == 1 ? "center" : q == 2 ? "right" : q == 3 ? "justify" : "left"));
}

GString *AnnotTextStyle::generate(GString *out, int raw) {
  GString text;
  for (size_t i = 0; i < props.size(); ++i) {
    if (i) text.append("; ");
    text.append(props[i].first.c_str());
    text.append(':');
    GString *v = props[i].second.get();
    if (props[i].first == "font-family" && strchr(v->getCString(), ' ')) {
      text.append('\'');
      text.append(v);
      text.append('\'');
    } else {
      text.append(v);
    }
  }
  text.append(' ');
  if (!out) out = new GString();
  if (raw) {
    out->append(&text);
    return out;
  }
  wchar_t *w = UTF8StrToWStr(text.getCString());
  if (isPDFDocString(w, my_wcslen(w))) {
    out->append(&text);
  } else {
    GString utf16(w, GString::ucs2BE);
    out->append(&utf16);
  }
  delete[] w;
  return out;
}
