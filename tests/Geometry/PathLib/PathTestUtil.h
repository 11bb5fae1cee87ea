// Builders and readers for the path tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "Geometry/PathLib/TPath.h"
#include "Geometry/PathLib/TSubPath.h"

// An open polyline through the points.
inline TSubPath *polyline(std::initializer_list<TFPoint> pts) {
  auto *s = new TSubPath;
  for (TFPoint p : pts) s->LineTo(p);
  return s;
}

// The closed polygon through the points (a closing line back to the first).
inline TSubPath *polygon(std::initializer_list<TFPoint> pts) {
  TSubPath *s = polyline(pts);
  s->ClosePath();
  return s;
}

inline std::vector<TFPoint> pointsOf(const TSubPath *s) {
  std::vector<TFPoint> v;
  for (int i = 0; i < s->GetNumNodes(); ++i) v.push_back(s->GetPoint(i));
  return v;
}

inline std::vector<int> typesOf(const TSubPath *s) {
  std::vector<int> v;
  for (int i = 0; i < s->GetNumNodes(); ++i) v.push_back(s->GetNodeType(i));
  return v;
}

inline std::vector<int> flagsOf(const TSubPath *s) {
  std::vector<int> v;
  for (int i = 0; i < s->GetNumNodes(); ++i) v.push_back(s->GetNode(i).flags);
  return v;
}
