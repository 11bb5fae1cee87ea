// The engine object: one per open document, the door through which the
// player reaches the PDF engine. It owns the document, the coordinate
// converter, the master renderer and its clones, the text cache, the
// incremental writer, the exporter and the document managers, and
// serialises document access with one document mutex.
//
// Locks: the document mutex is plain (not recursive); an operation that
// takes it must not be called by a thread holding it. Order: the
// annotation manager's page lock, the document mutex, the renderer's
// clone-list lock, a renderer's device lock, the cache locks. Renders take
// the document mutex only briefly inside their device lock, so Close,
// Reload and page operations must not run while renders of the same object
// are in flight.
//
// Results: 1 (or a count, handle, index) for success, 0 for failure or
// when nothing is open. No dialogs: file names come from the caller.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Geometry/TFPoint.h"
#include "facade/DiDAZActionHandles.h"
#include "facade/DiDAZLayerTable.h"
#include "facade/DiDAZRenderer.h"
#include "facade/DiDAZRevisionInfo.h"
#include "pdf/core/PDFRectangle.h"
#include "textout/TextSelection.h"

class Articles;
class BaseStream;
class CTextPDF;
class DiDAZAnnotManager;
class DiDAZBookmarkManager;
class DiDAZFormManager;
class DiDAZOutlineManager;
class GList;
class FDFAnnot;
class FDFAnnots;
class FDFDoc;
class FDFFields;
class GHash;
class GString;
class LinkAction;
class Links;
class OptionalContent;
class Object;
class PDFDoc;
class PDFExporter;
class Stream;
class XDiDAZIncrementalWriter;
class XZoFDFWriter;

// Process-wide engine parameters: made once (nothing when they exist),
// deleted by disposeGlobalParams. Null or empty strings: none.
void createGlobalParams(const char *tempDir, const char *baseFontDir, const char *cfgFile);
void disposeGlobalParams();
// Keeps the text, position and category of the last I/O or internal error.
void DiDAZZezevo_ErrorCbk(void *data, int category, int pos, const char *msg);
// The kept error text ("" when none).
std::string DiDAZZezevo_LastEngineError();

// Error codes besides those of an unopened document (1 to 4).
constexpr int zezevoErrUnauthorized = 401; // the progressive stream's server refused
constexpr int zezevoErrStreamGone = 410;   // the progressive stream's data went away

class DiDAZZezevo_lib {
public:
  DiDAZZezevo_lib(const char *tempDir, const char *baseFontDir, const char *cfgFile);
  ~DiDAZZezevo_lib();
  DiDAZZezevo_lib(const DiDAZZezevo_lib &) = delete;
  DiDAZZezevo_lib &operator=(const DiDAZZezevo_lib &) = delete;

  //----- opening and state
  int Open(const char *fileName, const char *ownerPassword, const char *userPassword, const char *unused1,
           const char *unused2, int bitDepth, bool antialias, int startXref, int fileLength);
  int ReopenWithPassword(const char *ownerPassword, const char *userPassword, const char *unused1, const char *unused2,
                         int bitDepth, bool antialias);
  bool IsOpened();
  bool IsEncrypted();
  // "Standard" for the password handler; null without encryption.
  const char *GetEncryptFilter();
  bool IsOwnerPasswordOK();
  int GetNumPages();
  int LoadPage(int page);
  int InitWriter();
  int InitRenderer(int bitDepth, bool antialias);
  void Close();

  //----- memory streams
  int StreamCreate(int memMB, bool encrypt, long length, int blockSize);
  long StreamPutData(const unsigned char *bytes, int count, long offset);
  int StreamDelete();
  // Takes the stream over for the document that will be opened on it.
  int SetStream(BaseStream *stream);
  int OpenStream(const char *ownerPassword, const char *userPassword, const char *unused1, const char *unused2,
                 int bitDepth, bool antialias, int startXref, int fileLength);
  // A new name in the temporary folder (prefix null: "_tmpdoc_").
  GString *GetTempDocFileName(const char *prefix);
  // A copy of the open document's byte stream sharing its bytes, for
  // another engine object's SetStream; taken under the document mutex.
  BaseStream *CopyDocStream();
  // The page and thumbnail objects' open: a copy of main's stream opened
  // with the document's password (as owner and user password), without
  // which a file with a user password would not open here.
  int OpenStreamCopy(DiDAZZezevo_lib *main, const char *password, int bitDepth, bool antialias);
  BaseStream *GetPendingStream() const { return pendingStream; }

