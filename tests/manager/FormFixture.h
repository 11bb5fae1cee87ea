// A one-page form document opened for editing with its annotation and form
// managers, wired to one document mutex as the engine wires them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "AnnotDoc.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"

namespace formtest {

// A one-page form: catalog /AcroForm 5 (with /Fields; no AcroForm when
// fieldsArray is empty), the page's widgets in /Annots.
class Form {
public:
  Form(const std::string &fieldsArray, const std::string &annots, const std::map<int, std::string> &objects,
       const std::string &formEntries = "", const std::string &pageEntries = "") {
    std::map<int, std::string> all = objects;
    zztest::AnnotDoc::Options o;
    if (!fieldsArray.empty()) {
      all[5] = "<</Fields " + fieldsArray + formEntries + ">>";
      o.catalogEntries = "/AcroForm 5 0 R";
    }
    o.pageEntries = pageEntries;
    open(zztest::AnnotDoc(annots, all, o).bytes());
  }
  // A form of the file's bytes.
  explicit Form(const std::string &bytes) { open(bytes); }
  void open(const std::string &bytes) {
    path = dir.write("form.pdf", bytes);
    file = std::make_unique<wtest::EditedFile>(path);
    // One mutex for the document, its table and its exporter, as the engine
    // wires them.
    file->doc->setDocMutex(&docMutex);
    file->doc->getXRef()->setDocMutex(&docMutex);
    file->exporter.SetDocMutex(&docMutex);
    annots_.Init(file->doc, &file->exporter);
    forms.Init(file->doc, &file->exporter);
  }
  ~Form() {
    forms.Close();
    annots_.Close();
    file->exporter.SetDocMutex(nullptr);
    file->doc->getXRef()->setDocMutex(nullptr);
    file->doc->setDocMutex(nullptr);
  }
  Object fetch(int num) {
    Object o;
    file->doc->getXRef()->fetch(num, 0, &o);
    return o;
  }
  std::string save() {
    const std::string out = dir.file("out.pdf");
    EXPECT_EQ(file->exporter.SaveIncremental(out.c_str(), 0), 1);
    std::string saved = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(saved), "");
    return saved;
  }

  zztest::TempDir dir;
  std::string path;
  std::unique_ptr<wtest::EditedFile> file;
  std::mutex docMutex;
  DiDAZAnnotManager annots_;
  DiDAZFormManager forms{&annots_};
};

inline std::string text(GString *s) { return s ? std::string(s->getCString(), (size_t)s->getLength()) : "<null>"; }

inline std::string owned(GString *s) {
  std::unique_ptr<GString> o(s);
  return text(s);
}

} // namespace formtest
