/*
 * Keeps a page's object tree as pairs of item and node. An item holds its node strongly, and a
 * node holds its kids strongly but its parent weakly, so ownership runs downward. itemLock and
 * nodeLock are held just long enough to read or change fields, and the walks work on copies.
 * isEndNode() follows the first or last usable kid down from a node.
 */
#include "Lib/Model/Annotation/LMTreeNode.h"

#include <algorithm>

#include "Lib/Model/Annotation/LMTreeItemView.h"

namespace {
// Trees come from geometry of the file; a deeper one is a cycle or damage.
constexpr int maxTreeDepth = 256;
} // namespace

LMTreeNodeItem::LMTreeNodeItem() : node_(std::make_shared<LMTreeNode>()) { node_->owner_ = this; }

// A node can outlive its item while a caller still holds it from node(); clearing owner_ keeps
// me() from following a dead pointer.
LMTreeNodeItem::~LMTreeNodeItem() {
  if (node_) node_->owner_ = nullptr;
}

std::shared_ptr<LMTreeItemView> LMTreeNodeItem::view() const {
  plat::MutexLock g(itemLock);
  return view_.lock();
}
void LMTreeNodeItem::setView(const std::shared_ptr<LMTreeItemView> &v) {
  plat::MutexLock g(itemLock);
  view_ = v;
}
std::shared_ptr<LMTreeNode> LMTreeNodeItem::node() const {
  plat::MutexLock g(itemLock);
  return node_;
}
void LMTreeNodeItem::setNode(std::shared_ptr<LMTreeNode> v) {
  plat::MutexLock g(itemLock);
  node_ = std::move(v);
}
plat::Rect LMTreeNodeItem::getBounds() const {
  plat::MutexLock g(itemLock);
  return bounds_;
}
void LMTreeNodeItem::setBounds(plat::Rect v) {
  plat::MutexLock g(itemLock);
  bounds_ = v;
}
plat::Rect LMTreeNodeItem::oldBounds() const {
  plat::MutexLock g(itemLock);
  return oldBounds_;
}
void LMTreeNodeItem::setOldBounds(plat::Rect v) {
  plat::MutexLock g(itemLock);
  oldBounds_ = v;
}
std::string LMTreeNodeItem::highlightingMode() const {
  plat::MutexLock g(itemLock);
  return highlightingMode_;
}
void LMTreeNodeItem::setHighlightingMode(std::string v) {
  plat::MutexLock g(itemLock);
  highlightingMode_ = std::move(v);
}

std::shared_ptr<LMTreeNodeItem> LMTreeNode::parent() const {
  plat::MutexLock g(nodeLock);
  return parent_.lock();
}
void LMTreeNode::setParent(const std::shared_ptr<LMTreeNodeItem> &v) {
  plat::MutexLock g(nodeLock);
  parent_ = v;
}
std::shared_ptr<LMTreeNodeItem> LMTreeNode::me() const {
  {
    plat::MutexLock g(nodeLock);
    if (auto m = me_.lock()) return m;
  }
  // Without a live me_ the owning item answers, or null while no shared_ptr owns it.
  LMTreeNodeItem *owner = owner_;
  return owner ? owner->weak_from_this().lock() : nullptr;
}
void LMTreeNode::setMe(const std::shared_ptr<LMTreeNodeItem> &v) {
  plat::MutexLock g(nodeLock);
  me_ = v;
}
// Returns a copy: nothing until addKid() makes the list, and an empty list once removeKid() has
// taken the last kid.
std::optional<std::vector<std::shared_ptr<LMTreeNodeItem>>> LMTreeNode::kids() const {
  plat::MutexLock g(nodeLock);
  return kids_;
}

void LMTreeNode::addKid(const std::shared_ptr<LMTreeNodeItem> &item) {
  if (!item) return;
  // An item never becomes a kid of itself or of its own descendants: the
  // tree would own itself and its walks would not end.
  auto up = me();
  // The climb starts at this node's own item, so it also catches an item added to itself.
  for (int depth = 0; up && depth <= maxTreeDepth; ++depth) {
    if (up == item) return;
    auto n = up->node();
    up = n ? n->parent() : nullptr;
  }
  {
    // The block ends the lock before setParent() and me() below, which take nodeLock themselves.
    plat::MutexLock g(nodeLock);
    if (!kids_) kids_.emplace();
    if (std::find(kids_->begin(), kids_->end(), item) != kids_->end()) return;
    kids_->push_back(item);
  }
  if (auto n = item->node()) n->setParent(me());
}

void LMTreeNode::removeKid(const std::shared_ptr<LMTreeNodeItem> &item) {
  if (!item) return;
  if (auto n = item->node()) n->setParent(nullptr);
  plat::MutexLock g(nodeLock);
  if (kids_) kids_->erase(std::remove(kids_->begin(), kids_->end(), item), kids_->end());
}

void LMTreeNode::removeFromParent() {
  auto p = parent();
  if (!p) return;
  // me() gives a strong pointer that lasts through the call, so erasing the parent's pointer can't
  // free this item midway.
  if (auto pn = p->node()) pn->removeKid(me());
}

bool LMTreeNode::isFirstNode(const std::shared_ptr<LMTreeNodeItem> &item) const { return isEndNode(item, true, 0); }

bool LMTreeNode::isLastNode(const std::shared_ptr<LMTreeNodeItem> &item) const { return isEndNode(item, false, 0); }

// True for an item anywhere on the chosen path, not just at its end: if R holds A and B, A holds
// C, and all are usable, then R, A and C are first nodes and B is not.
bool LMTreeNode::isEndNode(const std::shared_ptr<LMTreeNodeItem> &item, bool first, int depth) const {
  auto self = me();
  const auto list = kids();
  if (!list || list->empty()) return item && item == self;
  if (item && item == self) return true;
  if (depth >= maxTreeDepth) return false;
  auto usable = [](const std::shared_ptr<LMTreeNodeItem> &kid) {
    if (!kid || kid->isMarkup()) return false;
    auto v = kid->view();
    return v && v->isInteraction();
  };
  std::shared_ptr<LMTreeNodeItem> chosen;
  if (first) {
    auto it = std::find_if(list->begin(), list->end(), usable);
    if (it != list->end()) chosen = *it;
  } else {
    auto it = std::find_if(list->rbegin(), list->rend(), usable);
    if (it != list->rend()) chosen = *it;
  }
  // There are kids but none is usable, and the node's own item was already tested above.
  if (!chosen) return false;
  auto n = chosen->node();
  return n && n->isEndNode(item, first, depth + 1);
}
