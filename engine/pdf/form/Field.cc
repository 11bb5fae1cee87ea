/*
 * Holds one form field and translates between its dictionary entries and the caller's text,
 * selections and option lists. The constructor settles type, flags, options and actions, using
 * inherited values where the field has none of its own. Options lie in one flat vector whose
 * stride is optKind, and the value methods use them to match text with export strings and indices.
 * Setters change the dictionary they are given, while fieldLookup and fieldLookupNF fetch the
 * field's object through xref. Widgets are borrowed pointers and are not deleted here.
 */
#include "pdf/form/Field.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pdf/annot/Annot.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"
#include "util/GList.h"

namespace {

bool isTwoStrings(const Object &o) {
  if (!o.isArray() || o.arrayGetLength() != 2) return false;
  Object a, b;
  return o.arrayGet(0, &a)->isString() && o.arrayGet(1, &b)->isString();
}

// A name that reads as a whole decimal integer.
bool nameIndex(const char *s, int *out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  // Refuses "12a" because of the rest after the number, and "-1" because the result serves as an
  // index. The upper bound matters where long is wider than int.
  if (*end || v < 0 || v > 0x7fffffff) return false;
  *out = (int)v;
  return true;
}

bool textEqualsBytes(const wchar_t *text, const char *bytes) {
  GString s(bytes);
  return ComparePDFStr(text, &s) == 0;
}

Dict *acroFormDict(PDFDoc *doc) {
  if (!doc || !doc->getCatalog()) return nullptr;
  Object *af = doc->getCatalog()->getAcroForm();
  return af && af->isDict() ? af->getDict() : nullptr;
}

} // namespace

Field::Field(PDFDoc *docA, GString *nameA, Dict *actionDict, Dict *fieldDict, Ref *refA, GString *inheritedType,
             int inheritedFlags, Object *inheritedOpt)
    : flags(inheritedFlags), name(nameA ? nameA : new GString()), ok(1), doc(docA),
      xref(docA ? docA->getXRef() : nullptr), ref(refA ? *refA : Ref{0, 0}), optKind(fieldOptNone) {
  Object o;
  if (fieldDict && fieldDict->lookup("FT", &o)->isName()) {
    type = std::make_unique<GString>(o.getName());
  } else {
    // type is set on both paths, so getType gives a string even for a field without FT.
    type = std::make_unique<GString>(inheritedType ? inheritedType->getCString() : "UNKNOWN");
  }
  // The field's own flags replace the inherited ones as a whole; the bits are not merged.
  if (fieldDict && fieldDict->lookup("Ff", &o)->isInt()) flags = o.getInt();
  Object opt;
  // An empty Opt array counts as none and lets the inherited options through.
  if (fieldDict && fieldDict->lookup("Opt", &opt)->isArray() && opt.arrayGetLength() > 0) {
    resetOptList(&opt);
  } else if (inheritedOpt) {
    resetOptList(inheritedOpt);
  }
  Object aa;
  if (actionDict && actionDict->lookup("AA", &aa)->isDict()) {
    for (int i = 0; i < aa.dictGetLength(); ++i) {
      Object val, valNF;
      const char *key = aa.dictGetKey(i);
      if (!key || !aa.dictGetVal(i, &val)->isDict()) continue;
      // The parser gets the value in both forms: val with references resolved, as tested above,
      // and valNF as it stands in the dictionary.
      aa.dictGetValNF(i, &valNF);
      LinkAction *action = LinkAction::parseAction(doc, &val, nullptr, &valNF, &ref, 0);
      if (!action) continue;
      // Created with the first action that parses, so a null pointer means that there are none.
      if (!actions) actions = std::make_unique<std::vector<std::pair<std::string, RefPtr<LinkAction>>>>();
      actions->emplace_back(key, adoptRef(action));
    }
  }
}

Field::~Field() = default;

bool Field::isType(const char *t) const { return type && type->cmp(t) == 0; }

// With both bits set the radio bit wins, and the field is not a push button.
bool Field::isPushButton() const { return (flags & (fieldFlagRadio | fieldFlagPushbutton)) == fieldFlagPushbutton; }

