/*
 * Holds a document's form fields as an indexed list, repairs button and combo box appearances when
 * the list is built, and reads and writes entries of field dictionaries. Init has to succeed
 * first: before it, and after Close, there is no list and lookups give their empty results. Reads
 * go through fieldAt to the field's own or inherited entry, while writes go through touchField to
 * the incremental writer, so without that writer nothing is changed. The list borrows its widgets
 * from the pages, and a callback from the annotation manager keeps the list and the field tree in
 * step when one goes away.
 */
#include "manager/DiDAZFormManager.h"

#include <cstring>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annots.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"
#include "util/GString.h"

using namespace annotmgr;

namespace {

// Result of Field_GetValueType for an absent or null entry, distinct from its -1 for a missing
// field or key.
constexpr int valueTypeNone = 13;
// An on appearance shorter than this draws nothing worth keeping.
constexpr int minOnAppearanceLength = 11;

} // namespace

// The check mark font flag is read once, here. Without globalParams it is 0, which makes
// repairButtons redraw on appearances that use fonts.
DiDAZFormManager::DiDAZFormManager(DiDAZAnnotManager *annotManagerA)
    : annotManager(annotManagerA), checkMarkFontOk(globalParams ? globalParams->getCheckMarkFontOk() : 0) {
  // The fields borrow the widgets from the page lists: every removal of
  // the annotation manager, whoever asked for it, must take them out.
  if (annotManager)
    annotManager->SetAnnotLeaving([this](Annot *gone, Annot *successor) { widgetLeaving(gone, successor); });
}

DiDAZFormManager::~DiDAZFormManager() {
  // The callback holds this object's address, so it has to be cleared while the annotation manager
  // still exists; that manager must outlive this one.
  if (annotManager) annotManager->SetAnnotLeaving(nullptr);
  Close();
  annotManager = nullptr;
}

void DiDAZFormManager::widgetLeaving(Annot *gone, Annot *successor) {
  if (!fields || !gone) return;
  bool held = false;
  // Compared as pointers: the other widgets are never read here.
  for (int i = fields->getNumFields() - 1; i >= 0; --i) {
    // Both loops run backwards, so that a removal does not shift the entries still to be visited.
    Field *f = fields->getField(i);
    bool hit = false;
    for (int k = f->getNumAnnots() - 1; k >= 0; --k) {
      if (f->getAnnot(k) != gone) continue;
      // The successor takes the same index, so the other widgets keep theirs: with B replaced by
      // D, A B C becomes A D C; without a successor it becomes A C.
      f->removeAnnot(k);
      if (successor) f->insertAnnot(k, successor);
      hit = true;
    }
    if (hit && f->getNumAnnots() == 0) fields->removeField(i);
    held = held || hit;
  }
  // With a successor the field tree is left as it is; only a widget that was in the list and has
  // no replacement is taken out of it.
  if (!held || successor) return;
  // Gone from the page, so gone from the field tree, as Field_RemoveAnnot
  // does it.
  Object d, parent;
  // If the widget's object is no dictionary, parent is not set and the node is looked for in the
  // AcroForm's /Fields.
  if (gone->getObject(&d)->isDict()) d.dictLookupNF("Parent", &parent);
  RemoveFieldNode(gone->getRef().num, gone->getRef().gen, parent);
}

// The callback stays registered, but widgetLeaving returns at once without a list. annotManager is
// kept too, so Init can be called again.
void DiDAZFormManager::Close() {
  doc = nullptr;
  exporter = nullptr;
  writer = nullptr;
  fields.reset();
}

Dict *DiDAZFormManager::acroForm() {
  Object *af = doc ? doc->getCatalog()->getAcroForm() : nullptr;
  return af && af->isDict() ? af->getDict() : nullptr;
}

