/*
 * Turns an annotation dictionary into an in-memory record and draws that record on a page. The
 * constructor reads subtype, rectangle, flags, border and appearance in that order, because the
 * later readers use what the earlier ones stored. Drawing first applies the visibility tests, then
 * computes the target box, and then uses the parsed appearance. If there is none, certain subtypes
 * get a form generated from their dictionary. Both forms are made on first use and kept in the
 * record, and parsing them takes the document's lock when there is an XRef.
 */
#include "pdf/annot/Annot.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "pdf/action/LinkAction.h"
#include "pdf/annot/AnnotDATokens.h"
#include "pdf/annot/AnnotPlainTextWriterInternal.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/CMYK2RGB.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/interp/Gfx.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

// Either object kind counts as an indirect reference; callers use this to turn away direct
// objects, which cannot be fetched again by number.
bool isRefLike(const Object &o) { return o.isRef() || o.isPtr(); }

// Subtypes whose border is dropped when they have no colour of their own.
bool dropsUncolouredBorder(const Annot &a) {
  return a.isType("Screen") || a.isType("Stamp") || a.isType("Widget") || a.isType("FileAttachment") ||
         a.isType("Sound");
}

// Subtypes whose look follows from their dictionary (geometry and colour):
// drawn from it when the file gives no appearance.
bool drawnFromDictionary(const Annot &a) {
  return a.isType("Square") || a.isType("Circle") || a.isType("Polygon") || a.isType("PolyLine") || a.isType("Line") ||
         a.isType("Ink") || a.isType("Highlight") || a.isType("Underline") || a.isType("Squiggly") ||
         a.isType("StrikeOut") || a.isType("FreeText");
}

// Ink and text markup draw in their colour alone: without one they show
// nothing.
bool needsColour(const Annot &a) {
  return a.isType("Ink") || a.isType("Highlight") || a.isType("Underline") || a.isType("Squiggly") ||
         a.isType("StrikeOut");
}

// Rounds to the nearest byte, so 0.5 gives floor(127.5 + 0.5) = 128. The clamp keeps out-of-range
// input such as 1.2 or -0.1 inside 0 to 255, which the cast to unsigned char in getRGBColor relies
// on. An element that is no number counts as 0.
double colourByte(const Object &e) {
  double v = e.isNum() ? e.getNum() : 0;
  double b = std::floor(v * 255 + 0.5);
  return b < 0 ? 0 : b > 255 ? 255 : b;
}

} // namespace

LinkAction *AnnotActionTable::lookup(const char *trigger) const {
  // Walking from the back lets a later add override an earlier one without removing it. The table
  // keeps its reference to the action returned. The trigger must not be NULL, since it is compared
  // with a std::string.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first == trigger) return it->second.get();
  }
  return nullptr;
}

//------------------------------------------------------------------------
// Reading the dictionary
//------------------------------------------------------------------------

