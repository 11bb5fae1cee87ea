// A default-appearance string (DA: content operators such as a font
// selection and colours) as tokens: the operators that matter are found,
// their operands read and replaced, missing operators appended, and the
// tokens joined again.
#pragma once

#include <memory>
#include <vector>

#include "util/GString.h"

class AnnotDATokens {
public:
  // da may be nullptr (no tokens).
  explicit AnnotDATokens(GString *da);
  AnnotDATokens(const AnnotDATokens &) = delete;
  AnnotDATokens &operator=(const AnnotDATokens &) = delete;

  // The font's name without the "/" and with #xx escapes decoded; a new
  // string, nullptr without a Tf operator.
  GString *getFontName();
  // 0 without a Tf operator.
  double getFontSize();
  // The rg operands (or RG when there is no rg), else the g operand for all
  // three; 0 and nothing stored without either.
  int getFillColor(double *r, double *g, double *b);
  // The RG operands, else the g operand.
  int getStrokeColor(double *r, double *g, double *b);
  void setFillColor(double r, double g, double b);
  void setStrokeColor(double r, double g, double b);
  void setFontName(const char *name);
  void setFontSize(double size);
  // 0 without a TL operator.
  double getLineHeight();
  void setLineHeight(double h);

  // The last index at or after first whose token equals token; -1 when none.
  int find(const char *token, int first);
  // Token i; nullptr outside the list.
  GString *get(int i);
  int getNumTokens() const { return static_cast<int>(tokens.size()); }
  int getFontToken() const { return fontToken; }
  int getFillToken() const { return fillToken; }
  int getStrokeToken() const { return strokeToken; }
  int getGrayToken() const { return grayToken; }
  int getMatrixToken() const { return matrixToken; }
  int getLineHeightToken() const { return lineHeightToken; }

  // Appends every token and a space after each to out (a new string when
  // out is nullptr); returns it.
  GString *generate(GString *out);

private:
  double number(int i);
  void put(int i, GString *s);
  void append(GString *s);
  bool readColor(int token, double *r, double *g, double *b);

  int fontToken = -1;
  int matrixToken = -1;
  int fillToken = -1;
  int grayToken = -1;
  int strokeToken = -1;
  int lineHeightToken = -1;
  std::vector<std::unique_ptr<GString>> tokens;
};

// Appends name as a PDF name: "/" and every byte outside the printable
// name characters as #xx.
void AppendNameString(GString *out, const char *name);
