// The engine object's form field and signature calls: the form manager of
// the open document, read as it answers or followed by the delivery of the
// pending invalidations, plus the reloads around signing.
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/core/Object.h"
#include "textout/TextPDF.h"
#include "util/GString.h"

namespace {

using Forms = DiDAZFormManager;

// Forwards the engine object's form field and signature calls to the form manager of the open
// document. formsOf gives that manager, or null while nothing is open; read runs one operation on
// it or returns the caller's fallback, and change also calls Annot_RefreshAll afterwards. Several
// calls that modify a field go through read too, so the helper's name does not tell whether the
// document changes. The signature calls that reload the document must fetch the manager again or
// stop using it, because a pointer taken before Reload may no longer hold.
Forms *formsOf(DiDAZZezevo_lib *lib) { return lib->IsOpened() ? lib->GetFormManager() : nullptr; }

// Without a manager op is not run and none comes back. R is deduced from none, which is why
// callers write (GString *)nullptr: a bare nullptr would deduce std::nullptr_t and the string
// pointer could not be returned.
template <typename R, typename F> R read(DiDAZZezevo_lib *lib, R none, F op) {
  Forms *f = formsOf(lib);
  return f ? op(*f) : none;
}

// The result is kept while the refresh runs, so the caller gets the operation's own answer. The
// refresh does not depend on that answer: an operation that returns 0 is followed by it as well.
// Only a missing manager skips both.
template <typename F> int change(DiDAZZezevo_lib *lib, F op) {
  Forms *f = formsOf(lib);
  if (!f) return 0;
  const int result = op(*f);
  lib->Annot_RefreshAll();
  return result;
}

} // namespace

//------------------------------------------------------------------------
// fields and widgets
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Field_GetNumFields() {
  return read(this, 0, [](Forms &f) { return f.Field_GetNumFields(); });
}

GString *DiDAZZezevo_lib::Field_GetTitle(int i) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_GetTitle(i); });
}

GString *DiDAZZezevo_lib::Field_GetType(int i) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_GetType(i); });
}

int DiDAZZezevo_lib::Field_GetFlags(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetFlags(i); });
}

int DiDAZZezevo_lib::Field_GetRef(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetRef(i); });
}

// The lookups fall back to -1 instead of 0, so a closed document cannot be mistaken for a hit at
// index 0.
int DiDAZZezevo_lib::Field_Find(int num) {
  return read(this, -1, [&](Forms &f) { return f.Field_Find(num); });
}

int DiDAZZezevo_lib::Field_Find(const wchar_t *name) {
  return read(this, -1, [&](Forms &f) { return f.Field_Find(name); });
}

int DiDAZZezevo_lib::Field_FindByAnnot(int num) {
  return read(this, -1, [&](Forms &f) { return f.Field_FindByAnnot(num); });
}

int DiDAZZezevo_lib::Field_FindAnnot(int i, int num) {
  return read(this, -1, [&](Forms &f) { return f.Field_FindAnnot(i, num); });
}

int DiDAZZezevo_lib::Field_GetNumAnnots(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetNumAnnots(i); });
}

int DiDAZZezevo_lib::Field_GetAnnotPage(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetAnnotPage(i, k); });
}

int DiDAZZezevo_lib::Field_GetAnnotRef(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetAnnotRef(i, k); });
}

// With no document open the answer is 0 and out is left untouched, so a caller may read only as
// many entries as the result allows.
int DiDAZZezevo_lib::Field_GetCaculationOrder(int *out, int max) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetCaculationOrder(out, max); });
}

//------------------------------------------------------------------------
// values
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Field_GetValueType(int i, const char *key) {
  // The result is one of the object type constants, such as objName or objString, or -1 without a
  // manager. Field_GetDefaultValue relies on that -1 as a case of its own.
  return read(this, -1, [&](Forms &f) { return f.Field_GetValueType(i, key); });
}

int DiDAZZezevo_lib::Field_RemoveValue(int i, const char *key) {
  return read(this, 0, [&](Forms &f) { return f.Field_RemoveValue(i, key); });
}

