// The annotation manager's single entries: the common text entries and
// typed getters and setters by key, with the rules by which a subtype, an
// icon name and the product stamp names take effect.
#include <cstring>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

using namespace annotmgr;

namespace {

// GetValueType's answer for a key without a value, distinct from its -1 for a missing annotation.
constexpr int valueTypeNone = 13;

// The annotation's stored dictionary (the newest version) in out.
bool stored(Annot *a, Object *out) { return a && a->getObject(out)->isDict(); }

} // namespace

// Reads key of annotation i under the document lock; references followed
// unless nf.
Object *DiDAZAnnotManager::lookupValue(int i, const char *key, bool nf, Object *out) {
  // Set before the first exit, so callers can test the type of out at once: on failure it is null
  // and fails their checks.
  out->initNull();
  Annot *a = annotAt(i);
  if (!a || !key) return out;
  DocLock lock(doc);
  Object d;
  if (!stored(a, &d)) return out;
  return nf ? d.dictLookupNF(key, out) : d.dictLookup(key, out);
}

// The caller must hold the document lock. The setters check the result before they write, as there
// may be no dictionary.
Dict *DiDAZAnnotManager::touchValue(Annot *a) { return a ? dictOf(Touch(a, 1)) : nullptr; }

// Returns a new string that the caller has to delete, or null if the key is missing or holds no
// string.
GString *DiDAZAnnotManager::GetStringValue(int i, const char *key) {
  Object v;
  return lookupValue(i, key, false, &v)->isString() ? new GString(v.getString()) : nullptr;
}

GString *DiDAZAnnotManager::GetAuthor(int i) { return GetStringValue(i, "T"); }
GString *DiDAZAnnotManager::GetSubject(int i) { return GetStringValue(i, "Subj"); }
GString *DiDAZAnnotManager::GetContents(int i) { return GetStringValue(i, "Contents"); }
GString *DiDAZAnnotManager::GetNM(int i) { return GetStringValue(i, "NM"); }

int DiDAZAnnotManager::GetValueType(int i, const char *key) {
  if (!annotAt(i)) return -1;
  Object v;
  lookupValue(i, key, false, &v);
  return v.isNull() || v.isNone() ? valueTypeNone : (int)v.getType();
}

GString *DiDAZAnnotManager::GetNameValue(int i, const char *key) {
  Object v;
  return lookupValue(i, key, false, &v)->isName() ? new GString(v.getName()) : nullptr;
}

// There is no conversion: a value that is not an integer gives def. GetRealValue is as strict
// about reals.
int DiDAZAnnotManager::GetIntValue(int i, const char *key, int def) {
  Object v;
  return lookupValue(i, key, false, &v)->isInt() ? v.getInt() : def;
}

double DiDAZAnnotManager::GetRealValue(int i, const char *key, double def) {
  Object v;
  return lookupValue(i, key, false, &v)->isReal() ? v.getReal() : def;
}

// Three answers: 1 for true, 0 for false and -1 if no boolean is stored.
int DiDAZAnnotManager::GetBooleanValue(int i, const char *key) {
  Object v;
  return lookupValue(i, key, false, &v)->isBool() ? (v.getBool() ? 1 : 0) : -1;
}

int DiDAZAnnotManager::GetRefValue(int i, const char *key) {
  Object v;
  // Read unfollowed, since the number of the reference is wanted and not the object behind it.
  return numberOf(*lookupValue(i, key, true, &v));
}

int DiDAZAnnotManager::GetRefArrayValue(int i, const char *key, int *nums, int n) {
  // Both readings are needed: v shows an array even if it is an object of its own, nf keeps a
  // single reference recognisable.
  Object v, nf;
  lookupValue(i, key, false, &v);
  lookupValue(i, key, true, &nf);
  if (v.isArray()) {
    // Without a buffer the length of the array is returned, by which a caller can size one.
    if (!nums || n <= 0) return v.arrayGetLength();
    int count = 0;
    for (int j = 0; j < n && j < v.arrayGetLength(); ++j) {
      Object e;
      if (!indirect(*v.arrayGetNF(j, &e))) continue;
      nums[j] = numberOf(e);
      ++count;
    }
    return count;
  }
  // A lone reference counts as a list of one.
  if (indirect(nf)) {
    if (nums && n > 0) nums[0] = numberOf(nf);
    return 1;
  }
  return 0;
}

