// PDF annotations made from model objects and removed again: the engine's
// creation call by kind, the entries that complete it, the new object read
// back into the page's list, and the notices that tell the player.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMAnnotationDelegate.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"

namespace {

// The stroke colour of a new annotation, or no colour (-1s).
std::array<int, 3> strokeColor(const LMAnnotation &s) {
  const std::optional<plat::Color> c = s.borderColor();
  const double o = s.opacity();
  if (!c) return {-1, -1, -1};
  // Black at zero opacity counts as no colour, so a model left at those values gets no stroke.
  // Black at any other opacity stays black and comes out as three real components.
  if (c->red() == 0 && c->green() == 0 && c->blue() == 0 && o == 0) return {-1, -1, -1};
  if (s.borderWidth() < 0.001 && s.borderWidthAble()) return {-1, -1, -1};
  return {lmzpdf::componentByte(c->red()), lmzpdf::componentByte(c->green()), lmzpdf::componentByte(c->blue())};
}

// Carets come from records a host fills: one that is no number or beyond
// an int is no word of the page (-1), never a conversion out of range.
int caretPart(double v) {
  // The test is written as !(v >= 0) because every comparison with NaN is false, so NaN is turned
  // away here too; v < 0 would let it through to the cast. 7.9 gives 7, -0.5 gives -1, and
  // 2147483647.0 gives -1.
  if (!(v >= 0) || v >= static_cast<double>(std::numeric_limits<int>::max())) return -1;
  return static_cast<int>(std::trunc(v));
}
GPoint caretOf(plat::Point p) { return GPoint{caretPart(p.x), caretPart(p.y)}; }

} // namespace

