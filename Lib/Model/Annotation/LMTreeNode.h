// A page's object tree: the annotations and subtitle regions the presenter
// steps through, a region inside another visited as its child. Every item
// (LMTreeNodeItem) owns one node (LMTreeNode) that names its parent item,
// the item itself and its children, in insertion order.
//
// Ownership: an item owns its node; a node holds its children strongly and
// its own item and parent weakly. An item stands at most once among a
// node's kids, and a kid's node names the listing node's item as parent.
//
// Threads: every property is safe against a concurrent setter; the tree
// walks take a snapshot of the kids.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/graphics/Geometry.h"

class LMTreeNode;
class LMTreeItemView;

class LMTreeNodeItem : public std::enable_shared_from_this<LMTreeNodeItem> {
public:
  // init: a new node whose me is this item.
  LMTreeNodeItem();
  virtual ~LMTreeNodeItem();
  LMTreeNodeItem(const LMTreeNodeItem &) = delete;
  LMTreeNodeItem &operator=(const LMTreeNodeItem &) = delete;

  // User markup answers for itself; a plain item is not markup.
  virtual bool isMarkup() const { return false; }

  std::shared_ptr<LMTreeItemView> view() const;
  void setView(const std::shared_ptr<LMTreeItemView> &v);
  std::shared_ptr<LMTreeNode> node() const;
  void setNode(std::shared_ptr<LMTreeNode> v);
  // The rectangle in document space.
  virtual plat::Rect getBounds() const;
  virtual void setBounds(plat::Rect v);
  plat::Rect oldBounds() const;
  void setOldBounds(plat::Rect v);
  // The PDF highlighting mode by name; "N" is none.
  std::string highlightingMode() const;
  void setHighlightingMode(std::string v);

private:
  mutable plat::Mutex itemLock;
  std::weak_ptr<LMTreeItemView> view_ PLAT_GUARDED_BY(itemLock);
  std::shared_ptr<LMTreeNode> node_ PLAT_GUARDED_BY(itemLock);
  plat::Rect bounds_ PLAT_GUARDED_BY(itemLock);
  plat::Rect oldBounds_ PLAT_GUARDED_BY(itemLock);
  std::string highlightingMode_ PLAT_GUARDED_BY(itemLock);
};

class LMTreeNode {
public:
  // A node with no item; LMTreeNodeItem makes its own.
  LMTreeNode() = default;
  LMTreeNode(const LMTreeNode &) = delete;
  LMTreeNode &operator=(const LMTreeNode &) = delete;

  // The item whose node lists this node's item; null for a root.
  std::shared_ptr<LMTreeNodeItem> parent() const;
  void setParent(const std::shared_ptr<LMTreeNodeItem> &v);
  // The item that owns this node.
  std::shared_ptr<LMTreeNodeItem> me() const;
  void setMe(const std::shared_ptr<LMTreeNodeItem> &v);
  // The children in insertion order; none until the first.
  std::optional<std::vector<std::shared_ptr<LMTreeNodeItem>>> kids() const;

  // Appends the item (once) and makes this node's item its parent; refused
  // for this node's item and its ancestors.
  void addKid(const std::shared_ptr<LMTreeNodeItem> &item);
  // Removes the item and clears its parent.
  void removeKid(const std::shared_ptr<LMTreeNodeItem> &item);
  // Leaves the parent's kids; nothing for a root.
  void removeFromParent();
  // Whether the item is the first (last) object of this subtree: descending
  // through the first (last) interactive, non-markup kid to a leaf, or to
  // the node of the item itself.
  bool isFirstNode(const std::shared_ptr<LMTreeNodeItem> &item) const;
  bool isLastNode(const std::shared_ptr<LMTreeNodeItem> &item) const;

private:
  friend class LMTreeNodeItem;
  bool isEndNode(const std::shared_ptr<LMTreeNodeItem> &item, bool first, int depth) const;

  mutable plat::Mutex nodeLock;
  std::weak_ptr<LMTreeNodeItem> parent_ PLAT_GUARDED_BY(nodeLock);
  std::weak_ptr<LMTreeNodeItem> me_ PLAT_GUARDED_BY(nodeLock);
  // Set by the owning item at birth, before any shared pointer to it exists.
  std::atomic<LMTreeNodeItem *> owner_{nullptr};
  std::optional<std::vector<std::shared_ptr<LMTreeNodeItem>>> kids_ PLAT_GUARDED_BY(nodeLock);
};
