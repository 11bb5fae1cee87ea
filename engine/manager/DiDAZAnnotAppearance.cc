// The annotation manager's appearances: which appearances a kind of
// annotation needs, under which /AP names they are stored, which one the
// in-memory annotation draws, and the states the player selects.
#include <cstring>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annots.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace {

// The field dictionary of a widget: its own when it has a title or no
// parent dictionary, else its parent.
Object *fieldOf(Dict *widget, Object *out) {
  Object t, parent;
  if (widget->lookup("T", &t)->isString() || !widget->lookup("Parent", &parent)->isDict()) {
    // Null stands for the widget itself: the callers test isDict() on the result and fall back to
    // the dictionary they passed in.
    return out->initNull();
  }
  *out = std::move(parent);
  return out;
}

// A check box or radio button: a "Btn" field without the pushbutton flag.
bool isToggleButton(Dict *field, Dict *acroForm) {
  Object ft, ff;
  if (!FieldLookup(field, acroForm, "FT", &ft)->isName("Btn")) return false;
  FieldLookup(field, acroForm, "Ff", &ff);
  // A missing or non-integer /Ff counts as no flags set, so such a "Btn" field is taken for a
  // check box or radio button.
  return !ff.isInt() || !(ff.getInt() & fieldFlagPushbutton);
}

} // namespace

using namespace annotmgr;

// Draws into annot->appearance and stores nothing in the dictionary. The callers put the result
// under the /AP name they need, and must do so before the next call draws again.
int DiDAZAnnotManager::generate(Annot *annot, Dict *dict, int regen, const char *name) {
  return annot->generateAppearance(dict, acroForm(), regen, exporter, pageRotation(annot), name);
}

// Chooses the storing scheme by kind. Widget and Redact are tested before the togglable flag, so
// an annotation of those kinds keeps its own scheme even with the flag set. The dictionary is
// written to, so it must be one the writer already tracks: the per-index form gets it from Touch,
// the creating code from a new record.
int DiDAZAnnotManager::RefreshAppearance(Annot *annot, Dict *dict, int regen, int modify, const char *onState) {
  if (!annot || !dict || !writer) return 0;
  Refresh(annot, 0);
  int result;
  Object val;
  if (annot->isType("Widget")) {
    Object parent;
    Dict *field = fieldOf(dict, &parent)->isDict() ? parent.getDict() : dict;
    if (isToggleButton(field, acroForm())) {
      result = refreshToggleButton(annot, dict, onState);
    } else {
      annot->generateFieldAppearance(field, dict, acroForm(), exporter, -1);
      // The outcome of the drawing is not tested here. ResetAppearance returns 0 when it finds no
      // appearance, or one that is already a stored object.
      result = ResetAppearance(annot, dict, modify);
    }
  } else if (annot->isType("Redact")) {
    result = refreshRedact(annot, dict, regen, modify);
  } else if (annot->flags & annotFlagTogglable) {
    result = refreshTogglable(annot, dict, regen, modify);
  } else if (annot->isType("Screen") && dict->lookup("DIDAZ_SCREEN_TOGGLE_POSTER", &val)->isBool() && val.getBool()) {
    result = refreshScreenPoster(annot, dict, regen, modify);
  } else {
    generate(annot, dict, regen, nullptr);
    result = ResetAppearance(annot, dict, modify);
  }
  Refresh(annot, 0);
  return result;
}

