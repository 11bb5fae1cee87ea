// Writing a whole file: header, compaction, numbering, body with object
// streams, cross-reference table or stream, trailer.
#include <cstring>
#include <memory>

#include "diDAZWriter/Encoder/CBlockCacheWriter.h"
#include "diDAZWriter/Encoder/CFlateEncoder.h"
#include "diDAZWriter/Encoder/CXBufferWriter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDEncrypt.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/Error.h"

namespace {

// Sort key for a record that has no entry to take a visit order from. It is far above the counter
// values, so cmpOff places such a record after the visited ones.
constexpr unsigned long noVisitOrder = 0x7fffffff;
// The cross-reference stream's index field is one byte.
constexpr size_t maxObjStmObjects = 100;
constexpr long copyChunk = 40960;

// Some of these the writer produces itself (Size, ID). Prev and XRefStm point at sections of the
// source file, and the stream keys appear when the source trailer was the dictionary of a
// cross-reference stream. Copying them would describe data that the new file does not have.
const char *const excludedTrailerKeys[] = {"ID",   "Size", "Prev",  "XRefStm", "Filter", "DecodeParms",
                                           "Type", "W",    "Index", "Length",  "Encrypt"};

bool excludedTrailerKey(const char *key) {
  for (const char *k : excludedTrailerKeys) {
    if (!strcmp(k, key)) return true;
  }
  return false;
}

// Orders existing records by offset and puts new ones, which have no source position, after them
// by number. Offsets 900 and 15 and a new record thus sort as 15, 900, new. The offset need not be
// a file position: compactObjects stores a visit order there before sorting.
bool cmpOff(const XPDObj *a, const XPDObj *b) {
  const bool aNew = a->GetState() == xpdStateNew, bNew = b->GetState() == xpdStateNew;
  if (aNew != bNew) return bNew;
  if (aNew) return (unsigned long)a->GetNum() < (unsigned long)b->GetNum();
  return a->GetOffset() < b->GetOffset();
}

// Records numbered 0 come first. Both cross-reference writers pass over them and then meet 1, 2, 3
// and so on.
bool cmpNewNum(const XPDObj *a, const XPDObj *b) {
  return (unsigned long)a->GetNumNew() < (unsigned long)b->GetNumNew();
}

// Lets an XBuffer write into an encoder chain. A negative result is turned into 0, since -1 as an
// unsigned count would look like a huge successful write.
unsigned int callbackEncode(void *user, const unsigned char *data, unsigned int len) {
  long n = static_cast<CEncoder *>(user)->Encode(const_cast<unsigned char *>(data), (long)len);
  return n > 0 ? (unsigned int)n : 0;
}

// Only the sink at the end of the chain holds output that can be cut back, so the chain is
// followed to its last stage. With any other kind of sink nothing happens.
void callbackReset(void *user) {
  CEncoder *last = static_cast<CEncoder *>(user);
  while (last->GetNext()) last = last->GetNext();
  if (auto *sink = dynamic_cast<CBlockCacheWriter *>(last)) sink->GetTarget()->truncate(0);
}

} // namespace

//------------------------------------------------------------------------
// The whole file
//------------------------------------------------------------------------

void XDiDAZWriter::installEncrypters() {
  // The empty case is set explicitly as well, so that callbacks left on the buffer by an earlier
  // use cannot encrypt a plain file.
  if (encrypter) {
    output->SetDataEncrypter(&XDiDAZWriter::ProcEncryptData, this);
    output->SetDataEncrypterEx(&XDiDAZWriter::ProcEncryptStream, this);
  } else {
    output->SetDataEncrypter(nullptr, nullptr);
    output->SetDataEncrypterEx(nullptr, nullptr);
  }
}

