// One object held by the PDF writer: an object an edit added or replaced,
// known in the document under (num, gen) and written as (numNew, genNew).
// A negative generation marks an object the writer created itself.
#pragma once

#include <utility>

#include "pdf/core/Object.h"
#include "pdf/core/WriterHooks.h"

class PDFDoc;
class XDiDAZWriter;

class XPDObj : public WriterHeldObj {
public:
  XPDObj(PDFDoc *docA, int numA, int genA) : doc(docA), num(numA), gen(genA) {}
  ~XPDObj() override {}

  XPDObj(const XPDObj &) = delete;
  XPDObj &operator=(const XPDObj &) = delete;

  // The held object, NULL when none.
  Object *GetObj() override { return obj.isNone() ? nullptr : &obj; }
  // Takes the object over and frees the previous one.
  void SetObj(Object *o) { obj = std::move(*o); }

  PDFDoc *GetDoc() const { return doc; }
  int GetNum() const override { return num; }
  int GetGen() const override { return gen; }
  int GetNumNew() const override { return numNew; }
  int GetGenNew() const override { return genNew; }
  void SetNew(int numA, int genA) {
    numNew = numA;
    genNew = genA;
  }

  bool IsDeleted() const { return deleted; }
  void SetDeleted(bool d) { deleted = d; }

  // Flags of the object's cross-reference entry. They need the XRef entries;
  // until those exist they change nothing.
  void MarkAsUsed() {}
  void MarkAsDeleted() {}
  void MarkAsUndeleted() {}
  void MarkAsTouched() {}

private:
  PDFDoc *doc;
  int num;
  int gen;
  int numNew = 0;
  int genNew = 0;
  bool deleted = false;
  Object obj;
};

// Copies the held object (a full copy) into o, or makes o null; returns o.
Object *XPDObjCopyObj(XPDObj *xobj, Object *o);
