// The annotation manager's media: clip data (a media file embedded or
// referenced), clip sections, media renditions with their window and play
// parameters, Rendition actions, and a rendition's subtitles, language
// subtitles and animations; an embedded media file exported to disk. A
// rendition that open players hold (the document's rendition cache) is read
// again after each change.
#include <cstdio>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/GList.h"

using namespace annotmgr;

namespace {

// Embedded media files are copied out in blocks of this size.
constexpr int mediaCopyBlock = 40960;

// The floating window of the long SetRenditionAction form.
constexpr int defaultWindowWidth = 200, defaultWindowHeight = 100, defaultWindowPosition = 7;
// The window position written by leaving P out.
constexpr int windowPositionDefault = 4;
// The window type that writes no window parameters, and the floating one.
constexpr int windowTypeNone = 3, windowTypeFloating = 0;

Object *textObj(const wchar_t *text, Object *out) { return out->initString(WStrToPDFStr(text)); }

Object *rgbArray(XRef *xref, double r, double g, double b, Object *out) {
  Object o;
  out->initArray(xref);
  out->arrayAdd(o.initReal(r));
  out->arrayAdd(o.initReal(g));
  out->arrayAdd(o.initReal(b));
  return out;
}

// The sub-dictionary key of dict as a dictionary of its own (empty when
// absent or of another type).
Object *subDict(XRef *xref, Dict *dict, const char *key, Object *out) {
  // Changes to the result do not reach dict until the caller stores it back, which the update
  // functions below do from the innermost dictionary outwards.
  Object v;
  return ownDict(xref, *dict->lookup(key, &v), out);
}

// Offset in seconds as a time offset.
Object *mediaOffset(XRef *xref, double seconds, Object *out) {
  Object span, o;
  // Two dictionaries are nested: 2.5 seconds becomes a Timespan with V 2.5 in seconds, held by a
  // MediaOffset of kind T.
  span.initDict(xref);
  span.dictSet("Type", o.initName("Timespan"));
  span.dictSet("S", o.initName("S"));
  span.dictSet("V", o.initReal(seconds));
  out->initDict(xref);
  out->dictSet("Type", o.initName("MediaOffset"));
  out->dictSet("S", o.initName("T"));
  out->dictSet("T", &span);
  return out;
}

// Floating-window parameters into f (its other entries kept).
void windowParams(XRef *xref, Object *f, int width, int height, int position, int titleBar, const wchar_t *title) {
  Object o, d;
  // f is empty for a new rendition but holds the stored entries on an update, so the Type is added
  // only when missing, and keys that no longer apply are deleted below instead of merely not
  // written.
  if (f->dictLookupNF("Type", &o)->isNull()) f->dictSet("Type", o.initName("FWParams"));
  d.initArray(xref);
  d.arrayAdd(o.initInt(width));
  d.arrayAdd(o.initInt(height));
  f->dictSet("D", &d);
  if (position == windowPositionDefault) {
    f->getDict()->del("P");
  } else {
    f->dictSet("P", o.initInt(position));
  }
  f->dictSet("T", o.initBool(titleBar != 0));
  // A title is stored only with a title bar; otherwise a title left from before is removed.
  if (titleBar && title && *title) {
    Object tt;
    tt.initArray(xref);
    tt.arrayAdd(o.initString(new GString()));
    tt.arrayAdd(textObj(title, &o));
    f->dictSet("TT", &tt);
  } else {
    f->getDict()->del("TT");
  }
}

// Sets key to d when it is not empty, else removes key.
void setOrDrop(Object *parent, const char *key, Object *d) {
  // Used from the inside out, so that an emptied BE also lets its parent become empty and be
  // removed in turn.
  if (d->dictGetLength() > 0) {
    parent->dictSet(key, d);
  } else {
    parent->getDict()->del(key);
  }
}

// The key of a rendition's animation kind.
const char *animationKey(int kind) {
  // Any kind other than 1 and 2 means the plain animation.
  return kind == 1 ? "DIDAZ_COMPLETE_ANIMATION" : kind == 2 ? "DIDAZ_MOUSEOVER_ANIMATION" : "DIDAZ_ANIMATION";
}

LinkRendition *renditionAction(LinkAction *action) {
  // The kind is checked before the cast; a null action or one of another kind gives null, which
  // callers treat as nothing to do.
  return action && action->getKind() == actionRendition ? static_cast<LinkRendition *>(action) : nullptr;
}

} // namespace

