// zzpdf text-box: Unicode text laid out in a box by the text writer,
// drawn on a page through a form of its own (so its font names never meet
// the page's), saved as an incremental update.

#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"

namespace zzpdf {

namespace {

// Lays out a text in a box, wraps the result in a form object and draws that form on top of an
// existing page. The arguments are checked first, then the document is opened for editing, the
// text writer fills a font dictionary and a content buffer, and these become the form's resources
// and stream. The page is changed only after the form exists, and the file is saved only after the
// page was changed. A failure before the save therefore returns without saving, and the fonts used
// are listed only after a successful one.
struct TextBoxArgs {
  DocArgs doc;
  // Holds the page, the four coordinates and the text. The file name goes to doc.file, although
  // nPositional counts it too.
  std::string positional[6];
  int nPositional = 0;
  const char *font = nullptr;
  const char *out = nullptr;
  double size = 12;
  unsigned int align = 0;
  bool wrap = false;
  // 0 means no comb, which is why the option itself must be at least 1.
  int comb = 0;
  int rotate = 0;
};

int usageTextBox() {
  std::fprintf(stderr, "usage: zzpdf text-box FILE PAGE X1 Y1 X2 Y2 TEXT [--font NAME] [--size S] [--align l|c|r]\n"
                       "                       [--wrap] [--comb N] [--rotate DEG] [-p PASSWORD] [-o OUT]\n");
  return 2;
}

bool parseTextBoxArgs(int argc, char **argv, TextBoxArgs *a) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--font" || arg == "--size" || arg == "--align" || arg == "--comb" ||
                            arg == "--rotate" || arg == "-p" || arg == "-o";
    // This one test covers each option with a value, so the ++i in the branches below stays inside
    // argv.
    if (takesValue && i + 1 >= argc) return false;
    if (arg == "--font") {
      a->font = argv[++i];
    } else if (arg == "--size") {
      if (!parseDouble(argv[++i], &a->size) || a->size <= 0) return false;
    } else if (arg == "--align") {
      const std::string v = argv[++i];
      if (v != "l" && v != "c" && v != "r") return false;
      // Left is the absence of both alignment flags, so "l" gives 0.
      a->align = v == "c" ? (unsigned)textAlignCenter : v == "r" ? (unsigned)textAlignRight : 0u;
    } else if (arg == "--wrap") {
      a->wrap = true;
    } else if (arg == "--comb") {
      if (!parseInt(argv[++i], &a->comb) || a->comb < 1) return false;
    } else if (arg == "--rotate") {
      if (!parseInt(argv[++i], &a->rotate)) return false;
    } else if (arg == "-p") {
      a->doc.password = argv[++i];
    } else if (arg == "-o") {
      a->out = argv[++i];
    } else if (a->nPositional < 7 && (arg.empty() || arg[0] != '-' || a->nPositional >= 2)) {
      // Once the file and the page are taken, a leading '-' is accepted, so a coordinate of -20 or
      // a text of "-x" gets through. The known options are matched earlier, so a text equal to one
      // of them is read as that option.
      if (a->nPositional == 0) {
        a->doc.file = argv[i];
        ++a->nPositional;
      } else {
        // The slot is one less than the count because the file name has none: the second argument
        // goes to slot 0 and the seventh, the text, to slot 5.
        a->positional[a->nPositional++ - 1] = arg;
      }
    } else {
      return false;
    }
  }
  // Comb cells are a single-line layout.
  return a->nPositional == 7 && !(a->wrap && a->comb);
}

// The dictionary a page entry stands for, made editable in place: a
// referenced dictionary through its writer object, a direct one as it is
// (set back by the caller), a missing one as a new direct dictionary.
Object *editableDict(XDiDAZIncrementalWriter *writer, Object *owner, const char *key, Object *direct) {
  Object nf;
  owner->dictLookupNF(key, &nf);
  // An entry can be a reference into the file or a pointer to a writer object, such as
  // drawFormOnPage makes with initPtr. Both lead to a record whose dictionary is edited in place,
  // and a result other than null tells the caller that nothing has to be set back.
  if (nf.isRef() || nf.isPtr()) {
    XPDObj *rec = writer->TouchObjectX(&nf);
    if (rec && rec->GetObj() && rec->GetObj()->isDict()) return rec->GetObj();
  }
  if (nf.isDict()) {
    nf.copy(direct);
  } else {
    // This also serves a reference that does not lead to a dictionary.
    direct->initDict(writer->GetDoc()->getXRef());
  }
  return nullptr;
}

