// The engine-side editor of one open document's annotations. A caller
// locks one page (LockAnnotsInPage), addresses its annotations by their
// index in the page's list, and unlocks it. Reads see the newest version of
// each dictionary (the writer's copy once there is one); every change goes
// through the document's incremental writer, keeps the in-memory Annot in
// step and queues the area to redraw as an InvalidateInfo record.
//
// Lock order: the manager's page mutex first, the document lock second.
// The page mutex is held from LockAnnotsInPage to UnlockAnnotsInPage; each
// per-index operation takes the document lock for its own duration, and the
// internal operations (Touch, Refresh, the appearance helpers) rely on the
// lock their caller holds. The document lock is not recursive.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/Object.h"

class Annot;
class Annots;
class LinkAction;
class LinkRendition;
class MediaSubtitleInfo;
class Array;
class GList;
class Dict;
class GHash;
class GString;
class PDFDoc;
class Stream;
class XRef;
class CTextSelection;
struct CParallelogram;
class PDFExporter;
class PDFTextExporter;
class FDFAnnot;
class FDFAnnots;
class XZoFDFWriter;
class XDiDAZIncrementalWriter;
class XPDObj;
struct CPDFRect;

// One pending redraw: the page's area in page space (all zero: the whole
// page) and what changed.
struct InvalidateInfo {
  int page;
  double x1, y1, x2, y2;
  int kind;
};

// Kinds of InvalidateInfo.
enum : int {
  invalidatePage = 0,   // the page content: renderings and extracted text are stale
  invalidateAnnots = 1, // the annotation layer: renderings are stale
  invalidateOverlay = 2 // only the editing overlay
};

// Added to ImportAnnotsFromPDFPage's count when widgets were imported.
constexpr int annotImportWidgets = 10000;

// Results of LockAnnotsInPage besides a count.
constexpr int annotLockNoPage = -1;

// Flag bits that keep an annotation from being displayed.
constexpr int annotNotDisplayedMask = 0x1c000;

// The eight QuadPoints numbers of a word box (corner, across-the-line and
// along-the-baseline edges), in markup or link order.
void GetPDFQuadPoints(CParallelogram *box, int direction, double *out, int linkOrder);

// New lists of the page's annotations whose subtype is (is not) a key of
// types with a non-zero value, in list order; NULL when there is none.
GList *GetAnnotsWithType(PDFDoc *doc, int page, GHash *types);
GList *GetAnnotsWithTypeExcept(PDFDoc *doc, int page, GHash *types);

// The placement of a flattened form: the matrix (sx 0 0 sy tx ty) that
// maps the form's BBox, turned by its Matrix, onto the rectangle; the
// identity when the BBox is not four entries. form may be NULL.
void FlattenPlacement(Dict *form, double x1, double y1, double x2, double y2, double m[6]);

// m becomes N x m for N = (a b c d e f): N applies first, as the content
// operator cm does; entries beyond +-1e10 are clamped.
void mat_concat(double m[6], double a, double b, double c, double d, double e, double f);

class DiDAZAnnotManager {
public:
  DiDAZAnnotManager();
  ~DiDAZAnnotManager();
  DiDAZAnnotManager(const DiDAZAnnotManager &) = delete;
  DiDAZAnnotManager &operator=(const DiDAZAnnotManager &) = delete;

  // Life cycle. Init keeps the user name and an existing invalidation list;
  // 1.
  int Init(PDFDoc *docA, PDFExporter *exporterA);
  void Close();

  // The page lock. LockAnnotsInPage returns the page's annotation count,
  // 0 when it has no list, annotLockNoPage (and holds nothing) when the
  // page cannot be locked; after any other result the page mutex stays held
  // until UnlockAnnotsInPage, which releases a held lock also after Close.
  int LockAnnotsInPage(int page);
  int UnlockAnnotsInPage();
  int GetNumAnnots();
  // The locked page's list (it belongs to the page), null when none.
  Annots *GetLockedList() const { return lockedList; }
  // The subtype (the annotation's own string) or NULL.
  const char *GetType(int i);
  int GetRefNum(int i);
  int FindAnnot(int num);
  int FindAnnotByName(const char *name, int lockDocument);

  // Document-wide queries.
  int PageHasAnnotsWithType(int page, GHash *subtypes);
  int FindPageByAnnotType(int first, GHash *subtypes);
  int HasAnnotsToDisplay(int page, CPDFRect *area);
  int RefreshPageNo();
  GString *GetUserName() { return userName.get(); }
  int SetUserName(const wchar_t *name);

