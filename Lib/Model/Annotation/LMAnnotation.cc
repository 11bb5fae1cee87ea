/*
 * Answers what one annotation is, what may be done with it and what it shows, from three sources:
 * its own fields, the weakly held form and the weakly held page. Questions of kind go through
 * kindIs(), and the markup, layer and removal rules build on isFreeStanding() and isMarkup().
 * Dictionary reads and writes are passed to the page together with self(), so they need an
 * annotation owned by a shared pointer. The lock named fields guards the shared members and
 * pathListLock the current paths; neither is held while the page or the form is called. Guarded
 * getters hand out copies, so callers work on them without a lock.
 */
#include "Lib/Model/Annotation/LMAnnotation.h"

#include <algorithm>
#include <cctype>

#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "platform/base/Log.h"

const char *const kLMAnnotationUTI = "qor.didaz.zezevo.annotation";

namespace {
// In PDF, U is the trigger for the mouse button being released.
const std::string defaultEvent = "U";
// Returns a reference, either to the caller's string or to the constant above, so the result must
// not outlive the argument.
const std::string &eventName(const std::string &event) { return event.empty() ? defaultEvent : event; }
} // namespace

// A new annotation's screen opens in mode 3; a markup record's block starts
// from 0.
LMAnnotation::LMAnnotation() { screenMediaToggle_.media.screenMode = 3; }

// In a const method weak_from_this() yields a pointer to const, so the const is cast away to let
// const reads pass this object to page methods that take a mutable one. The downcast holds because
// the object is itself an LMAnnotation.
std::shared_ptr<LMAnnotation> LMAnnotation::self() const {
  return std::static_pointer_cast<LMAnnotation>(std::const_pointer_cast<LMTreeNodeItem>(weak_from_this().lock()));
}

std::shared_ptr<LMAnnotation> LMAnnotation::makeWithParam(const std::shared_ptr<LMMarkupAnnotationParam> &param) {
  auto a = std::make_shared<LMAnnotation>();
  a->setEmbedMediaClip(true);
  if (!param) return a;
  // Must come before the hidden test at the end, which reads the kind that setType() parses.
  a->setType(param->type());
  a->setBounds(param->frame());
  a->setFillColor(param->fillColor());
  a->setBorderColor(param->borderColor());
  a->setBorderWidth(param->borderWidth());
  a->setBorderEffectIntensity(param->borderEffectIntensity());
  a->setBorderStyle(param->borderStyle());
  a->setLineDashPattern(param->lineDashPattern());
  a->setNm(param->nm());
  a->setName(param->name());
  a->setSubject(param->subject());
  a->setAuthor(param->author());
  a->setContents(param->contents());
  a->setOpacity(param->opacity());
  PathList paths(param->paths().begin(), param->paths().end());
  // Both fields get the same strokes: this call copies the list and the next one moves it away, so
  // the two cannot change places.
  a->setPathList(paths);
  a->setPaths(std::move(paths));
  a->setPathsOrigin(PathList(param->pathsOrigin().begin(), param->pathsOrigin().end()));
  a->setStartCaret(param->startCaret());
  a->setEndCaret(param->endCaret());
  a->setFontColor(param->textColor());
  a->setQuadding(param->textAlignment());
  a->setFontSize(param->fontSize());
  a->setCreateImage(param->image());
  a->setHead(param->head());
  a->setTail(param->tail());
  a->setTypeWriter(param->typeWriter());
  a->setUserProperties(param->userProperties());
  a->setDelegate(param->delegate());
  a->setToggleInitialStateClose(param->toggleInitialStateClose());
  a->setIsStandard(param->isStandard());
  a->setStandardValue(param->standardValue());
  a->setMeasureUnit(param->measureUnit());
  // Stamps and what lies under the page's text are never made hidden.
  const bool neverHidden = a->isBottomLayer() || a->isBackgroundLayer() || a->kind() == LMAnnotKind::Stamp;
  a->setCreateHidden(neverHidden ? false : param->createHidden());
  return a;
}

// The kind of this annotation alone picks the rule. An annotation without a page has page number
// 0, so two that are both off their pages are compared by refNo only.
bool LMAnnotation::isEqual(const std::shared_ptr<LMAnnotation> &other) const {
  if (!other) return false;
  if (isInstant()) {
    if (!hasNm_ || !other->hasNm()) return false;
    return nm_ == other->nm();
  }
  return refNo() == other->refNo() && pageNo() == other->pageNo();
}

int LMAnnotation::pageNo() const {
  auto p = page();
  return p ? p->pageNo() : 0;
}

