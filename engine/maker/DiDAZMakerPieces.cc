// The page editor's placement: images and forms drawn into rectangles of
// pages as named pieces (marked-content sequences), and the pieces listed,
// read, moved, replaced and removed afterwards.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Geometry/TFPoint.h"
#include "Geometry/TRadian.h"
#include "Geometry/TXFormMatrix.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "pdf/core/Dict.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/ContentStreamParser.h"
#include "text/WideString.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/RefPtr.h"

using maker_detail::DocLock;

namespace {

// markPiece writes under this key and the look-ups fall back to it when the caller gives none, so
// changing it would hide pieces already stored in documents.
const char *const updateAppKey = "diDAZZezevo_Update";
// A matrix found in a piece is kept within this range.
constexpr double maxMatrixValue = 1e10;

// The methods here expect xMin <= xMax and yMin <= yMax; build one with normalised when the
// corners come from a caller.
struct Rect {
  double xMin, yMin, xMax, yMax;
  double width() const { return xMax - xMin; }
  double height() const { return yMax - yMin; }
  double cx() const { return (xMin + xMax) / 2; }
  double cy() const { return (yMin + yMax) / 2; }
};

// Accepts two opposite corners in either order: (100, 50) and (20, 80) become 20, 50, 100, 80.
Rect normalised(double x0, double y0, double x1, double y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Counterclockwise in page space. For 90 degrees the result is, up to rounding, 0 1 -1 0, the same
// matrix that the quarter-turn cases below write out as literals.
TXFormMatrix rotation(double degrees) {
  TRadian t{degrees / 180 * kPi};
  t.normalize();
  return {std::cos(t.angle), std::sin(t.angle), -std::sin(t.angle), std::cos(t.angle)};
}

TXFormMatrix scale(double sx, double sy) { return {sx, 0, 0, sy}; }

// m first, then s.
TXFormMatrix product(TXFormMatrix m, const TXFormMatrix &s) {
  // m was passed by value, so accumulating into it leaves the caller's matrix as it was.
  m.accum(s);
  return m;
}

// The width and height of the box (0, 0)-(w, h) mapped through m.
TFPoint extents(const TXFormMatrix &m, double w, double h) {
  // The origin is the fourth corner. Starting from zeros covers it, which holds only while m
  // carries no translation. A box of 200 x 100 turned by 90 degrees has corners at (-100, 0),
  // (-100, 200) and (0, 200), so the result is 100 x 200.
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  for (TFPoint c : {TFPoint{0, h}, TFPoint{w, h}, TFPoint{w, 0}}) {
    const TFPoint q = m.apply(c);
    xMin = std::min(xMin, q.x);
    xMax = std::max(xMax, q.x);
    yMin = std::min(yMin, q.y);
    yMax = std::max(yMax, q.y);
  }
  return {xMax - xMin, yMax - yMin};
}

// "a b c d e f cm " with M centred on the rectangle: the anchor lands on
// its centre.
void placement(GString *out, const TXFormMatrix &m, TFPoint anchor, const Rect &r) {
  // Only a to d of m are written, and the offset is worked out afresh as the centre minus the
  // mapped anchor, so m must come without a translation. With m scaling by 2, anchor (50, 25) and
  // a rectangle centred on (200, 100), the anchor maps to (100, 50) and the offset becomes 100,
  // 50.
  const TFPoint h = m.apply(anchor);
  out->appendf("{0:.4f} {1:.4f} {2:.4f} {3:.4f} {4:.4f} {5:.4f} cm ", m.a, m.b, m.c, m.d, r.cx() - h.x, r.cy() - h.y);
}

// A new direct dictionary with src's entries as stored (empty for no
// dictionary), so that editing it never changes an object others share.
void ownCopy(Object &src, XRef *xref, Object *out) {
  // out is made a dictionary before src is tested, so callers can set entries in it even when src
  // was missing. Entries are read with getValNF, which keeps an indirect entry as a reference
  // instead of pulling its object in.
  out->initDict(xref);
  if (!src.isDict()) return;
  Dict *d = src.getDict();
  for (int i = 0; i < d->getLength(); ++i) {
    Object v;
    out->dictSet(d->getKey(i), d->getValNF(i, &v));
  }
}

// The piece data of an XObject: /PieceInfo /updateAppKey with the time and
// the piece name.
void markPiece(Dict *d, XRef *xref, const char *pieceName) {
  // The new /PieceInfo takes the place of one already in the dictionary. Private is stored as a
  // plain name, the first of the two forms that belongsToPiece accepts.
  std::unique_ptr<GString> now(GetCurrentTimeString());
  Object app, piece, v;
  app.initDict(xref);
  app.dictSet("LastModified", v.initString(now->copy()));
  app.dictSet("Private", v.initName(pieceName));
  piece.initDict(xref);
  piece.dictSet(updateAppKey, &app);
  d->set("PieceInfo", &piece);
}

// The XObject (a stream) belongs to the piece under the key.
bool belongsToPiece(Object &x, const char *pieceName, const char *key) {
  // Private may be the piece name itself, as markPiece writes it, or a dictionary whose MC entry
  // is that name. Each level is checked to be a dictionary before it is searched, so an XObject
  // without piece data simply does not match.
  Object info, app, priv, mc;
  if (!x.isStream() || !x.streamGetDict()) return false;
  if (!x.streamGetDict()->lookup("PieceInfo", &info)->isDict()) return false;
  if (!info.dictLookup(key, &app)->isDict()) return false;
  app.dictLookup("Private", &priv);
  if (priv.isName(pieceName)) return true;
  return priv.isDict() && priv.dictLookup("MC", &mc)->isName(pieceName);
}

} // namespace

//------------------------------------------------------------------------
// Shared steps
//------------------------------------------------------------------------

bool DiDAZMaker::piecePage(int page) const {
  // Pages count from 1. The range is tested first, so getPage is asked only for numbers within the
  // catalog.
  return page >= 1 && page <= doc->getCatalog()->getNumPages() && doc->getCatalog()->getPage(page);
}

// ref receives the page's reference, which callers need for TouchObjectX, and dict the fetched
// page. ref may be filled even when the result is false because the object is no dictionary.
bool DiDAZMaker::pageObject(int page, Object *ref, Object *dict) {
  Ref *r = doc->getCatalog()->getPageRef(page);
  if (!r) return false;
  XRef *xref = doc->getXRef();
  xref->getRefObj(r->num, r->gen, ref);
  return ref->fetch(xref, dict)->isDict();
}

// res receives a copy that can be edited before anything is committed to the page; placePiece
// writes it back only once the content has been added.
void DiDAZMaker::pageResources(int page, Object &pageDict, Object *res) {
  XRef *xref = doc->getXRef();
  Object own;
  if (pageDict.dictLookup("Resources", &own)->isDict()) {
    ownCopy(own, xref, res);
    return;
  }
  // Inherited resources become the page's own, so that nothing is lost.
  Object inherited;
  // The page's attributes supply the resources when the page dictionary has none of its own. If
  // there is no Page, inherited stays empty and ownCopy still yields a usable empty dictionary.
  if (Page *p = doc->getCatalog()->getPage(page)) p->getAttrs()->getResourceDict()->copy(&inherited);
  ownCopy(inherited, xref, res);
}

// Tries the prefix with the object number first, then numbered suffixes: if Im12 is taken the next
// tries are Im12_0 and Im12_1. Reusing a taken name would make content that already draws it show
// another object.
std::string DiDAZMaker::freeName(Object &xobjs, const char *prefix, int num) {
  const std::string base = prefix + std::to_string(num);
  Object v;
  if (xobjs.dictLookupNF(base.c_str(), &v)->isNull() || v.isNone()) return base;
  for (int k = 0;; ++k) {
    const std::string name = base + "_" + std::to_string(k);
    if (xobjs.dictLookupNF(name.c_str(), &v)->isNull() || v.isNone()) return name;
  }
}

// Last step of the Append methods. content must hold an open q and the matrix; the Do and the
// closing Q are added here. It is owned from entry, so callers must not use or delete it
// afterwards, whatever the result. merge matters only when appending.
int DiDAZMaker::placePiece(int page, Object &xobjValue, const char *prefix, int num, GString *content,
                           const char *pieceName, int merge, int prepend) {
  std::unique_ptr<GString> owned(content);
  XRef *xref = doc->getXRef();
  Object ref, fetched;
  if (!pageObject(page, &ref, &fetched)) return 0;
  Object res, xobjs, v;
  pageResources(page, fetched, &res);
  Object oldXObjs;
  res.dictLookup("XObject", &oldXObjs);
  // A page without an XObject dictionary gets an empty one here, which then takes the new entry.
  ownCopy(oldXObjs, xref, &xobjs);
  const std::string name = freeName(xobjs, prefix, num);
  xobjs.dictSet(name.c_str(), xobjValue.copy(&v));
  owned->appendf("/{0:s} Do Q\n", name.c_str());

  XPDObj *rec = writer->TouchObjectX(&ref);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  Dict *d = rec->GetObj()->getDict();
  // release() hands the text over to the exporter, so owned no longer frees it from here on.
  XPDObj *added = prepend ? exporter->PrependPageContent(page, d, owned.release(), pieceName, 0, 1)
                          : exporter->AppendPageContent(page, d, owned.release(), pieceName, merge, 1);
  if (!added) return 0;
  // The resources are changed only after the content went in, so a failure above adds no unused
  // entry to the page.
  res.dictSet("XObject", &xobjs);
  d->set("Resources", res.copy(&v));
  // The Page in memory keeps its own attributes, apart from the dictionary just edited. Without
  // this it would go on with resources that lack the new name.
  if (Page *p = doc->getCatalog()->getPage(page)) p->getAttrs()->setResources(&res, xref);
  return 1;
}

// Ends the encoder chain behind the handle and returns its stream, which then belongs to the
// caller. A null pieceName leaves the stream without piece data, so GetMarkedContentsFromPage will
// not list it.
Stream *DiDAZMaker::finishImage(int handle, const char *pieceName) {
  auto *chain = exporter->UnmapEncoder(handle, 1);
  if (!chain) return nullptr;
  Stream *s = exporter->CloseStreamEncoder(chain);
  if (s && pieceName && s->getDict()) markPiece(s->getDict(), doc->getXRef(), pieceName);
  return s;
}

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

int DiDAZMaker::CreateImageObj(int handle, const char *pieceName) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  return createImageObj(handle, pieceName);
}