  // Invalidation records.
  void AddInvalidateInfo(int page, int kind, double x1, double y1, double x2, double y2);
  int GetInvalidateInfoCount();
  // NULL outside 0 to the count less one.
  InvalidateInfo *GetInvalidateInfo(int i);
  void ClearInvalidateInfo();

  // Records the annotation's rectangle: kind 2 with force, else 0 for a
  // static one, 2 for an editable one, 1 otherwise; 0 and nothing recorded
  // for a hidden, reply or no-display annotation.
  int Refresh(Annot *annot, int force);

  // The writer's writable copy of the annotation's object; with modify a
  // dictionary that is not a widget's gets a new /M.
  XPDObj *Touch(Annot *annot, int modify);
  // The page's /Annots array as a writable writer object, made when the
  // page has none; the page's in-memory /Annots then names it.
  XPDObj *TouchAnnotsOnPage(int page);

  // Flags and visibility of annotation i.
  int GetFlags(int i);
  // 1 when the /F flags changed; 0 when unchanged, without annotation or
  // without a writable dictionary (memory then untouched too).
  int SetFlags(int i, int flags);
  int SetEditable(int i, int on);
  int SetNoDisplay(int i, int on);
  int SetTogglable(int i, int on);
  int IsStatic(int i);
  int IsNoDisplay(int i);
  int IsNoZoom(int i);
  int IsVisible(int i);
  int evalOCObject(int i);

  // Rectangle and position of annotation i.
  int GetRect(int i, double *x1, double *y1, double *x2, double *y2, int pathBox);
  int SetRect(int i, double x1, double y1, double x2, double y2, int pathBox);
  int Move(int i, double dx, double dy);

  // Appearances. dict is the annotation's writable dictionary; callers hold
  // the document lock.
  int RefreshAppearance(Annot *annot, Dict *dict, int regen, int modify, const char *onState);
  int ResetAppearance(Annot *annot, Dict *dict, int modify);
  // Stores the in-memory appearance as /AP entry name: in place when the
  // entry is already an indirect stream (removeOld also removes its nested
  // forms), else as a new object. 0 and /AP untouched when there is no
  // drawn appearance.
  int SetAppearance(Annot *annot, Dict *dict, const char *name, int removeOld, int touch);
  // Per-index forms; each takes the document lock.
  int RefreshAppearance(int i, int regen, int modify, const char *onState);
  GString *GetAppearanceName(int i);
  int SelectAppearance(int i, const char *name, int generate);
  int HasAppearance(int i, const char *name);

  // Entries of annotation i. String getters return new strings or NULL;
  // GetValueType gives the Object type code, 13 when absent, -1 without
  // annotation. Setters renew /M; the typed ones return 0 when the value
  // is already stored or no writable dictionary can be had, else 1.
  GString *GetStringValue(int i, const char *key);
  GString *GetAuthor(int i);
  GString *GetSubject(int i);
  GString *GetContents(int i);
  GString *GetNM(int i);
  int GetValueType(int i, const char *key);
  GString *GetNameValue(int i, const char *key);
  int GetIntValue(int i, const char *key, int def);
  // An integer counts as absent.
  double GetRealValue(int i, const char *key, double def);
  // -1 when absent or no boolean.
  int GetBooleanValue(int i, const char *key);
  int GetRefValue(int i, const char *key);
  // Fills nums with the object numbers of the array's references; the
  // count filled, or the array's length without nums.
  int GetRefArrayValue(int i, const char *key, int *nums, int n);
  int GetColorValue(int i, const char *key, double *r, double *g, double *b);
  // Takes value over; NULL or empty removes key.
  int SetStringValue(int i, const char *key, GString *value);
  int SetStringValue(int i, const char *key, const char *value);
  int SetStringValue(int i, const char *key, const wchar_t *value);
  int SetAuthor(int i, const wchar_t *name);
  int SetSubject(int i, const wchar_t *subject);
  int SetNM(int i, const char *name);
  // Also removes /RC; a free text is drawn anew.
  int SetContents(int i, const wchar_t *text);
  int RemoveValue(int i, const char *key);
  int SetIntValue(int i, const char *key, int v);
  int SetRealValue(int i, const char *key, double v);
  int SetBooleanValue(int i, const char *key, int v);
  // num 0 removes key.
  int SetRefValue(int i, const char *key, int num);
  int SetRefArrayValue(int i, const char *key, const int *nums, int n);
  // "Subtype" changes the subtype and draws anew; "Name" of a note or an
  // attachment sets its icon and size; product stamp names get an /MK.
  int SetNameValue(int i, const char *key, const char *value);
  // A negative component removes key; the appearance is drawn anew.
  int SetColorValue(int i, const char *key, double r, double g, double b);

