/*
 * Writes the edits of an open document as an update after the source bytes, keeping the source's
 * object numbers. Attaching a document notes its highest number in use and registers the writer
 * with the document's XRef; editing then adds records to the list that the base class owns. Write
 * runs WriteOldVersion, WriteBody, WriteXRef and WriteTrailer in that order, because numbers and
 * offsets fixed by the body feed the section and the trailer. The steps share numberCount, the
 * records' new numbers and offsets, and the body's end. Records made for one write leave the list
 * before Write returns.
 */
#include "diDAZWriter/XDiDAZIncrementalWriter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "diDAZWriter/Encoder/CFlateEncoder.h"
#include "diDAZWriter/Encoder/CXBufferWriter.h"
#include "diDAZWriter/XBuffer.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

namespace {

// Records made by NewObject take numbers past every number of the table.
constexpr int privateNumberGap = 1000;
constexpr int oldVersionBlock = 4096;
// Generations of a classic table have five digits.
constexpr int maxGeneration = 65535;

bool newNumLess(const XPDObj *a, const XPDObj *b) {
  return (unsigned long)a->GetNumNew() < (unsigned long)b->GetNumNew();
}

} // namespace

XDiDAZIncrementalWriter::XDiDAZIncrementalWriter(unsigned long startOffsetA) : startOffset(startOffsetA) {}

//------------------------------------------------------------------------
// Binding
//------------------------------------------------------------------------

int XDiDAZIncrementalWriter::AttachPDFDoc(PDFDoc *docA) {
  // Unload comes first because it lets go of the previous document and its records. Once stored,
  // docA belongs to the writer, also when a check below fails.
  Unload();
  if (!docA) return xwriterErrNoDoc;
  doc = docA;
  ownsDoc = true;
  if (!doc->isOk()) return xwriterErrDocNotOk;
  // The update is encrypted with the source's key; the source's own
  // encryption dictionary stays where it is.
  if (doc->getXRef()->isEncrypted()) {
    int r = takeOverEncryption();
    if (r) return r;
  }
  return Setup();
}

// Makes no records for the source, unlike the base class. It notes the highest number in use: with
// entries 1, 2 and 5 in use and 7 free, oldHighest becomes 5.
int XDiDAZIncrementalWriter::Setup() {
  if (!doc || !doc->getXRef()) return xwriterErrNoDoc;
  XRef *xref = doc->getXRef();
  version = doc->getPDFVersion();
  const int size = xref->getNumObjects();
  oldHighest = 0;
  const int highest = std::min(xref->getLastXRefNum() + 1, size - 1);
  for (int i = xref->nextStoredNum(0); i > 0 && i <= highest; i = xref->nextStoredNum(i)) {
    if (xref->getEntry(i)->type != xrefEntryFree) oldHighest = i;
  }
  numberCount = (unsigned long)oldHighest;
  trailerAdditions.clear();
  readDocIDs();
  nextPrivateNum = size + privateNumberGap;
  xref->setWriter(this);
  registeredXRef = xref;
  return 0;
}

unsigned long XDiDAZIncrementalWriter::GetPrevXRefPos() const {
  return doc && doc->getXRef() ? doc->getXRef()->getLastXRefPos() : 0;
}

// Records hold output positions; adding this base turns them into offsets from the header. With a
// start offset of 5000 and a header at byte 100 the base is 4900, so position 1 becomes 4901. With
// start offset 0 the output itself begins at the header.
unsigned long XDiDAZIncrementalWriter::GetUpdateBase() const {
  if (startOffset == 0 || !doc || !doc->getBaseStream()) return 0;
  // Offsets count from the header; bytes before it belong to the file only.
  const unsigned long headerAt = doc->getBaseStream()->getStart();
  return startOffset > headerAt ? startOffset - headerAt : 0;
}

//------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------

bool XDiDAZIncrementalWriter::IsInUpdate(const XPDObj *rec) const {
  // A record that is not deleted has something to write. A deleted one counts when it stands for a
  // source number, whose entry must be overridden by a free one; a new object deleted again leaves
  // no trace.
  if (rec->GetState() != xpdStateDeleted) return true;
  return rec->GetDoc() && rec->GetDoc() == doc && rec->GetGen() >= 0 && rec->GetNum() >= 1 &&
         rec->GetNum() <= oldHighest;
}

