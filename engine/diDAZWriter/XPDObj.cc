/*
 * Keeps records of PDF objects and writes them out under new numbers. A record's value is a parsed
 * object, raw bytes or a lookup in the source document; Write takes the first it finds in that
 * order and passes parsed values to WriteObject2Buffer, which picks a writer by type and comes
 * back for the members of arrays and dictionaries. New numbers are shared through the
 * cross-reference entries, so SetupNew must have run for the objects that are referred to before
 * anything is written. VisitObjects follows references from a starting value and marks what it
 * reaches in those entries, or in the record itself when it is new; ClearVisitFlag resets the
 * entries for another walk.
 */
#include "diDAZWriter/XPDObj.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Read stores this offset in a record that has no document or number, as no place in a source file
// applies to it.
constexpr unsigned long noSourceOffset = 0x7fffffff;
constexpr long copyBlockSize = 40960;
// Above 1 MiB an encrypted stream is first tried through the buffer's own EncryptStream. The same
// figure is the growth step when such a stream is held in memory after all.
constexpr long bigStream = 0x100000;
// The memory path starts with at most this much room; it grows in steps.
constexpr long maxInitialStreamBuffer = 16 * 1024 * 1024;
// Depth up to which VisitObjects recurses directly. Deeper values are queued, so a long chain of
// references cannot exhaust the call stack.
constexpr int maxVisitDepth = 10;

// Bytes that a name has to write as # and two digits. The range test comes first and catches NUL,
// which strchr would otherwise find as the end of its set.
bool isDelimiterOrSpecial(unsigned char c) { return c < 0x21 || c > 0x7e || strchr("#%()/<>[]{}", c) != nullptr; }

// Whether a member of an array or dictionary can be written so that it
// reads back as it was. A stream cannot: only an indirect object holds one,
// and a dictionary followed by "stream" inside another object reads as a
// stream that leaves what comes after it out of place. Nor can the keyword
// "stream", which after a dictionary would start one. Arrays hold null for
// them, dictionaries drop them.
bool writableMember(const Object &o) { return !o.isStream() && !o.isCmd("stream"); }

} // namespace

// A missing record or a record without a parsed object gives null, so the caller gets a usable
// value in o either way.
Object *XPDObjCopyObj(XPDObj *xobj, Object *o) {
  Object *held = xobj ? xobj->GetObj() : nullptr;
  if (!held) return o->initNull();
  return held->copy(o);
}

//------------------------------------------------------------------------
// Record handling
//------------------------------------------------------------------------

XPDObj::XPDObj() : state(xpdStateNew), doc(nullptr) {}

// Without a document there is no source to read from, so the record starts as new.
XPDObj::XPDObj(PDFDoc *docA, int numA, int genA)
    : state(docA ? xpdStateSource : xpdStateNew), num((unsigned long)numA), gen(genA), doc(docA) {}

// The record owns its raw data; see SetData.
XPDObj::~XPDObj() { delete data; }

// A record that has an owner must change its number and document through reindex, or the owner
// would go on finding it under the old ones.
void XPDObj::setKey(unsigned long numA, PDFDoc *docA) {
  if (owner) {
    owner->reindex(this, numA, docA);
  } else {
    num = numA;
    doc = docA;
  }
}

// The bytes are copied, so the caller keeps dataA. A null dataA leaves the record's present data
// alone.
void XPDObj::Setup(XBuffer *, unsigned long numA, PDFDoc *docA, XBuffer *dataA, XPDEncrypt *) {
  setKey(numA, docA);
  if (dataA) {
    XBuffer *copy = new XBuffer(dataA->GetLength(), 4096);
    if (dataA->GetData()) copy->PutData(static_cast<const unsigned char *>(dataA->GetData()), dataA->GetLength());
    SetData(copy);
  }
}

XRef *XPDObj::GetXRef() const { return doc ? doc->getXRef() : nullptr; }

// Gives null without a document, for number 0, for a number past the table and for a free entry,
// so callers need just the one test. The pointer should not be kept across a fetch.
XRefEntry *XPDObj::GetEntry() const {
  XRef *xref = GetXRef();
  if (!xref || num < 1 || num >= (unsigned long)xref->getNumObjects()) return nullptr;
  XRefEntry *e = xref->getEntry((int)num);
  return e && e->type != xrefEntryFree ? e : nullptr;
}