Annot *Field::getAnnot(int i) const { return i >= 0 && i < getNumAnnots() ? widgets[(size_t)i] : nullptr; }

int Field::addAnnot(Annot *a) {
  widgets.push_back(a);
  return getNumAnnots();
}

int Field::insertAnnot(int i, Annot *a) {
  // An index out of range inserts at the nearest end.
  i = std::clamp(i, 0, getNumAnnots());
  widgets.insert(widgets.begin() + i, a);
  return getNumAnnots();
}

Annot *Field::removeAnnot(int i) {
  Annot *a = getAnnot(i);
  // getAnnot has checked the range, so erase gets a valid position.
  if (a) widgets.erase(widgets.begin() + i);
  return a;
}

int Field::findAnnotIndex(Ref *r) const {
  if (!r) return -1;
  for (int i = 0; i < getNumAnnots(); ++i) {
    Ref w = widgets[(size_t)i]->getRef();
    if (w.num == r->num && (r->gen < 0 || w.gen == r->gen)) return i;
  }
  return -1;
}

// A failed search passes -1 on, which getAnnot turns into null.
Annot *Field::findAnnot(Ref *r) const { return getAnnot(findAnnotIndex(r)); }

GString *Field::getInfo(const char *key) const {
  if (!key) return nullptr;
  auto it = info.find(key);
  return it == info.end() ? nullptr : it->second.get();
}

LinkAction *Field::getAction(const char *trigger) const {
  if (!trigger || !actions) return nullptr;
  // Searched from the back, so the last action stored under a trigger wins.
  for (auto it = actions->rbegin(); it != actions->rend(); ++it) {
    if (it->first == trigger) return it->second.get();
  }
  return nullptr;
}

//------------------------------------------------------------------------
// Options
//------------------------------------------------------------------------

void Field::resetOptList(Object *opt) {
  options.clear();
  optKind = fieldOptNone;
  if (!opt || !opt->isArray() || opt->arrayGetLength() == 0) return;
  const int n = opt->arrayGetLength();
  // A single pair anywhere makes the whole list pairs, so the kind must be known before the
  // strings are stored.
  for (int i = 0; i < n && optKind != fieldOptPairs; ++i) {
    Object e;
    opt->arrayGet(i, &e);
    if (isTwoStrings(e)) optKind = fieldOptPairs;
    else if (e.isString()) optKind = fieldOptPlain;
  }
  // In a list of pairs a plain string is stored twice to keep the stride at 2: [(a) [(b) (B)]]
  // becomes a, a, b, B, which is two options. Elements of other forms are skipped and take no
  // index.
  for (int i = 0; i < n; ++i) {
    Object e;
    opt->arrayGet(i, &e);
    if (isTwoStrings(e)) {
      Object a, b;
      options.push_back(std::make_unique<GString>(e.arrayGet(0, &a)->getString()));
      options.push_back(std::make_unique<GString>(e.arrayGet(1, &b)->getString()));
    } else if (e.isString()) {
      options.push_back(std::make_unique<GString>(e.getString()));
      if (optKind == fieldOptPairs) options.push_back(std::make_unique<GString>(e.getString()));
    }
  }
}

int Field::optionCount() const {
  // Leaves before the division when optKind is 0.
  if (optKind == fieldOptNone || (int)options.size() < optKind) return 0;
  return (int)options.size() / optKind;
}

GString *Field::optionExport(int i) const {
  if (i < 0 || i >= optionCount()) return nullptr;
  return options[(size_t)(i * optKind)].get();
}

int Field::getOptList(GList *exports, GList *displays) const {
  const int n = optionCount();
  for (int i = 0; i < n; ++i) {
    GString *e = options[(size_t)(i * optKind)].get();
    // The last string of the option: the second of a pair, or for plain options the export string
    // again.
    GString *d = options[(size_t)(i * optKind + optKind - 1)].get();
    if (exports) exports->append(new GString(e));
    if (displays) displays->append(new GString(d));
  }
  return n;
}

