// The scroll view's zoom and fit state on its own: when the minimum zoom
// follows the fit, when the reader has not zoomed in, the locks a
// programmatic zoom saves (nested zooms keep the first saving), and when a
// zoom is already onto the focused object.
#include <gtest/gtest.h>

#include <memory>

#include "Lib/View/LMScrollZoomState.h"
#include "Porter/Shimkit/UIView.h"

namespace {

using S = LMScrollZoomState;

TEST(ScrollZoomState, TheMinimumFollowsTheFit) {
  struct Case {
    bool paging;
    double minimum, fit;
    std::optional<double> want;
    const char *why;
  };
  const Case cases[] = {
      {true, 1.0, 1.0, std::nullopt, "paging, unchanged fit"},
      {true, 1.0, 1.15, std::nullopt, "paging, within the tolerance"},
      {true, 1.0, 0.85, std::nullopt, "paging, within the tolerance below"},
      {true, 1.0, 1.2, std::nullopt, "paging, the tolerance's end counts as unchanged"},
      {true, 1.0, 1.25, 1.25, "paging, the fit grew beyond it"},
      {true, 1.0, 0.5, 0.5, "paging, the fit shrank beyond it"},
      {false, 1.0, 0.9, 0.9, "scrolling lowers the minimum to a smaller fit"},
      {false, 1.0, 1.5, std::nullopt, "scrolling never raises it"},
      {false, 1.0, 1.0, std::nullopt, "scrolling, unchanged fit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(S::minimumAfterZoom(c.paging, c.minimum, c.fit), c.want);
  }
}

TEST(ScrollZoomState, NotZoomedInUpToTheToleranceAboveTheMinimum) {
  struct Case {
    double zoom, minimum;
    bool notZoomedIn;
    const char *why;
  };
  const Case cases[] = {
      {1.0, 1.0, true, "at the minimum"},
      {1.19, 1.0, true, "just inside above"},
      {1.2, 1.0, true, "the tolerance's end is not yet a zoom in (one zoom-in step from 1.0)"},
      {1.21, 1.0, false, "just beyond it"},
      {1.5, 1.0, false, "the reader zoomed in"},
      {0.5, 1.0, true, "below the minimum is no zoom in"},
      {2.2, 2.0, true, "the tolerance is added, not a factor"},
      {2.3, 2.0, false, "beyond the added tolerance"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(S::notZoomedIn(c.zoom, c.minimum), c.notZoomedIn);
  }
}

TEST(ScrollZoomState, NestedZoomsPutBackTheFirstSavedLocks) {
  S s;
  EXPECT_FALSE(s.takeSavedLocks()) << "nothing to put back before any zoom";
  s.saveLocks({true, false});
  EXPECT_TRUE(s.locksSaved());
  // A second zoom starts while the first's locks are lifted: what it sees
  // is the lifted state, which must not replace the first saving.
  s.saveLocks({false, false});
  std::optional<S::Locks> back = s.takeSavedLocks();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->hostZoomDisable);
  EXPECT_FALSE(back->disableZoom);
  EXPECT_FALSE(s.locksSaved());
  EXPECT_FALSE(s.takeSavedLocks()) << "the locks go back once";
  s.saveLocks({false, true});
  back = s.takeSavedLocks();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->disableZoom);
}

TEST(ScrollZoomState, AZoomAlreadyOntoTheObject) {
  S s;
  auto v = plat::View::create();
  auto other = plat::View::create();
  const plat::Size shown{800, 600};
  const plat::Rect r{0, 0, 200, 100};
  EXPECT_TRUE(s.alreadyOnObject(4.0, shown, r, v)) << "r fills the width";
  EXPECT_TRUE(s.alreadyOnObject(6.0, shown, r, v)) << "r fills the height";
  EXPECT_FALSE(s.alreadyOnObject(5.0, shown, r, v));
  EXPECT_FALSE(s.alreadyOnObject(4.0, shown, plat::Rect{0, 0, 0, 100}, v)) << "an empty rectangle is never zoomed onto";
  s.focus(v);
  s.setObjectZoomScale(5.0);
  EXPECT_TRUE(s.alreadyOnObject(5.0, shown, r, v)) << "where the last zoom onto it came to";
  EXPECT_FALSE(s.alreadyOnObject(5.0, shown, r, other)) << "another view";
  EXPECT_FALSE(s.alreadyOnObject(5.5, shown, r, v));
  s.clearObject();
  EXPECT_FALSE(s.focusedView());
  EXPECT_FALSE(s.objectZoomScale());
  EXPECT_FALSE(s.alreadyOnObject(5.0, shown, r, v));
}

} // namespace