// Returns the object read back from the engine, not s, so callers must go on with the result. Null
// means no annotation was handed over, but the file may still have changed: an object that was
// made and then not found in the page's list also ends in null. The model s can be altered on the
// way, in its carets and its font colour.
std::shared_ptr<LMAnnotation> LMZPDFPage::addAnnotation(const std::shared_ptr<LMAnnotation> &s) {
  if (isClosing() || !parse || !s) return nullptr;
  std::shared_ptr<LMZPDFDocument> d = document();
  // The list is read first, so the new entry is appended to the whole list.
  loadAnnotations();
  LMAnnotPageLock lock = LMAnnotPageLock::always(parse, pageNo());
  if (!lock.ok()) return nullptr;
  DiDAZZezevo_lib *e = parse;
  const std::string type = s->type();
  const LMAnnotKind kind = s->kind();
  const bool textMarkup = lmAnnotKindIsTextMarkup(kind);

  // A text markup needs text under it: without carets and without text
  // nothing is made (the engine would mark the page's first character).
  plat::Point start = s->startCaret(), end = s->endCaret();
  // Both carets at the zero point mean no carets were given. This matters for the kinds without a
  // case of their own below, which choose between lying over text and spanning their bounds by it.
  const bool caretKind = textMarkup || start != plat::Point{} || end != plat::Point{};
  if (textMarkup && !s->isValiedCaret()) {
    if (!updateTextSelectionWithAnnotation(s)) {
      plat::log::printf(plat::LogLevel::Info, "%s on page %d: no text under it, nothing made", type.c_str(), pageNo());
      return nullptr;
    }
    // The call above works on s itself, so the carets copied earlier are stale and are read again
    // before they go to the engine.
    start = s->startCaret(), end = s->endCaret();
  }

  const std::wstring contents = wideOf(s->getContents().value_or(""));
  const std::wstring subject = wideOf(s->subject());
  const double opacity = s->opacity();
  const std::array<int, 3> rgb = strokeColor(*s);
  const bool hasStroke = rgb[0] != -1;
  // Falls back to 1 because z is a divisor further down, when the delegate's size is brought to
  // page units.
  const double z = d->sourceZoom() > 0 ? d->sourceZoom() : 1;
  const double milliPercent = lmzoom::boundsMilliPercent(z);
  const plat::Rect b = s->getBounds();

  // Turns a point of the model's bounds into page coordinates. The scale handed to the engine
  // belongs with coordinates given in thousandths, so neither can be changed alone.
  const auto toPage = [&](double x, double y) {
    return e->DP2PG(pageNo(), milliPercent, GPoint{lmzpdf::thousandths(x), lmzpdf::thousandths(y)});
  };
  const auto addTextMarkup = [&] {
    return e->Annot_AddTextMarkup(type.c_str(), caretOf(start), caretOf(end), rgb[0], rgb[1], rgb[2], opacity,
                                  contents.c_str(), subject.c_str(), 0, -1);
  };
  const auto addInBounds = [&] {
    const TFPoint p1 = toPage(b.minX(), b.minY()), p2 = toPage(b.maxX(), b.maxY());
    return e->Annot_Add(type.c_str(), p1.x, p1.y, p2.x, p2.y, rgb[0], rgb[1], rgb[2], opacity, contents.c_str(),
                        subject.c_str(), 0, -1);
  };
  int n = 0;
  switch (kind) {
  case LMAnnotKind::Text: {
    const TFPoint q = toPage(b.origin.x, b.origin.y);
    n = e->Annot_AddNote(q.x, q.y, rgb[0], rgb[1], rgb[2], opacity, s->name().c_str(), contents.c_str(),
                         subject.c_str(), 1, -1);
    break;
  }
  case LMAnnotKind::Highlight:
  case LMAnnotKind::Underline:
  case LMAnnotKind::StrikeOut: n = addTextMarkup(); break;
  case LMAnnotKind::Stamp: {
    // A stamp spans its bounds even when it carries carets.
    if (!s->createImage()) {
      // Without an image the stamp is made by the general call, from its type, colour and texts.
      n = addInBounds();
      break;
    }
    const TFPoint p1 = toPage(b.minX(), b.minY()), p2 = toPage(b.maxX(), b.maxY());
    const int h = handleImageColorKey(s->createImage(), std::nullopt);
    // A zero handle leaves n at 0, so a stamp whose image fails ends in the same early return as
    // any annotation the engine refuses, with the document unmarked.
    if (h != 0) {
      n = e->Annot_AddImageStamp(h, p1.x, p1.y, p2.x, p2.y, opacity, contents.c_str(), subject.c_str(), 0, -1);
    } else {
      plat::log::printf(plat::LogLevel::Warning, "stamp on page %d: its image makes no image stream", pageNo());
    }
    break;
  }
  default:
    // Any other kind given carets lies over text; without, it spans its bounds.
    n = caretKind ? addTextMarkup() : addInBounds();
    break;
  }
  // Two numbers name the new annotation from here on: n is its object and i its place in the
  // page's list. The part setters below take n, the Annot_Set calls take i, and mixing them would
  // address something else.
  const int i = n != 0 ? e->Annot_FindAnnot(n) : -1;
  if (n == 0) {
    // Nothing was made: nothing more is asked of the engine, and the
    // document is as it was.
    plat::log::printf(plat::LogLevel::Warning, "%s on page %d: the engine made no annotation", type.c_str(), pageNo());
    return nullptr;
  }
  if (i < 0) {
    // Made, yet not in the page's list: the file changed all the same.
    plat::log::printf(plat::LogLevel::Warning, "%s on page %d: object %d made but not listed", type.c_str(), pageNo(),
                      n);
    lock.unlock();
    d->setModify(true);
    return nullptr;
  }

  // The parts of the kind.
  std::string clipPath, clipFileName, posterPath;
  long posterSourceType = 0;
  switch (kind) {
  case LMAnnotKind::Link: setAnnotationLinkPartRefNoModify(s, n, false); break;
  case LMAnnotKind::Screen:
    // The clip and poster paths are copied here because they are put on the object read back at
    // the end. With source type 1 the poster path is the clip's own path.
    clipPath = s->mediaClipPath(), clipFileName = s->mediaClipFileName();
    posterPath = s->posterSourceType() == 1 ? s->mediaClipPath() : s->posterPath();
    posterSourceType = s->posterSourceType();
    setAnnotationScreenPartRefNoModify(s, n, false);
    break;
  default:
    if (!s->posterPath().empty()) {
      posterPath = s->posterPath(), posterSourceType = s->posterSourceType();
      setAnnotationPosterPartRefNoModify(s, n, false);
    }
    break;
  }
  if (!s->toggleAction().empty()) setAnnotationTooglePartRefNoModify(s, n, false);

  // The entries that complete it.
  if (!s->author().empty()) e->Annot_SetAuthor(i, wideOf(s->author()).c_str());
  if (!s->nm().empty()) e->Annot_SetNM(i, s->nm().c_str());
  if (!s->name().empty()) e->Annot_SetNameValue(i, "Name", s->name().c_str());
  // Without a stroke colour neither border style nor effect is written, whatever width or dash the
  // model carries.
  if (hasStroke) {
    std::vector<double> dash = s->lineDashPattern();
    e->Annot_SetBorderStyle(i, s->borderStyle(), s->borderWidth(), dash.empty() ? nullptr : dash.data(),
                            static_cast<int>(dash.size()));
    if (s->borderStyle() == 6) e->Annot_SetBorderEffect(i, 1, s->borderEffectIntensity());
  }
  if (s->fillColor()) {
    const plat::Color f = s->getFillColor();
    // All four components at zero stand for no fill and are sent as -1s. Black with any alpha
    // above zero is written as a real black.
    if (f.red() == 0 && f.green() == 0 && f.blue() == 0 && f.alpha() == 0) {
      e->Annot_SetInnerColor(i, -1, -1, -1);
    } else {
      e->Annot_SetInnerColor(i, f.red(), f.green(), f.blue());
    }
  }
  // The original points win when the model has both sets; the other paths are used only in their
  // absence.
  if (!s->pathsOrigin().empty()) {
    annotSetPathPointsOriginIndexA(s->pathsOrigin(), i);
  } else if (!s->paths().empty()) {
    annotSetPathPointsIndexA(s->paths(), i);
  }
  if (!s->head().empty() && !s->tail().empty()) e->Annot_SetArrow(i, s->head().c_str(), s->tail().c_str());
  const bool freeText = kind == LMAnnotKind::FreeText;
  // Free text without a font colour takes the border colour, and this is stored in s. If there is
  // no border colour either, the block below is skipped, and alignment and font size are not
  // written.
  if (freeText && !s->fontColor()) s->setFontColor(s->borderColor());
  if (s->fontColor()) {
    const plat::Color f = *s->fontColor();
    e->Annot_SetTextColor(i, f.red(), f.green(), f.blue());
    // The model swaps right and centre against the PDF's /Q both ways.
    e->Annot_SetQuadding(i, static_cast<int>(LMAnnotation::quaddingFromPDF(static_cast<int>(s->getQuadding()))));
    e->Annot_SetFontSize(i, s->fontSize());
  }
  if (freeText && s->typeWriter()) e->Annot_SetNameValue(i, "IT", "FreeTextTypeWriter");

  // Read back only now, after the entries above are in the engine. What follows works on this
  // object, so a new engine entry belongs above this line.
  std::shared_ptr<LMAnnotation> a = getAnnotation(i);
  // A path of a single character is treated as no path, here and for the poster.
  if (clipPath.size() > 1) {
    a->setMediaClipPath(clipPath);
    a->setMediaClipFileName(clipFileName);
  }
  if (posterPath.size() > 1) {
    a->setPosterPath(posterPath);
    a->setPosterSourceType(posterSourceType);
  }
  if (s->delegate()) a->setDelegate(s->delegate());

  // Starts from what the new object already has and lays the model's properties over it. Each
  // value is set and then read back, and the map keeps what was read; a key that reads back
  // nothing is dropped, so the map agrees with what the object reports.
  std::map<std::string, plat::Value> properties = a->userProperties();
  for (const auto &[key, value] : s->userProperties()) {
    a->setUserValueForKey(value, key);
    if (std::optional<plat::Value> back = a->getValueForKey(key)) {
      properties[key] = *back;
    } else {
      properties.erase(key);
    }
  }
  a->setUserProperties(std::move(properties));

  if (std::shared_ptr<LMAnnotationDelegate> delegate = a->delegate()) {
    const std::optional<plat::Size> size = delegate->userSize(s);
    if (size && *size != plat::Size{}) {
      const plat::Rect ab = a->getBounds();
      // The delegate's size is divided by the zoom and the box is resized about its centre. With
      // bounds at (100, 200) sized 40 by 20, a size of 120 by 60 and z = 2, the new box is 60 by
      // 30 at (90, 195), and the centre stays at (120, 210).
      const double w = size->width / z, h = size->height / z;
      a->setBounds({ab.origin.x + ab.size.width / 2 - w / 2, ab.origin.y + ab.size.height / 2 - h / 2, w, h});
      updateBoundsModify(a, false);
      // The bounds are taken again from the engine's entry, so the model holds what was stored
      // there and not the size asked for.
      a->setBounds(annotationRectInBounds(i));
    }
  }

  {
    // Taken while the engine's page lock is still held. Code that needs both locks must keep this
    // order, page lock first, or two threads can block each other.
    plat::RecursiveMutexLock hold(annotationLock());
    std::vector<std::shared_ptr<LMAnnotation>> list = LMPage::getAnnotations();
    list.push_back(a);
    setAnnotations(std::move(list));
    std::vector<std::shared_ptr<LMAnnotation>> top = root();
    top.push_back(a);
    setRoot(std::move(top));
  }
  a->setSynchronized(true);
  editAnnotation(!a->isTextSelectionPath(), a);
  // The page lock is released before the document is marked changed and the notice goes out, as in
  // removeAnnotation.
  lock.unlock();
  d->setModify(true);

  a->setCreateHidden(s->createHidden());
  // swapAnnotation finds entries by nm and refuses an empty one, so an annotation that came
  // without gets an id before the notice hands it out.
  if (a->nm().empty()) a->setNm(plat::text::uuid());
  postOnMain(lmnote::kDisplayAddedAnnotation, a, {});
  return a;
}

