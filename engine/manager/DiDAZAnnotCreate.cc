// The annotation manager's creating operations: the common keys of a new
// annotation, linking a new object into a page's /Annots and list at a
// chosen place, and text markup, carets, notes, shapes, image stamps, file
// attachments, pop-ups and replies.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "Geometry/CParallelogram.h"
#include "Geometry/TLine.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZAttachmentsManager.h"
#include "pdf/annot/AnnotDraw.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "textout/TextSelection.h"
#include "util/GString.h"

using namespace annotmgr;

namespace {

// Thousandths, rounded as a 32-bit integer would be; values beyond its range
// stay as they are.
double milli(double v) {
  // For example 12.3456 gives 12346.1, is cut to 12346 and returns 12.346.
  const double t = v * 1000 + 0.5;
  // Written as a negation so that NaN, which fails both comparisons, also returns unchanged
  // instead of reaching the cast, which is undefined for it and for values out of range.
  if (!(t > (double)INT_MIN && t < (double)INT_MAX)) return v;
  return (int)t / 1000.0;
}

// Orders four corners into QuadPoints: markup order or link order.
void NormalizePDFQuadPoints(const TFPoint q[4], int direction, double *out, int linkOrder) {
  // Indexed by row, then by markup or link order; each entry is the index of the corner to write
  // next. For corners (0,0), (10,0), (10,2), (0,2), the upright row gives markup order (0,2),
  // (10,2), (0,0), (10,0), that is upper pair before lower pair, and link order gives the corners
  // as they came.
  static const int orders[3][2][4] = {
      {{1, 0, 2, 3}, {2, 3, 0, 1}}, // direction not 0
      {{3, 2, 0, 1}, {0, 1, 2, 3}}, // upright
      {{2, 3, 1, 0}, {1, 0, 3, 2}}, // not upright
  };
  int row = 0;
  if (direction == 0) {
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y, x2 = q[2].x, y2 = q[2].y;
    // Upright means that the third corner lies to the left of the line from the first to the
    // second, so that the corners run counterclockwise. For lines along an axis this is read from
    // the coordinates, with a tolerance: a side 50 long that is off by 0.0005 still counts as
    // horizontal. Only slanted lines need the ccw test.
    const double dy = std::fabs(y1 - y0), dx = std::fabs(x1 - x0);
    bool upright;
    if (dy == 0 || (dx > dy && dy < 0.001 && dx / dy > 10)) {
      upright = x1 > x0 ? y2 > y0 : y0 > y2;
    } else if (dx == 0 || (dx < 0.001 && dy > dx && dy / dx > 10)) {
      upright = y0 > y1 ? x2 > x0 : x0 > x2;
    } else {
      upright = TLineSeg(q[0], q[1]).ccw(q[2]) >= 0;
    }
    row = upright ? 1 : 2;
  }
  // The table only reorders: the four corners go out unchanged, as eight numbers in x, y pairs.
  const int *order = orders[row][linkOrder ? 1 : 0];
  for (int k = 0; k < 4; ++k) {
    out[2 * k] = q[order[k]].x;
    out[2 * k + 1] = q[order[k]].y;
  }
}

// A colour component given as 0..255; negative stays negative.
double unit(int c) { return c / 255.0; }

Object *realArray(XRef *xref, const double *v, int n, Object *out) {
  out->initArray(xref);
  for (int i = 0; i < n; ++i) {
    Object o;
    out->arrayAdd(o.initReal(v[i]));
  }
  return out;
}

void iconBox(const char *name, double *w, double *h) {
  // Starts at zero, so width and height come out as 0 if the call fills in nothing.
  double box[4] = {0, 0, 0, 0};
  GetTextAnnotAppearBBox(name, box);
  *w = box[2] - box[0];
  *h = box[3] - box[1];
}

} // namespace

void GetPDFQuadPoints(CParallelogram *box, int direction, double *out, int linkOrder) {
  // u crosses the line towards the ascent, v runs along the baseline.
  const TFPoint o = box->origin, h = box->u, w = box->v;
  // Corners go round the box: baseline start, baseline end, then the end and the start on the
  // ascent side. With origin (0,0), v (10,0) and u (0,2) they are (0,0), (10,0), (10,2), (0,2).
  const TFPoint q[4] = {o, {o.x + w.x, o.y + w.y}, {o.x + w.x + h.x, o.y + w.y + h.y}, {o.x + h.x, o.y + h.y}};
  NormalizePDFQuadPoints(q, direction, out, linkOrder);
}

