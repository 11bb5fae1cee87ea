// The annotation manager's flattening: each annotation's appearance copied
// into a form XObject of the page's resources and painted by a short piece
// of page content at the annotation's place. A batch over several pages is
// all or nothing: when one page fails, the pages drawn before it get their
// content and resources back, so no annotation is ever drawn twice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "text/WideString.h"
#include "util/GHash.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Paints annotations into page content and then removes them from the page. prepareFlatten sees to
// it that the visible ones have an appearance, newFlattenForm copies each into a form, and
// FlattenAnnotsInPage names the forms, writes the content that paints them and updates the page's
// resources. removeUnlinked runs only once drawing has succeeded, in a batch after the last page.
// GetAppearanceAsXForm stops at the form and keeps the annotation. A FlattenFonts must live while
// appearances are generated and copied, and must end before the document lock does.
bool hidden(const Annot *a) { return !a->isVisible() || (a->getFlags() & annotFlagSubordinate); }

// The number at position i of an array, or def when it is no number.
double numAt(Object &arr, int i, double def) {
  Object v;
  return arr.arrayGet(i, &v)->isNum() ? v.getNum() : def;
}

// A name of the form Fnum (Fnum_k when taken) that xobjs does not hold.
std::string freeXObjectName(Object &xobjs, int num) {
  const std::string base = "F" + std::to_string(num);
  auto taken = [&xobjs](const std::string &name) {
    Object v;
    return !xobjs.dictLookupNF(name.c_str(), &v)->isNull() && !v.isNone();
  };
  if (!taken(base)) return base;
  for (int k = 0;; ++k) {
    const std::string name = base + "_" + std::to_string(k);
    if (!taken(name)) return name;
  }
}

// Whether an /AP entry (or /RO) of dict resolves to a stream; the stream in out.
bool streamEntry(Dict *dict, const char *ap, const char *key, Object *out) {
  // With a null ap the key is looked up in dict itself, which is how RO is read; otherwise it is
  // looked up inside the ap dictionary.
  Object a;
  if (!ap) return dict->lookup(key, out)->isStream();
  return dict->lookup(ap, &a)->isDict() && a.dictLookup(key, out)->isStream();
}

} // namespace

// Computes the matrix that carries the form's box onto the annotation's rectangle. For a BBox of
// [5 5 105 55], no Matrix and a rectangle from 10, 20 to 210, 120, both scales are 2 and the
// offsets are 10 - 2 * 5 = 0 and 20 - 2 * 5 = 10, so the corner 5, 5 lands on 10, 20. Without a
// BBox of four entries m stays the identity.
void FlattenPlacement(Dict *form, double x1, double y1, double x2, double y2, double m[6]) {
  m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1, m[4] = 0, m[5] = 0;
  const double w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  const double left = std::min(x1, x2), bottom = std::min(y1, y2);
  Object bbox, matrix;
  if (!form || !form->lookup("BBox", &bbox)->isArray() || bbox.arrayGetLength() != 4) return;
  const double b[4] = {numAt(bbox, 0, 0), numAt(bbox, 1, 0), numAt(bbox, 2, w), numAt(bbox, 3, h)};
  double t[6] = {1, 0, 0, 1, 0, 0};
  if (form->lookup("Matrix", &matrix)->isArray() && matrix.arrayGetLength() == 6) {
    for (int i = 0; i < 6; ++i) t[i] = numAt(matrix, i, t[i]);
  }
  // The form's own Matrix is applied when the form is painted, so the box is measured after it,
  // and m holds only the scaling and shift that remain.
  const double px1 = t[0] * b[0] + t[2] * b[1] + t[4], py1 = t[1] * b[0] + t[3] * b[1] + t[5];
  const double px2 = t[0] * b[2] + t[2] * b[3] + t[4], py2 = t[1] * b[2] + t[3] * b[3] + t[5];
  const double minX = std::min(px1, px2), maxX = std::max(px1, px2);
  const double minY = std::min(py1, py2), maxY = std::max(py1, py2);
  // A box without width or height keeps a scale of 1, which avoids a division by zero.
  const double sx = maxX == minX ? 1 : w / (maxX - minX);
  const double sy = maxY == minY ? 1 : h / (maxY - minY);
  m[0] = sx, m[3] = sy, m[4] = left - sx * minX, m[5] = bottom - sy * minY;
}

// Declare it after the DocLock. Locals are destroyed in reverse order, so the font update in the
// destructor then still runs under the lock. Without an exporter both ends do nothing.
DiDAZAnnotManager::FlattenFonts::FlattenFonts(PDFExporter *exporter)
    : text(exporter ? exporter->GetTextExporter() : nullptr) {
  if (!text) return;
  text->SetDelayedUpdateFont(1);
  text->SetFontEmbedding(2);
}