  //----- locks
  void LockDoc() { docMutex.lock(); }
  void UnlockDoc() { docMutex.unlock(); }
  int checkCanLockDoc();
  void LockRenderer() { rendererMutex.lock(); }
  void UnlockRenderer() { rendererMutex.unlock(); }

  //----- errors
  int GetLastError() const { return lastError; }
  const char *GetLastErrorMsg() const { return lastErrorMsg.c_str(); }
  void SetError(int code, const char *msg);
  int GetErrorCode();

  //----- settings
  void SetCacheFileEncryptionParams(bool on);
  void SetCacheFileEncryptionAlgorithm(int alg);
  void ClearCache();
  void SetPageImageCacheParams(int entries, int memMB, int fileMB);
  void SetRasterImageCacheParams(int entries, int memMB, int fileMB, int decodeMB);
  void SetRasterImageInterpolationParams(int upscale, int downscale);
  void SetStreamCacheParams(int entries, int memMB, int fileMB);
  int SetMaxDrawableJPXImageSize(int mb);
  void SetTextPageCacheSize(int pages);
  void SetContentStreamCacheParams(int enabled, int mb, int minPages);
  bool IsNonMarkingCSEnabled();
  void EnalbeNonMarkingCS(bool on);

  //----- renderer clones
  int IsRendererMultithreaded() { return renderer ? 1 : 0; }
  void SetRendererMultithreaded(int) {}
  int MakeRendererClone(const char *, const char *, const char *, const char *, const char *, int templateId,
                        int ownCache, int cacheEntries, int cacheMemMB, int cacheFileMB, int contentStreamCache,
                        int contentStreamMB, int contentStreamMinPages);
  int RemoveRendererClone(int id);
  int RemoveRendererClones();
  int NumRendererClones();

  //----- rendering (the last argument selects a clone; 0 or less the master)
  int RenderPage(int page, double zoom, unsigned char *buf, int rowBytes, int width, int height, int useCache,
                 int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData, int withAnnots, int cloneId);
  int RenderPageSlice(int page, double zoom, int x, int y, int w, int h, unsigned char *buf, int rowBytes, int useCache,
                      int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData, int withAnnots, int cloneId);
  int RenderAnnot(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes, int width, int height,
                  int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData, const char *state,
                  int drawHidden, int cloneId);
  int RenderAnnotSlice(int page, int annotNum, double zoom, int x, int y, int w, int h, unsigned char *buf,
                       int rowBytes, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData,
                       const char *state, int drawHidden, int cloneId);
  int RenderAnnotBackground(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes, int width,
                            int height, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData,
                            int cloneId);
  int RenderAnnotBackgroundSlice(int page, int annotNum, double zoom, int x, int y, int w, int h, unsigned char *buf,
                                 int rowBytes, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData,
                                 int cloneId);
  int RenderImage(int objNum, unsigned char *buf, int rowBytes, int width, int height, int depth,
                  DiDAZAbortCheck abortCheck, void *abortData, int cloneId);
  bool LookupRenderedPage(int page, double zoom, int cloneId);
  bool LookupRenderedPageSlice(int page, double zoom, int x, int y, int w, int h, int cloneId);
  void AbortRendering(int cloneId);
  int GetRenderingState(int cloneId);
  int SetRenderingState(int, int) { return 0; }
  int NightMode_Set(int mode, int reverseVideo, int brightness);
  int NightMode_GetMode() { return renderer ? renderer->GetNightMode() : 0; }
  int NightMode_GetReverseVideo() { return renderer ? renderer->GetReverseVideo() : 0; }
  int NightMode_GetBrightness() { return renderer ? renderer->GetBrightness() : 0; }
  int GetPaperColor(unsigned char *r, unsigned char *g, unsigned char *b);
  int SetPaperColor(unsigned char r, unsigned char g, unsigned char b);
  int ClearRenderedPage(int page, int keep, double x1, double y1, double x2, double y2);

