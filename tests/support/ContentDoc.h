// A one-page document built around a content stream, for running content
// through the interpreter: catalog 1, pages 2, page 3, contents 4, and the
// objects given from number 10 on. The page's /Resources is the text given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RecordingOutputDev.h"

class OutputDev;
class PDFDoc;
class Page;
class XRef;

namespace zztest {

class ContentDoc {
public:
  // One indirect object: a dictionary or other object, or a stream.
  struct Obj {
    std::string body; // the object, or a stream's dictionary entries
    std::string data; // a stream's bytes
    bool stream = false;
  };
  static Obj object(const std::string &body) { return Obj{body, "", false}; }
  static Obj stream(const std::string &dictEntries, const std::string &data) { return Obj{dictEntries, data, true}; }

  // contents: the page's content stream; pageEntries: more entries of the
  // page dictionary (a /MediaBox replaces the default 0 0 200 200).
  explicit ContentDoc(const std::string &contents, const std::string &resources = "<< >>",
                      const std::vector<Obj> &objects = {}, const std::string &pageEntries = "");
  ~ContentDoc();
  ContentDoc(const ContentDoc &) = delete;
  ContentDoc &operator=(const ContentDoc &) = delete;

  PDFDoc *doc() { return pdf.get(); }
  XRef *xref();
  Page *page();
  const std::string &bytes() const { return file; }

  // Draws the page at 72 dpi, unrotated, with the display-list mode given
  // (-1 direct, 0 cached lists only, 1 record and replay).
  void display(OutputDev *out, int opListMode, int (*abortCheck)(void *) = nullptr, void *abortData = nullptr);
  // The content lines of a display on a recording device.
  std::vector<std::string> trace(int opListMode,
                                 const RecordingOutputDev::Options &options = RecordingOutputDev::Options());

private:
  std::string file;
  std::unique_ptr<PDFDoc> pdf;
};

} // namespace zztest
