// The PDF page's annotations read into the model: the list loaded once,
// each annotation filled from its dictionary, the "Zoom" container tree,
// single values read and written by key, and the notifications that an
// annotation changed.
#include <cctype>
#include <cmath>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMKnowledgeTap.h"
#include "Lib/Model/Annotation/LMSticker.h"
#include "Lib/Model/Annotation/LMStickerDragMap.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/MediaAction.h"
#include "platform/base/Dispatch.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"

namespace {

// The engine's object type codes (Annot_GetValueType).
enum EngineType { typeBool = 0, typeInt = 1, typeReal = 2, typeString = 3, typeName = 4, typeDict = 7, typeRef = 9 };

// Takes over the heap string the engine hands out, so the caller must not free it or use it again.
// Strings the engine only lends must not come through here.
std::optional<std::string> ownedBytes(GString *s) { return ToNSString(std::unique_ptr<GString>(s)); }

std::optional<plat::Color> color(int found, double r, double g, double b) {
  if (!found) return std::nullopt;
  return plat::Color::rgb(r, g, b, 1.0);
}

bool isZoomContainer(const LMAnnotation &a) { return a.toggleAction() == "Zoom"; }

// Whether item is node's own item or one of its ancestors: adding it below
// would close a cycle.
bool isAncestorOrSelf(const LMTreeNodeItem *item, const std::shared_ptr<LMTreeNodeItem> &of, std::size_t bound) {
  // The walk starts at the item itself, then climbs parent by parent. The bound stops it even if
  // the tree already holds a cycle; with a bound of 3 at most four items are looked at before the
  // answer is false.
  std::shared_ptr<LMTreeNodeItem> at = of;
  for (std::size_t steps = 0; at && steps <= bound; ++steps) {
    if (at.get() == item) return true;
    std::shared_ptr<LMTreeNode> node = at->node();
    at = node ? node->parent() : nullptr;
  }
  return false;
}

// Null covers both an annotation without a node and one at the top of the tree.
std::shared_ptr<LMTreeNodeItem> parentOf(const LMAnnotation &a) {
  std::shared_ptr<LMTreeNode> node = a.node();
  return node ? node->parent() : nullptr;
}

} // namespace

//------------------------------------------------------------------------
// the list
//------------------------------------------------------------------------

std::vector<std::shared_ptr<LMAnnotation>> LMZPDFPage::getAnnotations() {
  // A list that could not be loaded looks like an empty page here; loadAnnotations() keeps the two
  // apart.
  return loadAnnotations().value_or(std::vector<std::shared_ptr<LMAnnotation>>{});
}

// No value means the list could not be read, because the page or document is closing or the lock
// failed; an empty vector means the page was read and has no annotations. A list that is already
// present is returned without taking the lock.
std::optional<std::vector<std::shared_ptr<LMAnnotation>>> LMZPDFPage::loadAnnotations() {
  if (isClosing() || !parse) return std::nullopt;
  if (hasAnnotationList()) return LMPage::getAnnotations();
  std::shared_ptr<LMZPDFDocument> d = document();
  if (!d || d->closing()) return std::nullopt;
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return std::nullopt;
  // Asked again under the lock, since another thread may have loaded the list while this one
  // waited. Without it the page would be read twice and the annotation objects already handed out
  // would be replaced.
  if (hasAnnotationList()) return LMPage::getAnnotations();
  if (isClosing()) return std::nullopt;
  // Counts loads that really start, not calls answered from the stored list.
  ++annotationListLoads_;
  std::vector<std::shared_ptr<LMAnnotation>> list;
  const int n = lock.count();
  list.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    list.push_back(getAnnotation(i));
    // Closing midway drops the partial list. Nothing has been stored yet, so no caller can find a
    // list with entries missing.
    if (isClosing()) return std::nullopt;
  }
  // The tree is stored before the list, because the presence of the list is what lets other calls
  // return early; a caller that finds the list should find its root too.
  setRoot(buildTree(list));
  setAnnotations(list);
  return list;
}

