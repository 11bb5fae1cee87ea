/*
 * Builds dictionaries for filter parameters and repeatable input bytes. DictBuilder's setters each
 * wrap a value in an Object and pass it to put, which returns the builder so calls can be chained;
 * take ends the chain by moving the dictionary out. sampleBytes needs no builder and depends on
 * its two arguments alone.
 */
#pragma once

// Small builders of PDF objects for the filter tests.

#include <string>
#include <vector>

#include "pdf/core/Object.h"
#include "util/gmem.h"

namespace filtertest {

class DictBuilder {
public:
  DictBuilder() { obj.initDict((XRef *)nullptr); }
  DictBuilder &name(const char *key, const char *value) {
    Object o;
    o.initName(value);
    return put(key, &o);
  }
  DictBuilder &integer(const char *key, int value) {
    Object o;
    o.initInt(value);
    return put(key, &o);
  }
  DictBuilder &boolean(const char *key, bool value) {
    Object o;
    o.initBool(value ? 1 : 0);
    return put(key, &o);
  }
  DictBuilder &names(const char *key, const std::vector<std::string> &values) {
    Object a;
    a.initArray((XRef *)nullptr);
    for (const auto &v : values) {
      Object o;
      o.initName(v.c_str());
      a.getArray()->add(&o);
    }
    return put(key, &a);
  }
  DictBuilder &put(const char *key, Object *value) {
    obj.getDict()->add(copyString(key), value);
    return *this;
  }
  // The dictionary; the builder keeps nothing.
  Object take() { return std::move(obj); }

private:
  Object obj;
};

// Deterministic test bytes: runs, repeats and noise.
inline std::string sampleBytes(size_t n, unsigned seed = 1) {
  std::string s;
  s.reserve(n);
  unsigned x = seed * 2654435761u + 12345;
  while (s.size() < n) {
    // Unsigned overflow wraps, so a seed gives the same bytes on each run. Kind 0 repeats one
    // byte, kind 1 cycles seven letters, and kinds 2 and 3 are noise, in runs of 1 to 40 bytes.
    x = x * 1103515245u + 12345;
    unsigned kind = (x >> 16) % 4;
    unsigned len = 1 + ((x >> 8) % 40);
    for (unsigned i = 0; i < len && s.size() < n; ++i) {
      x = x * 1103515245u + 12345;
      if (kind == 0) {
        s += (char)0xAA;
      } else if (kind == 1) {
        s += (char)('a' + i % 7);
      } else {
        s += (char)(x >> 16);
      }
    }
  }
  return s;
}

} // namespace filtertest