// Runs the four parts in file order and stops at the first nonzero result. Flushing and removing
// the callbacks happen after a failure too, and a buffer error is reported only when no part
// returned a code of its own.
int XDiDAZWriter::Write() {
  if (!doc || !doc->getXRef()) return xwriterErrNoDoc;
  if (!output || !output->CheckBuffer()) return xwriterErrOpen;
  // The source's own encryption dictionary is never copied.
  Object enc;
  // The lookup leaves a reference unresolved, because only an indirect dictionary has a record to
  // mark. A direct one is held back by excludedTrailerKeys.
  doc->getXRef()->getTrailerDict()->dictLookupNF("Encrypt", &enc);
  if (enc.isRef()) {
    if (XPDObj *rec = FindPDObj(enc.getRefNum(), enc.getRefGen(), doc, 0)) rec->MarkAsDeleted();
  }
  installEncrypters();
  unsigned long bodyEnd = 0;
  int r = WriteHeader();
  if (!r) r = WriteBody(&bodyEnd);
  if (!r) r = WriteXRef();
  if (!r) r = WriteTrailer(bodyEnd);
  output->FFlush();
  if (!r && output->GetError()) r = (int)output->GetError();
  // The callbacks carry a pointer to this writer, while the buffer can be detached and used
  // without it.
  output->SetDataEncrypter(nullptr, nullptr);
  output->SetDataEncrypterEx(nullptr, nullptr);
  return r;
}

int XDiDAZWriter::WriteHeader() {
  // Cross-reference streams came with PDF 1.5. The raises come before the default further down, so
  // an unset version of 0 becomes 1.5 here, but 1.4 when no option or cipher asks for more.
  if (xrefStreamOpt && version < 1.5) version = 1.5;
  // AES needs a reader of 1.6 (AES-128) or 1.7 (AES-256).
  if (encrypter && encrypter->GetAlgorithm() == xcryptAES128 && version < 1.6) version = 1.6;
  if (encrypter && encrypter->GetAlgorithm() == xcryptAES256 && version < 1.7) version = 1.7;
  if (version < 1.0) version = 1.4;
  output->PutStr("%");
  output->PrintfR("PDF-%.1f\n", version);
  // A comment line with four bytes above 127 makes programs that inspect the start of the file
  // treat it as binary.
  static const unsigned char binaryMark[] = {'%', 0xE2, 0xE3, 0xCF, 0xD3, '\r', '\n'};
  output->PutData(binaryMark, sizeof binaryMark);
  return (int)output->GetError();
}

//------------------------------------------------------------------------
// Numbering, ordering and compaction
//------------------------------------------------------------------------

int XDiDAZWriter::SetupNewNums() {
  // Gives out the output numbers in the present order of the list. It must run after
  // compactObjects, which keeps its visit order in the entries' genNew, cleared here.
  XRef *xref = doc ? doc->getXRef() : nullptr;
  if (xref) {
    for (int i = xref->nextStoredNum(0); i > 0; i = xref->nextStoredNum(i)) {
      XRefEntry *e = xref->getEntry(i);
      if (!e || e->type == xrefEntryFree) continue;
      e->numNew = 0;
      e->genNew = 0;
    }
  }
  numberCount = 0;
  for (auto &rec : objs) {
    // With the clean option, deleted and unreadable records get 0, meaning that no cross-reference
    // entry is written. Without it they keep a number and are numbered along with the rest. For
    // three records with the second deleted this gives 1, 0, 2 or 1, 2, 3.
    const bool numbered = !cleanOpt || (rec->state != xpdStateDeleted && !(rec->flags & xpdFlagUnreadable));
    rec->SetupNew(numbered ? ++numberCount : 0, 0);
  }
  return 0;
}

int XDiDAZWriter::SortObjects() {
  sortBy(cmpOff);
  return 0;
}

