/*
 * Splits the string at white space into tokens the object owns and notes, for each operator it
 * knows, the index of the first operand. Getters parse the tokens at those indices on each call;
 * setters replace them or append a whole operator with its operands. As tokens are neither
 * inserted in the middle nor removed, a noted index stays valid for the object's life. Joining
 * writes back the other tokens unchanged.
 */
#include "pdf/annot/AnnotDATokens.h"

#include <cstdlib>
#include <cstring>

#include "pdf/core/Lexer.h"
#include "util/CharClass.h"

namespace {

// Printable ASCII except space and the delimiters # % ( ) / < > [ ] { }.
bool isNameChar(unsigned char c) { return c > 0x20 && c < 0x7f && !strchr("#%()/<>[]{}", c); }

// 0 and 1 exactly, otherwise at most three decimals.
GString *colorText(double v) {
  if (v == 0) return new GString("0");
  if (v == 1) return new GString("1");
  return GString::format("{0:.3g}", v);
}

bool is(GString *token, const char *text) { return !token->cmp(text); }

} // namespace

// name comes without its slash: "My Font" gives /My#20Font. "#" is escaped too, so getFontName()
// can decode the result unambiguously.
void AppendNameString(GString *out, const char *name) {
  out->append('/');
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    if (isNameChar(*p)) {
      out->append(static_cast<char>(*p));
    } else {
      out->appendf("#{0:02x}", *p);
    }
  }
}

// An operator is recognised wherever its operands fit before it, so a
// colour that comes first ("0.5 g /Helv 12 Tf") is found as well.
AnnotDATokens::AnnotDATokens(GString *da) {
  if (da) {
    const char *s = da->getCString();
    int n = da->getLength();
    int i = 0;
    while (i < n) {
      while (i < n && Lexer::isSpace(static_cast<unsigned char>(s[i]))) ++i;
      int start = i;
      while (i < n && !Lexer::isSpace(static_cast<unsigned char>(s[i]))) ++i;
      if (i > start) tokens.push_back(std::make_unique<GString>(s + start, i - start));
    }
  }
  // The checks on k keep operand indices from going negative, and the last occurrence of an
  // operator wins. "0.5 g /Helv 12 Tf" sets grayToken to 0 and fontToken to 2.
  for (int k = 0; k < getNumTokens(); ++k) {
    GString *t = tokens[static_cast<size_t>(k)].get();
    if (k >= 2 && is(t, "Tf")) {
      fontToken = k - 2;
    } else if (k >= 6 && is(t, "Tm")) {
      matrixToken = k - 6;
    } else if (k >= 3 && is(t, "rg")) {
      fillToken = k - 3;
    } else if (k >= 3 && is(t, "RG")) {
      strokeToken = k - 3;
    } else if (k >= 1 && is(t, "g")) {
      grayToken = k - 1;
    } else if (k >= 1 && is(t, "TL")) {
      lineHeightToken = k - 1;
    }
  }
  // Rewrites the size with at most one decimal, 12.34 as 12.3; a size that is no number becomes 0.
  if (fontToken >= 0) put(fontToken + 1, GString::format("{0:.1g}", number(fontToken + 1)));
  // Without rg the fill shares the RG operands, so setFillColor() then writes to them as well.
  if (fillToken < 0 && strokeToken >= 0) fillToken = strokeToken;
}

// Reads the leading number, so "12pt" counts as 12; a missing token or one without a number gives
// 0.
double AnnotDATokens::number(int i) {
  GString *t = get(i);
  if (!t) return 0;
  char *end = nullptr;
  double v = strtod(t->getCString(), &end);
  return end == t->getCString() ? 0 : v;
}

// Takes ownership of s and frees the old token. i is not checked and must lie in the list.
void AnnotDATokens::put(int i, GString *s) { tokens[static_cast<size_t>(i)].reset(s); }

void AnnotDATokens::append(GString *s) { tokens.emplace_back(s); }

GString *AnnotDATokens::get(int i) {
  return i >= 0 && i < getNumTokens() ? tokens[static_cast<size_t>(i)].get() : nullptr;
}

