// The editing façade of one open document over its writer: temporary
// streams and encoder chains that turn bytes into finished stream objects,
// a table of integer handles under which streams and chains cross the
// engine's façade, the catalog's /AcroForm, and saving (incrementally, with
// an optional save-history record, or as a full rewrite).
//
// It also copies object graphs into its document (from another open
// document or from its own), imports pages as form XObjects or as page
// content, merges imported form fields into /AcroForm, edits the page tree,
// keeps per-application piece data and the document information, and
// reverts the file to its opened length.
//
// Locking: the document operations take no lock; their callers hold the
// document mutex. The handle operations lock the document mutex (docMutex,
// not recursive) as listed at each; the handle table has a lock of its own,
// taken alone by MapHandle and UnmapHandle and always after the document
// mutex by the others, and nothing is called out while it is held.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/core/ExporterHooks.h"
#include "pdf/core/Object.h"

class CachedBlockStream;
class Catalog;
class CEncoder;
class CFileBlockCache;
class Dict;
class GHash;
class GList;
class GString;
class Page;
class PDFDoc;
struct PDFRectangle;
class PDFTextExporter;
class Stream;
class XBuffer;
class XDiDAZIncrementalWriter;
class XDiDAZWriter;
class XPDObj;
class XPDObjPrivateUpdateInfo;
class XRef;
class XZoFDFWriter;

// Handles from here up are given out by the exporter; below, callers
// choose them.
constexpr int firstExporterHandle = 1000;

// What a handle stands for. Under exporter handles the table owns the
// object and destroys it by its kind.
enum class ExporterHandleKind { none, stream, encoder, fdfDoc, fdfWriter };

// Copy marks: the new number and new generation that a cross-reference
// entry (or a writer record of the writer's own) carries between two
// clearings of the visit flags. New number 0 or below: not copied yet;
// copyMarkExcluded: every reference copies as null; any other number: the
// writer record of that number (generation copyMarkGen) stands for the
// object.
constexpr int copyMarkExcluded = 0x7fffffff;
constexpr int copyMarkGen = -1;
// With copyMarkExcluded: a field node above an imported widget, which the
// form merge copies (an annotation that was not imported is excluded with
// copyMarkGen and is left out).
constexpr int fieldMarkGen = -2;
// The page tree keeps at most this many kids in a node.
constexpr int maxPageTreeKids = 20;

class PDFExporter : public AppearanceExporter {
public:
  // tempDirA (copied) may be NULL for the engine's folder; then Init.
  PDFExporter(GString *tempDirA, XDiDAZWriter *writerA, int encryptTempFilesA, int tempMemoryMBA);
  ~PDFExporter() override;
  PDFExporter(const PDFExporter &) = delete;
  PDFExporter &operator=(const PDFExporter &) = delete;

  // Binds the writer (NULL: none) and its document, with a new text writer
  // when a writer is given; a new shared block store is made at its next
  // use. Returns 1.
  int Init(XDiDAZWriter *writerA, int encryptTempFilesA, int tempMemoryMBA);
  // Forgets writer, document and save-history record and deletes the text
  // writer. Returns 0.
  int Close();

  const char *GetTempDir();
  XDiDAZWriter *GetWriter() const { return writer; }
  // The text writer; NULL while no writer is bound.
  PDFTextExporter *GetTextExporter() const { return textExporter.get(); }
  PDFDoc *GetDocument() const { return document; }
  int GetWritePrivateInfo() const { return writePrivateInfo; }
  void SetWritePrivateInfo(int on) { writePrivateInfo = on; }
  XPDObjPrivateUpdateInfo *GetUpdateInfo() const { return updateInfo; }
  int GetEncryptTempFiles() const { return encryptTempFiles; }

  // The document mutex of the exporter's creator (not owned).
  void SetDocMutex(std::mutex *m) { docMutex = m; }
  void LockDoc();
  void UnlockDoc();
  // Progress of the saves; 0 from the procedure stops a save.
  void SetShowProgressProc(int (*proc)(void *, long, long), void *data) {
    progressProc = proc;
    progressData = data;
  }

