// The engine object's outline and page-bookmark calls, and the outline as
// XML elements.
#include <mutex>
#include <vector>

#include "facade/DiDAZBookmarkManager.h"
#include "facade/DiDAZOutlineManager.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/font/UnicodeMap.h"
#include "util/GList.h"
#include "util/GString.h"

//------------------------------------------------------------------------
// outline
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Outline_Root() { return outlineManager->Root(); }

// Root() runs before Count(), so the number is taken after the manager has been sent to its root.
// Outline_Count leaves that step out and counts wherever the manager stands.
int DiDAZZezevo_lib::GetOutlineCount() {
  outlineManager->Root();
  return outlineManager->Count();
}

int DiDAZZezevo_lib::Outline_Count() { return outlineManager->Count(); }
int DiDAZZezevo_lib::Outline_Ascend() { return outlineManager->Ascend(); }
int DiDAZZezevo_lib::Outline_Descend(int i) { return outlineManager->Descend(i); }
int DiDAZZezevo_lib::Outline_HasKids(int i) { return outlineManager->HasKids(i); }
GString *DiDAZZezevo_lib::Outline_Title(int i) { return outlineManager->Title(i); }
int DiDAZZezevo_lib::Outline_GetType(int i) { return outlineManager->GetType(i); }
LinkAction *DiDAZZezevo_lib::Outline_GetAction(int i) { return outlineManager->GetAction(i); }
int DiDAZZezevo_lib::Outline_IsOpen(int i) { return outlineManager->IsOpen(i); }
int DiDAZZezevo_lib::Outline_GetHandle(int i) { return outlineManager->GetHandle(i); }

// The index is resolved to an item first, because the handle is built from the item's action
// together with the item itself. An index that gives no item yields 0.
int DiDAZZezevo_lib::Outline_GetActionHandle(int i) {
  OutlineItem *item = outlineManager->GetChild(i);
  return item ? GetActionHandle(item->getAction(), false, item) : 0;
}

// Read from the class, not from the manager object, so the value is the same whatever outline is
// loaded.
int DiDAZZezevo_lib::OutlineItem_GetRootHandle() { return DiDAZOutlineManager::rootHandle; }
int DiDAZZezevo_lib::OutlineItem_HasChildren(int h) { return outlineManager->ItemHasChildren(h); }
int DiDAZZezevo_lib::OutlineItem_StartsOpen(int h) { return outlineManager->ItemStartsOpen(h); }
GString *DiDAZZezevo_lib::OutlineItem_GetTitle(int h) { return outlineManager->ItemGetTitle(h); }
LinkAction *DiDAZZezevo_lib::OutlineItem_GetAction(int h) { return outlineManager->ItemGetAction(h); }

// Same result as Outline_GetActionHandle, but the item is looked up by handle instead of by child
// index. A handle that maps to no item yields 0.
int DiDAZZezevo_lib::OutlineItem_GetActionHandle(int h) {
  OutlineItem *item = outlineManager->MapHandle(h);
  return item ? GetActionHandle(item->getAction(), false, item) : 0;
}

int DiDAZZezevo_lib::OutlineItem_GetNumChildren(int h) { return outlineManager->ItemGetNumChildren(h); }
int DiDAZZezevo_lib::OutlineItem_GetChildHandle(int h, int index) {
  return outlineManager->ItemGetChildHandle(h, index);
}
int DiDAZZezevo_lib::OutlineItem_Open(int h) { return outlineManager->ItemOpen(h); }
int DiDAZZezevo_lib::OutlineItem_AddGoTo(int parent, int index, const wchar_t *title, int page) {
  return outlineManager->ItemAddGoTo(parent, index, title, page);
}
int DiDAZZezevo_lib::OutlineItem_Remove(int h) { return outlineManager->ItemRemove(h); }
int DiDAZZezevo_lib::OutlineItem_Move(int h, int parent, int index) {
  return outlineManager->ItemMove(h, parent, index);
}
int DiDAZZezevo_lib::OutlineItem_SetTitle(int h, const wchar_t *title) {
  return outlineManager->ItemSetTitle(h, title);
}

