// FDF documents and writers of the engine object, under handles of the
// exporter's table; the import and export work is the managers'.
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "facade/DiDAZStoredData.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/Error.h"
#include "util/GString.h"

// Opens, reads, imports, builds and saves FDF data behind integer handles. A handle stands for an
// FDFDoc or an XZoFDFWriter in the exporter's table, and the two lookups here resolve it by kind,
// giving null when there is no exporter. A new object stays in a unique_ptr until the table has
// given it a handle; FDF_Close and FDF_FreeWriter delete it again. Imports run from a resolved
// document into the annotation or form manager, and exports run from the managers into a writer
// that FDF_Save then writes out.
FDFDoc *DiDAZZezevo_lib::fdfDoc(int handle) {
  return exporter ? static_cast<FDFDoc *>(exporter->UnmapHandle(handle, 0, ExporterHandleKind::fdfDoc)) : nullptr;
}

XZoFDFWriter *DiDAZZezevo_lib::fdfWriter(int handle) {
  return exporter ? static_cast<XZoFDFWriter *>(exporter->UnmapHandle(handle, 0, ExporterHandleKind::fdfWriter))
                  : nullptr;
}

namespace {

// The document under a new handle, or 0 (and the document freed) when it
// is not a valid FDF.
int mapFDF(PDFExporter *exporter, std::unique_ptr<FDFDoc> fdf) {
  if (!fdf->isOk()) return 0;
  const int handle = exporter->MapHandle(fdf.get(), 0, ExporterHandleKind::fdfDoc);
  // Ownership passes to the table only with a nonzero handle. Releasing earlier would leak the
  // document on failure; not releasing would leave the table pointing at a freed one.
  if (handle) fdf.release();
  return handle;
}

} // namespace

int DiDAZZezevo_lib::FDF_Open(const char *path) {
  if (!exporter || !path) return 0;
  GString dir(tempDir.c_str());
  return mapFDF(exporter.get(), std::make_unique<FDFDoc>(new GString(path), &dir));
}

int DiDAZZezevo_lib::FDF_OpenStream(int encoderHandle) {
  if (!exporter) return 0;
  BaseStream *bytes = nullptr;
  {
    // Encoder calls work under the document mutex.
    std::lock_guard<std::mutex> lock(docMutex);
    CEncoder *chain = exporter->UnmapEncoder(encoderHandle, 1);
    // str owns the closed stream from here, so the early returns below free it.
    std::unique_ptr<Stream> str(chain ? exporter->CloseStreamEncoder(chain) : nullptr);
    if (!str) return 0;
    // A plain base stream can serve the reader as it is, so it changes owner without a copy.
    if ((bytes = dynamic_cast<BaseStream *>(str.get()))) {
      str.release();
    } else {
      // A compressed chain reads back through its filter: the reader
      // wants the decoded bytes with random access.
      std::unique_ptr<CachedBlockStream> copy(exporter->NewTempStream(nullptr, 1, 0));
      if (copy->getLastError()) return 0;
      // A short write makes the callback return false; a negative count or an error on the copy
      // drops both streams.
      const long long copied =
          zzstored::copyStream(str.get(), [&](const char *b, int n) { return copy->write(b, n) == n; });
      if (copied < 0 || copy->getLastError()) return 0;
      copy->reset();
      bytes = copy.release();
    }
  }
  // docMutex is released by now: parsing and mapping the FDF run outside it.
  GString dir(tempDir.c_str());
  return mapFDF(exporter.get(), std::make_unique<FDFDoc>(bytes, &dir));
}

int DiDAZZezevo_lib::FDF_Close(int handle) {
  auto *fdf = exporter ? static_cast<FDFDoc *>(exporter->UnmapHandle(handle, 1, ExporterHandleKind::fdfDoc)) : nullptr;
  delete fdf;
  return fdf ? 1 : 0;
}

GString *DiDAZZezevo_lib::FDF_GetPDFName(int handle) {
  FDFDoc *fdf = fdfDoc(handle);
  return fdf ? fdf->getPDFFileName() : nullptr;
}

GString *DiDAZZezevo_lib::FDF_GetDocID(int handle) {
  FDFDoc *fdf = fdfDoc(handle);
  return fdf ? fdf->getPermanentID() : nullptr;
}

// The instance ID is the document's changing ID; FDF_GetDocID returns the permanent one.
GString *DiDAZZezevo_lib::FDF_GetInstanceID(int handle) {
  FDFDoc *fdf = fdfDoc(handle);
  return fdf ? fdf->getChangingID() : nullptr;
}

