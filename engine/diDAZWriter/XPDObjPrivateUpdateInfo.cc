/*
 * Builds and patches the array by which an incremental update describes itself. The constructor
 * gathers the state of the file being updated, finds the record already in it with GetInfoPos and,
 * when CheckInfo accepts it, continues its chain. Write puts the array out with provisional
 * numbers and notes where the second group begins; once the update is complete, GenerateInfo
 * overwrites that group in place. Write must therefore run before GenerateInfo, and the stream
 * given to GenerateInfo must start where the buffer of Write started.
 */
#include "diDAZWriter/XPDObjPrivateUpdateInfo.h"

#include <climits>
#include <cstring>

#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// The /PieceInfo entry under which GetInfoPos expects a dictionary whose /Private refers to the
// record.
const char *const updateKey = "diDAZZezevo_Update";

// "%010d" holds what an int holds; a larger number would widen the group
// and overwrite the bytes after it.
bool fits(unsigned long v) { return v <= (unsigned long)INT_MAX; }

// A missing key, a value of another type and a negative number all give 0, which callers take as
// "not known"; so the result can be cast to unsigned without wrapping.
int intOr0(Object *dict, const char *key) {
  Object v;
  if (!dict || !dict->isDict() || !dict->dictLookup(key, &v)->isInt()) return 0;
  return v.getInt() > 0 ? v.getInt() : 0;
}

// The record's array, when it has 6 entries or 9 and more.
bool recordShaped(Object &a) { return a.isArray() && (a.arrayGetLength() == 6 || a.arrayGetLength() >= 9); }

} // namespace

XPDObjPrivateUpdateInfo::XPDObjPrivateUpdateInfo(XDiDAZIncrementalWriter *writer) {
  PDFDoc *doc = writer ? writer->GetDoc() : nullptr;
  XRef *xref = doc ? doc->getXRef() : nullptr;
  Object *trailer = xref ? xref->getTrailerDict() : nullptr;
  prevStartXRef = writer ? writer->GetPrevXRefPos() : 0;
  const int size = intOr0(trailer, "Size");
  // The trailer's /Size wins; the writer's own highest number stands in only when that is absent
  // or not positive.
  prevSize = size > 0 ? (unsigned long)size : writer ? (unsigned long)writer->GetOldHighestNum() : 0;
  updateStart = writer ? writer->GetUpdateBase() : 0;
  time = GetCurrentTimeString();
  const unsigned long pos = GetInfoPos(writer);
  if (pos) {
    // The new update begins where the existing file ends, so updateStart serves as the file length
    // here. The trailer's size is passed rather than prevSize: a 0 makes CheckInfo skip that
    // comparison instead of testing a substitute.
    const int k =
        CheckInfo(writer, pos, updateStart, prevStartXRef, (unsigned long)intOr0(trailer, "Prev"), (unsigned long)size);
    if (k > 0) {
      // A record that counts 3 saves makes this one 4; one without a count reports 1 and gives 2.
      // If no record is accepted, the count stays 1 and prevRecordPos 0.
      saveCount = (unsigned long)k + 1;
      prevRecordPos = pos;
    }
  }
}

XPDObjPrivateUpdateInfo::~XPDObjPrivateUpdateInfo() { delete time; }

void XPDObjPrivateUpdateInfo::UpdateInfo() {
  delete time;
  time = GetCurrentTimeString();
}

void XPDObjPrivateUpdateInfo::Write(XBuffer *buf) {
  if (!buf) return;
  const unsigned long all[] = {prevStartXRef, prevSize,   updateStart,   updateLength,
                               updateXRef,    updateSize, prevRecordPos, saveCount};
  // All eight numbers are tested before the first byte goes out, so a number too large leaves no
  // half-written object, only the buffer's error.
  for (unsigned long v : all) {
    if (!fits(v)) {
      error(errIO, -1, "A save history entry of {0:uld} does not fit its record", v);
      buf->SetError(xbufErrBadObject);
      return;
    }
  }
  buf->Printf("%lu %d obj\n", (unsigned long)GetNumNew(), GetGenNew());
  buf->PutStr("[");
  buf->Printf("%010d %010d %010d ", (int)prevStartXRef, (int)prevSize, (int)updateStart);
  // The first group takes 33 bytes after the bracket (three times ten digits and a space), and the
  // patchable group starts here.
  patchPos = buf->GetLength();
  // This gives 32 characters and the next call 23, together the 55 of patchLength. GenerateInfo
  // repeats both formats, so a change to one must be made in the other too.
  buf->Printf("%010d %010d %010d", (int)updateLength, (int)updateXRef, (int)updateSize);
  buf->Printf(" %010d %010d ", (int)prevRecordPos, (int)saveCount);
  // The date goes through the string serialiser, which encrypts it when the output is encrypted,
  // while the numbers stay plain and can be patched. Standing after them, its length does not
  // affect the group.
  Object date;
  date.initString(time ? time->copy() : new GString());
  WriteString2Buffer(buf, date);
  buf->PutStr("]\n");
  buf->PutStr("endobj\n");
}