void XPDObj::SetupNew(unsigned long numNewA, int genNewA, unsigned long) {
  numNew = numNewA;
  genNew = genNewA;
  // The numbers are stored twice because WriteRef2Buffer reads them from the entry and
  // WritePtr2Buffer from the record.
  if (XRefEntry *e = GetEntry()) {
    e->numNew = (int)numNewA;
    e->genNew = genNewA;
  }
}

// Returns 0 or xpdFlagUnreadable and sets the flag in the record to match, which Write looks at
// later. A record without a source counts as readable.
int XPDObj::Read(bool fetch) {
  if (!doc || num == 0) {
    offset = noSourceOffset;
    flags &= ~xpdFlagUnreadable;
    return 0;
  }
  XRefEntry *e = GetEntry();
  if (!e) {
    state = xpdStateSource;
    flags |= xpdFlagUnreadable;
    return xpdFlagUnreadable;
  }
  // An object inside an object stream has generation 0 by the PDF format, so the entry's own gen
  // is not used for it.
  gen = e->type == xrefEntryCompressed ? 0 : e->gen;
  offset = e->offset;
  if (fetch) {
    Object o;
    GetXRef()->fetch((int)num, gen, &o);
    // Object streams are not carried over as objects. With new number 0, liveEntry treats
    // references to this one as dead.
    if (o.isStream("ObjStm")) {
      if ((e = GetEntry())) {
        e->numNew = 0;
        e->genNew = 0;
      }
      state = xpdStateSource;
      flags |= xpdFlagUnreadable;
      return xpdFlagUnreadable;
    }
    // obj is replaced only after a fetch that did not meet an object stream; without fetch it
    // stays as it was.
    obj = std::move(o);
  }
  state = xpdStateSource;
  flags &= ~xpdFlagUnreadable;
  return 0;
}

// Moves the value out of o instead of copying it. A null pointer or an empty object just clears
// the record's value.
void XPDObj::SetObj(Object *o) {
  obj.free();
  if (o && !o->isNone()) obj = std::move(*o);
}

// Takes ownership of the buffer. Passing the one already held is allowed and does not delete it.
void XPDObj::SetData(XBuffer *dataA) {
  if (dataA != data) delete data;
  data = dataA;
}

// A value set on the record wins over the source document. Raw bytes in data are not parsed here,
// so a record with nothing else gives null.
Object *XPDObj::GetPDFObject(Object *out) {
  if (!obj.isNone()) return obj.copy(out);
  if (doc && num) return GetXRef()->fetch((int)num, gen, out);
  return out->initNull();
}

// Makes dst independent by copying the raw bytes and the object. Its flags start at 0, so marks
// from a visit do not carry over, and setKey lets an owner of dst index it anew.
void XPDObj::CopyTo(XPDObj *dst) {
  dst->setKey(num, doc);
  dst->gen = gen;
  XBuffer *copy = nullptr;
  if (data) {
    copy = new XBuffer(data->GetLength(), 4096);
    if (data->GetData()) copy->PutData(static_cast<const unsigned char *>(data->GetData()), data->GetLength());
  }
  dst->SetData(copy);
  // Stays empty when there is no parsed object, and SetObj then clears what dst held.
  Object o;
  if (!obj.isNone()) obj.copy(&o);
  dst->SetObj(&o);
  dst->offset = offset;
  dst->numNew = numNew;
  dst->genNew = genNew;
  dst->state = state;
  dst->flags = 0;
  dst->refDoc = refDoc;
}

// The caller owns the returned record.
XPDObj *XPDObj::Dup() {
  XPDObj *x = new XPDObj();
  CopyTo(x);
  return x;
}

//------------------------------------------------------------------------
// Marks
//------------------------------------------------------------------------

void XPDObj::MarkAsDeleted() {
  state = xpdStateDeleted;
  if (XRefEntry *e = GetEntry()) e->flags |= xrefFlagDeleted;
}

// Does not bring back a deleted record, neither in its state nor in its entry.
void XPDObj::MarkAsTouched() {
  if (state != xpdStateDeleted) state = xpdStateTouched;
  XRefEntry *e = GetEntry();
  if (e && !(e->flags & xrefFlagDeleted)) e->flags |= xrefFlagTouched;
}

