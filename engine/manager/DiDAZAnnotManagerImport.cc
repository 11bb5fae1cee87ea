// The annotation manager imports the annotations of a page of another PDF
// file onto a page of the open document, fitted into a target rectangle:
// each annotation and what it uses is copied once into the open document,
// every coordinate is mapped by one matrix from the source page's crop box
// onto the rectangle (both pages' rotations counted), link destinations
// follow the pages, and the fields of imported widgets join the form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "util/GHash.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Field trees deeper than this are hostile.
constexpr int kMaxFieldDepth = 256;

int rightAngle(int r) {
  // Adding 360 after the first remainder makes negative turns positive: -90 becomes 270, and 450
  // becomes 90. A turn such as 45 counts as no rotation.
  r = ((r % 360) + 360) % 360;
  return r == 90 || r == 180 || r == 270 ? r : 0;
}

double numAt(Object &arr, int i) {
  Object v;
  return arr.arrayGet(i, &v)->isNum() ? v.getNum() : 0;
}

// The array a value stands for where it is held: a direct array, or the
// array of a writer record.
Array *heldArray(Object &v) {
  if (v.isArray()) return v.getArray();
  if (v.isPtr()) {
    // The array returned belongs to the record, so edits through it change what will be written.
    Object *o = static_cast<XPDObj *>(v.getPtr())->GetObj();
    if (o && o->isArray()) return o->getArray();
  }
  return nullptr;
}

} // namespace

// One import's fixed values.
struct DiDAZAnnotManager::ImportJob {
  // The source document, owned elsewhere: by the import call itself, or by whoever keeps it open
  // when keepSource is set.
  PDFDoc *src = nullptr;
  int page = 0, srcPage = 0;
  // Maps a source point (x, y) to (m[0]x + m[2]y + m[4], m[1]x + m[3]y + m[5]) on the target page.
  double m[6] = {1, 0, 0, 1, 0, 0};
  // One factor for lengths that have no direction, used when scaled is set.
  double k = 1;
  bool scaled = false;
  int srcRotate = 0, dstRotate = 0;
  std::unique_ptr<GHash> excluded;
};

// Moves a link target by the same distance as the page itself. Importing source page 3 onto page
// 10 turns a link to source page 5 into one to page 12, cut to the range of existing pages. A
// first element that is neither a number nor a reference gives the target page.
int DiDAZAnnotManager::importDestPage(ImportJob &job, Object &first) {
  int srcN = job.srcPage;
  if (first.isInt()) {
    srcN = first.getInt();
  } else if (indirect(first)) {
    srcN = job.src->getCatalog()->findPage(numberOf(first), first.isRef() ? first.getRefGen() : first.getPtrGen());
  }
  const long n = (long)srcN + job.page - job.srcPage;
  return (int)std::max(1L, std::min(n, (long)doc->getNumPages()));
}

// into must already hold the copied destination under key: only its first element, the page, is
// replaced here, in place. The view type and coordinates after it stay as copied. Named
// destinations are not arrays and are left unchanged.
void DiDAZAnnotManager::importDest(ImportJob &job, Object &srcDest, Dict *into, const char *key) {
  Object first, dest, v;
  if (!srcDest.isArray() || srcDest.arrayGetLength() < 2) return;
  Array *arr = into->lookupNF(key, &dest)->isNone() ? nullptr : heldArray(dest);
  if (!arr || arr->getLength() < 2) return;
  srcDest.arrayGetNF(0, &first);
  Ref *r = doc->getCatalog()->getPageRef(importDestPage(job, first));
  // Without a reference to the page, the copied array is left whole rather than losing its first
  // element.
  if (!r) return;
  arr->del(0);
  arr->insert(0, doc->getXRef()->getRefObj(r->num, r->gen, &v));
}

