// Bringing pages into the exporter's document: as form XObjects (of its
// own pages or of another document's), as the content of one of its pages,
// and the annotations of another document's page.
#include <algorithm>
#include <memory>
#include <vector>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"

using namespace exporter_detail;

namespace {

const char *const updateAppKey = "diDAZZezevo_Update";

void fillPageOuts(Page *page, double *cropBox, int *rotate) {
  if (cropBox) {
    PDFRectangle *c = page->getFileCropBox();
    cropBox[0] = c->x1;
    cropBox[1] = c->y1;
    cropBox[2] = c->x2;
    cropBox[3] = c->y2;
  }
  if (rotate) *rotate = page->getRotate();
}

// The resources the page draws with: its own, else the nearest ancestor's,
// else what its attributes hold; null when there are none.
void pageResources(XRef *xref, Object &pageDict, Page *page, Object *out) {
  if (pageDict.dictLookup("Resources", out)->isDict()) return;
  Object parent;
  pageDict.dictLookupNF("Parent", &parent);
  if (PDFExporter::LookupInheritablePageProperty(xref, std::move(parent), "Resources", out)->isDict()) return;
  if (page && page->getResourceDict()) {
    out->initDict(page->getResourceDict());
    return;
  }
  out->initNull();
}

// The dictionary of a form showing the page upright at its crop box.
void pageFormDict(XRef *xref, Page *page, Object &resources, Object *out) {
  const PDFRectangle &c = *page->getFileCropBox();
  // Rotations between quarter turns fall to the lower one.
  const double m[4][6] = {
      {1, 0, 0, 1, -c.x1, -c.y1}, {0, -1, 1, 0, -c.y1, c.x2}, {-1, 0, 0, -1, c.x2, c.y2}, {0, 1, -1, 0, c.y2, -c.x1}};
  // Masking with 3 brings the quarter turns into 0 to 3: 135 gives 1, 450 gives 1 and -90 gives 3.
  // For a box 0 0 612 792 at 90 the matrix is 0 -1 1 0 0 612, so x, y goes to y, 612 - x: corner
  // 612, 0 lands on 0, 0, and the shown page is 792 wide and 612 high.
  const int q = (page->getRotate() / 90) & 3;
  out->initDict(xref);
  Object v;
  out->dictSet("Type", v.initName("XObject"));
  out->dictSet("Subtype", v.initName("Form"));
  out->dictSet("FormType", v.initInt(1));
  Object matrix;
  matrix.initArray(xref);
  // + 0.0: no negative zero.
  for (double d : m[q]) matrix.arrayAdd(v.initReal(d + 0.0));
  out->dictSet("Matrix", &matrix);
  Object bbox;
  boxArray(xref, c, &bbox);
  out->dictSet("BBox", &bbox);
  if (resources.isNull() || resources.isNone()) {
    out->dictSet("Resources", v.initDict(xref));
  } else {
    out->dictSet("Resources", &resources);
  }
}

// Passes a stream's decoded bytes to the chain; false when a block is not
// taken whole.
bool feedStream(CEncoder *chain, Object &str) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[copyBlockSize]);
  str.streamReset();
  bool ok = true;
  int n;
  while (ok && (n = str.getStream()->getBlock((char *)block.get(), copyBlockSize)) > 0) {
    ok = chain->Encode(block.get(), n) == n;
  }
  str.streamClose();
  return ok;
}

bool isPageDict(Object &o) { return o.isDict("Page"); }

} // namespace

//------------------------------------------------------------------------
// Page forms
//------------------------------------------------------------------------

