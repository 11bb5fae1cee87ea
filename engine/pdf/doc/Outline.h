// The document outline (bookmarks) as an in-memory tree that is read
// lazily (an item reads its kids when it is opened) and can be edited: the
// outline manager writes the changed PDF objects itself and keeps this tree
// in step through insertKid, removeKid and calcCount.
#pragma once

#include "pdf/core/Object.h"
#include "util/RefPtr.h"

class Dict;
class GList;
class GString;
class LinkAction;
class OutlineItem;
class PDFDoc;
class XRef;

class Outline {
public:
  // outlines: the fetched /Outlines dictionary.
  Outline(Object *outlines, PDFDoc *docA);
  ~Outline();
  Outline(const Outline &) = delete;
  Outline &operator=(const Outline &) = delete;

  // Top-level items (OutlineItem*); nullptr without /First and /Last.
  GList *getItems() { return items; }
  Ref getRef() const { return ref; }

  // Inserts a top-level item at pos (clamped); returns the position used.
  int insertKid(int pos, OutlineItem *item, XRef *xrefA);
  // Takes the item out of the top-level list (not deleted); 1 when found.
  int removeKid(OutlineItem *item);
  // Visible items: each top-level item, plus its count when it is open.
  int calcCount();

private:
  PDFDoc *doc;
  XRef *xref;
  GList *items;
  Ref ref;
};

class OutlineItem {
public:
  // ref may be nullptr.
  OutlineItem(Dict *dict, PDFDoc *docA, Ref *refA);
  ~OutlineItem();
  OutlineItem(const OutlineItem &) = delete;
  OutlineItem &operator=(const OutlineItem &) = delete;

  // The sibling chain from first (a new list, empty when first or last is
  // no reference). A /Next that repeats an item of the chain or of the
  // outline read so far ends the chain, and a /First that repeats one gives
  // no items ("Loop detected in outline item list").
  static GList *readItemList(Object *first, Object *last, PDFDoc *doc, Ref parentRef);
  // The item with that reference in item's subtree or, for a null item, in
  // the document's outline; only kids already read are searched. A negative
  // generation matches any.
  static OutlineItem *findItem(Ref *ref, PDFDoc *doc, OutlineItem *item);

  void open();
  void close();
  // Returns the position used.
  int insertKid(int pos, OutlineItem *kid);
  // 1 when the kid was there. Removing the last kid clears first and last,
  // so a reopened parent does not read the moved item back.
  int removeKid(OutlineItem *kid);
  int calcCount();

  // A PDF text string as stored; nullptr without a title.
  GString *getTitle() { return title; }
  // Takes t over.
  void setTitle(GString *t);
  LinkAction *getAction() { return action.get(); }
  int isOpen() const { return opened; }
  void setOpen(int o) { opened = o; }
  int hasKids() { return first.isRef() || first.isPtr(); }
  // The kids (OutlineItem*) once opened, else nullptr.
  GList *getKids() { return kids; }
  OutlineItem *getParent() { return parent; }
  void setParent(OutlineItem *p) { parent = p; }
  int getCount() const { return count; }
  Ref getRef() const { return ref; }
  Object *getFirst() { return &first; }
  Object *getLast() { return &last; }

private:
  PDFDoc *doc;
  XRef *xref;
  GString *title;
  RefPtr<LinkAction> action;
  Object first;
  Object last;
  OutlineItem *parent;
  int count;
  int opened;
  GList *kids;
  Ref ref;
};