int XDiDAZIncrementalWriter::GetModifiedNumObj() const {
  int n = 0;
  for (const auto &rec : objs) {
    if (IsInUpdate(rec.get())) ++n;
  }
  return n;
}

XPDObj *XDiDAZIncrementalWriter::TouchObject(int num, int gen) {
  if (XPDObj *rec = FindPDObj(num, gen, gen < 0 ? nullptr : doc, 0)) return rec;
  XRef *xref = doc ? doc->getXRef() : nullptr;
  if (!xref || gen < 0) return nullptr;
  XRefEntry *e = num > 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
  if (!e || e->type == xrefEntryFree || (e->flags & xrefFlagDeleted)) return nullptr;
  // One record per object: a reference with another generation reaches
  // nothing.
  if (gen != (e->type == xrefEntryCompressed ? 0 : e->gen)) return nullptr;
  XPDObj *rec = AddObj(new XPDObj());
  rec->Setup(nullptr, (unsigned long)num, doc, nullptr, nullptr);
  // A source object stream is never edited.
  if (rec->Read(true) != 0) {
    RemoveObj(rec, 1);
    return nullptr;
  }
  rec->MarkAsTouched();
  holdEncryptDictClear(rec, num);
  return rec;
}

XPDObj *XDiDAZIncrementalWriter::NewObject() { return XDiDAZWriter::NewObject(); }

// Returns 1 when this call deletes the object, 0 when there was nothing to delete. The record
// stays in the list, because a source number gets its free entry from it.
int XDiDAZIncrementalWriter::RemoveObject(int num, int gen) {
  XPDObj *rec;
  if (gen < 0) {
    rec = FindPDObj(num, gen, nullptr, 0);
    if (!rec) return 0;
  } else {
    // Deleted records are included, so that a second removal finds the first one's record and
    // returns 0 instead of adding another.
    rec = FindPDObj(num, gen, doc, 1);
    if (!rec) {
      XRef *xref = doc ? doc->getXRef() : nullptr;
      XRefEntry *e = xref && num > 0 && num < xref->getNumObjects() ? xref->getEntry(num) : nullptr;
      if (!e || e->type == xrefEntryFree || (e->flags & xrefFlagDeleted)) return 0;
      const int entryGen = e->type == xrefEntryCompressed ? 0 : e->gen;
      if (gen != entryGen) return 0;
      rec = AddObj(new XPDObj());
      rec->Setup(nullptr, (unsigned long)num, doc, nullptr, nullptr);
      // The object is not read on this path, so its generation is taken from the table entry.
      rec->SetOldGen(entryGen);
      rec->MarkAsDeleted();
      return 1;
    }
  }
  if (rec->IsDeleted()) return 0;
  rec->SetObj(nullptr);
  rec->MarkAsDeleted();
  return 1;
}

int XDiDAZIncrementalWriter::RemoveObjectX(Object *o) {
  if (!o) return 0;
  if (o->isRef()) return RemoveObject(o->getRefNum(), o->getRefGen());
  if (!o->isPtr() || !o->getPtr()) return 0;
  XPDObj *rec = static_cast<XPDObj *>(o->getPtr());
  if (rec->IsDeleted()) return 0;
  rec->SetObj(nullptr);
  rec->MarkAsDeleted();
  return 1;
}

//------------------------------------------------------------------------
// Writing the update
//------------------------------------------------------------------------

