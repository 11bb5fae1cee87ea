// zzpdf: command-line driver of the engine, for testing, measuring and
// demonstrating it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "RecordingOutputDev.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "pdf/action/LinkAction.h"
#include "pdf/core/EngineConfig.h"
#include "pdf/core/Object.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/SecureWipe.h"
#include "util/gfile.h"

namespace {

struct Command {
  const char *name;
  const char *usage;
  int (*run)(int argc, char **argv);
};

int usage(FILE *out);

int cmdHelp(int, char **) { return usage(stdout); }

// Engine messages go to stderr.
void printMessage(void *, ErrorCategory category, int pos, const char *msg) {
  if (pos >= 0) {
    std::fprintf(stderr, "%s (%d): %s\n", getErrorCategoryName(category), pos, msg);
  } else {
    std::fprintf(stderr, "%s: %s\n", getErrorCategoryName(category), msg);
  }
}

// Options common to the document commands.
struct DocArgs {
  const char *file = nullptr;
  const char *password = nullptr;
  std::string positional[2];
  int nPositional = 0;
  bool raw = false;
  bool decoded = false;
  bool list = false;
};

bool parseDocArgs(int argc, char **argv, DocArgs *a) {
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-p")) {
      if (i + 1 >= argc) return false;
      a->password = argv[++i];
    } else if (!std::strcmp(argv[i], "--raw")) {
      a->raw = true;
    } else if (!std::strcmp(argv[i], "--decoded")) {
      a->decoded = true;
    } else if (!std::strcmp(argv[i], "--list")) {
      a->list = true;
    } else if (!a->file) {
      a->file = argv[i];
    } else if (a->nPositional < 2) {
      a->positional[a->nPositional++] = argv[i];
    } else {
      return false;
    }
  }
  return a->file != nullptr && !(a->raw && a->decoded);
}

// Opens the file, with the password tried as user and owner password.
// Returns NULL (after printing why) when it does not open; *code is the
// exit status.
PDFDoc *openDoc(const DocArgs &a, int *code) {
  setErrorCallback(printMessage, nullptr);
  GString pw(a.password ? a.password : "");
  PDFDoc *doc = new PDFDoc(new GString(a.file), a.password ? &pw : nullptr, a.password ? &pw : nullptr);
  if (!doc->isOk()) {
    *code = doc->getErrorCode() ? doc->getErrorCode() : 1;
    if (*code == pdfErrEncrypted) {
      std::fprintf(stderr, "zzpdf: %s: encrypted document; wrong or missing password\n", a.file);
    }
    delete doc;
    return nullptr;
  }
  *code = 0;
  return doc;
}

bool parseInt(const std::string &s, int *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

int cmdInfo(int argc, char **argv) {
  DocArgs a;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf info FILE [-p PASSWORD]\n");
    return 2;
  }
  int code;
  PDFDoc *doc = openDoc(a, &code);
  if (!doc) return code;
  XRef *xref = doc->getXRef();
  std::printf("pages: %d\n", doc->getNumPages());
  std::printf("version: %.1f\n", doc->getPDFVersion());
  std::printf("encrypted: %s\n", xref->isEncrypted() ? "yes" : "no");
  std::printf("permissions: 0x%08x\n", static_cast<unsigned>(xref->getPermFlags()));
  std::printf("xref: %s\n", xref->isXRefStream() ? "stream" : "table");
  std::printf("repaired: %s\n", xref->isRepaired() ? "yes" : "no");
  std::printf("objects: %d\n", xref->getNumObjects());
  std::printf("linearized: %s\n", doc->isLinearized() ? "yes" : "no");
  delete doc;
  return 0;
}

void printString(const GString *s, FILE *f) {
  const char *p = s->getCString();
  int n = s->getLength();
  bool binary = false;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') binary = true;
    if (c >= 0x7f) binary = true;
  }
  if (binary) {
    std::fputc('<', f);
    for (int i = 0; i < n; ++i) std::fprintf(f, "%02x", static_cast<unsigned char>(p[i]));
    std::fputc('>', f);
    return;
  }
  std::fputc('(', f);
  for (int i = 0; i < n; ++i) {
    char c = p[i];
    switch (c) {
    case '(':
    case ')':
    case '\\':
      std::fputc('\\', f);
      std::fputc(c, f);
      break;
    case '\n': std::fputs("\\n", f); break;
    case '\r': std::fputs("\\r", f); break;
    case '\t': std::fputs("\\t", f); break;
    default: std::fputc(c, f);
    }
  }
  std::fputc(')', f);
}

