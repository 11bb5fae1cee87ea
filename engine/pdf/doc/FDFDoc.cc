/*
 * Reads a forms data file into memory: the name and identifiers of the PDF it belongs to, a flat
 * list of form fields and a list of annotations. Both constructors end in setup, which checks the
 * header, builds the cross-reference table and then reads the root dictionary. The header comes
 * first because finding it may move the start of the stream. Field trees are flattened while they
 * are read, whereas annotations keep a pointer to the table for later fetches and so depend on the
 * document staying alive.
 */
#include "pdf/doc/FDFDoc.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "pdf/config/GlobalParams.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/UnicodeMap.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/gfile.h"

namespace {

const char *const supportedVersionText = "1.7";
// Slightly above 1.7, so version 1.7 passes without a warning and 1.8 does not.
constexpr double supportedVersion = 1.7001;
constexpr int headerSearchSize = 1024;
// Field trees nest a few levels; a /Kids cycle or a deeper tree ends here.
constexpr int maxFieldDepth = 100;

// Number and generation occupy separate halves of the key, so references that differ in either
// never collide in the seen set.
long long refKey(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }

// Gives two lower-case digits per byte in a new string that the caller owns: the bytes 0A FF
// become "0aff". The unsigned cast keeps bytes from 0x80 up from being formatted as negative
// numbers.
GString *hexText(GString *s) {
  GString *h = new GString();
  for (int i = 0; i < s->getLength(); ++i) h->appendf("{0:02x}", static_cast<unsigned char>(s->getChar(i)));
  return h;
}

// Appends a PDF text string as UTF-16 big-endian through the resident
// "UCS-2" map (two bytes per character without global parameters).
void appendUCS2(GString *out, GString *text) {
  RefPtr<UnicodeMap> map;
  if (globalParams) {
    GString enc("UCS-2");
    map = adoptRef(globalParams->getResidentUnicodeMap(&enc));
  }
  wchar_t *w = PDFStrToWStr(static_cast<const GString *>(text));
  for (const wchar_t *p = w; *p; ++p) {
    unsigned int u = static_cast<unsigned int>(*p);
    char buf[8];
    // Without a map, a character up to 0xffff is written high byte first, 0x20AC as 20 AC, and a
    // larger one adds nothing.
    int n = map ? map->mapUnicode(u, buf, sizeof(buf)) : (u <= 0xffff ? 2 : 0);
    if (!map && n) {
      buf[0] = static_cast<char>(u >> 8);
      buf[1] = static_cast<char>(u);
    }
    out->append(buf, n);
  }
  delete[] w;
}

// Walks a field tree depth first and emits only fields without /Kids. One instance serves all
// top-level fields, so a kid reference already met under one of them is skipped under the next.
struct FieldScan {
  XRef *xref;
  std::vector<std::unique_ptr<FDFField>> *out;
  std::unordered_set<long long> seen;

  void scan(Object *field, GString *name, int depth) {
    Object t, kids;
    // A copy of the parent's name, so that siblings do not see each other's additions.
    GString full(name);
    // The call without a buffer only measures the text; a field with an empty /T adds no part and
    // no separator.
    if (field->dictLookup("T", &t)->isString() && PDFStrToWStr(t.getString(), nullptr, 0) > 0) {
      // The first part is preceded by the byte order mark and each later one by a big-endian dot.
      // Field "a" with kid "b" yields FE FF 00 61 00 2E 00 62. The explicit lengths matter, as the
      // separator begins with a zero byte.
      if (full.getLength() == 0) {
        full.append("\xfe\xff", 2);
      } else {
        full.append("\0.", 2);
      }
      appendUCS2(&full, t.getString());
    }
    if (field->dictLookup("Kids", &kids)->isArray()) {
      if (depth >= maxFieldDepth) {
        error(errSyntaxError, -1, "FDF field tree too deep");
        return;
      }
      for (int i = 0; i < kids.arrayGetLength(); ++i) {
        Object kidNF, kid;
        kids.arrayGetNF(i, &kidNF);
        if (isRefLike(kidNF) && !seen.insert(refKey(refOf(kidNF))).second) {
          error(errSyntaxError, -1, "Loop in FDF field tree");
          continue;
        }
        if (kids.arrayGet(i, &kid)->isDict()) scan(&kid, &full, depth + 1);
      }
      // A field with /Kids is not listed itself, and its /V is not passed down to the kids.
      return;
    }
    Object v;
    // A missing value, or one that is not a string, is stored as an empty string.
    GString *value = field->dictLookup("V", &v)->isString() ? v.getString()->copy() : new GString();
    out->push_back(std::make_unique<FDFField>(full.copy(), value));
  }
};

} // namespace

//------------------------------------------------------------------------
// Fields and annotations
//------------------------------------------------------------------------

