// The rich-text default style of free-text annotations (DS): CSS-like
// "name: value" declarations separated by ";" as a property table, with
// the font, size, colour, alignment and line height read and changed, and
// the style string written again.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/GString.h"

class GList;

class AnnotTextStyle {
public:
  // Copies base's properties (may be nullptr), then parses text (may be
  // nullptr). Unless raw is set, UTF-16 text is read as such.
  AnnotTextStyle(GString *text, AnnotTextStyle *base, int raw);
  AnnotTextStyle(const AnnotTextStyle &) = delete;
  AnnotTextStyle &operator=(const AnnotTextStyle &) = delete;

  // The stored value (owned by the style) or nullptr.
  GString *get(const char *name);
  // Takes value over; nullptr removes the property.
  void set(const char *name, GString *value);
  int getNumProperties() const { return static_cast<int>(props.size()); }

  // A new string or nullptr.
  GString *getFontName();
  void setFontName(const char *name);
  double getFontSize();
  void setFontSize(double size);
  double getLineHeight();
  void setLineHeight(double h);
  int getColor(double *r, double *g, double *b);
  void setColor(double r, double g, double b);
  // 0 left, 1 centre, 2 right, 3 justify; -1 for none or another value.
  int getQuadding();
  void setQuadding(int q);

  // Appends the declarations to out (a new string when nullptr). Unless raw
  // is set, text with characters outside PDFDocEncoding becomes UTF-16.
  GString *generate(GString *out, int raw);

private:
  void parse(const std::string &text);
  void applyFontShorthand();

  // In the order they were first set.
  std::vector<std::pair<std::string, std::unique_ptr<GString>>> props;
};

// Splits text at any of the delimiter characters; a part that starts with a
// quote runs at least to its closing quote. A new list of new strings (the
// caller frees both); empty for a null text.
GList *splitString(const char *delimiters, GString *text);