Annot::Annot(PDFDoc *docA, Dict *dict, Ref *refA, int pageNumA, int displayOnly)
    : doc(docA), xref(docA ? docA->getXRef() : dict->getXRef()), ref(*refA), xMin(0), yMin(0), xMax(0), yMax(0),
      flags(0), ok(1), pageNum(pageNumA), exporter(nullptr), formattedValueRed(0) {
  Object subtype;
  // The type has to be set before anything else is read: every isType test below depends on it.
  if (dict->lookup("Subtype", &subtype)->isName()) {
    type = std::make_unique<GString>(subtype.getName());
  } else {
    error(errSyntaxError, -1, "Missing 'Subtype' entry in annotation dictionary");
    ok = 0;
  }
  readRect(dict);
  // A plain assignment, so it must come before the code that ORs the engine's own bits into flags.
  flags = dict->lookupInt("F", 0);
  readBorder(dict);
  readAppearance(dict);
  // Nothing could fetch a direct dictionary again to draw from it.
  if (ref.num < 0 && appearance.isNone() && drawnFromDictionary(*this)) directDict.initDict(dict);

  // Looked up without resolving, so the optional-content parser receives the reference itself
  // where the file has one.
  Object oc;
  if (!dict->lookupNF("OC", &oc)->isNull() && doc && doc->getOptionalContent()) {
    optionalContent = adoptRef(doc->getOptionalContent()->parseOCObject(&oc));
  }

  // A record without a subtype or a usable rectangle gets no internal flags and no actions, though
  // its other fields are still filled in.
  if (ok) {
    setInternalFlags(dict);
    if (!displayOnly) parseActions(dict);
  }
  Object subj;
  // cmp gives 0 for equal strings. This test also runs for a record that is not ok.
  if (dict->lookup("Subj", &subj)->isString() && !subj.getString()->cmp("TEST.TOGGLELAYER")) {
    flags |= annotFlagTogglable;
  } else {
    Object toggle;
    if (dict->lookup("DIDAZ_TOGGLELAYER.ACTION", &toggle)->isName()) flags |= annotFlagTogglable;
  }
}

// Defined here because the header only forward-declares the classes behind the RefPtr members,
// while this file includes their definitions.
Annot::~Annot() = default;

// Without a subtype this is false for every name, so code that branches on subtype falls through
// to its default.
bool Annot::isType(const char *name) const { return type && !type->cmp(name); }

void Annot::readRect(Dict *dict) {
  Object rect;
  // On failure the rectangle keeps the zeros from the constructor and ok becomes 0. An element
  // that is no number does not fail the rectangle; it counts as 0.
  if (!dict->lookup("Rect", &rect)->isArray() || rect.arrayGetLength() != 4) {
    error(errSyntaxError, -1, "Bad bounding box for annotation");
    ok = 0;
    return;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object e;
    v[i] = rect.arrayGet(i, &e)->isNum() ? e.getNum() : 0;
  }
  // The file may give any two opposite corners: [30 40 10 20] becomes xMin 10, yMin 20, xMax 30,
  // yMax 40. Later code counts on min not exceeding max.
  xMin = std::min(v[0], v[2]);
  xMax = std::max(v[0], v[2]);
  yMin = std::min(v[1], v[3]);
  yMax = std::max(v[1], v[3]);
}

void Annot::readBorder(Dict *dict) {
  AnnotBorderType borderType;
  double width, *dash, intensity = 0;
  int dashLength;
  // A link shows a border only when the file asks for one: no reader draws
  // one otherwise.
  AnnotBorderStyle::read(dict, &borderType, &width, &dash, &dashLength, &intensity, false, isType("Link") ? 0 : 1);
  double r = 0, g = 0, b = 0;
  double *quads = nullptr;
  int quadCount = 0;
  if (ok) {
    // getColor stands first so that it runs in every case and fills r, g and b; without a colour
    // they stay black. Only a width of exactly 1 is dropped, so an uncoloured stamp with width 2
    // keeps its border.
    if (!getColor(dict, &r, &g, &b) && width == 1.0 && dropsUncolouredBorder(*this)) width = 0;
    if (isType("Link")) readQuadPoints(dict, &quads, &quadCount);
  }
  borderStyle =
      std::make_unique<AnnotBorderStyle>(borderType, width, dash, dashLength, r, g, b, quadCount, quads, intensity);
}

void Annot::readQuadPoints(Dict *dict, double **quads, int *quadCount) {
  Object qp;
  // Each quadrilateral takes eight numbers and a remainder is ignored: 19 entries give 2
  // quadrilaterals. With fewer than eight the caller's NULL and 0 stand.
  if (!dict->lookup("QuadPoints", &qp)->isArray() || qp.arrayGetLength() < 8) return;
  *quadCount = qp.arrayGetLength() / 8;
  *quads = (double *)gmallocn(*quadCount * 8, sizeof(double));
  // Even positions are x and odd ones y, so an element that is no number falls back to the
  // matching coordinate of the rectangle's lower-left corner. This needs readRect to have run.
  for (int i = 0; i < *quadCount * 8; ++i) {
    Object e;
    (*quads)[i] = qp.arrayGet(i, &e)->isNum() ? e.getNum() : (i % 2 ? yMin : xMin);
  }
}

