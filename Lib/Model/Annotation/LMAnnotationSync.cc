// An annotation's edits: updates (set and have the page write, for batch
// work), syncs (only a changed value; the page writes and reads back, the
// view follows), redisplay, and taking the annotation or one of its strokes
// off its page or putting it back. Every PDF write is the page's; a Measure
// is never handed to it.
#include <utility>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "platform/base/Dispatch.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/layer/Transaction.h"

namespace {

// Null when there is no view or when the view's class does not take part in the sync calls.
// Callers treat both cases as an annotation that is not on screen and skip the view work.
std::shared_ptr<LMAnnotationViewSync> annotationSyncView(const std::shared_ptr<LMTreeItemView> &view) {
  return std::dynamic_pointer_cast<LMAnnotationViewSync>(view);
}

// Drops the alpha, since opacity is a setting of its own that syncDisplay() applies to the whole
// view. A colour of (1, 0, 0) with alpha 0.3 is stored as (1, 0, 0) with alpha 1, so the
// transparency is not counted twice.
plat::Color opaqueRGB(const plat::Color &c) {
  double r = 0, g = 0, b = 0;
  c.getRGBA(&r, &g, &b, nullptr);
  return plat::Color::rgb(r, g, b, 1);
}

} // namespace

//----- page calls

bool LMAnnotation::askPage(std::optional<bool> (LMPage::*op)(const std::shared_ptr<LMAnnotation> &, bool)) {
  // The local shared pointer keeps the page alive for the length of the call. A missing page, an
  // instant annotation and an empty answer from the page all come back as false. The update
  // methods store their value before coming here, so after a false the record still holds the new
  // value.
  std::shared_ptr<LMPage> p = page();
  if (!p || isInstant()) return false;
  return (p.get()->*op)(self(), true).value_or(false);
}

// Unlike askPage() this reports nothing. Without a page, or for an instant annotation, the call is
// skipped and the sync methods still go on to refresh the view from the stored value.
void LMAnnotation::pageSync(bool (LMPage::*op)(const std::shared_ptr<LMAnnotation> &)) {
  std::shared_ptr<LMPage> p = page();
  if (!p || isInstant()) return;
  (p.get()->*op)(self());
}

// The document makes the notification name, so without a page and document there is nothing to
// post under. It is posted on the calling thread, with no hop to the main one as in
// postReloadSelection().
void LMAnnotation::postReloadPath() {
  std::shared_ptr<LMPage> p = page();
  std::shared_ptr<LMDocument> d = p ? p->doc() : nullptr;
  if (!d) return;
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kReloadPath), self());
}

// Listeners are called on the main thread whichever thread the change came from.
void LMAnnotation::postReloadSelection() {
  std::shared_ptr<LMPage> p = page();
  std::shared_ptr<LMDocument> d = p ? p->doc() : nullptr;
  if (!d) return;
  // The name and a shared pointer to the annotation are captured by value, so both outlive this
  // call when the post has to wait in the main queue.
  auto post = [name = d->postName(lmnote::kReloadSelection), me = self()] {
    plat::NotificationCenter::defaultCenter().post(name, me);
  };
  // Already on the main thread, the post runs at once and is finished when this returns. From
  // elsewhere it is only queued.
  if (plat::MainLoop::main().isMainThread()) post();
  else plat::Dispatch::main()->async(std::move(post));
}

//----- updates

bool LMAnnotation::updatePathList() { return askPage(&LMPage::updatePathListModify); }

// The page's form import takes just the annotation, so it does not fit askPage() and repeats the
// same two guards.
bool LMAnnotation::importFormState() {
  std::shared_ptr<LMPage> p = page();
  if (!p || isInstant()) return false;
  return p->importFormState(self()).value_or(false);
}

// The state goes into the record first, because the page is given only the annotation and not the
// new value. The other updates with a value keep the same order.
bool LMAnnotation::updateFormState(int state) {
  setState(state);
  return askPage(&LMPage::updateFormStateModify);
}

bool LMAnnotation::importFormValue() {
  std::shared_ptr<LMPage> p = page();
  if (!p || isInstant()) return false;
  return p->importFormValue(self()).value_or(false);
}