// Takes no DocLock itself: CreateImageObj and AppendImage call it with theirs already held.
int DiDAZMaker::createImageObj(int handle, const char *pieceName) {
  Stream *s = finishImage(handle, pieceName);
  if (!s) return 0;
  XPDObj *rec = writer->NewObject();
  Object v;
  rec->SetObj(v.initStream(s));
  return rec->GetNum();
}

// Puts a new image into an existing object, so that resources referring to the number need no
// change. The handle is used up before num is checked, and cannot be tried again after a failure.
int DiDAZMaker::TouchImageObj(int num, int handle, const char *pieceName) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  Stream *s = finishImage(handle, pieceName);
  if (!s) return 0;
  XRef *xref = doc->getXRef();
  Object ref, v;
  // Only the object number is known, so -1 is passed as the generation, and isRefLike tells
  // whether a usable reference came back.
  xref->getRefObj(num, -1, &ref);
  XPDObj *rec = isRefLike(ref) ? writer->TouchObjectX(&ref) : nullptr;
  if (!rec) {
    // No object has taken the stream yet, so it must be freed here.
    delete s;
    return 0;
  }
  rec->SetObj(v.initStream(s));
  const Ref r = refOf(ref);
  // The cache may still hold the image parsed from the old stream, so it is parsed again in place.
  // The look-up returns a counted reference, which held gives back at the end of the block, and
  // the type test guards the cast.
  if (GfxXObject *cached = gcacheLookup(xref->getXObjectCache(), r)) {
    RefPtr<GfxXObject> held = adoptRef(cached);
    if (cached->getType() == 1) static_cast<GfxImageXObject *>(cached)->reparse(&ref, xref);
  }
  return num;
}

