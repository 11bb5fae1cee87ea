/*
 * Parses the categories of a resource dictionary in the constructor and from then on answers
 * lookups from the filled tables. Fonts go into a GfxFontDict, while the other categories pass
 * through parseCategory() with a parser of their own and are read back through lookupIn(), which
 * returns a new reference. A lookup that finds nothing gives null without an error, so reporting
 * is left to callers. The count starts at 1 for the creator, and decRefCnt() deletes the level at
 * zero.
 */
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

namespace {

// Fills a category from the dictionary under key (if it is one); entries
// that do not parse are left out.
template <class T, class Parse>
void parseCategory(GfxResources::Table<T> &table, Dict *resDict, const char *key, Parse parse) {
  Object dict;
  resDict->lookup(key, &dict);
  if (!dict.isDict()) return;
  for (int i = 0; i < dict.dictGetLength(); ++i) {
    Object val;
    // Fetched without resolving, so the parser sees an indirect reference as such and not just the
    // object behind it.
    dict.dictGetValNF(i, &val);
    // Keys of a parsed dictionary are unique.
    if (RefPtr<T> entry = adoptRef(parse(&val))) table.emplace(dict.dictGetKey(i), std::move(entry));
  }
}

template <class T> RefPtr<T> lookupIn(const GfxResources::Table<T> &table, const char *name) {
  auto it = table.find(std::string_view(name));
  return it == table.end() ? nullptr : it->second;
}

} // namespace

GfxResources::GfxResources(XRef *xrefA, Dict *resDict, GfxResources *nextA, GHash *formsInProgress)
    : refCnt(1), next(nextA), xref(xrefA) {
  if (!resDict) return;

  Object fontObj;
  // Read unresolved because GfxFontDict is told the reference of an indirect font dictionary; a
  // direct one passes null instead. Anything that is not a dictionary in the end leaves fonts
  // null, and the font lookups then return null.
  resDict->lookupNF("Font", &fontObj);
  if (fontObj.isDict()) {
    fonts = std::make_unique<GfxFontDict>(xref, nullptr, fontObj.getDict());
  } else if (fontObj.isRef() || fontObj.isPtr()) {
    Ref r = fontObj.isRef() ? fontObj.getRef() : fontObj.getPtrRef();
    Object fetched;
    fontObj.fetch(xref, &fetched);
    if (fetched.isDict()) fonts = std::make_unique<GfxFontDict>(xref, &r, fetched.getDict());
  }

  parseCategory(xObjects, resDict, "XObject", [&](Object *v) { return GfxXObject::parse(v, xref, formsInProgress); });
  parseCategory(colorSpaces, resDict, "ColorSpace", [&](Object *v) { return GfxColorSpace::parse(v, xref, 0); });
  parseCategory(patterns, resDict, "Pattern", [&](Object *v) { return GfxPattern::parse(v, xref); });
  parseCategory(shadings, resDict, "Shading", [&](Object *v) { return GfxShading::parse(v, xref); });
  parseCategory(gStates, resDict, "ExtGState", [&](Object *v) { return GfxExtGState::parse(v, xref); });
  // Without a document or its optional content there is nothing to resolve membership against, so
  // properties stays empty.
  OptionalContent *oc = xref ? xref->getOptionalContent() : nullptr;
  if (oc) parseCategory(properties, resDict, "Properties", [&](Object *v) { return oc->parseOCObject(v); });
}

GfxResources::~GfxResources() = default;

void GfxResources::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

GfxFont *GfxResources::lookupFont(const char *name) { return fonts ? fonts->lookup(name) : nullptr; }

GfxFont *GfxResources::lookupFontByRef(Ref ref) { return fonts ? fonts->lookupByRef(ref) : nullptr; }

RefPtr<GfxXObject> GfxResources::lookupXObject(const char *name) { return lookupIn(xObjects, name); }

RefPtr<GfxPattern> GfxResources::lookupPattern(const char *name) { return lookupIn(patterns, name); }

RefPtr<GfxShading> GfxResources::lookupShading(const char *name) { return lookupIn(shadings, name); }

RefPtr<GfxExtGState> GfxResources::lookupGState(const char *name) { return lookupIn(gStates, name); }

RefPtr<GfxColorSpace> GfxResources::lookupColorSpace(const char *name) {
  // Tested before the table, so an entry that a dictionary stores under a device name is ignored.
  if (!strcmp(name, "DeviceGray") || !strcmp(name, "DeviceRGB") || !strcmp(name, "DeviceCMYK")) return nullptr;
  return lookupIn(colorSpaces, name);
}

RefPtr<OptionalContentMembershipDict> GfxResources::lookupProperties(const char *name) {
  return lookupIn(properties, name);
}