FDFAnnots *DiDAZZezevo_lib::FDF_GetAnnots(int handle) {
  FDFDoc *fdf = fdfDoc(handle);
  return fdf ? fdf->getAnnots() : nullptr;
}

FDFFields *DiDAZZezevo_lib::FDF_GetFields(int handle) {
  FDFDoc *fdf = fdfDoc(handle);
  return fdf ? fdf->getFields() : nullptr;
}

int DiDAZZezevo_lib::FDF_ImportAnnots(int handle, int withReplies, int withPopups, int replace, int editable, int after,
                                      GHash *subtypes) {
  FDFAnnots *annots = annotManager ? FDF_GetAnnots(handle) : nullptr;
  if (!annots) return 0;
  const int n = annotManager->FDF_ImportAnnots(annots, withReplies, withPopups, replace, editable, after, subtypes);
  // Runs after the import whatever the count, even for 0.
  Annot_RefreshAll();
  return n;
}

int DiDAZZezevo_lib::FDF_ImportAnnot(FDFAnnot *annot, int replace, int editable, int after) {
  if (!annotManager) return 0;
  const int n = annotManager->FDF_ImportAnnot(annot, replace, editable, after, 1);
  Annot_RefreshAll();
  return n;
}

int DiDAZZezevo_lib::FDF_ImportFields(int handle) {
  FDFFields *fields = formManager ? FDF_GetFields(handle) : nullptr;
  return fields ? formManager->FDF_ImportFields(fields) : 0;
}

int DiDAZZezevo_lib::FDF_CreateWriter(const wchar_t *pdfName, const char *docID, const char *instanceID) {
  if (!exporter) return 0;
  auto w = std::make_unique<XZoFDFWriter>(tempDir.c_str());
  if (!w->GetDoc() || !w->GetDoc()->isOk() || !w->GetFDFDict()) return 0;
  if (pdfName) w->SetPDFFileName(pdfName);
  if (docID) {
    w->SetDocID(docID);
    // With docID alone both identifiers get the same value: docID "A" and no instanceID sets "A"
    // twice. An instanceID alone leaves the document ID unset.
    w->SetInstanceID(instanceID ? instanceID : docID);
  } else if (instanceID) {
    w->SetInstanceID(instanceID);
  }
  const int handle = exporter->MapHandle(w.get(), 0, ExporterHandleKind::fdfWriter);
  // Same handover as in mapFDF: without a handle the writer is freed on return.
  if (handle) w.release();
  return handle;
}

int DiDAZZezevo_lib::FDF_Save(int writerHandle, const char *path) {
  XZoFDFWriter *w = fdfWriter(writerHandle);
  if (!w) return 0;
  if (path) {
    // Never over the document being read.
    if (exporter->IsSameFileName(path)) {
      error(errIO, -1, "Cannot write over '{0:s}', which is being read", path);
      return 0;
    }
    // WriteToFile reports success as 0, which becomes 1 here.
    return w->WriteToFile(path) == 0 ? 1 : 0;
  }
  std::lock_guard<std::mutex> lock(docMutex);
  // Without a path the exporter saves the writer itself, under the document mutex, and its result
  // is returned unchanged.
  return exporter->SaveFDFWriter(w);
}

int DiDAZZezevo_lib::FDF_FreeWriter(int handle) {
  auto *w =
      exporter ? static_cast<XZoFDFWriter *>(exporter->UnmapHandle(handle, 1, ExporterHandleKind::fdfWriter)) : nullptr;
  delete w;
  return w ? 1 : 0;
}

int DiDAZZezevo_lib::FDF_ExportAnnotsInPage(int writerHandle, int page, int *indexes, int count, int withReplies,
                                            int withPopups, GHash *subtypes) {
  XZoFDFWriter *w = annotManager ? fdfWriter(writerHandle) : nullptr;
  return w ? annotManager->FDF_ExportAnnotsInPage(page, indexes, count, w, withReplies, withPopups, subtypes) : 0;
}

// Goes straight to the writer, so no form manager is needed; a null value is passed on as it is.
int DiDAZZezevo_lib::FDF_ExportField(int writerHandle, const wchar_t *fullName, const wchar_t *value) {
  XZoFDFWriter *w = fullName ? fdfWriter(writerHandle) : nullptr;
  return w ? w->AddField(fullName, value) : 0;
}

int DiDAZZezevo_lib::FDF_ExportFields(int writerHandle) {
  XZoFDFWriter *w = formManager ? fdfWriter(writerHandle) : nullptr;
  return w ? formManager->FDF_ExportFields(w) : 0;
}