int DiDAZMaker::AppendImage(int handle, int page, double x0, double y0, double x1, double y1, const char *pieceName,
                            int merge) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  if (!piecePage(page)) {
    // The encoder is consumed whatever the result.
    exporter->DeleteStreamEncoder(exporter->UnmapEncoder(handle, 1));
    return 0;
  }
  const int num = createImageObj(handle, pieceName);
  if (!num) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  const PDFRectangle *crop = p->getFileCropBox();
  // Each axis falls back to the crop box separately. With x0 == x1 but y0 and y1 apart, the image
  // spans the crop box's width and keeps the given height.
  if (x0 == x1) {
    x0 = crop->x1;
    x1 = crop->x2;
  }
  if (y0 == y1) {
    y0 = crop->y1;
    y1 = crop->y2;
  }
  const Rect r = normalised(x0, y0, x1, y1);
  // An image mask is painted in the current fill colour, so black is set here, inside the q that
  // placePiece closes.
  GString *content = new GString("q 0 0 0 rg ");
  // An image fills the unit square. The first cm turns the axes and moves the origin to a corner
  // of the rectangle, the second sets the size, with width and height exchanged for quarter turns.
  // For 90 degrees and the rectangle (100, 100)-(300, 200), the matrix 0 1 -1 0 300 100 and the
  // size 100 x 200 send (0, 0) to (300, 100) and (1, 1) to (100, 200), the opposite corners.
  switch (p->getRotate()) {
  case 90:
    content->appendf("0 1 -1 0 {0:.4f} {1:.4f} cm ", r.xMax, r.yMin);
    content->appendf("{0:.4f} 0 0 {1:.4f} 0 0 cm ", r.height(), r.width());
    break;
  case 180:
    content->appendf("-1 0 0 -1 {0:.4f} {1:.4f} cm ", r.xMax, r.yMax);
    content->appendf("{0:.4f} 0 0 {1:.4f} 0 0 cm ", r.width(), r.height());
    break;
  case 270:
    content->appendf("0 -1 1 0 {0:.4f} {1:.4f} cm ", r.xMin, r.yMax);
    content->appendf("{0:.4f} 0 0 {1:.4f} 0 0 cm ", r.height(), r.width());
    break;
  default: content->appendf("{0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm ", r.width(), r.height(), r.xMin, r.yMin);
  }
  Object v;
  doc->getXRef()->getRefObj(num, -1, &v);
  return placePiece(page, v, "Im", num, content, pieceName, merge, 0);
}

