// Per-application data in /PieceInfo of pages, the catalog and XObjects,
// strings of the document information, and reverting the file.
#include <climits>
#include <cstring>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

using namespace exporter_detail;

namespace {

// o's entry key resolved when it is a dictionary; else a new dictionary.
void subDict(Object &o, const char *key, XRef *xref, Object *out) {
  // A dictionary made here is not yet linked into o, so the caller has to store it with dictSet,
  // as SetPagePieceInfo does for both levels.
  if (!o.isDict() || !o.dictLookup(key, out)->isDict()) out->initDict(xref);
}

// now is freed when this function returns, so the dictionary gets a copy of its own.
void stampNow(Object &appDict) {
  std::unique_ptr<GString> now(GetCurrentTimeString());
  Object v;
  appDict.dictSet("LastModified", v.initString(now->copy()));
}

// The record of the page's (or catalog's) piece dictionary, holding a
// dictionary whatever it held before; NULL when there is none.
XPDObj *piecesOf(PDFExporter *ex, int n, XRef *xref) {
  // Touching comes first because it may create the object; the check after it covers a record
  // whose value is missing or is no dictionary.
  XPDObj *p = ex->TouchPagePieceInfo(n);
  if (p && (!p->GetObj() || !p->GetObj()->isDict())) {
    Object d;
    p->SetObj(d.initDict(xref));
  }
  return p;
}

// The order of the two tests matters: the lookup in the first fills subtype, which the second then
// reads.
bool isFormOrImage(Object &o) {
  Object subtype;
  return o.isStream() && o.streamGetDict() &&
         (o.streamGetDict()->lookup("Subtype", &subtype)->isName("Form") || subtype.isName("Image"));
}

} // namespace

//------------------------------------------------------------------------
// Pages and the catalog
//------------------------------------------------------------------------

Object *PDFExporter::GetPagePieceInfo(int n, const char *appKey, const char *key, Object *out, int fetchValue) {
  // NULL comes back only for a NULL out. Every other failure returns out holding null, so callers
  // test the value and not the pointer.
  if (!out) return nullptr;
  out->initNull();
  if (!document || !document->isOk() || !appKey || !key || n < 0) return out;
  XRef *xref = document->getXRef();
  Catalog *cat = document->getCatalog();
  Object piece;
  // Page number 0 stands for the catalog, which is fetched again on each call. For a page, the
  // copy kept in its attributes is read, which is why the setters below refresh that copy.
  if (n == 0) {
    Object catalog;
    if (!xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog)->isDict()) return out;
    catalog.dictLookup("PieceInfo", &piece);
  } else {
    Page *page = n <= cat->getNumPages() ? cat->getPage(n) : nullptr;
    if (!page) return out;
    page->getAttrs()->getPieceInfo()->copy(&piece);
  }
  Object app, priv;
  // The value sits three levels down: /PieceInfo, then appKey, then /Private, then key. A missing
  // or wrongly typed level ends the search with null.
  if (!piece.isDict() || !piece.dictLookup(appKey, &app)->isDict()) return out;
  if (!app.dictLookup("Private", &priv)->isDict()) return out;
  // With fetchValue a reference is followed; without it the entry is handed out as it stands,
  // possibly as a reference.
  if (fetchValue) {
    priv.dictLookup(key, out);
  } else {
    priv.dictLookupNF(key, out);
  }
  return out;
}

// Returns the writable record of the piece dictionary, creating one if needed. If /PieceInfo is
// already an object of its own, only that object is touched and the page or catalog stays
// unchanged.
XPDObj *PDFExporter::TouchPagePieceInfo(int n) {
  if (!writer || !document) return nullptr;
  XRef *xref = document->getXRef();
  Object owner;
  if (n == 0) {
    xref->getRefObj(xref->getRootNum(), xref->getRootGen(), &owner);
  } else {
    Ref *r = document->getCatalog()->getPageRef(n);
    if (!r) return nullptr;
    xref->getRefObj(r->num, r->gen, &owner);
  }
  Object ownerDict, pieceNF;
  if (!owner.fetch(xref, &ownerDict)->isDict()) return nullptr;
  ownerDict.dictLookupNF("PieceInfo", &pieceNF);
  if (isRefLike(pieceNF)) {
    // When no record can be had for the referenced object, control goes on below and a new, empty
    // dictionary takes its place, since pieceNF is then no dictionary.
    if (XPDObj *rec = writer->TouchObjectX(&pieceNF)) return rec;
  }
  XPDObj *ownerRec = writer->TouchObjectX(&owner);
  if (!ownerRec || !ownerRec->GetObj() || !ownerRec->GetObj()->isDict()) return nullptr;
  // A dictionary that stood in the owner moves into an object of its own.
  Object value;
  if (pieceNF.isDict()) {
    pieceNF.copy(&value);
  } else {
    value.initDict(xref);
  }
  // The owner points to the record itself, so later changes through the returned record need no
  // further change of the owner.
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&value);
  Object ptr;
  ownerRec->GetObj()->dictSet("PieceInfo", ptr.initPtr(rec));
  return rec;
}