// Marks what can be reached from the trailer and its additions, then turns the remaining source
// and touched records into deleted ones. When object streams are wanted, the same walk also counts
// a visit order, and the list is sorted by it. With compaction alone ctr is null and the order
// stays as it was.
void XDiDAZWriter::compactObjects() {
  XRef *xref = doc->getXRef();
  Catalog *cat = doc->getCatalog();
  const bool objStreams = xrefStreamOpt && objStreamOpt;
  ClearVisitFlag();
  ::ClearVisitFlag(xref);
  int counter = 1;
  int *ctr = objStreams ? &counter : nullptr;
  const int nPages = cat ? cat->getNumPages() : 0;
  // References in a document can name numbers outside the table or free entries; both give null
  // here, so callers need only one test.
  auto entryOf = [xref](int n) -> XRefEntry * {
    if (n <= 0 || n >= xref->getNumObjects()) return nullptr;
    XRefEntry *e = xref->getEntry(n);
    return e && e->type != xrefEntryFree ? e : nullptr;
  };

  if (objStreams) {
    // Pages stay out of object streams; each is walked last, after what it
    // holds, so that its resources come just before it.
    for (int p = 1; p <= nPages; ++p) {
      Ref *ref = cat->getPageRef(p);
      // Set before the catalog is walked, so the pages already carry the marks when that walk
      // comes to them.
      if (XRefEntry *e = ref ? entryOf(ref->num) : nullptr) e->flags |= xrefFlagUsed | xrefFlagKeepOut;
    }
    Object root;
    xref->getRefObj(xref->getRootNum(), xref->getRootGen(), &root);
    VisitObjects(xref, root, ctr, nullptr, 0);
    if (XRefEntry *e = entryOf(xref->getRootNum())) e->flags |= xrefFlagUsed | xrefFlagKeepOut;
    Object catDict, meta;
    root.fetch(xref, &catDict);
    if (catDict.isDict()) catDict.dictLookupNF("Metadata", &meta);
    if (meta.isRef()) {
      if (XRefEntry *e = entryOf(meta.getRefNum())) e->flags |= xrefFlagUsed | xrefFlagKeepOut;
    } else if (meta.isPtr() && meta.getPtr()) {
      // The metadata may be held as a pointer to a record instead of a reference. The mark then
      // goes on the record itself, which is why WriteBody tests the flags of both entry and
      // record.
      static_cast<XPDObj *>(meta.getPtr())->AddFlags(xpdFlagKeepOut);
    }
  }
  VisitObjects(xref, *xref->getTrailerDict(), ctr, nullptr, 0);
  for (auto &a : trailerAdditions) {
    Object &v = a.second;
    XPDObj *p = v.isPtr() ? static_cast<XPDObj *>(v.getPtr()) : nullptr;
    // A record that stems from the source is tracked through its cross-reference entry, a new one
    // through its own fields. Either way the added object is kept out of object streams.
    if (p && p->state != xpdStateNew) {
      if (XRefEntry *e = p->GetEntry()) {
        e->flags |= xrefFlagUsed | xrefFlagKeepOut;
        if (ctr) e->genNew = counter++;
      }
    } else if (p) {
      p->flags |= xpdFlagVisited | xpdFlagKeepOut;
      if (ctr) p->genNew = counter++;
    }
    // What the addition holds is kept too.
    VisitObjects(xref, v, ctr, nullptr, 0);
  }
  if (objStreams) {
    for (int p = 1; p <= nPages; ++p) {
      Ref *ref = cat->getPageRef(p);
      if (!ref || !entryOf(ref->num)) continue;
      Object page;
      xref->fetch(ref->num, ref->gen, &page);
      VisitObjects(xref, page, ctr, nullptr, 0);
      // The page takes its place after everything its walk counted. If the walk moves the counter
      // from 20 to 22, the page gets 22 and the next page's walk starts at 23.
      if (XRefEntry *e = entryOf(ref->num)) e->genNew = counter++;
    }
    for (auto &rec : objs) {
      XRefEntry *e = rec->state == xpdStateNew ? nullptr : rec->GetEntry();
      // The offset serves as a sort key for a moment, which lets cmpOff sort by visit order. The
      // source position is lost by this; writing the record later stores its real place in the
      // output.
      rec->offset = e ? (unsigned long)e->genNew : noVisitOrder;
    }
    sortBy(cmpOff);
  }
  // What nothing reaches from the trailer is not written.
  for (auto &rec : objs) {
    // New records are not tested, so one that nothing refers to is still written.
    if (rec->state != xpdStateSource && rec->state != xpdStateTouched) continue;
    XRefEntry *e = rec->GetEntry();
    if (e && !(e->flags & xrefFlagUsed)) {
      rec->SetObj(nullptr);
      rec->MarkAsDeleted();
    }
  }
}

