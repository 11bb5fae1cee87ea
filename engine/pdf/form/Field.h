// One terminal interactive form field: its full name, type, flags, options,
// field-level actions and the widget annotations that show it (borrowed
// from the page annotation lists). Values, choice selections and option
// lists are read from and written into a field dictionary the caller
// passes (a writable copy the caller got from the writer).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/action/LinkAction.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Object.h"
#include "util/GString.h"
#include "util/RefPtr.h"

class Annot;
class Dict;
class GList;
class PDFDoc;
class XRef;

// Option kinds.
enum { fieldOptNone = 0, fieldOptPlain = 1, fieldOptPairs = 2 };

class Field {
public:
  // Takes name over (may be NULL). FT, Ff and Opt come from fieldDict with
  // the inherited values as fallbacks, AA from actionDict.
  Field(PDFDoc *docA, GString *nameA, Dict *actionDict, Dict *fieldDict, Ref *refA, GString *inheritedType,
        int inheritedFlags, Object *inheritedOpt);
  ~Field();
  Field(const Field &) = delete;
  Field &operator=(const Field &) = delete;

  int isOk() const { return ok; }
  // "Tx", "Btn", "Ch", "Sig" or "UNKNOWN".
  GString *getType() const { return type.get(); }
  bool isType(const char *t) const;
  int getFlags() const { return flags; }
  void setFlags(int f) { flags = f; }
  // UTF-16BE with the FE FF mark; empty when no node has a name.
  GString *getName() const { return name.get(); }
  Ref getRef() const { return ref; }
  // The field moved to another object (a widget split off).
  void setRef(Ref r) { ref = r; }
  // Of the two button bits only the push-button one.
  bool isPushButton() const;

  // Widgets, in the order found; never owned.
  int getNumAnnots() const { return (int)widgets.size(); }
  Annot *getAnnot(int i) const;
  int addAnnot(Annot *a);
  int insertAnnot(int i, Annot *a);
  // The widget taken out (not deleted), NULL outside the list.
  Annot *removeAnnot(int i);
  // A negative generation matches any.
  int findAnnotIndex(Ref *r) const;
  Annot *findAnnot(Ref *r) const;

  // NULL when the table has no such entry.
  GString *getInfo(const char *key) const;

  // A new string or NULL.
  GString *getValue(Dict *dict);
  int setValue(Dict *dict, const wchar_t *text);
  // The option of export value (or string) text, -1 when none.
  int findOptValueIdx(const wchar_t *text) const;

  // Choice selections (/I).
  int getChSel(Dict *dict, int *out, int max);
  // Sorts the indices first, so that /I and /V name the same options.
  int setChSel(Dict *dict, const int *sel, int count, int topIndex);

  // The options as new strings appended to the lists (either may be NULL);
  // the number of options.
  int getOptList(GList *exports, GList *displays) const;
  // /Opt written into dict from the lists (strings stay the caller's).
  int setOptList(Dict *dict, GList *exports, GList *displays);
  // Export value (display 0) or display text of option i; new or NULL.
  GString *getOptValue(int i, int display) const;
  void resetOptList(Object *opt);
  int getOptKind() const { return optKind; }

  // Inheritable entries: mode 0 the field alone, 1 up its parents, 2 also
  // the AcroForm dictionary; a widget holding the key is the fallback
  // when mode is above 0.
  Object *fieldLookup(const char *key, Object *out, int mode);
  Object *fieldLookupNF(const char *key, Object *out, int mode);

  // NULL for a NULL trigger or a field without actions.
  LinkAction *getAction(const char *trigger) const;

private:
  Object *lookup(const char *key, Object *out, int mode, bool resolved);
  int optionCount() const;
  GString *optionExport(int i) const;

  std::unique_ptr<GString> type;
  int flags;
  std::unique_ptr<GString> name;
  int ok;
  PDFDoc *doc;
  XRef *xref;
  Ref ref;
  std::map<std::string, std::unique_ptr<GString>> info;
  std::vector<Annot *> widgets;
  std::unique_ptr<std::vector<std::pair<std::string, RefPtr<LinkAction>>>> actions;
  int optKind;
  std::vector<std::unique_ptr<GString>> options;
};
