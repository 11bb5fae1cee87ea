// Annotation properties written into the PDF, one property per writer: with
// modify, the stored value is read first and an equal one is not written
// again; composites, batches, the sync operations that read back and tell
// the player, form values read back and the tab order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "Lib/Model/Param/LMModifiedCallback.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/Log.h"

namespace {

// A colour as the unchanged test sees it: each component times 255,
// truncated; none for no colour.
struct Bytes3 {
  // Minus one cannot come from a component between 0 and 1, so "no colour" never compares equal to
  // black, which is 0, 0, 0.
  int r = -1, g = -1, b = -1;
  bool operator==(const Bytes3 &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Truncation decides which colours count as the same: 0.5 gives 127.5 and 0.501 gives 127.755,
// both kept as 127, so with modify such a small change is not written.
Bytes3 bytesOf(const std::optional<plat::Color> &c) {
  if (!c) return {};
  return {static_cast<int>(std::trunc(c->red() * 255)), static_cast<int>(std::trunc(c->green() * 255)),
          static_cast<int>(std::trunc(c->blue() * 255))};
}

using EngineColorRead = int (DiDAZZezevo_lib::*)(int, double *, double *, double *);

// The member pointer lets the border, fill and text colour writers share one read. A getter that
// answers 0 gives the "no colour" value, which equals bytesOf of an empty optional, so clearing a
// colour that is already missing counts as unchanged.
Bytes3 storedBytes(DiDAZZezevo_lib *e, EngineColorRead read, int i) {
  double r = 0, g = 0, b = 0;
  if (!(e->*read)(i, &r, &g, &b)) return {};
  return bytesOf(plat::Color::rgb(r, g, b));
}

// Thousandths of a page coordinate, truncated, held inside an int.
long long milliOf(double v) {
  // 12.3456 becomes 12345. The clamp comes before the cast because converting a double outside the
  // integer's range is undefined; NaN, the one value unequal to itself, becomes 0.
  const double t = std::trunc(v * 1000);
  return t == t ? static_cast<long long>(std::clamp(t, -9.0e15, 9.0e15)) : 0;
}

// Takes ownership of the engine's string and frees it on return. A string that gives no text reads
// as "", so a missing entry equals an empty property.
std::string ownedBytesText(GString *s) { return ToNSString(std::unique_ptr<GString>(s)).value_or(""); }

} // namespace

//------------------------------------------------------------------------
// the frame of every writer
//------------------------------------------------------------------------

bool LMZPDFPage::writable(const std::shared_ptr<LMAnnotation> &a) const {
  // Every single-property writer passes through here before it touches the engine. The null test
  // on parse has to come first, since the held page is asked of that engine next.
  if (!a || isClosing() || !parse || a->isInstant()) return false;
  // Index calls reach whatever list is locked: a writer without this
  // page's list would write nothing, or into another page's annotation.
  if (LMAnnotPageLock::heldPage(parse) != pageNo()) {
    plat::log::printf(plat::LogLevel::Warning, "annotation of page %d written without its page's list: not written",
                      pageNo());
    return false;
  }
  return true;
}

// A writer calls this only after it has written. Without modify the document's flag stays as it
// was, so a caller can write without marking the document changed. composite reads this same flag
// to learn whether anything was written.
void LMZPDFPage::markModified(bool modify) {
  if (!modify) return;
  std::shared_ptr<LMZPDFDocument> d = document();
  if (d && !d->modify()) d->setModify(true);
}

// Opens a stretch of writes that keeps the page's list locked after this call returns, until the
// matching updateEnd. Calls may nest: three begins leave updateDepth at 2, two ends bring it to 0,
// and the third end releases the lock.
bool LMZPDFPage::updateBegin() {
  if (!parse) return false;
  if (LMAnnotPageLock::heldPage(parse) == pageNo()) {
    // The guard covers only updateLock and updateDepth and is dropped at the end of this block, so
    // it is not held while the page lock below is waited for. If the page is held by some other
    // lock and updateLock is empty, a lock of its own is still taken.
    plat::MutexLock hold(updateLockGuard);
    if (updateLock) {
      ++updateDepth;
      return true;
    }
  }
  LMAnnotPageLock lock = LMAnnotPageLock::always(parse, pageNo());
  if (!lock.owns()) return false;
  plat::MutexLock hold(updateLockGuard);
  // Moving the lock into the member is what makes it outlive this function; a local one would be
  // released on return and the writers that follow would be refused.
  updateLock.emplace(std::move(lock));
  updateDepth = 0;
  return true;
}

// Answers false when this page's list is not held or no updateBegin is open, so an unmatched end
// changes nothing.
bool LMZPDFPage::updateEnd() {
  if (!parse || LMAnnotPageLock::heldPage(parse) != pageNo()) return false;
  // Declared before the guard's block so that it is destroyed after the guard is.
  std::optional<LMAnnotPageLock> taken;
  {
    plat::MutexLock hold(updateLockGuard);
    if (!updateLock) return false;
    if (updateDepth > 0) {
      --updateDepth;
      return true;
    }
    // The reset is needed after the move: an optional that was moved from still holds a value, and
    // the next updateBegin would take it for an open update.
    taken.emplace(std::move(*updateLock));
    updateLock.reset();
  }
  // Released here, outside the guard.
  return true;
}

//------------------------------------------------------------------------
// single properties
//------------------------------------------------------------------------

std::optional<bool> LMZPDFPage::updateFlagModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  // As in the other writers, false means either refused or already equal; the caller cannot tell
  // the two apart.
  if (!writable(a)) return false;
  const int i = a->index();
  // The engine's int is compared as unsigned, so a set top bit does not make equal flags look
  // different.
  if (modify && static_cast<std::uint32_t>(parse->Annot_GetFlags(i)) == a->flag()) return false;
  parse->Annot_SetFlags(i, static_cast<int>(a->flag()));
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateOpacityModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a)) return false;
  const int i = a->index();
  // Compared exactly, with no tolerance; a stored opacity that differs only by rounding is written
  // again.
  if (modify && parse->Annot_GetTransparency(i) == a->opacity()) return false;
  parse->Annot_SetTransparency(i, a->opacity());
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateBorderColorModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a)) return false;
  const int i = a->index();
  const std::optional<plat::Color> c = a->borderColor();
  // Compared as truncated bytes, but written below at full precision.
  if (modify && storedBytes(parse, &DiDAZZezevo_lib::Annot_GetColor, i) == bytesOf(c)) return false;
  if (c) {
    parse->Annot_SetColor(i, c->red(), c->green(), c->blue());
  } else {
    // Minus one for all three components is how "no colour" is handed to the engine, here and for
    // the fill and text colours.
    parse->Annot_SetColor(i, -1, -1, -1);
  }
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateFillColorModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->fillColorAble()) return false;
  const int i = a->index();
  std::optional<plat::Color> c;
  if (a->fillColor()) {
    const plat::Color f = a->getFillColor();
    // Only a colour with all four components at 0 counts as no fill. Opaque black is written as 0,
    // 0, 0, and red with alpha 0 is still written as red, since the call below carries no alpha.
    if (!(f.red() == 0 && f.green() == 0 && f.blue() == 0 && f.alpha() == 0)) c = f;
  }
  if (modify && storedBytes(parse, &DiDAZZezevo_lib::Annot_GetInnerColor, i) == bytesOf(c)) return false;
  if (c) {
    parse->Annot_SetInnerColor(i, c->red(), c->green(), c->blue());
  } else {
    parse->Annot_SetInnerColor(i, -1, -1, -1);
  }
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateFontColorModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  // The text colour has no test of its own: it is written for the annotations that may have a font
  // size.
  if (!writable(a) || !a->fontSizeAble()) return false;
  const int i = a->index();
  const std::optional<plat::Color> c = a->fontColor();
  if (modify && storedBytes(parse, &DiDAZZezevo_lib::Annot_GetTextColor, i) == bytesOf(c)) return false;
  if (c) {
    parse->Annot_SetTextColor(i, c->red(), c->green(), c->blue());
  } else {
    parse->Annot_SetTextColor(i, -1, -1, -1);
  }
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateBorderWidthModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->borderWidthAble()) return false;
  const int i = a->index();
  // Only the width is compared, but style, width and dash go out together because the engine call
  // takes all three. A change of style or dash alone is left to updateBorderStyleModify.
  if (modify && parse->Annot_GetBorderWidth(i) == a->borderWidth()) return false;
  std::vector<double> dash = a->lineDashPattern();
  parse->Annot_SetBorderStyle(i, a->borderStyle(), a->borderWidth(), dash.empty() ? nullptr : dash.data(),
                              static_cast<int>(dash.size()));
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateBorderStyleModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->borderWidthAble()) return false;
  const int i = a->index();
  std::vector<double> dash = a->lineDashPattern();
  // Unchanged here means the same style and a stored dash, not empty, equal to the annotation's
  // own; the width is not compared.
  if (modify && parse->Annot_GetBorderType(i) == a->borderStyle()) {
    // With a null buffer the call gives the count. It is checked against the limit and against the
    // annotation's own dash before a buffer is sized by it, and the second read must report the
    // same count before the values are compared.
    const int n = parse->Annot_GetBorderDash(i, nullptr);
    if (n > 0 && n <= lmzpdf::maxDashCount && static_cast<std::size_t>(n) == dash.size()) {
      std::vector<double> stored(static_cast<std::size_t>(n));
      if (parse->Annot_GetBorderDash(i, stored.data()) == n && stored == dash) return false;
    }
  }
  parse->Annot_SetBorderStyle(i, a->borderStyle(), a->borderWidth(), dash.empty() ? nullptr : dash.data(),
                              static_cast<int>(dash.size()));
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateBorderEffectIntensityModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->borderWidthAble()) return false;
  const int i = a->index();
  if (modify && parse->Annot_GetBorderEffectIntensity(i) == a->borderEffectIntensity()) return false;
  // Written on both roads, as every other writer.
  parse->Annot_SetBorderEffect(i, 1, a->borderEffectIntensity());
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateNameModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->nameAble()) return false;
  const int i = a->index();
  // The name is read and written under the same key, so the comparison is with exactly the entry
  // that would be replaced.
  if (modify && ownedUTF8(parse->Annot_GetNameValue(i, "Name")) == a->name()) return false;
  parse->Annot_SetNameValue(i, "Name", a->name().c_str());
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateHeadModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->headTailAble()) return false;
  const int i = a->index();
  // Arrow 0 is the head and 1 the tail. Only the head is compared, but the call below takes both
  // ends, so a changed head writes the current tail along with it; updateTailModify mirrors this.
  if (modify && ownedBytesText(parse->Annot_GetArrow(i, 0)) == a->head()) return false;
  parse->Annot_SetArrow(i, a->head().c_str(), a->tail().c_str());
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateTailModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->headTailAble()) return false;
  const int i = a->index();
  if (modify && ownedBytesText(parse->Annot_GetArrow(i, 1)) == a->tail()) return false;
  parse->Annot_SetArrow(i, a->head().c_str(), a->tail().c_str());
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateFontSizeModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->fontSizeAble()) return false;
  const int i = a->index();
  if (modify && parse->Annot_GetFontSize(i) == a->fontSize()) return false;
  parse->Annot_SetFontSize(i, a->fontSize());
  markModified(modify);
  return true;
}