const std::vector<std::string> &LMAnnotation::names() {
  static const std::vector<std::string> list = {
      "Check",        "Circle", "Comment",   "Cross",      "CrossHairs",   "Help", "Insert",  "Key",
      "NewParagraph", "Note",   "Paragraph", "RightArrow", "RightPointer", "Star", "UpArrow", "UpLeftArrow"};
  return list;
}

//----- flags

bool LMAnnotation::isHidden() const { return (flag_ & 0x2) || (flag_ & 0x20) || (flag_ & 0x4000); }
bool LMAnnotation::isReadOnly() const { return (flag_ & 0x40) != 0; }
bool LMAnnotation::isLocked() const { return (flag_ & 0x80) != 0; }
// Changes bit 0x2 only, while isHidden() also looks at 0x20 and 0x4000: with flags 0x22,
// setHidden(false) leaves 0x20 and the annotation still counts as hidden.
void LMAnnotation::setHidden(bool on) { orFlagAtMaskFlag(on, 2); }
void LMAnnotation::setReadOnly(bool on) { orFlagAtMaskFlag(on, 64); }
void LMAnnotation::setLocked(bool on) { orFlagAtMaskFlag(on, 128); }

// With flags 0x42, switching on mask 0x80 stores 0xC2 and answers true; the same call again finds
// the bit set and answers false without a write. For a mask of several bits, "already on" means
// that every bit is set, "already off" that none is.
bool LMAnnotation::orFlagAtMaskFlag(bool on, std::uint32_t mask) {
  std::uint32_t old = flag_.load();
  for (;;) {
    const bool already = on ? (old & mask) == mask : (old & mask) == 0;
    if (already) return false;
    const std::uint32_t now = on ? (old | mask) : (old & ~mask);
    // A failed exchange loads the current flags into old, so the next round starts from them and a
    // bit set meanwhile by another thread is not lost. The weak form may also fail without a
    // change, which the loop absorbs.
    if (flag_.compare_exchange_weak(old, now)) return true;
  }
}

void LMAnnotation::setIsLockedValue(bool v) {
  isLockedField_ = v;
  setLocked(v);
}

//----- kinds and predicates

bool LMAnnotation::kindIs(std::initializer_list<LMAnnotKind> kinds) const {
  // Read once, so a concurrent setType() cannot make one search compare against two kinds.
  const LMAnnotKind k = kind();
  for (LMAnnotKind want : kinds)
    if (k == want) return true;
  return false;
}

// A toggle action, a drag-and-drop ID or the sticker mark each keep an annotation out of markup
// and out of layers 1, 4 and 5, whatever its kind.
bool LMAnnotation::isFreeStanding() const { return toggleAction().empty() && dragndropID_.empty() && !isSticker_; }

// Works by exclusion: a kind not listed here, Unknown and Link included, counts as a rectangle.
bool LMAnnotation::isRectanglePath() const {
  return !kindIs({LMAnnotKind::Ink, LMAnnotKind::Line, LMAnnotKind::Reply, LMAnnotKind::Underline,
                  LMAnnotKind::Highlight, LMAnnotKind::StrikeOut, LMAnnotKind::Text, LMAnnotKind::Polygon,
                  LMAnnotKind::Measure});
}
bool LMAnnotation::isTextSelectionPath() const {
  return kindIs({LMAnnotKind::Underline, LMAnnotKind::Highlight, LMAnnotKind::StrikeOut});
}
// Decided by the form and not by the kind. The form is held weakly, so the answer turns to no once
// the form is gone.
bool LMAnnotation::isWidget() const { return form() != nullptr; }
// Measure is left out here because isMarkup() adds it through isInstant().
bool LMAnnotation::isCureMarkup() const {
  return kindIs({LMAnnotKind::Stamp, LMAnnotKind::Ink, LMAnnotKind::Line, LMAnnotKind::Reply, LMAnnotKind::Square,
                 LMAnnotKind::StrikeOut, LMAnnotKind::Text, LMAnnotKind::Underline, LMAnnotKind::Circle,
                 LMAnnotKind::Highlight, LMAnnotKind::FreeText, LMAnnotKind::Polygon, LMAnnotKind::Redact});
}
bool LMAnnotation::isInstant() const { return kindIs({LMAnnotKind::Measure}); }
bool LMAnnotation::isMarkup() const { return isFreeStanding() && (isInstant() || isCureMarkup()); }
// A Polygon that has no path list, or an empty one. Such a mark cannot be rotated, see
// isRotateAble().
bool LMAnnotation::isMarkX() const {
  if (!kindIs({LMAnnotKind::Polygon})) return false;
  auto p = pathList();
  return !p || p->empty();
}
bool LMAnnotation::isMedia() const {
  return kindIs({LMAnnotKind::Screen, LMAnnotKind::RichMedia, LMAnnotKind::Sound, LMAnnotKind::Movie});
}

