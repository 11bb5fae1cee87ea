// The writer a document's XRef may have attached. For now it only keeps the
// writer objects the object layer looks up.
#pragma once

#include <memory>
#include <vector>

#include "diDAZWriter/XPDObj.h"

class XDiDAZWriter : public WriterObjSource {
public:
  explicit XDiDAZWriter(PDFDoc *docA) : doc(docA) {}
  ~XDiDAZWriter() override {}

  XDiDAZWriter(const XDiDAZWriter &) = delete;
  XDiDAZWriter &operator=(const XDiDAZWriter &) = delete;

  PDFDoc *GetDoc() const { return doc; }
  // Takes the writer object over; returns it.
  XPDObj *AddObj(XPDObj *xobj);
  int GetObjCount() const { return static_cast<int>(objs.size()); }
  XPDObj *GetObjAt(int i) const { return objs[static_cast<size_t>(i)].get(); }

  // The newest live writer object with this number and generation that
  // belongs to the document (gen >= 0) or was made by the writer (gen < 0).
  XPDObj *FindObj(int num, int gen) const;

  // What the document's XRef asks of its writer.
  Object *FetchAdded(int num, int gen, Object *o) override;
  Object *GetRefObject(int num, int gen, Object *o) override;

private:
  PDFDoc *doc;
  std::vector<std::unique_ptr<XPDObj>> objs;
};

Object *FetchAddedObj(XDiDAZWriter *writer, int num, int gen, Object *o);
Object *GetRefObject(XDiDAZWriter *writer, int num, int gen, Object *o);
