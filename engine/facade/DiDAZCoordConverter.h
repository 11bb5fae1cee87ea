// Converts between device pixels of a page image drawn at a zoom percent
// (origin top left of the displayed, rotated page, y down) and PDF page
// space of one document, from each page's crop box and rotation.
#pragma once

#include "Geometry/TFPoint.h"
#include "textout/TextSelection.h"

class Catalog;
class PDFDoc;

class DiDAZCoordConverter {
public:
  DiDAZCoordConverter() = default;
  ~DiDAZCoordConverter() { Close(); }
  DiDAZCoordConverter(const DiDAZCoordConverter &) = delete;
  DiDAZCoordConverter &operator=(const DiDAZCoordConverter &) = delete;

  // 1 when the document is OK (its catalog is kept), else 0.
  int Init(PDFDoc *doc);
  void Close() { catalog = nullptr; }

  // Fitting modes: 0 the width, 1 the height, any other the whole page.
  double GetFittingZoom(int page, int mode, int width, int height);
  int GetZoomedPageWidth(int page, double zoom);
  int GetZoomedPageHeight(int page, double zoom);

  // Every operation answers 0, 0.0 or (0, 0) for a page outside the
  // document; the array forms then write nothing and return 0.
  TFPoint DP2PG(int page, double zoom, GPoint p);
  GPoint PG2DP(int page, double zoom, TFPoint p);
  int DP2PG(int page, double zoom, const int *in, double *out, int n);
  int PG2DP(int page, double zoom, const double *in, int *out, int n);
  int DP2PG(int page, double zoom, const double *in, double *out, int n);
  int PG2DP(int page, double zoom, const double *in, double *out, int n);

private:
  struct Geometry {
    double x1, y1, x2, y2;
    int rotate; // 0 to 359
  };
  bool geometry(int page, Geometry *g);
  static bool toPage(const Geometry &g, double z, double dx, double dy, double *px, double *py);
  // The device point with 0.5 added, not truncated.
  static bool toDevice(const Geometry &g, double z, double px, double py, double *dx, double *dy);

  Catalog *catalog = nullptr;
};
