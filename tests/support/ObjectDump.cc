#include "ObjectDump.h"

#include <cstdio>

#include "pdf/core/Object.h"
#include "util/GString.h"

namespace zztest {

std::string objectDump(const Object &o) {
  if (o.isNum()) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", o.getNum());
    return b;
  }
  if (o.isName()) return std::string("/") + o.getName();
  if (o.isString()) return "(" + std::string(o.getString()->getCString(), (size_t)o.getString()->getLength()) + ")";
  if (o.isDict()) {
    std::string out = "<<";
    for (int i = 0; i < o.dictGetLength(); ++i) {
      Object v;
      out += std::string(" /") + o.dictGetKey(i) + " " + objectDump(*o.dictGetVal(i, &v));
    }
    return out + " >>";
  }
  if (!o.isArray()) return o.isNull() ? "-" : "?";
  std::string out = "[";
  for (int i = 0; i < o.arrayGetLength(); ++i) {
    Object e;
    out += (i ? " " : "") + objectDump(*o.arrayGet(i, &e));
  }
  return out + "]";
}

std::string entryDump(const Object &dict, const char *key) {
  Object v;
  return objectDump(*dict.dictLookup(key, &v));
}

} // namespace zztest
