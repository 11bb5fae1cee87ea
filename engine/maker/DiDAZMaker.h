// The page editor: page boxes and rotation, removal, insertion, moving and
// duplication of pages, page ranges written to new files, pages of other
// files brought in, files merged, and whole files encrypted with new
// passwords, all through one document's writer and exporter.
//
// It is used in two ways. Over an open document's exporter (ownsExporter
// 0) it edits that document and never opens, closes or saves it. Owning a
// fresh exporter (ownsExporter 1) it opens a file or the built-in blank
// one-page document, edits, saves and closes; deleting it deletes the
// exporter.
//
// Locking: the page operations take the document lock (PDFDoc::Lock, not
// recursive) themselves, as stated at each; Open, OpenEmpty, Close, Save and
// the writer form of EncryptByPasswordEx take none.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "diDAZWriter/XObjScanInfo.h"

class CEncoder;
class GfxImageColorMap;
class GIntHash;
class GList;
class GString;
class Object;
class Stream;
class OptionalContent;
class PDFDoc;
class PDFExporter;
class XDiDAZWriter;
class XPDObj;
class XRef;
class Page;
struct CPDFRect;
struct Ref;
struct XObjScanInfo;

// Results of EncryptByPasswordEx (writer form) and MergeDocuments beside 0.
constexpr int makerErrBadArgs = 20;

class DiDAZMaker {
public:
  DiDAZMaker(PDFExporter *exporterA, int ownsExporterA);
  ~DiDAZMaker();
  DiDAZMaker(const DiDAZMaker &) = delete;
  DiDAZMaker &operator=(const DiDAZMaker &) = delete;

  // Only an owning editor without a document opens: the file with its
  // owner password (an encrypted file is edited only with it), or the
  // blank document (595.2 by 841.92 points, dated now, both file
  // identifiers the given hexadecimal digits or random ones). 1 opened.
  int Open(const char *path, const char *password, int incrementalA);
  int OpenEmpty(int incrementalA, const char *identifier);
  // 1 closed; 0 when this editor opened nothing.
  int Close();
  // Incremental: the exporter's update (in place when path is NULL);
  // otherwise the whole document written to path. 1 on success.
  int Save(const char *path);

  PDFDoc *GetDoc() const { return doc; }
  XDiDAZWriter *GetWriter() const { return writer; }
  PDFExporter *GetExporter() const { return exporter; }

  // Hooks for the host; the editor's own operations call none of them.
  void SetShowProgressProc(int (*proc)(void *, long, long), void *data);
  void SetShowMessageProc(int (*proc)(void *, const char *, int), void *data);
  int ShowProgress(long done, long total);
  int ShowMessage(const char *text, int code);
  // printf-style text, cut to the message buffer.
  int PrintMessage(int code, const char *format, ...) __attribute__((format(printf, 3, 4)));

  // New passwords for a writer's output; an empty password is none, both
  // none removes the encryption. Revisions below 4 become 3. 0, or
  // makerErrBadArgs without a writer.
  static int EncryptByPasswordEx(XDiDAZWriter *w, const char *ownerPassword, const char *userPassword, int allowPrint,
                                 int allowModify, int allowCopy, int allowAnnotations, int revision, int newIdentifier,
                                 const char *subFilter);
  // The file at inPath (NULL: the open document, under its lock) written
  // whole to outPath with new passwords; what PDFExporter::SaveWriter
  // returns (1, or a stream handle without outPath), 0 on failure.
  int EncryptByPasswordEx(const char *inPath, const char *inPassword, const char *outPath, const char *ownerPassword,
                          const char *userPassword, int allowPrint, int allowModify, int allowCopy,
                          int allowAnnotations, int revision, int newIdentifier, const char *subFilter);

