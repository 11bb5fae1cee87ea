/*
 * Reads an extended graphics state dictionary, and the soft mask it may hold, from PDF objects
 * into reference-counted objects. GfxExtGState::parse looks in the XRef's cache first, then guards
 * against loops, stores each usable entry together with its flag bit, and caches the result if the
 * object has a Ref. It hands the SMask entry to GfxSoftMask::parse, which parses the transparency
 * group and through it may come back to GfxExtGState::parse. An unusable entry doesn't fail the
 * dictionary: its flag stays clear and the default value stays in place.
 */
#include "pdf/gfx/GfxExtGState.h"

#include <cstring>

#include "pdf/doc/XRef.h"
#include "pdf/gfx/Function.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/gfx/GfxXObject.h"
#include "util/Error.h"
#include "util/gmem.h"

namespace {

// For either name the parsers below make no Function at all and leave the transfer pointers null.
int isDefaultTransferName(Object *obj) { return obj->isName("Default") || obj->isName("Identity"); }

} // namespace

//------------------------------------------------------------------------
// GfxSoftMask
//------------------------------------------------------------------------

GfxSoftMask::GfxSoftMask() : refCnt(1), none(0), haveBackdrop(0), alpha(0) {
  ref.num = ref.gen = -1;
  memset(&backdrop, 0, sizeof(backdrop));
}

// The RefPtr members give up the transfer function and the group here. The header only
// forward-declares those two classes.
GfxSoftMask::~GfxSoftMask() {}

// The object deletes itself when the count reaches 0, so it must have been made with new, and a
// caller must not touch it after giving up its reference.
void GfxSoftMask::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

// The copy starts with a count of 1 and has its own backdrop, but it shares the transfer function
// and the group with the original.
GfxSoftMask *GfxSoftMask::copy() {
  GfxSoftMask *sm = new GfxSoftMask();
  sm->ref = ref;
  sm->none = none;
  sm->transfer = transfer;
  sm->backdrop = backdrop;
  sm->haveBackdrop = haveBackdrop;
  sm->alpha = alpha;
  sm->group = group;
  return sm;
}

// Returns a mask whose one reference belongs to the caller, or nullptr. A null value gives nullptr
// without an error, the name None gives a mask with no group, and a dictionary must lead to a
// usable transparency group. Holding the mask in sm frees it on the error returns.
GfxSoftMask *GfxSoftMask::parse(Object *obj, XRef *xref) {
  Object dictObj;
  obj->fetch(xref, &dictObj);
  if (dictObj.isNull()) {
    return nullptr;
  }
  RefPtr<GfxSoftMask> sm = adoptRef(new GfxSoftMask());
  gfxGetObjRef(obj, &sm->ref);
  if (dictObj.isName("None")) {
    sm->none = 1;
    return sm.release();
  }
  if (!dictObj.isDict()) {
    error(errSyntaxError, -1, "Invalid soft mask in SoftMask");
    return nullptr;
  }
  Dict *dict = dictObj.getDict();
  Object obj1;

  // Only the name Alpha sets this; with another value it is 0.
  sm->alpha = dict->lookupName("S") == "Alpha";

  // obj1 keeps the entry unresolved for Function::parse, and res is fetched just to recognise the
  // two default names.
  dict->lookupNF("TR", &obj1);
  if (!obj1.isNull()) {
    Object res;
    obj1.fetch(xref, &res);
    if (!isDefaultTransferName(&res)) {
      RefPtr<Function> f = adoptRef(Function::parse(&obj1, xref, 1, -1, 0));
      if (f) {
        // The mask needs a function from one value to one value. Another shape is reported and
        // dropped, and the mask goes on without a transfer function.
        if (f->getInputSize() == 1 && f->getOutputSize() == 1) {
          sm->transfer = std::move(f);
        } else {
          error(errSyntaxError, -1, "Invalid transfer function in soft mask in SoftMask");
        }
      }
    }
  }

  dict->lookup("BC", &obj1);
  if (obj1.isArray()) {
    sm->haveBackdrop = 1;
    // Elements past gfxColorMaxComps are ignored, and one that isn't a number leaves its component
    // at the constructor's 0. An empty array still counts as a given backdrop.
    for (int i = 0; i < obj1.arrayGetLength() && i < gfxColorMaxComps; ++i) {
      Object obj2;
      obj1.arrayGet(i, &obj2);
      if (obj2.isNum()) {
        sm->backdrop.c[i] = dblToCol(obj2.getNum());
      }
    }
  }

  dict->lookupNF("G", &obj1);
  RefPtr<GfxXObject> xobj = obj1.isNull() ? nullptr : adoptRef(GfxXObject::parse(&obj1, xref, nullptr));
  // The type test has to come before the cast, since getTransparencyGroup belongs to the form
  // class. Without a group the whole mask is refused.
  if (!xobj || xobj->getType() != 2 || !((GfxFormXObject *)xobj.get())->getTransparencyGroup()) {
    error(errSyntaxError, -1, "Invalid soft mask in SoftMask - missing group");
    return nullptr;
  }
  // release() gives up the reference held by xobj and adoptRef takes it over, so the count doesn't
  // change.
  sm->group = adoptRef((GfxFormXObject *)xobj.release());
  // Without BC the backdrop becomes the default colour of the group's blending colour space, or
  // stays zero if there is none. haveBackdrop stays 0, so a user can still tell that the
  // dictionary gave no colour.
  if (!sm->haveBackdrop) {
    GfxColorSpace *cs = sm->group->getBlendingColorSpace();
    if (cs) {
      cs->getDefaultColor(&sm->backdrop);
    }
  }
  return sm.release();
}