  // Temporary streams.
  CFileBlockCache *GetTempFileBlockCache();
  // A new empty growable stream with a file of its own; dict is taken over
  // (NULL: an empty dictionary of the document, or a null object).
  CachedBlockStream *NewTempStream(Object *dict, int memoryMB, int blockSize);
  static unsigned int CachedBlockStream_Write(void *str, const unsigned char *data, unsigned int len);
  static void CachedBlockStream_Init(void *str);
  // A callback buffer writing into str (the buffer owns its record, not
  // the stream).
  XBuffer *CreateStreamOutputXBuffer(CachedBlockStream *str);

  // Encoder chains, ending in a sink on a block stream; a chain is
  // referred to by its first stage.
  CEncoder *OpenStreamEncoder(CachedBlockStream *str, int flate);
  // On a new stream of the shared store; dict as for NewTempStream.
  CEncoder *OpenStreamEncoder(Object *dict, int flate);
  // Closes and deletes the chain; the finished stream (readable decoded,
  // written encoded), or NULL when it failed.
  Stream *CloseStreamEncoder(CEncoder *chain);
  // AppearanceExporter: the writer, and a stream made through an encoder.
  WriterObjSource *getObjSource() override;
  Stream *encodeStream(Object *dict, const char *data, int len, int compress) override;
  AppearanceTextWriter *getTextWriter() override;
  Dict *GetDictFromStreamEncoder(CEncoder *chain);
  // Closes and deletes the chain and its stream; 0 for NULL.
  int DeleteStreamEncoder(CEncoder *chain);
  // An image XObject stream with its chain: width, height, bits per pixel
  // (1, 4, 8, else RGB), JPEG mode (1: the caller feeds JPEG data, 2 and
  // up: JPEG-encoded), colour-key mask, RGB palette and its entry count,
  // soft-mask object number, fast Flate. NULL without writer or document,
  // or for bad arguments.
  CEncoder *OpenImageStreamEncoder(Object *dict, int width, int height, int bpp, int jpegMode, int *mask,
                                   unsigned char *palette, int nPalette, int sMask, int fast);

  // The catalog's /AcroForm as a writer object with a /Fields array; NULL
  // when the catalog is not a dictionary.
  XPDObj *PrepareAcroForm();

  // Handles. Mapping 1 to 999 uses the handle given (hiding an earlier
  // mapping until the newer is removed); any other value takes the next
  // exporter handle. 0 when no handle is left, or for a null object or
  // kind none. Each mapping keeps its kind: a lookup of another kind finds
  // nothing and removes nothing, so a handle given to a call of the wrong
  // kind never reaches its object.
  int MapHandle(void *obj, int handle, ExporterHandleKind kind);
  void *UnmapHandle(int handle, int remove, ExporterHandleKind kind);
  int MapHandle(Stream *str, int handle) { return MapHandle(str, handle, ExporterHandleKind::stream); }
  int MapHandle(CEncoder *chain, int handle) { return MapHandle(chain, handle, ExporterHandleKind::encoder); }
  Stream *UnmapStream(int handle, int remove) {
    return static_cast<Stream *>(UnmapHandle(handle, remove, ExporterHandleKind::stream));
  }
  CEncoder *UnmapEncoder(int handle, int remove) {
    return static_cast<CEncoder *>(UnmapHandle(handle, remove, ExporterHandleKind::encoder));
  }
  // The kind of the handle's newest mapping; none when unmapped.
  ExporterHandleKind GetHandleKind(int handle);
  // Destroys the streams and encoders under exporter handles (their
  // handles then find nothing): they may hold the closing document's
  // objects. The caller holds the document mutex.
  void DestroyStreamHandles() { destroyHandles(false); }
  unsigned int Stream_GetLength(int handle);
  int Stream_GetData(int handle, unsigned char *buf, int n);
  // Removes the mapping; a stream under an exporter handle is deleted.
  int Stream_Delete(int handle);
  // A gmalloc'd copy of a string value, or NULL.
  char *Stream_GetStringValue(int handle, const char *key);
  GString *Stream_GetNameValue(int handle, const char *key);
  int StreamEncoder_Create(int flate);
  int StreamEncoder_PutData(int handle, unsigned char *data, int n);
  int StreamEncoder_Delete(int handle);
  // Takes value over in every case; an empty or NULL value only removes
  // the key.
  int StreamEncoder_SetStringValue(int handle, const char *key, GString *value);
  int StreamEncoder_SetNameValue(int handle, const char *key, const char *name);
  int StreamEncoder_CreateImageStream(int width, int height, int bpp, int jpegMode, int *mask, unsigned char *palette,
                                      int nPalette, int sMask, int fast);

