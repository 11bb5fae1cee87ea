/*
 * Builds the flat list of form fields from the AcroForm field tree and keeps tree and list in step
 * when objects are deleted. The constructor walks the tree with a FieldScanner, which passes the
 * running name and inheritable values down, creates a Field at the leaves and attaches page
 * annotations as widgets. The list then answers lookups by index, object, name or annotation.
 * After deletions through the writer, checkRemovedFields lets a FieldPruner clean the tree from
 * the leaves up and then drops the Fields whose refs are gone.
 */
#include "pdf/form/Fields.h"

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "pdf/annot/Annots.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/UnicodeMap.h"
#include "text/WideString.h"

namespace {

bool isIndirect(const Object &o) { return o.isRef() || o.isPtr(); }

// Call only after isIndirect: whatever is not a plain ref is read through getPtrRef.
Ref refOf(const Object &o) { return o.isRef() ? o.getRef() : o.getPtrRef(); }

// The object number a node's /Parent names, 0 when it names none.
int parentNum(Dict *d) {
  Object p;
  d->lookupNF("Parent", &p);
  return isIndirect(p) ? refOf(p).num : 0;
}

// Appends the partial name t as UTF-16BE (the byte-order mark first, else a
// "." before it); false when t gives no character.
bool appendPartialName(GString *name, const GString *t) {
  wchar_t *chars = PDFStrToWStr(t);
  if (!chars) return false;
  GString part;
  UnicodeMap *ucs2 = nullptr;
  if (globalParams) {
    GString enc("UCS-2");
    ucs2 = globalParams->getResidentUnicodeMap(&enc);
  }
  char buf[8];
  for (const wchar_t *c = chars; *c; ++c) {
    // Without the map the characters are written by hand, high byte first, and those above 0xffff
    // are left out.
    if (ucs2) {
      int n = ucs2->mapUnicode((unsigned int)*c, buf, (int)sizeof buf);
      part.append(buf, n);
    } else if ((unsigned int)*c <= 0xffff) {
      part.append((char)((*c >> 8) & 0xff));
      part.append((char)(*c & 0xff));
    }
  }
  if (ucs2) ucs2->decRefCnt();
  delete[] chars;
  if (part.getLength() == 0) return false;
  if (name->getLength() == 0) {
    // The lengths are explicit because "\0." starts with a zero byte, which would end a C string.
    // "A" followed by "b" gives FE FF 00 41 00 2E 00 62.
    name->append("\xfe\xff", 2);
  } else {
    name->append("\0.", 2);
  }
  name->append(&part);
  return true;
}

// One scanner serves one constructor run. Its index holds positions in the fields vector, so
// nothing may be erased from that vector while the scanner lives.
class FieldScanner {
public:
  FieldScanner(PDFDoc *docA, std::vector<std::unique_ptr<Field>> *fieldsA)
      : doc(docA), xref(docA->getXRef()), catalog(docA->getCatalog()), fields(fieldsA) {}

  // Values a node takes over from its ancestors. The pointers are borrowed from locals of the scan
  // calls further up the stack, so they are good only during the recursion.
  struct Inherited {
    GString *type;
    int flags;
    Object *opt;
  };