XPDObj *DiDAZAnnotManager::importAction(ImportJob &job, Object &action, Object *sharedRendition) {
  XRef *sx = job.src->getXRef();
  Object own, s, rNF, r, copy, v;
  // The action's entries are moved to a dictionary of its own, so that deleting R below does not
  // change the source document.
  ownDict(sx, action, &own);
  own.dictLookup("S", &s);
  XPDObj *rec = writer->NewObject();
  if (s.isName("Rendition") && own.dictLookup("R", &r)->isDict()) {
    own.dictLookupNF("R", &rNF);
    // R is taken out before the copy because the rendition is copied separately, with its
    // subtitles in a record of their own.
    own.getDict()->del("R");
    exporter->CopyObjectRecursive(sx, own, &copy, job.excluded.get(), nullptr);
    XPDObj *rendition = nullptr;
    const int rNum = indirect(rNF) ? numberOf(rNF) : 0;
    if (sharedRendition && sharedRendition->isPtr() && rNum == sharedRendition->getPtrNum()) {
      rendition = static_cast<XPDObj *>(sharedRendition->getPtr());
    } else {
      Object rOwn, rCopy, subs, subsCopy;
      ownDict(sx, r, &rOwn);
      const bool hasSubs = rOwn.dictLookup("DIDAZ_SUBTITLES", &subs)->isArray();
      rOwn.getDict()->del("DIDAZ_SUBTITLES");
      exporter->CopyObjectRecursive(sx, rOwn, &rCopy, job.excluded.get(), nullptr);
      if (hasSubs) {
        // The subtitle array becomes an indirect object, the form in which
        // UpdateRenditionSubtitles can rewrite it in place.
        XPDObj *subsRec = writer->NewObject();
        exporter->CopyObjectRecursive(sx, subs, &subsCopy, job.excluded.get(), nullptr);
        subsRec->SetObj(&subsCopy);
        rCopy.dictSet("DIDAZ_SUBTITLES", v.initPtr(subsRec));
      }
      rendition = writer->NewObject();
      rendition->SetObj(&rCopy);
      // The main action's rendition, shared by additional actions.
      if (sharedRendition && sharedRendition->isNull()) sharedRendition->initPtr(rendition);
    }
    copy.dictSet("R", v.initPtr(rendition));
    rec->SetObj(&copy);
    return rec;
  }
  exporter->CopyObjectRecursive(sx, own, &copy, job.excluded.get(), nullptr);
  Object d;
  // The copy still names a page of the source here; importDest puts in the matching page of the
  // open document.
  if (s.isName("GoTo") && own.dictLookup("D", &d)->isArray()) importDest(job, d, copy.getDict(), "D");
  rec->SetObj(&copy);
  return rec;
}

