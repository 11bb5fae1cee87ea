/*
 * Turns action dictionaries and bare destinations into LinkAction objects. parseAction picks a
 * class by the S name; the constructor stores what it can read, and isOk() then decides whether
 * that was enough, so a constructor reports trouble by leaving a field unset. Destinations go
 * through readDest, which yields either an explicit LinkDest or a destination name. The reference
 * of the action and its Next entry are filled in after the checks, and a rejected object is
 * deleted before anyone else can hold it.
 */
#include "pdf/action/LinkAction.h"

#include <cstring>

#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

namespace {

// Largest script read from a stream.
constexpr int maxScriptLength = 16 * 1024 * 1024;

// These are compared as whole strings, while the test for "zip" in convertZipRendition is a
// substring search. The slide-show type is also spelled out in MediaAction.cc, so the two must
// stay equal.
constexpr const char *zipSlideShowType = "application/vnd.didaz.zip-slideshow";
constexpr const char *zipAnimationType = "application/vnd.didaz.zip-animation";
constexpr const char *zipHtmlType = "application/vnd.didaz.zip-html";

// Fills dest or namedDest from a destination object (string, name or array).
void readDest(Object *obj, std::unique_ptr<LinkDest> *dest, std::unique_ptr<GString> *namedDest) {
  if (obj->isString()) {
    namedDest->reset(obj->getString()->copy());
  } else if (obj->isName()) {
    namedDest->reset(new GString(obj->getName()));
  } else if (obj->isArray()) {
    auto d = std::make_unique<LinkDest>(obj->getArray());
    // A malformed array leaves both outputs empty, which the owning action's isOk() sees as no
    // destination.
    if (d->isOk()) *dest = std::move(d);
  } else {
    error(errSyntaxWarning, -1, "Illegal annotation destination");
  }
}

// Zip media of a rendition action become a slide show, unless marked as
// animation or HTML; returns the action to use (the rendition action goes
// when it is replaced).
RefPtr<LinkAction> convertZipRendition(RefPtr<LinkRendition> action) {
  Rendition *rend = action->getRendition();
  if (!action->isOk() || !rend || !rend->getMediaClip()) return action;
  MultimediaFile *media = rend->getMediaClip()->getMediaFile();
  GString *ct = media ? media->getContentType() : nullptr;
  // cmp gives 0 for equal strings. "application/zip" contains "zip" and matches none of the three
  // marked types, so it goes on to become a slide show; "video/mp4" stops here, and so does a clip
  // already marked as a slide show.
  if (!ct || !strstr(ct->getCString(), "zip") || !ct->cmp(zipSlideShowType) || !ct->cmp(zipAnimationType)) {
    return action;
  }
  if (!ct->cmp(zipHtmlType)) return action;
  media->setContentType(new GString(zipSlideShowType));
  Ref annot = action->getScreenAnnot();
  // The slide action gets its own copy of the file, because the rendition may go when the
  // reference held here is dropped. The type is changed before the copy so that the copy carries
  // it.
  return adoptRef(new LinkSlideImages(new MultimediaFile(media), &annot, rend->getWindowType()));
}

// Gives subtitles without a page number one: first the page their reference resolves to in the
// catalog, otherwise the page of the trigger. With pageNum 7, a subtitle with neither a page nor a
// usable reference ends up on page 7.
void fixSubtitlePages(PDFDoc *doc, LinkRendition *action, int pageNum) {
  Rendition *rend = action->getRendition();
  if (!rend) return;
  for (int i = 0; i < rend->getNumSubtitles(); ++i) {
    MediaSubtitleInfo *sub = rend->getSubtitle(i);
    if (sub->getPage() > 0) continue;
    int page = 0;
    Ref pr = sub->getPageRef();
    if (pr.num > 0 && doc && doc->getCatalog()) page = doc->getCatalog()->findPage(pr.num, pr.gen);
    sub->setPage(page > 0 ? page : pageNum);
  }
}

} // namespace

//------------------------------------------------------------------------
// LinkDest
//------------------------------------------------------------------------

