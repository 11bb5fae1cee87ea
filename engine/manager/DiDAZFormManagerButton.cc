// Button fields: check-box and radio states, export values and check
// shapes, and the captions, caption positions and icons of push buttons.
#include <cstring>
#include <memory>
#include <string>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/action/LinkAction.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/form/Fields.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"

using namespace annotmgr;

namespace {

// Whether a text string is UTF-16 (a byte-order mark either way round).
bool isUnicode(const GString *s) {
  if (s->getLength() < 2) return false;
  // The casts matter where char is signed: the byte 0xfe would then compare as -2 and no mark
  // would be found.
  const auto b0 = (unsigned char)s->getChar(0), b1 = (unsigned char)s->getChar(1);
  return (b0 == 0xfe && b1 == 0xff) || (b0 == 0xff && b1 == 0xfe);
}

// The widget's /MK as a dictionary of its own (a new one when absent).
Object *ownMK(XRef *xref, Dict *widget, Object *out) {
  Object mk;
  return ownDict(xref, *widget->lookup("MK", &mk), out);
}

} // namespace

// Gives the field only when i is a button and has a widget k. Otherwise both the result and
// *widget are null, so callers need to test the result alone.
Field *DiDAZFormManager::buttonAt(int i, int k, Annot **widget) {
  Field *f = typedAt(i, "Btn");
  *widget = f ? f->getAnnot(k) : nullptr;
  return *widget ? f : nullptr;
}

int DiDAZFormManager::Field_BtnGetState(int i, int k) {
  Annot *w;
  if (!buttonAt(i, k, &w)) return 0;
  DocLock lock(doc);
  std::unique_ptr<GString> as(w->getBtnState(1));
  // Any state name but "Off" counts as on: a box showing "Yes" or "2" gives 1, and a widget
  // without a state gives 0.
  return as && std::strcmp(as->getCString(), "Off") != 0 ? 1 : 0;
}

int DiDAZFormManager::Field_BtnSetState(int i, int k, int on) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !annotManager || !writer) return 0;
  // A push button has no state to keep, and a radio button is not switched off through this call.
  // Both report 1 with nothing changed.
  if (f->isPushButton() || ((f->getFlags() & fieldFlagRadio) && on <= 0)) return 1;
  DocLock lock(doc);
  // getBtnState(0) is the name the widget uses when on, getBtnState(1) the state it shows now.
  std::unique_ptr<GString> onName(on > 0 ? w->getBtnState(0) : new GString("Off"));
  // Without an on name there is nothing for /V to hold, so it is removed and the widgets are
  // switched with no name.
  if (!onName || onName->getLength() == 0) {
    if (Dict *fd = touchField(f)) fd->del("V");
    switchWidgets(f, nullptr);
    return 1;
  }
  Object v;
  // The field is touched only when /V has to change, so setting the same state again does not
  // rewrite its value.
  if (!f->fieldLookup("V", &v, 1)->isName(onName->getCString())) {
    Object n;
    if (Dict *fd = touchField(f)) fd->set("V", n.initName(onName->getCString()));
  }
  switchWidgets(f, onName->getCString());
  return 1;
}

// The on-state name is tried first as an index into the field's options: "2" asks for option 2.
// When there is no such option, the name itself is the export value. The caller owns the string
// returned.
GString *DiDAZFormManager::Field_BtnGetExportValue(int i, int k) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f) return nullptr;
  DocLock lock(doc);
  std::unique_ptr<GString> on(w->getBtnState(0));
  if (!on) return nullptr;
  const int idx = std::atoi(on->getCString());
  if (GString *opt = f->getOptValue(idx, 0)) return opt;
  return on.release();
}

// Expects the caller to hold the document lock. A null onState hands no new name to the redraw,
// and push buttons always take that path because they have no on state.
int DiDAZFormManager::BtnCreateAppearance(Field *f, Annot *widget, const char *onState) {
  if (!f || !f->isType("Btn") || !widget || !writer || !annotManager) return 0;
  if (f->isPushButton()) onState = nullptr;
  Dict *wd = dictOf(writer->TouchObject(widget->getRef().num, widget->getRef().gen));
  if (!wd) return 0;
  annotManager->RefreshAppearance(widget, wd, 0, 1, onState);
  return 1;
}

