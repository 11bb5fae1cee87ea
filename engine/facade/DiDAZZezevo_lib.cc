/*
 * Builds, opens and closes the engine object and ties its parts together: document, incremental
 * writer, exporter, renderer, text analyser and the managers. Opening runs under the document
 * mutex, sets up the writer before the renderer and text cache, and hands the mutex to the
 * document last; Close undoes this, clearing borrowed pointers before their targets go. Rendering
 * calls pick the main renderer or a numbered clone and pass through. The library-wide parameters,
 * the last error and several cache settings are shared by all engine objects in the process.
 */
#include "facade/DiDAZZezevo_lib.h"

#include <mutex>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "facade/CPageImageFileCache.h"
#include "facade/DiDAZBookmarkManager.h"
#include "facade/DiDAZOutlineManager.h"
#include "facade/HttpStream.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/action/Link.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/jpx/JPXStream.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/Stream.h"
#include "raster/RasterImageParams.h"
#include "textout/TextPDF.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// The last I/O or internal error of the engine, kept for nobody to read
// but the player's diagnostics.
std::mutex s_errMutex;
// The three s_ values describe one error together and are written under s_errMutex. The t_ values
// below belong to a single thread and need no lock.
std::string s_errMsg;
int s_errPos = 0;
int s_errCategory = 0;
thread_local std::string t_errMsg;
// Grows with each recorded error of this thread. Comparing the count before and after an operation
// shows whether a new error occurred, even when its text is the same as the last one.
thread_local unsigned long long t_errCount = 0;

// Adapts the library's callback type, with its enum category, to the plain int of the public
// function.
void errorCallback(void *data, ErrorCategory category, int pos, const char *msg) {
  DiDAZZezevo_ErrorCbk(data, (int)category, pos, msg);
}

} // namespace

void DiDAZZezevo_ErrorCbk(void *, int category, int pos, const char *msg) {
  // Errors of other categories, such as damaged syntax in a document, are dropped here and change
  // neither the messages nor the count.
  if (category != errIO && category != errInternal) return;
  t_errMsg = msg ? msg : "";
  ++t_errCount;
  std::lock_guard<std::mutex> lock(s_errMutex);
  // std::string cannot be assigned from a null pointer, so a missing message is kept as an empty
  // one.
  s_errMsg = msg ? msg : "";
  s_errPos = pos;
  s_errCategory = category;
}

std::string DiDAZZezevo_LastEngineError() {
  // The string is copied while the lock is held, so the caller's copy is unaffected by a later
  // error on another thread.
  std::lock_guard<std::mutex> lock(s_errMutex);
  return s_errMsg;
}

std::string DiDAZZezevo_LastThreadError(unsigned long long *count) {
  // A null count is allowed for callers that want just the text. Both values are the calling
  // thread's own, so errors raised on worker threads do not show here.
  if (count) *count = t_errCount;
  return t_errMsg;
}

void createGlobalParams(const char *tempDir, const char *baseFontDir, const char *cfgFile) {
  // The first call decides: later calls return at once, and their directories and configuration
  // file have no effect until disposeGlobalParams has run. Empty strings count as not given.
  if (globalParams) return;
  if (tempDir && *tempDir) setTempDir(tempDir);
  globalParams = new GlobalParams(cfgFile && *cfgFile ? cfgFile : nullptr);
  globalParams->setEnableT1lib("no");
  globalParams->setEnableFreeType("yes");
  globalParams->setErrQuiet(1);
  globalParams->setAntialias("yes");
  globalParams->setVectorAntialias("yes");
  globalParams->setupBaseFonts(baseFontDir && *baseFontDir ? baseFontDir : nullptr);
}

void disposeGlobalParams() {
  delete globalParams;
  // The pointer is cleared so that createGlobalParams can build a new set. No engine object may be
  // using the parameters at this point, as they are deleted without any check.
  globalParams = nullptr;
  std::lock_guard<std::mutex> lock(s_errMutex);
  s_errMsg.clear();
}

//------------------------------------------------------------------------
// construction
//------------------------------------------------------------------------