// Puts each annotation under the smallest Zoom container that encloses it and returns those left
// without a parent. Take A spanning 0 to 100, B 10 to 50 and a note 20 to 30, A and B being
// containers. A first adopts B and the note; then B takes the note over, because its parent A
// contains B. With B handled first, the note goes to B and stays there, since B does not contain
// A. Both orders give A, B, note.
std::vector<std::shared_ptr<LMAnnotation>>
LMZPDFPage::buildTree(const std::vector<std::shared_ptr<LMAnnotation>> &list) {
  for (const std::shared_ptr<LMAnnotation> &z : list) {
    if (!z || !isZoomContainer(*z) || !z->node()) continue;
    const plat::Rect zb = z->getBounds();
    for (const std::shared_ptr<LMAnnotation> &a : list) {
      // Containment is judged on bounds alone, so a container can itself become the kid of a
      // larger one.
      if (!a || a == z || !a->node() || !zb.containsRect(a->getBounds())) continue;
      // A container that already holds z (equal bounds) stays its parent.
      if (isAncestorOrSelf(a.get(), z, list.size())) continue;
      std::shared_ptr<LMTreeNodeItem> parent = parentOf(*a);
      if (!parent) {
        z->node()->addKid(a);
      } else if (parent->getBounds().containsRect(zb) && parent.get() != z.get()) {
        // Moves only from a looser parent to a tighter one. The old link is removed first, so the
        // annotation never hangs under two parents.
        a->node()->removeFromParent();
        z->node()->addKid(a);
      }
    }
  }
  // Built after all the moves, as only then is it settled who has no parent. The result keeps the
  // list's order.
  std::vector<std::shared_ptr<LMAnnotation>> root;
  for (const std::shared_ptr<LMAnnotation> &a : list) {
    if (a && !parentOf(*a)) root.push_back(a);
  }
  return root;
}

// Makes a new object on each call and returns it whatever the fill achieved, so positions in the
// loaded list match the engine's indexes. The index must be set first, because the fill reads the
// engine by it.
std::shared_ptr<LMAnnotation> LMZPDFPage::getAnnotation(int index) {
  auto a = std::make_shared<LMAnnotation>();
  a->setIndex(index);
  setAnnotation(a);
  return a;
}

//------------------------------------------------------------------------
// one annotation
//------------------------------------------------------------------------