// Redraws the widget under a new on-state name and moves the field value and the current state
// along. With old name and state "Yes", /V /Yes and newName "2", both /V and the state become "2";
// a widget that is off leaves /V alone.
void DiDAZFormManager::renameOnState(Field *f, Annot *w, Dict *fd, const std::string &newName) {
  // Both names must be read before the redraw below, which is already given the new name.
  std::unique_ptr<GString> old(w->getBtnState(0)), cur(w->getBtnState(1));
  const bool wasOn = old && cur && !old->cmp(cur.get());
  Object v;
  const bool valueNamed = old && f->fieldLookup("V", &v, 1)->isName(old->getCString());
  BtnCreateAppearance(f, w, newName.c_str());
  // This test follows the redraw, so the appearance is built anew even when the name stays the
  // same.
  if (!old || newName == old->getCString()) return;
  Object n;
  if (valueNamed && wasOn && fd) fd->set("V", n.initName(newName.c_str()));
  if (wasOn) {
    if (Dict *d = dictOf(writer->TouchObject(w->getRef().num, w->getRef().gen))) w->setBtnState(d, newName.c_str());
  }
}

// Stores the value in one of three ways. A field with /Opt keeps it there and the widget's on
// state becomes its index. Without /Opt, UTF-16 text creates one for the whole field, and other
// text becomes the on-state name itself. The result is 1 even when nothing could be stored, and
// the caller holds the lock.
int DiDAZFormManager::BtnSetExportValue(Field *f, Annot *widget, const wchar_t *value) {
  if (!f || !widget || !writer) return 1;
  writer->TouchObject(widget->getRef().num, widget->getRef().gen);
  Dict *fd = touchField(f);
  if (!fd) return 1;
  std::unique_ptr<GString> s(value && *value ? WStrToPDFStr(value) : new GString());
  XRef *xref = doc->getXRef();
  Object opt, o;
  if (fd->lookup("Opt", &opt)->isArray()) {
    const int n = f->findAnnotIndex(&widget->ref);
    if (n < 0) return 1;
    Object list;
    list.initArray(xref);
    // The loop runs to whichever is longer, the old list or this widget's index. With one entry
    // and n = 3, entry 0 is copied, 1 and 2 are filled from the other widgets' on states, and 3
    // takes the new value.
    for (int j = 0; j < std::max(opt.arrayGetLength(), n + 1); ++j) {
      Object e;
      if (j == n) {
        list.arrayAdd(e.initString(new GString(s.get())));
      } else if (j < opt.arrayGetLength()) {
        // The NF getter leaves references unresolved, so an entry kept in an object of its own
        // stays shared instead of being copied in.
        list.arrayAdd(opt.arrayGetNF(j, &e));
      } else {
        // A short list grows up to this widget with the others' states.
        std::unique_ptr<GString> st(f->getAnnot(j) ? f->getAnnot(j)->getBtnState(0) : nullptr);
        list.arrayAdd(e.initString(st ? st.release() : new GString()));
      }
    }
    // The copy is made before the list is handed to the dictionary, so the field's cached options
    // can be reset to the same content.
    Object stored;
    list.copy(&stored);
    fd->set("Opt", &list);
    f->resetOptList(&stored);
    std::unique_ptr<GString> on(widget->getBtnState(0));
    const std::string idx = std::to_string(n);
    // A widget whose on state is already its index needs no renaming; only the list has changed.
    if (!on || idx != on->getCString()) renameOnState(f, widget, fd, idx);
    return 1;
  }
  // UTF-16 text has zero bytes in its Latin letters, and renameOnState passes the name on as a C
  // string, which would end at the first one. The text therefore goes into /Opt and the names
  // become plain numbers.
  if (isUnicode(s.get())) {
    Object list;
    list.initArray(xref);
    for (int j = 0; j < f->getNumAnnots(); ++j) {
      Annot *w = f->getAnnot(j);
      std::unique_ptr<GString> st(w == widget ? nullptr : w->getBtnState(0));
      // The other widgets keep their export values by way of their old on names. Setting the
      // second of "A", "B", "C" to X gives the list A, X, C.
      list.arrayAdd(o.initString(w == widget ? new GString(s.get()) : st ? st.release() : new GString()));
    }
    Object stored;
    list.copy(&stored);
    fd->set("Opt", &list);
    f->resetOptList(&stored);
    // Every widget is renamed, not just the edited one, because each on state must now be an index
    // into the new list: "0", "1", "2".
    for (int j = 0; j < f->getNumAnnots(); ++j) renameOnState(f, f->getAnnot(j), fd, std::to_string(j));
    return 1;
  }
  renameOnState(f, widget, fd, std::string(s->getCString(), (size_t)s->getLength()));
  return 1;
}