int PDFExporter::makePageForm(Object &pageDict, Object &formDict, const char *pieceName) {
  XRef *xref = document->getXRef();
  // The page's contents are decoded and written again through this encoder, which joins the parts
  // of a Contents array into the one stream a form can have. formDict supplies the dictionary of
  // that stream.
  CEncoder *chain = OpenStreamEncoder(&formDict, 1);
  if (!chain) return 0;
  Object contents;
  pageDict.dictLookup("Contents", &contents);
  bool ok = true;
  if (contents.isStream()) {
    ok = feedStream(chain, contents);
  } else if (contents.isArray()) {
    for (int i = 0; ok && i < contents.arrayGetLength(); ++i) {
      unsigned char newline = '\n';
      // Keeps the last token of one part from running into the first of the next: Q followed by q
      // would read as Qq.
      if (i > 0) ok = chain->Encode(&newline, 1) == 1;
      Object part;
      if (ok && contents.arrayGet(i, &part)->isStream()) ok = feedStream(chain, part);
    }
  }
  if (!ok) {
    // A chain is ended in one of two ways: dropped here, or closed below, which hands back the
    // finished stream.
    DeleteStreamEncoder(chain);
    return 0;
  }
  Stream *s = CloseStreamEncoder(chain);
  if (!s) return 0;
  Object form;
  form.initStream(s);
  Dict *d = s->getDict();
  if (pieceName && d) {
    Object mark, v;
    mark.initDict(xref);
    std::unique_ptr<GString> now(GetCurrentTimeString());
    mark.dictSet("LastModified", v.initString(now->copy()));
    mark.dictSet("Private", v.initName(pieceName));
    Object pieceNF, piece;
    d->lookupNF("PieceInfo", &pieceNF);
    if (!pieceNF.fetch(xref, &piece)->isDict()) piece.initDict(xref);
    piece.dictSet(updateAppKey, &mark);
    // When the dictionary sits behind a reference, its record gets the new value and the form's
    // entry stays. Otherwise a new record is made and linked from the form.
    XPDObj *rec = isRefLike(pieceNF) ? writer->TouchObjectX(&pieceNF) : nullptr;
    if (rec) {
      rec->SetObj(&piece);
    } else {
      rec = writer->NewObject();
      rec->SetObj(&piece);
      d->set("PieceInfo", v.initPtr(rec));
    }
  }
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&form);
  return rec->GetNum();
}

int PDFExporter::GetPageAsXForm(int n, double *cropBox, int *rotate, const char *pieceName) {
  if (!writer || !document || !document->isOk()) return 0;
  Catalog *cat = document->getCatalog();
  if (n < 1 || n > cat->getNumPages()) return 0;
  Page *page = cat->getPage(n);
  Ref *r = cat->getPageRef(n);
  if (!page || !r) return 0;
  fillPageOuts(page, cropBox, rotate);
  XRef *xref = document->getXRef();
  Object pageDict, res, resCopy, form;
  if (!isPageDict(*fetchObj(xref, r->num, r->gen, &pageDict))) return 0;
  // Shared with the page: fonts and images are not copied.
  pageResources(xref, pageDict, page, &res);
  CopyObjectRecursiveNF(xref, res, &resCopy, nullptr);
  pageFormDict(xref, page, resCopy, &form);
  return makePageForm(pageDict, form, pieceName);
}

