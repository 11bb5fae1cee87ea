// The engine object's page-bookmark manager, bound to each open document.
// It keeps no bookmarks yet, so there are no page references to renew.
#pragma once

class PDFDoc;
class PDFExporter;

class DiDAZBookmarkManager {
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
  // Renews the bookmarks' page numbers after page operations: 0, none.
  int ResetPageRef() { return 0; }

private:
  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
};