// The lock has no page call of its own: it is written with the annotation's flags.
bool LMAnnotation::updateLock(bool on) {
  setLocked(on);
  return askPage(&LMPage::updateFlagModify);
}

// A picture the view already holds is dropped before the record changes, so the old one is not
// left on show. A null picture clears the record's image rather than wrapping nothing in an
// LMImage.
bool LMAnnotation::updateImage(const plat::ImageRef &picture) {
  if (auto v = annotationSyncView(view()); v && v->lmImage()) v->setLmImage(nullptr);
  setImage(picture ? std::make_shared<LMImage>(picture) : nullptr);
  return askPage(&LMPage::updateImageModify);
}

bool LMAnnotation::updateContents(std::optional<std::string> contents) {
  setContents(std::move(contents));
  return askPage(&LMPage::updateContentsModify);
}

bool LMAnnotation::updateBounds(plat::Rect bounds) {
  setBounds(bounds);
  return askPage(&LMPage::updateBoundsModify);
}

// The new index is handed straight to the page and not stored here, unlike the values of the other
// updates.
bool LMAnnotation::updateTapOrder(int newIndex) {
  std::shared_ptr<LMPage> p = page();
  if (!p || isInstant()) return false;
  return p->updateTapOrderNewIndexModify(self(), newIndex, true).value_or(false);
}

bool LMAnnotation::updateOpacity(double v) {
  setOpacity(v);
  return askPage(&LMPage::updateOpacityModify);
}

bool LMAnnotation::updateBorderColor(std::optional<plat::Color> v) {
  setBorderColor(std::move(v));
  return askPage(&LMPage::updateBorderColorModify);
}

bool LMAnnotation::updateFontColor(std::optional<plat::Color> v) {
  setFontColor(std::move(v));
  return askPage(&LMPage::updateFontColorModify);
}

bool LMAnnotation::updateFillColor(std::optional<plat::Color> v) {
  setFillColor(std::move(v));
  return askPage(&LMPage::updateFillColorModify);
}

bool LMAnnotation::updateBorderWidth(double v) {
  setBorderWidth(v);
  return askPage(&LMPage::updateBorderWidthModify);
}

bool LMAnnotation::updateBorderStyle(int v) {
  setBorderStyle(v);
  return askPage(&LMPage::updateBorderStyleModify);
}

bool LMAnnotation::updateBorderEffectIntensity(double v) {
  setBorderEffectIntensity(v);
  return askPage(&LMPage::updateBorderEffectIntensityModify);
}

bool LMAnnotation::updateName(std::string v) {
  setName(std::move(v));
  return askPage(&LMPage::updateNameModify);
}

bool LMAnnotation::updateHead(std::string v) {
  setHead(std::move(v));
  return askPage(&LMPage::updateHeadModify);
}

bool LMAnnotation::updateTail(std::string v) {
  setTail(std::move(v));
  return askPage(&LMPage::updateTailModify);
}

bool LMAnnotation::updateCreationDate(std::string v) {
  setCreationDate(std::move(v));
  return askPage(&LMPage::updateCreationDateModify);
}

bool LMAnnotation::updateDate(std::string v) {
  setDate(std::move(v));
  return askPage(&LMPage::updateDateModify);
}

bool LMAnnotation::updateFontSize(double v) {
  setFontSize(v);
  return askPage(&LMPage::updateFontSizeModify);
}

// From here on the record is written as it stands, for callers that have already set the values
// themselves.
bool LMAnnotation::updateBounds() { return askPage(&LMPage::updateBoundsModify); }
bool LMAnnotation::updateRendition() { return askPage(&LMPage::updateRenditionModify); }
bool LMAnnotation::updateRenditionAction() { return askPage(&LMPage::updateRenditionActionModify); }
bool LMAnnotation::updatePoster() { return askPage(&LMPage::updatePosterModify); }
bool LMAnnotation::updateLink() { return askPage(&LMPage::updateLinkModify); }
bool LMAnnotation::updateStyle() { return askPage(&LMPage::updateStyleModify); }