GString *DiDAZZezevo_lib::Field_GetStringValue(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_GetStringValue(i, key); });
}

GString *DiDAZZezevo_lib::Field_GetNameValue(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_GetNameValue(i, key); });
}

// def is used twice: read returns it when there is no manager, and the manager receives it for its
// own fallback. The caller thus gets the same default when no document is open.
double DiDAZZezevo_lib::Field_GetNumValue(int i, const char *key, double def) {
  return read(this, def, [&](Forms &f) { return f.Field_GetNumValue(i, key, def); });
}

double DiDAZZezevo_lib::Field_GetRealValue(int i, const char *key, double def) {
  return read(this, def, [&](Forms &f) { return f.Field_GetRealValue(i, key, def); });
}

int DiDAZZezevo_lib::Field_GetIntValue(int i, const char *key, int def) {
  return read(this, def, [&](Forms &f) { return f.Field_GetIntValue(i, key, def); });
}

// The fallback is -1, not 0, which keeps a closed document apart from a stored false.
int DiDAZZezevo_lib::Field_GetBooleanValue(int i, const char *key) {
  return read(this, -1, [&](Forms &f) { return f.Field_GetBooleanValue(i, key); });
}

int DiDAZZezevo_lib::Field_GetRefValue(int i, const char *key) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetRefValue(i, key); });
}

// The keyed setters from here to Field_SetRefValue do not call Annot_RefreshAll, unlike
// Field_SetValue. Code that needs the refresh after them has to ask for it.
int DiDAZZezevo_lib::Field_SetStringValue(int i, const char *key, const wchar_t *s) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetStringValue(i, key, s); });
}

int DiDAZZezevo_lib::Field_SetStringValue(int i, const char *key, const char *s) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetStringValue(i, key, s); });
}

// Written out instead of using read because the path without a manager has work to do: s belongs
// to this call and has to be freed there. With a manager s is passed on and not touched again, so
// the caller must not use or delete it in either case.
int DiDAZZezevo_lib::Field_SetStringValue(int i, const char *key, GString *s) {
  Forms *f = formsOf(this);
  if (!f) {
    // The string was handed over.
    delete s;
    return 0;
  }
  return f->Field_SetStringValue(i, key, s);
}

int DiDAZZezevo_lib::Field_SetNameValue(int i, const char *key, const char *name) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetNameValue(i, key, name); });
}

int DiDAZZezevo_lib::Field_SetIntValue(int i, const char *key, int v) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetIntValue(i, key, v); });
}

int DiDAZZezevo_lib::Field_SetRealValue(int i, const char *key, double v) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetRealValue(i, key, v); });
}

int DiDAZZezevo_lib::Field_SetBooleanValue(int i, const char *key, int v) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetBooleanValue(i, key, v); });
}

int DiDAZZezevo_lib::Field_SetRefValue(int i, const char *key, int num) {
  return read(this, 0, [&](Forms &f) { return f.Field_SetRefValue(i, key, num); });
}

GString *DiDAZZezevo_lib::Field_GetValue(int i) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_GetValue(i); });
}

// Goes through change, so Annot_RefreshAll runs before the result is returned.
int DiDAZZezevo_lib::Field_SetValue(int i, const wchar_t *value) {
  return change(this, [&](Forms &f) { return f.Field_SetValue(i, value); });
}

int DiDAZZezevo_lib::Field_IsFormattedValueRed(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_IsFormattedValueRed(i, k); });
}

GString *DiDAZZezevo_lib::Field_GetFormattedValue(int i, int k) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_GetFormattedValue(i, k); });
}

int DiDAZZezevo_lib::Field_SetFormattedValue(int i, int k, const wchar_t *text, int red) {
  return change(this, [&](Forms &f) { return f.Field_SetFormattedValue(i, k, text, red); });
}

// Reads the TU entry, which PDF defines as the field's alternate name for the user interface. The
// second argument is ignored.
GString *DiDAZZezevo_lib::Field_GetTip(int i, int) { return Field_GetStringValue(i, "TU"); }