bool LMZPDFPage::updateHighlightingModeModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a)) return false;
  const int i = a->index();
  // This writer asks for no ability of the annotation, unlike the name, arrow and font writers, so
  // any writable annotation may receive the entry.
  if (modify && ownedUTF8(parse->Annot_GetNameValue(i, "H")) == a->highlightingMode()) return false;
  parse->Annot_SetNameValue(i, "H", a->highlightingMode().c_str());
  markModified(modify);
  return true;
}

namespace {

// A date entry ("M", "CreationDate"): an empty date removes it.
bool writeDate(DiDAZZezevo_lib *e, int i, const char *key, const std::string &date, bool modify) {
  // A missing entry reads as "", so with modify an empty date against a missing entry returns here
  // and nothing is removed.
  if (modify && ownedBytesText(e->Annot_GetStringValue(i, key)) == date) return false;
  if (date.empty()) {
    e->Annot_RemoveValue(i, key);
  } else {
    e->Annot_SetStringValue(i, key, date.c_str());
  }
  return true;
}

} // namespace

std::optional<bool> LMZPDFPage::updateCreationDateModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  // The writable test has to stand first: writeDate works by list index and does not check which
  // page's list is held.
  if (!writable(a) || !writeDate(parse, a->index(), "CreationDate", a->creationDate(), modify)) return false;
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateDateModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !writeDate(parse, a->index(), "M", a->date(), modify)) return false;
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateContentsModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a)) return false;
  const std::string contents = a->getContents().value_or("");
  // For a form annotation the text is the field's value, not the annotation's contents. The field
  // is found by reference number; if there is none, nothing is written, rather than the text
  // landing in the contents.
  const int field = a->form() ? parse->Field_FindByAnnot(a->refNo()) : -1;
  if (a->form() && field < 0) return false;
  if (field >= 0) {
    if (modify && ownedUTF8(parse->Field_GetValue(field)) == contents) return false;
    // The value is read back as UTF-8 but written as wide text. The temporary wide string lives
    // until the end of the statement, so its pointer is valid for the call.
    parse->Field_SetValue(field, wideOf(contents).c_str());
  } else {
    const int i = a->index();
    if (modify && ownedUTF8(parse->Annot_GetContents(i)) == contents) return false;
    parse->Annot_SetContents(i, wideOf(contents).c_str());
  }
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateFormStateModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->form()) return false;
  const int field = parse->Field_FindByAnnot(a->refNo());
  if (field < 0) return false;
  // The field alone is not enough: indexByForm picks the button within it, for the read and for
  // the write alike.
  if (modify && parse->Field_BtnGetState(field, a->indexByForm()) == a->state()) return false;
  parse->Field_BtnSetState(field, a->indexByForm(), a->state());
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updateBoundsModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a)) return false;
  const int i = a->index();
  const plat::Rect b = a->getBounds();
  std::shared_ptr<LMZPDFDocument> d = document();
  // A zoom of zero or less counts as 1, as in annotationRectInBounds. Both directions must use the
  // same zoom, or a rectangle written here would read back at another place.
  const double z = d->sourceZoom() > 0 ? d->sourceZoom() : 1;
  const double milliPercent = lmzoom::boundsMilliPercent(z);
  // Two opposite corners go from bounds space to page space, the reverse of
  // annotationRectInBounds. Which one has the smaller y depends on the page, so they are sorted
  // next: y values of 700 and 650 give y1 = 650 and y2 = 700.
  const TFPoint p1 =
      parse->DP2PG(pageNo(), milliPercent, GPoint{lmzpdf::thousandths(b.minX()), lmzpdf::thousandths(b.minY())});
  const TFPoint p2 =
      parse->DP2PG(pageNo(), milliPercent, GPoint{lmzpdf::thousandths(b.maxX()), lmzpdf::thousandths(b.maxY())});
  // Compared normalised: the stored rectangle is, and the page's y axis
  // runs the other way.
  const double x1 = std::min(p1.x, p2.x), y1 = std::min(p1.y, p2.y);
  const double x2 = std::max(p1.x, p2.x), y2 = std::max(p1.y, p2.y);
  if (modify) {
    double s1 = 0, t1 = 0, s2 = 0, t2 = 0;
    // If the stored rectangle cannot be read, the new one is written without a comparison.
    if (parse->Annot_GetRect(i, &s1, &t1, &s2, &t2, 0)) {
      const double sx1 = std::min(s1, s2), sy1 = std::min(t1, t2), sx2 = std::max(s1, s2), sy2 = std::max(t1, t2);
      // Thousandths absorb the rounding of the conversion: 100.0004 and 100.0009 both become
      // 100000 and count as equal. All four edges must agree for the write to be skipped.
      if (milliOf(x1) == milliOf(sx1) && milliOf(y1) == milliOf(sy1) && milliOf(x2) == milliOf(sx2) &&
          milliOf(y2) == milliOf(sy2))
        return false;
    }
  }
  parse->Annot_SetRect(i, x1, y1, x2, y2, 0);
  markModified(modify);
  return true;
}

