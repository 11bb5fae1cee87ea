// Saving through the exporter: the incremental update with its optional
// save-history record, and full rewrites through a second writer.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObjPrivateUpdateInfo.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/FileBeside.h"
#include "util/GString.h"
#include "util/SecureWipe.h"
#include "util/gfile.h"

using exporter_detail::shallowCopyDict;

namespace {

const char *const updateKey = "diDAZZezevo_Update";

// Whether the file of doc holds exactly the bytes of update from start to
// its end.
bool fileEndsWith(PDFDoc *doc, unsigned long start, CachedBlockStream *update) {
  BaseStream *base = doc->getBaseStream();
  if (!base || !base->appendable()) return false;
  Object none;
  none.initNull();
  std::unique_ptr<BaseStream> tail(base->makeSubStream((unsigned)start, 0, 0, &none));
  if (!tail) return false;
  tail->reset();
  update->reset();
  char a[4096], b[4096];
  for (;;) {
    const int n = update->getBlock(a, (int)sizeof a);
    const int m = tail->getBlock(b, n > 0 ? n : 1);
    if (n <= 0 || m != n || memcmp(a, b, (size_t)n) != 0) {
      update->reset();
      return n <= 0 && m <= 0;
    }
  }
}

} // namespace

bool PDFExporter::namesFileOf(PDFDoc *doc, const char *path) {
  if (!path || !doc || !doc->getFileName()) return false;
  const char *own = doc->getFileName()->getCString();
  return !strcmp(path, own) || sameFile(path, own);
}

int PDFExporter::IsSameFileName(const char *path) { return path && namesFileOf(document, path) ? 1 : 0; }

//------------------------------------------------------------------------
// Incremental save
//------------------------------------------------------------------------

void PDFExporter::SetSavePassword(const char *password) {
  if (savePassword && !savePassword->empty()) secureWipe(savePassword->data(), savePassword->size());
  savePassword.reset(password ? new std::string(password) : nullptr);
}

int PDFExporter::saveRewritten(CachedBlockStream *update, const char *path) {
  auto *iw = dynamic_cast<XDiDAZIncrementalWriter *>(writer);
  const bool encrypted = document->getXRef()->isEncrypted();
  if (encrypted && (!savePassword || !openedAsOwner(document))) {
    error(errNotAllowed, -1, "Removed content is saved only by a full rewrite, which needs the owner password");
    return 0;
  }
  const GString *own = document->getFileName();
  if (!path && !own) {
    error(errIO, -1, "The document has no file to save into");
    return 0;
  }
  // In place, the file behind any link takes the new bytes: the link stays.
  const std::string target = path ? std::string(path) : resolvedPath(own->getCString());
  // A new file in place of one with other names would leave them holding
  // what was removed.
  if (!path && hasOtherLinks(target.c_str())) {
    error(errIO, -1,
          "'{0:s}' has other names (hard links) that would keep the removed content; save it under a new name",
          target.c_str());
    return 0;
  }
  removeStaleTempsBeside(target.c_str());
  // The old bytes with the update, as one file to rewrite from.
  TempBeside joined(target.c_str());
  if (joined.name().empty()) {
    error(errIO, -1, "Cannot create a temporary file beside '{0:s}'", target.c_str());
    return 0;
  }
  GString joinedName(joined.name().c_str());
  const unsigned long start = iw->GetStartOffset();
  const int made = start == 0 ? update->saveAs(&joinedName, 0, nullptr)
                              : document->saveAs(&joinedName, (int)iw->GetUpdateBase(), update);
  if (!made) return 0;
  const char *password = encrypted ? savePassword->c_str() : nullptr;
  if (path) return Compact(joined.name().c_str(), target.c_str(), 1, password) ? 1 : 0;
  // In place: the document keeps reading the file it opened until the new
  // one has taken its name, which keeps the old one's modes and owner.
  TempBeside whole(target.c_str());
  if (whole.name().empty() || !Compact(joined.name().c_str(), whole.name().c_str(), 1, password)) return 0;
  copyModeAndOwner(target.c_str(), whole.name().c_str());
  if (std::rename(whole.name().c_str(), target.c_str()) != 0) {
    error(errIO, -1, "Cannot replace '{0:s}'", target.c_str());
    return 0;
  }
  whole.keep();
  document->noteFileReplaced();
  return 1;
}

