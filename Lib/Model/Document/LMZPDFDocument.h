// The PDF model: one open PDF behind LMDocument, through the engine.
//
// It opens from a local path, a URL of a web server (downloaded whole
// through an HTTP bridge first), bytes, an input stream or a data provider,
// and says through openErrorCode and the "openCompletion" notification why
// an open failed. It owns up to three engine objects over the same
// document: the main one (open, annotations, forms, text, saving), and,
// after a successful open, a page object (pages and tiles) and a thumbnail
// object, each over its own copy of the main document's stream. Page models
// borrow them and never delete them.
//
// Threads: an open runs to completion on the caller's thread. close runs on
// the main thread: it marks the model closing (renders test it and abort),
// turns the main loop until the loading counter falls to zero, and only then
// deletes the engine objects, so no tile is cut off while it reads them.
// Work that does not end within closeWaitTurns turns (held, or waiting for a
// main-queue task that runs this close) leaves the release to the last
// endLoading instead: the close returns, the engines go when nothing reads
// them.
// The engine handles may be read from any thread.
//
// The class is written in part files; each section below names the one
// that holds its members.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Lib/Model/Document/LMDocument.h"
#include "util/Error.h"

class DiDAZZezevo_lib;

class LMZPDFDocument : public LMDocument {
public:
  //----- open codes, construction (LMZPDFDocument.cc)
  // Open result codes (openErrorCode). 0, opened, is set by the document
  // player once the initial page has loaded.
  static constexpr int openCodeOpened = 0;
  // No file at a file URL, no bytes, or no local path.
  static constexpr int openCodeNothing = 1;
  // Bytes shorter than 8.
  static constexpr int openCodeShortData = 2;
  // Encrypted: the password is missing or wrong.
  static constexpr int openCodePassword = 3;
  // The standard handler accepts the owner password, yet the open failed:
  // with a password given, and without one.
  static constexpr int openCodeOwnerWithPassword = 4;
  static constexpr int openCodeOwnerWithoutPassword = 5;
  // The engine failed on an unencrypted document, or a remote one was not
  // fetched.
  static constexpr int openCodeEngineFailure = 9;

  // sourceZoom is the main screen's backing scale, annotationImageScale its
  // smaller side / 320.
  LMZPDFDocument();
  // Releases the engine objects and the provider without turning the loop
  // (the owner closes the model first).
  ~LMZPDFDocument() override;

  //----- opening (LMZPDFDocument.cc)
  // Nothing when opened; else by the request: data provider, bytes, input
  // stream, else path.
  void open() override;
  // open:password:
  void open(const std::string &path, const std::string &password) override;
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  bool openWithDataProviderPassword(const std::shared_ptr<LMDataProvider> &provider,
                                    const std::string &password) override;
  bool openWithInputStreamPathPassword(const std::shared_ptr<std::istream> &stream, const std::string &path,
                                       const std::string &password) override;
  // open:dataProvider:password: a path naming no file that is a "file" URL
  // gives code 1 (without a provider); else the open routine.
  void openDataProviderPassword(const std::string &path, const std::shared_ptr<LMDataProvider> &provider,
                                const std::string &password);
  // The open routine open:dataProvider:data:inputStream:password:.
  void openDataProviderDataInputStreamPassword(std::string path, const std::shared_ptr<LMDataProvider> &provider,
                                               LMBytes data, const std::shared_ptr<std::istream> &stream,
                                               const std::string &password);
  // openData:dataProvider:password: opens engine from the provider through a
  // RandomAccessFileStream, with the model's password; the engine's result.
  int openDataDataProviderPassword(DiDAZZezevo_lib *engine, const std::shared_ptr<LMDataProvider> &provider,
                                   const std::string &password);

  bool isOpened() const override;
  std::optional<bool> hasPassword() const override;
  void close() override;
  // The last load ending releases the engines of a close that left them.
  void endLoading() override;
  // Turns of 0.05 s a close waits for loads to end.
  static constexpr int closeWaitTurns = 60;
  // A close left the engines to the last load.
  bool releasePending() const { return releasePending_; }