int PDFExporter::ImportPDFPageAsXForm(PDFDoc *src, int n, double *cropBox, int *rotate, const char *pieceName) {
  if (!writer || !document || !document->isOk() || !src || !src->isOk()) return 0;
  Catalog *sc = src->getCatalog();
  const int count = sc->getNumPages();
  if (count < 1) return 0;
  // In a source of 10 pages, 0 becomes 1 and 12 becomes 10.
  n = std::clamp(n, 1, count);
  Page *page = sc->getPage(n);
  Ref *r = sc->getPageRef(n);
  if (!page || !r) return 0;
  fillPageOuts(page, cropBox, rotate);
  XRef *sx = src->getXRef();
  // Links into the source's page tree copy as null.
  MarkAllPagesAsVisited(sx, sc, copyMarkExcluded, copyMarkGen, 0);
  Object pageRef, pageDict;
  sx->getRefObj(r->num, r->gen, &pageRef);
  if (!isPageDict(*pageRef.fetch(sx, &pageDict))) return 0;
  int mark = 0, markGen = 0;
  // The page now carries either the exclusion mark just set or an older mark. An older one is
  // returned as the result, and no second form is made.
  if (readMark(sx, pageRef, &mark, &markGen) && mark != copyMarkExcluded) return mark < 1 ? 0 : mark;

  XRef *xref = document->getXRef();
  Object res, resCopy, form;
  pageResources(sx, pageDict, page, &res);
  CopyObjectRecursive(sx, res, &resCopy, nullptr, nullptr);
  pageFormDict(xref, page, resCopy, &form);
  Object piece;
  if (pageDict.dictLookup("PieceInfo", &piece)->isDict()) {
    Object copy, v;
    CopyObjectRecursive(sx, piece, &copy, nullptr, nullptr);
    // Given a record of its own and linked by pointer, so makePageForm finds something
    // reference-like and adds its entry to that record.
    XPDObj *rec = writer->NewObject();
    rec->SetObj(&copy);
    form.dictSet("PieceInfo", v.initPtr(rec));
  }
  const int num = makePageForm(pageDict, form, pieceName);
  // Found by the next import of the page.
  if (num > 0) MarkAsVisited(sx, &pageRef, num, copyMarkGen, 1);
  return num;
}

int PDFExporter::ImportPDFPageAsXForm(char *path, int n, int keepOpen, double *cropBox, int *rotate,
                                      const char *pieceName) {
  if (!writer || !document || !path) return 0;
  if (!keepOpen) {
    // The source is closed on return. That is possible because the outermost CopyObjectRecursive
    // has drained its queue by then and the contents have been written through the encoder.
    std::unique_ptr<PDFDoc> src(LoadPDF(path, 0));
    return src ? ImportPDFPageAsXForm(src.get(), n, cropBox, rotate, pieceName) : 0;
  }
  // The number is used as passed, before clamping. Pages 0 and 1 therefore have separate keys,
  // path:0 and path:1, yet give one form: the second call gets the same open document, where the
  // page's mark holds the form's number.
  std::unique_ptr<GString> key(GString::format("{0:s}:{1:d}", path, n));
  auto it = importedXForms.find(key->getCString());
  if (it != importedXForms.end() && it->second > 0) {
    // The caller places the form by its box: give it again.
    PDFDoc *src = LoadPDF(path, 1);
    Catalog *sc = src ? src->getCatalog() : nullptr;
    if (sc && sc->getNumPages() > 0) {
      if (Page *page = sc->getPage(std::clamp(n, 1, sc->getNumPages()))) fillPageOuts(page, cropBox, rotate);
    }
    return it->second;
  }
  PDFDoc *src = LoadPDF(path, 1);
  if (!src) return 0;
  const int num = ImportPDFPageAsXForm(src, n, cropBox, rotate, pieceName);
  if (num > 0) importedXForms[key->getCString()] = num;
  return num;
}

// Ownership depends on keepOpen: a kept document belongs to loadedDocs and must not be deleted by
// the caller, otherwise the caller has to delete it. Returning the same kept document for the same
// path also preserves its copy marks between imports.
PDFDoc *PDFExporter::LoadPDF(char *path, int keepOpen) {
  if (!writer || !document || !path) return nullptr;
  if (keepOpen) {
    auto it = loadedDocs.find(path);
    if (it != loadedDocs.end()) return it->second.get();
  }
  GString dir(GetTempDir());
  auto doc = std::make_unique<PDFDoc>(new GString(path), nullptr, nullptr, &dir);
  if (!doc->isOk()) return nullptr;
  if (!doc->getXRef()->okToCopy()) {
    error(errNotAllowed, -1, "Copying from '{0:s}' is not allowed by its permissions", path);
    return nullptr;
  }
  PDFDoc *result = doc.get();
  if (keepOpen) {
    loadedDocs[path] = std::move(doc);
  } else {
    doc.release();
  }
  return result;
}

//------------------------------------------------------------------------
// Page content
//------------------------------------------------------------------------

