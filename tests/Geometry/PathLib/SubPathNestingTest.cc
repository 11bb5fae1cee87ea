/*
 * Checks how the outlines of a path are sorted into outer edges and holes: which square holds or
 * crosses which, what order they end up in and which way each one runs. Helpers build the squares
 * and a TPath from them, and the relation list computed from that path is read by sub-path
 * position. A relation list therefore fits just the order it was made for, and each test frees its
 * list with DeleteIRArray. The last test exercises the integer list and the sort on their own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Geometry/PathLib/SubPathNesting.h"
#include "Geometry/PathLib/TList.h"
#include "Geometry/PathLib/TPath.h"
#include "PathTestUtil.h"
#include "util/GList.h"

namespace {

using Pts = std::vector<TFPoint>;

// Corners run right, then up, then left, which is counter-clockwise with y upwards; the tests read
// that as Direction() 0. The box is updated here because some squares are used without a TPath
// round them.
TSubPath *square(double x, double y, double side) {
  TSubPath *s = polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
  s->UpdateBBox();
  return s;
}

// Each sub-path goes in at the end, so its index is its position in the argument list.
std::unique_ptr<TPath> pathOf(std::initializer_list<TSubPath *> subs) {
  auto p = std::make_unique<TPath>();
  for (TSubPath *s : subs) p->InsertSubPath(s, p->GetNumSubPath());
  p->UpdateBBox();
  return p;
}

// Copies entry i in stored order, so a comparison also checks the order of the containers. A
// sub-path that lies in no other gives an empty vector.
std::vector<unsigned> containers(GList *relations, int i) {
  auto *l = (TList<unsigned int> *)relations->get(i);
  std::vector<unsigned> v;
  for (int k = 0; k < l->getLength(); ++k) v.push_back(l->get(k));
  return v;
}

TEST(CheckOverlap, PairsOfSquares) {
  struct Case {
    const char *name;
    double ax, ay, aside, bx, by, bside;
    // In these cases 1 asks about crossing, 6 about containment and 7 about both; a relation that
    // was not asked for comes back as overlapNone.
    unsigned mode;
    int want;
  } cases[] = {
      {"disjoint", 0, 0, 100, 200, 0, 100, 7, overlapNone},
      {"sharing an edge only", 0, 0, 100, 100, 0, 100, 7, overlapNone},
      {"small inside big", 0, 0, 100, 45, 45, 10, 6, overlapBInsideA},
      {"big around small", 45, 45, 10, 0, 0, 100, 6, overlapAInsideB},
      {"nested, crossing asked only", 0, 0, 100, 45, 45, 10, 1, overlapNone},
      {"overlapping, containment asked", 0, 0, 100, 50, 50, 100, 6, overlapNone},
      {"overlapping, crossing asked", 0, 0, 100, 50, 50, 100, 1, overlapCross},
      {"identical", 0, 0, 100, 0, 0, 100, 7, overlapNone},
      {"inside, touching an edge", 0, 0, 100, 0, 25, 50, 6, overlapBInsideA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TSubPath> a(square(c.ax, c.ay, c.aside)), b(square(c.bx, c.by, c.bside));
    // The check must leave the first outline as it was, so its points are compared again after the
    // call.
    Pts before = pointsOf(a.get());
    EXPECT_EQ(CheckOverlap(a.get(), b.get(), c.mode), c.want);
    EXPECT_EQ(pointsOf(a.get()), before);
  }
}

// An outer square, a hole in it and an island in the hole.
TEST(Nesting, RingWithIsland) {
  // Index 0 is the island, 1 the outer square and 2 the hole, so insertion order differs from
  // nesting order.
  auto p = pathOf({square(130, 130, 40), square(0, 0, 300), square(100, 100, 100)});
  GList *rel = MakeInclusionRelations(p.get());
  ASSERT_EQ(rel->getLength(), 3);
  // Innermost container first.
  EXPECT_EQ(containers(rel, 0), (std::vector<unsigned>{2, 1}));
  EXPECT_EQ(containers(rel, 1), (std::vector<unsigned>{}));
  EXPECT_EQ(containers(rel, 2), (std::vector<unsigned>{1}));
  // The first probe lies in all three squares and must report the island; the second lies between
  // hole and island, so the hole is its innermost container.
  std::unique_ptr<TSubPath> inIsland(square(140, 140, 20)), inHole(square(105, 105, 10)), outside(square(400, 0, 5));
  EXPECT_EQ(GetFirstContainer(inIsland.get(), p.get(), rel), 0);
  EXPECT_EQ(GetFirstContainer(inHole.get(), p.get(), rel), 2);
  EXPECT_EQ(GetFirstContainer(outside.get(), p.get(), rel), -1);
  DeleteIRArray(rel);

  // Top down, then outer outlines counter-clockwise and holes clockwise.
  rel = NormalizeSubPaths(p.get());
  // The left edges 0, 100 and 130 identify the squares: their tops are 300, 200 and 170, so the
  // outer one now leads.
  EXPECT_EQ(p->GetSubPathAt(0)->GetBBox().x1, 0);
  EXPECT_EQ(p->GetSubPathAt(1)->GetBBox().x1, 100);
  EXPECT_EQ(p->GetSubPathAt(2)->GetBBox().x1, 130);
  EXPECT_EQ(ContainerCount(rel, 0), 0);
  EXPECT_EQ(ContainerCount(rel, 1), 1);
  EXPECT_EQ(ContainerCount(rel, 2), 2);
  EXPECT_EQ(p->GetSubPathAt(0)->Direction(), 0);
  EXPECT_EQ(p->GetSubPathAt(1)->Direction(), 1);
  EXPECT_EQ(p->GetSubPathAt(2)->Direction(), 0);
  DeleteIRArray(rel);
}

TEST(Nesting, SmallSquareCentredInBig) {
  auto p = pathOf({square(0, 0, 100), square(45, 45, 10)});
  p->GetSubPathAt(0)->Reverse(); // clockwise to start with
  GList *rel = MakeInclusionRelations(p.get());
  EXPECT_EQ(containers(rel, 1), (std::vector<unsigned>{0}));
  // Both squares must turn: the outer one was reversed above, and the inner one was built
  // counter-clockwise but has one container.
  CorrectDirection(p.get(), rel);
  EXPECT_EQ(p->GetSubPathAt(0)->Direction(), 0);
  EXPECT_EQ(p->GetSubPathAt(1)->Direction(), 1);
  DeleteIRArray(rel);
}

TEST(Nesting, SortSubPathsByTopmostNode) {
  // Equal tops keep their order; the highest comes first.
  auto p = pathOf({square(0, 0, 10), square(20, 0, 10), square(40, 5, 10), square(60, -5, 15)});
  // The tops are 10, 10, 15 and 10, so the third square moves to the front and the other three
  // stay in order.
  SortSubPaths(p.get());
  std::vector<double> xs;
  for (int i = 0; i < p->GetNumSubPath(); ++i) xs.push_back(p->GetSubPathAt(i)->GetBBox().x1);
  EXPECT_EQ(xs, (std::vector<double>{40, 0, 20, 60}));
  std::unique_ptr<TSubPath> hi(square(0, 5, 10)), lo(square(0, 0, 10));
  EXPECT_EQ(compareTopmost(hi.get(), lo.get(), nullptr), 1);
  EXPECT_EQ(compareTopmost(lo.get(), hi.get(), nullptr), -1);
  EXPECT_EQ(compareTopmost(lo.get(), lo.get(), nullptr), 0);
}

TEST(Nesting, UIntListAndSort) {
  TList<unsigned int> l;
  EXPECT_EQ(l.getCapacity(), 8);
  // Eight values fill the first capacity; the ninth forces the growth.
  for (unsigned i = 0; i < 9; ++i) l.append(i);
  EXPECT_EQ(l.getCapacity(), 16); // doubled
  l.insert(0, 100);
  EXPECT_EQ(l.get(0), 100u);
  EXPECT_EQ(l.get(1), 0u);
  EXPECT_EQ(l.getLength(), 10);
  EXPECT_EQ(l.del(0), 100u);
  EXPECT_EQ(l.getCapacity(), 16); // 7 slots free: fewer than half
  EXPECT_EQ(l.del(0), 0u);
  EXPECT_EQ(l.getCapacity(), 8); // 8 free: shrinks by half
  EXPECT_EQ(l.get(0), 1u);
  EXPECT_EQ(l.getLength(), 8);

  // Stable sort by container count, most first.
  auto p = pathOf({square(0, 0, 300), square(100, 100, 100), square(130, 130, 40), square(400, 0, 10)});
  GList *rel = MakeInclusionRelations(p.get());
  TList<unsigned int> order;
  // The container counts of squares 0 to 3 are 0, 1, 2 and 0. Squares 3 and 0 tie, and 3 stays
  // ahead because it was appended first.
  for (unsigned i : {3u, 0u, 2u, 1u}) order.append(i);
  SortUIntArray(&order, compareContainers, rel);
  EXPECT_EQ(order.get(0), 2u);
  EXPECT_EQ(order.get(1), 1u);
  EXPECT_EQ(order.get(2), 3u);
  EXPECT_EQ(order.get(3), 0u);
  DeleteIRArray(rel);
}

} // namespace
