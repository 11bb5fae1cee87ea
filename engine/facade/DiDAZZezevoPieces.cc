// The engine object's page labels, the text writer's font settings, and
// typed values the player keeps in /PieceInfo of a page or the catalog.
#include <mutex>
#include <vector>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GString.h"

//------------------------------------------------------------------------
// Page labels
//------------------------------------------------------------------------

int DiDAZZezevo_lib::HasPageLabel() { return docOk() && doc->getCatalog()->hasPageLabel() ? 1 : 0; }

int DiDAZZezevo_lib::GetPageLabel(int page, wchar_t *buf, int size) {
  if (!docOk() || !doc->getCatalog()->hasPageLabel()) return noPageLabels;
  Catalog *catalog = doc->getCatalog();
  const int n = clampPage(page);
  // With no buffer, or with room for nothing but the terminator, the call just reports the label's
  // length, so a caller can size a buffer first. The length does not include the terminator.
  if (!buf || size < 2) return catalog->getPageLabel(n, nullptr, 0);
  // One place is held back for the terminator: a size of 10 takes up to 9 characters, and the 0
  // goes right after the last one written.
  const int written = catalog->getPageLabel(n, buf, size - 1);
  buf[written] = 0;
  return written;
}

namespace {

// Whether page n shows the label.
bool pageShows(Catalog *catalog, int n, const wchar_t *label, std::vector<wchar_t> *buf) {
  // The length is asked for first, so a page whose label differs in length is rejected without
  // fetching its text.
  const int length = catalog->getPageLabel(n, nullptr, 0);
  if (length != my_wcslen(label)) return false;
  // One place more than the label for its terminator. The buffer belongs to the caller so that a
  // search over many pages can reuse its storage.
  buf->assign((size_t)length + 1, 0);
  return catalog->getPageLabel(n, buf->data(), length + 1) == length && !my_wcscmp(buf->data(), label);
}

} // namespace

int DiDAZZezevo_lib::GetPageNoByLabel(const wchar_t *label) {
  // Three outcomes: noPageLabels when the document has none, 0 when no page shows the label,
  // otherwise a page number from 1.
  if (!docOk() || !doc->getCatalog()->hasPageLabel()) return noPageLabels;
  if (!label) return 0;
  Catalog *catalog = doc->getCatalog();
  std::vector<wchar_t> buf;
  // The catalog works this out from its numbering, so it is a candidate until pageShows confirms
  // it.
  const int page = catalog->getPageNum(label);
  if (page >= 1 && pageShows(catalog, page, label, &buf)) return page;
  // A range numbers on past its last page ("iii" where page 3 is "A-8"):
  // the page that shows the label is the answer.
  for (int n = 1; n <= catalog->getNumPages(); ++n) {
    // Pages are tried in order, so the first of several pages with the same label is returned,
    // unless the catalog's candidate was already confirmed above.
    if (pageShows(catalog, n, label, &buf)) return n;
  }
  return 0;
}

//------------------------------------------------------------------------
// Font settings
//------------------------------------------------------------------------

int DiDAZZezevo_lib::SetDefaultCharacterCollection(const char *name) {
  // A null name clears the setting, which is different from storing an empty string; the getter
  // then returns null.
  if (name) {
    defaultCollection = name;
  } else {
    defaultCollection.reset();
  }
  // The setting is kept in this object even if there is no text exporter yet; if there is one, it
  // is told at once.
  if (PDFTextExporter *text = exporter->GetTextExporter()) text->SetCharCollection(name);
  return 0;
}

const char *DiDAZZezevo_lib::GetDefaultCharacterCollection() {
  // The pointer belongs to the stored string, so it is good until the next
  // SetDefaultCharacterCollection call. A caller that needs it longer must copy it.
  return defaultCollection ? defaultCollection->c_str() : nullptr;
}

void DiDAZZezevo_lib::SetBuiltinFontsAsEmbedding(int on) {
  builtinFontsAsEmbedding = on;
  if (PDFTextExporter *text = exporter->GetTextExporter()) text->SetBuiltinFontsAsEmbedding(on);
}

void DiDAZZezevo_lib::EnableFontEmbedding(int on) {
  // Without a writer the call does nothing and, unlike the two settings above, the choice is not
  // remembered.
  PDFTextExporter *text = writer ? exporter->GetTextExporter() : nullptr;
  if (!text) return;
  if (on) {
    // The delay is switched on before the embedding mode is changed. The off branch runs the other
    // way round: the mode first, then UpdateFonts() while the delay is still set, and the delay
    // last.
    text->SetDelayedUpdateFont(1);
    text->SetFontEmbedding(2);
  } else {
    text->SetFontEmbedding(1);
    text->UpdateFonts();
    text->SetDelayedUpdateFont(0);
  }
}