bool LMZPDFPage::setAnnotationSendPost(const std::shared_ptr<LMAnnotation> &a, bool post) {
  // Fills the annotation in two stages: the identity fields on each call while they are still
  // unset, the rest once, guarded by the parsed flag. False means nothing was read; true may also
  // mean that only the first stage ran.
  if (isClosing() || !parse || !a) return false;
  std::shared_ptr<LMZPDFDocument> d = document();
  DiDAZZezevo_lib *e = parse;
  // Index calls read the locked list: a caller that holds this page's list
  // reads under it; any other is given it, so that no other page's
  // annotation at the same position is read instead.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(e, pageNo());
  if (!lock.ok()) return false;
  const int i = a->index();
  // Type comes first because later steps depend on what kind of annotation this is.
  if (a->type().empty()) {
    if (const char *type = e->Annot_GetType(i)) a->setType(type);
  }
  if (!a->page()) a->setPage(weak_from_this().lock());
  if (a->refNo() == 0) a->setRefNo(e->Annot_GetRefNum(i));
  if (a->getBounds() == plat::Rect{}) a->setBounds(getBoundsAnnoation(a).value_or(plat::Rect{}));

  // A document in markup-only mode stops here for other annotations without marking them parsed,
  // so a later call can still read them in full. The toggle action is read even then, because
  // buildTree() finds the Zoom containers by it.
  if (a->parsed() || (d->markupOnlyParse() && !a->isMarkup())) {
    if (a->toggleAction().empty()) a->setToggleAction(a->getStringValueForKey("DIDAZ_TOGGLELAYER.ACTION", ""));
    return true;
  }
  // Set before the reading starts, so a call that comes back here for the same annotation takes
  // the short way out above instead of starting over.
  a->setParsed(true);
  ++annotationReads_;
  double r = 0, g = 0, b = 0;

  a->setFlag(static_cast<std::uint32_t>(e->Annot_GetFlags(i)));
  a->setNm(ownedBytes(e->Annot_GetNM(i)));
  a->setSubject(ownedUTF8(e->Annot_GetSubject(i)));
  a->setAuthor(ownedUTF8(e->Annot_GetAuthor(i)));
  a->setContents(ownedUTF8(e->Annot_GetContents(i)));
  a->setDate(ownedBytes(e->Annot_GetStringValue(i, "M")).value_or(""));
  a->setCreationDate(ownedBytes(e->Annot_GetStringValue(i, "CreationDate")).value_or(""));
  a->setOpacity(e->Annot_GetTransparency(i));
  a->setHighlightingMode(ownedUTF8(e->Annot_GetNameValue(i, "H")));
  // A colour that is not found leaves the annotation's present value alone rather than clearing
  // it.
  if (e->Annot_GetColor(i, &r, &g, &b)) a->setBorderColor(color(1, r, g, b));
  if (e->Annot_GetInnerColor(i, &r, &g, &b)) a->setFillColor(color(1, r, g, b));
  a->setBorderWidth(e->Annot_GetBorderWidth(i));
  a->setBorderStyle(e->Annot_GetBorderType(i));
  if (a->borderWidthAble()) {
    // The first call, with no buffer, only asks for the count; the second fills the buffer. The
    // smaller count wins: if 3 is announced and 2 come back, the pattern is cut to 2. A count of
    // zero or above the limit sets no pattern.
    const int n = e->Annot_GetBorderDash(i, nullptr);
    if (n > 0 && n <= lmzpdf::maxDashCount) {
      std::vector<double> dash(static_cast<std::size_t>(n));
      const int m = std::min(e->Annot_GetBorderDash(i, dash.data()), n);
      if (m > 0) {
        dash.resize(static_cast<std::size_t>(m));
        a->setLineDashPattern(std::move(dash));
      }
    }
    if (a->borderStyle() == 6) a->setBorderEffectIntensity(e->Annot_GetBorderEffectIntensity(i));
  }
  a->setNoZoom(e->Annot_IsNoZoom(i) != 0);
  a->setName(ownedUTF8(e->Annot_GetNameValue(i, "Name")));
  if (a->kind() == LMAnnotKind::Line) {
    a->setHead(ownedBytes(e->Annot_GetArrow(i, 0)).value_or(""));
    a->setTail(ownedBytes(e->Annot_GetArrow(i, 1)).value_or(""));
  }
  getPageListIndexA(a, i);
  // The sticker's own record is made by the sticker model when it reads
  // the annotation; here only the mark.
  a->setIsSticker(e->Annot_IsStickerStamp(i) != 0);
  // From here on many values come from the annotation's own keys, each with the default that
  // applies when there is none.
  a->setAnimationRefNo(a->getRefValueForKey("DIDAZ_DRAGNDROP.ANIMATION", 0));
  a->setAnimationMouseOverRefNo(a->getRefValueForKey("DIDAZ_LINK.MOUSEOVER_ANIMATION", 0));
  a->setRotate(a->getIntValueForKey("DIDAZ_DRAGNDROP.ROTATE", 0));
  a->setAlign(a->getNameValueForKey("DIDAZ_DRAGNDROP.ALIGN", "Center"));
  a->setFit(a->getNameValueForKey("DIDAZ_DRAGNDROP.FIT", "None"));
  a->setCapacity(a->getIntValueForKey("DIDAZ_DRAGNDROP.CAPACITY", 0));
  a->setCaption(ownedUTF8(e->Annot_GetAppearanceCaption(i, "CA")));
  a->setFontSize(e->Annot_GetFontSize(i));
  if (e->Annot_GetTextColor(i, &r, &g, &b)) a->setFontColor(color(1, r, g, b));
  a->setQuadding(LMAnnotation::quaddingFromPDF(e->Annot_GetQuadding(i)));
  if (a->kind() == LMAnnotKind::FreeText)
    a->setTypeWriter(LMAnnotation::isTypeWriterIntent(ownedUTF8(e->Annot_GetNameValue(i, "IT"))));
  readFormWidget(a);
  getActionLinksAnnotPageNo(i, a, pageNo());
  // Asked only after the action links have been read. The first link stands for the annotation,
  // and only the Link and Screen kinds copy values from it.
  if (std::shared_ptr<LMLink> first = a->onBehalfOfLink()) {
    if (a->kind() == LMAnnotKind::Link) {
      a->setLinkAction(first->type());
      a->setTargetRefNo(first->getLinkTargetRefNo());
      a->setLinkOperator(first->getLinkOperator());
      a->setLinkParam(first->getLinkParam());
    } else if (a->kind() == LMAnnotKind::Screen) {
      auto *action = static_cast<LinkAction *>(first->handle());
      a->setRenditionRefNo(e->Link_GetRenditionRef(action));
      a->setScreenMode(first->screenMode());
      a->setScreenBackgroundColor(first->screenColor());
      a->setScreenShowPlayerControl(first->hasRenditionController());
      // False without a colour and for one that is practically transparent: alpha 0 gives false,
      // alpha 0.5 gives true. The small threshold avoids comparing a floating-point value with
      // exact zero.
      a->setScreenShowBackgroundColor(first->screenColor() && first->screenColor()->alpha() > 0.001);
      a->setMediaClipRefNo(e->Link_GetMediaClipRef(action));
      // The name is passed as a plain const pointer and stays the engine's, unlike the strings
      // given to ownedBytes().
      a->setMediaClipName(ToUTF8String(static_cast<const GString *>(e->Link_GetMediaClipName(action))));
      MultimediaFile *file = e->Link_GetMediaFile(action);
      a->setMediaClipType(file ? ToUTF8String(static_cast<const GString *>(file->getContentType())) : "");
    }
  }
  // Needed again because the earlier read lies on the short path only. Its outcome decides between
  // the next two steps: a knowledge tap with an action, the poster appearance without one.
  if (a->toggleAction().empty()) a->setToggleAction(a->getStringValueForKey("DIDAZ_TOGGLELAYER.ACTION", ""));
  if (!a->toggleAction().empty()) a->setKnowledgeTap(LMKnowledgeTap::make(a));
  if (a->toggleAction().empty()) {
    a->setIsComplationAppearance(a->getBoolValueForKey("DIDAZ_SCREEN_TOGGLE_POSTER", false));
    if (a->isComplationAppearance()) a->setAppearanceName("N");
  }
  // With no key the default of 100 is what gets converted into a rate.
  a->setRate(LMAnnotation::rateFromPlaySpeed(a->getIntValueForKey("DIDAZ_PLAY_SPEED", 100)));
  a->setIsMouseOverHighlight(a->getBoolValueForKey("DIDAZ_SCREEN_MOUSEOVER_HIGHLIGHT", false));
  a->setDisableAutoPlay(a->getBoolValueForKey("DIDAZ_DISABLE_AUTOPLAY", false));
  a->setIsBGM(a->getBoolValueForKey("DIDAZ_BGM", false));
  a->setFadingDuration(a->getIntValueForKey("DIDAZ_FADING_DURATION", 0));
  a->setLockDuration(a->getIntValueForKey("DIDAZ_LOCK_DURATION", 0));
  a->setPlayOnlyOnce(a->getBoolValueForKey("DIDAZ_PLAY_ONLYONCE", false));
  a->setPlayBeyondSubtitle(a->getBoolValueForKey("DIDAZ_SCREEN_PLAY_BEYOND_SUBTITLE", false));
  // Only the low byte counts: 1 gives true, while 256 has an empty low byte and gives false.
  a->setConcurrentAnimationSync((e->Annot_GetConnectedAnnotsDuration(i, 0) & 0xff) != 0);
  a->setDragndropID(a->getNameValueForKey("DIDAZ_DRAGNDROP.ID", ""));
  if (!a->dragndropID().empty()) {
    std::optional<LMAnnotation::PathList> paths = a->pathList();
    // Only an Ink annotation with a non-empty path list is registered as "path"; any other with a
    // drag ID becomes "area".
    const bool path = paths && !paths->empty() && a->kind() == LMAnnotKind::Ink;
    LMStickerDragMap::setDragNDrapObjectForKeyType(a, a->dragndropID(), path ? "path" : "area");
  }
  // Made late, when the fields read above are already in place, and only once, so an existing
  // sticker is kept.
  if (a->isSticker() && !a->sticker()) a->setSticker(LMSticker::make(a));
  if (a->isImageAble()) setImageInfo(a);
  // Editing is switched off only when both conditions hold, cure markup and a text selection path;
  // otherwise it is switched on.
  editAnnotation(!(a->isCureMarkup() && a->isTextSelectionPath()), a);
  if (!a->delegate()) a->setDelegate(d->delegate());

  // The page's list is still locked at this point. On the main thread the observers run inside
  // this call, before the lock is released.
  if (post) {
    auto callback = std::make_shared<LMModifiedCallback>();
    callback->setTarget(a);
    callback->setType(LMModifiedCallback::typeReread);
    postModifiedAnnotation(callback);
  }
  return true;
}

