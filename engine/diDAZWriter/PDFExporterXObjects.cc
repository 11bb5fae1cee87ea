// New form XObjects (plain, text boxes, wrappers drawing another XObject
// through a transparency setting), optional content groups, and what the
// page editor and the façade ask of existing forms and images.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxColorSpace.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/stream/CachedBlockStream.h"
#include "text/WideString.h"
#include "util/GString.h"
#include "util/RefPtr.h"

using namespace exporter_detail;

namespace {

// CreateWrapperXForm files its PieceInfo entry under this key when the caller passes no appKey.
const char *const updateAppKey = "diDAZZezevo_Update";
// Image data are copied through temporary streams of this many MiB.
constexpr int imageStreamMemoryMB = 1;

void setName(Object &d, const char *key, const char *name) {
  Object v;
  d.dictSet(key, v.initName(name));
}

void reals(XRef *xref, std::initializer_list<double> values, Object *out) {
  out->initArray(xref);
  for (double x : values) {
    Object v;
    out->arrayAdd(v.initReal(x));
  }
}

// Elements of an array of exactly n entries that are numbers replace the
// defaults; false when the value is no such array.
bool numbersOf(Object &arr, int n, double *vals) {
  // Nothing is written to vals on this path, so after a false result the caller still has its
  // defaults.
  if (!arr.isArray() || arr.arrayGetLength() != n) return false;
  for (int i = 0; i < n; ++i) {
    Object v;
    // An entry that is not a number keeps its default and the result is still true: a BBox of [0 0
    // null 50] read over {0, 0, 100, 100} gives 0, 0, 100, 50.
    if (arr.arrayGet(i, &v)->isNum()) vals[i] = v.getNum();
  }
  return true;
}

// The stream of object num with /Subtype name (any subtype for NULL);
// false otherwise.
bool fetchXObject(PDFDoc *doc, int num, const char *subtype, Object *out) {
  if (!doc || !doc->isOk()) return false;
  XRef *xref = doc->getXRef();
  Object ref;
  // out holds whatever was fetched even when the result is false, so callers may use it only after
  // true.
  if (!xref->getRefObj(num, -1, &ref)->fetch(xref, out)->isStream() || !out->streamGetDict()) return false;
  if (!subtype) return true;
  Object st;
  return out->streamGetDict()->lookup("Subtype", &st)->isName(subtype);
}

// The parsed colour space of an image, or NULL (no /ColorSpace, or one
// that does not parse).
RefPtr<GfxColorSpace> imageColorSpace(XRef *xref, Dict *d) {
  Object cs;
  if (d->lookup("ColorSpace", &cs)->isNull()) return nullptr;
  // adoptRef takes over the reference that parse returns, so the caller has nothing to release.
  return adoptRef(GfxColorSpace::parse(&cs, xref, 0));
}

} // namespace

// Maps two opposite corners of /BBox through /Matrix and takes the distances between them. BBox [0
// 0 100 50] with Matrix [0 1 -1 0 0 0] puts the corners at (0,0) and (-50,100), so width is 50,
// height 100, minX -50 and minY 0. Returns 0 and leaves the outputs alone when /BBox is no array
// of four. width and height must not be null; minX and minY may be.
int PDFExporter::XFormBoxSize(Dict *d, double *width, double *height, double *minX, double *minY) {
  Object box, matrix;
  double b[4] = {0, 0, 100, 100};
  if (!d || !numbersOf(*d->lookup("BBox", &box), 4, b)) return 0;
  // A form with no /Matrix, or one that does not have six entries, is measured with the identity.
  double m[6] = {1, 0, 0, 1, 0, 0};
  if (!numbersOf(*d->lookup("Matrix", &matrix), 6, m)) {
    const double id[6] = {1, 0, 0, 1, 0, 0};
    std::copy(id, id + 6, m);
  }
  const double x1 = m[0] * b[0] + m[2] * b[1] + m[4], y1 = m[1] * b[0] + m[3] * b[1] + m[5];
  const double x2 = m[0] * b[2] + m[2] * b[3] + m[4], y2 = m[1] * b[2] + m[3] * b[3] + m[5];
  *width = std::fabs(x2 - x1);
  *height = std::fabs(y2 - y1);
  if (minX) *minX = std::min(x1, x2);
  if (minY) *minY = std::min(y1, y2);
  return 1;
}

