#include "diDAZWriter/XDiDAZWriter.h"

Object *XPDObjCopyObj(XPDObj *xobj, Object *o) {
  Object *held = xobj ? xobj->GetObj() : nullptr;
  if (!held) return o->initNull();
  return held->copy(o);
}

XPDObj *XDiDAZWriter::AddObj(XPDObj *xobj) {
  objs.emplace_back(xobj);
  return xobj;
}

XPDObj *XDiDAZWriter::FindObj(int num, int gen) const {
  for (auto it = objs.rbegin(); it != objs.rend(); ++it) {
    XPDObj *x = it->get();
    if (x->IsDeleted() || x->GetNum() != num || x->GetGen() != gen) continue;
    if (gen >= 0 && x->GetDoc() != doc) continue;
    return x;
  }
  return nullptr;
}

Object *FetchAddedObj(XDiDAZWriter *writer, int num, int gen, Object *o) {
  XPDObj *x = writer ? writer->FindObj(num, gen) : nullptr;
  return XPDObjCopyObj(x, o);
}

Object *GetRefObject(XDiDAZWriter *writer, int num, int gen, Object *o) {
  XPDObj *x = writer ? writer->FindObj(num, gen) : nullptr;
  if (!x) return o->initNull();
  return o->initPtr(x);
}

Object *XDiDAZWriter::FetchAdded(int num, int gen, Object *o) { return FetchAddedObj(this, num, gen, o); }

Object *XDiDAZWriter::GetRefObject(int num, int gen, Object *o) { return ::GetRefObject(this, num, gen, o); }