DiDAZZezevo_lib::DiDAZZezevo_lib(const char *tempDirA, const char *baseFontDir, const char *cfgFile) {
  // Runs for the first engine object alone. The callback is installed before the parameters are
  // created, so errors raised while they are set up are caught too.
  if (!globalParams) {
    // The callback reads no data: the kept error is process-wide, and an
    // engine object may go before the callback does.
    setErrorCallback(errorCallback, nullptr);
    createGlobalParams(tempDirA, baseFontDir, cfgFile);
  }
  tempDir = tempDirA && *tempDirA ? tempDirA : getTempDir();
  httpLink = std::make_shared<HttpEngineLink>(this);
  // The renderer has to exist before the cache calls below, which go straight to it.
  renderer = std::make_shared<DiDAZRenderer>(tempDir.c_str(), 0);
  SetPageImageCacheParams(40, 4, -1);
  SetRasterImageCacheParams(40, 4, -1, -1);
  renderer->SetCacheFileEncryptionParams(false);
  // This and the next line set static members of CStreamCache, so creating an engine object resets
  // those values for the objects that exist already.
  SetStreamCacheParams(40, 2, -1);
  CStreamCache::s_bEncryptCacheFile = 0;
  outlineManager = std::make_unique<DiDAZOutlineManager>();
  // The outline manager works on this object's own table of action handles, so the table must stay
  // in place as long as the manager does.
  outlineManager->SetActionHandles(&actionHandles);
  GString dir(tempDir.c_str());
  exporter = std::make_unique<PDFExporter>(&dir, nullptr, 0, 1);
  // The exporter gets the mutex for good at this point, while the document and its XRef get it
  // anew at each opening.
  exporter->SetDocMutex(&docMutex);
  bookmarkManager = std::make_unique<DiDAZBookmarkManager>();
  annotManager = std::make_unique<DiDAZAnnotManager>();
  // The form manager borrows the annotation manager, so it must be created after it and destroyed
  // before it.
  formManager = std::make_unique<DiDAZFormManager>(annotManager.get());
}

DiDAZZezevo_lib::~DiDAZZezevo_lib() {
  // Copies of an HTTP stream opened by other engine objects, and its
  // preloader, may outlive this object: from here on they reach none of it.
  httpLink->detach();
  // Close needs the exporter, renderer and managers, so it runs before any of them is reset.
  Close();
  // A stream no document was opened from is still ours.
  StreamDelete();
  // Goes first because it holds a plain pointer to the annotation manager.
  formManager.reset();
  exporter.reset();
  renderer.reset();
}

// A document that failed to open stays in doc, so a non-null pointer alone does not mean it can be
// used.
bool DiDAZZezevo_lib::docOk() const { return doc && doc->isOk(); }

//------------------------------------------------------------------------
// opening
//------------------------------------------------------------------------

namespace {

// Null stays null while an empty string becomes an empty password, so no password and an empty one
// remain different things.
std::unique_ptr<GString> optString(const char *s) { return s ? std::make_unique<GString>(s) : nullptr; }

} // namespace

int DiDAZZezevo_lib::Open(const char *fileName, const char *ownerPassword, const char *userPassword, const char *,
                          const char *, int bitDepth, bool antialias, int startXref, int fileLengthA) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(docMutex);
  // One document at a time, and one that failed to open counts too: Close has to be called before
  // another Open.
  if (doc) return 0;
  auto owner = optString(ownerPassword), user = optString(userPassword);
  // Both values are kept past this call: ReopenWithPassword needs the start position again, and
  // InitWriter the file length.
  startXrefHint = startXref;
  fileLength = fileLengthA;
  GString dir(tempDir.c_str());
  doc = std::make_unique<PDFDoc>(new GString(fileName), owner.get(), user.get(), &dir, startXref);
  // The failed document is kept on purpose, so that GetErrorCode can report its error and
  // ReopenWithPassword can try again.
  if (!doc->isOk()) return 0;
  return finishOpen(bitDepth, antialias);
}

int DiDAZZezevo_lib::ReopenWithPassword(const char *ownerPassword, const char *userPassword, const char *, const char *,
                                        int bitDepth, bool antialias) {
  std::lock_guard<std::mutex> lock(docMutex);
  // Reopening is limited to a document that failed with the encryption error and has an encryption
  // filter name. One that opened properly, or failed for another reason, is refused.
  if (!doc || doc->isOk() || !doc->getEncFilter() || doc->getErrorCode() != pdfErrEncrypted) return 0;
  auto owner = optString(ownerPassword), user = optString(userPassword);
  GString dir(tempDir.c_str());
  if (!doc->reopenWithPassword(owner.get(), user.get(), &dir, startXrefHint)) return 0;
  return finishOpen(bitDepth, antialias);
}