int DiDAZFormManager::Field_BtnSetExportValue(int i, int k, const wchar_t *value) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !canEdit()) return 0;
  DocLock lock(doc);
  return BtnSetExportValue(f, w, value);
}

int DiDAZFormManager::Field_BtnGetShape(int i, int k) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f) return 0;
  DocLock lock(doc);
  // A negative shape means none could be told from the widget; the default then depends on whether
  // the field is a radio button.
  const int shape = w->getBtnShape();
  if (shape >= 0) return shape;
  return (f->getFlags() & fieldFlagRadio) ? 2 : 1;
}

int DiDAZFormManager::Field_BtnSetShape(int i, int k, int shape) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !canEdit()) return 0;
  DocLock lock(doc);
  Dict *wd = dictOf(writer->TouchObject(w->getRef().num, w->getRef().gen));
  touchField(f);
  if (!wd) return 0;
  Object mk, o;
  ownMK(doc->getXRef(), wd, &mk);
  mk.dictSet("CA", o.initString(new GString(Annot_BtnGetSahpeCaption(shape))));
  // The edit was made on a separate dictionary, so it takes effect only once that is set back as
  // /MK.
  wd->set("MK", &mk);
  BtnCreateAppearance(f, w, nullptr);
  return 1;
}

int DiDAZFormManager::Field_BtnGetTextPosition(int i, int k) {
  Annot *w;
  if (!buttonAt(i, k, &w)) return 0;
  DocLock lock(doc);
  Object d, mk, tp;
  // A missing or non-integer /TP reads as 0, the same as a caption without an icon.
  if (!w->getObject(&d)->isDict() || !d.dictLookup("MK", &mk)->isDict() || !mk.dictLookup("TP", &tp)->isInt()) {
    return 0;
  }
  return tp.getInt();
}

int DiDAZFormManager::Field_BtnSetTextPosition(int i, int k, int tp) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !canEdit()) return 0;
  // Compared before the lock is taken, as the getter takes it itself. Since a missing /TP reads as
  // 0, setting 0 on such a button writes nothing.
  if (Field_BtnGetTextPosition(i, k) == tp) return 1;
  DocLock lock(doc);
  Dict *wd = dictOf(annotManager->Touch(w, 1));
  if (!wd) return 0;
  Object mk, o;
  ownMK(doc->getXRef(), wd, &mk);
  mk.dictSet("TP", o.initInt(tp));
  wd->set("MK", &mk);
  annotManager->RefreshAppearance(w, wd, 1, 1, nullptr);
  return 1;
}

// The key picks the /MK entry to read. The string returned is a copy that the caller owns; null
// means no such widget, key or string.
GString *DiDAZFormManager::Field_BtnGetCaption(int i, int k, const char *key) {
  Annot *w;
  if (!buttonAt(i, k, &w) || !key) return nullptr;
  DocLock lock(doc);
  Object d, mk, v;
  if (!w->getObject(&d)->isDict() || !d.dictLookup("MK", &mk)->isDict() || !mk.dictLookup(key, &v)->isString()) {
    return nullptr;
  }
  return new GString(v.getString());
}

int DiDAZFormManager::Field_BtnSetCaption(int i, int k, const wchar_t *text, const char *key) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !key || !canEdit()) return 0;
  DocLock lock(doc);
  Dict *wd = dictOf(annotManager->Touch(w, 1));
  if (!wd) return 0;
  Object mk, o;
  ownMK(doc->getXRef(), wd, &mk);
  // Null or empty text stores an empty string; the key is not removed.
  mk.dictSet(key, o.initString(text && *text ? WStrToPDFStr(text) : new GString()));
  wd->set("MK", &mk);
  return BtnCreateAppearance(f, w, nullptr);
}

int DiDAZFormManager::Field_BtnGetIconRefNo(int i, int k, const char *key) {
  Annot *w;
  if (!buttonAt(i, k, &w) || !key) return 0;
  DocLock lock(doc);
  Object d, mk, v;
  if (!w->getObject(&d)->isDict() || !d.dictLookup("MK", &mk)->isDict()) return 0;
  // Read without following the reference, since the object number is what is wanted and resolving
  // would lose it.
  return numberOf(*mk.dictLookupNF(key, &v));
}

