// Annotations that lie wholly outside what the page shows leave it, unless
// something that stays needs them: a widget the form's field tree holds is
// form data (a hidden field may still carry a value that calculations or
// submission use), and a pop-up, reply or parent that stays must not point
// at an object that is gone.
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"

namespace {

// Object numbers of the nodes of the form's field tree. A damaged tree is
// walked only as far as a sane form goes.
std::unordered_set<int> fieldTreeNums(XRef *xref, Object *acroForm) {
  std::unordered_set<int> nums;
  Object fields;
  if (!acroForm || !acroForm->isDict() || !acroForm->dictLookup("Fields", &fields)->isArray()) return nums;
  std::vector<Object> pending;
  auto take = [&](Object &list) {
    for (int i = 0; i < list.arrayGetLength(); ++i) {
      Object e, node;
      list.arrayGetNF(i, &e);
      const int num = xobjScanRefNum(e);
      // A node met before (shared or in a loop) is walked once.
      if (num > 0 && !nums.insert(num).second) continue;
      if (e.fetch(xref, &node)->isDict()) pending.push_back(std::move(node));
    }
  };
  take(fields);
  for (int budget = maxFieldTreeNodes; !pending.empty() && budget > 0; --budget) {
    Object node = std::move(pending.back()), kids;
    pending.pop_back();
    if (node.dictLookup("Kids", &kids)->isArray()) take(kids);
  }
  return nums;
}

// Object number of the annotation a key of d names, 0 for none.
int linkOf(Dict *d, const char *key) {
  Object v;
  d->lookupNF(key, &v);
  return xobjScanRefNum(v);
}

} // namespace

const std::unordered_set<int> &XObjScanOutputDev::formNodes() {
  if (!formNodeNums) {
    PDFDoc *doc = exporter->GetDocument();
    Object *acroForm = doc && doc->getCatalog() ? doc->getCatalog()->getAcroForm() : nullptr;
    formNodeNums = std::make_unique<std::unordered_set<int>>(fieldTreeNums(xref, acroForm));
  }
  return *formNodeNums;
}

void XObjScanOutputDev::removeAnnots(Page *page, Object *pageRefObj) {
  Annots *annots = page->getAnnotList(nullptr, 0, 1);
  if (!annots) return;
  std::unordered_set<int> removed;
  // Number of each annotation that stays by right, and the annotations
  // every one links to through its pop-up, parent or reply.
  std::vector<int> staying;
  std::unordered_map<int, std::vector<int>> links;
  for (int i = 0; i < annots->getNumAnnots(); ++i) {
    Annot *a = annots->getAnnot(i);
    if (!a) continue;
    const int num = a->getRef().num;
    Object obj;
    if (num > 0 && a->getObject(&obj)->isDict()) {
      std::vector<int> &l = links[num];
      for (const char *key : {"Popup", "Parent", "IRT"}) {
        if (const int to = linkOf(obj.getDict(), key); to > 0 && to != num) l.push_back(to);
      }
    }
    const bool hidden =
        !isBoxVisible(a->getXMin(), a->getYMin(), a->getXMax(), a->getYMax(), scanBoxArea, nullptr, nullptr, nullptr);
    if (hidden && num <= 0) {
      annots->delAnnot(i--);
    } else if (hidden && !(a->isType("Widget") && formNodes().count(num))) {
      removed.insert(num);
    } else if (num > 0) {
      staying.push_back(num);
    }
  }
  // What stays keeps what it links to, and that in turn what it links to.
  while (!staying.empty() && !removed.empty()) {
    const int num = staying.back();
    staying.pop_back();
    auto it = links.find(num);
    if (it == links.end()) continue;
    for (int to : it->second) {
      if (removed.erase(to)) staying.push_back(to);
    }
  }
  if (removed.empty()) return;
  for (int i = annots->getNumAnnots() - 1; i >= 0; --i) {
    Annot *a = annots->getAnnot(i);
    if (!a || !removed.count(a->getRef().num)) continue;
    writer->RemoveObject(a->getRef().num, a->getRef().gen);
    annots->delAnnot(i);
  }
  // /Annots keeps only the annotations that stay.
  XPDObj *rec = writer->TouchObjectX(pageRefObj);
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return;
  Dict *d = rec->GetObj()->getDict();
  Object arr, kept;
  d->lookup("Annots", &arr);
  kept.initArray(xref);
  for (int i = 0; arr.isArray() && i < arr.arrayGetLength(); ++i) {
    Object e;
    arr.arrayGetNF(i, &e);
    if (!removed.count(xobjScanRefNum(e))) kept.arrayAdd(&e);
  }
  if (kept.arrayGetLength() == 0) {
    d->del("Annots");
    Object none;
    page->setAnnots(none.initNull());
  } else {
    page->setAnnots(&kept);
    d->set("Annots", &kept);
  }
}