// Leaves appearance unset whenever no usable reference is found; that is what later lets loadForms
// draw from the dictionary instead.
void Annot::readAppearance(Dict *dict) {
  Object as, ap, n, nNF;
  dict->lookup("AP", &ap);
  if (ap.isDict()) {
    ap.dictLookup("N", &n);
    ap.dictLookupNF("N", &nNF);
  }
  if (dict->lookup("AS", &as)->isName()) {
    appearanceStateName = std::make_unique<GString>(as.getName());
  } else if (n.isDict() && n.dictGetLength() == 1) {
    // With /AS missing, a single state is taken as the current one: /N << /Yes 12 0 R >> gives the
    // state Yes and the appearance 12 0 R. With several states the name becomes Off.
    appearanceStateName = std::make_unique<GString>(n.dictGetKey(0));
  } else {
    appearanceStateName = std::make_unique<GString>("Off");
  }
  if (!ap.isDict()) return;

  if (n.isStream()) {
    Object length;
    // A stream whose /Length does not resolve to an integer is treated as no appearance at all.
    if (!n.streamGetDict()->lookup("Length", &length)->isInt()) return;
  }
  Object entry;
  if (n.isDict()) {
    // Looked up unresolved, because the reference is what gets stored. A state that has no entry
    // in /N leaves the appearance unset.
    n.dictLookupNF(appearanceStateName->getCString(), &entry);
  } else {
    entry = std::move(nNF);
  }
  // A direct stream is never kept: nothing could name it to draw it again.
  if (isRefLike(entry)) appearance = std::move(entry);
}

void Annot::setInternalFlags(Dict *dict) {
  if (isType("Popup")) {
    flags |= annotFlagSubordinate;
  } else if (isType("Text")) {
    Object irt, state;
    // Only the presence of /IRT matters, so its target is not fetched. Such a note is left undrawn
    // by draw; one with a /State string is a status note and does not get the reply bit.
    if (!dict->lookupNF("IRT", &irt)->isNull()) {
      flags |= annotFlagSubordinate;
      if (!dict->lookup("State", &state)->isString()) flags |= annotFlagReply;
    }
  }
  if (isType("Link") || isType("Screen") || isType("Movie") || isType("RichMedia")) {
    flags |= annotFlagBackground;
  } else if (isType("Stamp")) {
    Object name;
    if (dict->lookupNF("Name", &name)->isName("diDAZ_Link_Background")) flags |= annotFlagBackground;
  }
}

Object *Annot::getObject(Object *out) {
  // A negative number marks a direct dictionary, which has no object to fetch. Callers test the
  // result with isDict and so handle null too.
  if (ref.num < 0 || !xref) return out->initNull();
  return xref->fetch(ref.num, ref.gen, out);
}

//------------------------------------------------------------------------
// Colour
//------------------------------------------------------------------------

int getRGBColor(const Object &array, double *r, double *g, double *b) {
  // The return value is the component count, so callers can tell an empty array (0, no colour)
  // from black. Gray and RGB values are passed on without clamping.
  if (!array.isArray()) return 0;
  Object e;
  switch (array.arrayGetLength()) {
  case 1:
    if (array.arrayGet(0, &e)->isNum()) *r = *g = *b = e.getNum();
    return 1;
  case 3: {
    double *out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
      if (array.arrayGet(i, &e)->isNum()) *out[i] = e.getNum();
    }
    return 3;
  }
  case 4: {
    unsigned char cmyk[4], rgb[3];
    // CMYK2RGB works on bytes, so the components go in as 0 to 255 and the result is scaled back
    // to 0 to 1.
    for (int i = 0; i < 4; ++i) cmyk[i] = (unsigned char)colourByte(*array.arrayGet(i, &e));
    CMYK2RGB(cmyk, rgb, 1);
    *r = rgb[0] / 255.0;
    *g = rgb[1] / 255.0;
    *b = rgb[2] / 255.0;
    return 4;
  }
  default: return 0;
  }
}