// Annotations that are not instant go through addAnnotation and into the file. Instant ones live
// only in the page's list and the document's measuring records: no engine call creates them and
// the document is not marked changed. The nm in p is cleared once the model is made, so using p
// again does not carry the same nm over.
std::shared_ptr<LMAnnotation> LMZPDFPage::addMarkupAnnotation(const std::shared_ptr<LMMarkupAnnotationParam> &p) {
  if (isClosing() || !p) return nullptr;
  std::shared_ptr<LMZPDFDocument> d = document();
  std::shared_ptr<LMAnnotation> a = LMAnnotation::makeWithParam(p);
  p->setNm(std::nullopt);
  if (!a->delegate()) a->setDelegate(d->delegate());
  if (!a->isInstant()) return addAnnotation(a);

  a->setNm(plat::text::uuid());
  a->setPage(shared_from_this());
  a->setPathList(p->paths());
  a->setBounds(p->frame());
  // A document holds one standard at a time, and a new one takes the old one's place; the others
  // gather in a list.
  if (p->isStandard()) {
    // The old standard leaves its page with its view.
    if (std::shared_ptr<LMAnnotation> old = d->standardMeatureAnnot()) old->removeFromPage();
    d->setStandardMeatureAnnot(a);
  } else {
    d->meatureAnnots().push_back(a);
  }
  // The list is loaded (under the engine's lock) before its own lock is
  // taken: the load takes them in that order.
  getAnnotations();
  {
    plat::RecursiveMutexLock hold(annotationLock());
    std::vector<std::shared_ptr<LMAnnotation>> list = LMPage::getAnnotations();
    list.push_back(a);
    setAnnotations(std::move(list));
  }
  // Read after the new annotation is registered, so a new standard passes its unit to all the
  // others at once, and a new measurement gets the unit already in force. Without a standard the
  // unit is set to empty.
  std::shared_ptr<LMAnnotation> standard = d->standardMeatureAnnot();
  for (const std::shared_ptr<LMAnnotation> &m : d->meatureAnnots()) {
    if (!m) continue;
    m->setMeasureUnit(standard ? standard->measureUnit() : "");
    // Their views show lengths in that unit: they read it again and draw.
    if (auto v = std::dynamic_pointer_cast<LMAnnotationViewSync>(m->view())) {
      v->reload();
      v->displayLayer();
    }
  }
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kDisplayAddedAnnotation), a);
  return a;
}