// Fills in the keys shared by new annotations, leaving early for the kinds that take fewer. Colour
// components are 0 to 1; if one of them is negative, no colour is written. The order of the
// returns matters: a Widget gets no opacity, dates or texts, and a Link gets a subject but no
// contents or author.
Object *DiDAZAnnotManager::CreateAnnotObj(Object *dict, XRef *xref, const char *subtype, int flags, double x1,
                                          double y1, double x2, double y2, double r, double g, double b, double opacity,
                                          const wchar_t *contents, const wchar_t *subject, GString *author) {
  Object o;
  dict->dictSet("Type", o.initName("Annot"));
  dict->dictSet("Subtype", o.initName(subtype));
  // The editable flag is kept out of the file; AddAnnotObj sets it on the in-memory annotation
  // instead.
  dict->dictSet("F", o.initInt(flags & ~annotFlagEditable));
  // A box without extent is made one unit wide and high, so (100,200) becomes 100, 200, 101, 201.
  // A box of four zeros is left as it is.
  if (x1 == x2 && y1 == y2 && (x1 != 0 || y1 != 0)) {
    x2 = x1 + 1;
    y2 = y1 + 1;
  }
  const double rect[4] = {x1, y1, x2, y2};
  dict->dictSet("Rect", realArray(xref, rect, 4, &o));
  const bool colour = r >= 0 && g >= 0 && b >= 0;
  const double rgb[3] = {r, g, b};
  if (!std::strcmp(subtype, "FreeText")) {
    // A missing colour writes no colour operator at all.
    GString *da =
        colour ? GString::format("{0:.3f} {1:.3f} {2:.3f} rg /Helv 12 Tf", r, g, b) : new GString("/Helv 12 Tf");
    dict->dictSet("DA", o.initString(da));
    // /DA refers to the font by the name Helv, so the font has to be made available under that
    // name.
    if (PDFTextExporter *text = exporter ? exporter->GetTextExporter() : nullptr) {
      text->PrepareBuiltinFont("Helvetica", "PDFDocEncoding", "Helv");
    }
  } else if (colour) {
    // The colour goes to a different key by kind: the border colour in /MK for Widget and Screen,
    // /OC for Redact, /C for the rest.
    if (!std::strcmp(subtype, "Widget") || !std::strcmp(subtype, "Screen")) {
      Object mk, c;
      mk.initDict(xref);
      mk.dictSet("BC", realArray(xref, rgb, 3, &c));
      dict->dictSet("MK", &mk);
    } else {
      dict->dictSet(!std::strcmp(subtype, "Redact") ? "OC" : "C", realArray(xref, rgb, 3, &o));
    }
  }
  if (!std::strcmp(subtype, "Widget")) return dict;
  if (opacity != 1.0) dict->dictSet("CA", o.initReal(opacity));
  dict->dictSet("CreationDate", o.initString(GetCurrentTimeString()));
  dict->dictSet("M", o.initString(GetCurrentTimeString()));
  const bool screen = !std::strcmp(subtype, "Screen");
  // For a Screen the subject is stored as /T, its title. That is why the author, which otherwise
  // goes to /T, is skipped for a Screen below; it would overwrite the title.
  if (subject) dict->dictSet(screen ? "T" : "Subj", o.initString(WStrToPDFStr(subject)));
  if (!std::strcmp(subtype, "Link")) return dict;
  if (contents) dict->dictSet("Contents", o.initString(WStrToPDFStr(contents)));
  if (author && author->getLength() > 0 && !screen) dict->dictSet("T", o.initString(new GString(author)));
  return dict;
}

// Makes the record for a finished dictionary and links it into the page. If linking fails the
// record is removed again, so a null result leaves no unused object behind.
XPDObj *DiDAZAnnotManager::AddAnnotObj(Object *dict, int editable, int page, int after) {
  if (!doc || !writer || !lockedList) return nullptr;
  XPDObj *rec = writer->NewObject();
  if (!rec) return nullptr;
  rec->SetObj(dict);
  if (!AddAnnotObj(rec, editable, page, after)) {
    Object ptr;
    writer->RemoveObjectX(ptr.initPtr(rec));
    return nullptr;
  }
  return rec;
}

