#pragma once

// A rectangle in PDF user space (page boxes and the like).
struct PDFRectangle {
  double x1, y1, x2, y2;

  PDFRectangle() : x1(0), y1(0), x2(0), y2(0) {}
  PDFRectangle(double x1A, double y1A, double x2A, double y2A)
      : x1(x1A), y1(y1A), x2(x2A), y2(y2A) {}
};
