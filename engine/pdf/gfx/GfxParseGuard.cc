/*
 * Finds the Ref that identifies an object and keeps a per-thread list of the resources being
 * parsed. A guard's constructor adds to the list and its destructor removes the entry, so guards
 * must be scoped objects.
 */
#include "pdf/gfx/GfxParseGuard.h"

#include <vector>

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
  GfxResourceKind kind;
  Ref ref;
};

thread_local std::vector<InProgress> inProgress;
thread_local int nesting = 0;

} // namespace

GfxParseGuard::GfxParseGuard(GfxResourceKind kindA, Ref refA) : kind(kindA), ref(refA), entered(0), counted(0) {
  if (nesting >= maxResourceNesting) {
    return;
  }
  // An object without a number can't be recognised again, so it only counts towards the nesting
  // limit.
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

// A refused guard changed nothing and so undoes nothing. The search runs backwards because the
// innermost parse ends first.
GfxParseGuard::~GfxParseGuard() {
  if (!counted) {
    return;
  }
  --nesting;
  if (ref.num > 0) {
    for (size_t i = inProgress.size(); i-- > 0;) {
      if (inProgress[i].kind == kind && inProgress[i].ref.num == ref.num && inProgress[i].ref.gen == ref.gen) {
        inProgress.erase(inProgress.begin() + (long)i);
        break;
      }
    }
  }
}
