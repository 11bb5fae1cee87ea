// The engine object's outline manager, bound to each open document. It
// holds no outline items yet: Root answers that the document has none.
#pragma once

class PDFDoc;
class PDFExporter;

class DiDAZOutlineManager {
public:
  int Init(PDFDoc *docA, PDFExporter *exporterA) {
    doc = docA;
    exporter = exporterA;
    return 1;
  }
  void Close() {
    doc = nullptr;
    exporter = nullptr;
  }
  // The outline root's handle; 0: no outline.
  int Root() { return 0; }

private:
  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
};