//------------------------------------------------------------------------
// Forms
//------------------------------------------------------------------------

bool DiDAZMaker::placeable(int num, Object *ref, double *w, double *h, bool *image) {
  // Shared check of the AppendXForm methods. It fills ref with the reference to draw, w and h with
  // the box size, and image with whether the stream is an image, which decides the space it is
  // scaled from.
  XRef *xref = doc->getXRef();
  Object x, st;
  xref->getRefObj(num, -1, ref);
  // Drawing what is no stream would break the page.
  if (!ref->fetch(xref, &x)->isStream() || !x.streamGetDict()) return false;
  PDFExporter::XFormBoxSize(x.streamGetDict(), w, h, nullptr, nullptr);
  *image = x.streamGetDict()->lookup("Subtype", &st)->isName("Image");
  return true;
}

// Stretches the object to fill the rectangle, each axis by its own factor, and makes up for the
// page's rotation. AppendXFormRotated is the one that keeps the aspect.
int DiDAZMaker::AppendXForm(int num, int page, double x0, double y0, double x1, double y1, const char *pieceName,
                            int merge) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  Object ref;
  double fw = 0, fh = 0;
  bool image = false;
  if (!piecePage(page) || !placeable(num, &ref, &fw, &fh, &image)) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  const int rot = p->getRotate();
  const bool degenerate = x0 == x1 || y0 == y1;
  if (degenerate) {
    if (image) {
      const PDFRectangle *crop = p->getFileCropBox();
      x0 = crop->x1;
      y0 = crop->y1;
      x1 = crop->x2;
      y1 = crop->y2;
    } else {
      // A form without a full rectangle is not scaled: the zero size sends it past the scaling
      // branches to the plain ones, which put its origin on a corner of the rectangle.
      fw = fh = 0;
    }
  }
  const Rect r = normalised(x0, y0, x1, y1);
  GString *content = new GString("q ");
  if (image && rot != 0) {
    // The unit square is turned first and then scaled along the page's axes, so width and height
    // are not exchanged here as in AppendImage. For 90 degrees and 200 x 100 the matrix is 0 100
    // -200 0, the same as the two steps there give.
    placement(content, product(rotation(rot), scale(r.width(), r.height())), {0.5, 0.5}, r);
  } else if (image) {
    content->appendf("{0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm ", r.width(), r.height(), r.xMin, r.yMin);
  } else if (fw > 0 && fh > 0 && rot != 0) {
    const TXFormMatrix rm = rotation(rot);
    // After a quarter turn the far corner's coordinates are, apart from sign, the size of the
    // turned box. A 200 x 100 form at 90 degrees gives (-100, 200), so a rectangle of 50 x 100
    // scales both axes by 0.5.
    const TFPoint pt = rm.apply(TFPoint{fw, fh});
    placement(content, product(rm, scale(r.width() / std::fabs(pt.x), r.height() / std::fabs(pt.y))), {fw / 2, fh / 2},
              r);
  } else if (fw > 0 && fh > 0) {
    content->appendf("{0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm ", r.width() / fw, r.height() / fh, r.xMin, r.yMin);
  } else if (rot == 90) {
    // The turned form grows left and up from its origin, so the origin goes to the lower right
    // corner. The other two turns choose their corners by the same reasoning.
    content->appendf("0 1 -1 0 {0:.4f} {1:.4f} cm ", r.xMax, r.yMin);
  } else if (rot == 180) {
    content->appendf("-1 0 0 -1 {0:.4f} {1:.4f} cm ", r.xMax, r.yMax);
  } else if (rot == 270) {
    content->appendf("0 -1 1 0 {0:.4f} {1:.4f} cm ", r.xMin, r.yMax);
  } else {
    content->appendf("1 0 0 1 {0:.4f} {1:.4f} cm ", r.xMin, r.yMin);
  }
  return placePiece(page, ref, image ? "Im" : "Fm", num, content, pieceName, merge, 0);
}