int DiDAZFormManager::Init(PDFDoc *docA, PDFExporter *exporterA) {
  doc = docA;
  exporter = exporterA;
  // Any other kind of writer gives NULL here: the lookups still work, while the setters and
  // RemoveFieldNode return 0.
  writer = exporter ? dynamic_cast<XDiDAZIncrementalWriter *>(exporter->GetWriter()) : nullptr;
  fields.reset();
  if (!doc || !doc->isOk()) return 0;
  // From here on a list implies a document, which is why code that has found a field uses doc
  // without testing it.
  fields = std::make_unique<Fields>(doc);
  // Widgetless fields leave the list only: opening and saving a form must
  // not take fields out of the file.
  for (int i = 0; i < fields->getNumFields();) {
    // The index moves on only when the field is kept, since a removal brings the next field to the
    // same index.
    if (fields->getField(i)->getNumAnnots() == 0) {
      fields->removeField(i);
    } else {
      ++i;
    }
  }
  bool drawn = false;
  for (int i = 0; i < fields->getNumFields() && !drawn; ++i) {
    Field *f = fields->getField(i);
    drawn = f->isType("Btn") || f->isType("Tx") || f->isType("Ch");
  }
  // The result is not used. The call comes before the repairs because they draw through the same
  // exporter; a form with signature fields only skips it.
  if (drawn && exporter && exporter->GetTextExporter()) exporter->GetTextExporter()->HasDefaultDisplayTT();
  Dict *form = acroForm();
  for (int i = 0; i < fields->getNumFields(); ++i) {
    Field *f = fields->getField(i);
    if (f->isType("Btn") && !f->isPushButton()) {
      repairButtons(f, form);
    } else if (f->isType("Ch") && (f->getFlags() & fieldFlagCombo)) {
      repairCombo(f, form);
    }
  }
  return 1;
}

// Sorts each widget's /AP /N entries into an off appearance (0) and an on appearance (1), then
// picks the one to show (-1) from the button's state. Widgets without a dictionary of normal
// appearances are passed over.
void DiDAZFormManager::repairButtons(Field *f, Dict *form) {
  XRef *xref = doc->getXRef();
  Object fd;
  if (!xref->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict()) return;
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    Object wd, ap, n;
    if (!w->getObject(&wd)->isDict() || !wd.dictLookup("AP", &ap)->isDict() || !ap.dictLookup("N", &n)->isDict()) {
      continue;
    }
    bool onFound = false, offFound = false;
    for (int j = 0; j < n.dictGetLength() && !(onFound && offFound); ++j) {
      Object nf, v;
      n.dictGetValNF(j, &nf);
      if (!std::strcmp(n.dictGetKey(j), "Off")) {
        w->setAppearance(&nf, 0);
        offFound = true;
        continue;
      }
      nf.fetch(xref, &v);
      const bool longEnough = v.isStream() && v.streamGetDict()->lookupInt("Length", 0) >= minOnAppearanceLength;
      Object res, fonts;
      // An on appearance of 11 bytes or more is kept if the check mark font is fine or its
      // resources name no font; one that relies on fonts is drawn anew. Anything shorter, such as
      // a /Length of 10, or no stream at all, is drawn anew as well.
      if (longEnough && checkMarkFontOk) {
        w->setAppearance(&nf, 1);
      } else if (longEnough && v.streamGetDict()->lookup("Resources", &res)->isDict() &&
                 res.dictLookup("Font", &fonts)->isDict() && fonts.dictGetLength() > 0) {
        w->generateFieldAppearance(fd.getDict(), wd.getDict(), form, exporter, 1);
      } else if (longEnough) {
        w->setAppearance(&nf, 1);
      } else {
        w->generateFieldAppearance(fd.getDict(), wd.getDict(), form, exporter, 1);
      }
      onFound = true;
    }
    std::unique_ptr<GString> on(w->getBtnState(0)), cur(w->getBtnState(1));
    // cmp gives 0 for equal names, so this is the case of a button that is on. Without an on entry
    // in /N the shown appearance is left alone.
    if (on && cur && !on->cmp(cur.get())) {
      if (onFound) w->setAppearance(&w->appearanceOn, -1);
    } else if (offFound) {
      w->setAppearance(&w->appearanceOff, -1);
    }
  }
}

void DiDAZFormManager::repairCombo(Field *f, Dict *form) {
  XRef *xref = doc->getXRef();
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    Object cur, gen;
    w->appearance.fetch(xref, &cur);
    // Only a stream that lacks this engine's /Generator mark is redrawn; a widget with no
    // appearance stream is left as it is.
    if (!cur.isStream() || cur.streamGetDict()->lookup("Generator", &gen)->isName("DIDAZ")) continue;
    Object fd, wd;
    if (!xref->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict() || !w->getObject(&wd)->isDict()) continue;
    w->generateFieldAppearance(fd.getDict(), wd.getDict(), form, exporter, -1);
  }
}