  //----- engine set-up (LMZPDFDocumentEngine.cc)
  // The main engine object, when there is none: the resource search, the
  // configuration file and temporary folder, the error callback.
  void createDocument();
  // The page and thumbnail objects that are missing (none for a parse-only
  // open).
  void createSubDocument();
  // Opens the page and thumbnail objects over copies of the main stream.
  void openSubDoc();
  bool reloadSubDoc() override;
  // The engine objects; null while absent.
  DiDAZZezevo_lib *mainEngine() const { return docEngine; }
  DiDAZZezevo_lib *pageEngine() const { return pageEngine_; }
  DiDAZZezevo_lib *thumbEngine() const { return thumbEngine_; }
  void *getDocumentPtr() const override { return mainEngine(); }
  void *getPagePtr() const override { return pageEngine(); }
  void *getThumbPtr() const override { return thumbEngine(); }

  // Where the resource search looks: the player's resource folder (the
  // framework's) and the application's. By default both are the program's
  // resource folder.
  static void setResourceFolders(std::string framework, std::string application);
  static std::string configurationFileName() { return "LMZPDFConfig.txt"; }
  static std::string temporaryFolderName() { return "LMZPDF_TEMP"; }
  // The memory of each engine object's page-image and decoded-image caches
  // (what passes it goes to their files in the temporary folder): three
  // objects at the engine's default of 4 MB each would hold 24 MB, mostly
  // copies of the page images the views keep anyway.
  static constexpr int engineCacheMemoryMB = 1;

  //----- pages (LMZPDFDocumentPages.cc; one model per page number, kept until
  // the close) and media
  // The engine's count, plus 1 when the configuration holds a footer.
  int getPageCount() override;
  // The last page when the configuration holds a footer.
  bool isFooterPage(int pageNo);
  std::shared_ptr<LMPage> page(int pageNo) override;
  // page:cachedOnly: with cachedOnly while fastOpen is set, no page is made.
  std::shared_ptr<LMPage> pageCachedOnly(int pageNo, bool cachedOnly) override;
  bool fastOpen() const { return fastOpen_; }
  void setFastOpen(bool v) { fastOpen_ = v; }
  std::optional<int> bookmarkCount() override;
  std::optional<int> getBookmarkCount() override { return bookmarkCount(); }
  std::optional<bool> hasPageLabel() override;
  // 0 for an empty label.
  std::optional<int> labelToPageNo(const std::string &label) override;
  // Page 1's thumbnail within the size, as a display copy.
  plat::ImageRef getPosterImage(plat::Size maxSize) override;
  // The annotation-image cache (made by the first lookup; none for a
  // parse-only open).
  std::shared_ptr<LMImage> imagePageNo(int key, int pageNo) override;
  bool setImageRefNoPageNo(const std::shared_ptr<LMImage> &image, int key, int pageNo) override;
  bool removeImageInvaliedRenderingPage(int pageNo) override;
  // The subtitles made for an audio link, kept by the link's key and its
  // annotation's page, so a second link of the same clip on that page
  // shares them.
  std::shared_ptr<LMSubtitleTable> getSubtitles(const std::shared_ptr<LMLink> &link) override;
  bool putSubtitlesLink(const std::shared_ptr<LMSubtitleTable> &list, const std::shared_ptr<LMLink> &link) override;

  //----- settings and blobs the PDF carries (LMZPDFDocumentSettings.cc)
  // The player's settings of the PDF into the page configuration (after
  // every open).
  void loadConfig();
  // Writes the settings of the model's configuration that differ from what
  // the PDF holds (the argument is that configuration); whether anything
  // was written (then the document is modified).
  bool updateConfigration(const std::shared_ptr<LMPageConfig> &config) override;
  // getLayoutName: the PDF page layout of a configuration, or none.
  static std::optional<std::string> getLayoutName(const std::shared_ptr<LMPageConfig> &config);
  // putUser:key: a blob under key in the user-data category "eBook".
  std::optional<bool> putUserKey(const std::string &bytes, const std::string &key) override;
  // getUser: the blob, or null when there is none.
  LMBytes getUser(const std::string &key) override;
  // The document information string, empty when absent.
  std::optional<std::string> getDocInfo(const std::string &key) const override;
  std::optional<double> getReadDirectionValue() const override { return 1.0; }