// Takes one of LMLink's predicates as a member pointer. getAllLinks() returns a copy, so the
// predicate runs after the lock is released; null links are skipped.
bool LMAnnotation::anyLink(bool (LMLink::*test)() const) const {
  auto all = getAllLinks();
  if (!all) return false;
  return std::any_of(all->begin(), all->end(), [&](const auto &l) { return l && ((*l).*test)(); });
}

// The kind alone is not enough, a link must be a video too. A Screen or RichMedia with links of
// both sorts is video and audio at once.
bool LMAnnotation::isVideo() const {
  return kindIs({LMAnnotKind::Screen, LMAnnotKind::RichMedia, LMAnnotKind::Movie}) && anyLink(&LMLink::isVideo);
}
bool LMAnnotation::isAudio() const {
  return kindIs({LMAnnotKind::Screen, LMAnnotKind::RichMedia, LMAnnotKind::Sound}) && anyLink(&LMLink::isAudio);
}
bool LMAnnotation::isAnimation() const { return kindIs({LMAnnotKind::Screen}) && anyLink(&LMLink::isAnimation); }
bool LMAnnotation::hasLink() const {
  auto all = getAllLinks();
  return all && !all->empty();
}
// Tests only what the annotation is not; whether there is a picture is for hasImage() to say.
bool LMAnnotation::isStaticImage() const {
  return !isComplationAppearance() && !sticker_ && !knowledgeTap_ && !isMarkup();
}
// hasPrefixNamedAction() only checks that the list is not empty, so any link filed under one of
// these events counts, whatever its action.
bool LMAnnotation::hasNamedActionPageOpen() const {
  for (const char *e : {"PV", "PO", "O"}) {
    auto l = getLinksWithEvent(e);
    if (l && hasPrefixNamedAction(*l)) return true;
  }
  return false;
}
bool LMAnnotation::hasNamedActionPageClose() const {
  for (const char *e : {"PI", "PC", "C"}) {
    auto l = getLinksWithEvent(e);
    if (l && hasPrefixNamedAction(*l)) return true;
  }
  return false;
}
bool LMAnnotation::hasSource(const std::string &source) const {
  auto all = getAllLinks();
  if (!all) return false;
  return std::any_of(all->begin(), all->end(), [&](const auto &l) { return l && l->destURI() == source; });
}
// Both carets at the origin stand for "no selection"; one caret at the origin is valid as long as
// the other is elsewhere.
bool LMAnnotation::isValiedCaret() const { return startCaret_ != plat::Point{} || endCaret_ != plat::Point{}; }

//----- edit rights

