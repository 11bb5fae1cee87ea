/*
 * Turns rendition dictionaries into plain fields. A LinkRendition takes its Rendition from the
 * document's cache or builds one; the Rendition walks selectors down to a media rendition, then
 * reads its clip, screen, play, subtitle and animation entries. reset() sets the defaults first
 * and the parse steps overwrite what they find, so a missing entry leaves a default instead of
 * failing the whole. Usability rests on the media clip alone, and it decides both which selector
 * entry wins and whether a new rendition is cached. Cached renditions are shared, so a change to
 * one shows in each action that holds it.
 */
#include "pdf/action/Rendition.h"

#include <algorithm>
#include <cstring>

#include "pdf/action/Link.h"
#include "pdf/action/MediaAction.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GHash.h"

namespace {

// Selectors nest renditions and clip sections nest clips; real files use a
// level or two.
constexpr int maxSelectorDepth = 16;
constexpr int maxClipSectionDepth = 64;

// Packs a reference into one set key, number in the high 32 bits and generation in the low ones.
// The unsigned cast keeps a negative generation from spreading its sign into the number.
long long refKey(Ref r) { return (static_cast<long long>(r.num) << 32) ^ static_cast<unsigned int>(r.gen); }

// A timespan dictionary: /S /T with /T << /S /S /V seconds >>.
bool readTimespan(Object *span, double *seconds) {
  // Each test relies on the lookup before it having filled its object. On false, *seconds is left
  // untouched, so callers use it only after true.
  Object s, t, ts, v;
  if (!span->isDict() || !span->dictLookup("S", &s)->isName("T")) return false;
  if (!span->dictLookup("T", &t)->isDict() || !t.dictLookup("S", &ts)->isName("S")) return false;
  if (!t.dictLookup("V", &v)->isNum()) return false;
  *seconds = v.getNum();
  return true;
}

// Maps a 0..1 component to 0..255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
// 255.5, which is cut to 255. The limits are applied before the cast because converting an
// out-of-range double to int is undefined.
int colorByte(double v) {
  double c = v * 255 + 0.5;
  return c <= 0 ? 0 : c >= 255 ? 255 : static_cast<int>(c);
}

// The text before the first "-".
std::string languagePrefix(const char *s) {
  // "en-US" gives "en"; a string without a dash comes back whole.
  const char *dash = strchr(s, '-');
  return dash ? std::string(s, static_cast<size_t>(dash - s)) : std::string(s);
}

} // namespace

//------------------------------------------------------------------------
// MediaClipData
//------------------------------------------------------------------------

MediaClipData::MediaClipData(Object *clip, Object *clipNF) : clipRef{0, 0} {
  // A clip written inline has no reference of its own and keeps {0, 0}.
  if (clipNF && isRefLike(*clipNF)) clipRef = refOf(*clipNF);
  if (!clip->isDict()) return;
  Object n, s, d, p;
  if (clip->dictLookup("N", &n)->isString()) name.reset(n.getString()->copy());
  // Only clip data with a dictionary as its file entry gets a media file; for anything else media
  // stays null and isOk() reports 0.
  if (clip->dictLookup("S", &s)->isName("MCD") && clip->dictLookup("D", &d)->isDict()) {
    Object ct, dNF;
    // Copied because MultimediaFile takes the string over, while ct frees its own at the end of
    // the block.
    GString *contentType = clip->dictLookup("CT", &ct)->isString() ? ct.getString()->copy() : nullptr;
    clip->dictLookupNF("D", &dNF);
    media = std::make_unique<MultimediaFile>(&d, contentType, &dNF);
  }
  if (clip->dictLookup("P", &p)->isDict()) {
    Object tf;
    if (p.dictLookup("TF", &tf)->isString()) tempFilePolicy.reset(tf.getString()->copy());
  }
}

// Defined here, where MultimediaFile is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
MediaClipData::~MediaClipData() = default;

int MediaClipData::isOk() { return media && media->isOk(); }

//------------------------------------------------------------------------
// MediaSubtitleInfo
//------------------------------------------------------------------------

