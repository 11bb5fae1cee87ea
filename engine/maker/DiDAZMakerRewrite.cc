// The content rewrite pass: resources made editable entry by entry, the
// tables the XObject scanner keeps its accounts in, and the two scanners
// run over a page under the document lock with all optional content on.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"
#include "diDAZWriter/MCScanOutputDev.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "diDAZWriter/XPDObj.h"
#include "maker/DiDAZMakerInternal.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxXObject.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"

namespace maker_detail {

namespace {

// Resources nest through forms, patterns and glyph procedures; hostile
// files nest without end or in loops.
constexpr int maxPrepareDepth = 32;
// Past either limit prepare() returns and leaves the object as it is, with no error raised.
constexpr size_t maxPrepareObjects = 20000;

// A pointer object names a writer's record directly, as the new objects made here do, while a
// reference names an object by number. Both can be edited without touching the object that holds
// them.
bool indirect(const Object &o) { return o.isRef() || o.isPtr(); }

// A direct shallow copy, so that edits never reach a shared dictionary.
void ownDict(Object &from, XRef *xref, Object *to) {
  // Anything but a dictionary yields an empty one. prepare() relies on this for a page without
  // resources and for a category the page lacks. Values are copied unresolved.
  to->initDict(xref);
  for (int i = 0; from.isDict() && i < from.dictGetLength(); ++i) {
    Object v;
    to->dictSet(from.dictGetKey(i), from.dictGetValNF(i, &v));
  }
}

void ownArray(Object &from, XRef *xref, Object *to) {
  to->initArray(xref);
  for (int i = 0; from.isArray() && i < from.arrayGetLength(); ++i) {
    Object v;
    to->arrayAdd(from.arrayGetNF(i, &v));
  }
}

// Walks the resource tree from one object and makes its entries indirect, so that they can be
// edited one at a time. The seen set is shared by the whole walk and lets an object used in
// several places be handled once.
struct Preparer {
  XDiDAZWriter *writer;
  XRef *xref;
  std::unordered_set<int> seen;

