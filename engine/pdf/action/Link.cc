/*
 * Turns a page's annotations into clickable links and finds the one under a point. Links filters
 * the annotation array and builds a Link for each candidate; the Link reads its rectangle, then
 * the action its subtype calls for, then any quadrilaterals, and is kept only if the action is
 * usable. A hit test checks the rectangle first and then the quadrilaterals, using IsCCW on each
 * edge. That test needs corners in counter-clockwise order, so both quadrilateral readers
 * rearrange them before storing.
 */
#include "pdf/action/Link.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Geometry/CQuadrilateral.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/FieldLookup.h"
#include "pdf/doc/PDFDoc.h"
#include "util/Error.h"

namespace {
// Cross products within this of 0 count as collinear.
constexpr double collinearTolerance = 0.05;
// An edge whose minor extent is below this and a tenth of its major extent
// is taken as axis-parallel.
constexpr double axisTolerance = 0.001;
constexpr double axisRatio = 10;
} // namespace

// For the edge (0,0)-(10,10) the point (5,8) gives c = 30 and is on the left.
int IsCCW(double x1, double y1, double x2, double y2, double x3, double y3) {
  double dx = x2 - x1, dy = y2 - y1;
  double ax = std::fabs(dx), ay = std::fabs(dy);
  // For an edge taken as horizontal only y matters: left means above when it runs rightwards and
  // below otherwise. A zero-length edge also ends up here.
  if (ay == 0 || (ay < ax && ay < axisTolerance && ax / ay > axisRatio)) {
    return x2 > x1 ? y3 > y1 : y3 < y1;
  }
  if (ax == 0 || (ax < ay && ax < axisTolerance && ay / ax > axisRatio)) {
    return y2 > y1 ? x3 < x1 : x3 > x1;
  }
  double ex = x3 - x1, ey = y3 - y1;
  double c = dx * ey - dy * ex;
  if (c > collinearTolerance) return 1;
  if (c < -collinearTolerance) return 0;
  // Nearly collinear points: one behind the start is not left, one past the end is. On
  // (0,0)-(10,10), (20,20) gives 800 > 200 and returns 1, while (5,5) gives 50 and returns 0.
  if (dx * ex < 0 || dy * ey < 0) return 0;
  return ex * ex + ey * ey > dx * dx + dy * dy;
}

//------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------

namespace {

RefPtr<LinkAction> adoptAction(LinkAction *a) { return adoptRef(a); }

// The action of an /A or /AA entry when it is a dictionary.
RefPtr<LinkAction> actionOf(PDFDoc *doc, Object &owner, const char *key, GString *baseURI, Ref *annotRef) {
  Object a, aNF;
  if (!owner.dictLookup(key, &a)->isDict()) return nullptr;
  // The entry is also read unresolved, so that parseAction receives the reference as well as the
  // dictionary.
  owner.dictLookupNF(key, &aNF);
  return adoptAction(LinkAction::parseAction(doc, &a, baseURI, &aNF, annotRef, 0));
}

bool usable(const RefPtr<LinkAction> &a) { return a && a->getKind() != actionUnknown && a->isOk(); }

// Subtitles without a page of their own belong to the page of the screen
// that plays them.
void claimSubtitles(Rendition *rendition, int pageNum) {
  for (int i = 0; rendition && i < rendition->getNumSubtitles(); ++i) {
    MediaSubtitleInfo *s = rendition->getSubtitle(i);
    if (s->getPage() <= 0) s->setPage(pageNum);
  }
}

Rendition *renditionOf(const RefPtr<LinkAction> &a) {
  return a && a->getKind() == actionRendition ? static_cast<LinkRendition *>(a.get())->getRendition() : nullptr;
}

// Appends the quadrilateral (p0, p1, p2, p3) as (p2, p3, p1, p0), the
// order screen hit areas are tested in.
void addScreenQuad(std::vector<double> *quads, const double *p) {
  // Corners stored as top left, top right, bottom left, bottom right come out counter-clockwise:
  // (0,10), (10,10), (0,0), (10,0) becomes (0,0), (10,0), (10,10), (0,10).
  const int order[4] = {2, 3, 1, 0};
  for (int k : order) {
    quads->push_back(p[2 * k]);
    quads->push_back(p[2 * k + 1]);
  }
}

} // namespace