void printName(const char *name, FILE *f) {
  std::fputc('/', f);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    if (*p <= 0x20 || *p >= 0x7f || std::strchr("#()<>[]{}/%", *p)) {
      std::fprintf(f, "#%02x", *p);
    } else {
      std::fputc(*p, f);
    }
  }
}

void printObject(const Object &o, FILE *f, int depth);

void printDict(Dict *d, FILE *f, int depth) {
  std::fputs("<<", f);
  for (int i = 0; i < d->getLength(); ++i) {
    std::fputc('\n', f);
    for (int k = 0; k <= depth; ++k) std::fputs("  ", f);
    printName(d->getKey(i), f);
    std::fputc(' ', f);
    Object v;
    d->getValNF(i, &v);
    printObject(v, f, depth + 1);
  }
  std::fputs(d->getLength() ? "\n" : " ", f);
  for (int k = 0; k < depth && d->getLength(); ++k) std::fputs("  ", f);
  std::fputs(">>", f);
}

void printObject(const Object &o, FILE *f, int depth) {
  switch (o.getType()) {
  case objBool: std::fputs(o.getBool() ? "true" : "false", f); break;
  case objInt: std::fprintf(f, "%d", o.getInt()); break;
  case objReal: std::fprintf(f, "%g", o.getReal()); break;
  case objString: printString(o.getString(), f); break;
  case objName: printName(o.getName(), f); break;
  case objNull: std::fputs("null", f); break;
  case objArray:
    std::fputc('[', f);
    for (int i = 0; i < o.arrayGetLength(); ++i) {
      if (i) std::fputc(' ', f);
      Object e;
      o.arrayGetNF(i, &e);
      printObject(e, f, depth + 1);
    }
    std::fputc(']', f);
    break;
  case objDict: printDict(o.getDict(), f, depth); break;
  case objStream:
    if (Dict *d = o.getStream()->getDict()) printDict(d, f, depth);
    break;
  case objRef: std::fprintf(f, "%d %d R", o.getRefNum(), o.getRefGen()); break;
  default: std::fprintf(f, "%%%s", o.getTypeName()); break;
  }
}

int cmdShow(int argc, char **argv) {
  DocArgs a;
  int num = 0, gen = -1;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional < 1 || !parseInt(a.positional[0], &num) ||
      (a.nPositional == 2 && !parseInt(a.positional[1], &gen))) {
    std::fprintf(stderr, "usage: zzpdf show FILE NUM [GEN] [-p PASSWORD] [--raw|--decoded]\n");
    return 2;
  }
  int code;
  PDFDoc *doc = openDoc(a, &code);
  if (!doc) return code;
  XRef *xref = doc->getXRef();
  if (gen < 0) {
    XRefEntry *e = xref->getEntry(num);
    gen = e && e->type == xrefEntryUncompressed ? e->gen : 0;
  }
  Object obj;
  xref->fetch(num, gen, &obj);
  if (obj.isNull() && !xref->getEntry(num)) {
    std::fprintf(stderr, "zzpdf: object %d %d not found\n", num, gen);
    delete doc;
    return 1;
  }
  std::printf("%d %d obj\n", num, gen);
  printObject(obj, stdout, 0);
  std::printf("\n");
  if (obj.isStream() && (a.raw || a.decoded)) {
    Stream *s = a.raw ? obj.getStream()->getUndecodedStream() : obj.getStream();
    std::printf("stream\n");
    s->reset();
    char buf[4096];
    int n;
    while ((n = s->getBlock(buf, sizeof(buf))) > 0) {
      std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
    }
    s->close();
    std::printf("\nendstream\n");
  }
  std::printf("endobj\n");
  delete doc;
  return 0;
}

