#include "pdf/doc/PDFDoc.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "pdf/action/LinkAction.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/Article.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/Outline.h"
#include "pdf/doc/XRef.h"
#include "util/AppendJournal.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"

#include "pdf/doc/Catalog.h"
#include "pdf/security/SecurityHandler.h"

namespace {

const char *const supportedVersionText = "1.7";
constexpr double supportedVersion = 1.7001;
constexpr int headerSearchSize = 1024;

} // namespace

PDFDoc::PDFDoc(GString *fileNameA, GString *ownerPassword, GString *userPassword, GString *tempDir, int startXref)
    : fileName(fileNameA), baseStr(nullptr), pdfVersion(0), xref(nullptr), catalog(nullptr), outline(nullptr),
      optContent(nullptr), ok(0), errCode(pdfErrNone), secHdlr(nullptr), fileID1(nullptr), fileID2(nullptr),
      docMutex(nullptr) {
  // A save of this file cut short (a crash, a kill) is undone first, by
  // the journal it left beside the file.
  if (fileName) recoverAppend(fileName->getCString());
  FILE *f = fileName ? openFile(fileName->getCString(), "rb") : nullptr;
  if (!f) {
    error(errIO, -1, "Couldn't open file '{0:t}'", fileName);
    errCode = pdfErrOpenFile;
    return;
  }
  Object none;
  baseStr = new FileStream(f, fileName->copy(), 0, 0, 0, &none);
  ok = setup(ownerPassword, userPassword, tempDir, startXref);
}

PDFDoc::PDFDoc(BaseStream *strA, GString *ownerPassword, GString *userPassword, GString *tempDir, int startXref,
               std::shared_ptr<const XRef::RebuiltTable> rebuilt)
    : fileName(nullptr), baseStr(strA), pdfVersion(0), xref(nullptr), catalog(nullptr), outline(nullptr),
      optContent(nullptr), ok(0), errCode(pdfErrNone), secHdlr(nullptr), fileID1(nullptr), fileID2(nullptr),
      docMutex(nullptr), rebuiltTable(std::move(rebuilt)) {
  if (baseStr->getFileName()) fileName = baseStr->getFileName()->copy();
  ok = setup(ownerPassword, userPassword, tempDir, startXref);
  // Needed only while opening.
  rebuiltTable.reset();
}

PDFDoc::~PDFDoc() {
  delete optContent;
  delete outline;
  delete catalog;
  delete xref;
  delete baseStr;
  delete fileName;
  delete secHdlr;
  delete fileID1;
  delete fileID2;
}

int PDFDoc::setup(GString *ownerPassword, GString *userPassword, GString *tempDir, int startXref) {
  baseStr->reset();
  checkHeader();
  if (!setup2(ownerPassword, userPassword, 0, tempDir, startXref)) {
    // Tables whose bytes arrive on demand are never rebuilt, and a wrong
    // password or an I/O failure is not a damaged table.
    if (baseStr->getKind() == strRangeDownload) return 0;
    if (errCode != pdfErrBadCatalog && errCode != pdfErrDamaged) return 0;
    error(errSyntaxWarning, -1, "PDF file is damaged - attempting to reconstruct xref table...");
    if (!setup2(ownerPassword, userPassword, 1, tempDir, 0)) return 0;
  }
  outline = new Outline(catalog->getOutline(), this);
  optContent = new OptionalContent(this);
  xref->setOptionalContent(optContent);
  return 1;
}

int PDFDoc::setup2(GString *ownerPassword, GString *userPassword, int rebuild, GString *tempDir, int startXref) {
  xref = new XRef(baseStr, rebuild, tempDir ? tempDir->getCString() : nullptr, startXref,
                  rebuild ? rebuiltTable : nullptr);
  if (!xref->isOk()) {
    error(errSyntaxError, -1, "Couldn't read xref table");
    errCode = xref->getErrorCode();
    if (!errCode) errCode = pdfErrDamaged;
    delete xref;
    xref = nullptr;
    return 0;
  }
  if (!checkEncryption(ownerPassword, userPassword)) {
    errCode = pdfErrEncrypted;
    delete xref;
    xref = nullptr;
    return 0;
  }
  // A rebuilt table of an encrypted file adds its compressed objects only
  // now that the key is known.
  xref->readRepairedObjectStreams();
  catalog = new Catalog(this);
  if (!catalog->isOk()) {
    error(errSyntaxError, -1, "Couldn't read page catalog");
    errCode = pdfErrBadCatalog;
    delete catalog;
    catalog = nullptr;
    delete xref;
    xref = nullptr;
    return 0;
  }
  return 1;
}

// The number after "%PDF-", read the same under every locale.
static double parseVersion(const char *p) {
  double v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10) v += (*p - '0') * scale;
  }
  return v;
}