void PDFExporter::SetPageBox(const char *key, XRef *xref, Object *pageDict, PDFRectangle *box) {
  if (!key || !pageDict || !pageDict->isDict() || !box) return;
  Object a;
  boxArray(xref, *box, &a);
  pageDict->dictSet(key, &a);
}

namespace {

bool sameBox(const PDFRectangle &a, const PDFRectangle &b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

} // namespace

// Page n takes on the look of the source page while its object stays the same, so links to page n
// hold. Resources, contents, boxes and rotation are replaced in the dictionary and in the Page
// object; annotations are not touched. n must exist, srcN is clamped.
int PDFExporter::ImportPDFPageContents(int n, PDFDoc *src, int srcN, double *cropBox, int *rotate) {
  if (!writer || !document || !document->isOk() || !src || !src->isOk()) return 0;
  Catalog *cat = document->getCatalog();
  Catalog *sc = src->getCatalog();
  if (n < 1 || n > cat->getNumPages() || sc->getNumPages() < 1) return 0;
  XRef *xref = document->getXRef();
  XRef *sx = src->getXRef();
  Ref *dr = cat->getPageRef(n);
  Page *dPage = cat->getPage(n);
  srcN = std::clamp(srcN, 1, sc->getNumPages());
  Ref *sr = sc->getPageRef(srcN);
  Page *sPage = sc->getPage(srcN);
  if (!dr || !dPage || !sr || !sPage) return 0;
  Object dRef;
  xref->getRefObj(dr->num, dr->gen, &dRef);
  XPDObj *dRec = writer->TouchObjectX(&dRef);
  if (!dRec || !dRec->GetObj() || !dRec->GetObj()->isDict()) return 0;
  Object &d = *dRec->GetObj();
  fillPageOuts(sPage, cropBox, rotate);

  MarkAllPagesAsVisited(sx, sc, copyMarkExcluded, copyMarkGen, 0);
  // Links to the source page lead to this page.
  MarkAsVisited(sx, sr->num, sr->gen, dr->num, dr->gen, 1);
  Object s;
  if (!isPageDict(*fetchObj(sx, sr->num, sr->gen, &s))) return 0;

  // The page's old resources and contents may be shared with other pages:
  // they are unlinked, never removed.
  Object res, resCopy;
  pageResources(sx, s, sPage, &res);
  if (!res.isDict()) res.initDict(sx);
  CopyObjectRecursive(sx, res, &resCopy, nullptr, nullptr);
  Object parent;
  s.dictLookupNF("Parent", &parent);
  // Resources on the nodes above the page are merged in too, nearest first. maxTreeWalk ends the
  // walk if Parent links loop.
  for (int depth = 0; isRefLike(parent) && depth < maxTreeWalk; ++depth) {
    Object node, nodeRes;
    if (!parent.fetch(sx, &node)->isDict("Pages")) break;
    if (node.dictLookup("Resources", &nodeRes)->isDict()) {
      mergeResourceCategories(resCopy, nodeRes,
                              [&](Object &v, Object *out) { CopyObjectRecursive(sx, v, out, nullptr, nullptr); });
    }
    node.dictLookupNF("Parent", &parent);
  }
  d.dictSet("Resources", &resCopy);

  Object contentsNF, contentsCopy;
  s.dictLookupNF("Contents", &contentsNF);
  if (contentsNF.isNull() || contentsNF.isNone()) {
    d.getDict()->del("Contents");
  } else {
    d.dictSet("Contents", CopyObjectRecursive(sx, contentsNF, &contentsCopy, nullptr, nullptr));
  }

  PageAttrs *sa = sPage->getAttrs();
  PageAttrs *da = dPage->getAttrs();
  struct BoxKey {
    const char *key;
    PDFRectangle *(PageAttrs::*get)();
  };
  const BoxKey inherited[] = {{"MediaBox", &PageAttrs::getMediaBox}, {"CropBox", &PageAttrs::getFileCropBox}};
  // Compares the boxes in effect, so it must run before da->setBoxes below makes them equal. If
  // the source inherits 0 0 612 792 and this page has 0 0 595 842, the box is written out; if they
  // agree, the page's own or inherited value remains.
  for (const BoxKey &b : inherited) {
    Object own, copy;
    if (!s.dictLookupNF(b.key, &own)->isNull()) {
      d.dictSet(b.key, CopyObjectRecursive(sx, own, &copy, nullptr, nullptr));
    } else if (!sameBox(*(da->*b.get)(), *(sa->*b.get)())) {
      SetPageBox(b.key, xref, &d, (sa->*b.get)());
    }
  }
  // These three are not inherited, so a key missing in the source has to go, or the old page's box
  // would survive.
  for (const char *key : {"BleedBox", "TrimBox", "ArtBox"}) {
    Object own, copy;
    if (!s.dictLookupNF(key, &own)->isNull()) {
      d.dictSet(key, CopyObjectRecursive(sx, own, &copy, nullptr, nullptr));
    } else {
      d.getDict()->del(key);
    }
  }
  da->setBoxes(sa);
  Object rot, v;
  if (!s.dictLookupNF("Rotate", &rot)->isNull()) {
    Object copy;
    d.dictSet("Rotate", CopyObjectRecursive(sx, rot, &copy, nullptr, nullptr));
  } else if (sa->getRotate() != da->getRotate()) {
    // Rotate is inherited, and the comparison likewise needs the old value, which setRotate
    // replaces next.
    d.dictSet("Rotate", v.initInt(sa->getRotate()));
  }
  da->setRotate(sa->getRotate());

  // Drawing sees the new page at once.
  Object newRes, newContents;
  d.dictLookup("Resources", &newRes);
  da->setResources(&newRes, xref);
  d.dictLookupNF("Contents", &newContents);
  if (newContents.isNone()) newContents.initNull();
  dPage->setContents(&newContents);
  return 1;
}

//------------------------------------------------------------------------
// Annotations
//------------------------------------------------------------------------

int PDFExporter::ImportPDFPageAnnots(int n, PDFDoc *src, int srcN, GList *annots) {
  // annots holds Ref items: a positive number names a source annotation, a negative one gives a
  // place in the source page's Annots array, and 0 is skipped. The return value is the number of
  // annotations imported, 1 for a missing or empty list, 0 on failure.
  if (!writer || !document || !document->isOk() || !src || !src->isOk()) return 0;
  Catalog *cat = document->getCatalog();
  Catalog *sc = src->getCatalog();
  if (n < 1 || n > cat->getNumPages() || srcN < 1 || srcN > sc->getNumPages()) return 0;
  if (!annots || annots->getLength() == 0) return 1;
  XRef *xref = document->getXRef();
  XRef *sx = src->getXRef();
  Ref *dr = cat->getPageRef(n);
  Ref *sr = sc->getPageRef(srcN);
  if (!dr || !sr) return 0;
  Object dRef;
  xref->getRefObj(dr->num, dr->gen, &dRef);
  XPDObj *dRec = writer->TouchObjectX(&dRef);
  if (!dRec || !dRec->GetObj() || !dRec->GetObj()->isDict()) return 0;

  Object s, a, b, bNF;
  if (isPageDict(*fetchObj(sx, sr->num, sr->gen, &s))) s.dictLookup("Annots", &a);
  // bNF keeps whether the array sits behind a reference; b is the array itself, or a new one when
  // the page has none.
  if (!isPageDict(*dRec->GetObj()) || !dRec->GetObj()->dictLookupNF("Annots", &bNF)->fetch(xref, &b)->isArray()) {
    b.initArray(xref);
  }
  MarkAllPagesAsVisited(sx, sc, copyMarkExcluded, copyMarkGen, 0);
  MarkAllAnnotsAsVisited(sx, sc, copyMarkExcluded, copyMarkGen, 0);

  // First the copies are reserved, so that links among the imported
  // annotations lead to the copies and others copy as null.
  const int len = annots->getLength();
  std::vector<XPDObj *> copies((size_t)len, nullptr);
  auto sourceOf = [&](int i, Object *out) -> Object * {
    const Ref *r = static_cast<const Ref *>(annots->get(i));
    out->initNull();
    if (!r || r->num == 0) return out;
    if (r->num > 0) return sx->fetch(r->num, r->gen, out);
    // -1 gives index 0 and -3 index 2; a place past the end leaves out null.
    const int index = -r->num - 1;
    if (a.isArray() && index < a.arrayGetLength()) a.arrayGet(index, out);
    return out;
  };
  for (int i = 0; i < len; ++i) {
    Object annot;
    if (!sourceOf(i, &annot)->isDict()) continue;
    copies[(size_t)i] = writer->NewObject();
    const Ref *r = static_cast<const Ref *>(annots->get(i));
    // Forced over the exclusion mark. An annotation taken by its place has no number known here
    // and gets no mark.
    if (r->num > 0) MarkAsVisited(sx, r->num, r->gen, copies[(size_t)i]->GetNum(), copyMarkGen, 1);
  }

  // Following Parent from a widget would copy the field tree around it. Parent is settled
  // afterwards, here for pop-ups and in the form merge for widgets.
  std::unique_ptr<GHash> excluded = keySet({"Parent"});
  int count = 0;
  for (int i = 0; i < len; ++i) {
    XPDObj *rec = copies[(size_t)i];
    Object annot, copy, v;
    if (!rec || !sourceOf(i, &annot)->isDict()) continue;
    // annot is the fetched dictionary, not the reference: a reference is already marked with rec,
    // and copying it would give a pointer to rec instead of its value.
    CopyObjectRecursive(sx, annot, &copy, excluded.get(), nullptr);
    copy.dictSet("P", v.initPtr(dRec));
    Object parent, subtype;
    annot.dictLookupNF("Parent", &parent);
    annot.dictLookup("Subtype", &subtype);
    if (subtype.isName("Widget")) {
      // The field nodes above an imported widget: what the form merge
      // copies.
      for (int depth = 0; isRefLike(parent) && depth < maxTreeWalk; ++depth) {
        int mark = 0, markGen = 0;
        if (!readMark(sx, parent, &mark, &markGen)) break;
        // fieldMarkGen is what tells the form merge such a node from an annotation excluded above.
        // A node that already has a positive mark keeps it.
        if (mark < 1) writeMark(sx, parent, copyMarkExcluded, fieldMarkGen);
        Object node;
        if (!parent.fetch(sx, &node)->isDict()) break;
        node.dictLookupNF("Parent", &parent);
      }
    } else if (isRefLike(parent)) {
      // A pop-up keeps its markup annotation when that came along.
      int mark = 0, markGen = 0;
      if (readMark(sx, parent, &mark, &markGen) && mark > 0 && mark != copyMarkExcluded) {
        XPDObj *target = writer->FindPDObj(mark, -1, nullptr, 0);
        // A mark may come from an earlier import, so the target counts only when it is one of the
        // copies made in this call.
        if (target && std::find(copies.begin(), copies.end(), target) != copies.end()) {
          copy.dictSet("Parent", v.initPtr(target));
        }
      }
    }
    rec->SetObj(&copy);
    b.arrayAdd(v.initPtr(rec));
    ++count;
  }

  // An array behind a reference is put back under the same object; a direct or missing one moves
  // to a new object.
  XPDObj *annotsRec = isRefLike(bNF) ? writer->TouchObjectX(&bNF) : nullptr;
  if (!annotsRec) annotsRec = writer->NewObject();
  annotsRec->SetObj(&b);
  Object ptr;
  ptr.initPtr(annotsRec);
  if (Page *dPage = cat->getPage(n)) dPage->setAnnots(&ptr);
  dRec->GetObj()->dictSet("Annots", &ptr);
  return count;
}