int PDFExporter::revertReplaced(unsigned long base) {
  const std::string target = resolvedPath(document->getFileName()->getCString());
  // The document still reads the file as it was opened: its first bytes
  // take the name back, through a temporary file beside it.
  TempBeside back(target.c_str());
  if (back.name().empty()) {
    error(errIO, -1, "Cannot create a temporary file beside '{0:s}'", target.c_str());
    return 0;
  }
  GString backName(back.name().c_str());
  if (!document->saveAs(&backName, (int)base, nullptr)) return 0;
  copyModeAndOwner(target.c_str(), back.name().c_str());
  if (std::rename(back.name().c_str(), target.c_str()) != 0) {
    error(errIO, -1, "Cannot replace '{0:s}'", target.c_str());
    return 0;
  }
  back.keep();
  return 1;
}

int PDFExporter::SaveIncremental(const char *path, int history) {
  auto *iw = dynamic_cast<XDiDAZIncrementalWriter *>(writer);
  if (!document || !document->isOk() || !iw) return 0;
  const unsigned long start = iw->GetStartOffset();
  // The file layer takes offsets and lengths as ints.
  if (start > (unsigned long)INT_MAX) {
    error(errIO, -1, "The document is too large to be saved incrementally");
    return 0;
  }
  // Another spelling of the document's own file, or a link to it, is the
  // file itself: never truncated while it is read.
  if (path && IsSameFileName(path)) path = nullptr;

  // An earlier save of this session made the record. In place, its date
  // is refreshed only when the update differs from what the file holds: a
  // save with nothing new leaves the file as it is, date included.
  const bool earlierRecord = writePrivateInfo && history && updateInfo;
  if (writePrivateInfo && history) {
    if (updateInfo) {
      if (path) updateInfo->UpdateInfo();
    } else if (const int before = iw->GetModifiedNumObj()) {
      // Made only when there is something to save: an edit made later to
      // an object that placing the record touched (the catalog, /Info)
      // would not raise the count above the record's own objects.
      auto *rec = new XPDObjPrivateUpdateInfo(iw);
      if (CreatePrivatePieceInfo(updateKey, rec)) {
        updateInfo = rec;
        rec->objectsAdded = iw->GetModifiedNumObj() - before;
      } else {
        delete rec;
      }
    }
  }
  std::unique_ptr<CachedBlockStream> update(writeUpdate(iw, history));
  if (!update) return 0;
  if (rewriteOnSave) return saveRewritten(update.get(), path);
  if (earlierRecord && !path) {
    if (fileEndsWith(document, start, update.get())) return 1;
    updateInfo->UpdateInfo();
    update.reset(writeUpdate(iw, history));
    if (!update) return 0;
  }

  if (!path) {
    // In place. A write that fails part-way is undone by the file layer:
    // it keeps the bytes the update overwrites (an earlier update of this
    // session) and puts them back, so the file is left as it was before
    // this save.
    return document->append((int)start, update.get()) == 0 ? 1 : 0;
  }
  // Either copy goes to a temporary file beside the target first: a failed
  // one leaves an existing file as it was.
  GString target(path);
  int ok;
  if (start == 0) {
    // The writer's output is a whole file already.
    ok = update->saveAs(&target, 0, nullptr);
  } else {
    ok = document->saveAs(&target, (int)iw->GetUpdateBase(), update.get());
  }
  return ok ? 1 : 0;
}

// The update in a new temporary stream, read from its start; empty when
// nothing besides the record changed. Null on failure.
CachedBlockStream *PDFExporter::writeUpdate(XDiDAZIncrementalWriter *iw, int history) {
  const int threshold = updateInfo ? updateInfo->objectsAdded : 0;
  std::unique_ptr<CachedBlockStream> update(NewTempStream(nullptr, 1, 0));
  if (iw->GetModifiedNumObj() > threshold) {
    XBuffer *buf = CreateStreamOutputXBuffer(update.get());
    buf->SetShowProgressProc(progressProc, progressData);
    iw->SetBuffer(buf);
    const int r = iw->Write();
    iw->DetachBuffer();
    delete buf;
    if (r || update->getLastError()) return nullptr;
    if (writePrivateInfo && history && updateInfo && !updateInfo->GenerateInfo(iw, update.get())) return nullptr;
  }
  update->reset();
  return update.release();
}