int PDFExporter::SetPagePieceInfo(int n, const char *appKey, const char *key, Object *value) {
  // All arguments are checked before piecesOf, because that call may already add an object and
  // change the owner.
  if (!document || !document->isOk() || !writer || n < 0 || n > document->getCatalog()->getNumPages() || !appKey ||
      !key || !value) {
    return 0;
  }
  XRef *xref = document->getXRef();
  XPDObj *p = piecesOf(this, n, xref);
  if (!p) return 0;
  Object &pd = *p->GetObj();
  Object app, priv;
  // The levels are opened from the outside in and stored back from the inside out, since either
  // may be a new dictionary that nothing refers to yet.
  subDict(pd, appKey, xref, &app);
  subDict(app, "Private", xref, &priv);
  priv.dictSet(key, value);
  stampNow(app);
  app.dictSet("Private", &priv);
  pd.dictSet(appKey, &app);
  // Reads see the change before any save.
  if (n > 0) {
    if (Page *page = document->getCatalog()->getPage(n)) pd.copy(page->getAttrs()->getPieceInfo());
  }
  return 1;
}

// Removes at three depths: without appKey the whole /PieceInfo, without key the application's
// entry, otherwise one key. Levels left empty go too. With /Private holding A and B, removing A
// keeps the application and stamps it; removing B then drops the application, and if it was the
// only one, /PieceInfo as well. Removing something absent still returns 1.
int PDFExporter::RemovePagePieceInfo(int n, const char *appKey, const char *key) {
  if (!document || !document->isOk() || !writer || n < 0 || n > document->getCatalog()->getNumPages()) return 0;
  XRef *xref = document->getXRef();
  Page *page = n > 0 ? document->getCatalog()->getPage(n) : nullptr;
  Object owner;
  if (n == 0) {
    xref->getRefObj(xref->getRootNum(), xref->getRootGen(), &owner);
  } else {
    Ref *r = document->getCatalog()->getPageRef(n);
    if (!r) return 0;
    xref->getRefObj(r->num, r->gen, &owner);
  }
  // removeObject is false when the caller has already removed the record, as at the end of this
  // function. The page's own copy is set to null so that GetPagePieceInfo stops finding the old
  // data.
  auto dropFromOwner = [&](bool removeObject) {
    XPDObj *ownerRec = writer->TouchObjectX(&owner);
    if (!ownerRec || !ownerRec->GetObj() || !ownerRec->GetObj()->isDict()) return;
    Object pieceNF;
    ownerRec->GetObj()->dictLookupNF("PieceInfo", &pieceNF);
    if (removeObject && isRefLike(pieceNF)) writer->RemoveObjectX(&pieceNF);
    ownerRec->GetObj()->getDict()->del("PieceInfo");
    if (page) page->getAttrs()->getPieceInfo()->initNull();
  };
  if (!appKey) {
    dropFromOwner(true);
    return 1;
  }
  // If there was no /PieceInfo, this creates an empty one, which the code at the end takes away
  // again.
  XPDObj *p = piecesOf(this, n, xref);
  if (!p) return 0;
  Object &pd = *p->GetObj();
  if (key) {
    Object app, priv;
    if (!pd.dictLookup(appKey, &app)->isDict()) {
      pd.getDict()->del(appKey);
    } else {
      if (app.dictLookup("Private", &priv)->isDict()) priv.getDict()->del(key);
      // An application without a /Private dictionary, or with an empty one, is dropped as a whole,
      // including entries beside /Private.
      if (priv.isDict() && priv.dictGetLength() > 0) {
        stampNow(app);
        app.dictSet("Private", &priv);
        pd.dictSet(appKey, &app);
      } else {
        pd.getDict()->del(appKey);
      }
    }
  }
  if (pd.dictGetLength() > 0) {
    if (page) pd.copy(page->getAttrs()->getPieceInfo());
    return 1;
  }
  // Emptied: the object and the owner's entry go.
  writer->RemoveObject(p->GetNum(), p->GetGen());
  dropFromOwner(false);
  return 1;
}

//------------------------------------------------------------------------
// XObjects
//------------------------------------------------------------------------