// Stores a toggle button as two streams under /AP /N, one named by the on state and one named
// "Off". The on name is the caller's, else the button's stored state, else "Yes".
int DiDAZAnnotManager::refreshToggleButton(Annot *annot, Dict *dict, const char *onState) {
  std::unique_ptr<GString> stored(onState ? nullptr : annot->getBtnState(0));
  const std::string on = onState ? onState : stored ? stored->getCString() : "Yes";
  Object parent;
  Dict *field = fieldOf(dict, &parent)->isDict() ? parent.getDict() : dict;
  // Both states are drawn before anything is stored: a failure leaves /AP
  // as it was.
  if (!annot->generateFieldAppearance(field, dict, acroForm(), exporter, 1) ||
      !annot->generateFieldAppearance(field, dict, acroForm(), exporter, 0)) {
    return 0;
  }
  // Existing objects are reused when /N already has indirect entries for the same names, so their
  // numbers stay the same. With an on state renamed from "Yes" to "1", for instance, the "1"
  // lookup finds nothing and a new object is made, while "Off" keeps its own.
  XPDObj *onRec = nullptr, *offRec = nullptr;
  Object ap, n;
  if (dict->lookup("AP", &ap)->isDict() && ap.dictLookup("N", &n)->isDict()) {
    Object e;
    if (indirect(*n.dictLookupNF(on.c_str(), &e))) onRec = writer->TouchObjectX(&e);
    if (indirect(*n.dictLookupNF("Off", &e))) offRec = writer->TouchObjectX(&e);
  }
  if (!onRec) onRec = writer->NewObject();
  if (!offRec) offRec = writer->NewObject();
  if (!onRec || !offRec) return 0;
  Object c;
  onRec->SetObj(annot->appearanceOn.copy(&c));
  offRec->SetObj(annot->appearanceOff.copy(&c));
  XRef *xref = doc->getXRef();
  // The /AP built here holds nothing but /N, whereas the other schemes add their entries to what
  // ownDict gives them from the present /AP.
  Object newAP, newN, ptr;
  newN.initDict(xref);
  newN.dictSet(on.c_str(), ptr.initPtr(onRec));
  newN.dictSet("Off", ptr.initPtr(offRec));
  newAP.initDict(xref);
  newAP.dictSet("N", &newN);
  dict->set("AP", &newAP);
  // From here the annotation refers to the stored records instead of the freshly drawn objects.
  annot->appearanceOn.initPtr(onRec);
  annot->appearanceOff.initPtr(offRec);
  Object as;
  // /AS decides which state is drawn. If it is missing, or names anything but the on state, the
  // off stream is used.
  const bool isOn = dict->lookup("AS", &as)->isName(on.c_str());
  annot->setAppearance(ptr.initPtr(isOn ? onRec : offRec), -1);
  return 1;
}

// Keeps one overlay object that /RO, /AP /R and /AP /D all point to, and a separate normal
// appearance under /N. An overlay already present is reused, looked for in /RO first, then in /R,
// then in /D.
int DiDAZAnnotManager::refreshRedact(Annot *annot, Dict *dict, int regen, int modify) {
  XPDObj *overlay = nullptr;
  Object ro, ap, e;
  if (indirect(*dict->lookupNF("RO", &ro))) {
    overlay = writer->TouchObjectX(&ro);
  } else if (dict->lookup("AP", &ap)->isDict()) {
    if (indirect(*ap.dictLookupNF("R", &e)) || indirect(*ap.dictLookupNF("D", &e))) overlay = writer->TouchObjectX(&e);
  }
  if (!overlay) overlay = writer->NewObject();
  if (!overlay) return 0;
  // If the overlay cannot be drawn, a reused object keeps its content and the entries below are
  // still set to it.
  if (generate(annot, dict, regen, "R")) {
    Object c;
    overlay->SetObj(annot->appearance.copy(&c));
  }
  Object newAP, ptr;
  dict->lookup("AP", &ap);
  ownDict(doc->getXRef(), ap, &newAP);
  newAP.dictSet("R", ptr.initPtr(overlay));
  newAP.dictSet("D", ptr.initPtr(overlay));
  dict->set("AP", &newAP);
  dict->set("RO", ptr.initPtr(overlay));
  // The second drawing, without a name, is the normal appearance. It has to come after the overlay
  // was copied, since both pass through annot->appearance.
  generate(annot, dict, regen, nullptr);
  return ResetAppearance(annot, dict, modify);
}

// Draws a hidden and a shown appearance by changing /CA between two drawings: "N0" is made at
// opacity 0, "N1" at a visible one. With /CA 0.4 the order is 0 into N0, then 0.4 into N1; with
// /CA 0 it is 1 into N1, then 0 into N0. A missing /CA counts as 1 and is written out as such.
int DiDAZAnnotManager::refreshTogglable(Annot *annot, Dict *dict, int regen, int modify) {
  Object ca, v;
  const double opacity = dict->lookup("CA", &ca)->isNum() ? ca.getNum() : 1.0;
  const bool shown = opacity > 0;
  // The hidden state first, then the shown one, so that /CA ends at the
  // value of the state the annotation shows.
  const double first = shown ? 0.0 : 1.0, second = shown ? opacity : 0.0;
  const char *firstName = shown ? "N0" : "N1", *secondName = shown ? "N1" : "N0";
  dict->set("CA", v.initReal(first));
  if (generate(annot, dict, regen, nullptr)) SetAppearance(annot, dict, firstName, 0, modify);
  dict->set("CA", v.initReal(second));
  if (generate(annot, dict, regen, nullptr)) SetAppearance(annot, dict, secondName, 0, modify);
  Object ap, cur;
  // /N is made to share the object of the state now shown. SelectAppearance relies on this: it
  // accepts N0 and N1 as they are only if /N has the number of one of them.
  if (dict->lookup("AP", &ap)->isDict() && indirect(*ap.dictLookupNF(secondName, &cur))) {
    annot->setAppearance(&cur, -1);
    Touch(annot, modify);
    Object newAP;
    ownDict(doc->getXRef(), ap, &newAP);
    newAP.dictSet("N", &cur);
    dict->set("AP", &newAP);
  }
  return 1;
}