std::optional<bool> LMZPDFPage::updatePathListModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a)) return false;
  std::optional<LMAnnotation::PathList> paths = a->pathList();
  // No path list means nothing to write; a list that exists but is empty is still passed on.
  if (!paths) return false;
  std::shared_ptr<LMZPDFDocument> d = document();
  // Remembered before the points are written, because the point writer does not know about modify
  // and the flag has to be put back afterwards when modify is false.
  const bool before = d->modify();
  const bool wrote = annotSetPathPointsIndexA(*paths, a->index());
  // The point writer marks the document itself; without modify it stays.
  if (!modify) d->setModify(before);
  return wrote;
}

std::optional<bool> LMZPDFPage::updateImageModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!writable(a) || !a->isImageAble()) return false;
  std::shared_ptr<LMImage> image = a->image();
  // A handle of 0 stands for no stream, whether the annotation has no image or the stream could
  // not be made. The stored image is not compared, so modify decides only whether the document is
  // marked.
  const int h = image ? handleImageColorKey(image->copyImage(), std::nullopt) : 0;
  if (h == 0) {
    plat::log::printf(plat::LogLevel::Warning, "image of annotation %d: no image stream, nothing written", a->refNo());
    return false;
  }
  if (parse->Annot_SetImage(a->index(), h) == 0) {
    // When the engine refuses the image, the encoder is still this function's to delete; after a
    // successful call it is not deleted here.
    parse->StreamEncoder_Delete(h);
    return false;
  }
  setImageInfo(a);
  markModified(modify);
  return true;
}