  //----- saving and page edits (LMZPDFDocumentSave.cc)
  // save: nothing to save (unmodified) answers NO; save: (path) in place
  // when the path is the opened file's, else into a new file at path. Not
  // through a data provider. modify is cleared once the write succeeded, so
  // a failed save keeps the changes marked.
  std::optional<bool> save() override { return save(std::string()); }
  std::optional<bool> save(const std::string &path) override;
  std::string saveFailureReason() const override;
  // A full, compacted copy at path; the same rules.
  std::optional<bool> compact(const std::string &path) override;
  // The page edits write the file at once (saved in place and reopened),
  // the count of copies, pages or removals as one update: YES when the
  // file holds all of it, NO when it holds none. Afterwards page models,
  // annotation images and thumbnail files from the first changed page on
  // are dropped.
  bool insertPage(const std::shared_ptr<LMPageMakeParam> &param) override;
  // Copies of pageNo go before pageNoBefore; each copy is of the same page.
  bool duplicatePage(const std::shared_ptr<LMPageMakeParam> &param) override;
  bool removePage(const std::shared_ptr<LMPageMakeParam> &param) override;
  // The image drawn into the content of the parameter's page.
  bool appendImage(const std::shared_ptr<LMImageMakeParam> &param) override;
  // A text box drawn into page 1.
  bool appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(const std::string &text, float width, float height,
                                                                    const std::string &fontName, float r, float g,
                                                                    float b, int x1, int y1, int x2, int y2) override;
  // Writes the edit to the file (the engine saves and reloads), then drops
  // what the pages from first on kept (sub-documents, image cache, page
  // models and thumbnail files), whose numbers changed. When the file cannot
  // take the edit, a document without other unsaved changes goes back to
  // what its file holds; one with such changes keeps them and the edit,
  // marked unsaved. False when the file does not hold the edit.
  bool afterPageEdit(int first, int pagesBefore, bool otherChanges = true);
  // Held while a page edit renumbers page models and drops their thumbnail
  // files, and while a page model writes its thumbnail file.
  std::mutex &thumbnailFileLock() { return thumbnailFiles; }
  // Before a reload: the annotations of the page models let go of the
  // engine actions their links stand for (the reload frees them).
  void forgetEngineActions();

  //----- the standard permissions, the owner password not ignored
  // (LMZPDFDocumentPages.cc)
  std::optional<bool> isPrintAble() override;
  std::optional<bool> isPrintAble(int copies) override;
  std::optional<bool> isCopyAble() override;
  std::optional<bool> isChangeAble() override;
  std::optional<bool> isAddAble() override;
  // YES while the main engine object exists.
  std::optional<bool> isSaveAble() override;

  //----- configuration and folders (LMZPDFDocumentPages.cc)
  // Also makes this model the configuration's document.
  void setPageConfig(std::shared_ptr<LMPageConfig> config) override;
  // Caches/"docData"/docID/"annotData", "pageData" and "linkData", made
  // when missing.
  std::optional<std::string> pathAnnotationCache() const override;
  std::optional<std::string> pathPageCache() const override;
  std::optional<std::string> pathLinkCache() const override;
  // The opened file's folder; else for a remote document its address
  // without the last component; else empty.
  std::optional<std::string> openedDir() const override;