// Draws the poster into "N1" and the ordinary icon into "N". The drawing takes no icon argument,
// so /MK /I is set to the poster from /I1 for the first drawing and put back for the second.
int DiDAZAnnotManager::refreshScreenPoster(Annot *annot, Dict *dict, int regen, int modify) {
  Object mk, icon, poster, newMK;
  dict->lookup("MK", &mk);
  if (mk.isDict()) {
    mk.dictLookupNF("I", &icon);
    mk.dictLookupNF("I1", &poster);
  }
  // Reads /MK afresh on each call and changes only /I. A value that is not indirect removes /I, so
  // a missing poster is not drawn with the ordinary icon.
  auto setIcon = [&](Object &value) {
    Object cur;
    dict->lookup("MK", &cur);
    ownDict(doc->getXRef(), cur, &newMK);
    if (indirect(value)) {
      Object c;
      newMK.dictSet("I", value.copy(&c));
    } else {
      newMK.getDict()->del("I");
    }
    dict->set("MK", &newMK);
  };
  setIcon(poster);
  if (generate(annot, dict, regen, nullptr)) SetAppearance(annot, dict, "N1", 0, modify);
  // Putting the icon back last also leaves /MK /I in the dictionary as it was found.
  setIcon(icon);
  generate(annot, dict, regen, nullptr);
  SetAppearance(annot, dict, "N", 0, modify);
  // If the annotation had another appearance selected, such as "N1", that one is drawn again
  // instead of the "N" just stored.
  const char *selected = annot->appearanceName ? annot->appearanceName->getCString() : nullptr;
  Object ap, e;
  if (selected && std::strcmp(selected, "N") != 0 && dict->lookup("AP", &ap)->isDict() &&
      indirect(*ap.dictLookupNF(selected, &e))) {
    annot->setAppearance(&e, -1);
  }
  return 1;
}

// Stores the drawn appearance as /N. An appearance that is already indirect is refused, as there
// is nothing new to write. Button fields other than pushbuttons are refused too: their /N is a
// dictionary of states, which a single stream would replace.
int DiDAZAnnotManager::ResetAppearance(Annot *annot, Dict *dict, int modify) {
  if (!annot || !dict || (annot->flags & annotFlagSubordinate) || indirect(annot->appearance)) return 0;
  if (annot->isType("Widget")) {
    Object parent, ft, ff;
    Dict *field = fieldOf(dict, &parent)->isDict() ? parent.getDict() : dict;
    if (FieldLookup(field, acroForm(), "FT", &ft)->isName("Btn")) {
      if (!FieldLookup(field, acroForm(), "Ff", &ff)->isInt() || !(ff.getInt() & fieldFlagPushbutton)) return 0;
      // A normal appearance that is the icon itself is not overwritten: it
      // leaves /AP first.
      Object mk, icon, apNF, ap, n;
      dict->lookupNF("AP", &apNF);
      apNF.fetch(doc->getXRef(), &ap);
      if (dict->lookup("MK", &mk)->isDict() && indirect(*mk.dictLookupNF("I", &icon)) && ap.isDict() &&
          indirect(*ap.dictLookupNF("N", &n)) && numberOf(icon) == numberOf(n)) {
        // An /AP that is an object of its own is edited through the writer; a direct one is
        // replaced by a changed copy. Either way SetAppearance then finds no /N and makes a new
        // object, leaving the icon's alone.
        if (indirect(apNF)) {
          if (Dict *w = dictOf(writer->TouchObjectX(&apNF))) w->del("N");
        } else {
          Object own;
          ownDict(doc->getXRef(), ap, &own);
          own.getDict()->del("N");
          dict->set("AP", &own);
        }
      }
    }
  }
  return SetAppearance(annot, dict, "N", 1, modify);
}