MediaSubtitleInfo::MediaSubtitleInfo(int rangeStartA, int rangeEndA, int pageA, Ref pageRefA, GString *titleA,
                                     const double *pointsA, int nPointsA, int animationA, int animationDurationA,
                                     int mouseOverAnimationA, int mouseOverAnimationDurationA, int colorA)
    : rangeStart(rangeStartA), rangeEnd(rangeEndA), title(titleA ? titleA->copy() : nullptr), page(pageA),
      pageRef(pageRefA), nPoints(pointsA && nPointsA > 0 ? nPointsA : 0), animation(animationA),
      animationDuration(animationDurationA), mouseOverAnimation(mouseOverAnimationA),
      mouseOverAnimationDuration(mouseOverAnimationDurationA), color(colorA) {
  if (!nPoints) return;
  // nPoints counts x, y pairs, so 8 points are 16 doubles. The constructor has already made it 0
  // for a null array or a count that is not positive.
  points.assign(pointsA, pointsA + 2 * static_cast<size_t>(nPoints));
  // A quadrilateral written bottom edge first is stored top edge first.
  for (int k = 0; k + 4 <= nPoints; k += 4) {
    // Corner k starts at double 2 * k, so the second quadrilateral (k = 4) begins at index 8.
    // Fewer than four points left at the end are kept as they are.
    double *q = points.data() + 2 * k;
    // The first three corners give the turning direction. The swap exchanges the first two corners
    // with the last two: (0,0) (10,0) (0,10) (10,10) becomes (0,10) (10,10) (0,0) (10,0).
    if (IsCCW(q[0], q[1], q[2], q[3], q[4], q[5])) {
      std::swap_ranges(q, q + 4, q + 4);
    }
  }
}

// Unlike the constructor, never reorders corners. A null array or a count of 0 or less empties the
// list. pointsA must not point into this object's own points, as vector::assign does not allow a
// range from itself.
void MediaSubtitleInfo::setPoints(const double *pointsA, int nPointsA) {
  nPoints = pointsA && nPointsA > 0 ? nPointsA : 0;
  points.assign(pointsA, pointsA + 2 * static_cast<size_t>(nPoints));
}

//------------------------------------------------------------------------
// Rendition
//------------------------------------------------------------------------

Rendition::Rendition(Ref refA, Object *dict) : refCnt(1), ref(refA), langSubtitles(nullptr) { reset(dict); }

Rendition::~Rendition() { clearFields(); }

// The count starts at 1 for whoever created the object. The call that brings it to 0 deletes the
// object, so a caller must not use it afterwards.
void Rendition::decRefCnt() {
  if (refCnt.dec() == 0) delete this;
}

int Rendition::isOk() { return mediaClip && mediaClip->isOk(); }

// Drops what the rendition owns; plain values are left for reset() to set. It tests langSubtitles,
// so the constructor has to null that pointer before its first reset().
void Rendition::clearFields() {
  mediaClip.reset();
  name.reset();
  windowTitle.reset();
  subtitles.clear();
  if (langSubtitles) {
    // Frees the Ref values along with the table. The pointer is then nulled so that
    // setLangSubtitleRef() starts a new table.
    deleteGHash(langSubtitles, Ref);
    langSubtitles = nullptr;
  }
}

// Defaults have to be set before parsing, since the parse steps leave a field alone when its entry
// is missing. Calling parseRendition() directly skips this: earlier values stay and subtitles are
// appended to the old ones.
int Rendition::reset(Object *dict) {
  clearFields();
  windowType = mediaWindowEmbedded;
  sectionBegin = sectionEnd = 0;
  // -1 marks a colour component that was not given, as parsed ones lie in 0..255.
  bgRed = bgGreen = bgBlue = -1;
  windowPosition = 4;
  windowWidth = 100;
  windowHeight = 20;
  titleBar = 1;
  relativeTo = 0;
  resize = 0;
  userCanClose = 1;
  volume = 100;
  showController = 0;
  fitMode = 5;
  duration = 0;
  autoPlay = 1;
  repeatCount = 1.0;
  animation = completeAnimation = mouseOverAnimation = Ref{0, 0};
  animationDuration = completeAnimationDuration = mouseOverAnimationDuration = 1;
  return dict && !dict->isNull() ? parseRendition(dict) : 1;
}