  // Creating. Colours come as 0..255 (negative: none); after places the
  // new annotation: negative at the end, 0 first, else behind the
  // annotation with that object number (at the end when none has it). Each
  // returns the new object number, 0 when nothing was made.
  // Fills dict with the common keys of a new annotation; returns dict.
  Object *CreateAnnotObj(Object *dict, XRef *xref, const char *subtype, int flags, double x1, double y1, double x2,
                         double y2, double r, double g, double b, double opacity, const wchar_t *contents,
                         const wchar_t *subject, GString *author);
  // Takes dict over as a new writer object linked into page; NULL without
  // a locked page.
  XPDObj *AddAnnotObj(Object *dict, int editable, int page, int after);
  Annot *AddAnnotObj(XPDObj *rec, int editable, int page, int after);
  // Markup over the selection's words, or a caret by its last word; takes
  // the selection over when a page is locked.
  int AddTextMarkup(const char *subtype, CTextSelection *selection, int r, int g, int b, double opacity,
                    const wchar_t *contents, const wchar_t *subject, int editable, int after, int caretBefore);
  // A note with its icon's size, its top-left corner at (x, y).
  int AddNote(double x, double y, int r, int g, int b, double opacity, const char *icon, const wchar_t *contents,
              const wchar_t *subject, int editable, int after);
  int Add(const char *subtype, double x1, double y1, double x2, double y2, int r, int g, int b, double opacity,
          const wchar_t *contents, const wchar_t *subject, int editable, int after);
  int AddImageStamp(int handle, double x1, double y1, double x2, double y2, double opacity, const wchar_t *contents,
                    const wchar_t *subject, int editable, int after);
  int IsImageStamp(int i);
  int IsStickerStamp(int i);
  int AddFileAttachment(int handle, const char *fileName, const wchar_t *wideFileName, const wchar_t *description,
                        double x, double y, int r, int g, int b, double opacity, const char *icon,
                        const wchar_t *contents, const wchar_t *subject, int editable, int after);
  int AddPopup(int i, double x1, double y1, double x2, double y2, int open, int after);
  int AddReply(int i, int r, int g, int b, double opacity, const wchar_t *contents, const wchar_t *subject, int after);

  // Removing. An annotation goes with its pop-up, its replies (not the
  // members of its group) and their normal appearances; each object once,
  // however its chains loop. Each returns the number of array entries,
  // list entries and writer objects removed. A removed pop-up's parent no
  // longer names it; an image still shown by another annotation stays.
  int Remove(int i, int lockDoc, int unused);
  // Callers hold the document lock.
  int RemoveAnnot(Annot *annot);
  int RemoveAnnotRecursive(Annots *list, XPDObj *annotsRec, int num, int gen);
  // The listed annotations of page and all their children in one pass;
  // the list's length.
  int RemoveAnnotsInPage(int page, GList *annots);
  // Heard just before a removal or a replacement frees an in-memory
  // annotation, with the one taking its place (null when none), so that
  // whoever borrows annotations (the form manager's fields) lets go in
  // time. One listener; an empty one stops it.
  using AnnotLeaving = std::function<void(Annot *gone, Annot *successor)>;
  void SetAnnotLeaving(AnnotLeaving listener) { annotLeaving = std::move(listener); }
  // Links existing annotation object num into the locked page before pos
  // (clamped); num, or 0.
  int InsertAt(int pos, int num, int lockDoc);
  // Reply queries: the replies to annotation i are the reply-flagged
  // annotations whose /IRT names it.
  int GetReplies(int i, int *out, int max);
  int FindReplyByName(int i, const char *name);
  int IsReply(int i);
  int GetIRT(int i);

