// The engine-side editor of one open document's form fields: the field list
// built at Init (terminal fields with their widgets), lookups by index,
// reference, widget and name, and typed entries of field dictionaries.
// Changes go through the annotation manager's writer.
//
// The manager has no lock of its own. The typed key operations take the
// document lock for their work; the lookups, Init and RemoveFieldNode take
// none. The document lock is not recursive.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/Object.h"

class Annot;
class DiDAZAnnotManager;
class Dict;
class FDFFields;
class Field;
class Fields;
class GList;
class GString;
class LinkAction;
class Object;
class PDFDoc;
class PDFExporter;
class XDiDAZIncrementalWriter;
class XPDObj;
class XZoFDFWriter;

class DiDAZFormManager {
public:
  explicit DiDAZFormManager(DiDAZAnnotManager *annotManagerA);
  ~DiDAZFormManager();
  DiDAZFormManager(const DiDAZFormManager &) = delete;
  DiDAZFormManager &operator=(const DiDAZFormManager &) = delete;

  void Close();
  // Builds the field list. Fields without widgets leave the list, never
  // the file; in-memory appearances of check boxes, radio buttons and
  // foreign combo boxes are repaired. 0 for a missing or damaged document.
  int Init(PDFDoc *docA, PDFExporter *exporterA);
  // Removes object num from its parent's /Kids (or the AcroForm's /Fields
  // for a top-level node), and a parent left empty in turn; the number of
  // levels changed, 0 when nothing was done. A /Parent chain that loops
  // stops the climb.
  int RemoveFieldNode(int num, int gen, Object &parent);

  // Lookups; the values for a missing list or index are 0, NULL or -1.
  int Field_GetNumFields();
  // The manager's own strings.
  GString *Field_GetTitle(int i);
  GString *Field_GetType(int i);
  int Field_GetFlags(int i);
  int Field_GetRef(int i);
  int Field_Find(int num);
  int Field_FindByAnnot(int num);
  int Field_Find(const wchar_t *name);
  int Field_FindAnnot(int i, int num);
  int Field_GetNumAnnots(int i);
  int Field_GetAnnotPage(int i, int k);
  int Field_GetAnnotRef(int i, int k);
  LinkAction *Field_GetAction(int i, const char *trigger);

  // Typed keys: getters read the inherited value (Field_GetValueType and
  // Field_RemoveValue the field's own); setters write the field's own
  // dictionary and return 1 when the touched object is a dictionary; the
  // integer, real, boolean and reference setters return 0 when the own
  // value is already the one given.
  int Field_GetValueType(int i, const char *key);
  int Field_RemoveValue(int i, const char *key);
  GString *Field_GetStringValue(int i, const char *key);
  GString *Field_GetNameValue(int i, const char *key);
  double Field_GetNumValue(int i, const char *key, double def);
  double Field_GetRealValue(int i, const char *key, double def);
  int Field_GetIntValue(int i, const char *key, int def);
  int Field_GetBooleanValue(int i, const char *key);
  int Field_GetRefValue(int i, const char *key);
  // Takes s over.
  int Field_SetStringValue(int i, const char *key, GString *s);
  int Field_SetStringValue(int i, const char *key, const char *s);
  int Field_SetStringValue(int i, const char *key, const wchar_t *s);
  int Field_SetNameValue(int i, const char *key, const char *name);
  int Field_SetIntValue(int i, const char *key, int v);
  int Field_SetRealValue(int i, const char *key, double v);
  int Field_SetBooleanValue(int i, const char *key, int v);
  int Field_SetRefValue(int i, const char *key, int num);

  // Values. Field_SetValue draws text and choice widgets anew and switches
  // the states of check boxes and radio buttons; 0 for push buttons and
  // signatures. Formatted values live in the widgets only; the getter
  // returns the widget's own string.
  GString *Field_GetValue(int i);
  int Field_SetValue(int i, const wchar_t *value);
  GString *Field_GetFormattedValue(int i, int k);
  int Field_IsFormattedValueRed(int i, int k);
  int Field_SetFormattedValue(int i, int k, const wchar_t *text, int red);
  // The references of the AcroForm's /CO, all counted, the first max
  // stored.
  int Field_GetCaculationOrder(int *out, int max);

  // FDF exchange by full field name, and the fields of a quiz.
  int FDF_ImportFields(FDFFields *list);
  int FDF_ExportFields(XZoFDFWriter *fdf);
  int Field_GetFieldsInTest(const wchar_t *testName, int *out, int max);

