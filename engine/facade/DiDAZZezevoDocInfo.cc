// The engine object's document-level dictionaries: the document
// information, the trailer's /ID, the catalog's viewer preferences, page
// layout and page mode, and the document's and pages' own actions, handed
// out as owned action handles.
#include <cstring>
#include <memory>
#include <mutex>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "facade/DiDAZNameTree.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/LinkAction.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

// The catalog as it stands now (the writer's copy once it was touched).
Object *fetchCatalog(PDFDoc *doc, Object *out) {
  XRef *xref = doc->getXRef();
  return xref->fetch(xref->getRootNum(), xref->getRootGen(), out);
}

// A new string with the name under key of dict; null for anything else.
GString *nameEntry(Object &dict, const char *key) {
  Object v;
  if (!key || !dict.isDict() || !dict.dictLookup(key, &v)->isName()) return nullptr;
  return new GString(v.getName());
}

// The catalog name under key, def when it is missing or no name; null when
// the catalog is no dictionary.
GString *catalogName(PDFDoc *doc, const char *key, const char *def) {
  Object catalog;
  if (!fetchCatalog(doc, &catalog)->isDict()) return nullptr;
  GString *name = nameEntry(catalog, key);
  return name ? name : new GString(def);
}

// Sets the catalog name under key unless it holds that name already. 1
// also when the catalog could not be made writable: nothing is lost that
// a later call could not make.
int setCatalogName(PDFDoc *doc, XDiDAZIncrementalWriter *writer, const char *key, const char *name) {
  Object catalog, current;
  if (!name || !fetchCatalog(doc, &catalog)->isDict()) return 0;
  if (catalog.dictLookup(key, &current)->isName(name)) return 1;
  XRef *xref = doc->getXRef();
  XPDObj *rec = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
  if (rec && rec->GetObj() && rec->GetObj()->isDict()) {
    Object v;
    rec->GetObj()->dictSet(key, v.initName(name));
  }
  return 1;
}

// Sets one entry of /ViewerPreferences, which becomes a direct dictionary
// of the writable catalog.
int setViewerPreference(PDFDoc *doc, XDiDAZIncrementalWriter *writer, const char *key, Object *value) {
  if (!key) return 0;
  XRef *xref = doc->getXRef();
  XPDObj *rec = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
  if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return 0;
  Object prefs;
  if (!rec->GetObj()->dictLookup("ViewerPreferences", &prefs)->isDict()) prefs.initDict(xref);
  prefs.dictSet(key, value);
  rec->GetObj()->dictSet("ViewerPreferences", &prefs);
  return 1;
}

// A new action for an action dictionary (or a reference to one), with
// the stored value's reference as the action's own.
LinkAction *parseActionEntry(PDFDoc *doc, Object &valueNF) {
  Object value;
  if (!valueNF.fetch(doc->getXRef(), &value)->isDict()) return nullptr;
  return LinkAction::parseAction(doc, &value, nullptr, &valueNF, nullptr, 0);
}

// The action of entry trigger of an /AA dictionary.
LinkAction *additionalAction(PDFDoc *doc, Object &holder, const char *trigger) {
  Object aa, entryNF;
  if (!trigger || !holder.isDict() || !holder.dictLookup("AA", &aa)->isDict()) return nullptr;
  return parseActionEntry(doc, *aa.dictLookupNF(trigger, &entryNF));
}

} // namespace

//------------------------------------------------------------------------
// Document information and identifiers
//------------------------------------------------------------------------

GString *DiDAZZezevo_lib::LookupDocInfo(const char *key) {
  if (!docOk() || !key) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  XRef *xref = doc->getXRef();
  Object info, value;
  // A dictionary the writer made for SetDocInfo is not in the trailer yet.
  XPDObj *made = writer ? writer->LookupTrailerDict("Info") : nullptr;
  if (made && made->GetObj()) {
    made->GetObj()->copy(&info);
  } else {
    xref->getDocInfo(&info);
  }
  if (!info.isDict() || !info.dictLookup(key, &value)->isString()) return nullptr;
  return value.getString()->copy();
}

int DiDAZZezevo_lib::SetDocInfo(const char *key, const wchar_t *value) {
  if (!docOk() || !exporter || !key) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  std::unique_ptr<GString> text(WStrToPDFStr(value));
  return exporter->SetDocInfo(key, text.get());
}

char *DiDAZZezevo_lib::LookupIDInTrailer(int which) {
  if (!doc || !doc->getXRef() || (which != 0 && which != 1)) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object id, s;
  Object *trailer = doc->getXRef()->getTrailerDict();
  if (!trailer->isDict() || !trailer->dictLookup("ID", &id)->isArray() || !id.arrayGet(which, &s)->isString()) {
    return nullptr;
  }
  static const char digits[] = "0123456789ABCDEF";
  const GString *bytes = s.getString();
  const int n = bytes->getLength();
  char *hex = new char[(size_t)n * 2 + 1];
  for (int i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)bytes->getCString()[i];
    hex[2 * i] = digits[c >> 4];
    hex[2 * i + 1] = digits[c & 0x0f];
  }
  hex[(size_t)n * 2] = '\0';
  return hex;
}