bool LMAnnotation::updateSelf() {
  std::shared_ptr<LMPage> p = page();
  if (!p || isInstant()) return false;
  return p->updateAnnotation(self()).value_or(false);
}

// Opens a batch on the page, to be closed with updateEnd(); parse() shows the pairing. An instant
// annotation is not turned away here, only one without a page.
bool LMAnnotation::updateBegin() {
  std::shared_ptr<LMPage> p = page();
  return p && p->updateBegin();
}

bool LMAnnotation::updateEnd() {
  std::shared_ptr<LMPage> p = page();
  return p && p->updateEnd();
}

//----- syncs

void LMAnnotation::syncBorderColor(const plat::Color &color) {
  // The comparison comes before the alpha is dropped, so it is the colour as given that must equal
  // the stored one to be skipped.
  if (borderColor() == color) return;
  setBorderColor(opaqueRGB(color));
  pageSync(&LMPage::syncBorderColor);
  syncDisplay();
}

// No colour means the fill is to be removed. That request is not compared with the present fill
// and goes through to the page each time.
void LMAnnotation::syncFillColor(std::optional<plat::Color> color) {
  if (!fillColorAble()) return;
  if (color && *color == getFillColor()) return;
  setFillColor(color ? std::optional<plat::Color>(opaqueRGB(*color)) : std::nullopt);
  pageSync(&LMPage::syncFillColor);
  syncDisplay();
}

void LMAnnotation::syncOpacity(double v) {
  if (v == opacity()) return;
  setOpacity(v);
  pageSync(&LMPage::syncOpacity);
  syncDisplay();
}

void LMAnnotation::syncBorderWidth(double v) {
  if (v == borderWidth()) return;
  setBorderWidth(v);
  pageSync(&LMPage::syncBorderWidth);
  syncDisplay();
}

// The kind is asked first: one that takes no name ignores the call, and neither record nor page
// changes.
void LMAnnotation::syncName(const std::string &v) {
  if (!nameAble() || v == name()) return;
  setName(v);
  pageSync(&LMPage::syncName);
  syncDisplay();
}

// Line ends alter the drawn path, so path listeners are told as well as the view. The post goes
// out once the record holds the new head and before the page writes it.
void LMAnnotation::syncHead(const std::string &v) {
  if (!headTailAble() || v == head()) return;
  setHead(v);
  postReloadPath();
  pageSync(&LMPage::syncHead);
  syncDisplay();
}

void LMAnnotation::syncTail(const std::string &v) {
  if (!headTailAble() || v == tail()) return;
  setTail(v);
  postReloadPath();
  pageSync(&LMPage::syncTail);
  syncDisplay();
}

void LMAnnotation::syncFontSize(double v) {
  if (!fontSizeAble() || v == fontSize()) return;
  setFontSize(v);
  pageSync(&LMPage::syncFontSize);
  syncDisplay();
}

// Whether a font colour applies is decided by fontSizeAble(). The colour is kept with its alpha,
// unlike the border and fill colours.
void LMAnnotation::syncFontColor(const plat::Color &color) {
  if (!fontSizeAble() || fontColor() == color) return;
  setFontColor(color);
  pageSync(&LMPage::syncFontColor);
  syncDisplay();
}

// Locking does not redraw the annotation; the selection is reloaded instead.
void LMAnnotation::syncLock(bool on) {
  if (on == isLocked()) return;
  setLocked(on);
  pageSync(&LMPage::syncFlag);
  postReloadSelection();
}

// Only kinds with a font size are redisplayed, the others just store and write the text. Absent
// contents and an empty string are different values here, so going from one to the other counts as
// a change.
void LMAnnotation::syncContents(std::optional<std::string> v) {
  if (v == getContents()) return;
  setContents(std::move(v));
  pageSync(&LMPage::syncContents);
  if (fontSizeAble()) syncDisplay();
}