int XDiDAZIncrementalWriter::Write() {
  if (!doc || !doc->getXRef()) return xwriterErrNoDoc;
  if (!output || !output->CheckBuffer()) return xwriterErrOpen;
  std::vector<XPDObj *> copies = copyUndelimitedObjects();
  const std::vector<XPDObj *> siblings = copyObjStmSiblings();
  copies.insert(copies.end(), siblings.begin(), siblings.end());
  // Every update holds at least one object.
  XPDObj *nullRec = nullptr;
  if (GetModifiedNumObj() == 0) {
    nullRec = AddObj(new XPDObj());
    Object null;
    null.initNull();
    nullRec->SetObj(&null);
  }
  // Set once the list is complete and taken off again below, since the output can be detached and
  // outlive this write.
  installEncrypters();
  unsigned long bodyEnd = 0;
  int r = WriteOldVersion();
  if (!r) r = WriteBody(&bodyEnd);
  if (!r) r = WriteXRef();
  if (!r) r = WriteTrailer(bodyEnd);
  output->FFlush();
  if (!r && output->GetError()) r = (int)output->GetError();
  output->SetDataEncrypter(nullptr, nullptr);
  output->SetDataEncrypterEx(nullptr, nullptr);
  // The temporary records go from the end of the list forward, so that RemoveObj has few positions
  // to renumber. The next write then starts from the same list.
  if (nullRec) RemoveObj(nullRec, 1);
  for (auto c = copies.rbegin(); c != copies.rend(); ++c) RemoveObj(*c, 1);
  return r;
}

// For a rebuilt table, picks the uncompressed source objects for which isSelfDelimited is false.
// Those with a record, deleted ones included, are passed over because the update already speaks
// for them.
std::vector<XPDObj *> XDiDAZIncrementalWriter::copyUndelimitedObjects() {
  std::vector<XPDObj *> copies;
  if (!WritesCompleteSection()) return copies;
  XRef *xref = doc->getXRef();
  for (int i = xref->nextStoredNum(0); i > 0 && i <= oldHighest; i = xref->nextStoredNum(i)) {
    XRefEntry *e = xref->getEntry(i);
    if (!e || e->type != xrefEntryUncompressed || (e->flags & (xrefFlagDeleted | xrefFlagTouched))) continue;
    if (FindPDObj(i, e->gen, doc, 1) || xref->isSelfDelimited(i)) continue;
    copies.push_back(addSourceCopy(i));
  }
  return copies;
}

// Collects the object streams that lose an object, then copies their remaining objects. If stream
// 12 holds 3, 4 and 5 and 4 is deleted, 3 and 5 are copied unless they have records already.
std::vector<XPDObj *> XDiDAZIncrementalWriter::copyObjStmSiblings() {
  std::vector<XPDObj *> copies;
  XRef *xref = doc->getXRef();
  std::set<unsigned int> streams;
  for (const auto &rec : objs) {
    if (!rec->IsDeleted() || !IsInUpdate(rec.get())) continue;
    const XRefEntry *e = xref->getEntry((int)rec->GetNum());
    // For a compressed entry offset holds the number of its object stream, not a byte position.
    if (e && e->type == xrefEntryCompressed) streams.insert(e->offset);
  }
  if (streams.empty()) return copies;
  for (int i = xref->nextStoredNum(0); i > 0 && i <= oldHighest; i = xref->nextStoredNum(i)) {
    XRefEntry *e = xref->getEntry(i);
    if (!e || e->type != xrefEntryCompressed || (e->flags & (xrefFlagDeleted | xrefFlagTouched))) continue;
    if (!streams.count(e->offset) || FindPDObj(i, 0, doc, 1)) continue;
    copies.push_back(addSourceCopy(i));
  }
  return copies;
}

XPDObj *XDiDAZIncrementalWriter::addSourceCopy(int num) {
  XPDObj *rec = AddObj(new XPDObj());
  rec->Setup(nullptr, (unsigned long)num, doc, nullptr, nullptr);
  rec->Read(false);
  rec->AddFlags(xpdFlagCopy);
  holdEncryptDictClear(rec, num);
  return rec;
}

// Does nothing unless takeOverEncryption has stored a dictionary and the trailer names it by
// reference; a dictionary standing directly in the trailer has no number to compare.
void XDiDAZIncrementalWriter::holdEncryptDictClear(XPDObj *rec, int num) {
  if (!sourceEncDict.isDict()) return;
  Object encRef;
  doc->getXRef()->getTrailerDict()->dictLookupNF("Encrypt", &encRef);
  if (!encRef.isRef() || encRef.getRefNum() != num) return;
  // Its strings are never encrypted: read as they stand, written as they
  // stand.
  Object clear;
  sourceEncDict.copy(&clear);
  rec->SetObj(&clear);
  // EncryptData and EncryptStream leave the object with this record's new number clear.
  encDictRecord = rec;
}

