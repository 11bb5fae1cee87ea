// One indirect object as a writer holds it: an object of the opened
// document to be copied, changed or deleted, or a new object made by the
// engine; with its number in the output, its marks and either a parsed
// Object or raw bytes. Write serialises it in PDF syntax, encrypting strings
// and streams when the output carries an encrypter.
#pragma once

#include <deque>

#include "pdf/core/Object.h"
#include "pdf/core/WriterHooks.h"

class PDFDoc;
class XBuffer;
class XDiDAZWriter;
class XPDEncrypt;
class XRef;
struct XRefEntry;

// States of a record.
enum { xpdStateDeleted = -1, xpdStateSource = 0, xpdStateTouched = 1, xpdStateNew = 2 };

// Flags of a record.
enum : unsigned int {
  xpdFlagKeepOut = 0x10,      // never in an object stream
  xpdFlagInObjStm = 0x20,     // placed in an object stream
  xpdFlagOwnObjStm = 0x40,    // an object stream the writer made
  xpdFlagStream = 0x80,       // holds a stream
  xpdFlagCopy = 0x100,        // a source object written as read, an object stream whole
  xpdFlagVisited = 0x10000,   // reached by the current walk (new records)
  xpdFlagUnreadable = 0x80000 // free or out-of-range source entry, or a source object stream
};

// Writer marks in a cross-reference entry's flags, beside XRef's
// xrefFlagUsed (visited), xrefFlagDeleted and xrefFlagTouched.
constexpr int xrefFlagKeepOut = 0x10;
constexpr int xrefFlagInObjStm = 0x20;
constexpr int xrefFlagStream = 0x80;

class XPDObj : public WriterHeldObj {
public:
  // A new record: no document, state new.
  XPDObj();
  // A record of object (num, gen) of doc (NULL for one of the writer's
  // own); state source with a document, new without.
  XPDObj(PDFDoc *docA, int numA, int genA);
  ~XPDObj() override;
  XPDObj(const XPDObj &) = delete;
  XPDObj &operator=(const XPDObj &) = delete;

  // Loads the entry's generation and offset (and the object when fetch is
  // set); xpdFlagUnreadable when the source object cannot be had.
  virtual int Read(bool fetch);
  // "num gen obj", the body and "endobj"; nothing when buf is NULL.
  virtual void Write(XBuffer *buf);

  // Old number and document; a copy of data's bytes as raw data. The
  // output buffer and encrypter are not used.
  void Setup(XBuffer *out, unsigned long num, PDFDoc *docA, XBuffer *data, XPDEncrypt *enc);
  // The number and generation in the output, also stored in the source
  // entry of a record that has one.
  void SetupNew(unsigned long numNewA, int genNewA, unsigned long unused = 0);
  void SetNew(int numNewA, int genNewA) { SetupNew((unsigned long)numNewA, genNewA); }

  // The held object, NULL when none. SetObj takes o's value over (o is left
  // empty); NULL or an empty object drops it.
  Object *GetObj() override { return obj.isNone() ? nullptr : &obj; }
  void SetObj(Object *o) override;
  // Raw bytes of the object in PDF syntax (owned).
  void SetData(XBuffer *data);
  XBuffer *GetData() const { return data; }
  // A copy of the held object, else the source object, else null.
  Object *GetPDFObject(Object *out);

  // Copies everything but the flags (and the writer's bookkeeping) to dst.
  void CopyTo(XPDObj *dst);
  XPDObj *Dup();
  XRef *GetXRef() const;
  PDFDoc *GetDoc() const { return doc; }

  // Marks in the record and its source entry.
  void MarkAsDeleted() override;
  void MarkAsTouched();
  void MarkAsUsed();
  void MarkAsUndeleted();
  void SetDeleted(bool d) { d ? MarkAsDeleted() : MarkAsUndeleted(); }
  bool IsDeleted() const { return state == xpdStateDeleted; }
  int GetVisitCount();
  void Visit(Object &o);

  // WriterHeldObj: the pair known in the document and the output's pair.
  int GetNum() const override { return (int)num; }
  int GetGen() const override { return gen; }
  int GetNumNew() const override { return (int)numNew; }
  int GetGenNew() const override { return genNew; }