  // Visual properties of annotation i, read and written through the
  // annotation (which entry holds what is its business); setters renew /M
  // and draw anew. Colours are 0..1, a negative component removes one.
  double GetTransparency(int i);
  // A toggle annotation crossing between shown and hidden switches to its
  // prepared state without drawing.
  int SetTransparency(int i, double opacity);
  int GetColor(int i, double *r, double *g, double *b);
  int SetColor(int i, double r, double g, double b);
  int GetInnerColor(int i, double *r, double *g, double *b);
  int SetInnerColor(int i, double r, double g, double b);
  int GetTextColor(int i, double *r, double *g, double *b);
  int SetTextColor(int i, double r, double g, double b);
  // Kinds 1 solid, 2 dashed, 3 beveled, 4 inset, 5 underline; read from
  // the parsed border without the document.
  int GetBorderType(int i);
  double GetBorderWidth(int i);
  double GetBorderEffectIntensity(int i);
  // The dash length; the dashes are copied when dash is given.
  int GetBorderDash(int i, double *dash);
  int SetBorderStyle(int i, int kind, double width, double *dash, int dashLength);
  int SetBorderEffect(int i, int effect, double intensity);
  GString *GetArrow(int i, int end);
  int SetArrow(int i, const char *start, const char *end);
  GString *GetFontName(int i);
  int SetFontName(int i, const char *name);
  double GetFontSize(int i);
  int SetFontSize(int i, double size);
  // Degrees relative to the locked page's rotation, 0..359.
  int GetTextRotate(int i);
  // Free text, stamps and widgets only.
  int SetTextRotate(int i, int degrees);
  int GetQuadding(int i);
  int SetQuadding(int i, int quadding);
  int GetPathNum(int i);
  int GetPathPoints(int i, int n, double *points);
  int SetPathPoints(int i, double *points, int count, int n);

  // Icons and captions in /MK. An image or form source is placed through a
  // wrapper form of its own under key; the annotation's image entry follows
  // it unless noImageEntry. The image it replaces leaves the file unless
  // another annotation shows it or the new icon could not be made. NULL
  // source removes the icon. Callers hold the document lock.
  int SetAppearanceImageStream(Annot *annot, Object *source, int noImageEntry, const char *key);
  // The stream of a finished encoder handle, or none for handle 0.
  int SetAppearanceImage(int i, int handle, int noImageEntry, const char *key);
  int SetAppearanceImageRefNo(int i, int num, int noImageEntry, const char *key);
  int GetAppearanceImageRefNo(int i, const char *key);
  // 2 anamorphic, 1 proportional.
  int GetAppearanceImageScaling(int i);
  int SetAppearanceImageScaling(int i, int scaling);
  GString *GetAppearanceCaption(int i, const char *key);
  int SetAppearanceCaption(int i, const wchar_t *caption, const char *key);
  int GetAppearanceTextPosition(int i);
  int SetAppearanceTextPosition(int i, int position);

  // Flattening. Appearances become form XObjects painted by page content
  // (a marked piece when pieceName is given; merge rewrites the page
  // content as one stream; ocNum > 0 puts every form in that optional
  // content). FlattenAnnotsInPage draws a list of the page's annotations
  // and removes nothing: 1 also when nothing needed drawing, 0 with the
  // page unchanged when an annotation has no appearance. Callers hold the
  // document lock. The others take it and remove what they drew; a batch
  // over pages is all or nothing.
  int FlattenAnnotsInPage(int page, GList *annots, const char *pieceName, int merge, int ocNum);
  // Each (page, list) drawn, then the lists removed; on a failure the pages
  // drawn get their content back and nothing is removed. Callers hold the
  // document lock.
  int FlattenBatch(std::vector<std::pair<int, GList *>> &pages, const char *pieceName, int merge, int ocNum) {
    return flattenBatch(pages, pieceName, merge, ocNum);
  }
  int Flatten(int i, const char *pieceName, int merge, int ocNum);
  // page <= 0: every page; an empty or NULL set: every subtype. Links,
  // screens and widgets stay.
  int FlattenPage(int page, GHash *subtypes, const char *pieceName, int merge, int ocNum);
  // The number of a new form XObject of annotation i's appearance, 0.
  int GetAppearanceAsXForm(int i);

  // Moving. MoveToPage moves annotation i of the locked page with its
  // pop-up and replies (and theirs) to page; the number moved, 0 for its
  // own page. An emptied /Annots leaves the source page.
  int MoveToPage(int i, int page);
  int MoveAnnotRecursive(XPDObj *srcAnnots, Annots *srcList, int num, int unused, XPDObj *dstAnnots, Annots *dstList,
                         int page);
  // Sets /P of the locked page's annotations that do not name it; the count.
  int FixAnnotPageRef();
  // Annotations whose entry under key is value (a string, or a name of
  // that text), appended to out; the count.
  int GetMarkedAnnots(int page, const char *key, GString *value, GList *out);
  // Maps the marked annotations from box from onto box to (x1 y1 x2 y2):
  // rectangle, points, border width and font size; an empty from moves
  // nothing.
  int MoveMarkedAnnots(int page, const char *key, GString *value, double from[4], double to[4]);
  // The page's annotations of these numbers first, in this order (others
  // are ignored); how many changed place.
  int SetTabOrder(int page, int *nums, int count);

