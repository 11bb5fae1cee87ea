// The document outline (bookmarks tree). Built from the catalog's
// /Outlines entry when a document opens; holds no items yet.
#pragma once

class Object;
class PDFDoc;

class Outline {
public:
  Outline(Object *outlineObj, PDFDoc *docA);
  ~Outline();
  Outline(const Outline &) = delete;
  Outline &operator=(const Outline &) = delete;

private:
  PDFDoc *doc;
};
