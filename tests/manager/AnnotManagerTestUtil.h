// What the annotation manager's tests share: a file (by default one page)
// opened for editing with a manager bound to it, and readers of what it
// wrote.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "AnnotDoc.h"
#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace mtest {

using zztest::AnnotDoc;

// A file (by default a one-page AnnotDoc) opened for editing, with a
// document mutex and a manager bound to it.
class Managed {
public:
  Managed(const std::string &annots, const std::map<int, std::string> &objects, bool withWriter = true,
          const AnnotDoc::Options &options = {})
      : Managed(Bytes{AnnotDoc(annots, objects, options).bytes()}, withWriter) {}
  // Any file's bytes.
  struct Bytes {
    std::string file;
  };
  explicit Managed(const Bytes &fileBytes, bool withWriter = true) : bytes(fileBytes.file) {
    path = dir.write("in.pdf", bytes);
    file = std::make_unique<wtest::EditedFile>(path);
    // One mutex for the document, its table and its exporter, as the engine
    // wires them.
    file->doc->setDocMutex(&docMutex);
    file->doc->getXRef()->setDocMutex(&docMutex);
    file->exporter.SetDocMutex(&docMutex);
    mgr.Init(file->doc, withWriter ? &file->exporter : nullptr);
  }
  ~Managed() {
    mgr.Close();
    mgr.UnlockAnnotsInPage();
    file->exporter.SetDocMutex(nullptr);
    file->doc->getXRef()->setDocMutex(nullptr);
    file->doc->setDocMutex(nullptr);
  }

  // The dictionary of object num as the document serves it now.
  Object fetch(int num) {
    // New objects carry the generation -1 until they are written.
    Object o;
    if (file->doc->getXRef()->fetch(num, 0, &o)->isNull()) file->doc->getXRef()->fetch(num, -1, &o);
    return o;
  }
  // Saves to a file of its own; its bytes, checked by qpdf.
  std::string save() {
    const std::string out = dir.file("out.pdf");
    EXPECT_EQ(file->exporter.SaveIncremental(out.c_str(), 0), 1);
    std::string saved = zztest::TempDir::read(out);
    EXPECT_EQ(wtest::qpdfCheck(saved), "");
    return saved;
  }
  std::string kinds() {
    std::string s;
    for (int i = 0; i < mgr.GetInvalidateInfoCount(); ++i) s += std::to_string(mgr.GetInvalidateInfo(i)->kind);
    return s;
  }

  zztest::TempDir dir;
  std::string bytes, path;
  std::unique_ptr<wtest::EditedFile> file;
  std::mutex docMutex;
  DiDAZAnnotManager mgr;
};

// A Rendition action (40) for Screen 10 playing rendition 41, whose
// subtitle array 44 is given, of an embedded clip (42, 43, 45).
inline std::map<int, std::string> screenRendition(const std::string &subtitles) {
  return {{40, "<</Type/Action/S/Rendition/OP 0/AN 10 0 R/R 41 0 R>>"},
          {41, "<</S/MR/C 42 0 R/DIDAZ_SUBTITLES 44 0 R>>"},
          {42, "<</Type/MediaClip/S/MCD/CT(video/mp4)/D 43 0 R>>"},
          {43, "<</Type/Filespec/F(a.mp4)/EF<</F 45 0 R>>>>"},
          {44, subtitles},
          {45, zztest::PdfBuilder::streamBody("/Type/EmbeddedFile", "MEDIA")}};
}

inline int memoryNumber(const Object &o) { return o.isRef() ? o.getRefNum() : o.isPtr() ? o.getPtrNum() : 0; }

inline std::string streamText(Object &s) {
  std::string out;
  s.streamReset();
  for (int c; (c = s.streamGetChar()) != EOF && out.size() < 100000;) out += (char)c;
  s.streamClose();
  return out;
}

// Numbers separated by blanks; reals end in "." when markReals is set.
inline std::string numbersOf(Object &arr, bool markReals = true) {
  std::string s;
  for (int i = 0; arr.isArray() && i < arr.arrayGetLength(); ++i) {
    Object e;
    char buf[32];
    arr.arrayGet(i, &e);
    std::snprintf(buf, sizeof buf, e.isInt() || !markReals ? "%g" : "%g.", e.getNum());
    s += (i ? " " : "") + std::string(buf);
  }
  return s;
}

inline std::string str(GString *s) {
  std::unique_ptr<GString> owned(s);
  return owned ? std::string(owned->getCString(), (size_t)owned->getLength()) : "<null>";
}

} // namespace mtest
