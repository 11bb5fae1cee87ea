// The two kinds of object that stand for an indirect object: a reference
// and a writer-held object (which carries the numbers it is known by).
#pragma once

#include "pdf/core/Object.h"

inline bool isRefLike(const Object &o) { return o.isRef() || o.isPtr(); }

// The numbers of a reference or writer-held object; {0, 0} for anything else.
inline Ref refOf(const Object &o) {
  if (o.isRef()) return o.getRef();
  if (o.isPtr()) return o.getPtrRef();
  return Ref{0, 0};
}
