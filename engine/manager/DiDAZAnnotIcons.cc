// The annotation manager's icons and captions in /MK: an image or form
// placed as an icon through a wrapper form of its own, the annotation's
// image entry following it, icon scaling, captions and caption position.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

using namespace annotmgr;

namespace {

// The type and length are checked before out is touched, so a missing array or one of the wrong
// length leaves the caller's preset values standing. SetAppearanceImageStream relies on this for
// its identity matrix.
bool numbers(Object &arr, int n, double *out) {
  if (!arr.isArray() || arr.arrayGetLength() != n) return false;
  for (int i = 0; i < n; ++i) {
    Object e;
    if (!arr.arrayGet(i, &e)->isNum()) return false;
    out[i] = e.getNum();
  }
  return true;
}

} // namespace

// Walks the /Annots arrays of all pages in the document itself rather than loaded annotation
// lists, and stops at the first other annotation whose image entry has object number imageNum.
bool DiDAZAnnotManager::imageNamedElsewhere(int imageNum, int annotNum) {
  Catalog *catalog = doc->getCatalog();
  XRef *xref = doc->getXRef();
  for (int n = 1; n <= doc->getNumPages(); ++n) {
    Ref *pr = catalog->getPageRef(n);
    Object page, annots;
    // A page that cannot be read or has no /Annots array is passed over; it must not end the
    // search, since a later page may still name the image.
    if (!pr || !xref->fetch(pr->num, pr->gen, &page)->isDict() || !page.dictLookup("Annots", &annots)->isArray()) {
      continue;
    }
    for (int k = 0; k < annots.arrayGetLength(); ++k) {
      Object nf, a, img;
      annots.arrayGetNF(k, &nf);
      // The annotation annotNum is skipped, so its own use of the image does not count as one
      // elsewhere.
      if (numberOf(nf) == annotNum || !nf.fetch(xref, &a)->isDict()) continue;
      if (numberOf(*Annot::getImageObj(a.getDict(), &img)) == imageNum) return true;
    }
  }
  return false;
}