const char *fontTypeName(GfxFontType t) {
  static const char *const names[] = {"unknown",    "Type1",           "Type1C",        "Type1C (OT)",
                                      "Type3",      "TrueType",        "TrueType (OT)", "CID Type0",
                                      "CID Type0C", "CID Type0C (OT)", "CID TrueType",  "CID TrueType (OT)"};
  return t >= fontUnknownType && t <= fontCIDType2OT ? names[t] : "unknown";
}

// The encoding a font dictionary names: a name, a base encoding with
// Differences, a CMap stream's name, or "builtin" when it names none.
std::string encodingText(XRef *xref, Dict *fontDict) {
  Object enc;
  fontDict->lookup("Encoding", &enc);
  if (enc.isName()) return enc.getName();
  if (enc.isStream()) {
    Object name;
    if (enc.streamGetDict()->lookup("CMapName", &name)->isName()) return std::string("embedded CMap ") + name.getName();
    return "embedded CMap";
  }
  if (enc.isDict()) {
    Object base, diffs;
    std::string s = enc.dictLookup("BaseEncoding", &base)->isName() ? base.getName() : "builtin";
    if (enc.dictLookup("Differences", &diffs)->isArray()) s += " + Differences";
    return s;
  }
  (void)xref;
  return "builtin";
}

// Prints the fonts of one resource dictionary and, through form XObjects,
// of the resources they use; each font once per page.
void listFonts(XRef *xref, int pageNum, Dict *res, std::set<std::pair<int, int>> *seenFonts,
               std::set<std::pair<int, int>> *seenForms, int depth) {
  if (!res || depth > 32) return;
  Object fontDictObj, fontDictRef;
  res->lookupNF("Font", &fontDictRef);
  res->lookup("Font", &fontDictObj);
  if (fontDictObj.isDict()) {
    Ref dictRef = {fontDictRef.isRef() ? fontDictRef.getRefNum() : -1,
                   fontDictRef.isRef() ? fontDictRef.getRefGen() : -1};
    GfxFontDict fonts(xref, fontDictRef.isRef() ? &dictRef : nullptr, fontDictObj.getDict());
    for (int i = 0; i < fonts.getNumFonts(); ++i) {
      GfxFont *font = fonts.getFont(i);
      Ref id = font->getRef();
      if (!seenFonts->insert({id.num, id.gen}).second) continue;
      Object entry;
      fontDictObj.getDict()->lookup(fonts.getTag(i), &entry);
      std::string enc = entry.isDict() ? encodingText(xref, entry.getDict()) : "?";
      std::string where;
      if (font->getType() == fontType3) {
        where = "glyph procedures";
      } else if (GfxFontLoc *loc = font->locateFont(xref, false)) {
        where = loc->locType == gfxFontLocEmbedded ? "embedded" : loc->path ? loc->path->getCString() : "?";
        if (loc->locType != gfxFontLocEmbedded && loc->fontNum) where += " #" + std::to_string(loc->fontNum);
        delete loc;
      } else {
        where = "no font file";
      }
      std::string obj = id.num > 0 && id.num < 0x7fffff ? std::to_string(id.num) : "direct";
      std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", pageNum, obj.c_str(),
                  font->getName() ? font->getName()->getCString() : "[none]", fontTypeName(font->getType()),
                  where.c_str(), enc.c_str());
    }
  }
  Object xobjs;
  if (res->lookup("XObject", &xobjs)->isDict()) {
    for (int i = 0; i < xobjs.dictGetLength(); ++i) {
      Object ref, xobj;
      xobjs.dictGetValNF(i, &ref);
      if (ref.isRef() && !seenForms->insert({ref.getRefNum(), ref.getRefGen()}).second) continue;
      xobjs.dictGetVal(i, &xobj);
      if (!xobj.isStream()) continue;
      Dict *d = xobj.streamGetDict();
      Object subtype, formRes;
      if (!d->lookup("Subtype", &subtype)->isName("Form")) continue;
      if (d->lookup("Resources", &formRes)->isDict()) {
        listFonts(xref, pageNum, formRes.getDict(), seenFonts, seenForms, depth + 1);
      }
    }
  }
}