// Asks for the type of the DV entry first and lets it choose the getter: a name such as /Off is
// read with Field_GetNameValue, a text string with Field_GetStringValue. Each step fetches the
// manager on its own. With no document open the type is -1, which ends in null like a missing
// entry.
GString *DiDAZZezevo_lib::Field_GetDefaultValue(int i) {
  switch (Field_GetValueType(i, "DV")) {
  case objName: return Field_GetNameValue(i, "DV");
  case objString: return Field_GetStringValue(i, "DV");
  case objNull:
  case objNone:
  case -1:
    // No default: the current value is no stand-in for one.
    return nullptr;
  default: return Field_GetValue(i);
  }
}

int DiDAZZezevo_lib::Field_GetActionHandle(int i, const char *trigger) {
  if (!trigger) return 0;
  return read(this, 0, [&](Forms &f) {
    // The action is borrowed, so it is not freed here, and GetActionHandle gets false where the
    // handles of document and page actions get true. The field list goes along as the third
    // argument because the action lives only as long as that list keeps it.
    LinkAction *action = f.Field_GetAction(i, trigger);
    // The field list frees the action: building it again ends the handle.
    return action ? GetActionHandle(action, false, f.getFields()) : 0;
  });
}

//------------------------------------------------------------------------
// buttons
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Field_BtnGetState(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnGetState(i, k); });
}

// Setting the state, the shape or the image is followed by Annot_RefreshAll; the setters for
// export value, text position, script, caption and icon are not.
int DiDAZZezevo_lib::Field_BtnSetState(int i, int k, int on) {
  return change(this, [&](Forms &f) { return f.Field_BtnSetState(i, k, on); });
}

int DiDAZZezevo_lib::Field_BtnGetShape(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnGetShape(i, k); });
}

int DiDAZZezevo_lib::Field_BtnSetShape(int i, int k, int shape) {
  return change(this, [&](Forms &f) { return f.Field_BtnSetShape(i, k, shape); });
}

GString *DiDAZZezevo_lib::Field_BtnGetExportValue(int i, int k) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_BtnGetExportValue(i, k); });
}

int DiDAZZezevo_lib::Field_BtnSetExportValue(int i, int k, const wchar_t *value) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnSetExportValue(i, k, value); });
}

int DiDAZZezevo_lib::Field_BtnGetTextPosition(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnGetTextPosition(i, k); });
}

int DiDAZZezevo_lib::Field_BtnSetTextPosition(int i, int k, int tp) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnSetTextPosition(i, k, tp); });
}

GString *DiDAZZezevo_lib::Field_BtnGetJavaScript(int i, int k) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_BtnGetJavaScript(i, k); });
}

// The manager's function takes one more argument, which this call leaves null.
int DiDAZZezevo_lib::Field_BtnSetJavaScript(int i, int k, const wchar_t *script) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnSetJavaScript(i, k, script, nullptr); });
}

GString *DiDAZZezevo_lib::Field_BtnGetCaption(int i, int k, const char *key) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_BtnGetCaption(i, k, key); });
}

int DiDAZZezevo_lib::Field_BtnSetCaption(int i, int k, const wchar_t *text, const char *key) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnSetCaption(i, k, text, key); });
}

// Takes an image handle, while Field_BtnSetImageRefNo takes an object number. Both pass 0 for the
// manager's last argument and refresh afterwards.
int DiDAZZezevo_lib::Field_BtnSetImage(int i, int k, int handle) {
  return change(this, [&](Forms &f) { return f.Field_BtnSetImage(i, k, handle, 0); });
}

int DiDAZZezevo_lib::Field_BtnSetImageRefNo(int i, int k, int num) {
  return change(this, [&](Forms &f) { return f.Field_BtnSetImageRefNo(i, k, num, 0); });
}

int DiDAZZezevo_lib::Field_BtnGetIconRefNo(int i, int k, const char *key) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnGetIconRefNo(i, k, key); });
}

int DiDAZZezevo_lib::Field_BtnSetIconRefNo(int i, int k, int num, const char *key) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnSetIconRefNo(i, k, num, key); });
}