int Rendition::parseRendition(Object *dict) {
  // One set serves the whole selector tree, so a reference is followed once even if several
  // selectors list it.
  std::unordered_set<long long> visited;
  return parseSelector(dict, 0, &visited);
}

// Depth-first search for the first media rendition with a usable clip; returns 1 as soon as one is
// found.
int Rendition::parseSelector(Object *dict, int depth, std::unordered_set<long long> *visited) {
  Object s;
  if (dict->isDict() && dict->dictLookup("S", &s)->isName("SR")) {
    Object r;
    if (dict->dictLookup("R", &r)->isArray()) {
      // Catches nesting that the visited set cannot see, as entries written inline have no
      // reference. Selectors at depths 0 to 15 are expanded, one at depth 16 is not.
      if (depth >= maxSelectorDepth) {
        error(errSyntaxError, -1, "Rendition selectors nested too deeply");
        return isOk();
      }
      for (int i = 0; i < r.arrayGetLength(); ++i) {
        Object eNF, e;
        r.arrayGetNF(i, &eNF);
        // The stored entry is needed here because the resolved one no longer shows its reference.
        // The starting dictionary is not in the set: a selector that lists itself is entered once
        // more, and the repeat is caught inside that second pass.
        if (isRefLike(eNF) && !visited->insert(refKey(refOf(eNF))).second) {
          error(errSyntaxError, -1, "Loop in rendition selector");
          continue;
        }
        if (!r.arrayGet(i, &e)->isDict()) continue;
        if (int result = parseSelector(&e, depth + 1, visited)) return result;
      }
    }
    return isOk();
  }
  // s was filled by the lookup in the first condition, which ran only if dict is a dictionary;
  // hence the repeated test.
  if (dict->isDict() && s.isName("MR")) parseMediaRendition(dict->getDict());
  return isOk();
}

int Rendition::parseMediaRendition(Dict *d) {
  Object n;
  if (d->lookup("N", &n)->isString()) name.reset(n.getString()->copy());

  Object c, cNF;
  if (d->lookup("C", &c)->isDict()) {
    // Fetched unresolved as well, so that the clip's reference can be recorded and loops noticed.
    d->lookupNF("C", &cNF);
    parseClip(&c, &cNF);
  }

  Object sp;
  // The lookup result is passed on unchecked, because the parse methods called here return at once
  // when it has the wrong type.
  parseScreenParams(d->lookup("SP", &sp));
  Object pp;
  parsePlayParams(d->lookup("P", &pp));
  Object subs;
  parseSubtitles(d->lookup("DIDAZ_SUBTITLES", &subs));

  Object ext;
  if (d->lookup("DIDAZ_EXT_SUBTITLES", &ext)->isDict()) {
    for (int i = 0; i < ext.dictGetLength(); ++i) {
      Object v, vNF;
      // The value must resolve to a stream, yet only its reference is kept; streams written in any
      // other way are skipped.
      if (!ext.dictGetVal(i, &v)->isStream() || !isRefLike(*ext.dictGetValNF(i, &vNF))) continue;
      setLangSubtitleRef(ext.dictGetKey(i), refOf(vNF));
    }
  }

  // Member pointers let one loop fill the three animation pairs. A reference and its duration are
  // read independently, so either may keep its default from reset().
  static const struct {
    const char *key;
    const char *durationKey;
    Ref Rendition::*ref;
    int Rendition::*duration;
  } anims[] = {
      {"DIDAZ_ANIMATION", "DIDAZ_ANIMATION_DURATION", &Rendition::animation, &Rendition::animationDuration},
      {"DIDAZ_COMPLETE_ANIMATION", "DIDAZ_COMPLETE_ANIMATION_DURATION", &Rendition::completeAnimation,
       &Rendition::completeAnimationDuration},
      {"DIDAZ_MOUSEOVER_ANIMATION", "DIDAZ_MOUSEOVER_ANIMATION_DURATION", &Rendition::mouseOverAnimation,
       &Rendition::mouseOverAnimationDuration},
  };
  for (const auto &a : anims) {
    Object r, dur;
    if (isRefLike(*d->lookupNF(a.key, &r))) this->*a.ref = refOf(r);
    if (d->lookup(a.durationKey, &dur)->isInt()) this->*a.duration = dur.getInt();
  }
  return isOk();
}

