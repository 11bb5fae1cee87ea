/*
 * Forwards calls from the graphics resources to whatever services have been installed in four
 * global hook tables, and tracks which resources the current thread is parsing. A wrapper whose
 * hook is null does nothing or returns null, so callers need no checks of their own. The parse
 * guard works apart from the hooks, on a per-thread list and depth counter that its constructor
 * and destructor keep in step.
 */
#include "pdf/gfx/GfxSeams.h"

#include <vector>

GfxCacheHooks gfxCacheHooks = {nullptr, nullptr, nullptr, nullptr};
GfxResourcesHooks gfxResourcesHooks = {nullptr, nullptr, nullptr, nullptr};
GfxOptContentHooks gfxOptContentHooks = {nullptr, nullptr, nullptr};
GfxInterpHooks gfxInterpHooks = {nullptr};

// The tests run from cheap to costly, and the hook is asked last. The number test also keeps out
// the {-1, -1} that gfxGetObjRef gives for objects without a reference.
int gfxCacheUsable(XRef *xref, GfxCacheKind kind, Ref ref) {
  return xref && ref.num > 0 && gfxCacheHooks.hasCache && gfxCacheHooks.hasCache(xref, kind);
}

void *gfxCacheLookup(XRef *xref, GfxCacheKind kind, Ref ref) {
  if (!gfxCacheUsable(xref, kind, ref) || !gfxCacheHooks.lookup) {
    return nullptr;
  }
  return gfxCacheHooks.lookup(xref, kind, ref);
}

void gfxCacheAdd(XRef *xref, GfxCacheKind kind, Ref ref, void *item) {
  if (gfxCacheUsable(xref, kind, ref) && gfxCacheHooks.add) {
    gfxCacheHooks.add(xref, kind, ref, item);
  }
}

void gfxCacheRemove(XRef *xref, GfxCacheKind kind, Ref ref) {
  if (gfxCacheUsable(xref, kind, ref) && gfxCacheHooks.remove) {
    gfxCacheHooks.remove(xref, kind, ref);
  }
}

GfxResources *gfxMakeResources(XRef *xref, Dict *resDict, GHash *formsInProgress) {
  return gfxResourcesHooks.make ? gfxResourcesHooks.make(xref, resDict, formsInProgress) : nullptr;
}

void gfxResourcesIncRef(GfxResources *res) {
  if (res && gfxResourcesHooks.incRefCnt) {
    gfxResourcesHooks.incRefCnt(res);
  }
}

void gfxResourcesDecRef(GfxResources *res) {
  if (res && gfxResourcesHooks.decRefCnt) {
    gfxResourcesHooks.decRefCnt(res);
  }
}

GfxColorSpace *gfxResourcesLookupColorSpace(GfxResources *res, const char *name) {
  if (!res || !gfxResourcesHooks.lookupColorSpace) {
    return nullptr;
  }
  return gfxResourcesHooks.lookupColorSpace(res, name);
}

void gfxDrawForm(Gfx *gfx, Object *str, GfxResources *res, const double *matrix, const double *bbox) {
  if (gfx && gfxInterpHooks.drawForm) {
    gfxInterpHooks.drawForm(gfx, str, res, matrix, bbox);
  }
}

OptionalContentMembershipDict *gfxParseOC(XRef *xref, Object *obj) {
  return gfxOptContentHooks.parseOCObject ? gfxOptContentHooks.parseOCObject(xref, obj) : nullptr;
}

void gfxOCIncRef(OptionalContentMembershipDict *oc) {
  if (oc && gfxOptContentHooks.incRefCnt) {
    gfxOptContentHooks.incRefCnt(oc);
  }
}

void gfxOCDecRef(OptionalContentMembershipDict *oc) {
  if (oc && gfxOptContentHooks.decRefCnt) {
    gfxOptContentHooks.decRefCnt(oc);
  }
}

int gfxGetObjRef(Object *obj, Ref *ref) {
  if (obj->isRef()) {
    *ref = obj->getRef();
    return 1;
  }
  if (obj->isPtr()) {
    *ref = obj->getPtrRef();
    return 1;
  }
  ref->num = ref->gen = -1;
  return 0;
}

//------------------------------------------------------------------------

namespace {

// Resource parses nest through resource levels (pattern -> resources ->
// pattern, form -> ExtGState -> soft mask -> form, image -> SMask -> ...).
const int maxResourceNesting = 100;

struct InProgress {
  GfxCacheKind kind;
  Ref ref;
};

thread_local std::vector<InProgress> inProgress;
// Counts the accepted guards alive on this thread, including those without a usable reference,
// which the list does not hold.
thread_local int nesting = 0;

} // namespace

GfxParseGuard::GfxParseGuard(GfxCacheKind kindA, Ref refA) : kind(kindA), ref(refA), entered(0), counted(0) {
  // With the limit at 100, a hundred guards can be alive at once and the next one is refused. Both
  // refusals leave counted at 0, which tells the destructor to undo nothing.
  if (nesting >= maxResourceNesting) {
    return;
  }
  if (ref.num > 0) {
    for (const InProgress &p : inProgress) {
      if (p.kind == kind && p.ref.num == ref.num && p.ref.gen == ref.gen) {
        return;
      }
    }
    inProgress.push_back({kind, ref});
  }
  ++nesting;
  counted = 1;
  entered = 1;
}

GfxParseGuard::~GfxParseGuard() {
  // A refused guard must not clean up: it would erase the entry of the outer guard that is still
  // parsing the same resource.
  if (!counted) {
    return;
  }
  --nesting;
  if (ref.num > 0) {
    // Guards normally end in reverse order, so the search from the back finds the entry at once.
    // There is one match at most, since duplicates are refused on entry.
    for (size_t i = inProgress.size(); i-- > 0;) {
      if (inProgress[i].kind == kind && inProgress[i].ref.num == ref.num && inProgress[i].ref.gen == ref.gen) {
        inProgress.erase(inProgress.begin() + (long)i);
        break;
      }
    }
  }
}