  //----- coordinates
  double GetFittingZoom(int page, int mode, int width, int height);
  int GetZoomedPageWidth(int page, double zoom);
  int GetZoomedPageHeight(int page, double zoom);
  TFPoint DP2PG(int page, double zoom, GPoint p) { return converter.DP2PG(page, zoom, p); }
  GPoint PG2DP(int page, double zoom, TFPoint p) { return converter.PG2DP(page, zoom, p); }
  int DP2PG(int page, double zoom, const int *in, double *out, int n) {
    return converter.DP2PG(page, zoom, in, out, n);
  }
  int PG2DP(int page, double zoom, const double *in, int *out, int n) {
    return converter.PG2DP(page, zoom, in, out, n);
  }
  int DP2PG(int page, double zoom, const double *in, double *out, int n) {
    return converter.DP2PG(page, zoom, in, out, n);
  }
  int PG2DP(int page, double zoom, const double *in, double *out, int n) {
    return converter.PG2DP(page, zoom, in, out, n);
  }

  //----- page boxes
  double GetCorpWidth(int page);
  double GetCorpHeight(int page);
  double GetOrignWidth(int page);
  double GetOrignHeight(int page);
  double GetMediaWidth(int page);
  double GetMediaHeight(int page);
  int GetRotationAngle(int page);
  int GetCropSize(int page, float &width, float &height);
  int GetCropRect(int page, float &x, float &y, float &width, float &height);
  int GetMediaRect(int page, float &x, float &y, float &width, float &height);
  bool IsCrop(int page);
  int SetCrop(int page, double x1, double y1, double x2, double y2);
  int ReleaseCrop(int page);

  //----- saving, reloading, refreshing
  bool IsDocWritable();
  bool IsDocModified();
  int SaveAs(const char *fileName, int history, const char *unused);
  int Compact(const char *source, const char *target, int compact);
  int Revert(const char *fileName);
  bool Reload(int saveFirst, int lock);
  int RefreshPages();
  int Annot_RefreshAll();

  //----- permissions
  int OkToPrint(int ignoreOwnerPW);
  int OkToChange(int ignoreOwnerPW);
  int OkToCopy(int ignoreOwnerPW);
  int OkToAddNotes(int ignoreOwnerPW);

  //----- action handles (10001 and up)
  // owner: what frees the action when the table does not own it.
  int GetActionHandle(LinkAction *action, bool owned, const void *owner = nullptr) {
    return actionHandles.Get(action, owned, owner);
  }
  LinkAction *MapActionHandle(int handle) const { return actionHandles.Map(handle); }
  // 1 for a live handle; a negative value releases all and answers the
  // table length.
  int ReleaseActionHandle(int handle) {
    return handle < 0 ? actionHandles.ReleaseAll() : actionHandles.Release(handle);
  }
  int Link_ReleaseActionHandle(int handle) { return ReleaseActionHandle(handle); }
  int FindActionHandle(int) { return 0; }
  // Called by an owner freeing its actions: their handles go with them.
  int ReleaseActionHandlesOf(const void *owner) { return actionHandles.ReleaseOwner(owner); }

