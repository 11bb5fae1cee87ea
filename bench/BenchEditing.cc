/*
 * Gives the editing benchmarks temporary paths and a document wired to an incremental writer and
 * an exporter. Each path from tempFile goes into one process-wide set, whose destructor deletes
 * the files at normal exit. Edited needs its file to exist already, since it takes the writer's
 * starting offset from the file's length.
 */
#include "BenchEditing.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GString.h"

namespace benchedit {

namespace {

struct Cleanup {
  std::set<std::string> paths;
  ~Cleanup() {
    for (const std::string &p : paths) remove(p.c_str());
  }
};

Cleanup &cleanup() {
  static Cleanup c;
  return c;
}

} // namespace

std::string tempFile(const std::string &bench, const std::string &name) {
  const char *dir = getenv("TMPDIR");
  std::string path =
      std::string(dir && *dir ? dir : "/tmp") + "/zz_bench_" + bench + "_" + std::to_string(getpid()) + "_" + name;
  cleanup().paths.insert(path);
  return path;
}

void writeFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) std::abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

Edited::Edited(const std::string &path) : doc(new PDFDoc(new GString(path.c_str()))) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) std::abort();
  fseek(f, 0, SEEK_END);
  writer = std::make_unique<XDiDAZIncrementalWriter>((unsigned long)ftell(f));
  fclose(f);
  writer->AttachPDFDoc(doc);
  exporter.Init(writer.get(), 0, 16);
}

Edited::~Edited() {
  // The exporter holds a raw pointer to the writer, and the writer is attached to the document, so
  // teardown runs from the exporter inwards.
  exporter.Close();
  writer->DetachPDFDoc();
  writer.reset();
  delete doc;
}

} // namespace benchedit
