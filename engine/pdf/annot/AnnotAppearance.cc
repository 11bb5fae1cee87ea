// The frame of the markup appearance generator: which annotations it
// serves, the state it resets, and the form, opacity and transparency group
// around what a subtype family draws.
#include <cstring>

#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"
#include "util/gmem.h"

double g_dMaxAutoFontSizeS = 0;
double g_dMaxAutoFontSizeM = 12;

namespace {

// A subtype listed here also needs a branch in the dispatch of generateAppearance(); without one
// it would get an empty appearance and still report success.
const char *const kServed[] = {"Highlight", "Underline",      "StrikeOut", "Squiggly", "Ink",
                               "Circle",    "Square",         "Polygon",   "PolyLine", "Line",
                               "Text",      "FileAttachment", "Sound",     "Caret",    "FreeText",
                               "Stamp",     "Screen",         "Link",      "Redact"};

// Shorter content is stored as it is.
constexpr int kCompressFrom = 11;

Object *nameObj(const char *name, Object *out) { return out->initName(name); }

bool mkIsDict(Dict *dict) {
  Object mk;
  return dict->lookup("MK", &mk)->isDict();
}

// The ExtGState resources R0 and R1 as present.
Object *gsDict(XRef *xref, AppearanceContext &ctx, Object *out) {
  // States that are none are left out, so the dictionary names exactly those that the content
  // selects with gs.
  out->initDict(xref);
  Object o;
  if (!ctx.r0.isNone()) out->dictSet("R0", ctx.r0.copy(&o));
  if (!ctx.r1.isNone()) out->dictSet("R1", ctx.r1.copy(&o));
  return out;
}

} // namespace

Object *realArray(XRef *xref, const double *v, int n, Object *out) {
  out->initArray(xref);
  for (int i = 0; i < n; ++i) {
    Object o;
    out->arrayAdd(o.initReal(v[i]));
  }
  return out;
}