int Annot::getColor(Dict *dict, double *r, double *g, double *b) {
  if (!type) return 0;
  Object colour;
  if (isType("FreeText")) {
    // Free text takes its colour from the /DA string, with the form's /AcroForm as the source of
    // defaults. The result is 1 even when no /DA is found, so the caller must preset r, g and b.
    Catalog *catalog = doc ? doc->getCatalog() : nullptr;
    Object *acroForm = catalog ? catalog->getAcroForm() : nullptr;
    Object da;
    FieldLookup(dict, acroForm && acroForm->isDict() ? acroForm->getDict() : nullptr, "DA", &da);
    if (da.isString()) {
      AnnotDATokens tokens(da.getString());
      tokens.getFillColor(r, g, b);
    }
    return 1;
  }
  if (isType("Screen") || isType("Stamp") || isType("Widget")) {
    Object mk;
    if (dict->lookup("MK", &mk)->isDict()) mk.dictLookup("BC", &colour);
  } else if (isType("FileAttachment")) {
    Object name, mk;
    // A match anywhere in the icon name switches the colour source from /C to the /BC entry of
    // /MK.
    if (dict->lookup("Name", &name)->isName() && std::strstr(name.getName(), "DIDAZ_")) {
      if (dict->lookup("MK", &mk)->isDict()) mk.dictLookup("BC", &colour);
    } else {
      dict->lookup("C", &colour);
    }
  } else if (isType("Redact")) {
    dict->lookup("OC", &colour);
  } else {
    dict->lookup("C", &colour);
  }
  return getRGBColor(colour, r, g, b) > 0;
}

Object *Annot::fieldLookup(Dict *dict, Dict *defaults, const char *key, Object *out) {
  return FieldLookup(dict, defaults, key, out);
}

//------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------

void Annot::drawBox(Gfx *gfx, int printing, int ignoreNoZoom, double box[4], int *noRotate) {
  box[0] = xMin;
  box[1] = yMin;
  box[2] = xMax;
  box[3] = yMax;
  *noRotate = 0;
  // Without NoZoom the box is the plain rectangle and noRotate stays 0, whatever the NoRotate flag
  // says.
  if (ignoreNoZoom || !(flags & annotFlagNoZoom)) return;
  GfxState *state = gfx->getState();
  const double *m = state->getCTM();
  double det = m[0] * m[3] - m[1] * m[2];
  // A singular or non-finite matrix cannot be inverted; the annotation then zooms with the page
  // like any other.
  if (!std::isfinite(det) || det == 0) return;
  // The top-left corner stays where it is on the device; the size is the
  // rectangle's in device pixels, so the annotation keeps its 72 dpi size.
  double d0x, d0y;
  // With the matrix [2 0 0 -2 0 200] and the rectangle 10,70 to 30,90, the corner (10,90) maps to
  // device (20,20). Adding the size gives (40,40), which maps back to (20,80). The box becomes
  // 10,80 to 20,90: half the size in user space, with the same top-left corner.
  state->transform(xMin, yMax, &d0x, &d0y);
  double d1x = d0x + (xMax - xMin), d1y = d0y + (yMax - yMin);
  auto inverse = [&](double dx, double dy, double *ux, double *uy) {
    // The translation comes off first, then the 2x2 part is inverted; det is known to be non-zero
    // here.
    dx -= m[4];
    dy -= m[5];
    *ux = (m[3] * dx - m[2] * dy) / det;
    *uy = (m[0] * dy - m[1] * dx) / det;
  };
  double u0x, u0y, u1x, u1y;
  inverse(d0x, d0y, &u0x, &u0y);
  inverse(d1x, d1y, &u1x, &u1y);
  double deltaX = u1x - u0x, deltaY = u1y - u0y;
  // A printer pixel is smaller than 1/72 inch, so the size is scaled up by the resolution: at 144
  // dpi both deltas double. The fixed corner u0 does not move.
  if (printing) {
    deltaX *= state->getHDPI() / 72;
    deltaY *= state->getHDPI() / 72;
    u1x = u0x + deltaX;
    u1y = u0y + deltaY;
  }
  // A flipped or turned matrix can make either delta negative, hence the minimum and the absolute
  // values.
  box[0] = std::min(u0x, u1x);
  box[1] = std::min(u0y, u1y);
  box[2] = box[0] + std::fabs(deltaX);
  box[3] = box[1] + std::fabs(deltaY);
  *noRotate = state->getRotate() > 0 ? (flags & annotFlagNoRotate) : 0;
}

