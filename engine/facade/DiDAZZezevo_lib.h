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
#include "facade/DiDAZNameTree.h"
#include "facade/DiDAZRenderer.h"
#include "facade/DiDAZRevisionInfo.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/XRef.h"
#include "textout/TextSelection.h"

class Articles;
class BaseStream;
class CTextPDF;
class DiDAZAnnotManager;
class DiDAZBookmarkManager;
class DiDAZFormManager;
class DiDAZMaker;
class DiDAZOutlineManager;
class FDFAnnot;
class FDFAnnots;
class FDFDoc;
class FDFFields;
class GHash;
class GList;
class GString;
class HttpEngineLink;
class LinkAction;
class Links;
class MediaSubtitleInfo;
class MultimediaFile;
class Object;
class OptionalContent;
class PDFDoc;
class PDFExporter;
class UnicodeMap;

class Stream;
class XDiDAZIncrementalWriter;
struct InvalidateInfo;
class XZoFDFWriter;

// Process-wide engine parameters: made once (nothing when they exist),
// deleted by disposeGlobalParams. Null or empty strings: none.
void createGlobalParams(const char *tempDir, const char *baseFontDir, const char *cfgFile);
void disposeGlobalParams();
// Keeps the text, position and category of the last I/O or internal error.
void DiDAZZezevo_ErrorCbk(void *data, int category, int pos, const char *msg);
// The kept error text ("" when none).
std::string DiDAZZezevo_LastEngineError();
// The last I/O or internal error raised on the calling thread and how many
// such errors that thread has raised: what one step on this thread failed
// with, even when the text repeats an earlier one.
std::string DiDAZZezevo_LastThreadError(unsigned long long *count);

// Error codes besides those of an unopened document (1 to 4).
constexpr int zezevoErrUnauthorized = 401; // the progressive stream's server refused
constexpr int zezevoErrStreamGone = 410;   // the progressive stream's data went away