//------------------------------------------------------------------------
// The save-history record's place
//------------------------------------------------------------------------

XPDObj *PDFExporter::CreatePrivatePieceInfo(const char *key, XPDObj *record) {
  if (!writePrivateInfo || !writer || !document || !document->getXRef() || !key || !record) return nullptr;
  XRef *xref = document->getXRef();
  Object catalog;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
  if (!catalog.isDict()) return nullptr;
  writer->AddObj(record);
  std::unique_ptr<GString> date(GetCurrentTimeString());

  Object pieceNF, piece, pieceCopy;
  catalog.dictLookupNF("PieceInfo", &pieceNF);
  pieceNF.fetch(xref, &piece);
  const bool pieceIndirect = (pieceNF.isRef() || pieceNF.isPtr()) && piece.isDict();
  bool changed = !pieceIndirect;
  shallowCopyDict(piece, xref, &pieceCopy);

  Object entry, entryCopy;
  pieceCopy.dictLookup(key, &entry);
  if (entry.isDict()) {
    shallowCopyDict(entry, xref, &entryCopy);
  } else {
    entryCopy.initDict(xref);
    Object d;
    entryCopy.dictSet("LastModified", d.initString(date->copy()));
    changed = true;
  }

  Object priv;
  entryCopy.dictLookupNF("Private", &priv);
  XRefEntry *privEntry = priv.isRef() ? xref->getEntry(priv.getRefNum()) : nullptr;
  if (privEntry && privEntry->type != xrefEntryFree && !(privEntry->flags & xrefFlagDeleted)) {
    // The update replaces the earlier record: one body per number, so any
    // other record of that object goes.
    const int num = priv.getRefNum();
    const int gen = privEntry->type == xrefEntryCompressed ? 0 : privEntry->gen;
    if (XPDObj *old = writer->FindPDObj(num, gen, document, 1)) writer->RemoveObj(old, 1);
    record->Setup(nullptr, (unsigned long)num, document, nullptr, nullptr);
    record->SetOldGen(gen);
    record->SetState(xpdStateTouched);
    record->MarkAsTouched();
  } else {
    Object ptr;
    entryCopy.dictSet("Private", ptr.initPtr(record));
    changed = true;
  }
  if (!changed) return record;

  pieceCopy.dictSet(key, &entryCopy);
  XPDObj *pieceRec = pieceIndirect ? writer->TouchObjectX(&pieceNF) : nullptr;
  if (pieceRec) {
    pieceRec->SetObj(&pieceCopy);
  } else {
    XPDObj *cat = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
    if (cat && cat->GetObj() && cat->GetObj()->isDict()) {
      pieceRec = writer->NewObject();
      pieceRec->SetObj(&pieceCopy);
      Object ptr;
      cat->GetObj()->dictSet("PieceInfo", ptr.initPtr(pieceRec));
    }
  }

  if (!writer->LookupTrailerDictObj("Info")) {
    Object infoNF, info, infoCopy;
    xref->getTrailerDict()->dictLookupNF("Info", &infoNF);
    XPDObj *infoRec = infoNF.isRef() ? writer->TouchObject(infoNF.getRefNum(), infoNF.getRefGen()) : nullptr;
    if (infoRec) {
      if (infoRec->GetObj()) infoRec->GetObj()->copy(&info);
    } else {
      infoNF.fetch(xref, &info);
      infoRec = writer->NewObject();
    }
    shallowCopyDict(info, xref, &infoCopy);
    Object d;
    infoCopy.dictSet("ModDate", d.initString(date->copy()));
    infoRec->SetObj(&infoCopy);
    writer->AddTrailerDict("Info", infoRec);
  }
  return record;
}

//------------------------------------------------------------------------
// Full rewrites
//------------------------------------------------------------------------