// Builds a wrapper form around source and stores it in /MK under key, then brings the image entry
// in line and refreshes the appearance. A null source, or one that does not resolve to a stream,
// removes the icon instead. The SetAppearanceImage variants end here and take the document lock
// first; this method takes none itself.
int DiDAZAnnotManager::SetAppearanceImageStream(Annot *annot, Object *source, int noImageEntry, const char *key) {
  if (!annot || !key || !writer) return 0;
  Dict *dict = dictOf(Touch(annot, 1));
  if (!dict) return 0;
  XRef *xref = doc->getXRef();
  Object mkOld, mk, o;
  dict->lookup("MK", &mkOld);
  ownDict(xref, mkOld, &mk);
  Object resolved;
  if (source) source->fetch(xref, &resolved);
  bool wrapped = false, forImage = false;
  if (resolved.isStream()) {
    Object wrapper, res, xobj, procs, sub;
    wrapper.initDict(xref);
    wrapper.dictSet("Type", o.initName("XObject"));
    wrapper.dictSet("Subtype", o.initName("Form"));
    res.initDict(xref);
    xobj.initDict(xref);
    // The source goes in as it was passed, not resolved, so a reference stays a reference.
    // GetAppearanceImageRefNo later reads its number back under this same name, IMG, which the
    // content streams below also draw.
    xobj.dictSet("IMG", source->copy(&o));
    res.dictSet("XObject", &xobj);
    procs.initArray(xref);
    procs.arrayAdd(o.initName("PDF"));
    procs.arrayAdd(o.initName("ImageC"));
    res.dictSet("ProcSet", &procs);
    wrapper.dictSet("Resources", &res);
    Dict *sd = resolved.streamGetDict();
    std::unique_ptr<GString> content;
    if (sd->lookup("Subtype", &sub)->isName("Image")) {
      Object w, h;
      // A width or height that is missing or no integer counts as 100. An image is drawn in a unit
      // square, so the content scales it to fill the box: 640 by 480 gives the box 0 0 640 480 and
      // "q 640 0 0 480 0 0 cm /IMG Do Q".
      const int width = sd->lookup("Width", &w)->isInt() ? w.getInt() : 100;
      const int height = sd->lookup("Height", &h)->isInt() ? h.getInt() : 100;
      Object box;
      box.initArray(xref);
      box.arrayAdd(o.initInt(0));
      box.arrayAdd(o.initInt(0));
      box.arrayAdd(o.initInt(width));
      box.arrayAdd(o.initInt(height));
      wrapper.dictSet("BBox", &box);
      content.reset(GString::format("q {0:d} 0 0 {1:d} 0 0 cm /IMG Do Q", width, height));
      forImage = true;
    } else if (sub.isName("Form")) {
      double b[4], m[6] = {1, 0, 0, 1, 0, 0};
      Object bb, mm;
      // Without a usable /BBox the form is taken to be as large as the annotation's rectangle,
      // starting at 0,0.
      if (!numbers(*sd->lookup("BBox", &bb), 4, b)) {
        b[0] = b[1] = 0;
        b[2] = std::fabs(annot->xMax - annot->xMin);
        b[3] = std::fabs(annot->yMax - annot->yMin);
      }
      numbers(*sd->lookup("Matrix", &mm), 6, m);
      // Two opposite corners of the box are put through the form's matrix, and their distances
      // give the wrapper's size. Box 10 20 110 70 with matrix 2 0 0 2 5 5 gives x 25 and 225, y 45
      // and 145, so the wrapper's box is 0 0 200 100.
      const double xs[2] = {m[0] * b[0] + m[2] * b[1] + m[4], m[0] * b[2] + m[2] * b[3] + m[4]};
      const double ys[2] = {m[1] * b[0] + m[3] * b[1] + m[5], m[1] * b[2] + m[3] * b[3] + m[5]};
      Object box;
      box.initArray(xref);
      box.arrayAdd(o.initInt(0));
      box.arrayAdd(o.initInt(0));
      box.arrayAdd(o.initReal(std::fabs(xs[1] - xs[0])));
      box.arrayAdd(o.initReal(std::fabs(ys[1] - ys[0])));
      wrapper.dictSet("BBox", &box);
      content = std::make_unique<GString>("q /IMG Do Q");
    }
    // A source that is neither image nor form gets a wrapper without box
    // or content.
    Stream *str = exporter ? exporter->encodeStream(&wrapper, content ? content->getCString() : "",
                                                    content ? content->getLength() : 0, 1)
                           : nullptr;
    XPDObj *rec = str ? writer->NewObject() : nullptr;
    if (rec) {
      Object so;
      so.initStream(str);
      rec->SetObj(&so);
      // A stream has to be an indirect object in PDF, so /MK gets a pointer to the new record and
      // not the stream itself.
      mk.dictSet(key, o.initPtr(rec));
      wrapped = true;
    } else if (str) {
      // No record has taken the stream over, so it is still owned here.
      delete str;
    }
  } else {
    mk.getDict()->del(key);
  }
  dict->set("MK", &mk);

  const int n = source ? numberOf(*source) : 0;
  // The old image goes only when the new icon is in place.
  const bool replaced = wrapped || !resolved.isStream();
  // This runs before the image entry is rewritten below, while dict still holds the old one.
  if (replaced) dropImage(annot, dict, n);
  // Only an image with an object number of its own becomes the image entry. A form, a removed icon
  // or a set noImageEntry clears it, and when the wrapper could not be made the entry stays as it
  // was.
  if (!noImageEntry && forImage && wrapped && n > 0) {
    Object img;
    Annot::setImageObj(dict, source->copy(&img));
  } else if (replaced) {
    Annot::setImageObj(dict, nullptr);
  }
  RefreshAppearance(annot, dict, 1, 1, nullptr);
  return 1;
}

int DiDAZAnnotManager::SetAppearanceImage(int i, int handle, int noImageEntry, const char *key) {
  Annot *a = annotAt(i);
  if (!a || !exporter || !writer) return 0;
  DocLock lock(doc);
  CEncoder *enc = handle ? exporter->UnmapEncoder(handle, 1) : nullptr;
  // Handle 0, or one that yields no encoder, means "no image": the icon under key is removed.
  if (!enc) return SetAppearanceImageStream(a, nullptr, noImageEntry, key);
  Stream *str = exporter->CloseStreamEncoder(enc);
  XPDObj *rec = str ? writer->NewObject() : nullptr;
  if (!rec) {
    delete str;
    return 0;
  }
  Object so, src;
  so.initStream(str);
  rec->SetObj(&so);
  src.initPtr(rec);
  const int result = SetAppearanceImageStream(a, &src, noImageEntry, key);
  // The annotation did not take the image, so its new record is withdrawn and not left in the
  // output unused.
  if (result <= 0) writer->RemoveObjectX(&src);
  return result;
}

int DiDAZAnnotManager::SetAppearanceImageRefNo(int i, int num, int noImageEntry, const char *key) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object src;
  if (num > 0) doc->getXRef()->getRefObj(num, -1, &src);
  // A number of 0 or below, or one that gives a null object, removes the icon.
  return SetAppearanceImageStream(a, num > 0 && !src.isNull() ? &src : nullptr, noImageEntry, key);
}