//------------------------------------------------------------------------
// Body
//------------------------------------------------------------------------

XPDObj *XDiDAZWriter::compressedCopy(XPDObj *rec) {
  // Returns a Flate-compressed stand-alone record of a plain source stream, owned by the caller,
  // or null when the record is to be written as it is. Touched and new records and encrypted
  // documents are left alone.
  if (!recompressOpt || rec->state != xpdStateSource || !rec->doc || doc->getXRef()->isEncrypted()) return nullptr;
  Object src;
  doc->getXRef()->fetch((int)rec->num, rec->gen, &src);
  if (!src.isStream()) return nullptr;
  Dict *d = src.getStream()->getDict();
  Object filter, length;
  d->lookupNF("Filter", &filter);
  d->lookupNF("Length", &length);
  // A stream that names any filter, even through a reference, is not compressed a second time.
  if (!filter.isNull() && !filter.isNone()) return nullptr;
  // The length must be a direct integer above 16: 16 is refused and 17 accepted, and a length
  // given by reference fails the test. Metadata stays readable as plain text.
  if (!length.isInt() || length.getInt() <= 16 || d->is("Metadata")) return nullptr;
  Object dictObj;
  dictObj.initDict(doc->getXRef());
  for (int i = 0; i < d->getLength(); ++i) {
    const char *key = d->getKey(i);
    // Both entries describe the old data. Closing the encoder sets the new length.
    if (!strcmp(key, "Length") || !strcmp(key, "DecodeParms")) continue;
    Object v;
    d->getValNF(i, &v);
    dictObj.dictSet(key, &v);
  }
  CachedBlockStream *tmp = NewTempStream("_tmpplainstrm_", &dictObj, TempFilesEncrypted());
  CEncoder *chain = XDiDAZWriter_OpenStreamEncoder(tmp, 1);
  if (!chain) {
    delete tmp;
    return nullptr;
  }
  Stream *s = src.getStream();
  std::unique_ptr<char[]> block(new char[copyChunk]);
  bool ok = true;
  s->reset();
  int n;
  while (ok && (n = s->getBlock(block.get(), (int)copyChunk)) > 0) {
    ok = chain->Encode((unsigned char *)block.get(), n) == n;
  }
  s->close();
  // The chain is closed even after a failed write, because closing ends the chain and hands back
  // the stream, which must then be deleted.
  Stream *out = XDiDAZWriter_CloseStreamEncoder(doc, chain);
  if (!out) return nullptr;
  if (!ok) {
    delete out;
    return nullptr;
  }
  XPDObj *copy = new XPDObj();
  Object o;
  o.initStream(out);
  copy->SetObj(&o);
  return copy;
}

// Writes one record on its own and notes where it begins. A compressed copy only lends its object
// for the write, so the output still carries this record's number.
int XDiDAZWriter::writeRecord(XPDObj *rec, size_t index, unsigned long *pos) {
  if (std::unique_ptr<XPDObj> copy{compressedCopy(rec)}) {
    rec->SetObj(copy->GetObj());
    rec->Write(output);
    rec->SetObj(nullptr);
  } else {
    rec->Write(output);
  }
  // pos still holds the position before the write. With pos at 15 and 100 bytes written, the
  // offset is 15 and pos moves on to 115.
  rec->offset = *pos;
  *pos = output->GetLength();
  if (output->GetError()) return (int)output->GetError();
  // Asked only after a whole object is out, so a stop never cuts one in half. The index counts
  // skipped records too.
  if (!output->ShowProgress((long)index, (long)objs.size())) return xwriterStopped;
  return 0;
}

