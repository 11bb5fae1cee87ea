/*
 * Indexes a resource dictionary by category and object number, and counts how often the indexed
 * objects are used. Each XObjResources may have a parent, and lookups climb that chain until a
 * record is found. The counting methods start from a font, pattern or other object and walk its
 * nested resources through countObject and countRef, raising the counts in the records and in the
 * info tables shared along the chain. A separate helper picks the sample value that stands for
 * blank in an image.
 */
#include "diDAZWriter/XObjScanInfo.h"

#include <cstring>

#include "pdf/core/Dict.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"

namespace {

// Indexed by the xres category constants, so the order must follow theirs; a missing entry would
// be a null pointer.
const char *const categoryNames[xresCategoryCount] = {"Font",    "XObject",   "ColorSpace", "Pattern",
                                                      "Shading", "ExtGState", "Properties"};

// Nested resources of hostile files can be deep and wide; counting stops
// here and keeps what it has not reached (nothing is deleted for it).
constexpr int maxCountDepth = 32;
constexpr size_t maxCountObjects = 20000;

} // namespace

// The category is not checked and must lie in 0..xresCategoryCount - 1.
const char *xobjResCategoryName(int category) { return categoryNames[category]; }

// Returns 0 for a direct object; callers can use it as "no number" because PDF reserves object 0
// for the free list.
int xobjScanRefNum(const Object &o) {
  if (o.isRef()) return o.getRefNum();
  if (o.isPtr()) return o.getPtrNum();
  return 0;
}

Ref xobjScanRef(const Object &o) {
  if (o.isRef()) return o.getRef();
  if (o.isPtr()) return o.getPtrRef();
  return Ref{0, 0};
}

// Builds one record per indirect object and category, so an object listed as both F1 and F2 has a
// single record with two names. Direct entries get no record. The info tables are taken from the
// parent at construction, so the parent's must be set by then.
XObjResources::XObjResources(Object *resDict, XObjResources *parentA) : parent(parentA) {
  if (resDict && resDict->isDict()) {
    resDict->copy(&dict);
    for (int c = 0; c < xresCategoryCount; ++c) {
      Object cat;
      if (!dict.dictLookup(categoryNames[c], &cat)->isDict()) continue;
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        Object raw;
        cat.dictGetValNF(i, &raw);
        const int num = xobjScanRefNum(raw);
        if (num <= 0) continue;
        XObjResource &r = tables[c][num];
        if (r.names.empty()) {
          r.category = categoryNames[c];
          r.ref = xobjScanRef(raw);
          raw.copy(&r.value);
        }
        r.names.push_back(cat.dictGetKey(i));
      }
    }
  } else {
    dict.initNull();
  }
  if (parent) {
    xobjInfos = parent->xobjInfos;
    fontInfos = parent->fontInfos;
  }
}

XObjResource *XObjResources::lookupOwn(int category, int num) {
  auto it = tables[category].find(num);
  return it == tables[category].end() ? nullptr : &it->second;
}

// The nearest level wins, so a record here hides one with the same number in a parent.
XObjResource *XObjResources::lookup(int category, int num) {
  for (XObjResources *r = this; r; r = r->parent) {
    if (XObjResource *rec = r->lookupOwn(category, num)) return rec;
  }
  return nullptr;
}

XObjResource *XObjResources::lookup(int category, const char *name) {
  for (XObjResources *r = this; r; r = r->parent) {
    for (auto &e : r->tables[category]) {
      for (const std::string &n : e.second.names) {
        if (n == name) return &e.second;
      }
    }
  }
  return nullptr;
}

// Checks all categories, not just one, and treats a null entry as free. This chain is checked
// through its dictionaries, extra through its records; ownOnly limits only the former.
bool XObjResources::nameTaken(const char *name, XObjResources *extra, bool ownOnly) {
  for (XObjResources *r = this; r; r = ownOnly ? nullptr : r->parent) {
    Object cat, v;
    for (int c = 0; c < xresCategoryCount; ++c) {
      if (r->dict.isDict() && r->dict.dictLookup(categoryNames[c], &cat)->isDict() &&
          !cat.dictLookupNF(name, &v)->isNull() && !v.isNone()) {
        return true;
      }
    }
  }
  for (int c = 0; extra && c < xresCategoryCount; ++c) {
    if (extra->lookup(c, name)) return true;
  }
  return false;
}