int DiDAZAnnotManager::GetColorValue(int i, const char *key, double *r, double *g, double *b) {
  Object v;
  return lookupValue(i, key, false, &v)->isArray() && getRGBColor(v, r, g, b) ? 1 : 0;
}

int DiDAZAnnotManager::SetStringValue(int i, const char *key, GString *value) {
  // Takes over value at once, so that it is freed on each early return too.
  std::unique_ptr<GString> owned(value);
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  // Deleted first in any case, so a null or empty value removes the entry instead of storing an
  // empty string.
  d->del(key);
  if (owned && owned->getLength() > 0) {
    Object s;
    // From here the string belongs to the object that goes into the dictionary.
    d->set(key, s.initString(owned.release()));
  }
  return 1;
}

int DiDAZAnnotManager::SetStringValue(int i, const char *key, const char *value) {
  return SetStringValue(i, key, value ? new GString(value) : nullptr);
}

int DiDAZAnnotManager::SetStringValue(int i, const char *key, const wchar_t *value) {
  return SetStringValue(i, key, value ? WStrToPDFStr(value) : nullptr);
}

int DiDAZAnnotManager::SetAuthor(int i, const wchar_t *name) { return SetStringValue(i, "T", name); }
int DiDAZAnnotManager::SetSubject(int i, const wchar_t *subject) { return SetStringValue(i, "Subj", subject); }

int DiDAZAnnotManager::SetNM(int i, const char *name) {
  // Null is refused here, whereas in SetStringValue it would delete the entry. An empty name still
  // does that.
  if (!name) return 0;
  return SetStringValue(i, "NM", name);
}

int DiDAZAnnotManager::SetContents(int i, const wchar_t *text) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  a->setContents(d, text ? WStrToPDFStr(text) : nullptr);
  // Free text shows its contents on the page, so it has to be drawn anew.
  if (a->isType("FreeText")) RefreshAppearance(a, d, 1, 1, nullptr);
  return 1;
}

int DiDAZAnnotManager::RemoveValue(int i, const char *key) {
  Object v;
  // A missing key ends here, before the annotation is touched. So does a missing annotation, for
  // which lookupValue leaves null.
  if (lookupValue(i, key, true, &v)->isNull()) return 0;
  Annot *a = annotAt(i);
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  d->del(key);
  return 1;
}

// Stores value under key unless the stored value equals it: 0 when
// unchanged or without a writable dictionary, else 1.
int DiDAZAnnotManager::setValue(int i, const char *key, Object *value, bool (*same)(const Object &, const Object &)) {
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  Object cur;
  // Read unfollowed, so that sameRef can compare reference with reference.
  lookupValue(i, key, true, &cur);
  // Tested before touchValue, so setting the same value again doesn't touch the annotation.
  if (same(cur, *value)) return 0;
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  // A null value stands for removal; SetRefValue makes use of this.
  if (value->isNull()) {
    d->del(key);
  } else {
    d->set(key, value);
  }
  return 1;
}

int DiDAZAnnotManager::SetIntValue(int i, const char *key, int v) {
  Object o;
  o.initInt(v);
  return setValue(i, key, &o, sameInt);
}

int DiDAZAnnotManager::SetRealValue(int i, const char *key, double v) {
  Object o;
  o.initReal(v);
  return setValue(i, key, &o, sameReal);
}

int DiDAZAnnotManager::SetBooleanValue(int i, const char *key, int v) {
  Object o;
  o.initBool(v != 0);
  return setValue(i, key, &o, sameBool);
}

int DiDAZAnnotManager::SetRefValue(int i, const char *key, int num) {
  if (!annotAt(i)) return 0;
  Object o;
  if (num > 0) {
    // The lock covers just the look-up, as setValue takes its own.
    DocLock lock(doc);
    doc->getXRef()->getRefObj(num, -1, &o);
  }
  // A number of 0 or less, or one for which no reference is found, removes the key.
  if (num <= 0 || o.isNone()) o.initNull();
  return setValue(i, key, &o, sameRef);
}

