// Copying object graphs into the exporter's document. What was copied is
// kept in the copy marks of the source's cross-reference entries (and of
// the writer's own records), so the copier needs no table of its own and a
// cycle finds the copy it is making.
#include <cstring>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GHash.h"
#include "util/gmem.h"

using namespace exporter_detail;

namespace {

bool inSet(GHash *set, const char *key) { return set && key && set->lookupInt(key); }

// A mark goes into an entry in use when forced or when none is there yet.
void markEntry(XRef *xref, int num, int numNew, int genNew, int force) {
  // Numbers outside the table give no entry, and free entries stay unmarked: copyReference turns
  // both into null whatever a mark would say.
  XRefEntry *e = num >= 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
  if (!e || e->type == xrefEntryFree) return;
  if (!force && e->numNew >= 1) return;
  e->genNew = genNew;
  e->numNew = numNew;
}

} // namespace

//------------------------------------------------------------------------
// Marks
//------------------------------------------------------------------------

void PDFExporter::MarkAsVisited(XRef *xref, int num, int gen, int numNew, int genNew, int force) {
  if (!xref) return;
  Object current;
  xref->getRefObj(num, gen, &current);
  MarkAsVisited(xref, &current, numNew, genNew, force);
}

void PDFExporter::MarkAsVisited(XRef *xref, Object *o, int numNew, int genNew, int force) {
  if (!xref || !o) return;
  if (o->isRef()) {
    markEntry(xref, o->getRefNum(), numNew, genNew, force);
    return;
  }
  if (!o->isPtr() || !o->getPtr()) return;
  auto *rec = static_cast<XPDObj *>(o->getPtr());
  // A touched record stands for an object that has an entry, and copyReference reads the entry's
  // mark for it; so the mark goes there as well as on the record.
  if (rec->GetNum() >= 0 && rec->GetState() == xpdStateTouched) {
    markEntry(xref, rec->GetNum(), numNew, genNew, force);
  }
  // Unlike an entry, a record counts as unmarked only at exactly 0.
  if (force || rec->GetNumNew() == 0) rec->SetVisitMark(numNew, genNew);
}

void PDFExporter::MarkAllPagesAsVisited(XRef *xref, Catalog *catalog, int numNew, int genNew, int force) {
  if (!xref || !catalog) return;
  for (int i = 1; i <= catalog->getNumPages(); ++i) {
    Ref *r = catalog->getPageRef(i);
    if (r && r->num > 0) MarkAsVisited(xref, r->num, r->gen, numNew, genNew, force);
  }
}

void PDFExporter::MarkAllAnnotsAsVisited(XRef *xref, Catalog *catalog, int numNew, int genNew, int force) {
  if (!xref || !catalog) return;
  for (int i = 1; i <= catalog->getNumPages(); ++i) {
    Ref *r = catalog->getPageRef(i);
    if (!r || r->num <= 0) continue;
    Object page, annots;
    if (!fetchObj(xref, r->num, r->gen, &page)->isDict("Page")) continue;
    if (!page.dictLookup("Annots", &annots)->isArray()) continue;
    for (int k = 0; k < annots.arrayGetLength(); ++k) {
      Object a;
      // Fetched without following: the mark belongs on the entry the reference names. An
      // annotation written directly in the array is neither reference nor pointer, and
      // MarkAsVisited passes it over.
      annots.arrayGetNF(k, &a);
      MarkAsVisited(xref, &a, numNew, genNew, force);
    }
  }
}

//------------------------------------------------------------------------
// Deep copy
//------------------------------------------------------------------------

Object *PDFExporter::CopyObjectRecursive(XRef *xref, Object &o, Object *out, GHash *excluded, GHash *unfollowed) {
  out->initNull();
  if (!writer || !document || !xref) return out;
  // copyValue copies direct values at once and queues the objects behind references. The outermost
  // call drains that queue before it returns, so the source document and the two key sets need to
  // live only until then. out may point at records whose values drainCopies fills in.
  ++copyDepth;
  copyValue(xref, o, out, excluded, unfollowed);
  if (--copyDepth == 0) drainCopies();
  return out;
}