FDFFields::FDFFields(Object *fieldsObj, XRef *xref) {
  FieldScan scan{xref, &fields, {}};
  for (int i = 0; i < fieldsObj->arrayGetLength(); ++i) {
    Object fNF, f;
    fieldsObj->arrayGetNF(i, &fNF);
    // Recorded so that a kid pointing back to its top-level field is reported as a loop.
    if (isRefLike(fNF)) scan.seen.insert(refKey(refOf(fNF)));
    if (!fieldsObj->arrayGet(i, &f)->isDict()) continue;
    GString empty;
    scan.scan(&f, &empty, 0);
  }
}

// The comparison is on the stored form, so fullName must also be big-endian UTF-16 with the byte
// order mark and two-byte dots.
int FDFFields::findField(GString *fullName) {
  for (int i = 0; i < getNumFields(); ++i) {
    if (!fields[static_cast<size_t>(i)]->getFullName()->cmp(fullName)) return i;
  }
  return -1;
}

// An annotation is valid only with a /Subtype name and a /Rect of four elements; the other entries
// are optional.
FDFAnnot::FDFAnnot(Dict *dict, Ref refA, XRef *xrefA)
    : ref(refA), xref(xrefA), xMin(0), yMin(0), xMax(0), yMax(0), page(0), flags(0), ok(0) {
  Object st, rect, nm, irt;
  if (dict->lookup("Subtype", &st)->isName()) {
    subtype.reset(new GString(st.getName()));
    ok = 1;
  }
  if (dict->lookup("Rect", &rect)->isArray() && rect.arrayGetLength() == 4) {
    double *v[4] = {&xMin, &yMin, &xMax, &yMax};
    for (int i = 0; i < 4; ++i) {
      Object e;
      // An element that is no number leaves its coordinate at 0.
      if (rect.arrayGet(i, &e)->isNum()) *v[i] = e.getNum();
    }
    // Any two opposite corners may be stored, so they are put in order: [200 50 100 80] gives x
    // from 100 to 200 and y from 50 to 80.
    if (xMin > xMax) std::swap(xMin, xMax);
    if (yMin > yMax) std::swap(yMin, yMax);
  } else {
    error(errSyntaxError, -1, "Bad bounding box for annotation");
    ok = 0;
  }
  flags = dict->lookupInt("F", flags);
  // Turns the zero-based index into a page number, so /Page 0 becomes 1 and 0 is left to mean no
  // /Page entry. The largest int is kept as it is, because adding 1 would overflow.
  if (auto p = dict->lookupInt("Page")) page = *p < 0x7fffffff ? *p + 1 : *p;
  if (dict->lookup("NM", &nm)->isString()) name.reset(nm.getString()->copy());
  if (dict->lookup("IRT", &irt)->isString()) replyTo.reset(irt.getString()->copy());
}

Object *FDFAnnot::getObject(Object *out) {
  // An annotation stored directly in the array has number -1 and no object to fetch.
  if (ref.num < 0) return out->initNull();
  return xref->fetch(ref.num, ref.gen, out);
}

int FDFAnnot::match(const char *nm) { return name && nm && !name->cmp(nm); }

FDFAnnots::FDFAnnots(Object *annotsObj, XRef *xrefA) : xref(xrefA) {
  for (int i = 0; i < annotsObj->arrayGetLength(); ++i) {
    Object aNF, a;
    annotsObj->arrayGetNF(i, &aNF);
    Ref r = isRefLike(aNF) ? refOf(aNF) : Ref{-1, -1};
    if (!annotsObj->arrayGet(i, &a)->isDict()) continue;
    auto annot = std::make_unique<FDFAnnot>(a.getDict(), r, xref);
    // Invalid annotations are dropped, so positions in this list can differ from those in the
    // file's array.
    if (annot->isOk()) annots.push_back(std::move(annot));
  }
}

FDFAnnot *FDFAnnots::findAnnot(const char *name) {
  for (auto &a : annots) {
    if (a->match(name)) return a.get();
  }
  return nullptr;
}

FDFAnnot *FDFAnnots::findAnnot(Ref *r) {
  for (auto &a : annots) {
    // A negative generation in r matches any generation.
    if (a->getRef().num == r->num && (r->gen < 0 || a->getRef().gen == r->gen)) return a.get();
  }
  return nullptr;
}

//------------------------------------------------------------------------
// FDFDoc
//------------------------------------------------------------------------

FDFDoc::FDFDoc(GString *fileNameA, GString *tempDir)
    : fileName(fileNameA), file(nullptr), str(nullptr), version(0), xref(nullptr), ok(0), errCode(0),
      pdfFileName(nullptr), permanentID(nullptr), changingID(nullptr), fields(nullptr), annots(nullptr),
      mutex(nullptr) {
  file = fileName ? openFile(fileName->getCString(), "rb") : nullptr;
  if (!file) {
    error(errIO, -1, "Couldn't open file '{0:t}'", fileName);
    errCode = 1;
    // The document stays not ok, and the null members let the destructor run as usual.
    return;
  }
  Object none;
  // The stream gets its own copy of the name, since this object deletes fileName itself.
  str = new FileStream(file, fileName->copy(), 0, 0, 0, &none);
  setup(tempDir);
}

