// What the annotation manager reads of one page for copying and redaction:
// the references of the annotations that may be copied to another page or
// document.
#pragma once

class GList;
class PDFDoc;
struct CPDFRect;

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