// Runs through read, so a caller that wants the annotations refreshed after building the
// appearance calls Annot_RefreshAll itself.
int DiDAZZezevo_lib::Field_BtnCreateAppearance(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_BtnCreateAppearance(i, k); });
}

//------------------------------------------------------------------------
// choices and text
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Field_ChGetNumOpt(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChGetNumOpt(i); });
}

GString *DiDAZZezevo_lib::Field_ChGetOptString(int i, int k) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_ChGetOptString(i, k); });
}

GString *DiDAZZezevo_lib::Field_ChGetOptValue(int i, int k) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_ChGetOptValue(i, k); });
}

// out has room for max entries and stays unwritten when no document is open; the result is then 0.
int DiDAZZezevo_lib::Field_ChGetSel(int i, int *out, int max) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChGetSel(i, out, max); });
}

// The three selection setters, this one, Field_ChSetCurSel and Field_ChSetTopIndex, refresh the
// annotations. The calls that edit the item list do not.
int DiDAZZezevo_lib::Field_ChSetSel(int i, const int *sel, int n, int top) {
  return change(this, [&](Forms &f) { return f.Field_ChSetSel(i, sel, n, top); });
}

int DiDAZZezevo_lib::Field_ChGetCurSel(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChGetCurSel(i); });
}

int DiDAZZezevo_lib::Field_ChSetCurSel(int i, int k) {
  return change(this, [&](Forms &f) { return f.Field_ChSetCurSel(i, k); });
}

int DiDAZZezevo_lib::Field_ChGetTopIndex(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChGetTopIndex(i); });
}

int DiDAZZezevo_lib::Field_ChSetTopIndex(int i, int top) {
  return change(this, [&](Forms &f) { return f.Field_ChSetTopIndex(i, top); });
}

int DiDAZZezevo_lib::Field_ChRemoveItem(int i, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChRemoveItem(i, k); });
}

int DiDAZZezevo_lib::Field_ChAddItem(int i, const wchar_t *display, const wchar_t *exportValue, int k) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChAddItem(i, display, exportValue, k); });
}

// A single n is passed for both arrays, so displays and exportValues are described by the same
// count.
int DiDAZZezevo_lib::Field_ChSetItems(int i, int n, const wchar_t **displays, const wchar_t **exportValues) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChSetItems(i, n, displays, exportValues); });
}

int DiDAZZezevo_lib::Field_ChAddLineDest(int i, double x1, double y1, double x2, double y2) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChAddLineDest(i, x1, y1, x2, y2); });
}

// The four outputs are written by the manager only. Without one they keep their old contents and
// the result is 0, so check the result before using them.
int DiDAZZezevo_lib::Field_ChGetLineDest(int i, int k, double *x1, double *y1, double *x2, double *y2) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChGetLineDest(i, k, x1, y1, x2, y2); });
}

int DiDAZZezevo_lib::Field_ChSetLineDest(int i, int k, double x1, double y1, double x2, double y2) {
  return read(this, 0, [&](Forms &f) { return f.Field_ChSetLineDest(i, k, x1, y1, x2, y2); });
}

int DiDAZZezevo_lib::Field_TxGetMaxLen(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_TxGetMaxLen(i); });
}

// A static call that uses no manager instance, so the size is not tied to one document. An open
// document is still required; without one the answer is 0.0.
double DiDAZZezevo_lib::Field_TxGetMaxAutoFontSize(int multiline) {
  return formsOf(this) ? Forms::Field_TxGetMaxAutoFontSize(multiline) : 0.0;
}

void DiDAZZezevo_lib::Field_TxSetMaxAutoFontSize(double size, int multiline) {
  // With nothing open the new size is dropped without a sign, so it has to be set after the
  // document was opened.
  if (formsOf(this)) Forms::Field_TxSetMaxAutoFontSize(size, multiline);
}

//------------------------------------------------------------------------
// creating, hiding and flattening
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Field_Add(const wchar_t *name, const char *type, int flags, int page, double x1, double y1,
                               double x2, double y2, int pos, int index) {
  return read(this, 0, [&](Forms &f) { return f.Field_Add(name, type, flags, page, x1, y1, x2, y2, pos, index); });
}

