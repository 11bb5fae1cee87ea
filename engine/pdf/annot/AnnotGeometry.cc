// The geometry of an annotation as the managers edit it: its rectangle,
// its path points (QuadPoints, InkList, Vertices, L) and the box those
// points lie in. Only entries of the dictionary given and the cached
// rectangle (and a link's hit-test quadrilaterals) change.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotAppearanceInternal.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "util/gmem.h"

namespace {

// Margins of a Redact without usable QuadPoints.
constexpr double kRedactMargin = 0.75;

// The coordinates hold nothing until the first add clears empty, so callers test empty before they
// read them. A single point gives a box of zero width and height.
struct Box {
  double x0, y0, x1, y1;
  bool empty = true;
  void add(double x, double y) {
    if (empty) {
      x0 = x1 = x, y0 = y1 = y, empty = false;
      return;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

// Numbers of an array up to its first non-number.
std::vector<double> leadingNumbers(Object &arr) {
  // Reading stops at the first gap instead of skipping it, so values keep their places in the x, y
  // sequence: [1 2 null 4] gives 1 and 2. Anything but an array gives an empty vector.
  std::vector<double> v;
  if (!arr.isArray()) return v;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object e;
    if (!arr.arrayGet(i, &e)->isNum()) break;
    v.push_back(e.getNum());
  }
  return v;
}

// The map of points from box s into box b.
struct BoxMap {
  Box s;
  double bx0, by0, sx, sy;
  BoxMap(const Box &src, double x0, double y0, double w, double h) : s(src), bx0(x0), by0(y0) {
    // An axis on which the source has no extent would divide by zero, so it gets scale 1 and its
    // points just shift to the target's lower edge. With source x 10 to 30 and a target starting
    // at 100 with width 40, sx is 2 and x = 20 lands on (20 - 10) * 2 + 100 = 120.
    sx = s.x1 - s.x0 != 0 ? w / (s.x1 - s.x0) : 1;
    sy = s.y1 - s.y0 != 0 ? h / (s.y1 - s.y0) : 1;
  }
  // An axis mapped onto itself keeps its values exactly.
  void apply(double *xy) const {
    // The test needs both scale 1 and an unchanged origin, since subtracting and adding back the
    // same origin can already change the last digits of a double.
    if (sx != 1 || bx0 != s.x0) xy[0] = (xy[0] - s.x0) * sx + bx0;
    if (sy != 1 || by0 != s.y0) xy[1] = (xy[1] - s.y0) * sy + by0;
  }
};

bool isMarkup(const Annot *a) {
  return a->isType("Highlight") || a->isType("Underline") || a->isType("Squiggly") || a->isType("StrikeOut");
}

// Types whose points are in QuadPoints. Redact is kept out because it falls back to its rectangle
// when the array holds fewer than eight numbers, so each method handles it separately.
bool isQuadType(const Annot *a) { return isMarkup(a) || a->isType("Link") || a->isType("Screen"); }

// These types have no point array of their own: their path is the rectangle less innerMargins, and
// changing the path means changing the rectangle.
bool isBoxType(const Annot *a) { return a->isType("Square") || a->isType("Circle") || a->isType("FreeText"); }

// Counts numbers wherever they stand, unlike leadingNumbers: [1 2 null 4] counts 3. It decides
// whether there is enough for one quadrilateral, not which values are used.
int numberCount(Object &arr) {
  int n = 0;
  if (!arr.isArray()) return 0;
  for (int i = 0; i < arr.arrayGetLength(); ++i) {
    Object e;
    if (arr.arrayGet(i, &e)->isNum()) ++n;
  }
  return n;
}

} // namespace

// Fills m with the distances from the rectangle to the drawn shape in the order xMin, yMin, xMax,
// yMax. Each is half the border width, or 0 for a cloudy border, plus the matching RD entry: width
// 2 and RD [3 3 3 3] give 4 on each side. With exactRD an RD of any length but four is ignored;
// without it a shorter RD adds to the first margins alone.
void Annot::innerMargins(Dict *dict, double m[4], bool exactRD) {
  double w = borderStyle ? borderStyle->width : 0;
  // A missing or non-positive width counts as 1, except for FreeText, where it means no border and
  // so no base margin.
  if (w <= 0) w = isType("FreeText") ? 0 : 1;
  const double base = borderStyle && borderStyle->type == annotBorderCloudy ? 0 : w / 2;
  for (int i = 0; i < 4; ++i) m[i] = base;
  Object rd;
  if (!dict->lookup("RD", &rd)->isArray() || (exactRD && rd.arrayGetLength() != 4)) return;
  for (int i = 0; i < 4 && i < rd.arrayGetLength(); ++i) {
    Object e;
    if (rd.arrayGet(i, &e)->isNum()) m[i] += e.getNum();
  }
}

// Room left around path points so that the stroke fits in the rectangle: width 3 gives 6, and no
// usable width gives 2.
double Annot::lineMargin() const {
  const double w = borderStyle && borderStyle->width > 0 ? borderStyle->width : 1;
  return 2 * w;
}

// Writes the cached rectangle to the dictionary. Code that changes xMin to yMax has to call this
// afterwards, or Rect and the cache drift apart.
void Annot::storeRect(Dict *dict) {
  const double r[4] = {xMin, yMin, xMax, yMax};
  Object o;
  dict->set("Rect", realArray(xref, r, 4, &o));
}

// Shifts the path points first, then the rectangle. Types without point arrays get the rectangle
// shift alone, and the result is 1 in each case.
int Annot::move(Dict *dict, double dx, double dy) {
  Object arr, o;
  auto shifted = [&](Object &src, size_t group) {
    std::vector<double> v = leadingNumbers(src);
    // Drops an incomplete tail: with a group of 8, 19 numbers become 16, and with a group of 2, 5
    // become 4. Even indices are then x and odd ones y.
    v.resize(v.size() / group * group);
    for (size_t i = 0; i < v.size(); ++i) v[i] += i % 2 ? dy : dx;
    return v;
  };
  if (isQuadType(this) || isType("Redact")) {
    if (dict->lookup("QuadPoints", &arr)->isArray() && (!isType("Redact") || numberCount(arr) >= 8)) {
      std::vector<double> v = shifted(arr, 8);
      const int quads = (int)v.size() / 8;
      dict->set("QuadPoints", realArray(xref, v.data(), (int)v.size(), &o));
      // The border style keeps its own copy of the quadrilaterals, which has to follow the
      // dictionary. It is shifted only when the whole array was usable and the counts agree, which
      // also keeps the loop within the 8 * quadCount values stored there.
      if (isType("Link") && borderStyle && quads * 8 == arr.arrayGetLength() && borderStyle->quadCount == quads) {
        for (int i = 0; i < 8 * quads; ++i) borderStyle->quads[i] += i % 2 ? dy : dx;
      }
    }
  } else if (isType("Polygon") || isType("PolyLine")) {
    if (dict->lookup("Vertices", &arr)->isArray()) {
      std::vector<double> v = shifted(arr, 2);
      dict->set("Vertices", realArray(xref, v.data(), (int)v.size(), &o));
    }
  } else if (isType("Line")) {
    // A line needs exactly two end points. With any other L the array stays as it is, though the
    // rectangle below still moves.
    if (dict->lookup("L", &arr)->isArray() && arr.arrayGetLength() == 4 && numberCount(arr) == 4) {
      std::vector<double> v = shifted(arr, 2);
      dict->set("L", realArray(xref, v.data(), (int)v.size(), &o));
    }
  } else if (isType("Ink")) {
    if (dict->lookup("InkList", &arr)->isArray()) {
      Object list;
      list.initArray(xref);
      for (int i = 0; i < arr.arrayGetLength(); ++i) {
        Object path;
        // Entries that are not arrays are left out of the rebuilt list, so strokes after such an
        // entry move down by one index.
        if (!arr.arrayGet(i, &path)->isArray()) continue;
        std::vector<double> v = shifted(path, 2);
        list.arrayAdd(realArray(xref, v.data(), (int)v.size(), &o));
      }
      dict->set("InkList", &list);
    }
  }
  xMin += dx, xMax += dx, yMin += dy, yMax += dy;
  storeRect(dict);
  return 1;
}

// Scales and shifts the path so that its box becomes the given one, then derives the rectangle
// from the result. The corners may come in any order. Returns 0, with nothing changed, for types
// that have no editable path.
int Annot::setPathBBox(Dict *dict, double x0, double y0, double x1, double y1) {
  const double bx0 = std::min(x0, x1), by0 = std::min(y0, y1);
  const double bw = std::max(x0, x1) - bx0, bh = std::max(y0, y1) - by0;
  // Kept so that Rect is written at the end only if one of the four sides really changed.
  const double before[4] = {xMin, yMin, xMax, yMax};
  Object arr, o;
  // An empty box leaves the cached rectangle alone, so a path without points does not overwrite it
  // with unset values.
  auto setCached = [this](const Box &b) {
    if (!b.empty) xMin = b.x0, yMin = b.y0, xMax = b.x1, yMax = b.y1;
  };
  // Works in three steps: box of the old points, map into the new box, box of the mapped points.
  // Incomplete quadrilaterals at the end are dropped first.
  auto mapQuads = [&](bool link) {
    std::vector<double> v = leadingNumbers(arr);
    v.resize(v.size() / 8 * 8);
    const int quads = (int)v.size() / 8;
    if (!v.empty()) {
      Box src;
      for (size_t i = 0; i < v.size(); i += 2) src.add(v[i], v[i + 1]);
      setCached(src);
      BoxMap map(src, bx0, by0, bw, bh);
      // The result is measured again and not taken from the arguments, because a flat axis is not
      // stretched: points that all have x = 5, mapped to a box from 0 to 10, end at x = 0 and the
      // rectangle gets zero width there.
      Box dst;
      for (size_t i = 0; i < v.size(); i += 2) {
        map.apply(&v[i]);
        dst.add(v[i], v[i + 1]);
      }
      setCached(dst);
      // The link's cached quadrilaterals go through the same map as the dictionary's, under the
      // same count check as in move.
      if (link && borderStyle && quads * 8 == arr.arrayGetLength() && borderStyle->quadCount == quads) {
        for (int i = 0; i < 8 * quads; i += 2) map.apply(&borderStyle->quads[i]);
      }
    }
    dict->set("QuadPoints", realArray(xref, v.data(), (int)v.size(), &o));
  };
  // Widens the rectangle but not the points, so the path box stays as requested while Rect also
  // covers the stroke.
  auto grow = [this](double m) { xMin -= m, yMin -= m, xMax += m, yMax += m; };

  if (isQuadType(this)) {
    if (dict->lookup("QuadPoints", &arr)->isArray()) mapQuads(isType("Link"));
  } else if (isBoxType(this)) {
    double m[4];
    innerMargins(dict, m, false);
    // The reverse of getPathBBox: margins are added outside the requested box. With x from 10 to
    // 50, border width 2 and no RD, the rectangle runs from 9 to 51.
    xMin = bx0 - m[0], yMin = by0 - m[1], xMax = bx0 + bw + m[2], yMax = by0 + bh + m[3];
  } else if (isType("Polygon") || isType("PolyLine")) {
    if (dict->lookup("Vertices", &arr)->isArray() && arr.arrayGetLength() >= 4) {
      std::vector<double> v = leadingNumbers(arr);
      v.resize(v.size() / 2 * 2);
      if (v.size() >= 4) {
        Box src, dst;
        for (size_t i = 0; i < v.size(); i += 2) src.add(v[i], v[i + 1]);
        BoxMap map(src, bx0, by0, bw, bh);
        for (size_t i = 0; i < v.size(); i += 2) {
          map.apply(&v[i]);
          dst.add(v[i], v[i + 1]);
        }
        dict->set("Vertices", realArray(xref, v.data(), (int)v.size(), &o));
        setCached(dst);
      }
      grow(lineMargin());
    }
  } else if (isType("Line")) {
    std::vector<double> v;
    if (dict->lookup("L", &arr)->isArray() && arr.arrayGetLength() == 4 && (v = leadingNumbers(arr)).size() == 4) {
      Box src, dst;
      // Both ends share one map with scales that are not negative, so the line keeps its
      // direction. L = [30 10 10 20] moved to the box 0, 0, 40, 10 has scales 2 and 1 and becomes
      // [40 0 0 10].
      src.add(v[0], v[1]), src.add(v[2], v[3]);
      BoxMap map(src, bx0, by0, bw, bh);
      map.apply(&v[0]), map.apply(&v[2]);
      dst.add(v[0], v[1]), dst.add(v[2], v[3]);
      dict->set("L", realArray(xref, v.data(), 4, &o));
      setCached(dst);
      grow(lineMargin());
    }
  } else if (isType("Ink")) {
    if (dict->lookup("InkList", &arr)->isArray()) {
      Box src;
      std::vector<std::vector<double>> paths;
      // All strokes are read before one is mapped, since the map depends on the box around all of
      // them. A map per stroke would stretch each to the full box and lose their relative
      // positions.
      for (int i = 0; i < arr.arrayGetLength(); ++i) {
        Object path;
        if (!arr.arrayGet(i, &path)->isArray()) continue;
        std::vector<double> v = leadingNumbers(path);
        v.resize(v.size() / 2 * 2);
        if (v.size() >= 2) {
          for (size_t k = 0; k < v.size(); k += 2) src.add(v[k], v[k + 1]);
        }
        // A stroke without a complete point is kept as an empty array, so the index of the strokes
        // after it does not change.
        paths.push_back(std::move(v));
      }
      setCached(src);
      BoxMap map(src, bx0, by0, bw, bh);
      Box dst;
      Object list;
      list.initArray(xref);
      for (std::vector<double> &v : paths) {
        for (size_t k = 0; k < v.size(); k += 2) {
          map.apply(&v[k]);
          dst.add(v[k], v[k + 1]);
        }
        list.arrayAdd(realArray(xref, v.data(), (int)v.size(), &o));
      }
      setCached(dst);
      dict->set("InkList", &list);
      grow(lineMargin());
    }
  } else if (isType("Redact")) {
    if (dict->lookup("QuadPoints", &arr)->isArray() && numberCount(arr) >= 8) {
      mapQuads(false);
    } else {
      // With fewer than eight numbers in QuadPoints the redaction is its rectangle, so the
      // requested box plus a fixed margin becomes the rectangle and no points are written.
      xMin = bx0 - kRedactMargin, yMin = by0 - kRedactMargin;
      xMax = bx0 + bw + kRedactMargin, yMax = by0 + bh + kRedactMargin;
    }
  } else {
    return 0;
  }
  if (xMin != before[0] || yMin != before[1] || xMax != before[2] || yMax != before[3]) storeRect(dict);
  return 1;
}

// For a Screen whose action is a rendition with subtitles, collects the subtitle points that lie
// on this annotation's page. Returns false if there are none, and the callers then fall back to
// the annotation's own points.
bool Annot::subtitleBox(double *x0, double *y0, double *x1, double *y1, std::vector<double> *points) {
  if (!isType("Screen")) return false;
  LinkAction *main = getAction("/");
  if (!main || main->getKind() != actionRendition) return false;
  Rendition *r = static_cast<LinkRendition *>(main)->getRendition();
  if (!r || r->getNumSubtitles() == 0) return false;
  Box b;
  for (int i = 0; i < r->getNumSubtitles(); ++i) {
    MediaSubtitleInfo *s = r->getSubtitle(i);
    if (!s || s->getPage() != pageNum || !s->getPoints()) continue;
    for (int k = 0; k < s->getNumPoints(); ++k) {
      b.add(s->getPoints()[2 * k], s->getPoints()[2 * k + 1]);
      // Points are appended as x, y pairs, so the vector ends with twice as many values as there
      // are points.
      if (points) points->insert(points->end(), {s->getPoints()[2 * k], s->getPoints()[2 * k + 1]});
    }
  }
  if (b.empty) return false;
  // Only x0 is tested: a caller passes either all four pointers or four nulls.
  if (x0) *x0 = b.x0, *y0 = b.y0, *x1 = b.x1, *y1 = b.y1;
  return true;
}

// Gives the box of the path without the stroke margin that setPathBBox adds to Rect. Returns 0 for
// types without a path. If no complete point is found, the result is still 1 and the outputs keep
// the caller's values.
int Annot::getPathBBox(Dict *dict, double *x0, double *y0, double *x1, double *y1) {
  if (subtitleBox(x0, y0, x1, y1, nullptr)) return 1;
  Box b;
  // Coordinates read one by one: a non-number is skipped.
  auto addArray = [&b](Object &arr) {
    double pending = 0;
    bool haveX = false;
    int pos = 0;
    for (int i = 0; arr.isArray() && i < arr.arrayGetLength(); ++i, ++pos) {
      Object e;
      if (!arr.arrayGet(i, &e)->isNum()) continue;
      // Whether a number is x or y depends on its place in the array, not on how many numbers came
      // before. In [1 2 null 4 5 6] the 4 stands in a y place without an x and is skipped, which
      // leaves (1, 2) and (5, 6).
      if (pos % 2 == 0) {
        pending = e.getNum(), haveX = true;
      } else if (haveX) {
        b.add(pending, e.getNum());
        haveX = false;
      }
    }
  };
  auto out = [&]() {
    if (!b.empty) *x0 = b.x0, *y0 = b.y0, *x1 = b.x1, *y1 = b.y1;
    return 1;
  };
  Object arr;
  if (isType("Ink")) {
    if (dict->lookup("InkList", &arr)->isArray()) {
      for (int i = 0; i < arr.arrayGetLength(); ++i) {
        Object path;
        if (arr.arrayGet(i, &path)->isArray()) addArray(path);
      }
    }
    return out();
  }
  if (isQuadType(this)) {
    dict->lookup("QuadPoints", &arr);
  } else if (isType("Line")) {
    dict->lookup("L", &arr);
  } else if (isType("PolyLine") || isType("Polygon")) {
    dict->lookup("Vertices", &arr);
  } else if (isBoxType(this)) {
    double m[4];
    innerMargins(dict, m, true);
    *x0 = xMin + m[0], *y0 = yMin + m[1], *x1 = xMax - m[2], *y1 = yMax - m[3];
    return 1;
  } else if (isType("Redact")) {
    if (!dict->lookup("QuadPoints", &arr)->isArray() || numberCount(arr) < 8) {
      *x0 = xMin + kRedactMargin, *y0 = yMin + kRedactMargin;
      *x1 = xMax - kRedactMargin, *y1 = yMax - kRedactMargin;
      return 1;
    }
  } else {
    return 0;
  }
  addArray(arr);
  return out();
}

// The number of separate paths, which is the range of n for getPathPoints. Ink has one per InkList
// entry; the others have at most one, and a Link or Screen needs eight numbers in QuadPoints to
// have it.
int Annot::getPathNum(Dict *dict) {
  Object arr;
  if (isMarkup(this) || isType("Redact") || isType("Line") || isType("PolyLine") || isType("Polygon") ||
      isType("Square") || isType("Circle")) {
    return 1;
  }
  if (isType("Link") || isType("Screen")) return numberCount(*dict->lookup("QuadPoints", &arr)) >= 8 ? 1 : 0;
  if (isType("Ink")) return dict->lookup("InkList", &arr)->isArray() ? arr.arrayGetLength() : 0;
  return 0;
}

// Returns the number of points and, if buf is given, writes two doubles for each. A caller can
// pass null first to learn the size, then a buffer of twice that many doubles. Box types and a
// Redact without enough quad numbers give two opposite corners.
int Annot::getPathPoints(Dict *dict, int n, double *buf) {
  std::vector<double> sub;
  if (subtitleBox(nullptr, nullptr, nullptr, nullptr, &sub)) {
    if (buf) std::copy(sub.begin(), sub.end(), buf);
    return (int)sub.size() / 2;
  }
  Object arr;
  if (isType("Ink")) {
    Object list;
    if (dict->lookup("InkList", &list)->isArray() && list.arrayGetLength() > 0) {
      // Of all types only Ink uses n, and it is clamped to the list: with three strokes, 7 picks
      // the last and -1 the first.
      list.arrayGet(std::clamp(n, 0, list.arrayGetLength() - 1), &arr);
    }
  } else if (isQuadType(this)) {
    dict->lookup("QuadPoints", &arr);
  } else if (isType("Line")) {
    dict->lookup("L", &arr);
  } else if (isType("PolyLine") || isType("Polygon")) {
    dict->lookup("Vertices", &arr);
  } else if (isType("Redact")) {
    if (!dict->lookup("QuadPoints", &arr)->isArray() || numberCount(arr) < 8) {
      if (buf) {
        buf[0] = xMin + kRedactMargin, buf[1] = yMin + kRedactMargin;
        buf[2] = xMax - kRedactMargin, buf[3] = yMax - kRedactMargin;
      }
      return 2;
    }
  } else if (isBoxType(this)) {
    if (buf) {
      double m[4];
      innerMargins(dict, m, false);
      buf[0] = xMin + m[0], buf[1] = yMin + m[1], buf[2] = xMax - m[2], buf[3] = yMax - m[3];
    }
    return 2;
  }
  if (!arr.isArray() || arr.arrayGetLength() < 2) return 0;
  const int count = arr.arrayGetLength() / 2;
  if (buf) {
    for (int i = 0; i < 2 * count; ++i) {
      Object e;
      // A non-number becomes 0 instead of being skipped, so the values after it stay in their
      // places and the count matches the one returned for a null buf.
      buf[i] = arr.arrayGet(i, &e)->isNum() ? e.getNum() : 0;
    }
    if (isType("Link") && arr.arrayGetLength() >= 8) {
      // Normalizes in the buffer, not in the dictionary. Only whole quadrilaterals are touched:
      // with five points the loop runs once and the fifth stays as read.
      for (int q = 0; q + 8 <= 2 * count; q += 8) {
        CQuadrilateral quad(buf + q);
        quad.Normalize();
        for (int k = 0; k < 4; ++k) buf[q + 2 * k] = quad.pts[k].x, buf[q + 2 * k + 1] = quad.pts[k].y;
      }
    }
  }
  return count;
}

// Takes count points, that is 2 * count doubles. The rectangle is updated here only for box types
// and for a Redact with fewer than four points; for the other types Rect has to be brought in line
// by a separate call.
int Annot::setPathPoints(Dict *dict, double *pts, int count, int replace) {
  if (count < 0) count = 0;
  Object arr, o;
  realArray(xref, pts, count * 2, &arr);
  // Takes the first two points as opposite corners in any order and widens them by the margins.
  // With fewer than two points nothing is written.
  auto firstTwoBox = [&](double m0, double m1, double m2, double m3) {
    if (count < 2) return;
    setRect(dict, std::min(pts[0], pts[2]) - m0, std::min(pts[1], pts[3]) - m1, std::max(pts[0], pts[2]) + m2,
            std::max(pts[1], pts[3]) + m3);
  };
  if (isType("Ink")) {
    Object list;
    // Each call adds one stroke. To store several, the first call passes a nonzero replace to
    // start a new list and the following ones pass 0.
    if (replace || !dict->lookup("InkList", &list)->isArray()) {
      list.initArray(xref);
    } else {
      Object copy;
      list.copy(&copy);
      list = std::move(copy);
    }
    list.arrayAdd(&arr);
    dict->set("InkList", &list);
  } else if (isQuadType(this)) {
    dict->set("QuadPoints", &arr);
    if (isType("Link") && borderStyle && count >= 4) {
      const int quads = count / 4;
      // The border style gets its own buffer, which is handed to setQuadPts and not freed here;
      // pts stays with the caller. Only whole quadrilaterals go in: 9 points give 2 of them, or 16
      // numbers.
      double *q = static_cast<double *>(gmallocn(8 * quads, sizeof(double)));
      std::copy(pts, pts + 8 * quads, q);
      borderStyle->setQuadPts(q, quads);
    }
  } else if (isType("Line")) {
    dict->set("L", &arr);
  } else if (isType("PolyLine") || isType("Polygon")) {
    dict->set("Vertices", &arr);
  } else if (isBoxType(this)) {
    double m[4];
    innerMargins(dict, m, false);
    firstTwoBox(m[0], m[1], m[2], m[3]);
  } else if (isType("Redact")) {
    // Fewer than four points cannot form a quadrilateral, so they are read as two corners of a box
    // and stored through Rect.
    if (count < 4) {
      firstTwoBox(kRedactMargin, kRedactMargin, kRedactMargin, kRedactMargin);
    } else {
      dict->set("QuadPoints", &arr);
    }
  } else {
    return 0;
  }
  return 1;
}

// Orders the corners, then updates the cache and Rect together. The path points are not moved, so
// this alone does not resize an annotation that has them.
int Annot::setRect(Dict *dict, double x0, double y0, double x1, double y1) {
  xMin = std::min(x0, x1), xMax = std::max(x0, x1);
  yMin = std::min(y0, y1), yMax = std::max(y0, y1);
  storeRect(dict);
  return 1;
}
