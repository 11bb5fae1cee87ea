// A hostile document's form: the AcroForm tree read into fields, every
// value, selection, option and inherited entry read; then, with a writer
// attached, values and selections set, every widget's appearance drawn in
// each state with and without the exporter, a node removed and the tree
// pruned, and the update the writer would append written out. Last the
// form manager sets, checks, selects, renames, hides, adds, removes and
// flattens fields of the same file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "util/GList.h"

namespace {

// Both limits bound the work one input can cause: 64 fields of 8 widgets, each drawn 6 times in
// editField, come to at most 3072 appearance calls.
constexpr int maxFields = 64;
constexpr int maxWidgets = 8;

// Works from the field's own dictionary, fetched by its reference; when that is not a dictionary,
// only the calls that need none are made. Values and option strings handed back belong to the
// caller, hence the deletes.
void readField(PDFDoc *doc, Field *f) {
  Object d;
  doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &d);
  if (d.isDict()) {
    delete f->getValue(d.getDict());
    int sel[8];
    f->getChSel(d.getDict(), sel, 8);
    f->getChSel(d.getDict(), nullptr, 0);
  }
  GList ex, di;
  // Both lists must hold at least n strings, since the loop frees entry i of each; a count of zero
  // frees nothing.
  const int n = f->getOptList(&ex, &di);
  for (int i = 0; i < n; ++i) {
    delete static_cast<GString *>(ex.get(i));
    delete static_cast<GString *>(di.get(i));
  }
  delete f->getOptValue(0, 1);
  f->findOptValueIdx(L"a");
  Object o;
  for (int mode = 0; mode < 3; ++mode) {
    f->fieldLookup("DA", &o, mode);
    f->fieldLookupNF("MaxLen", &o, mode);
  }
  f->getAction("K");
}

void editField(PDFDoc *doc, Field *f, PDFExporter *exporter) {
  Object d;
  doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &d);
  if (!d.isDict()) return;
  // Null when the catalog's form entry is not a dictionary, and passed on as such to the
  // appearance calls.
  Dict *acroForm = doc->getCatalog()->getAcroForm()->isDict() ? doc->getCatalog()->getAcroForm()->getDict() : nullptr;
  f->setValue(d.getDict(), L"Off");
  std::unique_ptr<GString> first(f->getOptValue(0, 0));
  // The value depends on whether the field has a first option: with one it becomes "x", without
  // one "Yes".
  f->setValue(d.getDict(), first ? L"x" : L"Yes");
  // Out of order, with 2 repeated, and not matched to the option count: a field with one option is
  // still given index 2.
  const int sel[3] = {2, 0, 2};
  f->setChSel(d.getDict(), sel, 3, 1);
  const int widgets = std::min(f->getNumAnnots(), maxWidgets);
  for (int i = 0; i < widgets; ++i) {
    Annot *w = f->getAnnot(i);
    Object wd;
    if (!w->getObject(&wd)->isDict()) continue;
    // Three states, each drawn without and then with the exporter, make six calls on the same
    // widget dictionary.
    for (int state = -1; state <= 1; ++state) {
      w->generateFieldAppearance(d.getDict(), wd.getDict(), acroForm, nullptr, state);
      w->generateFieldAppearance(d.getDict(), wd.getDict(), acroForm, exporter, state);
    }
    double b[4] = {0, 0, 0, 0};
    w->getPathBBox(wd.getDict(), &b[0], &b[1], &b[2], &b[3]);
    w->setTextRotate(wd.getDict(), -90);
    w->setColor(wd.getDict(), -1, 0, 0);
    w->setInnerColor(wd.getDict(), 0.5, 0.5, 0.5);
    delete w->getFontName(wd.getDict());
    w->setFontSize(wd.getDict(), 0);
  }
}

