// What keys the parsed graphics resources: the Ref an object stands for,
// and the guard that stops a resource from being parsed inside itself.
#pragma once

#include "pdf/core/Object.h"

// The resource kinds that can name themselves through their own resources.
enum GfxResourceKind { gfxResFont, gfxResXObject, gfxResExtGState, gfxResPattern };

// The Ref an object stands for: a reference or a writer-held object gives
// its numbers and 1; anything else gives {-1, -1} and 0.
int gfxGetObjRef(Object *obj, Ref *ref);

// Marks a resource as being parsed on this thread, so that a resource that
// (through its own resources) names itself is refused instead of being
// parsed again without end. Also bounds the nesting of resource parses.
class GfxParseGuard {
public:
  GfxParseGuard(GfxResourceKind kind, Ref ref);
  ~GfxParseGuard();
  GfxParseGuard(const GfxParseGuard &) = delete;
  GfxParseGuard &operator=(const GfxParseGuard &) = delete;
  // False when the resource is already being parsed or the nesting is too deep.
  int ok() const { return entered; }

private:
  GfxResourceKind kind;
  Ref ref;
  int entered;
  int counted;
};
