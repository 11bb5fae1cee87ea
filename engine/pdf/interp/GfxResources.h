// One level of the interpreter's resource stack: a resource dictionary whose
// fonts, XObjects, colour spaces, patterns, shadings, extended graphics
// states and optional-content properties are parsed once, when the level is
// made, and then looked up by name. Levels are immutable and reference
// counted, so several interpreters share them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/core/Object.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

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

  // Held by the level; NULL when absent.
  GfxFont *lookupFont(const char *name);
  GfxFont *lookupFontByRef(Ref ref);
  // With a reference for the caller; NULL when absent.
  RefPtr<GfxXObject> lookupXObject(const char *name);
  RefPtr<GfxPattern> lookupPattern(const char *name);
  RefPtr<GfxShading> lookupShading(const char *name);
  RefPtr<GfxExtGState> lookupGState(const char *name);
  // NULL for the device space names, which always mean the device spaces.
  RefPtr<GfxColorSpace> lookupColorSpace(const char *name);
  RefPtr<OptionalContentMembershipDict> lookupProperties(const char *name);

  GfxResources *getNext() { return next; }

  // One category of the level: its parsed entries by name.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  template <class T> using Table = std::unordered_map<std::string, RefPtr<T>, NameHash, std::equal_to<>>;

private:
  RefCount refCnt;
  std::unique_ptr<GfxFontDict> fonts;
  Table<GfxXObject> xObjects;
  Table<GfxColorSpace> colorSpaces;
  Table<GfxPattern> patterns;
  Table<GfxShading> shadings;
  Table<GfxExtGState> gStates;
  Table<OptionalContentMembershipDict> properties;
  GfxResources *next;
  XRef *xref;
};