//------------------------------------------------------------------------
// Viewer preferences, page layout and page mode
//------------------------------------------------------------------------

GString *DiDAZZezevo_lib::LookupNameTypeViewerPreference(const char *key) {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  Object catalog, prefs;
  if (!fetchCatalog(doc.get(), &catalog)->isDict()) return nullptr;
  catalog.dictLookup("ViewerPreferences", &prefs);
  return nameEntry(prefs, key);
}

int DiDAZZezevo_lib::LookupBooleanTypeViewerPreference(const char *key) {
  if (!docOk() || !key) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object catalog, prefs;
  if (!fetchCatalog(doc.get(), &catalog)->isDict() || !catalog.dictLookup("ViewerPreferences", &prefs)->isDict()) {
    return 0;
  }
  return prefs.lookupBool(key, false) ? 1 : 0;
}

GString *DiDAZZezevo_lib::LookupPageLayout() {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return catalogName(doc.get(), "PageLayout", "SinglePage");
}

GString *DiDAZZezevo_lib::LookupPageMode() {
  if (!docOk()) return nullptr;
  std::lock_guard<std::mutex> lock(docMutex);
  return catalogName(doc.get(), "PageMode", "UseNone");
}

int DiDAZZezevo_lib::SetNameTypeViewerPreference(const char *key, const char *name) {
  if (!docOk() || !writer || !name) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object v;
  return setViewerPreference(doc.get(), writer.get(), key, v.initName(name));
}

int DiDAZZezevo_lib::SetBooleanTypeViewerPreference(const char *key, int value) {
  if (!docOk() || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object v;
  return setViewerPreference(doc.get(), writer.get(), key, v.initBool(value != 0));
}

int DiDAZZezevo_lib::SetPageLayout(const char *name) {
  if (!docOk() || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return setCatalogName(doc.get(), writer.get(), "PageLayout", name);
}

int DiDAZZezevo_lib::SetPageMode(const char *name) {
  if (!docOk() || !writer) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return setCatalogName(doc.get(), writer.get(), "PageMode", name);
}

//------------------------------------------------------------------------
// Document and page actions
//------------------------------------------------------------------------

namespace {

// The catalog's /Names /JavaScript tree as stored; null when none.
Object *javaScriptTree(PDFDoc *doc, Object *out) {
  Object catalog, names;
  out->initNull();
  if (fetchCatalog(doc, &catalog)->isDict() && catalog.dictLookup("Names", &names)->isDict()) {
    names.dictLookupNF("JavaScript", out);
  }
  return out;
}

} // namespace

int DiDAZZezevo_lib::GetDocumentJSActionNum() {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object tree;
  return EnumNameTree(doc->getXRef(), *javaScriptTree(doc.get(), &tree), -1, nullptr);
}

int DiDAZZezevo_lib::GetDocumentJSActionHandle(int index) {
  if (!docOk() || index < 0) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object tree, names, valueNF;
  NameTreeHit hit;
  EnumNameTree(doc->getXRef(), *javaScriptTree(doc.get(), &tree), index, &hit);
  if (hit.pos < 0 || !hit.leaf.dictLookup("Names", &names)->isArray()) return 0;
  LinkAction *action = parseActionEntry(doc.get(), *names.arrayGetNF(hit.pos + 1, &valueNF));
  return action ? GetActionHandle(action, true) : 0;
}

int DiDAZZezevo_lib::GetDocumentActionHandle(const char *trigger) {
  if (!docOk()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Object catalog;
  if (!fetchCatalog(doc.get(), &catalog)->isDict()) return 0;
  LinkAction *action = nullptr;
  if (!trigger || !*trigger || !std::strcmp(trigger, "OpenAction")) {
    Object openNF, open;
    catalog.dictLookupNF("OpenAction", &openNF);
    if (openNF.fetch(doc->getXRef(), &open)->isDict()) {
      action = LinkAction::parseAction(doc.get(), &open, nullptr, &openNF, nullptr, 0);
    } else if (open.isArray()) {
      action = LinkAction::parseDest(&open);
      if (action) action->setRef(refOf(openNF));
    }
  } else {
    action = additionalAction(doc.get(), catalog, trigger);
  }
  return action ? GetActionHandle(action, true) : 0;
}

int DiDAZZezevo_lib::GetPageActionHandle(int page, const char *trigger) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  Catalog *catalog = doc->getCatalog();
  Ref *ref = catalog->getPage(page) ? catalog->getPageRef(page) : nullptr;
  if (!ref || ref->num < 0) return 0;
  Object pageNF, pageDict;
  doc->getXRef()->getRefObj(ref->num, ref->gen, &pageNF)->fetch(doc->getXRef(), &pageDict);
  LinkAction *action = additionalAction(doc.get(), pageDict, trigger);
  return action ? GetActionHandle(action, true) : 0;
}
