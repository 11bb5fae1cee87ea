// The selection record: text with separators and growth, word runs merged
// into boxes, ranges and accessors.
#include <gtest/gtest.h>

#include <cmath>

#include "Geometry/TXFormMatrix.h"
#include "textout/TextSelection.h"

namespace {

// A horizontal run: bottom-left corner, height, length along the baseline.
CParallelogram *run(double x, double y, double h, double len) {
  // Here u is the upright side and v runs along the baseline. The tests hand the heap object to
  // AddResult and do not delete it themselves.
  auto *p = new CParallelogram();
  p->origin = {x, y};
  p->u = {0, h};
  p->v = {len, 0};
  return p;
}

// The same run turned by deg degrees about its origin.
CParallelogram *turned(double x, double y, double h, double len, double deg) {
  // Both sides of run() turned counterclockwise: (0, h) becomes (-h sin, h cos) and (len, 0)
  // becomes (len cos, len sin), so 0 degrees gives run() again.
  double a = deg * 3.141592653589793 / 180, c = std::cos(a), s = std::sin(a);
  auto *p = new CParallelogram();
  p->origin = {x, y};
  p->u = {-h * s, h * c};
  p->v = {len * c, len * s};
  return p;
}

} // namespace

TEST(TextSelection, RunsMergeIntoBoxes) {
  CTextSelection sel(1);
  // AddResult returns the number of boxes so far. The runs cover 0-20, 23-38 and 41-51, so each
  // gap is 3 against a height of 10, and the one box grows to 51.
  EXPECT_EQ(sel.AddResult(run(0, 0, 10, 20), new CPDFRect{0, 0, 20, 0}, false, 0, false), 1);
  EXPECT_EQ(sel.AddResult(run(23, 0, 10, 15), new CPDFRect{23, 0, 38, 0}, false, 0, false), 1);
  EXPECT_EQ(sel.AddResult(run(41, 0, 10, 10), new CPDFRect{41, 0, 51, 0}, false, 0, false), 1);
  EXPECT_EQ(sel.GetWordDirSize(), 1);
  CParallelogram *b = sel.GetWordBBox2(0);
  EXPECT_DOUBLE_EQ(b->v.x, 51);
  EXPECT_DOUBLE_EQ(sel.GetWordBaseLine(0)->x1, 0);
  EXPECT_DOUBLE_EQ(sel.GetWordBaseLine(0)->x2, 51);

  // Each second run meets a first one that is 10 high and ends at 20. The last case repeats the
  // geometry that merged above, so only the flag keeps its boxes apart.
  struct Case {
    const char *what;
    CParallelogram *second;
    bool noMerge, ignoreAngle;
    int boxes;
  } cases[] = {
      {"twice the height", run(23, 0, 20, 15), false, false, 2},
      {"two heights away", run(40, 0, 10, 15), false, false, 2},
      {"no merge asked", run(23, 0, 10, 15), true, false, 2},
  };
  for (const Case &c : cases) {
    CTextSelection s(1);
    s.AddResult(run(0, 0, 10, 20), nullptr, false, 0, false);
    EXPECT_EQ(s.AddResult(c.second, nullptr, c.noMerge, 0, c.ignoreAngle), c.boxes) << c.what;
  }
  // Runs of a line turned by 30 degrees merge; two degrees apart they merge
  // only when the angle is ignored.
  struct Turned {
    double deg;
    bool ignore;
    int boxes;
  } turns[] = {{30, false, 1}, {32, false, 2}, {32, true, 1}};
  for (const Turned &t : turns) {
    CTextSelection s(1);
    s.AddResult(turned(0, 0, 10, 20, 30), nullptr, false, 0, false);
    double a = 30 * 3.141592653589793 / 180;
    // Starting 21 along the 30 degree line leaves a gap of 1 after the first run's 20, so the
    // outcome depends on the angle alone.
    EXPECT_EQ(s.AddResult(turned(21 * std::cos(a), 21 * std::sin(a), 10, 15, t.deg), nullptr, false, 0, t.ignore),
              t.boxes)
        << t.deg;
  }
  // Different directions never merge.
  CTextSelection mixed(1);
  mixed.AddResult(run(0, 0, 10, 20), nullptr, false, 0, false);
  EXPECT_EQ(mixed.AddResult(run(21, 0, 10, 20), nullptr, false, 1, false), 2);
  EXPECT_EQ(mixed.GetWordDir(1), 1);
  // An index past the end also reads as 0, the same value as a real direction 0.
  EXPECT_EQ(mixed.GetWordDir(5), 0);
  EXPECT_EQ(mixed.GetWordBaseLine(1), nullptr);
  // Without a parallelogram no box is added, even though a baseline is passed.
  EXPECT_EQ(mixed.AddResult(nullptr, new CPDFRect(), false, 0, false), 2);
}