// Walks clip sections (/S /MCS, each narrowing the time span) down to the
// clip data (/S /MCD); a section reached twice or a chain too deep ends it.
void Rendition::parseClip(Object *clip, Object *clipNF) {
  // Works on copies, because cur and curNF are replaced at each step down and the caller's objects
  // must stay as they are.
  Object cur, curNF;
  clip->copy(&cur);
  clipNF->copy(&curNF);
  std::unordered_set<long long> visited;
  if (isRefLike(curNF)) visited.insert(refKey(refOf(curNF)));
  for (int depth = 0;; ++depth) {
    Object s;
    if (!cur.dictLookup("S", &s)->isName("MCS")) break;
    Object be;
    if (cur.dictLookup("BE", &be)->isDict()) {
      Object e, b;
      double v;
      if (readTimespan(be.dictLookup("E", &e), &v)) sectionEnd = v + sectionBegin + sectionEnd;
      // Begins add up, as an inner section counts from the start of its outer one: 10 s outside
      // and 5 s inside give 15 s.
      if (readTimespan(be.dictLookup("B", &b), &v)) sectionBegin += v;
    }
    Object next, nextNF;
    if (!cur.dictLookup("D", &next)->isDict()) return;
    cur.dictLookupNF("D", &nextNF);
    // The depth test stops inline chains, which have no references to compare: 63 nested sections
    // are followed, a 64th ends the walk. mediaClip is then not set by this walk.
    if (depth + 1 >= maxClipSectionDepth || (isRefLike(nextNF) && !visited.insert(refKey(refOf(nextNF))).second)) {
      error(errSyntaxError, -1, "Loop in media clip sections");
      return;
    }
    cur = std::move(next);
    curNF = std::move(nextNF);
  }
  Object s;
  // curNF now belongs to the innermost clip, so the clip reference names the clip data and not the
  // section around it.
  if (cur.dictLookup("S", &s)->isName("MCD")) mediaClip = std::make_unique<MediaClipData>(&cur, &curNF);
}

void Rendition::parseScreenParams(Object *sp) {
  Object be;
  if (!sp->isDict() || !sp->dictLookup("BE", &be)->isDict()) return;
  Object b;
  windowType = be.lookupInt("W", windowType);
  if (be.dictLookup("B", &b)->isArray() && b.arrayGetLength() == 3) {
    int *rgb[3] = {&bgRed, &bgGreen, &bgBlue};
    for (int i = 0; i < 3; ++i) {
      Object v;
      // A component that is not a number keeps its earlier value while the other two are still
      // set.
      if (b.arrayGet(i, &v)->isNum()) *rgb[i] = colorByte(v.getNum());
    }
  }
  Object f;
  // Size, position and title bar settings are read for floating windows only; other window types
  // keep the defaults.
  if (windowType != mediaWindowFloating || !be.dictLookup("F", &f)->isDict()) return;
  Object dim;
  if (f.dictLookup("D", &dim)->isArray() && dim.arrayGetLength() == 2) {
    Object wv, hv;
    if (dim.arrayGet(0, &wv)->isInt()) windowWidth = wv.getInt();
    if (dim.arrayGet(1, &hv)->isInt()) windowHeight = hv.getInt();
  }
  windowPosition = f.lookupInt("P", windowPosition);
  titleBar = f.lookupBool("T", titleBar);
  relativeTo = f.lookupInt("RT", relativeTo);
  resize = f.lookupInt("R", resize);
  // Without a title bar the close setting and the title have no use, so both keep what reset()
  // gave them.
  if (!titleBar) return;
  Object tt;
  userCanClose = f.lookupBool("UC", userCanClose);
  if (f.dictLookup("TT", &tt)->isArray() && tt.arrayGetLength() > 1) {
    std::vector<Object> strings;
    // These pointers are borrowed from the objects in strings, which must outlive them.
    std::vector<GString *> entries;
    for (int i = 0; i < tt.arrayGetLength(); ++i) {
      Object e;
      if (tt.arrayGet(i, &e)->isString()) strings.push_back(std::move(e));
    }
    for (Object &e : strings) entries.push_back(e.getString());
    GString *lang = globalParams ? globalParams->getLanguage() : nullptr;
    windowTitle.reset(selectWindowTitle(entries, lang ? lang->getCString() : nullptr));
    // The language string is owned here and can be freed only after the title is chosen, since its
    // characters are passed on above.
    delete lang;
  }
}

