/*
 * Opens or builds a document for editing, ties a writer to it, saves and closes it, and sets
 * passwords on a writer's output. Open and OpenEmpty each build a PDFDoc and hand it to attach,
 * which creates the writer, links it to the document's cross-reference table and initialises the
 * exporter with it. After that doc, writer and exporter are shared state, used by Save and taken
 * apart by Close in a fixed order. An editor that takes its document and writer from the exporter
 * it is given leaves opened at 0, so Close does nothing there.
 */
#include "maker/DiDAZMaker.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "crypto/CryptKey.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

constexpr int messageBufferSize = 1000;
constexpr int identifierLength = 32;

// Permission bits: the reserved ones and extraction for accessibility
// always; then print (and high quality), modify (and assemble), copy, and
// annotations (and form filling).
constexpr unsigned int permBase = 0xFFFFF0C0u | 0x200u;
// Print, modify and annotations each pair a basic bit with a finer one. With all four groups
// granted the value is 0xFFFFFFFC; with printing alone it is 0xFFFFFAC4.
constexpr unsigned int permPrint = 0x4u | 0x800u;
constexpr unsigned int permModify = 0x8u | 0x400u;
constexpr unsigned int permCopy = 0x10u;
constexpr unsigned int permAnnots = 0x20u | 0x100u;

// The blank one-page document, with its cross-reference offsets counted
// as it is built.
std::string blankDocument() {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\r\n";
  // Indexed by object number, slot 0 unused, because the objects are written in the order 3, 4, 5,
  // 2, 1, 6 while the table lists them from 1 to 6. The header takes 16 bytes, so object 3 is
  // recorded at offset 16.
  long offsets[7] = {0};
  auto object = [&](int num, const std::string &body) {
    offsets[num] = (long)out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.2 841.92]/Contents 4 0 R/Resources 5 0 R>>");
  // Length 4 counts q, Q and their two newlines; the line end before endstream is not part of the
  // data.
  object(4, "<</Length 4>>\nstream\r\nq\nQ\n\r\nendstream");
  object(5, "<</ProcSet[/PDF]>>");
  object(2, "<</Type/Pages/Count 1/Kids[3 0 R]>>");
  object(1, "<</Type/Catalog/Pages 2 0 R>>");
  object(6, "<</Creator(Zezevo)/Producer(Zezevo)/ModDate(D:20110807152334+09'00')"
            "/CreationDate(D:20110807152334+09'00')>>");
  const long xref = (long)out.size();
  out += "xref\n0 7 \n0000000000 65535 f\r\n";
  for (int i = 1; i <= 6; ++i) {
    // An entry must be exactly 20 bytes, line end included: 10 digits, a space, 5 digits, a space,
    // the letter n, CR and LF.
    char line[32];
    std::snprintf(line, sizeof line, "%010ld 00000 n\r\n", offsets[i]);
    out += line;
  }
  out += "trailer\n<</Size 7/Info 6 0 R/Root 1 0 R/ID[<00000000000000000000000000000000>"
         "<00000000000000000000000000000000>]>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The caller's identifier when it is hexadecimal digits (the first 32,
// upper-cased); else empty.
std::string hexIdentifier(const char *text) {
  // Reading stops at 32 digits without looking at what follows, and a shorter text keeps its
  // length: "3fa" gives "3FA". One other character among those read empties the result, which
  // makes OpenEmpty use a random identifier.
  std::string out;
  for (const char *p = text; p && *p && out.size() < (size_t)identifierLength; ++p) {
    if (!std::isxdigit((unsigned char)*p)) return "";
    out += (char)std::toupper((unsigned char)*p);
  }
  return out;
}

const char *orNull(const char *password) { return password && *password ? password : nullptr; }

} // namespace

DiDAZMaker::DiDAZMaker(PDFExporter *exporterA, int ownsExporterA)
    : exporter(exporterA), ownsExporter(ownsExporterA ? 1u : 0u) {
  writer = exporter ? exporter->GetWriter() : nullptr;
  doc = writer ? writer->GetDoc() : nullptr;
}

