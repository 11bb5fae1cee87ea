// The annotation manager's visual properties: opacity (with the switch of
// toggle annotations between their prepared states), colours, border,
// line endings, font, text rotation, quadding and path points, each
// written through the annotation and drawn anew.
#include <cstring>
#include <functional>
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

using namespace annotmgr;

namespace {

// A free text typed like a typewriter (both spellings occur).
bool typewriter(Annot *a, Dict *d) {
  // A missing IT, or one that is not a name, means no typewriter. The comparison minds case, hence
  // the two spellings.
  Object it;
  if (!a->isType("FreeText") || !d->lookup("IT", &it)->isName()) return false;
  return !std::strcmp(it.getName(), "FreeTextTypewriter") || !std::strcmp(it.getName(), "FreeTextTypeWriter");
}

// p - t raised by whole turns until it is not negative.
int relativeTurn(int p, int t) {
  // With p = 90 and t = 270 the difference is -180, and one turn makes it 180. Values are only
  // raised: a difference of 360 or more stays as it is.
  int r = p - t;
  while (r < 0) r += 360;
  return r;
}

} // namespace

// Runs read on the stored dictionary under the document lock and gives failed if there is no
// annotation or no dictionary. The object d ends with this call, so read must not keep the Dict
// pointer.
template <typename R>
R DiDAZAnnotManager::readProperty(int i, R failed, const std::function<R(Annot *, Dict *)> &read) {
  Annot *a = annotAt(i);
  if (!a) return failed;
  DocLock lock(doc);
  Object d;
  return a->getObject(&d)->isDict() ? read(a, d.getDict()) : failed;
}

// Common path of the setters: touch the annotation, write, then draw. A regen of 0 or more goes on
// to RefreshAppearance, whatever write returned; -1 leaves the drawing to the callback, for
// setters that choose the mode or the need from the dictionary or the result.
int DiDAZAnnotManager::writeProperty(int i, int regen, const std::function<int(Annot *, Dict *)> &write) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  // The dictionary to write comes from Touch, not from getObject as in readProperty; without one
  // nothing is changed.
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  const int result = write(a, d);
  if (regen >= 0) RefreshAppearance(a, d, regen, 1, nullptr);
  return result;
}

// Gives 0 also when there is no annotation, so a caller can't tell that from an opacity of 0.
double DiDAZAnnotManager::GetTransparency(int i) {
  return readProperty<double>(i, 0.0, [](Annot *a, Dict *d) { return a->getTransparency(d); });
}

int DiDAZAnnotManager::SetTransparency(int i, double opacity) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  // Annotations without the flag have no states to switch and take the common path.
  if (!(a->flags & annotFlagTogglable)) {
    return writeProperty(i, 0, [&](Annot *an, Dict *d) { return an->setTransparency(d, opacity); });
  }
  DocLock lock(doc);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  // Read before the write, because the old value tells which state is shown now.
  const double old = a->getTransparency(d);
  const int result = a->setTransparency(d, opacity);
  // Only a step across zero switches the state. From 0.5 to 0.8 the method ends here with the
  // appearance left alone; from 0.5 to 0 it goes on.
  if ((opacity <= 0) == (old <= 0)) return result;
  Object ap, n, n0, n1;
  // The switch needs N, N0 and N1 as indirect objects, and N must be the one that fits the old
  // opacity: N1 if that was above zero, else N0. If N is something else, the appearance is drawn
  // by RefreshAppearance instead.
  if (d->lookup("AP", &ap)->isDict() && indirect(*ap.dictLookupNF("N", &n)) && indirect(*ap.dictLookupNF("N0", &n0)) &&
      indirect(*ap.dictLookupNF("N1", &n1)) && numberOf(n) == numberOf(old <= 0 ? n0 : n1)) {
    // AP may be an object of its own, so a new dictionary is built for this annotation and the old
    // one is not edited. Entries are taken unfollowed, which keeps the streams as references.
    Object own, c;
    own.initDict(doc->getXRef());
    for (int k = 0; k < ap.dictGetLength(); ++k) own.dictSet(ap.dictGetKey(k), ap.dictGetValNF(k, &c));
    Object &shown = opacity <= 0 ? n0 : n1;
    // A copy goes into the dictionary, as shown is still needed for setAppearance.
    own.dictSet("N", shown.copy(&c));
    a->setAppearance(&shown, -1);
    d->set("AP", &own);
    // The prepared stream is used as it is, so this path has no drawing step.
    Refresh(a, 0);
    return 1;
  }
  RefreshAppearance(a, d, 0, 1, nullptr);
  return result;
}