void PDFDoc::checkHeader() {
  char hdrBuf[headerSearchSize + 1];
  pdfVersion = 0;
  // Past the end nothing more is read: each attempt would be a new read
  // of the file.
  bool atEnd = false;
  for (int i = 0; i < headerSearchSize; ++i) {
    int c = atEnd ? EOF : baseStr->getChar();
    atEnd = c == EOF;
    hdrBuf[i] = c == EOF ? static_cast<char>(0xFF) : static_cast<char>(c);
  }
  hdrBuf[headerSearchSize] = '\0';
  int i;
  for (i = 0; i < headerSearchSize - 5; ++i) {
    if (!strncmp(&hdrBuf[i], "%PDF-", 5)) break;
  }
  if (i >= headerSearchSize - 5) {
    error(errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
    return;
  }
  // Offsets of the file count from the "%" of the header.
  baseStr->moveStart(i);
  char *context = nullptr;
  char *p = strtok_r(&hdrBuf[i + 5], " \t\n\r", &context);
  if (!p) {
    error(errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
    return;
  }
  pdfVersion = parseVersion(p);
  if (!(p[0] >= '0' && p[0] <= '9') || pdfVersion > supportedVersion) {
    error(errSyntaxWarning, -1, "PDF version {0:s} -- this reader supports version {1:s} (continuing anyway)", p,
          supportedVersionText);
  }
}

int PDFDoc::checkEncryption(GString *ownerPassword, GString *userPassword) {
  int result = 1;
  Object encrypt;
  xref->getTrailerDict()->dictLookup("Encrypt", &encrypt);
  if (encrypt.isDict()) {
    SecurityHandler *h = SecurityHandler::make(this, &encrypt);
    if (!h) {
      result = 0;
    } else {
      delete secHdlr;
      secHdlr = h;
      if (!secHdlr->isUnencrypted()) {
        if (secHdlr->checkEncryption(ownerPassword, userPassword)) {
          xref->setEncryption(secHdlr->getPermissionFlags(), secHdlr->getOwnerPasswordOk(), secHdlr->getFileKey(),
                              secHdlr->getFileKeyLength(), secHdlr->getEncVersion(), secHdlr->getEncAlgorithm(),
                              secHdlr->getStringAlgorithm());
        } else {
          result = 0;
        }
      }
    }
  }

  Object id;
  xref->getTrailerDict()->dictLookup("ID", &id);
  if (id.isArray()) {
    Object s;
    if (id.arrayGet(0, &s)->isString()) {
      delete fileID1;
      fileID1 = s.getString()->copy();
    }
    if (id.arrayGetLength() >= 2 && id.arrayGet(1, &s)->isString()) {
      delete fileID2;
      fileID2 = s.getString()->copy();
    }
  }
  return result;
}

int PDFDoc::getNumPages() const { return catalog ? catalog->getNumPages() : 0; }

int PDFDoc::setErrorCode(int code) {
  if (!code) return 0;
  errCode = code;
  ok = 0;
  if (xref) xref->setErrorCode(code);
  return code;
}

void PDFDoc::setOutline(Outline *o) {
  if (o == outline) return;
  delete outline;
  outline = o;
}

int PDFDoc::Lock() {
  if (docMutex) docMutex->lock();
  return 0;
}

int PDFDoc::Unlock() {
  if (docMutex) docMutex->unlock();
  return 0;
}

int PDFDoc::reopenWithPassword(GString *ownerPassword, GString *userPassword, GString *tempDir, int startXref) {
  if (errCode != pdfErrEncrypted) return ok;
  delete secHdlr;
  secHdlr = nullptr;
  errCode = pdfErrNone;
  baseStr->close();
  ok = setup(ownerPassword, userPassword, tempDir, startXref);
  return ok;
}

int PDFDoc::reload() {
  if (!xref) return 0;
  if (fileReplaced && reopenFile() == 0) fileReplaced = false;
  baseStr->close();
  if (baseStr->getKind() == strFile) static_cast<FileStream *>(baseStr)->forgetCachedData();
  baseStr->reset();
  // A document whose file no longer reads is marked failed rather than left
  // serving objects of the old table.
  bool xrefOk = xref->reload() != 0;
  if (!xrefOk) {
    error(errSyntaxError, -1, "Couldn't read xref table");
    setErrorCode(pdfErrDamaged);
  }
  // The old catalog's pages belong to the old table: it goes in every case.
  // Over a table that failed, the new catalog is an unusable one without
  // pages, so page lookups fail too.
  delete catalog;
  catalog = new Catalog(this);
  if (!xrefOk) return 0;
  if (!catalog->isOk()) {
    error(errSyntaxError, -1, "Couldn't read page catalog");
    setErrorCode(pdfErrBadCatalog);
    return 0;
  }
  // The new outline checks its items against the document's outline while
  // it reads: the old one must be gone by then.
  delete outline;
  outline = nullptr;
  outline = new Outline(catalog->getOutline(), this);
  return 1;
}

int PDFDoc::reopenFile() {
  if (!fileName || baseStr->getKind() != strFile) return 1;
  FILE *f = openFile(fileName->getCString(), "rb");
  if (!f) {
    error(errIO, -1, "Couldn't open file '{0:t}'", fileName);
    return 1;
  }
  // Streams still out on the old file keep it open and read what they
  // were made for.
  Object none;
  BaseStream *old = baseStr;
  baseStr = new FileStream(f, fileName->copy(), 0, 0, 0, &none);
  // The new file may start its header elsewhere.
  baseStr->reset();
  checkHeader();
  baseStr->reset();
  xref->setBaseStream(baseStr, baseStr->getStart());
  delete old;
  return 0;
}

OptionalContent *PDFDoc::resetOptionalContent() {
  delete optContent;
  optContent = new OptionalContent(this);
  if (xref) xref->setOptionalContent(optContent);
  return optContent;
}

int PDFDoc::resetFile(const char *path) {
  if (!path || !*path || (fileName && !fileName->cmp(path))) return 0;
  FILE *f = openFile(path, "rb");
  if (!f) return 1;
  if (baseStr->getKind() == strFile) {
    FileStream *fs = static_cast<FileStream *>(baseStr);
    int pos = fs->getPos();
    delete fileName;
    fileName = new GString(path);
    fs->resetFile(f, new GString(path));
    fs->setPos(static_cast<unsigned int>(pos));
    return 0;
  }
  delete fileName;
  fileName = new GString(path);
  // The copy holds the same bytes, junk before the header included: offsets
  // keep counting from the header.
  unsigned int oldStart = baseStr->getStart();
  delete baseStr;
  Object none;
  baseStr = new FileStream(f, new GString(path), 0, 0, 0, &none);
  if (oldStart) baseStr->moveStart(static_cast<int>(oldStart));
  baseStr->reset();
  if (xref) xref->setBaseStream(baseStr, baseStr->getStart());
  return 0;
}

int PDFDoc::saveAs(GString *name, int length, Stream *tail) {
  // Saving opens the target afresh: the document's own file, by any name,
  // would be cut while it is read.
  if (name && fileName && sameFile(name->getCString(), fileName->getCString())) {
    error(errIO, -1, "Couldn't write file '{0:t}': it is the document's own file", name);
    return 0;
  }
  return baseStr->saveAs(name, length, tail) ? 1 : 0;
}

int PDFDoc::append(int offset, Stream *tail) {
  if (!baseStr->appendable()) return 1;
  return baseStr->append(offset, tail) ? 0 : 1;
}

const char *PDFDoc::getEncFilter() const {
  if (!secHdlr) return nullptr;
  const char *name = secHdlr->getFilter();
  return name ? name : "";
}

int PDFDoc::requestPage(int page) {
  int err = baseStr->getLastError();
  if (err) return err < 0 ? err : -err;
  if (baseStr->getKind() != strRangeDownload) return 0;
  // Loading the page fetches its missing blocks through the stream; every
  // object fetch takes the document lock itself.
  Page *p = catalog ? catalog->getPage(page) : nullptr;
  err = baseStr->getLastError();
  if (err) return err < 0 ? err : -err;
  return p ? 1 : 0;
}

int PDFDoc::isLinearized() {
  Object none;
  BaseStream *sub = baseStr->makeSubStream(baseStr->getStart(), 0, 0, &none);
  if (!sub) return 0;
  // With the table, a stream's indirect /Length resolves.
  Parser parser(xref, new Lexer(xref, sub), 1);
  Object o1, o2, o3, o4;
  parser.getObj(&o1);
  parser.getObj(&o2);
  parser.getObj(&o3);
  parser.getObj(&o4);
  if (!o1.isInt() || !o2.isInt() || !o3.isCmd("obj") || !o4.isDict()) return 0;
  Object lin;
  o4.dictLookup("Linearized", &lin);
  return lin.isNum() && lin.getNum() > 0 ? 1 : 0;
}

//------------------------------------------------------------------------
// Attachments, articles and link destinations
//------------------------------------------------------------------------

int PDFDoc::saveEmbeddedFile(int i, const char *path) {
  FILE *f = path ? openFile(path, "wb") : nullptr;
  if (!f) {
    error(errIO, -1, "Couldn't open file '{0:s}'", path ? path : "");
    return 0;
  }
  int result = saveEmbeddedFile2(i, f);
  if (fclose(f) != 0) {
    error(errIO, -1, "Couldn't write file '{0:s}'", path);
    result = 0;
  }
  return result;
}

int PDFDoc::saveEmbeddedFile2(int i, FILE *f) {
  if (!catalog || !f) return 0;
  Object stream;
  if (!catalog->getEmbeddedFileStreamObj(i, &stream)) return 0;
  stream.streamReset();
  char buf[65536];
  int n;
  int ok = 1;
  while ((n = stream.getStream()->getBlock(buf, static_cast<int>(sizeof(buf)))) > 0) {
    if (fwrite(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
      ok = 0;
      break;
    }
  }
  stream.streamClose();
  // Buffered bytes that cannot be written fail here or at the close.
  if (ok && (fflush(f) != 0 || ferror(f))) ok = 0;
  if (!ok) error(errIO, -1, "Couldn't write embedded file");
  return ok;
}

Articles *PDFDoc::getArticles() {
  if (!catalog) return nullptr;
  Object *threads = catalog->getThreads();
  if (!threads->isArray() || threads->arrayGetLength() < 1) return nullptr;
  return new Articles(threads, catalog);
}

namespace {

// The page of a bead's /P reference; 0 when it names no page.
int beadPage(XRef *xref, Catalog *catalog, Object *bead) {
  Object b, p;
  if (!bead->fetch(xref, &b)->isDict() || !isRefLike(*b.dictLookupNF("P", &p))) return 0;
  Ref r = refOf(p);
  return catalog->findPage(r.num, r.gen);
}

// Follows /N from the thread's first bead n times; the bead reached as
// stored, or null. The beads of a thread form a ring: once a bead repeats,
// the steps left are taken modulo the ring's length, so a huge index cannot
// keep the walk going.
void nthBead(XRef *xref, Object *thread, int n, Object *bead) {
  thread->dictLookupNF("F", bead);
  std::map<std::pair<int, int>, int> stepOf;
  for (int i = 0; i < n && isRefLike(*bead); ++i) {
    Ref r = refOf(*bead);
    auto [it, fresh] = stepOf.emplace(std::make_pair(r.num, r.gen), i);
    if (!fresh) {
      int cycle = i - it->second;
      n = i + (n - i) % cycle;
      stepOf.clear();
      stepOf.emplace(std::make_pair(r.num, r.gen), i);
      if (i >= n) break;
    }
    Object b;
    if (!bead->fetch(xref, &b)->isDict()) {
      bead->initNull();
      return;
    }
    b.dictLookupNF("N", bead);
  }
}

} // namespace

int PDFDoc::getLinkDestPageNo(LinkAction *action) {
  if (!action || !catalog) return 0;
  int page = 0;
  switch (action->getKind()) {
  case actionGoTo: {
    auto *go = static_cast<LinkGoTo *>(action);
    LinkDest *dest = go->getDest();
    LinkDest *found = nullptr;
    if (!dest && go->getNamedDest()) dest = found = catalog->findDest(go->getNamedDest());
    if (dest && dest->isOk()) {
      page = dest->isPageRef() ? catalog->findPage(dest->getPageRef().num, dest->getPageRef().gen) : dest->getPageNum();
    }
    delete found;
    break;
  }
  case actionGoToR: {
    LinkDest *dest = static_cast<LinkGoToR *>(action)->getDest();
    return dest && dest->isOk() && !dest->isPageRef() ? dest->getPageNum() : 0;
  }
  case actionArticle: {
    auto *art = static_cast<LinkArticle *>(action);
    if (art->getBeadRef().num > 0) {
      Object bead;
      xref->getRefObj(art->getBeadRef().num, art->getBeadRef().gen, &bead);
      page = beadPage(xref, catalog, &bead);
      break;
    }
    Object thread;
    if (art->getThreadRef().num > 0) {
      xref->fetch(art->getThreadRef().num, art->getThreadRef().gen, &thread);
    } else {
      Object *threads = catalog->getThreads();
      if (!threads->isArray()) break;
      int n = threads->arrayGetLength();
      if (art->getThreadIndex() >= 0 && art->getThreadIndex() < n) {
        threads->arrayGet(art->getThreadIndex(), &thread);
      } else if (art->getThreadTitle()) {
        for (int i = 0; i < n && !thread.isDict(); ++i) {
          Object t, info, title;
          if (threads->arrayGet(i, &t)->isDict() && t.dictLookup("I", &info)->isDict() &&
              info.dictLookup("Title", &title)->isString() && !title.getString()->cmp(art->getThreadTitle())) {
            thread = std::move(t);
          }
        }
      }
    }
    if (!thread.isDict()) break;
    Object bead;
    nthBead(xref, &thread, art->getBeadIndex() > 0 ? art->getBeadIndex() : 0, &bead);
    page = beadPage(xref, catalog, &bead);
    break;
  }
  default: return 0;
  }
  return page >= 1 && page <= catalog->getNumPages() ? page : 0;
}