int AnnotDATokens::find(const char *token, int first) {
  int found = -1;
  for (int i = first < 0 ? 0 : first; i < getNumTokens(); ++i) {
    if (is(tokens[static_cast<size_t>(i)].get(), token)) found = i;
  }
  return found;
}

GString *AnnotDATokens::getFontName() {
  if (fontToken < 0) return nullptr;
  GString *t = get(fontToken);
  GString *name = new GString();
  const char *p = t->getCString() + 1;
  const char *end = t->getCString() + t->getLength();
  while (p < end) {
    if (*p == '#') {
      int hi = p + 1 < end ? hexValue(p[1]) : -1;
      int lo = p + 2 < end ? hexValue(p[2]) : -1;
      // A broken escape ends the name: /A#20B gives "A B", but /A#4 only "A".
      if (hi < 0 || lo < 0) break;
      name->append(static_cast<char>(hi * 16 + lo));
      p += 3;
    } else {
      name->append(*p++);
    }
  }
  return name;
}

double AnnotDATokens::getFontSize() { return fontToken < 0 ? 0 : number(fontToken + 1); }

bool AnnotDATokens::readColor(int token, double *r, double *g, double *b) {
  if (token >= 0) {
    *r = number(token);
    *g = number(token + 1);
    *b = number(token + 2);
    return true;
  }
  if (grayToken >= 0) {
    *r = *g = *b = number(grayToken);
    return true;
  }
  return false;
}

int AnnotDATokens::getFillColor(double *r, double *g, double *b) { return readColor(fillToken, r, g, b); }

int AnnotDATokens::getStrokeColor(double *r, double *g, double *b) { return readColor(strokeToken, r, g, b); }

void AnnotDATokens::setFillColor(double r, double g, double b) {
  if (fillToken < 0) {
    // Taken before the appends, so it is the index of the red operand. An existing g stays in the
    // list, but readColor() prefers the new rg.
    fillToken = getNumTokens();
    append(colorText(r));
    append(colorText(g));
    append(colorText(b));
    append(new GString("rg"));
    return;
  }
  put(fillToken, colorText(r));
  put(fillToken + 1, colorText(g));
  put(fillToken + 2, colorText(b));
}

void AnnotDATokens::setStrokeColor(double r, double g, double b) {
  if (strokeToken < 0) {
    strokeToken = getNumTokens();
    append(colorText(r));
    append(colorText(g));
    append(colorText(b));
    append(new GString("RG"));
    return;
  }
  put(strokeToken, colorText(r));
  put(strokeToken + 1, colorText(g));
  put(strokeToken + 2, colorText(b));
}

void AnnotDATokens::setFontName(const char *name) {
  GString *n = new GString();
  AppendNameString(n, name);
  if (fontToken >= 0) {
    put(fontToken, n);
    return;
  }
  fontToken = getNumTokens();
  append(n);
  // Tf needs a size operand as well, so a new one starts at 10.
  append(new GString("10"));
  append(new GString("Tf"));
}

void AnnotDATokens::setFontSize(double size) {
  if (fontToken >= 0) {
    put(fontToken + 1, GString::format("{0:.2g}", size));
    return;
  }
  fontToken = getNumTokens();
  // Tf also needs a font operand; setFontName() can replace it later.
  append(new GString("/Helv"));
  append(GString::format("{0:.2g}", size));
  append(new GString("Tf"));
}

double AnnotDATokens::getLineHeight() { return lineHeightToken < 0 ? 0 : number(lineHeightToken); }

void AnnotDATokens::setLineHeight(double h) {
  if (lineHeightToken >= 0) {
    put(lineHeightToken, GString::format("{0:.2g}", h));
    return;
  }
  lineHeightToken = getNumTokens();
  append(GString::format("{0:.2g}", h));
  append(new GString("TL"));
}

GString *AnnotDATokens::generate(GString *out) {
  if (!out) out = new GString();
  for (auto &t : tokens) {
    out->append(t.get());
    out->append(' ');
  }
  return out;
}
