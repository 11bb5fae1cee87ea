/*
 * Builds an FDF document in memory and writes it out. A document, at first the built-in template,
 * is turned by Setup into one record per object number; fields, annotations and the file name are
 * then edited into the catalog's /FDF dictionary. Write completes the identifiers, renumbers the
 * records and sends header, body and trailer to the current buffer. The writer owns document,
 * records and buffer until they are detached, and catalog merely points at one of the records.
 */
#include "diDAZWriter/XZoFDFWriter.h"

#include <cctype>
#include <cstring>

#include "crypto/CryptKey.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// The document every writer starts from.
const char fdfTemplate[] = "%FDF-1.4\n%\342\343\317\323\r\n"
                           "1 0 obj\n<</FDF<<>>/Type/Catalog>>\nendobj\n"
                           "trailer\n<</Root 1 0 R>>\n%%EOF\n";

// A writer holds one record per object number: an FDF document numbering
// its objects beyond this is refused rather than given millions of them.
constexpr int maxFDFObjects = 100000;
// Names nest a level per dot; a name cut into more parts is refused.
constexpr int maxNameParts = 1000;

// Hexadecimal digits only, upper-cased; empty when text holds anything
// else (or nothing).
std::string hexIdentifier(const char *text) {
  std::string out;
  for (const char *p = text; p && *p; ++p) {
    if (!std::isxdigit((unsigned char)*p)) return "";
    out += (char)std::toupper((unsigned char)*p);
  }
  return out;
}

// Compares the converted wide text rather than the stored bytes of the PDF string.
bool sameText(Object &t, const std::wstring &name) {
  if (!t.isString()) return false;
  std::unique_ptr<wchar_t[]> w(PDFStrToWStr(static_cast<const GString *>(t.getString())));
  return name == w.get();
}

Object *textString(const std::wstring &text, Object *out) { return out->initString(WStrToPDFStr(text.c_str())); }

} // namespace

//------------------------------------------------------------------------
// The catalog
//------------------------------------------------------------------------

void XPDObjFDFCatalog::Write(XBuffer *buf) {
  Object *cat = GetObj();
  // Without a dictionary to filter, the general serialiser does the work, and it also accepts a
  // NULL buffer.
  if (!buf || !cat || !cat->isDict()) {
    XPDObj::Write(buf);
    return;
  }
  buf->Printf("%d %d obj\n", GetNumNew(), GetGenNew());
  buf->PutStr("<<");
  Dict *d = cat->getDict();
  for (int i = 0; i < d->getLength() && !buf->GetError(); ++i) {
    const char *key = d->getKey(i);
    if (!key || std::strcmp(key, "FDF")) {
      WriteDictEntry2Buffer(buf, d, i);
      continue;
    }
    buf->PutStr("/FDF");
    Object fdf;
    // An /FDF that is a reference, or anything else but a direct dictionary, is written as it
    // stands, without a new /ID.
    if (!d->getValNF(i, &fdf)->isDict()) {
      WriteObject2Buffer(buf, fdf, true);
      continue;
    }
    buf->PutStr("<<");
    Dict *f = fdf.getDict();
    for (int k = 0; k < f->getLength() && !buf->GetError(); ++k) {
      const char *fk = f->getKey(k);
      // An /ID read from the source is dropped, as the writer's own identifiers are written after
      // the loop.
      if (fk && !std::strcmp(fk, "ID")) continue;
      WriteDictEntry2Buffer(buf, f, k);
    }
    if (!docID.empty() && !instanceID.empty()) buf->Printf("/ID[<%s><%s>]", docID.c_str(), instanceID.c_str());
    buf->PutStr(">>");
  }
  buf->PutStr(">>\nendobj\n");
}

//------------------------------------------------------------------------
// Life cycle
//------------------------------------------------------------------------

XZoFDFWriter::XZoFDFWriter(const char *tempDirA) : tempDir(tempDirA ? tempDirA : "") {
  // The 1 taken off is the literal's terminating zero, which is not part of the document.
  LoadDoc(reinterpret_cast<const unsigned char *>(fdfTemplate), (int)sizeof fdfTemplate - 1);
}

XZoFDFWriter::~XZoFDFWriter() { Unload(); }

// Catalog points into objects, so both are reset together. The identifiers go too: set them after
// a document is attached, not before.
void XZoFDFWriter::Unload() {
  objects.clear();
  catalog = nullptr;
  objectCount = 0;
  nextNumber = 1;
  delete buffer;
  buffer = nullptr;
  delete document;
  document = nullptr;
  docID.clear();
  instanceID.clear();
}

