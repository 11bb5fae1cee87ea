// Reader of the clear-text header of a Type 1 font program (PFA, or PFB
// after unwrapping): font name, encoding and font matrix.
#pragma once

#include "fontfile/FontFileBase.h"

class FontFileType1 : public FontFileBase {
public:
  // Always a reader; a program it cannot read gives no name and no
  // encoding. make does not take the bytes over.
  static FontFileType1 *make(char *fileA, int lenA);
  // NULL only when the file cannot be read.
  static FontFileType1 *load(const char *fileName);
  ~FontFileType1() override;

  // Parse the header on first use. The name may be NULL; the encoding is
  // 256 names (NULL where none), or NULL when the program names none.
  const char *getName();
  const char *const *getEncoding();
  void getFontMatrix(double *mat);

private:
  FontFileType1(char *fileA, int lenA, bool freeFileDataA);
  void undoPFB();
  void parse();
  void parseEncodingLines(const char *&line, const char *end);

  char *name;
  char **encoding;  // owned names, or NULL
  bool standardEnc; // the program uses StandardEncoding
  double fontMatrix[6];
  bool parsed;
};