int DiDAZMaker::AppendXFormRotated(int num, int page, double x0, double y0, double x1, double y1, int rotationDeg,
                                   int prepend, const char *pieceName, int merge) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  Object ref;
  double nw = 0, nh = 0;
  bool image = false;
  if (!piecePage(page) || !placeable(num, &ref, &nw, &nh, &image)) return 0;
  if (image) {
    Object x, w, h;
    ref.fetch(doc->getXRef(), &x);
    // The pixel counts stand for the image's own size here, because the aspect has to be taken
    // from them.
    if (x.streamGetDict()->lookup("Width", &w)->isInt()) nw = w.getInt();
    if (x.streamGetDict()->lookup("Height", &h)->isInt()) nh = h.getInt();
  }
  Page *p = doc->getCatalog()->getPage(page);
  // The page's own rotation is added, so that rotationDeg counts from the page as it is displayed.
  const double theta = (double)p->getRotate() + rotationDeg;
  const TXFormMatrix rm = theta != 0 ? rotation(theta) : TXFormMatrix{};
  const Rect r = normalised(x0, y0, x1, y1);
  // Without a full rectangle the scale stays 1, and the object is centred on the given point or
  // line at its own size.
  double s = 1;
  if (x0 != x1 && y0 != y1) {
    const TFPoint e = extents(rm, nw, nh);
    // The smaller ratio makes the whole turned box fit. A 200 x 100 object at 90 degrees covers
    // 100 x 200; in a 100 x 100 rectangle the ratios are 1 and 0.5, so s is 0.5.
    s = std::min(r.width() / e.x, r.height() / e.y);
  }
  // An image is scaled to its size first and then turned, so that it keeps
  // its aspect whatever the angle.
  TXFormMatrix m = rm;
  if (image) {
    m = scale(nw * s, nh * s);
    m.accum(rm);
  } else {
    // A form's content is already in its own units, so one factor for both axes is enough, and it
    // could equally be applied before the turn.
    m.accum(scale(s, s));
  }
  GString *content = new GString("q ");
  // The anchor is the centre of the object in its own space: the unit square for an image, the box
  // for a form.
  placement(content, m, image ? TFPoint{0.5, 0.5} : TFPoint{nw / 2, nh / 2}, r);
  return placePiece(page, ref, image ? "Im" : "Fm", num, content, pieceName, merge, prepend);
}