// Close calls the exporter, so it must run before the exporter is deleted.
DiDAZMaker::~DiDAZMaker() {
  if (opened) Close();
  if (ownsExporter) delete exporter;
}

bool DiDAZMaker::ready() const { return doc && doc->isOk() && writer; }

//------------------------------------------------------------------------
// Opening, closing, saving
//------------------------------------------------------------------------

int DiDAZMaker::attach(PDFDoc *docA, unsigned long baseLength, int incrementalA) {
  // Takes over docA whatever the outcome: it is deleted here on failure and kept in doc until
  // Close on success, so callers must not delete it after this call.
  XDiDAZWriter *w = incrementalA ? new XDiDAZIncrementalWriter(baseLength) : new XDiDAZWriter();
  w->SetTempDir(exporter->GetTempDir());
  // The writer does not own what it is given here: the editor deletes the
  // document on Close.
  if (w->AttachPDFDoc(docA) != 0) {
    w->DetachPDFDoc();
    delete w;
    delete docA;
    return 0;
  }
  docA->getXRef()->setWriter(w);
  doc = docA;
  writer = w;
  exporter->Init(writer, 0, 1);
  opened = 1;
  incremental = incrementalA;
  return 1;
}

int DiDAZMaker::Open(const char *path, const char *password, int incrementalA) {
  if (!path || !ownsExporter || !exporter || doc || writer) return 0;
  GString pw(password ? password : "");
  GString dir(exporter->GetTempDir());
  // An empty password is passed on as an empty string, a NULL one as no password at all.
  auto *d = new PDFDoc(new GString(path), password ? &pw : nullptr, nullptr, &dir);
  if (!d->isOk() || !openedAsOwner(d)) {
    if (d->isOk()) error(errNotAllowed, -1, "'{0:s}' is edited only with its owner password", path);
    delete d;
    return 0;
  }
  BaseStream *base = d->getBaseStream();
  // A save after a punch reopens the file whole.
  exporter->SetSavePassword(password);
  return attach(d, base ? base->getLength() : 0, incrementalA);
}

int DiDAZMaker::OpenEmpty(int incrementalA, const char *identifier) {
  if (!ownsExporter || !exporter || doc || writer) return 0;
  CachedBlockStream *str = exporter->NewTempStream(nullptr, 1, 0);
  if (!str) return 0;
  const std::string blank = blankDocument();
  if (str->write(blank.data(), (long)blank.size()) != (long)blank.size()) {
    delete str;
    return 0;
  }
  str->reset();
  GString dir(exporter->GetTempDir());
  // From here the stream goes with the document: on failure only d is deleted.
  auto *d = new PDFDoc(str, nullptr, nullptr, &dir);
  if (!d->isOk()) {
    delete d;
    return 0;
  }
  if (!attach(d, (unsigned long)blank.size(), incrementalA)) return 0;
  std::unique_ptr<GString> now(GetCurrentTimeString());
  // Replaces the fixed dates of the built-in document; one string serves both, so they agree.
  exporter->SetDocInfo("ModDate", now.get());
  exporter->SetDocInfo("CreationDate", now.get());
  // The identifiers are written inside "<" and ">": a caller's text that
  // is not hexadecimal is refused for a random identifier.
  std::string id = hexIdentifier(identifier);
  if (id.empty()) {
    if (identifier && *identifier)
      error(errSyntaxWarning, -1, "File identifier is not hexadecimal: a random one is used");
    char r[identifierLength + 1];
    RandString32(r);
    id = r;
  }
  writer->SetDocIDs(id, id);
  return 1;
}

int DiDAZMaker::Close() {
  if (!opened) return 0;
  // The writer is unlinked from the cross-reference table and detached before it is deleted, so
  // the document, deleted last, is not left pointing to a dead writer.
  PDFDoc *d = doc;
  doc = nullptr;
  if (d && d->getXRef() && d->getXRef()->getWriter() == writer) d->getXRef()->setWriter(nullptr);
  if (writer) {
    writer->DetachPDFDoc();
    delete writer;
    writer = nullptr;
  }
  exporter->Close();
  delete d;
  opened = 0;
  return 1;
}