// If the annotation can't be read the result is 0 and r, g and b are not written.
int DiDAZAnnotManager::GetColor(int i, double *r, double *g, double *b) {
  return readProperty<int>(i, 0, [&](Annot *a, Dict *d) { return a->getColor(d, r, g, b) ? 1 : 0; });
}

int DiDAZAnnotManager::SetColor(int i, double r, double g, double b) {
  return writeProperty(i, 0, [&](Annot *a, Dict *d) { return a->setColor(d, r, g, b); });
}

int DiDAZAnnotManager::GetInnerColor(int i, double *r, double *g, double *b) {
  return readProperty<int>(i, 0, [&](Annot *a, Dict *d) { return a->getInnerColor(d, r, g, b); });
}

int DiDAZAnnotManager::SetInnerColor(int i, double r, double g, double b) {
  return writeProperty(i, 0, [&](Annot *a, Dict *d) { return a->setInnerColor(d, r, g, b); });
}

int DiDAZAnnotManager::GetTextColor(int i, double *r, double *g, double *b) {
  return readProperty<int>(i, 0, [&](Annot *a, Dict *d) { return a->getTextColor(d, r, g, b); });
}

int DiDAZAnnotManager::SetTextColor(int i, double r, double g, double b) {
  return writeProperty(i, 0, [&](Annot *a, Dict *d) { return a->setTextColor(d, r, g, b); });
}

// One above the stored type, so that 0 can mean "no border style": type 0 is reported as 1.
// SetBorderStyle takes the same numbering and subtracts the 1 again.
int DiDAZAnnotManager::GetBorderType(int i) {
  Annot *a = annotAt(i);
  return a && a->getBorderStyle() ? (int)a->getBorderStyle()->type + 1 : 0;
}

double DiDAZAnnotManager::GetBorderWidth(int i) {
  Annot *a = annotAt(i);
  return a && a->getBorderStyle() ? a->getBorderStyle()->width : 0;
}

double DiDAZAnnotManager::GetBorderEffectIntensity(int i) {
  Annot *a = annotAt(i);
  return a && a->getBorderStyle() ? a->getBorderStyle()->intensity : 0;
}

// Returns the number of dash entries. The buffer must have room for all of them, so ask with a
// null dash first; the length is not checked here.
int DiDAZAnnotManager::GetBorderDash(int i, double *dash) {
  Annot *a = annotAt(i);
  AnnotBorderStyle *s = a ? a->getBorderStyle() : nullptr;
  if (!s) return 0;
  if (dash && s->dash) std::memcpy(dash, s->dash, sizeof(double) * (size_t)s->dashLength);
  return s->dashLength;
}

// kind counts from 1, as GetBorderType reports it: 1 is passed on as type 0.
int DiDAZAnnotManager::SetBorderStyle(int i, int kind, double width, double *dash, int dashLength) {
  return writeProperty(i, 0,
                       [&](Annot *a, Dict *d) { return a->setBorderStyle(d, kind - 1, width, dash, dashLength); });
}

int DiDAZAnnotManager::SetBorderEffect(int i, int effect, double intensity) {
  return writeProperty(i, 0, [&](Annot *a, Dict *d) { return a->setBorderEffect(d, effect, intensity); });
}

GString *DiDAZAnnotManager::GetArrow(int i, int end) {
  return readProperty<GString *>(i, nullptr, [&](Annot *a, Dict *d) { return a->getArrow(d, end); });
}

