// Field widgets flattened into page content: appearances drawn where a
// widget needs one, the pages drawn all or nothing, and only then the
// widgets taken out of the field tree, the field list and their pages.
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/form/Fields.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Field types whose widgets become page content; signatures never do.
bool flattenedType(const Field *f) {
  return f->isType("Tx") || f->isType("Ch") || f->isType("Btn") || f->isType("Pen");
}

bool shown(const Annot *a) { return a->isVisible() && !(a->getFlags() & annotFlagSubordinate); }

} // namespace

// The text writer embeds the fonts of drawn appearances once at the end;
// a failed flattening leaves its settings and fonts as they were.
class DiDAZFormManager::FlattenFontState {
public:
  explicit FlattenFontState(PDFTextExporter *textA) : text(textA) {
    embedding = text->GetFontEmbedding();
    delayed = text->GetDelayedUpdateFont();
    text->SetDelayedUpdateFont(1);
    text->SetFontEmbedding(2);
  }
  ~FlattenFontState() {
    text->SetFontEmbedding(embedding);
    if (succeeded) {
      text->UpdateFonts();
      text->SetDelayedUpdateFont(0);
    } else {
      text->SetDelayedUpdateFont(delayed);
    }
  }
  FlattenFontState(const FlattenFontState &) = delete;
  FlattenFontState &operator=(const FlattenFontState &) = delete;
  bool succeeded = false;

private:
  PDFTextExporter *text;
  int embedding, delayed;
};

void DiDAZFormManager::prepareFlatten(GList *annots, int page) {
  Dict *form = acroForm();
  for (int n = 0; n < annots->getLength(); ++n) {
    auto *a = static_cast<Annot *>(annots->get(n));
    if (!a || !shown(a)) continue;
    Field *f = fieldAt(Field_FindByAnnot(a->getRef().num));
    Object fd, wd;
    if (!f) {
      if (!a->hasAppearance() && a->getObject(&wd)->isDict()) {
        a->generateAppearance(wd.getDict(), form, 0, exporter, pageRotation(page), nullptr);
      }
      continue;
    }
    if (!doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict() || !a->getObject(&wd)->isDict()) {
      continue;
    }
    // A push button showing an icon keeps the appearance it has.
    const int tp = a->getBtnTextPosition();
    Object img;
    const bool icon = tp > 1 || (tp == 1 && indirect(*Annot::getImageObj(wd.getDict(), &img)));
    if (f->isPushButton() && icon && a->hasAppearance()) continue;
    a->generateFieldAppearance(fd.getDict(), wd.getDict(), form, exporter, -1);
  }
}

void DiDAZFormManager::detachFlattened(const std::vector<std::pair<int, Object>> &widgets) {
  for (const auto &[num, parent] : widgets) {
    const int i = Field_FindByAnnot(num);
    Field *f = fieldAt(i);
    if (!f) continue;
    f->removeAnnot(Field_FindAnnot(i, num));
    Object p;
    parent.copy(&p);
    RemoveFieldNode(num, 0, p);
    if (f->getNumAnnots() == 0) fields->removeField(i);
  }
}

// The widgets of the list that belong to fields, with their /Parent.
std::vector<std::pair<int, Object>> DiDAZFormManager::fieldWidgets(GList *annots) {
  std::vector<std::pair<int, Object>> out;
  for (int n = 0; n < annots->getLength(); ++n) {
    auto *a = static_cast<Annot *>(annots->get(n));
    if (!a || Field_FindByAnnot(a->getRef().num) < 0) continue;
    Object d, parent;
    if (a->getObject(&d)->isDict()) d.dictLookupNF("Parent", &parent);
    out.emplace_back(a->getRef().num, std::move(parent));
  }
  return out;
}

int DiDAZFormManager::Field_FlattenAnnotsInPage(int page, GList *annots, int merge, int optionalContent) {
  if (!canEdit() || !annots) return 0;
  prepareFlatten(annots, page);
  std::vector<std::pair<int, Object>> widgets = fieldWidgets(annots);
  const int result = annotManager->FlattenAnnotsInPage(page, annots, nullptr, merge, optionalContent);
  if (result > 0) detachFlattened(widgets);
  return result;
}