// Tries an exact language match, then the part before the dash, then an entry with an empty
// language, and last the first pair. win == n means nothing is found yet and ends each later loop
// once a pair is chosen. With "en-US", "Movie", "de", "Film" and the language "de-AT", the second
// pass matches "de" at index 2 and returns a copy of "Film". An odd string at the end is ignored.
GString *Rendition::selectWindowTitle(const std::vector<GString *> &entries, const char *language) {
  size_t n = entries.size();
  if (n < 2) return nullptr;
  size_t win = n;
  if (language && *language) {
    for (size_t i = 0; i + 1 < n && win == n; i += 2) {
      if (!entries[i]->cmp(language)) win = i;
    }
    std::string want = languagePrefix(language);
    for (size_t i = 0; i + 1 < n && win == n; i += 2) {
      if (languagePrefix(entries[i]->getCString()) == want) win = i;
    }
  }
  for (size_t i = 0; i + 1 < n && win == n; i += 2) {
    if (entries[i]->getLength() == 0) win = i;
  }
  if (win == n) win = 0;
  return entries[win + 1]->copy();
}

void Rendition::parsePlayParams(Object *pp) {
  Object be;
  if (!pp->isDict() || !pp->dictLookup("BE", &be)->isDict()) return;
  Object d;
  volume = be.lookupInt("V", volume);
  showController = be.lookupBool("C", showController);
  autoPlay = be.lookupBool("A", autoPlay);
  repeatCount = be.lookupNum("RC", repeatCount);
  // The duration is encoded in one number: 0 for the media's own length, -1 for endless, otherwise
  // seconds. A malformed timespan leaves the value as it was.
  if (be.dictLookup("D", &d)->isDict()) {
    Object s;
    d.dictLookup("S", &s);
    if (s.isName("I")) {
      duration = 0;
    } else if (s.isName("F")) {
      duration = -1;
    } else if (s.isName("T")) {
      double secs;
      if (readTimespan(&d, &secs)) duration = secs;
    }
  }
}

void Rendition::parseSubtitles(Object *subs) {
  if (!subs->isArray()) return;
  for (int i = 0; i < subs->arrayGetLength(); ++i) {
    Object sub, range;
    if (!subs->arrayGet(i, &sub)->isDict()) continue;
    if (!sub.dictLookup("Range", &range)->isArray() || range.arrayGetLength() != 2) continue;
    Object r0, r1, title, pageNF, qp, color, anim, animDur, mo, moDur;
    range.arrayGet(0, &r0);
    range.arrayGet(1, &r1);
    if (!r0.isInt() || !r1.isInt()) continue;
    sub.dictLookup("Title", &title);
    sub.dictLookupNF("Page", &pageNF);
    std::vector<double> pts;
    if (sub.dictLookup("QuadPoints", &qp)->isArray() && qp.arrayGetLength() >= 8) {
      // Rounds down to whole quadrilaterals of 8 numbers: 19 entries give 16, that is 8 points.
      int n = qp.arrayGetLength() / 8 * 8;
      pts.reserve(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) {
        Object v;
        if (!qp.arrayGet(k, &v)->isNum()) {
          // One bad number drops the whole area but not the subtitle, which is then stored without
          // points.
          pts.clear();
          break;
        }
        pts.push_back(v.getNum());
      }
    }
    int colorV = sub.dictLookup("Color", &color)->isInt() ? color.getInt() : -1;
    int animV = refOf(*sub.dictLookupNF("Animation", &anim)).num;
    int animDurV = sub.dictLookup("AnimationDuration", &animDur)->isInt() ? animDur.getInt() : 0;
    int moV = refOf(*sub.dictLookupNF("MouseOverAnimation", &mo)).num;
    int moDurV = sub.dictLookup("MouseOverAnimationDuration", &moDur)->isInt() ? moDur.getInt() : 0;
    // The page number is passed as 0, since only the page reference is known here; setPage() can
    // fill it in. Title and points are copied by the constructor, so the locals may go.
    subtitles.push_back(std::make_unique<MediaSubtitleInfo>(
        r0.getInt(), r1.getInt(), 0, refOf(pageNF), title.isString() ? title.getString() : nullptr,
        pts.empty() ? nullptr : pts.data(), static_cast<int>(pts.size() / 2), animV, animDurV, moV, moDurV, colorV));
  }
}

