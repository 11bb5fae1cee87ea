#include "pdf/interp/GfxResources.h"

#include <cstring>

#include "pdf/core/Dict.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "util/GHash.h"
#include "util/GString.h"

namespace {

enum ResKind { resXObject, resColorSpace, resPattern, resShading, resExtGState, resProperties };

void *parseEntry(ResKind kind, Object *val, XRef *xref, GHash *formsInProgress) {
  switch (kind) {
  case resXObject: return GfxXObject::parse(val, xref, formsInProgress);
  case resColorSpace: return GfxColorSpace::parse(val, xref, 0);
  case resPattern: return GfxPattern::parse(val, xref);
  case resShading: return GfxShading::parse(val, xref);
  case resExtGState: return GfxExtGState::parse(val, xref);
  case resProperties: {
    OptionalContent *oc = xref ? xref->getOptionalContent() : nullptr;
    return oc ? oc->parseOCObject(val) : nullptr;
  }
  }
  return nullptr;
}

void releaseEntry(ResKind kind, void *p) {
  switch (kind) {
  case resXObject: static_cast<GfxXObject *>(p)->decRefCnt(); break;
  case resColorSpace: static_cast<GfxColorSpace *>(p)->decRefCnt(); break;
  case resPattern: static_cast<GfxPattern *>(p)->decRefCnt(); break;
  case resShading: static_cast<GfxShading *>(p)->decRefCnt(); break;
  case resExtGState: static_cast<GfxExtGState *>(p)->decRefCnt(); break;
  case resProperties: static_cast<OptionalContentMembershipDict *>(p)->decRefCnt(); break;
  }
}

// The table of one category: NULL unless it is a non-empty dictionary.
GHash *parseCategory(Dict *resDict, const char *key, ResKind kind, XRef *xref, GHash *formsInProgress) {
  Object dict;
  resDict->lookup(key, &dict);
  if (!dict.isDict() || dict.dictGetLength() == 0) return nullptr;
  GHash *table = new GHash(true, 7);
  for (int i = 0; i < dict.dictGetLength(); ++i) {
    Object val;
    dict.dictGetValNF(i, &val);
    if (void *p = parseEntry(kind, &val, xref, formsInProgress)) {
      // Keys of a parsed dictionary are unique.
      table->add(new GString(dict.dictGetKey(i)), p);
    }
  }
  return table;
}

void freeCategory(GHash *table, ResKind kind) {
  if (!table) return;
  GHashIter *iter;
  GString *key;
  void *val;
  table->startIter(&iter);
  while (table->getNext(&iter, &key, &val)) releaseEntry(kind, val);
  delete table;
}

} // namespace

GfxResources::GfxResources(XRef *xrefA, Dict *resDict, GfxResources *nextA, GHash *formsInProgress)
    : refCnt(1), fonts(nullptr), xObjects(nullptr), colorSpaces(nullptr), patterns(nullptr), shadings(nullptr),
      gStates(nullptr), properties(nullptr), next(nextA), xref(xrefA) {
  if (!resDict) return;

  Object fontObj;
  resDict->lookupNF("Font", &fontObj);
  if (fontObj.isDict()) {
    fonts = new GfxFontDict(xref, nullptr, fontObj.getDict());
  } else if (fontObj.isRef() || fontObj.isPtr()) {
    Ref r = fontObj.isRef() ? fontObj.getRef() : fontObj.getPtrRef();
    Object fetched;
    fontObj.fetch(xref, &fetched);
    if (fetched.isDict()) fonts = new GfxFontDict(xref, &r, fetched.getDict());
  }

  xObjects = parseCategory(resDict, "XObject", resXObject, xref, formsInProgress);
  colorSpaces = parseCategory(resDict, "ColorSpace", resColorSpace, xref, formsInProgress);
  patterns = parseCategory(resDict, "Pattern", resPattern, xref, formsInProgress);
  shadings = parseCategory(resDict, "Shading", resShading, xref, formsInProgress);
  gStates = parseCategory(resDict, "ExtGState", resExtGState, xref, formsInProgress);
  properties = parseCategory(resDict, "Properties", resProperties, xref, formsInProgress);
}

GfxResources::~GfxResources() {
  delete fonts;
  freeCategory(xObjects, resXObject);
  freeCategory(colorSpaces, resColorSpace);
  freeCategory(patterns, resPattern);
  freeCategory(shadings, resShading);
  freeCategory(gStates, resExtGState);
  freeCategory(properties, resProperties);
}

void GfxResources::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

GfxFont *GfxResources::lookupFont(const char *name) { return fonts ? fonts->lookup(name) : nullptr; }

GfxFont *GfxResources::lookupFontByRef(Ref ref) { return fonts ? fonts->lookupByRef(ref) : nullptr; }

GfxXObject *GfxResources::lookupXObject(const char *name) {
  GfxXObject *x = xObjects ? static_cast<GfxXObject *>(xObjects->lookup(name)) : nullptr;
  if (x) x->incRefCnt();
  return x;
}

GfxPattern *GfxResources::lookupPattern(const char *name) {
  GfxPattern *p = patterns ? static_cast<GfxPattern *>(patterns->lookup(name)) : nullptr;
  if (p) p->incRefCnt();
  return p;
}

GfxShading *GfxResources::lookupShading(const char *name) {
  GfxShading *s = shadings ? static_cast<GfxShading *>(shadings->lookup(name)) : nullptr;
  if (s) s->incRefCnt();
  return s;
}

GfxExtGState *GfxResources::lookupGState(const char *name) {
  GfxExtGState *g = gStates ? static_cast<GfxExtGState *>(gStates->lookup(name)) : nullptr;
  if (g) g->incRefCnt();
  return g;
}

GfxColorSpace *GfxResources::lookupColorSpace(const char *name) {
  if (!strcmp(name, "DeviceGray") || !strcmp(name, "DeviceRGB") || !strcmp(name, "DeviceCMYK")) return nullptr;
  GfxColorSpace *cs = colorSpaces ? static_cast<GfxColorSpace *>(colorSpaces->lookup(name)) : nullptr;
  if (cs) cs->incRefCnt();
  return cs;
}

OptionalContentMembershipDict *GfxResources::lookupProperties(const char *name) {
  auto *oc = properties ? static_cast<OptionalContentMembershipDict *>(properties->lookup(name)) : nullptr;
  if (oc) oc->incRefCnt();
  return oc;
}