int XZoFDFWriter::LoadDoc(const unsigned char *data, int len) {
  Unload();
  if (!data || len < 0) return xwriterErrNoDoc;
  templateLength = len;
  Object none;
  none.initNull();
  // Unload has already dropped the document, so this gives the writer's own directory or the
  // process-wide one.
  GString dir(GetTempDir());
  auto *doc = new FDFDoc(new MemStream((char *)data, 0, (unsigned)len, &none, 0), &dir);
  return AttachFDFDoc(doc);
}

// Takes ownership of docA even on failure: a document that is not ok stays attached until the next
// Unload.
int XZoFDFWriter::AttachFDFDoc(FDFDoc *docA) {
  Unload();
  if (!docA) return xwriterErrNoDoc;
  document = docA;
  if (!document->isOk()) return document->getErrorCode() ? document->getErrorCode() : xwriterErrDocNotOk;
  return Setup();
}

// Passes ownership to the caller. The records stay, but Setup fails until another document is
// attached.
FDFDoc *XZoFDFWriter::DetachFDFDoc() {
  FDFDoc *d = document;
  document = nullptr;
  return d;
}

int XZoFDFWriter::Setup() {
  if (!document || !document->getXRef()) return xwriterErrNoDoc;
  XRef *xref = document->getXRef();
  version = document->getVersion();
  // The limit is the lower of the last number in use and the table's last index, so that getEntry
  // below stays within the table.
  const int last = std::min(xref->getLastXRefNum(), xref->getNumObjects() - 1);
  if (last > maxFDFObjects) {
    error(errSyntaxError, -1, "FDF document numbers its objects up to {0:d}: too many to write", last);
    return xwriterErrDocNotOk;
  }
  objects.clear();
  catalog = nullptr;
  // Every number from 1 gets a record, unused ones too, so that record i stands at index i - 1.
  // SetupNewNums relies on this to give each object its old number back.
  for (int i = 1; i <= last; ++i) {
    XPDObj *rec;
    // The root needs the record class that replaces /ID when written.
    if (i == xref->getRootNum()) {
      catalog = new XPDObjFDFCatalog();
      rec = catalog;
    } else {
      rec = new XPDObj();
    }
    // With no document in the record, its references are written as they are rather than
    // renumbered.
    rec->Setup(nullptr, (unsigned long)i, nullptr, nullptr, nullptr);
    XRefEntry *e = xref->getEntry(i);
    // Only an uncompressed entry supplies a generation; objects in object streams have generation
    // 0 by definition.
    rec->SetOldGen(e && e->type == xrefEntryUncompressed ? e->gen : 0);
    Object o;
    xref->fetch(i, rec->GetGen(), &o);
    // An object stream of the source is never written: its objects are.
    if (o.isStream("ObjStm")) o.initNull();
    rec->SetObj(&o);
    AddObj(rec);
  }
  objectCount = (int)objects.size();
  nextNumber = objectCount + 1;
  return 0;
}

// The directory given to the constructor comes first, then the document's, then the process-wide
// one.
const char *XZoFDFWriter::GetTempDir() {
  if (!tempDir.empty()) return tempDir.c_str();
  if (document && document->getXRef()) return document->getXRef()->getTempDir();
  return ::getTempDir();
}

//------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------

int XZoFDFWriter::AddObj(XPDObj *rec) {
  // Takes ownership of rec and returns the number of records held; NULL adds nothing.
  if (!rec) return (int)objects.size();
  rec->SetState(xpdStateNew);
  objects.emplace_back(rec);
  return (int)objects.size();
}

XPDObj *XZoFDFWriter::NewObject() {
  XPDObj *rec = new XPDObj();
  rec->Setup(nullptr, (unsigned long)nextNumber++, nullptr, nullptr, nullptr);
  // No reference read from a document carries generation -1, so FindPDObj does not mistake a new
  // record for a source object. New records are linked by pointer instead.
  rec->SetOldGen(-1);
  AddObj(rec);
  return rec;
}

// Searches by the old number and generation, not by those of the output.
XPDObj *XZoFDFWriter::FindPDObj(int num, int gen) const {
  for (const auto &rec : objects) {
    if (rec->GetNum() == num && rec->GetGen() == gen) return rec.get();
  }
  return nullptr;
}

XPDObj *XZoFDFWriter::GetPDObj(int i) const {
  return i >= 0 && (size_t)i < objects.size() ? objects[(size_t)i].get() : nullptr;
}

// Takes ownership of buf and deletes the buffer held before, unless it is the same one.
void XZoFDFWriter::SetBuffer(XBuffer *buf) {
  if (buf != buffer) delete buffer;
  buffer = buf;
}

XBuffer *XZoFDFWriter::DetachBuffer() {
  XBuffer *b = buffer;
  buffer = nullptr;
  return b;
}

//------------------------------------------------------------------------
// Content
//------------------------------------------------------------------------