// Ties a widget to its form field in both directions. The annotation's reference number gives the
// field index f, which must also be its position in forms(), and then the widget's index w within
// that field. An annotation without a field, or whose form is gone, is left unchanged.
void LMZPDFPage::readFormWidget(const std::shared_ptr<LMAnnotation> &a) {
  DiDAZZezevo_lib *e = parse;
  const int f = e->Field_FindByAnnot(a->refNo());
  const std::vector<std::weak_ptr<LMForm>> list = forms();
  if (f < 0 || static_cast<std::size_t>(f) >= list.size()) return;
  std::shared_ptr<LMForm> form = list[static_cast<std::size_t>(f)].lock();
  if (!form) return;
  const int w = e->Field_FindAnnot(f, a->refNo());
  a->setIndexByForm(w);
  a->setTip(ownedUTF8(e->Field_GetTip(f, 0)));
  a->setState(e->Field_BtnGetState(f, w));
  // Clamped before the conversion to unsigned, where a result of -1 would turn into a huge number;
  // it becomes 0 instead.
  a->setShape(static_cast<unsigned long>(std::max(0, e->Field_BtnGetShape(f, w))));
  a->setPosition(e->Field_BtnGetTextPosition(f, w));
  a->setScript(ownedUTF8(e->Field_BtnGetJavaScript(f, w)));
  a->setExportValue(ownedUTF8(e->Field_BtnGetExportValue(f, w)));
  // The link is made after the widget's values are set, so the form receives an annotation that
  // already carries them.
  a->setForm(form);
  form->addAnnotation(a);
}