// Removes the object and the masks it refers to. It edits no page: resource entries and content
// that name the object are the business of DeleteMarkedContentFromPage.
int DiDAZMaker::RemoveXObj(int num) {
  if (!ready() || !exporter) return 0;
  DocLock lock(doc);
  XRef *xref = doc->getXRef();
  Object ref, x;
  xref->getRefObj(num, -1, &ref);
  if (!isRefLike(ref)) return 0;
  auto drop = [&](Object &o) {
    Ref r = refOf(o);
    // The parsed XObject leaves the cache along with the object, or it could still be found there
    // under the same number.
    xref->removeXObjectFromCache(&r);
    writer->RemoveObjectX(&o);
  };
  // A number that stands for nothing has nothing to remove.
  if (ref.fetch(xref, &x)->isNull()) return 0;
  if (x.isStream() && x.streamGetDict()) {
    for (const char *key : {"SMask", "Mask"}) {
      Object m;
      // lookupNF shows whether the entry is a reference. A /Mask given as an array of colour
      // ranges is no object of its own and is passed over.
      if (isRefLike(*x.streamGetDict()->lookupNF(key, &m))) drop(m);
    }
  }
  drop(ref);
  return 1;
}

//------------------------------------------------------------------------
// Pieces
//------------------------------------------------------------------------

GList *DiDAZMaker::GetMarkedContentsFromPage(int page, const char *pieceName, const char *key) {
  // Matches go by the /PieceInfo of the XObjects in the page's own resources, not by the page's
  // content. The caller receives the list and its strings; the result is null, not an empty list,
  // when nothing matches.
  if (!ready() || !exporter || !pieceName) return nullptr;
  DocLock lock(doc);
  if (!piecePage(page)) return nullptr;
  Object ref, pd, res, xobjs;
  if (!pageObject(page, &ref, &pd)) return nullptr;
  if (!pd.dictLookup("Resources", &res)->isDict() || !res.dictLookup("XObject", &xobjs)->isDict()) return nullptr;
  GList *out = nullptr;
  Dict *d = xobjs.getDict();
  for (int i = 0; i < d->getLength(); ++i) {
    Object x;
    // getVal resolves the reference, since belongsToPiece needs the stream itself.
    if (!belongsToPiece(*d->getVal(i, &x), pieceName, key ? key : updateAppKey)) continue;
    if (!out) out = new GList();
    out->append(new GString(d->getKey(i)));
  }
  return out;
}

// With resName only that resource is removed; without it, all the page's XObjects marked with the
// piece name under the key. The resource entries go first, then the marked content.
int DiDAZMaker::DeleteMarkedContentFromPage(int page, const char *pieceName, const char *key, const char *resName) {
  if (!ready() || !exporter || !pieceName) return 0;
  DocLock lock(doc);
  if (!piecePage(page)) return 0;
  XRef *xref = doc->getXRef();
  Object ref, pd, res, xobjs;
  if (!pageObject(page, &ref, &pd)) return 0;
  pd.dictLookup("Resources", &res)->isDict() && res.dictLookup("XObject", &xobjs);
  Object probe;
  // A resource name the page does not have ends the call before the page object is touched.
  if (resName && (!xobjs.isDict() || xobjs.dictLookupNF(resName, &probe)->isNull() || probe.isNone())) return 0;
  XPDObj *rec = writer->TouchObjectX(&ref);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  Dict *d = rec->GetObj()->getDict();
  if (xobjs.isDict()) {
    Object newRes, newXObjs, v;
    ownCopy(res, xref, &newRes);
    ownCopy(xobjs, xref, &newXObjs);
    if (resName) {
      newXObjs.getDict()->del(resName);
    } else {
      Dict *xd = xobjs.getDict();
      // The walk is over the old dictionary while entries are deleted from the copy, so the
      // indexes do not shift under the loop.
      for (int i = 0; i < xd->getLength(); ++i) {
        Object x;
        if (belongsToPiece(*xd->getVal(i, &x), pieceName, key ? key : updateAppKey)) {
          newXObjs.getDict()->del(xd->getKey(i));
        }
      }
    }
    // An XObject dictionary left without entries is dropped instead of being written out empty.
    if (newXObjs.getDict()->getLength() == 0) {
      newRes.getDict()->del("XObject");
    } else {
      newRes.dictSet("XObject", &newXObjs);
    }
    d->set("Resources", newRes.copy(&v));
    if (Page *p = doc->getCatalog()->getPage(page)) p->getAttrs()->setResources(&newRes, xref);
  }
  return exporter->DeleteMarkedContentFromPage(page, d, pieceName, resName, 0) ? 1 : 0;
}

