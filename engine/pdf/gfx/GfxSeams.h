#pragma once

// Links from the graphics resources to document services that live above
// them: the per-document resource caches held by XRef, resource levels
// (GfxResources), optional-content memberships and display lists.
//
// The cache and resource-level hooks are installed when the first
// document makes its caches; until then (and in tests that build resources
// alone) they are null and the graphics resources work without them
// (nothing is cached, patterns and forms get no resource level).
// SEAM: the optional-content hooks stay null until optional content is
// read; OC entries are ignored and all content counts as visible.

#include "pdf/core/Object.h"

class XRef;
class Dict;
class Gfx;
class GHash;
class GfxResources;
class GfxColorSpace;
class OptionalContentMembershipDict;

enum GfxCacheKind {
  gfxCacheColorSpace,
  gfxCacheFunction,
  gfxCachePattern,
  gfxCacheShading,
  gfxCacheXObject,
  gfxCacheExtGState,
  gfxCacheOpList,
  // Never cached through these hooks; used by the parse guard alone.
  gfxCacheFont,
};

struct GfxCacheHooks {
  // Whether the document has a cache of that kind.
  int (*hasCache)(XRef *xref, GfxCacheKind kind);
  // The item under ref with one reference added for the caller, or nullptr.
  void *(*lookup)(XRef *xref, GfxCacheKind kind, Ref ref);
  // Adds the item (keyed by its own ref); takes a reference of the cache's
  // own unless the key is present already.
  void (*add)(XRef *xref, GfxCacheKind kind, Ref ref, void *item);
  // Drops the item cached under ref, if any.
  void (*remove)(XRef *xref, GfxCacheKind kind, Ref ref);
};

struct GfxResourcesHooks {
  // A new resource level (one reference for the caller) for a resource
  // dictionary (or none), with the set of forms being parsed (or none).
  GfxResources *(*make)(XRef *xref, Dict *resDict, GHash *formsInProgress);
  void (*incRefCnt)(GfxResources *res);
  void (*decRefCnt)(GfxResources *res);
  // The colour space of that name in a level or its parents (one reference).
  GfxColorSpace *(*lookupColorSpace)(GfxResources *res, const char *name);
};

struct GfxOptContentHooks {
  OptionalContentMembershipDict *(*parseOCObject)(XRef *xref, Object *obj);
  void (*incRefCnt)(OptionalContentMembershipDict *oc);
  void (*decRefCnt)(OptionalContentMembershipDict *oc);
};

// SEAM: the interpreter's part in output devices that draw tiling patterns
// themselves; null until the interpreter installs it (a cell then draws
// nothing).
struct GfxInterpHooks {
  // Runs a content stream as a form through gfx: no transparency group, no
  // soft mask.
  void (*drawForm)(Gfx *gfx, Object *str, GfxResources *res, const double *matrix, const double *bbox);
};

extern GfxCacheHooks gfxCacheHooks;
extern GfxResourcesHooks gfxResourcesHooks;
extern GfxOptContentHooks gfxOptContentHooks;
extern GfxInterpHooks gfxInterpHooks;

// Cache helpers over the hooks: a key qualifies with an object number above 0.
int gfxCacheUsable(XRef *xref, GfxCacheKind kind, Ref ref);
void *gfxCacheLookup(XRef *xref, GfxCacheKind kind, Ref ref);
void gfxCacheAdd(XRef *xref, GfxCacheKind kind, Ref ref, void *item);
void gfxCacheRemove(XRef *xref, GfxCacheKind kind, Ref ref);

GfxResources *gfxMakeResources(XRef *xref, Dict *resDict, GHash *formsInProgress);
void gfxResourcesIncRef(GfxResources *res);
void gfxResourcesDecRef(GfxResources *res);
GfxColorSpace *gfxResourcesLookupColorSpace(GfxResources *res, const char *name);

void gfxDrawForm(Gfx *gfx, Object *str, GfxResources *res, const double *matrix, const double *bbox);

OptionalContentMembershipDict *gfxParseOC(XRef *xref, Object *obj);
void gfxOCIncRef(OptionalContentMembershipDict *oc);
void gfxOCDecRef(OptionalContentMembershipDict *oc);

// The Ref an object stands for: a reference or a writer-held object gives
// its numbers and 1; anything else gives {-1, -1} and 0.
int gfxGetObjRef(Object *obj, Ref *ref);

// Marks a resource as being parsed on this thread, so that a resource that
// (through its own resources) names itself is refused instead of being
// parsed again without end. Also bounds the nesting of resource parses.
class GfxParseGuard {
public:
  GfxParseGuard(GfxCacheKind kind, Ref ref);
  ~GfxParseGuard();
  GfxParseGuard(const GfxParseGuard &) = delete;
  GfxParseGuard &operator=(const GfxParseGuard &) = delete;
  // False when the resource is already being parsed or the nesting is too deep.
  int ok() const { return entered; }

private:
  GfxCacheKind kind;
  Ref ref;
  int entered;
  int counted;
};