//------------------------------------------------------------------------
// Forms
//------------------------------------------------------------------------

XPDObj *PDFExporter::CreateFormXObject(double x1, double y1, double x2, double y2, Object *resources,
                                       GString *content) {
  if (!writer || !document || !document->isOk()) return nullptr;
  // From here content belongs to this method and is freed on each return below, so the caller must
  // not delete it after the call.
  std::unique_ptr<GString> owned(content);
  XRef *xref = document->getXRef();
  Object d, v;
  d.initDict(xref);
  setName(d, "Type", "XObject");
  setName(d, "Subtype", "Form");
  reals(xref, {x1, y1, x2, y2}, &v);
  d.dictSet("BBox", &v);
  if (resources) {
    d.dictSet("Resources", resources);
  }
  // The dictionary has to be complete by now: the encoder is opened with it, and nothing is added
  // between here and the finished stream.
  CEncoder *chain = OpenStreamEncoder(&d, 1);
  if (!chain) return nullptr;
  // Null or empty content skips only the encoding. The chain is still closed below, so the form
  // gets an empty stream.
  if (content && content->getLength() > 0) {
    chain->Encode(reinterpret_cast<unsigned char *>(content->getCString()), content->getLength());
  }
  Stream *s = CloseStreamEncoder(chain);
  if (!s) return nullptr;
  XPDObj *rec = writer->NewObject();
  Object str;
  rec->SetObj(str.initStream(s));
  return rec;
}