// /MK of annotation i as stored, resolved.
static Object *mkOf(Annot *a, Object *out) {
  Object d;
  // Null is returned here too, so one isDict test in the callers covers both an unreadable
  // annotation and a missing /MK.
  if (!a->getObject(&d)->isDict()) return out->initNull();
  return d.dictLookup("MK", out);
}

int DiDAZAnnotManager::GetAppearanceImageScaling(int i) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object mk, fit, s;
  // 2 stands for /S /A in the icon fit dictionary; everything else, including a missing /IF, reads
  // as 1.
  if (mkOf(a, &mk)->isDict() && mk.dictLookup("IF", &fit)->isDict() && fit.dictLookup("S", &s)->isName("A")) return 2;
  return 1;
}

int DiDAZAnnotManager::SetAppearanceImageScaling(int i, int scaling) {
  if (!annotAt(i)) return 0;
  // Compared before Touch, so asking for the present scaling leaves the annotation alone; with no
  // /IF stored, 1 writes nothing.
  if (scaling == GetAppearanceImageScaling(i)) return 1;
  Annot *a = annotAt(i);
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  XRef *xref = doc->getXRef();
  Object mkOld, mk, fitOld, fit, o;
  ownDict(xref, *d->lookup("MK", &mkOld), &mk);
  ownDict(xref, *mk.dictLookup("IF", &fitOld), &fit);
  // Any value but 2 is written as P. Scaling 0, for example, never equals what the getter returns,
  // so it gets this far and then reads back as 1.
  fit.dictSet("S", o.initName(scaling == 2 ? "A" : "P"));
  mk.dictSet("IF", &fit);
  d->set("MK", &mk);
  RefreshAppearance(a, d, 1, 1, nullptr);
  return 1;
}

int DiDAZAnnotManager::GetAppearanceImageRefNo(int i, const char *key) {
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  DocLock lock(doc);
  Object mk, icon, res, xobj, img;
  if (!mkOf(a, &mk)->isDict() || !mk.dictLookup(key, &icon)->isStream()) return 0;
  if (!icon.streamGetDict()->lookup("Resources", &res)->isDict() || !res.dictLookup("XObject", &xobj)->isDict()) {
    return 0;
  }
  // Looked up without resolving, because the number sits in the reference. An icon not built like
  // the wrapper of SetAppearanceImageStream ends in 0.
  return numberOf(*xobj.dictLookupNF("IMG", &img));
}

// Returns a new string, owned by the caller, with the bytes as stored in the PDF; null when there
// is no such caption.
GString *DiDAZAnnotManager::GetAppearanceCaption(int i, const char *key) {
  Annot *a = annotAt(i);
  if (!a || !key) return nullptr;
  DocLock lock(doc);
  Object mk, s;
  return mkOf(a, &mk)->isDict() && mk.dictLookup(key, &s)->isString() ? new GString(s.getString()) : nullptr;
}

int DiDAZAnnotManager::SetAppearanceCaption(int i, const wchar_t *caption, const char *key) {
  Annot *a = annotAt(i);
  if (!a || !key) return 0;
  DocLock lock(doc);
  const bool empty = !caption || !*caption;
  Object stored, cur;
  // An empty caption skips this comparison and goes on to the removal below; an unchanged one
  // returns before Touch.
  if (mkOf(a, &stored)->isDict() && stored.dictLookup(key, &cur)->isString() && !empty &&
      !ComparePDFStr(caption, cur.getString())) {
    return 1;
  }
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  XRef *xref = doc->getXRef();
  Object mkOld, mk, o;
  d->lookup("MK", &mkOld);
  ownDict(xref, mkOld, &mk);
  if (empty) {
    mk.getDict()->del(key);
  } else {
    mk.dictSet(key, o.initString(WStrToPDFStr(caption)));
  }
  d->set("MK", &mk);
  RefreshAppearance(a, d, 1, 1, nullptr);
  return 1;
}

int DiDAZAnnotManager::GetAppearanceTextPosition(int i) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object mk, tp;
  return mkOf(a, &mk)->isDict() && mk.dictLookup("TP", &tp)->isInt() ? tp.getInt() : 0;
}

int DiDAZAnnotManager::SetAppearanceTextPosition(int i, int position) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  XRef *xref = doc->getXRef();
  Object mkOld, mk, tp, o;
  d->lookup("MK", &mkOld);
  // A missing /TP counts as -1 here, though GetAppearanceTextPosition reports it as 0, so setting
  // position 0 for the first time still writes the entry.
  const int now = mkOld.isDict() && mkOld.dictLookup("TP", &tp)->isInt() ? tp.getInt() : -1;
  if (now == position) return 1;
  ownDict(xref, mkOld, &mk);
  mk.dictSet("TP", o.initInt(position));
  d->set("MK", &mk);
  RefreshAppearance(a, d, 1, 1, nullptr);
  return 1;
}