// A new writer object holding a Flate stream of the bytes.
XPDObj *newStream(Editing &e, Object *dict, const std::string &bytes) {
  // The dictionary may be null for a plain content stream. The encoder chain ends in one of two
  // ways: deleted when encoding fails, or closed into the finished stream.
  CEncoder *chain = e.exporter.OpenStreamEncoder(dict, 1);
  if (!chain) return nullptr;
  // Encode has to report the full byte count, and anything else is a failure. Empty input skips
  // the call and gives an empty stream.
  if (!bytes.empty() && chain->Encode(reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.data())),
                                      (long)bytes.size()) != (long)bytes.size()) {
    e.exporter.DeleteStreamEncoder(chain);
    return nullptr;
  }
  Stream *str = e.exporter.CloseStreamEncoder(chain);
  if (!str) return nullptr;
  XPDObj *rec = e.writer->NewObject();
  Object v;
  rec->SetObj(v.initStream(str));
  return rec;
}

// Draws the form on the page: a new resource name under /XObject and a
// new content stream, the old content kept inside a save/restore pair.
bool drawFormOnPage(Editing &e, int pageNum, XPDObj *form) {
  // The resources are changed first and the content last. A false result can come after the
  // resources were changed, so the caller must not save then.
  XRef *xref = e.doc->getXRef();
  Ref *pageRef = e.doc->getCatalog()->getPageRef(pageNum);
  XPDObj *page = pageRef ? e.writer->TouchObject(pageRef->num, pageRef->gen) : nullptr;
  if (!page || !page->GetObj() || !page->GetObj()->isDict()) return false;
  Object *pageDict = page->GetObj();

  Object resDirect;
  Object *res = editableDict(e.writer.get(), pageDict, "Resources", &resDirect);
  if (!res) {
    Object nf;
    // A null result covers both a direct dictionary, already in resDirect, and a page without a
    // usable one. Only the second case takes the inherited entries.
    if (!pageDict->dictLookupNF("Resources", &nf)->isDict()) {
      // Inherited resources become the page's own.
      resDirect.initDict(xref);
      // A page's own resources hide those of its parents. Without this copy the old content would
      // lose its fonts and images as soon as the page got a dictionary of its own.
      if (Dict *inherited = e.doc->getCatalog()->getPage(pageNum)->getResourceDict()) {
        for (int i = 0; i < inherited->getLength(); ++i) {
          Object v;
          // The values are taken unfetched, so references stay references and the objects behind
          // them are shared.
          inherited->getValNF(i, &v);
          resDirect.dictSet(inherited->getKey(i), &v);
        }
      }
    }
    res = &resDirect;
  }
  Object xobjDirect;
  Object *xobjs = editableDict(e.writer.get(), res, "XObject", &xobjDirect);
  if (!xobjs) xobjs = &xobjDirect;
  std::string name;
  // Takes the first free name. A page that already has TextBox1 from an earlier run gets TextBox2.
  for (int n = 1; name.empty(); ++n) {
    Object v;
    const std::string candidate = "TextBox" + std::to_string(n);
    if (xobjs->dictLookupNF(candidate.c_str(), &v)->isNull() || v.isNone()) name = candidate;
  }
  Object ptr;
  xobjs->dictSet(name.c_str(), ptr.initPtr(form));
  // Direct dictionaries are set back from the inside out: the XObject entry has to be in the
  // resources before the resources go into the page.
  if (xobjs == &xobjDirect) res->dictSet("XObject", &xobjDirect);
  if (res == &resDirect) pageDict->dictSet("Resources", &resDirect);

  Object contents, all;
  pageDict->dictLookupNF("Contents", &contents);
  all.initArray(xref);
  // A missing entry and an empty array both mean there is nothing to protect, so the save and
  // restore streams are left out.
  const bool hasContent =
      !contents.isNull() && !contents.isNone() && !(contents.isArray() && !contents.arrayGetLength());
  std::string draw = "q\n/" + name + " Do\nQ\n";
  if (hasContent) {
    XPDObj *save = newStream(e, nullptr, "q\n");
    if (!save) return false;
    Object v;
    all.arrayAdd(v.initPtr(save));
    // An array is taken over element by element, since /Contents may hold streams but not another
    // array.
    if (contents.isArray()) {
      for (int i = 0; i < contents.arrayGetLength(); ++i) all.arrayAdd(contents.arrayGetNF(i, &v));
    } else {
      all.arrayAdd(&contents);
    }
    // The leading Q undoes the "q" stream put in front, so what the old content did to the
    // graphics state does not move or clip the form. The page then reads: q, the old streams, Q q
    // /TextBox1 Do Q.
    draw = "Q\n" + draw;
  }
  XPDObj *added = newStream(e, nullptr, draw);
  if (!added) return false;
  Object v;
  all.arrayAdd(v.initPtr(added));
  // The old entry is replaced only when both new streams exist.
  pageDict->dictSet("Contents", &all);
  return true;
}

} // namespace

