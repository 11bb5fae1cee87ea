// Choice and text fields: options, selections, the top index, the line
// destinations kept with a choice field, and the maximum length and
// automatic font size caps of text fields. Each edit draws the widgets
// anew.
#include <algorithm>
#include <memory>
#include <vector>

#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// The product's line destinations of a choice field.
const char lineDestsKey[] = "DIDAZ_LINE_DESTS";

// A field's options as two lists of owned strings; displays is used only
// for pair options.
struct OptionLists {
  // The two lists run in step: index k is the same option in both, so an insertion or removal has
  // to be made in each.
  std::vector<std::unique_ptr<GString>> exports, displays;
  bool pairs = false;

  // Takes over the strings that getOptList puts into the plain lists. It counts on a display entry
  // for each export entry, also when the options are not pairs.
  explicit OptionLists(Field *f) : pairs(f->getOptKind() == fieldOptPairs) {
    GList ex, di;
    f->getOptList(&ex, &di);
    for (int i = 0; i < ex.getLength(); ++i) {
      exports.emplace_back(static_cast<GString *>(ex.get(i)));
      displays.emplace_back(static_cast<GString *>(di.get(i)));
    }
  }
  // Only lends its strings to the field: they are freed with this object, so the pointers must not
  // be relied on after it is gone.
  void write(Field *f, Dict *fd) const {
    GList ex, di;
    for (const auto &s : exports) ex.append(s.get());
    for (const auto &s : displays) di.append(s.get());
    f->setOptList(fd, &ex, pairs ? &di : nullptr);
  }
};

// Gives an empty string for null or empty input, so callers can store the result without a test.
GString *pdfText(const wchar_t *s) { return s && *s ? WStrToPDFStr(s) : new GString(); }

} // namespace

int DiDAZFormManager::Field_ChGetNumOpt(int i) {
  Field *f = typedAt(i, "Ch");
  if (!f) return 0;
  // With no lists to fill, the call serves only for the number of options it returns.
  return f->getOptList(nullptr, nullptr);
}

GString *DiDAZFormManager::Field_ChGetOptString(int i, int k) {
  Field *f = typedAt(i, "Ch");
  // The second argument selects the side of a pair option: 1 for the displayed text, 0 for the
  // export value as in the next method.
  return f ? f->getOptValue(k, 1) : nullptr;
}

GString *DiDAZFormManager::Field_ChGetOptValue(int i, int k) {
  Field *f = typedAt(i, "Ch");
  return f ? f->getOptValue(k, 0) : nullptr;
}

int DiDAZFormManager::Field_ChGetSel(int i, int *out, int max) {
  Field *f = typedAt(i, "Ch");
  if (!f) return 0;
  DocLock lock(doc);
  Object fd;
  if (!doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict()) return 0;
  return f->getChSel(fd.getDict(), out, max);
}

int DiDAZFormManager::Field_ChSetSel(int i, const int *sel, int n, int top) {
  Field *f = typedAt(i, "Ch");
  if (!f || !annotManager || !writer) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  const int result = f->setChSel(fd, sel, n, top);
  // The widgets are drawn after the selection is stored, from the same dictionary that was just
  // changed.
  regenerateWidgets(f, fd);
  return result;
}

int DiDAZFormManager::Field_ChGetCurSel(int i) {
  int sel = -1;
  // Anything but exactly one reported selection gives -1, so an empty selection and a missing
  // field look alike.
  return Field_ChGetSel(i, &sel, 1) == 1 ? sel : -1;
}

int DiDAZFormManager::Field_ChSetCurSel(int i, int k) {
  // A negative k clears the selection. Both calls pass -1 as the top index.
  if (k < 0) return Field_ChSetSel(i, nullptr, 0, -1);
  return Field_ChSetSel(i, &k, 1, -1);
}

int DiDAZFormManager::Field_ChGetTopIndex(int i) {
  Field *f = typedAt(i, "Ch");
  if (!f) return -1;
  DocLock lock(doc);
  Object ti;
  // -1 stands for a missing or non-integer /TI, a value no valid index can have.
  return ownValue(f, "TI", false, &ti)->isInt() ? ti.getInt() : -1;
}

int DiDAZFormManager::Field_ChSetTopIndex(int i, int top) {
  Field *f = typedAt(i, "Ch");
  if (!f || !annotManager || !writer) return 0;
  if (Field_ChGetTopIndex(i) == top) return 1;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  // The old entry goes first, so a negative top leaves the field without /TI instead of storing
  // the number.
  fd->del("TI");
  Object o;
  if (top >= 0) fd->set("TI", o.initInt(top));
  regenerateWidgets(f, fd);
  return 1;
}