int DiDAZFormManager::Field_BtnSetIconRefNo(int i, int k, int num, const char *key) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !key || !canEdit()) return 0;
  DocLock lock(doc);
  Dict *wd = dictOf(annotManager->Touch(w, 1));
  if (!wd) return 0;
  Annot::setImageObj(wd, nullptr);
  Object mk, ref;
  ownMK(doc->getXRef(), wd, &mk);
  if (num > 0) doc->getXRef()->getRefObj(num, -1, &ref);
  // A number of 0 or less, or one that leads to no object, stores null, which in a PDF dictionary
  // equals having no entry.
  if (num <= 0 || ref.isNone()) ref.initNull();
  mk.dictSet(key, &ref);
  wd->set("MK", &mk);
  return BtnCreateAppearance(f, w, nullptr);
}

void DiDAZFormManager::showIconOnly(Annot *w) {
  // A caption-only button would not show the icon it is given.
  if (w->getBtnTextPosition() != 0) return;
  if (Dict *wd = dictOf(annotManager->Touch(w, 1))) {
    Object mk, o;
    ownMK(doc->getXRef(), wd, &mk);
    // /TP 1 means icon without caption. Nothing is redrawn here; the callers go on to set the
    // image.
    mk.dictSet("TP", o.initInt(1));
    wd->set("MK", &mk);
  }
}

int DiDAZFormManager::Field_BtnSetImageRefNo(int i, int k, int num, int noImageEntry) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !f->isPushButton() || !canEdit()) return 0;
  DocLock lock(doc);
  // The caption position is settled before the image is handed over, so the button is not still
  // marked caption-only when the image arrives.
  showIconOnly(w);
  Object source;
  if (num > 0) doc->getXRef()->getRefObj(num, -1, &source);
  if (num <= 0 || source.isNone()) source.initNull();
  return annotManager->SetAppearanceImageStream(w, source.isNull() ? nullptr : &source, noImageEntry, "I");
}

int DiDAZFormManager::Field_BtnSetImage(int i, int k, int handle, int noImageEntry) {
  Stream *str = nullptr;
  if (exporter && handle != 0) {
    // The encoder is unmapped and closed before the button is checked, so the handle is used up
    // even when i or k turns out to be wrong.
    if (auto *chain = exporter->UnmapEncoder(handle, 1)) str = exporter->CloseStreamEncoder(chain);
    // A positive handle must yield a stream. Handle 0, or a negative one without a stream, goes on
    // and calls for the button to have no image.
    if (handle >= 0 && !str) return 0;
  }
  Object stream;
  if (str) stream.initStream(str);
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !f->isPushButton() || !canEdit()) return 0;
  DocLock lock(doc);
  showIconOnly(w);
  XPDObj *rec = nullptr;
  Object source;
  if (stream.isStream() && (rec = writer->NewObject())) {
    rec->SetObj(&stream);
    source.initPtr(rec);
  }
  const int result = annotManager->SetAppearanceImageStream(w, rec ? &source : nullptr, noImageEntry, "I");
  // The image object was registered with the writer before the outcome was known. On failure it is
  // withdrawn, or an object nothing uses would stay behind.
  if (rec && result < 1) {
    Object gone;
    gone.initPtr(rec);
    writer->RemoveObjectX(&gone);
  }
  return result;
}

GString *DiDAZFormManager::Field_BtnGetJavaScript(int i, int k) {
  Annot *w;
  if (!buttonAt(i, k, &w)) return nullptr;
  LinkAction *a = w->getAction(nullptr);
  // Actions of other kinds give null, as does a widget without one; the cast below relies on this
  // test of the kind.
  if (!a || !a->isOk() || a->getKind() != actionJavaScript) return nullptr;
  GString *script = static_cast<LinkJavaScript *>(a)->getScript();
  return script ? new GString(script) : nullptr;
}

int DiDAZFormManager::Field_BtnSetJavaScript(int i, int k, const wchar_t *script, const char *trigger) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !f->isPushButton() || !canEdit()) return 0;
  DocLock lock(doc);
  // The manager's result is reduced to 1 for anything positive and 0 otherwise.
  return annotManager->SetJavaScriptAction(w, trigger, script) > 0 ? 1 : 0;
}

int DiDAZFormManager::Field_BtnCreateAppearance(int i, int k) {
  Annot *w;
  Field *f = buttonAt(i, k, &w);
  if (!f || !canEdit()) return 0;
  DocLock lock(doc);
  return BtnCreateAppearance(f, w, nullptr);
}
