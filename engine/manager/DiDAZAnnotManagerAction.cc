// The annotation manager's actions: an action dictionary stored under /A or
// a trigger of /AA (an indirect action rewritten in place), the builders of
// the kinds the player makes, removal, and the parsed actions read back.
// Each change parses the annotation's actions again so that link handling
// sees it at once.
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/XRef.h"
#include "text/WideString.h"

using namespace annotmgr;

namespace {

// A null pointer and an empty string both mean "no trigger". Callers then work on the annotation's
// A entry instead of a key in AA.
bool hasTrigger(const char *trigger) { return trigger && *trigger; }

// A new action dictionary of kind s.
Object *newAction(XRef *xref, const char *s, Object *out) {
  Object o;
  out->initDict(xref);
  out->dictSet("Type", o.initName("Action"));
  // S is the entry that decides how a PDF reader treats the action, while Type is optional in the
  // standard. The caller adds the entries particular to the kind afterwards.
  out->dictSet("S", o.initName(s));
  return out;
}

// The PDF text string of a wide text (empty for NULL).
Object *textObj(const wchar_t *text, Object *out) { return out->initString(WStrToPDFStr(text ? text : L"")); }

// Whether a PDF text string is UTF-16 (with its mark in either order).
bool isUtf16(const GString *s) {
  // A string of fewer than two bytes cannot hold a mark, so the empty string counts as not UTF-16.
  // The bytes are read as unsigned because 0xfe and 0xff would compare as negative where char is
  // signed.
  if (s->getLength() < 2) return false;
  const unsigned char b0 = (unsigned char)s->getChar(0), b1 = (unsigned char)s->getChar(1);
  return (b0 == 0xfe && b1 == 0xff) || (b0 == 0xff && b1 == 0xfe);
}

// Builds an array of text strings from the first count names, in the order given. The caller must
// supply at least count entries; a null entry becomes an empty string rather than being skipped,
// so the array length is count.
Object *fieldNames(XRef *xref, const wchar_t *const *fields, int count, Object *out) {
  Object o;
  out->initArray(xref);
  for (int k = 0; k < count; ++k) out->arrayAdd(textObj(fields[k], &o));
  return out;
}

} // namespace

// Files the name under one key only: UF when the converted string begins with a UTF-16 mark,
// otherwise F. The caller must already have made spec a dictionary. It is returned so that the
// call can sit inside a dictSet, as SetLaunchAction does.
Object *DiDAZAnnotManager::fileNameEntry(const wchar_t *name, Object *spec) {
  Object o;
  GString *s = WStrToPDFStr(name ? name : L"");
  spec->dictSet(isUtf16(s) ? "UF" : "F", o.initString(s));
  return spec;
}

// Gives the writer's changeable object for the annotation itself. The result is null when there is
// no writer or the annotation has no positive object number, so callers must check it before
// editing.
XPDObj *DiDAZAnnotManager::touchAnnotDirect(Annot *annot) {
  const Ref r = annot->getRef();
  return r.num > 0 && writer ? writer->TouchObject(r.num, r.gen) : nullptr;
}

