// Helpers of the object-surgery tests: a document edited from a file
// through an incremental writer and exporter, its saves checked by qpdf
// (incremental and rewritten whole), what qpdf --json reports compared with
// the reopened document, page markers, and pages drawn by zzpdf.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WriterTestUtil.h"
#include "pdf/core/Object.h"

class PDFDoc;
class XRef;

namespace stest {

// A document of n pages, each with /ZZ (pK) and the content "K" (a
// rectangle K points wide), below one /Pages node; more objects by number
// (a number of a page replaces it). Pages are objects 3 to n + 2.
std::string pagesDocument(int n, const std::map<int, std::string> &objects = {}, const std::string &catalogExtra = "",
                          const std::string &rootExtra = "");
// The body of page k of pagesDocument (parent 2, content object 1000 + k).
std::string pageBody(int k, const std::string &extra = "");
// A one-page document: a 200 x 300 page with a square annotation at (20,
// 30, 60, 90) and the widget of text field "name" at (100, 200, 180, 220).
std::string squareAndFieldPage();

// A file opened for editing: a copy of bytes in a folder of its own.
class Edited {
public:
  explicit Edited(const std::string &bytes);
  PDFExporter &ex() { return file->exporter; }
  PDFDoc *doc() { return file->doc; }
  XRef *xref();
  XDiDAZWriter *writer();
  const std::string &path() const { return inPath; }
  zztest::TempDir &dir() { return tmp; }

  // The incremental update written to a new file, checked by qpdf, and
  // the file it gives; the same file rewritten whole (checked) in *whole.
  std::string save(std::string *whole = nullptr);

private:
  zztest::TempDir tmp;
  std::string inPath;
  std::unique_ptr<wtest::EditedFile> file;
  int saves = 0;
};

// A tree: root 2 with nodes 7 (pages 1 and 2) and 8 (page 3), with the
// node attributes given; pages are objects 3, 4 and 5 (more objects by
// number replace them or come along).
std::string nestedDocument(const std::string &nodeA, const std::string &nodeB,
                           const std::map<int, std::string> &more = {});

// The page editor's steps: an empty page inserted after page `after` (its
// boxes and rotation taken from a neighbour), page `from` moved after page
// `to`, page a duplicated after page b. What InsertPageObjIntoCatalog
// returns.
int insertEmptyPage(Edited &e, int after);
int movePage(Edited &e, int from, int to);
int duplicatePage(Edited &e, int a, int b);

// The writer's own record of number num.
XPDObj *recordOf(Edited &e, int num);
// Page n draws the form of number num, and only that.
void placeForm(Edited &e, int n, int num);

// A document of another file, opened as a source.
std::unique_ptr<PDFDoc> openFile(const std::string &path);

// The /ZZ markers of the pages, in order, space-separated ("p1 p3 ...");
// "?" for a page without one.
std::string pageMarkers(PDFDoc *doc);
std::string pageMarkers(const std::string &bytes);

// Page order, page count, effective media box and rotation of every page
// and the full names of the form fields as qpdf --json reports them, each
// compared with the reopened document. "" when all agree (or qpdf is
// absent).
std::string qpdfDisagrees(const std::string &bytes);

// The full names of the terminal fields below /AcroForm /Fields, sorted,
// space-separated.
std::string fieldNames(PDFDoc *doc);

// Page n's decoded /Contents: a stream's bytes, "[a|b|...]" for an array
// (an element that is no stream as "<value>"), "" for none.
std::string contentLayout(PDFDoc *doc, int n);

// The value of a key of an object of the document, as PDF-like text.
std::string valueText(Object &o);

} // namespace stest
