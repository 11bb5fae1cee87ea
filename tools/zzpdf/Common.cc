// zzpdf: what the commands share: messages, arguments, opening a document.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "Commands.h"
#include "Geometry/PathLib/TPath.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/config/EngineConfig.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/gfile.h"

namespace zzpdf {

// Engine messages go to stderr.
void printMessage(void *, ErrorCategory category, int pos, const char *msg) {
  if (pos >= 0) {
    std::fprintf(stderr, "%s (%d): %s\n", getErrorCategoryName(category), pos, msg);
  } else {
    std::fprintf(stderr, "%s: %s\n", getErrorCategoryName(category), msg);
  }
}

// Plain words fill the file first and then the two positional slots, so a third word after the
// file is refused. An unknown option such as "-x" counts as a plain word. The password and file
// pointers refer into argv, which has to outlive *a.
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
  // A file is required, and --raw and --decoded exclude each other; either one alone or neither is
  // accepted.
  return a->file != nullptr && !(a->raw && a->decoded);
}

std::unique_ptr<PDFDoc> openDoc(const DocArgs &a, int *code) {
  // Set before the document is constructed, so that messages raised while it is being opened
  // already reach stderr.
  setErrorCallback(printMessage, nullptr);
  // Without -p the empty password: what a document whose user password is
  // empty opens with.
  GString pw(a.password ? a.password : "");
  auto doc = std::make_unique<PDFDoc>(new GString(a.file), &pw, &pw);
  // A failure with error code 0 still becomes status 1, so *code is never 0 when NULL is returned.
  if (!doc->isOk()) {
    *code = doc->getErrorCode() ? doc->getErrorCode() : 1;
    // Only the password case gets a message here. For any other failure this function prints
    // nothing itself and relies on what the engine reports through the callback set above.
    if (*code == pdfErrEncrypted) {
      std::fprintf(stderr, "zzpdf: %s: encrypted document; wrong or missing password\n", a.file);
    }
    return nullptr;
  }
  *code = 0;
  return doc;
}

int openEngineDoc(DiDAZZezevo_lib &lib, const DocArgs &a) {
  const char *pw = a.password ? a.password : "";
  if (lib.Open(a.file, pw, pw, nullptr, nullptr, 24, true, 0, 0)) return 0;
  const int code = lib.GetErrorCode();
  std::fprintf(stderr, "zzpdf: %s: %s\n", a.file,
               code == pdfErrEncrypted ? "encrypted document; wrong or missing password" : "cannot be opened");
  // A failed Open with no error code still yields 1, because callers read 0 as success.
  return code ? code : 1;
}

int openEngineDocPage(DiDAZZezevo_lib &lib, const DocArgs &a, int page) {
  if (int code = openEngineDoc(lib, a)) return code;
  // Pages count from 1 and can be checked only once the document is open. In a document of 5
  // pages, 0 and 6 are refused with status 1.
  if (page < 1 || page > lib.GetNumPages()) {
    std::fprintf(stderr, "zzpdf: %s: page %d is not in 1 to %d\n", a.file, page, lib.GetNumPages());
    return 1;
  }
  return 0;
}

int parsePageOption(int argc, char **argv, int *i, DocArgs *doc, int *first, int *last) {
  std::string arg = argv[*i];
  if (arg != "-f" && arg != "-l" && arg != "-p") return 0;
  // With its value missing, *i stays at the option itself.
  if (*i + 1 >= argc) return -1;
  // *i moves onto the value, so the caller's own loop increment then steps past it: for "-f 3" at
  // index 0, *i becomes 1 and *first 3. This happens before the value is parsed, so a bad number
  // leaves *i moved too.
  const char *value = argv[++*i];
  if (arg == "-p") {
    doc->password = value;
    return 1;
  }
  // Only the syntax is checked here. Whether the page exists is left to checkPageRange, which
  // needs the open document.
  return parseInt(value, arg == "-f" ? first : last) ? 1 : -1;
}

bool checkPageRange(const DocArgs &a, PDFDoc *doc, int first, int *last) {
  // The 0 is replaced in the caller's variable even if the range is then refused. With 5 pages,
  // first 2 and last 0 become 2 to 5.
  if (!*last) *last = doc->getNumPages();
  // A negative last page needs no test of its own: first is at least 1 by then, so first > *last
  // catches it. The same test refuses first 6 of 5 pages when last was 0.
  if (first < 1 || *last > doc->getNumPages() || first > *last) {
    std::fprintf(stderr, "zzpdf: %s has pages 1 to %d\n", a.file, doc->getNumPages());
    return false;
  }
  return true;
}