// Moves the view to the record's bounds. When the size is unchanged only the centre is set, which
// leaves the view's size alone; otherwise the whole frame is replaced.
void LMAnnotation::followBounds(double tolerance) {
  std::shared_ptr<LMAnnotationViewSync> v = annotationSyncView(view());
  if (!v) return;
  const plat::Rect frame = v->frame();
  const plat::Rect b = getBounds();
  // With a tolerance of 0.001 a frame 100.0005 wide still matches bounds 100 wide. Zero needs the
  // exact comparison, because the strict inequalities could never hold with no room between them.
  const bool sameSize =
      tolerance > 0 ? frame.size.width > b.size.width - tolerance && frame.size.width < b.size.width + tolerance &&
                          frame.size.height > b.size.height - tolerance && frame.size.height < b.size.height + tolerance
                    : frame.size.width == b.size.width && frame.size.height == b.size.height;
  // Bounds at (10, 20) of size 100 by 40 put the centre at (60, 40).
  if (sameSize) v->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  else v->setFrame(b);
}

// There is no check for a changed value: the caller has already set the bounds. The page goes
// first, so the view follows whatever bounds the record has after the page's read back.
void LMAnnotation::syncBounds() {
  pageSync(&LMPage::syncBounds);
  followBounds(0.001);
  syncDisplay();
}

// Sizes are compared exactly here, so even a tiny change from the new path resizes the view before
// it reloads.
void LMAnnotation::syncPathList() {
  pageSync(&LMPage::syncPathList);
  followBounds(0);
  if (auto v = annotationSyncView(view())) v->reload();
  syncDisplay();
}

// Everything may have changed, so path listeners hear of it if the kind has line ends, and the
// selection is reloaded in every case.
void LMAnnotation::syncSelf() {
  pageSync(&LMPage::syncAnnotation);
  if (headTailAble()) postReloadPath();
  syncDisplay();
  postReloadSelection();
}

//----- display

void LMAnnotation::syncDisplay() {
  // Actions are off for the whole transaction, so the new contents and alpha appear at once
  // instead of being animated.
  plat::Transaction::begin();
  plat::Transaction::setDisableActions(true);
  if (std::shared_ptr<LMAnnotationViewSync> v = annotationSyncView(view())) {
    // Image kinds drop their held picture first; otherwise the redraw would find the old one still
    // there.
    if (isImageAble()) {
      v->setLmImage(nullptr);
      v->redraw();
    }
    v->clearLayerContents();
    v->displayLayer();
    // The stored colours are opaque, so this is where the annotation's opacity reaches the screen.
    v->setAlpha(opacity());
  }
  plat::Transaction::commit();
}

// Asking for the appearance already in use redisplays only if there is an image to draw (a
// non-zero reference) and the view does not hold it yet. This makes repeated calls cheap. A
// different name is stored and displayed without those checks.
void LMAnnotation::switchAppearance(const std::string &name) {
  if (!isComplationAppearance()) return;
  if (appearanceName() == name) {
    if (imageRef() == 0) return;
    std::shared_ptr<LMAnnotationViewSync> v = annotationSyncView(view());
    if (v && v->lmImage()) return;
    syncDisplay();
    return;
  }
  setAppearanceName(name);
  syncDisplay();
}

void LMAnnotation::syncComplationAppearance() { switchAppearance("N1"); }
void LMAnnotation::syncOriginalAppearance() { switchAppearance("N"); }

// False without a view, so the caller can tell that no stroke was started. The two calls that
// follow a begin do nothing in that case.
bool LMAnnotation::displayStrokeBegin() {
  std::shared_ptr<LMAnnotationViewSync> v = annotationSyncView(view());
  return v && v->displayStrokeBegin();
}

void LMAnnotation::displayStrokeAddPoint(plat::Point point) {
  if (auto v = annotationSyncView(view())) v->displayStrokeAddPoint(point);
}

void LMAnnotation::displayStrokeEnd() {
  if (auto v = annotationSyncView(view())) v->displayStrokeEnd();
}

void LMAnnotation::inputContents() {
  if (!isTextInputAble()) return;
  std::shared_ptr<LMAnnotationViewSync> v = annotationSyncView(view());
  if (!v) return;
  // A typewriter never laid out types over the whole page.
  const plat::Rect frame = v->frame();
  if (typeWriter() && frame.origin.x == 0 && frame.origin.y == 0 && frame.size.width == 0 && frame.size.height == 0) {
    if (std::optional<plat::Rect> page = v->superviewBounds()) v->setFrame(*page);
  }
  // The start point is worked out after the frame may have been enlarged, so it belongs to the
  // frame in which the text is typed.
  v->inputText(v->convertPointToSuperview(v->bounds().origin));
}

