// A hostile file opened and saved in each mode the writer has: a full
// rewrite, object and cross-reference streams, compaction with
// recompressed streams, and an incremental update touching the catalog.
// Every result is reopened and its objects fetched; a document that opened
// and saved without an error must reopen with the same number of pages,
// an update appended to a file that had to be rebuilt included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace {

// Enough for every object of a fuzzer-sized file.
constexpr int maxObjectsVisited = 100000;

enum class Mode { rewrite, objStreams, compact, incremental };

std::unique_ptr<PDFDoc> open(const std::string &bytes) {
  return std::make_unique<PDFDoc>(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

// The saved bytes, or false when the writer refused or failed (a clear
// error, nothing to reopen).
bool save(const std::string &src, Mode mode, std::string *out) {
  std::unique_ptr<XDiDAZWriter> writer;
  if (mode == Mode::incremental) {
    writer = std::make_unique<XDiDAZIncrementalWriter>(static_cast<unsigned long>(src.size()));
  } else {
    writer = std::make_unique<XDiDAZWriter>();
  }
  std::unique_ptr<PDFDoc> doc = open(src);
  if (!doc->isOk()) return false;
  XRef *xref = doc->getXRef();
  const int rootNum = xref->getRootNum(), rootGen = xref->getRootGen();
  if (writer->AttachPDFDoc(doc.release()) != 0) return false; // the writer owns it now
  switch (mode) {
  case Mode::rewrite: writer->SetCleanOption(1); break;
  case Mode::objStreams:
    writer->SetCleanOption(1);
    writer->SetXRefStreamOption(1);
    writer->SetObjStreamOption(1);
    break;
  case Mode::compact:
    writer->SetCleanOption(1);
    writer->SetCompactOption(1);
    writer->SetRecompressOption(1);
    break;
  case Mode::incremental: writer->TouchObject(rootNum, rootGen); break;
  }
  writer->SetBuffer(new XBuffer(0u, 65536u));
  int r = writer->Write();
  XBuffer *b = writer->GetBuffer();
  const char *data = static_cast<const char *>(b->GetData());
  out->assign(data ? data : "", b->GetLength());
  if (mode == Mode::incremental) out->insert(0, src);
  return r == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  const std::string src(reinterpret_cast<const char *>(data), size);
  int pages;
  {
    std::unique_ptr<PDFDoc> doc = open(src);
    if (!doc->isOk()) return 0;
    pages = doc->getNumPages();
  }
  for (Mode mode : {Mode::rewrite, Mode::objStreams, Mode::compact, Mode::incremental}) {
    std::string saved;
    if (!save(src, mode, &saved)) continue;
    std::unique_ptr<PDFDoc> again = open(saved);
    // What was written without an error must read back as it was.
    if (!again->isOk() || again->getNumPages() != pages) {
      fprintf(stderr, "save mode %d: reopened %s with %d pages of %d\n", static_cast<int>(mode),
              again->isOk() ? "ok" : "not ok", again->isOk() ? again->getNumPages() : 0, pages);
      abort();
    }
    if (again->isOk()) zzfuzz::fetchAll(again->getXRef(), maxObjectsVisited);
  }
  return 0;
}