// Lays the text out three times through the shared text exporter: once to measure it, once to
// learn how far glyphs reach outside the lines, and once to write the operators into buf. The form
// is then made exactly as large as the result. Returns the new form's object number, or 0.
int PDFExporter::CreateTextBoxXForm(const wchar_t *text, double r, double g, double b, double width, double height,
                                    const char *fontName, double fontSize, int alignment, int mode) {
  if (!writer || !document || !document->isOk() || !text || !textExporter) return 0;
  PDFTextExporter *t = textExporter.get();
  XRef *xref = document->getXRef();
  // The text exporter is shared, so its settings are changed here and set back at the end. There
  // is no return in between; one added there would leave later text drawn with these settings.
  const int builtinAsEmbedding = t->GetBuiltinFontsAsEmbedding();
  t->SetBuiltinFontsAsEmbedding(1);
  t->SetDelayedUpdateFont(1);
  t->SetFontEmbedding(2);

  Object fonts;
  fonts.initDict(xref);
  XBuffer buf(1024, 4096);
  // A negative colour component asks for text that is present but not painted. The colour operator
  // then gets plain zeros, since negative values are no valid colour, and render mode 3 neither
  // fills nor strokes.
  const bool invisible = r < 0 || g < 0 || b < 0;
  const int oldRender = t->GetRender();
  std::unique_ptr<GString> colour(invisible ? GString::format("{0:.3f} {1:.3f} {2:.3f} rg\n", 0.0, 0.0, 0.0)
                                            : GString::format("{0:.3f} {1:.3f} {2:.3f} rg\n", r, g, b));
  if (invisible) t->SetRender(3, 0);
  buf.PutStr(colour->getCString());
  // From mode 2 on, the layout width is far larger than the box, so ordinary text is not wrapped
  // at width: 200 becomes 10200. The form's width comes from the measured mw, not from this value.
  double w = width + (mode >= 2 ? 10000 : 0);
  double h = height;
  if (fontName) {
    // When no display font can be prepared, the font selected before stays in use.
    if (GString *res = t->PrepareDisplayFont(nullptr, fontName)) t->SelectFont(nullptr, res->getCString());
  }
  t->SetFontSize(fontSize);
  // Alignments other than 1 and 2 set no horizontal flag. Only mode 0 centres the text vertically;
  // the other modes switch clipping off instead.
  unsigned int flags = alignment == 1 ? textAlignCenter : alignment == 2 ? textAlignRight : 0u;
  flags |= mode == 0 ? (unsigned)textAlignVCenter : (unsigned)(textNoClip | 0x400);

  const size_t len = std::wcslen(text);
  // PDFDrawText takes a writable buffer, so the text is copied afresh before each pass and no pass
  // depends on what an earlier one did to it.
  std::unique_ptr<wchar_t[]> work(new wchar_t[len + 1]);
  std::wmemcpy(work.get(), text, len + 1);
  double mw = w, mh = h, size = fontSize;
  // With no output buffer this pass only measures: mw and mh go in as the box and come back as the
  // size the text needs.
  t->PDFDrawText(&fonts, nullptr, work.get(), (int)len, 0, 0, w, h, flags, &mw, &mh, &size, 0);
  // The box also holds what the glyphs reach beyond the lines (the dots
  // over capitals): the lines are drawn that far up.
  double above = 0, below = 0;
  std::wmemcpy(work.get(), text, len + 1);
  // The overhang has to belong to the final layout, so the text is laid out again in the measured
  // box before GetOverhang is asked.
  t->PDFDrawText(&fonts, nullptr, work.get(), (int)len, 0, 0, mw, mh, flags, nullptr, nullptr, nullptr, 0);
  t->GetOverhang(&above, &below);
  std::wmemcpy(work.get(), text, len + 1);
  // The real drawing, moved up by below. With mh 20, above 3 and below 2 the lines lie between y 2
  // and 22, and the form becomes 25 high, with room on both sides. Empty text counts as drawn
  // whatever the call returns.
  const bool drawn = t->PDFDrawText(&fonts, &buf, work.get(), (int)len, 0, below, mw, mh + below, flags, nullptr,
                                    nullptr, nullptr, 0) != 0 ||
                     len == 0;
  mh += above + below;

  GString *content = new GString(static_cast<const char *>(buf.GetData()), (int)buf.GetLength());
  Object res, procSet, v;
  res.initDict(xref);
  procSet.initArray(xref);
  procSet.arrayAdd(v.initName("PDF"));
  procSet.arrayAdd(v.initName("Text"));
  res.dictSet("ProcSet", &procSet);
  // The same fonts dictionary went through all three passes, so it joins the resources only after
  // the last one.
  res.dictSet("Font", &fonts);
  // Text that lost characters no font has is no text box.
  XPDObj *form = drawn ? CreateFormXObject(0, 0, mw, mh, &res, content) : nullptr;
  // CreateFormXObject takes content over, so it is deleted here only when that call was not made.
  if (!drawn) delete content;

  if (invisible) t->SetRender(oldRender, 0);
  t->SetFontEmbedding(1);
  // Font updates were held back during the passes; they are carried out here, before the delay is
  // switched off.
  t->UpdateFonts();
  t->SetDelayedUpdateFont(0);
  t->SetBuiltinFontsAsEmbedding(builtinAsEmbedding);
  if (fontName) t->SelectFont(nullptr, nullptr);
  return form ? form->GetNum() : 0;
}

// Wraps an image in a form of w by h units, one unit per pixel. An image is painted into the unit
// square, so the content scales it up first: 640 by 480 gives "640.0000 0 0 480.0000 0 0 cm /Im0
// Do".
XPDObj *PDFExporter::imageForm(Object &x, int w, int h) {
  XRef *xref = document->getXRef();
  Object res, procSet, xobjs, v;
  res.initDict(xref);
  procSet.initArray(xref);
  for (const char *p : {"PDF", "Text", "ImageC"}) procSet.arrayAdd(v.initName(p));
  res.dictSet("ProcSet", &procSet);
  xobjs.initDict(xref);
  xobjs.dictSet("Im0", x.copy(&v));
  res.dictSet("XObject", &xobjs);
  GString *content = GString::format("{0:.4f} 0 0 {1:.4f} 0 0 cm ", (double)w, (double)h);
  content->append("/Im0 Do\n");
  return CreateFormXObject(0, 0, w, h, &res, content);
}