// Called with the document mutex held. The writer comes first because InitWriter loads the
// articles that the text cache made by InitRenderer is given, and it also connects the outline
// manager to the document before Root is asked for.
int DiDAZZezevo_lib::finishOpen(int bitDepth, bool antialias) {
  InitWriter();
  InitRenderer(bitDepth, antialias);
  outlineManager->Root();
  buildRevisionList();
  // The mutex goes in last: the managers' set-up locks the document
  // through it, and this thread holds it already.
  doc->setDocMutex(&docMutex);
  doc->getXRef()->setDocMutex(&docMutex);
  // An error recorded through SetError makes the opening report failure, though the document
  // remains attached until Close.
  return lastError == 0 ? 1 : 0;
}

bool DiDAZZezevo_lib::IsOpened() { return docOk(); }

bool DiDAZZezevo_lib::IsEncrypted() {
  // docOk is not used here, so a document still waiting for its password is reported as encrypted.
  return doc && (doc->getEncFilter() != nullptr || (doc->getXRef() && doc->getXRef()->isEncrypted()));
}

const char *DiDAZZezevo_lib::GetEncryptFilter() { return doc ? doc->getEncFilter() : nullptr; }

bool DiDAZZezevo_lib::IsOwnerPasswordOK() {
  if (!docOk()) return false;
  XRef *xref = doc->getXRef();
  // Without encryption there is no owner password to fail, so the answer is true.
  if (!xref->isEncrypted()) return true;
  unsigned char key[32];
  CryptAlgorithm alg;
  int perms = 0, ownerOk = 0, version = 0;
  // getEncryption fills in all its outputs at once; the key, algorithm, permissions and version
  // are needed just to make the call.
  xref->getEncryption(key, sizeof key, &alg, &perms, &ownerOk, &version);
  return ownerOk != 0;
}

int DiDAZZezevo_lib::GetNumPages() { return docOk() ? doc->getNumPages() : 0; }

int DiDAZZezevo_lib::LoadPage(int page) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  // requestPage reports failure as a negative number, which becomes 0 here.
  return doc->requestPage(page) >= 0 ? 1 : 0;
}

int DiDAZZezevo_lib::InitWriter() {
  if (!doc) return 1;
  // The incremental writer adds its objects after the original bytes, so it needs their length. A
  // length given to Open wins; 0 or less means unknown and the base stream is asked.
  unsigned long base = fileLength >= 1 ? (unsigned long)fileLength : doc->getBaseStream()->getLength();
  writer = std::make_unique<XDiDAZIncrementalWriter>(base);
  writer->SetTempDir(tempDir.c_str());
  writer->AttachPDFDoc(doc.get());
  // From here the XRef holds a pointer to the writer, which closeDerived has to clear before the
  // writer is destroyed.
  doc->getXRef()->setWriter(writer.get());
  // An encrypted document switches the exporter's flag on even when cache file encryption is off
  // in the settings.
  bool encrypt = cacheFileEncryption || doc->getXRef()->isEncrypted();
  exporter->Init(writer.get(), encrypt ? 1 : 0, 1);
  if (PDFTextExporter *text = exporter->GetTextExporter()) {
    text->SetCharCollection(defaultCollection ? defaultCollection->c_str() : nullptr);
    text->SetBuiltinFontsAsEmbedding(builtinFontsAsEmbedding);
  }
  // The managers get both document and exporter, so they are connected after the exporter has been
  // given its new writer.
  outlineManager->Init(doc.get(), exporter.get());
  bookmarkManager->Init(doc.get(), exporter.get());
  annotManager->Init(doc.get(), exporter.get());
  formManager->Init(doc.get(), exporter.get());
  // The member takes ownership, while the text cache later borrows the plain pointer.
  if (doc->isOk()) articles.reset(doc->getArticles());
  return 1;
}

// Builds an empty analyser from the current articles and renderer settings. It borrows the
// articles, so Close drops the text cache before it frees them.
void DiDAZZezevo_lib::newTextCache() {
  textCache = std::make_unique<CTextPDF>(doc.get());
  textCache->SetArticles(articles.get());
  textCache->SetDisplayLists(renderer->GetContentStreamCache());
  textCache->EnalbeNonMarkingCS(renderer->IsNonMarkingCSEnabled());
}