int DiDAZZezevo_lib::Field_AddRadio(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1,
                                    double y1, double x2, double y2, int pos, int index) {
  return read(this, 0,
              [&](Forms &f) { return f.Field_AddRadio(name, exportValue, shape, page, x1, y1, x2, y2, pos, index); });
}

// Takes the same argument list as Field_AddRadio; only the manager function differs.
int DiDAZZezevo_lib::Field_AddCheck(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1,
                                    double y1, double x2, double y2, int pos, int index) {
  return read(this, 0,
              [&](Forms &f) { return f.Field_AddCheck(name, exportValue, shape, page, x1, y1, x2, y2, pos, index); });
}

int DiDAZZezevo_lib::Field_AddPushbutton(const wchar_t *name, int captionPosition, const wchar_t *caption,
                                         const char *collection, double fontSize, int page, double x1, double y1,
                                         double x2, double y2, int pos, int index) {
  return read(this, 0, [&](Forms &f) {
    return f.Field_AddPushbutton(name, captionPosition, caption, collection, fontSize, page, x1, y1, x2, y2, pos,
                                 index);
  });
}

int DiDAZZezevo_lib::Field_AddText(const wchar_t *name, int multiline, int quadding, const char *collection,
                                   double fontSize, int page, double x1, double y1, double x2, double y2, int pos,
                                   int index) {
  return read(this, 0, [&](Forms &f) {
    return f.Field_AddText(name, multiline, quadding, collection, fontSize, page, x1, y1, x2, y2, pos, index);
  });
}

// Has the same shape as Field_AddText, with editable in the place of multiline.
int DiDAZZezevo_lib::Field_AddCombo(const wchar_t *name, int editable, int quadding, const char *collection,
                                    double fontSize, int page, double x1, double y1, double x2, double y2, int pos,
                                    int index) {
  return read(this, 0, [&](Forms &f) {
    return f.Field_AddCombo(name, editable, quadding, collection, fontSize, page, x1, y1, x2, y2, pos, index);
  });
}

int DiDAZZezevo_lib::Field_SetFlags(int i, int flags) {
  return change(this, [&](Forms &f) { return f.Field_SetFlags(i, flags); });
}

int DiDAZZezevo_lib::Field_GetHidden(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_GetHidden(i); });
}

// Hiding and showing go through change, so the refresh follows in both directions.
int DiDAZZezevo_lib::Field_SetHidden(int i, int hide) {
  return change(this, [&](Forms &f) { return f.Field_SetHidden(i, hide); });
}

// Flattening moves field appearances into the page content, so text cached for the pages may no
// longer match.
int DiDAZZezevo_lib::Field_Flatten(int i, int includeHidden, int merge, int optionalContent) {
  return change(this, [&](Forms &f) {
    const int result = f.Field_Flatten(i, includeHidden, merge, optionalContent);
    // Cleared inside the operation, which puts it before the refresh that change runs, so nothing
    // reads old text during that refresh. It happens for any result, and the cache may not exist.
    if (textCache) textCache->Clear();
    return result;
  });
}

// Clears the whole text cache, as Field_Flatten does, although only one page is flattened.
int DiDAZZezevo_lib::Field_FlattenPage(int page, int widgetsOnly, int includeHidden, int merge, int optionalContent) {
  return change(this, [&](Forms &f) {
    const int result = f.Field_FlattenPage(page, widgetsOnly, includeHidden, merge, optionalContent);
    if (textCache) textCache->Clear();
    return result;
  });
}

//------------------------------------------------------------------------
// signatures
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Sig_AddHidden(const wchar_t *fieldName, const wchar_t *signerName, const char *filter,
                                   const char *subFilter, unsigned char *digest, int sizeKB, const char *time) {
  // Failure is -1 here, not the 0 that change returns, so the manager is checked by hand before
  // anything is reloaded.
  if (!formsOf(this)) return -1;
  // The signature's byte range covers the file as saved.
  if (!Reload(1, 1) || !formsOf(this)) return -1;
  // The manager is fetched anew instead of being kept in a variable across Reload, which may have
  // replaced it.
  const int result = formsOf(this)->Sig_AddHidden(fieldName, signerName, filter, subFilter, digest, sizeKB, time);
  Annot_RefreshAll();
  return result;
}