int XPDObjPrivateUpdateInfo::GenerateInfo(XDiDAZIncrementalWriter *writer, CachedBlockStream *str) {
  if (!writer || !str) return 0;
  // The whole stream counts as the update, so nothing may be appended to it after this call.
  const unsigned long length = str->getLength();
  const unsigned long xrefPos = writer->GetXRefPos();
  const unsigned long size = writer->GetSizeWritten();
  for (unsigned long v : {length, xrefPos, size, prevRecordPos, saveCount}) {
    if (!fits(v)) {
      error(errIO, -1, "A save history entry of {0:uld} does not fit its record", v);
      return 0;
    }
  }
  // Refuses a stream too short to hold the group at patchPos, before any field is changed.
  if (patchPos + patchLength > length) return 0;
  updateLength = length;
  updateXRef = xrefPos;
  updateSize = size;
  XBuffer group(1000, 4096);
  group.Printf("%010d %010d %010d", (int)updateLength, (int)updateXRef, (int)updateSize);
  group.Printf(" %010d %010d ", (int)prevRecordPos, (int)saveCount);
  // A group of any other length would overwrite the date or leave old digits behind.
  if (group.GetLength() != (unsigned int)patchLength) return 0;
  str->seek((unsigned)patchPos);
  const long n = str->write(static_cast<const char *>(group.GetData()), patchLength);
  str->seek(0);
  return n == patchLength && !str->getLastError() ? 1 : 0;
}

// Follows catalog, /PieceInfo, the update entry and /Private to the array. /PieceInfo and /Private
// must be indirect references, or the answer is 0.
unsigned long XPDObjPrivateUpdateInfo::GetInfoPos(XDiDAZIncrementalWriter *writer) {
  PDFDoc *doc = writer ? writer->GetDoc() : nullptr;
  XRef *xref = doc ? doc->getXRef() : nullptr;
  if (!xref) return 0;
  Object catalog, pieceNF, piece, entry, priv, rec;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
  if (!catalog.isDict() || !catalog.dictLookupNF("PieceInfo", &pieceNF)->isRef()) return 0;
  if (!pieceNF.fetch(xref, &piece)->isDict() || !piece.dictLookup(updateKey, &entry)->isDict()) return 0;
  if (!entry.dictLookupNF("Private", &priv)->isRef()) return 0;
  if (!recordShaped(*priv.fetch(xref, &rec))) return 0;
  XRefEntry *e = xref->getEntry(priv.getRefNum());
  // An object kept in an object stream has no file offset of its own, so it cannot be reported.
  if (!e || e->type != xrefEntryUncompressed) return 0;
  return e->offset;
}

// Compares the record's own account with the file as it is now; one mismatch means that something
// else was saved since, or that the record is not of this kind.
int XPDObjPrivateUpdateInfo::CheckInfo(XDiDAZIncrementalWriter *writer, unsigned long pos, unsigned long fileLength,
                                       unsigned long lastXRef, unsigned long prev, unsigned long size) {
  PDFDoc *doc = writer ? writer->GetDoc() : nullptr;
  XRef *xref = doc ? doc->getXRef() : nullptr;
  if (!xref || pos > UINT_MAX) return 0;
  Object a;
  xref->fetchAt((unsigned int)pos, &a);
  if (!recordShaped(a)) return 0;
  long e[9];
  for (int i = 0; i < 9; ++i) {
    Object v;
    // Missing or non-integer entries read as 0, so the short form of six entries can be handled
    // with the same array.
    e[i] = i < a.arrayGetLength() && a.arrayGet(i, &v)->isInt() ? v.getInt() : 0;
  }
  const long p = (long)pos;
  if (e[4] != (long)lastXRef) return 0;
  // The record must lie inside the update it describes, and that update must reach the end of the
  // file: a start of 5000 and a length of 1200 need a file length of 6200.
  if (!(e[2] < p) || e[2] + e[3] != (long)fileLength) return 0;
  // The previous record belongs to an earlier part of the file, so its offset must lie before this
  // update's start.
  if (a.arrayGetLength() != 6 && !(e[6] < e[2])) return 0;
  if (prev != 0 && (long)prev != e[0]) return 0;
  if (size != 0 && (long)size != e[5]) return 0;
  if (a.arrayGetLength() == 6) return 1;
  return e[7] >= 2 ? (int)e[7] : 1;
}