// Links a record into both the /Annots array of the file and the page's in-memory list, which must
// agree on the order. The argument after is 0 for the front, an object number for the place right
// behind that annotation, and otherwise, or if that number is not found, the end. The record must
// already hold the dictionary.
Annot *DiDAZAnnotManager::AddAnnotObj(XPDObj *rec, int editable, int page, int after) {
  Dict *dict = dictOf(rec);
  Catalog *catalog = doc ? doc->getCatalog() : nullptr;
  Ref *pageRef = catalog ? catalog->getPageRef(page) : nullptr;
  Page *p = catalog ? catalog->getPage(page) : nullptr;
  if (!dict || !pageRef || !p) return nullptr;
  XRef *xref = doc->getXRef();
  Object o;
  dict->set("P", xref->getRefObj(pageRef->num, pageRef->gen, &o));
  // The list is obtained before the array gets the new entry; the new annotation is put into it
  // separately below.
  Annots *list = p->getAnnotList(nullptr, 0, 1);
  XPDObj *annotsRec = TouchAnnotsOnPage(page);
  if (!list || !annotsRec) return nullptr;
  Ref ref{rec->GetNum(), rec->GetGen()};
  // The checks that can fail all come before the array is changed, so on null the caller may
  // remove the record without leaving an entry that points to it. Until release() below, the
  // annotation is freed on return.
  auto annot = std::make_unique<Annot>(doc, dict, &ref, page, 0);
  if (!annot->isOk()) return nullptr;

  Array *arr = annotsRec->GetObj()->getArray();
  int at = arr->getLength();
  if (after == 0) {
    at = 0;
  } else if (after > 0) {
    // With entries 5, 8 and 12 and after 8, k is 1 and the new entry goes in at index 2, before
    // 12.
    for (int k = 0; k < arr->getLength(); ++k) {
      Object e;
      if (numberOf(*arr->getNF(k, &e)) == after) {
        at = k + 1;
        break;
      }
    }
  }
  arr->insert(at, o.initPtr(rec));
  int pos = list->getNumAnnots();
  if (after == 0) {
    pos = 0;
  } else if (after > 0) {
    // The place is searched again by object number rather than taken from the array, so the
    // indices of the two need not match.
    for (int k = 0; k < list->getNumAnnots(); ++k) {
      if (list->getAnnot(k)->getRef().num == after) {
        pos = k + 1;
        break;
      }
    }
  }
  Annot *a = list->insertAnnot(pos, annot.release());
  if (editable) a->flags |= annotFlagEditable;
  // The result is not tested: an annotation whose appearance could not be drawn still stays on the
  // page.
  if (a->isVisible()) RefreshAppearance(a, dict, 1, 1, nullptr);
  return a;
}