// Gives null for a number below 1 or one without an indirect object, so callers can test isNull
// instead of checking the number themselves.
Object *DiDAZAnnotManager::refTo(int num, Object *out) {
  out->initNull();
  if (num >= 1) doc->getXRef()->getRefObj(num, -1, out);
  if (!indirect(*out)) out->initNull();
  return out;
}

// Brings an existing object into the writer for changing. Gives null without a writer or for an
// unusable number; dictOf passes that null on, so callers need a single test.
XPDObj *DiDAZAnnotManager::touchNumber(int num) {
  Object r;
  return writer && indirect(*refTo(num, &r)) ? writer->TouchObjectX(&r) : nullptr;
}

// Stores value in a new record and returns its number. 0 means that no record could be made.
int DiDAZAnnotManager::newObjectNumber(Object *value) {
  XPDObj *rec = writer ? writer->NewObject() : nullptr;
  if (!rec) return 0;
  rec->SetObj(value);
  return rec->GetNum();
}

// Builds the stored form of the subtitles. Range is written for each one; the other entries are
// written only when they have a usable value, and a reader must cope without them.
Object *DiDAZAnnotManager::subtitleArray(const std::vector<MediaSubtitleInfo *> &list, Object *out) {
  XRef *xref = doc->getXRef();
  out->initArray(xref);
  for (MediaSubtitleInfo *s : list) {
    Object d, o, range;
    d.initDict(xref);
    range.initArray(xref);
    range.arrayAdd(o.initInt(s->getRangeStart()));
    range.arrayAdd(o.initInt(s->getRangeEnd()));
    d.dictSet("Range", &range);
    if (s->getTitle()) d.dictSet("Title", o.initString(s->getTitle()->copy()));
    if (s->getPageRef().num >= 1 && !refTo(s->getPageRef().num, &o)->isNull()) d.dictSet("Page", &o);
    if (s->getNumPoints() > 0 && s->getPoints()) {
      Object qp;
      qp.initArray(xref);
      // Each point has an x and a y, so 4 points give 8 numbers.
      for (int k = 0; k < 2 * s->getNumPoints(); ++k) qp.arrayAdd(o.initReal(s->getPoints()[k]));
      d.dictSet("QuadPoints", &qp);
    }
    // Colour 0 is a real value and is written; a negative one means no colour.
    if (s->getColor() >= 0) d.dictSet("Color", o.initInt(s->getColor()));
    if (!refTo(s->getAnimation(), &o)->isNull()) d.dictSet("Animation", &o);
    if (s->getAnimationDuration() >= 1) d.dictSet("AnimationDuration", o.initInt(s->getAnimationDuration()));
    if (!refTo(s->getMouseOverAnimation(), &o)->isNull()) d.dictSet("MouseOverAnimation", &o);
    if (s->getMouseOverAnimationDuration() >= 1) {
      d.dictSet("MouseOverAnimationDuration", o.initInt(s->getMouseOverAnimationDuration()));
    }
    out->arrayAdd(&d);
  }
  return out;
}

//------------------------------------------------------------------------
// Clips
//------------------------------------------------------------------------