// For appending, a newline is enough: it takes output position 0, so the first object lies at
// position 1. With start offset 0 the source is copied first, from its header, so that its own
// offsets still hold in the output.
int XDiDAZIncrementalWriter::WriteOldVersion() {
  if (startOffset > 0) {
    output->PutChar('\n');
    return (int)output->GetError();
  }
  BaseStream *base = doc->getBaseStream();
  if (!base) return xwriterErrOpen;
  // A window of its own, so that the table's reading is not disturbed.
  Object none;
  none.initNull();
  std::unique_ptr<Stream> copy(base->makeSubStream(base->getStart(), 0, 0, &none));
  if (!copy) return xwriterErrOpen;
  copy->reset();
  char block[oldVersionBlock];
  int n;
  while (!output->GetError() && (n = copy->getBlock(block, oldVersionBlock)) > 0) {
    output->PutData((const unsigned char *)block, (unsigned int)n);
  }
  copy->close();
  output->PutChar('\n');
  return (int)output->GetError();
}

// Fixes the new numbers before the first object is written, because an object may refer to one
// later in the list. Then writes in list order and notes where each object begins.
int XDiDAZIncrementalWriter::WriteBody(unsigned long *bodyEnd) {
  XRef *xref = doc->getXRef();
  numberCount = (unsigned long)oldHighest;
  // Source objects keep their numbers in every reference written.
  for (int i = xref->nextStoredNum(0); i > 0 && i <= oldHighest; i = xref->nextStoredNum(i)) {
    XRefEntry *e = xref->getEntry(i);
    if (!e || e->type == xrefEntryFree) continue;
    e->numNew = i;
    e->genNew = e->type == xrefEntryCompressed ? 0 : e->gen;
  }
  // A new object keeps the number the session gave it (past every source
  // number), so that whatever holds that number across the save still
  // names the object; the writer's own records follow the highest.
  auto sessionNumbered = [this](const XPDObj &rec) { return !rec.GetDoc() && rec.GetNum() > oldHighest; };
  // A pass of its own, so that the counter is past the session numbers before the next loop draws
  // from it. With oldHighest 20 and session numbers 1021 and 1022, a record without one gets 1023.
  for (auto &rec : objs) {
    if (rec->GetState() == xpdStateNew && sessionNumbered(*rec))
      numberCount = std::max(numberCount, (unsigned long)rec->GetNum());
  }
  for (auto &rec : objs) {
    if (rec->GetState() == xpdStateNew) {
      rec->SetupNew(sessionNumbered(*rec) ? (unsigned long)rec->GetNum() : ++numberCount, 0);
    } else if (rec->GetDoc()) {
      rec->SetupNew(rec->GetNum(), rec->GetGen() < 0 ? 0 : rec->GetGen());
    } else {
      // A new record deleted again: no number, so that what still points
      // at it is written as a dead reference.
      rec->SetupNew(0, 0);
    }
  }
  unsigned long pos = output->GetLength();
  *bodyEnd = pos;
  for (size_t i = 0; i < objs.size(); ++i) {
    XPDObj *rec = objs[i].get();
    if (rec->IsDeleted()) continue;
    rec->Write(output);
    // An output position; the base is added when the section is written. If the first object
    // starts at 1 and takes 80 bytes, the second gets 81.
    rec->SetOffset(pos);
    pos = output->GetLength();
    *bodyEnd = pos;
    if (output->GetError()) return (int)output->GetError();
    if (!output->ShowProgress((long)i, (long)objs.size())) return xwriterStopped;
  }
  return (int)output->GetError();
}

std::vector<const XPDObj *> XDiDAZIncrementalWriter::listedRecords() const {
  // A sorted copy: the list keeps its order, so that writing again gives
  // the same bytes.
  std::vector<const XPDObj *> listed;
  for (const auto &rec : objs) {
    if (rec->GetNumNew() > 0 && IsInUpdate(rec.get())) listed.push_back(rec.get());
  }
  std::stable_sort(listed.begin(), listed.end(), newNumLess);
  return listed;
}