int DiDAZZezevo_lib::Sig_AddVisible(const wchar_t *fieldName, const wchar_t *signerName, const char *filter,
                                    const char *subFilter, unsigned char *digest, int sizeKB, int page, double x1,
                                    double y1, double x2, double y2, int imageHandle, double ix1, double iy1,
                                    double ix2, double iy2, const wchar_t *text, double tx1, double ty1, double tx2,
                                    double ty2, double fontSize, double r, double g, double b, int alignment,
                                    const char *time) {
  // change would answer 0 without a manager. This check comes first so that a closed document
  // gives -1, as in Sig_AddHidden.
  if (!formsOf(this)) return -1;
  return change(this, [&](Forms &f) {
    return f.Sig_AddVisible(fieldName, signerName, filter, subFilter, digest, sizeKB, page, x1, y1, x2, y2, imageHandle,
                            ix1, iy1, ix2, iy2, text, tx1, ty1, tx2, ty2, fontSize, r, g, b, alignment, time);
  });
}

// A PDF byte range is a list of offset and length pairs, and maxPairs counts pairs: a limit of 2
// needs room for 4 ints in out.
int DiDAZZezevo_lib::Sig_GetByteRange(int i, int *out, int maxPairs) {
  return read(this, 0, [&](Forms &f) { return f.Sig_GetByteRange(i, out, maxPairs); });
}

int DiDAZZezevo_lib::Sig_SetSignedData(int i, const unsigned char *data, int len) {
  Forms *f = formsOf(this);
  if (!f) return 0;
  const int result = f->Sig_SetSignedData(i, data, len);
  // Reloads after the signed data was passed on, whatever the result was. f must not be used past
  // this point, and the value returned is that of Sig_SetSignedData, not of the reload.
  Reload(0, 1);
  return result;
}

// Unlike Sig_SetSignedData, this neither reloads the document nor refreshes the annotations.
int DiDAZZezevo_lib::Sig_Cancel(int i) {
  return read(this, 0, [&](Forms &f) { return f.Sig_Cancel(i); });
}

int DiDAZZezevo_lib::Field_SigIsSigned(int i) {
  return read(this, 0, [&](Forms &f) { return f.Field_SigIsSigned(i); });
}

GString *DiDAZZezevo_lib::Field_SigGetFilter(int i) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_SigGetFilter(i); });
}

GString *DiDAZZezevo_lib::Field_SigGetSubFilter(int i) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_SigGetSubFilter(i); });
}

GString *DiDAZZezevo_lib::Field_SigGetCert(int i) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_SigGetCert(i); });
}

GString *DiDAZZezevo_lib::Field_SigGetStringValue(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_SigGetStringValue(i, key); });
}

GString *DiDAZZezevo_lib::Field_SigGetNameValue(int i, const char *key) {
  return read(this, (GString *)nullptr, [&](Forms &f) { return f.Field_SigGetNameValue(i, key); });
}

// Without a document out is not written and the result is 0; max is the limit handed to the
// manager for out.
int DiDAZZezevo_lib::Field_SigGetSignedData(int i, unsigned char *out, int max) {
  return read(this, 0, [&](Forms &f) { return f.Field_SigGetSignedData(i, out, max); });
}

int DiDAZZezevo_lib::Field_SigGetByteRange(int i, int *out, int maxPairs) {
  return read(this, 0, [&](Forms &f) { return f.Field_SigGetByteRange(i, out, maxPairs); });
}

int DiDAZZezevo_lib::Field_GetFieldsInTest(const wchar_t *testName, int *out, int max) {
  // The lookup needs the annotation manager as well as the form manager; if either is missing the
  // answer is 0 and out stays as it was.
  if (!GetAnnotManager()) return 0;
  return read(this, 0, [&](Forms &f) { return f.Field_GetFieldsInTest(testName, out, max); });
}