int DiDAZAnnotManager::addClip(const wchar_t *name, const char *contentType, Object *file) {
  XRef *xref = doc->getXRef();
  Object clip, perm, o;
  clip.initDict(xref);
  clip.dictSet("Type", o.initName("MediaClip"));
  clip.dictSet("S", o.initName("MCD"));
  if (name) clip.dictSet("N", textObj(name, &o));
  clip.dictSet("CT", o.initString(new GString(contentType ? contentType : "")));
  // Without TF the PDF default is TEMPNEVER, which forbids a player to write the media to a
  // temporary file.
  perm.initDict(xref);
  perm.dictSet("TF", o.initString(new GString("TEMPACCESS")));
  clip.dictSet("P", &perm);
  clip.dictSet("D", file);
  return newObjectNumber(&clip);
}

// For a file specification that is already an object in the document; the overload below creates
// one.
int DiDAZAnnotManager::AddMediaClipDataObj(const wchar_t *name, const char *contentType, int fileObj) {
  if (!doc || !writer) return 0;
  Object file;
  doc->getXRef()->getRefObj(fileObj, -1, &file);
  return addClip(name, contentType, &file);
}

// Makes up to three objects: the embedded stream, the file specification and the clip. With handle
// 0 there is no stream, and the clip refers to an outside file by name.
int DiDAZAnnotManager::AddMediaClipDataObj(const wchar_t *name, const char *contentType, const wchar_t *fileName,
                                           int handle) {
  if (!doc || !writer) return 0;
  XRef *xref = doc->getXRef();
  Object spec, o;
  spec.initDict(xref);
  spec.dictSet("Type", o.initName("Filespec"));
  if (fileName) fileNameEntry(fileName, &spec);
  std::unique_ptr<Stream> str(handle ? finishEncoder(handle) : nullptr);
  // The stream needs a record of its own because PDF streams must be indirect objects; the
  // specification then points to it through EF.
  XPDObj *data = str ? writer->NewObject() : nullptr;
  if (data) {
    Object so, ef;
    so.initStream(str.release());
    data->SetObj(&so);
    ef.initDict(xref);
    ef.dictSet("F", o.initPtr(data));
    spec.dictSet("EF", &ef);
  }
  XPDObj *specRec = writer->NewObject();
  if (!specRec) return 0;
  specRec->SetObj(&spec);
  Object file;
  return addClip(name, contentType, file.initPtr(specRec));
}

int DiDAZAnnotManager::AddMediaClipSectionObj(int clip, double begin, double end, const wchar_t *name) {
  if (!doc || !writer) return 0;
  XRef *xref = doc->getXRef();
  Object section, be, o;
  section.initDict(xref);
  section.dictSet("Type", o.initName("MediaClip"));
  section.dictSet("S", o.initName("MCS"));
  // The section refers to the whole clip and adds begin and end times in seconds; the media data
  // is not copied.
  section.dictSet("D", xref->getRefObj(clip, -1, &o));
  if (name) section.dictSet("N", textObj(name, &o));
  be.initDict(xref);
  be.dictSet("B", mediaOffset(xref, begin, &o));
  be.dictSet("E", mediaOffset(xref, end, &o));
  section.dictSet("BE", &be);
  return newObjectNumber(&section);
}

// Returns how many names were changed, from 0 to 2. A null name or fileName leaves that part as it
// is.
int DiDAZAnnotManager::SetMediaClipName(int clip, const wchar_t *name, const wchar_t *fileName) {
  if (!doc || !writer) return 0;
  DocLock lock(doc);
  Object ref, stored;
  if (refTo(clip, &ref)->isNull() || !ref.fetch(doc->getXRef(), &stored)->isDict()) return 0;
  int set = 0;
  Object o, d;
  if (name) {
    Dict *cd = dictOf(writer->TouchObjectX(&ref));
    if (cd) {
      cd->set("N", textObj(name, &o));
      ++set;
    }
  }
  // The file name lives in the file specification, so it can be changed here only when that is an
  // object of its own.
  if (fileName && indirect(*stored.dictLookupNF("D", &d))) {
    Dict *spec = dictOf(writer->TouchObjectX(&d));
    if (spec) {
      // Both keys go first, because fileNameEntry decides which one the new name is stored under.
      // If the other stayed, the old file name could still be shown.
      spec->del("UF");
      spec->del("F");
      Object entry;
      fileNameEntry(fileName, entry.initDict(doc->getXRef()));
      // Only the first entry of the temporary dictionary is taken over.
      spec->set(entry.dictGetKey(0), entry.dictGetValNF(0, &o));
      ++set;
    }
  }
  return set;
}