//------------------------------------------------------------------------
// Page piece values
//------------------------------------------------------------------------

Object *DiDAZZezevo_lib::pieceValue(int page, const char *category, const char *key, Object *out, bool fetch) {
  // Set to null before the checks, so a refused call still leaves an object whose type can be
  // tested. The getters below rely on this when they call isString() and the like on the result.
  out->initNull();
  if (!docOk() || !writer || !category || !key) return out;
  std::lock_guard<std::mutex> lock(docMutex);
  // With fetch a stored reference is followed to its value; without it the reference itself comes
  // back. docMutex is held here, so callers must not hold it already.
  return exporter->GetPagePieceInfo(page, category, key, out, fetch ? 1 : 0);
}

int DiDAZZezevo_lib::storePieceValue(int page, const char *category, const char *key, Object *value) {
  if (!docOk() || !writer) return 0;
  // Locked here, so a caller that already holds docMutex has to go to the exporter directly, as
  // the two setters for references do.
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->SetPagePieceInfo(page, category, key, value);
}

int DiDAZZezevo_lib::PagePiece_GetValueType(int page, const char *category, const char *key) {
  Object v;
  // Not fetched, so a reference is reported as a reference and not as the type of the object it
  // leads to.
  pieceValue(page, category, key, &v, false);
  // A writer-held value is written as a reference.
  return v.isPtr() ? objRef : v.isNone() ? objNull : v.getType();
}

int DiDAZZezevo_lib::PagePiece_RemoveValue(int page, const char *category, const char *key) {
  // A category without a key names nothing to remove.
  if (!docOk() || !writer || (category && !key)) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  return exporter->RemovePagePieceInfo(page, category, key);
}

GString *DiDAZZezevo_lib::PagePiece_GetStringValue(int page, const char *category, const char *key) {
  Object v;
  // Copied because v holds the original just for the length of this call. The caller owns the
  // copy; an absent value or one of another type gives null.
  return pieceValue(page, category, key, &v, true)->isString() ? v.getString()->copy() : nullptr;
}

int DiDAZZezevo_lib::PagePiece_SetStringValue(int page, const char *category, const char *key, GString *value) {
  if (!value) return 0;
  Object v;
  // The string is handed over to v, not copied, so the caller must not use or delete it
  // afterwards. The two overloads below depend on this and keep no pointer to the string they
  // create.
  v.initString(value);
  return storePieceValue(page, category, key, &v);
}

int DiDAZZezevo_lib::PagePiece_SetStringValue(int page, const char *category, const char *key, const char *value) {
  return value ? PagePiece_SetStringValue(page, category, key, new GString(value)) : 0;
}

int DiDAZZezevo_lib::PagePiece_SetStringValue(int page, const char *category, const char *key, const wchar_t *value) {
  return value ? PagePiece_SetStringValue(page, category, key, WStrToPDFStr(value)) : 0;
}

GString *DiDAZZezevo_lib::PagePiece_GetNameValue(int page, const char *category, const char *key) {
  Object v;
  // A new string, owned by the caller; a value stored as a string is not accepted as a name and
  // gives null.
  return pieceValue(page, category, key, &v, true)->isName() ? new GString(v.getName()) : nullptr;
}

int DiDAZZezevo_lib::PagePiece_SetNameValue(int page, const char *category, const char *key, const char *name) {
  if (!name) return 0;
  Object v;
  return storePieceValue(page, category, key, v.initName(name));
}

int DiDAZZezevo_lib::PagePiece_GetIntValue(int page, const char *category, const char *key, int def) {
  Object v;
  // def is returned for an absent value and for one of another type, so a real number is not
  // rounded to an integer here.
  return pieceValue(page, category, key, &v, true)->isInt() ? v.getInt() : def;
}

int DiDAZZezevo_lib::PagePiece_SetIntValue(int page, const char *category, const char *key, int value) {
  Object v;
  return storePieceValue(page, category, key, v.initInt(value));
}

double DiDAZZezevo_lib::PagePiece_GetRealValue(int page, const char *category, const char *key, double def) {
  Object v;
  // The test is for a real number alone: a value written by PagePiece_SetIntValue gives def.
  return pieceValue(page, category, key, &v, true)->isReal() ? v.getReal() : def;
}

int DiDAZZezevo_lib::PagePiece_SetRealValue(int page, const char *category, const char *key, double value) {
  Object v;
  return storePieceValue(page, category, key, v.initReal(value));
}

int DiDAZZezevo_lib::PagePiece_GetBooleanValue(int page, const char *category, const char *key) {
  Object v;
  // A third result keeps an absent or non-boolean value apart from a stored false, so callers
  // should compare with noBooleanValue before using the result as a flag.
  if (!pieceValue(page, category, key, &v, true)->isBool()) return noBooleanValue;
  return v.getBool() ? 1 : 0;
}

