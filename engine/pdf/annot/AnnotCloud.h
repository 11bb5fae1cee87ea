// Cloudy borders: chains of circles of radius size along an outline, the
// path running over their outer parts with a small loop where neighbours
// meet. Each appends to out; extent (x1 > x2 or y1 > y2 counting as empty)
// grows with the cloud's points.
#pragma once

struct CPDFRect;
struct TFPoint;
class GString;

// Scallops and puffs per call are capped so that a tiny cloud size on a
// long outline cannot run away.
constexpr int kMaxCloudScallops = 4096;
// A polyline's scallops together stay about this few: a long outline under a
// tiny cloud size gets wider scallops instead of a runaway path.
constexpr int kMaxCloudOutlineScallops = 65536;

void drawCloudySquare(GString *out, double x0, double y0, double x1, double y1, double size, CPDFRect *extent);
void drawCloudyEllipse(GString *out, double x0, double y0, double x1, double y1, double size, CPDFRect *extent);
// points holds n (x, y) pairs. An outline that does not fit the scallop
// budget at size is drawn with larger ones; one with coordinates too large
// to measure gets straight segments.
void drawCloudyPolyLine(GString *out, const double *points, int n, double size, int closed, CPDFRect *extent);
// The scallops of one segment; out may be NULL; *last (when given) is the
// joint with the previous segment on entry and this segment's end on exit.
void drawCloudyLineAndJoin(GString *out, double x0, double y0, double x1, double y1, double size, int closed,
                           CPDFRect *extent, TFPoint *last);
// A new (gmalloc'd) copy of n (x, y) pairs; with orient, reversed when the
// outline runs counter-clockwise.
double *getNormalizedPolyLine(const double *points, int n, int orient);
// Maps the n points of src, whose chord src[i0] -> src[i1] starts at the
// origin along +x, onto the chord (x0, y0) -> (x1, y1).
void getTransformedChord(double x0, double y0, double x1, double y1, const TFPoint *src, int n, int i0, int i1,
                         TFPoint *dst);