// Packs a group in two passes. The table of numbers and offsets must precede the objects, but its
// offsets are known only once they are written. The objects therefore go to an uncompressed
// temporary stream and the table to memory; then both are compressed, table first, into the final
// stream.
XPDObj *XDiDAZWriter::createObjectStream(std::vector<XPDObj *> &group) {
  XRef *xref = doc->getXRef();
  const bool encrypt = TempFilesEncrypted();
  Object bodyDict;
  bodyDict.initDict(xref);
  CachedBlockStream *bodyStr = NewTempStream("_tmpobjstrm_", &bodyDict, encrypt);
  CEncoder *bodySink = XDiDAZWriter_OpenStreamEncoder(bodyStr, 0);
  if (!bodySink) {
    delete bodyStr;
    return nullptr;
  }
  outproc_st proc{callbackEncode, callbackReset, bodySink};
  XBuffer body(&proc, false);
  XBuffer header(1000, 4096);
  // The members need the stream's number before its record exists. Nothing may take a number
  // between here and the increment below, or they would point at the wrong object.
  const unsigned long stmNum = numberCount + 1;
  for (size_t k = 0; k < group.size(); ++k) {
    XPDObj *rec = group[k];
    // Each pair gives an object number and its offset within the body. If object 12 takes 30 bytes
    // and 13 follows, the table reads "12 0 13 30 ".
    header.Printf("%lu %u ", rec->numNew, body.GetLength());
    Object o;
    rec->GetPDFObject(&o);
    if (o.isStream()) {
      // Marked streams never get here; one that did would break the file.
      error(errInternal, -1, "Stream object {0:uld} in an object stream", rec->numNew);
      body.SetError(xbufErrBadObject);
      break;
    }
    rec->WriteObject2Buffer(&body, o, false);
    // Strings, arrays and dictionaries end in a delimiter of their own. Other values need the
    // space, or the numbers 5 and 7 would read as 57.
    if (!o.isString() && !o.isArray() && !o.isDict()) body.PutChar(' ');
    // From here on the offset holds the number of the containing stream instead of a file
    // position, as a type 2 cross-reference entry requires.
    rec->offset = stmNum;
    rec->objStmIndex = (int)k;
    rec->flags |= xpdFlagInObjStm;
    if (XRefEntry *e = rec->GetEntry()) e->flags |= xrefFlagInObjStm;
  }
  Stream *bodyData = XDiDAZWriter_CloseStreamEncoder(doc, bodySink);
  if (!bodyData || body.GetError() || header.GetError()) {
    delete bodyData;
    return nullptr;
  }
  const unsigned int first = header.GetLength();

  Object packedDict;
  packedDict.initDict(xref);
  CachedBlockStream *packed = NewTempStream("_tmpobjstrm_", &packedDict, encrypt);
  CEncoder *chain = XDiDAZWriter_OpenStreamEncoder(packed, 1);
  if (!chain) {
    delete packed;
    delete bodyData;
    return nullptr;
  }
  bool ok = first == 0 || chain->Encode(static_cast<unsigned char *>(header.GetData()), first) == (long)first;
  std::unique_ptr<char[]> block(new char[copyChunk]);
  bodyData->reset();
  int n;
  while (ok && (n = bodyData->getBlock(block.get(), (int)copyChunk)) > 0) {
    ok = chain->Encode((unsigned char *)block.get(), n) == n;
  }
  delete bodyData;
  Stream *s = XDiDAZWriter_CloseStreamEncoder(doc, chain);
  if (!s || !ok) {
    delete s;
    return nullptr;
  }
  Dict *d = s->getDict();
  Object v;
  d->set("Type", v.initName("ObjStm"));
  d->set("N", v.initInt((int)group.size()));
  // Length of the table, to which the offsets in it are relative.
  d->set("First", v.initInt((int)first));
  XPDObj *os = AddObj(new XPDObj());
  os->flags |= xpdFlagOwnObjStm;
  os->SetupNew(++numberCount, 0);
  Object so;
  so.initStream(s);
  os->SetObj(&so);
  return os;
}