// Compares with the stored array first and returns 0 if nothing would change. Order counts: stored
// 5, 9 against a wanted 9, 5 is a change.
int DiDAZAnnotManager::SetRefArrayValue(int i, const char *key, const int *nums, int n) {
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  Object cur;
  lookupValue(i, key, true, &cur);
  bool same = false;
  if (cur.isArray() && cur.arrayGetLength() == n) {
    same = true;
    for (int j = 0; j < n && same; ++j) {
      Object e;
      cur.arrayGetNF(j, &e);
      same = nums && indirect(e) && numberOf(e) == nums[j];
    }
  } else if (cur.isNull()) {
    // No entry and nothing wanted are the same thing.
    same = !nums || n == 0;
  }
  if (same) return 0;
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  // An empty list removes the key; no empty array is written.
  if (!nums || n <= 0) {
    d->del(key);
    return 1;
  }
  Object arr;
  arr.initArray(doc->getXRef());
  for (int j = 0; j < n; ++j) {
    Object r;
    doc->getXRef()->getRefObj(nums[j], -1, &r);
    arr.arrayAdd(&r);
  }
  d->set(key, &arr);
  return 1;
}

int DiDAZAnnotManager::SetColorValue(int i, const char *key, double r, double g, double b) {
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  // One negative component is enough to remove the colour, as with -1, 0, 0.
  if (r >= 0 && g >= 0 && b >= 0) {
    Object arr, o;
    arr.initArray(doc->getXRef());
    arr.arrayAdd(o.initReal(r));
    arr.arrayAdd(o.initReal(g));
    arr.arrayAdd(o.initReal(b));
    d->set(key, &arr);
  } else {
    d->del(key);
  }
  RefreshAppearance(a, d, 0, 1, nullptr);
  return 1;
}

// Draws and stores the appearance after a subtype or icon change.
void DiDAZAnnotManager::redraw(Annot *a, Dict *d) {
  a->generateAppearance(d, acroForm(), 0, exporter, pageRotation(a), nullptr);
  ResetAppearance(a, d, 1);
}

// Three cases: a new subtype, the icon of a text or attachment annotation, and any other name. The
// first two also redraw, while the last only writes the entry.
int DiDAZAnnotManager::SetNameValue(int i, const char *key, const char *value) {
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  DocLock lock(doc);
  Dict *d = touchValue(a);
  if (!d) return 0;
  const bool empty = !value || !*value;
  Object o;
  if (!std::strcmp(key, "Subtype") && !empty && !a->isType(value)) {
    // The type in memory has to change before redraw, which works on the annotation and would
    // otherwise still find the old type.
    a->type = std::make_unique<GString>(value);
    d->set("Subtype", o.initName(value));
    Refresh(a, 0);
    redraw(a, d);
    Refresh(a, 0);
    return 1;
  }
  const bool text = a->isType("Text"), file = a->isType("FileAttachment");
  if (!std::strcmp(key, "Name") && (text || file)) {
    // An attachment without a name takes the size of PushPin, its default icon in PDF, although
    // Name itself is deleted.
    const char *icon = !empty ? value : file ? "PushPin" : nullptr;
    double box[4] = {0, 0, 0, 0};
    GetTextAnnotAppearBBox(icon, box);
    // Called here while the annotation still has its old rectangle, and again below once the new
    // one is set and drawn.
    Refresh(a, 0);
    if (empty) {
      d->del("Name");
    } else {
      d->set("Name", o.initName(value));
    }
    // A product icon of an attachment keeps the annotation's size.
    if (!(file && !empty && std::strstr(value, "DIDAZ_"))) {
      // The upper left corner stays and the size comes from the icon: with a box of 0, 0, 20, 20
      // and a corner at 100, 700 the new rectangle is 100, 680, 120, 700.
      const double x0 = a->xMin, y1 = a->yMax;
      a->setRect(d, x0, y1 + (box[1] - box[3]), x0 + (box[2] - box[0]), y1);
    }
    redraw(a, d);
    Refresh(a, 0);
    return 1;
  }
  d->del(key);
  if (!empty) d->set(key, o.initName(value));
  // Stamps whose name has the product prefix, apart from the image stamp, get an empty MK
  // dictionary. The 6 is the length of that prefix.
  if (!std::strcmp(key, "Name") && a->isType("Stamp") && !empty && !std::strncmp(value, "diDAZ_", 6) &&
      std::strcmp(value, "diDAZ_Image_Stamp") != 0) {
    Object mk;
    // An MK that is already there keeps its entries.
    if (!d->lookup("MK", &mk)->isDict()) d->set("MK", o.initDict(doc->getXRef()));
    if (!std::strcmp(value, "diDAZ_Link_Background")) a->flags |= annotFlagBackground;
  }
  return 1;
}
