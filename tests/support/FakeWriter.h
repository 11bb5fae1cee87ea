// A stand-in for the PDF writer as the object layer sees it (the hook of
// pdf/core/WriterHooks.h), so that the document structure's own edits can
// be tested without the writer: new objects, touched copies of document
// objects served by the XRef instead of the file's, and removals.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/core/WriterHooks.h"

class XRef;

namespace zztest {

class FakeHeldObj : public WriterHeldObj {
public:
  FakeHeldObj(int numA, int genA) : num(numA), gen(genA) {}
  Object *GetObj() override { return obj.isNone() ? nullptr : &obj; }
  int GetNum() const override { return num; }
  int GetGen() const override { return gen; }
  int GetNumNew() const override { return num; }
  int GetGenNew() const override { return gen < 0 ? 0 : gen; }
  void SetObj(Object *o) override { obj = std::move(*o); }
  void MarkAsDeleted() override { deleted = true; }

  Object obj;
  int num, gen;
  bool touched = false; // a copy of a document object
  bool removed = false;
  bool deleted = false;
};

class FakeWriter : public WriterObjSource {
public:
  // Attaches itself to xref until it goes away.
  explicit FakeWriter(XRef *xrefA);
  ~FakeWriter() override;
  FakeWriter(const FakeWriter &) = delete;
  FakeWriter &operator=(const FakeWriter &) = delete;

  Object *FetchAdded(int num, int gen, Object *o) override;
  Object *GetRefObject(int num, int gen, Object *o) override;
  WriterHeldObj *NewObject() override;
  WriterHeldObj *TouchObject(int num, int gen) override;
  WriterHeldObj *TouchObjectX(Object *o) override;
  int RemoveObjectX(Object *o) override;
  int IsDeletedObj(int num, int gen) override;

  // The record of object num, NULL when the writer holds none.
  FakeHeldObj *held(int num);
  int numNew() const { return newCount; }
  // Object numbers removed, in order.
  const std::vector<int> &removedNums() const { return removed; }

private:
  XRef *xref;
  std::map<int, std::unique_ptr<FakeHeldObj>> objs;
  int newCount = 0;
  std::vector<int> removed;
};

} // namespace zztest