// Unlike MarkAsTouched this changes the state of a deleted record too, while an entry marked
// deleted keeps its flags.
void XPDObj::MarkAsUsed() {
  state = xpdStateTouched;
  XRefEntry *e = GetEntry();
  if (e && !(e->flags & xrefFlagDeleted)) e->flags |= xrefFlagUsed;
}

void XPDObj::MarkAsUndeleted() {
  // A record of the writer's own goes back to being new.
  if (state == xpdStateDeleted) state = doc ? xpdStateSource : xpdStateNew;
  // The used mark goes as well, because VisitObjects passes over an entry that carries either
  // flag.
  if (XRefEntry *e = GetEntry()) e->flags &= ~(xrefFlagUsed | xrefFlagDeleted);
}

// The answer is 0 or 1, not a true count. Records without a document keep their mark in their own
// flags, the others in the entry.
int XPDObj::GetVisitCount() {
  if (!doc) return (flags & xpdFlagVisited) ? 1 : 0;
  XRefEntry *e = GetEntry();
  return e && (e->flags & xrefFlagUsed) ? 1 : 0;
}

// Without a counter the walk just sets marks and numbers nothing; without a queue it makes its own
// and empties it before returning.
void XPDObj::Visit(Object &o) { VisitObjects(GetXRef(), o, nullptr, nullptr, 0); }

//------------------------------------------------------------------------
// Writing an indirect object
//------------------------------------------------------------------------

void XPDObj::writeBody(XBuffer *buf, Object &o, bool *wasStream) {
  WriteObject2Buffer(buf, o, false);
  *wasStream = o.isStream();
}

void XPDObj::Write(XBuffer *buf) {
  if (!buf) return;
  // Strings and streams below are encrypted for this same number and generation, since a reader
  // derives the object key from the header it finds here.
  buf->Printf("%lu %d obj\n", numNew, genNew);
  bool wasStream = false;
  if (!obj.isNone()) {
    writeBody(buf, obj, &wasStream);
  } else if (data && buf->GetEncrypter()) {
    // Parsed, so that its strings and stream are encrypted.
    Object nullDict;
    nullDict.initNull();
    // The null passed to the parser in place of a cross-reference table leaves references as they
    // stand, to be renumbered when the value is written.
    MemStream *mem = new MemStream(static_cast<char *>(data->GetData()), 0, data->GetLength(), &nullDict, 0);
    Parser parser(nullptr, new Lexer(nullptr, mem), 1);
    Object o;
    parser.getObj(&o);
    writeBody(buf, o, &wasStream);
  } else if (data) {
    // Without encryption the bytes go out verbatim, so references inside them keep the numbers
    // they have.
    if (data->GetData()) buf->PutData(static_cast<const unsigned char *>(data->GetData()), data->GetLength());
  } else if (doc && num && !(flags & xpdFlagUnreadable)) {
    Object o;
    GetXRef()->fetch((int)num, gen, &o);
    writeBody(buf, o, &wasStream);
  } else {
    // An object without any value is still written, as null, so that its number stays defined.
    buf->PutStr("null");
  }
  // WriteStream2Buffer ends its normal output with a newline of its own.
  if (!wasStream) buf->PutChar('\n');
  buf->PutStr("endobj\n");
}

//------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------

void XPDObj::WriteObject2Buffer(XBuffer *buf, Object &o, bool space) {
  // The first error stops the output; since values nest, the test here also ends the writers
  // further up quickly.
  if (buf->GetError()) return;
  // The buffer may take over a value; when it reports true, nothing more is written for it.
  if (buf->PutObject(this, &o)) return;
  // space asks for a blank before a token that would run into the one before it. Strings, names,
  // arrays and dictionaries start with a delimiter and need none: 1, /A, (x) and 2 in an array
  // come out as [1/A(x) 2].
  switch (o.getType()) {
  case objBool:
    if (space) buf->PutChar(' ');
    buf->PutStr(o.getBool() ? "true" : "false");
    break;
  case objInt:
    if (space) buf->PutChar(' ');
    buf->Printf("%d", o.getInt());
    break;
  case objReal:
    if (space) buf->PutChar(' ');
    WriteReal2Buffer(buf, o.getReal());
    break;
  case objString: WriteString2Buffer(buf, o); break;
  case objName: WriteName2Buffer(buf, o); break;
  case objArray: WriteArray2Buffer(buf, o); break;
  case objDict: WriteDict2Buffer(buf, o); break;
  case objStream: WriteStream2Buffer(buf, o); break;
  case objRef:
    if (space) buf->PutChar(' ');
    WriteRef2Buffer(buf, o);
    break;
  case objCmd: WriteCmd2Buffer(buf, o); break;
  case objPtr:
    if (space) buf->PutChar(' ');
    WritePtr2Buffer(buf, o);
    break;
  default:
    if (space) buf->PutChar(' ');
    buf->PutStr("null");
    break;
  }
}