  void prepare(Object *ref, int pageNum, int depth);
  bool prepareExtGStates(Object &gstates);
  void prepareEach(Object &dict, int depth) {
    for (int i = 0; dict.isDict() && i < dict.dictGetLength(); ++i) {
      Object raw;
      if (indirect(*dict.dictGetValNF(i, &raw))) prepare(&raw, 0, depth + 1);
    }
  }
};

// Expects the states to be indirect already, as direct ones are skipped. Returns true when a state
// was edited.
bool Preparer::prepareExtGStates(Object &gstates) {
  bool changed = false;
  for (int i = 0; i < gstates.dictGetLength(); ++i) {
    Object raw, gs;
    gstates.dictGetValNF(i, &raw);
    if (!indirect(raw) || !raw.fetch(xref, &gs)->isDict()) continue;
    XPDObj *touched = nullptr;
    auto touch = [&]() -> Dict * {
      // A state is opened for editing at its first change, so states that need none are not marked
      // as modified.
      if (!touched) touched = writer->TouchObjectX(&raw);
      return touched && touched->GetObj() && touched->GetObj()->isDict() ? touched->GetObj()->getDict() : nullptr;
    };
    Object sm, smRaw;
    if (gs.dictLookup("SMask", &sm)->isDict()) {
      Object g;
      // The soft mask's group is a form with resources of its own, so it is prepared like one.
      if (indirect(*sm.dictLookupNF("G", &g))) prepare(&g, 0, 1);
      if (!indirect(*gs.dictLookupNF("SMask", &smRaw))) {
        XPDObj *rec = writer->NewObject();
        rec->SetObj(&sm);
        Object ptr;
        if (Dict *d = touch()) d->set("SMask", ptr.initPtr(rec));
      }
    }
    Object tr, trRaw;
    // TR2 takes precedence over TR in PDF, so TR is looked at when TR2 is absent.
    const char *key = gs.dictLookup("TR2", &tr)->isNull() || tr.isNone() ? "TR" : "TR2";
    gs.dictLookup(key, &tr);
    gs.dictLookupNF(key, &trRaw);
    // One transfer function per component: the array is copied, its direct members become objects,
    // and the state is changed only if there were any.
    if (tr.isArray()) {
      Object arr;
      ownArray(tr, xref, &arr);
      if (PrepareResourcesAsIndirect(writer, arr)) {
        if (Dict *d = touch()) d->set(key, &arr);
      }
    } else if (tr.isDict() && !indirect(trRaw)) {
      XPDObj *rec = writer->NewObject();
      rec->SetObj(&tr);
      Object ptr;
      if (Dict *d = touch()) d->set(key, ptr.initPtr(rec));
    }
    if (touched) {
      const Ref r = xobjScanRef(raw);
      // The state parsed earlier still holds the old values under the same reference and must not
      // be reused by the scanners.
      if (GCache<GfxExtGState> *cache = xref->getExtGStateCache()) cache->remove(&r);
      changed = true;
    }
  }
  return changed;
}

// Works on a copy of the object's resources and writes it back at the end if something changed. A
// positive pageNum marks a page, which also takes in what its parents provide.
void Preparer::prepare(Object *ref, int pageNum, int depth) {
  const int num = xobjScanRefNum(*ref);
  if (depth > maxPrepareDepth || seen.size() > maxPrepareObjects) return;
  // The number is recorded before descending, so a form that names itself ends here on the second
  // visit.
  if (num > 0 && !seen.insert(num).second) return;
  Object obj;
  ref->fetch(xref, &obj);
  Dict *d = obj.isStream() ? obj.streamGetDict() : obj.isDict() ? obj.getDict() : nullptr;
  if (!d) return;
  Object resIn, R;
  const bool hadResources = d->lookup("Resources", &resIn)->isDict();
  ownDict(resIn, xref, &R);
  bool changed = false;
  if (hadResources) {
    Object cat, own;
    if (R.dictLookup("Font", &cat)->isDict()) {
      ownDict(cat, xref, &own);
      const bool converted = PrepareResourcesAsIndirect(writer, own);
      for (int i = 0; i < own.dictGetLength(); ++i) {
        Object font, v, procs;
        // Type 3 glyphs are content streams and can name resources of their own, so they are
        // walked; other fonts need nothing beyond being indirect.
        if (!own.dictGetVal(i, &font)->isDict() || !font.dictLookup("Type", &v)->isName("Font") ||
            !font.dictLookup("Subtype", &v)->isName("Type3") || !font.dictLookup("CharProcs", &procs)->isDict()) {
          continue;
        }
        prepareEach(procs, depth);
      }
      if (converted) {
        R.dictSet("Font", &own);
        changed = true;
      }
    }
    if (R.dictLookup("XObject", &cat)->isDict()) prepareEach(cat, depth);
    if (R.dictLookup("Pattern", &cat)->isDict()) {
      ownDict(cat, xref, &own);
      // Conversion comes before the walk because prepareEach follows indirect entries; a pattern
      // written directly in the dictionary would be passed over otherwise.
      const bool converted = PrepareResourcesAsIndirect(writer, own);
      prepareEach(own, depth);
      if (converted) {
        R.dictSet("Pattern", &own);
        changed = true;
      }
    }
    if (R.dictLookup("ExtGState", &cat)->isDict()) {
      ownDict(cat, xref, &own);
      // The same order matters here, since prepareExtGStates skips direct states.
      const bool converted = PrepareResourcesAsIndirect(writer, own);
      const bool touched = prepareExtGStates(own);
      if (converted || touched) {
        R.dictSet("ExtGState", &own);
        changed = true;
      }
    }
    for (const char *name : {"ColorSpace", "Shading", "Properties"}) {
      if (!R.dictLookup(name, &cat)->isDict()) continue;
      ownDict(cat, xref, &own);
      if (PrepareResourcesAsIndirect(writer, own)) {
        R.dictSet(name, &own);
        changed = true;
      }
    }
  }
  Object parentRaw;
  if (pageNum > 0 && obj.isDict() && indirect(*d->lookupNF("Parent", &parentRaw))) {
    // The page's resources become complete on their own.
    std::unordered_set<int> parents;
    Object parent;
    parentRaw.copy(&parent);
    // Climbs from the nearest parent upwards. The set of visited numbers ends a loop of parents,
    // and a node that is not of type Pages ends the climb.
    for (int level = 0; level < maxPrepareDepth && parents.insert(xobjScanRefNum(parent)).second; ++level) {
      Object node, type;
      if (!parent.fetch(xref, &node)->isDict() || !node.dictLookup("Type", &type)->isName("Pages")) break;
      // The parent is prepared first, so that the page takes over references to shared entries and
      // not copies of direct ones. It is fetched again afterwards because this may have given it
      // new resources.
      prepare(&parent, 0, depth + 1);
      parent.fetch(xref, &node);
      Object pres;
      if (node.dictLookup("Resources", &pres)->isDict()) {
        for (int i = 0; i < pres.dictGetLength(); ++i) {
          const char *key = pres.dictGetKey(i);
          Object val, mine, merged;
          pres.dictGetVal(i, &val);
          R.dictLookup(key, &mine);
          bool added = false;
          if (val.isDict()) {
            ownDict(mine, xref, &merged);
            for (int k = 0; k < val.dictGetLength(); ++k) {
              Object have, v;
              // An entry already present wins, so the page comes before its parents and a near
              // parent before a distant one. A page with font F1 under a parent with F1 and F2
              // keeps its own F1 and gains F2.
              if (!merged.dictLookupNF(val.dictGetKey(k), &have)->isNull() && !have.isNone()) continue;
              merged.dictSet(val.dictGetKey(k), val.dictGetValNF(k, &v));
              added = true;
            }
          } else if (val.isArray()) {
            ownArray(mine, xref, &merged);
            for (int k = 0; k < val.arrayGetLength(); ++k) {
              Object e, have;
              val.arrayGetNF(k, &e);
              bool present = false;
              for (int m = 0; e.isName() && m < merged.arrayGetLength(); ++m) {
                // Arrays are joined by name without repeats: [/PDF] and [/PDF /Text] give [/PDF
                // /Text].
                present = present || merged.arrayGetNF(m, &have)->isName(e.getName());
              }
              if (present) continue;
              merged.arrayAdd(&e);
              added = true;
            }
          }
          if (added) {
            R.dictSet(key, &merged);
            changed = true;
          }
        }
      }
      node.dictLookupNF("Parent", &parent);
      if (!indirect(parent)) break;
    }
  }
  // An object whose resources needed no change is not touched and so is not marked as modified.
  if (!changed) return;
  XPDObj *rec = writer->TouchObjectX(ref);
  if (!rec || !rec->GetObj()) return;
  Object *held = rec->GetObj();
  Dict *hd = held->isStream() ? held->streamGetDict() : held->isDict() ? held->getDict() : nullptr;
  if (!hd) return;
  Object v;
  hd->set("Resources", R.copy(&v));
  if (obj.isStream() && num > 0) {
    // The parsed form keeps the resources it was parsed with.
    const Ref r = xobjScanRef(*ref);
    if (GCache<GfxXObject> *cache = xref->getXObjectCache()) cache->remove(&r);
  }
}

// Records the fonts and XObjects reachable through nested forms, one entry per object number. An
// entry already present is kept.
void scanResources(XRef *xref, XObjScanInfoTable *xobjInfos, XObjScanInfoTable *fontInfos, Object &obj, int depth) {
  Dict *d = obj.isStream() ? obj.streamGetDict() : obj.isDict() ? obj.getDict() : nullptr;
  Object res, cat;
  if (!d || depth > maxPrepareDepth || !d->lookup("Resources", &res)->isDict()) return;
  if (res.dictLookup("Font", &cat)->isDict()) {
    for (int i = 0; i < cat.dictGetLength(); ++i) {
      Object raw;
      cat.dictGetValNF(i, &raw);
      const int num = xobjScanRefNum(raw);
      if (num > 0 && !fontInfos->count(num)) (*fontInfos)[num] = std::make_unique<XObjScanInfo>(xobjScanRef(raw), 0);
    }
  }
  if (res.dictLookup("XObject", &cat)->isDict()) {
    for (int i = 0; i < cat.dictGetLength(); ++i) {
      Object raw, str;
      cat.dictGetValNF(i, &raw);
      const int num = xobjScanRefNum(raw);
      if (num <= 0 || xobjInfos->count(num) || !raw.fetch(xref, &str)->isStream()) continue;
      RefPtr<GfxXObject> x = adoptRef(GfxXObject::parse(&raw, xref, nullptr));
      if (!x) continue;
      if (x->getType() == 1) {
        (*xobjInfos)[num] = std::make_unique<XObjScanInfo>(xobjScanRef(raw), 1);
      } else if (x->getType() == 2) {
        (*xobjInfos)[num] = std::make_unique<XObjScanInfo>(xobjScanRef(raw), 0);
        // The form's own entry was stored just before, so a form that contains itself is found in
        // the table and not entered again.
        scanResources(xref, xobjInfos, fontInfos, str, depth + 1);
      }
    }
  }
}

} // namespace

// Holds the document lock for the object's lifetime and tells the xref which thread has it.
RewriteLock::RewriteLock(PDFDoc *d) : doc(d) {
  doc->Lock();
  doc->getXRef()->setLockHolder(std::this_thread::get_id());
}

RewriteLock::~RewriteLock() {
  // The holder is cleared while the lock is still held; after the unlock it could erase the mark
  // of the next thread.
  doc->getXRef()->clearLockHolder();
  doc->Unlock();
}

// Moves the direct members of a dictionary or array into new objects and puts pointers in their
// place. The container is edited itself, so callers pass their own copy. Null members are left
// alone, and the result is 1 if anything was moved.
int PrepareResourcesAsIndirect(XDiDAZWriter *writer, Object &obj) {
  int converted = 0;
  if (obj.isDict()) {
    // Replacements are collected first, so the dictionary is not altered while its entries are
    // being walked by index.
    std::vector<std::pair<std::string, XPDObj *>> made;
    for (int i = 0; i < obj.dictGetLength(); ++i) {
      Object raw;
      obj.dictGetValNF(i, &raw);
      if (indirect(raw) || raw.isNull()) continue;
      XPDObj *rec = writer->NewObject();
      rec->SetObj(&raw);
      made.emplace_back(obj.dictGetKey(i), rec);
    }
    for (auto &m : made) {
      Object ptr;
      obj.dictSet(m.first.c_str(), ptr.initPtr(m.second));
    }
    converted = !made.empty();
  } else if (obj.isArray()) {
    for (int i = 0; i < obj.arrayGetLength(); ++i) {
      Object raw;
      obj.arrayGetNF(i, &raw);
      if (indirect(raw) || raw.isNull()) continue;
      XPDObj *rec = writer->NewObject();
      rec->SetObj(&raw);
      Object ptr;
      // Deleting and inserting at the same index keeps the order and the length, so the loop can
      // go on.
      obj.getArray()->del(i);
      obj.getArray()->insert(i, ptr.initPtr(rec));
      converted = 1;
    }
  }
  return converted;
}

// Each call starts with an empty seen set, so objects prepared by an earlier call are examined
// again.
void PrepareResources(XDiDAZWriter *writer, XRef *xref, Object *ref, int pageNum) {
  Preparer p{writer, xref, {}};
  p.prepare(ref, pageNum, 0);
}

void ScanXObjResources(XRef *xref, XObjScanInfoTable *xobjInfos, XObjScanInfoTable *fontInfos, Object &obj) {
  scanResources(xref, xobjInfos, fontInfos, obj, 0);
}

std::vector<CPDFRect> DupBoxes(GList *boxes) {
  std::vector<CPDFRect> out;
  for (int i = 0; boxes && i < boxes->getLength(); ++i) {
    auto *r = static_cast<CPDFRect *>(boxes->get(i));
    // The swap happens in the caller's rectangle as well as in the copy. A box from x 50 to 10
    // comes out as 10 to 50.
    if (r->x1 > r->x2) std::swap(r->x1, r->x2);
    if (r->y1 > r->y2) std::swap(r->y1, r->y2);
    out.push_back(*r);
  }
  return out;
}

// Writes the path's operators without painting them; the caller adds the fill or clip operator. A
// null path writes nothing.
void PathToPDFPathString(GString *out, TPath *path, int reverse) {
  for (int s = 0; path && s < path->GetNumSubPath(); ++s) {
    TSubPath *given = path->GetSubPathAt(s);
    std::unique_ptr<TSubPath> reversed;
    if (reverse) {
      // Reversal is done on a copy, so the caller's path keeps its direction.
      reversed.reset(given->Dup());
      reversed->Reverse();
    }
    TSubPath *sp = reverse ? reversed.get() : given;
    for (int i = 0; i < sp->GetNumNodes(); ++i) {
      const TFPoint p = sp->GetPoint(i);
      switch (sp->GetNodeType(i)) {
      case 1: out->appendf("{0:.2f} {1:.2f} m\n", p.x, p.y); break;
      case 2: out->appendf("{0:.2f} {1:.2f} l\n", p.x, p.y); break;
      case 3:
        // A curve's end node needs the two control points stored before it. Those nodes fall to
        // the default case and are written here, ahead of the end point.
        if (i >= 2) {
          const TFPoint a = sp->GetPoint(i - 2), b = sp->GetPoint(i - 1);
          out->appendf("{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n", a.x, a.y, b.x, b.y, p.x, p.y);
        }
        break;
      default: break;
      }
    }
    out->append("h\n");
  }
}

// Runs two scanners over the page: the first finds the marked content to remove, the second does
// the rewriting with that result and fills the tables. Both callers hold a RewriteLock around it.
// It returns 1 if the second pass reports no failure.
int RewritePage(PDFDoc *doc, XDiDAZWriter *writer, PDFExporter *exporter, int page, const RewriteOptions &opts,
                const std::function<void(ScanOutputDevBase *)> &setRegion,
                const std::function<void(XObjScanInfoTable &)> &counted) {
  Catalog *cat = doc->getCatalog();
  if (page < 1 || page > cat->getNumPages()) return 0;
  XRef *xref = doc->getXRef();
  OptionalContent *oc = doc->getOptionalContent();
  std::unique_ptr<GString> ocSaved;
  if (oc && oc->getNumOCGs() > 0) {
    // Content is judged whatever layers are shown.
    ocSaved.reset(oc->saveAllState());
    // From here to the restore at the end there must be no early return, or the document would be
    // left with its layers switched on.
    oc->setAllState(1);
  }
  XObjScanInfoTable xobjInfos, fontInfos;
  Ref *pr = cat->getPageRef(page);
  Object pageRef, pageDict;
  if (pr) xref->getRefObj(pr->num, pr->gen, &pageRef);
  Page *p = cat->getPage(page);
  // Preparation precedes the scan of the resources, because the tables go by object number and
  // entries written directly have none until then.
  if (indirect(pageRef)) PrepareResources(writer, xref, &pageRef, page);
  if (pageRef.fetch(xref, &pageDict)->isDict()) {
    Object res;
    // The Page was built before its resources were prepared, so it is given the new ones; display
    // would otherwise work with the old set.
    if (p && pageDict.dictLookup("Resources", &res)->isDict()) p->getAttrs()->setResources(&res, xref);
    ScanXObjResources(xref, &xobjInfos, &fontInfos, pageDict);
  }

  int ok = 0;
  if (p) {
    // Both passes interpret the same content: its problems are told once.
    ErrorOnceScope once;
    std::unique_ptr<std::unordered_set<int>> mcRemoved;
    {
      MCScanOutputDev mc(writer, exporter, &xobjInfos, &fontInfos, opts.checkClip, opts.removeHiddenAnnots,
                         opts.dropActualText, opts.dropOCMarks, opts.textOnly, opts.imageFilter);
      setRegion(&mc);
      // The second display uses the same arguments, so both passes see the content in the same
      // coordinates.
      p->display(&mc, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
      mcRemoved = mc.takeMCRemoved();
    }
    XObjScanOutputDev xs(writer, exporter, &xobjInfos, &fontInfos, opts.checkClip, opts.removeHiddenAnnots,
                         opts.dropActualText, opts.dropOCMarks, opts.textOnly, opts.imageFilter);
    // The second scanner borrows the set, which stays owned by mcRemoved; that is declared before
    // the scanner and so outlives it.
    xs.setMCRemove(mcRemoved.get());
    setRegion(&xs);
    p->display(&xs, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
    ok = !xs.getFailed();
  }
  // The callback runs while the tables still exist and after a successful pass. They are local, so
  // it must not keep pointers into them.
  if (ok && counted) counted(xobjInfos);
  if (ocSaved) oc->restoreAllState(ocSaved.get());
  return ok;
}

} // namespace maker_detail