// Stays silent when the page has no document or its notices are off. The posted name comes from
// the document, so observers must build theirs through postName too.
void LMZPDFPage::postHere(const std::string &base, const std::shared_ptr<LMAnnotation> &a) {
  std::shared_ptr<LMDocument> d = doc();
  if (!d || noPost()) return;
  plat::NotificationCenter::defaultCenter().post(d->postName(base), a);
}

// Takes the annotation out of the list and the root, and renumbers what followed it. Engine calls
// find an annotation by its index, so a stale one would make a later removal hit a neighbour. With
// indexes 0 to 4, dropping 2 turns 3 and 4 into 2 and 3.
void LMZPDFPage::dropFromList(const std::shared_ptr<LMAnnotation> &a) {
  plat::RecursiveMutexLock hold(annotationLock());
  if (!hasAnnotationList()) return;
  std::vector<std::shared_ptr<LMAnnotation>> list = LMPage::getAnnotations();
  auto at = std::find(list.begin(), list.end(), a);
  if (at == list.end()) return;
  int j = a->index();
  at = list.erase(at);
  for (; at != list.end(); ++at) {
    if ((*at)->index() != j) (*at)->setIndex(j);
    ++j;
  }
  setAnnotations(std::move(list));
  std::vector<std::shared_ptr<LMAnnotation>> top = root();
  top.erase(std::remove(top.begin(), top.end(), a), top.end());
  setRoot(std::move(top));
}