Link::Link(PDFDoc *doc, Dict *dict, GString *baseURI, Ref annotRefA, int pageNum)
    : x1(0), y1(0), x2(0), y2(0), quadCount(0), ok(0), annotRef(annotRefA) {
  Object rect;
  // A bad rectangle returns early with ok still 0 and no action.
  if (!dict->lookup("Rect", &rect)->isArray()) {
    error(errSyntaxError, -1, "Annotation rectangle is wrong type");
    return;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object e;
    if (!rect.arrayGet(i, &e)->isNum()) {
      error(errSyntaxError, -1, "Bad annotation rectangle");
      return;
    }
    v[i] = e.getNum();
  }
  // Rect may name either pair of opposite corners. Sorting them is required by inRect and by the
  // clamp in readLinkQuads, which needs lo <= hi.
  x1 = std::min(v[0], v[2]);
  x2 = std::max(v[0], v[2]);
  y1 = std::min(v[1], v[3]);
  y2 = std::max(v[1], v[3]);

  Object annot;
  annot.initDict(dict);
  Ref *ref = &annotRef;
  std::string subtype = dict->lookupName("Subtype");
  if (subtype == "Link") {
    Object a;
    // Dest counts only when there is no A entry; an A that fails to parse does not fall back to
    // it.
    if (dict->lookup("A", &a)->isNull()) {
      Object dest;
      if (!dict->lookup("Dest", &dest)->isNull()) action = adoptAction(LinkAction::parseDest(&dest));
    } else {
      Object aNF;
      dict->lookupNF("A", &aNF);
      action = adoptAction(LinkAction::parseAction(doc, &a, baseURI, &aNF, ref, 0));
    }
    readLinkQuads(dict);
  } else if (subtype == "RichMedia") {
    action = adoptAction(LinkAction::parseRichMedia(dict, ref));
  } else if (subtype == "Movie") {
    Object movie, a;
    dict->lookup("A", &a);
    // Only an explicit false in A turns the movie off; a missing A still plays it.
    if (dict->lookup("Movie", &movie)->isDict() && !(a.isBool() && !a.getBool())) {
      action = adoptAction(LinkAction::parseMovie(&movie, ref, nullptr));
    }
  } else if (subtype == "Sound") {
    Object sound;
    if (dict->lookup("Sound", &sound)->isStream()) action = adoptAction(LinkAction::parseSound(&sound, &sound, ref));
  } else if (subtype == "Screen") {
    action = actionOf(doc, annot, "A", baseURI, ref);
    Object aa;
    // The fallback runs only when A gave no action at all, and U is tried before D. Widgets below
    // differ: an unusable A is dropped first, and D is preferred to U.
    if (!action && dict->lookup("AA", &aa)->isDict()) {
      action = actionOf(doc, aa, "U", baseURI, ref);
      if (!action) action = actionOf(doc, aa, "D", baseURI, ref);
    }
    // Must follow the action, whose subtitles may supply the hit areas.
    readScreenQuads(dict, pageNum);
  } else if (subtype == "FileAttachment") {
    Object fs, fsNF;
    if (dict->lookup("FS", &fs)->isDict()) {
      dict->lookupNF("FS", &fsNF);
      auto media = std::make_unique<MultimediaFile>(&fs, nullptr, &fsNF);
      // The link takes media over only when the file has a stream; otherwise the unique_ptr frees
      // it.
      if (media->getStream()->isStream()) action = adoptAction(new LinkFileAttachment(media.release()));
    }
  } else if (subtype == "Widget") {
    action = actionOf(doc, annot, "A", baseURI, ref);
    if (!usable(action)) action = nullptr;
    Object aa;
    if (!action && dict->lookup("AA", &aa)->isDict()) {
      Object down;
      action = actionOf(doc, aa, aa.dictLookup("D", &down)->isDict() ? "D" : "U", baseURI, ref);
    }
  }

  // An unusable action is dropped, so ok and a non-null action go together.
  if (usable(action)) {
    ok = 1;
    claimSubtitles(renditionOf(action), pageNum);
  } else {
    action = nullptr;
  }
}

Link::~Link() = default;

void Link::readLinkQuads(Dict *dict) {
  Object qp;
  if (!dict->lookup("QuadPoints", &qp)->isArray() || qp.arrayGetLength() < 8) return;
  // Leftover numbers are ignored: 20 values make 2 quadrilaterals. With fewer than 8, quadCount
  // stays 0 and the whole rectangle is active.
  quadCount = qp.arrayGetLength() / 8;
  quads.resize((size_t)quadCount * 8);
  for (int i = 0; i < quadCount * 8; ++i) {
    Object e;
    bool even = i % 2 == 0;
    double lo = even ? x1 : y1, hi = even ? x2 : y2;
    // Even positions are x and odd ones y. Each is held within the rectangle, and an entry that is
    // not a number becomes the lower edge.
    quads[(size_t)i] = qp.arrayGet(i, &e)->isNum() ? std::clamp(e.getNum(), lo, hi) : lo;
  }
  for (int q = 0; q < quadCount; ++q) {
    double *p = quads.data() + 8 * q;
    CQuadrilateral quad(p);
    quad.Normalize();
    for (int k = 0; k < 4; ++k) {
      p[2 * k] = quad.pts[k].x;
      p[2 * k + 1] = quad.pts[k].y;
    }
  }
}