// The generation is ignored: nodes are matched by object number alone.
int DiDAZFormManager::RemoveFieldNode(int num, int, Object &parent) { return removeFieldNode(num, parent, 0); }

// Filters the node out of its parent's list and climbs while a list is left empty. If widget 12 is
// the only kid of 8, and 8 the only kid of top-level 3, then the /Kids of 8, the /Kids of 3 and
// /Fields change in turn, and the result is 3.
int DiDAZFormManager::removeFieldNode(int num, Object &parent, int depth) {
  if (!fields || !annotManager || !exporter || !writer) return 0;
  XRef *xref = doc->getXRef();
  // A parent that is no reference marks a top-level node, which is listed in /Fields. This also
  // ends the climb.
  if (!indirect(parent)) {
    XPDObj *formRec = exporter->PrepareAcroForm();
    Dict *form = dictOf(formRec);
    if (!form) return 0;
    Object list, own, e;
    own.initArray(xref);
    if (form->lookup("Fields", &list)->isArray()) {
      bool removed = false;
      for (int k = 0; k < list.arrayGetLength(); ++k) {
        list.arrayGetNF(k, &e);
        // Only the first match is dropped; a repeated reference to the same object stays in the
        // list.
        if (!removed && numberOf(e) == num) {
          removed = true;
          continue;
        }
        own.arrayAdd(&e);
      }
    }
    form->set("Fields", &own);
    // The catalog keeps its own AcroForm object, so it gets a copy of the edited one; otherwise
    // acroForm() would go on returning the old /Fields.
    Object copy;
    formRec->GetObj()->copy(&copy);
    *doc->getCatalog()->getAcroForm() = std::move(copy);
    return 1;
  }
  // Deeper than any field tree: the parent chain loops.
  if (depth >= maxFieldDepth) return 0;
  Object pd, kids;
  if (!parent.fetch(xref, &pd)->isDict() || !pd.dictLookup("Kids", &kids)->isArray()) return 0;
  Object rest, e;
  rest.initArray(xref);
  bool removed = false;
  for (int k = 0; k < kids.arrayGetLength(); ++k) {
    kids.arrayGetNF(k, &e);
    if (!removed && numberOf(e) == num) {
      removed = true;
      continue;
    }
    rest.arrayAdd(&e);
  }
  const bool empty = rest.arrayGetLength() == 0;
  // pd is only read; the change has to go into the dictionary the writer hands out, or it would
  // not be saved.
  Dict *w = dictOf(writer->TouchObjectX(&parent));
  if (!w) return 0;
  w->set("Kids", &rest);
  if (!empty) return 1;
  Object grand;
  pd.dictLookupNF("Parent", &grand);
  // A parent that is its own ancestor ends the climb here.
  if (numberOf(grand) == numberOf(parent)) return 1;
  // The emptied parent is first taken out of the list above it and only then removed, so that list
  // does not name a removed object.
  const int up = removeFieldNode(numberOf(parent), grand, depth + 1);
  writer->RemoveObjectX(&parent);
  return up + 1;
}

//------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------

Field *DiDAZFormManager::fieldAt(int i) { return fields ? fields->getField(i) : nullptr; }

int DiDAZFormManager::Field_GetNumFields() { return fields ? fields->getNumFields() : 0; }

GString *DiDAZFormManager::Field_GetTitle(int i) {
  Field *f = fieldAt(i);
  return f ? f->getName() : nullptr;
}

GString *DiDAZFormManager::Field_GetType(int i) {
  Field *f = fieldAt(i);
  return f ? f->getType() : nullptr;
}

int DiDAZFormManager::Field_GetFlags(int i) {
  Field *f = fieldAt(i);
  return f ? f->getFlags() : 0;
}

int DiDAZFormManager::Field_GetRef(int i) {
  Field *f = fieldAt(i);
  return f ? f->getRef().num : 0;
}