DiDAZAnnotManager::FlattenFonts::~FlattenFonts() {
  if (!text) return;
  text->SetFontEmbedding(1);
  // Also after a failure: the annotations that stay keep appearances drawn
  // with these fonts, and later edits must not run in the delayed mode.
  text->UpdateFonts();
  text->SetDelayedUpdateFont(0);
}

bool DiDAZAnnotManager::flattenStream(Annot *a, Object *out) {
  Object d;
  if (a->isType("Redact") && a->getObject(&d)->isDict()) {
    // For a Redact the first stream found wins, in the order RO, AP's R, AP's D. The ordinary
    // appearance is used only when none of them is a stream.
    if (streamEntry(d.getDict(), nullptr, "RO", out) || streamEntry(d.getDict(), "AP", "R", out) ||
        streamEntry(d.getDict(), "AP", "D", out)) {
      return true;
    }
  }
  return a->appearance.fetch(a->xref, out)->isStream();
}

XPDObj *DiDAZAnnotManager::newFlattenForm(Annot *a, const char *pieceName, int ocNum) {
  Object stream, ptr, v;
  // The entries below are set on the copy, so the annotation's own appearance stream keeps its
  // dictionary.
  if (!flattenStream(a, &stream) || exporter->CopyStreamObj(stream, &ptr)->isNull()) return nullptr;
  auto *rec = static_cast<XPDObj *>(ptr.getPtr());
  Dict *form = rec->GetObj()->streamGetDict();
  form->set("Type", v.initName("XObject"));
  form->set("Subtype", v.initName("Form"));
  form->set("FormType", v.initInt(1));
  XRef *xref = doc->getXRef();
  if (pieceName) {
    Object info, update, priv;
    update.initDict(xref);
    update.dictSet("LastModified", v.initString(GetCurrentTimeString()));
    update.dictSet("Private", priv.initName(pieceName));
    info.initDict(xref);
    info.dictSet("diDAZZezevo_Update", &update);
    form->set("PieceInfo", &info);
  }
  if (ocNum > 0) form->set("OC", xref->getRefObj(ocNum, -1, &v));
  return rec;
}

// Returns the number of visible annotations, or -1 when even one of them still has no appearance
// stream. The caller then fails before it has changed the page. Widgets are never generated here,
// so one without an appearance gives -1.
int DiDAZAnnotManager::prepareFlatten(GList *annots) {
  int drawn = 0, missing = 0;
  for (int i = 0; i < annots->getLength(); ++i) {
    auto *a = static_cast<Annot *>(annots->get(i));
    if (!a || hidden(a)) continue;
    Object d, it, ap;
    if (!a->hasAppearance() && !a->isType("Widget")) {
      if (a->getObject(&d)->isDict()) generate(a, d.getDict(), 0, nullptr);
    } else if (a->hasAppearance() && a->isType("FreeText") && a->getObject(&d)->isDict()) {
      d.dictLookup("IT", &it);
      generate(a, d.getDict(), it.isName("FreeTextTypewriter") || it.isName("FreeTextTypeWriter") ? 1 : 0, nullptr);
    }
    if (!a->appearance.fetch(a->xref, &ap)->isStream()) ++missing;
    ++drawn;
  }
  return missing ? -1 : drawn;
}