LinkDest::LinkDest(Array *a)
    : kind(destXYZ), pageIsRef(0), pageRef{0, 0}, pageNum(0), left(0), bottom(0), right(0), top(0), zoom(0),
      changeLeft(0), changeTop(0), changeZoom(0), ok(0) {
  // The page and the fit type are the least a destination needs. Each early return in this
  // constructor leaves ok at 0.
  if (a->getLength() < 2) {
    error(errSyntaxWarning, -1, "Annotation destination array is too short");
    return;
  }
  Object obj;
  // Read unresolved, so that a page given by reference keeps its object number instead of turning
  // into the page dictionary.
  a->getNF(0, &obj);
  if (isRefLike(obj)) {
    pageRef = refOf(obj);
    pageIsRef = 1;
  } else if (obj.isInt()) {
    // Stored 0-based; a page number near INT_MAX cannot name a page.
    pageNum = obj.getInt() < 0x7fffffff ? obj.getInt() + 1 : obj.getInt();
  } else {
    error(errSyntaxWarning, -1, "Bad annotation destination");
    return;
  }

  Object type;
  if (!a->get(1, &type)->isName()) {
    error(errSyntaxWarning, -1, "Unknown annotation destination type");
    return;
  }
  // Reads element i as a number into *v and *change: null clears change,
  // a number sets both; anything else is reported and returns false.
  auto readNum = [&](int i, double *v, int *change) -> bool {
    Object e;
    a->get(i, &e);
    if (e.isNull()) {
      *change = 0;
    } else if (e.isNum()) {
      *v = e.getNum();
      *change = 1;
    } else {
      error(errSyntaxWarning, -1, "Bad annotation destination position");
      return false;
    }
    return true;
  };
  int len = a->getLength();
  if (type.isName("XYZ")) {
    kind = destXYZ;
    // Trailing entries may be missing and then count as unchanged. [page /XYZ null 700] gives
    // changeLeft 0, top 700 with changeTop 1, and changeZoom 0. An entry of a wrong type rejects
    // the whole destination here, unlike in the FitH and FitV cases.
    if (len > 2 && !readNum(2, &left, &changeLeft)) return;
    if (len > 3 && !readNum(3, &top, &changeTop)) return;
    if (len > 4 && !readNum(4, &zoom, &changeZoom)) return;
  } else if (type.isName("Fit")) {
    kind = destFit;
  } else if (type.isName("FitB")) {
    kind = destFitB;
  } else if (type.isName("FitH") || type.isName("FitBH")) {
    bool boxed = type.isName("FitBH");
    kind = boxed ? destFitBH : destFitH;
    if (len > 2) {
      // A bad coordinate does not lose the link: it falls back to showing the whole page.
      if (!readNum(2, &top, &changeTop)) kind = destFit;
    } else if (boxed) {
      // Without a coordinate, FitBH moves to top 0, while plain FitH leaves changeTop at 0. FitBV
      // and FitV differ in the same way for left.
      top = 0;
      changeTop = 1;
    }
  } else if (type.isName("FitV") || type.isName("FitBV")) {
    bool boxed = type.isName("FitBV");
    kind = boxed ? destFitBV : destFitV;
    if (len > 2) {
      if (!readNum(2, &left, &changeLeft)) kind = destFit;
    } else if (boxed) {
      left = 0;
      changeLeft = 1;
    }
  } else if (type.isName("FitR")) {
    kind = destFitR;
    // Page, type and four edges make six elements.
    if (len < 6) {
      error(errSyntaxWarning, -1, "Annotation destination array is too short");
      return;
    }
    // The order follows the array: elements 2 to 5 are left, bottom, right and top. A bad edge
    // turns the kind into destFit but the loop goes on, so the edge fields mean something only
    // while the kind is still destFitR.
    double *vals[4] = {&left, &bottom, &right, &top};
    for (int i = 0; i < 4; ++i) {
      Object e;
      if (a->get(2 + i, &e)->isNum()) {
        *vals[i] = e.getNum();
      } else {
        error(errSyntaxWarning, -1, "Bad annotation destination position");
        kind = destFit;
      }
    }
  } else {
    error(errSyntaxWarning, -1, "Unknown annotation destination type");
    return;
  }
  // Set last, so that reaching this line is what makes a destination usable.
  ok = 1;
}