int DiDAZFormManager::Field_ChRemoveItem(int i, int k) {
  Field *f = typedAt(i, "Ch");
  if (!f || !canEdit()) return 0;
  DocLock lock(doc);
  // The options are read and k is checked before the field is touched, so a bad index changes
  // nothing.
  OptionLists lists(f);
  if (k < 0 || k >= (int)lists.exports.size()) return 0;
  Dict *fd = touchField(f);
  if (!fd) return 0;
  // The removed export value is kept alive because /V is compared with it further down.
  std::unique_ptr<GString> gone = std::move(lists.exports[(size_t)k]);
  lists.exports.erase(lists.exports.begin() + k);
  lists.displays.erase(lists.displays.begin() + k);
  // The selection follows the options: k leaves it, later ones move up.
  Object sel, ti, v;
  // The top index and the selection are read before the new options are written, so they are still
  // the ones that belong to the old list.
  const int top = fd->lookup("TI", &ti)->isInt() ? ti.getInt() : -1;
  const bool selected = fd->lookup("I", &sel)->isArray();
  std::vector<int> kept;
  for (int j = 0; selected && j < sel.arrayGetLength(); ++j) {
    Object e;
    if (!sel.arrayGet(j, &e)->isInt() || e.getInt() == k) continue;
    // With 1, 3 and 4 selected and k = 3, the 3 is dropped and 4 becomes 3, so the new selection
    // is 1 and 3.
    kept.push_back(e.getInt() > k ? e.getInt() - 1 : e.getInt());
  }
  lists.write(f, fd);
  // The selection is set after the options, because the shifted indices fit only the shortened
  // list. A field without /I has just its /V checked, which is dropped if it is the removed export
  // value.
  if (selected) {
    f->setChSel(fd, kept.data(), (int)kept.size(), top);
  } else if (fd->lookup("V", &v)->isString() && !v.getString()->cmp(gone.get())) {
    fd->del("V");
  }
  regenerateWidgets(f, fd);
  return 1;
}

int DiDAZFormManager::Field_ChAddItem(int i, const wchar_t *display, const wchar_t *exportValue, int k) {
  Field *f = typedAt(i, "Ch");
  if (!f || !canEdit()) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  OptionLists lists(f);
  // One export value is enough to turn the whole list into pairs; a list that has pairs already
  // stays that way.
  const bool pairs = exportValue || lists.pairs;
  const int n = (int)lists.displays.size();
  const bool append = k < 0 || k >= n;
  // Finds the insertion point in either list: a negative k, or one at or past the end, appends.
  // With three options, k = 1 inserts before the second and k = 3 appends.
  auto at = [&](std::vector<std::unique_ptr<GString>> &l) {
    return append || k >= (int)l.size() ? l.end() : l.begin() + k;
  };
  if (pairs) {
    lists.pairs = true;
    lists.displays.insert(at(lists.displays), std::unique_ptr<GString>(pdfText(display)));
    lists.exports.insert(at(lists.exports), std::unique_ptr<GString>(pdfText(exportValue)));
  } else {
    auto text = std::unique_ptr<GString>(pdfText(display));
    // A plain option puts the same text in both lists, as two separate strings because each list
    // owns its own.
    lists.exports.insert(at(lists.exports), std::unique_ptr<GString>(new GString(text.get())));
    lists.displays.insert(at(lists.displays), std::move(text));
  }
  lists.write(f, fd);
  regenerateWidgets(f, fd);
  return 1;
}

int DiDAZFormManager::Field_ChSetItems(int i, int n, const wchar_t **displays, const wchar_t **exportValues) {
  Field *f = typedAt(i, "Ch");
  if (!f || !canEdit() || n < 0 || (n > 0 && !displays)) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  GList ex, di;
  // Holds the strings until setOptList is done. Growth of the vector moves only the smart
  // pointers, so the raw pointers in the two lists stay valid.
  std::vector<std::unique_ptr<GString>> owned;
  for (int j = 0; j < n; ++j) {
    owned.emplace_back(pdfText(displays[j]));
    di.append(owned.back().get());
    // An option without an export value uses its display text. The last owned string is still the
    // display text here, because the argument is evaluated before the new element is added.
    owned.emplace_back(exportValues && exportValues[j] ? pdfText(exportValues[j]) : new GString(owned.back().get()));
    ex.append(owned.back().get());
  }
  // Without exportValues the second list is left out and the options are stored as plain strings,
  // not pairs.
  f->setOptList(fd, &ex, exportValues ? &di : nullptr);
  regenerateWidgets(f, fd);
  return 1;
}