int cmdFonts(int argc, char **argv) {
  DocArgs a;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf fonts FILE [-p PASSWORD]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  initEngineGlobalParams();
  int code;
  PDFDoc *doc = openDoc(a, &code);
  if (!doc) {
    freeEngineGlobalParams();
    return code;
  }
  XRef *xref = doc->getXRef();
  std::printf("page\tobject\tname\ttype\tfont file\tencoding\n");
  for (int p = 1; p <= doc->getNumPages(); ++p) {
    Page *page = doc->getCatalog()->getPage(p);
    if (!page) continue;
    std::set<std::pair<int, int>> seenFonts, seenForms;
    listFonts(xref, p, page->getResourceDict(), &seenFonts, &seenForms, 0);
  }
  delete doc;
  freeEngineGlobalParams();
  return 0;
}

// save: a full rewrite of the document.
struct SaveArgs {
  const char *in = nullptr;
  const char *out = nullptr;
  const char *password = nullptr;
  bool objStm = false;
  bool compact = false;
  bool compress = false;
  bool decrypt = false;
  int revision = 0; // 0: no new passwords
  const char *owner = nullptr;
  const char *user = nullptr;
  int perms = -3904;
};

bool parseSaveArgs(int argc, char **argv, SaveArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char **v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char *v = nullptr;
    if (arg == "-p") {
      if (!value(&a->password)) return false;
    } else if (arg == "--objstm") {
      a->objStm = true;
    } else if (arg == "--compact") {
      a->compact = true;
    } else if (arg == "--compress") {
      a->compress = true;
    } else if (arg == "--decrypt") {
      a->decrypt = true;
    } else if (arg == "--encrypt") {
      if (!value(&v) || !parseInt(v, &a->revision) || a->revision < 2 || a->revision > 6) return false;
    } else if (arg == "--owner") {
      if (!value(&a->owner)) return false;
    } else if (arg == "--user") {
      if (!value(&a->user)) return false;
    } else if (arg == "--perms") {
      if (!value(&v) || !parseInt(v, &a->perms)) return false;
    } else if (!a->in) {
      a->in = argv[i];
    } else if (!a->out) {
      a->out = argv[i];
    } else {
      return false;
    }
  }
  if (!a->in || !a->out) return false;
  if (a->revision && (!a->owner || !a->user || a->decrypt)) return false;
  if (!a->revision && (a->owner || a->user)) return false;
  return true;
}

// An open document wired for editing as the engine's façade wires it: an
// incremental writer appending at the file's length and an exporter bound
// to it; torn down in the façade's order.
class Editing {
public:
  Editing(PDFDoc *docA, const char *path) : doc(docA) {
    long length = 0;
    if (FILE *f = openFile(path, "rb")) {
      gfseek(f, 0, SEEK_END);
      length = (long)gftell(f);
      fclose(f);
    }
    writer = new XDiDAZIncrementalWriter(length > 0 ? (unsigned long)length : 0);
    ok = length > 0 && writer->AttachPDFDoc(doc) == 0;
    if (ok) exporter.Init(writer, doc->getXRef()->isEncrypted() ? 1 : 0, 1);
  }
  ~Editing() {
    exporter.Close();
    exporter.Init(nullptr, 0, 1);
    writer->DetachPDFDoc();
    delete writer;
    delete doc;
  }
  Editing(const Editing &) = delete;
  Editing &operator=(const Editing &) = delete;

  PDFDoc *doc;
  XDiDAZIncrementalWriter *writer;
  PDFExporter exporter{nullptr, nullptr, 0, 1};
  bool ok;
};

bool ownerOpened(PDFDoc *doc) {
  unsigned char key[32];
  int ownerOk = 0;
  doc->getXRef()->getEncryption(key, sizeof key, nullptr, nullptr, &ownerOk, nullptr);
  secureWipe(key, sizeof key);
  return !doc->getXRef()->isEncrypted() || ownerOk;
}

// save --objstm --compact: the exporter's compaction of the opened
// document.
int compactDocument(const DocArgs &d, const char *out) {
  int code;
  PDFDoc *doc = openDoc(d, &code);
  if (!doc) return code;
  Editing e(doc, d.file);
  if (!e.ok) {
    std::fprintf(stderr, "zzpdf: %s: cannot be rewritten\n", d.file);
    return 1;
  }
  if (!ownerOpened(doc)) {
    std::fprintf(stderr, "zzpdf: %s: compacting an encrypted document needs its owner password\n", d.file);
    return 1;
  }
  if (!e.exporter.Compact(nullptr, out, 1, d.password)) {
    std::fprintf(stderr, "zzpdf: %s: writing failed; nothing written\n", out);
    return 1;
  }
  return 0;
}