  // Saving. 1 on success, 0 on failure; a failed save leaves the opened
  // file as it was. Once content was removed for good (SetRewriteOnSave),
  // a save never leaves the old bytes behind an update: the update is
  // written with them to a temporary file and the objects reachable from
  // its trailer are written whole to path (in place, the new file takes
  // the old one's place once complete). An encrypted document is then
  // saved only with its owner password (SetSavePassword).
  int SaveIncremental(const char *path, int history);
  void SetRewriteOnSave(int on) { rewriteOnSave = on; }
  int GetRewriteOnSave() const { return rewriteOnSave; }
  // The password that opens the document as its owner; NULL forgets it.
  void SetSavePassword(const char *password);
  const char *GetSavePassword() const { return savePassword ? savePassword->c_str() : nullptr; }
  // 1 when path names the document's own file: the same text, or another
  // spelling of it or a link to it.
  int IsSameFileName(const char *path);
  // A full writer on the document's bytes (source NULL) or on a file; the
  // caller closes it with CloseWriter.
  XDiDAZWriter *OpenWriter(const char *source, const char *password, int clean, int objStreams);
  // 1 (path given) or a new exporter handle of a stream holding the file;
  // 0 on failure.
  int SaveWriter(XDiDAZWriter *w, const char *path);
  // A new exporter handle of a stream holding the FDF; 0 on failure.
  int SaveFDFWriter(XZoFDFWriter *w);
  int CloseWriter(XDiDAZWriter *w);
  // A compacted full rewrite with object streams; what SaveWriter returns.
  // The password opens the source (the exporter's document when NULL).
  int Compact(const char *source, const char *target, int compact, const char *password = nullptr);
  // Places record under key in the catalog's /PieceInfo; NULL (the record
  // not taken) when private records are off or the catalog is no
  // dictionary.
  XPDObj *CreatePrivatePieceInfo(const char *key, XPDObj *record);

  // Object copying and visit marks. Without force a mark never replaces
  // one made before (a new number of 1 or more).
  static void MarkAsVisited(XRef *xref, int num, int gen, int numNew, int genNew, int force);
  // The same for a reference or writer-held value; others are ignored.
  static void MarkAsVisited(XRef *xref, Object *o, int numNew, int genNew, int force);
  static void MarkAllPagesAsVisited(XRef *xref, Catalog *catalog, int numNew, int genNew, int force);
  static void MarkAllAnnotsAsVisited(XRef *xref, Catalog *catalog, int numNew, int genNew, int force);
  // A deep copy of o (of the document xref belongs to) into this
  // document: referenced objects become new writer records, once each per
  // copy map. Entries under excluded keys are left out; values under
  // unfollowed keys are copied without following references. Either set
  // may be NULL. Returns out.
  Object *CopyObjectRecursive(XRef *xref, Object &o, Object *out, GHash *excluded, GHash *unfollowed);
  // A copy that keeps references as they are (a stream gives null).
  Object *CopyObjectRecursiveNF(XRef *xref, Object &o, Object *out, GHash *excluded);
  // A new writer record holding a copy of a stream of this document; out
  // is a writer-held value of it, or null when o is no stream.
  Object *CopyStreamObj(Object &o, Object *out);

  // Page import. A form XObject of page n drawing the page upright at its
  // crop box; the object number, 0 on failure. cropBox (4) and rotate,
  // when given, receive the page's crop box and rotation.
  int GetPageAsXForm(int n, double *cropBox, int *rotate, const char *pieceName);
  // The same for a page of another open document (the page number is
  // clamped to its pages); a page imported before gives the same form.
  int ImportPDFPageAsXForm(PDFDoc *src, int n, double *cropBox, int *rotate, const char *pieceName);
  int ImportPDFPageAsXForm(char *path, int n, int keepOpen, double *cropBox, int *rotate, const char *pieceName);
  // A source document opened without passwords; kept open (and owned) by
  // the exporter with keepOpen, else the caller's. NULL when it does not
  // open or its permissions forbid copying its content.
  PDFDoc *LoadPDF(char *path, int keepOpen);
  // Replaces content, resources, boxes and rotation of page n by those of
  // page srcN of src. 1 on success.
  int ImportPDFPageContents(int n, PDFDoc *src, int srcN, double *cropBox, int *rotate);
  static void SetPageBox(const char *key, XRef *xref, Object *pageDict, PDFRectangle *box);
  // Copies the listed annotations (GList of Ref *: a positive number is an
  // object, -k-1 index k of the page's /Annots) of page srcN of src onto
  // page n; the number copied (1 for no list), 0 on failure.
  int ImportPDFPageAnnots(int n, PDFDoc *src, int srcN, GList *annots);