// Every builder below ends here. Returns 0 when an argument or the writer is missing, the
// annotation's object is not a dictionary, or no target object could be obtained; otherwise 1.
// With a trigger the action goes under that key of AA, without one under A.
int DiDAZAnnotManager::SetAction(Annot *annot, const char *trigger, Object *action) {
  Object stored;
  if (!annot || !writer || !action || !annot->getObject(&stored)->isDict()) return 0;
  XRef *xref = doc->getXRef();
  Dict *annotDict = nullptr;
  XPDObj *target = nullptr;
  Object ptr;
  if (hasTrigger(trigger)) {
    // The entry is looked up without following references, since what matters is whether it is a
    // reference. If so, that object receives the new action and neither AA nor the annotation
    // needs an edit. Anything else that refers to the same object sees the new action too.
    Object aa, entry;
    if (stored.dictLookup("AA", &aa)->isDict()) aa.dictLookupNF(trigger, &entry);
    if (indirect(entry)) {
      target = writer->TouchObjectX(&entry);
    } else if ((annotDict = dictOf(touchAnnotDirect(annot))) != nullptr && (target = writer->NewObject())) {
      // The annotation is touched before a new object is requested, so failing to get its
      // dictionary does not leave an unused object behind. AA is then set again from the existing
      // one plus the new key, which now holds a reference to the target.
      Object newAA;
      ownDict(xref, aa, &newAA);
      newAA.dictSet(trigger, ptr.initPtr(target));
      annotDict->set("AA", &newAA);
    }
  } else {
    Object a;
    if (indirect(*stored.dictLookupNF("A", &a))) {
      target = writer->TouchObjectX(&a);
    } else if ((annotDict = dictOf(touchAnnotDirect(annot))) != nullptr && (target = writer->NewObject())) {
      annotDict->set("A", ptr.initPtr(target));
    }
    // The PDF standard does not allow a link to have both Dest and A, so the old destination goes
    // once an action is stored under A. This waits for a valid target, so a failed call leaves the
    // link's destination alone. Trigger actions do not conflict with Dest and skip this.
    Object dest;
    if (target && annot->isType("Link") && !stored.dictLookupNF("Dest", &dest)->isNull()) {
      // When A was rewritten in place the annotation has not been touched yet, so its changeable
      // dictionary is fetched only now, and only if there is a Dest to remove.
      if (!annotDict) annotDict = dictOf(touchAnnotDirect(annot));
      if (annotDict) annotDict->del("Dest");
    }
  }
  if (!target) return 0;
  target->SetObj(action);
  // If the annotation was edited, the edited dictionary must be parsed, as the stored one was read
  // before the change. If only the action's own object changed, the stored dictionary still holds
  // the right reference.
  annot->parseActions(annotDict ? annotDict : stored.getDict());
  return 1;
}

// Stores a destination of the form [page /Fit], which shows the whole page in the window.
int DiDAZAnnotManager::SetGoToAction(Annot *annot, const char *trigger, int page) {
  if (!doc) return 0;
  XRef *xref = doc->getXRef();
  // Pages count from 1, and a number out of range falls back to the first page, not the nearest.
  // In a 10-page document both 0 and 11 become 1.
  if (page <= 0 || page > doc->getNumPages()) page = 1;
  Object action, dest, o;
  newAction(xref, "GoTo", &action);
  dest.initArray(xref);
  Ref *pr = doc->getCatalog()->getPageRef(page);
  if (pr) {
    xref->getRefObj(pr->num, -1, &o);
    dest.arrayAdd(&o);
  } else {
    // The page slot is filled even without a page reference, so that Fit keeps its place as the
    // second element.
    dest.arrayAdd(o.initNull());
  }
  dest.arrayAdd(o.initName("Fit"));
  action.dictSet("D", &dest);
  return SetAction(annot, trigger, &action);
}

// A null uri is stored as an empty string, and the action is still set.
int DiDAZAnnotManager::SetURIAction(Annot *annot, const char *trigger, const wchar_t *uri) {
  if (!doc) return 0;
  Object action, o;
  newAction(doc->getXRef(), "URI", &action);
  action.dictSet("URI", textObj(uri, &o));
  return SetAction(annot, trigger, &action);
}

// Unlike the text builders, a null name is refused with 0. The name is stored as given, with no
// check against the standard names such as NextPage.
int DiDAZAnnotManager::SetNamedAction(Annot *annot, const char *trigger, const char *name) {
  if (!doc || !name) return 0;
  Object action, o;
  newAction(doc->getXRef(), "Named", &action);
  action.dictSet("N", o.initName(name));
  return SetAction(annot, trigger, &action);
}

// The command goes into a nested CMD dictionary under C, without arguments, and its bytes are
// stored unconverted. The target is an object number, written as a reference under TA.
int DiDAZAnnotManager::SetMediaAction(Annot *annot, const char *trigger, const char *command, int target) {
  if (!doc) return 0;
  XRef *xref = doc->getXRef();
  Object action, cmd, o;
  newAction(xref, "RichMediaExecute", &action);
  cmd.initDict(xref);
  cmd.dictSet("C", o.initString(new GString(command ? command : "")));
  action.dictSet("CMD", &cmd);
  action.dictSet("TA", xref->getRefObj(target, -1, &o));
  return SetAction(annot, trigger, &action);
}

// The target is an object number. Any nonzero hide writes H as true, which hides the target; 0
// writes false, which shows it.
int DiDAZAnnotManager::SetHideAction(Annot *annot, const char *trigger, int hide, int target) {
  if (!doc) return 0;
  XRef *xref = doc->getXRef();
  Object action, o;
  newAction(xref, "Hide", &action);
  action.dictSet("H", o.initBool(hide != 0));
  action.dictSet("T", xref->getRefObj(target, -1, &o));
  return SetAction(annot, trigger, &action);
}