int DiDAZAnnotManager::SetArrow(int i, const char *start, const char *end) {
  return writeProperty(i, 0, [&](Annot *a, Dict *d) { return a->setArrow(d, start, end); });
}

GString *DiDAZAnnotManager::GetFontName(int i) {
  return readProperty<GString *>(i, nullptr, [](Annot *a, Dict *d) { return a->getFontName(d); });
}

int DiDAZAnnotManager::SetFontName(int i, const char *name) {
  // Drawing is left to the callback because the mode depends on the dictionary: 1 for a
  // typewriter, else 0. SetFontSize works the same way.
  return writeProperty(i, -1, [&](Annot *a, Dict *d) {
    // A null name becomes an empty string. The string lives only until the callback returns.
    GString font(name ? name : "");
    const int r = a->setFontName(d, &font, exporter);
    RefreshAppearance(a, d, typewriter(a, d) ? 1 : 0, 1, nullptr);
    return r;
  });
}

double DiDAZAnnotManager::GetFontSize(int i) {
  return readProperty<double>(i, 0.0, [](Annot *a, Dict *d) { return a->getFontSize(d); });
}

int DiDAZAnnotManager::SetFontSize(int i, double size) {
  return writeProperty(i, -1, [&](Annot *a, Dict *d) {
    const int r = a->setFontSize(d, size);
    RefreshAppearance(a, d, typewriter(a, d) ? 1 : 0, 1, nullptr);
    return r;
  });
}

// Gives 0 also when no page is locked or the page can't be had, so text angles are then measured
// against an unrotated page.
int DiDAZAnnotManager::lockedRotation() {
  Page *p = doc && lockedPage ? doc->getCatalog()->getPage(lockedPage) : nullptr;
  return p ? p->getRotate() : 0;
}

// Converts the stored angle to one relative to the page rotation: with the page at 90 and 270
// stored, the result is 180.
int DiDAZAnnotManager::GetTextRotate(int i) {
  return readProperty<int>(i, 0,
                           [&](Annot *a, Dict *d) { return relativeTurn(lockedRotation(), a->getTextRotate(d)); });
}

// The same formula serves both directions, since p - (p - t) is t again. With the page at 90, an
// angle of 180 gives -90 and is handed on as 270, which GetTextRotate turns back into 180. Other
// types are refused before anything is touched.
int DiDAZAnnotManager::SetTextRotate(int i, int degrees) {
  Annot *a = annotAt(i);
  if (!a || !(a->isType("FreeText") || a->isType("Stamp") || a->isType("Widget"))) return 0;
  return writeProperty(
      i, 0, [&](Annot *an, Dict *d) { return an->setTextRotate(d, relativeTurn(lockedRotation(), degrees)); });
}

int DiDAZAnnotManager::GetQuadding(int i) {
  return readProperty<int>(i, 0, [](Annot *a, Dict *d) { return a->getQuadding(d); });
}

int DiDAZAnnotManager::SetQuadding(int i, int quadding) {
  return writeProperty(i, 0, [&](Annot *a, Dict *d) { return a->setQuadding(d, quadding); });
}

int DiDAZAnnotManager::GetPathNum(int i) {
  return readProperty<int>(i, 0, [](Annot *a, Dict *d) { return a->getPathNum(d); });
}

int DiDAZAnnotManager::GetPathPoints(int i, int n, double *points) {
  return readProperty<int>(i, 0, [&](Annot *a, Dict *d) { return a->getPathPoints(d, n, points); });
}

int DiDAZAnnotManager::SetPathPoints(int i, double *points, int count, int n) {
  // -1 keeps writeProperty from drawing, as only the result of setPathPoints tells whether there
  // is something to draw.
  return writeProperty(i, -1, [&](Annot *a, Dict *d) {
    const int r = a->setPathPoints(d, points, count, n);
    // A rejected change leaves the appearance as it was.
    if (r > 0) RefreshAppearance(a, d, 1, 1, nullptr);
    return r;
  });
}