Dict *XZoFDFWriter::GetFDFDict() {
  Object *cat = catalog ? catalog->GetObj() : nullptr;
  if (!cat || !cat->isDict()) return nullptr;
  Object fdf;
  // Looked up without fetching: a fetched dictionary would come from the document, and edits to it
  // would not reach the records that are written.
  if (cat->dictLookupNF("FDF", &fdf)->isDict()) return fdf.getDict();
  // One held in an object of its own is edited there.
  if (Dict *held = resolveNode(fdf)) return held;
  fdf.initDict(document ? document->getXRef() : nullptr);
  Object copy;
  // This relies on the copy sharing the dictionary: the catalog keeps it alive after fdf goes, and
  // edits through the returned pointer reach the catalog.
  fdf.copy(&copy);
  cat->dictSet("FDF", &copy);
  return fdf.getDict();
}

int XZoFDFWriter::SetDocID(const char *id) {
  // A refused or NULL identifier also clears an earlier one, and Write then makes a random one.
  // "ab12" is kept as "AB12"; "ab-12" is refused.
  docID = hexIdentifier(id);
  if (docID.empty() && id && *id) error(errSyntaxWarning, -1, "FDF document identifier is not hexadecimal: refused");
  return docID.empty() ? 0 : 1;
}

int XZoFDFWriter::SetInstanceID(const char *id) {
  instanceID = hexIdentifier(id);
  if (instanceID.empty() && id && *id)
    error(errSyntaxWarning, -1, "FDF instance identifier is not hexadecimal: refused");
  return instanceID.empty() ? 0 : 1;
}

void XZoFDFWriter::SetPDFFileName(const wchar_t *name) {
  Dict *fdf = GetFDFDict();
  if (!fdf || !name) return;
  Object v;
  fdf->set("F", textString(name, &v));
}

// An element links to a record in two ways: by pointer, as AddAnnot adds it, or by a reference
// from the source. The value returned still belongs to the record, so changing it changes the
// output.
Object *XZoFDFWriter::heldValue(Object &elem) {
  XPDObj *rec = nullptr;
  if (elem.isPtr()) {
    rec = static_cast<XPDObj *>(elem.getPtr());
  } else if (elem.isRef()) {
    rec = FindPDObj(elem.getRefNum(), elem.getRefGen());
  }
  return rec ? rec->GetObj() : nullptr;
}

Dict *XZoFDFWriter::resolveNode(Object &elem) {
  if (elem.isDict()) return elem.getDict();
  Object *held = heldValue(elem);
  return held && held->isDict() ? held->getDict() : nullptr;
}

// Returns the array to edit, direct or held in a record. A missing key, or a value that leads to
// no array, is replaced by a new empty array, shared with the dictionary as in GetFDFDict.
Array *XZoFDFWriter::arrayIn(Dict *d, const char *key) {
  Object a;
  if (d->lookupNF(key, &a)->isArray()) return a.getArray();
  if (Object *held = heldValue(a); held && held->isArray()) return held->getArray();
  a.initArray(document ? document->getXRef() : nullptr);
  Object copy;
  a.copy(&copy);
  d->set(key, &copy);
  return a.getArray();
}

// Walks the name one part at a time, reusing nodes whose /T matches and adding those that are
// missing. For "a.b.c" it finds or makes a in fields, b in the /Kids of a and c in the /Kids of b,
// and returns c.
Dict *XZoFDFWriter::ConstructFieldTree(XRef *xref, const wchar_t *name, Array *fields) {
  if (!name || !fields) return nullptr;
  std::wstring rest(name);
  Dict *node = nullptr;
  for (int part = 0; part < maxNameParts; ++part) {
    const size_t dot = rest.find(L'.');
    // Without a dot, find gives npos and substr takes all that is left, so the last part needs no
    // case of its own.
    const std::wstring head = rest.substr(0, dot);
    const bool more = dot != std::wstring::npos;
    rest = more ? rest.substr(dot + 1) : L"";
    node = nullptr;
    for (int i = 0; i < fields->getLength() && !node; ++i) {
      Object e, t;
      Dict *d = resolveNode(*fields->getNF(i, &e));
      if (d && sameText(*d->lookup("T", &t), head)) node = d;
    }
    if (!node) {
      Object d, v;
      d.initDict(xref);
      d.dictSet("T", textString(head, &v));
      // The pointer is taken before add hands the dictionary to the array, which keeps it alive
      // from then on.
      node = d.getDict();
      fields->add(&d);
    }
    // Leaving before arrayIn keeps the last node from being given an empty /Kids.
    if (!more) return node;
    fields = arrayIn(node, "Kids");
  }
  // Reached when dots remain after 1000 parts; the nodes made on the way stay in the tree.
  error(errSyntaxError, -1, "FDF field name has too many parts");
  return nullptr;
}

