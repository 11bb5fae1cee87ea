// zzpdf structure: labels, outline, threads, attachments, layers; FDF files.

#include <cstdio>
#include <string>

#include "Commands.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GList.h"
#include "util/gfile.h"

namespace zzpdf {

//------------------------------------------------------------------------
// structure
//------------------------------------------------------------------------

// Outline and /Order trees deeper than this are cut (a damaged file can
// nest without end).
constexpr int maxTreeDepth = 100;

// UTF-8 text on one line: control characters and backslashes escaped, so a
// name from a document can neither break the line format nor drive the
// terminal.
std::string lineText(const std::string &utf8) {
  std::string out;
  // The loop variable is unsigned so that the bytes of a multi-byte UTF-8 character, 0x80 and
  // above, compare as large values and pass through unchanged. As a signed char they would be
  // negative, fall below 0x20 and be escaped.
  for (unsigned char c : utf8) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      // The longest escape is four characters and the terminator: byte 0x1b becomes \x1b, which
      // fits in the 8 bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A PDF text string (PDFDocEncoding or UTF-16) as escaped UTF-8; "-" for none.
std::string pdfText(GString *s) {
  if (!s) return "-";
  // The conversion goes through wide characters. The wide string is an array and is freed with
  // delete[], the UTF-8 string is a single object, and its bytes are copied into t before it goes.
  wchar_t *w = PDFStrToWStr(static_cast<const GString *>(s));
  GString *u = WStrToUTF8Str(w);
  delete[] w;
  std::string t(u->getCString(), static_cast<size_t>(u->getLength()));
  delete u;
  return lineText(t);
}

// A missing action gives "-". The names are those a PDF file uses for its actions, so a few differ
// from the enumerator: actionArticle prints as "Thread" and actionMediaExecute as
// "RichMediaExecute".
const char *actionKindName(LinkAction *a) {
  if (!a) return "-";
  switch (a->getKind()) {
  case actionGoTo: return "GoTo";
  case actionGoToR: return "GoToR";
  case actionLaunch: return "Launch";
  case actionURI: return "URI";
  case actionNamed: return "Named";
  case actionMovie: return "Movie";
  case actionRendition: return "Rendition";
  case actionSound: return "Sound";
  case actionArticle: return "Thread";
  case actionSlideImages: return "SlideImages";
  case actionMediaExecute: return "RichMediaExecute";
  case actionJavaScript: return "JavaScript";
  case actionHide: return "Hide";
  case actionSubmitForm: return "SubmitForm";
  case actionResetForm: return "ResetForm";
  case actionFileAttachment: return "FileAttachment";
  case actionSetOCGState: return "SetOCGState";
  default: return "Unknown";
  }
}

// Pages count from 1, so zero or a negative number means that there is no target page.
std::string pageText(int page) { return page > 0 ? std::to_string(page) : "-"; }

// Prints a list of items depth first, each item ahead of its kids, indented by two blanks a level.
// A null list prints nothing, which covers a document without an outline as well as an item whose
// kids cannot be had.
void printOutline(PDFDoc *doc, GList *items, int depth) {
  for (int i = 0; items && i < items->getLength(); ++i) {
    auto *item = static_cast<OutlineItem *>(items->get(i));
    std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::printf("outline\t%s%s\t%s\t%s\t%s\n", indent.c_str(), pdfText(item->getTitle()).c_str(),
                item->isOpen() ? "open" : "closed", actionKindName(item->getAction()),
                pageText(doc->getLinkDestPageNo(item->getAction())).c_str());
    if (!item->hasKids()) continue;
    // Items print at depths 0 to 99. An item at depth 99 that has kids gets one "..." line,
    // indented one level further, in place of its subtree, which bounds the recursion.
    if (depth + 1 >= maxTreeDepth) {
      std::printf("outline\t%s  ...\n", indent.c_str());
      continue;
    }
    // The kids are asked for after open() and given up by close() only when the recursion has
    // returned, because the recursion still reads the list.
    item->open();
    printOutline(doc, item->getKids(), depth + 1);
    // Reading the whole tree need not keep it.
    item->close();
  }
}

// Prints the children of a node but not the node itself, so the caller has to print the label of
// the root.
void printOrder(OCDisplayNode *node, int depth) {
  for (int i = 0; i < node->getNumChildren(); ++i) {
    OCDisplayNode *kid = node->getChild(i);
    std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::printf("order\t%s%s\n", indent.c_str(), pdfText(kid->getName()).c_str());
    printOrder(kid, depth + 1);
  }
}

// A full field name (UTF-16 big-endian with FE FF) as escaped UTF-8.
std::string fieldName(GString *utf16) { return pdfText(utf16); }

int structureFDF(const char *file) {
  FDFDoc fdf(new GString(file), nullptr);
  // A document that is not ok must not end in status 0, so an error code of 0 is turned into 1.
  if (!fdf.isOk()) return fdf.getErrorCode() ? fdf.getErrorCode() : 1;
  std::printf("pdf\t%s\n", pdfText(fdf.getPDFFileName()).c_str());
  std::printf("id\t%s\t%s\n", fdf.getPermanentID() ? fdf.getPermanentID()->getCString() : "-",
              fdf.getChangingID() ? fdf.getChangingID()->getCString() : "-");
  // The field and annotation lists may each be null, and then their lines are left out.
  if (FDFFields *fields = fdf.getFields()) {
    for (int i = 0; i < fields->getNumFields(); ++i) {
      FDFField *f = fields->getField(i);
      std::printf("field\t%s\t%s\n", fieldName(f->getFullName()).c_str(), pdfText(f->getValue()).c_str());
    }
  }
  if (FDFAnnots *annots = fdf.getAnnots()) {
    for (int i = 0; i < annots->getNumAnnots(); ++i) {
      FDFAnnot *a = annots->getAnnot(i);
      std::printf("annot\t%s\t%s\t%g %g %g %g\t%s\n", lineText(a->getSubtype()->getCString()).c_str(),
                  pageText(a->getPage()).c_str(), a->getXMin(), a->getYMin(), a->getXMax(), a->getYMax(),
                  pdfText(a->getName()).c_str());
    }
  }
  return 0;
}

// Whether the file starts (within its first 1024 bytes) as an FDF file.
bool looksLikeFDF(const char *file) {
  FILE *f = openFile(file, "rb");
  // A file that cannot be opened counts as no FDF file, so cmdStructure goes on to openDoc and
  // returns its code.
  if (!f) return false;
  char buf[1025];
  size_t n = std::fread(buf, 1, 1024, f);
  std::fclose(f);
  std::string head(buf, n);
  size_t fdf = head.find("%FDF-");
  // The FDF header has to come before any PDF header. Without a "%PDF-" the second find gives
  // npos, the largest size_t, so "%FDF-" at 0 alone is accepted, while "%PDF-" at 0 with "%FDF-"
  // at 300 is not.
  return fdf != std::string::npos && fdf < head.find("%PDF-");
}

int cmdStructure(int argc, char **argv) {
  DocArgs a;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf structure FILE [-p PASSWORD]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  // This test comes before openDoc because an FDF file has a reader of its own, which gets the
  // file name alone.
  if (looksLikeFDF(a.file)) return structureFDF(a.file);
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  Catalog *cat = doc->getCatalog();

  if (cat->hasPageLabel()) {
    for (int p = 1; p <= doc->getNumPages(); ++p) {
      // The first call has no buffer and only asks for the length. The second fills a buffer one
      // element longer, and the string is then cut to the count that call returns.
      int len = cat->getPageLabel(p, nullptr, 0);
      std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
      int n = cat->getPageLabel(p, buf.data(), len + 1);
      buf.resize(static_cast<size_t>(n));
      GString *u = WStrToUTF8Str(buf.c_str());
      std::printf("label\t%d\t%s\n", p, lineText(u->getCString()).c_str());
      delete u;
    }
  }

  printOutline(doc.get(), doc->getOutline()->getItems(), 0);

  // The pointer owns the articles for the length of this block, and a null result skips it.
  if (std::unique_ptr<Articles> arts{doc->getArticles()}) {
    for (int i = 0; i < arts->getNumArticles(); ++i) {
      Article *art = arts->getArticle(i);
      // The bead lines that follow belong to this thread, up to the next thread line. A thread
      // without a title shows "-".
      std::printf("thread\t%s\n", pdfText(art->getInfo("Title")).c_str());
      for (int k = 0; k < art->getNumBeads(); ++k) {
        Bead *b = art->getBead(k);
        std::printf("bead\t%d\t%g %g %g %g\n", b->getPageNum(), b->getX1(), b->getY1(), b->getX2(), b->getY2());
      }
    }
  }

  // The name tree's attachments, then those of FileAttachment annotations.
  int named = cat->getNumEmbeddedFiles();
  XRef *xref = doc->getXRef();
  // One zeroed byte for each object number, handed to the walk over the page tree together with
  // the count.
  std::string visited(static_cast<size_t>(xref->getNumObjects()), '\0');
  Object pages;
  Object catDict;
  if (xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict)->isDict()) {
    // The lookup does not fetch, so the walk gets the reference to the page tree and not the
    // dictionary behind it.
    catDict.dictLookupNF("Pages", &pages);
    cat->readFileAttachmentAnnots(&pages, visited.data(), xref->getNumObjects());
  }
  // The count is read again because the walk may have added files behind the named ones. With 2
  // named files and 5 in the end, 0 and 1 print as "attachment" and 2 to 4 as "annotation
  // attachment".
  for (int i = 0; i < cat->getNumEmbeddedFiles(); ++i) {
    std::printf("%s\t%s\t%s\n", i < named ? "attachment" : "annotation attachment",
                pdfText(cat->getEmbeddedFileName(i)).c_str(), pdfText(cat->getEmbeddedFileDesc(i)).c_str());
  }

  OptionalContent *oc = doc->getOptionalContent();
  for (int i = 0; i < oc->getNumOCGs(); ++i) {
    OptionalContentGroup *g = oc->getOCG(i);
    std::printf("layer\t%s\t%s\n", pdfText(g->getName()).c_str(), g->getState() ? "on" : "off");
  }
  // A labelled /Order array is a labelled root.
  OCDisplayNode *root = oc->getDisplayRoot();
  if (root->getName()) std::printf("order\t%s\n", pdfText(root->getName()).c_str());
  // Under a labelled root the children start one level in, otherwise at the left edge.
  printOrder(root, root->getName() ? 1 : 0);
  return 0;
}

} // namespace zzpdf
