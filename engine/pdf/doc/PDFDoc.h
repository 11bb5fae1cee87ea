// One open PDF document: its bytes, cross-reference table, security
// handler, catalog, outline and optional-content state, and why opening
// failed when it did.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>

#include "pdf/core/Object.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

class Articles;
class BaseStream;
class Catalog;
class LinkAction;
class Links;
class GString;
class OutputDev;
class OptionalContent;
class Outline;
class SecurityHandler;
class XRef;

// Values of errCode.
enum { pdfErrNone = 0, pdfErrOpenFile = 1, pdfErrBadCatalog = 2, pdfErrDamaged = 3, pdfErrEncrypted = 4 };

class PDFDoc {
public:
  // Takes fileNameA over; the passwords and the temporary folder stay the
  // caller's. startXref > 0 gives the offset of the newest xref section.
  PDFDoc(GString *fileNameA, GString *ownerPassword = nullptr, GString *userPassword = nullptr,
         GString *tempDir = nullptr, int startXref = 0);
  // Takes strA over. A damaged table is taken from rebuilt (another
  // document's rebuild over the same bytes, XRef::getRebuiltTable) rather
  // than rebuilt again.
  PDFDoc(BaseStream *strA, GString *ownerPassword = nullptr, GString *userPassword = nullptr,
         GString *tempDir = nullptr, int startXref = 0, std::shared_ptr<const XRef::RebuiltTable> rebuilt = nullptr);
  ~PDFDoc();
  PDFDoc(const PDFDoc &) = delete;
  PDFDoc &operator=(const PDFDoc &) = delete;

  int isOk() const { return ok; }
  int getErrorCode() const { return errCode; }
  // A non-zero code marks the document failed; returns the code.
  int setErrorCode(int code);

  GString *getFileName() const { return fileName; }
  BaseStream *getBaseStream() const { return baseStr; }
  XRef *getXRef() const { return xref; }
  Catalog *getCatalog() const { return catalog; }
  Outline *getOutline() const { return outline; }
  // Replaces the outline by o (taken over); the old one is deleted.
  void setOutline(Outline *o);
  OptionalContent *getOptionalContent() const { return optContent; }
  double getPDFVersion() const { return pdfVersion; }
  GString *getFileID1() const { return fileID1; }
  GString *getFileID2() const { return fileID2; }
  int getNumPages() const;

  // The document lock; 0 and nothing done while no mutex is installed.
  void setDocMutex(std::mutex *m) { docMutex = m; }
  int Lock();
  int Unlock();

  // Only after a failure for want of a password (errCode 4); returns ok.
  int reopenWithPassword(GString *ownerPassword, GString *userPassword, GString *tempDir, int startXref);
  // Reads the file again after it changed on disk; 0 (and the document
  // unusable) on failure. A file replaced under its name is opened anew.
  int reload();
  // A new file took the name of the document's own: the document keeps
  // reading the bytes it opened (its table points into them) until reload.
  void noteFileReplaced() { fileReplaced = true; }
  bool isFileReplaced() const { return fileReplaced; }
  OptionalContent *resetOptionalContent();
  // Points the document at a copy of its file; 0 when it acted or had
  // nothing to do, 1 when the file cannot be opened.
  int resetFile(const char *path);

  // 1 on success.
  int saveAs(GString *name, int length, Stream *tail);
  // 0 on success, 1 on failure or when the file cannot be appended to.
  int append(int offset, Stream *tail);

  SecurityHandler *getSecurityHandler() const { return secHdlr; }
  // NULL without a security handler.
  const char *getEncFilter() const;

  // Writes attachment i (0 to the count less one) to a file at path, which
  // is the caller's choice, never a name from the document. 1 on success; 0
  // when the file cannot be made, written or closed.
  int saveEmbeddedFile(int i, const char *path);
  // Writes attachment i into an open file; 0 when the attachment has no
  // stream or a write fails.
  int saveEmbeddedFile2(int i, FILE *f);

  // The article threads; nullptr when /Threads is not a non-empty array.
  // The caller deletes the result.
  Articles *getArticles();
  // The page (1 to the page count) a go-to, remote go-to or article action
  // leads to; 0 for none. A remote go-to's page is returned unchecked.
  int getLinkDestPageNo(LinkAction *action);

  // Page drawing, passed on to the page (see Page::display and
  // Page::displaySlice); displayPages draws first to last in turn.
  void displayPage(OutputDev *out, int page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                   int printing, int drawContents, int annotMode, int opListMode, int (*abortCheckCbk)(void *data),
                   void *abortCheckCbkData);
  void displayPages(OutputDev *out, int firstPage, int lastPage, double hDPI, double vDPI, int rotate, int useMediaBox,
                    int crop, int printing, int drawContents, int annotMode, int opListMode,
                    int (*abortCheckCbk)(void *data), void *abortCheckCbkData);
  void displayPageSlice(OutputDev *out, int page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                        int printing, int sliceX, int sliceY, int sliceW, int sliceH, int drawContents, int annotMode,
                        int opListMode, int (*abortCheckCbk)(void *data), void *abortCheckCbkData);
  // The links of a page (the caller deletes them), NULL for a page that
  // cannot be had; processLinks hands them to the device.
  Links *getLinks(int page);
  void processLinks(OutputDev *out, int page);

  // 0 when the page is available (every page of a local file), negative
  // when the base stream failed.
  int requestPage(int page);
  int isLinearized();

private:
  int setup(GString *ownerPassword, GString *userPassword, GString *tempDir, int startXref);
  int setup2(GString *ownerPassword, GString *userPassword, int rebuild, GString *tempDir, int startXref);
  void checkHeader();
  // Reads the file now under fileName instead of the one opened; 0 on
  // success.
  int reopenFile();
  int checkEncryption(GString *ownerPassword, GString *userPassword);

  GString *fileName;
  BaseStream *baseStr;
  double pdfVersion;
  XRef *xref;
  Catalog *catalog;
  Outline *outline;
  OptionalContent *optContent;
  int ok;
  int errCode;
  SecurityHandler *secHdlr;
  GString *fileID1;
  GString *fileID2;
  std::mutex *docMutex;
  std::shared_ptr<const XRef::RebuiltTable> rebuiltTable;
  bool fileReplaced = false;
};

// Holds the document lock (PDFDoc::Lock) for a scope.
class PDFDocLock {
public:
  explicit PDFDocLock(PDFDoc *d) : doc(d) { doc->Lock(); }
  ~PDFDocLock() { doc->Unlock(); }
  PDFDocLock(const PDFDocLock &) = delete;
  PDFDocLock &operator=(const PDFDocLock &) = delete;

private:
  PDFDoc *doc;
};