//------------------------------------------------------------------------
// composites
//------------------------------------------------------------------------

bool LMZPDFPage::composite(const std::shared_ptr<LMAnnotation> &a, bool, const std::function<void()> &writers) {
  if (!writable(a)) return false;
  std::shared_ptr<LMZPDFDocument> d = document();
  // The document's flag serves as the signal: it is cleared, the writers run, and a flag set again
  // means something was written. If not, the earlier value returns, so a document already changed
  // stays so. The signal depends on markModified, which does nothing without modify, so single
  // writers called with modify false do not show up in the result.
  const bool m0 = d->modify();
  d->setModify(false);
  writers();
  const bool wrote = d->modify();
  if (!wrote) d->setModify(m0);
  return wrote;
}

std::optional<bool> LMZPDFPage::updateStyleModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  // The single results are dropped because composite judges by the flag. Each writer checks for
  // itself whether the annotation can have its property, so the whole set can be run on any kind.
  return composite(a, modify, [&] {
    updateBorderColorModify(a, modify);
    updateOpacityModify(a, modify);
    updateBorderWidthModify(a, modify);
    updateFillColorModify(a, modify);
    updateHighlightingModeModify(a, modify);
    updateHeadModify(a, modify);
    updateTailModify(a, modify);
    updateFontColorModify(a, modify);
    updateFontSizeModify(a, modify);
  });
}

