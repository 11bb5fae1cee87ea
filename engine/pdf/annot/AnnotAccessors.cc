// What the managers ask of an annotation while they edit it: whether it
// shows, which appearance it draws, the state and shape of buttons, and the
// image that belongs to it.
#include <cstring>

#include "pdf/annot/Annot.h"
#include "pdf/core/WriterHooks.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxXObject.h"

namespace {

// A value is reference-like when it names an indirect object by number or holds a writer object
// directly, as initPtr() does for /ZOZUForm in generateAppearance().
bool isRefLike(const Object &o) { return o.isRef() || o.isPtr(); }

// Call this only after isRefLike() has passed, because anything that is not a plain reference is
// read as a pointer.
Ref refOf(const Object &o) { return o.isRef() ? o.getRef() : o.getPtrRef(); }

// The ZapfDingbats checks of the eight button shapes.
const char *const s_szBtnCaptions[8] = {"3", "4", "l", "8", "u", "n", "H", "m"};

const char *const imageKey = "DIDAZ_IMAGE";

// The /XObject dictionary of a stream's resources.
Object *xObjectsOf(Object &stream, Object *out) {
  // Anything but a stream with a /Resources dictionary ends in a null object, so callers can test
  // isDict() on the result directly.
  Object res;
  if (stream.isStream() && stream.streamGetDict()->lookup("Resources", &res)->isDict()) {
    return res.dictLookup("XObject", out);
  }
  return out->initNull();
}

} // namespace

// The form takes the display list recorded for it (under this annotation's
// reference) along when it goes.
void Annot::releaseAppearanceForm() {
  appearanceForm = nullptr;
  drawnForm = nullptr;
  drawnTried = false;
}

int Annot::evalOCObject() {
  // Visible is the default: an annotation is hidden only when its optional content was evaluated
  // successfully and came out as off. A failed evaluation leaves it showing.
  if (!optionalContent || !doc || !doc->getOptionalContent()) return 1;
  int visible = 1;
  if (doc->getOptionalContent()->evalOCObject(optionalContent.get(), &visible) && !visible) return 0;
  return 1;
}

int Annot::isVisible() const { return (flags & (annotFlagHidden | annotFlagNoView)) ? 0 : 1; }

int Annot::needsAppearance(int printing) const {
  if (isType("Link") || (flags & annotFlagHidden)) return 0;
  // Print counts only on paper and NoView only on screen. With both flags set, the annotation
  // needs no appearance on screen but does need one when printing.
  if (printing ? !(flags & annotFlagPrint) : (flags & annotFlagNoView)) return 0;
  return (flags & annotFlagSubordinate) ? 0 : 1;
}

void Annot::setAppearance(Object *obj, int which) {
  if (!obj) return;
  releaseAppearanceForm();
  // 0 stores the off state of a button, 1 the on state, and any other value the appearance in use.
  // Storing an on or off state does not switch to it; setBtnState() does that.
  Object *target = which == 0 ? &appearanceOff : which == 1 ? &appearanceOn : &appearance;
  obj->copy(target);
}

// Removes the inner forms of an appearance that generateAppearance() wrapped for opacity or
// blending, and returns how many went. The outer stream under /AP is left to the caller. Without a
// writer, or when the entry is not a reference to such a wrapper, nothing is touched and the
// result is 0.
int Annot::removeAppearance(Dict *dict, const char *key) {
  WriterObjSource *writer = xref ? xref->getWriter() : nullptr;
  Object ap, entryNF, entry;
  if (!writer || !dict->lookup("AP", &ap)->isDict() || !isRefLike(*ap.dictLookupNF(key, &entryNF))) return 0;
  entryNF.fetch(xref, &entry);
  Object xobjects, nestedNF, nested;
  if (!xObjectsOf(entry, &xobjects)->isDict()) return 0;
  xobjects.dictLookupNF("ZOZUForm", &nestedNF);
  nestedNF.fetch(xref, &nested);
  if (!nested.isStream()) return 0;

  int removed = 0;
  auto remove = [&](Object &o) {
    Ref r = refOf(o);
    if (writer->RemoveObjectX(&o)) {
      // The cached form is dropped only once the writer has really removed the object, so cache
      // and file stay in step.
      xref->removeXObjectFromCache(&r);
      ++removed;
    }
  };
  Object innerXObjects, formNF;
  // The innermost form goes first, since its reference is found through the resources of the
  // nested one.
  if (xObjectsOf(nested, &innerXObjects)->isDict() && isRefLike(*innerXObjects.dictLookupNF("Form", &formNF))) {
    remove(formNF);
  }
  if (isRefLike(nestedNF)) remove(nestedNF);
  return removed;
}