// Writes the collected records as one object stream and empties the group, whether or not that
// works. An empty group writes nothing, so callers need not check first.
int XDiDAZWriter::flushGroup(std::vector<XPDObj *> &group, unsigned long *pos) {
  if (group.empty()) return 0;
  XPDObj *os = createObjectStream(group);
  group.clear();
  if (!os) {
    error(errIO, -1, "Cannot build an object stream");
    output->SetError(xbufErrBadObject);
    return xwriterErrBadObject;
  }
  os->Write(output);
  os->offset = *pos;
  // The content is no longer needed once written; the record stays, since the cross-reference
  // stream still needs its number and offset.
  os->SetObj(nullptr);
  *pos = output->GetLength();
  return (int)output->GetError();
}

int XDiDAZWriter::WriteBody(unsigned long *bodyEnd) {
  const bool objStreams = xrefStreamOpt && objStreamOpt;
  if (compactOpt || objStreams) compactObjects();
  // Numbering follows compaction, which decides what is deleted and uses genNew for itself.
  // Sorting by offset is left out with object streams, because it has been done there by visit
  // order.
  SetupNewNums();
  if (!objStreams) SortObjects();
  unsigned long pos = output->GetLength();
  *bodyEnd = pos;
  auto skipped = [this](const XPDObj *rec) {
    return rec->state == xpdStateDeleted || (cleanOpt && (rec->flags & xpdFlagUnreadable));
  };

  if (!objStreams) {
    for (size_t i = 0; i < objs.size(); ++i) {
      XPDObj *rec = objs[i].get();
      if (skipped(rec)) continue;
      int r = writeRecord(rec, i, &pos);
      *bodyEnd = pos;
      if (r) return r;
    }
    return (int)output->GetError();
  }

  Catalog *cat = doc->getCatalog();
  const int nPages = cat ? cat->getNumPages() : 0;
  int nextPage = 1;
  // Finds the next page that has a reference without stepping past it; the caller does that once
  // the page is met. After the last page it returns -1, which matches no object.
  auto nextPageRef = [&]() -> Ref {
    while (nextPage <= nPages) {
      if (Ref *r = cat->getPageRef(nextPage)) return *r;
      ++nextPage;
    }
    return Ref{-1, -1};
  };
  Ref pageRef = nextPageRef();
  std::vector<XPDObj *> group;
  int result = 0;
  // Records made while writing (object streams) are appended; the walk
  // covers what was there when it started.
  const size_t count = objs.size();
  for (size_t i = 0; i < count && !result; ++i) {
    XPDObj *rec = objs[i].get();
    if (skipped(rec) || (rec->flags & xpdFlagOwnObjStm)) continue;
    XRefEntry *e = rec->state != xpdStateNew ? rec->GetEntry() : nullptr;
    // Only records with an entry and without a keep-out mark are packed; new ones are written
    // singly. A run of 250 such records gives two streams of 100, and the other 50 wait for the
    // next page or the end of the body.
    if (e && !(e->flags & xrefFlagKeepOut) && !(rec->flags & xpdFlagKeepOut)) {
      group.push_back(rec);
      if (group.size() >= maxObjStmObjects) result = flushGroup(group, &pos);
      continue;
    }
    // The group is flushed before the page, so the objects collected for it come before it in the
    // file.
    if (rec->doc == doc && (int)rec->num == pageRef.num && rec->gen == pageRef.gen) {
      result = flushGroup(group, &pos);
      if (result) break;
      ++nextPage;
      pageRef = nextPageRef();
    }
    result = writeRecord(rec, i, &pos);
  }
  // Also after a stop, what was grouped is written.
  if (result != xwriterErrShortWrite && result != xwriterErrBadObject) {
    int r = flushGroup(group, &pos);
    // A stop or an earlier error stays the result, even when this last flush succeeds.
    if (!result) result = r;
  }
  *bodyEnd = pos;
  if (!result) result = (int)output->GetError();
  return result;
}