void XPDObj::WriteName2Buffer(XBuffer *buf, Object &o) { WriteNameString2Buffer(o.getName(), buf); }

void XPDObj::WriteArray2Buffer(XBuffer *buf, Object &o) {
  buf->PutChar('[');
  Array *a = o.getArray();
  for (int i = 0; i < a->getLength() && !buf->GetError(); ++i) {
    Object e;
    // getNF does not follow references, so a member that is one is written as a reference instead
    // of being expanded.
    a->getNF(i, &e);
    // Null keeps the place of the dropped member, so those after it keep their index.
    if (!writableMember(e)) e.initNull();
    WriteObject2Buffer(buf, e, i > 0);
  }
  buf->PutChar(']');
}

void XPDObj::WriteDict2Buffer(XBuffer *buf, Object &o) {
  buf->PutStr("<<");
  Dict *d = o.getDict();
  for (int i = 0; i < d->getLength() && !buf->GetError(); ++i) WriteDictEntry2Buffer(buf, d, i);
  buf->PutStr(">>");
}

// Finds the entry that gives a reference its new number. known tells the two kinds of null apart:
// false means there is no table to renumber by, true means that the reference is dead. An entry
// without a positive new number counts as dead, because it is not being written.
XRefEntry *XPDObj::liveEntry(int n, int g, bool *known) const {
  PDFDoc *d = renumberDoc();
  XRef *xref = d ? d->getXRef() : nullptr;
  *known = xref != nullptr;
  if (!xref || n <= 0 || n >= xref->getNumObjects()) return nullptr;
  XRefEntry *e = xref->getEntry(n);
  if (!e || e->type == xrefEntryFree || (e->flags & xrefFlagDeleted) || e->numNew <= 0) return nullptr;
  // A generation that does not match reaches no object.
  if (e->type == xrefEntryUncompressed && e->gen != g) return nullptr;
  return e;
}

void XPDObj::WriteDictEntry2Buffer(XBuffer *buf, Dict *dict, int i) {
  const char *key = dict->getKey(i);
  // The tests come before the key is written, since a key without a value would shift the pairs
  // after it. To a PDF reader a missing key means the same as one holding null.
  if (!key || !*key) return;
  Object v;
  dict->getValNF(i, &v);
  if (!writableMember(v)) return;
  if (v.isPtr()) {
    XPDObj *p = static_cast<XPDObj *>(v.getPtr());
    // A record in a negative state takes its key with it. A null pointer passes and is written as
    // 0 0 R.
    if (p && p->state < 0) return;
  } else if (v.isRef()) {
    // A dead reference takes its key with it.
    bool known;
    if (!liveEntry(v.getRefNum(), v.getRefGen(), &known) && known) return;
  }
  WriteNameString2Buffer(key, buf);
  WriteObject2Buffer(buf, v, true);
}

// Writes the new number of the target: 12 0 R becomes 7 0 R when entry 12 has numNew 7 and genNew
// 0. Without a table the reference keeps its numbers.
void XPDObj::WriteRef2Buffer(XBuffer *buf, Object &o) {
  bool known;
  XRefEntry *e = liveEntry(o.getRefNum(), o.getRefGen(), &known);
  if (!known) {
    buf->Printf("%d %d R", o.getRefNum(), o.getRefGen());
  } else if (!e) {
    // Object 0 is free in a PDF file, so this reads as null and still fills the place in an array.
    buf->PutStr("0 0 R");
  } else {
    buf->Printf("%d %d R", e->numNew, e->type == xrefEntryCompressed ? 0 : e->genNew);
  }
}

void XPDObj::WritePtr2Buffer(XBuffer *buf, Object &o) {
  XPDObj *p = static_cast<XPDObj *>(o.getPtr());
  if (!p) {
    buf->PutStr("0 0 R");
    return;
  }
  // The numbers come from the record itself, so this also works for a record that has no source
  // entry.
  buf->Printf("%lu %d R", p->numNew, p->genNew);
}