int DiDAZZezevo_lib::InitRenderer(int bitDepth, bool antialias) {
  converter.Init(doc.get());
  // The renderer must be ready before newTextCache, which takes the content stream cache and the
  // non-marking setting from it.
  renderer->Init(doc.get(), bitDepth, antialias ? 1 : 0);
  newTextCache();
  if (doc && doc->isOk()) {
    if (OptionalContent *oc = doc->getOptionalContent()) oc->setAutoState("View");
  }
  // The handles point into the layers of the document as it was.
  layers.ForgetHandles();
  // Comes after the old handles are forgotten and the renderer has its document, so the layer
  // state is worked out for the document now open.
  renderer->SetOCGContext(OCG_CalcStateContext(0));
  return 1;
}

// Takes down what was built on top of the document while the document still exists. The borrowed
// pointers go first: the XRef loses the writer and the writer loses the document before the writer
// is deleted. Close calls this with the mutex held.
void DiDAZZezevo_lib::closeDerived() {
  if (doc && doc->getXRef()) doc->getXRef()->setWriter(nullptr);
  if (writer) writer->DetachPDFDoc();
  writer.reset();
  attachmentOrder.forget();
  bookmarkManager->Close();
  annotManager->Close();
  formManager->Close();
  outlineManager->Close();
  ReleaseActionHandle(-1);
  textCache.reset();
  exporter->Close();
  renderer->Close();
  converter.Close();
}

void DiDAZZezevo_lib::Close() {
  std::lock_guard<std::mutex> lock(docMutex);
  if (doc) {
    // This thread holds the mutex: what closes below locks nothing more.
    doc->setDocMutex(nullptr);
    if (doc->getXRef()) doc->getXRef()->setDocMutex(nullptr);
    // A stream a document was opened from goes with the document.
    std::lock_guard<std::mutex> pendingLock(pendingMutex);
    if (pendingOpened) {
      // The pointer is dropped without a delete, because the document owns the stream and frees it
      // at doc.reset() below.
      pendingStream = nullptr;
      pendingOpened = false;
    }
  }
  closeDerived();
  // The caller's streams and encoders may hold this document's objects.
  exporter->DestroyStreamHandles();
  savedCrops.clear();
  cropOverride = false;
  dropLinks();
  articles.reset();
  ocgStateContext = 0;
  layers.Clear();
  lastError = 0;
  lastErrorMsg.clear();
  revisions.reset();
  startXrefHint = 0;
  fileLength = 0;
  // The document goes after everything that borrowed from it: writer, caches, managers, stream
  // handles and articles.
  doc.reset();
  // Leaves the exporter alive but without a writer, ready for the next Open; calls that test
  // writer see the closed state.
  exporter->Init(nullptr, 0, 1);
}

int DiDAZZezevo_lib::checkCanLockDoc() {
  // The answer describes one moment: another thread may take the mutex right after it is released.
  // The calling thread must not hold it already, as try_lock on a std::mutex one owns is
  // undefined.
  if (!docMutex.try_lock()) return 0;
  docMutex.unlock();
  return 1;
}

//------------------------------------------------------------------------
// errors and settings
//------------------------------------------------------------------------

void DiDAZZezevo_lib::SetError(int code, const char *msg) {
  lastError = code;
  lastErrorMsg = msg ? msg : "";
  // A document that failed to open keeps its own error code, and clearing the error with code 0
  // leaves the document's code alone.
  if (code != 0 && doc && doc->isOk()) doc->setErrorCode(code);
}

int DiDAZZezevo_lib::GetErrorCode() {
  // The code of a failed document goes before lastError, since it tells why opening did not work.
  if (doc && !doc->isOk()) return doc->getErrorCode();
  return lastError;
}

void DiDAZZezevo_lib::SetCacheFileEncryptionParams(bool on) {
  cacheFileEncryption = on;
  // The renderer's setting belongs to this engine object, but the next line changes a static value
  // for the whole process. An open document's exporter keeps its flag until InitWriter runs again.
  renderer->SetCacheFileEncryptionParams(on);
  CStreamCache::s_bEncryptCacheFile = on ? 1 : 0;
}