bool LMAnnotation::isImageAble() const {
  const LMAnnotKind k = kind();
  // A Stamp skips the picture tests and passes by its kind at the end. For other kinds the order
  // counts: a blinking image refuses even when imageRef() is set, and a set imageRef() accepts
  // before the widget rules are asked.
  if (k != LMAnnotKind::Stamp) {
    if (blinkImage()) return false;
    if (imageRef() != 0) return true;
  }
  if (k == LMAnnotKind::Widget) {
    if (position() == 0) return false;
    auto f = form();
    return f && f->isImageAble();
  }
  return kindIs({LMAnnotKind::Stamp, LMAnnotKind::Screen, LMAnnotKind::RichMedia, LMAnnotKind::Text});
}
bool LMAnnotation::isResizeAble() const {
  if (isLocked() || style_.typeWriter) return false;
  return kindIs({LMAnnotKind::Stamp, LMAnnotKind::Ink, LMAnnotKind::Line, LMAnnotKind::Square, LMAnnotKind::Circle,
                 LMAnnotKind::FreeText, LMAnnotKind::Polygon, LMAnnotKind::Redact, LMAnnotKind::Measure});
}
// The kinds of isResizeAble() plus Text, which can be moved but not resized.
bool LMAnnotation::isMoveAble() const {
  if (isLocked() || style_.typeWriter) return false;
  return kindIs({LMAnnotKind::Stamp, LMAnnotKind::Ink, LMAnnotKind::Line, LMAnnotKind::Square, LMAnnotKind::Circle,
                 LMAnnotKind::FreeText, LMAnnotKind::Text, LMAnnotKind::Polygon, LMAnnotKind::Redact,
                 LMAnnotKind::Measure});
}
bool LMAnnotation::isRotateAble() const {
  if (isMarkX()) return false;
  return kindIs({LMAnnotKind::Polygon});
}
// A widget needs field type 3, and a read-only mark on either the widget or its form refuses
// input. Without a form, FreeText passes by its kind alone.
bool LMAnnotation::isTextInputAble() const {
  if (isWidget()) {
    auto f = form();
    return f && f->fieldType() == 3 && !isReadOnly() && !f->isReadOnly();
  }
  return kindIs({LMAnnotKind::FreeText});
}
// N is PDF's name for no highlighting, and an empty mode is treated the same way.
bool LMAnnotation::hasHighlightingMode() const {
  const std::string m = highlightingMode();
  return !m.empty() && m != "N";
}
bool LMAnnotation::fillColorAble() const {
  if (style_.typeWriter) return false;
  return kindIs({LMAnnotKind::Line, LMAnnotKind::Measure, LMAnnotKind::Square, LMAnnotKind::Circle,
                 LMAnnotKind::FreeText, LMAnnotKind::Polygon, LMAnnotKind::Redact});
}
bool LMAnnotation::borderWidthAble() const {
  if (style_.typeWriter) return false;
  return kindIs({LMAnnotKind::Ink, LMAnnotKind::Line, LMAnnotKind::Measure, LMAnnotKind::Square, LMAnnotKind::Circle,
                 LMAnnotKind::FreeText, LMAnnotKind::Polygon, LMAnnotKind::Link, LMAnnotKind::Screen,
                 LMAnnotKind::Redact});
}
bool LMAnnotation::nameAble() const { return kindIs({LMAnnotKind::Text}); }
bool LMAnnotation::headTailAble() const { return kindIs({LMAnnotKind::Line}); }
bool LMAnnotation::fontSizeAble() const { return kindIs({LMAnnotKind::FreeText}); }
bool LMAnnotation::removeAble() const { return isMarkup(); }
bool LMAnnotation::lockAble() const { return isMarkup() && !isTextSelectionPath(); }

//----- layer levels

bool LMAnnotation::isTopLayer() const { return isMarkup() && !isTextSelectionPath(); }
bool LMAnnotation::isSecondLayer() const { return toggleAction().empty() && dragndropID_.empty() && isSticker_; }
// Subtitles pull any free-standing kind down here, but layerLevel() asks isTopLayer() first: a
// Square with subtitles still gets 1, a Screen with subtitles gets 4.
bool LMAnnotation::isBottomLayer() const {
  return isFreeStanding() && (kindIs({LMAnnotKind::Underline, LMAnnotKind::StrikeOut}) || hasSubtitles_);
}
bool LMAnnotation::isBackgroundLayer() const { return isFreeStanding() && kindIs({LMAnnotKind::Highlight}); }
bool LMAnnotation::isGroupLayer() const { return toggleAction() == "Zoom"; }

// The type, toggle action, drag-and-drop ID, sticker mark and subtitles must be set before the
// first call, since later changes no longer move the annotation. Level 0 is never a result, so it
// can mark "not computed yet".
int LMAnnotation::layerLevel() {
  const int cached = layerLevel_;
  if (cached != 0) return cached;
  // The tests overlap, so the first match wins: a Highlight with subtitles gets 4, not 5. The
  // toggle action "Zoom" fails the first four tests, as each needs an empty action, and ends at 6;
  // another action stays at 3.
  int level = 3;
  if (isTopLayer()) level = 1;
  else if (isSecondLayer()) level = 2;
  else if (isBottomLayer()) level = 4;
  else if (isBackgroundLayer()) level = 5;
  else if (isGroupLayer()) level = 6;
  int expected = 0;
  // A concurrent first use keeps whichever level was stored first.
  if (!layerLevel_.compare_exchange_strong(expected, level)) return expected;
  return level;
}

//----- links

void LMAnnotation::putLinkEvent(const std::shared_ptr<LMLink> &link, const std::string &event) {
  // Dropped before its event is created, so a list filed here is never empty. setActions() stores
  // what it is given, so readers still check for empty lists and null links.
  if (!link) return;
  const std::string &e = eventName(event);
  plat::MutexLock g(fields);
  // A vector searched from the front, and not a map, keeps the events in filing order.
  // getAllLinks() passes that order on, and animationLink() and autoAudioLink() take the first
  // match in it.
  for (auto &[name, links] : actions_)
    if (name == e) {
      links.push_back(link);
      return;
    }
  actions_.emplace_back(e, LinkList{link});
}

