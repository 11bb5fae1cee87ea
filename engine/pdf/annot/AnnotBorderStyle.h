// The border of an annotation: its kind, width, dash pattern, colour and
// cloud intensity as /BS, /Border, /BE and /C give them, and for a link the
// quadrilaterals it strokes, each kept counter-clockwise.
#pragma once

class Dict;

enum AnnotBorderType {
  annotBorderSolid = 0,
  annotBorderDashed = 1,
  annotBorderBeveled = 2,
  annotBorderInset = 3,
  annotBorderUnderline = 4,
  annotBorderCloudy = 5
};

class AnnotBorderStyle {
public:
  // Takes dashA and quadsA (gmalloc'd, may be NULL) over; quadsA holds
  // 8 values (four corners) per quadrilateral, each put in counter-clockwise
  // order.
  AnnotBorderStyle(AnnotBorderType typeA, double widthA, double *dashA, int dashLengthA, double redA, double greenA,
                   double blueA, int quadCountA, double *quadsA, double intensityA);
  ~AnnotBorderStyle();
  AnnotBorderStyle(const AnnotBorderStyle &) = delete;
  AnnotBorderStyle &operator=(const AnnotBorderStyle &) = delete;

  // Reads kind, width, dash and intensity again from an annotation
  // dictionary (the intensity stays when /BE has no number /I or is absent)
  // and, with withColour, the colour from /C (black without one). Returns
  // the width.
  double parse(Dict *dict, int withColour);
  // Takes quadsA (gmalloc'd, may be NULL) over in place of the link's
  // quadrilaterals and puts each in counter-clockwise order.
  void setQuadPts(double *quadsA, int quadCountA);

  // Kind, width, dash (gmalloc'd, may be NULL) and intensity as an
  // annotation dictionary gives them: /BS, else /Border, then /BE. With
  // keepIntensity, *intensity is left alone unless /BE has a number /I.
  // Without /BS and /Border the width is defaultWidth.
  static void read(Dict *dict, AnnotBorderType *type, double *width, double **dash, int *dashLength, double *intensity,
                   bool keepIntensity, double defaultWidth = 1);

  AnnotBorderType type;
  double width;
  double *dash;
  int dashLength;
  double red, green, blue;
  double intensity;
  int quadCount;
  double *quads;

private:
  void normaliseQuads();
};