// Makes a new form that selects a graphics state with the opacity and blend mode, then draws
// object num through it. An image is first put into a form of its own, so the wrapper always has a
// size in units to work with. Returns the wrapper's object number, or 0 when num is no stream or
// the form cannot be made.
int PDFExporter::CreateWrapperXForm(int num, double opacity, const char *blendMode, const char *appKey,
                                    const char *pieceName, int ocg) {
  if (!writer || !document || !document->isOk()) return 0;
  XRef *xref = document->getXRef();
  Object xRef, x;
  xref->getRefObj(num, -1, &xRef);
  if (!xRef.fetch(xref, &x)->isStream() || !x.streamGetDict()) return 0;
  Dict *xd = x.streamGetDict();
  Object subtype;
  xd->lookup("Subtype", &subtype);
  double w = 0, h = 0, minX = 0, minY = 0;
  if (subtype.isName("Image")) {
    Object wo, ho;
    const int iw = xd->lookup("Width", &wo)->isInt() ? wo.getInt() : 0;
    const int ih = xd->lookup("Height", &ho)->isInt() ? ho.getInt() : 0;
    w = iw;
    h = ih;
    // From here xRef points to the new inner form instead of the image, and the Multiply step and
    // the wrapper's resources both use it.
    if (XPDObj *inner = imageForm(xRef, iw, ih)) xRef.initPtr(inner);
  } else if (subtype.isName("Form")) {
    XFormBoxSize(xd, &w, &h, &minX, &minY);
  }
  const bool multiply = blendMode && !std::strcmp(blendMode, "Multiply");
  // A transparency group is composited as a whole before it is blended, so overlapping parts
  // inside the form do not multiply with each other. The group is set on the drawn form itself: an
  // existing form is changed in the update, and its other uses see the group too.
  if (multiply) {
    if (XPDObj *rec = writer->TouchObjectX(&xRef)) {
      Object *o = rec->GetObj();
      if (o && o->isStream() && o->streamGetDict()) {
        Object group, v;
        group.initDict(xref);
        setName(group, "S", "Transparency");
        o->streamGetDict()->set("Group", &group);
      }
      xRef.initPtr(rec);
    }
  }
  Object res, procSet, gs, r0, xobjs, v;
  res.initDict(xref);
  procSet.initArray(xref);
  procSet.arrayAdd(v.initName("PDF"));
  res.dictSet("ProcSet", &procSet);
  r0.initDict(xref);
  setName(r0, "Type", "ExtGState");
  // CA applies to strokes and ca to fills and images; both are needed for an even opacity. The
  // value is written as given, and PDF expects 0 to 1.
  r0.dictSet("CA", v.initReal(opacity));
  r0.dictSet("ca", v.initReal(opacity));
  if (multiply) {
    r0.dictSet("AIS", v.initBool(false));
    setName(r0, "BM", "Multiply");
  }
  gs.initDict(xref);
  gs.dictSet("R0", &r0);
  res.dictSet("ExtGState", &gs);
  xobjs.initDict(xref);
  xobjs.dictSet("Fm0", &xRef);
  res.dictSet("XObject", &xobjs);
  GString *content = new GString();
  // A form whose box does not start at the origin is moved there, so the
  // wrapper's box shows all of it.
  if (minX != 0 || minY != 0) content->appendf("1 0 0 1 {0:.4f} {1:.4f} cm\n", -minX, -minY);
  content->append("/R0 gs\n/Fm0 Do\n");
  // The box uses the size after the form's own Matrix. For a form with minX -50, minY 10 and size
  // 50 by 100, the content starts with "1 0 0 1 50.0000 -10.0000 cm" and the box is [0 0 50 100].
  XPDObj *form = CreateFormXObject(0, 0, w, h, &res, content);
  if (!form) return 0;
  // CreateFormXObject builds the dictionary itself, so the optional entries are added afterwards,
  // directly in the record's stream dictionary.
  Dict *fd = form->GetObj() && form->GetObj()->isStream() ? form->GetObj()->streamGetDict() : nullptr;
  if (fd && pieceName) {
    std::unique_ptr<GString> now(GetCurrentTimeString());
    Object app, piece;
    app.initDict(xref);
    app.dictSet("LastModified", v.initString(now->copy()));
    setName(app, "Private", pieceName);
    piece.initDict(xref);
    piece.dictSet(appKey ? appKey : updateAppKey, &app);
    fd->set("PieceInfo", &piece);
  }
  // ocg is the object number of an optional content group, such as CreateOCG returns; zero or less
  // leaves the wrapper visible regardless of layers.
  if (fd && ocg > 0) {
    Object oc;
    xref->getRefObj(ocg, -1, &oc);
    fd->set("OC", &oc);
  }
  return form->GetNum();
}

