// The per-document resource caches of an XRef and the hooks through which
// the graphics resource parsers reach them.
#include <mutex>

#include "pdf/action/Rendition.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxSeams.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/interp/GfxResources.h"

namespace {

template <class T> void *cacheLookup(GCache<T> *cache, Ref ref) { return cache ? cache->lookup(&ref) : nullptr; }

template <class T> void cacheAdd(GCache<T> *cache, void *item) {
  if (cache) {
    cache->add(static_cast<T *>(item));
  }
}

template <class T> void cacheRemove(GCache<T> *cache, Ref ref) {
  if (cache) {
    cache->remove(&ref);
  }
}

// Calls f with the cache of that kind (the XRef's accessor gives nullptr
// for a kind the document does not cache).
template <class F> auto withCache(XRef *xref, GfxCacheKind kind, F f) {
  switch (kind) {
  case gfxCacheColorSpace: return f(xref->getColorSpaceCache());
  case gfxCacheFunction: return f(xref->getFunctionCache());
  case gfxCachePattern: return f(xref->getPatternCache());
  case gfxCacheShading: return f(xref->getShadingCache());
  case gfxCacheXObject: return f(xref->getXObjectCache());
  case gfxCacheExtGState: return f(xref->getExtGStateCache());
  case gfxCacheOpList: return f(xref->getOpListCache());
  default: return f(static_cast<GCache<GfxXObject> *>(nullptr));
  }
}

int hookHasCache(XRef *xref, GfxCacheKind kind) {
  return xref && withCache(xref, kind, [](auto *c) { return c != nullptr; });
}

void *hookLookup(XRef *xref, GfxCacheKind kind, Ref ref) {
  if (!xref) return nullptr;
  return withCache(xref, kind, [&](auto *c) { return cacheLookup(c, ref); });
}

// The item carries its own Ref, which is what the cache keys it by.
void hookAdd(XRef *xref, GfxCacheKind kind, Ref, void *item) {
  if (!xref || !item) return;
  withCache(xref, kind, [&](auto *c) { cacheAdd(c, item); });
}

void hookRemove(XRef *xref, GfxCacheKind kind, Ref ref) {
  if (!xref) return;
  withCache(xref, kind, [&](auto *c) { cacheRemove(c, ref); });
}

void installCacheHooks() {
  static std::once_flag once;
  std::call_once(once, [] { gfxCacheHooks = {hookHasCache, hookLookup, hookAdd, hookRemove}; });
}

} // namespace

void XRef::createCaches() {
  installCacheHooks();
  gfxInstallResourcesHooks();
  shadingCache = new GCache<GfxShading>(0, 0);
  patternCache = new GCache<GfxPattern>(0, 0);
  colorSpaceCache = new GCache<GfxColorSpace>(0, 0);
  // The device colour spaces stay cached under their reserved keys.
  static const GfxColorSpaceMode deviceModes[] = {csDeviceGray, csDeviceRGB, csDeviceCMYK, csPattern};
  for (GfxColorSpaceMode mode : deviceModes) {
    if (GfxColorSpace *cs = GfxColorSpace::create(this, mode)) {
      cs->decRefCnt();
    }
  }
  extGStateCache = new GCache<GfxExtGState>(0, 0);
  xObjectCache = new GCache<GfxXObject>(0, 0);
  functionCache = new GCache<Function>(0, 0);
  fontCache = new GCache<GfxFont>(0, 0);
  opListCache = new GCache<GfxOpList>(0, 0);
  toUnicodeCache = new CharCodeToUnicodeCache(100);
  renditionCache = new GCache<Rendition>(0, 0);
}

void XRef::deleteCaches() {
  // Display lists hold references to fonts, XObjects and the other kinds.
  delete opListCache;
  opListCache = nullptr;
  delete renditionCache;
  renditionCache = nullptr;
  delete fontCache;
  fontCache = nullptr;
  delete toUnicodeCache;
  toUnicodeCache = nullptr;
  // Later kinds may hold references to earlier ones (an XObject to its
  // colour space, a shading to its functions): free them first.
  delete xObjectCache;
  xObjectCache = nullptr;
  delete extGStateCache;
  extGStateCache = nullptr;
  delete patternCache;
  patternCache = nullptr;
  delete shadingCache;
  shadingCache = nullptr;
  delete colorSpaceCache;
  colorSpaceCache = nullptr;
  delete functionCache;
  functionCache = nullptr;
}

void XRef::removeXObjectFromCache(Ref *ref) {
  if (xObjectCache && ref) {
    xObjectCache->remove(ref);
  }
}