// Subtitle boxes on this page take the place of the annotation's own QuadPoints, which are read
// only when no such box has four points. Unlike link quadrilaterals, these are not clamped to the
// rectangle.
void Link::readScreenQuads(Dict *dict, int pageNum) {
  Rendition *rendition = usable(action) ? renditionOf(action) : nullptr;
  if (rendition && rendition->getNumSubtitles() > 0) {
    // Must run before the page comparisons below, or subtitles without a page would be passed
    // over.
    claimSubtitles(rendition, pageNum);
    int total = 0;
    for (int i = 0; i < rendition->getNumSubtitles(); ++i) {
      MediaSubtitleInfo *s = rendition->getSubtitle(i);
      if (s->getPage() == pageNum && s->getNumPoints() >= 4) total += s->getNumPoints();
    }
    if (total > 3) {
      for (int i = 0; i < rendition->getNumSubtitles(); ++i) {
        MediaSubtitleInfo *s = rendition->getSubtitle(i);
        if (s->getPage() != pageNum || s->getNumPoints() < 4) continue;
        // Each group of four points is one box, at two doubles a point; 10 points give 2 boxes and
        // the last two are ignored.
        for (int q = 0; q + 4 <= s->getNumPoints(); q += 4) addScreenQuad(&quads, s->getPoints() + 2 * q);
      }
      quadCount = (int)(quads.size() / 8);
    }
    if (total > 0) return;
  }
  Object qp;
  if (!dict->lookup("QuadPoints", &qp)->isArray() || qp.arrayGetLength() < 8) return;
  int count = qp.arrayGetLength() / 8;
  double p[8];
  for (int q = 0; q < count; ++q) {
    for (int i = 0; i < 8; ++i) {
      Object e;
      p[i] = qp.arrayGet(8 * q + i, &e)->isNum() ? e.getNum() : 0;
    }
    addScreenQuad(&quads, p);
  }
  quadCount = count;
}

int Link::inRect(double x, double y) const {
  return x1 <= x && x <= x2 && y1 <= y && y <= y2 && inQuadrilaterals(x, y);
}

// A point is inside when it lies left of all four edges. In the square from (0,0) to (10,10),
// (5,5) passes each test, but (0,5) fails on the left edge because 0 > 0 is false.
int Link::inQuadrilaterals(double x, double y) const {
  if (quadCount == 0) return 1;
  for (int q = 0; q < quadCount; ++q) {
    const double *p = quads.data() + 8 * q;
    bool inside = true;
    for (int k = 0; k < 4 && inside; ++k) {
      int n = (k + 1) % 4;
      inside = IsCCW(p[2 * k], p[2 * k + 1], p[2 * n], p[2 * n + 1], x, y);
    }
    if (inside) return 1;
  }
  return 0;
}

//------------------------------------------------------------------------
// Links
//------------------------------------------------------------------------

namespace {

// A widget outside any field tree is a link only as a push button.
bool isPushButton(Dict *dict) {
  Object ft, ff;
  FieldLookup(dict, nullptr, "FT", &ft);
  FieldLookup(dict, nullptr, "Ff", &ff);
  // 0x10000 is the push button flag of a button field. A missing Ff is not an integer, so the
  // widget is refused.
  return ft.isName("Btn") && ff.isInt() && (ff.getInt() & 0x10000);
}

bool activatable(const std::string &subtype) {
  return subtype == "Link" || subtype == "Screen" || subtype == "Movie" || subtype == "RichMedia" ||
         subtype == "Widget" || subtype == "FileAttachment" || subtype == "Sound";
}

} // namespace

Links::Links(PDFDoc *doc, Object *annots, GString *baseURI, int pageNum) {
  if (!annots || !annots->isArray()) return;
  XRef *xref = doc ? doc->getXRef() : annots->getArray()->getXRef();
  constexpr size_t growth = 16;
  for (int i = 0; i < annots->arrayGetLength(); ++i) {
    Object elemNF, elem;
    annots->arrayGetNF(i, &elemNF);
    // The unfetched element is kept because the annotation's reference is taken from it below.
    if (!elemNF.fetch(xref, &elem)->isDict()) continue;
    Dict *dict = elem.getDict();
    std::string subtype = dict->lookupName("Subtype");
    if (!activatable(subtype)) continue;
    if (subtype == "Widget") {
      Object parent;
      // A widget with a Parent skips the push button test and is judged by its action alone.
      if (dict->lookupNF("Parent", &parent)->isNull() && !isPushButton(dict)) continue;
    }
    Ref ref = elemNF.isRef() ? elemNF.getRef() : elemNF.isPtr() ? elemNF.getPtrRef() : Ref{0, 0};
    auto link = std::make_unique<Link>(doc, dict, baseURI, ref, pageNum);
    if (!link->isOk()) continue;
    // Grows by 16 slots at a time instead of leaving the growth to the vector.
    if (links.size() == links.capacity()) links.reserve(links.size() + growth);
    links.push_back(std::move(link));
  }
}

Links::~Links() = default;

LinkAction *Links::find(double x, double y) const {
  // Walking backwards lets the later annotation win where two overlap.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if ((*it)->inRect(x, y)) return (*it)->getAction();
  }
  return nullptr;
}

int Links::onLink(double x, double y) const {
  for (const auto &l : links) {
    if (l->inRect(x, y)) return 1;
  }
  return 0;
}

// link must not be null, since find and onLink dereference each entry.
void Links::add(Link *link) { links.emplace_back(link); }