//------------------------------------------------------------------------
// Optional content groups
//------------------------------------------------------------------------

XPDObj *PDFExporter::PrepareOCProperties() {
  // Returns a record whose object is the /OCProperties dictionary, so that the caller can edit it
  // in place. Null means that the catalog could not be read or touched.
  if (!writer || !document || !document->isOk()) return nullptr;
  XRef *xref = document->getXRef();
  Object catRef, cat;
  xref->getRefObj(xref->getRootNum(), xref->getRootGen(), &catRef);
  if (!catRef.fetch(xref, &cat)->isDict()) return nullptr;
  Object nf, props;
  cat.dictLookupNF("OCProperties", &nf);
  nf.fetch(xref, &props);
  // A dictionary that is already an object of its own is touched and keeps its number. One written
  // directly in the catalog, or a missing one, becomes a new object below, and the catalog is
  // touched to point to it.
  if (props.isDict() && isRefLike(nf)) {
    if (XPDObj *rec = writer->TouchObjectX(&nf)) return rec;
  }
  if (!props.isDict()) props.initDict(xref);
  XPDObj *catRec = writer->TouchObjectX(&catRef);
  if (!catRec || !catRec->GetObj() || !catRec->GetObj()->isDict()) return nullptr;
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&props);
  Object ptr;
  catRec->GetObj()->dictSet("OCProperties", ptr.initPtr(rec));
  return rec;
}

namespace {

// The array under key (resolved), or a new one.
void arrayAt(Object &d, const char *key, XRef *xref, Object *out) {
  Object v;
  // The array is copied, so entries added by the caller do not reach the one the document has
  // loaded. A value that is not an array is treated as missing.
  if (d.dictLookup(key, &v)->isArray()) {
    shallowCopyArray(v, xref, out);
  } else {
    out->initArray(xref);
  }
}

} // namespace