  // Depth-first walk: a node with kids passes its name and values on and makes no Field, a leaf
  // becomes a Field or a widget of its parent's Field.
  void scan(Dict *d, Ref r, const GString &runningName, Dict *parent, const Ref *parentRef, const Inherited &inh,
            int depth) {
    if (depth >= maxFieldTreeDepth || ++nodes > maxFieldTreeNodes) return;
    const int pnum = parentNum(d);
    // The node must name the parent it was reached from, and a top node must name none. A node
    // listed under two parents is thus taken once, under the one its /Parent gives; only the
    // object number is compared.
    if (parentRef ? pnum != parentRef->num : !d->lookupNF("Parent", &scratch)->isNull()) return;
    scratch.free();

    GString name(&const_cast<GString &>(runningName));
    bool named = false;
    Object t;
    if (d->lookup("T", &t)->isString()) named = appendPartialName(&name, t.getString());

    Object kids;
    if (d->lookup("Kids", &kids)->isArray() && kids.arrayGetLength() > 0) {
      Object ft, ff, opt;
      std::unique_ptr<GString> type;
      // The type string is owned here because own only points at it; it has to outlive the loop
      // over the kids.
      if (d->lookup("FT", &ft)->isName()) type = std::make_unique<GString>(ft.getName());
      Inherited own{type ? type.get() : inh.type, d->lookup("Ff", &ff)->isInt() ? ff.getInt() : inh.flags,
                    d->lookup("Opt", &opt)->isNull() ? inh.opt : &opt};
      std::set<int> seen;
      for (int i = 0; i < kids.arrayGetLength(); ++i) {
        Object kidNF, kid;
        kids.arrayGetNF(i, &kidNF);
        if (!isIndirect(kidNF)) continue;
        Ref kr = refOf(kidNF);
        // A kid listed twice in one /Kids array is scanned once.
        if (kr.num <= 0 || !seen.insert(kr.num).second) continue;
        if (!kidNF.fetch(xref, &kid)->isDict()) continue;
        scan(kid.getDict(), kr, name, d, &r, own, depth + 1);
      }
      return;
    }

    // A leaf without a usable /T is a widget of the parent's field, so it is keyed by the parent.
    // With parent 5 and unnamed kids 7 and 8, kid 7 creates the Field for 5 and kid 8 finds it;
    // both are attached to it.
    const bool widgetOfParent = !named && parentRef;
    const Ref key = widgetOfParent ? *parentRef : r;
    Field *field = find(key);
    if (!field) {
      if (widgetOfParent) {
        field = add(
            new Field(doc, new GString(&name), parent, d, const_cast<Ref *>(parentRef), inh.type, inh.flags, inh.opt));
      } else {
        field = add(new Field(doc, new GString(&name), d, d, &r, inh.type, inh.flags, inh.opt));
      }
    }
    attachWidget(field, d, r);
  }

private:
  Field *find(Ref r) {
    auto it = index.find({r.num, r.gen});
    return it == index.end() ? nullptr : (*fields)[(size_t)it->second].get();
  }

  Field *add(Field *f) {
    // The position is taken before the append, so it is the slot f lands in.
    index[{f->getRef().num, f->getRef().gen}] = (int)fields->size();
    fields->emplace_back(f);
    return f;
  }

  // The first page whose /Annots names object num, 0 when none.
  int pageHolding(int num) {
    // The map is built once, on the first widget whose /P gives no page, instead of searching the
    // pages again for each such widget. emplace keeps the first entry, so an object listed on
    // pages 2 and 4 yields 2.
    if (!annotPages) {
      annotPages = std::make_unique<std::unordered_map<int, int>>();
      for (int p = 1; p <= catalog->getNumPages(); ++p) {
        Page *page = catalog->getPage(p);
        Object *annots = page ? page->getAnnots() : nullptr;
        Object arr;
        if (!annots) continue;
        annots->fetch(xref, &arr);
        if (!arr.isArray()) continue;
        for (int i = 0; i < arr.arrayGetLength(); ++i) {
          Object e;
          if (isIndirect(*arr.arrayGetNF(i, &e))) annotPages->emplace(refOf(e).num, p);
        }
      }
    }
    auto it = annotPages->find(num);
    return it == annotPages->end() ? 0 : it->second;
  }

  void attachWidget(Field *field, Dict *d, Ref r) {
    // This return also covers pageHolding, which uses catalog without a check.
    if (field->findAnnotIndex(&r) >= 0 || !catalog) return;
    int pageNum = 0;
    Object p;
    if (d->lookupNF("P", &p)->isRef()) pageNum = catalog->findPage(p.getRefNum(), p.getRefGen());
    // Pages count from 1, so 0 or less means /P was absent or led nowhere and the /Annots arrays
    // decide.
    if (pageNum <= 0) pageNum = pageHolding(r.num);
    Page *page = pageNum > 0 ? catalog->getPage(pageNum) : nullptr;
    Annots *annots = page ? page->getAnnotList(catalog, 0, 1) : nullptr;
    if (Annot *a = annots ? annots->findAnnot(&r) : nullptr) field->addAnnot(a);
  }