void XPDObj::WriteCmd2Buffer(XBuffer *buf, Object &o) {
  // The blank and the newline keep the keyword apart from its neighbours.
  buf->PutChar(' ');
  buf->PutStr(o.getCmd());
  buf->PutChar('\n');
}

void XPDObj::WriteString2Buffer(XBuffer *buf, Object &o) {
  GString *s = o.getString();
  const unsigned char *p = (const unsigned char *)s->getCString();
  unsigned int len = (unsigned int)s->getLength();
  std::unique_ptr<XBuffer> enc;
  if (buf->GetEncrypter()) {
    // Encryption works in place, so it gets a copy and the object's own string stays clear for
    // later use.
    enc = std::make_unique<XBuffer>(len, 4096);
    enc->PutData(p, len);
    // Encryption has to come before escaping: the encrypted bytes may hold parentheses,
    // backslashes or line ends, and a reader undoes the escapes first.
    long r = buf->EncryptData(enc.get(), (int)numNew, genNew);
    // No clear bytes ever stand in for an encrypted string.
    if (r < 0 || (r == 0 && len > 0) || (unsigned long)r > enc->GetLength()) {
      error(errInternal, -1, "Cannot encrypt a string of object {0:uld}", numNew);
      buf->SetError(xbufErrBadObject);
      return;
    }
    p = static_cast<const unsigned char *>(enc->GetData());
    len = (unsigned int)r;
  }
  char chunk[1024];
  int n = 0;
  chunk[n++] = '(';
  for (unsigned int i = 0; i < len; ++i) {
    // An escape takes up to 4 bytes. With n at most 1016 here, it and the closing parenthesis end
    // at 1021, within the 1024.
    if (n > (int)sizeof chunk - 8) {
      buf->PutData((const unsigned char *)chunk, (unsigned int)n);
      n = 0;
    }
    unsigned char c = p[i];
    switch (c) {
    case '\n': chunk[n++] = '\\', chunk[n++] = 'n'; break;
    // A bare carriage return inside a literal string would be read back as a line feed, which
    // would also spoil encrypted bytes.
    case '\r': chunk[n++] = '\\', chunk[n++] = 'r'; break;
    case '\t': chunk[n++] = '\\', chunk[n++] = 't'; break;
    case '\b': chunk[n++] = '\\', chunk[n++] = 'b'; break;
    case '\f': chunk[n++] = '\\', chunk[n++] = 'f'; break;
    case '(':
    case ')':
    case '\\':
      chunk[n++] = '\\';
      chunk[n++] = (char)c;
      break;
    default:
      if (c >= 0x80) {
        // Three octal digits are written each time, so a digit that follows in the string is not
        // taken into the escape: 0xE9 becomes \351.
        chunk[n++] = '\\';
        chunk[n++] = (char)('0' + (c >> 6));
        chunk[n++] = (char)('0' + ((c >> 3) & 7));
        chunk[n++] = (char)('0' + (c & 7));
      } else {
        chunk[n++] = (char)c;
      }
      break;
    }
  }
  chunk[n++] = ')';
  buf->PutData((const unsigned char *)chunk, (unsigned int)n);
}

//------------------------------------------------------------------------
// Streams
//------------------------------------------------------------------------

bool XPDObj::streamEncrypted(XBuffer *buf, Dict *dict) const {
  void *enc = buf->GetEncrypter();
  if (!enc) return false;
  // The encrypter is an untyped pointer. It is known to be an XDiDAZWriter only when the procedure
  // is that class's own, so other encrypters are not asked and get every stream.
  if (buf->GetDataEncrypterProc() != &XDiDAZWriter::ProcEncryptData) return true;
  return static_cast<XDiDAZWriter *>(enc)->StreamNeedsEncryption(dict);
}

namespace {

// Copies str's bytes (from its start) to out in blocks; the count copied.
long copyStream(Stream *str, XBuffer *out) {
  std::unique_ptr<char[]> block(new char[copyBlockSize]);
  long total = 0;
  str->reset();
  int n;
  while (!out->GetError() && (n = str->getBlock(block.get(), (int)copyBlockSize)) > 0) {
    // A short write still adds what was taken, so the total tells the caller how far the copy
    // came.
    unsigned int w = out->PutData((const unsigned char *)block.get(), (unsigned int)n);
    total += w;
    if (w != (unsigned int)n) break;
  }
  str->close();
  return total;
}

// /Length has already gone out when the data is copied, so a differing count can no longer be put
// right and the buffer is marked as failed.
void checkCopied(XBuffer *buf, long copied, long declared) {
  if (copied == declared) return;
  error(errIO, (int)buf->GetPos(), "Wrong stream length");
  buf->SetError(xbufErrBadObject);
}

} // namespace