// Adds a layer in three places: the group object, the catalog's /OCProperties, and the optional
// content state of the open document. on chooses the default state. The three event states count
// only when 0 or 1; other values mean that the event has no setting. Returns the group's object
// number.
int PDFExporter::CreateOCG(const wchar_t *name, int on, int viewState, int printState, int exportState) {
  if (!writer || !document || !document->isOk()) return 0;
  XRef *xref = document->getXRef();
  struct Event {
    const char *event, *stateKey;
    int state;
  } events[] = {
      {"View", "ViewState", viewState}, {"Print", "PrintState", printState}, {"Export", "ExportState", exportState}};
  Object group, usage, v;
  group.initDict(xref);
  setName(group, "Type", "OCG");
  group.dictSet("Name", v.initString(WStrToPDFStr(name ? name : L"")));
  usage.initDict(xref);
  bool hasUsage = false;
  for (const Event &e : events) {
    // With viewState 1, printState 0 and exportState -1, /Usage gets /View with ViewState ON and
    // /Print with PrintState OFF, and no /Export.
    if (e.state != 0 && e.state != 1) continue;
    Object entry;
    entry.initDict(xref);
    setName(entry, e.stateKey, e.state ? "ON" : "OFF");
    usage.dictSet(e.event, &entry);
    hasUsage = true;
  }
  if (hasUsage) group.dictSet("Usage", &usage);
  // The record comes before the lists, because each of them refers to the group through a pointer
  // to it.
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&group);
  Object gptr;
  gptr.initPtr(rec);

  XPDObj *props = PrepareOCProperties();
  if (props && props->GetObj() && props->GetObj()->isDict()) {
    Object &o = *props->GetObj();
    Object ocgs, d, list;
    arrayAt(o, "OCGs", xref, &ocgs);
    // Each list needs an Object of its own, so gptr is copied for each one and stays usable for
    // the next.
    ocgs.arrayAdd(gptr.copy(&v));
    o.dictSet("OCGs", &ocgs);
    // The default configuration is edited as a copy and set back under /D once its lists are
    // complete.
    if (!o.dictLookup("D", &d)->isDict()) {
      d.initDict(xref);
    } else {
      Object copy;
      shallowCopyDict(d, xref, &copy);
      d = std::move(copy);
    }
    const char *listKey = on ? "ON" : "OFF";
    arrayAt(d, listKey, xref, &list);
    list.arrayAdd(gptr.copy(&v));
    d.dictSet(listKey, &list);
    // /Usage alone only describes the group. A viewer applies it automatically through /AS, so
    // each event that has a state needs an entry there naming the group.
    if (hasUsage) {
      Object as;
      arrayAt(d, "AS", xref, &as);
      for (const Event &e : events) {
        if (e.state != 0 && e.state != 1) continue;
        int found = -1;
        Object app;
        // The loop must stop at the match: app still holds that entry afterwards and is copied
        // below. Only the first name in /Category is compared.
        for (int i = 0; i < as.arrayGetLength() && found < 0; ++i) {
          Object cat, first;
          if (as.arrayGet(i, &app)->isDict() && app.dictLookup("Category", &cat)->isArray() &&
              cat.arrayGetLength() > 0 && cat.arrayGet(0, &first)->isName(e.event)) {
            found = i;
          }
        }
        if (found >= 0) {
          Object changed, appOcgs;
          shallowCopyDict(app, xref, &changed);
          arrayAt(changed, "OCGs", xref, &appOcgs);
          appOcgs.arrayAdd(gptr.copy(&v));
          changed.dictSet("OCGs", &appOcgs);
          // The changed copy takes the old entry's index, so the order of /AS stays the same.
          as.getArray()->del(found);
          as.getArray()->insert(found, &changed);
        } else {
          Object fresh, cat, appOcgs;
          fresh.initDict(xref);
          cat.initArray(xref);
          cat.arrayAdd(v.initName(e.event));
          fresh.dictSet("Category", &cat);
          setName(fresh, "Event", e.event);
          appOcgs.initArray(xref);
          appOcgs.arrayAdd(gptr.copy(&v));
          fresh.dictSet("OCGs", &appOcgs);
          as.arrayAdd(&fresh);
        }
      }
      d.dictSet("AS", &as);
    }
    o.dictSet("D", &d);
    // The loaded catalog gets the new properties too, so code that reads them in this session sees
    // the group before anything is saved.
    o.copy(document->getCatalog()->getOCProperties());
  }

  // The document's layer state was built earlier, so the group is parsed and registered by hand,
  // together with its usage events.
  if (OptionalContent *oc = document->getOptionalContent()) {
    Ref r{rec->GetNum(), -1};
    // The record holds the dictionary now (SetObj took it over).
    if (OptionalContentGroup *g = OptionalContentGroup::parse(&r, rec->GetObj())) {
      oc->addOCG(g);
      for (const Event &e : events) {
        if (e.state == 0 || e.state == 1) oc->addOCGToUsageApplication(g, e.event);
      }
    }
  }
  return rec->GetNum();
}

//------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------

namespace {

// Page n's own /Resources /XObject dictionary.
bool pageXObjects(PDFDoc *doc, int n, Object *out) {
  if (!doc || !doc->isOk()) return false;
  Catalog *cat = doc->getCatalog();
  // Pages count from 1; a number outside the document leaves r null and the result false.
  Ref *r = n >= 1 && n <= cat->getNumPages() ? cat->getPageRef(n) : nullptr;
  if (!r) return false;
  Object page, res;
  if (!fetchObj(doc->getXRef(), r->num, r->gen, &page)->isDict()) return false;
  return page.dictLookup("Resources", &res)->isDict() && res.dictLookup("XObject", out)->isDict();
}

} // namespace

