// Fixtures of the text writer's tests: small TrueType fonts with known
// advances (Latin, Hebrew and CJK), a configuration that names them, and
// an edited document whose exporter holds the text writer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "EngineParams.h"
#include "FontBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"

class Object;
class PDFTextExporter;

namespace twtest {

// Advances (1000 units to the em): A 600, B 700, space 250, digits 500,
// parentheses 300, lower-case letters 500, the notdef 500.
zztest::TrueTypeSpec latinSpec();
// Hebrew alef to he (U+05D0..U+05D4, 550 each), digits, space and
// parentheses as in latinSpec.
zztest::TrueTypeSpec hebrewSpec();
// A few CJK characters (U+4E00, U+4E8C, U+3042, U+AC00, U+20000), 1000 each,
// and A, B.
zztest::TrueTypeSpec cjkSpec();

// An edited document (the one given, or one page) with fonts written into
// a private folder and configuration lines naming them: "{name}" in lines
// is replaced by the path of the font file written for that name.
class TextWriterDoc {
public:
  TextWriterDoc(const std::map<std::string, std::string> &fontFiles, const std::string &lines,
                const std::string &pdf = "");
  ~TextWriterDoc();
  TextWriterDoc(const TextWriterDoc &) = delete;
  TextWriterDoc &operator=(const TextWriterDoc &) = delete;

  PDFTextExporter *tw() const { return file->exporter.GetTextExporter(); }
  PDFExporter *exporter() const { return &file->exporter; }
  XDiDAZIncrementalWriter *writer() const { return file->writer; }
  PDFDoc *doc() const { return file->doc; }
  std::string path(const std::string &name) const { return dir.file(name); }
  // The file saved with the update (to a copy; "" when saving failed).
  std::string save();

  zztest::TempDir dir;
  std::unique_ptr<zztest::EngineParams> params;
  std::unique_ptr<wtest::EditedFile> file;
};

// An object in PDF syntax as the writer serialises it (writer objects as
// references).
std::string text(const Object &o);
// A dictionary entry resolved (writer objects and references), as text.
std::string entry(const Object &dict, const char *key);

} // namespace twtest