// A rendition's subtitle list as the rendition keeps it.
using RenditionSubtitles = std::vector<std::unique_ptr<MediaSubtitleInfo>>;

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
  // With rebuilt: also what a rebuild of the document's damaged table
  // found (null when it was read as it stands).
  BaseStream *CopyDocStream(std::shared_ptr<const XRef::RebuiltTable> *rebuilt = nullptr);
  // The page and thumbnail objects' open: a copy of main's stream opened
  // with the document's password (as owner and user password), without
  // which a file with a user password would not open here.
  int OpenStreamCopy(DiDAZZezevo_lib *main, const char *password, int bitDepth, bool antialias);
  // For the thread that set the stream; other threads use WithPendingStream.
  BaseStream *GetPendingStream() const { return pendingStream; }
  // Runs fn(pending stream or null) under the pending-stream lock, so that no
  // StreamCreate, SetStream or StreamDelete frees the stream meanwhile. fn
  // takes no lock but the stream's own.
  template <class F> auto WithPendingStream(F &&fn) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    return fn(pendingStream);
  }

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
  // A cheap guess at what drawing the page costs, read from its
  // dictionaries alone (nothing decoded): the stored bytes of its content
  // streams and of the form XObjects it names, and the pixels of the image
  // XObjects it names. 0 when the page cannot be read.
  int GetPageWeight(int page, long long &contentBytes, long long &imagePixels);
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
  // An action of the locked link page without an owner given goes with
  // that page.
  int GetActionHandle(LinkAction *action, bool owned, const void *owner = nullptr) {
    return actionHandles.Get(action, owned, owner || owned ? owner : lockedLinksOwning(action));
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

  //----- outline (cursor: child i of the level, i clamped; handles: the root
  // 10000, items object number + 10000) and page bookmarks
  int Outline_Root();
  // Top-level items; the cursor goes to the top level.
  int GetOutlineCount();
  int Outline_Count();
  int Outline_Ascend();
  int Outline_Descend(int i);
  int Outline_HasKids(int i);
  // Borrowed.
  GString *Outline_Title(int i);
  int Outline_GetType(int i);
  LinkAction *Outline_GetAction(int i);
  int Outline_IsOpen(int i);
  int Outline_GetHandle(int i);
  // Not owned: it goes when the item does.
  int Outline_GetActionHandle(int i);
  int OutlineItem_GetRootHandle();
  int OutlineItem_HasChildren(int handle);
  int OutlineItem_StartsOpen(int handle);
  GString *OutlineItem_GetTitle(int handle);
  LinkAction *OutlineItem_GetAction(int handle);
  int OutlineItem_GetActionHandle(int handle);
  int OutlineItem_GetNumChildren(int handle);
  int OutlineItem_GetChildHandle(int handle, int index);
  int OutlineItem_Open(int handle);
  int OutlineItem_AddGoTo(int parentHandle, int index, const wchar_t *title, int page);
  int OutlineItem_Remove(int handle);
  int OutlineItem_Move(int handle, int newParentHandle, int index);
  int OutlineItem_SetTitle(int handle, const wchar_t *title);
  // Appends an <outline> element per item, depth first, to out (titles
  // through map); the number of items.
  int GetOutlineXML(GString *out, UnicodeMap *map);
  DiDAZOutlineManager *GetOutlineManager() const { return outlineManager.get(); }

  int Bookmark_GetNumBookmarks();
  int Bookmark_GetPageNo(int i);
  int Bookmark_GetColor(int i, double *red, double *green, double *blue);
  // Borrowed.
  GString *Bookmark_GetTitle(int i);
  int Bookmark_FindByPageNo(int page);
  int Bookmark_Add(int page, const wchar_t *title, double red, double green, double blue);
  int Bookmark_Remove(int i);
  int Bookmark_SetTitle(int i, const wchar_t *title);
  int Bookmark_SetColor(int i, double red, double green, double blue);

  //----- annotations and form fields
  // Index arguments are positions in the list of the page locked with
  // Annot_LockAnnotsInPage. Without a document every call answers its empty
  // result (0, null, 0.0; -1 where noted). Calls marked "refreshes" hand
  // the manager's pending invalidations to the caches (Annot_RefreshAll)
  // before returning; the others deliver nothing, and what they recorded
  // goes with the next refreshing call. Type lists are subtype names
  // separated by runs of spaces.
  int Annot_GetLumPDFVersion();
  int Annot_UpgradeLumPDFVersion(int target);
  GString *Annot_GetUserName();
  int Annot_SetUserName(const wchar_t *name);
  int Annot_PageHasAnnotsWithType(int page, const char *types);
  int Annot_FindPageByAnnotType(int first, const char *types);
  // The unlock releases the action handles of the locked page's list.
  int Annot_LockAnnotsInPage(int page);
  int Annot_UnlockAnnotsInPage();
  int Annot_GetLockedPage();
  int Annot_GetNumAnnots();
  const char *Annot_GetType(int i);
  int Annot_GetRefNum(int i);
  // -1 when not found or without a document; a null name too.
  int Annot_FindAnnot(int num);
  int Annot_FindAnnotByName(const char *name);
  // Setters here refresh.
  int Annot_SetEditable(int i, int on);
  int Annot_SetNoDisplay(int i, int on);
  int Annot_SetTogglable(int i, int on);
  int Annot_EvalOCObject(int i);
  int Annot_IsVisible(int i);
  int Annot_IsNoZoom(int i);
  int Annot_IsNoDisplay(int i);
  int Annot_IsStatic(int i);
  int Annot_GetFlags(int i);
  int Annot_SetFlags(int i, int flags);
  int Annot_GetRect(int i, double *x1, double *y1, double *x2, double *y2, int pathBox);
  int Annot_SetRect(int i, double x1, double y1, double x2, double y2, int pathBox);
  int Annot_Move(int i, double dx, double dy);
  // Text entries; the setters refresh.
  GString *Annot_GetAuthor(int i);
  int Annot_SetAuthor(int i, const wchar_t *name);
  GString *Annot_GetSubject(int i);
  int Annot_SetSubject(int i, const wchar_t *subject);
  GString *Annot_GetContents(int i);
  int Annot_SetContents(int i, const wchar_t *text);
  GString *Annot_GetNM(int i);
  int Annot_SetNM(int i, const char *name);
  // Images. The two setters refresh; a widget's image goes through its
  // push button.
  int Annot_SetImageRefNo(int i, int num);
  int Annot_SetImage(int i, int handle);
  int Annot_IsImageStamp(int i);
  int Annot_IsStickerStamp(int i);
  int Annot_GetImageWidth(int i);
  int Annot_GetImageHeight(int i);
  int Annot_GetImageBPP(int i);
  int Annot_GetImagePalette(int i, unsigned char *buf, int size);
  GString *Annot_GetImageStreamFilter(int i);
  int Annot_GetImageStreamLength(int i);
  int Annot_GetImageStream(int i, int decoded);
  int Annot_GetImageRefNo(int i);
  int Annot_GetImageMaskColorKey(int i, int *values, int n);
  int Annot_GetImageMaskWidth(int i);
  int Annot_GetImageMaskHeight(int i);
  int Annot_GetImageMaskBPP(int i);
  int Annot_GetImageMaskStream(int i);
  int Annot_GetImageMaskRefNo(int i);
  // Appearances; the setters refresh.
  int Annot_SetAppearanceImage(int i, int handle, int noImageEntry, const char *key);
  int Annot_SetAppearanceImageRefNo(int i, int num, int noImageEntry, const char *key);
  int Annot_SetAppearanceImageScaling(int i, int scaling);
  int Annot_SetAppearanceTextPosition(int i, int position);
  int Annot_SetAppearanceCaption(int i, const wchar_t *caption, const char *key);
  int Annot_RefreshAppearance(int i, int regen, int modify, const char *onState);
  int Annot_SelectAppearance(int i, const char *name, int generate);
  int Annot_GetAppearanceImageRefNo(int i, const char *key);
  int Annot_GetAppearanceImageScaling(int i);
  int Annot_GetAppearanceTextPosition(int i);
  GString *Annot_GetAppearanceCaption(int i, const char *key);
  int Annot_HasAppearance(int i, const char *name);
  GString *Annot_GetAppearanceName(int i);
  int Annot_GetAppearanceAsXForm(int i);
  // Actions and media: no refresh. The media object makers hold the
  // document lock around the manager's call.
  int Annot_SetActionRefNo(int i, int num, const char *trigger);
  int Annot_SetURIAction(int i, const wchar_t *uri, const char *trigger);
  int Annot_SetNamedAction(int i, const char *name, const char *trigger);
  int Annot_SetMediaAction(int i, const char *command, int target, const char *trigger);
  int Annot_SetHideAction(int i, int hide, int target, const char *trigger);
  int Annot_SetLaunchAction(int i, const wchar_t *file, int newWindow, const char *trigger);
  int Annot_SetGoToAction(int i, int page, const char *trigger);
  int Annot_SetJavaScriptAction(int i, const wchar_t *script, const char *trigger);
  int Annot_SetSubmitFormAction(int i, int flags, const wchar_t *url, const wchar_t *const *fields, int count,
                                const char *trigger);
  int Annot_SetResetFormAction(int i, int flags, const wchar_t *const *fields, int count, const char *trigger);
  int Annot_SetRenditionAction(int i, int rendition, int screen, int op, const char *trigger, const wchar_t *script);
  int Annot_SetRenditionAction(int i, const wchar_t *renditionName, const wchar_t *clipName, const char *contentType,
                               const wchar_t *fileName, int handle, int windowType, int controller,
                               const char *trigger);
  int Annot_SetMediaClipName(int clip, const wchar_t *name, const wchar_t *fileName);
  int Annot_SetMediaClipType(int clip, const char *contentType);
  long long Annot_ExportMediaClip(int clip, const char *path);
  int Annot_RefreshAction(int i);
  int Annot_RemoveAction(int i, const char *trigger);
  LinkAction *Annot_GetAction(int i, const char *trigger);
  // A handle that does not own the action (null trigger: the main action).
  int Annot_GetActionHandle(int i, const char *trigger);
  int Annot_AddMediaClipDataObj(const wchar_t *name, const char *contentType, int fileObj);
  int Annot_AddMediaClipDataObj(const wchar_t *name, const char *contentType, const wchar_t *fileName, int handle);
  int Annot_AddMediaClipSectionObj(int clip, double begin, double end, const wchar_t *name);
  int Annot_AddRenditionObj(int clip, const wchar_t *name, int windowType, int controller, int width, int height,
                            int position, int titleBar, const wchar_t *title, double r, double g, double b,
                            GList *subtitles);
  int Annot_UpdateRenditionObj(int rendition, int clip, const wchar_t *name, int windowType, int controller, int width,
                               int height, int position, int titleBar, const wchar_t *title, double r, double g,
                               double b, double repeat);
  // Typed values (-1 for Annot_GetValueType without a document) and
  // connections; the setters but the duration refresh.
  int Annot_GetValueType(int i, const char *key);
  int Annot_RemoveValue(int i, const char *key);
  GString *Annot_GetStringValue(int i, const char *key);
  GString *Annot_GetNameValue(int i, const char *key);
  int Annot_GetIntValue(int i, const char *key, int def);
  double Annot_GetRealValue(int i, const char *key, double def);
  int Annot_GetBooleanValue(int i, const char *key);
  int Annot_GetRefValue(int i, const char *key);
  int Annot_GetRefArrayValue(int i, const char *key, int *nums, int n);
  int Annot_GetColorValue(int i, const char *key, double *r, double *g, double *b);
  int Annot_GetConnectedAnnots(int i, int *nums, int n, int kind);
  int Annot_GetConnectedAnnotsDuration(int i, int kind);
  int Annot_SetConnectedAnnotsDuration(int i, int duration, int kind);
  int Annot_SetStringValue(int i, const char *key, GString *value);
  int Annot_SetStringValue(int i, const char *key, const char *value);
  int Annot_SetStringValue(int i, const char *key, const wchar_t *value);
  int Annot_SetNameValue(int i, const char *key, const char *value);
  int Annot_SetIntValue(int i, const char *key, int v);
  int Annot_SetRealValue(int i, const char *key, double v);
  int Annot_SetBooleanValue(int i, const char *key, int v);
  int Annot_SetRefValue(int i, const char *key, int num);
  int Annot_SetRefArrayValue(int i, const char *key, const int *nums, int n);
  int Annot_SetColorValue(int i, const char *key, double r, double g, double b);
  int Annot_SetConnectedAnnots(int i, int *nums, int n, int kind);
  // Visual properties; the setters refresh.
  double Annot_GetTransparency(int i);
  int Annot_GetColor(int i, double *r, double *g, double *b);
  int Annot_GetInnerColor(int i, double *r, double *g, double *b);
  int Annot_GetTextColor(int i, double *r, double *g, double *b);
  int Annot_GetBorderType(int i);
  double Annot_GetBorderWidth(int i);
  double Annot_GetBorderEffectIntensity(int i);
  int Annot_GetBorderDash(int i, double *dash);
  GString *Annot_GetArrow(int i, int end);
  double Annot_GetFontSize(int i);
  int Annot_GetTextRotate(int i);
  int Annot_GetQuadding(int i);
  int Annot_GetPathNum(int i);
  int Annot_GetPathPoints(int i, int n, double *points);
  int Annot_SetTransparency(int i, double opacity);
  int Annot_SetColor(int i, double r, double g, double b);
  int Annot_SetInnerColor(int i, double r, double g, double b);
  int Annot_SetTextColor(int i, double r, double g, double b);
  int Annot_SetBorderStyle(int i, int kind, double width, double *dash, int dashLength);
  int Annot_SetBorderEffect(int i, int effect, double intensity);
  int Annot_SetArrow(int i, const char *start, const char *end);
  int Annot_SetFontSize(int i, double size);
  int Annot_SetTextRotate(int i, int degrees);
  int Annot_SetQuadding(int i, int quadding);
  int Annot_SetPathPoints(int i, double *points, int count, int n);
  // Creating and removing refresh; a widget is removed through its field
  // when the form manager takes it.
  int Annot_Remove(int i);
  int Annot_InsertAt(int pos, int num);
  // A caret (from equal to to) sits before character 0 of its word and
  // after character c - 1 otherwise.
  int Annot_AddTextMarkup(const char *subtype, GPoint from, GPoint to, int r, int g, int b, double opacity,
                          const wchar_t *contents, const wchar_t *subject, int editable, int after);
  // Takes the selection over.
  int Annot_AddTextMarkup(const char *subtype, CTextSelection *selection, int r, int g, int b, double opacity,
                          const wchar_t *contents, const wchar_t *subject, int editable, int after);
  int Annot_AddNote(double x, double y, int r, int g, int b, double opacity, const char *icon, const wchar_t *contents,
                    const wchar_t *subject, int editable, int after);
  int Annot_AddImageStamp(int handle, double x1, double y1, double x2, double y2, double opacity,
                          const wchar_t *contents, const wchar_t *subject, int editable, int after);
  int Annot_AddFileAttachment(int handle, const char *fileName, const wchar_t *wideFileName, const wchar_t *description,
                              double x, double y, int r, int g, int b, double opacity, const char *icon,
                              const wchar_t *contents, const wchar_t *subject, int editable, int after);
  int Annot_Add(const char *subtype, double x1, double y1, double x2, double y2, int r, int g, int b, double opacity,
                const wchar_t *contents, const wchar_t *subject, int editable, int after);
  int Annot_AddReply(int i, int r, int g, int b, double opacity, const wchar_t *contents, const wchar_t *subject,
                     int after);
  int Annot_GetReplies(int i, int *out, int max);
  int Annot_FindReplyByName(int i, const char *name);
  int Annot_IsReply(int i);
  int Annot_GetIRT(int i);
  // Flattening, moving and import refresh; flattening also drops the
  // page text kept by the text cache.
  int Annot_Flatten(int i, const char *pieceName, int merge, int ocNum);
  int Annot_FlattenPage(int page, const char *types, const char *pieceName, int merge, int ocNum);
  int Annot_MoveToPage(int i, int page);
  int Annot_SetTabOrder(int page, int *nums, int count);
  int Annot_ImportAnnotsFromPDFPage(int page, double x1, double y1, double x2, double y2, char *path, int srcPage,
                                    int keepSource, const char *include, const char *exclude);
  // The listed annotations of the locked page written to path as a
  // one-page PDF whose boxes are their union grown by margin; 0 for an
  // index outside the page's list.
  int Annot_ExportAnnotsAsPDF(const int *indexes, int count, const char *path, double margin);

  // Form fields: field i of the form manager's list, widget k of its
  // widgets. Calls marked "refreshes" run Annot_RefreshAll after the form
  // manager. -1 without a document for the value type, the boolean value
  // and the lookups; the caller's default for the numeric getters.
  int Field_GetNumFields();
  GString *Field_GetTitle(int i);
  GString *Field_GetType(int i);
  int Field_GetFlags(int i);
  int Field_GetRef(int i);
  int Field_Find(int num);
  int Field_Find(const wchar_t *name);
  int Field_FindByAnnot(int num);
  int Field_FindAnnot(int i, int num);
  int Field_GetNumAnnots(int i);
  int Field_GetAnnotPage(int i, int k);
  int Field_GetAnnotRef(int i, int k);
  int Field_GetCaculationOrder(int *out, int max);
  int Field_GetValueType(int i, const char *key);
  int Field_RemoveValue(int i, const char *key);
  GString *Field_GetStringValue(int i, const char *key);
  GString *Field_GetNameValue(int i, const char *key);
  double Field_GetNumValue(int i, const char *key, double def);
  double Field_GetRealValue(int i, const char *key, double def);
  int Field_GetIntValue(int i, const char *key, int def);
  int Field_GetBooleanValue(int i, const char *key);
  int Field_GetRefValue(int i, const char *key);
  // The typed setters do not refresh.
  int Field_SetStringValue(int i, const char *key, const wchar_t *s);
  int Field_SetStringValue(int i, const char *key, const char *s);
  int Field_SetStringValue(int i, const char *key, GString *s);
  int Field_SetNameValue(int i, const char *key, const char *name);
  int Field_SetIntValue(int i, const char *key, int v);
  int Field_SetRealValue(int i, const char *key, double v);
  int Field_SetBooleanValue(int i, const char *key, int v);
  int Field_SetRefValue(int i, const char *key, int num);
  GString *Field_GetValue(int i);
  // Refreshes.
  int Field_SetValue(int i, const wchar_t *value);
  int Field_IsFormattedValueRed(int i, int k);
  GString *Field_GetFormattedValue(int i, int k);
  // Refreshes.
  int Field_SetFormattedValue(int i, int k, const wchar_t *text, int red);
  // The "TU" entry.
  GString *Field_GetTip(int i, int unused);
  // "DV" as a name or a string, the current value for another "DV";
  // null without "DV".
  GString *Field_GetDefaultValue(int i);
  // A handle that does not own the action; 0 for a null trigger.
  int Field_GetActionHandle(int i, const char *trigger);
  // Buttons; the state, shape and image setters refresh.
  int Field_BtnGetState(int i, int k);
  int Field_BtnSetState(int i, int k, int on);
  int Field_BtnGetShape(int i, int k);
  int Field_BtnSetShape(int i, int k, int shape);
  GString *Field_BtnGetExportValue(int i, int k);
  int Field_BtnSetExportValue(int i, int k, const wchar_t *value);
  int Field_BtnGetTextPosition(int i, int k);
  int Field_BtnSetTextPosition(int i, int k, int tp);
  GString *Field_BtnGetJavaScript(int i, int k);
  // Sets the activation action.
  int Field_BtnSetJavaScript(int i, int k, const wchar_t *script);
  GString *Field_BtnGetCaption(int i, int k, const char *key);
  int Field_BtnSetCaption(int i, int k, const wchar_t *text, const char *key);
  int Field_BtnSetImage(int i, int k, int handle);
  int Field_BtnSetImageRefNo(int i, int k, int num);
  int Field_BtnGetIconRefNo(int i, int k, const char *key);
  int Field_BtnSetIconRefNo(int i, int k, int num, const char *key);
  int Field_BtnCreateAppearance(int i, int k);
  // Choices and text; the selection and top index setters refresh.
  int Field_ChGetNumOpt(int i);
  GString *Field_ChGetOptString(int i, int k);
  GString *Field_ChGetOptValue(int i, int k);
  int Field_ChGetSel(int i, int *out, int max);
  int Field_ChSetSel(int i, const int *sel, int n, int top);
  int Field_ChGetCurSel(int i);
  int Field_ChSetCurSel(int i, int k);
  int Field_ChGetTopIndex(int i);
  int Field_ChSetTopIndex(int i, int top);
  int Field_ChRemoveItem(int i, int k);
  int Field_ChAddItem(int i, const wchar_t *display, const wchar_t *exportValue, int k);
  int Field_ChSetItems(int i, int n, const wchar_t **displays, const wchar_t **exportValues);
  int Field_ChAddLineDest(int i, double x1, double y1, double x2, double y2);
  int Field_ChGetLineDest(int i, int k, double *x1, double *y1, double *x2, double *y2);
  int Field_ChSetLineDest(int i, int k, double x1, double y1, double x2, double y2);
  int Field_TxGetMaxLen(int i);
  double Field_TxGetMaxAutoFontSize(int multiline);
  // Only while a document is open.
  void Field_TxSetMaxAutoFontSize(double size, int multiline);
  // Creating (no refresh); flags, hiding and flattening refresh, and
  // flattening drops the page text kept by the text cache.
  int Field_Add(const wchar_t *name, const char *type, int flags, int page, double x1, double y1, double x2, double y2,
                int pos, int index);
  int Field_AddRadio(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1, double y1,
                     double x2, double y2, int pos, int index);
  int Field_AddCheck(const wchar_t *name, const wchar_t *exportValue, int shape, int page, double x1, double y1,
                     double x2, double y2, int pos, int index);
  int Field_AddPushbutton(const wchar_t *name, int captionPosition, const wchar_t *caption, const char *collection,
                          double fontSize, int page, double x1, double y1, double x2, double y2, int pos, int index);
  int Field_AddText(const wchar_t *name, int multiline, int quadding, const char *collection, double fontSize, int page,
                    double x1, double y1, double x2, double y2, int pos, int index);
  int Field_AddCombo(const wchar_t *name, int editable, int quadding, const char *collection, double fontSize, int page,
                     double x1, double y1, double x2, double y2, int pos, int index);
  int Field_SetFlags(int i, int flags);
  int Field_GetHidden(int i);
  int Field_SetHidden(int i, int hide);
  int Field_Flatten(int i, int includeHidden, int merge, int optionalContent);
  int Field_FlattenPage(int page, int widgetsOnly, int includeHidden, int merge, int optionalContent);
  // Signatures. The adders answer -1 without a document; Sig_AddHidden
  // first saves and reloads the document (-1 when that fails), and
  // Sig_SetSignedData reloads after the form manager wrote the data.
  int Sig_AddHidden(const wchar_t *fieldName, const wchar_t *signerName, const char *filter, const char *subFilter,
                    unsigned char *digest, int sizeKB, const char *time);
  int Sig_AddVisible(const wchar_t *fieldName, const wchar_t *signerName, const char *filter, const char *subFilter,
                     unsigned char *digest, int sizeKB, int page, double x1, double y1, double x2, double y2,
                     int imageHandle, double ix1, double iy1, double ix2, double iy2, const wchar_t *text, double tx1,
                     double ty1, double tx2, double ty2, double fontSize, double r, double g, double b, int alignment,
                     const char *time);
  int Sig_GetByteRange(int i, int *out, int maxPairs);
  int Sig_SetSignedData(int i, const unsigned char *data, int len);
  int Sig_Cancel(int i);
  int Field_SigIsSigned(int i);
  GString *Field_SigGetFilter(int i);
  GString *Field_SigGetSubFilter(int i);
  GString *Field_SigGetCert(int i);
  GString *Field_SigGetStringValue(int i, const char *key);
  GString *Field_SigGetNameValue(int i, const char *key);
  int Field_SigGetSignedData(int i, unsigned char *out, int max);
  int Field_SigGetByteRange(int i, int *out, int maxPairs);
  // 0 unless both managers are there.
  int Field_GetFieldsInTest(const wchar_t *testName, int *out, int max);
  // Told every record Annot_RefreshAll delivers, after it let go of the
  // document lock (tools report them); null: nobody.
  void SetInvalidateObserver(std::function<void(const InvalidateInfo &)> observer) {
    invalidateObserver = std::move(observer);
  }
  //----- links of a page and the action readers
  // Link XML is not made: 0, nothing written.
  int GetLinkXML(GString *out, int page);
  // One page's links at a time; addTextLinks adds the web addresses found
  // in the page text (object number 0). The count locked; 0 when a page is
  // locked already, the page has none or its stream failed; -1 for a page
  // out of range or not yet available.
  int Link_LockLinksInPage(int page, int addTextLinks);
  int Link_UnlockLinksInPage();
  int Link_GetNumLinks();
  int Link_GetRefNo(int i);
  int Link_GetRect(int i, double *x1, double *y1, double *x2, double *y2);
  // Below 10001 a link index of the locked page, from 10001 a handle.
  LinkAction *Link_GetAction(int indexOrHandle);
  // The readers answer their default for a null action or one of another
  // kind. Strings and lists are the action's (not freed by the caller)
  // unless said otherwise.
  int Link_GetType(LinkAction *action);
  int Link_GetDestPage(LinkAction *action);
  GString *Link_GetDestURI(LinkAction *action);
  int Link_HasStream(LinkAction *action);
  // Raw PCM sound is turned into WAV first.
  Stream *Link_GetStream(LinkAction *action);
  GString *Link_GetContentType(LinkAction *action);
  GString *Link_GetFileDesc(LinkAction *action);
  GString *Link_GetFileCreationDate(LinkAction *action);
  GString *Link_GetFileModDate(LinkAction *action);
  int Link_GetFileSize(LinkAction *action);
  MultimediaFile *Link_GetMediaFile(LinkAction *action);
  int Link_GetScreenRect(LinkAction *action, double *x1, double *y1, double *x2, double *y2);
  int Link_GetScreenRef(LinkAction *action);
  int Link_GetScreenMode(LinkAction *action);
  int Link_GetScreenColor(LinkAction *action, double *r, double *g, double *b);
  int Link_GetMediaSection(LinkAction *action, double *begin, double *end);
  GString *Link_GetRenditionName(LinkAction *action);
  int Link_GetRenditionRef(LinkAction *action);
  int Link_GetRenditionOP(LinkAction *action);
  int Link_GetRenditionWinPos(LinkAction *action);
  int Link_GetRenditionWinWidth(LinkAction *action);
  int Link_GetRenditionWinHeight(LinkAction *action);
  int Link_GetRenditionWinTitleBar(LinkAction *action);
  int Link_GetRenditionWinRef(LinkAction *action);
  int Link_GetRenditionWinResize(LinkAction *action);
  // The title chosen from /TT for the user's language.
  GString *Link_GetRenditionWinTitle(LinkAction *action);
  int Link_GetRenditionWinUC(LinkAction *action);
  int Link_HasRenditionController(LinkAction *action);
  double Link_GetRenditionRepeatCount(LinkAction *action);
  GString *Link_GetMediaClipName(LinkAction *action);
  int Link_GetMediaClipRef(LinkAction *action);
  int Link_GetNumRenditionSubtitles(LinkAction *action);
  MediaSubtitleInfo *Link_GetRenditionSubtitle(LinkAction *action, int i);
  RenditionSubtitles *Link_GetRenditionSubtitles(LinkAction *action);
  RenditionSubtitles *Link_CreateRenditionSubtitles(LinkAction *action);
  int Link_UpdateRenditionSubtitles(LinkAction *action);
  // kind 1 the completion animation, 2 the mouse-over one, any other the
  // start one.
  int Link_GetRenditionAnimationRefNum(LinkAction *action, int kind);
  int Link_SetRenditionAnimationRefNum(LinkAction *action, int kind, int num);
  int Link_GetNumRenditionLangSubtitles(LinkAction *action);
  // A new string, or null.
  GString *Link_GetRenditionLangSubtitleLang(LinkAction *action, int i);
  int Link_GetRenditionLangSubtitleRefNum(LinkAction *action, const char *language);
  int Link_SetRenditionLangSubtitleRefNum(LinkAction *action, const char *language, int num);
  // Fixed stream handles: they return with the document lock held until
  // Link_UnlockStream.
  int Link_LockRenditionLangSubtitleStream(LinkAction *action, const char *language);
  int Link_LockStream(LinkAction *action);
  int Link_UnlockStream(int handle);
  int Link_GetDestArticleRef(LinkAction *action);
  int Link_GetDestBeadRef(LinkAction *action);
  GString *Link_GetActionScript(LinkAction *action);
  int Link_GetActionScriptDestRef(LinkAction *action);
  GString *Link_GetJavaScript(LinkAction *action);
  int Link_GetActionRefNo(LinkAction *action);
  int Link_GetNextCount(LinkAction *action);
  // A new action the caller owns (decRefCnt), or null.
  LinkAction *Link_GetNext(LinkAction *action, int i);
  int Link_GetNextHandle(LinkAction *action, int i);
  int Link_HideGetHide(LinkAction *action);
  int Link_SubmitFormGetFlags(LinkAction *action);
  int Link_ResetFormGetFlags(LinkAction *action);
  int Link_GetNumTargets(LinkAction *action);
  GString *Link_GetTargetName(LinkAction *action, int i);
  int Link_GetTargetRefNo(LinkAction *action, int i);
  // The number of layers whose state changed.
  int Link_SetOCGState(LinkAction *action);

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
  // How the HTTP streams made here reach this object: it outlives the
  // object, which detaches it first thing when it goes.
  const std::shared_ptr<HttpEngineLink> &GetHttpLink() const { return httpLink; }

  //----- page geometry, encryption and page operations (facade/DiDAZZezevoPageEdit.cc, DiDAZZezevoPageOps.cc)
  // Through a page editor into the writer, so that a save keeps them.
  // Pages outside 1 to the count act on the nearest page.
  int SetPageMediaBox(int page, double x1, double y1, double x2, double y2);
  // Cut to the media box.
  int SetPageCropBox(int page, double x1, double y1, double x2, double y2);
  // Any angle, taken down to 0, 90, 180 or 270; a page outside is 0.
  int SetPageRotate(int page, int angle);
  bool IsPageCropped(int page);
  // 1 and the box; 0 (the out values untouched) for a page outside.
  int GetPageMediaBox(int page, double &x1, double &y1, double &x2, double &y2);
  int GetPageCropBox(int page, double &x1, double &y1, double &x2, double &y2);
  int GetPageRotate(int page);
  // boxes: CPDFRect*; option: the editor's remove-outside switch.
  int ClipPageWithBoxes(int page, GList *boxes, double margin, int option);
  // A copy of the file (null: the open document) written to outPath with
  // new passwords and permissions; empty passwords are none, both none
  // writes it unencrypted. Revisions 3 (RC4), 4 (AES-128), 5 and 6
  // (AES-256); from 5 an owner password alone also serves as the user
  // password. The save result, 0 on failure.
  int EncryptByPasswordEx(const char *srcPath, const char *srcPassword, const char *outPath, const char *userPassword,
                          const char *ownerPassword, int allowPrint, int allowModify, int allowCopy,
                          int allowAnnotations, int revision);
  int EncryptByPassword(const char *srcPath, const char *outPath, const char *userPassword, const char *ownerPassword,
                        int allowPrint, int allowModify, int allowCopy, int allowAnnotations, int revision);
  // Page tree changes, then with reload the document saved in place and
  // reopened, else its page-dependent state rebuilt; positive on success,
  // 0 when the change or the reload or refresh after it failed.
  int RemovePage(int page, int reload);
  // The new page after position (0: first), marked with mark when given.
  int InsertEmptyPage(int position, const char *mark, int reload);
  // 1 when the page (0: the catalog) carries the mark.
  int CheckPageTag(int page, const char *mark);
  int MovePage(int page, int position, int reload);
  int DuplicatePage(int page, int position, int reload);
  // ranges: pairs of first and last page in the item slots. Without a
  // path the result is a stream handle of the exporter holding the file.
  int ExportPages(GList *ranges, const char *outPath, int withAnnots, int withForms);
  int ImportPages(int position, const char *path, GList *ranges, int withAnnots, int withForms, int reload);
  // paths: GString*. 0 written, else an error code (makerErrBadArgs).
  int MergeDocuments(GList *paths, const char *rootName, const char *outPath);
  // The page editor's scrap of this document's page, or of the file at
  // srcPath opened with its owner password.
  int Scrap(const char *srcPath, const char *password, int page, GList *region, const char *outPath, int removeOutside,
            int compact, int regionIsPaths, double margin, int withFormFields, const char *annotationTypes,
            const char *excludedTypes, int red, int green, int blue, const char *scrapId);
  // Content under the boxes (CPDFRect*) removed for good, the annotations
  // in them too with removeAnnots; every cached drawing and text goes.
  int PunchPageWithBoxes(int page, GList *boxes, int red, int green, int blue, int removeAnnots, int clipOut,
                         int textOnly, int imageFilter);
  // The same under the page's Redact annotations (indexes, null: all),
  // which are then drawn into the page.
  int PunchPageWithExclusionAnnots(int page, GList *annots, int removeAnnots, int clipOut, int textOnly);
  // A page editor the caller deletes: with own over an exporter of its
  // own, else over this object's exporter.
  DiDAZMaker *CreateMaker(int own);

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

private:
  // What follows a page editor's change of the page tree.
  int afterPageChange(int result, int reload);
  // The saved view-crop boxes kept in step with the pages: count new pages
  // after position (their boxes read from the document), or page removed,
  // or page moved to position, or page copied to position (with its view).
  void savedCropsInsert(int position, int count);
  void savedCropsRemove(int page);
  void savedCropsMove(int page, int position);
  void savedCropsDuplicate(int page, int position);
  // Gives every page the view crop the list holds for it (none for the
  // others): pages made anew by a reload or a page change show it again.
  // Called under the document lock.
  void applyViewCrops();
  // The media (or crop) box stored by a page editor, then afterBoxChange:
  // the view-crop copy after a box was set, and the page's drawings gone.
  int storeBox(bool media, int page, const PDFRectangle &box);
  void afterBoxChange(int page, int result, const PDFRectangle *box);

public:
  //----- pictures, pieces and form XObjects
  // XObjects are named by object number (0: none). Placed drawings sit in
  // a marked-content piece (its name also recorded in the XObject's piece
  // data under a data name, null: "diDAZZezevo_Update"). Encoder handles
  // are consumed by the calls that take them, whatever the result. The
  // calls that change a page drop its renderings and extracted text. None
  // may be called while a fixed stream handle is held.
  // A new image object made from the finished encoder.
  int CreateImageObj(int handle, const char *pieceName);
  // A soft mask: CreateImageObj without piece name.
  int AppendAlphaImage(int handle, int unused);
  // Object num's data replaced by the encoder's; num in the writer.
  int TouchImageObj(int num, int handle, const char *pieceName);
  // 1 when the image was made and drawn into the rectangle (a side of
  // zero length takes the crop box's).
  int AppendImage(int handle, int page, double x1, double y1, double x2, double y2, const char *pieceName, int merge);
  // 1 for an image; outputs may be null.
  int Image_GetSize(int num, int *width, int *height, int *bpp);
  // Palette entries of an indexed image; up to maxEntries RGB triples.
  int Image_GetPalette(int num, unsigned char *rgb, int maxEntries);
  GString *Image_GetFilters(int num);
  // A stream handle over a copy of the data (decoded or as stored).
  int Image_GetStream(int num, int decoded);
  // The object with its indirect masks; 0 when num is no object.
  int RemoveXObj(int num);
  // Resource names of the page's XObjects of the piece; null when none.
  GList *GetMarkedContentsFromPage(int page, const char *pieceName, const char *dataName);
  // The piece's drawings and resources (only resName's when given) gone.
  int DeleteMarkedContentFromPage(int page, const char *pieceName, const char *dataName, const char *resName);
  // The object behind a page's XObject resource name (indirect only).
  int GetXFormRef(int page, const char *resName);
  // The first resource name of the page naming num; null when none.
  GString *GetXFormResTag(int page, int num);
  int GetPageAsXForm(int page, const char *pieceName);
  // keepOpen: the file stays open and the same page gives the same form.
  int ImportPDFPageAsXForm(const char *path, int page, int keepOpen, const char *pieceName);
  // A form's box through its matrix, an image's pixel size.
  int XForm_GetSize(int num, double *width, double *height);
  int AppendXForm(int num, int page, double x1, double y1, double x2, double y2, const char *pieceName, int merge);
  // Turned by angle (added to the page's), before the content with prepend.
  int AppendXFormRotated(int num, int page, double x1, double y1, double x2, double y2, int angle, int prepend,
                         const char *pieceName, int merge);
  // Alignment 0 to 2 (others 0); a negative colour makes invisible text.
  int CreateTextBoxXForm(const wchar_t *text, double red, double green, double blue, double width, double height,
                         const char *fontName, double fontSize, int alignment, int mode);
  // num drawn at an opacity ("Multiply" blends), with piece data and an
  // optional-content group above 0.
  int CreateWrapperXForm(int num, double opacity, const char *blendMode, const char *dataName, const char *pieceName,
                         int ocg);
  // value stays the caller's; null deletes the key.
  int SetXFormPieceInfo(int num, const char *dataName, const char *pieceName, const char *key, GString *value);
  GString *GetXFormPieceInfo(int num, const char *dataName, const char *pieceName, const char *key);
  // Scraps: pages of other files drawn in "DIDAZ_SCRAP" pieces, their
  // annotations marked with the identifier (may be null; stays the
  // caller's). Tags are the pieces' resource names.
  // The new form's number; 0 on failure.
  int Scrap_ImportPDFPage(const char *path, int srcPage, int page, double x1, double y1, double x2, double y2,
                          GString *scrapId);
  // Tags of the scraps with an identifier; null when none.
  GList *Scrap_GetTagsFromPage(int page);
  int Scrap_GetBBox(int page, const char *tag, double *x1, double *y1, double *x2, double *y2);
  // The marked annotations move with the piece.
  int Scrap_SetBBox(int page, const char *tag, double x1, double y1, double x2, double y2);
  // Nonzero when something went: the piece, its annotations and widgets.
  int Scrap_Delete(int page, const char *tag);

  //----- the locked link page (facade/DiDAZZezevoLinks.cc)
  // The page whose links are locked; 0 when none are.
  int Link_GetLockedPage() const;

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
  // Puts stream in place of the pending stream; answers the one it replaces
  // when it is ours to delete (no document owns it). The caller deletes it
  // outside the pending-stream lock: an HTTP stream's end may wait for its
  // preloader, which takes that lock.
  BaseStream *swapPendingStream(BaseStream *stream);
  // OpenStream, taking a damaged table from rebuilt when it fits.
  int openPendingStream(const char *ownerPassword, const char *userPassword, int bitDepth, bool antialias,
                        int startXref, int fileLengthA, std::shared_ptr<const XRef::RebuiltTable> rebuilt);
  // ClearRenderedPage of the page when there is a renderer.
  int dropPageRenderings(int page);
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
  // Frees the locked link page and the handles of its actions.
  void dropLinks();
  // The locked link page when one of its links holds action, else null.
  const void *lockedLinksOwning(LinkAction *action) const;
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
  // A leaf lock, taken after the document mutex when both are held: it
  // guards pendingStream and pendingOpened and the appends to the stream.
  std::mutex pendingMutex;
  BaseStream *pendingStream = nullptr;
  // The open document was made from pendingStream and owns it.
  bool pendingOpened = false;
  std::shared_ptr<HttpEngineLink> httpLink;
  std::unique_ptr<Links> links;
  int linksPage = 0;
  std::unique_ptr<Articles> articles;
  bool cropOverride = false;
  // Per page while the override is on: its crop box when the override began
  // (or as a box setter stored it since), and the view crop it shows, if
  // any. The view crop lives only here and in the pages' attributes.
  struct SavedCrop {
    PDFRectangle saved;
    std::optional<PDFRectangle> view;
  };
  std::vector<SavedCrop> savedCrops;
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
  // The fixed stream handle out (0: none) and the thread holding it.
  std::mutex fixedMutex;
  int fixedHandle = 0;
  std::thread::id fixedHolder;
  std::optional<std::string> defaultCollection;
  int builtinFontsAsEmbedding = 0;
  int startXrefHint = 0;
  int fileLength = 0;
  std::function<void(const InvalidateInfo &)> invalidateObserver;
  // The language-subtitle stream behind handle 997 while it is locked.
  std::unique_ptr<Object> lockedSubtitle;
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
  // The attachment tree's array while it is known to be flat and in key
  // order; under the document mutex.
  OrderedNamesMemo attachmentOrder;
  std::unique_ptr<std::vector<std::unique_ptr<DiDAZRevisionInfo>>> revisions;
};