std::optional<LMAnnotation::LinkList> LMAnnotation::getLinksWithEvent(const std::string &event) const {
  const std::string &e = eventName(event);
  plat::MutexLock g(fields);
  for (const auto &[name, links] : actions_)
    if (name == e) return links;
  return std::nullopt;
}

std::optional<LMAnnotation::LinkList> LMAnnotation::getAllLinks() const {
  plat::MutexLock g(fields);
  LinkList all;
  // Links a and b under "U" followed by c under "O" come out as a, b, c. A link filed under two
  // events appears twice.
  for (const auto &[name, links] : actions_) all.insert(all.end(), links.begin(), links.end());
  if (all.empty()) return std::nullopt;
  return all;
}

std::vector<std::pair<std::string, LMAnnotation::LinkList>> LMAnnotation::actions() const {
  plat::MutexLock g(fields);
  return actions_;
}
void LMAnnotation::setActions(std::vector<std::pair<std::string, LinkList>> v) {
  plat::MutexLock g(fields);
  actions_ = std::move(v);
}

// The first link filed under the default event speaks for the whole annotation; links under other
// events are not considered.
std::shared_ptr<LMLink> LMAnnotation::onBehalfOfLink() const {
  auto u = getLinksWithEvent(defaultEvent);
  return u && !u->empty() ? u->front() : nullptr;
}

std::shared_ptr<LMLink> LMAnnotation::animationLink() const {
  if (!kindIs({LMAnnotKind::Screen})) return nullptr;
  auto all = getAllLinks();
  if (!all) return nullptr;
  for (const auto &l : *all)
    if (l && l->isAnimation()) return l;
  return nullptr;
}

// isAudio() has already checked the kind and found an audio link, but the links are copied anew
// here, so the search can still end with null if they were replaced in between.
std::shared_ptr<LMLink> LMAnnotation::autoAudioLink() const {
  if (isBGM_ || !isAudio()) return nullptr;
  auto all = getAllLinks();
  if (!all) return nullptr;
  for (const auto &l : *all)
    if (l && l->isAudio()) return l;
  return nullptr;
}

// The limit applies only when playOnlyOnce_ is set. Even then, sound that autoAudioLink() finds
// may repeat if the page configuration enables audio autoplay; with no page, document or
// configuration, oncePlayed_ decides.
bool LMAnnotation::playable() const {
  if (!playOnlyOnce_) return true;
  if (autoAudioLink()) {
    auto p = page();
    auto d = p ? p->doc() : nullptr;
    auto c = d ? d->getPageConfig() : nullptr;
    if (c && c->enableAudioesAutoPlay()) return true;
  }
  return !oncePlayed_;
}

std::optional<std::vector<plat::Rect>> LMAnnotation::lineDests() {
  auto f = form();
  if (!f) return std::nullopt;
  // Built on demand: the page is asked to load the lines, and the form is then read again for the
  // result. Without a page or a shared owner the value stays unset.
  if (!f->lineDestsDisplay()) {
    auto p = page();
    if (auto me = self(); p && me) p->laodLineDestDisplay(me);
  }
  return f->lineDestsDisplay();
}

//----- typed reads

std::optional<plat::Value> LMAnnotation::getValueForKeyObjType(const std::string &key, unsigned long objType) const {
  auto p = page();
  if (!p) return std::nullopt;
  auto me = self();
  if (!me) return std::nullopt;
  return p->getValueAnnotationKeyObjType(me, key, objType);
}

std::optional<plat::Value> LMAnnotation::getValueForKey(const std::string &key) const {
  // With a page its answer is final: a key it does not know is not looked up in userProperties_.
  if (page()) return getValueForKeyObjType(key, LMObjTypeAny);
  plat::MutexLock g(fields);
  auto it = userProperties_.find(key);
  if (it == userProperties_.end()) return std::nullopt;
  return it->second;
}

std::string LMAnnotation::getNameValueForKey(const std::string &key, const std::string &defaultValue) const {
  auto v = getValueForKeyObjType(key, LMObjTypeName);
  return v && v->asString() ? *v->asString() : defaultValue;
}
std::string LMAnnotation::getStringValueForKey(const std::string &key, const std::string &defaultValue) const {
  auto v = getValueForKeyObjType(key, LMObjTypeString);
  return v && v->asString() ? *v->asString() : defaultValue;
}
int LMAnnotation::getIntValueForKey(const std::string &key, int defaultValue) const {
  auto v = getValueForKeyObjType(key, LMObjTypeInt);
  // A bool is accepted as a number here, and a number as a bool in getBoolValueForKey();
  // getRefValueForKey() takes numbers only.
  return v && (v->isNumber() || v->kind() == plat::Value::Kind::Bool) ? v->toInt32(defaultValue) : defaultValue;
}
int LMAnnotation::getRefValueForKey(const std::string &key, int defaultValue) const {
  auto v = getValueForKeyObjType(key, LMObjTypeRef);
  return v && v->isNumber() ? v->toInt32(defaultValue) : defaultValue;
}
bool LMAnnotation::getBoolValueForKey(const std::string &key, bool defaultValue) const {
  auto v = getValueForKeyObjType(key, LMObjTypeBool);
  return v && (v->isNumber() || v->kind() == plat::Value::Kind::Bool) ? v->toBool(defaultValue) : defaultValue;
}