int cmdSave(int argc, char **argv) {
  SaveArgs a;
  if (!parseSaveArgs(argc, argv, &a)) {
    std::fprintf(stderr, "usage: zzpdf save IN OUT [-p PASSWORD] [--objstm] [--compact] [--compress]\n"
                         "                 [--encrypt R --owner PW --user PW [--perms P]] [--decrypt]\n");
    return 2;
  }
  DocArgs d;
  d.file = a.in;
  d.password = a.password;
  if (a.objStm && a.compact && !a.compress && !a.revision && !a.decrypt) return compactDocument(d, a.out);
  int code;
  PDFDoc *doc = openDoc(d, &code);
  if (!doc) return code;
  XDiDAZWriter writer;
  int r = writer.AttachPDFDoc(doc);
  if (r) {
    std::fprintf(stderr, "zzpdf: %s: cannot be rewritten (code %d)\n", a.in, r);
    return 1;
  }
  writer.SetCleanOption(1);
  writer.SetXRefStreamOption(a.objStm);
  writer.SetObjStreamOption(a.objStm);
  writer.SetCompactOption(a.compact);
  writer.SetRecompressOption(a.compress);
  if (a.revision) {
    // 40-bit RC4 at revision 2, 128-bit keys otherwise.
    unsigned int bits = a.revision == 2 ? 40 : a.revision <= 4 ? 128 : 256;
    r = writer.SetPasswd(bits, static_cast<unsigned int>(a.perms), a.owner, a.user, a.revision, true, nullptr);
    if (!r && writer.GetEncrypter()->GetRevision() != a.revision) {
      std::fprintf(stderr, "zzpdf: permissions %d cannot be written at revision %d\n", a.perms, a.revision);
      return 1;
    }
  } else if (a.decrypt) {
    r = writer.SetPasswd(0, 0, nullptr, nullptr, 0, false, nullptr);
  }
  if (r) {
    std::fprintf(stderr, "zzpdf: %s: the encryption cannot be changed without the owner password\n", a.in);
    return 1;
  }
  r = writer.WriteToFile(a.out);
  // The file is closed with the output buffer.
  writer.SetBuffer(nullptr);
  if (r) {
    deleteFile(a.out);
    std::fprintf(stderr, "zzpdf: %s: writing failed (code %d); nothing written\n", a.out, r);
    return 1;
  }
  return 0;
}

int cmdTrace(int argc, char **argv) {
  DocArgs a;
  int pageNum = 0;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional != 1 || !parseInt(a.positional[0], &pageNum) || a.raw ||
      a.decoded) {
    std::fprintf(stderr, "usage: zzpdf trace FILE PAGE [-p PASSWORD] [--list]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  initEngineGlobalParams();
  int code;
  PDFDoc *doc = openDoc(a, &code);
  if (!doc) {
    freeEngineGlobalParams();
    return code;
  }
  Page *page = pageNum >= 1 && pageNum <= doc->getNumPages() ? doc->getCatalog()->getPage(pageNum) : nullptr;
  if (!page) {
    std::fprintf(stderr, "zzpdf: %s has no page %d\n", a.file, pageNum);
    delete doc;
    freeEngineGlobalParams();
    return 1;
  }
  zztest::RecordingOutputDev dev;
  dev.setSink(stdout);
  // At 72 dpi, unrotated, without annotations; --list records the page's
  // display list and draws by replaying it.
  page->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, a.list ? 1 : -1, nullptr, nullptr);
  std::fflush(stdout);
  delete doc;
  freeEngineGlobalParams();
  return 0;
}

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
  wchar_t *w = PDFStrToWStr(static_cast<const GString *>(s));
  GString *u = WStrToUTF8Str(w);
  delete[] w;
  std::string t(u->getCString(), static_cast<size_t>(u->getLength()));
  delete u;
  return lineText(t);
}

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

std::string pageText(int page) { return page > 0 ? std::to_string(page) : "-"; }