  // Copies the annotations of page srcPage (clamped) of the PDF file at
  // path onto page, mapped from that page's crop box onto the rectangle
  // (zero width or height: the source size at x1, y1), both pages' turns
  // counted. include and exclude filter subtypes as
  // GetCopiableAnnotRefsInPage does; with markKey and markValue every
  // copy is marked. Each object is copied once per import (once per
  // source with keepSource, which keeps the source open). The count, plus
  // annotImportWidgets when widgets came along (their fields then join
  // the form); 0 when nothing was imported.
  int ImportAnnotsFromPDFPage(int page, double x1, double y1, double x2, double y2, char *path, int srcPage,
                              int keepSource, const char *include, const char *exclude, const char *markKey,
                              GString *markValue);

  // Redaction. Each takes the document lock; page <= 0 visits every page.
  // The annotations other than Redact ones whose rectangle meets a box
  // (closed test; an empty list removes nothing), or meets an area the
  // page's Redact annotations (at indexes, when given) mark, are removed
  // with their pop-ups and replies; 1, 0 without document or exporter.
  int RemoveAnnotsWithExclusionBoxes(int page, GList *boxes);
  int RemoveAnnotsWithExclusionAnnots(int page, GList *indexes);
  // The Redact annotations are drawn by their overlay (/RO, /AP /R, /AP
  // /D, else the normal appearance) and removed; all or nothing.
  int FlattenExclusionAnnotsInPage(int page, GList *indexes, const char *pieceName, int merge);

  // FDF exchange. Annotations meet by /NM; in the FDF a reply names its
  // parent's /NM in /IRT and a pop-up its parent object in /Parent. Each
  // operation switches the current list to the page it works on, holding
  // the page mutex unless this thread holds the page lock, and switches
  // back to the page current before (when there was one). replace merges
  // an FDF annotation into the page's one of the same name; after places
  // new ones as AddAnnotObj does, each behind the one before when
  // positive. Results count the annotations imported or written; an
  // export writes each annotation once.
  int FDF_ImportAnnot(FDFAnnot *annot, int replace, int editable, int after, int lock);
  int FDF_ImportAnnots(FDFAnnots *annots, int withReplies, int withPopups, int replace, int editable, int after,
                       GHash *subtypes);
  int FDF_ExportAnnots(GList *annots, XZoFDFWriter *fdf, int withReplies, int withPopups, int lock);
  // page outside the document: every page; no subtypes: the markup kinds.
  int FDF_ExportAnnotsInPage(int page, XZoFDFWriter *fdf, int withReplies, int withPopups, GHash *subtypes);
  int FDF_ExportAnnotsInPage(int page, int *indexes, int count, XZoFDFWriter *fdf, int withReplies, int withPopups,
                             GHash *subtypes);
  // A copy that follows no reference: streams and references give null
  // (left out of dictionaries), except a referenced /BS or /BE, copied
  // inline. xref makes the new containers.
  static Object *CopyFDFObjectRecursive(Object &source, XRef *xref, Object *out);

  // The image of annotation i ("DIDAZ_IMAGE"). The setters take the image
  // object num (0 or less removes it) or a finished encoder's stream; the
  // replaced image leaves the file unless another annotation names it.
  int SetImageRefNo(int i, int num);
  int SetImage(int i, int handle);
  int GetImageRefNo(int i);
  int GetImageWidth(int i);
  int GetImageHeight(int i);
  int GetImageBPP(int i);
  int GetImagePalette(int i, unsigned char *buf, int size);
  GString *GetImageStreamFilter(int i);
  int GetImageStreamLength(int i);
  // Handles of the exporter to copies of the data, 0 without one.
  int GetImageStream(int i, int decoded);
  // The mask is /SMask when a stream, else /Mask.
  int GetImageMaskColorKey(int i, int *values, int n);
  int GetImageMaskWidth(int i);
  int GetImageMaskHeight(int i);
  int GetImageMaskBPP(int i);
  int GetImageMaskStream(int i);
  int GetImageMaskRefNo(int i);