int DiDAZZezevo_lib::PagePiece_SetBooleanValue(int page, const char *category, const char *key, int value) {
  Object v;
  return storePieceValue(page, category, key, v.initBool(value != 0));
}

int DiDAZZezevo_lib::PagePiece_GetRefValue(int page, const char *category, const char *key) {
  Object v;
  // Asked for without fetching, as the reference itself is wanted. Just the object number is
  // returned, and 0 means no reference, a number PagePiece_SetRefValue refuses to store.
  return isRefLike(*pieceValue(page, category, key, &v, false)) ? refOf(v).num : 0;
}

int DiDAZZezevo_lib::PagePiece_SetRefValue(int page, const char *category, const char *key, int objNum) {
  if (!docOk() || !writer || objNum < 1) return 0;
  // Current generations are read under the lock the writer changes them in.
  std::lock_guard<std::mutex> lock(docMutex);
  Object value;
  // The -1 asks for the object's current generation, so the caller supplies just the object
  // number.
  doc->getXRef()->getRefObj(objNum, -1, &value);
  // Goes straight to the exporter, because storePieceValue would lock docMutex a second time.
  return exporter->SetPagePieceInfo(page, category, key, &value);
}

namespace {

// Elements of an array value that match, each written at its own index:
// the count written; the length with no room to write.
template <class Take> int readArray(Object &array, int *out, int capacity, Take take) {
  if (!array.isArray()) return 0;
  const int n = array.arrayGetLength();
  // Lets a caller ask for the size first and allocate after. This is the full length, counting
  // elements that would not match.
  if (!out || capacity < 1) return n;
  int count = 0;
  for (int i = 0; i < n && i < capacity; ++i) {
    // A slot whose element does not match is left untouched. For [5 /A 7] with room for 3, read as
    // integers, out[0] is 5, out[1] keeps its old value, out[2] is 7 and the count is 2, so the
    // count is not the end of the filled part.
    if (take(array, i, &out[i])) ++count;
  }
  return count;
}

} // namespace

int DiDAZZezevo_lib::PagePiece_GetRefArrayValue(int page, const char *category, const char *key, int *out,
                                                int capacity) {
  Object v;
  return readArray(*pieceValue(page, category, key, &v, true), out, capacity, [](Object &a, int i, int *slot) {
    Object e;
    // Read without resolving, since arrayGet would follow the reference and its object number
    // would be lost.
    if (!isRefLike(*a.arrayGetNF(i, &e))) return false;
    *slot = refOf(e).num;
    return true;
  });
}

int DiDAZZezevo_lib::PagePiece_GetIntArrayValue(int page, const char *category, const char *key, int *out,
                                                int capacity) {
  Object v;
  return readArray(*pieceValue(page, category, key, &v, true), out, capacity, [](Object &a, int i, int *slot) {
    Object e;
    // Read with references resolved, so an integer stored as an object of its own is found too.
    if (!a.arrayGet(i, &e)->isInt()) return false;
    *slot = e.getInt();
    return true;
  });
}

int DiDAZZezevo_lib::PagePiece_SetRefArrayValue(int page, const char *category, const char *key, const int *objNums,
                                                int count) {
  // A count of 0 is accepted even with a null pointer and stores an empty array.
  if (!docOk() || !writer || count < 0 || (count > 0 && !objNums)) return 0;
  for (int i = 0; i < count; ++i) {
    // The numbers are checked before anything is built, so one bad number refuses the call and
    // leaves the old value in place.
    if (objNums[i] < 1) return 0;
  }
  std::lock_guard<std::mutex> lock(docMutex);
  XRef *xref = doc->getXRef();
  Object value;
  value.initArray(xref);
  for (int i = 0; i < count; ++i) {
    Object e;
    value.arrayAdd(xref->getRefObj(objNums[i], -1, &e));
  }
  // The lock is already held for the generation lookups above, so storePieceValue cannot be used
  // here.
  return exporter->SetPagePieceInfo(page, category, key, &value);
}

int DiDAZZezevo_lib::PagePiece_SetIntArrayValue(int page, const char *category, const char *key, const int *values,
                                                int count) {
  // docOk() is needed before the array is built, because the array takes the document's XRef. The
  // writer is checked later, in storePieceValue.
  if (!docOk() || count < 0 || (count > 0 && !values)) return 0;
  Object array;
  array.initArray(doc->getXRef());
  for (int i = 0; i < count; ++i) {
    Object e;
    array.arrayAdd(e.initInt(values[i]));
  }
  // The array is built without the lock, which storePieceValue then takes for the store itself.
  return storePieceValue(page, category, key, &array);
}