  // AcroForm merge: the fields above the widgets imported from src join
  // this document's /AcroForm. 1 on success (also with nothing to merge).
  int ImportFormTree(PDFDoc *src);
  // 1 when no related top-level field of the source has the name of a
  // destination top-level field.
  int IsArcroFormMergeable(XRef *srcXRef, Object &srcForm, Object &dstForm);
  // Merges the nodes of src into dst (arrays of fields) under parent; the
  // number of nodes linked, copied or merged.
  int MergeFieldNode(XRef *srcXRef, Object &src, Object &dst, XPDObj *parent, GHash *excluded);
  // Adds to the dictionary dst what the dictionary src has and it lacks,
  // through direct sub-dictionaries present in both; the number added.
  int MergeDict(XRef *srcXRef, Object *src, Object *dst, GHash *excluded);
  static int ClearFormTreeVisitFlags(XRef *xref, Catalog *catalog);
  static void ClearFieldVisitFlags(XRef *xref, Object &node);
  // Splits a field merged with its widget into a field (returned) and a
  // pure widget below it; NULL without document or writer.
  XPDObj *SeparateFieldAnnotObj(Ref widget);

  // Page tree editing.
  // Links page object (num, gen) into the tree after page pos (0: before
  // the first) and into the page table. 0 when it cannot be linked.
  int InsertPageObjIntoCatalog(int pos, int num, int gen);
  // Unlinks page n from the tree and the page table; the page object stays.
  int RemovePageObjFromCatalog(int n);
  // Writes into page object pageRef what it inherits now and would lose or
  // change below the parent of anchorRef's page; its record when changed.
  XPDObj *MergeInheritablePageProperties(Page *page, Ref pageRef, Ref anchorRef);
  static Object *LookupInheritablePageProperty(XRef *xref, Object node, const char *key, Object *out);
  static int IsSameBoxObj(Object *box, PDFRectangle *rect);
  // (NULL, 0, 0): rebuilds the tree when it breaks the balance rule; with
  // a node and a page range, builds that range below the node.
  int ReconstructPageTree(XPDObj *node, int first, int last);
  // Non-zero when the subtree below node breaks the balance rule: a node
  // without /Kids or with more than maxPageTreeKids, nodes and pages mixed,
  // or a page deeper than maxLeafDepth below the root's kids.
  int CheckPageTree(Object &node, int depth, int *shallowest, int *deepest, int maxLeafDepth = 2);
  int CopyPageContents(Object &pageDict, XPDObj *newPage);
  int CopyPageAnnots(Object &pageDict, XPDObj *newPage);

  // Piece information (page 0: the catalog) and document information.
  // fetchValue 0 gives the value as stored (a reference stays one).
  Object *GetPagePieceInfo(int n, const char *appKey, const char *key, Object *out, int fetchValue = 1);
  XPDObj *TouchPagePieceInfo(int n);
  // Takes value over on success (1).
  int SetPagePieceInfo(int n, const char *appKey, const char *key, Object *value);
  int RemovePagePieceInfo(int n, const char *appKey, const char *key);
  // The XObject's number on success, 0 on failure.
  int SetXFormPieceInfo(int num, const char *appKey, const char *pieceName, const char *key, GString *value);
  GString *GetXFormPieceInfo(int num, const char *appKey, const char *pieceName, const char *key);
  int SetDocInfo(const char *key, GString *value);
  // Cuts the document's file (path NULL or the file itself) back to the
  // length it had when opened, or writes those bytes to path. 1 on success.
  int Revert(char *path);