void printOutline(PDFDoc *doc, GList *items, int depth) {
  for (int i = 0; items && i < items->getLength(); ++i) {
    auto *item = static_cast<OutlineItem *>(items->get(i));
    std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::printf("outline\t%s%s\t%s\t%s\t%s\n", indent.c_str(), pdfText(item->getTitle()).c_str(),
                item->isOpen() ? "open" : "closed", actionKindName(item->getAction()),
                pageText(doc->getLinkDestPageNo(item->getAction())).c_str());
    if (!item->hasKids()) continue;
    if (depth + 1 >= maxTreeDepth) {
      std::printf("outline\t%s  ...\n", indent.c_str());
      continue;
    }
    item->open();
    printOutline(doc, item->getKids(), depth + 1);
    // Reading the whole tree need not keep it.
    item->close();
  }
}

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
  if (!fdf.isOk()) return fdf.getErrorCode() ? fdf.getErrorCode() : 1;
  std::printf("pdf\t%s\n", pdfText(fdf.getPDFFileName()).c_str());
  std::printf("id\t%s\t%s\n", fdf.getPermanentID() ? fdf.getPermanentID()->getCString() : "-",
              fdf.getChangingID() ? fdf.getChangingID()->getCString() : "-");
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
  if (!f) return false;
  char buf[1025];
  size_t n = std::fread(buf, 1, 1024, f);
  std::fclose(f);
  std::string head(buf, n);
  size_t fdf = head.find("%FDF-");
  return fdf != std::string::npos && fdf < head.find("%PDF-");
}

int cmdStructure(int argc, char **argv) {
  DocArgs a;
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf structure FILE [-p PASSWORD]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  if (looksLikeFDF(a.file)) return structureFDF(a.file);
  int code;
  PDFDoc *doc = openDoc(a, &code);
  if (!doc) return code;
  Catalog *cat = doc->getCatalog();

  if (cat->hasPageLabel()) {
    for (int p = 1; p <= doc->getNumPages(); ++p) {
      int len = cat->getPageLabel(p, nullptr, 0);
      std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
      int n = cat->getPageLabel(p, buf.data(), len + 1);
      buf.resize(static_cast<size_t>(n));
      GString *u = WStrToUTF8Str(buf.c_str());
      std::printf("label\t%d\t%s\n", p, lineText(u->getCString()).c_str());
      delete u;
    }
  }

  printOutline(doc, doc->getOutline()->getItems(), 0);

  if (Articles *arts = doc->getArticles()) {
    for (int i = 0; i < arts->getNumArticles(); ++i) {
      Article *art = arts->getArticle(i);
      std::printf("thread\t%s\n", pdfText(art->getInfo("Title")).c_str());
      for (int k = 0; k < art->getNumBeads(); ++k) {
        Bead *b = art->getBead(k);
        std::printf("bead\t%d\t%g %g %g %g\n", b->getPageNum(), b->getX1(), b->getY1(), b->getX2(), b->getY2());
      }
    }
    delete arts;
  }

  // The name tree's attachments, then those of FileAttachment annotations.
  int named = cat->getNumEmbeddedFiles();
  XRef *xref = doc->getXRef();
  std::string visited(static_cast<size_t>(xref->getNumObjects()), '\0');
  Object pages;
  Object catDict;
  if (xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict)->isDict()) {
    catDict.dictLookupNF("Pages", &pages);
    cat->readFileAttachmentAnnots(&pages, visited.data(), xref->getNumObjects());
  }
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
  printOrder(root, root->getName() ? 1 : 0);
  delete doc;
  return 0;
}