  // Actions under /A (trigger NULL or empty) or an /AA trigger. SetAction
  // takes action over (an indirect action is rewritten in place; a Link
  // loses /Dest); callers hold the document lock. The annotation's /M is
  // not renewed and nothing is recorded for redrawing.
  int SetAction(Annot *annot, const char *trigger, Object *action);
  int SetGoToAction(Annot *annot, const char *trigger, int page);
  int SetURIAction(Annot *annot, const char *trigger, const wchar_t *uri);
  int SetNamedAction(Annot *annot, const char *trigger, const char *name);
  int SetMediaAction(Annot *annot, const char *trigger, const char *command, int target);
  int SetHideAction(Annot *annot, const char *trigger, int hide, int target);
  int SetLaunchAction(Annot *annot, const char *trigger, const wchar_t *file, int newWindow);
  int SetJavaScriptAction(Annot *annot, const char *trigger, const wchar_t *script);
  int SetSubmitFormAction(Annot *annot, const char *trigger, int flags, const wchar_t *url,
                          const wchar_t *const *fields, int count);
  int SetResetFormAction(Annot *annot, const char *trigger, int flags, const wchar_t *const *fields, int count);
  // 1 when something was removed.
  int RemoveAction(Annot *annot, const char *trigger);
  // Per-index forms; each takes the document lock.
  int SetGoToAction(int i, int page, const char *trigger);
  int SetURIAction(int i, const wchar_t *uri, const char *trigger);
  int SetNamedAction(int i, const char *name, const char *trigger);
  int SetMediaAction(int i, const char *command, int target, const char *trigger);
  int SetHideAction(int i, int hide, int target, const char *trigger);
  int SetLaunchAction(int i, const wchar_t *file, int newWindow, const char *trigger);
  int SetJavaScriptAction(int i, const wchar_t *script, const char *trigger);
  int SetSubmitFormAction(int i, int flags, const wchar_t *url, const wchar_t *const *fields, int count,
                          const char *trigger);
  int SetResetFormAction(int i, int flags, const wchar_t *const *fields, int count, const char *trigger);
  int RemoveAction(int i, const char *trigger);
  // A reference to object num; a Link keeps its /Dest.
  int SetActionRefNo(int i, int num, const char *trigger);
  int RefreshAction(int i);
  // The parsed action, owned by the annotation; takes no lock.
  LinkAction *GetAction(int i, const char *trigger);

  // Media clips, sections and renditions; each returns the new (or
  // changed) object's number, 0 when nothing was made. Callers hold the
  // document lock except where an operation says it takes it.
  int AddMediaClipDataObj(const wchar_t *name, const char *contentType, int fileObj);
  // A new /Filespec embedding the finished encoder behind handle.
  int AddMediaClipDataObj(const wchar_t *name, const char *contentType, const wchar_t *fileName, int handle);
  int AddMediaClipSectionObj(int clip, double begin, double end, const wchar_t *name);
  // subtitles: MediaSubtitleInfo items, or NULL for none.
  int AddRenditionObj(int clip, const wchar_t *name, int windowType, int controller, int width, int height,
                      int position, int titleBar, const wchar_t *title, double r, double g, double b, GList *subtitles);
  int UpdateRenditionObj(int rendition, int clip, const wchar_t *name, int windowType, int controller, int width,
                         int height, int position, int titleBar, const wchar_t *title, double r, double g, double b,
                         double repeat);
  // These take the document lock. SetMediaClipName counts what it set.
  int SetMediaClipName(int clip, const wchar_t *name, const wchar_t *fileName);
  int SetMediaClipType(int clip, const char *contentType);
  // The bytes of the embedded media file written to path; 0 when the clip
  // has none or the file could not be written whole (it is then removed).
  long long ExportMediaClip(int clip, const char *path);
  // A parsed Rendition action's rendition written back; 0 for any other.
  int UpdateRenditionSubtitles(LinkAction *action);
  // Kind 1 completion, 2 mouse-over, any other start; num 0 removes.
  int SetRenditionAnimationRefNum(LinkAction *action, int num, int kind);
  int SetRenditionLangSubtitleRefNum(LinkAction *action, const char *language, int num);
  // AN is screen, or annot itself for screen 0 or less; op < 0 leaves OP
  // out. Callers hold the document lock.
  int SetRenditionAction(Annot *annot, const char *trigger, int rendition, int screen, int op, const wchar_t *script);
  int SetRenditionAction(int i, int rendition, int screen, int op, const char *trigger, const wchar_t *script);
  // Embeds the media file, makes its rendition (a floating window) and
  // plays it from annotation i.
  int SetRenditionAction(int i, const wchar_t *renditionName, const wchar_t *clipName, const char *contentType,
                         const wchar_t *fileName, int handle, int windowType, int controller, const char *trigger);