std::optional<bool> LMZPDFPage::updateLinkModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  // The kind is tested before composite, so for another annotation the document's flag is not
  // touched at all.
  if (!a || a->kind() != LMAnnotKind::Link) return false;
  return composite(a, modify, [&] { setAnnotationLinkPartRefNoModify(a, a->refNo(), modify); });
}

std::optional<bool> LMZPDFPage::updateScreenModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  if (!a || a->kind() != LMAnnotKind::Screen) return false;
  return composite(a, modify, [&] { setAnnotationScreenPartRefNoModify(a, a->refNo(), modify); });
}

std::optional<bool> LMZPDFPage::updateRenditionModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  // No kind is tested here or in the two composites below; only the checks in composite apply.
  return composite(a, modify, [&] { setAnnotationRenditionPartRefNoModify(a, a->refNo(), modify); });
}

std::optional<bool> LMZPDFPage::updateRenditionActionModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  return composite(a, modify, [&] { setAnnotationRenditionActionPartRefNoModify(a, a->refNo(), modify); });
}

std::optional<bool> LMZPDFPage::updatePosterModify(const std::shared_ptr<LMAnnotation> &a, bool modify) {
  return composite(a, modify, [&] { setAnnotationPosterPartRefNoModify(a, a->refNo(), modify); });
}

//------------------------------------------------------------------------
// batches and sync operations
//------------------------------------------------------------------------

void LMZPDFPage::writeAll(const std::shared_ptr<LMAnnotation> &a) {
  // The caller must hold this page's list, as each writer checks it anew and refuses without it.
  // All run with modify true, so equal values are skipped and a real change marks the document.
  // Dates, path list, image and highlighting mode are not among them.
  updateBoundsModify(a, true);
  updateOpacityModify(a, true);
  updateFlagModify(a, true);
  updateBorderColorModify(a, true);
  updateBorderWidthModify(a, true);
  updateFillColorModify(a, true);
  updateContentsModify(a, true);
  updateNameModify(a, true);
  updateHeadModify(a, true);
  updateTailModify(a, true);
  updateFontColorModify(a, true);
  updateFontSizeModify(a, true);
}