int PDFExporter::GetXFormRef(int n, const char *name) {
  Object xobjs, v;
  if (!name || !pageXObjects(document, n, &xobjs)) return 0;
  // Looked up without resolving, since the object number is what is wanted. A pointer stands for
  // an object held by the writer; a direct value has no number and gives 0.
  xobjs.dictLookupNF(name, &v);
  if (v.isRef()) return v.getRefNum();
  if (v.isPtr()) return v.getPtrNum();
  return 0;
}

// The reverse of GetXFormRef: the first resource name on page n that leads to object num, or null.
// The caller owns the string.
GString *PDFExporter::GetXFormResTag(int n, int num) {
  Object xobjs;
  if (!pageXObjects(document, n, &xobjs)) return nullptr;
  Dict *d = xobjs.getDict();
  for (int i = 0; i < d->getLength(); ++i) {
    Object v;
    d->getValNF(i, &v);
    if ((v.isRef() && v.getRefNum() == num) || (v.isPtr() && v.getPtrNum() == num)) return new GString(d->getKey(i));
  }
  return nullptr;
}

// Forms are measured by their box in units, images by their pixel counts. A form without a usable
// /BBox still returns 1 with the outputs untouched, so callers should set them beforehand.
int PDFExporter::XForm_GetSize(int num, double *width, double *height) {
  Object x, st;
  if (!fetchXObject(document, num, nullptr, &x)) return 0;
  Dict *d = x.streamGetDict();
  const bool image = d->lookup("Subtype", &st)->isName("Image");
  if (!image && !st.isName("Form")) return 0;
  double w, h;
  if (XFormBoxSize(d, &w, &h, nullptr, nullptr)) {
    if (width) *width = w;
    if (height) *height = h;
  }
  if (image) {
    Object wo, ho;
    if (d->lookup("Width", &wo)->isInt() && width) *width = wo.getInt();
    if (d->lookup("Height", &ho)->isInt() && height) *height = ho.getInt();
  }
  return 1;
}

// bpp is bits per component times components: 8-bit RGB gives 24, 8-bit CMYK 32, and an indexed
// image keeps its 8 or 1. Without /ColorSpace, as for a mask, the component bits are returned
// unchanged. Other depths and colour spaces give 0. Each output may be null.
int PDFExporter::Image_GetSize(int num, int *width, int *height, int *bpp) {
  Object x;
  if (!fetchXObject(document, num, "Image", &x)) return 0;
  Dict *d = x.streamGetDict();
  Object wo, ho, bo, cso;
  if (d->lookup("Width", &wo)->isInt() && width) *width = wo.getInt();
  if (d->lookup("Height", &ho)->isInt() && height) *height = ho.getInt();
  if (bpp) {
    int bits = d->lookup("BitsPerComponent", &bo)->isInt() ? bo.getInt() : 0;
    if (bits != 8 && bits != 1) {
      bits = 0;
    } else if (!d->lookup("ColorSpace", &cso)->isNull()) {
      RefPtr<GfxColorSpace> cs = imageColorSpace(document->getXRef(), d);
      GfxColorSpaceMode mode = cs ? cs->getMode() : csDeviceGray;
      // An ICC based space is judged by its alternate, so a profile with an RGB alternate counts
      // as three components.
      if (cs && mode == csICCBased) {
        GfxColorSpace *alt = static_cast<GfxICCBasedColorSpace *>(cs.get())->getAlt();
        mode = alt ? alt->getMode() : csDeviceGray;
      }
      if (!cs) {
        bits = 0;
      } else if (mode == csDeviceRGB || mode == csCalRGB) {
        bits *= 3;
      } else if (mode == csDeviceCMYK) {
        bits *= 4;
      } else if (mode != csIndexed) {
        bits = 0;
      }
    }
    *bpp = bits;
  }
  return 1;
}