// The returned pointer belongs to the table and is valid only until the entry is removed or the
// rendition is reset.
const Ref *Rendition::getLangSubtitleRef(const char *language) {
  return langSubtitles ? static_cast<Ref *>(langSubtitles->lookup(language)) : nullptr;
}

// Adds without looking for an existing entry; to replace a language, call removeLangSubtitleRef()
// first.
void Rendition::setLangSubtitleRef(const char *language, Ref r) {
  if (!langSubtitles) langSubtitles = new GHash(true, 7);
  langSubtitles->add(new GString(language), new Ref(r));
}

void Rendition::removeLangSubtitleRef(const char *language) {
  if (!langSubtitles || !language) return;
  // The table may hold the language more than once.
  while (void *r = langSubtitles->remove(language)) delete static_cast<Ref *>(r);
}

void Rendition::setAnimationRef(int kind, Ref r) {
  if (kind == 1) {
    completeAnimation = r;
  } else if (kind == 2) {
    mouseOverAnimation = r;
  } else {
    animation = r;
  }
}

//------------------------------------------------------------------------
// LinkRendition
//------------------------------------------------------------------------

LinkRendition::LinkRendition(PDFDoc *doc, Object *actionObj)
    : screenAnnot{0, 0}, renditionRef{0, 0}, operation(renditionOpNone) {
  Object an, r, js;
  // AN and R count here only as references. A rendition written inline leaves renditionRef at {0,
  // 0} but is still read further down.
  if (isRefLike(*actionObj->dictLookupNF("AN", &an))) screenAnnot = refOf(an);
  if (isRefLike(*actionObj->dictLookupNF("R", &r))) renditionRef = refOf(r);
  operation = actionObj->lookupInt("OP", operation);
  if (actionObj->dictLookup("JS", &js)->isString()) {
    script.reset(js.getString()->copy());
  } else if (js.isStream()) {
    script.reset(readStreamText(&js));
  }

  GCache<Rendition> *cache = doc && doc->getXRef() ? doc->getXRef()->getRenditionCache() : nullptr;
  if (cache && renditionRef.num > 0) rendition = adoptRef(cache->lookup(&renditionRef));
  if (!rendition) {
    Object rDict;
    if (actionObj->dictLookup("R", &rDict)->isDict()) {
      // adoptRef takes over the count of 1 that the constructor sets, so no extra increment is
      // needed.
      rendition = adoptRef(new Rendition(renditionRef, &rDict));
      // A rendition without a usable clip is dropped before it can reach the cache. Inline ones
      // are not cached either, as they would all share the key {0, 0}.
      if (!rendition->isOk()) {
        rendition = nullptr;
      } else if (cache && renditionRef.num > 0) {
        cache->add(rendition.get());
      }
    }
  }

  // Withdraws an operation that lacks its target: stop, pause and resume need a screen annotation,
  // the two play operations a rendition as well. Play without AN thus becomes renditionOpNone, and
  // the action stays usable only if it has a script.
  switch (operation) {
  case renditionOpStop:
  case renditionOpPause:
  case renditionOpResume:
    if (screenAnnot.num <= 0) operation = renditionOpNone;
    break;
  case renditionOpPlay:
  case renditionOpPlayResume:
    if (!rendition || screenAnnot.num <= 0) operation = renditionOpNone;
    break;
  default: break;
  }
  if (operation == renditionOpNone && !script) {
    error(errSyntaxError, -1, "Rendition action is missing both the OP and JS key ");
  }
}

LinkRendition::~LinkRendition() {}