// Changes the records but not dict, so nameTaken finds a name added here only when this set is
// passed as extra. Adding a number already present gives its record another name.
XObjResource *XObjResources::add(int category, const char *name, Object *value) {
  const int num = xobjScanRefNum(*value);
  XObjResource &r = tables[category][num];
  r.category = categoryNames[category];
  r.ref = xobjScanRef(*value);
  value->copy(&r.value);
  r.names.push_back(name);
  return &r;
}

void XObjResources::countInfo(XObjScanInfoTable *t, int num) {
  if (!t) return;
  auto it = t->find(num);
  // Only objects already entered in the table are counted; none is created.
  if (it != t->end()) ++it->second->useCount;
}

// Counts one use of the font. For a Type 3 font it also counts the font's resources and each glyph
// procedure, with one seen set for all, so that a procedure shared by two glyph names has its
// contents counted once.
XObjResource *XObjResources::countFont(GfxFont *font, XRef *xref) {
  if (!font) return nullptr;
  const int num = font->getRef().num;
  countInfo(fontInfos, num);
  XObjResource *rec = num > 0 ? lookup(xresFont, num) : nullptr;
  if (rec) ++rec->count;
  if (font->getType() == fontType3 && num > 0 && xref) {
    // The glyph procedures draw with the font's resources.
    Object fontObj, procs;
    Object ref;
    ref.initRef(font->getRef().num, font->getRef().gen);
    if (ref.fetch(xref, &fontObj)->isDict() && fontObj.dictLookup("CharProcs", &procs)->isDict()) {
      std::unordered_set<int> seen;
      // The glyph procedures draw with the font's own resources.
      countObject(xref, &fontObj, Ref{0, 0}, seen, 0);
      for (int k = 0; k < procs.dictGetLength(); ++k) {
        Object p;
        procs.dictGetValNF(k, &p);
        countRef(xref, p, seen, 0);
      }
    }
  }
  return rec;
}

XObjResource *XObjResources::countPattern(XRef *xref, Ref ref) {
  if (ref.num <= 0) return nullptr;
  XObjResource *rec = lookup(xresPattern, ref.num);
  if (!rec) return nullptr;
  ++rec->count;
  Object str;
  // Only a stream, that is a tiling pattern, has content to walk; a shading pattern just has its
  // own count raised.
  if (rec->value.fetch(xref, &str)->isStream()) CountResources(xref, &str, ref);
  return rec;
}

void XObjResources::CountResources(XRef *xref, Object *obj, Ref ref) {
  // The set lasts for one call, so calling twice for the same object counts its contents twice.
  std::unordered_set<int> seen;
  countObject(xref, obj, ref, seen, 0);
}

void XObjResources::countRef(XRef *xref, Object &raw, std::unordered_set<int> &seen, int depth) {
  const int num = xobjScanRefNum(raw);
  if (num <= 0) return;
  Object o;
  raw.fetch(xref, &o);
  countObject(xref, &o, xobjScanRef(raw), seen, depth + 1);
}