//----- user values

bool LMAnnotation::setUserValueForKey(const plat::Value &value, const std::string &key) {
  {
    // The lock covers just this flag and is released before the page is called; it is taken again
    // at the end to store the value.
    plat::MutexLock g(fields);
    hasUserProperties_ = true;
  }
  auto p = page();
  if (!p) return false;
  auto me = self();
  if (!me) return false;
  using K = plat::Value::Kind;
  switch (value.kind()) {
  case K::String: p->setStringValueAnnotationKey(*value.asString(), me, key); break;
  case K::Bool:
  case K::Int32:
  case K::Int64:
  case K::Double: {
    // Objective-C type codes, used only for the log line. The table is indexed by the kind's
    // numeric value, so it fits only while Bool, Int32 and Int64 are 1, 2 and 3; Double is picked
    // separately.
    static const char *codes[] = {"", "c", "i", "q"};
    const char *code = value.kind() == K::Double ? "d" : codes[static_cast<int>(value.kind())];
    plat::log::printf(plat::LogLevel::Debug, "[value objCType] = %s", code);
    if (value.kind() == K::Bool) p->setBoolValueAnnotationKey(value.toBool(), me, key);
    else if (value.kind() == K::Double) p->setRealValueAnnotationKey(value.toDouble(), me, key);
    else p->setIntValueAnnotationKey(value.toInt32(), me, key);
    break;
  }
  default: plat::log::info("This value is not support."); return false;
  }
  // Reached only after one of the page's setters has run, so a refused kind leaves the key's
  // earlier entry as it was.
  plat::MutexLock g(fields);
  userProperties_[key] = value;
  return true;
}

//----- display strings

std::optional<std::string> LMAnnotation::getDrawString() const {
  auto f = form();
  // The order sets the priority: the caption wins over the shape, and the shape over the contents.
  if (position() == 0 && f && f->fieldType() == 0 && f->caption()) return f->caption();
  if (f && f->isShape()) return getStateShapeString();
  auto text = getContents();
  // One dot for any password value, so not even its length shows.
  if (text && f && f->isPassword()) return std::string("\u25CF");
  return text;
}

std::optional<std::string> LMAnnotation::getStateShapeString() const {
  // A state that is not on gives a space and not an empty optional, so the caller still has a
  // string to draw.
  if (state_ <= 0) return std::string(" ");
  return getShapeString();
}

std::optional<std::string> LMAnnotation::getShapeString() const {
  static const char *glyphs[] = {"\u2713", "\u2714", "\u25CF", "\u2715", "\u25C6", "\u25A0", "\u2605", "\u25CB"};
  // shape_ is unsigned, so this one test also catches a negative number stored through setShape().
  // The limit must follow the size of the table: 7 is the last glyph.
  if (shape_ > 7) return std::nullopt;
  return std::string(glyphs[shape_]);
}

//----- other reads

double LMAnnotation::pageBorderWidth() const {
  auto p = page();
  auto d = p ? p->doc() : nullptr;
  const double zoom = d ? d->sourceZoom() : 1.0;
  // A width of 3 at a source zoom of 1.5 gives 2. Without a document the zoom counts as 1, and a
  // zoom of 0 or less leaves the width undivided.
  return zoom > 0 ? style_.borderWidth / zoom : style_.borderWidth;
}

// Asked of the page on each call and not taken from bounds_. An empty rectangle stands for no
// page, no shared owner or no answer.
plat::Rect LMAnnotation::originalBounds() const {
  auto p = page();
  if (!p) return {};
  auto me = self();
  return me ? p->getBoundsAnnoation(me).value_or(plat::Rect{}) : plat::Rect{};
}

//----- pasteboard

std::vector<std::string> LMAnnotation::readableTypesForPasteboard() {
  static const std::vector<std::string> types = {kLMAnnotationUTI};
  return types;
}
std::vector<std::string> LMAnnotation::writableTypesForPasteboard() const { return readableTypesForPasteboard(); }
unsigned long LMAnnotation::readingOptionsForType(const std::string &type) { return type == kLMAnnotationUTI ? 4 : 0; }