// An object that uses these settings should be declared after the EngineSettings, so that it is
// destroyed before the destructor frees them; forEachTextPage keeps this order.
EngineSettings::EngineSettings() { initEngineGlobalParams(); }

EngineSettings::~EngineSettings() { freeEngineGlobalParams(); }

bool parseInt(const std::string &s, int *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // *end is nonzero when anything follows the digits, as in "12x", or when there were no digits at
  // all. The range is symmetric, so -2147483648 is refused, and *out keeps its value on every
  // failure.
  if (*end || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

bool refuseOverInput(const char *out, const std::vector<const char *> &inputs) {
  for (const char *in : inputs) {
    // A null out, which stands for saving in place, matches no input, so the function then returns
    // false. Null inputs are skipped.
    if (!out || !in || !sameFile(in, out)) continue;
    std::fprintf(stderr, "zzpdf: cannot write over '%s', which is being read; nothing written\n", out);
    return true;
  }
  return false;
}

// The state between calls lies in d->file and *havePage: the first word becomes the file, the
// second the page, and each later one a box. "a.pdf", "2", "10,20,110,70" therefore give one box
// on page 2.
bool takeFilePageBox(DocArgs *d, const char *arg, bool *havePage, int *page, std::vector<CPDFRect> *boxes) {
  if (!d->file) {
    d->file = arg;
    return true;
  }
  if (!*havePage) {
    *havePage = true;
    return parseInt(arg, page);
  }
  std::vector<double> v;
  if (!parseNumberList(arg, &v) || v.size() != 4) return false;
  // The corners are stored in the order given; they are not sorted here.
  boxes->push_back(CPDFRect{v[0], v[1], v[2], v[3]});
  return true;
}

// Numbers are appended as they are read, so those before a bad item stay in out when it returns
// false. The result also depends on out being empty at the call, since the final test looks at the
// whole vector.
bool parseNumberList(const std::string &s, std::vector<double> *out) {
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    double v;
    // An empty item between two commas, as in "1,,2", fails here because parseDouble refuses an
    // empty string.
    if (!parseDouble(item, &v)) return false;
    out->push_back(v);
  }
  return !out->empty();
}

bool parseFillColour(const std::string &s, int rgb[3]) {
  std::vector<double> v;
  if (!parseNumberList(s, &v) || v.size() != 3) return false;
  for (double c : v) {
    if (c < 0 || c > 255) return false;
  }
  // Written only after all three values have passed, which keeps rgb untouched on failure.
  // Fractions are cut off, not rounded: 127.9 gives 127.
  for (int k = 0; k < 3; ++k) rgb[k] = (int)v[(size_t)k];
  return true;
}

std::vector<std::unique_ptr<TPath>> regionPaths(const std::vector<CPDFRect> &boxes,
                                                const std::vector<std::vector<double>> &polygons) {
  std::vector<std::unique_ptr<TPath>> paths;
  for (const CPDFRect &b : boxes) {
    paths.push_back(std::make_unique<TPath>());
    paths.back()->AddRectangle(TFRect{b.x1, b.y1, b.x2, b.y2});
  }
  for (const std::vector<double> &pts : polygons) {
    paths.push_back(std::make_unique<TPath>());
    TPath *p = paths.back().get();
    // The first point is read without a size check, so a polygon must already hold at least one
    // full pair when it gets here.
    p->MoveTo(TFPoint{pts[0], pts[1]});
    // k + 1 < size keeps the pair inside the vector. Seven numbers give the points at 0, 2 and 4,
    // and the seventh is left out.
    for (size_t k = 2; k + 1 < pts.size(); k += 2) p->LineTo(TFPoint{pts[k], pts[k + 1]});
    p->ClosePath();
  }
  return paths;
}

bool parseDouble(const std::string &s, double *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod also accepts "inf" and "nan", and turns "1e999" into infinity; the finite test refuses
  // all three. That spares callers from checking, such as the range test in parseFillColour, which
  // a NaN would pass.
  if (*end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// path has to name the file docA was opened from, because its length becomes the offset at which
// the writer appends. The constructor reports failure through ok alone, and openEditing turns that
// into a message.
Editing::Editing(std::unique_ptr<PDFDoc> docA, const char *path) : doc(std::move(docA)) {
  long length = 0;
  if (FILE *f = openFile(path, "rb")) {
    gfseek(f, 0, SEEK_END);
    length = (long)gftell(f);
    fclose(f);
  }
  writer = std::make_unique<XDiDAZIncrementalWriter>(length > 0 ? (unsigned long)length : 0);
  // A file that cannot be opened or measured, or is empty, leaves length at 0 or below, and the
  // document is then never attached. AttachPDFDoc returns 0 for success.
  ok = length > 0 && writer->AttachPDFDoc(doc.get()) == 0;
  // The exporter is bound only to a writer that has its document; otherwise it keeps the null
  // writer from its initializer.
  if (ok) exporter.Init(writer.get(), doc->getXRef()->isEncrypted() ? 1 : 0, 1);
}

std::unique_ptr<Editing> openEditing(const DocArgs &a, const char *purpose, int *code) {
  std::unique_ptr<PDFDoc> doc = openDoc(a, code);
  if (!doc) return nullptr;
  // The document now belongs to the Editing object, so the failure return below frees both
  // together.
  auto e = std::make_unique<Editing>(std::move(doc), a.file);
  // purpose completes the sentence "cannot be ...", so callers pass a participle such as "edited".
  if (!e->ok) {
    std::fprintf(stderr, "zzpdf: %s: cannot be %s\n", a.file, purpose);
    *code = 1;
    return nullptr;
  }
  return e;
}

std::unique_ptr<Editing> openEditingPage(const DocArgs &a, const char *purpose, int page, int *code) {
  std::unique_ptr<Editing> e = openEditing(a, purpose, code);
  // When openEditing has failed, e is null and is passed on as it is, with *code already set
  // there.
  if (e && (page < 1 || page > e->doc->getNumPages())) {
    std::fprintf(stderr, "zzpdf: %s: page %d is not in 1 to %d\n", a.file, page, e->doc->getNumPages());
    *code = 1;
    return nullptr;
  }
  return e;
}

int saveEditing(Editing &e, const char *out, const DocArgs &a) {
  if (!e.exporter.SaveIncremental(out, 0)) {
    // With out null the save went to the input itself, so the message names that file instead.
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : a.file);
    return 1;
  }
  return 0;
}

std::unique_ptr<DiDAZZezevo_lib> openEngine(const DocArgs &a, const char *purpose, int *code) {
  auto lib = std::make_unique<DiDAZZezevo_lib>(nullptr, nullptr, nullptr);
  // The engine object keeps its own error function: messages still go out.
  setErrorCallback(printMessage, nullptr);
  // openEngineDoc has already printed the reason, and its status goes straight into *code; on
  // success this leaves 0 there.
  if ((*code = openEngineDoc(*lib, a)) != 0) return nullptr;
  // A document can open and still not be editable, so both the writable state and the presence of
  // a writer are required before the object is handed out.
  if (!lib->IsDocWritable() || !lib->GetWriter()) {
    std::fprintf(stderr, "zzpdf: %s: cannot be %s\n", a.file, purpose);
    *code = 1;
    return nullptr;
  }
  return lib;
}

int savedObjNum(DiDAZZezevo_lib &lib, int num) {
  XDiDAZIncrementalWriter *w = lib.GetWriter();
  // Objects the edit made are known by the writer's private number (old
  // generation -1) until a save gives them theirs.
  const XPDObj *rec = w && num > 0 ? w->FindPDObj(num, -1, nullptr, 0) : nullptr;
  // A record whose new number is not yet positive has no number from a save, so num is returned,
  // as it is when no record is found.
  return rec && rec->GetNumNew() > 0 ? rec->GetNumNew() : num;
}

const char *orDash(const char *s) { return s && *s ? s : "-"; }

Editing::~Editing() {
  // Members are destroyed only after this body, so the exporter is closed and unbound while its
  // writer still exists, and the writer lets go of the document before either is deleted. The body
  // also runs when ok is false, with a writer that may never have been attached.
  exporter.Close();
  exporter.Init(nullptr, 0, 1);
  // The document stays ours: the writer only borrowed it.
  writer->DetachPDFDoc();
}

} // namespace zzpdf