GString *Field::getOptValue(int i, int display) const {
  if (i < 0 || i >= optionCount()) return nullptr;
  // Plain options have one string each, so display makes no difference to them.
  const int k = optKind == fieldOptPairs && display ? 1 : 0;
  return new GString(options[(size_t)(i * optKind + k)].get());
}

int Field::setOptList(Dict *dict, GList *exports, GList *displays) {
  if (!dict) return 0;
  Object opt, o;
  opt.initArray(xref);
  const int n = exports ? exports->getLength() : 0;
  for (int i = 0; i < n; ++i) {
    GString *e = static_cast<GString *>(exports->get(i));
    if (displays) {
      // A display list that is too short is filled up with the export strings.
      GString *d = i < displays->getLength() ? static_cast<GString *>(displays->get(i)) : e;
      Object pair;
      pair.initArray(xref);
      pair.arrayAdd(o.initString(new GString(e)));
      pair.arrayAdd(o.initString(new GString(d)));
      opt.arrayAdd(&pair);
    } else {
      opt.arrayAdd(o.initString(new GString(e)));
    }
  }
  // Reads the new array back, so that options and optKind agree with what goes into dict. Without
  // exports the array is empty and the field ends up with no options.
  resetOptList(&opt);
  dict->set("Opt", &opt);
  return n;
}

int Field::findOptValueIdx(const wchar_t *text) const {
  if (!text || !*text) return -1;
  for (int i = 0; i < optionCount(); ++i) {
    // Compares export values, not display texts; of equal ones the first wins.
    if (ComparePDFStr(text, optionExport(i)) == 0) return i;
  }
  return -1;
}

//------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------

GString *Field::getValue(Dict *dict) {
  if (!dict) return nullptr;
  Object v;
  // No defaults dictionary is passed, so V is not taken from the AcroForm dictionary.
  FieldLookup(dict, nullptr, "V", &v);
  // A choice whose V is an array, as setChSel writes for several selections, gives null here.
  if (isType("Tx") || isType("Ch")) return v.isString() ? new GString(v.getString()) : nullptr;
  if (!isType("Btn") || isPushButton()) return nullptr;
  if (!v.isName() || v.isName("Off")) return nullptr;
  int idx;
  // With plain options a button's state name can be an index: /1 with the options (Yes) (No) gives
  // No. Other names are returned as they are.
  if (optKind == fieldOptPlain && nameIndex(v.getName(), &idx) && idx < optionCount()) {
    return new GString(optionExport(idx));
  }
  return new GString(v.getName());
}

int Field::setValue(Dict *dict, const wchar_t *text) {
  if (!dict) return 0;
  Object o;
  if (isType("Tx")) {
    dict->del("V");
    if (text) dict->set("V", o.initString(WStrToPDFStr(text)));
    return 1;
  }
  if (isType("Ch")) {
    Object cur;
    if (text && *text && dict->lookup("V", &cur)->isString() && ComparePDFStr(text, cur.getString()) == 0) return 1;
    dict->del("V");
    if (text) dict->set("V", o.initString(WStrToPDFStr(text)));
    // The old indices belong to the old value. New ones are written only if text is the export
    // value of an option, so free text leaves the field without I.
    dict->del("I");
    const int idx = findOptValueIdx(text);
    if (idx >= 0) {
      Object sel;
      sel.initArray(xref);
      sel.arrayAdd(o.initInt(idx));
      dict->set("I", &sel);
    }
    return 1;
  }
  if (!isType("Btn") || isPushButton()) return 0;
  if (text) {
    // V must name a state that a widget has, so the widgets are searched for one that stands for
    // text. With plain options the state name is first turned into its option: for (Yes) (No) and
    // the text No, a widget with state 1 matches and V becomes /1.
    for (Annot *w : widgets) {
      std::unique_ptr<GString> state(w->getBtnState(0));
      if (!state || state->getLength() == 0) continue;
      const char *compared = state->getCString();
      if (optKind == fieldOptPlain) {
        int idx;
        if (!nameIndex(compared, &idx) || idx >= optionCount()) continue;
        if (ComparePDFStr(text, optionExport(idx)) != 0) continue;
      } else if (!textEqualsBytes(text, compared)) {
        continue;
      }
      dict->set("V", o.initName(state->getCString()));
      return 1;
    }
  }
  // Null text, or text that no widget stands for, clears the value and still counts as success.
  dict->del("V");
  return 1;
}