//------------------------------------------------------------------------
// Cross-reference section and trailer
//------------------------------------------------------------------------

int XDiDAZWriter::WriteXRef() {
  // In stream form the cross-reference data is written by WriteTrailer, as it shares one object
  // with the trailer entries.
  if (xrefStreamOpt) return 0;
  xrefPos = output->GetLength();
  // One section covers all numbers from 0, so five objects give "0 6". Entries carry no number of
  // their own, which is why the records must be sorted by new number.
  output->Printf("xref\n0 %lu \n", numberCount + 1);
  sortBy(cmpNewNum);
  // Free entries form a list headed by object 0, each naming the free
  // number listed before it; a source offset there would point anywhere.
  auto listedFree = [&](const XPDObj &rec) {
    return rec.numNew != 0 && !cleanOpt && (rec.state == xpdStateDeleted || (rec.flags & xpdFlagUnreadable));
  };
  unsigned long prevFree = 0;
  // A first pass finds the highest free number, which object 0 has to name before the others are
  // listed. With 3 and 7 free, object 0 names 7, 7 names 3 and 3 names 0.
  for (auto &rec : objs) {
    if (listedFree(*rec)) prevFree = rec->numNew;
  }
  output->Printf("%010lu 65535 f\r\n", prevFree);
  prevFree = 0;
  for (auto &rec : objs) {
    if (rec->numNew == 0) continue;
    if (rec->state != xpdStateDeleted && !(rec->flags & xpdFlagUnreadable)) {
      // An entry must be exactly 20 bytes including the two-byte line end, as readers find entries
      // by multiplying.
      output->Printf("%010lu 00000 n\r\n", rec->offset);
    } else if (listedFree(*rec)) {
      output->Printf("%010lu %05d f\r\n", prevFree, rec->state == xpdStateDeleted && rec->gen > 0 ? rec->gen : 0);
      prevFree = rec->numNew;
    }
  }
  return (int)output->GetError();
}

// Additions win over source entries with the same key. References are written with their new
// numbers, so this must come after numbering.
void XDiDAZWriter::writeTrailerEntries(bool incremental) {
  Object *trailer = doc->getXRef()->getTrailerDict();
  if (trailer->isDict()) {
    // Values of the source trailer renumber their references.
    XPDObj aux(doc, 0, 0);
    Dict *d = trailer->getDict();
    for (int i = 0; i < d->getLength() && !output->GetError(); ++i) {
      const char *key = d->getKey(i);
      if (!key || !*key || LookupTrailerDictObj(key)) continue;
      if (excludedTrailerKey(key) && !(incremental && !strcmp(key, "Encrypt"))) continue;
      Object v;
      d->getValNF(i, &v);
      if (v.isRef()) {
        // Deleted records are asked for as well, to tell a deleted target from one without a
        // record. The first is always dropped; the second is kept only in an incremental update,
        // where the object still stands in the earlier part of the file.
        XPDObj *rec = FindPDObj(v.getRefNum(), v.getRefGen(), doc, 1);
        if (!rec && !incremental) continue;
        if (rec && (rec->state == xpdStateDeleted || (rec->flags & xpdFlagUnreadable))) continue;
      }
      WriteNameString2Buffer(key, output);
      aux.WriteObject2Buffer(output, v, true);
    }
  }
  XPDObj aux;
  aux.SetRefDoc(doc);
  for (auto &a : trailerAdditions) {
    Object &v = a.second;
    // A pointer stands for a record and is written as a reference to it; other values are written
    // out in place.
    if (v.isPtr()) {
      XPDObj *rec = static_cast<XPDObj *>(v.getPtr());
      if (!rec || rec->state == xpdStateDeleted) continue;
      WriteNameString2Buffer(a.first.c_str(), output);
      output->Printf(" %lu %d R", rec->numNew, rec->genNew);
      continue;
    }
    WriteNameString2Buffer(a.first.c_str(), output);
    aux.WriteObject2Buffer(output, v, true);
  }
  if (trailer->isDict()) output->Printf("/ID[<%s><%s>]", firstID.c_str(), secondID.c_str());
}