// Builds the copy in the record reserved for it. False means the Rect is unusable and nothing was
// counted or stored, so the caller can remove the record. The record gets its dictionary as the
// last step.
bool DiDAZAnnotManager::importOne(ImportJob &job, Object &annot, XPDObj *rec, int *widgets) {
  XRef *sx = job.src->getXRef();
  XRef *xref = doc->getXRef();
  Object own, rect, f, subtype, v;
  ownDict(sx, annot, &own);
  if (!own.dictLookup("Rect", &rect)->isArray() || rect.arrayGetLength() != 4) return false;
  const int flags = own.dictLookup("F", &f)->isInt() ? f.getInt() : 0;
  own.dictLookup("Subtype", &subtype);
  Object mk;
  // Widgets, annotations that do not zoom and stamps without an MK dictionary bring their
  // appearance along. Others arrive without AP and depend on the RefreshAppearance call made after
  // the import.
  bool keepAP = false;
  if (subtype.isName("Widget")) {
    keepAP = true;
    Object parent;
    own.dictLookupNF("Parent", &parent);
    std::unordered_set<int> seen;
    // Walks up the field tree by reference. The seen set ends a chain that loops: with parents 7,
    // 9 and 7 again, the walk stops at the second 7.
    for (int depth = 0; indirect(parent) && depth < kMaxFieldDepth && seen.insert(numberOf(parent)).second; ++depth) {
      PDFExporter::MarkAsVisited(sx, &parent, copyMarkExcluded, fieldMarkGen, 0);
      Object node;
      if (!parent.fetch(sx, &node)->isDict()) break;
      node.dictLookupNF("Parent", &parent);
    }
    ++*widgets;
  } else if ((flags & annotFlagNoZoom) || (subtype.isName("Stamp") && !own.dictLookup("MK", &mk)->isDict())) {
    keepAP = true;
  }
  Object ap, action, actionNF, aa;
  if (keepAP) own.dictLookup("AP", &ap);
  own.dictLookup("A", &action);
  own.dictLookupNF("A", &actionNF);
  own.dictLookup("AA", &aa);
  // These keys are read above and removed before the recursive copy. AP, A and AA are rebuilt
  // piece by piece below, P is set to the target page, and Parent is not carried over here.
  for (const char *key : {"AP", "A", "AA", "P", "Parent"}) own.getDict()->del(key);

  Object copy;
  exporter->CopyObjectRecursive(sx, own, &copy, job.excluded.get(), nullptr);
  Dict *dict = copy.getDict();
  if (ap.isDict()) {
    Object newAP;
    newAP.initDict(xref);
    for (int i = 0; i < ap.dictGetLength(); ++i) {
      Object entryNF, entry, c;
      ap.dictGetValNF(i, &entryNF);
      // An appearance entry is either one stream or a dictionary of streams by state, such as on
      // and off. The unresolved reference is what gets copied, so the copier sees the object's
      // number. States that are not streams are left out.
      if (entryNF.fetch(sx, &entry)->isStream()) {
        if (!exporter->CopyObjectRecursive(sx, entryNF, &c, job.excluded.get(), nullptr)->isNull())
          newAP.dictSet(ap.dictGetKey(i), &c);
      } else if (entry.isDict()) {
        Object states;
        states.initDict(xref);
        for (int j = 0; j < entry.dictGetLength(); ++j) {
          Object stNF, st, sc;
          entry.dictGetValNF(j, &stNF);
          if (!stNF.fetch(sx, &st)->isStream()) continue;
          if (!exporter->CopyObjectRecursive(sx, stNF, &sc, job.excluded.get(), nullptr)->isNull())
            states.dictSet(entry.dictGetKey(j), &sc);
        }
        newAP.dictSet(ap.dictGetKey(i), &states);
      }
    }
    dict->set("AP", &newAP);
  }
  Object dest;
  if (subtype.isName("Link") && own.dictLookup("Dest", &dest)->isArray()) importDest(job, dest, dict, "Dest");
  Object shared;
  shared.initNull();
  XPDObj *newAction = action.isDict() ? importAction(job, action, &shared) : nullptr;
  if (newAction) dict->set("A", v.initPtr(newAction));
  if (aa.isDict()) {
    Object newAA;
    newAA.initDict(xref);
    for (int i = 0; i < aa.dictGetLength(); ++i) {
      Object eNF, e;
      aa.dictGetValNF(i, &eNF);
      // An additional action that names the same source object as A points to the record already
      // made for A, so the two stay one object instead of becoming two copies.
      if (newAction && indirect(actionNF) && indirect(eNF) && numberOf(eNF) == numberOf(actionNF)) {
        newAA.dictSet(aa.dictGetKey(i), v.initPtr(newAction));
      } else if (eNF.fetch(sx, &e)->isDict()) {
        newAA.dictSet(aa.dictGetKey(i), v.initPtr(importAction(job, e, &shared)));
      }
    }
    XPDObj *aaRec = writer->NewObject();
    aaRec->SetObj(&newAA);
    dict->set("AA", v.initPtr(aaRec));
  }
  Ref *pr = doc->getCatalog()->getPageRef(job.page);
  if (pr) dict->set("P", xref->getRefObj(pr->num, pr->gen, &v));

  const double rx1 = numAt(rect, 0), ry1 = numAt(rect, 1), rx2 = numAt(rect, 2), ry2 = numAt(rect, 3);
  // The corners of a Rect may be stored in any order, so they are sorted before width and height
  // are taken.
  const double xMin = std::min(rx1, rx2), yMin = std::min(ry1, ry2), xMax = std::max(rx1, rx2),
               yMax = std::max(ry1, ry2);
  const double w = xMax - xMin, h = yMax - yMin;
  double out[4];
  if (flags & annotFlagNoZoom) {
    // The corner at the top left as the source page shows it stays put;
    // the size does not change.
    const double ax = job.srcRotate >= 180 ? xMax : xMin;
    // For a source turn of 0 the corner is (xMin, yMax), for 90 (xMin, yMin), for 180 (xMax, yMin)
    // and for 270 (xMax, yMax).
    const double ay = job.srcRotate == 90 || job.srcRotate == 180 ? yMin : yMax;
    double px, py;
    px = job.m[0] * ax + job.m[2] * ay + job.m[4];
    py = job.m[1] * ax + job.m[3] * ay + job.m[5];
    // The mapped point is the top left corner as the target page shows it, so the turn decides
    // which way the box extends. A 20 by 20 box at (100, 700) becomes 100, 680, 120, 700 on an
    // unturned page and 80, 700, 100, 720 on one turned by 180.
    const double left = job.dstRotate >= 180 ? px - w : px;
    const double bottom = job.dstRotate == 0 || job.dstRotate == 270 ? py - h : py;
    out[0] = left, out[1] = bottom, out[2] = left + w, out[3] = bottom + h;
  } else {
    // Two opposite corners are enough because the matrix holds quarter turns, scaling and shifts
    // but no skew. A turn can swap which corner is lower, hence the min and max.
    const double px1 = job.m[0] * xMin + job.m[2] * yMin + job.m[4], py1 = job.m[1] * xMin + job.m[3] * yMin + job.m[5];
    const double px2 = job.m[0] * xMax + job.m[2] * yMax + job.m[4], py2 = job.m[1] * xMax + job.m[3] * yMax + job.m[5];
    out[0] = std::min(px1, px2), out[1] = std::min(py1, py2), out[2] = std::max(px1, px2), out[3] = std::max(py1, py2);
  }
  Object newRect;
  newRect.initArray(xref);
  for (double c : out) newRect.arrayAdd(v.initReal(c));
  dict->set("Rect", &newRect);
  rec->SetObj(&copy);
  return true;
}

