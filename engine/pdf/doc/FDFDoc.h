// A Forms Data Format file: its header, its cross-reference table and
// trailer read with the ordinary object layer, and the content of the
// root's /FDF dictionary: the PDF file it belongs to, that file's two
// identifiers, field values by full name and annotations.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "pdf/core/Object.h"
#include "util/GString.h"

class BaseStream;
class XRef;

// One field value. The full name is UTF-16 big-endian with the mark FE FF,
// the partial names from the top of the tree joined by ".".
class FDFField {
public:
  FDFField(GString *fullNameA, GString *valueA) : fullName(fullNameA), value(valueA) {}
  GString *getFullName() { return fullName.get(); }
  // /V when it is a string, else empty.
  GString *getValue() { return value.get(); }

private:
  std::unique_ptr<GString> fullName;
  std::unique_ptr<GString> value;
};

class FDFFields {
public:
  // fields: the /Fields array.
  FDFFields(Object *fields, XRef *xref);
  int getNumFields() const { return static_cast<int>(fields.size()); }
  FDFField *getField(int i) { return i >= 0 && i < getNumFields() ? fields[static_cast<size_t>(i)].get() : nullptr; }
  // The first field whose full name equals fullName byte for byte; -1 when none.
  int findField(GString *fullName);

private:
  std::vector<std::unique_ptr<FDFField>> fields;
};

class FDFAnnot {
public:
  FDFAnnot(Dict *dict, Ref refA, XRef *xrefA);
  FDFAnnot(const FDFAnnot &) = delete;
  FDFAnnot &operator=(const FDFAnnot &) = delete;

  int isOk() const { return ok; }
  // {-1, -1} for a dictionary stored directly in /Annots.
  Ref getRef() const { return ref; }
  GString *getSubtype() { return subtype.get(); }
  double getXMin() const { return xMin; }
  double getYMin() const { return yMin; }
  double getXMax() const { return xMax; }
  double getYMax() const { return yMax; }
  // /Page + 1; 0 without one.
  int getPage() const { return page; }
  GString *getName() { return name.get(); }
  GString *getReplyTo() { return replyTo.get(); }
  int getFlags() const { return flags; }
  // The annotation dictionary fetched by its reference; null for a direct one.
  Object *getObject(Object *out);
  int match(const char *nm);

private:
  Ref ref;
  XRef *xref;
  std::unique_ptr<GString> subtype;
  double xMin, yMin, xMax, yMax;
  int page;
  std::unique_ptr<GString> name;
  std::unique_ptr<GString> replyTo;
  int flags;
  int ok;
};

class FDFAnnots {
public:
  FDFAnnots(Object *annots, XRef *xrefA);
  int getNumAnnots() const { return static_cast<int>(annots.size()); }
  FDFAnnot *getAnnot(int i) { return i >= 0 && i < getNumAnnots() ? annots[static_cast<size_t>(i)].get() : nullptr; }
  FDFAnnot *findAnnot(const char *name);
  // A negative generation matches any.
  FDFAnnot *findAnnot(Ref *r);

private:
  XRef *xref;
  std::vector<std::unique_ptr<FDFAnnot>> annots;
};

class FDFDoc {
public:
  // Takes fileNameA over; tempDir stays the caller's.
  FDFDoc(GString *fileNameA, GString *tempDir);
  // Takes strA over.
  FDFDoc(BaseStream *strA, GString *tempDir);
  ~FDFDoc();
  FDFDoc(const FDFDoc &) = delete;
  FDFDoc &operator=(const FDFDoc &) = delete;

  int isOk() const { return ok; }
  int getErrorCode() const { return errCode; }
  double getVersion() const { return version; }
  GString *getFileName() { return fileName; }
  XRef *getXRef() { return xref; }
  // /UF or /F; nullptr when none.
  GString *getPDFFileName() { return pdfFileName; }
  // The /ID strings as lower-case hexadecimal; nullptr when absent.
  GString *getPermanentID() { return permanentID; }
  GString *getChangingID() { return changingID; }
  FDFFields *getFields() { return fields; }
  FDFAnnots *getAnnots() { return annots; }

  void setMutex(std::mutex *m) { mutex = m; }
  void Lock();
  void Unlock();

private:
  void setup(GString *tempDir);
  void checkHeader();
  void readRoot();

  GString *fileName;
  FILE *file;
  BaseStream *str;
  double version;
  XRef *xref;
  int ok;
  int errCode;
  GString *pdfFileName;
  GString *permanentID;
  GString *changingID;
  FDFFields *fields;
  FDFAnnots *annots;
  std::mutex *mutex;
};