int DiDAZAnnotManager::SetMediaClipType(int clip, const char *contentType) {
  if (!doc || !writer || !contentType) return 0;
  DocLock lock(doc);
  Object ref, stored, o;
  if (refTo(clip, &ref)->isNull() || !ref.fetch(doc->getXRef(), &stored)->isDict()) return 0;
  Dict *cd = dictOf(writer->TouchObjectX(&ref));
  if (!cd) return 0;
  cd->set("CT", o.initString(new GString(contentType)));
  return 1;
}

// Returns the number of bytes written, or 0 on failure. An empty media file also returns 0 but
// leaves an empty file at path.
long long DiDAZAnnotManager::ExportMediaClip(int clip, const char *path) {
  if (!doc || !path) return 0;
  DocLock lock(doc);
  Object ref, stored;
  if (refTo(clip, &ref)->isNull() || !ref.fetch(doc->getXRef(), &stored)->isDict()) return 0;
  MediaClipData data(&stored, &ref);
  MultimediaFile *media = data.isOk() ? data.getMediaFile() : nullptr;
  if (!media || !media->getStream()->isStream()) return 0;
  // Opened only once the media stream has been found, since opening for writing empties a file
  // that already exists.
  FILE *f = std::fopen(path, "wb");
  if (!f) return 0;
  Stream *str = media->getStream()->getStream();
  std::unique_ptr<char[]> block(new char[mediaCopyBlock]);
  str->reset();
  long long written = 0;
  bool ok = true;
  int n;
  while (ok && (n = str->getBlock(block.get(), mediaCopyBlock)) > 0) {
    ok = std::fwrite(block.get(), 1, (size_t)n, f) == (size_t)n;
    if (ok) written += n;
  }
  str->close();
  // fclose stands first so that the file is closed even after a failed write. Its result counts,
  // because buffered data may fail to reach the disk only at this point.
  ok = std::fclose(f) == 0 && ok;
  // A short copy is a failure, not a smaller file.
  if (!ok) {
    std::remove(path);
    return 0;
  }
  return written;
}

//------------------------------------------------------------------------
// Renditions
//------------------------------------------------------------------------

int DiDAZAnnotManager::AddRenditionObj(int clip, const wchar_t *name, int windowType, int controller, int width,
                                       int height, int position, int titleBar, const wchar_t *title, double r, double g,
                                       double b, GList *subtitles) {
  if (!doc || !writer) return 0;
  XRef *xref = doc->getXRef();
  Object rend, o;
  rend.initDict(xref);
  rend.dictSet("S", o.initName("MR"));
  rend.dictSet("C", xref->getRefObj(clip, -1, &o));
  if (name) rend.dictSet("N", textObj(name, &o));
  // One negative component is enough to mean no background colour.
  const bool colour = r >= 0 && g >= 0 && b >= 0;
  // Without a window type or a colour there is nothing to say about the screen, and SP is left out
  // altogether.
  if (windowType != windowTypeNone || colour) {
    Object sp, be;
    sp.initDict(xref);
    be.initDict(xref);
    if (colour) be.dictSet("B", rgbArray(xref, r, g, b, &o));
    if (windowType != windowTypeNone) be.dictSet("W", o.initInt(windowType));
    // Size, position and title bar matter only for a floating window; for other types these
    // arguments are ignored.
    if (windowType == windowTypeFloating) {
      Object f;
      f.initDict(xref);
      windowParams(xref, &f, width, height, position, titleBar, title);
      be.dictSet("F", &f);
    }
    sp.dictSet("BE", &be);
    rend.dictSet("SP", &sp);
  }
  if (controller) {
    Object p, be;
    p.initDict(xref);
    be.initDict(xref);
    be.dictSet("C", o.initBool(true));
    p.dictSet("BE", &be);
    rend.dictSet("P", &p);
  }
  if (subtitles) {
    std::vector<MediaSubtitleInfo *> list;
    for (int k = 0; k < subtitles->getLength(); ++k) {
      // Null entries in the caller's list are skipped.
      if (auto *s = static_cast<MediaSubtitleInfo *>(subtitles->get(k))) list.push_back(s);
    }
    Object arr;
    subtitleArray(list, &arr);
    // The array becomes an object of its own, so a later subtitle update can replace its content
    // and leave the reference here unchanged.
    const int arrNum = newObjectNumber(&arr);
    if (arrNum > 0) rend.dictSet("DIDAZ_SUBTITLES", refTo(arrNum, &o));
  }
  return newObjectNumber(&rend);
}