// Raises the counts for ref, then walks the resources of obj. Records are looked up from this set,
// not from the nested dictionary being read. A ref of {0, 0} walks the contents without counting
// obj as an XObject.
void XObjResources::countObject(XRef *xref, Object *obj, Ref ref, std::unordered_set<int> &seen, int depth) {
  if (depth > maxCountDepth || seen.size() > maxCountObjects) return;
  if (ref.num > 0) {
    countInfo(xobjInfos, ref.num);
    if (XObjResource *rec = lookup(xresXObject, ref.num)) ++rec->count;
    // Each object's insides are counted once: a form drawn by itself
    // stops here.
    if (!seen.insert(ref.num).second) return;
  }
  Dict *d = obj->isStream() ? obj->streamGetDict() : obj->isDict() ? obj->getDict() : nullptr;
  if (!d) return;
  Object res;
  if (d->lookup("Resources", &res)->isDict()) {
    Object cat, raw, val;
    if (res.dictLookup("Font", &cat)->isDict()) {
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        cat.dictGetValNF(i, &raw);
        const int num = xobjScanRefNum(raw);
        if (num <= 0) continue;
        countInfo(fontInfos, num);
        if (XObjResource *rec = lookup(xresFont, num)) ++rec->count;
        Object font, procs;
        if (raw.fetch(xref, &font)->isDict() && font.dictLookup("Subtype", &val)->isName("Type3") &&
            font.dictLookup("CharProcs", &procs)->isDict()) {
          // The number is already in seen, so passing the font's real ref would return at once and
          // skip its resources.
          if (seen.insert(num).second) countObject(xref, &font, Ref{0, 0}, seen, depth + 1);
          for (int k = 0; k < procs.dictGetLength(); ++k) {
            Object p;
            procs.dictGetValNF(k, &p);
            countRef(xref, p, seen, depth);
          }
        }
      }
    }
    // These are only counted; nothing inside them is followed.
    for (int c : {xresShading, xresColorSpace, xresProperties}) {
      if (!res.dictLookup(categoryNames[c], &cat)->isDict()) continue;
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        if (XObjResource *rec = lookup(c, xobjScanRefNum(*cat.dictGetValNF(i, &raw)))) ++rec->count;
      }
    }
    if (res.dictLookup("XObject", &cat)->isDict()) {
      for (int i = 0; i < cat.dictGetLength(); ++i) countRef(xref, *cat.dictGetValNF(i, &raw), seen, depth);
    }
    if (res.dictLookup("Pattern", &cat)->isDict()) {
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        cat.dictGetValNF(i, &raw);
        if (XObjResource *rec = lookup(xresPattern, xobjScanRefNum(raw))) ++rec->count;
        if (raw.fetch(xref, &val)->isStream()) countRef(xref, raw, seen, depth);
      }
    }
    if (res.dictLookup("ExtGState", &cat)->isDict()) {
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        cat.dictGetValNF(i, &raw);
        if (XObjResource *rec = lookup(xresExtGState, xobjScanRefNum(raw))) ++rec->count;
        Object gs, sm, g;
        if (raw.fetch(xref, &gs)->isDict() && gs.dictLookup("SMask", &sm)->isDict()) {
          // Read unresolved, because countRef needs the reference to the mask's group and ignores
          // a direct object.
          sm.dictLookupNF("G", &g);
          countRef(xref, g, seen, depth);
        }
      }
    }
  }
  Object sub;
  if (d->lookup("Subtype", &sub)->isName("Image")) {
    Object m;
    d->lookupNF("SMask", &m);
    if (xobjScanRefNum(m) > 0) {
      countRef(xref, m, seen, depth);
    } else if (xobjScanRefNum(*d->lookupNF("Mask", &m)) > 0) {
      countRef(xref, m, seen, depth);
    }
  }
}

// Picks the sample that paints nothing or the lightest tone; colorMap must not be null, even for a
// soft mask.
int xobjBlankSample(GfxImageColorMap *colorMap, int isSoftMask) {
  const int bits = colorMap->getBits(), comps = colorMap->getNumPixelComps();
  // Limited to one byte: 4 bits give 15, 16 bits give 255.
  const int maxIn = bits >= 8 ? 255 : (1 << bits) - 1;
  // Zero is fully transparent in a soft mask and no ink in four components.
  if (isSoftMask || comps == 4) return 0;
  // The map reads wide samples whole; their high byte alone is no index.
  if (comps != 1 || bits > 8) return maxIn;
  GfxGray best = -1;
  int blank = maxIn;
  // Trying each sample copes with palettes and inverted Decode arrays: at 1 bit with Decode [1 0],
  // sample 0 maps to gray 1 and is returned. Starting at -1 makes sample 0 the first candidate,
  // and on a tie the lowest sample stays.
  for (int s = 0; s <= maxIn; ++s) {
    unsigned char x = (unsigned char)s;
    GfxGray g;
    colorMap->getGray(&x, &g);
    if (g > best) {
      best = g;
      blank = s;
    }
  }
  return blank;
}