  // Page content pieces. A page is its number with its dictionary as the
  // caller touched it in the writer. The pieces given to the adding
  // operations are taken over in every case; a tag marks the piece as a
  // marked-content sequence; wrapping keeps the earlier content inside a
  // save and restore pair (never twice). The writer object that holds the
  // piece, or NULL.
  XPDObj *MergePageContent(int n, Dict *pageDict, GString *piece, const char *tag, int append, int wrap);
  XPDObj *AppendPageContent(int n, Dict *pageDict, GString *piece, const char *tag, int merge, int wrap);
  XPDObj *PrependPageContent(int n, Dict *pageDict, GString *piece, const char *tag, int merge, int wrap);
  // Pieces are found in the last content stream: "/tag BMC" through the EMC
  // that closes it, drawing "name Do" (any piece with the tag for a NULL
  // name); at most 1000 of them.
  XPDObj *DeleteMarkedContentFromPage(int n, Dict *pageDict, const char *tag, const char *xobjName, int merge);
  // The number of pieces; with out and 0 <= index < that number, piece
  // index appended to out.
  int GetMarkedContentPiece(int n, Dict *pageDict, const char *tag, const char *xobjName, GString *out, int index);
  // Piece index replaced by text (kept by the caller; NULL or empty
  // removes it).
  XPDObj *ReplaceMarkedContentPiece(int n, Dict *pageDict, const char *tag, const char *xobjName, GString *text,
                                    int index);
  // The offset of the next occurrence of text from the stream's position
  // (left just after it), -1 when none or the text is 1008 bytes or longer.
  static int FindStringInStream(Stream *str, char *text, int length);
  // A name as content writes it after its slash: delimiters, white space,
  // "#" and bytes outside the printable range as #xx.
  static GString *NameText(const char *name);

  // Created forms, optional content groups and XObject queries. Object
  // numbers are those XRef::getRefObj resolves with generation -1.
  // Resources are taken over; content is deleted once document and writer
  // are there.
  XPDObj *CreateFormXObject(double x1, double y1, double x2, double y2, Object *resources, GString *content);
  // A form of text laid out by the text writer: colour r, g, b (any
  // negative: invisible text), alignment 1 centre, 2 right; mode 0 centres
  // vertically, other modes do not clip, 2 and up widen the box by 10000.
  int CreateTextBoxXForm(const wchar_t *text, double r, double g, double b, double width, double height,
                         const char *fontName, double fontSize, int alignment, int mode);
  // A form drawing XObject num at an opacity (and blend mode), with piece
  // data and an optional content group; its number, 0 on failure.
  int CreateWrapperXForm(int num, double opacity, const char *blendMode, const char *appKey, const char *pieceName,
                         int ocg);
  XPDObj *PrepareOCProperties();
  // States: 0 OFF, 1 ON, others none. The group's number.
  int CreateOCG(const wchar_t *name, int on, int viewState, int printState, int exportState);
  int GetXFormRef(int n, const char *name);
  GString *GetXFormResTag(int n, int num);
  int XForm_GetSize(int num, double *width, double *height);
  int Image_GetSize(int num, int *width, int *height, int *bpp);
  // The palette's entries (hival + 1, at most 2^bits) and, in buf, up to
  // max of them as RGB triples.
  int Image_GetPalette(int num, unsigned char *buf, int max);
  GString *Image_GetFilters(int num);
  int Image_GetStream(int num, int decoded);
  // Width and height of a form box (/BBox through /Matrix) and its lower
  // left corner; 0 without a four-entry /BBox.
  static int XFormBoxSize(Dict *d, double *width, double *height, double *minX, double *minY);

private:
  // The writer's file in a new temporary stream under a new handle.
  template <class Writer> int writeToNewStream(Writer *w);
  // SaveIncremental once content was removed for good.
  int saveRewritten(CachedBlockStream *update, const char *path);
  // Revert in place once a save replaced the document's file.
  int revertReplaced(unsigned long base);
  // A referenced object whose copy is filled in once the outermost copy
  // call returns, so that long chains of references need no deep stack.
  struct PendingCopy {
    XRef *xref;
    Object source; // a reference or writer-held value
    XPDObj *target;
    GHash *excluded;
    GHash *unfollowed;
  };
  void copyValue(XRef *xref, Object &o, Object *out, GHash *excluded, GHash *unfollowed);
  void copyDictEntries(XRef *xref, Dict *src, Object *dst, GHash *excluded, GHash *unfollowed, bool streamDict);
  void copyReference(XRef *xref, Object &o, Object *out, GHash *excluded, GHash *unfollowed);
  XPDObj *startCopy(XRef *xref, Object &source, GHash *excluded, GHash *unfollowed);
  void drainCopies();
  // The stream's undecoded bytes in a new stream of the shared store with
  // the dictionary dict (taken over), readable through its filters.
  Stream *copyStreamData(Stream *src, Object *dict);