// Called after a rendition's dictionary has changed. A rendition that is not in the cache is in
// use by no open player and needs nothing.
void DiDAZAnnotManager::refreshCachedRendition(XPDObj *rec) {
  GCache<Rendition> *cache = doc->getXRef()->getRenditionCache();
  Object ptr;
  ptr.initPtr(rec);
  const Ref key = ptr.getPtrRef();
  // The cache may know the rendition under the key of the writer record or under its plain object
  // number, so both are tried. adoptRef takes over the count that lookup added, and it is dropped
  // again at the end of the function.
  RefPtr<Rendition> held = cache ? adoptRef(cache->lookup(&key)) : nullptr;
  if (!held) {
    Ref plain{rec->GetNum(), rec->GetGen()};
    held = cache ? adoptRef(cache->lookup(&plain)) : nullptr;
  }
  if (held && rec->GetObj()) held->reset(rec->GetObj());
}

// The arguments do not all treat missing values alike. A clip below 1 or a null name keeps what is
// stored, while a negative colour component, window type none, controller 0 or a negative repeat
// removes the stored entry.
int DiDAZAnnotManager::UpdateRenditionObj(int rendition, int clip, const wchar_t *name, int windowType, int controller,
                                          int width, int height, int position, int titleBar, const wchar_t *title,
                                          double r, double g, double b, double repeat) {
  if (!doc || !writer) return 0;
  XPDObj *rec = touchNumber(rendition);
  Dict *d = dictOf(rec);
  if (!d) return 0;
  XRef *xref = doc->getXRef();
  Object o;
  if (clip >= 1) d->set("C", xref->getRefObj(clip, -1, &o));
  if (name) d->set("N", textObj(name, &o));

  Object sp, be;
  // Working copies of SP and its BE: entries this function does not know about survive the update.
  subDict(xref, d, "SP", &sp);
  subDict(xref, sp.getDict(), "BE", &be);
  if (r >= 0 && g >= 0 && b >= 0) {
    be.dictSet("B", rgbArray(xref, r, g, b, &o));
  } else {
    be.getDict()->del("B");
  }
  if (windowType == windowTypeNone) {
    // Window type none also removes F, so no old floating window parameters remain behind.
    be.getDict()->del("W");
    be.getDict()->del("F");
  } else {
    be.dictSet("W", o.initInt(windowType));
    if (windowType != windowTypeFloating) {
      be.getDict()->del("F");
    } else {
      Object f;
      subDict(xref, be.getDict(), "F", &f);
      windowParams(xref, &f, width, height, position, titleBar, title);
      be.dictSet("F", &f);
    }
  }
  setOrDrop(&sp, "BE", &be);
  // SP may still hold other entries after BE is gone, so it is removed only when nothing is left
  // in it.
  if (sp.dictGetLength() > 0) {
    d->set("SP", &sp);
  } else {
    d->del("SP");
  }

  Object p, pbe;
  subDict(xref, d, "P", &p);
  subDict(xref, p.getDict(), "BE", &pbe);
  if (controller) {
    pbe.dictSet("C", o.initBool(true));
  } else {
    pbe.getDict()->del("C");
  }
  // A count of 1 is the PDF default and is left out. 0 is written, since it means repeat without
  // end; 2.5 would play the clip two and a half times.
  if (repeat >= 0 && repeat != 1) {
    pbe.dictSet("RC", o.initReal(repeat));
  } else {
    pbe.getDict()->del("RC");
  }
  setOrDrop(&p, "BE", &pbe);
  if (p.dictGetLength() > 0) {
    d->set("P", &p);
  } else {
    d->del("P");
  }
  // Comes last, so that open players read the finished dictionary.
  refreshCachedRendition(rec);
  return rec->GetNum();
}