int DiDAZFormManager::Field_Find(int num) {
  // Callers know only the object number; -100 fills the generation, which is never negative in a
  // PDF file.
  Ref r{num, -100};
  return fields ? fields->findField(&r) : -1;
}

int DiDAZFormManager::Field_FindByAnnot(int num) {
  Ref r{num, -100};
  return fields ? fields->findFieldByAnnot(&r) : -1;
}

int DiDAZFormManager::Field_Find(const wchar_t *name) {
  if (!fields || !name) return -1;
  std::unique_ptr<GString> want(utf16be(name, true));
  return fields->findField(want.get());
}

int DiDAZFormManager::Field_FindAnnot(int i, int num) {
  Field *f = fieldAt(i);
  Ref r{num, -100};
  return f ? f->findAnnotIndex(&r) : -1;
}

int DiDAZFormManager::Field_GetNumAnnots(int i) {
  Field *f = fieldAt(i);
  return f ? f->getNumAnnots() : 0;
}

int DiDAZFormManager::Field_GetAnnotPage(int i, int k) {
  Field *f = fieldAt(i);
  Annot *w = f ? f->getAnnot(k) : nullptr;
  return w ? w->getPageNum() : 0;
}

int DiDAZFormManager::Field_GetAnnotRef(int i, int k) {
  Field *f = fieldAt(i);
  Annot *w = f ? f->getAnnot(k) : nullptr;
  return w ? w->getRef().num : 0;
}

LinkAction *DiDAZFormManager::Field_GetAction(int i, const char *trigger) {
  Field *f = fieldAt(i);
  return f && trigger ? f->getAction(trigger) : nullptr;
}

//------------------------------------------------------------------------
// Typed keys
//------------------------------------------------------------------------

Dict *DiDAZFormManager::touchField(Field *f) {
  // Takes no lock, so the caller must hold the document lock. Touch only when a change will
  // follow, as the setters below do.
  return writer ? dictOf(writer->TouchObject(f->getRef().num, f->getRef().gen)) : nullptr;
}

// The caller holds the document lock. With nf a reference is returned as such, not resolved; out
// is null when the field's object is no dictionary.
Object *DiDAZFormManager::ownValue(Field *f, const char *key, bool nf, Object *out) {
  out->initNull();
  Object d;
  if (!doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &d)->isDict()) return out;
  return nf ? d.dictLookupNF(key, out) : d.dictLookup(key, out);
}

int DiDAZFormManager::Field_GetValueType(int i, const char *key) {
  Field *f = fieldAt(i);
  if (!f || !key) return -1;
  DocLock lock(doc);
  Object v;
  ownValue(f, key, false, &v);
  return v.isNull() || v.isNone() ? valueTypeNone : (int)v.getType();
}

int DiDAZFormManager::Field_RemoveValue(int i, const char *key) {
  Field *f = fieldAt(i);
  if (!f || !key || !writer) return 0;
  DocLock lock(doc);
  Object v;
  // Tested before touching, so removing an absent key leaves the field's object out of the writer.
  if (ownValue(f, key, true, &v)->isNull()) return 0;
  Dict *d = touchField(f);
  if (!d) return 0;
  d->del(key);
  return 1;
}

// A missing field or key leaves out null, so the type tests in the getters fail and they return
// their defaults.
Object *DiDAZFormManager::inherited(int i, const char *key, bool nf, Object *out) {
  out->initNull();
  Field *f = fieldAt(i);
  if (!f || !key) return out;
  DocLock lock(doc);
  return nf ? f->fieldLookupNF(key, out, 2) : f->fieldLookup(key, out, 2);
}

// The caller owns the returned copy; v and its string end with this call.
GString *DiDAZFormManager::Field_GetStringValue(int i, const char *key) {
  Object v;
  return inherited(i, key, false, &v)->isString() ? new GString(v.getString()) : nullptr;
}

GString *DiDAZFormManager::Field_GetNameValue(int i, const char *key) {
  Object v;
  return inherited(i, key, false, &v)->isName() ? new GString(v.getName()) : nullptr;
}

double DiDAZFormManager::Field_GetNumValue(int i, const char *key, double def) {
  Object v;
  return inherited(i, key, false, &v)->isNum() ? v.getNum() : def;
}