int PDFExporter::SetXFormPieceInfo(int num, const char *appKey, const char *pieceName, const char *key,
                                   GString *value) {
  // Either pieceName or key may be absent, but not both. pieceName is stored as the name /MC in
  // /Private and key as a string; a NULL value deletes key. Success returns num, failure 0.
  if (!document || !document->isOk() || !writer || !appKey || (!pieceName && !key)) return 0;
  XRef *xref = document->getXRef();
  Object xobj, str;
  xref->getRefObj(num, -1, &xobj);
  if (!isFormOrImage(*xobj.fetch(xref, &str))) return 0;
  Object pieceNF, piece, app, priv;
  str.streamGetDict()->lookupNF("PieceInfo", &pieceNF);
  if (!pieceNF.fetch(xref, &piece)->isDict()) piece.initDict(xref);
  subDict(piece, appKey, xref, &app);
  if (!app.dictLookup("Private", &priv)->isDict()) {
    // The name layout: values stand next to /Private; the old one goes.
    if (priv.isName() && pieceName && key && !strcmp(priv.getName(), pieceName)) app.getDict()->del(key);
    priv.initDict(xref);
  }
  Object v;
  if (pieceName) priv.dictSet("MC", v.initName(pieceName));
  if (key) {
    if (value) {
      priv.dictSet(key, v.initString(value->copy()));
    } else {
      priv.getDict()->del(key);
    }
  }
  app.dictSet("Private", &priv);
  stampNow(app);
  piece.dictSet(appKey, &app);

  // A piece dictionary in an object of its own is replaced there, leaving the XObject stream
  // untouched. Otherwise the XObject is touched and pointed at a new object.
  if (isRefLike(pieceNF)) {
    if (XPDObj *rec = writer->TouchObjectX(&pieceNF)) {
      rec->SetObj(&piece);
      return num;
    }
  }
  XPDObj *xrec = writer->TouchObjectX(&xobj);
  if (!xrec || !xrec->GetObj() || !xrec->GetObj()->isStream() || !xrec->GetObj()->streamGetDict()) return 0;
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&piece);
  xrec->GetObj()->streamGetDict()->set("PieceInfo", v.initPtr(rec));
  return num;
}

// The caller owns the returned string. Both layouts are read: values inside a /Private dictionary,
// or beside a /Private name.
GString *PDFExporter::GetXFormPieceInfo(int num, const char *appKey, const char *pieceName, const char *key) {
  if (!document || !document->isOk() || !appKey || !key) return nullptr;
  XRef *xref = document->getXRef();
  Object xobj, str, piece, app, priv, v;
  xref->getRefObj(num, -1, &xobj);
  if (!isFormOrImage(*xobj.fetch(xref, &str))) return nullptr;
  if (!str.streamGetDict()->lookup("PieceInfo", &piece)->isDict()) return nullptr;
  if (!piece.dictLookup(appKey, &app)->isDict()) return nullptr;
  app.dictLookup("Private", &priv);
  if (priv.isDict()) {
    Object mc;
    // Without pieceName any /MC is accepted, even none; with it, /MC must be that same name. The
    // name layout below needs pieceName in every case.
    if (pieceName && !(priv.dictLookup("MC", &mc)->isName() && !strcmp(mc.getName(), pieceName))) return nullptr;
    return priv.dictLookup(key, &v)->isString() ? v.getString()->copy() : nullptr;
  }
  if (priv.isName() && pieceName && !strcmp(priv.getName(), pieceName)) {
    return app.dictLookup(key, &v)->isString() ? v.getString()->copy() : nullptr;
  }
  return nullptr;
}

//------------------------------------------------------------------------
// Document information and reverting
//------------------------------------------------------------------------

int PDFExporter::SetDocInfo(const char *key, GString *value) {
  if (!document || !document->isOk() || !writer || !key || !value) return 0;
  XRef *xref = document->getXRef();
  // After the first change the trailer entry is found here, so later calls add to the same record
  // and the /Info of the file is not consulted again.
  XPDObj *rec = writer->LookupTrailerDict("Info");
  if (!rec) {
    Object infoNF, info;
    xref->getDocInfoNF(&infoNF);
    infoNF.fetch(xref, &info);
    // An /Info that is no dictionary is left as it is: a new object takes
    // its place in the trailer.
    if (isRefLike(infoNF) && info.isDict()) rec = writer->TouchObjectX(&infoNF);
    if (!rec) {
      Object d;
      shallowCopyDict(info, xref, &d);
      rec = writer->NewObject();
      rec->SetObj(&d);
    }
    writer->AddTrailerDict("Info", rec);
  }
  if (!rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  Object v;
  rec->GetObj()->dictSet(key, v.initString(value->copy()));
  return 1;
}

int PDFExporter::Revert(char *path) {
  // Only the incremental writer knows where its update starts, so with any other writer nothing is
  // reverted.
  auto *iw = dynamic_cast<XDiDAZIncrementalWriter *>(writer);
  if (!document || !document->isOk() || !iw) return 0;
  const unsigned long start = iw->GetStartOffset();
  // A writer that copies the whole source (start 0) has no opened length
  // to go back to: cutting there would empty the file.
  if (start == 0 || start > (unsigned long)INT_MAX) return 0;
  // A different path, or a document without a file name, goes through saveAs; a NULL path or the
  // document's own name means reverting in place.
  if (path && (!document->getFileName() || !IsSameFileName(path))) {
    GString target(path);
    return document->saveAs(&target, (int)iw->GetUpdateBase(), nullptr) ? 1 : 0;
  }
  // Cutting would cut the new file that replaced the opened one.
  if (document->isFileReplaced()) return revertReplaced(iw->GetUpdateBase());
  return document->append((int)start, nullptr) == 0 ? 1 : 0;
}