int DiDAZAnnotManager::FlattenAnnotsInPage(int page, GList *annots, const char *pieceName, int merge, int ocNum) {
  if (!doc || !doc->isOk()) return 0;
  Catalog *catalog = doc->getCatalog();
  Ref *pageRef = catalog->getPageRef(page);
  Page *p = catalog->getPage(page);
  if (!pageRef || !p) return 0;
  // Nothing to draw counts as success, so an empty list or one with only hidden annotations does
  // not make a batch fail.
  if (!annots || annots->getLength() == 0) return 1;
  if (!exporter || !writer) return 0;
  const int drawn = prepareFlatten(annots);
  if (drawn < 0) return 0;
  if (drawn == 0) return 1;

  XRef *xref = doc->getXRef();
  Object pageObj;
  if (!xref->fetch(pageRef->num, pageRef->gen, &pageObj)->isDict()) return 0;
  Object res, xobjs, own, inner;
  if (pageObj.dictLookup("Resources", &own)->isDict()) {
    ownDict(xref, own, &res);
  } else {
    // Resources inherited from the page tree become the page's own, so the
    // content keeps them beside the new forms.
    ownDict(xref, *p->getAttrs()->getResourceDict(), &res);
  }
  res.dictLookup("XObject", &inner);
  ownDict(xref, inner, &xobjs);

  auto *content = new GString();
  for (int i = 0; i < annots->getLength(); ++i) {
    auto *a = static_cast<Annot *>(annots->get(i));
    if (!a || hidden(a)) continue;
    XPDObj *rec = newFlattenForm(a, pieceName, ocNum);
    if (!rec) continue;
    const std::string name = freeXObjectName(xobjs, a->getRef().num);
    Object ptr;
    // The form is entered at once, so the next freeXObjectName call sees its name as taken.
    xobjs.dictSet(name.c_str(), ptr.initPtr(rec));
    if (a->isType("Widget")) {
      // A widget is only moved to its lower left corner, without scaling. At 100, 200 with number
      // 12 the content is q 1 0 0 1 100.0000 200.0000 cm /F12 Do Q, where q and Q keep the matrix
      // from reaching the next form.
      content->appendf("q 1 0 0 1 {0:.4f} {1:.4f} cm ", std::min(a->xMin, a->xMax), std::min(a->yMin, a->yMax));
    } else {
      double m[6];
      FlattenPlacement(rec->GetObj()->streamGetDict(), a->xMin, a->yMin, a->xMax, a->yMax, m);
      content->appendf("q {0:.4f} {1:.4f} {2:.4f} {3:.4f} {4:.4f} {5:.4f} cm ", m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    content->appendf("/{0:s} Do Q\n", name.c_str());
  }
  if (content->getLength() == 0) {
    delete content;
    return 1;
  }
  XPDObj *pageRec = writer->TouchObject(pageRef->num, pageRef->gen);
  Dict *pageDict = dictOf(pageRec);
  if (!pageDict) {
    delete content;
    return 0;
  }
  // The content string is deleted on the returns above but not from here on: AppendPageContent
  // takes it over, also when it fails.
  if (!exporter->AppendPageContent(page, pageDict, content, pieceName, merge, 1)) return 0;
  Object v;
  res.dictSet("XObject", &xobjs);
  pageDict->set("Resources", res.copy(&v));
  // The page object in memory gets the same resources as the written dictionary, so the new names
  // resolve there too.
  p->getAttrs()->setResources(&res, xref);
  return 1;
}

//------------------------------------------------------------------------
// Batches
//------------------------------------------------------------------------

// What a page looked like before it was flattened: its dictionary's
// entries, its in-memory resources and contents, and its last content
// stream, which appending may rewrite in place.
struct DiDAZAnnotManager::FlattenSnapshot {
  int page = 0;
  Object dict, resources, contents, lastNF, last;
};

void DiDAZAnnotManager::snapshotPage(int page, FlattenSnapshot *s) {
  XRef *xref = doc->getXRef();
  Ref *ref = doc->getCatalog()->getPageRef(page);
  Page *p = doc->getCatalog()->getPage(page);
  Object d, c;
  s->page = page;
  // A page that cannot be read leaves the dict empty, which restorePage takes as nothing to put
  // back.
  if (!ref || !p || !xref->fetch(ref->num, ref->gen, &d)->isDict()) return;
  ownDict(xref, d, &s->dict);
  // An array of contents is changed in place by appending: keep its own copy.
  if (s->dict.dictLookupNF("Contents", &c)->isArray()) {
    Object arr, e;
    arr.initArray(xref);
    for (int i = 0; i < c.arrayGetLength(); ++i) arr.arrayAdd(c.arrayGetNF(i, &e));
    s->dict.dictSet("Contents", &arr);
  }
  p->getAttrs()->getResourceDict()->copy(&s->resources);
  p->getContents()->copy(&s->contents);
  Object contents, last;
  d.dictLookup("Contents", &contents);
  if (contents.isArray() && contents.arrayGetLength() > 0) {
    contents.arrayGetNF(contents.arrayGetLength() - 1, &s->lastNF);
    if (indirect(s->lastNF)) s->lastNF.fetch(xref, &s->last);
  }
}

void DiDAZAnnotManager::restorePage(FlattenSnapshot *s) {
  Ref *ref = doc->getCatalog()->getPageRef(s->page);
  Page *p = doc->getCatalog()->getPage(s->page);
  if (!ref || !p || !s->dict.isDict()) return;
  XPDObj *rec = writer->TouchObject(ref->num, ref->gen);
  if (rec) rec->SetObj(&s->dict);
  p->getAttrs()->setResources(&s->resources, doc->getXRef());
  p->setContents(&s->contents);
  Object now;
  if (s->last.isStream() && s->lastNF.fetch(doc->getXRef(), &now)->isStream() &&
      now.getStream() != s->last.getStream()) {
    if (XPDObj *lastRec = writer->TouchObjectX(&s->lastNF)) lastRec->SetObj(&s->last);
  }
}

// Snapshots are taken page by page, each just before its page is drawn. If page 3 of 3 fails,
// pages 3, 2 and 1 are restored in that order, so for anything the pages share the oldest state is
// written last. Annotations are removed only in the second loop, when no page can fail any more.
// The lists stay the caller's.
int DiDAZAnnotManager::flattenBatch(std::vector<std::pair<int, GList *>> &pages, const char *pieceName, int merge,
                                    int ocNum) {
  std::vector<std::unique_ptr<FlattenSnapshot>> done;
  for (auto &[page, list] : pages) {
    auto s = std::make_unique<FlattenSnapshot>();
    snapshotPage(page, s.get());
    if (FlattenAnnotsInPage(page, list, pieceName, merge, ocNum) < 1) {
      // The page that failed may be half drawn too.
      restorePage(s.get());
      for (auto it = done.rbegin(); it != done.rend(); ++it) restorePage(it->get());
      return 0;
    }
    done.push_back(std::move(s));
  }
  bool widgetsGone = false;
  for (auto &[page, list] : pages) {
    removeUnlinked(page, list, &widgetsGone);
    AddInvalidateInfo(page, invalidatePage, 0, 0, 0, 0);
  }
  if (widgetsGone) pruneFieldTree();
  return 1;
}

//------------------------------------------------------------------------
// Operations
//------------------------------------------------------------------------

int DiDAZAnnotManager::Flatten(int i, const char *pieceName, int merge, int ocNum) {
  Annot *a = annotAt(i);
  if (!a || !exporter) return 0;
  // The page number is read now because the annotation may be gone once removeUnlinked has run.
  const int page = a->getPageNum();
  DocLock lock(doc);
  FlattenFonts fonts(exporter);
  GList one;
  one.append(a);
  int result = 0;
  bool widgetGone = false;
  if (FlattenAnnotsInPage(page, &one, pieceName, merge, ocNum) == 1) result = removeUnlinked(page, &one, &widgetGone);
  if (widgetGone) pruneFieldTree();
  AddInvalidateInfo(page, invalidatePage, 0, 0, 0, 0);
  return result;
}

int DiDAZAnnotManager::FlattenPage(int page, GHash *subtypes, const char *pieceName, int merge, int ocNum) {
  if (!doc || !doc->isOk() || !exporter) return 0;
  DocLock lock(doc);
  FlattenFonts fonts(exporter);
  Catalog *catalog = doc->getCatalog();
  const int count = catalog->getNumPages();
  const bool some = subtypes && subtypes->getLength() > 0;
  std::vector<std::pair<int, GList *>> pages;
  // A page of 0 or less means all pages. For page 9 of 5 the loop would run from 9 to 5, so
  // nothing is picked and the empty batch returns 1.
  for (int n = page > 0 ? page : 1; n <= (page > 0 ? std::min(page, count) : count); ++n) {
    Page *p = catalog->getPage(n);
    if (!p || (some && !p->hasAnnotsWithType(subtypes))) continue;
    Annots *list = p->getAnnotList(catalog, 0, 1);
    if (!list || list->getNumAnnots() == 0) continue;
    auto *picked = new GList();
    for (int k = 0; k < list->getNumAnnots(); ++k) {
      Annot *a = list->getAnnot(k);
      if (!a || !a->isVisible() || (a->getFlags() & annotFlagBackground) || a->isType("Widget")) continue;
      if (some && !subtypes->lookupInt(a->getType())) continue;
      picked->append(a);
    }
    if (picked->getLength() == 0) {
      delete picked;
      continue;
    }
    pages.emplace_back(n, picked);
  }
  const int result = flattenBatch(pages, pieceName, merge, ocNum);
  // The picked lists are freed here whatever the result; the annotations in them belong to the
  // pages.
  for (auto &entry : pages) delete entry.second;
  return result;
}

int DiDAZAnnotManager::GetAppearanceAsXForm(int i) {
  Annot *a = annotAt(i);
  if (!a || !exporter || !writer || hidden(a)) return 0;
  DocLock lock(doc);
  // Decided once, before the first generate gives the annotation an appearance; asked again later,
  // hasAppearance could answer differently and the second drawing would be skipped.
  const bool regenerate = a->isType("FreeText") || (!a->hasAppearance() && !a->isType("Widget"));
  int num = 0;
  {
    // The inner block ends the delayed font mode before the annotation is drawn again below. The
    // form is tied to no page, and the caller gets its object number, or 0 when there was no
    // stream to copy.
    FlattenFonts fonts(exporter);
    Object d;
    if (regenerate && a->getObject(&d)->isDict()) generate(a, d.getDict(), 0, nullptr);
    XPDObj *rec = newFlattenForm(a, nullptr, 0);
    num = rec ? rec->GetNum() : 0;
  }
  // The annotation stays: its own appearance uses the ordinary font handling.
  Object d;
  if (regenerate && a->getObject(&d)->isDict()) generate(a, d.getDict(), 0, nullptr);
  return num;
}