void Annot::draw(Gfx *gfx, int printing, int ignoreNoZoom, int includeEditable, const char *apEntry,
                 int includeHidden) {
  if (!includeHidden && (flags & annotFlagHidden)) return;
  // The two modes look at different flags: printing demands the Print bit and disregards NoView,
  // while the screen checks NoView and disregards Print.
  if (printing ? !(flags & annotFlagPrint) : (flags & annotFlagNoView)) return;
  if (!evalOCObject()) return;
  if (flags & annotFlagSubordinate) return;
  if ((flags & annotFlagEditable) && !printing && !includeEditable) return;
  if (flags & annotFlagNoDisplay) return;

  // A link draws its own appearance like any annotation; only one without
  // an appearance shows the border its dictionary asks for.
  if (isType("Link") && appearance.isNone()) {
    gfx->drawAnnot(nullptr, borderStyle.get(), xMin, yMin, xMax, yMax, 0);
    return;
  }
  double box[4];
  int noRotate;
  drawBox(gfx, printing, ignoreNoZoom, box, &noRotate);

  // When an entry is named, only that entry is drawn. If it is missing or direct, nothing appears
  // and there is no fallback to the normal appearance.
  if (apEntry) {
    RefPtr<GfxFormXObject> form;
    {
      // The lock covers fetching and parsing; this block ends before drawAnnot is called, so the
      // lock is not held by this scope during drawing.
      std::unique_lock<XRef> lock;
      if (xref) lock = std::unique_lock<XRef>(*xref);
      Object obj, ap, entry;
      if (getObject(&obj)->isDict() && obj.dictLookup("AP", &ap)->isDict() &&
          isRefLike(*ap.dictLookupNF(apEntry, &entry))) {
        // The form keeps its own stream's reference: a display list
        // recorded for it must not be taken for the normal appearance's.
        form = adoptRef(GfxFormXObject::parse(&entry, nullptr, xref, nullptr));
      }
    }
    if (form) gfx->drawAnnot(form.get(), nullptr, box[0], box[1], box[2], box[3], noRotate);
    return;
  }
  loadForms();
  if (appearanceForm) {
    gfx->drawAnnot(appearanceForm.get(), nullptr, box[0], box[1], box[2], box[3], noRotate);
  } else if (drawnForm) {
    // The drawn rectangle may differ from /Rect: it goes where the box puts
    // the rectangle.
    double b[4];
    // Index 0 and 2 are x, 1 and 3 are y. If /Rect spans x 10 to 30, the box 10 to 20, and the
    // drawing starts at 5, the result is 10 + (5 - 10) * 10 / 20 = 7.5. A rectangle without extent
    // cannot give a scale, so the drawing is only shifted.
    for (int i = 0; i < 4; ++i) {
      const double r0 = i % 2 ? yMin : xMin, r1 = i % 2 ? yMax : xMax;
      const double b0 = box[i % 2], b1 = box[2 + i % 2];
      b[i] = r1 > r0 ? b0 + (drawnRect[i] - r0) * (b1 - b0) / (r1 - r0) : b0 + drawnRect[i] - r0;
    }
    gfx->drawAnnot(drawnForm.get(), nullptr, b[0], b[1], b[2], b[3], noRotate);
  }
}