  //----- text
  // Pages are 1 to the page count. Selections, lists and strings returned
  // belong to the caller; boxes are in page space.
  // Both indexes negative: the whole page; a negative column: one flow.
  // mode: one caret range per paragraph rather than text.
  CTextSelection *SelectTextInPage(int page, int flow, int column, int mode);
  // All flows for a negative flow.
  GString *GetTextInPageAsXML(int page, int flow);
  GString *GetTextInPageAsXML(int page, int flow, int column);
  int GetTextFlowCount(int page);
  int GetTextFlowBBox(int page, int flow, double *x1, double *y1, double *x2, double *y2);
  // A negative flow: the page's columns.
  int GetTextColumnCount(int page, int flow);
  int GetTextColumnBBox(int page, int flow, int column, double *x1, double *y1, double *x2, double *y2);
  int GetTextColumnDirection(int page, int flow, int column);
  int GetTextColumnRotation(int page, int flow, int column);
  int GetTextBlockCount(int page, int flow, int column);
  int GetTextBlockBBox(int page, int flow, int column, int block, double *x1, double *y1, double *x2, double *y2);
  int GetTextBlockDirection(int page, int flow, int column, int block);
  int GetTextBlockRotation(int page, int flow, int column, int block);
  int GetImageBlockCount(int page);
  int GetImageBlockBBox(int page, int block, double *x1, double *y1, double *x2, double *y2);
  // The image's reference into the outputs given (either may be null).
  int GetImageBlockRef(int page, int block, int *num, int *gen);
  // The filter names of the block's image object; null for an inline image.
  GString *GetImageBlockFilters(int page, int block);
  // The caret nearest to a device point of the page drawn at zoom percent,
  // or to a page point: 1 on a hit; else 0 with the caret (-1, -1) and a
  // zero box (outputs untouched for a page outside the document).
  int FindCaretPos(int page, double zoom, GPoint point, GPoint *caret, CPDFRect *box);
  int FindCaretPos(int page, double x, double y, GPoint *caret, CPDFRect *box);
  // 1 with the caret's box; 0 with a zero box when the caret is not on the
  // page or the analyser fails.
  int GetCaretBox(int page, GPoint caret, CPDFRect *box);
  int OffsetCaretPos(int page, GPoint *caret, int offset);
  CTextSelection *SelectTextInRange(int page, GPoint from, GPoint to, bool withText);
  CTextSelection *SelectTextInRanges(CTextSelection *ranges, bool withText);
  // The analyser's search, its arguments passed through.
  CTextSelection *FindTextInPage(int page, const wchar_t *text, bool caseSensitive, bool wholeWord, int option,
                                 bool withText, bool rangesOnly, bool joinLines, bool ignoreSpace);
  int FastFindTextInPage(int page, const wchar_t *text, bool caseSensitive, bool wholeWord, int option, bool joinLines,
                         bool ignoreSpace);
  // One selection per web address (pattern: blank-separated prefixes, null
  // for the default ones); null when none.
  GList *ExtractURILinksFromTextInPage(int page, const wchar_t *pattern);
  int GetWordCount(int page);
  int GetLineCount(int page);
  // The carets of line 1 to the line count.
  int GetLineCaretPos(int page, int line, GPoint *first, GPoint *last);

  //----- layers (optional content)
  // Display nodes are handles 20000 and up, layers 10000 and up, valid
  // while the document is open. Every change of layer states ends in a new
  // state context, which the renderer keys its cached pages by; the calls
  // answer 0 or null without an open document with layers.
  int OCD_GetRoot();
  // Borrowed.
  GString *OCD_GetName(int node);
  int OCD_GetOCG(int node);
  int OCD_GetNumChildren(int node);
  int OCD_GetChild(int node, int index);
  int OCG_GetState(int layer);
  // 1 when the state changed.
  int OCG_SetState(int layer, int state);
  // Borrowed.
  GString *OCG_GetName(int layer);
  int OCG_GetStateContext() const { return ocgStateContext; }
  // These three answer the new state context.
  int OCG_SetAllStateToDefault();
  int OCG_SetAllState(int state);
  int OCG_SetAutoState(const char *event);
  // Restores the states of context n; n, or 0 outside 1 to the count.
  int OCG_SetStateContext(int context);
  // The context of the present states, handed to the renderer. lock: take
  // the document mutex (callers that hold it pass 0).
  int OCG_CalcStateContext(int lock);
  // States: 0 OFF, 1 ON, others none. The new layer's object number.
  int OCG_Create(const wchar_t *name, int visible, int viewState, int printState, int exportState);
  //----- document information, preferences and actions; articles; labels, fonts and piece data; revisions
  // Results of the finders and readers below besides 0 and 1.
  static constexpr int notFound = -1;       // no such thread, bead or text flow
  static constexpr int noPageLabels = -1;   // no document, or it has no page labels
  static constexpr int noBooleanValue = -1; // the piece value is absent or no boolean