// Writes the subtitles held by the parsed rendition back to the file; the parsed object is the
// source and the dictionary follows it. Returns 1 also when there was nothing to store.
int DiDAZAnnotManager::UpdateRenditionSubtitles(LinkAction *action) {
  LinkRendition *ra = renditionAction(action);
  if (!ra || !doc || !writer) return 0;
  DocLock lock(doc);
  Rendition *parsed = ra->getRendition();
  XPDObj *rec = touchNumber(ra->getRenditionRef().num);
  Dict *d = dictOf(rec);
  if (!d) return 0;
  Object subsNF;
  d->lookupNF("DIDAZ_SUBTITLES", &subsNF);
  if (parsed && parsed->getNumSubtitles() > 0) {
    std::vector<MediaSubtitleInfo *> list;
    for (auto &s : *parsed->creaetSubtitleList()) list.push_back(s.get());
    Object arr;
    subtitleArray(list, &arr);
    // An array that is already an object keeps its number and gets new content. One stored
    // directly in the rendition is replaced by a reference to a new record.
    XPDObj *arrRec = indirect(subsNF) ? writer->TouchObjectX(&subsNF) : nullptr;
    if (arrRec) {
      arrRec->SetObj(&arr);
    } else {
      arrRec = writer->NewObject();
      if (!arrRec) return 0;
      arrRec->SetObj(&arr);
      Object ptr;
      d->set("DIDAZ_SUBTITLES", ptr.initPtr(arrRec));
    }
  } else if (!subsNF.isNull()) {
    // The parsed rendition has no subtitles left, or there is none, so the stored entry goes as
    // well.
    d->del("DIDAZ_SUBTITLES");
  }
  return 1;
}

int DiDAZAnnotManager::SetRenditionAnimationRefNum(LinkAction *action, int num, int kind) {
  LinkRendition *ra = renditionAction(action);
  if (!ra || !doc || !writer) return 0;
  DocLock lock(doc);
  return setRenditionAnimation(ra, num, kind);
}

// Takes no lock; the public function above does. The stored dictionary and the parsed rendition
// are changed together, so the two agree without the rendition being read again.
int DiDAZAnnotManager::setRenditionAnimation(LinkRendition *ra, int num, int kind) {
  Dict *d = dictOf(touchNumber(ra->getRenditionRef().num));
  if (!d) return 0;
  Rendition *parsed = ra->getRendition();
  Object ref;
  if (num >= 1 && !refTo(num, &ref)->isNull()) {
    const Ref r = ref.isRef() ? ref.getRef() : ref.getPtrRef();
    d->set(animationKey(kind), &ref);
    if (parsed) parsed->setAnimationRef(kind, r);
  } else {
    // Reached for a number below 1 and also for one that leads to no object: either way the
    // animation is removed.
    d->del(animationKey(kind));
    if (parsed) parsed->setAnimationRef(kind, Ref{0, 0});
  }
  return 1;
}

