// A point (or offset) in page space, y upward.
#pragma once

struct TFPoint {
  double x = 0, y = 0;

  // Distance to (px, py).
  double DistantFrom(double px, double py) const;
  // Turns the point counter-clockwise about the origin.
  void Rotate(double angle);
  // Distance to the segment p1-p2; p1 and p2 must differ.
  double DistantFromLine(const TFPoint &p1, const TFPoint &p2) const;

  bool operator==(const TFPoint &o) const { return x == o.x && y == o.y; }
};

// Distance of two points; exact along the axes.
double GetDist(TFPoint a, TFPoint b);