// Completes the dictionary that WriteTrailer opened and adds the compressed entries. The stream's
// own record is in the list by then, so the table also describes itself.
int XDiDAZWriter::writeXRefStreamTail() {
  XBuffer packed(1024, 4096);
  std::unique_ptr<CEncoder> chain(new CFlateEncoder(new CXBufferWriter(&packed), -1));
  bool ok = chain->Open();
  sortBy(cmpNewNum);
  unsigned long count = 0;
  unsigned long prevDeleted = 0;
  for (auto &rec : objs) {
    if (rec->numNew == 0) continue;
    unsigned char e[6];
    unsigned long field;
    int type, last;
    if (rec->state == xpdStateDeleted) {
      type = 0;
      field = prevDeleted;
      last = rec->genNew + 1;
      prevDeleted = rec->numNew;
    } else if (rec->flags & xpdFlagInObjStm) {
      type = 2;
      field = rec->offset;
      last = rec->objStmIndex;
    } else {
      type = 1;
      field = rec->offset;
      last = rec->genNew;
    }
    // Six bytes per entry: type, a four-byte field with the high byte first, and one last byte. An
    // object at offset 70000 with generation 0 becomes 1, 0, 1, 17, 112, 0.
    e[0] = (unsigned char)type;
    e[1] = (unsigned char)(field >> 24);
    e[2] = (unsigned char)(field >> 16);
    e[3] = (unsigned char)(field >> 8);
    e[4] = (unsigned char)field;
    e[5] = (unsigned char)last;
    ok = ok && chain->Encode(e, 6) == 6;
    ++count;
  }
  // Closing pushes out what the compressor still holds, so the packed length is final only after
  // this.
  if (!chain->Close()) ok = false;
  if (!ok) {
    error(errIO, -1, "Cannot compress the cross-reference stream");
    output->SetError(xbufErrBadObject);
    return xwriterErrBadObject;
  }
  output->PutStr("/W[1 4 1]");
  // Object 0 is not listed, so the range starts at 1. It holds only if the numbers run without a
  // gap.
  output->Printf("/Index[%d %lu]", 1, count);
  output->PutStr("/Filter/FlateDecode");
  // /Length last, as in every stream written.
  output->PutStr("/Type/XRef");
  output->Printf("/Length %u", packed.GetLength());
  output->PutStr(">>\nstream\r\n");
  if (packed.GetLength()) output->PutData(static_cast<const unsigned char *>(packed.GetData()), packed.GetLength());
  output->PutStr("\r\nendstream\n");
  output->PutStr("endobj\n");
  return 0;
}

int XDiDAZWriter::WriteTrailer(unsigned long bodyEnd) {
  XPDObj *xrefRec = nullptr;
  if (!xrefStreamOpt) {
    output->PutStr("trailer\n");
  } else {
    xrefPos = bodyEnd;
    // Added before /Size and the entries are written, because both must include it. With 12
    // objects so far the stream becomes object 13 and /Size is 14.
    xrefRec = AddObj(new XPDObj());
    xrefRec->SetupNew(numberCount + 1, 0);
    xrefRec->offset = bodyEnd;
    ++numberCount;
    output->Printf("%lu 0 obj\n", numberCount);
  }
  output->PutStr("<<");
  output->Printf("/Size %lu", numberCount + 1);
  writeTrailerEntries();
  int r = 0;
  if (xrefRec) {
    r = writeXRefStreamTail();
    // The record served only to give the stream its entry, and it leaves the list even when
    // writing the entries failed.
    RemoveObj(xrefRec, 1);
  } else {
    output->PutStr(">>\n");
  }
  if (r) return r;
  output->PutStr("startxref\n");
  // The section starts where the body ended in both forms: the table follows the body directly,
  // and so does the stream object.
  output->Printf("%lu\n", bodyEnd);
  output->PutStr("%%EOF\n");
  return (int)output->GetError();
}