int DiDAZMaker::Save(const char *path) {
  if (!exporter) return 0;
  // incremental starts at 1 and only attach changes it. For a whole write a NULL path fails, and
  // WriteToFile's 0 for success is turned into 1.
  if (incremental) return exporter->SaveIncremental(path, 0);
  return path && writer && writer->WriteToFile(path) == 0 ? 1 : 0;
}

//------------------------------------------------------------------------
// Hooks
//------------------------------------------------------------------------

void DiDAZMaker::SetShowProgressProc(int (*proc)(void *, long, long), void *data) {
  progressProc = proc;
  progressData = data;
}

void DiDAZMaker::SetShowMessageProc(int (*proc)(void *, const char *, int), void *data) {
  messageProc = proc;
  messageData = data;
  // The buffer exists only while a hook is set; swapping one hook for another keeps it.
  if (!proc) {
    messageBuffer.reset();
  } else if (!messageBuffer) {
    messageBuffer.reset(new char[messageBufferSize]);
  }
}

int DiDAZMaker::ShowProgress(long done, long total) {
  return progressProc ? progressProc(progressData, done, total) : 1;
}

int DiDAZMaker::ShowMessage(const char *text, int code) {
  return messageProc ? messageProc(messageData, text, code) : 1;
}

int DiDAZMaker::PrintMessage(int code, const char *format, ...) {
  if (!messageProc || !messageBuffer || !format) return 1;
  va_list args;
  va_start(args, format);
  // Longer text is cut: the buffer always ends in its terminating NUL.
  std::vsnprintf(messageBuffer.get(), messageBufferSize, format, args);
  va_end(args);
  return messageProc(messageData, messageBuffer.get(), code);
}

//------------------------------------------------------------------------
// Encryption
//------------------------------------------------------------------------

int DiDAZMaker::EncryptByPasswordEx(XDiDAZWriter *w, const char *ownerPassword, const char *userPassword,
                                    int allowPrint, int allowModify, int allowCopy, int allowAnnotations, int revision,
                                    int newIdentifier, const char *subFilter) {
  if (!w) return makerErrBadArgs;
  const char *owner = orNull(ownerPassword);
  const char *user = orNull(userPassword);
  if (!owner && !user) {
    w->SetPasswd(0, 0, nullptr, nullptr, 0, true, nullptr);
    return 0;
  }
  unsigned int p = permBase;
  if (allowPrint) p |= permPrint;
  if (allowModify) p |= permModify;
  if (allowCopy) p |= permCopy;
  if (allowAnnotations) p |= permAnnots;
  if (revision < 4) revision = 3;
  // From revision 5 on, a missing owner password is replaced by the user password; below that NULL
  // is passed on. Revision 2 with only a user password thus becomes revision 3 with a NULL owner.
  if (revision >= 5 && !owner) owner = user;
  w->SetPasswd(128, p, owner, user, revision, newIdentifier != 0, subFilter);
  return 0;
}

int DiDAZMaker::EncryptByPasswordEx(const char *inPath, const char *inPassword, const char *outPath,
                                    const char *ownerPassword, const char *userPassword, int allowPrint,
                                    int allowModify, int allowCopy, int allowAnnotations, int revision,
                                    int newIdentifier, const char *subFilter) {
  if (!exporter) return 0;
  // The lock is needed only when the open document itself is the source. It is not recursive, so a
  // caller already holding it must not pass a NULL inPath.
  const bool locked = !inPath && doc;
  if (locked) doc->Lock();
  int result = 0;
  if (XDiDAZWriter *w = exporter->OpenWriter(inPath, inPassword, 1, 1)) {
    // w is not NULL here, so the writer form cannot return makerErrBadArgs and its result is
    // ignored.
    EncryptByPasswordEx(w, ownerPassword, userPassword, allowPrint, allowModify, allowCopy, allowAnnotations, revision,
                        newIdentifier, subFilter);
    result = exporter->SaveWriter(w, outPath);
    exporter->CloseWriter(w);
  }
  if (locked) doc->Unlock();
  return result;
}