int Annot::generateAppearance(Dict *dict, Dict *formDict, int fit, AppearanceExporter *exporterA, int pageRotation,
                              const char *stateName) {
  // The exporter is remembered: a later call that passes NULL still uses the one given before.
  if (exporterA) exporter = exporterA;
  if (!type || (flags & annotFlagSubordinate)) return 0;
  bool served = false;
  for (const char *name : kServed) served = served || isType(name);
  if (!served) return 0;
  // The checks up to here return 0 with the old appearance intact. Past them it is freed, so a
  // later failure leaves the annotation without an appearance.
  if (isType("FreeText") && !exporter && !drawnTextWriter) return 0;
  if (isType("Stamp") && !hasImageObj(dict) && !mkIsDict(dict)) return 0;
  if (isType("Screen") && !mkIsDict(dict)) return 0;

  // The old stream goes before the buffer it may have read.
  releaseAppearanceForm();
  appearance.free();
  appearanceBuffer = std::make_unique<GString>();

  AppearanceContext ctx{};
  ctx.out = appearanceBuffer.get();
  if (borderStyle) {
    ctx.r = borderStyle->red;
    ctx.g = borderStyle->green;
    ctx.b = borderStyle->blue;
    ctx.width = borderStyle->width;
    ctx.borderType = borderStyle->type;
    ctx.intensity = borderStyle->intensity;
  }
  // The drawing methods may change xMin to yMax, so the starting rectangle is kept to tell
  // afterwards whether /Rect must be written back.
  const double rect[4] = {xMin, yMin, xMax, yMax};
  Object caObj;
  // Opacity is 1 when /CA is absent or not a number.
  ctx.ca = dict->lookup("CA", &caObj)->isNum() ? caObj.getNum() : 1.0;
  ctx.resources.initDict(xref);
  ctx.procSet.initArray(xref);
  Object o;
  ctx.procSet.arrayAdd(nameObj("PDF", &o));
  ctx.matrix[0] = ctx.matrix[3] = 1;
  // The box is taken from the rectangle after drawing, unless a drawing method clears this and
  // fills in bbox itself.
  ctx.boxFromRect = true;
  ctx.formDict = formDict;
  ctx.fit = fit;
  ctx.pageRotation = pageRotation;
  ctx.stateName = stateName;

  // A fully transparent annotation draws nothing, but it still gets a valid form below.
  if (ctx.ca > 0) {
    if (isType("Link") || isType("Screen") || isType("Stamp") || isType("Text") || isType("FileAttachment") ||
        isType("Sound") || isType("Caret")) {
      drawIcons(dict, &ctx);
    } else if (isType("Square") || isType("Circle") || isType("Polygon") || isType("PolyLine") || isType("Line") ||
               isType("Ink")) {
      drawShape(dict, &ctx);
    } else if (isType("Highlight") || isType("Underline") || isType("Squiggly") || isType("StrikeOut")) {
      drawTextMarkup(dict, &ctx);
    } else if (isType("FreeText")) {
      drawFreeText(dict, &ctx);
    } else if (isType("Redact")) {
      drawRedact(dict, &ctx);
    }
  }

  if (xMin != rect[0] || yMin != rect[1] || xMax != rect[2] || yMax != rect[3]) {
    const double r[4] = {xMin, yMin, xMax, yMax};
    dict->set("Rect", realArray(xref, r, 4, &o));
  }
  GString *out = appearanceBuffer.get();
  if (ctx.ca <= 0) {
    out->clear();
    out->append("q\nQ\n");
  } else if (ctx.ca != 1.0) {
    // R0 carries the opacity for both strokes (CA) and fills (ca). At exactly 1 no state is made
    // here, which also spares the exporter the wrapper form.
    ctx.r0.initDict(xref);
    ctx.r0.dictSet("Type", nameObj("ExtGState", &o));
    ctx.r0.dictSet("CA", o.initReal(ctx.ca));
    ctx.r0.dictSet("ca", o.initReal(ctx.ca));
  }
  const bool groups = !ctx.r0.isNone() || !ctx.r1.isNone();
  // Without an exporter the states are selected at the head of the content itself. With one they
  // go into an outer form further down.
  if (!exporter && groups) {
    ctx.resources.dictSet("ExtGState", gsDict(xref, ctx, &o));
    if (!ctx.r0.isNone()) out->insert(0, "/R0 gs\n");
    if (!ctx.r1.isNone()) out->insert(0, "/R1 gs\n");
  }
  Object form;
  form.initDict(xref);
  form.dictSet("Subtype", nameObj("Form", &o));
  if (ctx.boxFromRect) {
    ctx.bbox[0] = xMin, ctx.bbox[1] = yMin, ctx.bbox[2] = xMax, ctx.bbox[3] = yMax;
  }
  // Moves the box to the origin and shifts the content to match. A box of 100 200 150 220 becomes
  // 0 0 50 20, with the content moved by -100 -200. The shift is inserted last and so encloses the
  // gs operators too.
  if (ctx.bbox[0] != 0 || ctx.bbox[1] != 0) {
    GString *shift = GString::format("q 1 0 0 1 {0:.4f} {1:.4f} cm\n", 0 - ctx.bbox[0], 0 - ctx.bbox[1]);
    out->insert(0, shift);
    delete shift;
    out->append(" Q\n");
    ctx.bbox[2] -= ctx.bbox[0], ctx.bbox[3] -= ctx.bbox[1];
    ctx.bbox[0] = ctx.bbox[1] = 0;
  }
  form.dictSet("BBox", realArray(xref, ctx.bbox, 4, &o));
  form.dictSet("Matrix", realArray(xref, ctx.matrix, 6, &o));
  ctx.resources.dictSet("ProcSet", ctx.procSet.copy(&o));
  form.dictSet("Resources", ctx.resources.copy(&o));

  Object result;
  // Taken now because the exporter branch frees the buffer that out points to.
  const int compress = out->getLength() >= kCompressFrom;
  if (!exporter) {
    // The stream keeps its own copy, so a form cached from it outlives the
    // next generation.
    const int len = out->getLength();
    // At least one byte is allocated, so empty content still has a valid buffer.
    char *bytes = static_cast<char *>(gmalloc(len > 0 ? len : 1));
    memcpy(bytes, out->getCString(), (size_t)len);
    result.initStream(new MemStream(bytes, 0, (unsigned)len, &form, 1));
  } else {
    Stream *str = exporter->encodeStream(&form, out->getCString(), out->getLength(), compress);
    appearanceBuffer.reset();
    if (str) result.initStream(str);
    // The content becomes an inner form marked as a transparency group, and an outer form selects
    // the states and paints it. Opacity then applies once to the finished picture; set inside the
    // content, it would show overlapping strokes darker where they cross.
    if (groups && str) {
      WriterObjSource *objs = exporter->getObjSource();
      WriterHeldObj *inner = objs ? objs->NewObject() : nullptr;
      if (!inner) return 0;
      Object group;
      group.initDict(xref);
      group.dictSet("S", nameObj("Transparency", &o));
      // The group entry must be in place before the stream is handed to the held object, because
      // result is reused for the outer form afterwards.
      result.streamGetDict()->set("Group", &group);
      inner->SetObj(&result);
      GString outer;
      if (!ctx.r0.isNone()) outer.append("/R0 gs\n");
      if (!ctx.r1.isNone()) outer.append("/R1 gs\n");
      outer.append("/ZOZUForm Do\n");
      Object outerForm, res, xobj, procs;
      outerForm.initDict(xref);
      outerForm.dictSet("Subtype", nameObj("Form", &o));
      res.initDict(xref);
      res.dictSet("ExtGState", gsDict(xref, ctx, &o));
      xobj.initDict(xref);
      // The inner form is named through the writer's held object. removeAppearance() looks for
      // this key to find and remove it again.
      xobj.dictSet("ZOZUForm", o.initPtr(inner));
      res.dictSet("XObject", &xobj);
      procs.initArray(xref);
      procs.arrayAdd(nameObj("PDF", &o));
      res.dictSet("ProcSet", &procs);
      outerForm.dictSet("Resources", &res);
      outerForm.dictSet("BBox", realArray(xref, ctx.bbox, 4, &o));
      const double identity[6] = {1, 0, 0, 1, 0, 0};
      // The inner form already carries ctx.matrix, so the outer one has the identity; repeating
      // the matrix would apply it twice.
      outerForm.dictSet("Matrix", realArray(xref, identity, 6, &o));
      Stream *outerStr = exporter->encodeStream(&outerForm, outer.getCString(), outer.getLength(), compress);
      if (!outerStr) return 0;
      result.initStream(outerStr);
    }
    if (!str) return 0;
  }
  // The mark goes on the stream that becomes the appearance, which is the outer form when there
  // are two.
  result.streamGetDict()->set("Generator", nameObj("DIDAZ", &o));
  appearance = std::move(result);
  return 1;
}