// Copies just the page form in use and clears the other one. The result is marked ok without
// looking at the source, so pass a destination whose isOk() held.
LinkDest::LinkDest(const LinkDest *dest)
    : kind(dest->kind), pageIsRef(dest->pageIsRef), pageRef(dest->pageIsRef ? dest->pageRef : Ref{0, 0}),
      pageNum(dest->pageIsRef ? 0 : dest->pageNum), left(dest->left), bottom(dest->bottom), right(dest->right),
      top(dest->top), zoom(dest->zoom), changeLeft(dest->changeLeft), changeTop(dest->changeTop),
      changeZoom(dest->changeZoom), ok(1) {}

//------------------------------------------------------------------------
// LinkAction
//------------------------------------------------------------------------

LinkAction::LinkAction() : refCnt(1), ref{0, 0} {}

LinkAction::~LinkAction() = default;

void LinkAction::decRefCnt() {
  // The object may be gone after this, so nothing may touch a member past this line.
  if (refCnt.dec() == 0) delete this;
}

// A plain delete is enough on failure, since the new action has not been handed out yet.
LinkGoTo *LinkAction::parseDest(Object *dest) {
  LinkGoTo *action = new LinkGoTo(dest);
  if (!action->isOk()) {
    delete action;
    return nullptr;
  }
  return action;
}

GString *LinkAction::getFileSpecName(Object *fileSpec) {
  if (fileSpec->isString()) return fileSpec->getString()->copy();
  if (fileSpec->isDict()) {
    // The first key holding a string wins. A dictionary with UF "b.pdf" and F "a.pdf" gives
    // "b.pdf". The caller owns the returned copy.
    for (const char *key : {"Unix", "UF", "F"}) {
      Object s;
      if (fileSpec->dictLookup(key, &s)->isString()) return s.getString()->copy();
    }
  }
  error(errSyntaxWarning, -1, "Illegal file spec in link");
  return nullptr;
}

LinkAction *LinkAction::parseAction(PDFDoc *doc, Object *action, GString * /*baseURI*/, Object *actionNF, Ref *annotRef,
                                    int pageNum) {
  Ref actionRef = actionNF && isRefLike(*actionNF) ? refOf(*actionNF) : Ref{0, 0};
  if (!action->isDict()) {
    error(errSyntaxWarning, -1, "Bad annotation action");
    return nullptr;
  }
  Object s;
  if (!action->dictLookup("S", &s)->isName()) {
    error(errSyntaxWarning, -1, "Bad annotation action");
    return nullptr;
  }

  LinkAction *result = nullptr;
  if (s.isName("GoTo")) {
    Object d;
    result = new LinkGoTo(action->dictLookup("D", &d));
  } else if (s.isName("GoToR")) {
    Object f, d;
    auto *a = new LinkGoToR(action->dictLookup("F", &f), action->dictLookup("D", &d));
    // Called without a default, lookupBool tells a missing entry apart from false, so the class's
    // own default stays: 0 for GoToR, 1 for Launch.
    if (auto nw = action->lookupBool("NewWindow")) a->setNewWindow(*nw);
    result = a;
  } else if (s.isName("Launch")) {
    auto *a = new LinkLaunch(action);
    if (auto nw = action->lookupBool("NewWindow")) a->setNewWindow(*nw);
    result = a;
  } else if (s.isName("URI")) {
    Object uri;
    result = new LinkURI(action->dictLookup("URI", &uri));
  } else if (s.isName("Named")) {
    Object n;
    result = new LinkNamed(action->dictLookup("N", &n));
  } else if (s.isName("Thread")) {
    result = new LinkArticle(action);
  } else if (s.isName("Movie")) {
    Object annot, annotNF, movie, op;
    if (!action->dictLookup("Annotation", &annot)->isDict()) return nullptr;
    if (!annot.dictLookup("Movie", &movie)->isDict()) return nullptr;
    // The annotation is looked up twice: resolved to reach its Movie dictionary, unresolved to
    // learn its reference.
    action->dictLookupNF("Annotation", &annotNF);
    Ref movieAnnot = refOf(annotNF);
    GString *operation =
        action->dictLookup("Operation", &op)->isString() ? op.getString()->copy() : new GString("Play");
    // parseMovie takes over operation, also when it fails, so it must not be freed here.
    result = parseMovie(&movie, &movieAnnot, operation);
  } else if (s.isName("Rendition")) {
    auto *rend = new LinkRendition(doc, action);
    result = convertZipRendition(adoptRef(rend)).release();
    // If the rendition was replaced, rend may already be deleted, and just its address is
    // compared. The replacement was allocated while the rendition still existed, so the two
    // addresses differ.
    if (result == rend) fixSubtitlePages(doc, rend, pageNum);
  } else if (s.isName("Sound")) {
    Object sound, soundNF;
    if (!action->dictLookup("Sound", &sound)->isStream()) return nullptr;
    action->dictLookupNF("Sound", &soundNF);
    result = parseSound(&sound, &soundNF, annotRef);
  } else if (s.isName("RichMediaExecute")) {
    Object cmd, ta;
    action->dictLookup("CMD", &cmd);
    action->dictLookupNF("TA", &ta);
    result = new LinkMediaExecute(&cmd, &ta);
  } else if (s.isName("JavaScript")) {
    Object js;
    result = new LinkJavaScript(action->dictLookup("JS", &js));
  } else if (s.isName("Hide")) {
    result = new LinkHide(action);
  } else if (s.isName("SubmitForm")) {
    result = new LinkSubmitForm(action);
  } else if (s.isName("ResetForm")) {
    result = new LinkResetForm(action);
  } else if (s.isName("SetOCGState")) {
    result = new LinkSetOCGState(action);
  } else {
    // An unsupported type still gives a valid action, which keeps its type name and its Next entry
    // within reach.
    result = new LinkUnknown(s.getName());
  }

  // parseMovie and parseSound can return nullptr, so this has to come before the isOk() call.
  if (!result) return nullptr;
  if (!result->isOk()) {
    delete result;
    return nullptr;
  }
  result->ref = actionRef;
  // Stored as it stands and not parsed, so a Next chain that leads back to itself causes no
  // recursion here.
  action->dictLookupNF("Next", &result->next);
  return result;
}