// The form manager is built on the annotation manager, so annots is initialised first and closed
// last.
void manage(PDFDoc *doc, PDFExporter *exporter) {
  DiDAZAnnotManager annots;
  annots.Init(doc, exporter);
  DiDAZFormManager forms(&annots);
  forms.Init(doc, exporter);
  const int n = std::min(forms.Field_GetNumFields(), maxFields);
  // The count is taken once and the loop runs downwards: with 100 fields it visits 63 to 0 and
  // leaves the rest alone.
  for (int i = n - 1; i >= 0; --i) {
    delete forms.Field_GetValue(i);
    forms.Field_SetValue(i, L"v");
    forms.Field_BtnSetState(i, 0, 1);
    forms.Field_BtnSetState(i, 0, 0);
    delete forms.Field_BtnGetExportValue(i, 0);
    // A character that does not fit in one byte.
    forms.Field_BtnSetExportValue(i, 0, L"\u4e2d");
    forms.Field_BtnGetShape(i, 0);
    const int sel[2] = {1, 0};
    forms.Field_ChSetSel(i, sel, 2, 0);
    // Item 0 was selected just above, so the removal meets a selection that includes it.
    forms.Field_ChRemoveItem(i, 0);
    forms.Field_ChAddItem(i, L"d", nullptr, 1);
    forms.Field_ChAddLineDest(i, 0, 0, 1, 1);
    forms.Field_TxSetMaxLen(i, 2);
    forms.Field_SetFormattedValue(i, 0, L"f", 1);
    forms.Field_SetHidden(i, 1);
    forms.Field_SetHidden(i, 0);
    // Flips a single flag bit and keeps the others as they were.
    forms.Field_SetFlags(i, forms.Field_GetFlags(i) ^ 0x1000);
  }
  if (forms.Field_GetNumFields() > 0) forms.Field_Rename(0, 0, L"zz.renamed");
  forms.Field_Add(L"zz.added.c", "Tx", 0, 1, 10, 10, 50, 30, -1, -2);
  // The same full name again in another rectangle; the next call then adds "zz.added", already the
  // parent part of this name.
  forms.Field_Add(L"zz.added.c", "Tx", 0, 1, 10, 40, 50, 60, -1, -2);
  forms.Field_Add(L"zz.added", "Btn", 0x8000, 1, 0, 0, 9, 9, -1, -2);
  forms.Field_GetFieldsInTest(L"zz", nullptr, 0);
  if (forms.Field_GetNumFields() > 0) forms.Field_RemoveAnnot(forms.Field_GetAnnotRef(0, 0), 1);
  // The count is read again because the removal above may have changed it, and index 0 needs a
  // field to exist.
  if (forms.Field_GetNumFields() > 0) forms.Field_Flatten(0, 1, 0, 0);
  forms.Field_Flatten(-1, 0, 1, 0);
  forms.Field_FlattenPage(1, 0, 0, 0, 0);
  forms.Close();
  annots.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  {
    // This document lives only in this block; the editing below starts from a second parse of the
    // same bytes.
    PDFDoc doc(zzfuzz::memStream(data, size));
    if (!doc.isOk()) return 0;
    Fields fields(&doc);
    for (int i = 0; i < std::min(fields.getNumFields(), maxFields); ++i) readField(&doc, fields.getField(i));
    for (int i = 0; i < fields.getNumFields(); ++i) {
      Ref r = fields.getField(i)->getRef();
      fields.findField(&r);
      fields.findField(fields.getField(i)->getName());
    }
  }
  XDiDAZIncrementalWriter writer(static_cast<unsigned long>(size));
  if (writer.AttachPDFDoc(new PDFDoc(zzfuzz::memStream(data, size))) != 0) return 0;
  {
    // The exporter and field tree end with this block, before manage builds its own over the same,
    // already edited document.
    PDFExporter exporter(nullptr, &writer, 0, 1);
    PDFDoc *doc = writer.GetDoc();
    Fields fields(doc);
    for (int i = 0; i < std::min(fields.getNumFields(), maxFields); ++i) editField(doc, fields.getField(i), &exporter);
    // One widget's object removed: the tree pruned through the writer.
    if (fields.getNumFields() > 0 && fields.getField(0)->getNumAnnots() > 0) {
      Object ref;
      Ref r = fields.getField(0)->getAnnot(0)->getRef();
      // Object numbers start at 1 for real objects, so a widget without a usable reference is not
      // removed.
      if (r.num > 0 && r.gen >= 0) writer.RemoveObjectX(ref.initRef(r.num, r.gen));
    }
    fields.checkRemovedFields(doc);
  }
  {
    PDFExporter exporter(nullptr, &writer, 0, 1);
    manage(writer.GetDoc(), &exporter);
  }
  // The buffer is set before Write, which comes after both editing stages so that it covers the
  // changes of each.
  writer.SetBuffer(new XBuffer(0u, 65536u));
  writer.Write();
  return 0;
}