TEST(TextSelection, VerticalRunsMerge) {
  CTextSelection s(1);
  // The roles swap for vertical runs: u is the width across, v the length up the page.
  auto vert = [](double x, double y, double w, double len) {
    auto *p = new CParallelogram();
    p->origin = {x, y};
    p->u = {w, 0};
    p->v = {0, len};
    return p;
  };
  s.AddResult(vert(0, 0, 10, 20), nullptr, false, 1, false);
  EXPECT_EQ(s.AddResult(vert(0, 22, 10, 20), nullptr, false, 1, false), 1);
  EXPECT_DOUBLE_EQ(s.GetWordBBox2(0)->v.y, 42);
  // The merged box ends at 42, so the gap is only 1; the width of 25 against 10 keeps this run
  // separate.
  EXPECT_EQ(s.AddResult(vert(0, 43, 25, 20), nullptr, false, 1, false), 2);
}

TEST(TextSelection, TextAndRoom) {
  CTextSelection s(2);
  const wchar_t hello[] = L"hello";
  EXPECT_EQ(s.AddText(hello, 5, false, false), 5);
  EXPECT_EQ(s.GetTextCapacity(), 4096);
  // With both flags set only the line break is written: 5 + 2 + 5 = 12.
  EXPECT_EQ(s.AddText(hello, 5, true, true), 12);
  EXPECT_EQ(std::wstring(s.GetText()), L"hello\r\nhello");
  // Empty text still gets its separator, here the space at index 12.
  EXPECT_EQ(s.AddText(hello, 0, false, true), 13);
  EXPECT_EQ(s.GetText()[12], L' ');

  CTextSelection big(1);
  std::wstring hundred(100, L'x'), many(5000, L'y');
  big.AddText(hundred.c_str(), 100, false, false);
  EXPECT_EQ(big.GetTextCapacity(), 4096);
  // 5100 characters no longer fit in 4096, so the buffer grows and keeps the first 100.
  big.AddText(many.c_str(), 5000, false, false);
  EXPECT_EQ(big.GetTextCapacity(), 8192);
  EXPECT_EQ(big.GetTextLength(), 5100);

  CTextSelection copy(&big);
  EXPECT_EQ(copy.GetTextLength(), 5100);
  EXPECT_EQ(copy.GetPage(), 1);
}

TEST(TextSelection, RangesAndBoxes) {
  CTextSelection s(3, GPoint{1, 2}, GPoint{4, 0});
  EXPECT_EQ(s.GetRangeSize(), 1);
  EXPECT_EQ(s.GetRange(0)->end.x, 4);
  EXPECT_EQ(s.GetRange(-1), nullptr);
  EXPECT_EQ(s.AddRange({5, 0}, {6, 1}), 2);
  // Filled with nines so that the zeros below show the rectangle is written even when there are no
  // boxes.
  CPDFRect r{9, 9, 9, 9};
  EXPECT_EQ(s.GetBoundingBox(&r), 1);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.x2, 0);
  // The boxes span 10-40 by 20-25 and 0-3 by 50-55; their union is 0-40 by 20-55.
  s.AddResult(run(10, 20, 5, 30), nullptr, true, 0, false);
  s.AddResult(run(0, 50, 5, 3), nullptr, true, 0, false);
  s.GetBoundingBox(&r);
  EXPECT_DOUBLE_EQ(r.x1, 0);
  EXPECT_DOUBLE_EQ(r.y1, 20);
  EXPECT_DOUBLE_EQ(r.x2, 40);
  EXPECT_DOUBLE_EQ(r.y2, 55);

  CParallelogram p;
  p.origin = {10, 10};
  p.u = {0, 5};
  p.v = {20, 0};
  // Maps (x, y) to (-y, x), a quarter turn counterclockwise. The pivot is the parallelogram's own
  // origin, which therefore stays, while v becomes (0, 20) and u (-5, 0).
  TXFormMatrix quarter{0, 1, -1, 0};
  TransformWBBox(&quarter, 10, 10, &p);
  EXPECT_DOUBLE_EQ(p.origin.x, 10);
  EXPECT_DOUBLE_EQ(p.v.y, 20);
  EXPECT_DOUBLE_EQ(p.u.x, -5);
}