std::optional<bool> LMZPDFPage::updateAnnotation(const std::shared_ptr<LMAnnotation> &a) {
  if (!a || isClosing() || !parse || a->isInstant()) return false;
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return false;
  writeAll(a);
  // True says the list was held and the writers ran, not that a value changed.
  return true;
}

void LMZPDFPage::syncAnnotationReread(const std::shared_ptr<LMAnnotation> &a) {
  if (isClosing() || !a || a->isInstant()) return;
  const bool parsed = a->parsed();
  // The parsed mark is taken off only for the call, so that setAnnotationSendPost meets an
  // annotation not yet parsed, and is then put back to what it was.
  a->setParsed(false);
  setAnnotationSendPost(a, true);
  a->setParsed(parsed);
}

bool LMZPDFPage::syncWith(const std::shared_ptr<LMAnnotation> &a, const std::function<void()> &write,
                          const std::function<void()> &then) {
  // The frame of the sync operations: write and then run under one lock, so what is read back is
  // what was just written, with no other holder of the list in between. The lock is released on
  // return, before a caller posts its callback. True means the list was held, even if the writer
  // found nothing to change.
  if (!a || isClosing() || !parse || a->isInstant()) return false;
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return false;
  write();
  if (then) then();
  return true;
}

bool LMZPDFPage::syncBounds(const std::shared_ptr<LMAnnotation> &a) {
  plat::Rect old;
  const bool done = syncWith(
      a,
      [&] {
        // The old rectangle has to come from the PDF before the write, since the annotation
        // already carries the new bounds.
        old = annotationRectInBounds(a->index());
        updateBoundsModify(a, true);
      },
      [&] { a->setBounds(annotationRectInBounds(a->index())); });
  if (!done) return false;
  // Reached after syncWith has released the lock, so the callback is not posted from under it. It
  // is posted even when the rectangle was equal and not written.
  auto callback = std::make_shared<LMModifiedCallback>();
  callback->setTarget(a);
  callback->setType(LMModifiedCallback::typeBounds);
  callback->setOldBounds(old);
  postModifiedAnnotation(callback);
  return true;
}

bool LMZPDFPage::syncPathList(const std::shared_ptr<LMAnnotation> &a) {
  // New points may change the rectangle, so the bounds are read back from the engine once the path
  // is written.
  const bool done = syncWith(
      a, [&] { updatePathListModify(a, true); }, [&] { a->setBounds(annotationRectInBounds(a->index())); });
  if (!done) return false;
  auto callback = std::make_shared<LMModifiedCallback>();
  callback->setTarget(a);
  callback->setType(LMModifiedCallback::typePathList);
  // Unlike the old bounds, the old path comes from the annotation itself; without one, an empty
  // list is sent.
  callback->setOldPathList(a->oldPathList().value_or(LMAnnotation::PathList{}));
  postModifiedAnnotation(callback);
  return true;
}

bool LMZPDFPage::syncBorderColor(const std::shared_ptr<LMAnnotation> &a) {
  // The two colour operations pass no second step: nothing is read back and no callback is posted
  // here.
  return syncWith(
      a, [&] { updateBorderColorModify(a, true); }, nullptr);
}

bool LMZPDFPage::syncFillColor(const std::shared_ptr<LMAnnotation> &a) {
  return syncWith(
      a, [&] { updateFillColorModify(a, true); }, nullptr);
}

// Each use defines one member that writes its property and then rereads the whole annotation under
// the same lock. The reread also runs when the writer skipped an equal value.
#define LMZPDF_SYNC_REREAD(Sync, Writer)                                                                               \
  bool LMZPDFPage::Sync(const std::shared_ptr<LMAnnotation> &a) {                                                      \
    return syncWith(                                                                                                   \
        a, [&] { Writer(a, true); }, [&] { syncAnnotationReread(a); });                                                \
  }

