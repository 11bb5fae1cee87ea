// An annotation filled on the loading queue while drawing threads read the
// fields they use, a highlight painted by tile threads while its strokes are
// erased, and a tree grown while others walk it. Also built alone for
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Annotation/LMTreeNode.h"
#include "Lib/Model/Link/LMLink.h"
#include "platform/graphics/BitmapContext.h"

namespace {

// One writer changes the fields while four readers add up what they see. The values need not be
// consistent with each other; the point is that each single read is sound during a write.
TEST(AnnotationThreads, FilledWhileDrawingThreadsRead) {
  constexpr int readers = 4, rounds = 2000;
  auto a = std::make_shared<LMAnnotation>();
  a->setType("Highlight");
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        // The result is held in a local, so the null check and size() look at the same list even
        // if the writer replaces it in between.
        auto paths = a->pathList();
        if (paths) seen += static_cast<long>(paths->size());
        seen += a->isBackgroundLayer() + a->layerLevel() + a->imageRef() + a->imageWidth();
        seen += static_cast<long>(a->type().size() + a->toggleAction().size() + a->appearanceName().size());
        if (auto links = a->getAllLinks()) seen += static_cast<long>(links->size());
        seen += static_cast<long>(a->getBounds().size.width) + a->isHidden();
      }
    });
  }
  for (int i = 0; i < rounds; ++i) {
    a->setPathList(LMAnnotation::PathList{{{1.0 * i, 2}, {3, 4}}});
    a->setOldPathList(a->pathList());
    a->setImageRef(i);
    a->setImageWidth(i);
    a->setBounds({0, 0, 1.0 * i, 1});
    a->setAppearanceName(i % 2 ? "N" : "N1");
    a->setType(i % 2 ? "Highlight" : "Underline");
    a->setToggleAction(i % 3 ? "" : "Zoom");
    a->setHidden(i % 2);
    // Adds a link at 0, 100, up to 1900, which makes the 20 links expected at the end.
    if (i % 100 == 0) a->putLinkEvent(std::make_shared<LMLink>(), "U");
  }
  stop = true;
  // Joining first means the checks below run with no other thread left.
  for (auto &t : threads) t.join();
  EXPECT_EQ(a->getAllLinks()->size(), static_cast<std::size_t>(rounds / 100));
  EXPECT_GT(seen.load(), 0);
}

// Eight threads paint one annotation into bitmaps of their own, so the annotation is the only
// drawing object they share.
TEST(AnnotationThreads, TilesPaintAHighlightWhileItsStrokesAreErased) {
  constexpr int painters = 8, strokes = 300;
  LMAnnotation::PathList paths;
  for (int i = 0; i < strokes; ++i) {
    // Strokes start at rows 2 to 61 and are 3 high. The last has i = 299, so y = 2 + 59 = 61,
    // which places it at rows 61 to 64.
    const double y = 2 + i % 60;
    paths.push_back({{4, y}, {60, y}, {4, y + 3}, {60, y + 3}});
  }
  auto a = std::make_shared<LMAnnotation>();
  a->setType("Highlight");
  a->setBorderColor(plat::Color::rgb(1, 1, 0));
  a->setPathList(paths);
  const plat::Rect tile{0, 0, 64, 64};
  std::atomic<bool> stop{false};
  std::atomic<long> painted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < painters; ++t) {
    threads.emplace_back([&] {
      auto context = plat::BitmapContext::create(tile.size, true, 1);
      while (!stop) {
        // Each pass starts from white, so strokes painted earlier do not build up in the tile.
        context->setFillColor(plat::Color::white());
        context->fillRect(tile);
        a->drawInContextBounds(*context, tile);
        ++painted;
      }
    });
  }
  while (painted < painters) std::this_thread::yield();
  // The eraser on the main thread, one stroke at a time, while tiles paint.
  for (int i = 1; i < strokes; ++i) a->removeStroke(0);
  stop = true;
  for (auto &t : threads) t.join();
  // 299 removals from 300 strokes leave one; the loop stops short of the last stroke.
  ASSERT_EQ(a->pathList()->size(), 1u);
  // What is left paints the last stroke alone (rows 61 to 64).
  auto context = plat::BitmapContext::create(tile.size, true, 1);
  context->setFillColor(plat::Color::white());
  context->fillRect(tile);
  a->drawInContextBounds(*context, tile);
  // Row 62 lies inside the remaining stroke and is opaque yellow; row 20 held strokes that are now
  // erased and is white again.
  EXPECT_EQ(context->pixel(30, 62), 0xffffff00u);
  EXPECT_EQ(context->pixel(30, 20), 0xffffffffu);
  EXPECT_GT(painted.load(), painters);
}

TEST(AnnotationThreads, ATreeGrowsWhileItIsWalked) {
  constexpr int walkers = 3, kids = 500;
  auto root = std::make_shared<LMTreeNodeItem>();
  std::vector<std::shared_ptr<LMTreeNodeItem>> items;
  // All items exist before a walker starts, so items.back() reads a vector that no longer changes
  // while the tree does.
  for (int i = 0; i < kids; ++i) items.push_back(std::make_shared<LMTreeNodeItem>());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < walkers; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        // The answers are thrown away: the calls are there to walk the kids while the list grows
        // and shrinks.
        root->node()->isFirstNode(root);
        root->node()->isLastNode(items.back());
        if (auto k = root->node()->kids()) (void)k->size();
      }
    });
  }
  for (int i = 0; i < kids; ++i) {
    root->node()->addKid(items[static_cast<std::size_t>(i)]);
    // Each odd item leaves right after it was added, so the list shrinks as well as grows. The 250
    // even ones, 0 to 498, stay.
    if (i % 2) items[static_cast<std::size_t>(i)]->node()->removeFromParent();
  }
  stop = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(root->node()->kids()->size(), static_cast<std::size_t>(kids / 2));
}

} // namespace