  int GetState() const { return state; }
  void SetState(int s) { state = s; }
  void SetOldGen(int g) { gen = g; }
  // A new record's visit order during a walk, before it is renumbered.
  void SetGenNew(int g) { genNew = g; }
  // The copy mark of the record alone (its source entry keeps its own).
  void SetVisitMark(int numNewA, int genNewA) {
    numNew = (unsigned long)(long)numNewA;
    genNew = genNewA;
  }
  unsigned long GetOffset() const { return offset; }
  void SetOffset(unsigned long o) { offset = o; }
  unsigned int GetFlags() const { return flags; }
  void SetFlags(unsigned int f) { flags = f; }
  void AddFlags(unsigned int f) { flags |= f; }
  void ClearFlags(unsigned int f) { flags &= ~f; }
  // The document through which a record without document of its own
  // renumbers its references (the writer's); NULL writes them as they are.
  void SetRefDoc(PDFDoc *d) { refDoc = d; }
  // Index inside the object stream that holds the record.
  int GetObjStmIndex() const { return objStmIndex; }
  void SetObjStmIndex(int i) { objStmIndex = i; }

  // The source entry of this record, NULL when it has none or it is free.
  XRefEntry *GetEntry() const;

  // Serialiser.
  void WriteObject2Buffer(XBuffer *buf, Object &o, bool space);
  void WriteName2Buffer(XBuffer *buf, Object &o);
  void WriteArray2Buffer(XBuffer *buf, Object &o);
  void WriteDict2Buffer(XBuffer *buf, Object &o);
  void WriteDictEntry2Buffer(XBuffer *buf, Dict *dict, int i);
  void WriteRef2Buffer(XBuffer *buf, Object &o);
  void WritePtr2Buffer(XBuffer *buf, Object &o);
  void WriteString2Buffer(XBuffer *buf, Object &o);
  void WriteStream2Buffer(XBuffer *buf, Object &o);
  // streamData's bytes as the rest of a stream object, encrypted in place
  // first when encrypt is set and the buffer carries an encrypter.
  void WriteStreamData2Buffer(XBuffer *buf, XBuffer *streamData, bool encrypt = true);
  void WriteCmd2Buffer(XBuffer *buf, Object &o);

private:
  friend class XDiDAZWriter;

  // The document references are renumbered through.
  PDFDoc *renumberDoc() const { return doc ? doc : refDoc; }
  // The entry of reference (n, g) of the renumbering document when it is
  // live (in use, not deleted, generation matching); else NULL. *known is
  // false when there is no such document.
  XRefEntry *liveEntry(int n, int g, bool *known) const;
  // Changes the old number and document, keeping the owner's index right.
  void setKey(unsigned long numA, PDFDoc *docA);
  void writeBody(XBuffer *buf, Object &o, bool *wasStream);
  // Encryption of the stream's data applies to the output (its /Type
  // /Metadata may be left clear by the output's encryption dictionary).
  bool streamEncrypted(XBuffer *buf, Dict *dict) const;

  unsigned long numNew = 0;
  int genNew = 0;
  int state;
  unsigned long num = 0;
  int gen = 0;
  unsigned long offset = 0;
  unsigned int flags = 0;
  PDFDoc *doc;
  XBuffer *data = nullptr;
  Object obj;

  PDFDoc *refDoc = nullptr;
  int objStmIndex = 0;
  // The writer's bookkeeping: its list position and its index key.
  XDiDAZWriter *owner = nullptr;
  long listPos = -1;
  PDFDoc *keyDoc = nullptr;
  unsigned long keyNum = 0;
};

// Copies the held object (a full copy) into o, or makes o null; returns o.
Object *XPDObjCopyObj(XPDObj *xobj, Object *o);

// "/" and the name, escaping what PDF syntax needs.
void WriteNameString2Buffer(const char *name, XBuffer *buf);
// A real in object syntax: the shortest positional text that reads back
// as the same value ("0.0000152587890625", "1.0" for 1); within a float's
// smallest normal value of 0 it is "0.0", beyond its range it is clamped.
void WriteReal2Buffer(XBuffer *buf, double v);

// Marks everything reachable from o: entries get xrefFlagUsed, new records
// xpdFlagVisited; with a counter each newly reached object gets the next
// visit order (in the entry's or record's new generation). Ten levels deep,
// then breadth-wise through the pending list.
void VisitObjects(XRef *xref, Object &o, int *counter, std::deque<Object> *pending, int depth);
// Clears the visited, keep-out and in-object-stream marks of every entry.
void ClearVisitFlag(XRef *xref);
