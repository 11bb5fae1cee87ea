// The engine-side editor of one open document's form fields: the field list
// built at Init (terminal fields with their widgets), lookups by index,
// reference, widget and name, and typed entries of field dictionaries.
// Changes go through the annotation manager's writer.
//
// The manager has no lock of its own. The typed key operations take the
// document lock for their work; the lookups, Init and RemoveFieldNode take
// none. The document lock is not recursive.
#pragma once

#include <memory>

class DiDAZAnnotManager;
class Dict;
class Field;
class Fields;
class GString;
class LinkAction;
class Object;
class PDFDoc;
class PDFExporter;
class XDiDAZIncrementalWriter;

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

  Fields *getFields() const { return fields.get(); }

private:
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

  DiDAZAnnotManager *annotManager;
  int checkMarkFontOk;
  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
  XDiDAZIncrementalWriter *writer = nullptr;
  std::unique_ptr<Fields> fields;
};