int DiDAZFormManager::flattenGroups(std::map<int, std::vector<Annot *>> &groups, int merge, int optionalContent) {
  PDFTextExporter *text = exporter ? exporter->GetTextExporter() : nullptr;
  if (!text) return 0;
  FlattenFontState fonts(text);
  std::vector<std::unique_ptr<GList>> lists;
  std::vector<std::pair<int, GList *>> pages;
  std::vector<std::pair<int, Object>> widgets;
  for (auto &[page, annots] : groups) {
    auto list = std::make_unique<GList>();
    for (Annot *a : annots) list->append(a);
    prepareFlatten(list.get(), page);
    for (auto &w : fieldWidgets(list.get())) widgets.push_back(std::move(w));
    pages.emplace_back(page, list.get());
    lists.push_back(std::move(list));
  }
  // The widgets leave their fields first, since a drawn page removes its
  // annotations; a failure puts them back where they were.
  struct Taken {
    Field *field;
    int index;
    Annot *widget;
  };
  std::vector<Taken> taken;
  for (const auto &[num, parent] : widgets) {
    const int i = Field_FindByAnnot(num);
    const int k = Field_FindAnnot(i, num);
    if (Annot *w = fieldAt(i)->removeAnnot(k)) taken.push_back({fieldAt(i), k, w});
  }
  // Every page or none: a failed page gives the drawn ones their content
  // back, and the field tree is touched only afterwards.
  if (!pages.empty() && !annotManager->FlattenBatch(pages, nullptr, merge, optionalContent)) {
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) it->field->insertAnnot(it->index, it->widget);
    return 0;
  }
  for (auto &[num, parent] : widgets) RemoveFieldNode(num, 0, parent);
  for (int i = fields->getNumFields() - 1; i >= 0; --i) {
    if (fields->getField(i)->getNumAnnots() == 0) fields->removeField(i);
  }
  if (!widgets.empty()) fields->checkRemovedFields(doc);
  fonts.succeeded = true;
  return 1;
}

int DiDAZFormManager::Field_Flatten(int i, int includeHidden, int merge, int optionalContent) {
  if (!canEdit() || (i >= 0 && !fieldAt(i))) return 0;
  DocLock lock(doc);
  std::map<int, std::vector<Annot *>> groups;
  std::set<int> seen;
  const int first = i < 0 ? 0 : i, last = i < 0 ? fields->getNumFields() - 1 : i;
  for (int j = first; j <= last; ++j) {
    Field *f = fields->getField(j);
    if (!flattenedType(f)) continue;
    for (int k = 0; k < f->getNumAnnots(); ++k) {
      Annot *w = f->getAnnot(k);
      if ((!includeHidden && !w->isVisible()) || !seen.insert(w->getRef().num).second) continue;
      groups[w->getPageNum()].push_back(w);
    }
  }
  return flattenGroups(groups, merge, optionalContent);
}

int DiDAZFormManager::Field_FlattenPage(int page, int widgetsOnly, int includeHidden, int merge, int optionalContent) {
  if (page <= 0 && widgetsOnly) return Field_Flatten(-1, includeHidden, merge, optionalContent);
  if (!canEdit()) return 0;
  DocLock lock(doc);
  Catalog *catalog = doc->getCatalog();
  const int from = page <= 0 ? 1 : page, to = page <= 0 ? doc->getNumPages() : page;
  std::map<int, std::vector<Annot *>> groups;
  for (int n = from; n <= to; ++n) {
    Page *p = catalog->getPage(n);
    Annots *list = p ? p->getAnnotList(nullptr, 0, 1) : nullptr;
    for (int k = 0; list && k < list->getNumAnnots(); ++k) {
      Annot *a = list->getAnnot(k);
      if ((!includeHidden && !a->isVisible()) || (a->getFlags() & annotFlagBackground)) continue;
      if (widgetsOnly && !a->isType("Widget")) continue;
      groups[n].push_back(a);
    }
  }
  return flattenGroups(groups, merge, optionalContent);
}