double DiDAZFormManager::Field_GetRealValue(int i, const char *key, double def) {
  Object v;
  return inherited(i, key, false, &v)->isReal() ? v.getReal() : def;
}

int DiDAZFormManager::Field_GetIntValue(int i, const char *key, int def) {
  Object v;
  return inherited(i, key, false, &v)->isInt() ? v.getInt() : def;
}

// -1 tells an absent or non-boolean entry from a stored false, which gives 0.
int DiDAZFormManager::Field_GetBooleanValue(int i, const char *key) {
  Object v;
  return inherited(i, key, false, &v)->isBool() ? (v.getBool() ? 1 : 0) : -1;
}

int DiDAZFormManager::Field_GetRefValue(int i, const char *key) {
  Object v;
  // Looked up unresolved, since the object number is lost once the reference is followed.
  return numberOf(*inherited(i, key, true, &v));
}

int DiDAZFormManager::Field_SetStringValue(int i, const char *key, GString *s) {
  // Owned from the start, so that every early return frees the string.
  std::unique_ptr<GString> owned(s);
  Field *f = fieldAt(i);
  if (!f || !key || !annotManager || !writer) return 0;
  DocLock lock(doc);
  Dict *d = touchField(f);
  if (!d) return 0;
  // An empty or NULL string ends here, with the key removed. Unlike the number setters, this one
  // does not compare with the old value.
  d->del(key);
  if (owned && owned->getLength() > 0) {
    Object o;
    d->set(key, o.initString(owned.release()));
  }
  return 1;
}

int DiDAZFormManager::Field_SetStringValue(int i, const char *key, const char *s) {
  return Field_SetStringValue(i, key, s ? new GString(s) : nullptr);
}

int DiDAZFormManager::Field_SetStringValue(int i, const char *key, const wchar_t *s) {
  return Field_SetStringValue(i, key, s && *s ? WStrToPDFStr(s) : nullptr);
}

int DiDAZFormManager::Field_SetNameValue(int i, const char *key, const char *name) {
  Field *f = fieldAt(i);
  if (!f || !key || !annotManager || !writer) return 0;
  DocLock lock(doc);
  Dict *d = touchField(f);
  if (!d) return 0;
  d->del(key);
  Object o;
  if (name && *name) d->set(key, o.initName(name));
  return 1;
}

int DiDAZFormManager::setOwnValue(int i, const char *key, Object *value, bool (*same)(const Object &, const Object &)) {
  Field *f = fieldAt(i);
  if (!f || !key || !annotManager || !writer) return 0;
  DocLock lock(doc);
  Object cur;
  ownValue(f, key, true, &cur);
  // Returning before the touch keeps an unchanged field out of the writer. Only the field's own
  // entry is compared, so an equal inherited value does not count.
  if (same(cur, *value)) return 0;
  Dict *d = touchField(f);
  if (!d) return 0;
  if (value->isNull()) {
    d->del(key);
  } else {
    d->set(key, value);
  }
  return 1;
}

int DiDAZFormManager::Field_SetIntValue(int i, const char *key, int v) {
  Object o;
  o.initInt(v);
  return setOwnValue(i, key, &o, sameInt);
}

int DiDAZFormManager::Field_SetRealValue(int i, const char *key, double v) {
  Object o;
  o.initReal(v);
  return setOwnValue(i, key, &o, sameReal);
}

int DiDAZFormManager::Field_SetBooleanValue(int i, const char *key, int v) {
  Object o;
  o.initBool(v != 0);
  return setOwnValue(i, key, &o, sameBool);
}

int DiDAZFormManager::Field_SetRefValue(int i, const char *key, int num) {
  if (!fieldAt(i)) return 0;
  Object o;
  if (num > 0) {
    // The lock ends with this block because setOwnValue takes it again and it is not recursive.
    DocLock lock(doc);
    doc->getXRef()->getRefObj(num, -1, &o);
  }
  // A number of 0 or below, or one that yields no reference, becomes null, which makes setOwnValue
  // delete the key.
  if (num <= 0 || o.isNone()) o.initNull();
  return setOwnValue(i, key, &o, sameRef);
}