int cmdTextBox(int argc, char **argv) {
  TextBoxArgs a;
  if (!parseTextBoxArgs(argc, argv, &a)) return usageTextBox();
  int pageNum;
  double box[4];
  if (!parseInt(a.positional[0], &pageNum)) return usageTextBox();
  for (int i = 0; i < 4; ++i) {
    if (!parseDouble(a.positional[1 + i], &box[i])) return usageTextBox();
  }
  // Declared ahead of the document, so it is destroyed after it.
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditing(a.doc, "edited", &code);
  if (!edited) return code;
  Editing &e = *edited;
  PDFDoc *doc = e.doc.get();
  if (pageNum < 1 || pageNum > doc->getCatalog()->getNumPages()) {
    std::fprintf(stderr, "zzpdf: %s: no page %d\n", a.doc.file, pageNum);
    return 1;
  }
  PDFTextExporter *tw = e.exporter.GetTextExporter();
  tw->PrepareDisplayFonts();
  tw->SetFontSize(a.size);
  if (a.font) {
    // The named font as an embedded subset serves what it has; it is also
    // the choice when no default font decides otherwise.
    const bool made = tw->MakeDisplayFont(a.font, nullptr, "Identity-H") != nullptr;
    const int sel = tw->SelectFont(nullptr, a.font);
    PDFDisplayFont *chosen = tw->GetFont(sel);
    // The selection may fall on another font, so the chosen one is compared by name. The warning
    // comes only when the named font was neither made nor chosen, and the run goes on.
    const bool named = chosen && chosen->GetFontName() && !strcmp(chosen->GetFontName()->getCString(), a.font);
    if (!made && !named) std::fprintf(stderr, "zzpdf: no font '%s'; the default fonts are used\n", a.font);
  }

  wchar_t *text = UTF8StrToWStr(a.positional[5].c_str());
  const int length = (int)wcslen(text);
  XRef *xref = doc->getXRef();
  Object fonts;
  fonts.initDict(xref);
  XBuffer content(0u, 0u);
  double width = 0, height = 0, size = 0;
  const unsigned int flags = a.align | (a.wrap ? 0u : (unsigned)textSingleLine);
  // An empty text skips the writer and counts as drawn. An empty form is then still added and
  // saved, no font is listed and the size prints as 0.
  const int drawn = length > 0 ? tw->PDFDrawTextBox(&fonts, &content, text, length, a.rotate, box[0], box[1], box[2],
                                                    box[3], flags, &width, &height, &size, a.comb)
                               : 1;
  delete[] text;
  if (!drawn) {
    // The writer named the characters it has no font for.
    std::fprintf(stderr, "zzpdf: %s: the text cannot be drawn whole; nothing saved\n", a.doc.file);
    return 1;
  }

  // The form: the text box's own resources and a box that holds it.
  Object formDict, v, bbox, res;
  formDict.initDict(xref);
  formDict.dictSet("Type", v.initName("XObject"));
  formDict.dictSet("Subtype", v.initName("Form"));
  bbox.initArray(xref);
  // The corners may be given in either order, but the form's box is written with the lower values
  // first: 300 700 100 650 becomes 100 650 300 700.
  bbox.arrayAdd(v.initReal(box[0] < box[2] ? box[0] : box[2]));
  bbox.arrayAdd(v.initReal(box[1] < box[3] ? box[1] : box[3]));
  bbox.arrayAdd(v.initReal(box[0] < box[2] ? box[2] : box[0]));
  bbox.arrayAdd(v.initReal(box[1] < box[3] ? box[3] : box[1]));
  formDict.dictSet("BBox", &bbox);
  res.initDict(xref);
  Object fontsCopy;
  // The copy goes into the form, while fonts stays here for the listing after the save.
  fonts.copy(&fontsCopy);
  res.dictSet("Font", &fontsCopy);
  formDict.dictSet("Resources", &res);
  // A string must not be built from a null pointer, so a buffer without data is replaced by "".
  const std::string bytes(static_cast<const char *>(content.GetData()) ? static_cast<const char *>(content.GetData())
                                                                       : "",
                          content.GetLength());
  XPDObj *form = newStream(e, &formDict, bytes);
  if (!form || !drawFormOnPage(e, pageNum, form)) {
    std::fprintf(stderr, "zzpdf: %s: the text cannot be added to page %d\n", a.doc.file, pageNum);
    return 1;
  }
  if (saveEditing(e, a.out, a.doc) != 0) return 1;
  for (int i = 0; i < fonts.dictGetLength(); ++i) {
    Object font, subtype, base;
    fonts.dictGetVal(i, &font);
    font.dictLookup("Subtype", &subtype);
    font.dictLookup("BaseFont", &base);
    std::printf("font %s %s %s\n", fonts.dictGetKey(i), subtype.isName() ? subtype.getName() : "?",
                base.isName() ? base.getName() : "?");
  }
  std::printf("size %g\n", size);
  return 0;
}

} // namespace zzpdf
