// The border of an annotation, as the interpreter strokes it for links.
// SEAM: the annotation records that read it from /BS, /Border and /BE (and
// normalise the link quadrilaterals) arrive with the annotation code; the
// interpreter takes the values as given.
#pragma once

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
  // 8 values (four corners) per quadrilateral.
  AnnotBorderStyle(AnnotBorderType typeA, double widthA, double *dashA, int dashLengthA, double redA, double greenA,
                   double blueA, int quadCountA, double *quadsA, double intensityA);
  ~AnnotBorderStyle();
  AnnotBorderStyle(const AnnotBorderStyle &) = delete;
  AnnotBorderStyle &operator=(const AnnotBorderStyle &) = delete;

  AnnotBorderType type;
  double width;
  double *dash;
  int dashLength;
  double red, green, blue;
  double intensity;
  int quadCount;
  double *quads;
};