// Needs the list in rising order. New numbers 3, 4, 5 and 9 give (3, 3) and (9, 1).
std::vector<std::pair<unsigned long, unsigned long>>
XDiDAZIncrementalWriter::updateRuns(const std::vector<const XPDObj *> &listed) {
  std::vector<std::pair<unsigned long, unsigned long>> runs;
  for (const XPDObj *rec : listed) {
    const unsigned long n = (unsigned long)rec->GetNumNew();
    if (!runs.empty() && runs.back().first + runs.back().second == n) {
      ++runs.back().second;
    } else {
      runs.emplace_back(n, 1);
    }
  }
  return runs;
}

bool XDiDAZIncrementalWriter::WritesCompleteSection() const {
  return doc && doc->getXRef() && doc->getXRef()->isRepaired();
}

// WriteXRef and WriteTrailer both ask this and must get the same answer, or the section would be
// missing or written twice. An update to a source ending in a stream section continues in kind.
bool XDiDAZIncrementalWriter::WritesXRefStream() const {
  XRef *xref = doc->getXRef();
  if (xref->isXRefStream()) return true;
  if (!WritesCompleteSection()) return false;
  // Objects found in object streams need rows of their own kind.
  for (int i = xref->nextStoredNum(0); i > 0 && i <= oldHighest; i = xref->nextStoredNum(i)) {
    XRefEntry *e = xref->getEntry(i);
    if (e && e->type == xrefEntryCompressed) return true;
  }
  return false;
}

// Merges two rising sequences, with the update's row winning where both have a number. Table
// numbers 1, 2 and 4 with update numbers 2 and 5 give rows 0, 1, 2, 4 and 5.
std::vector<XDiDAZIncrementalWriter::XRefRow> XDiDAZIncrementalWriter::completeRows() const {
  // The update's own rows take the place of the table's.
  std::map<unsigned long, XRefRow> own;
  const unsigned long base = GetUpdateBase();
  for (const XPDObj *rec : listedRecords()) {
    const unsigned long n = (unsigned long)rec->GetNumNew();
    own[n] = rec->IsDeleted() ? XRefRow{n, 0, 0, std::min(rec->GetGenNew() + 1, maxGeneration)}
                              : XRefRow{n, 1, rec->GetOffset() + base, std::min(rec->GetGenNew(), maxGeneration)};
  }
  std::vector<XRefRow> rows;
  rows.push_back(XRefRow{0, 0, 0, maxGeneration});
  XRef *xref = doc->getXRef();
  auto next = own.begin();
  for (int i = xref->nextStoredNum(0); i > 0 && i <= oldHighest; i = xref->nextStoredNum(i)) {
    for (; next != own.end() && next->first < (unsigned long)i; ++next) rows.push_back(next->second);
    // The update's row is not pushed here: next still points at it, and the inner loop of the
    // following round, or the loop after the table, pushes it.
    if (next != own.end() && next->first == (unsigned long)i) continue;
    XRefEntry *e = xref->getEntry(i);
    if (!e || (e->flags & xrefFlagDeleted)) continue;
    if (e->type == xrefEntryUncompressed) {
      rows.push_back(XRefRow{(unsigned long)i, 1, e->offset, std::min(e->gen, maxGeneration)});
    } else if (e->type == xrefEntryCompressed) {
      rows.push_back(XRefRow{(unsigned long)i, 2, e->offset, e->gen});
    }
  }
  for (; next != own.end(); ++next) rows.push_back(next->second);
  // Free rows form a list from row 0, each naming the next.
  XRefRow *lastFree = &rows[0];
  for (size_t k = 1; k < rows.size(); ++k) {
    if (rows[k].type != 0) continue;
    lastFree->field = rows[k].num;
    lastFree = &rows[k];
  }
  lastFree->field = 0;
  return rows;
}

std::vector<std::pair<unsigned long, unsigned long>>
XDiDAZIncrementalWriter::rowRuns(const std::vector<XRefRow> &rows) {
  std::vector<std::pair<unsigned long, unsigned long>> runs;
  for (const XRefRow &r : rows) {
    if (!runs.empty() && runs.back().first + runs.back().second == r.num) {
      ++runs.back().second;
    } else {
      runs.emplace_back(r.num, 1);
    }
  }
  return runs;
}

