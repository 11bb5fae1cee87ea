// The look and the text of an annotation as the managers edit them: border
// style and effect, opacity, colours, the font, size, colour and alignment
// of its text (DA, and DS for free text), text rotation, line endings,
// contents and modification date. Only the dictionary given (and the
// record's border style) change.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotDATokens.h"
#include "pdf/annot/AnnotTextStyle.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"

namespace {

// Indexed by the border type. Type 5, cloudy, is stored as solid here because the cloud itself is
// recorded in /BE by setBorderEffect.
const char *const kBorderNames[] = {"S", "D", "B", "I", "U", "S"};

Object *rgbArray(XRef *xref, double r, double g, double b, Object *out) {
  out->initArray(xref);
  Object o;
  out->arrayAdd(o.initReal(r));
  out->arrayAdd(o.initReal(g));
  out->arrayAdd(o.initReal(b));
  return out;
}

// The setters use a negative component to ask for no colour. A NaN fails the test as well.
bool validColour(double r, double g, double b) { return r >= 0 && g >= 0 && b >= 0; }

// (a / 90) kept within one turn with the sign of a, times 90.
int normalisedAngle(int a) { return (a / 90) % 4 * 90; }

// The same brought into 0 to 359.
int positiveAngle(int a) {
  const int n = normalisedAngle(a);
  return n < 0 ? n + 360 : n;
}

// The named /Name contains "DIDAZ_".
bool didazName(Dict *dict) {
  Object name;
  return dict->lookup("Name", &name)->isName() && strstr(name.getName(), "DIDAZ_") != nullptr;
}

// A dictionary entry to change: the existing dictionary or a new one.
Object *subDict(Dict *dict, const char *key, XRef *xref, Object *out) {
  // The caller has to store the result back under the key, since a newly made dictionary is not
  // yet part of dict.
  if (!dict->lookup(key, out)->isDict()) out->initDict(xref);
  return out;
}

} // namespace

Dict *Annot::acroFormDict() const {
  // Null when there is no document, no catalog or no form dictionary; the callers hand that null
  // on to FieldLookup.
  Object *af = doc && doc->getCatalog() ? doc->getCatalog()->getAcroForm() : nullptr;
  return af && af->isDict() ? af->getDict() : nullptr;
}

// The DA string by the inherited lookup; NULL when there is none.
static GString *lookupDA(Dict *dict, Dict *acroForm) {
  Object da;
  // The result is a new copy that the caller must free, which is why the callers wrap it in a
  // unique_ptr.
  return FieldLookup(dict, acroForm, "DA", &da)->isString() ? new GString(da.getString()) : nullptr;
}

static void storeString(Dict *dict, const char *key, GString *s) {
  // The string must be a heap object that the caller gives up, as setContents does with release().
  Object o;
  dict->set(key, o.initString(s));
}

// The DS string as a style, NULL without one.
static std::unique_ptr<AnnotTextStyle> lookupDS(Dict *dict) {
  Object ds;
  if (!dict->lookup("DS", &ds)->isString()) return nullptr;
  return std::make_unique<AnnotTextStyle>(ds.getString(), nullptr, 0);
}

// A negative type or width, or a missing dash array, leaves the corresponding entry of /BS as it
// was, so one property can be changed alone.
int Annot::setBorderStyle(Dict *dict, int typeA, double width, double *dash, int dashCount) {
  Object bs, o;
  if (!dict->lookup("BS", &bs)->isDict()) {
    bs.initDict(xref);
    bs.dictSet("Type", o.initName("Border"));
  }
  if (typeA >= 0 && typeA <= 5) bs.dictSet("S", o.initName(kBorderNames[typeA]));
  if (width >= 0) bs.dictSet("W", o.initReal(width));
  if (dash && dashCount > 0) {
    Object d;
    d.initArray(xref);
    for (int i = 0; i < dashCount; ++i) d.arrayAdd(o.initReal(dash[i]));
    bs.dictSet("D", &d);
  }
  // /BS has to be in the dictionary before the calls below, because borderStyle->parse reads the
  // dictionary again.
  dict->set("BS", &bs);
  // Switching to or from cloudy must also change /BE. The comparison uses the type held before the
  // change, so this has to precede the parse below; the current intensity is carried over.
  if (typeA >= 0 && borderStyle && typeA != (int)borderStyle->type) {
    setBorderEffect(dict, typeA == 5, borderStyle->intensity);
  }
  if (borderStyle) borderStyle->parse(dict, 0);
  return 1;
}