  //----- outline (LMZPDFDocumentOutline.cc; the engine's outline cursor, put
  // back at the top by each call; identifiers ".2.0" and so on)
  std::optional<int> outlineMoveCursor(const std::string &identifier) override;
  std::optional<std::string> outlineGetDestURI(const std::string &identifier) override;
  std::optional<int> outlineGetDestPage(const std::string &identifier) override;
  std::optional<int> outlineGetType(const std::string &identifier) override;
  std::optional<std::string> outlineGetTitle(const std::string &identifier) override;
  std::optional<int> outlineHasKids(const std::string &identifier) override;
  std::optional<std::vector<std::string>> outlineGetKids(const std::string &identifier) override;
  std::optional<int> outlineCount() override;

  //----- attachments (LMZPDFDocumentAttachments.cc): the embedded files,
  // through the main engine object
  // Stores the file at path (else the bytes of data) under name, replacing
  // an attachment of that name only once the new one is stored.
  std::optional<bool> addAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) override;
  // Attachments up to attachmentMemoryLimit bytes that are not audio or
  // video into data, the others into the file at path (written whole or
  // not at all; a regular file of the attachment's size there is kept).
  std::optional<bool> getAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) override;
  std::optional<bool> removeAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) override;
  // A new description over the same bytes; the request's index, dates and
  // description refreshed.
  std::optional<bool> updateAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) override;
  // Whether the attachment at index (or, for -1, of that name) exists.
  std::optional<bool> hasAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) override;
  std::optional<int> attachmentsCount() override;
  std::optional<std::vector<std::shared_ptr<LMDocumentMakeParam>>> allAttachments() override;
  static constexpr std::int64_t attachmentMemoryLimit = 1048576;

  //----- forms and quizzes (LMZPDFDocumentForms.cc; through the main engine
  // object)
  // The fields in engine order, built with the tree and the quiz groups on
  // the first call after the open or a flatten.
  std::vector<std::shared_ptr<LMForm>> getForms() override;
  // setFormTree:formMap:form: hangs form under its parent name (made-up
  // ancestors on the way), map holding every node by full name.
  void setFormTreeFormMapForm(const std::shared_ptr<LMForm> &root, std::map<std::string, std::shared_ptr<LMForm>> &map,
                              const std::shared_ptr<LMForm> &form);
  // Writes the form's value when it differs from the field's (the document
  // is then modified); whether it wrote.
  bool updateValue(const std::shared_ptr<LMForm> &form) override;
  std::optional<std::string> getFieldNameValueKey(const std::shared_ptr<LMForm> &form, const std::string &key) override;
  std::optional<bool> getFieldBooleanValueKeyDefaultValue(const std::shared_ptr<LMForm> &form, const std::string &key,
                                                          bool defaultValue) override;
  std::optional<std::string> getFieldStringValueKey(const std::shared_ptr<LMForm> &form,
                                                    const std::string &key) override;
  std::optional<double> getFieldRealValueKey(const std::shared_ptr<LMForm> &form, const std::string &key) override;
  std::shared_ptr<LMQuizItem> quizItem(const std::shared_ptr<LMForm> &form) override;
  std::shared_ptr<LMQuizGroup> quizGroup(const std::shared_ptr<LMForm> &form) override;
  // Every form back to its default.
  bool resetForms() override;
  // The forms given and their subtrees back to their defaults.
  void resetForms(const std::vector<std::shared_ptr<LMForm>> &forms);
  // Draws the markup annotations and every field into the pages, saves in
  // place and reopens; the next getForms reads the flattened file.
  bool flatten() override;
  // The files' fields under rootTitle in one new file; YES when written.
  std::optional<bool> mergeFormFilesRootTitleOutPath(const std::vector<std::string> &paths,
                                                     const std::string &rootTitle, const std::string &outPath) override;
  // The page-space line destinations of the choice field's options.
  void loadLineDests(const std::shared_ptr<LMForm> &form);

  //----- XFDF (LMZPDFDocumentXFDF.cc)
  // The markup annotations and field values as one XFDF document into the
  // param's data (and the file at its path).
  bool exportXFDF(const std::shared_ptr<LMXFDFParam> &param) override;
  // The annotations (matched by name, else added) and field values of the
  // file at path (else of data); bad input changes nothing and is logged.
  bool importXFDF(const std::shared_ptr<LMXFDFParam> &param) override;
  bool removeAllMarkupAnnotation() override;
  // The trailer's /ID string which (0 or 1) in upper-case hexadecimal;
  // empty when there is none.
  std::string getIDInTrailer(int which);
  // The PDF an XFDF names by its "f href": a plain file name in the XFDF's
  // own folder (Documents without a path); nothing for none, absolute
  // paths, ".." and URLs.
  static std::optional<std::string> documentPathByXFDFDataPath(const LMBytes &data, const std::string &xfdfPath);
  static std::optional<std::string> documentPathByXFDFPath(const std::string &xfdfPath);

  void play() override {}
  void pause() override {}
  bool isStop() override { return !isOpened(); }
  bool isPause() override { return true; }

