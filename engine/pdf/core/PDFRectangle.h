#pragma once

// A rectangle in PDF user space (page boxes and the like).
struct PDFRectangle {
  double x1, y1, x2, y2;

  PDFRectangle() : x1(0), y1(0), x2(0), y2(0) {}
  PDFRectangle(double x1A, double y1A, double x2A, double y2A) : x1(x1A), y1(y1A), x2(x2A), y2(y2A) {}

  // Clamps both corners into r.
  void clipTo(const PDFRectangle *r) {
    x1 = clampTo(x1, r->x1, r->x2);
    x2 = clampTo(x2, r->x1, r->x2);
    y1 = clampTo(y1, r->y1, r->y2);
    y2 = clampTo(y2, r->y1, r->y2);
  }

  // True when the box covers some area.
  bool isEmpty() const { return !(x2 > x1 && y2 > y1); }

private:
  static double clampTo(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
};