void PDFExporter::drainCopies() {
  // The raised depth keeps a nested CopyObjectRecursive from starting a second drain; what it
  // queues is picked up by this loop.
  ++copyDepth;
  while (!copyQueue.empty()) {
    // Working through a queue rather than by recursion keeps the stack as deep as the nesting of
    // direct values: for a chain 4 to 5 to 6, each object is taken here in turn, and copying one
    // queues the next.
    PendingCopy p = std::move(copyQueue.front());
    copyQueue.pop_front();
    Object value, copy;
    if (p.source.isPtr()) {
      static_cast<XPDObj *>(p.source.getPtr())->GetPDFObject(&value);
    } else {
      p.xref->fetch(p.source.getRefNum(), p.source.getRefGen(), &value);
    }
    // The value is copied by its content, not by its reference, which already carries the mark of
    // p.target and would only lead back to it.
    copyValue(p.xref, value, &copy, p.excluded, p.unfollowed);
    p.target->SetObj(&copy);
  }
  --copyDepth;
}

// Builds containers that belong to dst and passes references to copyReference; other values are
// plain copies. A direct container nests another call, an indirect one does not.
void PDFExporter::copyValue(XRef *xref, Object &o, Object *out, GHash *excluded, GHash *unfollowed) {
  XRef *dst = document->getXRef();
  switch (o.getType()) {
  case objArray:
    out->initArray(dst);
    for (int i = 0; i < o.arrayGetLength(); ++i) {
      Object e, c;
      o.arrayGetNF(i, &e);
      copyValue(xref, e, &c, excluded, unfollowed);
      out->arrayAdd(&c);
    }
    break;
  case objDict:
    out->initDict(dst);
    copyDictEntries(xref, o.getDict(), out, excluded, unfollowed, false);
    break;
  case objStream: {
    Object dict;
    dict.initDict(dst);
    if (Dict *d = o.getStream()->getDict()) copyDictEntries(xref, d, &dict, excluded, unfollowed, true);
    Stream *s = copyStreamData(o.getStream(), &dict);
    if (s) {
      out->initStream(s);
    } else {
      out->initNull();
    }
    break;
  }
  case objRef:
  case objPtr: copyReference(xref, o, out, excluded, unfollowed); break;
  default: o.copy(out); break;
  }
}

void PDFExporter::copyDictEntries(XRef *xref, Dict *src, Object *dst, GHash *excluded, GHash *unfollowed,
                                  bool streamDict) {
  for (int i = 0; i < src->getLength(); ++i) {
    const char *key = src->getKey(i);
    if (!key || inSet(excluded, key)) continue;
    // The copy's length is that of its own data.
    if (streamDict && !strcmp(key, "Length")) continue;
    Object v, c;
    src->getValNF(i, &v);
    // Under an unfollowed key the value keeps its references as they are, and excluded keys are
    // still dropped inside it.
    if (inSet(unfollowed, key)) {
      CopyObjectRecursiveNF(xref, v, &c, excluded);
    } else {
      copyValue(xref, v, &c, excluded, unfollowed);
    }
    dst->dictAdd(copyString(key), &c);
  }
}

// Reserves the copy's object before its value exists, so that the number can be marked and linked
// to at once; drainCopies sets the value later. The key sets are held as bare pointers.
XPDObj *PDFExporter::startCopy(XRef *xref, Object &source, GHash *excluded, GHash *unfollowed) {
  XPDObj *rec = writer->NewObject();
  PendingCopy p{xref, Object(), rec, excluded, unfollowed};
  source.copy(&p.source);
  copyQueue.push_back(std::move(p));
  return rec;
}