// set-info: one entry of the document information dictionary, saved as
// an incremental update.
int cmdSetInfo(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  bool history = false;
  std::string positional[3];
  int n = 0;
  bool bad = false;
  for (int i = 0; i < argc && !bad; ++i) {
    if (!std::strcmp(argv[i], "-p") || !std::strcmp(argv[i], "-o")) {
      if (i + 1 >= argc) {
        bad = true;
      } else if (argv[i][1] == 'p') {
        d.password = argv[++i];
      } else {
        out = argv[++i];
      }
    } else if (!std::strcmp(argv[i], "--history")) {
      history = true;
    } else if (n < 3) {
      positional[n++] = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || n != 3 || positional[1].empty()) {
    std::fprintf(stderr, "usage: zzpdf set-info FILE KEY VALUE [-o OUT] [-p PASSWORD] [--history]\n");
    return 2;
  }
  d.file = positional[0].c_str();
  int code;
  PDFDoc *doc = openDoc(d, &code);
  if (!doc) return code;
  Editing e(doc, d.file);
  if (!e.ok) {
    std::fprintf(stderr, "zzpdf: %s: cannot be edited\n", d.file);
    return 1;
  }
  // The trailer's /Info object is edited; without one (or with a direct
  // or broken one) a new object becomes the trailer's /Info.
  XRef *xref = doc->getXRef();
  Object infoNF, info;
  xref->getTrailerDict()->dictLookupNF("Info", &infoNF);
  XPDObj *rec = infoNF.isRef() ? e.writer->TouchObject(infoNF.getRefNum(), infoNF.getRefGen()) : nullptr;
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) {
    infoNF.fetch(xref, &info);
    rec = e.writer->NewObject();
    Object dict;
    dict.initDict(xref);
    if (info.isDict()) {
      for (int i = 0; i < info.dictGetLength(); ++i) {
        Object v;
        info.dictGetValNF(i, &v);
        dict.dictSet(info.dictGetKey(i), &v);
      }
    }
    rec->SetObj(&dict);
    e.writer->AddTrailerDict("Info", rec);
  }
  wchar_t *text = UTF8StrToWStr(positional[2].c_str());
  Object value;
  value.initString(WStrToPDFStr(text));
  delete[] text;
  rec->GetObj()->dictSet(positional[1].c_str(), &value);
  if (!e.exporter.SaveIncremental(out, history ? 1 : 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : d.file);
    return 1;
  }
  return 0;
}

const Command commands[] = {
    {"help", "help                       this list", cmdHelp},
    {"info", "info FILE [-p PASSWORD]    page count, version, encryption, permissions", cmdInfo},
    {"show",
     "show FILE NUM [GEN] [-p PASSWORD] [--raw|--decoded]\n"
     "                             one object in PDF syntax (a stream's bytes\n"
     "                             as stored or decoded)",
     cmdShow},
    {"fonts",
     "fonts FILE [-p PASSWORD]   one line per font of every page: object, name,\n"
     "                             type, embedded or the file used, encoding",
     cmdFonts},
    {"save",
     "save IN OUT [-p PASSWORD] [--objstm] [--compact] [--compress]\n"
     "                             [--encrypt R --owner PW --user PW [--perms P]] [--decrypt]\n"
     "                             a full rewrite: object streams, unreachable objects\n"
     "                             dropped, unfiltered streams compressed, new passwords\n"
     "                             at revision R (2 to 6) or none; --objstm --compact alone\n"
     "                             is the exporter's compaction (save history dropped)",
     cmdSave},
    {"set-info",
     "set-info FILE KEY VALUE [-o OUT] [-p PASSWORD] [--history]\n"
     "                             sets /Info KEY to the text VALUE and saves an\n"
     "                             incremental update in place or to OUT, with the\n"
     "                             save-history record when asked",
     cmdSetInfo},
    {"trace",
     "trace FILE PAGE [-p PASSWORD] [--list]\n"
     "                             every output-device call of the page, one per\n"
     "                             line (reals to 3 decimals), run directly or,\n"
     "                             with --list, through a recorded display list",
     cmdTrace},
    {"structure",
     "structure FILE [-p PASSWORD]\n"
     "                             page labels, the outline (title, open or closed,\n"
     "                             action, page), threads and beads, attachments,\n"
     "                             layers and their order; for an FDF file its PDF\n"
     "                             file, identifiers, fields and annotations",
     cmdStructure},
};

int usage(FILE *out) {
  std::fprintf(out, "usage: zzpdf COMMAND [ARGS]\n\ncommands:\n");
  for (const Command &c : commands) std::fprintf(out, "  %s\n", c.usage);
  return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage(stderr);
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") return usage(stdout);
  for (const Command &c : commands) {
    if (cmd == c.name) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "zzpdf: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
