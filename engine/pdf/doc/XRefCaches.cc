// The per-document resource caches of an XRef, which the parsers of each
// kind reach through its typed accessor.
#include "pdf/action/Rendition.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/CharCodeToUnicode.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPattern.h"
#include "pdf/gfx/GfxShading.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/GfxOpList.h"

void XRef::createCaches() {
  shadingCache = new GCache<GfxShading>(0, 0);
  patternCache = new GCache<GfxPattern>(0, 0);
  colorSpaceCache = new GCache<GfxColorSpace>(0, 0);
  // The device colour spaces stay cached under their reserved keys; the
  // reference each creation hands out is not kept.
  static const GfxColorSpaceMode deviceModes[] = {csDeviceGray, csDeviceRGB, csDeviceCMYK, csPattern};
  for (GfxColorSpaceMode mode : deviceModes) {
    RefPtr<GfxColorSpace> made = adoptRef(GfxColorSpace::create(this, mode));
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