  // What a piece search found in the last content stream.
  struct PieceSearch {
    Object targetNF;
    int index = -1; // in the /Contents array; -1 for /Contents itself
    std::unique_ptr<CachedBlockStream> copy;
    bool complete = false;
    std::vector<std::pair<long, long>> ranges;
  };
  bool piecePage(int n, Dict *pageDict) const;
  void refreshPageContents(int n, Dict *pageDict);
  bool sharedContentStream(int n, const Object &elem);
  XPDObj *storeContentStream(int n, Dict *pageDict, Object &elemNF, int index, Object &stream);
  // The piece added to the end of the last (index > 0) or the start of the
  // first (index 0) of several content streams.
  XPDObj *addToEndStream(int n, Dict *pageDict, Object &contentsNF, int index, GString *piece);
  bool findPieces(int n, Dict *pageDict, const char *tag, const char *xobjName, PieceSearch *s);
  // The copy without its pieces (skip (size_t)-1), or with piece skip
  // replaced.
  XPDObj *rewriteWithout(int n, Dict *pageDict, PieceSearch &s, size_t skip, GString *replacement);
  // The inner form of an image (XObject object value x, size w by h).
  XPDObj *imageForm(Object &x, int w, int h);

  int importPageForm(XRef *srcXRef, Object &pageDict, Object &resources, Object *pieceInfo, Page *page,
                     const char *pieceName);
  int makePageForm(Object &pageDict, Object &formDict, const char *pieceName);
  // What a field merge knows while it walks: the parent and the nodes
  // above it (a node is never linked below itself), and the nodes at the
  // top of the destination (a node has one place in the tree).
  struct FieldMerge {
    std::vector<XPDObj *> chain;
    std::vector<XPDObj *> topLevel;
  };
  int mergeFieldNodes(XRef *srcXRef, Object &src, Object &dst, XPDObj *parent, GHash *excluded, FieldMerge *m);
  bool placeOnce(XPDObj *copy, Object &dst, XPDObj *parent, FieldMerge *m);
  int buildPageRange(XPDObj *node, int first, int last);
  // Closes the kept-open sources and forgets the forms made from them.
  void forgetImports();
  // True when path is the file the given document reads.
  static bool namesFileOf(PDFDoc *doc, const char *path);
  void removeHistoryKeys(XDiDAZWriter *w);
  CachedBlockStream *writeUpdate(XDiDAZIncrementalWriter *iw, int history);

  int writePrivateInfo = 1;
  XPDObjPrivateUpdateInfo *updateInfo = nullptr;
  int rewriteOnSave = 0;
  std::unique_ptr<std::string> savePassword;
  PDFDoc *document = nullptr;
  int tempMemoryMB = 1;
  int encryptTempFiles = 0;
  CFileBlockCache *tempBlockCache = nullptr;
  int tempStreamCount = 0;
  struct HandleEntry {
    void *obj;
    ExporterHandleKind kind;
  };
  // Destroys an object the table owns.
  void destroyHandleObject(const HandleEntry &e);
  // Removes the exporter handles of streams and encoders (every mapping
  // when all) and destroys the objects the table owns among them.
  void destroyHandles(bool all);
  // Each handle's mappings, the newest last.
  std::unordered_map<int, std::vector<HandleEntry>> handles;
  std::mutex handleMutex;
  int nextHandle = firstExporterHandle;
  std::string tempDir;
  XDiDAZWriter *writer = nullptr;
  std::unique_ptr<PDFTextExporter> textExporter;
  std::mutex *docMutex = nullptr;
  int (*progressProc)(void *, long, long) = nullptr;
  void *progressData = nullptr;
  std::deque<PendingCopy> copyQueue;
  int copyDepth = 0;
  // Source documents kept open for import, by path.
  std::map<std::string, std::unique_ptr<PDFDoc>> loadedDocs;
  // Forms made from pages of files: "path:n" to the form's number.
  std::map<std::string, int> importedXForms;
};