bool LMAnnotation::edit(bool on) {
  std::shared_ptr<LMPage> p = page();
  return p && p->editAnnotation(on, self());
}

// Reads the annotation from its page once; a parsed one returns at once. The read sits between
// updateBegin() and updateEnd(), which must stay paired.
void LMAnnotation::parse() {
  if (isInstant() || parsed()) return;
  std::shared_ptr<LMPage> p = page();
  if (!p) return;
  p->updateBegin();
  p->setAnnotationSendPost(self(), false);
  p->updateEnd();
}

//----- on and off the page

void LMAnnotation::removeFromPage(bool animated) {
  // The page's list may hold the last owner.
  std::shared_ptr<LMAnnotation> keep = self();
  std::shared_ptr<LMPage> p = page();
  if (!p || !keep) return;
  // The page has to agree first. If it refuses, the view stays, so the screen does not lose an
  // annotation that the page still has.
  if (!p->removeAnnotation(keep).value_or(false)) return;
  if (auto v = annotationSyncView(view())) v->removeFromPage(animated);
}

void LMAnnotation::removeFromPageWithRemoveAble() {
  if (removeAble()) removeFromPage();
}

// Puts a removed annotation back. The page adds a new annotation built from this one's markup
// record, then this object is given to swapAnnotation(), so the object the caller holds is the one
// that goes on being used. False means that nothing was added.
bool LMAnnotation::addToPage() {
  std::shared_ptr<LMAnnotation> me = self();
  std::shared_ptr<LMPage> p = page();
  if (!p || !me) return false;
  std::shared_ptr<LMAnnotation> added = p->addAnnotation(makeWithParam(markupParam()));
  if (!added) return false;
  if (std::shared_ptr<LMAnnotationViewHost> host = p->annotationViewHost()) {
    // A view kept from before is used again. Failing that, a Text annotation takes over the view
    // made for the added one, and other kinds take that view off and get a fresh one bound to this
    // object. Leaving it would show the annotation twice.
    if (std::shared_ptr<LMTreeItemView> own = view()) {
      host->addAnnotationView(own);
    } else if (kind() == LMAnnotKind::Text) {
      setView(added->view());
    } else {
      if (auto made = annotationSyncView(added->view())) made->removeFromPage(false);
      std::shared_ptr<LMTreeItemView> fresh = host->makeAnnotationView(me);
      if (fresh) host->addAnnotationView(fresh);
      setView(fresh);
    }
  }
  p->swapAnnotation(me);
  return true;
}

// Removes one stroke, or the whole annotation when asked to or when no stroke would be left. A
// position outside the list is ignored.
void LMAnnotation::removeStroke(int position, bool whole) {
  std::shared_ptr<const PathList> paths = pathListSnapshot();
  const std::size_t count = paths ? paths->size() : 0;
  // The sign is tested before the cast, since a negative position would turn into a huge unsigned
  // one. Past this line the count is at least 1, so the reserve of count - 1 cannot wrap.
  if (position < 0 || static_cast<std::size_t>(position) >= count) return;
  if (whole) {
    removeFromPage(false);
    return;
  }
  PathList rest;
  rest.reserve(count - 1);
  // With three strokes and position 1, strokes 0 and 2 are copied in their order.
  for (std::size_t i = 0; i < count; ++i)
    if (i != static_cast<std::size_t>(position)) rest.push_back((*paths)[i]);
  if (rest.empty()) {
    removeFromPage(false);
    return;
  }
  // A new list: tiles painting the old one keep it until they finish.
  setPathList(std::move(rest));
  pageSync(&LMPage::syncPathList);
  // Fewer strokes usually mean smaller bounds, so the view takes its new frame before it reloads
  // the path.
  followBounds(0);
  if (auto v = annotationSyncView(view())) v->reloadPath();
}
