// The page's object tree: kids kept once and in order, parents kept in
// step, and the first and last objects the presenter may step to, within a
// subtree and at the document's two ends.
#include <gtest/gtest.h>

#include "AnnotRecordTestUtil.h"
#include "Lib/Model/Annotation/LMTreeItemView.h"
#include "Lib/Model/Annotation/LMTreeNode.h"

namespace {

class TapView : public LMTreeItemView {
public:
  explicit TapView(bool interactive) : interactive(interactive) {}
  bool isInteraction() override { return interactive; }
  bool interactive;
};

// An item with a view that does (or does not) take taps; views are kept
// alive by the test because items hold them weakly.
struct Items {
  std::vector<std::shared_ptr<LMTreeItemView>> views;
  std::shared_ptr<LMTreeNodeItem> make(bool interactive = true) {
    auto item = std::make_shared<LMTreeNodeItem>();
    views.push_back(std::make_shared<TapView>(interactive));
    item->setView(views.back());
    return item;
  }
  std::shared_ptr<LMAnnotation> annot(const std::string &type, const std::shared_ptr<LMPage> &page,
                                      bool interactive = true) {
    auto a = zztest::annotation(type, page);
    views.push_back(std::make_shared<TapView>(interactive));
    a->setView(views.back());
    return a;
  }
};

TEST(AnnotationTree, KidsAreKeptOnceWithTheirParent) {
  Items items;
  auto parent = items.make(), other = items.make(), kid = items.make(), second = items.make();
  EXPECT_FALSE(parent->node()->kids());
  EXPECT_EQ(parent->node()->me(), parent);

  parent->node()->addKid(kid);
  parent->node()->addKid(second);
  parent->node()->addKid(kid); // already there: nothing changes
  ASSERT_TRUE(parent->node()->kids());
  EXPECT_EQ(*parent->node()->kids(), (std::vector<std::shared_ptr<LMTreeNodeItem>>{kid, second}));
  EXPECT_EQ(kid->node()->parent(), parent);

  // Added twice to different nodes: the later one is the parent it names.
  other->node()->addKid(second);
  EXPECT_EQ(second->node()->parent(), other);

  kid->node()->removeFromParent();
  EXPECT_EQ(*parent->node()->kids(), (std::vector<std::shared_ptr<LMTreeNodeItem>>{second}));
  EXPECT_FALSE(kid->node()->parent());

  // A root has no parent to leave.
  parent->node()->removeFromParent();
  EXPECT_EQ(parent->node()->kids()->size(), 1u);
}

TEST(AnnotationTree, FirstAndLastDescendThroughInteractiveNonMarkupKids) {
  Items items;
  auto doc = zztest::fakeDocument(1);
  auto page = doc->page(1);
  auto root = items.make();
  auto markup = items.annot("Ink", page); // markup: skipped
  auto silent = items.make(false);        // not interactive: skipped
  auto first = items.make(), middle = items.make(), last = items.make();
  auto grandchild = items.make();
  for (auto &k : std::vector<std::shared_ptr<LMTreeNodeItem>>{markup, silent, first, middle, last})
    root->node()->addKid(k);
  last->node()->addKid(grandchild);

  struct Case {
    const char *name;
    std::shared_ptr<LMTreeNodeItem> item;
    bool isFirst, isLast;
  };
  const Case cases[] = {
      {"the root itself", root, true, true},       {"first usable kid", first, true, false},
      {"middle kid", middle, false, false},        {"last kid, which has a kid", last, false, true},
      {"its grandchild", grandchild, false, true}, {"markup kid", markup, false, false},
      {"silent kid", silent, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(root->node()->isFirstNode(c.item), c.isFirst) << c.name;
    EXPECT_EQ(root->node()->isLastNode(c.item), c.isLast) << c.name;
  }

  // Without kids only the node's own item counts.
  EXPECT_TRUE(middle->node()->isFirstNode(middle));
  EXPECT_FALSE(middle->node()->isFirstNode(first));
  // With only unusable kids, only its own item.
  auto lonely = items.make();
  lonely->node()->addKid(items.make(false));
  EXPECT_TRUE(lonely->node()->isFirstNode(lonely));
  EXPECT_FALSE(lonely->node()->isLastNode(middle));
}

TEST(AnnotationTree, NoItemBecomesItsOwnDescendant) {
  Items items;
  auto a = items.make(), b = items.make(), c = items.make(), stranger = items.make();
  a->node()->addKid(b);
  b->node()->addKid(c);
  c->node()->addKid(a); // a is c's grandparent
  b->node()->addKid(b); // itself
  EXPECT_FALSE(c->node()->kids());
  EXPECT_EQ(b->node()->kids()->size(), 1u);
  EXPECT_FALSE(a->node()->parent());
  EXPECT_FALSE(a->node()->isFirstNode(stranger));
  EXPECT_FALSE(a->node()->isLastNode(stranger));
  EXPECT_TRUE(a->node()->isLastNode(c));
  // The tree owns no cycle: the root goes when the test lets it go.
  std::weak_ptr<LMTreeNodeItem> gone = a;
  a.reset();
  EXPECT_TRUE(gone.expired());
}

TEST(AnnotationTree, DocumentEndsAreOnTheFirstAndLastPagesOnly) {
  Items items;
  auto doc = zztest::fakeDocument(3);
  std::vector<std::shared_ptr<LMAnnotation>> links;
  for (int n = 1; n <= 3; ++n) {
    auto page = doc->page(n);
    auto markup = items.annot("Highlight", page);
    auto a = items.annot("Link", page), b = items.annot("Link", page);
    page->setRoot({markup, a, b, items.annot("Square", page)});
    links.push_back(a);
    links.push_back(b);
  }
  struct Case {
    const char *name;
    std::shared_ptr<LMAnnotation> annot;
    bool isFirst, isLast;
  };
  const Case cases[] = {
      {"page 1, first link", links[0], true, false},  {"page 1, second link", links[1], false, false},
      {"page 2, first link", links[2], false, false}, {"page 2, second link", links[3], false, false},
      {"page 3, first link", links[4], false, false}, {"page 3, second link", links[5], false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.annot->isFirstNode(), c.isFirst) << c.name;
    EXPECT_EQ(c.annot->isLastNode(), c.isLast) << c.name;
  }

  // A page whose roots are all markup has no first node.
  auto only = zztest::fakeDocument(1);
  auto page = only->page(1);
  auto ink = items.annot("Ink", page), square = items.annot("Square", page);
  page->setRoot({ink, square});
  EXPECT_FALSE(ink->isFirstNode());
  EXPECT_FALSE(square->isFirstNode());
  EXPECT_FALSE(square->isLastNode());
}

} // namespace