void XPDObj::WriteStream2Buffer(XBuffer *buf, Object &o) {
  Stream *str = o.getStream();
  Dict *dict = str->getDict();
  // Source object streams are dropped, their objects written one by one,
  // unless the stream is copied whole.
  if (!(flags & (xpdFlagOwnObjStm | xpdFlagCopy)) && dict && dict->is("ObjStm")) {
    buf->PutStr("null\n");
    return;
  }
  buf->PutStr("<<");
  if (dict) {
    for (int i = 0; i < dict->getLength() && !buf->GetError(); ++i) {
      const char *key = dict->getKey(i);
      // /Length is written last, once the final size is known; a second one copied from the source
      // could contradict it.
      if (key && (!strcmp(key, "Length") || !strcmp(key, "Encrypt"))) continue;
      WriteDictEntry2Buffer(buf, dict, i);
    }
  }
  Stream *und = str->getUndecodedStream();
  BaseStream *base = str->getBaseStream();
  // A layer between the raw bytes and und can change the size, for instance when AES takes away
  // vector and padding. Such a stream goes through memory and is measured there.
  const bool decrypt = und != base;
  const bool encrypt = streamEncrypted(buf, dict);
  const long length = (long)und->getLength();

  if (length > bigStream && encrypt && buf->GetEncrypterEx()) {
    // The encrypted copy is made first because its length has to stand in the dictionary ahead of
    // the data. If no copy comes back, the memory path below takes over.
    if (Stream *copy = buf->EncryptStream(und, (int)numNew, genNew)) {
      const long copyLength = (long)copy->getLength();
      buf->Printf("/Length %ld>>\nstream\r\n", copyLength);
      long copied = copyStream(copy, buf);
      delete copy;
      // The line end before the keyword is not part of /Length.
      buf->PutStr("\r\nendstream\n");
      checkCopied(buf, copied, copyLength);
      return;
    }
  }
  if (decrypt || encrypt) {
    // A negative length starts with no room. A stream of 40 MiB starts with 16 MiB and grows in
    // steps of 1 MiB; one of 100000 bytes starts with just that and grows by 4096.
    long initial = length < 0 ? 0 : length > maxInitialStreamBuffer ? maxInitialStreamBuffer : length;
    XBuffer mem((unsigned int)initial, length > bigStream ? (unsigned int)bigStream : 4096);
    copyStream(und, &mem);
    // Part of the dictionary is already in buf, so the output cannot go on without the data and
    // the buffer is marked as failed.
    if (mem.GetError()) {
      error(errInternal, -1, "Cannot hold the data of object {0:uld}", numNew);
      buf->SetError(xbufErrBadObject);
      return;
    }
    WriteStreamData2Buffer(buf, &mem, encrypt);
    return;
  }
  // Unchanged data is copied straight from source to output without being held whole; und's stated
  // length is trusted here and checked after the copy.
  buf->Printf("/Length %ld>>\nstream\r\n", length);
  long copied = copyStream(und, buf);
  buf->PutStr("\r\nendstream\n");
  checkCopied(buf, copied, length);
}

// Expects the dictionary to be still open: it adds /Length and closes it. With encrypt false the
// data goes out as it is.
void XPDObj::WriteStreamData2Buffer(XBuffer *buf, XBuffer *streamData, bool encrypt) {
  if (encrypt && buf->GetEncrypter()) {
    unsigned int len = streamData->GetLength();
    // Encrypted before /Length is written, because the size can change: with AES, 20 bytes become
    // 48.
    long r = buf->EncryptData(streamData, (int)numNew, genNew);
    if (r < 0 || (r == 0 && len > 0) || (unsigned long)r > streamData->GetLength()) {
      error(errInternal, -1, "Cannot encrypt the stream of object {0:uld}", numNew);
      buf->SetError(xbufErrBadObject);
      return;
    }
  }
  buf->Printf("/Length %u>>\nstream\r\n", streamData->GetLength());
  if (streamData->GetLength() && streamData->GetData()) {
    buf->PutData(static_cast<const unsigned char *>(streamData->GetData()), streamData->GetLength());
  }
  buf->PutStr("\r\nendstream\n");
}