// Fills buf with three bytes, R, G and B, per entry, so it must hold 3 * max bytes. Without a
// buffer it returns the number of entries, which lets callers ask for the size first. At 4 bits, a
// highest index of 9 gives 10 entries and one of 255 gives 16. Returns 0 for images that are not
// indexed.
int PDFExporter::Image_GetPalette(int num, unsigned char *buf, int max) {
  Object x;
  if (!fetchXObject(document, num, "Image", &x)) return 0;
  Dict *d = x.streamGetDict();
  Object bo, decode;
  const int bits = d->lookup("BitsPerComponent", &bo)->isInt() ? bo.getInt() : 0;
  RefPtr<GfxColorSpace> cs = imageColorSpace(document->getXRef(), d);
  if (!cs || cs->getMode() != csIndexed || bits < 1 || bits > 8) return 0;
  // The palette holds hival + 1 entries; samples cannot name more than
  // 2^bits of them.
  const int entries = std::min(static_cast<GfxIndexedColorSpace *>(cs.get())->getIndexHigh() + 1, 1 << bits);
  d->lookup("Decode", &decode);
  GfxColorSpace *raw = cs.get();
  // The colour map gets a reference of its own, because cs releases one as well when it goes out
  // of scope.
  raw->incRefCnt();
  GfxImageColorMap map(bits, &decode, raw);
  if (!map.isOk()) return 0;
  if (!buf || max <= 0) return entries;
  const int n = std::min(entries, max);
  for (int i = 0; i < n; ++i) {
    // The index is sent through the map as a sample, so an image's /Decode array shapes the
    // palette as it does the picture.
    unsigned char sample = (unsigned char)i;
    GfxRGB rgb;
    map.getRGB(&sample, &rgb);
    // Components are 16.16 fixed point, and adding 0x8000 rounds to nearest: 0x10000 gives 255 and
    // 0x8000 gives 128.
    buf[3 * i] = (unsigned char)((rgb.r * 255 + 0x8000) >> 16);
    buf[3 * i + 1] = (unsigned char)((rgb.g * 255 + 0x8000) >> 16);
    buf[3 * i + 2] = (unsigned char)((rgb.b * 255 + 0x8000) >> 16);
  }
  return n;
}

// Names in a filter array are joined without a separator, so ASCII85Decode followed by DCTDecode
// returns "ASCII85DecodeDCTDecode". No filter gives null, an empty array an empty string. The
// caller owns the result.
GString *PDFExporter::Image_GetFilters(int num) {
  Object x, f;
  if (!fetchXObject(document, num, "Image", &x)) return nullptr;
  x.streamGetDict()->lookup("Filter", &f);
  if (f.isName()) return new GString(f.getName());
  if (!f.isArray()) return nullptr;
  GString *out = new GString();
  for (int i = 0; i < f.arrayGetLength(); ++i) {
    Object v;
    if (f.arrayGet(i, &v)->isName()) out->append(v.getName());
  }
  return out;
}

// Copies the image data into a temporary stream and returns a handle to it, or 0. With decoded set
// the filters are applied; otherwise the bytes come as stored, so a JPEG image stays JPEG data.
int PDFExporter::Image_GetStream(int num, int decoded) {
  Object x;
  if (!fetchXObject(document, num, "Image", &x)) return 0;
  CachedBlockStream *out = NewTempStream(nullptr, imageStreamMemoryMB, 0);
  Stream *src = decoded ? x.getStream() : x.getStream()->getUndecodedStream();
  std::unique_ptr<char[]> block(new char[copyBlockSize]);
  src->reset();
  int n;
  bool ok = true;
  while (ok && (n = src->getBlock(block.get(), copyBlockSize)) > 0) ok = out->write(block.get(), n) == n;
  src->close();
  // A short write ends the copy and counts as failure, so a truncated image never gets a handle.
  if (!ok || out->getLastError()) {
    delete out;
    return 0;
  }
  // Rewound so that whoever uses the handle reads from the first byte.
  out->reset();
  out->setPos(0);
  const int h = MapHandle(static_cast<Stream *>(out), 0);
  // Once mapped, the stream belongs to the handle; it is deleted here only when no handle was
  // given.
  if (!h) delete out;
  return h;
}