LMZPDF_SYNC_REREAD(syncOpacity, updateOpacityModify)
LMZPDF_SYNC_REREAD(syncBorderWidth, updateBorderWidthModify)
LMZPDF_SYNC_REREAD(syncName, updateNameModify)
LMZPDF_SYNC_REREAD(syncHead, updateHeadModify)
LMZPDF_SYNC_REREAD(syncTail, updateTailModify)
LMZPDF_SYNC_REREAD(syncFontSize, updateFontSizeModify)
LMZPDF_SYNC_REREAD(syncFontColor, updateFontColorModify)
LMZPDF_SYNC_REREAD(syncFlag, updateFlagModify)
LMZPDF_SYNC_REREAD(syncContents, updateContentsModify)
#undef LMZPDF_SYNC_REREAD

bool LMZPDFPage::syncAnnotation(const std::shared_ptr<LMAnnotation> &a) {
  return syncWith(
      a, [&] { writeAll(a); }, [&] { syncAnnotationReread(a); });
}

//------------------------------------------------------------------------
// form values read back
//------------------------------------------------------------------------

std::optional<bool> LMZPDFPage::importFormValue(const std::shared_ptr<LMAnnotation> &a) {
  if (!a || isClosing() || !parse || a->isInstant()) return false;
  std::shared_ptr<LMForm> form = a->form();
  if (!form) return false;
  // The field is found by reference number rather than list index, and no page lock is taken here.
  const int field = parse->Field_FindByAnnot(a->refNo());
  if (field < 0) return false;
  const std::string value = ownedUTF8(parse->Field_GetValue(field));
  // The opposite direction of updateContentsModify: the PDF's value goes into the form object, and
  // the document is not marked. True means the value differed and was taken over.
  if (value == form->value()) return false;
  form->setValue(value);
  return true;
}

std::optional<bool> LMZPDFPage::importFormState(const std::shared_ptr<LMAnnotation> &a) {
  if (!a || isClosing() || !parse || a->isInstant() || !a->form()) return false;
  const int field = parse->Field_FindByAnnot(a->refNo());
  if (field < 0) return false;
  const int state = parse->Field_BtnGetState(field, a->indexByForm());
  // As with the value, true is answered only for a state that changed.
  if (state == a->state()) return false;
  a->setState(state);
  return true;
}

//------------------------------------------------------------------------
// tab order
//------------------------------------------------------------------------

std::optional<bool> LMZPDFPage::updateTapOrderNewIndexModify(const std::shared_ptr<LMAnnotation> &a, int k,
                                                             bool modify) {
  if (!writable(a) || k < 0) return false;
  // Held to the end, so the page's list cannot change between this copy and setAnnotations.
  plat::RecursiveMutexLock hold(annotationLock());
  std::vector<std::shared_ptr<LMAnnotation>> list = LMPage::getAnnotations();
  if (static_cast<std::size_t>(k) >= list.size()) return false;
  auto at = std::find(list.begin(), list.end(), a);
  if (at == list.end()) return false;
  // The list without a, then a at k: the front k + 1 of that order go to
  // the engine, so a forward move names every object once too.
  list.erase(at);
  // Moving A to 2 in A B C D gives B C A D and sends B, C, A; moving D to 1 gives A D B C and
  // sends A, D. After the erase the list still has at least k entries, so the insert position is
  // valid.
  list.insert(list.begin() + k, a);
  std::vector<int> numbers;
  numbers.reserve(static_cast<std::size_t>(k) + 1);
  for (int p = 0; p <= k; ++p) numbers.push_back(list[static_cast<std::size_t>(p)]->refNo());
  // On refusal only the local copy has been reordered; the page keeps its list and the annotations
  // their indices.
  if (!parse->Annot_SetTabOrder(pageNo(), numbers.data(), k + 1)) return false;
  for (const std::shared_ptr<LMAnnotation> &x : list) {
    // The writers address annotations by index, and the new order moves those indices, so each is
    // looked up again by reference number. One that is not found keeps its old index.
    const int found = parse->Annot_FindAnnot(x->refNo());
    if (found >= 0 && found != x->index()) x->setIndex(found);
  }
  // Sorted by the engine's indices, so the page's list follows the engine's order; entries with
  // equal indices keep the order given above.
  std::stable_sort(list.begin(), list.end(), [](const auto &l, const auto &r) { return l->index() < r->index(); });
  setAnnotations(std::move(list));
  markModified(modify);
  return true;
}