// Writes annot->appearance under the given /AP name, into the object already there if the entry is
// indirect, else into a new one. Returns 0 without changes when nothing has been drawn.
int DiDAZAnnotManager::SetAppearance(Annot *annot, Dict *dict, const char *name, int removeOld, int touch) {
  if (!annot || !dict || !name || !writer || annot->appearance.isNone() || annot->appearance.isNull()) return 0;
  XRef *xref = doc->getXRef();
  Object ap, entry;
  XPDObj *rec = nullptr;
  if (dict->lookup("AP", &ap)->isDict() && indirect(*ap.dictLookupNF(name, &entry))) {
    if (removeOld) annot->removeAppearance(dict, name);
    Ref r = entry.isRef() ? entry.getRef() : entry.getPtrRef();
    // The object's content is about to change under the same number, so the cached form of it must
    // go.
    xref->removeXObjectFromCache(&r);
    rec = writer->TouchObjectX(&entry);
  }
  if (!rec) {
    rec = writer->NewObject();
    if (!rec) return 0;
    // Only this branch changes the annotation's own dictionary, so only here is the annotation
    // touched; reusing an object leaves /AP as it is.
    Touch(annot, touch);
    Object newAP, ptr;
    ownDict(xref, ap, &newAP);
    newAP.dictSet(name, ptr.initPtr(rec));
    dict->set("AP", &newAP);
  }
  Object resolved;
  // Resolved first, so that the record holds the appearance itself and not a reference to it.
  annot->appearance.fetch(xref, &resolved);
  rec->SetObj(&resolved);
  return 1;
}

//------------------------------------------------------------------------
// Per-index forms
//------------------------------------------------------------------------

int DiDAZAnnotManager::RefreshAppearance(int i, int regen, int modify, const char *onState) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, modify));
  return d ? RefreshAppearance(a, d, regen, modify, onState) : 0;
}

// The caller owns the returned string; null means a bad index or no selected name.
GString *DiDAZAnnotManager::GetAppearanceName(int i) {
  Annot *a = annotAt(i);
  if (!a) return nullptr;
  DocLock lock(doc);
  return a->appearanceName ? new GString(a->appearanceName.get()) : nullptr;
}

// Makes the named appearance the one that is drawn. With generateMissing, an absent entry is
// regenerated once and looked up again; without it, an absent entry gives 0 and the selection
// stays.
int DiDAZAnnotManager::SelectAppearance(int i, const char *name, int generateMissing) {
  Annot *a = annotAt(i);
  if (!a || !name) return 0;
  DocLock lock(doc);
  Object d, ap, chosen;
  if (a->getObject(&d)->isDict() && d.dictLookup("AP", &ap)->isDict()) {
    if (generateMissing && (a->flags & annotFlagTogglable)) {
      Object n, n0, n1;
      ap.dictLookupNF("N", &n);
      ap.dictLookupNF("N0", &n0);
      ap.dictLookupNF("N1", &n1);
      // A togglable annotation counts as complete only with all three entries indirect and /N
      // sharing the object of N0 or N1. Otherwise nothing is chosen here and the set is
      // regenerated below.
      const bool toggle =
          indirect(n) && indirect(n0) && indirect(n1) && (numberOf(n) == numberOf(n0) || numberOf(n) == numberOf(n1));
      if (toggle && (!std::strcmp(name, "N0") || !std::strcmp(name, "N1"))) ap.dictLookupNF(name, &chosen);
    } else {
      ap.dictLookupNF(name, &chosen);
    }
  }
  if (generateMissing && !indirect(chosen)) {
    Dict *w = dictOf(Touch(a, 1));
    if (w) {
      RefreshAppearance(a, w, 0, 1, nullptr);
      Object regenerated;
      if (w->lookup("AP", &regenerated)->isDict()) regenerated.dictLookupNF(name, &chosen);
    }
  }
  if (!indirect(chosen)) return 0;
  a->setAppearance(&chosen, -1);
  a->setApperanceName(name);
  Refresh(a, 0);
  return 1;
}

int DiDAZAnnotManager::HasAppearance(int i, const char *name) {
  Annot *a = annotAt(i);
  if (!a || !name) return 0;
  DocLock lock(doc);
  Object d, ap, e;
  // Only an indirect entry counts, the same test SelectAppearance applies before it draws one.
  return a->getObject(&d)->isDict() && d.dictLookup("AP", &ap)->isDict() && indirect(*ap.dictLookupNF(name, &e)) ? 1
                                                                                                                 : 0;
}