int Annot::setBorderEffect(Dict *dict, int cloudy, double intensity) {
  Object be, o;
  subDict(dict, "BE", xref, &be);
  be.dictSet("S", o.initName(cloudy ? "C" : "S"));
  // The intensity is kept within 0 to 2: a request for 3 is stored as 2, and -1 as 0.
  be.dictSet("I", o.initReal(std::clamp(intensity, 0.0, 2.0)));
  dict->set("BE", &be);
  if (borderStyle) borderStyle->parse(dict, 0);
  return 1;
}

double Annot::getTransparency(Dict *dict) {
  Object ca;
  // An annotation without /CA is fully opaque.
  return dict->lookup("CA", &ca)->isNum() ? ca.getNum() : 1;
}

int Annot::setTransparency(Dict *dict, double opacity) {
  Object o;
  dict->set("CA", o.initReal(opacity));
  return 1;
}

// Where the colour goes depends on the type: the fill colour in /DA for free text, /MK /BC for
// screens, stamps, widgets and the specially named icons, /OC for redactions and /C for the rest.
// A valid colour is also copied into borderStyle, whatever the type.
int Annot::setColor(Dict *dict, double r, double g, double b) {
  const bool valid = validColour(r, g, b);
  if (valid && borderStyle) borderStyle->red = r, borderStyle->green = g, borderStyle->blue = b;
  Object mk, o;
  // On removal, /BC is deleted from an existing /MK. Without one, createForRemoval decides whether
  // an empty /MK is written or the dictionary stays untouched.
  auto borderColour = [&](bool createForRemoval) {
    const bool hasMK = dict->lookup("MK", &mk)->isDict();
    if (valid) {
      if (!hasMK) mk.initDict(xref);
      mk.dictSet("BC", rgbArray(xref, r, g, b, &o));
      dict->set("MK", &mk);
    } else if (hasMK) {
      mk.getDict()->del("BC");
      dict->set("MK", &mk);
    } else if (createForRemoval) {
      mk.initDict(xref);
      dict->set("MK", &mk);
    }
  };
  if (isType("FreeText")) {
    // No colour wanted leaves the text's colour as it is: a negative
    // component is no colour operand.
    if (valid) {
      AnnotDATokens t(std::unique_ptr<GString>(lookupDA(dict, acroFormDict())).get());
      t.setFillColor(r, g, b);
      storeString(dict, "DA", t.generate(nullptr));
    }
  } else if (isType("Screen") || isType("Stamp") || isType("Widget")) {
    borderColour(false);
  } else if ((isType("FileAttachment") || isType("Sound")) && didazName(dict)) {
    borderColour(true);
  } else if (isType("Redact")) {
    if (valid) {
      dict->set("OC", rgbArray(xref, r, g, b, &o));
    } else {
      dict->del("OC");
    }
  } else if (valid) {
    dict->set("C", rgbArray(xref, r, g, b, &o));
  }
  return 1;
}

// Reads the entry that setInnerColor writes for the same type, so the two must be changed
// together. If no entry is found, v is no array and the result is 0.
int Annot::getInnerColor(Dict *dict, double *r, double *g, double *b) {
  Object v, mk;
  if (isType("Widget") || isType("FileAttachment") || isType("Sound") || isType("Stamp")) {
    if (dict->lookup("MK", &mk)->isDict()) {
      mk.dictLookup("BG", &v);
    } else if (isType("Stamp")) {
      // What setInnerColor writes for a stamp without MK.
      dict->lookup("IC", &v);
    }
  } else if (isType("FreeText")) {
    // For free text, /C holds the background; the colour that setColor stores is in /DA.
    dict->lookup("C", &v);
  } else if (isType("Redact")) {
    dict->lookup("AFC", &v);
  } else {
    dict->lookup("IC", &v);
  }
  if (!v.isArray()) return 0;
  // The component count is reduced to 1 or 0, so r, g and b hold a colour only when 1 is returned.
  return getRGBColor(v, r, g, b) > 0 ? 1 : 0;
}

