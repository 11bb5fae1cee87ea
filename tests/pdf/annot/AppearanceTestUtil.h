// What the appearance tests read back from a generation: the content, the
// form's box and the rectangle written into the dictionary.
#pragma once

#include <cstdio>
#include <string>

#include "AnnotDoc.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/stream/Stream.h"

namespace zztest {

inline std::string streamText(Object &str) {
  std::string s;
  Stream *st = str.getStream();
  st->reset();
  for (int c; (c = st->getChar()) != EOF;) s += (char)c;
  st->close();
  return s;
}

// The numbers of an array with three decimals, blank-separated.
inline std::string numbers(Object &arr) {
  std::string s;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object o;
    char buf[32];
    snprintf(buf, sizeof buf, "%s%.3f", i ? " " : "", arr.arrayGet(i, &o)->getNum());
    s += buf;
  }
  return s;
}

struct Generated {
  int result;
  std::string content, bbox, matrix, rect, rd; // content "none" without a stream
};

// Generates the annotation's appearance from its dictionary d.
inline Generated generateFrom(Annot *a, Object &d, int fit = 0, int pageRotation = 0,
                              AppearanceExporter *exporter = nullptr, const char *state = nullptr) {
  Generated g;
  g.result = a->generateAppearance(d.getDict(), nullptr, fit, exporter, pageRotation, state);
  Object rect, rd;
  if (d.dictLookup("Rect", &rect)->isArray()) g.rect = numbers(rect);
  if (d.dictLookup("RD", &rd)->isArray()) g.rd = numbers(rd);
  if (!a->appearance.isStream()) {
    g.content = "none";
    return g;
  }
  Object box, matrix;
  a->appearance.streamGetDict()->lookup("BBox", &box);
  a->appearance.streamGetDict()->lookup("Matrix", &matrix);
  g.bbox = numbers(box);
  g.matrix = numbers(matrix);
  g.content = streamText(a->appearance);
  return g;
}

// The normal appearance (or the state named) on an unturned page.
inline Generated generate(AnnotFixture &a, const char *state = nullptr) {
  Object d;
  a->getObject(&d);
  return generateFrom(a.get(), d, 0, 0, nullptr, state);
}

// Fitted or not, on a page turned by pageRotation.
inline Generated generateWith(AnnotFixture &a, int fit, int pageRotation) {
  Object d;
  a->getObject(&d);
  return generateFrom(a.get(), d, fit, pageRotation);
}

} // namespace zztest
