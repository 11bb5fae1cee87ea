#pragma once

// Walks the rows of a triangle with integer vertices (device pixels): for
// each row, the left and right x that the triangle covers. Built once, then
// only read; callers may query it from any thread.
class TriangleRasterizer {
public:
  struct Point {
    int x, y;
  };

  // A part of the triangle with one horizontal side: flat at the bottom (b
  // and c on one row, a the apex above) or flat at the top (a and b on one
  // row, c the apex below).
  struct Triangle {
    Point a, b, c;
    int dy, dx1, dx2;
    bool flatBottom;
    bool getScanline(int y, int *x0, int *x1) const;
  };

  TriangleRasterizer(int x0, int y0, int x1, int y1, int x2, int y2);

  // False (outputs untouched) when y lies above the top or below the bottom
  // vertex.
  bool getScanline(int y, int *x0, int *x1) const;

  // Vertices top to bottom after construction.
  const Point &vertex(int i) const { return v[i]; }
  int getNTriangles() const { return nTriangles; }
  const Triangle &getTriangle(int i) const { return tri[i]; }

private:
  void sortVerticesAscendingByY();

  Point v[3];
  int nTriangles;
  Triangle tri[2];
};
