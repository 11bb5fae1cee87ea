/*
 * One recursive function writes both forms of a PDF object; a flag chooses whether references are
 * followed through the resolving getters or printed as they are, and the public functions only set
 * that flag or look up a dictionary entry first.
 */
#include "ObjectDump.h"

#include <cstdio>

#include "pdf/core/Object.h"
#include "util/GString.h"

namespace zztest {

namespace {

// stored: references unresolved ("N R"), booleans, reals ending in ".",
// dictionary keys without their slash.
std::string dump(const Object &o, bool stored) {
  if (stored && (o.isRef() || o.isPtr())) {
    return std::to_string(o.isRef() ? o.getRefNum() : o.getPtrNum()) + " R";
  }
  if (stored && o.isBool()) return o.getBool() ? "true" : "false";
  if (o.isNum()) {
    char b[32];
    // Stored, a real 2 prints as "2." and an integer 2 as "2".
    std::snprintf(b, sizeof b, stored && !o.isInt() ? "%g." : "%g", o.getNum());
    return b;
  }
  if (o.isName()) return std::string("/") + o.getName();
  if (o.isString()) return "(" + std::string(o.getString()->getCString(), (size_t)o.getString()->getLength()) + ")";
  if (o.isDict()) {
    std::string out = "<<";
    for (int i = 0; i < o.dictGetLength(); ++i) {
      Object v;
      // Following references has no depth limit, so the plain form must not be given an object
      // that leads back to itself.
      const Object &val = stored ? *o.dictGetValNF(i, &v) : *o.dictGetVal(i, &v);
      out += std::string(stored ? (i ? " " : "") : " /") + o.dictGetKey(i) + " " + dump(val, stored);
    }
    return out + (stored ? ">>" : " >>");
  }
  // Streams give "?", and so do booleans in the plain form.
  if (!o.isArray()) return o.isNull() ? "-" : "?";
  std::string out = "[";
  for (int i = 0; i < o.arrayGetLength(); ++i) {
    Object e;
    out += (i ? " " : "") + dump(stored ? *o.arrayGetNF(i, &e) : *o.arrayGet(i, &e), stored);
  }
  return out + "]";
}

} // namespace

std::string objectDump(const Object &o) { return dump(o, false); }

std::string storedDump(const Object &o) { return dump(o, true); }

std::string entryDump(const Object &dict, const char *key) {
  Object v;
  return objectDump(*dict.dictLookup(key, &v));
}

} // namespace zztest