// The result is always set, to true or false. An optional holding false still tests as true in an
// if, so callers must look at the value inside.
std::optional<bool> LMZPDFPage::removeAnnotation(const std::shared_ptr<LMAnnotation> &a) {
  if (isClosing() || !a) return false;
  std::shared_ptr<LMZPDFDocument> d = document();
  // Instant annotations are unknown to the engine: no page lock is needed, the others keep their
  // indexes and the document stays unmarked.
  if (a->isInstant()) {
    {
      plat::RecursiveMutexLock hold(annotationLock());
      if (hasAnnotationList()) {
        std::vector<std::shared_ptr<LMAnnotation>> list = LMPage::getAnnotations();
        list.erase(std::remove(list.begin(), list.end(), a), list.end());
        setAnnotations(std::move(list));
      }
    }
    if (a->isStandard()) {
      // The standard is cleared only if it is still this one, so removing an earlier standard
      // cannot wipe out its successor.
      if (d->standardMeatureAnnot() == a) d->setStandardMeatureAnnot(nullptr);
    } else {
      std::vector<std::shared_ptr<LMAnnotation>> &others = d->meatureAnnots();
      others.erase(std::remove(others.begin(), others.end(), a), others.end());
    }
    postHere(lmnote::kRemovedAnnotation, a);
    return true;
  }
  if (!parse) return false;
  LMAnnotPageLock lock = LMAnnotPageLock::always(parse, pageNo());
  if (!lock.ok()) return false;
  const int r = parse->Annot_Remove(a->index());
  if (r > 0) {
    // Done under the page lock, so the list's indexes follow the engine's before another holder of
    // that lock can use them. If the engine refuses, the list stays as it was.
    dropFromList(a);
    // Its actions went with it.
    forgetEngineActions(a, false);
  }
  lock.unlock();
  if (r <= 0) return false;
  d->setModify(true);
  postHere(lmnote::kRemovedAnnotation, a);
  return true;
}

// Puts a in the place of the listed entry with the same nm, in both list and root, without
// touching the file. False means nothing was replaced, which includes the case where a is already
// the entry.
bool LMZPDFPage::swapAnnotation(const std::shared_ptr<LMAnnotation> &a) {
  if (isClosing() || !a || !parse || a->nm().empty()) return false;
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return false;
  plat::RecursiveMutexLock hold(annotationLock());
  if (!hasAnnotationList()) return false;
  std::vector<std::shared_ptr<LMAnnotation>> list = LMPage::getAnnotations();
  for (std::shared_ptr<LMAnnotation> &entry : list) {
    if (!entry || entry->nm() != a->nm()) continue;
    if (entry == a) return false;
    std::vector<std::shared_ptr<LMAnnotation>> top = root();
    // The root is changed first: entry refers to the slot in the list, and once a is assigned to
    // it the old pointer to search for is gone.
    std::replace(top.begin(), top.end(), entry, a);
    entry = a;
    setAnnotations(std::move(list));
    setRoot(std::move(top));
    return true;
  }
  return false;
}

// No value means the request could not be handled; an empty vector means nothing was hit, or that
// the area itself is empty. If a is in the page's list and its bounds are not empty, it can be
// among the results, since nothing excludes it.
std::optional<std::vector<std::shared_ptr<LMAnnotation>>>
LMZPDFPage::getAreaAnnotations(const std::shared_ptr<LMAnnotation> &a) {
  if (isClosing() || !a) return std::nullopt;
  std::vector<std::shared_ptr<LMAnnotation>> found;
  const plat::Rect area = a->getBounds();
  if (area.isEmpty()) return found;
  for (const std::shared_ptr<LMAnnotation> &x : getAnnotations()) {
    if (!x) continue;
    const plat::Rect b = x->getBounds();
    if (!b.isEmpty() && b.intersects(area)) found.push_back(x);
  }
  return found;
}