  // Document information: a new copy of a string entry (null when absent);
  // the value is stored as a PDF text string.
  GString *LookupDocInfo(const char *key);
  int SetDocInfo(const char *key, const wchar_t *value);
  // String which (0 or 1) of the trailer's /ID as upper-case hexadecimal,
  // zero-terminated; the caller delete[]s it. Null when absent.
  char *LookupIDInTrailer(int which);
  // Catalog entries; the names come as new strings without the slash.
  GString *LookupNameTypeViewerPreference(const char *key);
  int LookupBooleanTypeViewerPreference(const char *key);
  GString *LookupPageLayout(); // "SinglePage" when unset
  GString *LookupPageMode();   // "UseNone" when unset
  int SetNameTypeViewerPreference(const char *key, const char *name);
  int SetBooleanTypeViewerPreference(const char *key, int value);
  int SetPageLayout(const char *name);
  int SetPageMode(const char *name);
  // Owned action handles (released with ReleaseActionHandle), 0 for none.
  int GetDocumentJSActionNum();
  int GetDocumentJSActionHandle(int index);
  // Null, "" and "OpenAction": the open action; else that catalog /AA entry.
  int GetDocumentActionHandle(const char *trigger);
  int GetPageActionHandle(int page, const char *trigger);

  // Article threads by index, beads by index within their thread.
  int Article_LockArticlesInPage(int) { return 0; }
  int Article_UnlockArticlesInPage() { return 0; }
  int Article_GetNumArticles();
  int Article_GetNumBeadsInArticle(int thread);
  // The bead's object number; the thread's for a bead index outside it.
  int Article_GetRefNum(int thread, int bead);
  int Article_GetRect(int thread, int bead, double *x1, double *y1, double *x2, double *y2);
  int Article_GetPage(int thread, int bead);
  // A new copy of the thread's /I string (Title, Author, ...), or null.
  GString *Article_GetInfo(int thread, const char *key);
  int Article_FindArticle(int objNum);
  int Article_FindBead(int thread, int objNum);
  // notFound, or 0 when the bead's page has a text flow of the thread.
  int FindTextFlowByArticle(int thread, int bead);

  // Page labels. GetPageLabel writes at most size - 1 characters and a
  // zero; with no buffer or a size below 2 it answers the label's length.
  int HasPageLabel();
  int GetPageLabel(int page, wchar_t *buf, int size);
  int GetPageNoByLabel(const wchar_t *label);

  // The text writer's font settings, kept for the next writer too.
  int SetDefaultCharacterCollection(const char *name);
  const char *GetDefaultCharacterCollection();
  void SetBuiltinFontsAsEmbedding(int on);
  void EnableFontEmbedding(int on);

  // Typed values in /PieceInfo category /Private key of a page (page 0:
  // the catalog). Types are ObjType values; objNull for none.
  int PagePiece_GetValueType(int page, const char *category, const char *key);
  // A null category removes the whole /PieceInfo.
  int PagePiece_RemoveValue(int page, const char *category, const char *key);
  GString *PagePiece_GetStringValue(int page, const char *category, const char *key);
  // Takes value over, stored or not.
  int PagePiece_SetStringValue(int page, const char *category, const char *key, GString *value);
  int PagePiece_SetStringValue(int page, const char *category, const char *key, const char *value);
  int PagePiece_SetStringValue(int page, const char *category, const char *key, const wchar_t *value);
  GString *PagePiece_GetNameValue(int page, const char *category, const char *key);
  int PagePiece_SetNameValue(int page, const char *category, const char *key, const char *name);
  int PagePiece_GetIntValue(int page, const char *category, const char *key, int def);
  int PagePiece_SetIntValue(int page, const char *category, const char *key, int value);
  double PagePiece_GetRealValue(int page, const char *category, const char *key, double def);
  int PagePiece_SetRealValue(int page, const char *category, const char *key, double value);
  int PagePiece_GetBooleanValue(int page, const char *category, const char *key);
  int PagePiece_SetBooleanValue(int page, const char *category, const char *key, int value);
  int PagePiece_GetRefValue(int page, const char *category, const char *key);
  int PagePiece_SetRefValue(int page, const char *category, const char *key, int objNum);
  // Not an array: 0; no output or capacity < 1: the array's length; else
  // the matching elements among the first capacity, each at its index.
  int PagePiece_GetRefArrayValue(int page, const char *category, const char *key, int *out, int capacity);
  int PagePiece_SetRefArrayValue(int page, const char *category, const char *key, const int *objNums, int count);
  int PagePiece_GetIntArrayValue(int page, const char *category, const char *key, int *out, int capacity);
  int PagePiece_SetIntArrayValue(int page, const char *category, const char *key, const int *values, int count);