//------------------------------------------------------------------------
// Names and reals
//------------------------------------------------------------------------

void WriteNameString2Buffer(const char *name, XBuffer *buf) {
  size_t len = strlen(name);
  // Short names without special bytes go out in one call. Longer ones take the loop below, which
  // gives the same text for them.
  bool plain = len < 100;
  for (size_t i = 0; plain && i < len; ++i) plain = !isDelimiterOrSpecial((unsigned char)name[i]);
  buf->PutChar('/');
  if (plain) {
    buf->PutData((const unsigned char *)name, (unsigned int)len);
    return;
  }
  char chunk[512];
  int n = 0;
  for (size_t i = 0; i < len; ++i) {
    // An escape takes 3 bytes, so with n at most 508 it still fits into the 512.
    if (n > (int)sizeof chunk - 4) {
      buf->PutData((const unsigned char *)chunk, (unsigned int)n);
      n = 0;
    }
    unsigned char c = (unsigned char)name[i];
    if (isDelimiterOrSpecial(c)) {
      static const char hex[] = "0123456789ABCDEF";
      // "A B" comes out as /A#20B. The # itself is escaped too, or a reader would take it for the
      // start of an escape.
      chunk[n++] = '#';
      chunk[n++] = hex[c >> 4];
      chunk[n++] = hex[c & 15];
    } else {
      chunk[n++] = (char)c;
    }
  }
  buf->PutData((const unsigned char *)chunk, (unsigned int)n);
}

void WriteReal2Buffer(XBuffer *buf, double v) {
  // Past a float's range readers cannot hold the value apart from 0 or
  // from its largest value.
  if (std::isnan(v) || (v >= -1.175e-38 && v <= 1.175e-38)) {
    // NaN has no form in PDF and becomes zero as well.
    buf->PutStr("0.0");
    return;
  }
  // Infinities are brought into range here too, before they could reach to_chars and come out as
  // words.
  if (v < -3.403e38) v = -3.403e38;
  if (v > 3.403e38) v = 3.403e38;
  // The shortest text that reads back as the same double, in positional
  // form (PDF has no exponents); it knows no locale, so the point stays a
  // point. At most 40 characters before the point, 57 after it.
  char text[128];
  // Two bytes are held back for the ".0" that may be added below.
  std::to_chars_result r = std::to_chars(text, text + sizeof text - 2, v, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    buf->PutStr("0.0");
    return;
  }
  int n = (int)(r.ptr - text);
  // An integral value stays a real.
  if (!memchr(text, '.', (size_t)n)) {
    // 5.0 comes out of to_chars as "5" and would be read back as an integer.
    text[n++] = '.';
    text[n++] = '0';
  }
  buf->PutData((const unsigned char *)text, (unsigned int)n);
}

//------------------------------------------------------------------------
// Reachability
//------------------------------------------------------------------------

namespace {

// Goes into the child directly or puts it off. The queue needs a copy of its own, because child
// belongs to a caller that will have returned by the time the queue is emptied.
void visitChild(XRef *xref, Object &child, int *counter, std::deque<Object> *pending, int depth) {
  if (depth < maxVisitDepth) {
    VisitObjects(xref, child, counter, pending, depth + 1);
  } else {
    Object c;
    child.copy(&c);
    pending->push_back(std::move(c));
  }
}

void visitDict(XRef *xref, Dict *d, bool streamDict, int *counter, std::deque<Object> *pending, int depth) {
  for (int i = 0; i < d->getLength(); ++i) {
    const char *key = d->getKey(i);
    if (!key || !*key) continue;
    Object v;
    d->getValNF(i, &v);
    if (streamDict && !strcmp(key, "Length")) {
      // A stream's length must be readable before any object stream is.
      if (v.isRef()) {
        XRefEntry *e = xref->getEntry(v.getRefNum());
        if (e && e->type != xrefEntryFree) e->flags |= xrefFlagKeepOut;
      } else if (v.isPtr() && v.getPtr()) {
        // A target held by pointer is marked in its record instead of an entry.
        static_cast<XPDObj *>(v.getPtr())->AddFlags(xpdFlagKeepOut);
      }
    }
    visitChild(xref, v, counter, pending, depth);
  }
}

} // namespace