int DiDAZFormManager::Field_ChAddLineDest(int i, double x1, double y1, double x2, double y2) {
  Field *f = typedAt(i, "Ch");
  if (!f || !canEdit()) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  XRef *xref = doc->getXRef();
  Object dests, own, box, o;
  // The old entries are copied into a new array, which then replaces the stored one. Entries that
  // are references stay references.
  own.initArray(xref);
  if (fd->lookup(lineDestsKey, &dests)->isArray()) {
    for (int j = 0; j < dests.arrayGetLength(); ++j) own.arrayAdd(dests.arrayGetNF(j, &o));
  }
  box.initArray(xref);
  for (double c : {x1, y1, x2, y2}) box.arrayAdd(o.initReal(c));
  own.arrayAdd(&box);
  fd->set(lineDestsKey, &own);
  regenerateWidgets(f, fd);
  return 1;
}

int DiDAZFormManager::Field_ChGetLineDest(int i, int k, double *x1, double *y1, double *x2, double *y2) {
  Field *f = typedAt(i, "Ch");
  if (!f || k < 0) return 0;
  DocLock lock(doc);
  Object dests, box;
  // A destination counts only if it is an array of exactly four elements, and the loop below also
  // insists on numbers.
  if (!ownValue(f, lineDestsKey, false, &dests)->isArray() || k >= dests.arrayGetLength() ||
      !dests.arrayGet(k, &box)->isArray() || box.arrayGetLength() != 4) {
    return 0;
  }
  double c[4];
  for (int j = 0; j < 4; ++j) {
    Object e;
    if (!box.arrayGet(j, &e)->isNum()) return 0;
    c[j] = e.getNum();
  }
  // The results are written only after all four numbers have been read, so a failed call leaves
  // the caller's variables alone. Null pointers are skipped.
  if (x1) *x1 = c[0];
  if (y1) *y1 = c[1];
  if (x2) *x2 = c[2];
  if (y2) *y2 = c[3];
  return 1;
}

int DiDAZFormManager::Field_ChSetLineDest(int i, int k, double x1, double y1, double x2, double y2) {
  Field *f = typedAt(i, "Ch");
  if (!f || !canEdit() || k < 0) return 0;
  DocLock lock(doc);
  Object dests;
  // Only an existing entry can be replaced. The check comes before touchField, so a wrong k leaves
  // the field unmarked.
  if (!ownValue(f, lineDestsKey, false, &dests)->isArray() || k >= dests.arrayGetLength()) return 0;
  Dict *fd = touchField(f);
  if (!fd) return 0;
  XRef *xref = doc->getXRef();
  Object own, box, o;
  own.initArray(xref);
  box.initArray(xref);
  for (double c : {x1, y1, x2, y2}) box.arrayAdd(o.initReal(c));
  for (int j = 0; j < dests.arrayGetLength(); ++j) {
    // The new box takes the place of entry k and the rest are copied in order, so the indices of
    // other destinations do not change.
    if (j == k) {
      own.arrayAdd(&box);
    } else {
      own.arrayAdd(dests.arrayGetNF(j, &o));
    }
  }
  fd->set(lineDestsKey, &own);
  return 1;
}

int DiDAZFormManager::Field_TxGetMaxLen(int i) {
  Field *f = typedAt(i, "Tx");
  if (!f) return 0;
  DocLock lock(doc);
  Object v;
  // 0 is the answer for a missing or non-integer limit as well as for a stored 0.
  return f->fieldLookup("MaxLen", &v, 1)->isInt() ? v.getInt() : 0;
}

int DiDAZFormManager::Field_TxSetMaxLen(int i, int n) {
  Field *f = typedAt(i, "Tx");
  if (!f || !annotManager || !writer) return 0;
  if (Field_TxGetMaxLen(i) == n) return 1;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  // Removed first, so a negative n ends with no /MaxLen in this dictionary.
  fd->del("MaxLen");
  Object o;
  if (n >= 0) fd->set("MaxLen", o.initInt(n));
  regenerateWidgets(f, fd);
  return 1;
}

double DiDAZFormManager::Field_TxGetMaxAutoFontSize(int multiline) {
  return multiline ? g_dMaxAutoFontSizeM : g_dMaxAutoFontSizeS;
}

// The caps are shared globals, one for multiline and one for single-line text, not settings of a
// field. No existing widget is drawn anew here.
void DiDAZFormManager::Field_TxSetMaxAutoFontSize(double size, int multiline) {
  (multiline ? g_dMaxAutoFontSizeM : g_dMaxAutoFontSizeS) = size;
}