  // A page's /Thumb reference.
  int PageThumb_GetRef(int page);
  int PageThumb_SetRef(int page, int objNum);
  // The verified versions of the file, newest first, the first version
  // last; built once per open. Strings are the list's.
  int GetRevisionList();
  int FreeRevisionList();
  int Revision_GetNumRevisions();
  int Revision_GetRevisionNumber(int index);
  GString *Revision_GetModDate(int index);
  GString *Revision_GetDesc(int index);
  int Revision_GetStartXRef(int index);
  int Revision_GetDocLength(int index);

  //----- progressive HTTP stream (facade/HttpStream.h)
  // For the preload thread, which must never wait for the document mutex.
  bool TryLockDoc() { return docMutex.try_lock(); }
  //----- attachments (the catalog's /EmbeddedFiles name tree)
  // Attachments are numbered from 0 in tree order. A key alone finds,
  // reads, exports and deletes an attachment; file names narrow the match.
  // Adding under a key that is present replaces that entry. Strings are
  // new copies; data come as stream handles (1000 and up).
  int Attachment_Find(const wchar_t *key, const char *fileName, const wchar_t *wideFileName);
  int Attachment_Get(const wchar_t *key, const char *fileName, const wchar_t *wideFileName);
  int Attachment_Export(const wchar_t *key, const char *fileName, const wchar_t *wideFileName, const char *path);
  int Attachment_Delete(const wchar_t *key, const char *fileName, const wchar_t *wideFileName);
  int Attachment_CreateStreamEncoder(int size, const char *mimeType, const char *creationDate, const char *modDate,
                                     int compress);
  // Takes the encoder handle over.
  int Attachment_Put(const wchar_t *key, const char *fileName, const wchar_t *wideFileName, const wchar_t *description,
                     int handle);
  int Attachment_PutRefNum(const wchar_t *key, const char *fileName, const wchar_t *wideFileName,
                           const wchar_t *description, int objNum);
  int Attachment_GetCount();
  GString *Attachment_GetName(int index);
  GString *Attachment_GetFileName(int index);
  GString *Attachment_GetType(int index);
  GString *Attachment_GetDesc(int index);
  GString *Attachment_GetCreationDate(int index);
  GString *Attachment_GetModDate(int index);
  // Params /Size, else the length of the decoded data.
  int Attachment_GetSize(int index);
  int Attachment_GetDataRefNum(int index);
  int Attachment_GetData(int index);
  int Attachment_ExportData(int index, const char *path);
  int Attachment_DeleteData(int index);

  //----- user data (named blobs in the catalog, one key per category)
  // No title (null or empty): the category holds one stream; with a title,
  // a list of entries. Encrypted data carry their /DID, from which anyone
  // can derive the key: the format, not a protection. Data come as stream
  // handles (1000 and up); zero bytes give no handle.
  int UserData_CreateStreamEncoder(int compress, int encrypt);
  // Takes the encoder handle over; an entry of that title is replaced in
  // place.
  int UserData_Put(const char *category, const char *title, int handle);
  int UserData_Find(const char *category, const char *title);
  int UserData_Get(const char *category, const char *title);
  // The stored bytes processed (the encrypted length for encrypted data).
  int UserData_Export(const char *category, const char *title, const char *path);
  int UserData_GetCount(const char *category);
  GString *UserData_GetName(const char *category, int index);
  int UserData_GetSize(const char *category, int index);
  int UserData_GetData(const char *category, int index);
  int UserData_ExportData(const char *category, int index, const char *path);