int DiDAZAnnotManager::AddTextMarkup(const char *subtype, CTextSelection *selection, int r, int g, int b,
                                     double opacity, const wchar_t *contents, const wchar_t *subject, int editable,
                                     int after, int caretBefore) {
  if (!doc || !writer || !lockedList || !selection) return 0;
  std::unique_ptr<CTextSelection> sel(selection);
  DocLock lock(doc);
  static const char *const known[] = {"Underline", "Squiggly", "StrikeOut", "Caret", "Redact", "Link", "Screen"};
  // A null subtype, or one not in the table, becomes a Highlight.
  const char *type = "Highlight";
  for (const char *k : known) {
    if (subtype && !std::strcmp(subtype, k)) type = k;
  }
  const bool caret = !std::strcmp(type, "Caret"), link = !std::strcmp(type, "Link");
  XRef *xref = doc->getXRef();
  Object quads, rd, o;
  quads.initArray(xref);
  double x1, y1, x2, y2;
  const int words = sel->GetWordBBox2Size();
  if (!caret) {
    // The rectangle is the selection's bounding box, while each word adds a quadrilateral of its
    // own, eight numbers turned by the word's direction.
    CPDFRect bb;
    sel->GetBoundingBox(&bb);
    x1 = bb.x1, y1 = bb.y1, x2 = bb.x2, y2 = bb.y2;
    for (int k = 0; k < words; ++k) {
      double q[8];
      GetPDFQuadPoints(sel->GetWordBBox2(k), sel->GetWordDir(k), q, link ? 1 : 0);
      for (double v : q) quads.arrayAdd(o.initReal(milli(v)));
    }
  } else {
    // A caret needs a word box to stand by.
    if (words < 1) return 0;
    const CParallelogram *box = sel->GetWordBBox2(words - 1);
    const TFPoint org = box->origin, h = box->u, w = box->v;
    const double hl = std::hypot(h.x, h.y), wl = std::hypot(w.x, w.y);
    // Both lengths are divisors below, so a box without height or width cannot carry a caret.
    if (hl <= 0 || wl <= 0) return 0;
    // The caret's height is a share of the word's: for a word 12 high, s is about 8.1. Its width c
    // then keeps the proportions of the icon's box, or is 0 if that box has no height.
    const double s = 0.6751 * hl;
    const TFPoint u{h.x / hl, h.y / hl};
    double iw, ih;
    iconBox("Caret", &iw, &ih);
    const double c = ih > 0 ? iw * s / ih : 0;
    const TFPoint d = caretBefore ? TFPoint{-w.x, -w.y} : w;
    const TFPoint anchor{org.x + d.x, org.y + d.y}, e{d.x / wl, d.y / wl};
    TFPoint q[4];
    // The corners are built along the word's own axes, so the caret turns with slanted text. Its
    // base is centred on the anchor, half the width to either side, and lowered by 1.5 units
    // against the ascent.
    q[0] = {anchor.x - c / 2 * e.x - 1.5 * u.x, anchor.y - c / 2 * e.y - 1.5 * u.y};
    q[1] = {q[0].x + c * e.x, q[0].y + c * e.y};
    q[2] = {q[1].x + s * u.x, q[1].y + s * u.y};
    q[3] = {q[0].x + s * u.x, q[0].y + s * u.y};
    // /Rect has to be parallel to the page's axes, so it is the smallest such box round the four
    // corners, which may be turned.
    x1 = x2 = q[0].x;
    y1 = y2 = q[0].y;
    for (const TFPoint &p : q) {
      x1 = std::min(x1, p.x), x2 = std::max(x2, p.x), y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
    }
    const double margins[4] = {s / 12, s / 12, s / 12, s / 12};
    realArray(xref, margins, 4, &rd);
    double qp[8];
    NormalizePDFQuadPoints(q, 0, qp, 0);
    for (double v : qp) quads.arrayAdd(o.initReal(milli(v)));
  }
  // The coordinates needed have been read out by now, so the selection can be freed before the
  // annotation is built.
  sel.reset();
  // Rounded outwards to hundredths, so that the rectangle does not cut into the marked area: a
  // left edge of 10.126 becomes 10.12, a right edge of 20.121 becomes 20.13.
  x1 = std::floor(x1 * 100) / 100, y1 = std::floor(y1 * 100) / 100;
  x2 = std::ceil(x2 * 100) / 100, y2 = std::ceil(y2 * 100) / 100;
  // These two kinds get one more unit on each side of the rectangle; their quadrilaterals stay as
  // they are.
  if (link || !std::strcmp(type, "Redact")) x1 -= 1, y1 -= 1, x2 += 1, y2 += 1;
  Object dict;
  dict.initDict(xref);
  CreateAnnotObj(&dict, xref, type, annotFlagPrint, x1, y1, x2, y2, unit(r), unit(g), unit(b), opacity, contents,
                 subject, userName.get());
  if (!std::strcmp(type, "Redact")) {
    // Records the page's rotation with the annotation; an unrotated page needs no entry.
    const int rot = doc->getCatalog()->getPage(lockedPage)->getRotate();
    if (rot) dict.dictSet("Rotate", o.initInt(rot));
  }
  dict.dictSet("QuadPoints", &quads);
  if (caret) dict.dictSet("RD", &rd);
  XPDObj *rec = AddAnnotObj(&dict, editable, lockedPage, after);
  return rec ? rec->GetNum() : 0;
}

int DiDAZAnnotManager::AddNote(double x, double y, int r, int g, int b, double opacity, const char *icon,
                               const wchar_t *contents, const wchar_t *subject, int editable, int after) {
  if (!doc || !writer || !lockedList) return 0;
  DocLock lock(doc);
  double w, h;
  iconBox(icon, &w, &h);
  XRef *xref = doc->getXRef();
  Object dict, o;
  dict.initDict(xref);
  // The given point is the icon's upper left corner: an icon 20 wide and 18 high at (100,700) gets
  // the rectangle 100, 682, 120, 700. The two extra flags keep the icon's size and direction when
  // the page is zoomed or turned.
  CreateAnnotObj(&dict, xref, "Text", annotFlagPrint | annotFlagNoZoom | annotFlagNoRotate, x, y - h, x + w, y, unit(r),
                 unit(g), unit(b), opacity, contents, subject, userName.get());
  if (icon && *icon) dict.dictSet("Name", o.initName(icon));
  XPDObj *rec = AddAnnotObj(&dict, editable, lockedPage, after);
  return rec ? rec->GetNum() : 0;
}