int Annot::setInnerColor(Dict *dict, double r, double g, double b) {
  const bool valid = validColour(r, g, b);
  Object mk, o;
  const bool hasMK = dict->lookup("MK", &mk)->isDict();
  if (isType("Widget")) {
    if (valid) {
      if (!hasMK) mk.initDict(xref);
      mk.dictSet("BG", rgbArray(xref, r, g, b, &o));
      dict->set("MK", &mk);
    } else if (hasMK) {
      mk.getDict()->del("BG");
      dict->set("MK", &mk);
    }
  } else if (isType("FileAttachment") || isType("Sound") || (isType("Stamp") && hasMK)) {
    if (!hasMK) mk.initDict(xref);
    if (valid) {
      mk.dictSet("BG", rgbArray(xref, r, g, b, &o));
    } else {
      mk.getDict()->del("BG");
    }
    dict->set("MK", &mk);
  } else if (isType("Redact")) {
    if (valid) {
      dict->set("AFC", rgbArray(xref, r, g, b, &o));
    } else {
      dict->del("AFC");
    }
  } else {
    const char *key = isType("FreeText") ? "C" : "IC";
    // The old entry goes first, so an invalid colour ends as no entry at all.
    dict->del(key);
    if (valid) dict->set(key, rgbArray(xref, r, g, b, &o));
  }
  return 1;
}

// Free text asks its /DS first, since that names the font itself, whereas /DA names a resource
// that must be resolved. The caller owns the returned string; null means that no name could be
// resolved.
GString *Annot::getFontName(Dict *dict) {
  if (isType("FreeText")) {
    if (std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict)) {
      if (GString *name = ds->getFontName()) return name;
    }
  }
  std::unique_ptr<GString> da(lookupDA(dict, acroFormDict()));
  AnnotDATokens t(da.get());
  std::unique_ptr<GString> name(t.getFontName());
  if (!name) return nullptr;
  static const char suffix[] = "-Identity-H";
  const int n = name->getLength(), k = (int)strlen(suffix);
  // The suffix has 11 characters, so a length of at least 12 leaves one or more for the font:
  // "Arial-Identity-H" has 16 and yields the first 5, "Arial".
  if (n >= 12 && !strcmp(name->getCString() + n - k, suffix)) return new GString(name->getCString(), n - k);
  Dict *af = acroFormDict();
  Object dr, fonts, font, base;
  // Otherwise the name is a key into the form's /DR /Font dictionary, and the /BaseFont found
  // there is the answer.
  if (af && af->lookup("DR", &dr)->isDict() && dr.dictLookup("Font", &fonts)->isDict() &&
      fonts.dictLookup(name->getCString(), &font)->isDict("Font") && font.dictLookup("BaseFont", &base)->isName()) {
    return new GString(base.getName());
  }
  return nullptr;
}

// With a text writer, the font is prepared first and /DA gets the resulting resource name; without
// one, or if preparation fails, /DA gets the name as given. /DS gets the given name in either
// case.
int Annot::setFontName(Dict *dict, GString *name, AppearanceExporter *exporterA) {
  if (!name) return 0;
  AppearanceTextWriter *tw = exporterA ? exporterA->getTextWriter() : nullptr;
  GString *resName = nullptr;
  if (tw) {
    bool embed = true;
    if (isType("Widget")) {
      Object ft, ff;
      FieldLookup(dict, acroFormDict(), "FT", &ft);
      FieldLookup(dict, acroFormDict(), "Ff", &ff);
      // Among widgets, only pushbuttons have embedding switched on for the preparation.
      embed = ft.isName("Btn") && ff.isInt() && (ff.getInt() & fieldFlagPushbutton);
    } else if (isType("FreeText")) {
      embed = false;
    }
    // The writer is shared with the exporter, so its embedding setting is put back after the font
    // has been prepared.
    const int saved = tw->getFontEmbedding();
    if (embed) tw->setFontEmbedding(2);
    resName = tw->prepareBuiltinFont(name->getCString(), "PDFDocEncoding", nullptr);
    if (!resName) resName = tw->prepareDisplayFont(nullptr, name->getCString());
    tw->setFontEmbedding(saved);
  }
  std::unique_ptr<GString> da(lookupDA(dict, acroFormDict()));
  AnnotDATokens t(da.get());
  t.setFontName((resName ? resName : name)->getCString());
  storeString(dict, "DA", t.generate(nullptr));
  if (isType("FreeText")) {
    std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict);
    std::unique_ptr<GString> current(ds ? ds->getFontName() : nullptr);
    // /DS is rewritten only when its font differs, which leaves an already matching style string
    // as it stands. A missing /DS is created.
    if (!current || current->cmp(name) != 0) {
      if (!ds) ds = std::make_unique<AnnotTextStyle>(nullptr, nullptr, 0);
      ds->setFontName(name->getCString());
      storeString(dict, "DS", ds->generate(nullptr, 0));
    }
  }
  return 1;
}

