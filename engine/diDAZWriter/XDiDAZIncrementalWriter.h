// The writer every open document carries while it is edited: it holds
// records only for objects touched, created or deleted, keeps every object
// number of the source and the number each new object was given when it
// was made, and writes an incremental update: the changed
// objects, a cross-reference section (or stream, when the source's newest
// section is one) listing exactly those numbers, and a trailer whose /Prev
// names the source's last section. The update is meant to be appended to
// the file at the start offset; with a start offset of 0 the output first
// receives a copy of the source.
//
// A source whose table was rebuilt by scanning has no section an update
// could chain to: its update carries a complete section instead, every
// object of the rebuilt table and of the update, and no /Prev (a stream
// when objects sit in object streams). Source objects that would read
// otherwise with the update after them (they run to the end of the file,
// or the scan found where their stream ends) are copied into the update.
//
// An object freed from an object stream leaves that stream listing a
// number whose newest entry is free; readers that load the stream through
// its other objects then meet an object the table says is gone. So the
// stream's other objects are copied into the update as ordinary objects:
// no entry names the old stream any more, and it stays in the file as it
// was.
#pragma once

#include "diDAZWriter/XDiDAZWriter.h"

class XDiDAZIncrementalWriter : public XDiDAZWriter {
public:
  // startOffsetA: the length of the file the update is appended to.
  explicit XDiDAZIncrementalWriter(unsigned long startOffsetA);

  int Write() override;
  int AttachPDFDoc(PDFDoc *docA) override;
  int Setup() override;
  int WriteBody(unsigned long *bodyEnd) override;
  int WriteXRef() override;
  int WriteTrailer(unsigned long bodyEnd) override;
  // An existing record is returned as it is, without reading the source
  // again.
  XPDObj *TouchObject(int num, int gen) override;
  XPDObj *NewObject() override;
  // New records stay in the list, deleted: they are neither numbered nor
  // written.
  int RemoveObjectX(Object *o) override;
  int RemoveObject(int num, int gen) override;
  virtual int WriteOldVersion();

  // Records that are part of the update.
  int GetModifiedNumObj() const;
  bool IsInUpdate(const XPDObj *rec) const;

  unsigned long GetStartOffset() const { return startOffset; }
  int GetOldHighestNum() const { return oldHighest; }
  // The offset of the source's last cross-reference section (the update's
  // /Prev).
  unsigned long GetPrevXRefPos() const;
  // Where output position 0 lies in offsets counted from the source's
  // header: the start offset, less any bytes before the header.
  unsigned long GetUpdateBase() const;
  // The /Size of the update's trailer: one past its highest number, or the
  // source's /Size when that is larger.
  unsigned long GetSizeWritten() const;

  // The update lists every object, not only its own (see above).
  bool WritesCompleteSection() const;
  // The update's section is a cross-reference stream.
  bool WritesXRefStream() const;

private:
  // One row of a cross-reference section: type 0 free (field: the next
  // free number), 1 in use (field: offset), 2 in an object stream (field:
  // its number; gen: the index).
  struct XRefRow {
    unsigned long num;
    int type;
    unsigned long field;
    int gen;
  };
  // The rows of a complete section by number: object 0, every object of
  // the table and of the update, the update's deleted objects; free rows
  // chained from row 0. Numbers without an object have no row, so a table
  // that names a few high numbers gives a short section.
  std::vector<XRefRow> completeRows() const;
  // Runs of consecutive numbers among rows: (first number, length).
  static std::vector<std::pair<unsigned long, unsigned long>> rowRuns(const std::vector<XRefRow> &rows);
  void writeCompleteTable();
  // The records of the update that have a number, by new number.
  std::vector<const XPDObj *> listedRecords() const;
  // Runs of consecutive numbers among them: (first number, length).
  static std::vector<std::pair<unsigned long, unsigned long>> updateRuns(const std::vector<const XPDObj *> &listed);
  int writeXRefStream();
  // Records, for one write, of the source objects a complete section must
  // not name at their old place (see above).
  std::vector<XPDObj *> copyUndelimitedObjects();
  // Records, for one write, of the objects that share an object stream
  // with an object the update frees (see above).
  std::vector<XPDObj *> copyObjStmSiblings();
  // A record of source object num, written from the source at its number.
  XPDObj *addSourceCopy(int num);
  // When num is the source's encryption dictionary, rec holds it clear and
  // is written clear.
  void holdEncryptDictClear(XPDObj *rec, int num);

  unsigned long startOffset;
  int oldHighest = 0;
};