int DiDAZAnnotManager::Add(const char *subtype, double x1, double y1, double x2, double y2, int r, int g, int b,
                           double opacity, const wchar_t *contents, const wchar_t *subject, int editable, int after) {
  if (!doc || !writer || !lockedList || !subtype || !*subtype) return 0;
  DocLock lock(doc);
  XRef *xref = doc->getXRef();
  Object dict, o;
  // Only the common keys are written, plus /Rotate for the two kinds below. Keys that one subtype
  // needs, such as /QuadPoints or /FS, are the business of the special methods.
  dict.initDict(xref);
  const bool text = !std::strcmp(subtype, "Text");
  CreateAnnotObj(&dict, xref, subtype, text ? annotFlagPrint | annotFlagNoZoom | annotFlagNoRotate : annotFlagPrint, x1,
                 y1, x2, y2, unit(r), unit(g), unit(b), opacity, contents, subject, userName.get());
  if (!std::strcmp(subtype, "FreeText") || !std::strcmp(subtype, "Redact")) {
    const int rot = doc->getCatalog()->getPage(lockedPage)->getRotate();
    if (rot) dict.dictSet("Rotate", o.initInt(rot));
  }
  XPDObj *rec = AddAnnotObj(&dict, editable, lockedPage, after);
  return rec ? rec->GetNum() : 0;
}

Stream *DiDAZAnnotManager::finishEncoder(int handle) {
  // A handle that yields no encoder gives null, which the callers treat as failure before they
  // have made an object.
  CEncoder *enc = exporter ? exporter->UnmapEncoder(handle, 1) : nullptr;
  return enc ? exporter->CloseStreamEncoder(enc) : nullptr;
}

int DiDAZAnnotManager::AddImageStamp(int handle, double x1, double y1, double x2, double y2, double opacity,
                                     const wchar_t *contents, const wchar_t *subject, int editable, int after) {
  if (!doc || !exporter || !writer || !lockedList) return 0;
  DocLock lock(doc);
  Stream *str = finishEncoder(handle);
  if (!str) return 0;
  Object image, dict, o;
  image.initStream(str);
  XRef *xref = doc->getXRef();
  dict.initDict(xref);
  CreateAnnotObj(&dict, xref, "Stamp", annotFlagPrint, x1, y1, x2, y2, -1, -1, -1, opacity, contents, subject,
                 userName.get());
  dict.dictSet("Name", o.initName("diDAZ_Image_Stamp"));
  // The image gets a record of its own because a stream in a PDF must be an indirect object; the
  // annotation then refers to it.
  XPDObj *rec = writer->NewObject(), *imageRec = rec ? writer->NewObject() : nullptr;
  if (!imageRec) return 0;
  imageRec->SetObj(&image);
  rec->SetObj(&dict);
  // This overload is used because the annotation itself is needed below, not just its number.
  Annot *a = AddAnnotObj(rec, editable, lockedPage, after);
  // Neither record is linked to anything yet, so both are taken out again.
  if (!a) {
    writer->RemoveObjectX(o.initPtr(rec));
    writer->RemoveObjectX(o.initPtr(imageRec));
    return 0;
  }
  Dict *d = dictOf(rec);
  Annot::setImageObj(d, o.initPtr(imageRec));
  // A second drawing is needed: the one made while linking came before the image was attached to
  // the dictionary.
  RefreshAppearance(a, d, 1, 1, nullptr);
  return rec->GetNum();
}

int DiDAZAnnotManager::isNamedStamp(int i, const char *name) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object d, n;
  // Only /Name is compared. The subtype is not looked at, so another kind of annotation with the
  // same /Name also matches.
  return a->getObject(&d)->isDict() && d.dictLookup("Name", &n)->isName(name) ? 1 : 0;
}

int DiDAZAnnotManager::IsImageStamp(int i) { return isNamedStamp(i, "diDAZ_Image_Stamp"); }
int DiDAZAnnotManager::IsStickerStamp(int i) { return isNamedStamp(i, "diDAZ_Sticker_Stamp"); }