// Works on the rendering engine, not on parse, and so locks the page's list there.
// setAnnotationSendPost() calls this while holding the list of parse; code that needs both should
// take them in that order, or two threads could wait for each other.
bool LMZPDFPage::editAnnotation(bool edit, const std::shared_ptr<LMAnnotation> &a) {
  if (isClosing() || !a || a->isInstant() || corePage()) return false;
  DiDAZZezevo_lib *engine = renderEngine();
  if (!engine) return false;
  LMAnnotPageLock lock = LMAnnotPageLock::nested(engine, pageNo());
  if (!lock.ok()) return false;
  return engine->Annot_SetEditable(a->index(), edit ? 1 : 0) != 0;
}

//------------------------------------------------------------------------
// values by key
//------------------------------------------------------------------------

std::optional<plat::Value> LMZPDFPage::getValueAnnotationKeyObjType(const std::shared_ptr<LMAnnotation> &a,
                                                                    const std::string &key, unsigned long objType) {
  if (isClosing() || !parse || !a) return std::nullopt;
  // The list first, then the page's own lock: a thread reading values while
  // it loads the list holds the list already, and must not wait behind a
  // reader that holds the page's lock and waits for the list.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return std::nullopt;
  std::lock_guard<std::mutex> hold(valueLock);
  const int i = a->index();
  if (i < 0) return std::nullopt;
  DiDAZZezevo_lib *e = parse;
  const char *k = key.c_str();
  // The stored type decides how the value is read, and objType is ignored unless the value is a
  // dictionary. A stored integer comes back as an integer even if a string was asked for.
  int type = e->Annot_GetValueType(i, k);
  // A dictionary is read as what the caller asked for (a reference gives
  // its object number).
  if (type == typeDict) {
    if (objType != typeBool && objType != typeInt && objType != typeReal && objType != typeString &&
        objType != typeName && objType != typeRef)
      return std::nullopt;
    // For example, a dictionary asked for as typeInt goes on to the integer case and yields 0 if
    // the engine finds no integer. Asking for typeDict itself gives no value.
    type = static_cast<int>(objType);
  }
  switch (type) {
  // Exactly 1 counts as true; any other answer, an error code included, reads as false.
  case typeBool: return plat::Value::boolean(e->Annot_GetBooleanValue(i, k) == 1);
  case typeInt: return plat::Value::int32(e->Annot_GetIntValue(i, k, 0));
  case typeReal: return plat::Value::float64(e->Annot_GetRealValue(i, k, 0.0));
  case typeString: return plat::Value::string(ownedUTF8(e->Annot_GetStringValue(i, k)));
  case typeName: return plat::Value::string(ownedUTF8(e->Annot_GetNameValue(i, k)));
  case typeRef: return plat::Value::int32(e->Annot_GetRefValue(i, k));
  default: return std::nullopt;
  }
}