//------------------------------------------------------------------------
// GfxExtGState
//------------------------------------------------------------------------

GfxExtGState::GfxExtGState()
    : refCnt(1), flags(0), blendMode(gfxBlendNormal), fillOpacity(1), strokeOpacity(1), fillOverprint(0),
      strokeOverprint(0), overprintMode(0), lineWidth(1), lineDash(nullptr), lineDashLength(0), lineDashStart(0),
      flatness(1), lineJoin(0), lineCap(0), miterLimit(10), strokeAdjust(0), fontSize(0) {
  ref.num = ref.gen = -1;
}

// lineDash is the one raw buffer the object owns; the transfer functions, the soft mask and the
// font are released by their own destructors.
GfxExtGState::~GfxExtGState() { gfree(lineDash); }

void GfxExtGState::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

// The copy has a count of 1. Its dash array is duplicated because each destructor frees its own,
// while the transfer functions and the soft mask are shared.
GfxExtGState *GfxExtGState::copy() {
  GfxExtGState *gs = new GfxExtGState();
  gs->ref = ref;
  gs->flags = flags;
  gs->blendMode = blendMode;
  gs->fillOpacity = fillOpacity;
  gs->strokeOpacity = strokeOpacity;
  gs->fillOverprint = fillOverprint;
  gs->strokeOverprint = strokeOverprint;
  gs->overprintMode = overprintMode;
  for (int i = 0; i < 4; ++i) {
    gs->transfer[i] = transfer[i];
  }
  gs->softMask = softMask;
  gs->lineWidth = lineWidth;
  gs->lineDashLength = lineDashLength;
  gs->lineDashStart = lineDashStart;
  if (lineDashLength > 0) {
    gs->lineDash = (double *)gmallocn(lineDashLength, sizeof(double));
    memcpy(gs->lineDash, lineDash, lineDashLength * sizeof(double));
  }
  gs->flatness = flatness;
  gs->lineJoin = lineJoin;
  gs->lineCap = lineCap;
  gs->miterLimit = miterLimit;
  gs->strokeAdjust = strokeAdjust;
  font.copy(&gs->font);
  gs->fontSize = fontSize;
  return gs;
}