void Annot::loadForms() {
  std::unique_lock<XRef> lock;
  if (xref) lock = std::unique_lock<XRef>(*xref);
  // A parse that fails leaves the form NULL, so it is tried again on the next call, and meanwhile
  // the dictionary drawing below can step in.
  if (!appearanceForm && !appearance.isNone()) {
    appearanceForm = adoptRef(GfxFormXObject::parse(&appearance, nullptr, xref, nullptr));
    if (appearanceForm) appearanceForm->setRef(ref);
  }
  if (!appearanceForm && !drawnTried && drawnFromDictionary(*this)) makeDrawnForm();
}

bool Annot::getDrawnFromDictionaryBox(double box[4]) {
  // Must come first: drawnRect holds nothing meaningful until the form has been made. When the
  // result is false, box is left untouched.
  loadForms();
  if (appearanceForm || !drawnForm) return false;
  for (int i = 0; i < 4; ++i) box[i] = drawnRect[i];
  return true;
}

void Annot::makeDrawnForm() {
  // Set before the early returns, so that a failed attempt is not repeated on every redraw.
  drawnTried = true;
  Object fetched;
  Dict *source = nullptr;
  if (directDict.isDict()) {
    source = directDict.getDict();
  } else if (getObject(&fetched)->isDict()) {
    source = fetched.getDict();
  }
  if (!source) return;
  double r, g, b;
  Object c;
  // Without this test a markup annotation lacking /C would still get a drawing. An array of
  // unsupported length counts as no colour as well.
  if (needsColour(*this) && getRGBColor(*source->lookup("C", &c), &r, &g, &b) == 0) return;
  // The generator writes /Rect and /RD: it works on a dictionary of its own
  // and a record of its own, so that nothing of the file changes and a save
  // writes nothing for this drawing.
  Object copy;
  // Values are copied unresolved, so references stay references and only the top level of the
  // dictionary is new.
  copy.initDict(xref);
  for (int i = 0; i < source->getLength(); ++i) {
    Object v;
    copy.dictSet(source->getKey(i), source->getValNF(i, &v));
  }
  Ref r2 = ref;
  // The last argument skips the action table, which a temporary record has no use for. Building
  // this record cannot recurse into makeDrawnForm, since the constructor does not load forms.
  Annot shadow(doc, copy.getDict(), &r2, pageNum, 1);
  // Free text is laid into its rectangle in the form's fonts; fitted, ink
  // is drawn where its points are, whatever its /Rect says.
  const bool freeText = isType("FreeText");
  AnnotPlainTextWriter plain(xref);
  if (freeText) shadow.drawnTextWriter = &plain;
  // No exporter is passed, which is why free text needs the writer set above. Every other subtype
  // is generated with fit on, so its rectangle may change.
  if (!shadow.isOk() || !shadow.generateAppearance(copy.getDict(), freeText ? acroFormDict() : nullptr,
                                                   freeText ? 0 : 1, nullptr, 0, nullptr)) {
    return;
  }
  drawnForm = adoptRef(GfxFormXObject::parse(&shadow.appearance, nullptr, xref, nullptr));
  // Taken from the temporary record, because the generator may have moved its rectangle; this
  // record's own xMin to yMax keep the values of the file's /Rect.
  drawnRect[0] = shadow.xMin, drawnRect[1] = shadow.yMin, drawnRect[2] = shadow.xMax, drawnRect[3] = shadow.yMax;
}