void Annot::setApperanceName(const char *name) { appearanceName = name ? std::make_unique<GString>(name) : nullptr; }

GString *Annot::setFormattedValue(GString *text, int red) {
  formattedValue = text ? std::make_unique<GString>(text) : nullptr;
  formattedValueRed = red;
  // The annotation keeps ownership; the pointer holds until the next call here or until
  // parseActions() clears the value.
  return formattedValue.get();
}

//------------------------------------------------------------------------
// Buttons
//------------------------------------------------------------------------

GString *Annot::getBtnState(int fromAS) {
  // The caller owns the returned string. With fromAS it is the current state; otherwise it is the
  // first /N key other than Off, so keys Off and Yes give "Yes" whatever the button shows now.
  if (!isType("Widget")) return nullptr;
  Object obj;
  if (!getObject(&obj)->isDict()) return nullptr;
  if (fromAS) {
    Object as;
    return obj.dictLookup("AS", &as)->isName() ? new GString(as.getName()) : nullptr;
  }
  Object ap, n;
  if (!obj.dictLookup("AP", &ap)->isDict() || !ap.dictLookup("N", &n)->isDict()) return nullptr;
  for (int i = 0; i < n.dictGetLength(); ++i) {
    const char *key = n.dictGetKey(i);
    if (std::strcmp(key, "Off") != 0) return new GString(key);
  }
  return nullptr;
}

void Annot::setBtnState(Dict *dict, const char *state) {
  Object ap, n, entry;
  std::string name = state ? state : "Off";
  if (dict->lookup("AP", &ap)->isDict() && ap.dictLookup("N", &n)->isDict()) {
    // Any entry names a state, a direct one too (forms that leave their
    // streams to be made keep an empty dictionary there).
    if (n.dictLookupNF(name.c_str(), &entry)->isNull() || entry.isNone()) {
      name = "Off";
      n.dictLookupNF("Off", &entry);
    }
  }
  Object as;
  dict->set("AS", as.initName(name.c_str()));
  appearanceStateName = std::make_unique<GString>(name.c_str());

  releaseAppearanceForm();
  appearance.free();
  Object &source = name != "Off" ? appearanceOn : appearanceOff;
  // Only a stream that can be named again is drawn.
  if ((source.isNone() || source.isNull()) && isRefLike(entry)) entry.copy(&source);
  source.copy(&appearance);
}

int Annot::getBtnShape() {
  if (!isType("Widget")) return -1;
  Object obj, mk, ca;
  if (!getObject(&obj)->isDict() || !obj.dictLookup("MK", &mk)->isDict() || !mk.dictLookup("CA", &ca)->isString() ||
      ca.getString()->getLength() == 0) {
    // -1 means no caption is set. A caption that matches none of the shapes gives 0 instead, the
    // same as "3".
    return -1;
  }
  return Annot_BtnGetSahpeNo(ca.getString()->getCString());
}

int Annot::getBtnTextPosition() {
  if (!isType("Widget")) return 0;
  Object obj, mk;
  if (!getObject(&obj)->isDict() || !obj.dictLookup("MK", &mk)->isDict()) return 0;
  return mk.lookupInt("TP", 0);
}

// An index outside 0 to 7 gives the first caption, so 2 yields "l" and 9 yields "3".
const char *Annot_BtnGetSahpeCaption(int index) { return s_szBtnCaptions[index >= 0 && index < 8 ? index : 0]; }

int Annot_BtnGetSahpeNo(const char *caption) {
  for (int i = 0; caption && i < 8; ++i) {
    if (!std::strcmp(caption, s_szBtnCaptions[i])) return i;
  }
  return 0;
}

//------------------------------------------------------------------------
// Attached image
//------------------------------------------------------------------------

int Annot::hasImageObj(Dict *dict) {
  Object o;
  // Only a reference counts; an image object written directly into the dictionary is reported as
  // absent.
  return isRefLike(*dict->lookupNF(imageKey, &o)) ? 1 : 0;
}

// Gives the entry unresolved, so the reference itself can be passed on; getImageStreamObj()
// follows it to the image.
Object *Annot::getImageObj(Dict *dict, Object *out) { return dict->lookupNF(imageKey, out); }

Object *Annot::getImageStreamObj(Dict *dict, Object *out) { return dict->lookup(imageKey, out); }

void Annot::setImageObj(Dict *dict, Object *image) {
  if (image) {
    dict->set(imageKey, image);
  } else {
    dict->del(imageKey);
  }
}
