// Field values: /V read and set with the widgets kept in step (text and
// choice widgets drawn anew, check boxes and radio buttons switched),
// formatted values shown instead of the value, and the calculation order.
#include <cstring>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"

using namespace annotmgr;

Annot *DiDAZFormManager::widgetAt(int i, int k) {
  Field *f = fieldAt(i);
  return f ? f->getAnnot(k) : nullptr;
}

bool DiDAZFormManager::canEdit() const { return fields && annotManager && exporter && writer && doc && doc->isOk(); }

// Returns null both when no field is found at the index and when its type is not t, so a caller
// needs a single test.
Field *DiDAZFormManager::typedAt(int i, const char *t) {
  Field *f = fieldAt(i);
  return f && f->isType(t) ? f : nullptr;
}

// The drawing is made from fieldDict, so the new value must already be in that dictionary when
// this is called. Each widget is refreshed twice, once while it still has its old appearance and
// once after the new one is in place. A widget without a dictionary is passed over and the others
// are still redrawn.
void DiDAZFormManager::regenerateWidgets(Field *f, Dict *fieldDict) {
  Dict *form = acroForm();
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    Dict *wd = dictOf(annotManager->Touch(w, 0));
    if (!wd) continue;
    annotManager->Refresh(w, 0);
    w->generateFieldAppearance(fieldDict, wd, form, exporter, -1);
    annotManager->ResetAppearance(w, wd, 0);
    annotManager->Refresh(w, 0);
  }
}

// A null onName switches the whole field off. With onName "2" and widgets whose on states are "1"
// and "2", the first gets Off and the second "2"; widgets sharing an on state light together.
void DiDAZFormManager::switchWidgets(Field *f, const char *onName) {
  for (int k = 0; k < f->getNumAnnots(); ++k) {
    Annot *w = f->getAnnot(k);
    std::unique_ptr<GString> on(w->getBtnState(0)), cur(w->getBtnState(1));
    const bool lit = onName && on && !std::strcmp(on->getCString(), onName);
    const char *want = lit ? onName : "Off";
    // A widget is touched only if its state really changes. A missing state counts as a change, so
    // Off is then written out.
    if (!cur || std::strcmp(cur->getCString(), want) != 0) {
      if (Dict *wd = dictOf(annotManager->Touch(w, 0))) w->setBtnState(wd, want);
    }
    if (!(w->flags & annotFlagEditable)) annotManager->Refresh(w, 0);
  }
}

GString *DiDAZFormManager::Field_GetValue(int i) {
  Field *f = fieldAt(i);
  if (!f) return nullptr;
  DocLock lock(doc);
  Object d;
  if (!doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &d)->isDict()) return nullptr;
  return f->getValue(d.getDict());
}

int DiDAZFormManager::Field_SetValue(int i, const wchar_t *value) {
  Field *f = fieldAt(i);
  if (!f || !annotManager || !writer) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  // The result of setValue is only passed back; the widgets are brought into step whatever it is.
  const int result = f->setValue(fd, value);
  if (f->isType("Tx") || f->isType("Ch")) {
    // Clearing the value also drops the formatted texts, which would otherwise still be shown in
    // place of the empty value.
    if (!value || !*value) {
      for (int k = 0; k < f->getNumAnnots(); ++k) f->getAnnot(k)->setFormattedValue(nullptr, 0);
    }
    regenerateWidgets(f, fd);
  } else if (f->isType("Btn") && !f->isPushButton()) {
    // The value is read back from the field instead of taken from the argument, so the widgets
    // follow what was stored.
    Object v;
    f->fieldLookup("V", &v, 1);
    switchWidgets(f, v.isName() && !v.isName("Off") ? v.getName() : nullptr);
  }
  return result;
}

// The widget keeps ownership of the string returned.
GString *DiDAZFormManager::Field_GetFormattedValue(int i, int k) {
  Annot *w = widgetAt(i, k);
  return w ? w->formattedValue.get() : nullptr;
}

int DiDAZFormManager::Field_IsFormattedValueRed(int i, int k) {
  Annot *w = widgetAt(i, k);
  return w && w->formattedValue ? w->formattedValueRed : 0;
}

int DiDAZFormManager::Field_SetFormattedValue(int i, int k, const wchar_t *text, int red) {
  Field *f = fieldAt(i);
  Annot *w = f ? f->getAnnot(k) : nullptr;
  if (!w || !(f->isType("Tx") || f->isType("Ch"))) return 0;
  DocLock lock(doc);
  std::unique_ptr<GString> s(text && *text ? WStrToPDFStr(text) : new GString());
  w->setFormattedValue(s.get(), red);
  // The text is set by now, so the result is 1 even if the redraw cannot be done.
  Dict *wd = annotManager ? dictOf(annotManager->Touch(w, 0)) : nullptr;
  if (!wd) return 1;
  annotManager->Refresh(w, 0);
  Object fd;
  if (doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict()) {
    w->generateFieldAppearance(fd.getDict(), wd, acroForm(), exporter, -1);
    annotManager->ResetAppearance(w, wd, 0);
    annotManager->Refresh(w, 0);
  }
  return 1;
}

// Returns the number of references in CO, not the number written: with 5 references and max 3,
// three are stored and 5 is returned. A null out just counts. Entries that are not references are
// skipped.
int DiDAZFormManager::Field_GetCaculationOrder(int *out, int max) {
  if (!fields || !annotManager) return 0;
  DocLock lock(doc);
  Dict *form = acroForm();
  Object co;
  if (!form || !form->lookup("CO", &co)->isArray()) return 0;
  int count = 0;
  for (int k = 0; k < co.arrayGetLength(); ++k) {
    Object e;
    if (!indirect(*co.arrayGetNF(k, &e))) continue;
    if (out && count < max) out[count] = numberOf(e);
    ++count;
  }
  return count;
}
