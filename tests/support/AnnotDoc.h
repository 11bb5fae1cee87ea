// A one-page document holding annotations, for the annotation tests:
// catalog 1 (with more entries when given), pages 2, page 3 with its
// /Annots text and more entries, contents 4, and further objects by number
// (PdfBuilder::streamBody makes streams).
#pragma once

#include <map>
#include <memory>
#include <string>

class Annot;
class PDFDoc;
class Page;
class XRef;

namespace zztest {

class AnnotDoc {
public:
  struct Options {
    std::string pageEntries;    // a /MediaBox replaces the default 0 0 200 200
    std::string catalogEntries; // without "<<" ">>"
    std::string contents;       // the page's content stream
  };
  AnnotDoc(const std::string &annots, const std::map<int, std::string> &objects);
  AnnotDoc(const std::string &annots, const std::map<int, std::string> &objects, const Options &options);
  ~AnnotDoc();
  AnnotDoc(const AnnotDoc &) = delete;
  AnnotDoc &operator=(const AnnotDoc &) = delete;

  PDFDoc *doc() { return pdf.get(); }
  XRef *xref();
  Page *page();
  const std::string &bytes() const { return file; }
  // The record of annotation object num read as a page's list reads it.
  std::unique_ptr<Annot> annot(int num, int displayOnly = 0);

private:
  std::string file;
  std::unique_ptr<PDFDoc> pdf;
};

// An annotation record read from a dictionary's text alone (a document of
// its own holds it as object 10, with objects given by number).
class AnnotFixture {
public:
  explicit AnnotFixture(const std::string &dict, const std::map<int, std::string> &objects = {});
  Annot *operator->() { return a.get(); }
  Annot *get() { return a.get(); }
  AnnotDoc &document() { return d; }

private:
  AnnotDoc d;
  std::unique_ptr<Annot> a;
};

} // namespace zztest