int DiDAZAnnotManager::SetLaunchAction(Annot *annot, const char *trigger, const wchar_t *file, int newWindow) {
  if (!doc) return 0;
  XRef *xref = doc->getXRef();
  Object action, spec, o;
  newAction(xref, "Launch", &action);
  spec.initDict(xref);
  // The file specification carries a single name, under UF or F depending on how the text was
  // encoded.
  action.dictSet("F", fileNameEntry(file, &spec));
  action.dictSet("NewWindow", o.initBool(newWindow != 0));
  return SetAction(annot, trigger, &action);
}

// The script is stored directly as a text string in JS, not as a separate stream.
int DiDAZAnnotManager::SetJavaScriptAction(Annot *annot, const char *trigger, const wchar_t *script) {
  if (!doc) return 0;
  Object action, o;
  newAction(doc->getXRef(), "JavaScript", &action);
  action.dictSet("JS", textObj(script, &o));
  return SetAction(annot, trigger, &action);
}

int DiDAZAnnotManager::SetSubmitFormAction(Annot *annot, const char *trigger, int flags, const wchar_t *url,
                                           const wchar_t *const *fields, int count) {
  if (!doc) return 0;
  XRef *xref = doc->getXRef();
  Object action, spec, o;
  newAction(xref, "SubmitForm", &action);
  action.dictSet("Flags", o.initInt(flags));
  spec.initDict(xref);
  spec.dictSet("F", textObj(url, &o));
  action.dictSet("F", &spec);
  // Fields is left out when there are no names. By the PDF standard a missing Fields means the
  // whole form, so an empty list does not mean "submit nothing".
  if (fields && count > 0) action.dictSet("Fields", fieldNames(xref, fields, count, &o));
  return SetAction(annot, trigger, &action);
}

// The fields follow the same rule as in SetSubmitFormAction: with a null list or a count of 0 or
// less, Fields is omitted and the reset covers the whole form. The flags are written unchanged.
int DiDAZAnnotManager::SetResetFormAction(Annot *annot, const char *trigger, int flags, const wchar_t *const *fields,
                                          int count) {
  if (!doc) return 0;
  XRef *xref = doc->getXRef();
  Object action, o;
  newAction(xref, "ResetForm", &action);
  action.dictSet("Flags", o.initInt(flags));
  if (fields && count > 0) action.dictSet("Fields", fieldNames(xref, fields, count, &o));
  return SetAction(annot, trigger, &action);
}

// Returns 1 only if something was removed; an absent action gives 0 without touching the writer.
// The parsed pointer follows whichever annotation dictionary is current, so the final parse sees
// the removal.
int DiDAZAnnotManager::RemoveAction(Annot *annot, const char *trigger) {
  Object stored;
  if (!annot || !writer || !annot->getObject(&stored)->isDict()) return 0;
  Dict *parsed = stored.getDict();
  bool removed = false;
  if (hasTrigger(trigger)) {
    Object aa, aaNF, entry;
    if (!stored.dictLookup("AA", &aa)->isDict() || aa.dictLookupNF(trigger, &entry)->isNull()) return 0;
    // An indirect AA is edited in its own object, so the annotation's dictionary stays valid for
    // parsing. A direct AA is part of the annotation, which must be touched and given the new
    // dictionary. Removing the last trigger leaves an AA without entries.
    if (indirect(*stored.dictLookupNF("AA", &aaNF))) {
      Dict *aaDict = dictOf(writer->TouchObjectX(&aaNF));
      if (!aaDict) return 0;
      aaDict->del(trigger);
    } else {
      Dict *d = dictOf(touchAnnotDirect(annot));
      if (!d) return 0;
      Object newAA;
      ownDict(doc->getXRef(), aa, &newAA);
      newAA.getDict()->del(trigger);
      d->set("AA", &newAA);
      parsed = d;
    }
    removed = true;
  } else {
    Object a;
    if (!stored.dictLookupNF("A", &a)->isNull()) {
      Dict *d = dictOf(touchAnnotDirect(annot));
      if (!d) return 0;
      // Only the entry in the annotation goes. An action object it referred to is not deleted
      // here.
      d->del("A");
      parsed = d;
      removed = true;
    }
  }
  if (!removed) return 0;
  annot->parseActions(parsed);
  return 1;
}

