// Geometry of page links: the orientation test that hit areas and subtitle
// boxes are built and tested with.
#pragma once

// 1 when (x3, y3) lies to the left of the directed line from (x1, y1) to
// (x2, y2), a counter-clockwise turn. Nearly horizontal and nearly vertical
// edges are tested by one coordinate; a point on an edge is not to its left.
int IsCCW(double x1, double y1, double x2, double y2, double x3, double y3);