  PDFDoc *doc;
  XRef *xref;
  Catalog *catalog;
  std::vector<std::unique_ptr<Field>> *fields;
  std::map<std::pair<int, int>, int> index;
  std::unique_ptr<std::unordered_map<int, int>> annotPages;
  long nodes = 0;
  Object scratch;
};

// Removes deleted kids below a node and deletes nodes left without kids.
class FieldPruner {
public:
  FieldPruner(XRef *xrefA, WriterObjSource *writerA) : xref(xrefA), writer(writerA) {}

  // nf must be indirect, since the writer is asked by object and generation number.
  bool deleted(const Object &nf) {
    Ref r = refOf(nf);
    return writer->IsDeletedObj(r.num, r.gen) != 0;
  }

  // Post-order: the kids are pruned first, so a kid that loses its last child is already marked
  // when its parent tests it. The visited set ends loops and repeated visits.
  void prune(Object &nodeNF, int depth) {
    Ref r = refOf(nodeNF);
    if (depth >= maxFieldTreeDepth || !visited.insert({r.num, r.gen}).second) return;
    Object node, kids;
    if (!nodeNF.fetch(xref, &node)->isDict() || !node.dictLookup("Kids", &kids)->isArray()) return;
    const int before = kids.arrayGetLength();
    Object kept;
    kids.copy(&kept);
    // Runs from the end so that del(i) does not shift the entries still to be looked at.
    for (int i = before - 1; i >= 0; --i) {
      Object kidNF, kid;
      kept.arrayGetNF(i, &kidNF);
      if (!isIndirect(kidNF)) continue;
      if (kidNF.fetch(xref, &kid)->isDict()) prune(kidNF, depth + 1);
      if (deleted(kidNF)) kept.getArray()->del(i);
    }
    const int after = kept.arrayGetLength();
    // An unchanged node is not touched, so it is not handed to the writer. When no kid is left,
    // also when /Kids was empty from the start, the node itself is marked as deleted.
    if (after > 0 && after != before) {
      WriterHeldObj *held = writer->TouchObjectX(&nodeNF);
      Object *value = held ? held->GetObj() : nullptr;
      if (value && value->isDict()) value->dictSet("Kids", &kept);
    } else if (after == 0 && !deleted(nodeNF)) {
      if (WriterHeldObj *held = writer->TouchObjectX(&nodeNF)) held->MarkAsDeleted();
    }
  }

private:
  XRef *xref;
  WriterObjSource *writer;
  std::set<std::pair<int, int>> visited;
};

} // namespace

// Leaves the list empty when the document has no catalog, no AcroForm dictionary or no /Fields
// array.
Fields::Fields(PDFDoc *doc) {
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  Object *acroForm = catalog ? catalog->getAcroForm() : nullptr;
  Object top;
  if (!acroForm || !acroForm->isDict() || !acroForm->dictLookup("Fields", &top)->isArray()) return;
  FieldScanner scanner(doc, &fields);
  std::set<int> seen;
  GString empty;
  for (int i = 0; i < top.arrayGetLength(); ++i) {
    Object nf, d;
    top.arrayGetNF(i, &nf);
    if (!isIndirect(nf)) continue;
    Ref r = refOf(nf);
    if (r.num <= 0 || !seen.insert(r.num).second) continue;
    if (!nf.fetch(doc->getXRef(), &d)->isDict()) continue;
    // Top nodes start with an empty name, no parent and nothing inherited; the null parentRef
    // makes scan insist on a missing /Parent.
    scanner.scan(d.getDict(), r, empty, nullptr, nullptr, {nullptr, 0, nullptr}, 0);
  }
}

Fields::~Fields() = default;

Field *Fields::getField(int i) const { return i >= 0 && i < getNumFields() ? fields[(size_t)i].get() : nullptr; }