  // Page operations. Page numbers are clamped into 1..N and insertion
  // positions (after page n; 0: before the first) into 0..N.
  int SetPageMediaBox(int page, double x1, double y1, double x2, double y2);
  // The box is cut to the media box.
  int SetPageCropBox(int page, double x1, double y1, double x2, double y2);
  // Any angle, reduced to 0, 90, 180 or 270 (rounded down).
  int SetPageRotate(int page, int rotation);
  // Positive on success; 0 for the only page.
  int RemovePage(int page);
  // A page shaped like its neighbour; positive on success.
  int InsertEmptyPage(int position);
  // 0 when the page would stay where it is.
  int MovePage(int page, int position);
  int DuplicatePage(int page, int position);
  // ranges: integer pairs (first, last) in the item slots; last 0 or less
  // means the last page, a reversed range adds nothing. With a path, 1 when
  // written (a failure leaves no file); without, a stream handle of this
  // exporter holding the file. 0 when nothing was copied or it failed.
  int ExportPages(GList *ranges, const char *path, int withAnnotations, int allAnnotations);
  // The pages of another file (all, or the ranges) after page position,
  // under the document lock; on failure the pages inserted go again.
  // Positive on success.
  int ImportPages(int position, const char *path, GList *ranges, int withAnnotations, int allAnnotations);
  // paths: GString* of files, merged into outPath under one parent field
  // (rootName, NULL: "root"). 0 written; makerErrBadArgs; the first file's
  // opening error; the write's error.
  static int MergeDocuments(GList *paths, const char *rootName, const char *outPath);

  // Placement. Pages outside 1..N are refused (0 or NULL). Image streams
  // come as exporter handles of image stream encoders, consumed by the call
  // whatever its result; XObjects by object number. A piece name makes the
  // drawing a marked-content sequence of that tag.
  // The new image object's number, 0 on failure.
  int CreateImageObj(int handle, const char *pieceName);
  // Object num's data replaced; num, 0 on failure.
  int TouchImageObj(int num, int handle, const char *pieceName);
  // An image, form, or form turned by an extra angle drawn into the
  // rectangle (a degenerate side stands for the crop box's); 1 placed.
  int AppendImage(int handle, int page, double x0, double y0, double x1, double y1, const char *pieceName, int merge);
  int AppendXForm(int num, int page, double x0, double y0, double x1, double y1, const char *pieceName, int merge);
  int AppendXFormRotated(int num, int page, double x0, double y0, double x1, double y1, int rotation, int prepend,
                         const char *pieceName, int merge);
  // The XObject and its masks taken out of the writer; 0 when num is no
  // object.
  int RemoveXObj(int num);
  // The names (new GString*) of the page's XObjects that belong to the
  // piece under key (NULL: "diDAZZezevo_Update"); NULL when none.
  GList *GetMarkedContentsFromPage(int page, const char *pieceName, const char *key);
  // The piece's drawings (of resName, or all of them) and resources
  // removed; 0 when resName is not on the page or nothing was removed.
  int DeleteMarkedContentFromPage(int page, const char *pieceName, const char *key, const char *resName);
  // The number of occurrences of the piece drawing resName; occurrence
  // index appended to out.
  int GetMarkedContentPiece(int page, const char *pieceName, const char *resName, GString *out, int index);
  // Occurrence index replaced by content (the caller's); 1 replaced.
  int ReplaceMarkedContentPiece(int page, const char *pieceName, const char *resName, GString *content, int index);
  // The rectangle occurrence index draws resName into; non-zero when found.
  int GetMarkedContentPieceBBox(int page, const char *pieceName, const char *resName, double *x0, double *y0,
                                double *x1, double *y1, int index);
  // Occurrence index drawn into the rectangle instead; 1 set.
  int SetMarkedContentPieceBBox(int page, const char *pieceName, const char *resName, double x0, double y0, double x1,
                                double y1, int index);

  // Clipping. The page's boxes become the region's bounding box widened
  // by margin (cut to the old crop box; bleed, trim and art boxes go) and
  // its content is clipped to the region's outline; with removeOutside
  // what lies wholly outside goes from the content for good (invisible
  // annotations with it). Boxes (CPDFRect*) are normalised in place; paths
  // (TPath*) get their bounding boxes brought up to date. 1 clipped; 0 for
  // no region or when a step failed (the page's boxes and content are
  // then as they were).
  int ClipPageWithBoxes(int page, GList *boxes, double margin, int removeOutside);
  int ClipPageWithPaths(int page, GList *paths, double margin, int removeOutside);
  // The box, cut to the crop box in place, becomes the page's crop and
  // media box and its bleed, trim and art boxes (those entries go).
  static void ResetPageBoxes(XRef *xref, XPDObj *pageObj, Page *page, CPDFRect *box);