void DiDAZZezevo_lib::SetCacheFileEncryptionAlgorithm(int alg) {
  // Values outside 1 to 4 are ignored and the algorithm in force stays.
  if (alg >= 1 && alg <= 4) CFileBlockCache::s_nDefaultEncrypt = alg;
}

void DiDAZZezevo_lib::ClearCache() {
  renderer->ClearCache();
  // The analyser exists just while a document is attached, whereas the renderer lasts as long as
  // the engine object.
  if (textCache) textCache->Clear();
}

void DiDAZZezevo_lib::SetPageImageCacheParams(int entries, int memMB, int fileMB) {
  renderer->SetPageImageCacheParams(entries, memMB, fileMB);
}

void DiDAZZezevo_lib::SetRasterImageCacheParams(int entries, int memMB, int fileMB, int decodeMB) {
  renderer->SetRasterImageCacheParams(entries, memMB, fileMB, decodeMB);
}

void DiDAZZezevo_lib::SetRasterImageInterpolationParams(int upscale, int downscale) {
  // 0 turns a switch on, which turns the behaviour off; positive values
  // turn the switch off.
  auto behaviour = [](int v) { return v < 0 ? -1 : v == 0 ? 0 : 1; };
  // Just the sign of each value matters: -5 is passed as -1, 0 as 0 and 7 as 1.
  SetImageInterpolationParams(behaviour(upscale), behaviour(downscale));
}

void DiDAZZezevo_lib::SetStreamCacheParams(int entries, int memMB, int fileMB) {
  // These are static members, so the limits apply to every engine object in the process and the
  // last caller decides.
  CStreamCache::s_nStreamCacheSize = entries;
  CStreamCache::s_nStreamCacheMemSizeMB = memMB;
  CStreamCache::s_nStreamCacheFileSizeMB = fileMB;
}

int DiDAZZezevo_lib::SetMaxDrawableJPXImageSize(int mb) {
  ::SetMaxDrawableJPXImageSize(mb);
  // Returns the limit in force after the call, so the caller can see what became of the value
  // asked for.
  return MAX_JPX_IMAGE_SIZE_MB;
}

void DiDAZZezevo_lib::SetTextPageCacheSize(int pages) { CTextPDF::s_nTextPageCacheSize = pages; }

void DiDAZZezevo_lib::SetContentStreamCacheParams(int enabled, int mb, int minPages) {
  // The document mutex keeps this setting from changing in the middle of work that holds the same
  // lock, such as an Open or Close.
  std::lock_guard<std::mutex> lock(docMutex);
  renderer->SetContentStreamCacheParams(enabled, mb, minPages);
}

// Without a renderer the answer is true.
bool DiDAZZezevo_lib::IsNonMarkingCSEnabled() { return renderer ? renderer->IsNonMarkingCSEnabled() : true; }

void DiDAZZezevo_lib::EnalbeNonMarkingCS(bool on) {
  // The renderer is told just of a real change, while the text cache below is rebuilt either way,
  // which throws away the text analysed so far.
  if (renderer->IsNonMarkingCSEnabled() != on) renderer->EnalbeNonMarkingCS(on);
  if (textCache && doc) {
    // The text cache's own switch cannot be read back; a new cache starts
    // from the renderer's value.
    newTextCache();
  }
}

//------------------------------------------------------------------------
// clones and rendering
//------------------------------------------------------------------------

int DiDAZZezevo_lib::MakeRendererClone(const char *, const char *, const char *, const char *, const char *,
                                       int templateId, int ownCache, int cacheEntries, int cacheMemMB, int cacheFileMB,
                                       int contentStreamCache, int contentStreamMB, int contentStreamMinPages) {
  // The five string parameters are accepted but not used; the clone is made from the document
  // already open here.
  if (!docOk()) return 0;
  return renderer->MakeClone(doc.get(), templateId, ownCache, cacheEntries, cacheMemMB, cacheFileMB, contentStreamCache,
                             contentStreamMB, contentStreamMinPages);
}

// These three go straight to the main renderer, which keeps the list of clones.
int DiDAZZezevo_lib::RemoveRendererClone(int id) { return renderer->RemoveRendererClone(id); }
int DiDAZZezevo_lib::RemoveRendererClones() { return renderer->RemoveRendererClones(); }
int DiDAZZezevo_lib::NumRendererClones() { return renderer->NumRendererClones(); }