  //----- stream handles and stream encoders
  // Handles 1 to 999 map streams owned elsewhere; the exporter gives 1000
  // and up to the temporary streams and encoders it owns, never reusing
  // one. A handle of another kind (stream, encoder, FDF document or FDF
  // writer) answers 0 or null. The fixed handles 997 (a rendition's
  // subtitles), 998 (a link's stream) and 999 (the document's stream) come
  // from lock calls that take the document mutex and keep it for the
  // calling thread until the matching unlock: between them the holder reads
  // its handle and calls nothing that takes the mutex. Calls on handles of
  // 1000 and up take the mutex inside each call.
  // 999 with the document's stream at its start; 0 with nothing open.
  int LockDocStream();
  // 1 when 999 held the document's stream (then closed). Only the thread
  // holding 999 releases the lock; another handle or thread gets 0 and
  // releases nothing.
  int UnlockDocStream(int handle);
  unsigned int Stream_GetLength(int handle);
  // Bytes read forward from the stream's position; 0 at its end.
  int Stream_GetData(int handle, unsigned char *buf, int size);
  // Drops the mapping, destroying a stream of 1000 and up; 1.
  int Stream_Delete(int handle);
  // New strings the caller frees; null when the key has no such value.
  GString *Stream_GetStringValue(int handle, const char *key);
  GString *Stream_GetNameValue(int handle, const char *key);
  // A Flate-compressed stream with compress; with userData, a user-data
  // encoder encrypting its data (UserData_CreateStreamEncoder).
  int StreamEncoder_Create(int compress, int userData);
  // count when the chain took the bytes, else the chain's own result.
  int StreamEncoder_PutData(int handle, unsigned char *bytes, int count);
  int StreamEncoder_Delete(int handle);
  // value is taken over in every case; an empty one only removes the key.
  int StreamEncoder_SetStringValue(int handle, const char *key, GString *value);
  int StreamEncoder_SetNameValue(int handle, const char *key, const char *name);
  // An image XObject's encoder: bits 1, 4, 8 (else 24, RGB); filter 1 the
  // caller puts DCT data, 2 and up the exporter DCT-compresses, else Flate.
  int StreamEncoder_CreateImageStream(int width, int height, int bpp, int filter, int *colorKey, unsigned char *palette,
                                      int nPalette, int sMask, int fastFlate);

  //----- FDF documents and writers
  // Handles from the exporter's counter, each used only with the calls of
  // its own kind. A document or writer lives until FDF_Close or
  // FDF_FreeWriter (also across Close).
  // 0 when the file does not open or is no FDF.
  int FDF_Open(const char *path);
  // Consumes the encoder handle whatever the bytes are; the FDF read from
  // them gets a new handle (0 when it is not valid).
  int FDF_OpenStream(int encoderHandle);
  int FDF_Close(int handle);
  // Owned by the FDF document; null when absent.
  GString *FDF_GetPDFName(int handle);
  GString *FDF_GetDocID(int handle);
  GString *FDF_GetInstanceID(int handle);
  FDFAnnots *FDF_GetAnnots(int handle);
  FDFFields *FDF_GetFields(int handle);
  // The number imported; every annotation is refreshed after.
  int FDF_ImportAnnots(int handle, int withReplies, int withPopups, int replace, int editable, int after,
                       GHash *subtypes);
  int FDF_ImportAnnot(FDFAnnot *annot, int replace, int editable, int after);
  int FDF_ImportFields(int handle);
  // A null instance identifier with a document identifier repeats it.
  int FDF_CreateWriter(const wchar_t *pdfName, const char *docID, const char *instanceID);
  // With a path 1 when written; without, a new stream handle to read the
  // FDF from.
  int FDF_Save(int writerHandle, const char *path);
  int FDF_FreeWriter(int handle);
  // indexes null: every annotation of the page.
  int FDF_ExportAnnotsInPage(int writerHandle, int page, int *indexes, int count, int withReplies, int withPopups,
                             GHash *subtypes);
  int FDF_ExportField(int writerHandle, const wchar_t *fullName, const wchar_t *value);
  int FDF_ExportFields(int writerHandle);

  //----- what is not here yet answers "none"