  // Redaction. What lies under the areas (CQuadrilateral*, page space)
  // goes from the page's content for good: characters, paths and objects
  // wholly under them, and the covered pixels of the images kept (with
  // textOnly only characters; imageFilter, an object number or below -1
  // for all images, limits the tests to images). A colour of three
  // components 0 to 255 paints the areas; a negative component paints
  // nothing, and with clipOut the areas are cut out of the page. Once a
  // punch changed the document, every later save writes it whole. 1 done;
  // 0 refused (nothing changed), or when an image under an area could not
  // be punched (the content is then rewritten already).
  int PunchPageWithQuadrilaterals(int page, GList *quads, int red, int green, int blue, int clipOut, int textOnly,
                                  int imageFilter);
  // Boxes (CPDFRect*, normalised in place) as quadrilaterals.
  int PunchPageWithBoxes(int page, GList *boxes, int red, int green, int blue, int clipOut, int textOnly,
                         int imageFilter);
  // count points (x, y alternating); each group of four p0..p3 in
  // QuadPoints order is an area; points past the last group are ignored.
  int PunchPageWithPathPoints(int page, double *points, int count, int red, int green, int blue, int clipOut,
                              int textOnly, int imageFilter);
  // The areas of the page's Redact annotations (all, or those at the
  // indexes); 0 when there are none.
  int PunchPageWithExclusionAnnots(int page, GList *indexes, int red, int green, int blue, int clipOut, int textOnly);
  // The characters at the positions (keys: byte offsets in the page's shown
  // text, in drawing order) go from the content. 1 done.
  int DeleteChars(int page, GIntHash *positions);
  // The covered pixels of an image a rewrite recorded, its masks with it;
  // 1 punched or nothing to punch, 0 when it could not be (it is then left
  // as it was).
  static int PunchImage(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info);
  static int PunchMonoImage(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref, int isMask);
  static int PunchColorImage(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref,
                             GfxImageColorMap *colorMap, int isSoftMask);
  // New copies of the quadrilaterals, in a new list.
  static GList *DupQuadrilaterals(GList *quads);

  // Scrap. Page page (refused outside 1..N) copied into a new one-page
  // document with the annotations whose rectangle meets the region
  // (CPDFRect* boxes, normalised in place, or with regionIsPaths TPath*):
  // Redact annotations always, with withFormFields also those of
  // annotationTypes and the others not of excludedTypes, widgets with
  // their fields. The page is punched under its Redact annotations (colour
  // as PunchPageWithQuadrilaterals; a negative component cuts the areas
  // out), clipped to the region widened by margin, marked with scrapId
  // when given, and written to outPath: with removeOutside or compact (or
  // after a redaction) compacted and whole, else as the blank document and
  // one update. The source is not changed. Positive on success, 0 on
  // failure (no file written).
  int Scrap(int page, GList *region, const char *outPath, int removeOutside, int compact, int regionIsPaths,
            double margin, int withFormFields, const char *annotationTypes, const char *excludedTypes, int red,
            int green, int blue, const char *scrapId);
  // Normalises the boxes (CPDFRect*) in place; out becomes their union,
  // untouched for an empty list.
  static void GetBBoxOfBoxes(GList *boxes, CPDFRect *out);

