/*
 * Builds the update that joins several PDF files under one page tree and one parent form field.
 * Setup puts records of the classes here in place of the first file's catalog, page-tree root,
 * form and top-level fields, and each Merge adds copies of a further file's records under the same
 * two parents. The records point at each other, and their Write methods turn the pointers into
 * references only when the update is written, so kids and page totals added by later merges still
 * count.
 */
#include "diDAZWriter/XDiDAZFormMerger.h"

#include <cstring>
#include <initializer_list>

#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XBuffer.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

using exporter_detail::canonicalName;
using exporter_detail::shallowCopyDict;
using exporter_detail::titleOf;

namespace {

void writeHeader(XBuffer *buf, const XPDObj *rec) { buf->Printf("%d %d obj\n", rec->GetNumNew(), rec->GetGenNew()); }

void writeRef(XBuffer *buf, const XPDObj *rec) { buf->Printf("%d %d R", rec->GetNumNew(), rec->GetGenNew()); }

void writeRefs(XBuffer *buf, const std::vector<XPDObj *> &recs) {
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i) buf->PutChar(' ');
    writeRef(buf, recs[i]);
  }
}

// The entries of dict but the skipped keys, as the serialiser writes them
// (references renumbered through rec's document).
void writeEntriesBut(XPDObj *rec, XBuffer *buf, Object &dict, std::initializer_list<const char *> skipped) {
  if (!dict.isDict()) return;
  Dict *d = dict.getDict();
  for (int i = 0; i < d->getLength() && !buf->GetError(); ++i) {
    const char *key = d->getKey(i);
    bool skip = false;
    for (const char *s : skipped) skip = skip || (key && !std::strcmp(key, s));
    if (!skip) rec->WriteDictEntry2Buffer(buf, d, i);
  }
}

// The record's own value when it has one, else what it holds or its
// source object.
Object *valueOf(XPDObj *rec, Object &ownValue, Object *out) {
  if (ownValue.isDict()) return ownValue.copy(out);
  return rec->GetPDFObject(out);
}

void writeTail(XBuffer *buf) { buf->PutStr(">>\nendobj\n"); }

} // namespace

//------------------------------------------------------------------------
// The merger's objects
//------------------------------------------------------------------------

void XPDObjFormMergerCatalog::Write(XBuffer *buf) {
  if (!buf) return;
  Object cat;
  if (!GetPDFObject(&cat)->isDict()) {
    XPDObj::Write(buf);
    return;
  }
  writeHeader(buf, this);
  buf->PutStr("<<");
  Dict *d = cat.getDict();
  for (int i = 0; i < d->getLength() && !buf->GetError(); ++i) {
    const char *key = d->getKey(i);
    // An old /Pages or /AcroForm is left out only when its replacement is set; otherwise the
    // catalog would lose the entry or name it twice.
    if (!key || (pageTree && !std::strcmp(key, "Pages")) || (acroForm && !std::strcmp(key, "AcroForm")) ||
        !std::strcmp(key, "AddData")) {
      continue;
    }
    WriteDictEntry2Buffer(buf, d, i);
  }
  if (pageTree) {
    buf->PutStr("/Pages ");
    writeRef(buf, pageTree);
  }
  if (acroForm) {
    buf->PutStr("/AcroForm ");
    writeRef(buf, acroForm);
  }
  writeTail(buf);
}

void XPDObjFormMergerPageTree::Write(XBuffer *buf) {
  if (!buf) return;
  writeHeader(buf, this);
  // /Count covers the pages below all kids. Setup and Merge raise total with each kid, so files of
  // 3 and 5 pages give 8.
  buf->Printf("<</Type/Pages/Count %d/Kids[", total);
  writeRefs(buf, kids);
  buf->PutChar(']');
  writeTail(buf);
}

void XPDObjOldFormMergerPageTree::Write(XBuffer *buf) {
  if (!buf) return;
  Object node;
  valueOf(this, ownValue, &node);
  writeHeader(buf, this);
  buf->PutStr("<<");
  writeEntriesBut(this, buf, node, {"Parent"});
  buf->PutStr("/Parent ");
  writeRef(buf, parent);
  writeTail(buf);
}

void XPDObjAcroFormRoot::Write(XBuffer *buf) {
  if (!buf) return;
  writeHeader(buf, this);
  buf->PutStr("<</T");
  // A string of the caller's bytes, escaped as PDF syntax needs.
  Object t;
  t.initString(name ? new GString(const_cast<GString *>(name)) : new GString());
  WriteString2Buffer(buf, t);
  buf->PutStr("/Kids[");
  writeRefs(buf, kids);
  buf->PutChar(']');
  writeTail(buf);
}

