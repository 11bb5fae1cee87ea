// What the annotation manager reads of one page for copying and redaction:
// the page's redaction ("Redact") annotations and the areas they mark, and
// the references of the annotations that may be copied to another page or
// document. These only read; their callers hold the document lock.
#pragma once

class GList;
class PDFDoc;
struct CPDFRect;

// The Redact annotations (Annot*, owned by the page's annotation list) of
// page n, in list order, or those at the given indexes (integers in the
// list's slots, in their order; indexes without an annotation are passed
// over). NULL when there is none; the caller deletes the list only.
GList *GetExclusionAnnotsInPage(PDFDoc *doc, int n, GList *indexes);

// The areas (new CQuadrilateral*) the Redact annotations of page n mark:
// each complete group of four /QuadPoints points p0..p3 gives the corners
// p2, p3, p1, p0; an annotation without such a group gives its rectangle.
// With a clip or box list only annotations whose rectangle meets the clip
// and one box are read, and only quadrilaterals meeting them kept (a
// rectangle's own quadrilateral is kept untested). NULL when there is
// none; the caller deletes the quadrilaterals and the list.
GList *GetExclusionQuadrilateralsFromAnnotsInPage(PDFDoc *doc, int n, CPDFRect *clip, GList *boxes, GList *indexes);

// Deletes the quadrilaterals of a list and the list; NULL is ignored.
void DeleteQuadrilateralList(GList *quads);

// The references (new Ref records, number and generation) of page n's
// annotations that may be copied, appended to result (a new list when
// result is NULL and something is taken). Include and exclude are lists of
// subtype names separated by blanks, matched name for name; include "ALL"
// takes every subtype, and without include, pop-ups and Redact annotations
// are left out. With a clip or box list only annotations whose /Rect meets
// the clip and one of the boxes are taken. Replies (/IRT) follow the
// annotation they answer, or are dropped with it. An annotation written
// directly in /Annots at index i is recorded as (-(i + 1), -n). Widgets
// taken are counted into *widgets when given. The caller deletes the
// records and the list.
GList *GetCopiableAnnotRefsInPage(PDFDoc *doc, int n, CPDFRect *clip, GList *boxes, const char *include,
                                  const char *exclude, GList *result, int *widgets);

// Deletes the records of a list GetCopiableAnnotRefsInPage made, and the
// list; NULL is ignored.
void DeleteAnnotRefList(GList *refs);