int DiDAZAnnotManager::SetRenditionLangSubtitleRefNum(LinkAction *action, const char *language, int num) {
  LinkRendition *ra = renditionAction(action);
  if (!ra || !doc || !writer || !language) return 0;
  DocLock lock(doc);
  Dict *d = dictOf(touchNumber(ra->getRenditionRef().num));
  if (!d) return 0;
  Rendition *parsed = ra->getRendition();
  XRef *xref = doc->getXRef();
  if (num >= 1) {
    if (parsed) parsed->removeLangSubtitleRef(language);
    Object ext, ref;
    // A copy of the language table, so setting one language keeps the entries of the others.
    subDict(xref, d, "DIDAZ_EXT_SUBTITLES", &ext);
    if (!refTo(num, &ref)->isNull()) {
      const Ref r = ref.isRef() ? ref.getRef() : ref.getPtrRef();
      ext.dictSet(language, &ref);
      if (parsed) parsed->setLangSubtitleRef(language, r);
    }
    d->set("DIDAZ_EXT_SUBTITLES", &ext);
  } else if (parsed && parsed->getLangSubtitleRef(language)) {
    // A number below 1 removes the language, but only when the parsed rendition knows it;
    // otherwise the file is left as it was.
    parsed->removeLangSubtitleRef(language);
    Object extOld, ext;
    if (d->lookup("DIDAZ_EXT_SUBTITLES", &extOld)->isDict()) {
      ownDict(xref, extOld, &ext);
      ext.getDict()->del(language);
      d->set("DIDAZ_EXT_SUBTITLES", &ext);
    }
  }
  return 1;
}

//------------------------------------------------------------------------
// Rendition actions
//------------------------------------------------------------------------

int DiDAZAnnotManager::SetRenditionAction(Annot *annot, const char *trigger, int rendition, int screen, int op,
                                          const wchar_t *script) {
  if (!annot || !doc) return 0;
  XRef *xref = doc->getXRef();
  Object action, o;
  action.initDict(xref);
  action.dictSet("Type", o.initName("Action"));
  action.dictSet("S", o.initName("Rendition"));
  // A negative op leaves OP out, so that the action can depend on its script alone.
  if (op >= 0) action.dictSet("OP", o.initInt(op));
  if (screen > 0) {
    action.dictSet("AN", xref->getRefObj(screen, -1, &o));
  } else {
    // Without a screen the annotation itself is named as the place where the media plays.
    action.dictSet("AN", xref->getRefObj(annot->getRef().num, -1, &o));
  }
  if (rendition >= 1) action.dictSet("R", xref->getRefObj(rendition, -1, &o));
  if (script) action.dictSet("JS", textObj(script, &o));
  // The action is handed over as a direct dictionary; storing it under the trigger is left to
  // SetAction.
  return SetAction(annot, trigger, &action);
}

int DiDAZAnnotManager::SetRenditionAction(int i, int rendition, int screen, int op, const char *trigger,
                                          const wchar_t *script) {
  return withAnnot(i, [&](Annot *a) { return SetRenditionAction(a, trigger, rendition, screen, op, script); });
}

// Does the whole chain in one call: clip, then rendition, then action, each referring to the one
// before by number. The order is fixed by this, since a number exists only after its object has
// been made.
int DiDAZAnnotManager::SetRenditionAction(int i, const wchar_t *renditionName, const wchar_t *clipName,
                                          const char *contentType, const wchar_t *fileName, int handle, int windowType,
                                          int controller, const char *trigger) {
  return withAnnot(i, [&](Annot *a) {
    const int clip = AddMediaClipDataObj(clipName, contentType, fileName, handle);
    // Returning here keeps a rendition from being made that would refer to no clip.
    if (clip <= 0) return 0;
    // The -1 values mean no background colour. The default window size and position have an effect
    // only when windowType is floating.
    const int rend = AddRenditionObj(clip, renditionName, windowType, controller, defaultWindowWidth,
                                     defaultWindowHeight, defaultWindowPosition, 0, nullptr, -1, -1, -1, nullptr);
    // Screen 0 selects this annotation, and operation 0 starts playing the rendition.
    return SetRenditionAction(a, trigger, rend, 0, 0, nullptr);
  });
}
