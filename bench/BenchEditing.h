// What the editing benchmarks share: files of their own in the temporary
// folder (removed at exit), and a document opened for editing as the
// engine's façade opens it.
#pragma once

#include <memory>
#include <string>

#include "diDAZWriter/PDFExporter.h"

class PDFDoc;
class XDiDAZIncrementalWriter;

namespace benchedit {

// A path in the temporary folder, unique to this process and kind of
// benchmark; the file is removed when the process ends.
std::string tempFile(const std::string &bench, const std::string &name);
void writeFile(const std::string &path, const std::string &bytes);

// The document, an incremental writer appending at the file's length and
// an exporter bound to it; torn down in the façade's order.
struct Edited {
  explicit Edited(const std::string &path);
  ~Edited();
  Edited(const Edited &) = delete;
  Edited &operator=(const Edited &) = delete;
  PDFDoc *doc;
  std::unique_ptr<XDiDAZIncrementalWriter> writer;
  PDFExporter exporter{nullptr, nullptr, 0, 16};
};

} // namespace benchedit