//------------------------------------------------------------------------
// Per-index forms
//------------------------------------------------------------------------

int DiDAZAnnotManager::withAnnot(int i, const std::function<int(Annot *)> &op) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  // The lock lasts until op returns, so the edit and the parse that follows it happen under one
  // hold. The forms that take an Annot pointer do not lock by themselves.
  DocLock lock(doc);
  return op(a);
}

// In the per-index forms the trigger comes last, while the pointer forms take it second, so the
// arguments are reordered in each of these wrappers.
int DiDAZAnnotManager::SetGoToAction(int i, int page, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetGoToAction(a, trigger, page); });
}

int DiDAZAnnotManager::SetURIAction(int i, const wchar_t *uri, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetURIAction(a, trigger, uri); });
}

int DiDAZAnnotManager::SetNamedAction(int i, const char *name, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetNamedAction(a, trigger, name); });
}

int DiDAZAnnotManager::SetMediaAction(int i, const char *command, int target, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetMediaAction(a, trigger, command, target); });
}

int DiDAZAnnotManager::SetHideAction(int i, int hide, int target, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetHideAction(a, trigger, hide, target); });
}

int DiDAZAnnotManager::SetLaunchAction(int i, const wchar_t *file, int newWindow, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetLaunchAction(a, trigger, file, newWindow); });
}

int DiDAZAnnotManager::SetJavaScriptAction(int i, const wchar_t *script, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetJavaScriptAction(a, trigger, script); });
}

int DiDAZAnnotManager::SetSubmitFormAction(int i, int flags, const wchar_t *url, const wchar_t *const *fields,
                                           int count, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetSubmitFormAction(a, trigger, flags, url, fields, count); });
}

int DiDAZAnnotManager::SetResetFormAction(int i, int flags, const wchar_t *const *fields, int count,
                                          const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return SetResetFormAction(a, trigger, flags, fields, count); });
}

int DiDAZAnnotManager::RemoveAction(int i, const char *trigger) {
  return withAnnot(i, [&](Annot *a) { return RemoveAction(a, trigger); });
}

// Points the annotation at an existing object by number instead of building an action. Unlike
// SetAction it replaces the reference and leaves the old action object unchanged, so others that
// use that object keep their action. The number is not checked.
int DiDAZAnnotManager::SetActionRefNo(int i, int num, const char *trigger) {
  return withAnnot(i, [&](Annot *a) {
    Object stored, ref;
    if (!writer || !a->getObject(&stored)->isDict()) return 0;
    XRef *xref = doc->getXRef();
    xref->getRefObj(num, -1, &ref);
    Dict *parsed = stored.getDict();
    if (hasTrigger(trigger)) {
      Object aaNF, aa;
      // With an indirect AA the new reference is set in that separate object, and the annotation
      // itself is not touched.
      if (indirect(*stored.dictLookupNF("AA", &aaNF))) {
        Dict *aaDict = dictOf(writer->TouchObjectX(&aaNF));
        if (!aaDict) return 0;
        aaDict->set(trigger, &ref);
      } else {
        Dict *d = dictOf(touchAnnotDirect(a));
        if (!d) return 0;
        Object newAA;
        ownDict(xref, aaNF, &newAA);
        newAA.dictSet(trigger, &ref);
        d->set("AA", &newAA);
        parsed = d;
      }
    } else {
      Dict *d = dictOf(touchAnnotDirect(a));
      if (!d) return 0;
      d->set("A", &ref);
      parsed = d;
    }
    a->parseActions(parsed);
    return 1;
  });
}

// Parses the actions again from the annotation's stored dictionary without writing anything, for
// use after the dictionary has changed by another route. Returns 0 if there is no such annotation
// or its object is not a dictionary.
int DiDAZAnnotManager::RefreshAction(int i) {
  return withAnnot(i, [](Annot *a) {
    Object stored;
    if (!a->getObject(&stored)->isDict()) return 0;
    a->parseActions(stored.getDict());
    return 1;
  });
}

// Reads the parsed form, not the dictionary, which is why each change above ends with a parse. It
// takes no document lock, and an index without an annotation gives null.
LinkAction *DiDAZAnnotManager::GetAction(int i, const char *trigger) {
  Annot *a = annotAt(i);
  return a ? a->getAction(trigger) : nullptr;
}