// The common path of all the setters below: lock, find the annotation, write, mark the document
// modified. True means the annotation was found and the write was issued; the engine's own result
// is not passed on.
bool LMZPDFPage::writeValue(const std::shared_ptr<LMAnnotation> &a, const std::function<int(int)> &write) {
  if (isClosing() || !parse || !a) return false;
  // The caller normally holds this page's list; a caller that does not is
  // given it for the write rather than writing into whatever list is
  // locked.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return false;
  // Looked up by reference number instead of the stored index, so the write still reaches the
  // right annotation if positions in the list have shifted.
  const int i = parse->Annot_FindAnnot(a->refNo());
  if (i < 0) return false;
  write(i);
  document()->setModify(true);
  return true;
}

bool LMZPDFPage::setStringValueAnnotationKey(const std::string &value, const std::shared_ptr<LMAnnotation> &a,
                                             const std::string &key) {
  // The lambda captures by reference, which is fine because writeValue() calls it before
  // returning. The same holds for the other setters.
  return writeValue(a, [&](int i) { return parse->Annot_SetStringValue(i, key.c_str(), value.c_str()); });
}

bool LMZPDFPage::setNameValueAnnotationKey(const std::string &value, const std::shared_ptr<LMAnnotation> &a,
                                           const std::string &key) {
  return writeValue(a, [&](int i) { return parse->Annot_SetNameValue(i, key.c_str(), value.c_str()); });
}

bool LMZPDFPage::setIntValueAnnotationKey(int value, const std::shared_ptr<LMAnnotation> &a, const std::string &key) {
  return writeValue(a, [&](int i) { return parse->Annot_SetIntValue(i, key.c_str(), value); });
}

bool LMZPDFPage::setRefValueAnnotationKey(int value, const std::shared_ptr<LMAnnotation> &a, const std::string &key) {
  // The value is an object number, the same form in which getValueAnnotationKeyObjType() returns a
  // reference.
  return writeValue(a, [&](int i) { return parse->Annot_SetRefValue(i, key.c_str(), value); });
}

bool LMZPDFPage::setBoolValueAnnotationKey(bool value, const std::shared_ptr<LMAnnotation> &a, const std::string &key) {
  // Written as 1 or 0 to match the reader, which takes only 1 as true.
  return writeValue(a, [&](int i) { return parse->Annot_SetBooleanValue(i, key.c_str(), value ? 1 : 0); });
}

bool LMZPDFPage::setRealValueAnnotationKey(double value, const std::shared_ptr<LMAnnotation> &a,
                                           const std::string &key) {
  return writeValue(a, [&](int i) { return parse->Annot_SetRealValue(i, key.c_str(), value); });
}

//------------------------------------------------------------------------
// notifications
//------------------------------------------------------------------------

void LMZPDFPage::postOnMain(std::string base, std::shared_ptr<void> object, std::map<std::string, std::any> userInfo) {
  // Delivers a notification on the main thread: at once when already there, otherwise queued, so
  // the caller may go on before any observer has run.
  if (isClosing() || noPost()) return;
  std::shared_ptr<LMPage> self = weak_from_this().lock();
  if (!self) return;
  // The shared pointers captured here keep the page and the object alive until a queued post runs.
  auto post = [self, base = std::move(base), object = std::move(object), userInfo = std::move(userInfo)]() mutable {
    // The document is looked up when the post runs, not when it is queued; if it has gone by then,
    // the notification is dropped.
    std::shared_ptr<LMDocument> d = self->doc();
    if (!d) return;
    plat::NotificationCenter::defaultCenter().post(d->postName(base), object, std::move(userInfo));
  };
  if (plat::MainLoop::main().isMainThread()) {
    post();
  } else {
    plat::Dispatch::main()->async(std::move(post));
  }
}

void LMZPDFPage::postModifiedAnnotation(const std::shared_ptr<LMModifiedCallback> &callback) {
  postOnMain(lmnote::kModifiedAnnotation, callback, {});
}

void LMZPDFPage::postModifiedAnnotationPathOldPathList(const std::shared_ptr<LMAnnotation> &annotation,
                                                       const std::vector<std::vector<plat::Point>> &oldPathList) {
  // The old paths are copied into the map, so the caller may change its own afterwards. An
  // observer must cast the std::any to exactly this nested vector type.
  postOnMain(lmnote::kModifiedAnnotationPath, annotation, {{"oldPathList", oldPathList}});
}