//------------------------------------------------------------------------
// The non-media actions
//------------------------------------------------------------------------

LinkGoTo::LinkGoTo(Object *destObj) { readDest(destObj, &dest, &namedDest); }

LinkGoToR::LinkGoToR(Object *fileSpec, Object *destObj) {
  // Both parts are read even if the first fails; isOk() requires the file name together with one
  // form of destination.
  fileName.reset(getFileSpecName(fileSpec));
  readDest(destObj, &dest, &namedDest);
}

LinkLaunch::LinkLaunch(Object *actionObj) {
  if (!actionObj->isDict()) return;
  Object f;
  actionObj->dictLookup("F", &f);
  // The Unix dictionary is consulted just when F is absent or null. Parameters come from that
  // dictionary alone, so an action with F has none.
  if (f.isNull()) {
    Object unix;
    if (!actionObj->dictLookup("Unix", &unix)->isDict()) {
      error(errSyntaxWarning, -1, "Bad launch-type link action");
      return;
    }
    Object uf, p;
    fileName.reset(getFileSpecName(unix.dictLookup("F", &uf)));
    if (unix.dictLookup("P", &p)->isString()) params.reset(p.getString()->copy());
  } else {
    fileName.reset(getFileSpecName(&f));
  }
}

LinkURI::LinkURI(Object *uriObj) {
  // The string is kept as written and is not resolved against a base URI.
  if (uriObj->isString()) {
    uri.reset(uriObj->getString()->copy());
  } else {
    error(errSyntaxWarning, -1, "Illegal URI-type link");
  }
}

LinkNamed::LinkNamed(Object *nameObj) {
  if (nameObj->isName()) name.reset(new GString(nameObj->getName()));
}

LinkArticle::LinkArticle(Object *actionObj) {
  Object f, d, b;
  // The type is tested first because getFileSpecName reports an error for other types, and a
  // thread in the same document has no F.
  if (actionObj->dictLookup("F", &f)->isString() || f.isDict()) fileName.reset(getFileSpecName(&f));
  actionObj->dictLookup("D", &d);
  // The thread may be given in three ways, and isOk() needs one of them. D 2 sets threadIndex to
  // 2, a string sets the title, and a dictionary counts by its reference, hence the second,
  // unresolved lookup.
  if (d.isInt()) {
    threadIndex = d.getInt();
  } else if (d.isString()) {
    threadTitle.reset(d.getString()->copy());
  } else if (d.isDict()) {
    Object dNF;
    if (isRefLike(*actionObj->dictLookupNF("D", &dNF))) threadRef = refOf(dNF);
  }
  // The bead is optional: isOk() ignores it, and index -1 with reference {0, 0} means none was
  // given.
  actionObj->dictLookup("B", &b);
  if (b.isInt()) {
    beadIndex = b.getInt();
  } else if (b.isDict()) {
    Object bNF;
    if (isRefLike(*actionObj->dictLookupNF("B", &bNF))) beadRef = refOf(bNF);
  }
}

