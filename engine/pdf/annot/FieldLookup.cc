/*
 * Finds an inheritable form field entry by walking from a dictionary up its /Parent links and
 * turning to the defaults when the chain ends. Both public functions run the same walk and differ
 * only in whether a reference found as the value is followed.
 */
#include "pdf/annot/FieldLookup.h"

#include <algorithm>
#include <vector>

#include "pdf/core/Object.h"

namespace {

Object *lookupChain(Dict *dict, Dict *defaults, const char *key, Object *out, bool resolved) {
  // Keeps the dictionary being searched alive once it is a fetched parent.
  Object holder;
  std::vector<Ref> seen;
  Dict *d = dict;
  for (int depth = 0; d; ++depth) {
    if (resolved) {
      d->lookup(key, out);
    } else {
      d->lookupNF(key, out);
    }
    if (!out->isNull() && !out->isNone()) return out;

    Object parentNF, parent;
    d->lookupNF("Parent", &parentNF);
    if (parentNF.isRef() || parentNF.isPtr()) {
      Ref r = parentNF.isRef() ? parentNF.getRef() : parentNF.getPtrRef();
      if (std::find(seen.begin(), seen.end(), r) != seen.end()) break;
      seen.push_back(r);
    }
    parentNF.fetch(d->getXRef(), &parent);
    if (parent.isDict()) {
      if (depth + 1 >= maxFieldDepth) break;
      holder = std::move(parent);
      d = holder.getDict();
    } else {
      // Clearing defaults makes this step happen once; the next time the chain ends, d is null and
      // the loop stops.
      d = defaults;
      defaults = nullptr;
    }
  }
  out->initNull();
  return out;
}

} // namespace

Object *FieldLookup(Dict *dict, Dict *defaults, const char *key, Object *out) {
  return lookupChain(dict, defaults, key, out, true);
}

Object *FieldLookupNF(Dict *dict, Dict *defaults, const char *key, Object *out) {
  return lookupChain(dict, defaults, key, out, false);
}