std::optional<std::string> LMAnnotation::pasteboardPropertyListForType(const std::string &type) const {
  if (type != kLMAnnotationUTI) return std::nullopt;
  return plat::KeyedArchive::archive(*this);
}

std::shared_ptr<LMAnnotation> LMAnnotation::initWithPasteboardPropertyList(const std::string &, const std::string &) {
  return std::make_shared<LMAnnotation>();
}

bool LMAnnotation::ignorePropertyKey(const std::string &key) {
  static const char *ignored[] = {"page",  "delegate", "createImage", "knowledgeTap", "synchronized", "blinkImage",
                                  "image", "actions",  "sticker",     "node",         "view",         "originalBounds"};
  return std::any_of(std::begin(ignored), std::end(ignored), [&](const char *k) { return key == k; });
}

void LMAnnotation::encode(plat::Coder &coder) const {
  // The plain fields; ignorePropertyKey names what stays out.
  coder.encodeInt32("refNo", refNo());
  coder.encodeInt32("index", index());
  coder.encodeString("type", type());
  // Left out when unset, because a missing nm and an empty one differ: isEqual() never matches a
  // Measure whose nm is missing.
  if (hasNm_) coder.encodeString("nm", nm_);
  coder.encodeString("subject", subject_);
  coder.encodeString("author", author_);
  if (auto c = getContents()) coder.encodeString("contents", *c);
  coder.encodeString("date", date_);
  coder.encodeString("creationDate", creationDate_);
  coder.encodeDouble("opacity", style_.opacity);
  coder.encodeDouble("borderWidth", style_.borderWidth);
  coder.encodeInt32("borderStyle", style_.borderStyle);
  coder.encodeString("name", style_.name);
  // The flags are 32 unsigned bits, and a set top bit would not fit a signed 32-bit number.
  coder.encodeInt64("flag", flag_);
  // Read once, so all four numbers come from the same rectangle even if another thread sets new
  // bounds.
  const plat::Rect b = getBounds();
  coder.encodeValue("bounds",
                    plat::Value::array({plat::Value::float64(b.origin.x), plat::Value::float64(b.origin.y),
                                        plat::Value::float64(b.size.width), plat::Value::float64(b.size.height)}));
}

//----- tree tests

std::shared_ptr<LMAnnotation> LMAnnotation::endRootAnnotation(bool first) const {
  auto p = page();
  if (!p) return nullptr;
  // A local copy, so the iterators of the searches below stay valid whatever happens to the page's
  // own list.
  const auto roots = p->root();
  // A root that has no view yet is passed over, so the answer depends on which views exist at the
  // time of the call.
  auto usable = [](const std::shared_ptr<LMAnnotation> &a) {
    if (!a || a->isMarkup()) return false;
    auto v = a->view();
    return v && v->isInteraction();
  };
  if (first) {
    auto it = std::find_if(roots.begin(), roots.end(), usable);
    return it == roots.end() ? nullptr : *it;
  }
  auto it = std::find_if(roots.rbegin(), roots.rend(), usable);
  return it == roots.rend() ? nullptr : *it;
}

// Only page 1 can hold the document's first node. There the node tree of the first usable root
// decides; a page without such a root, or a root without a node, answers no.
bool LMAnnotation::isFirstNode() const {
  auto p = page();
  if (!p || p->pageNo() != 1) return false;
  auto root = endRootAnnotation(true);
  auto n = root ? root->node() : nullptr;
  return n && n->isFirstNode(self());
}

bool LMAnnotation::isLastNode() const {
  auto p = page();
  auto d = p ? p->doc() : nullptr;
  // Page numbers start at 1, so the last page's number equals the page count.
  if (!p || !d || p->pageNo() != d->getPageCount()) return false;
  auto root = endRootAnnotation(false);
  auto n = root ? root->node() : nullptr;
  return n && n->isLastNode(self());
}

//----- guarded fields