int DiDAZAnnotManager::AddFileAttachment(int handle, const char *fileName, const wchar_t *wideFileName,
                                         const wchar_t *description, double x, double y, int r, int g, int b,
                                         double opacity, const char *icon, const wchar_t *contents,
                                         const wchar_t *subject, int editable, int after) {
  if (!doc || !exporter || !writer || !lockedList) return 0;
  if (!icon || !*icon) icon = "PushPin";
  DocLock lock(doc);
  Stream *str = finishEncoder(handle);
  if (!str) return 0;
  double w, h;
  iconBox(icon, &w, &h);
  XRef *xref = doc->getXRef();
  Object data, dict, o;
  data.initStream(str);
  dict.initDict(xref);
  CreateAnnotObj(&dict, xref, "FileAttachment", annotFlagPrint | annotFlagNoZoom | annotFlagNoRotate, x, y - h, x + w,
                 y, unit(r), unit(g), unit(b), opacity, contents, subject, userName.get());
  dict.dictSet("Name", o.initName(icon));
  // Three objects depend on each other: the data stream, the file specification that refers to it,
  // and the annotation that refers to the specification through /FS. They are made in that order,
  // as each needs the one before.
  XPDObj *dataRec = writer->NewObject();
  if (!dataRec) return 0;
  dataRec->SetObj(&data);
  Object dataPtr;
  XPDObj *spec = MakeEmbeddedFilespec(writer, xref, fileName, wideFileName, description, dataPtr.initPtr(dataRec));
  XPDObj *rec = spec ? writer->NewObject() : nullptr;
  if (!rec) return 0;
  dict.dictSet("FS", o.initPtr(spec));
  rec->SetObj(&dict);
  if (!AddAnnotObj(rec, editable, lockedPage, after)) {
    // With the annotation not linked, nothing on the page leads to these three, so they are
    // removed together.
    for (XPDObj *made : {rec, spec, dataRec}) writer->RemoveObjectX(o.initPtr(made));
    return 0;
  }
  return rec->GetNum();
}

int DiDAZAnnotManager::AddPopup(int i, double x1, double y1, double x2, double y2, int open, int after) {
  Annot *parent = annotAt(i);
  if (!parent || !writer) return 0;
  DocLock lock(doc);
  // The parent is touched first because it is changed too: it gets the link back to the pop-up.
  Dict *pd = dictOf(Touch(parent, 1));
  if (!pd) return 0;
  XRef *xref = doc->getXRef();
  Object dict, o;
  dict.initDict(xref);
  CreateAnnotObj(&dict, xref, "Popup", annotFlagPrint | annotFlagNoZoom | annotFlagNoRotate, x1, y1, x2, y2, -1, -1, -1,
                 1.0, nullptr, nullptr, nullptr);
  dict.dictSet("Open", o.initBool(open != 0));
  dict.dictSet("Parent", xref->getRefObj(parent->getRef().num, -1, &o));
  // A pop-up is never marked editable, and carries no colour, texts or author of its own.
  XPDObj *rec = AddAnnotObj(&dict, 0, lockedPage, after);
  if (!rec) return 0;
  // Set only once the pop-up is on the page, so that a failure leaves the parent without a link to
  // an object that was removed.
  pd->set("Popup", o.initPtr(rec));
  return rec->GetNum();
}

int DiDAZAnnotManager::AddReply(int i, int r, int g, int b, double opacity, const wchar_t *contents,
                                const wchar_t *subject, int after) {
  Annot *parent = annotAt(i);
  // The reply names its parent by object number in /IRT, so a parent without a positive number
  // cannot be answered.
  if (!parent || parent->getRef().num <= 0 || !writer) return 0;
  DocLock lock(doc);
  double w, h;
  iconBox("Comment", &w, &h);
  // The reply's icon sits inside the upper right corner of the parent. Taking the larger value
  // makes this hold whichever way round the bounds are stored: with a parent reaching to (300,500)
  // and an icon of 20 by 18, the rectangle is 280, 482, 300, 500.
  const double x2 = std::max(parent->xMin, parent->xMax), y2 = std::max(parent->yMin, parent->yMax);
  XRef *xref = doc->getXRef();
  Object dict, o;
  dict.initDict(xref);
  CreateAnnotObj(&dict, xref, "Text", annotFlagPrint | annotFlagNoZoom | annotFlagNoRotate, x2 - w, y2 - h, x2, y2,
                 unit(r), unit(g), unit(b), opacity, contents, subject, userName.get());
  dict.dictSet("Name", o.initName("Comment"));
  dict.dictSet("IRT", xref->getRefObj(parent->getRef().num, -1, &o));
  XPDObj *rec = AddAnnotObj(&dict, 0, lockedPage, after);
  return rec ? rec->GetNum() : 0;
}