double Annot::getFontSize(Dict *dict) {
  if (isType("FreeText")) {
    if (std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict)) {
      const double s = ds->getFontSize();
      // A size that is not positive counts as absent, and /DA decides instead.
      if (s > 0) return s;
    }
  }
  std::unique_ptr<GString> da(lookupDA(dict, acroFormDict()));
  AnnotDATokens t(da.get());
  return t.getFontSize();
}

int Annot::setFontSize(Dict *dict, double size) {
  std::unique_ptr<GString> da(lookupDA(dict, acroFormDict()));
  AnnotDATokens t(da.get());
  t.setFontSize(size);
  storeString(dict, "DA", t.generate(nullptr));
  if (isType("FreeText")) {
    std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict);
    // Since getFontSize prefers /DS, changing /DA alone would have no effect on free text whose
    // style gives another size.
    if (!ds || ds->getFontSize() != size) {
      if (!ds) ds = std::make_unique<AnnotTextStyle>(nullptr, nullptr, 0);
      ds->setFontSize(size);
      storeString(dict, "DS", ds->generate(nullptr, 0));
    }
  }
  return 1;
}

int Annot::getTextColor(Dict *dict, double *r, double *g, double *b) {
  if (isType("FreeText")) {
    // When there is a /DS its answer is final, without falling back to /DA, whose fill colour
    // setColor uses for free text.
    if (std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict)) return ds->getColor(r, g, b);
  }
  std::unique_ptr<GString> da(lookupDA(dict, acroFormDict()));
  AnnotDATokens t(da.get());
  return isType("Redact") ? t.getStrokeColor(r, g, b) : t.getFillColor(r, g, b);
}

int Annot::setTextColor(Dict *dict, double r, double g, double b) {
  // Free text changes /DS alone and leaves /DA as it is, because setColor keeps another colour
  // there.
  if (isType("FreeText")) {
    std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict);
    double cr, cg, cb;
    if (!ds || !ds->getColor(&cr, &cg, &cb) || cr != r || cg != g || cb != b) {
      if (!ds) ds = std::make_unique<AnnotTextStyle>(nullptr, nullptr, 0);
      ds->setColor(r, g, b);
      storeString(dict, "DS", ds->generate(nullptr, 0));
    }
    return 1;
  }
  std::unique_ptr<GString> da(lookupDA(dict, acroFormDict()));
  AnnotDATokens t(da.get());
  // Redactions keep their text colour as the stroke colour of /DA, the same place getTextColor
  // reads.
  if (isType("Redact")) {
    t.setStrokeColor(r, g, b);
  } else {
    t.setFillColor(r, g, b);
  }
  storeString(dict, "DA", t.generate(nullptr));
  return 1;
}

int Annot::getQuadding(Dict *dict) {
  if (isType("FreeText")) {
    if (std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict)) {
      const int q = ds->getQuadding();
      if (q >= 0) return q;
    }
  }
  Object q;
  return FieldLookup(dict, acroFormDict(), "Q", &q)->isInt() ? q.getInt() : 0;
}

int Annot::setQuadding(Dict *dict, int q) {
  Object o;
  dict->set("Q", o.initInt(q));
  if (isType("FreeText")) {
    std::unique_ptr<AnnotTextStyle> ds = lookupDS(dict);
    // /Q is already stored. The style is touched only if it states an alignment of its own, which
    // would otherwise go on overriding /Q in getQuadding; no /DS is created for this.
    if (ds && ds->get("text-align") && ds->getQuadding() != q) {
      ds->setQuadding(q);
      storeString(dict, "DS", ds->generate(nullptr, 0));
    }
  }
  return 1;
}

