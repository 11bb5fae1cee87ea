// The engine object's outline manager: walks and edits the document
// outline of one open document.
//
// Two ways in: a cursor (the level whose children are read by index, the
// top level when null) and handles. The root is handle 10000; an item's
// handle is its object number + 10000, entered in the handle map when it is
// first handed out, and calls taking a handle find items only through that
// map. Any handle below 10001 means the root.
//
// Edits go through the incremental writer and keep the in-memory tree in
// step. They, opening items and count updates run under the document lock;
// the cursor and the handle map are not locked.
//
// Action handles of an item's action are not owned (owner: the item); the
// manager releases them when it frees items.
#pragma once

#include <unordered_map>

class DiDAZActionHandles;
class GList;
class GString;
class LinkAction;
class Outline;
class OutlineItem;
class PDFDoc;
class PDFExporter;
class XDiDAZWriter;
class XPDObj;

class DiDAZOutlineManager {
public:
  static constexpr int rootHandle = 10000;

  DiDAZOutlineManager() = default;
  ~DiDAZOutlineManager() { Close(); }
  DiDAZOutlineManager(const DiDAZOutlineManager &) = delete;
  DiDAZOutlineManager &operator=(const DiDAZOutlineManager &) = delete;

  // The table whose handles name the items' actions (not owned).
  void SetActionHandles(DiDAZActionHandles *table) { actionHandles = table; }
  int Init(PDFDoc *docA, PDFExporter *exporterA);
  void Close();

  //----- cursor
  // 1 with the cursor on the top level; 0 without an open document.
  int Root();
  // Children at the cursor's level, without opening anything.
  int Count();
  int Ascend();
  // 1 with the cursor on child i (opened when it has children); 0 and the
  // cursor on the top level when the level has no children.
  int Descend(int i);
  // Child i at the cursor's level, i clamped into the list; null when the
  // level is empty.
  OutlineItem *GetChild(int i);
  int HasKids(int i);
  GString *Title(int i);
  // Action kind + 1; 0 without action.
  int GetType(int i);
  LinkAction *GetAction(int i);
  int IsOpen(int i);
  int GetHandle(int i);

  //----- handles
  int GetOutlineItemHandle(OutlineItem *item);
  // The item of a handle in the map; null for the root and unknown handles.
  OutlineItem *MapHandle(int handle) const;
  int ItemHasChildren(int handle);
  int ItemStartsOpen(int handle);
  GString *ItemGetTitle(int handle);
  LinkAction *ItemGetAction(int handle);
  int ItemGetNumChildren(int handle);
  int ItemGetChildHandle(int handle, int index);
  int ItemOpen(int handle);
  // Clears the open flag and rewrites the counts; 0.
  int ItemClose(OutlineItem *item);
  // Rewrites /Count from item (the root when null) upward; the number of
  // dictionaries rewritten.
  int ItemUpdateCount(OutlineItem *item);
  // Inserts item (its object already made) under parent (the root when
  // null) at index; the item, or null (nothing changed) on failure.
  OutlineItem *ItemAdd(OutlineItem *parent, int index, OutlineItem *item, bool lock);
  // A new item going to page (1 for pages outside the document) with /Fit;
  // its handle, 0 on failure.
  int ItemAddGoTo(int parentHandle, int index, const wchar_t *title, int page);
  int ItemRemove(int handle);
  int ItemMove(int handle, int newParentHandle, int index);
  int ItemSetTitle(int handle, const wchar_t *title);
  // Unhooks the outline from the catalog (with deleteObjects, its objects
  // too) and gives the document an empty one.
  int RemoveOutline(bool deleteObjects);
  // Makes outline (taken over) the document's.
  int SetOutline(Outline *outline, bool deleteObjects);

private:
  bool ready() const;
  bool writable() const;
  XDiDAZWriter *writer() const;
  // The catalog's record, taken for writing.
  XPDObj *touchCatalog();
  // The writable record of an item, or of the outline root for null.
  XPDObj *touchNode(OutlineItem *item);
  // The children of item, or the top-level items for null (maybe null).
  GList *kidsOf(OutlineItem *item);
  // Opens item when it has unread children; the caller holds the lock.
  void openItem(OutlineItem *item);
  // Steps 2, 5 and 6 of an insertion: in memory, /First and /Last of the
  // parent, /Parent, /Prev and /Next.
  bool insertUnder(OutlineItem *parent, int index, OutlineItem *item);
  // Takes item out of its parent's list and rejoins the file's links
  // (nothing deleted); false when it is not in the list.
  bool detach(OutlineItem *item);
  // The catalog's kept /Outlines dictionary, read again from the file.
  void refreshCatalogOutline();
  // Handles, action handles and (with deleteObjects) objects of item's
  // subtree as read into memory, children first.
  void forgetSubtree(OutlineItem *item, bool deleteObjects);
  void forgetTree(bool deleteObjects);

  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
  DiDAZActionHandles *actionHandles = nullptr;
  OutlineItem *cursor = nullptr;
  std::unordered_map<int, OutlineItem *> handles;
};