int Fields::findField(Ref *ref) const {
  if (!ref) return -1;
  for (int i = 0; i < getNumFields(); ++i) {
    Ref r = fields[(size_t)i]->getRef();
    if (r.num == ref->num && (ref->gen < -1 || r.gen == ref->gen)) return i;
  }
  return -1;
}

// The scan hands names to Field as UTF-16BE with the byte-order mark in front and 00 2E between
// the parts.
int Fields::findField(GString *name) const {
  if (!name) return -1;
  for (int i = 0; i < getNumFields(); ++i) {
    if (fields[(size_t)i]->getName()->cmp(name) == 0) return i;
  }
  return -1;
}

int Fields::findFieldByAnnot(Ref *ref) const {
  for (int i = 0; i < getNumFields(); ++i) {
    if (fields[(size_t)i]->findAnnotIndex(ref) >= 0) return i;
  }
  return -1;
}

// Destroys the Field and moves later ones down by one, so indexes and pointers held by a caller go
// stale.
int Fields::removeField(int i) {
  if (i < 0 || i >= getNumFields()) return 0;
  fields.erase(fields.begin() + i);
  return 1;
}

int Fields::addField(Field *f) {
  fields.emplace_back(f);
  return getNumFields();
}

int Fields::checkRemovedFields(PDFDoc *doc) {
  XRef *xref = doc ? doc->getXRef() : nullptr;
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  WriterObjSource *writer = xref ? xref->getWriter() : nullptr;
  Object *acroForm = catalog ? catalog->getAcroForm() : nullptr;
  if (!writer || !acroForm || !acroForm->isDict()) return 0;
  Object catObj;
  if (!xref->fetch(xref->getRootNum(), xref->getRootGen(), &catObj)->isDict()) return 0;

  // The tree is pruned before the list is filtered: prune marks nodes left without kids as
  // deleted, and the last loop must see those marks.
  FieldPruner pruner(xref, writer);
  Object top;
  bool removedTop = false;
  if (acroForm->dictLookup("Fields", &top)->isArray()) {
    Object kept;
    top.copy(&kept);
    for (int i = kept.arrayGetLength() - 1; i >= 0; --i) {
      Object nf, d;
      kept.arrayGetNF(i, &nf);
      if (!isIndirect(nf)) continue;
      if (nf.fetch(xref, &d)->isDict()) pruner.prune(nf, 0);
      if (pruner.deleted(nf)) {
        kept.getArray()->del(i);
        removedTop = true;
      }
    }
    // The shortened array is written only if a top entry went; changes deeper down were already
    // stored by prune.
    if (removedTop) {
      Object afNF, o;
      catObj.dictLookupNF("AcroForm", &afNF);
      // An AcroForm that is an object of its own can be changed in place. A direct one sits inside
      // the catalog, so a changed copy becomes a new object and the catalog entry is pointed at
      // it.
      if (isIndirect(afNF)) {
        WriterHeldObj *held = writer->TouchObjectX(&afNF);
        Object *value = held ? held->GetObj() : nullptr;
        if (value && value->isDict()) value->dictSet("Fields", kept.copy(&o));
      } else if (afNF.isDict()) {
        WriterHeldObj *made = writer->NewObject();
        WriterHeldObj *cat = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
        Object *catValue = cat ? cat->GetObj() : nullptr;
        if (made && catValue && catValue->isDict()) {
          Object af;
          afNF.copy(&af);
          af.dictSet("Fields", kept.copy(&o));
          made->SetObj(&af);
          catValue->dictSet("AcroForm", o.initPtr(made));
        }
      }
      // The dictionary the Catalog object hands out is updated too, so later readers in this
      // session see the shortened list.
      acroForm->dictSet("Fields", kept.copy(&o));
    }
  }

  int dropped = 0;
  for (int i = getNumFields() - 1; i >= 0; --i) {
    Ref r = fields[(size_t)i]->getRef();
    if (writer->IsDeletedObj(r.num, r.gen)) {
      fields.erase(fields.begin() + i);
      ++dropped;
    }
  }
  return dropped;
}