int Annot::getTextRotate(Dict *dict) {
  Object v, mk;
  // The sign is kept, so a stored -90 comes back as -90, whereas a stamp returns its degrees
  // without rounding to quarter turns.
  if (isType("FreeText")) return dict->lookup("Rotate", &v)->isInt() ? normalisedAngle(v.getInt()) : 0;
  if (isType("Widget")) {
    return dict->lookup("MK", &mk)->isDict() && mk.dictLookup("R", &v)->isInt() ? normalisedAngle(v.getInt()) : 0;
  }
  if (isType("Stamp")) return dict->lookup("Rotate", &v)->isInt() ? v.getInt() : 0;
  return 0;
}

int Annot::setTextRotate(Dict *dict, int degrees) {
  Object o, mk;
  if (isType("Stamp")) {
    dict->set("Rotate", o.initInt(degrees));
    return 1;
  }
  if (isType("Widget")) {
    subDict(dict, "MK", xref, &mk);
    mk.dictSet("R", o.initInt(positiveAngle(degrees)));
    dict->set("MK", &mk);
    return 1;
  }
  if (!isType("FreeText")) return 0;
  // Negative angles turn the other way round: -90 is 270.
  const int n = positiveAngle(degrees);
  Object cur;
  const int old = dict->lookup("Rotate", &cur)->isInt() ? cur.getInt() : 0;
  // Repeating the same angle must stop here, as the margins below are turned relative to the old
  // angle.
  if (old == n) return 1;
  Object rd;
  if (dict->lookup("RD", &rd)->isArray()) {
    // Angles other than 90, 180 and 270 count as no turn.
    auto turns = [](int a) { return a == 90 || a == 180 || a == 270 ? a / 90 : 0; };
    const int k = turns(old), m = turns(n);
    double before[4] = {0, 0, 0, 0}, after[4];
    for (int i = 0; i < 4 && i < rd.arrayGetLength(); ++i) {
      Object e;
      if (rd.arrayGet(i, &e)->isNum()) before[i] = e.getNum();
    }
    bool changed = false;
    for (int j = 0; j < 4; ++j) {
      // The margins move round by the difference in quarter turns. From 0 to 90, k = 0 and m = 1,
      // so {1, 2, 3, 4} becomes {4, 1, 2, 3}. The second + 4 and % 4 are needed because j - m + k
      // can be as low as -3.
      after[j] = before[((j - m + k) % 4 + 4) % 4];
      changed = changed || after[j] != before[j];
    }
    if (changed) {
      Object arr;
      arr.initArray(xref);
      for (double v : after) arr.arrayAdd(o.initReal(v));
      dict->set("RD", &arr);
    }
  }
  dict->set("Rotate", o.initInt(n));
  return 1;
}

GString *Annot::getArrow(Dict *dict, int end) {
  if (!isType("Line") && !isType("PolyLine")) return nullptr;
  Object le, e;
  if (!dict->lookup("LE", &le)->isArray() || le.arrayGetLength() != 2) return nullptr;
  // Any end other than 0 means the second entry. The caller owns the returned string.
  return le.arrayGet(end == 0 ? 0 : 1, &e)->isName() ? new GString(e.getName()) : nullptr;
}

int Annot::setArrow(Dict *dict, const char *start, const char *end) {
  dict->del("LE");
  if (!isType("Line") && !isType("PolyLine")) return 0;
  // A null for either name asks for no endings, and the deletion above has already done that.
  if (!start || !end) return 1;
  Object le, o;
  le.initArray(xref);
  le.arrayAdd(o.initName(start));
  le.arrayAdd(o.initName(end));
  dict->set("LE", &le);
  return 1;
}

int Annot::setContents(Dict *dict, GString *text) {
  // The method takes over text on every path; release() hands it to the dictionary when it is not
  // empty.
  std::unique_ptr<GString> owned(text);
  dict->del("Contents");
  if (owned && owned->getLength() > 0) storeString(dict, "Contents", owned.release());
  // The rich text would still show the old wording beside the new contents, so it is dropped.
  dict->del("RC");
  return 1;
}

int Annot::setModifiedTime(Dict *dict, GString *date) {
  if (!date) return 0;
  // A date that is not null passes to the dictionary and must not be freed by the caller.
  storeString(dict, "M", date);
  return 1;
}
