// What a content rewrite counts: per image, form and font object of the
// document the uses found and, for images, the visible part and the areas
// to punch (XObjScanInfo); per content stream the indirect entries of its
// resource dictionary and how often each was used (XObjResources), so that
// what nothing uses any more can be pruned.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "pdf/core/Object.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "util/RefPtr.h"

class GfxFont;
class XPDObj;
class XRef;

struct XObjScanInfo {
  XObjScanInfo(Ref refA, int isImageA) : ref(refA), isImage(isImageA) {}
  Ref ref;
  int useCount = 0;
  int isImage;
  int drawCount = 0;
  double visibleBox[4] = {0, 0, 1, 1};
  std::vector<CQuadrilateral> punchQuads;
  RefPtr<GfxImageColorMap> colorMap;
  RefPtr<GfxImageColorMap> sMaskColorMap;
  // The writer's copy of the image that the draws meeting an area name
  // instead, punched in its place: the image itself may be drawn elsewhere.
  XPDObj *punchCopy = nullptr;
};

// Object number to record; the page editor owns it for one operation.
using XObjScanInfoTable = std::unordered_map<int, std::unique_ptr<XObjScanInfo>>;

// The categories of a resource dictionary the accounts keep.
enum XObjResCategory {
  xresFont,
  xresXObject,
  xresColorSpace,
  xresPattern,
  xresShading,
  xresExtGState,
  xresProperties,
  xresCategoryCount
};
const char *xobjResCategoryName(int category);

// One indirect object of a resource dictionary, with every key it stands
// under: a key goes only when the object was used under none of them.
struct XObjResource {
  const char *category;
  std::vector<std::string> names;
  Ref ref;
  Object value; // the entry's raw value (a reference or writer object)
  int count = 0;
};

// The records of one content stream; lookups walk to the enclosing
// streams' records.
class XObjResources {
public:
  // resDict may be null or no dictionary.
  XObjResources(Object *resDict, XObjResources *parentA);
  XObjResources(const XObjResources &) = delete;
  XObjResources &operator=(const XObjResources &) = delete;

  XObjResource *lookup(int category, int num);
  XObjResource *lookup(int category, const char *name);
  // Only this stream's own records.
  XObjResource *lookupOwn(int category, int num);
  // 1 when a key of this name exists in any category along the chain (or
  // in this stream's dictionary alone) or among extra.
  bool nameTaken(const char *name, XObjResources *extra, bool ownOnly = false);
  // Adds a record for a rewrite's new resource (this is an "added" set).
  XObjResource *add(int category, const char *name, Object *value);

  XObjResource *countFont(GfxFont *font, XRef *xref);
  XObjResource *countPattern(XRef *xref, Ref ref);
  // Marks as used what obj (a form, pattern, glyph procedure, group or
  // image, given by ref) and its resources refer to, without running any
  // content. Loops and depth are bounded.
  void CountResources(XRef *xref, Object *obj, Ref ref);

  std::unordered_map<int, XObjResource> &records(int category) { return tables[category]; }
  Object *getDict() { return &dict; }
  XObjResources *getParent() const { return parent; }

  XObjScanInfoTable *xobjInfos = nullptr;
  XObjScanInfoTable *fontInfos = nullptr;

private:
  void countObject(XRef *xref, Object *obj, Ref ref, std::unordered_set<int> &seen, int depth);
  void countRef(XRef *xref, Object &raw, std::unordered_set<int> &seen, int depth);
  void countInfo(XObjScanInfoTable *t, int num);

  std::unordered_map<int, XObjResource> tables[xresCategoryCount];
  Object dict;
  XObjResources *parent;
};

// The sample value a punched pixel of an image gets, in the image's own
// sample range (for 9 to 16 bits that of their high byte): 0 for a soft
// mask and for four components, the maximum otherwise, and for one
// component of up to 8 bits that is not a soft mask the smallest value the
// map shows lightest.
int xobjBlankSample(GfxImageColorMap *colorMap, int isSoftMask);

// The object number of a reference or writer-held value; 0 otherwise.
int xobjScanRefNum(const Object &o);
Ref xobjScanRef(const Object &o);