void XPDObjAcroForm::Write(XBuffer *buf) {
  if (!buf) return;
  Object form;
  valueOf(this, ownValue, &form);
  writeHeader(buf, this);
  buf->PutStr("<<");
  writeEntriesBut(this, buf, form, {"Fields"});
  // The kids are looked at only now, so fields of a later file count even when the first had none.
  // Merge takes nothing but /Fields from a later file's form.
  if (fieldRoot && !fieldRoot->kids.empty()) {
    buf->PutStr("/Fields[");
    writeRef(buf, fieldRoot);
    buf->PutChar(']');
  } else {
    buf->PutStr("/Fields[]");
  }
  writeTail(buf);
}

void XPDObjOldAcroFormRoot::Write(XBuffer *buf) {
  if (!buf) return;
  Object field;
  valueOf(this, ownValue, &field);
  writeHeader(buf, this);
  buf->PutStr("<<");
  writeEntriesBut(this, buf, field, {"Parent"});
  buf->PutStr("/Parent ");
  writeRef(buf, parent);
  writeTail(buf);
}

//------------------------------------------------------------------------
// The merger
//------------------------------------------------------------------------

XDiDAZFormMerger::XDiDAZFormMerger(const char *rootNameA)
    : XDiDAZIncrementalWriter(0), rootName(new GString(rootNameA ? rootNameA : "Root")) {}

XDiDAZFormMerger::~XDiDAZFormMerger() {
  // The records read the merged documents: they go first.
  Unload();
  mergedWriters.clear();
}

bool XDiDAZFormMerger::takeOver(XPDObj *rec, int num, int gen) {
  XRef *xref = doc->getXRef();
  XRefEntry *e = num > 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
  // A compressed object has generation 0 by the PDF rules, while its entry's gen is an index
  // within the object stream, so 0 is compared instead.
  if (!e || e->type == xrefEntryFree || gen != (e->type == xrefEntryCompressed ? 0 : e->gen)) return false;
  // One record per object: a number listed twice is taken once.
  if (FindPDObj(num, gen, doc, 1)) return false;
  AddObj(rec);
  rec->Setup(nullptr, (unsigned long)num, doc, nullptr, nullptr);
  // A failed read takes the record off the list again, so that the caller may delete it or hand
  // the same one to addNew.
  if (rec->Read(true) != 0) {
    RemoveObj(rec, 0);
    return false;
  }
  rec->MarkAsTouched();
  return true;
}

XPDObj *XDiDAZFormMerger::addNew(XPDObj *rec) {
  rec->Setup(nullptr, (unsigned long)GetNextObjNum(), nullptr, nullptr, nullptr);
  rec->SetOldGen(-1);
  return AddObj(rec);
}

// Compares canonical names and enters the accepted one in fieldNames, so the call itself reserves
// the name. When a name is taken, the numbers 1, 2 and so on are tried until one is free. A field
// without a title also gives NULL.
GString *XDiDAZFormMerger::uniqueName(Object &field) {
  std::unique_ptr<GString> title(titleOf(field));
  if (!title) return nullptr;
  // The length is passed on because a title may hold zero bytes, as UTF-16 text does.
  auto key = [](GString *s) { return std::string(s->getCString(), (size_t)s->getLength()); };
  std::unique_ptr<GString> canon(canonicalName(title.get()));
  if (fieldNames.insert(key(canon.get())).second) return nullptr;
  // Each try takes a name no kid has, so this ends within one more try
  // than there are names.
  for (int k = 1;; ++k) {
    std::unique_ptr<GString> unique(canonicalName(title.get(), k));
    if (fieldNames.insert(key(unique.get())).second) return unique.release();
  }
}

int XDiDAZFormMerger::Setup() {
  // Cleared first: if a step below fails before the new records are made, Merge finds NULL here
  // and refuses.
  pageTree = nullptr;
  fieldRoot = nullptr;
  fieldNames.clear();
  if (int r = XDiDAZIncrementalWriter::Setup()) return r;
  XRef *xref = doc->getXRef();
  Object catalog;
  if (!xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog)->isDict()) return xwriterErrDocNotOk;
  auto *cat = new XPDObjFormMergerCatalog();
  if (!takeOver(cat, xref->getRootNum(), xref->getRootGen())) {
    delete cat;
    return xwriterErrDocNotOk;
  }
  pageTree = static_cast<XPDObjFormMergerPageTree *>(addNew(new XPDObjFormMergerPageTree()));
  cat->pageTree = pageTree;

  Object pagesNF;
  catalog.dictLookupNF("Pages", &pagesNF);
  auto *oldRoot = new XPDObjOldFormMergerPageTree(pageTree);
  // A direct, unreadable or already recorded /Pages cannot be taken over; its value then goes into
  // a new object, since a kid must be a reference.
  if (!pagesNF.isRef() || !takeOver(oldRoot, pagesNF.getRefNum(), pagesNF.getRefGen())) {
    pagesNF.fetch(xref, &oldRoot->ownValue);
    addNew(oldRoot);
  }

  fieldRoot = static_cast<XPDObjAcroFormRoot *>(addNew(new XPDObjAcroFormRoot()));
  fieldRoot->name = rootName.get();
  Object formNF, form, fields;
  catalog.dictLookupNF("AcroForm", &formNF);
  auto *acroForm = new XPDObjAcroForm(fieldRoot);
  if (!formNF.isRef() || !takeOver(acroForm, formNF.getRefNum(), formNF.getRefGen())) {
    if (formNF.fetch(xref, &form)->isDict()) form.copy(&acroForm->ownValue);
    addNew(acroForm);
  }
  cat->acroForm = acroForm;
  if (formNF.fetch(xref, &form)->isDict() && form.dictLookup("Fields", &fields)->isArray()) {
    for (int i = 0; i < fields.arrayGetLength(); ++i) {
      Object e, field;
      if (!fields.arrayGetNF(i, &e)->isRef()) continue;
      auto *rec = new XPDObjOldAcroFormRoot(fieldRoot);
      // A field listed twice fails here the second time, so it becomes one kid.
      if (!takeOver(rec, e.getRefNum(), e.getRefGen())) {
        delete rec;
        continue;
      }
      // The first file's names stay as they are; later files' give way.
      delete uniqueName(*rec->GetPDFObject(&field));
      fieldRoot->kids.push_back(rec);
    }
  }
  pageTree->kids.push_back(oldRoot);
  pageTree->total += doc->getCatalog()->getNumPages();
  return 0;
}