// k runs on through rows while n counts within a run, which works because the runs cover the rows
// in order. Rows for compressed objects do not occur, since WritesXRefStream would have chosen a
// stream.
void XDiDAZIncrementalWriter::writeCompleteTable() {
  const auto rows = completeRows();
  size_t k = 0;
  output->PutStr("xref\n");
  for (const auto &run : rowRuns(rows)) {
    output->Printf("%lu %lu \n", run.first, run.second);
    for (unsigned long n = 0; n < run.second; ++n, ++k) {
      const XRefRow &r = rows[k];
      // The format fixes an entry at 20 bytes: ten digits, space, five digits, space, letter and a
      // two-byte line end.
      output->Printf("%010lu %05d %c\r\n", r.field, r.gen, r.type ? 'n' : 'f');
    }
  }
}

int XDiDAZIncrementalWriter::WriteXRef() {
  // A stream is written by the trailer.
  if (WritesXRefStream()) return 0;
  if (WritesCompleteSection()) {
    writeCompleteTable();
    return (int)output->GetError();
  }
  const auto listed = listedRecords();
  const auto runs = updateRuns(listed);
  const unsigned long base = GetUpdateBase();
  // Object 0 heads the free list: the last freed number, each naming the
  // one freed before it.
  unsigned long freeHead = 0;
  // Rising order leaves the highest freed number in freeHead. With 4 and 9 freed, object 0 names
  // 9, 9 names 4 and 4 names 0.
  for (const XPDObj *rec : listed) {
    if (rec->IsDeleted()) freeHead = (unsigned long)rec->GetNumNew();
  }
  output->PutStr("xref\n");
  // Object 0 needs a subsection of its own unless the first run starts at 1 and can take it in:
  // numbers 1, 2 and 7 give headers 0 3 and 7 1.
  if (runs.empty() || runs.front().first != 1) {
    output->Printf("%d %d \n", 0, 1);
    output->Printf("%010lu 65535 f\r\n", freeHead);
  }
  size_t run = 0;
  unsigned long left = 0;
  unsigned long prevDeleted = 0;
  for (const XPDObj *rec : listed) {
    if (left == 0) {
      const auto &r = runs[run++];
      left = r.second;
      if (r.first == 1) {
        output->Printf("%d %lu \n", 0, r.second + 1);
        output->Printf("%010lu 65535 f\r\n", freeHead);
      } else {
        output->Printf("%lu %lu \n", r.first, r.second);
      }
    }
    --left;
    if (!rec->IsDeleted()) {
      output->Printf("%010lu %05d n\r\n", rec->GetOffset() + base, std::min(rec->GetGenNew(), maxGeneration));
    } else {
      output->Printf("%010lu %05d f\r\n", prevDeleted, std::min(rec->GetGenNew() + 1, maxGeneration));
      prevDeleted = (unsigned long)rec->GetNumNew();
    }
  }
  return (int)output->GetError();
}

int XDiDAZIncrementalWriter::WriteTrailer(unsigned long bodyEnd) {
  const bool stream = WritesXRefStream();
  xrefPos = GetUpdateBase() + bodyEnd;
  XPDObj *xrefRec = nullptr;
  if (!stream) {
    output->PutStr("trailer\n");
  } else {
    // The stream's own record joins the list so that the stream has a row for itself. If the
    // body's highest number is 1023, the stream is object 1024, and numberCount goes up before
    // GetSizeWritten is asked, giving a /Size of at least 1025.
    xrefRec = AddObj(new XPDObj());
    xrefRec->SetupNew(numberCount + 1, 0);
    xrefRec->SetOffset(bodyEnd);
    ++numberCount;
    output->Printf("%lu 0 obj\n", numberCount);
  }
  output->PutStr("<<");
  output->Printf("/Size %lu", GetSizeWritten());
  // A complete section stands alone: the sections of a rebuilt file are
  // what could not be read.
  if (!WritesCompleteSection()) output->Printf("/Prev %lu", GetPrevXRefPos());
  writeTrailerEntries(true);
  int r = 0;
  if (xrefRec) {
    r = writeXRefStream();
    RemoveObj(xrefRec, 1);
  } else {
    output->PutStr(">>\n");
  }
  if (r) return r;
  output->PutStr("startxref\n");
  output->Printf("%lu\n", xrefPos);
  output->PutStr("%%EOF\n");
  return (int)output->GetError();
}

