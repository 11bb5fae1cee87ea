// What an outline view asks of its data source: only the children of
// opened items, and nothing that breaks it when the answers are bad
// (negative counts, missing children, children that change while it walks,
// an item that holds itself). Selections reach the delegate in order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "platform/base/Log.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/OutlineView.h"

using namespace plat;

namespace {

// Items are names; "x" has the children "x.1" … "x.n" where n is kids[x].
class Named : public OutlineDataSource, public OutlineDelegate {
public:
  std::map<std::string, int> kids{{"", 3}, {"1", 2}, {"2", 2}, {"1.1", 1}};
  std::vector<std::string> asked, said;
  std::map<std::string, OutlineItem> made;
  bool refuse2 = false;

  OutlineItem item(const std::string &name) {
    auto &i = made[name];
    if (!i) i = std::make_shared<std::string>(name);
    return i;
  }
  static std::string nameOf(const OutlineItem &i) { return i ? *static_cast<std::string *>(i.get()) : ""; }
  int numberOfChildren(OutlineView &, const OutlineItem &i) override {
    asked.push_back(nameOf(i).empty() ? "root" : nameOf(i));
    auto it = kids.find(nameOf(i));
    return it == kids.end() ? 0 : it->second;
  }
  OutlineItem child(OutlineView &, int index, const OutlineItem &i) override {
    std::string parent = nameOf(i);
    return item((parent.empty() ? "" : parent + ".") + std::to_string(index + 1));
  }
  bool isExpandable(OutlineView &, const OutlineItem &i) override { return kids.count(nameOf(i)) != 0; }
  std::string text(OutlineView &, const OutlineItem &i) override { return nameOf(i); }
  bool outlineShouldSelectItem(OutlineView &, const OutlineItem &i) override {
    said.push_back("should " + nameOf(i));
    return !(refuse2 && nameOf(i) == "2");
  }
  void outlineDidSelectItem(OutlineView &, const OutlineItem &i) override { said.push_back("did " + nameOf(i)); }
};

class OutlineDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = Window::create({300, 300});
    peer = std::make_unique<HeadlessWindowPeer>(window, Size{300, 300});
    outline = OutlineView::create({0, 0, 300, 300});
    window->contentView()->addSubview(outline);
    outline->setDataSource(source);
    outline->setDelegate(source);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (int i = 0; i < outline->numberOfRows(); ++i) t.push_back(outline->textOfRow(i));
    return t;
  }
  zztest::PlatformFixture platform;
  std::shared_ptr<Named> source = std::make_shared<Named>();
  std::shared_ptr<Window> window;
  std::unique_ptr<HeadlessWindowPeer> peer;
  std::shared_ptr<OutlineView> outline;
};

TEST_F(OutlineDataTest, ChildrenAreAskedOnlyOfOpenedItems) {
  outline->reloadData();
  EXPECT_EQ(texts(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(source->asked, std::vector<std::string>{"root"});
  source->asked.clear();
  outline->expandItem(source->item("1"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"1", "1.1", "1.2", "2", "3"}));
  EXPECT_EQ(source->asked, (std::vector<std::string>{"root", "1"})); // not 1.1, not 2
  source->asked.clear();
  outline->expandItem(source->item("1.1"));
  outline->collapseItem(source->item("1"));
  // Closed again: 1's children are not asked, though 1.1 stays marked open.
  EXPECT_EQ(texts(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(source->asked, (std::vector<std::string>{"root", "1", "1.1", "root"}));
}

TEST_F(OutlineDataTest, SelectionsReachTheDelegateInOrder) {
  outline->reloadData();
  peer->click({150, 5});
  peer->click({150, outline->rowHeight() * 2 + 5});
  source->refuse2 = true;
  peer->click({150, outline->rowHeight() + 5});
  EXPECT_EQ(outline->selectedRow(), 2);
  EXPECT_EQ(source->said, (std::vector<std::string>{"should 1", "did 1", "should 3", "did 3", "should 2"}));
}

// Data sources that answer badly.
struct Bad : OutlineDataSource {
  enum Kind { Negative, NullChildren, Shrinking, Cycle } kind;
  explicit Bad(Kind k) : kind(k) {}
  OutlineItem self = std::make_shared<int>(0);
  int calls = 0;
  int numberOfChildren(OutlineView &, const OutlineItem &item) override {
    ++calls;
    switch (kind) {
    case Negative: return -5;
    case NullChildren: return item ? 0 : 4;
    case Shrinking: return item ? 0 : 100 - 30 * calls; // fewer each time it is asked
    case Cycle: return 1;
    }
    return 0;
  }
  OutlineItem child(OutlineView &, int index, const OutlineItem &) override {
    if (kind == NullChildren) return index % 2 ? nullptr : std::make_shared<int>(index);
    if (kind == Cycle) return self; // every item is its own child
    return std::make_shared<int>(index);
  }
  bool isExpandable(OutlineView &, const OutlineItem &) override { return kind == Cycle; }
  std::string text(OutlineView &, const OutlineItem &item) override { return item ? "item" : ""; }
};

TEST_F(OutlineDataTest, BadAnswersNeverBreakTheView) {
  struct Case {
    const char *name;
    Bad::Kind kind;
    int rows;
  } cases[] = {
      {"negative count", Bad::Negative, 0},
      {"null children", Bad::NullChildren, 4},
      {"shrinking count", Bad::Shrinking, 40}, // 70, then 40 when asked again
      {"an item that holds itself", Bad::Cycle, OutlineView::maxLevels},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = std::make_shared<Bad>(c.kind);
    outline->setDataSource(bad);
    outline->setDelegate({}); // the delegate reads items as names
    LogCapture log;
    outline->reloadData();
    if (c.kind == Bad::Cycle) {
      // Opening the one item opens it at every level: the depth is capped.
      outline->expandItem(bad->self);
      EXPECT_TRUE(log.contains("too large or too deep"));
    } else if (c.kind == Bad::Shrinking) {
      outline->reloadData(); // asked again: fewer rows, and the selection past them goes
    }
    EXPECT_EQ(outline->numberOfRows(), c.rows);
    for (int r = 0; r < outline->numberOfRows(); ++r) outline->peerSelected(r);
    outline->peerExpanded(-1, true);
    outline->peerExpanded(outline->numberOfRows(), true);
    auto ctx = peer->snapshot();
    EXPECT_TRUE(ctx);
  }
}

} // namespace
