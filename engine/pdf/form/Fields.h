// The interactive form fields of a document, found by walking the
// AcroForm /Fields tree: one Field per terminal field, in scan order. Its
// widgets point into the page annotation lists, so it must not outlive
// them. The caller holds the document lock.
#pragma once

#include <memory>
#include <vector>

#include "pdf/form/Field.h"

class GString;
class PDFDoc;

// Field trees deeper than this are taken as damaged; nodes below are left
// out.
constexpr int maxFieldTreeDepth = 64;
// A form holds at most this many nodes; the rest is left out.
constexpr int maxFieldTreeNodes = 1000000;

class Fields {
public:
  explicit Fields(PDFDoc *doc);
  ~Fields();
  Fields(const Fields &) = delete;
  Fields &operator=(const Fields &) = delete;

  int getNumFields() const { return (int)fields.size(); }
  Field *getField(int i) const;
  // A generation below -1 matches any; -1 when none.
  int findField(Ref *ref) const;
  // Byte for byte; -1 when none.
  int findField(GString *name) const;
  int findFieldByAnnot(Ref *ref) const;
  int removeField(int i);
  // Takes f over; the new count.
  int addField(Field *f);
  // Prunes deleted nodes from the tree through the writer and drops the
  // fields whose objects are gone; the number of fields dropped.
  int checkRemovedFields(PDFDoc *doc);

private:
  std::vector<std::unique_ptr<Field>> fields;
};