// Gives the final value once the objects are numbered. A numberCount of 1024 gives 1025, but a
// source that declares 1100 keeps 1100.
unsigned long XDiDAZIncrementalWriter::GetSizeWritten() const {
  // Never below what the source declares: its free numbers past the last
  // object in use stay counted.
  unsigned long size = numberCount + 1;
  Object srcSize;
  if (doc && doc->getXRef()) doc->getXRef()->getTrailerDict()->dictLookup("Size", &srcSize);
  if (srcSize.isInt() && srcSize.getInt() > 0 && (unsigned long)srcSize.getInt() > size) {
    size = (unsigned long)srcSize.getInt();
  }
  return size;
}

// Finishes the object and dictionary that WriteTrailer opened. The rows are compressed in memory
// first, because /Length stands ahead of the data.
int XDiDAZIncrementalWriter::writeXRefStream() {
  // The rows: those of the update's own records, or every row.
  std::vector<XRefRow> rows;
  std::vector<std::pair<unsigned long, unsigned long>> runs;
  if (WritesCompleteSection()) {
    rows = completeRows();
    runs = rowRuns(rows);
  } else {
    const auto listed = listedRecords();
    runs = updateRuns(listed);
    const unsigned long base = GetUpdateBase();
    unsigned long prevDeleted = 0;
    for (const XPDObj *rec : listed) {
      if (rec->IsDeleted()) {
        rows.push_back(XRefRow{0, 0, prevDeleted, std::min(rec->GetGenNew() + 1, maxGeneration)});
        prevDeleted = (unsigned long)rec->GetNumNew();
      } else {
        rows.push_back(XRefRow{0, 1, rec->GetOffset() + base, std::min(rec->GetGenNew(), maxGeneration)});
      }
    }
  }
  // Generations above 255 (and large indexes in object streams) need more
  // bytes.
  int genBytes = 1;
  // The largest value sets the width for all rows: 255 fits one byte, 256 needs two, 65536 four.
  for (const XRefRow &r : rows) {
    if (r.gen > 0xffff) {
      genBytes = 4;
    } else if (r.gen > 0xff && genBytes < 2) {
      genBytes = 2;
    }
  }
  XBuffer packed(1024, 4096);
  std::unique_ptr<CEncoder> chain(new CFlateEncoder(new CXBufferWriter(&packed), -1));
  bool ok = chain->Open();
  for (const XRefRow &r : rows) {
    // One type byte, four field bytes and up to four for the last column make nine. Type 1, field
    // 0x1234 and generation 0 give 01 00 00 12 34 00, high bytes first.
    unsigned char e[9];
    e[0] = (unsigned char)r.type;
    e[1] = (unsigned char)(r.field >> 24);
    e[2] = (unsigned char)(r.field >> 16);
    e[3] = (unsigned char)(r.field >> 8);
    e[4] = (unsigned char)r.field;
    for (int k = 0; k < genBytes; ++k) e[5 + k] = (unsigned char)((unsigned)r.gen >> (8 * (genBytes - 1 - k)));
    ok = ok && chain->Encode(e, 5 + genBytes) == 5 + genBytes;
  }
  // Close pushes out what the compressor still holds, so the length of packed is final only after
  // it.
  if (!chain->Close()) ok = false;
  if (!ok) {
    error(errIO, -1, "Cannot compress the cross-reference stream");
    output->SetError(xbufErrBadObject);
    return xwriterErrBadObject;
  }
  output->Printf("/W[1 4 %d]", genBytes);
  output->PutStr("/Index[");
  // Runs (3, 3) and (9, 1) give /Index[3 3 9 1].
  for (size_t i = 0; i < runs.size(); ++i) output->Printf(i ? " %lu %lu" : "%lu %lu", runs[i].first, runs[i].second);
  output->PutStr("]");
  output->PutStr("/Filter/FlateDecode");
  output->Printf("/Length %u", packed.GetLength());
  output->PutStr("/Type/XRef");
  output->PutStr(">>\nstream\r\n");
  if (packed.GetLength()) output->PutData(static_cast<const unsigned char *>(packed.GetData()), packed.GetLength());
  output->PutStr("\r\nendstream\n");
  output->PutStr("endobj\n");
  return 0;
}
