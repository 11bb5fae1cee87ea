// The document's optional-content configuration (layers). Made when a
// document opens and handed to its XRef; reads nothing yet, so every
// content is visible.
#pragma once

class Object;
class PDFDoc;
class OptionalContentMembershipDict;

class OptionalContent {
public:
  explicit OptionalContent(PDFDoc *docA);
  ~OptionalContent();
  OptionalContent(const OptionalContent &) = delete;
  OptionalContent &operator=(const OptionalContent &) = delete;

  // NULL: the object is not optional content.
  OptionalContentMembershipDict *parseOCObject(Object *obj);
  // With a membership stores its visibility and returns true; with NULL
  // stores nothing and returns false.
  bool evalOCObject(OptionalContentMembershipDict *ocObj, int *visible);

private:
  PDFDoc *doc;
};