// value receives the entry unresolved, because drawnSize and the box methods need the reference
// and not the stream behind it. Only the page's own resources are searched, which is where
// placePiece puts its entries.
bool DiDAZMaker::pieceResource(int page, const char *resName, Object *pageRef, Object *pageDict, Object *value) {
  Object res, xobjs;
  if (!pageObject(page, pageRef, pageDict)) return false;
  if (!pageDict->dictLookup("Resources", &res)->isDict() || !res.dictLookup("XObject", &xobjs)->isDict()) {
    return false;
  }
  xobjs.dictLookupNF(resName, value);
  return !value->isNull() && !value->isNone();
}

int DiDAZMaker::GetMarkedContentPiece(int page, const char *pieceName, const char *resName, GString *out, int index) {
  if (!ready() || !exporter || !pieceName || !resName) return 0;
  DocLock lock(doc);
  if (!piecePage(page)) return 0;
  Object ref, pd, value;
  if (!pieceResource(page, resName, &ref, &pd, &value)) return 0;
  return exporter->GetMarkedContentPiece(page, pd.getDict(), pieceName, resName, out, index);
}

int DiDAZMaker::ReplaceMarkedContentPiece(int page, const char *pieceName, const char *resName, GString *content,
                                          int index) {
  if (!ready() || !exporter || !pieceName || !resName) return 0;
  DocLock lock(doc);
  if (!piecePage(page)) return 0;
  return replacePiece(page, pieceName, resName, content, index);
}

// Runs under the caller's DocLock. content stays the caller's, as SetMarkedContentPieceBBox relies
// on when it passes text it still owns.
int DiDAZMaker::replacePiece(int page, const char *pieceName, const char *resName, GString *content, int index) {
  Object ref, pd, value;
  if (!pieceResource(page, resName, &ref, &pd, &value)) return 0;
  // With no output string and index -1 the call serves to count the matching pieces. Valid indexes
  // run from 0 to count - 1, and a wrong one ends the call before the page object is touched.
  const int count = exporter->GetMarkedContentPiece(page, pd.getDict(), pieceName, resName, nullptr, -1);
  if (index < 0 || index >= count) return 0;
  XPDObj *rec = writer->TouchObjectX(&ref);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  return exporter->ReplaceMarkedContentPiece(page, rec->GetObj()->getDict(), pieceName, resName, content, index) ? 1
                                                                                                                 : 0;
}

// Gives the size in the space the object is drawn from, which is what a piece's matrix multiplies.
// value must be a reference; both callers check this first.
int DiDAZMaker::drawnSize(Object &value, double *w, double *h) {
  const int sized = exporter->XForm_GetSize(refOf(value).num, w, h);
  Object x, st;
  // An image fills the unit square of the space it is drawn in, whatever
  // its pixel size.
  if (sized && value.fetch(doc->getXRef(), &x)->isStream() && x.streamGetDict() &&
      x.streamGetDict()->lookup("Subtype", &st)->isName("Image")) {
    *w = *h = 1;
  }
  return sized;
}