FDFDoc::FDFDoc(BaseStream *strA, GString *tempDir)
    : fileName(nullptr), file(nullptr), str(strA), version(0), xref(nullptr), ok(0), errCode(0), pdfFileName(nullptr),
      permanentID(nullptr), changingID(nullptr), fields(nullptr), annots(nullptr), mutex(nullptr) {
  if (str->getFileName()) fileName = str->getFileName()->copy();
  setup(tempDir);
}

// The order follows the dependencies: annotations point to the table, and the table was built on
// the stream.
FDFDoc::~FDFDoc() {
  delete fields;
  delete annots;
  delete xref;
  // The stream owns the file handle.
  delete str;
  delete fileName;
  delete pdfFileName;
  delete permanentID;
  delete changingID;
}

// Does nothing while no mutex is set, which is the state after construction.
void FDFDoc::Lock() {
  if (mutex) mutex->lock();
}

void FDFDoc::Unlock() {
  if (mutex) mutex->unlock();
}

void FDFDoc::setup(GString *tempDir) {
  str->reset();
  checkHeader();
  xref = new XRef(str, 1, tempDir ? tempDir->getCString() : nullptr, 0);
  if (!xref->isOk()) {
    error(errSyntaxError, -1, "Couldn't read xref table");
    // The code must be copied before the table is deleted. Fields and annotations stay null in
    // this case.
    errCode = xref->getErrorCode();
    delete xref;
    xref = nullptr;
    ok = 0;
    return;
  }
  // Set before the root is read, so a file with a readable table but no /FDF dictionary still
  // counts as ok.
  ok = 1;
  readRoot();
}

void FDFDoc::checkHeader() {
  char buf[headerSearchSize + 1];
  version = 0;
  for (int i = 0; i < headerSearchSize; ++i) {
    int c = str->getChar();
    // A short file is padded with 0xff, which cannot match the header text.
    buf[i] = c == EOF ? static_cast<char>(0xff) : static_cast<char>(c);
  }
  buf[headerSearchSize] = '\0';
  int i;
  for (i = 0; i < headerSearchSize - 5; ++i) {
    if (!strncmp(&buf[i], "%FDF-", 5)) break;
  }
  if (i >= headerSearchSize - 5) {
    error(errSyntaxWarning, -1, "May not be a FDF file (continuing anyway)");
    return;
  }
  // Bytes before the header are cut off, so positions in the stream count from "%FDF-" from here
  // on.
  str->moveStart(i);
  char *context = nullptr;
  char *p = strtok_r(&buf[i + 5], " \t\n\r", &context);
  if (!p) {
    error(errSyntaxWarning, -1, "May not be a FDF file (continuing anyway)");
    return;
  }
  version = atof(p);
  // The digit test is needed because atof gives 0 for text such as "x", which would pass the
  // version limit.
  if (!(p[0] >= '0' && p[0] <= '9') || version > supportedVersion) {
    error(errSyntaxWarning, -1, "FDF version {0:s} -- this reader supports version {1:s} (continuing anyway)", p,
          supportedVersionText);
  }
}

void FDFDoc::readRoot() {
  Object root, fdf;
  if (!xref->getTrailerDict()->isDict() || !xref->getTrailerDict()->dictLookup("Root", &root)->isDict() ||
      !root.dictLookup("FDF", &fdf)->isDict()) {
    return;
  }
  Object uf, f, id, fieldsObj, annotsObj;
  // /UF is preferred over /F for the name of the PDF file.
  if (fdf.dictLookup("UF", &uf)->isString()) {
    pdfFileName = uf.getString()->copy();
  } else if (fdf.dictLookup("F", &f)->isString()) {
    pdfFileName = f.getString()->copy();
  }
  if (fdf.dictLookup("ID", &id)->isArray() && id.arrayGetLength() == 2) {
    Object id0, id1;
    // Each half is taken on its own; one that is no string stays null.
    if (id.arrayGet(0, &id0)->isString()) permanentID = hexText(id0.getString());
    if (id.arrayGet(1, &id1)->isString()) changingID = hexText(id1.getString());
  }
  // Stays null without a /Fields array, while an empty array gives an object with no fields.
  if (fdf.dictLookup("Fields", &fieldsObj)->isArray()) fields = new FDFFields(&fieldsObj, xref);
  if (fdf.dictLookup("Annots", &annotsObj)->isArray()) annots = new FDFAnnots(&annotsObj, xref);
}