  // The parts, for the player's managers and the tests.
  PDFDoc *GetDoc() const { return doc.get(); }
  DiDAZRenderer *GetRenderer() const { return renderer.get(); }
  CTextPDF *GetTextCache() const { return textCache.get(); }
  DiDAZAnnotManager *GetAnnotManager() const { return annotManager.get(); }
  DiDAZFormManager *GetFormManager() const { return formManager.get(); }
  PDFExporter *GetExporter() const { return exporter.get(); }
  XDiDAZIncrementalWriter *GetWriter() const { return writer.get(); }
  const std::string &GetTempDir() const { return tempDir; }

private:
  bool docOk() const;
  // Drops the verdicts kept on page (every page when page < 1); under the
  // document lock.
  void notePagesChanged(int page);
  // Steps shared by Open, OpenStream and ReopenWithPassword once the
  // document is OK; the caller holds the document mutex.
  int finishOpen(int bitDepth, bool antialias);
  // The renderer a call names: a clone (held alive for the call), or the
  // master for ids of 0 or less; null for a missing clone.
  std::shared_ptr<DiDAZRenderer> pickRenderer(int cloneId);
  // Page clamped into 1 to the page count.
  int clampPage(int page);
  void closeDerived();
  void newTextCache();
  bool reloadLocked(int saveFirst);
  //----- stream and FDF handles
  // For a lock call that took the document mutex: maps str under the
  // fixed handle (997 to 999) and keeps the mutex for this thread; 0 (and
  // the mutex released) when it cannot.
  int holdFixedStream(int handle, Stream *str);
  // For the thread holding handle: removes its mapping, calls finish with
  // the stream it held (null after Stream_Delete) and releases the mutex;
  // false, with nothing changed, for another handle or thread.
  bool releaseFixedStream(int handle, const std::function<void(Stream *)> &finish);
  FDFDoc *fdfDoc(int handle);
  XZoFDFWriter *fdfWriter(int handle);

  std::unique_ptr<PDFDoc> doc;
  DiDAZCoordConverter converter;
  std::mutex rendererMutex;
  std::shared_ptr<DiDAZRenderer> renderer;
  std::unique_ptr<CTextPDF> textCache;
  std::string tempDir;
  bool cacheFileEncryption = false;
  std::mutex docMutex;
  int lastError = 0;
  std::string lastErrorMsg;
  BaseStream *pendingStream = nullptr;
  std::unique_ptr<Links> links;
  std::unique_ptr<Articles> articles;
  bool cropOverride = false;
  std::vector<PDFRectangle> savedCrops;
  std::unique_ptr<DiDAZOutlineManager> outlineManager;
  // An analyser and an OK document with that page.
  bool textPage(int page) const;
  int findCaret(int page, TFPoint point, GPoint *caret, CPDFRect *box);
  std::atomic<int> ocgStateContext{0};
  DiDAZLayerTable layers;
  // The document's layers with the handles bound to them; null without an
  // OK document. Under the document mutex.
  OptionalContent *layersLocked();
  DiDAZActionHandles actionHandles;
  std::unique_ptr<XDiDAZIncrementalWriter> writer;
  std::unique_ptr<PDFExporter> exporter;
  std::unique_ptr<DiDAZAnnotManager> annotManager;
  std::unique_ptr<DiDAZBookmarkManager> bookmarkManager;
  std::unique_ptr<DiDAZFormManager> formManager;
  std::optional<std::string> defaultCollection;
  // The fixed stream handle out (0: none) and the thread holding it.
  std::mutex fixedMutex;
  int fixedHandle = 0;
  std::thread::id fixedHolder;
  int builtinFontsAsEmbedding = 0;
  int startXrefHint = 0;
  int fileLength = 0;
  // A page piece value, fetched or as stored (null when absent), and a
  // value stored (taken over); both under the document mutex.
  Object *pieceValue(int page, const char *category, const char *key, Object *out, bool fetch);
  int storePieceValue(int page, const char *category, const char *key, Object *value);
  // The revision list: null until built; the caller holds the document
  // mutex.
  int buildRevisionList();
  // User data by title or (title null) index; the caller holds the
  // document mutex.
  int userDataStream(const char *category, const char *title, int index);
  int userDataExport(const char *category, const char *title, int index, const char *path);
  // Attachments; the caller holds the document mutex.
  int attachmentIndex(const wchar_t *key, const char *fileName, const wchar_t *wideFileName);
  int attachmentData(int index);
  int attachmentExport(int index, const char *path);
  GString *attachmentParam(int index, const char *key);
  int attachmentPut(const wchar_t *key, const char *fileName, const wchar_t *wideFileName, const wchar_t *description,
                    Object *data);
  int attachmentDelete(int index);
  int attachmentCountLocked();
  std::unique_ptr<std::vector<std::unique_ptr<DiDAZRevisionInfo>>> revisions;
};
