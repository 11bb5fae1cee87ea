// Writes Forms Data Format files: field values and annotations to be
// imported elsewhere. It starts from a built-in minimal FDF document (or one
// it is given), adds a tree of field names with values and annotation
// objects to the catalog's /FDF dictionary, and writes "%FDF-1.4" files
// without a cross-reference table, which the FDF reader finds by scanning.
//
// Result codes are the writers': 0 success, 1 the file cannot be created,
// 3 the document did not open, 10 a write fell short, 18 no document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diDAZWriter/XPDObj.h"

class Array;
class Dict;
class FDFDoc;
class XBuffer;
class XRef;

// The catalog, written with the two identifiers in its /FDF dictionary.
class XPDObjFDFCatalog : public XPDObj {
public:
  void Write(XBuffer *buf) override;
  std::string docID;
  std::string instanceID;
};

class XZoFDFWriter {
public:
  // tempDir (copied) may be NULL. Loads the built-in template.
  explicit XZoFDFWriter(const char *tempDir);
  virtual ~XZoFDFWriter();
  XZoFDFWriter(const XZoFDFWriter &) = delete;
  XZoFDFWriter &operator=(const XZoFDFWriter &) = delete;

  virtual int SetupNewNums();
  virtual int Write();
  // Takes the document over: 18 for NULL, 3 when it did not open, else
  // Setup's result.
  virtual int AttachFDFDoc(FDFDoc *docA);
  // The document goes back to the caller.
  virtual FDFDoc *DetachFDFDoc();
  // One record per object number of the document, in order.
  virtual int Setup();
  virtual int WriteHeader();
  virtual int WriteBody();
  virtual int WriteXRef();
  virtual int WriteTrailer();
  virtual XPDObj *NewObject();

  // An FDF document over data (which stays the caller's while the writer
  // lives).
  int LoadDoc(const unsigned char *data, int len);
  void Unload();
  const char *GetTempDir();

  // Takes rec over; the new number of records.
  int AddObj(XPDObj *rec);
  int GetNextObjNum() const { return nextNumber; }
  int GetCurrentNumObj() const { return objectCount; }
  XPDObj *FindPDObj(int num, int gen) const;
  XPDObj *GetPDObj(int i) const;
  int GetNumPDObj() const { return (int)objects.size(); }
  FDFDoc *GetDoc() const { return document; }
  double GetVersion() const { return version; }

  // The buffer is owned; SetBuffer frees the one it replaces.
  void SetBuffer(XBuffer *buf);
  XBuffer *GetBuffer() const { return buffer; }
  XBuffer *DetachBuffer();
  // Written beside path and put in its place once complete.
  int WriteToFile(const char *path);

  // The catalog's /FDF dictionary, made when missing; NULL without a
  // catalog dictionary.
  Dict *GetFDFDict();
  // The file identifiers written in /FDF /ID. Only hexadecimal digits are
  // taken (1 returned); other text is refused (0), and a random identifier
  // is written in its place.
  int SetDocID(const char *id);
  int SetInstanceID(const char *id);
  // /F: the PDF file the data belong to.
  void SetPDFFileName(const wchar_t *name);
  // Sets the value of the field of this full name (dotted), making the
  // nodes on the way; 0 without a catalog dictionary.
  int AddField(const wchar_t *name, const wchar_t *value);
  // The field dictionary for the dotted name inside fields (made as
  // needed); NULL when a node on the way cannot be had.
  Dict *ConstructFieldTree(XRef *xref, const wchar_t *name, Array *fields);
  // Appends the annotation (taken over) to /FDF /Annots as an object of its
  // own; that object, or NULL without a catalog dictionary.
  XPDObj *AddAnnot(Object *annot);

private:
  // The value a reference or writer-held value stands for among the
  // records; NULL for anything else.
  Object *heldValue(Object &elem);
  // The dictionary an element of a field array stands for.
  Dict *resolveNode(Object &elem);
  // The array under key of d (where it is held), made when missing.
  Array *arrayIn(Dict *d, const char *key);

  FDFDoc *document = nullptr;
  double version = 0;
  XBuffer *buffer = nullptr;
  int templateLength = 0;
  std::vector<std::unique_ptr<XPDObj>> objects;
  int objectCount = 0;
  int nextNumber = 1;
  XPDObjFDFCatalog *catalog = nullptr;
  std::string docID;
  std::string instanceID;
  std::string tempDir;
};