// Reads the piece's text back and follows its cm operators up to the first Do of resName. The
// object's size mapped through the resulting matrix is the rectangle.
int DiDAZMaker::GetMarkedContentPieceBBox(int page, const char *pieceName, const char *resName, double *x0, double *y0,
                                          double *x1, double *y1, int index) {
  if (!ready() || !exporter || !pieceName || !resName) return 0;
  DocLock lock(doc);
  if (!piecePage(page)) return 0;
  Object ref, pd, value;
  if (!pieceResource(page, resName, &ref, &pd, &value) || !isRefLike(value)) return 0;
  GString piece;
  const int found = exporter->GetMarkedContentPiece(page, pd.getDict(), pieceName, resName, &piece, index);
  if (!found || piece.getLength() == 0) return 0;

  // The matrix in force where the piece draws the resource.
  double t[6] = {1, 0, 0, 1, 0, 0};
  bool drawn = false;
  ContentStreamParser parser(doc->getXRef(), piece.copy());
  Object args[ContentStreamParser::maxArgs];
  int numArgs = 0;
  char *op;
  while (!drawn && (op = parser.getOp(args, numArgs)) != nullptr) {
    if (!std::strcmp(op, "cm") && numArgs == 6) {
      double m[6];
      bool nums = true;
      for (int i = 0; i < 6; ++i) {
        // One operand that is no number makes the whole cm ignored, leaving the matrix as it
        // stood.
        nums = nums && args[i].isNum();
        m[i] = nums ? args[i].getNum() : 0;
      }
      if (nums) {
        // A new cm applies before those already in force, so m stands on the left. After 1 0 0 1
        // 100 50, the operator 2 0 0 2 0 0 gives 2 0 0 2 100 50: the offset is not doubled.
        const double n[6] = {m[0] * t[0] + m[1] * t[2],        m[0] * t[1] + m[1] * t[3],
                             m[2] * t[0] + m[3] * t[2],        m[2] * t[1] + m[3] * t[3],
                             m[4] * t[0] + m[5] * t[2] + t[4], m[4] * t[1] + m[5] * t[3] + t[5]};
        for (int i = 0; i < 6; ++i) t[i] = std::clamp(n[i], -maxMatrixValue, maxMatrixValue);
      }
    } else if (!std::strcmp(op, "Do") && numArgs == 1 && args[0].isName(resName)) {
      drawn = true;
    }
    // The operands are freed after each operator, since the parser fills the same array again. The
    // loop after this one frees those left over when the text ends without an operator.
    for (int i = 0; i < numArgs; ++i) args[i].free();
    numArgs = 0;
  }
  for (int i = 0; i < numArgs; ++i) args[i].free();
  // A piece that never draws the resource has no rectangle.
  if (!drawn) return 0;
  double w = 0, h = 0;
  const int sized = drawnSize(value, &w, &h);
  if (!sized) return 0;
  // For quarter turns two opposite corners are enough. An image under 0 100 -200 0 300 100 has (0,
  // 0) at (300, 100) and (1, 1) at (100, 200), and min and max turn these into (100, 100)-(300,
  // 200).
  const double ax = t[4], ay = t[5];
  const double bx = w * t[0] + h * t[2] + t[4], by = w * t[1] + h * t[3] + t[5];
  if (x0) *x0 = std::min(ax, bx);
  if (y0) *y0 = std::min(ay, by);
  if (x1) *x1 = std::max(ax, bx);
  if (y1) *y1 = std::max(ay, by);
  return sized;
}

// Moves a piece by writing it anew: the old text is replaced by one that draws the resource under
// a fresh matrix, so other operators the piece held are not carried over.
int DiDAZMaker::SetMarkedContentPieceBBox(int page, const char *pieceName, const char *resName, double x0, double y0,
                                          double x1, double y1, int index) {
  if (!ready() || !exporter || !pieceName || !resName) return 0;
  DocLock lock(doc);
  if (!piecePage(page)) return 0;
  Object ref, pd, value;
  if (!pieceResource(page, resName, &ref, &pd, &value) || !isRefLike(value)) return 0;
  const int count = exporter->GetMarkedContentPiece(page, pd.getDict(), pieceName, resName, nullptr, -1);
  if (index < 0 || index >= count) return 0;
  double fw = 0, fh = 0;
  // A piece is moved by scaling its object: one without an extent cannot be.
  if (!drawnSize(value, &fw, &fh) || !(fw > 0) || !(fh > 0)) return 0;
  const Rect r = normalised(x0, y0, x1, y1);
  std::unique_ptr<GString> tag(PDFExporter::NameText(pieceName));
  std::unique_ptr<GString> res(PDFExporter::NameText(resName));
  // The replacement carries its own BMC and EMC, unlike the content given to placePiece, where the
  // piece name goes to the exporter separately.
  std::unique_ptr<GString> content(GString::format("/{0:t} BMC\nq ", tag.get()));
  const int rot = doc->getCatalog()->getPage(page)->getRotate();
  if (rot != 0) {
    TXFormMatrix m = rotation(rot);
    if (x0 != x1 && y0 != y1) {
      const TFPoint e = extents(m, fw, fh);
      // The scale acts after the turn, along the page's axes, so it is measured against the turned
      // size. A 200 x 100 form at 90 degrees covers 100 x 200; a 100 x 100 rectangle gives the
      // factors 1 and 0.5, filling it without keeping the aspect.
      m.accum(scale(r.width() / e.x, r.height() / e.y));
    }
    placement(content.get(), m, {fw / 2, fh / 2}, r);
  } else {
    content->appendf("{0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm ", r.width() / fw, r.height() / fh, r.xMin, r.yMin);
  }
  content->appendf("/{0:t} Do Q\n", res.get());
  content->append("EMC\n");
  return replacePiece(page, pieceName, resName, content.get(), index);
}