int Field::getChSel(Dict *dict, int *out, int max) {
  if (!isType("Ch") || !dict) return 0;
  Object sel;
  if (!FieldLookup(dict, nullptr, "I", &sel)->isArray()) return 0;
  const int len = sel.arrayGetLength();
  // Without a buffer the result is the full count, so a caller can ask for the size first.
  if (!out || max <= 0) return len;
  const int n = std::min(len, max);
  for (int i = 0; i < n; ++i) {
    Object e;
    if (sel.arrayGet(i, &e)->isInt()) out[i] = e.getInt();
  }
  return n;
}

int Field::setChSel(Dict *dict, const int *sel, int count, int topIndex) {
  if (!isType("Ch") || !dict) return 0;
  Object o;
  dict->del("TI");
  // A negative topIndex just removes the entry.
  if (topIndex >= 0) dict->set("TI", o.initInt(topIndex));
  dict->del("I");
  if (!sel || count <= 0) {
    dict->del("V");
    return 1;
  }
  // Ascending and once each, so that the option walk below reaches them all.
  std::vector<int> order(sel, sel + count);
  // For example, 3, 1, 3 becomes 1, 3.
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  Object indices;
  indices.initArray(xref);
  for (int i : order) indices.arrayAdd(o.initInt(i));
  dict->set("I", &indices);
  dict->del("V");
  std::vector<GString *> picked;
  size_t next = 0;
  // Walks options and sorted indices side by side; negative indices are passed over at the first
  // option.
  for (int i = 0; i < optionCount() && next < order.size(); ++i) {
    while (next < order.size() && order[next] < i) ++next;
    if (next < order.size() && order[next] == i) {
      picked.push_back(optionExport(i));
      ++next;
    }
  }
  if (optionCount() == 0) return 1;
  // Several selections make V an array of export strings, a single one a plain string.
  if (order.size() > 1) {
    Object v;
    v.initArray(xref);
    for (GString *s : picked) v.arrayAdd(o.initString(new GString(s)));
    dict->set("V", &v);
  } else if (!picked.empty()) {
    dict->set("V", o.initString(new GString(picked[0])));
  }
  return 1;
}

//------------------------------------------------------------------------
// Inherited lookups
//------------------------------------------------------------------------

Object *Field::lookup(const char *key, Object *out, int mode, bool resolved) {
  Object fallback;
  // If the first widget has the field's object number, the two share one dictionary, which is read
  // below anyway. Otherwise the first widget that has the key supplies the fallback.
  if (mode > 0 && !widgets.empty() && widgets[0]->getRef().num != ref.num) {
    for (Annot *w : widgets) {
      Object wd, v;
      if (!w->getObject(&wd)->isDict() || wd.dictLookup(key, &v)->isNull()) continue;
      if (resolved) fallback = std::move(v);
      else wd.dictLookupNF(key, &fallback);
      break;
    }
  }
  Object fd;
  // Keeps the result null if the field's object cannot be fetched.
  out->initNull();
  if (xref && xref->fetch(ref.num, ref.gen, &fd)->isDict()) {
    if (mode <= 0) {
      if (resolved) fd.dictLookup(key, out);
      else fd.dictLookupNF(key, out);
    } else {
      Dict *defaults = mode >= 2 ? acroFormDict(doc) : nullptr;
      if (resolved) FieldLookup(fd.getDict(), defaults, key, out);
      else FieldLookupNF(fd.getDict(), defaults, key, out);
    }
  }
  // The fallback comes last: a value from the field, its parents or, in mode 2, the AcroForm
  // dictionary goes before one from a widget.
  if ((out->isNull() || out->isNone()) && !fallback.isNone()) *out = std::move(fallback);
  return out;
}

Object *Field::fieldLookup(const char *key, Object *out, int mode) { return lookup(key, out, mode, true); }

Object *Field::fieldLookupNF(const char *key, Object *out, int mode) { return lookup(key, out, mode, false); }