// Returns the number of annotations added, with annotImportWidgets added on top when form fields
// were imported, or 0 when nothing was. Work goes in passes: select, reserve records, fill them,
// then build and transform the Annot objects, and last the form fields.
int DiDAZAnnotManager::ImportAnnotsFromPDFPage(int page, double x1, double y1, double x2, double y2, char *path,
                                               int srcPage, int keepSource, const char *include, const char *exclude,
                                               const char *markKey, GString *markValue) {
  if (!doc || !doc->isOk() || !writer || !exporter || !path || page < 1 || page > doc->getNumPages()) return 0;
  DocLock lock(doc);
  ImportJob job;
  job.src = exporter->LoadPDF(path, keepSource);
  if (!job.src) return 0;
  // Without keep source the document is ours to close.
  std::unique_ptr<PDFDoc> owned(keepSource ? nullptr : job.src);
  Catalog *sc = job.src->getCatalog();
  XRef *sx = job.src->getXRef();
  if (sc->getNumPages() < 1) return 0;
  job.page = page;
  // An out of range source page is moved to the nearest existing one, while an out of range target
  // page was refused above.
  job.srcPage = std::max(1, std::min(srcPage, sc->getNumPages()));
  Page *sp = sc->getPage(job.srcPage);
  Ref *spRef = sc->getPageRef(job.srcPage);
  if (!sp || !spRef) return 0;
  const PDFRectangle *crop = sp->getFileCropBox();
  job.srcRotate = rightAngle(sp->getRotate());
  job.dstRotate = rightAngle(doc->getCatalog()->getPageRotate(page));
  Object spDict, srcAnnots;
  if (sx->fetch(spRef->num, spRef->gen, &spDict)->isDict("Page")) spDict.dictLookup("Annots", &srcAnnots);
  if (!srcAnnots.isArray() || srcAnnots.arrayGetLength() == 0) return 0;
  CPDFRect clip{crop->x1, crop->y1, crop->x2, crop->y2};
  std::unique_ptr<GList, void (*)(GList *)> refs(
      GetCopiableAnnotRefsInPage(job.src, job.srcPage, &clip, nullptr, include, exclude, nullptr, nullptr),
      DeleteAnnotRefList);
  if (!refs || refs->getLength() == 0) return 0;

  // Old marks are cleared, then all pages and annotations of the source are marked as excluded, so
  // that copying one annotation does not pull in its page or its neighbours. The chosen ones get
  // their new numbers further down, which must come after this.
  PDFExporter::ClearFormTreeVisitFlags(sx, sc);
  PDFExporter::MarkAllPagesAsVisited(sx, sc, copyMarkExcluded, copyMarkGen, 0);
  PDFExporter::MarkAllAnnotsAsVisited(sx, sc, copyMarkExcluded, copyMarkGen, 0);
  Page *tp = doc->getCatalog()->getPage(page);
  Annots *list = tp ? tp->getAnnotList(nullptr, 0, 1) : nullptr;
  XPDObj *annotsRec = list ? TouchAnnotsOnPage(page) : nullptr;
  if (!annotsRec) return 0;

  // The matrix: source points normalised by the source page's turn, scaled,
  // then placed by the target page's turn.
  const double cx1 = std::min(crop->x1, crop->x2), cy1 = std::min(crop->y1, crop->y2);
  const double cx2 = std::max(crop->x1, crop->x2), cy2 = std::max(crop->y1, crop->y2);
  const bool srcTurned = job.srcRotate == 90 || job.srcRotate == 270;
  const bool dstTurned = job.dstRotate == 90 || job.dstRotate == 270;
  // The source size as it is shown: a 612 by 792 crop box turned by 90 counts as 792 wide and 612
  // high.
  const double ws = srcTurned ? cy2 - cy1 : cx2 - cx1, hs = srcTurned ? cx2 - cx1 : cy2 - cy1;
  double fx = 1, fy = 1;
  if (x1 == x2 || y1 == y2) {
    // A rectangle without width or height means no scaling: (x1, y1) is the lower left corner and
    // the size comes from the crop box, with the sides swapped for a turned target page.
    x2 = x1 + (dstTurned ? hs : ws);
    y2 = y1 + (dstTurned ? ws : hs);
  } else if (ws > 0 && hs > 0) {
    const double wt = std::fabs(dstTurned ? y2 - y1 : x2 - x1), ht = std::fabs(dstTurned ? x2 - x1 : y2 - y1);
    // The two factors are independent, so proportions may change: 612 by 792 into 306 by 792 gives
    // fx 0.5 and fy 1.
    fx = wt / ws, fy = ht / hs;
  }
  const double lx = std::min(x1, x2), ly = std::min(y1, y2), hx = std::max(x1, x2), hy = std::max(y1, y2);
  // The matrix is built from the target back to the source, so the part added last acts on a point
  // first. With no turns, a crop box 0, 0, 612, 792 and the rectangle 100, 100, 406, 496, the
  // result is 0.5, 0, 0, 0.5, 100, 100, which takes (200, 400) to (200, 300).
  switch (job.dstRotate) {
  case 90: mat_concat(job.m, 0, 1, -1, 0, hx, ly); break;
  case 180: mat_concat(job.m, -1, 0, 0, -1, hx, hy); break;
  case 270: mat_concat(job.m, 0, -1, 1, 0, lx, hy); break;
  default: mat_concat(job.m, 1, 0, 0, 1, lx, ly); break;
  }
  // Also when only one factor differs from 1: the crop box must fill the
  // rectangle.
  job.scaled = fx != 1 || fy != 1;
  if (job.scaled) mat_concat(job.m, fx, 0, 0, fy, 0, 0);
  switch (job.srcRotate) {
  // Moves the corner shown at the lower left to the origin; for a turn of 90 that is (cx2, cy1).
  case 90: mat_concat(job.m, 0, -1, 1, 0, -cy1, cx2); break;
  case 180: mat_concat(job.m, -1, 0, 0, -1, cx2, cy2); break;
  case 270: mat_concat(job.m, 0, 1, -1, 0, cy2, -cx1); break;
  default: mat_concat(job.m, 1, 0, 0, 1, -cx1, -cy1); break;
  }
  job.k =
      std::sqrt(((job.m[0] + job.m[2]) * (job.m[0] + job.m[2]) + (job.m[1] + job.m[3]) * (job.m[1] + job.m[3])) * 0.5);
  // Keys left out of each recursive copy. The hash is created as owner of its key strings.
  job.excluded = std::make_unique<GHash>(true);
  job.excluded->add(new GString("Parent"), 1);
  job.excluded->add(new GString("Popup"), 1);
  job.excluded->add(new GString("DIDAZ_IMAGE"), 1);

  // Reserved first, so that references among the imported annotations
  // (replies, groups) lead to the copies and others copy as null.
  const int n = refs->getLength();
  std::vector<XPDObj *> reserved((size_t)n, nullptr);
  // A positive number is an object reference; a negative one stands for an annotation stored
  // directly in the Annots array, where -1 is index 0 and -3 is index 2. Number 0 gives null.
  auto sourceOf = [&](int i, Object *out) -> Object * {
    const Ref *r = static_cast<const Ref *>(refs->get(i));
    out->initNull();
    if (!r || r->num == 0) return out;
    if (r->num > 0) return sx->fetch(r->num, r->gen, out);
    const int index = -r->num - 1;
    if (index < srcAnnots.arrayGetLength()) srcAnnots.arrayGet(index, out);
    return out;
  };
  for (int i = 0; i < n; ++i) {
    Object a;
    // A skipped entry leaves its slot null, which keeps reserved and refs in step by index.
    if (!sourceOf(i, &a)->isDict()) continue;
    reserved[(size_t)i] = writer->NewObject();
    const Ref *r = static_cast<const Ref *>(refs->get(i));
    // Replaces the excluded mark with the number of the new record. Direct annotations have no
    // number that another object could refer to, so they need no mark.
    if (r->num > 0) PDFExporter::MarkAsVisited(sx, r->num, r->gen, reserved[(size_t)i]->GetNum(), copyMarkGen, 1);
  }
  int widgets = 0;
  Array *arr = annotsRec->GetObj()->getArray();
  for (int i = 0; i < n; ++i) {
    Object a, v;
    XPDObj *rec = reserved[(size_t)i];
    if (!rec) continue;
    if (!sourceOf(i, &a)->isDict() || !importOne(job, a, rec, &widgets)) {
      writer->RemoveObjectX(v.initPtr(rec));
      reserved[(size_t)i] = nullptr;
      continue;
    }
    // Each annotation gets its own copy of the string, because the object that holds it takes
    // ownership.
    if (markKey && markValue) dictOf(rec)->set(markKey, v.initString(markValue->copy()));
    arr->add(v.initPtr(rec));
  }

  int count = 0;
  std::vector<Annot *> importedWidgets;
  std::unordered_set<int> renditions;
  // Starts after all dictionaries are filled, so an annotation that refers to another finds it
  // complete. Removed and unused slots are null and are skipped by dictOf.
  for (XPDObj *rec : reserved) {
    Dict *dict = dictOf(rec);
    if (!dict) continue;
    Ref ref{rec->GetNum(), rec->GetGen()};
    auto fresh = std::make_unique<Annot>(doc, dict, &ref, page, 0);
    Annot *a = list->insertAnnot(list->getNumAnnots(), fresh.release());
    transformAnnot(a, dict, job.m, job.scaled ? job.k : 1, false, job.scaled);
    mapSubtitles(a, job.m, page, &renditions);
    if (job.srcRotate != job.dstRotate) {
      // Text keeps its direction as shown: going from a page turned by 90 to an unturned one
      // changes 0 to -90, stored as 270.
      a->setTextRotate(dict, ((a->getTextRotate(dict) + job.dstRotate - job.srcRotate) % 360 + 360) % 360);
    }
    if (a->isType("Widget")) {
      // Widgets wait, since their fields do not join the form until ImportFormTree runs below.
      importedWidgets.push_back(a);
    } else {
      RefreshAppearance(a, dict, 0, 1, nullptr);
    }
    ++count;
  }
  if (widgets > 0 && !importedWidgets.empty()) {
    exporter->ImportFormTree(job.src);
    // Marks in the result that fields came along; a caller must take this value off again to get
    // the plain count.
    count += annotImportWidgets;
    for (Annot *a : importedWidgets) {
      // The test is the same for each widget, so the first one ends the loop. With equal turns the
      // copied appearances still fit and are kept.
      if (job.srcRotate == job.dstRotate) break;
      Dict *dict = dictOf(Touch(a, 0));
      if (!dict) continue;
      Object mk, own, v;
      dict->lookup("MK", &mk);
      ownDict(doc->getXRef(), mk, &own);
      // The MK entries are kept in a dictionary of the widget's own, and only the rotation is
      // replaced before the appearance is refreshed.
      own.dictSet("R", v.initInt(job.dstRotate));
      dict->set("MK", &own);
      RefreshAppearance(a, dict, 0, 1, nullptr);
    }
  }
  // Must run while owned still holds the source document, because sp points into it.
  sp->removeAnnotList();
  return count;
}