GString *readStreamText(Object *streamObj) {
  GString *text = new GString();
  streamObj->streamReset();
  char buf[1000];
  int n;
  while ((n = streamObj->getStream()->getBlock(buf, sizeof(buf))) > 0) {
    // Subtracting on the right keeps the sum from overflowing. With a block of 1000 bytes, the
    // read stops once the text is longer than 16776216 bytes; that block is dropped, and the text
    // gathered so far is returned.
    if (text->getLength() > maxScriptLength - n) {
      error(errSyntaxError, -1, "Script stream too large");
      break;
    }
    text->append(buf, n);
  }
  streamObj->streamClose();
  return text;
}

// An empty stream still gives a non-null script, so the action stays valid. Any other object type
// leaves script null and the action is rejected.
LinkJavaScript::LinkJavaScript(Object *jsObj) {
  if (jsObj->isStream()) {
    script.reset(readStreamText(jsObj));
  } else if (jsObj->isString()) {
    script.reset(jsObj->getString()->copy());
  }
}

// Takes any object, null included, and makes the list exist. Growing the list may move its items,
// so pointers from get() do not outlast a later add.
void LinkTargetList::addOne(Object *obj) {
  present = 1;
  items.emplace_back();
  obj->copy(&items.back());
}

void LinkTargetList::readArray(Object *arr) {
  int n = arr->arrayGetLength();
  // An empty array leaves the list as not existing, which makes a Hide action invalid. An array
  // with nothing but unusable entries does exist, with a count of 0.
  if (n < 1) return;
  present = 1;
  for (int i = 0; i < n; ++i) {
    Object e;
    // References are kept unresolved as the identity of a field or annotation. [(a) 5 0 R 7]
    // yields two items, the string and the reference; the number is skipped.
    arr->arrayGetNF(i, &e);
    if (e.isString() || isRefLike(e)) items.push_back(std::move(e));
  }
}

LinkHide::LinkHide(Object *actionObj) {
  Object t;
  hide = actionObj->lookupBool("H", hide);
  actionObj->dictLookup("T", &t);
  if (t.isString()) {
    targets.addOne(&t);
  } else if (t.isNull()) {
    // A missing T becomes one null target, so the action is kept and getTarget(0) returns a null
    // object.
    targets.addOne(&t);
  } else if (t.isDict()) {
    Object tNF;
    // A dictionary target is stored by its reference; one written directly in the action has none
    // and adds no target.
    if (isRefLike(*actionObj->dictLookupNF("T", &tNF))) targets.addOne(&tNF);
  } else if (t.isArray()) {
    targets.readArray(&t);
  }
}

LinkSubmitForm::LinkSubmitForm(Object *actionObj) {
  Object f, fields2;
  if (actionObj->dictLookup("F", &f)->isDict()) {
    Object url2;
    if (f.dictLookup("F", &url2)->isString()) url.reset(url2.getString()->copy());
  }
  // Fields is optional: without it the count is 0 and the action can still be valid.
  if (actionObj->dictLookup("Fields", &fields2)->isArray()) fields.readArray(&fields2);
  flags = actionObj->lookupInt("Flags", flags);
}

LinkResetForm::LinkResetForm(Object *actionObj) {
  // Nothing here can make the action invalid; a missing Fields gives an empty list and a missing
  // Flags gives 0.
  Object fields2;
  if (actionObj->dictLookup("Fields", &fields2)->isArray()) fields.readArray(&fields2);
  flags = actionObj->lookupInt("Flags", flags);
}

LinkSetOCGState::LinkSetOCGState(Object *actionObj) {
  Object st;
  // The list needs an operator and at least one group, so [/ON 5 0 R] with length 2 passes and
  // [/ON] does not. The array is moved out of st, which must not be used afterwards.
  if (actionObj->dictLookup("State", &st)->isArray() && st.arrayGetLength() > 1) stateList = std::move(st);
  preserveRB = actionObj->lookupBool("PreserveRB", preserveRB);
}

LinkUnknown::LinkUnknown(const char *actionA) : action(new GString(actionA)) {}