void PDFExporter::copyReference(XRef *xref, Object &o, Object *out, GHash *excluded, GHash *unfollowed) {
  out->initNull();
  const bool sameDoc = xref == document->getXRef();
  int n;
  XRefEntry *e = nullptr;
  XPDObj *rec = nullptr;
  int c;
  if (o.isRef()) {
    n = o.getRefNum();
  } else {
    rec = static_cast<XPDObj *>(o.getPtr());
    if (!rec || rec->GetState() < 0) return;
    n = rec->GetNum();
  }
  // A new record has no entry behind it, so its mark is kept on the record; the other cases use
  // the entry.
  if (rec && rec->GetState() == xpdStateNew) {
    c = rec->GetNumNew();
    if (c == 0) {
      // The mark goes on before the value is visited: a cycle back finds
      // the copy.
      XPDObj *copy = startCopy(xref, o, excluded, unfollowed);
      rec->SetVisitMark(copy->GetNum(), copyMarkGen);
      out->initPtr(copy);
      return;
    }
  } else {
    e = n >= 0 && n < xref->getNumObjects() ? xref->getEntry(n) : nullptr;
    if (!e || e->type == xrefEntryFree) return;
    c = e->numNew;
    if (c < 1) {
      XPDObj *copy = startCopy(xref, o, excluded, unfollowed);
      e->genNew = copyMarkGen;
      e->numNew = copy->GetNum();
      out->initPtr(copy);
      return;
    }
    // An object mapped to itself in its own document stays shared.
    if (sameDoc && c == n) {
      o.copy(out);
      return;
    }
  }
  // c holds the number of the copy's object unless it is the exclusion mark; out is still null for
  // an excluded object and for a copy the writer cannot find.
  if (c == copyMarkExcluded) return;
  if (XPDObj *target = writer->FindPDObj(c, -1, nullptr, 0)) out->initPtr(target);
}

Stream *PDFExporter::copyStreamData(Stream *src, Object *dict) {
  auto *str = new CachedBlockStream(GetTempFileBlockCache(), dict);
  if (str->getLastError()) {
    delete str;
    return nullptr;
  }
  // The bytes as stored (decrypted), never decoded: filters stay.
  Stream *und = src->getUndecodedStream();
  std::unique_ptr<char[]> block(new char[copyBlockSize]);
  und->reset();
  int n;
  while ((n = und->getBlock(block.get(), copyBlockSize)) > 0) {
    if (str->write(block.get(), n) != n) break;
  }
  und->close();
  Dict *d = str->getDict();
  if (d) {
    Object len;
    // Taken from what str holds after the loop, not from the source's entry, which copyDictEntries
    // and CopyStreamObj left out.
    d->set("Length", len.initInt((int)str->getLength()));
  }
  str->reset();
  if (!d) return str;
  Object dictObj;
  dictObj.initDict(d);
  // The stored bytes are still encoded, so the filters named in the dictionary are put over them
  // for readers of the copy.
  return str->addFilters(&dictObj);
}

//------------------------------------------------------------------------
// Copies that keep references
//------------------------------------------------------------------------

Object *PDFExporter::CopyObjectRecursiveNF(XRef *xref, Object &o, Object *out, GHash *excluded) {
  // References fall to the default case and keep their numbers, so nothing is queued or marked. A
  // stream cannot be a direct value in a PDF, and becomes null here.
  XRef *dst = document ? document->getXRef() : xref;
  switch (o.getType()) {
  case objStream: return out->initNull();
  case objDict:
    out->initDict(dst);
    for (int i = 0; i < o.dictGetLength(); ++i) {
      const char *key = o.dictGetKey(i);
      if (!key || inSet(excluded, key)) continue;
      Object v, c;
      o.dictGetValNF(i, &v);
      CopyObjectRecursiveNF(xref, v, &c, excluded);
      out->dictAdd(copyString(key), &c);
    }
    return out;
  case objArray:
    out->initArray(dst);
    for (int i = 0; i < o.arrayGetLength(); ++i) {
      Object v, c;
      o.arrayGetNF(i, &v);
      out->arrayAdd(CopyObjectRecursiveNF(xref, v, &c, excluded));
    }
    return out;
  default: return o.copy(out);
  }
}

// Duplicates one stream inside the document: the data is copied, while the dictionary's references
// still name the same objects. out becomes a pointer to a new record, or stays null when o is no
// stream or the data cannot be copied.
Object *PDFExporter::CopyStreamObj(Object &o, Object *out) {
  out->initNull();
  if (!o.isStream() || !writer || !document) return out;
  XRef *xref = document->getXRef();
  Object dict;
  dict.initDict(xref);
  if (Dict *d = o.getStream()->getDict()) {
    for (int i = 0; i < d->getLength(); ++i) {
      const char *key = d->getKey(i);
      if (!key || !strcmp(key, "Length")) continue;
      Object v, c;
      d->getValNF(i, &v);
      dict.dictAdd(copyString(key), CopyObjectRecursiveNF(xref, v, &c, nullptr));
    }
  }
  Stream *s = copyStreamData(o.getStream(), &dict);
  if (!s) return out;
  Object value;
  value.initStream(s);
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&value);
  return out->initPtr(rec);
}