private:
  // The private helpers sit with the part they serve: the page edits'
  // steps in LMZPDFDocumentSave.cc, the opening and release steps in
  // LMZPDFDocument.cc, dropForms in LMZPDFDocumentForms.cc.
  // afterPageEdit; with complete false a step of the edit failed: nothing
  // is written, and the edit goes as when the file cannot take it.
  bool finishPageEdit(int first, int pagesBefore, bool otherChanges, bool complete);
  // Runs step count times, stopping at the first that fails, then
  // finishPageEdit from page first.
  bool countedPageEdit(int first, int count, const std::function<bool()> &step);
  // A failed open: the code, "openCompletion" with this model, opening NO.
  void failOpen(int code);
  // After the engine's answer: success steps or the failure's code.
  void finishOpen(int engineResult, const std::string &localPath, const std::string &password);
  // The remote road: the remembered or downloaded file, or the downloaded
  // bytes; the local path stays the URL when nothing was fetched.
  void fetchRemote(std::string &localPath, LMBytes &data);
  // Reads the stream into an engine memory stream and opens it; the
  // engine's result (0 when the stream failed).
  int openFromStream(std::istream &stream, const std::string &password);
  int openFromBytes(const std::string &bytes, const std::string &password);
  // Deletes the engine objects (waiting for their locks) and the provider.
  void releaseEngines();
  // The engines, the provider and the forms.
  void releaseAll();
  std::atomic<bool> releasePending_{false};

  std::atomic<DiDAZZezevo_lib *> docEngine{nullptr};
  std::atomic<DiDAZZezevo_lib *> pageEngine_{nullptr};
  std::atomic<DiDAZZezevo_lib *> thumbEngine_{nullptr};
  // The password that opened the document, for the page and thumbnail
  // objects.
  std::string openedPassword;
  // The page models by number; a footer page's request of its previous
  // page takes the lock again.
  std::recursive_mutex pageMapLock;
  std::mutex thumbnailFiles;
  std::map<int, std::shared_ptr<LMPage>> pageMap;
  std::atomic<bool> fastOpen_{false};
  // Guards the subtitle store: pages load on several queues.
  std::mutex subtitlesLock;
  // The forms are built once, by the first reader.
  std::mutex formsBuildLock;
  bool formsBuilt = false;
  // The built forms, tree and quiz groups dropped.
  void dropForms();
  // Why the last save failed, as this save's own errors told it.
  std::string saveFailure_;
};

// The failure code of an open whose engine answer was not 1, from what the
// engine reports: not encrypted 9; the "Standard" handler: 4 or 5 (with or
// without a password) when it accepts the owner password, else 3; any other
// handler: with a password, reopen (its answer 1 means opened: 0 here),
// else 3.
int LMZPDFOpenFailureCode(bool encrypted, const char *filter, bool ownerPasswordOK, bool hasPassword,
                          const std::function<int()> &reopen);

// The engine's error callback while documents are open: logs "PDFError = "
// with the category's name, the position (when 0 or more) and the message,
// then hands the message to the engine object's own callback.
void DiDAZZezevoiOS_ErrorCbk(void *data, ErrorCategory category, int position, const char *message);
