// The annotations of one page in /Annots order. A direct annotation
// dictionary gets a synthetic reference (-1 - position, -page), or, when
// the document has a writer and the list is not only for drawing, becomes
// an object of its own through the writer, with the page's /Annots
// rewritten to name it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pdf/annot/Annot.h"

class Dict;
class Object;
class PDFDoc;

class Annots {
public:
  // annotsArray is the page's fetched /Annots; a converted list leaves the
  // converted array in it.
  Annots(PDFDoc *docA, Object *annotsArray, int pageNum, int displayOnly);
  ~Annots();
  Annots(const Annots &) = delete;
  Annots &operator=(const Annots &) = delete;

  int getNumAnnots() const { return (int)annots.size(); }
  // NULL outside 0 to the count less one.
  Annot *getAnnot(int i) const;
  // The first annotation whose reference has r's number and generation; a
  // negative generation in r matches any.
  Annot *findAnnot(Ref *r) const;
  // Takes a over at pos (clamped to the list); returns a.
  Annot *insertAnnot(int pos, Annot *a);
  // Removes annotation i (0 to the count less one) and deletes it.
  void delAnnot(int i);
  // Removes a and deletes it; nothing when a is not in the list.
  void delAnnot(Annot *a);
  // Hands annotation i (0 to the count less one) over to the end of other.
  Annot *moveAnnot(int i, Annots *other);
  // Brings the annotations numbered objNums[i] to position i, in turn; the
  // number of moves.
  int setTabOrder(int *objNums, int n);

  // 1 once a widget has been in the list.
  int hasWidgets() const { return widgets; }
  PDFDoc *getDoc() const { return doc; }

private:
  // Makes the page's /Annots name the converted array through the writer.
  void storeConverted(Object *converted, int pageNum);

  PDFDoc *doc;
  std::vector<std::unique_ptr<Annot>> annots;
  int widgets;
};

// The annotations of list stop naming those gone() says were removed (by
// object number): /IRT (with /RT), /Popup and /Parent are dropped from the
// dictionary writable() hands out for the annotation (none: left as it is),
// so that a group member, or a pop-up its note did not name, outlives them.
void dropLinksToRemovedAnnots(Annots *list, const std::function<bool(int num)> &gone,
                              const std::function<Dict *(Annot *)> &writable);
