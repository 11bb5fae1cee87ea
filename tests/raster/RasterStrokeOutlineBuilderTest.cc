/*
 * Compares the exact outlines the stroke builder emits with hand-worked point lists. The builder
 * sends segments and curves to a recording sink, which chains them into loops and prints each loop
 * as text. A table of cases then varies path, width, cap, join, adjustment and matrix, one fresh
 * builder and recorder per case. Since loops are compared as strings, their order, direction and
 * starting point matter as well as their shape.
 */
#include "raster/RasterStrokeOutlineBuilder.h"
#include "raster/RasterEdgeSink.h"
#include "raster/RasterPath.h"
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records the outline as loops of points; a curve shows as C(control points)
// before its end point. A loop ends when it comes back to its start.
class LoopRecorder : public RasterEdgeSink {
public:
  std::vector<std::string> loops;

  void addSegment(double x0, double y0, double x1, double y1) override {
    from(x0, y0);
    to(x1, y1);
  }
  void addCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                double) override {
    from(x0, y0);
    loops.back() += " C(" + pt(x1, y1) + " " + pt(x2, y2) + ")";
    to(x3, y3);
  }

private:
  static std::string pt(double x, double y) {
    char buf[64];
    // Adding 0.0 turns a negative zero into plain zero, so "-0" never shows up in the text; ten
    // digits hide rounding noise.
    snprintf(buf, sizeof(buf), "%.10g,%.10g", x + 0.0, y + 0.0);
    return buf;
  }
  void from(double x, double y) {
    // A piece that does not start exactly where the last one ended opens a new loop, so a gap in
    // the outline shows up as an extra entry.
    if (closed || x != lastX || y != lastY) {
      loops.push_back(pt(x, y));
      startX = x;
      startY = y;
      closed = false;
    }
  }
  void to(double x, double y) {
    loops.back() += " " + pt(x, y);
    lastX = x;
    lastY = y;
    closed = x == startX && y == startY;
  }
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  // Starts true so that the first piece opens a loop before anything uses loops.back().
  bool closed = true;
};

// One stroke and the loops expected from it. Caps are 0 butt, 1 round, 2 projecting; joins are 0
// miter, 1 round, 2 bevel.
struct OutlineCase {
  const char *name;
  std::function<void(RasterPath &)> build;
  double width;
  int cap, join, adjust;
  double matrix[6];
  std::vector<std::string> loops;
};

void segment(RasterPath &p) {
  p.moveTo(0, 0);
  p.lineTo(10, 0);
}

// The second segment's loop carries the join. At width 2 its sides are x = 9 and x = 11, and the
// join fills the outer corner between (10,-1) and (11,0): through (11,-1) for a miter, straight
// across for a bevel.
void corner(RasterPath &p) {
  p.moveTo(0, 0);
  p.lineTo(10, 0);
  p.lineTo(10, 10);
}

} // namespace