  // Compaction. The pages (page numbers in the item slots) whose content
  // has something outside its clip, something hidden by optional content,
  // or images; each list may be NULL. The number of pages put into at
  // least one list; 0 without a document.
  int EnumPagesToCompact(GList *clippedPages, GList *hiddenPages, GList *imagePages);
  // In the writer: page content rewritten without what lies outside the
  // region (CPDFRect* or, with regionIsPaths, TPath*; NULL for none) or
  // the clip (removeClipped) or under optional content that is off in the
  // view (removeHidden, which also removes the optional content), then
  // images, forms and fonts nothing uses deleted and, with punchImages and
  // removeClipped, images cut to what is seen of them. What annotation
  // appearances use is always kept, whatever countAnnotations says. Pages
  // with nothing to drop keep their content as it is. 1 done; 0 without a
  // document, or when a page could not be rewritten (nothing is deleted
  // then).
  int CompactPages(GList *region, int regionIsPaths, int removeClipped, int removeHidden, int punchImages,
                   int countAnnotations);
  // The document saved and written whole to outPath without unreferenced
  // objects; positive on success, 0 on failure (outPath as it was).
  int Compact(const char *outPath);
  // The file cut back to the end of its previous revision, in place
  // (outPath NULL or the same file) or as a new file at outPath; with
  // cutTrailingData, bytes after the last revision end count as a revision
  // of their own. 1 cut; 0 when the file has no earlier revision or a
  // step failed (the file is then as it was).
  static int RevertToOldVersion(const char *path, const char *outPath, int cutTrailingData);
  // Adds the uses by obj (an appearance, form, pattern, glyph procedure,
  // group or image, given by ref) and what its resources refer to.
  void CountXObjResources(XObjScanInfoTable *xobjInfos, XObjScanInfoTable *fontInfos, Object &obj, Object &ref);

private:
  // Compaction steps, under the document lock.
  void removeUnusedFormFonts(XObjScanInfoTable &fontInfos);
  void removeOptionalContent();
  void settleAnnotOptionalContent(OptionalContent *oc);
  // The punches, reading the image at ref and putting the result at dst.
  static int punchMono(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref, Object *dst);
  static int punchColor(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref, Object *dst,
                        GfxImageColorMap *colorMap, int isSoftMask);
  int clipPage(int page, GList *boxes, GList *paths, double margin, int removeOutside);
  // A scrap's page 1 punched under its Redact annotations, which then go
  // (or are drawn into the page when the areas are cut out). 1 done.
  int redactScrapPage(int red, int green, int blue);
  // Takes the document, creates and binds the writer.
  int attach(PDFDoc *docA, unsigned long baseLength, int incrementalA);
  bool ready() const;
  // Clamps the page into 1..N and the position into 0..N; their
  // references (the position's: of page 1 for the front). False without
  // pages.
  bool pageAndPlace(int *page, int *position, Ref *ref, Ref *anchor);
  // InsertEmptyPage without the lock.
  int insertEmptyPage(int position);
  // Takes object (num, gen) out of the writer; a record of the writer's
  // own stays in its list, deleted, so that nothing points at freed memory.
  void removeObject(int num, int gen);

  // Placement steps, under the document lock.
  bool piecePage(int page) const;
  bool pageObject(int page, Object *ref, Object *dict);
  // A direct copy of the page's resources, its inherited ones when it has
  // none of its own.
  void pageResources(int page, Object &pageDict, Object *res);
  static std::string freeName(Object &xobjs, const char *prefix, int num);
  // Enters the XObject under a free name, adds content (taken over) with
  // the name's drawing to the page and stores the resources; 1 on success.
  int placePiece(int page, Object &xobjValue, const char *prefix, int num, GString *content, const char *pieceName,
                 int merge, int prepend);
  Stream *finishImage(int handle, const char *pieceName);
  // Object num as a value to enter in resources, its box size and whether
  // it is an image; false when it is no stream.
  bool placeable(int num, Object *ref, double *w, double *h, bool *image);
  int createImageObj(int handle, const char *pieceName);
  bool pieceResource(int page, const char *resName, Object *pageRef, Object *pageDict, Object *value);
  // The size of the space the XObject is drawn into: a form's box, an
  // image's unit square; 0 when it is neither.
  int drawnSize(Object &value, double *w, double *h);
  int replacePiece(int page, const char *pieceName, const char *resName, GString *content, int index);

  // Copies the document's file as it is to outPath when the last
  // CompactPages found nothing to drop in an unedited document and the
  // rewrite at outPath came out no smaller. False when it did not.
  bool keepFileAsItWas(const char *outPath);

  PDFDoc *doc = nullptr;
  XDiDAZWriter *writer = nullptr;
  PDFExporter *exporter = nullptr;
  // CompactPages dropped nothing from a document without other edits.
  bool compactedNothing = false;
  unsigned int opened = 0;
  unsigned int ownsExporter = 0;
  int incremental = 1;
  int (*progressProc)(void *, long, long) = nullptr;
  int (*messageProc)(void *, const char *, int) = nullptr;
  void *progressData = nullptr;
  void *messageData = nullptr;
  std::unique_ptr<char[]> messageBuffer;
};
