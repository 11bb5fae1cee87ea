// One level of the interpreter's resource stack: a resource dictionary whose
// fonts, XObjects, colour spaces, patterns, shadings, extended graphics
// states and optional-content properties are parsed once, when the level is
// made, and then looked up by name. Levels are immutable and reference
// counted, so several interpreters share them.
#pragma once

#include "pdf/core/Object.h"
#include "util/RefCount.h"

class XRef;
class Dict;
class GHash;
class GfxFont;
class GfxFontDict;
class GfxXObject;
class GfxColorSpace;
class GfxPattern;
class GfxShading;
class GfxExtGState;
class OptionalContentMembershipDict;

class GfxResources {
public:
  // resDict may be NULL (an empty level); formsInProgress is the set of
  // forms being parsed (or NULL), handed to the XObject parser. One
  // reference for the caller. Call under the document lock.
  GfxResources(XRef *xrefA, Dict *resDict, GfxResources *nextA, GHash *formsInProgress);
  ~GfxResources();
  GfxResources(const GfxResources &) = delete;
  GfxResources &operator=(const GfxResources &) = delete;

  void incRefCnt() { refCnt.inc(); }
  // Deletes the level when the last reference goes.
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

  // No reference added; NULL when absent.
  GfxFont *lookupFont(const char *name);
  GfxFont *lookupFontByRef(Ref ref);
  // One reference added for the caller; NULL when absent.
  GfxXObject *lookupXObject(const char *name);
  GfxPattern *lookupPattern(const char *name);
  GfxShading *lookupShading(const char *name);
  GfxExtGState *lookupGState(const char *name);
  // NULL for the device space names, which always mean the device spaces.
  GfxColorSpace *lookupColorSpace(const char *name);
  OptionalContentMembershipDict *lookupProperties(const char *name);

  GfxResources *getNext() { return next; }

private:
  RefCount refCnt;
  GfxFontDict *fonts;
  GHash *xObjects;
  GHash *colorSpaces;
  GHash *patterns;
  GHash *shadings;
  GHash *gStates;
  GHash *properties;
  GfxResources *next;
  XRef *xref;
};