XDiDAZWriter *PDFExporter::OpenWriter(const char *source, const char *password, int clean, int objStreams) {
  PDFDoc *doc;
  GString pw(password ? password : "");
  GString dir(GetTempDir());
  if (!source) {
    if (!document || !document->isOk() || !document->getBaseStream() || !openedAsOwner(document)) return nullptr;
    Object none;
    none.initNull();
    BaseStream *whole = document->getBaseStream()->makeSubStream(0, 0, 0, &none);
    if (!whole) return nullptr;
    doc = new PDFDoc(whole, password ? &pw : nullptr, password ? &pw : nullptr, &dir);
  } else {
    doc = new PDFDoc(new GString(source), password ? &pw : nullptr, password ? &pw : nullptr, &dir);
  }
  if (!doc->isOk() || !openedAsOwner(doc)) {
    delete doc;
    return nullptr;
  }
  auto *w = new XDiDAZWriter();
  w->SetTempDir(GetTempDir());
  w->SetCleanOption(clean);
  w->SetXRefStreamOption(objStreams);
  w->SetObjStreamOption(objStreams);
  // The writer owns the document from here on, also when attaching fails;
  // attaching registers it with the document's table.
  if (w->AttachPDFDoc(doc) != 0) {
    delete w;
    return nullptr;
  }
  if (clean) removeHistoryKeys(w);
  return w;
}

// A rewritten file carries no save history.
void PDFExporter::removeHistoryKeys(XDiDAZWriter *w) {
  PDFDoc *doc = w->GetDoc();
  XRef *xref = doc->getXRef();
  Object catalog, pieceNF, piece;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
  if (!catalog.isDict()) return;
  catalog.dictLookupNF("PieceInfo", &pieceNF);
  if (!pieceNF.fetch(xref, &piece)->isDict()) return;
  Object cleaned;
  shallowCopyDict(piece, xref, &cleaned);
  bool found = false;
  for (int i = cleaned.dictGetLength() - 1; i >= 0; --i) {
    const char *k = cleaned.dictGetKey(i);
    if (k && strstr(k, updateKey)) {
      cleaned.getDict()->del(k);
      found = true;
    }
  }
  if (!found) return;
  if (pieceNF.isRef()) {
    if (XPDObj *rec = w->TouchObject(pieceNF.getRefNum(), pieceNF.getRefGen())) {
      rec->SetObj(&cleaned);
      return;
    }
  }
  XPDObj *cat = w->TouchObject(xref->getRootNum(), xref->getRootGen());
  if (cat && cat->GetObj() && cat->GetObj()->isDict()) cat->GetObj()->dictSet("PieceInfo", &cleaned);
}

template <class Writer> int PDFExporter::writeToNewStream(Writer *w) {
  std::unique_ptr<CachedBlockStream> out(NewTempStream(nullptr, 1, 0));
  XBuffer *buf = CreateStreamOutputXBuffer(out.get());
  buf->SetShowProgressProc(progressProc, progressData);
  w->SetBuffer(buf);
  const int r = w->Write();
  w->DetachBuffer();
  delete buf;
  if (r || out->getLastError()) return 0;
  out->reset();
  const int handle = MapHandle(out.get(), 0);
  if (handle) out.release();
  return handle;
}

int PDFExporter::SaveWriter(XDiDAZWriter *w, const char *path) {
  if (!w) return 0;
  if (path) {
    // Writing opens the target afresh: never the file being read.
    if (namesFileOf(w->GetDoc(), path) || namesFileOf(document, path)) {
      error(errIO, -1, "Cannot write over '{0:s}', which is being read", path);
      return 0;
    }
    // A failed write leaves an existing file at path as it was.
    return w->WriteToFile(path) == 0 ? 1 : 0;
  }
  return writeToNewStream(w);
}

int PDFExporter::SaveFDFWriter(XZoFDFWriter *w) { return w ? writeToNewStream(w) : 0; }

int PDFExporter::CloseWriter(XDiDAZWriter *w) {
  if (!w) return 0;
  delete w;
  return 1;
}

int PDFExporter::Compact(const char *source, const char *target, int compact, const char *password) {
  const bool locked = !source && document;
  if (locked) document->Lock();
  int result = 0;
  if (XDiDAZWriter *w = OpenWriter(source, password, 1, 1)) {
    if (compact) {
      w->GetDoc()->getXRef()->setWriter(w);
      w->SetCompactOption(1);
    }
    result = SaveWriter(w, target);
    delete w;
  }
  if (locked) document->Unlock();
  return result;
}