plat::Rect LMAnnotation::getBounds() const {
  plat::MutexLock g(fields);
  return bounds_;
}
void LMAnnotation::setBounds(plat::Rect v) {
  plat::MutexLock g(fields);
  bounds_ = v;
}
std::string LMAnnotation::type() const {
  plat::MutexLock g(fields);
  return type_;
}
void LMAnnotation::setType(std::string v) {
  plat::MutexLock g(fields);
  // The name must be parsed before the next line moves it away. Relaxed order is enough because
  // kind_ announces no other field; a reader may briefly see the new kind before type() returns
  // the new name.
  kind_.store(lmAnnotKindOf(v), std::memory_order_relaxed);
  type_ = std::move(v);
}
std::optional<std::string> LMAnnotation::getContents() const {
  // While a form is attached contents_ is bypassed, so a text stored before setForm() does not
  // show until the form is gone.
  if (auto f = form()) return f->value();
  return contents_;
}
void LMAnnotation::setContents(std::optional<std::string> v) {
  if (auto f = form()) {
    // The form is given a plain string, so clearing a widget's contents stores "" in it and not
    // "unset".
    f->setValue(v.value_or(""));
    return;
  }
  contents_ = std::move(v);
}
std::optional<plat::Color> LMAnnotation::borderColor() const {
  // The clear colour is a set value, so a typewriter never reads as "no colour given". The stored
  // colour stays in style_ and shows again when the typewriter mark is removed.
  if (style_.typeWriter && kindIs({LMAnnotKind::FreeText})) return plat::Color::rgb(0, 0, 0, 0);
  return style_.borderColor;
}
plat::Color LMAnnotation::getFillColor() const {
  if ((style_.typeWriter && kindIs({LMAnnotKind::FreeText})) || !style_.fillColor) return plat::Color::rgb(0, 0, 0, 0);
  return *style_.fillColor;
}
bool LMAnnotation::isTypeWriterIntent(const std::string &intent) {
  static const std::string want = "freetexttypewriter";
  // Equal lengths make the index below valid for both strings.
  if (intent.size() != want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(intent[i])) != want[i]) return false;
  return true;
}
std::optional<LMAnnotation::PathList> LMAnnotation::pathList() const {
  // The list is copied after the lock is released, which works because a published list is never
  // changed.
  std::shared_ptr<const PathList> now = pathListSnapshot();
  if (!now) return std::nullopt;
  return *now;
}
std::shared_ptr<const LMAnnotation::PathList> LMAnnotation::pathListSnapshot() const {
  plat::MutexLock g(pathListLock);
  return pathList_;
}
void LMAnnotation::setPathList(std::optional<PathList> v) {
  // Built outside the lock; readers keep the version they took.
  std::shared_ptr<const PathList> next = v ? std::make_shared<const PathList>(std::move(*v)) : nullptr;
  plat::MutexLock g(pathListLock);
  // The swap leaves the old list in next. As next was declared before the guard it is destroyed
  // after it, so a long list is freed with the lock already released; keep the two declarations in
  // this order.
  pathList_.swap(next);
}
std::optional<LMAnnotation::PathList> LMAnnotation::oldPathList() const {
  plat::MutexLock g(fields);
  return oldPathList_;
}
void LMAnnotation::setOldPathList(std::optional<PathList> v) {
  plat::MutexLock g(fields);
  oldPathList_ = std::move(v);
}
std::string LMAnnotation::toggleAction() const {
  plat::MutexLock g(fields);
  return toggleAction_;
}
void LMAnnotation::setToggleAction(std::string v) {
  plat::MutexLock g(fields);
  toggleAction_ = std::move(v);
}
std::shared_ptr<LMImage> LMAnnotation::image() const {
  plat::MutexLock g(fields);
  return image_;
}
void LMAnnotation::setImage(std::shared_ptr<LMImage> v) {
  plat::MutexLock g(fields);
  image_ = std::move(v);
}
long LMAnnotation::getQuadding() const {
  auto f = form();
  // A centred form overrides the stored value, which quadding() still returns unchanged.
  if (f && f->isCenterAlign()) return 2;
  return quadding_;
}
// PDF uses 1 for centred and 2 for right, while here 2 is centre and 1 is right. Any other number
// becomes 0, left.
long LMAnnotation::quaddingFromPDF(int q) {
  if (q == 1) return 2;
  if (q == 2) return 1;
  return 0;
}
std::string LMAnnotation::appearanceName() const {
  plat::MutexLock g(fields);
  return appearanceName_;
}
void LMAnnotation::setAppearanceName(std::string v) {
  plat::MutexLock g(fields);
  appearanceName_ = std::move(v);
}
std::map<std::string, plat::Value> LMAnnotation::userProperties() const {
  plat::MutexLock g(fields);
  return userProperties_;
}
// Replaces the whole map in memory and writes nothing to the page, unlike setUserValueForKey().
// The flag is set even for an empty map.
void LMAnnotation::setUserProperties(std::map<std::string, plat::Value> v) {
  plat::MutexLock g(fields);
  userProperties_ = std::move(v);
  hasUserProperties_ = true;
}