TEST(RasterStrokeOutlineBuilder, LoopsOfSegmentsCapsAndJoins) {
  const OutlineCase cases[] = {
      {"butt caps", segment, 2, 0, 0, 0, {1, 0, 0, 1, 0, 0}, {"0,1 0,-1 10,-1 10,1 0,1"}},
      {"projecting caps", segment, 2, 2, 0, 0, {1, 0, 0, 1, 0, 0}, {"0,1 -1,1 -1,-1 0,-1 10,-1 11,-1 11,1 10,1 0,1"}},
      {"round caps",
       segment,
       2,
       1,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       {"0,1 C(-0.55228475,1 -1,0.55228475) -1,0 C(-1,-0.55228475 -0.55228475,-1) 0,-1 10,-1"
        " C(10.55228475,-1 11,-0.55228475) 11,0 C(11,0.55228475 10.55228475,1) 10,1 0,1"}},
      {"butt caps, scaled and moved", segment, 2, 0, 0, 0, {2, 0, 0, 2, 10, 10}, {"10,12 10,8 30,8 30,12 10,12"}},
      {"miter join",
       corner,
       2,
       0,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       {"0,1 0,-1 10,-1 10,1 0,1", "9,0 10,-1 11,-1 11,0 11,10 9,10 9,0"}},
      {"bevel join",
       corner,
       2,
       0,
       2,
       0,
       {1, 0, 0, 1, 0, 0},
       {"0,1 0,-1 10,-1 10,1 0,1", "9,0 10,-1 11,0 11,10 9,10 9,0"}},
      {"round join",
       corner,
       2,
       0,
       1,
       0,
       {1, 0, 0, 1, 0, 0},
       {"0,1 0,-1 10,-1 10,1 0,1",
        "9,0 C(9,-0.55228475 9.44771525,-1) 10,-1 C(10.55228475,-1 11,-0.55228475) 11,0 11,10 9,10 9,0"}},
      {"closed square gets a closing join",
       [](RasterPath &p) {
         // Four segments give four loops; the join at the starting corner has no later segment to
         // carry it, so it comes as a fifth loop of its own.
         p.moveTo(0, 0);
         p.lineTo(10, 0);
         p.lineTo(10, 10);
         p.lineTo(0, 10);
         p.close();
       },
       2,
       0,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       {"0,1 0,-1 10,-1 10,1 0,1", "9,0 10,-1 11,-1 11,0 11,10 9,10 9,0", "10,9 11,10 11,11 10,11 0,11 0,9 10,9",
        "1,10 0,11 -1,11 -1,10 -1,0 1,0 1,10", "0,0 -1,0 -1,-1 0,-1 0,0"}},
      {"lone point with round caps is a dot",
       [](RasterPath &p) {
         // The dot's radius is half the width, 1, drawn as four curves.
         p.moveTo(5, 5);
         p.lineTo(5, 5);
       },
       2,
       1,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       {"6,5 C(6,5.55228475 5.55228475,6) 5,6 C(4.44771525,6 4,5.55228475) 4,5 C(4,4.44771525 4.44771525,4) 5,4"
        " C(5.55228475,4 6,4.44771525) 6,5"}},
      {"lone point with butt caps is nothing",
       [](RasterPath &p) {
         p.moveTo(5, 5);
         p.lineTo(5, 5);
       },
       2,
       0,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       {}},
      {"stroke adjustment snaps the corners",
       [](RasterPath &p) {
         // Unadjusted, the stroke spans y 9.55 to 10.85 and x 0.3 to 9.6. The low edges snap to 10
         // and 0, the high ones to 10.99 and 9.99, just short of the next pixel.
         p.moveTo(0.3, 10.2);
         p.lineTo(9.6, 10.2);
       },
       1.3,
       0,
       0,
       1,
       {1, 0, 0, 1, 0, 0},
       {"0,10.99 0,10 9.99,10 9.99,10.99 0,10.99"}},
      {"segment beyond the bounds is skipped, the next gets no join",
       [](RasterPath &p) {
         // With x bounds of -100 to 100 the first segment lies wholly outside. The second reaches
         // inside and is emitted whole from 150, not cut at the bound.
         p.moveTo(300, 5);
         p.lineTo(150, 5);
         p.lineTo(50, 5);
       },
       2,
       0,
       0,
       0,
       {1, 0, 0, 1, 0, 0},
       {"150,4 150,6 50,6 50,4 150,4"}},
  };
  for (const OutlineCase &c : cases) {
    RasterPath p;
    c.build(p);
    LoopRecorder rec;
    RasterStrokeOutlineBuilder builder(&rec, -100, 100, -100, 100);
    double m[6];
    for (int i = 0; i < 6; ++i) m[i] = c.matrix[i];
    // The arguments after the matrix are flatness 1, then width, cap and join, and a miter limit
    // of 10.
    builder.addStrokePath(&p, m, 1, c.width, c.cap, c.join, 10, c.adjust);
    EXPECT_EQ(rec.loops, c.loops) << c.name;
  }
}

// How far culling boxes grow: the miter limit (when mitering) or the square
// cap's diagonal, times the full width.
TEST(RasterStrokeOutlineBuilder, StrokeExtent) {
  struct Case {
    double width;
    int cap, join;
    double miter, extent;
  } cases[] = {
      {2, 0, 0, 10, 20}, {2, 0, 1, 10, 2}, {2, 2, 2, 10, 2.828}, {2, 2, 0, 1.2, 2.828}, {0, 2, 0, 10, 0},
  };
  // The extent is width times the largest factor that applies: 1, the miter limit for miter joins,
  // or 1.414 for projecting caps. In the fourth case 1.414 beats the limit of 1.2, giving 2.828.
  // No path is needed, as setStrokeParams alone sets the extent.
  for (const Case &c : cases) {
    LoopRecorder rec;
    RasterStrokeOutlineBuilder builder(&rec, 0, 9, 0, 9);
    double m[6] = {1, 0, 0, 1, 0, 0};
    builder.setStrokeParams(m, 1, c.width, c.cap, c.join, c.miter, 0);
    EXPECT_DOUBLE_EQ(builder.strokeExtent, c.extent) << c.width << " " << c.cap << " " << c.join;
  }
}
