// The clickable areas of a page: one Link for each annotation that can be
// activated (links, screens, movies, sounds, rich media, file attachments
// and push buttons), with its rectangle, the quadrilaterals that narrow it
// and its action; and the orientation test the hit test and the subtitle
// boxes use.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/Object.h"
#include "util/RefPtr.h"

class Dict;
class GString;
class LinkAction;
class PDFDoc;

// 1 when (x3, y3) lies to the left of the directed line from (x1, y1) to
// (x2, y2), a counter-clockwise turn. Nearly horizontal and nearly vertical
// edges are tested by one coordinate; a point on an edge is not to its left.
int IsCCW(double x1, double y1, double x2, double y2, double x3, double y3);

//------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------

class Link {
public:
  // Reads an annotation dictionary; the caller keeps the link only when
  // it is ok (it has a usable action).
  Link(PDFDoc *doc, Dict *dict, GString *baseURI, Ref annotRefA, int pageNum);
  ~Link();
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  int isOk() const { return ok; }
  double getX1() const { return x1; }
  double getY1() const { return y1; }
  double getX2() const { return x2; }
  double getY2() const { return y2; }
  void getRect(double *xa1, double *ya1, double *xa2, double *ya2) const {
    *xa1 = x1;
    *ya1 = y1;
    *xa2 = x2;
    *ya2 = y2;
  }
  int getNumQuads() const { return quadCount; }
  // 8 values (four corners) per quadrilateral; NULL without any.
  const double *getQuads() const { return quads.empty() ? nullptr : quads.data(); }
  LinkAction *getAction() const { return action.get(); }
  Ref getAnnotRef() const { return annotRef; }

  // Inside the rectangle (edges included) and, when the link has
  // quadrilaterals, strictly inside one of them.
  int inRect(double x, double y) const;
  int inQuadrilaterals(double x, double y) const;

private:
  void readLinkQuads(Dict *dict);
  void readScreenQuads(Dict *dict, int pageNum);

  double x1, y1, x2, y2;
  int quadCount;
  std::vector<double> quads;
  RefPtr<LinkAction> action;
  int ok;
  Ref annotRef;
};

//------------------------------------------------------------------------
// Links
//------------------------------------------------------------------------

class Links {
public:
  // From a page's fetched /Annots (anything but an array gives no links).
  Links(PDFDoc *doc, Object *annots, GString *baseURI, int pageNum);
  ~Links();
  Links(const Links &) = delete;
  Links &operator=(const Links &) = delete;

  int getNumLinks() const { return (int)links.size(); }
  Link *getLink(int i) const { return i >= 0 && i < getNumLinks() ? links[(size_t)i].get() : nullptr; }
  // The action of the last link holding the point; NULL when none does.
  LinkAction *find(double x, double y) const;
  int onLink(double x, double y) const;
  // Takes link over.
  void add(Link *link);

private:
  std::vector<std::unique_ptr<Link>> links;
};