// Returns nullptr if obj doesn't resolve to a dictionary or the guard refuses it. A single bad
// entry doesn't cause that.
GfxExtGState *GfxExtGState::parse(Object *obj, XRef *xref) {
  Ref r;
  gfxGetObjRef(obj, &r);
  GCache<GfxExtGState> *cache = xref ? xref->getExtGStateCache() : nullptr;
  // A hit skips both the parse and the guard. A direct object has r set to {-1, -1} and is never
  // added at the end.
  GfxExtGState *gs = gcacheLookup(cache, r);
  if (gs) {
    return gs;
  }
  Object dictObj;
  obj->fetch(xref, &dictObj);
  if (!dictObj.isDict()) {
    return nullptr;
  }
  // ExtGState -> SMask -> group -> resources may lead back here.
  GfxParseGuard guard(gfxResExtGState, r);
  // guard lives until parse returns, so its mark covers the SMask parse further down.
  if (!guard.ok()) {
    error(errSyntaxError, -1, "Loop detected in ExtGState resources");
    return nullptr;
  }
  Dict *dict = dictObj.getDict();
  gs = new GfxExtGState();
  Object obj1, obj2;

  if (auto lw = dict->lookupNum("LW")) {
    gs->lineWidth = *lw;
    gs->flags |= gfxExtGStateLW;
  }
  if (auto lc = dict->lookupInt("LC")) {
    gs->lineCap = *lc;
    gs->flags |= gfxExtGStateLC;
  }
  if (auto lj = dict->lookupInt("LJ")) {
    gs->lineJoin = *lj;
    gs->flags |= gfxExtGStateLJ;
  }
  if (auto ml = dict->lookupNum("ML")) {
    gs->miterLimit = *ml;
    gs->flags |= gfxExtGStateML;
  }

  // An empty dash array is solid lines, the same as the d operator's [] 0.
  dict->lookup("D", &obj1);
  // D is a dash array and a phase: [[3 2] 0] gives lineDash {3, 2}, lineDashLength 2 and
  // lineDashStart 0. One element that isn't a number drops the whole entry.
  if (obj1.isArray() && obj1.arrayGetLength() == 2) {
    Object phase;
    obj1.arrayGet(0, &obj2);
    obj1.arrayGet(1, &phase);
    if (obj2.isArray() && phase.isNum()) {
      int n = obj2.arrayGetLength();
      // With n = 0 the loop doesn't run and good stays 1, so the flag is set with a null lineDash
      // and length 0.
      double *dash = n > 0 ? (double *)gmallocn(n, sizeof(double)) : nullptr;
      int good = 1;
      for (int i = 0; i < n && good; ++i) {
        Object e;
        obj2.arrayGet(i, &e);
        if (e.isNum()) {
          dash[i] = e.getNum();
        } else {
          good = 0;
        }
      }
      if (good) {
        gs->lineDash = dash;
        gs->lineDashLength = n;
        gs->lineDashStart = phase.getNum();
        gs->flags |= gfxExtGStateD;
      } else {
        gfree(dash);
      }
    }
  }

  if (auto fl = dict->lookupNum("FL")) {
    // Casting a double outside the int range is undefined, so the value is clamped first: 3e9
    // becomes 2147483647.
    gs->flatness = *fl > 2147483647.0 ? 2147483647 : *fl < -2147483648.0 ? (-2147483647 - 1) : (int)*fl;
    gs->flags |= gfxExtGStateFL;
  }

  dict->lookup("Font", &obj1);
  if (obj1.isArray() && obj1.arrayGetLength() == 2) {
    Object fontRef, size;
    obj1.arrayGetNF(0, &fontRef);
    obj1.arrayGet(1, &size);
    // The font isn't loaded here. arrayGetNF leaves it unresolved, and the state stores only the
    // object that leads to it.
    if ((fontRef.isRef() || fontRef.isPtr()) && size.isNum()) {
      fontRef.copy(&gs->font);
      gs->fontSize = size.getNum();
      gs->flags |= gfxExtGStateFont;
    }
  }

  dict->lookup("BM", &obj1);
  if (obj1.isName()) {
    GfxBlendMode mode;
    if (GfxState::parseBlendMode(&obj1, &mode)) {
      gs->blendMode = mode;
      gs->flags |= gfxExtGStateBM;
    }
  } else if (obj1.isArray()) {
    // The first name that parseBlendMode accepts wins, and names it refuses are skipped. An
    // element that isn't a name ends the search.
    for (int i = 0; i < obj1.arrayGetLength(); ++i) {
      obj1.arrayGet(i, &obj2);
      if (!obj2.isName()) {
        break;
      }
      GfxBlendMode mode;
      if (GfxState::parseBlendMode(&obj2, &mode)) {
        gs->blendMode = mode;
        gs->flags |= gfxExtGStateBM;
        break;
      }
    }
  }

  // The keys differ only in case: ca is for fills and CA for strokes, as with op and OP below.
  if (auto ca = dict->lookupNum("ca")) {
    gs->fillOpacity = clip01(*ca);
    gs->flags |= gfxExtGStateFillOpacity;
  }
  if (auto ca = dict->lookupNum("CA")) {
    gs->strokeOpacity = clip01(*ca);
    gs->flags |= gfxExtGStateStrokeOpacity;
  }

  if (auto op = dict->lookupBool("op")) {
    gs->fillOverprint = *op;
    gs->flags |= gfxExtGStateFillOverprint;
  }
  if (auto op = dict->lookupBool("OP")) {
    gs->strokeOverprint = *op;
    gs->flags |= gfxExtGStateStrokeOverprint;
    // OP alone sets both overprints, so op has to be read first. OP true with op false gives
    // stroke 1 and fill 0; OP true by itself gives 1 for both.
    if (!(gs->flags & gfxExtGStateFillOverprint)) {
      gs->fillOverprint = gs->strokeOverprint;
      gs->flags |= gfxExtGStateFillOverprint;
    }
  }
  if (auto opm = dict->lookupInt("OPM")) {
    gs->overprintMode = *opm;
    gs->flags |= gfxExtGStateOPM;
  }
  if (auto sa = dict->lookupBool("SA")) {
    gs->strokeAdjust = *sa;
    gs->flags |= gfxExtGStateSA;
  }

  // TR2 takes precedence over TR.
  const char *trKey = "TR2";
  dict->lookup("TR2", &obj1);
  if (obj1.isNull()) {
    trKey = "TR";
    dict->lookup("TR", &obj1);
  }
  if (isDefaultTransferName(&obj1)) {
    // The flag with four null functions records that the dictionary asked for the default
    // transfer, as opposed to not mentioning it.
    gs->flags |= gfxExtGStateTR;
  } else if (obj1.isDict() || obj1.isStream()) {
    dict->lookupNF(trKey, &obj2);
    // A single function fills only slot 0; the other three stay null.
    gs->transfer[0] = adoptRef(Function::parse(&obj2, xref, 1, 1, 0));
  } else if (obj1.isArray() && obj1.arrayGetLength() == 4) {
    int good = 1;
    for (int i = 0; i < 4; ++i) {
      obj1.arrayGetNF(i, &obj2);
      gs->transfer[i] = adoptRef(Function::parse(&obj2, xref, 1, 1, 0));
      if (!gs->transfer[i]) {
        good = 0;
      }
    }
    // It is all four or none. One failure clears the rest, so the test of slot 0 below is enough
    // to tell whether the entry was usable.
    if (!good) {
      for (int i = 0; i < 4; ++i) {
        gs->transfer[i] = nullptr;
      }
    }
  }
  if (gs->transfer[0]) {
    gs->flags |= gfxExtGStateTR;
  }

  dict->lookupNF("SMask", &obj1);
  // A null SMask leaves the flag clear, while None yields a mask object and sets it. That
  // separates "not given" from "no mask wanted".
  if (!obj1.isNull()) {
    gs->softMask = adoptRef(GfxSoftMask::parse(&obj1, xref));
    if (gs->softMask) {
      gs->flags |= gfxExtGStateSMask;
    }
  }

  // Only an object with a number can be looked up again, so direct dictionaries stay out of the
  // cache. Adding comes last, when gs is complete.
  if (r.num > 0) {
    gs->ref = r;
    gcacheAdd(cache, gs);
  }
  return gs;
}