  // Connected annotations of kind 0 (concurrent), 1 (next), 2 (mouse-over)
  // as the format version keeps them. The getters give the count (the
  // array's length without nums); the setters 1 when they wrote, 0 when
  // unchanged or nothing could be written.
  int GetConnectedAnnots(Annot *annot, Dict *dict, int *nums, int n, int kind);
  int GetConnectedAnnots(int i, int *nums, int n, int kind);
  int SetConnectedAnnots(int i, int *nums, int n, int kind);
  // Kinds 0 and 2: 1 when absent; -1 for another kind.
  int GetConnectedAnnotsDuration(int i, int kind);
  // duration < 0 removes it.
  int SetConnectedAnnotsDuration(int i, int duration, int kind);
  // Converts format 1 links of every page to format 2 arrays and records
  // version 2; the number converted, 0 for a target but 2 or a document
  // already past version 1.
  int UpgradeLumPDFVersion(int target);

  // The annotation-format version and the locked page, read by the engine.
  int formatVersion = 1;
  int lockedPage = 0;

private:
  // Flattening: fonts of regenerated appearances are embedded and written
  // once at the end, whatever the outcome.
  class FlattenFonts {
  public:
    explicit FlattenFonts(PDFExporter *exporter);
    ~FlattenFonts();
    FlattenFonts(const FlattenFonts &) = delete;
    FlattenFonts &operator=(const FlattenFonts &) = delete;

  private:
    PDFTextExporter *text;
  };
  struct FlattenSnapshot;
  // Points and line destinations of a mapped by the matrix, with rect its
  // rectangle, with sizes its border width and font size scaled by k.
  void transformAnnot(Annot *a, Dict *dict, const double m[6], double k, bool rect, bool sizes);
  // The subtitle areas of a Screen's rendition mapped by the matrix, in
  // memory and in "DIDAZ_SUBTITLES"; page > 0 also moves them to that page.
  // A rendition number in done is not mapped again.
  void mapSubtitles(Annot *a, const double m[6], int page, std::unordered_set<int> *done);
  struct ImportJob;
  int importDestPage(ImportJob &job, Object &first);
  // Element 0 of the destination array under key of into (copied from
  // srcDest) becomes the target page that corresponds to srcDest's page.
  void importDest(ImportJob &job, Object &srcDest, Dict *into, const char *key);
  // A copy of an action as a new object; a Rendition action's rendition
  // is copied once and shared through sharedRendition.
  XPDObj *importAction(ImportJob &job, Object &action, Object *sharedRendition);
  // Fills rec with the copy of a source annotation; false for one without
  // a four-number /Rect.
  bool importOne(ImportJob &job, Object &annot, XPDObj *rec, int *widgets);
  // Removes, page by page, the annotations but Redact ones for which hit
  // (page, annotation) holds, but a pop-up whose parent stays; the field
  // tree then lets go of the widgets that went. 1.
  int removeMatching(int page, const std::function<bool(int, Annot *)> &hit);
  // RemoveAnnotsInPage, after which the annotations left on the page stop
  // naming those that went (/IRT with /RT, /Popup, /Parent): a group
  // member, or a pop-up its note did not name, outlives it. Sets
  // *widgetsGone when a widget went.
  int removeUnlinked(int page, GList *annots, bool *widgetsGone);
  // The field tree lets go of widgets that went: their kids, and fields
  // left without any.
  void pruneFieldTree();
  // The current list switched for an FDF call (see above).
  class ListSwitch;
  bool switchList(int page);
  int importFDFAnnot(FDFAnnot *annot, int replace, int editable, int after);
  int exportFDFAnnots(GList *annots, XZoFDFWriter *fdf, int withReplies, int withPopups);
  // The number of annotations to draw, -1 when one has no appearance.
  int prepareFlatten(GList *annots);
  bool flattenStream(Annot *a, Object *out);
  XPDObj *newFlattenForm(Annot *a, const char *pieceName, int ocNum);
  void snapshotPage(int page, FlattenSnapshot *s);
  void restorePage(FlattenSnapshot *s);
  // Flattens each (page, list), then removes the lists; on a failure the
  // pages drawn get their content back and nothing is removed.
  int flattenBatch(std::vector<std::pair<int, GList *>> &pages, const char *pieceName, int merge, int ocNum);