void VisitObjects(XRef *xref, Object &o, int *counter, std::deque<Object> *pending, int depth) {
  std::deque<Object> local;
  // Only the call without a queue empties one. Nested calls get that call's queue and just add to
  // it.
  const bool drain = pending == nullptr;
  if (drain) pending = &local;

  switch (o.getType()) {
  case objArray: {
    Array *a = o.getArray();
    for (int i = 0; i < a->getLength(); ++i) {
      Object e;
      a->getNF(i, &e);
      visitChild(xref, e, counter, pending, depth);
    }
    break;
  }
  case objDict: visitDict(xref, o.getDict(), false, counter, pending, depth); break;
  case objStream:
    if (Dict *d = o.getStream()->getDict()) visitDict(xref, d, true, counter, pending, depth);
    break;
  case objRef: {
    if (!xref) break;
    const int n = o.getRefNum();
    if (n <= 0 || n >= xref->getNumObjects()) break;
    XRefEntry *e = xref->getEntry(n);
    // The used mark ends cycles: it is set before the object is fetched, so an object that refers
    // back to itself is entered once.
    if (!e || e->type == xrefEntryFree || (e->flags & (xrefFlagUsed | xrefFlagDeleted))) break;
    // A generation that does not match reaches no object, and must not
    // hide it from the references that do.
    if (e->type == xrefEntryUncompressed && e->gen != o.getRefGen()) break;
    e->flags |= xrefFlagUsed;
    // genNew holds the order of the visit for the time being. WriteRef2Buffer writes the same
    // field as a generation, so SetupNew has to replace it before output.
    if (counter) e->genNew = (*counter)++;
    Object f;
    xref->fetch(n, o.getRefGen(), &f);
    // Entries are looked up again after a fetch, which may move the table.
    if (f.isStream()) {
      // The PDF format does not allow a stream inside an object stream, so its entry is marked to
      // stay out.
      if (XRefEntry *again = xref->getEntry(n)) again->flags |= xrefFlagKeepOut | xrefFlagStream;
    }
    visitChild(xref, f, counter, pending, depth);
    break;
  }
  case objPtr: {
    if (!xref) break;
    XPDObj *p = static_cast<XPDObj *>(o.getPtr());
    if (!p || p->GetState() == xpdStateDeleted) break;
    XRefEntry *e = nullptr;
    // A new record has no source entry to carry the mark, so its own flags and genNew serve
    // instead.
    if (p->GetState() != xpdStateNew) {
      e = p->GetEntry();
      if (e) {
        if (e->flags & (xrefFlagUsed | xrefFlagDeleted)) break;
        e->flags |= xrefFlagUsed;
        if (counter) e->genNew = (*counter)++;
      }
    } else {
      if (p->GetFlags() & xpdFlagVisited) break;
      p->AddFlags(xpdFlagVisited);
      if (counter) p->SetGenNew((*counter)++);
    }
    Object f;
    o.fetch(xref, &f);
    if (f.isStream()) {
      if (e && (e = p->GetEntry())) {
        e->flags |= xrefFlagKeepOut | xrefFlagStream;
      } else {
        // Reached for new records and for those whose entry cannot be found.
        p->AddFlags(xpdFlagKeepOut | xpdFlagStream);
      }
    }
    visitChild(xref, f, counter, pending, depth);
    break;
  }
  default: break;
  }

  if (drain) {
    // Values queued while this runs land in the same queue and are taken by this loop. Each item
    // is moved out before its slot is popped, as the visit can add to the queue.
    while (!pending->empty()) {
      Object item = std::move(pending->front());
      pending->pop_front();
      // Restarts near the top depth, which gives each queued value a fresh allowance of direct
      // recursion.
      VisitObjects(xref, item, counter, pending, depth + 1);
    }
  }
}

// Deleted and touched marks stay. Marks kept in the flags of new records are not reached from
// here, as the loop goes over the table's entries.
void ClearVisitFlag(XRef *xref) {
  if (!xref) return;
  for (int i = xref->nextStoredNum(0); i > 0; i = xref->nextStoredNum(i)) {
    XRefEntry *e = xref->getEntry(i);
    if (e && e->type != xrefEntryFree) e->flags &= ~(xrefFlagUsed | xrefFlagKeepOut | xrefFlagInObjStm);
  }
}