int DiDAZZezevo_lib::GetOutlineXML(GString *out, UnicodeMap *map) {
  // These checks come before the lock and before anything is appended, so a refused call leaves
  // out as it was.
  if (!docOk() || !out || !doc->getOutline()) return 0;
  // Held until the return, so the whole walk, including the opening of items and the page lookups,
  // runs under one lock.
  std::lock_guard<std::mutex> lock(docMutex);
  GList *top = doc->getOutline()->getItems();
  if (!top) return 0;
  // (list, next index) pairs: depth first without recursion, whatever the
  // file's nesting.
  std::vector<std::pair<GList *, int>> stack{{top, 0}};
  // Counts opening tags. For item A with child B, followed by item C, the walk writes A, B, B's
  // end, A's end, C, C's end and returns 3.
  int written = 0;
  while (!stack.empty()) {
    // Both names refer into the top stack entry, so i++ below is remembered there. The push_back
    // further down may move the vector's storage: list and i must not be used after it in the same
    // round.
    auto &[list, i] = stack.back();
    if (i >= list->getLength()) {
      // A finished list closes the element of the item that owns it, which was left open when the
      // list was pushed. The top list has no owner, so once the stack is empty no end tag is
      // written.
      stack.pop_back();
      if (!stack.empty()) out->append("</outline>\n");
      continue;
    }
    // The index moves on before the children are visited, so the walk resumes at the next sibling
    // when their list is popped.
    auto *item = static_cast<OutlineItem *>(list->get(i++));
    // Has to come before getKids() below, which is asked for the list of children that open()
    // prepares.
    if (item->hasKids()) item->open();
    const int page = doc->getLinkDestPageNo(item->getAction());
    GString *line = GString::format("<outline page=\"{0:d}\" open=\"{1:d}\" title=\"", page, item->isOpen() ? 1 : 0);
    out->append(line);
    // format() hands back a new string and append() copies its characters, so the line is freed
    // here.
    delete line;
    // The title goes through appendPDFText with the caller's map instead of being formatted into
    // the line above, since it is document text and not plain characters.
    appendPDFText(map, item->getTitle(), true, out);
    out->append("\">\n");
    ++written;
    GList *kids = item->getKids();
    // Decided by the list itself, not by hasKids(): an item whose list turns out null or empty
    // gets its end tag at once, so tags stay balanced.
    if (kids && kids->getLength() > 0) {
      stack.push_back({kids, 0});
    } else {
      out->append("</outline>\n");
    }
  }
  // The number of elements at every depth, not just the top level. A 0 can also mean that there
  // was no document, no outline or no list.
  return written;
}

//------------------------------------------------------------------------
// page bookmarks
//------------------------------------------------------------------------

int DiDAZZezevo_lib::Bookmark_GetNumBookmarks() { return bookmarkManager->GetNumBookmarks(); }
int DiDAZZezevo_lib::Bookmark_GetPageNo(int i) { return bookmarkManager->GetPageNo(i); }
int DiDAZZezevo_lib::Bookmark_GetColor(int i, double *red, double *green, double *blue) {
  return bookmarkManager->GetColor(i, red, green, blue);
}
GString *DiDAZZezevo_lib::Bookmark_GetTitle(int i) { return bookmarkManager->GetTitle(i); }
int DiDAZZezevo_lib::Bookmark_FindByPageNo(int page) { return bookmarkManager->FindByPageNo(page); }
int DiDAZZezevo_lib::Bookmark_Add(int page, const wchar_t *title, double red, double green, double blue) {
  // The one bookmark call here that asks docOk() first; with no usable document it returns 0 and
  // the manager is not reached.
  return docOk() ? bookmarkManager->Add(page, title, red, green, blue) : 0;
}
int DiDAZZezevo_lib::Bookmark_Remove(int i) { return bookmarkManager->Remove(i); }
int DiDAZZezevo_lib::Bookmark_SetTitle(int i, const wchar_t *title) { return bookmarkManager->SetTitle(i, title); }
int DiDAZZezevo_lib::Bookmark_SetColor(int i, double red, double green, double blue) {
  return bookmarkManager->SetColor(i, red, green, blue);
}