  // Buttons. Widget k of field i; 0 for a missing field, widget or a field
  // that is no button.
  int Field_BtnGetState(int i, int k);
  // Radio buttons are never turned off directly; push buttons have no
  // state. 1 also when nothing changed.
  int Field_BtnSetState(int i, int k, int on);
  GString *Field_BtnGetExportValue(int i, int k);
  int Field_BtnSetExportValue(int i, int k, const wchar_t *value);
  // 0 to 7; without a caption 2 for a radio button, else 1.
  int Field_BtnGetShape(int i, int k);
  int Field_BtnSetShape(int i, int k, int shape);
  int Field_BtnGetTextPosition(int i, int k);
  int Field_BtnSetTextPosition(int i, int k, int tp);
  GString *Field_BtnGetCaption(int i, int k, const char *key);
  int Field_BtnSetCaption(int i, int k, const wchar_t *text, const char *key);
  int Field_BtnGetIconRefNo(int i, int k, const char *key);
  int Field_BtnSetIconRefNo(int i, int k, int num, const char *key);
  // Push buttons only.
  int Field_BtnSetImageRefNo(int i, int k, int num, int noImageEntry);
  int Field_BtnSetImage(int i, int k, int handle, int noImageEntry);
  GString *Field_BtnGetJavaScript(int i, int k);
  // 1 when the action was set (trigger NULL: the activation action).
  int Field_BtnSetJavaScript(int i, int k, const wchar_t *script, const char *trigger);
  int Field_BtnCreateAppearance(int i, int k);
  // Callers hold the document lock. onState names the on state (NULL:
  // the widget's own, else "Yes").
  int BtnCreateAppearance(Field *f, Annot *widget, const char *onState);
  // Renames the widget's on state to the export value, through /Opt when
  // the field has one or the value needs UTF-16; /V and /AS follow a
  // renamed on state.
  int BtnSetExportValue(Field *f, Annot *widget, const wchar_t *value);

  // Choice and text fields.
  int Field_ChGetNumOpt(int i);
  GString *Field_ChGetOptString(int i, int k);
  GString *Field_ChGetOptValue(int i, int k);
  int Field_ChGetSel(int i, int *out, int max);
  int Field_ChSetSel(int i, const int *sel, int n, int top);
  int Field_ChGetCurSel(int i);
  int Field_ChSetCurSel(int i, int k);
  int Field_ChGetTopIndex(int i);
  int Field_ChSetTopIndex(int i, int top);
  // 0 and nothing removed for an index outside the list; /I and /V follow.
  int Field_ChRemoveItem(int i, int k);
  int Field_ChAddItem(int i, const wchar_t *display, const wchar_t *exportValue, int k);
  int Field_ChSetItems(int i, int n, const wchar_t **displays, const wchar_t **exportValues);
  int Field_ChAddLineDest(int i, double x1, double y1, double x2, double y2);
  int Field_ChGetLineDest(int i, int k, double *x1, double *y1, double *x2, double *y2);
  int Field_ChSetLineDest(int i, int k, double x1, double y1, double x2, double y2);
  int Field_TxGetMaxLen(int i);
  int Field_TxSetMaxLen(int i, int n);
  // Process-wide caps of the automatic font size.
  static double Field_TxGetMaxAutoFontSize(int multiline);
  static void Field_TxSetMaxAutoFontSize(double size, int multiline);

  // Structure. The creators return the new widget's object number, 0 on
  // failure; index -2 or below looks the name up, -1 always makes a new
  // field.
  int Field_Add(const wchar_t *name, const char *type, int flags, int page, double x1, double y1, double x2, double y2,
                int pos, int index);
  int Field_AddRadio(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1, double y1,
                     double x2, double y2, int pos, int index);
  int Field_AddCheck(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1, double y1,
                     double x2, double y2, int pos, int index);
  int Field_AddPushbutton(const wchar_t *name, int captionPosition, const wchar_t *caption, const char *collection,
                          double fontSize, int page, double x1, double y1, double x2, double y2, int pos, int index);
  int Field_AddText(const wchar_t *name, int multiline, int quadding, const char *collection, double fontSize, int page,
                    double x1, double y1, double x2, double y2, int pos, int index);
  int Field_AddCombo(const wchar_t *name, int editable, int quadding, const char *collection, double fontSize, int page,
                     double x1, double y1, double x2, double y2, int pos, int index);
  // Callers hold the document lock. 0 when the named field has another
  // type.
  int AddFieldAnnotObj(const wchar_t *name, const char *type, int flags, int page, double x1, double y1, double x2,
                       double y2, int pos, int index);
  // The node of the dotted name, made as needed (terminal becomes the last
  // one when given); NULL when the catalog cannot be read.
  XPDObj *ConstructFieldTree(const wchar_t *name, XPDObj *terminal);
  XPDObj *SeparateFieldAnnotObj(Field *f);
  int Field_Rename(int i, int k, const wchar_t *newName);
  int Field_SetFlags(int i, int flags);
  int Field_GetHidden(int i);
  // Takes the page lock and the document lock itself.
  int Field_SetHidden(int i, int hide);
  int Field_RemoveAnnot(int num, int lock);
  // Flattening: widgets of field i (all fields when i < 0) or of pages
  // drawn into the page content, every page or none; signature fields
  // stay. The widgets then leave the field tree and the field list.
  int Field_Flatten(int i, int includeHidden, int merge, int optionalContent);
  // page <= 0: every page; widgetsOnly leaves other annotations.
  int Field_FlattenPage(int page, int widgetsOnly, int includeHidden, int merge, int optionalContent);
  // One page's list, without a lock of its own; the field tree changes
  // only once the page is drawn.
  int Field_FlattenAnnotsInPage(int page, GList *annots, int merge, int optionalContent);