int XDiDAZFormMerger::Merge(const char *path) {
  if (!doc || !pageTree || !fieldRoot) return xwriterErrNoDoc;
  // The further file gets a writer of its own. The error returns below come before the first
  // AddObj, so a failure leaves the merger's records as they were.
  auto w = std::make_unique<XDiDAZWriter>();
  w->SetTempDir(GetTempDir());
  if (int r = w->LoadDoc(path, nullptr, nullptr)) return r;
  PDFDoc *other = w->GetDoc();
  XRef *ox = other->getXRef();
  // The visit counts decide below what is copied, so they must come from this call's walks alone.
  w->ClearVisitFlag();
  Object catalog, pagesNF;
  if (!ox->fetch(ox->getRootNum(), ox->getRootGen(), &catalog)->isDict()) return xwriterErrDocNotOk;
  // Records of the other file that now have a merger record of their own.
  std::unordered_set<const XPDObj *> taken;

  auto *oldRoot = new XPDObjOldFormMergerPageTree(pageTree);
  catalog.dictLookupNF("Pages", &pagesNF);
  XPDObj *src = pagesNF.isRef() ? w->FindPDObj(pagesNF.getRefNum(), pagesNF.getRefGen(), other, 0) : nullptr;
  if (src) {
    src->CopyTo(oldRoot);
    taken.insert(src);
    AddObj(oldRoot);
  } else {
    pagesNF.fetch(ox, &oldRoot->ownValue);
    oldRoot->SetRefDoc(other);
    addNew(oldRoot);
  }

  Object form, fields;
  std::vector<Object> fieldRefs;
  if (catalog.dictLookup("AcroForm", &form)->isDict() && form.dictLookup("Fields", &fields)->isArray()) {
    for (int i = 0; i < fields.arrayGetLength(); ++i) {
      Object e, field;
      if (!fields.arrayGetNF(i, &e)->isRef()) continue;
      XPDObj *f = w->FindPDObj(e.getRefNum(), e.getRefGen(), other, 0);
      // The insert also fails for a field listed twice, or for one that is the page-tree root
      // taken above.
      if (!f || !taken.insert(f).second) continue;
      auto *rec = new XPDObjOldAcroFormRoot(fieldRoot);
      f->CopyTo(rec);
      if (GString *renamed = uniqueName(*f->GetPDFObject(&field))) {
        Object t;
        // Only the top dictionary is copied, and /T is replaced in that copy; the source field
        // stays unchanged, and Write prefers ownValue to it.
        shallowCopyDict(field, ox, &rec->ownValue);
        rec->ownValue.dictSet("T", t.initString(renamed));
      }
      AddObj(rec);
      fieldRoot->kids.push_back(rec);
      fieldRefs.push_back(std::move(e));
    }
  }

  // What the pages reach, and what the fields reach (their widgets on no
  // page among it), is copied.
  VisitObjects(ox, pagesNF, nullptr, nullptr, 0);
  // The walks start at /Pages and at the fields, not at the catalog, so what only the catalog
  // reaches, say an outline, is not copied.
  for (Object &e : fieldRefs) VisitObjects(ox, e, nullptr, nullptr, 0);
  const int n = w->GetNumPDObj();
  for (int i = 0; i < n; ++i) {
    XPDObj *rec = w->GetPDObj(i);
    // Copies the reached records that still stand for source objects. Those in taken have a merger
    // record already, and a second copy would put the same object into the update twice.
    if (rec->GetState() == xpdStateSource && !taken.count(rec) && rec->GetVisitCount()) AddObj(rec->Dup());
  }
  // Kids are added in the order of the Merge calls, which sets the page order of the output.
  pageTree->kids.push_back(oldRoot);
  pageTree->total += other->getCatalog()->getNumPages();
  mergedWriters.push_back(std::move(w));
  return 0;
}