int XZoFDFWriter::AddField(const wchar_t *name, const wchar_t *value) {
  Dict *fdf = GetFDFDict();
  if (!fdf || !name) return 0;
  Dict *field = ConstructFieldTree(document ? document->getXRef() : nullptr, name, arrayIn(fdf, "Fields"));
  if (!field) return 0;
  Object v;
  // Adding a name again replaces its value, and a NULL value is written as an empty string.
  field->set("V", textString(value ? value : L"", &v));
  return 1;
}

XPDObj *XZoFDFWriter::AddAnnot(Object *annot) {
  Dict *fdf = GetFDFDict();
  if (!fdf || !annot) {
    // The annotation is taken over in either case, so the caller must not free it after a failure.
    if (annot) annot->free();
    return nullptr;
  }
  Array *annots = arrayIn(fdf, "Annots");
  XPDObj *rec = NewObject();
  rec->SetObj(annot);
  Object ptr;
  // The array holds the record itself, not a reference, because its output number is settled only
  // when SetupNewNums runs.
  annots->add(ptr.initPtr(rec));
  return rec;
}

//------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------

int XZoFDFWriter::WriteToFile(const char *path) {
  // Deletes a buffer still held, since the callback below overwrites the pointer.
  SetBuffer(nullptr);
  return writeReplacing(path, [this](XBuffer *buf) {
    buffer = buf;
    const int r = Write();
    // The buffer is only lent for the callback; left in place, it would be deleted by SetBuffer or
    // Unload.
    buffer = nullptr;
    return r;
  });
}

int XZoFDFWriter::SetupNewNums() {
  int n = 0;
  // Numbers follow list order from 1, with generation 0. Records from Setup and NewObject thereby
  // keep the numbers they had, which leaves unrenumbered references valid.
  for (auto &rec : objects) rec->SetupNew((unsigned long)++n, 0);
  objectCount = n;
  return n;
}

int XZoFDFWriter::Write() {
  if (!buffer || !buffer->CheckBuffer()) return xwriterErrOpen;
  // FDF is never encrypted.
  buffer->SetDataEncrypter(nullptr, nullptr);
  buffer->SetDataEncrypterEx(nullptr, nullptr);
  if (catalog) {
    // Missing identifiers are filled from one random string of 32 characters, so two missing ones
    // come out equal. They are stored in the writer, and a second Write repeats them.
    if (docID.empty() || instanceID.empty()) {
      char r[33];
      RandString32(r);
      if (docID.empty()) docID = r;
      if (instanceID.empty()) instanceID = r;
    }
    // Must precede WriteBody, where the catalog record prints them.
    catalog->docID = docID;
    catalog->instanceID = instanceID;
  }
  int r = WriteHeader();
  if (!r) r = WriteBody();
  if (!r) r = WriteXRef();
  if (!r) r = WriteTrailer();
  // Flushes after a failed step too; an error that shows up only now is reported if no step failed
  // earlier.
  buffer->FFlush();
  if (!r && buffer->GetError()) r = (int)buffer->GetError();
  return r;
}

int XZoFDFWriter::WriteHeader() {
  buffer->PutChar('%');
  buffer->PrintfR("FDF-%.1f\n", version);
  buffer->PutChar('%');
  // Four bytes above 127 in a comment tell transfer programs that the file is binary, as PDF
  // recommends.
  const unsigned char binary[4] = {0xE2, 0xE3, 0xCF, 0xD3};
  buffer->PutData(binary, 4);
  buffer->PutStr("\r\n");
  return (int)buffer->GetError();
}

int XZoFDFWriter::WriteBody() {
  // All numbers must be set before the first record is written, because a record may refer to one
  // further down the list.
  SetupNewNums();
  for (auto &rec : objects) {
    rec->SetOffset(buffer->GetLength());
    rec->Write(buffer);
    if (buffer->GetError()) return (int)buffer->GetError();
  }
  return 0;
}

// FDF does not require a cross-reference table, so none is written and the trailer has no
// startxref.
int XZoFDFWriter::WriteXRef() { return 0; }

int XZoFDFWriter::WriteTrailer() {
  int num = 1, gen = 0;
  // The root's output number is used when there is a catalog record; otherwise the document's own
  // root, or 1 0 without a document.
  if (catalog) {
    num = catalog->GetNumNew();
    gen = catalog->GetGenNew();
  } else if (document && document->getXRef()) {
    num = document->getXRef()->getRootNum();
    gen = document->getXRef()->getRootGen();
  }
  buffer->Printf("trailer\n<</Root %d %d R>>\n%%%%EOF\n", num, gen);
  return (int)buffer->GetError();
}