std::shared_ptr<DiDAZRenderer> DiDAZZezevo_lib::pickRenderer(int cloneId) {
  // Ids below 1 mean the main renderer. An unknown clone id may give null, which the callers test.
  // The shared pointer keeps a clone alive until the running call ends, even if another thread
  // removes it meanwhile.
  return cloneId >= 1 ? renderer->GetRendererClone(cloneId) : renderer;
}

int DiDAZZezevo_lib::RenderPage(int page, double zoom, unsigned char *buf, int rowBytes, int width, int height,
                                int useCache, int cacheOnly, DiDAZAbortCheck abortCheck, void *abortData,
                                int withAnnots, int cloneId) {
  // Every rendering call below follows this pattern: pick the renderer, hand on the arguments and
  // return 0 when the clone does not exist. The page number is not checked at this level.
  auto r = pickRenderer(cloneId);
  return r ? r->RenderPage(page, zoom, buf, rowBytes, width, height, useCache, cacheOnly, abortCheck, abortData,
                           withAnnots)
           : 0;
}

int DiDAZZezevo_lib::RenderPageSlice(int page, double zoom, int x, int y, int w, int h, unsigned char *buf,
                                     int rowBytes, int useCache, int cacheOnly, DiDAZAbortCheck abortCheck,
                                     void *abortData, int withAnnots, int cloneId) {
  // x, y, w and h choose the part of the zoomed page to draw.
  auto r = pickRenderer(cloneId);
  return r ? r->RenderPageSlice(page, zoom, x, y, w, h, buf, rowBytes, useCache, cacheOnly, abortCheck, abortData,
                                withAnnots)
           : 0;
}

int DiDAZZezevo_lib::RenderAnnot(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes, int width,
                                 int height, int depth, int scaleNoZoom, DiDAZAbortCheck abortCheck, void *abortData,
                                 const char *state, int drawHidden, int cloneId) {
  // The annotation calls take the same clone id, so an annotation can be drawn with the same
  // renderer as its page.
  auto r = pickRenderer(cloneId);
  return r ? r->RenderAnnot(page, annotNum, zoom, buf, rowBytes, width, height, depth, scaleNoZoom, abortCheck,
                            abortData, state, drawHidden)
           : 0;
}

int DiDAZZezevo_lib::RenderAnnotBackground(int page, int annotNum, double zoom, unsigned char *buf, int rowBytes,
                                           int width, int height, int depth, int scaleNoZoom,
                                           DiDAZAbortCheck abortCheck, void *abortData, int cloneId) {
  auto r = pickRenderer(cloneId);
  return r ? r->RenderAnnotBackground(page, annotNum, zoom, buf, rowBytes, width, height, depth, scaleNoZoom,
                                      abortCheck, abortData)
           : 0;
}

int DiDAZZezevo_lib::RenderAnnotSlice(int page, int annotNum, double zoom, int x, int y, int w, int h,
                                      unsigned char *buf, int rowBytes, int depth, int scaleNoZoom,
                                      DiDAZAbortCheck abortCheck, void *abortData, const char *state, int drawHidden,
                                      int cloneId) {
  auto r = pickRenderer(cloneId);
  return r ? r->RenderAnnotSlice(page, annotNum, zoom, x, y, w, h, buf, rowBytes, depth, scaleNoZoom, abortCheck,
                                 abortData, state, drawHidden)
           : 0;
}

int DiDAZZezevo_lib::RenderAnnotBackgroundSlice(int page, int annotNum, double zoom, int x, int y, int w, int h,
                                                unsigned char *buf, int rowBytes, int depth, int scaleNoZoom,
                                                DiDAZAbortCheck abortCheck, void *abortData, int cloneId) {
  auto r = pickRenderer(cloneId);
  return r ? r->RenderAnnotBackgroundSlice(page, annotNum, zoom, x, y, w, h, buf, rowBytes, depth, scaleNoZoom,
                                           abortCheck, abortData)
           : 0;
}

int DiDAZZezevo_lib::RenderImage(int objNum, unsigned char *buf, int rowBytes, int width, int height, int depth,
                                 DiDAZAbortCheck abortCheck, void *abortData, int cloneId) {
  // An image is named by its object number, so neither a page nor a zoom is involved.
  auto r = pickRenderer(cloneId);
  return r ? r->RenderImage(objNum, buf, rowBytes, width, height, depth, abortCheck, abortData) : 0;
}

