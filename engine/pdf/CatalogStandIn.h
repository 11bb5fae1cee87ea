// TEMPORARY stand-in for the document catalog, used by PDFDoc.cc only while
// pdf/Catalog.h does not exist. It reads the catalog dictionary and counts
// the pages of the page tree, nothing more. The real Catalog replaces it;
// delete this file then.
#pragma once

#include <vector>

#include "pdf/Object.h"
#include "pdf/XRef.h"

class PDFDoc;

class Catalog {
public:
  explicit Catalog(PDFDoc *docA);
  ~Catalog() = default;
  Catalog(const Catalog &) = delete;
  Catalog &operator=(const Catalog &) = delete;

  int isOk() const { return ok; }
  int getNumPages() const { return numPages; }
  Object *getOutline() { return &outline; }
  Object *getThreads() { return &threads; }
  Object *getOCProperties() { return &ocProperties; }

private:
  void countPages(Object *node, int depth, std::vector<Ref> *seen);

  XRef *xref;
  int numPages = 0;
  int ok = 0;
  Object outline;
  Object threads;
  Object ocProperties;
};
