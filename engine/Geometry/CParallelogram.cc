#include "Geometry/CParallelogram.h"

#include <algorithm>

#include "Geometry/TLine.h"

namespace {

// Where the line through p in direction dir meets the edge from o along e;
// the coordinate in which the edge is constant is taken from o exactly.
TFPoint project(TFPoint p, TFPoint dir, TFPoint o, TFPoint e) {
  TLine edge({o.x, o.y}, {o.x + e.x, o.y + e.y});
  edge.normalize();
  TLine along(p, {p.x + dir.x, p.y + dir.y});
  along.normalize();
  TFPoint q = edge.intersectPoint(along);
  if (e.y == 0) q.y = o.y;
  if (e.x == 0) q.x = o.x;
  return q;
}

// q lies on the closed edge from o to o + e.
bool onEdge(TFPoint q, TFPoint o, TFPoint e) {
  return (q.x - o.x) * (q.x - (o.x + e.x)) <= 0 && (q.y - o.y) * (q.y - (o.y + e.y)) <= 0;
}

} // namespace

TFRect CParallelogram::GetBBox() const {
  TFPoint c[4] = {origin,
                  {origin.x + u.x, origin.y + u.y},
                  {origin.x + u.x + v.x, origin.y + u.y + v.y},
                  {origin.x + v.x, origin.y + v.y}};
  return GetBoundingBox(c, 4);
}

bool CParallelogram::Contains(TFPoint p) const {
  TFRect box = GetBBox();
  if (!box.Inner(p)) return false;
  bool uVertical = u.x == 0 && u.y != 0, uHorizontal = u.y == 0 && u.x != 0;
  bool vVertical = v.x == 0 && v.y != 0, vHorizontal = v.y == 0 && v.x != 0;
  if ((uVertical && vHorizontal) || (uHorizontal && vVertical)) return true;
  if (!onEdge(project(p, u, origin, v), origin, v)) return false;
  return onEdge(project(p, v, origin, u), origin, u);
}