bool DiDAZZezevo_lib::LookupRenderedPage(int page, double zoom, int cloneId) {
  auto r = pickRenderer(cloneId);
  // A missing clone counts as nothing rendered, so a caller goes on to ask for a rendering instead
  // of waiting for a cached one.
  return r && r->LookupRenderedPage(page, zoom);
}

bool DiDAZZezevo_lib::LookupRenderedPageSlice(int page, double zoom, int x, int y, int w, int h, int cloneId) {
  auto r = pickRenderer(cloneId);
  return r && r->LookupRenderedPageSlice(page, zoom, x, y, w, h);
}

// Reaches just the one renderer chosen: aborting the main renderer with id 0 does not loop over
// the clones here. No document lock is taken in this function.
void DiDAZZezevo_lib::AbortRendering(int cloneId) {
  if (auto r = pickRenderer(cloneId)) r->AbortRendering();
}

int DiDAZZezevo_lib::GetRenderingState(int cloneId) {
  auto r = pickRenderer(cloneId);
  // The state of an unknown clone is reported as 0.
  return r ? r->GetRenderingState() : 0;
}

// There is no clone id, so this and the two paper colour calls address the main renderer.
int DiDAZZezevo_lib::NightMode_Set(int mode, int reverseVideo, int brightness) {
  return renderer->NightMode_Set(mode, reverseVideo, brightness);
}

int DiDAZZezevo_lib::GetPaperColor(unsigned char *r, unsigned char *g, unsigned char *b) {
  return renderer->GetPaperColor(r, g, b);
}

int DiDAZZezevo_lib::SetPaperColor(unsigned char r, unsigned char g, unsigned char b) {
  return renderer->SetPaperColor(r, g, b);
}

// Drops what was derived from a page in three steps: its text, the page bookkeeping under the
// mutex, then its renderings. A page below 1 clears the text of all pages, while 5 clears that of
// page 5 alone. Must not be called with docMutex held.
int DiDAZZezevo_lib::ClearRenderedPage(int page, int keep, double x1, double y1, double x2, double y2) {
  if (textCache) {
    if (page < 1) {
      textCache->Clear();
    } else {
      textCache->RemoveTextInPage(page);
    }
  }
  {
    // The inner block limits the lock to the bookkeeping, so the mutex is free again before the
    // renderer is called.
    std::lock_guard<std::mutex> lock(docMutex);
    notePagesChanged(page);
  }
  return renderer->ClearRenderedPage(page, keep, x1, y1, x2, y2, 1);
}

//------------------------------------------------------------------------
// coordinates and permissions
//------------------------------------------------------------------------

double DiDAZZezevo_lib::GetFittingZoom(int page, int mode, int width, int height) {
  // A page out of range gives 0, which is no usable zoom; callers should test for it before
  // scaling or dividing by it.
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  return converter.GetFittingZoom(page, mode, width, height);
}

// The page is checked here because the converter is handed the number as it is; 0 stands for no
// such page.
int DiDAZZezevo_lib::GetZoomedPageWidth(int page, double zoom) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  return converter.GetZoomedPageWidth(page, zoom);
}

int DiDAZZezevo_lib::GetZoomedPageHeight(int page, double zoom) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  return converter.GetZoomedPageHeight(page, zoom);
}

// With no usable document each permission call answers 0, that is, not allowed. Otherwise the XRef
// decides, and ignoreOwnerPW is passed on to it unchanged.
int DiDAZZezevo_lib::OkToPrint(int ignoreOwnerPW) { return docOk() ? doc->getXRef()->okToPrint(ignoreOwnerPW) : 0; }
int DiDAZZezevo_lib::OkToChange(int ignoreOwnerPW) { return docOk() ? doc->getXRef()->okToChange(ignoreOwnerPW) : 0; }
int DiDAZZezevo_lib::OkToCopy(int ignoreOwnerPW) { return docOk() ? doc->getXRef()->okToCopy(ignoreOwnerPW) : 0; }
int DiDAZZezevo_lib::OkToAddNotes(int ignoreOwnerPW) {
  return docOk() ? doc->getXRef()->okToAddNotes(ignoreOwnerPW) : 0;
}