  // Annotation i of the locked list, NULL without one.
  Annot *annotAt(int i);
  Dict *acroForm();
  int pageRotation(Annot *annot);
  // Check boxes and radio buttons: on and off states in /AP /N.
  int refreshToggleButton(Annot *annot, Dict *dict, const char *onState);
  int refreshRedact(Annot *annot, Dict *dict, int regen, int modify);
  int refreshTogglable(Annot *annot, Dict *dict, int regen, int modify);
  int refreshScreenPoster(Annot *annot, Dict *dict, int regen, int modify);
  int generate(Annot *annot, Dict *dict, int regen, const char *name);
  Object *lookupValue(int i, const char *key, bool nf, Object *out);
  Dict *touchValue(Annot *a);
  int setValue(int i, const char *key, Object *value, bool (*same)(const Object &, const Object &));
  void redraw(Annot *a, Dict *d);
  // The finished stream of an encoder handle (the handle is gone).
  Stream *finishEncoder(int handle);
  int isNamedStamp(int i, const char *name);
  int removeTree(Annots *list, Array *arr, int num, int gen, std::unordered_map<int, std::vector<int>> &replies,
                 std::unordered_set<int> &visited);
  template <typename R> R readProperty(int i, R failed, const std::function<R(Annot *, Dict *)> &read);
  // regen < 0: the writer draws (or not) itself.
  int writeProperty(int i, int regen, const std::function<int(Annot *, Dict *)> &write);
  int lockedRotation();
  // Drops a page's /Annots that removals left empty.
  void dropEmptyAnnots(int page, XPDObj *annotsRec);
  // Annotation j of list leaves and is freed; successor (owned by the
  // caller, may be null) is what the listener is told replaces it.
  void dropFromList(Annots *list, int j, Annot *successor);
  // Whether an annotation other than annotNum names image imageNum as its
  // image entry, on any page.
  bool imageNamedElsewhere(int imageNum, int annotNum);

  // Images.
  // Removes the image entry's object unless it is keepNum or another
  // annotation names it.
  void dropImage(Annot *annot, Dict *dict, int keepNum);
  int imageNumber(int i);
  // which: 0 width, 1 height, 2 bits per pixel.
  int imageSize(int i, int which);
  Object *imageStream(int i, Object *out);
  Object *maskStream(int i, Object *out);
  int maskValue(int i, const char *key);
  // Actions and media.
  int withAnnot(int i, const std::function<int(Annot *)> &op);
  XPDObj *touchAnnotDirect(Annot *annot);
  // Sets the file name under "UF" (UTF-16) or "F" in spec.
  static Object *fileNameEntry(const wchar_t *name, Object *spec);
  // A reference (or writer object) to num, null when num < 1 or none.
  Object *refTo(int num, Object *out);
  XPDObj *touchNumber(int num);
  int newObjectNumber(Object *value);
  Object *subtitleArray(const std::vector<MediaSubtitleInfo *> &list, Object *out);
  int addClip(const wchar_t *name, const char *contentType, Object *file);
  void refreshCachedRendition(XPDObj *rec);
  int setRenditionAnimation(LinkRendition *ra, int num, int kind);
  // Connections.
  // The main Rendition action of a Screen that has a parsed rendition.
  LinkRendition *screenRendition(Annot *annot);
  static Ref renditionAnimation(LinkRendition *ra, int kind);
  // The format 1 key of the annotation's role (screenRoleKey for a
  // Screen), NULL without a role; dragFirst is the upgrade's order.
  const char *versionOneKey(Annot *annot, Dict *dict, int kind, bool dragFirst);
  bool sameConnections(Annot *annot, Dict *dict, const int *nums, int n, int kind);
  int upgradeAnnot(Annot *annot);

  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
  XDiDAZIncrementalWriter *writer = nullptr;
  std::unique_ptr<GString> userName;
  Annots *lockedList = nullptr;
  std::unique_ptr<std::vector<std::unique_ptr<InvalidateInfo>>> invalidations;
  std::mutex pageMutex;
  // Whether this manager holds pageMutex: an unlock after Close still
  // releases it.
  bool pageLockHeld = false;
  // The thread that holds pageMutex through LockAnnotsInPage.
  std::thread::id pageLockOwner;
  AnnotLeaving annotLeaving;
};