  // Signatures. The engine reserves, digests and fills; the host signs.
  int Sig_AddHidden(const wchar_t *fieldName, const wchar_t *signerName, const char *filter, const char *subFilter,
                    unsigned char *digest, int sizeKB, const char *time);
  int Sig_AddVisible(const wchar_t *fieldName, const wchar_t *signerName, const char *filter, const char *subFilter,
                     unsigned char *digest, int sizeKB, int page, double x1, double y1, double x2, double y2,
                     int imageHandle, double ix1, double iy1, double ix2, double iy2, const wchar_t *text, double tx1,
                     double ty1, double tx2, double ty2, double fontSize, double r, double g, double b, int alignment,
                     const char *time);
  // Callers hold the document lock.
  int Sig_MakeSign(Field *f, Annot *widget, const wchar_t *signerName, const char *filter, const char *subFilter,
                   unsigned char *digest, int sizeKB, const char *time, XPDObj *appearance);
  int Sig_GetByteRange(int i, int *out, int maxPairs);
  // 0 and nothing saved when the data does not fit the placeholder.
  int Sig_SetSignedData(int i, const unsigned char *data, int len);
  // 0 for a field that is no signature field.
  int Sig_Cancel(int i);
  int Field_SigIsSigned(int i);
  GString *Field_SigGetFilter(int i);
  GString *Field_SigGetSubFilter(int i);
  GString *Field_SigGetCert(int i);
  GString *Field_SigGetStringValue(int i, const char *key);
  GString *Field_SigGetNameValue(int i, const char *key);
  int Field_SigGetSignedData(int i, unsigned char *out, int max);
  int Field_SigGetByteRange(int i, int *out, int maxPairs);

  Fields *getFields() const { return fields.get(); }

private:
  // The annotation manager frees gone (successor takes its place, or
  // nothing): it leaves every field that holds it, and the field tree.
  void widgetLeaving(Annot *gone, Annot *successor);
  Field *fieldAt(int i);
  Dict *acroForm();
  // The field's writable dictionary, NULL without one.
  Dict *touchField(Field *f);
  Object *ownValue(Field *f, const char *key, bool nf, Object *out);
  // Field i's inherited value under the document lock; null without one.
  Object *inherited(int i, const char *key, bool nf, Object *out);
  // Stores value unless same says the own value equals it.
  int setOwnValue(int i, const char *key, Object *value, bool (*same)(const Object &, const Object &));
  void repairButtons(Field *f, Dict *acroForm);
  void repairCombo(Field *f, Dict *acroForm);
  int removeFieldNode(int num, Object &parent, int depth);
  // Field i's widget k, NULL without one.
  Annot *widgetAt(int i, int k);
  // Field i when it is a button field with widget k.
  Field *buttonAt(int i, int k, Annot **widget);
  bool canEdit() const;
  // Every widget of the field drawn anew from the field dictionary and
  // stored as its normal appearance.
  void regenerateWidgets(Field *f, Dict *fieldDict);
  // The widgets' /AS switched to onName (NULL: all off).
  void switchWidgets(Field *f, const char *onName);
  // Field i when it is of type t.
  Field *typedAt(int i, const char *t);
  // Resolves the field a creator made (index, else by widget) and touches
  // it and its widget; false without one.
  bool createdField(int index, int widgetNum, Field **f, Annot **w, Dict **fd, Dict **wd);
  int pageRotation(int page);
  // The field's own object to hang a further widget under: split off its
  // only widget when they are one dictionary.
  XPDObj *fieldObjectFor(Field *f);
  void showIconOnly(Annot *w);
  int addButton(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1, double y1, double x2,
                double y2, int pos, int index, int flags);
  int addTextLike(const wchar_t *name, const char *type, int flags, int quadding, const char *collection,
                  double fontSize, int page, double x1, double y1, double x2, double y2, int pos, int index);
  class FlattenFontState;
  // Appearances drawn for the list's widgets (and annotations without one).
  void prepareFlatten(GList *annots, int page);
  std::vector<std::pair<int, Object>> fieldWidgets(GList *annots);
  void detachFlattened(const std::vector<std::pair<int, Object>> &widgets);
  int flattenGroups(std::map<int, std::vector<Annot *>> &groups, int merge, int optionalContent);
  // Draws the widget with on state newName; a widget that was on stays on,
  // and a /V that named its old on state names the new one.
  void renameOnState(Field *f, Annot *w, Dict *fd, const std::string &newName);
  // Field i's value dictionary when its /V is a pending signature.
  XPDObj *pendingSignature(Field *f);
  Object *signatureValue(int i, Object *out);

  DiDAZAnnotManager *annotManager;
  int checkMarkFontOk;
  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
  XDiDAZIncrementalWriter *writer = nullptr;
  std::unique_ptr<Fields> fields;
};
