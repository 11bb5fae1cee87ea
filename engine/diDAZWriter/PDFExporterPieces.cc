// Page content pieces: content added before or after a page's content,
// tagged as marked-content sequences, and later found, copied out, replaced
// or removed, all at the level of bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFExporterInternal.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"

using namespace exporter_detail;

namespace {

// Puts marked pieces of content into a page and finds them again. Old content can be wrapped
// between these two lines, so that graphics state it leaves changed does not reach a piece added
// after it. Adding writes new Flate streams and then updates /Contents; finding copies the last
// content stream, decoded, into a temporary stream and records byte ranges there; removing and
// replacing write that copy out again around the ranges. Each change of /Contents is followed by a
// refresh of the Page object, whose contents the sharing test reads.
const char saveMarker[] = "q %%DIDAZ_SAVE_STATE\n";
const char restoreMarker[] = "Q %%DIDAZ_RESTORE_STATE\n";
// The closing NUL is not counted: the array has 22 bytes and the marker 21.
constexpr int saveMarkerLength = sizeof(saveMarker) - 1;
// Searched texts this long or longer are never found.
constexpr int maxSearchText = 1008;
// findPieces stops after this many matching pieces; those further on are neither counted nor
// removed.
constexpr int maxPieces = 1000;

bool endsWithNewline(const GString *s) { return s->getLength() > 0 && s->getChar(s->getLength() - 1) == '\n'; }

// The opening line goes after a leading newline; the closing line on a
// line of its own.
void tagPiece(GString *piece, const char *tag) {
  std::unique_ptr<GString> name(PDFExporter::NameText(tag));
  // findPieces searches for this same text, slash, escaped name, one space and BMC, so the two
  // formats have to change together.
  std::unique_ptr<GString> open(GString::format("/{0:t} BMC\n", name.get()));
  // With tag T, a newline followed by "q Q" becomes a newline, "/T BMC", "q Q" and "EMC", each on
  // its own line. An empty piece gives just the two tag lines.
  const int at = piece->getLength() > 0 && piece->getChar(0) == '\n' ? 1 : 0;
  piece->insert(at, open.get());
  piece->append(endsWithNewline(piece) ? "EMC\n" : "\nEMC\n");
}

// One new Flate stream being written; dropped unless finished.
class NewStream {
public:
  explicit NewStream(PDFExporter *exA) : ex(exA) {
    Object d;
    d.initDict(ex->GetDocument()->getXRef());
    chain = ex->OpenStreamEncoder(&d, 1);
  }
  ~NewStream() {
    // chain is still set only when finish was not reached or refused to run, so an early return in
    // a caller discards the half-written stream.
    if (chain) ex->DeleteStreamEncoder(chain);
  }
  // A copy would hold the same encoder, and both destructors would delete it.
  NewStream(const NewStream &) = delete;
  NewStream &operator=(const NewStream &) = delete;

  bool ok() const { return chain && good; }
  void put(const char *data, long n) {
    // Failure sticks: after one short write the later puts do nothing, so callers need to check
    // only finish.
    if (!ok() || n <= 0) return;
    good = chain->Encode(reinterpret_cast<unsigned char *>(const_cast<char *>(data)), n) == n;
  }
  void put(const char *text) { put(text, (long)std::strlen(text)); }
  void put(const GString *s) { put(s->getCString(), s->getLength()); }
  // The decoded bytes of a stream, read in blocks.
  void putStream(Stream *str) {
    std::unique_ptr<char[]> block(new char[copyBlockSize]);
    str->reset();
    int n;
    while (ok() && (n = str->getBlock(block.get(), copyBlockSize)) > 0) put(block.get(), n);
    str->close();
  }
  void putStream(Object &str) {
    if (str.isStream()) putStream(str.getStream());
  }
  // The bytes [from, to) of a stream read without decoding it again.
  void putRange(Stream *str, long from, long to) {
    std::unique_ptr<char[]> block(new char[copyBlockSize]);
    // Seeking needs a stream that allows it, which is why this is used on the temporary copy and
    // not on a page's encoded stream.
    str->setPos((unsigned)from);
    while (ok() && from < to) {
      const int want = (int)std::min<long>(copyBlockSize, to - from);
      const int n = str->getBlock(block.get(), want);
      if (n <= 0) {
        // The range promised more bytes than came. Marking the stream bad keeps shortened content
        // from replacing the page's.
        good = false;
        break;
      }
      put(block.get(), n);
      from += n;
    }
  }
  // The finished stream as an object value; false when any write failed.
  bool finish(Object *out) {
    if (!ok()) return false;
    Stream *s = ex->CloseStreamEncoder(chain);
    // Closing ends the encoder's life whether or not a stream comes back, so the destructor must
    // not see it again.
    chain = nullptr;
    if (!s) return false;
    out->initStream(s);
    return true;
  }

private:
  PDFExporter *ex;
  CEncoder *chain = nullptr;
  bool good = true;
};

// The page's content stream count and its unresolved /Contents.
int contentCount(XRef *xref, Dict *pageDict, Object *contentsNF) {
  pageDict->lookupNF("Contents", contentsNF);
  Object c;
  contentsNF->fetch(xref, &c);
  // Elements that are no streams are counted as well; addToEndStream checks the one it is given.
  if (c.isArray()) return c.arrayGetLength();
  return c.isStream() ? 1 : 0;
}

// The content starts with the save marker.
bool startsWithSaveMarker(XRef *xref, Dict *pageDict) {
  Object c, first;
  pageDict->lookup("Contents", &c);
  if (c.isStream()) {
    c.copy(&first);
  } else if (c.isArray() && c.arrayGetLength() > 0) {
    c.arrayGet(0, &first);
  }
  (void)xref;
  // Only the first element is examined. If it is no stream, or is shorter than the marker, the
  // content counts as not wrapped.
  if (!first.isStream()) return false;
  char head[saveMarkerLength];
  Stream *s = first.getStream();
  s->reset();
  const int n = s->getBlock(head, saveMarkerLength);
  s->close();
  return n == saveMarkerLength && !std::memcmp(head, saveMarker, saveMarkerLength);
}

// The array that becomes /Contents when streams are added beside it: the
// existing array's streams, or the old single stream. Elements that are no
// streams (a damaged file's) are left out: nothing draws them.
void contentsArray(XRef *xref, Object &contentsNF, Object *out) {
  Object c;
  contentsNF.fetch(xref, &c);
  out->initArray(xref);
  if (c.isArray()) {
    for (int i = 0; i < c.arrayGetLength(); ++i) {
      Object nf, v;
      c.arrayGetNF(i, &nf);
      // The unresolved element goes into the array and the fetched value serves only for the test,
      // so the new array refers to the same stream objects.
      if (nf.fetch(xref, &v)->isStream()) out->arrayAdd(&nf);
    }
    return;
  }
  // Without any content the array stays empty, and the caller's new streams become the whole page.
  if (isRefLike(contentsNF) && c.isStream()) {
    Object v;
    out->arrayAdd(contentsNF.copy(&v));
  }
}

} // namespace

// The caller owns the result. Escapes are a number sign and two hex digits: "A B" becomes "A#20B",
// and a number sign itself becomes "#23". Bytes are read as unsigned, otherwise those from 0x80 up
// would give negative indexes into hex.
GString *PDFExporter::NameText(const char *name) {
  static const char hex[] = "0123456789ABCDEF";
  GString *out = new GString();
  for (const unsigned char *p = (const unsigned char *)name; *p; ++p) {
    // Anything that would end the name or start another token is escaped,
    // so that a name never adds operators to the content.
    if (*p < 0x21 || *p > 0x7e || std::strchr("#%()/<>[]{}", *p)) {
      out->append('#');
      out->append(hex[*p >> 4]);
      out->append(hex[*p & 15]);
    } else {
      out->append((char)*p);
    }
  }
  return out;
}

//------------------------------------------------------------------------
// Shared steps
//------------------------------------------------------------------------

bool PDFExporter::piecePage(int n, Dict *pageDict) const {
  // Pages count from 1 here; 0, which means the catalog for piece info, is refused.
  return writer && document && document->isOk() && pageDict && n >= 1 && n <= document->getCatalog()->getNumPages();
}

// Setting /Contents again also drops the page's recorded display list,
// which a rewritten stream would make stale.
void PDFExporter::refreshPageContents(int n, Dict *pageDict) {
  if (Page *page = document->getCatalog()->getPage(n)) {
    Object nf;
    pageDict->lookupNF("Contents", &nf);
    // A missing entry is passed on as null, so a page without /Contents is set to having none.
    if (nf.isNone()) nf.initNull();
    page->setContents(&nf);
  }
}

// Tells whether a page other than n draws this stream, as its single content or as an array
// element. A value that is no reference belongs to one place only. Every other page may be visited
// and its array fetched, so the cost grows with the page count.
bool PDFExporter::sharedContentStream(int n, const Object &elem) {
  if (!isRefLike(elem)) return false;
  const Ref r = refOf(elem);
  Catalog *cat = document->getCatalog();
  for (int k = 1; k <= cat->getNumPages(); ++k) {
    if (k == n) continue;
    Page *p = cat->getPage(k);
    if (!p) continue;
    Object *c = p->getContents();
    if (designates(*c, r.num, r.gen)) return true;
    Object arr;
    if (isRefLike(*c)) {
      c->fetch(document->getXRef(), &arr);
    } else {
      c->copy(&arr);
    }
    if (findDesignating(arr, r.num, r.gen) >= 0) return true;
  }
  return false;
}

// Stores new bytes for one content stream. index is its place in the /Contents array, or -1 when
// it is the single stream. An unshared stream is rewritten under its old object number, so
// pageDict needs no change; NULL means no record was available. In that case the callers do the
// refresh.
XPDObj *PDFExporter::storeContentStream(int n, Dict *pageDict, Object &elemNF, int index, Object &stream) {
  XRef *xref = document->getXRef();
  if (!sharedContentStream(n, elemNF)) {
    XPDObj *rec = isRefLike(elemNF) ? writer->TouchObjectX(&elemNF) : nullptr;
    if (rec) rec->SetObj(&stream);
    return rec;
  }
  // Another page draws the same stream: this page gets a stream of its own.
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&stream);
  Object ptr;
  ptr.initPtr(rec);
  if (index < 0) {
    pageDict->set("Contents", &ptr);
  } else {
    Object c, arr;
    pageDict->lookup("Contents", &c);
    // The array is copied before an element is exchanged, because the array object itself may also
    // serve another page.
    shallowCopyArray(c, xref, &arr);
    if (index < arr.arrayGetLength()) {
      // Deleting and inserting at the same index keeps the drawing order.
      arr.getArray()->del(index);
      arr.getArray()->insert(index, &ptr);
    }
    pageDict->set("Contents", &arr);
  }
  refreshPageContents(n, pageDict);
  return rec;
}

//------------------------------------------------------------------------
// Adding
//------------------------------------------------------------------------

XPDObj *PDFExporter::addToEndStream(int n, Dict *pageDict, Object &contentsNF, int index, GString *piece) {
  // Adds the piece to an existing stream instead of creating one more. index also decides the
  // side: 0 puts the piece in front, anything higher behind. That is why both callers come here
  // only with two or more streams; with one, its index 0 could not mean appending.
  XRef *xref = document->getXRef();
  Object arr, elemNF, elem;
  contentsNF.fetch(xref, &arr);
  arr.arrayGetNF(index, &elemNF);
  if (!elemNF.fetch(xref, &elem)->isStream()) return nullptr;
  NewStream out(this);
  if (index > 0) {
    out.putStream(elem);
    out.put("\n");
    out.put(piece);
  } else {
    out.put(piece);
    if (!endsWithNewline(piece)) out.put("\n");
    out.putStream(elem);
  }
  Object str;
  if (!out.finish(&str)) return nullptr;
  XPDObj *rec = storeContentStream(n, pageDict, elemNF, index, str);
  if (rec) refreshPageContents(n, pageDict);
  return rec;
}

// Joins all content into one new stream, with the piece before or after it, and takes ownership of
// piece. A NULL piece only joins, which DeleteMarkedContentFromPage uses. The old stream objects
// are not changed, so other pages drawing them keep their content.
XPDObj *PDFExporter::MergePageContent(int n, Dict *pageDict, GString *piece, const char *tag, int append, int wrap) {
  std::unique_ptr<GString> owned(piece);
  if (!piecePage(n, pageDict)) return nullptr;
  XRef *xref = document->getXRef();
  // This is decided before tagging and writing. Wrapping is skipped when the content already
  // starts with the marker or the piece brings its own restore line, so pairs do not pile up.
  const bool doWrap =
      wrap && piece && !strstr(piece->getCString(), restoreMarker) && !startsWithSaveMarker(xref, pageDict);
  if (piece && tag) tagPiece(piece, tag);

  NewStream out(this);
  // With wrapping, a piece in front lands inside the pair, after this line, while an appended
  // piece follows the restore line.
  if (doWrap) out.put(saveMarker);
  if (piece && !append) {
    out.put(piece);
    if (!endsWithNewline(piece)) out.put("\n");
  }
  Object c;
  pageDict->lookup("Contents", &c);
  if (c.isStream()) {
    out.putStream(c);
  } else if (c.isArray()) {
    bool first = true;
    for (int i = 0; i < c.arrayGetLength() && out.ok(); ++i) {
      Object part;
      if (!c.arrayGet(i, &part)->isStream()) continue;
      // The last token of one stream never fuses with the next one's first.
      if (!first) out.put("\n");
      out.putStream(part);
      first = false;
    }
  }
  if (doWrap) {
    out.put("\n");
    out.put(restoreMarker);
  }
  if (piece && append) {
    out.put("\n");
    out.put(piece);
  }
  Object str;
  // Until here the page is unchanged, so a failed read or write leaves it as it was.
  if (!out.finish(&str)) return nullptr;
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&str);
  Object ptr;
  pageDict->set("Contents", ptr.initPtr(rec));
  refreshPageContents(n, pageDict);
  return rec;
}

XPDObj *PDFExporter::AppendPageContent(int n, Dict *pageDict, GString *piece, const char *tag, int merge, int wrap) {
  // Ownership of piece passes on here, so this must come before the unique_ptr below, or the
  // string would be freed twice.
  if (merge) return MergePageContent(n, pageDict, piece, tag, 1, wrap);
  std::unique_ptr<GString> owned(piece);
  if (!piece || !piecePage(n, pageDict)) return nullptr;
  XRef *xref = document->getXRef();
  const bool doWrap = wrap && !startsWithSaveMarker(xref, pageDict);
  if (tag) tagPiece(piece, tag);
  Object contentsNF;
  const int count = contentCount(xref, pageDict, &contentsNF);

  // Take a page with one stream, appended to twice with wrap. The first time it becomes three
  // streams: save marker, old content, restore marker with the piece. The second time the marker
  // is found and the count is 3, so the new piece goes into the stream at index 2.
  if (!doWrap && count >= 2) return addToEndStream(n, pageDict, contentsNF, count - 1, piece);

  // Both streams are finished before any object is created or /Contents is set, so an error leaves
  // the page alone. The pair may be split over streams because a viewer reads the array as one
  // content.
  Object saveStr, pieceStr;
  if (doWrap) {
    NewStream a(this);
    a.put(saveMarker);
    if (!a.finish(&saveStr)) return nullptr;
  }
  NewStream b(this);
  if (doWrap) b.put(restoreMarker);
  b.put(piece);
  if (!b.finish(&pieceStr)) return nullptr;

  Object arr, v;
  contentsArray(xref, contentsNF, &arr);
  if (doWrap) {
    XPDObj *s = writer->NewObject();
    s->SetObj(&saveStr);
    arr.getArray()->insert(0, v.initPtr(s));
  }
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&pieceStr);
  arr.arrayAdd(v.initPtr(rec));
  pageDict->set("Contents", &arr);
  refreshPageContents(n, pageDict);
  return rec;
}

XPDObj *PDFExporter::PrependPageContent(int n, Dict *pageDict, GString *piece, const char *tag, int merge, int wrap) {
  // As in AppendPageContent, the merging branch takes over piece before a unique_ptr holds it.
  if (merge) return MergePageContent(n, pageDict, piece, tag, 0, wrap);
  std::unique_ptr<GString> owned(piece);
  if (!piece || !piecePage(n, pageDict)) return nullptr;
  XRef *xref = document->getXRef();
  const bool doWrap = wrap && !startsWithSaveMarker(xref, pageDict);
  if (tag) tagPiece(piece, tag);
  Object contentsNF;
  const int count = contentCount(xref, pageDict, &contentsNF);

  if (!doWrap && count >= 2) return addToEndStream(n, pageDict, contentsNF, 0, piece);

  Object pieceStr, restoreStr;
  NewStream a(this);
  a.put(piece);
  if (!endsWithNewline(piece)) a.put("\n");
  // The result is the piece and the save marker in the first stream, the old streams, then the
  // restore marker in a last one. Here the piece stands outside the pair, unlike in
  // MergePageContent.
  if (doWrap) a.put(saveMarker);
  if (!a.finish(&pieceStr)) return nullptr;
  if (doWrap) {
    NewStream b(this);
    b.put(restoreMarker);
    if (!b.finish(&restoreStr)) return nullptr;
  }

  Object arr, v;
  contentsArray(xref, contentsNF, &arr);
  XPDObj *rec = writer->NewObject();
  rec->SetObj(&pieceStr);
  arr.getArray()->insert(0, v.initPtr(rec));
  if (doWrap) {
    XPDObj *s = writer->NewObject();
    s->SetObj(&restoreStr);
    arr.arrayAdd(v.initPtr(s));
  }
  pageDict->set("Contents", &arr);
  refreshPageContents(n, pageDict);
  return rec;
}

//------------------------------------------------------------------------
// Finding
//------------------------------------------------------------------------

int PDFExporter::FindStringInStream(Stream *str, char *text, int length) {
  // Searches from the stream's current position and returns the offset where the match begins, or
  // -1. On success the stream stands just after the match, where CloseFinder goes on reading.
  if (!str || !text || length <= 0 || length >= maxSearchText) return -1;
  // The window lives twice in a buffer of twice its length, so that it is
  // always contiguous and every step writes two bytes instead of shifting.
  std::vector<char> ring((size_t)length * 2);
  for (int i = 0; i < length; ++i) {
    const int c = str->getChar();
    if (c == EOF) return -1;
    ring[(size_t)i] = ring[(size_t)(i + length)] = (char)c;
  }
  int head = 0; // the window is ring[head .. head + length)
  // Looking for "bcd" in "abcd": the buffer starts as "abcabc" and "abc" differs. The d overwrites
  // places 0 and 3, giving "dbcdbc", head becomes 1 and the window reads "bcd". Position 4 less
  // length 3 gives offset 1.
  while (std::memcmp(&ring[(size_t)head], text, (size_t)length) != 0) {
    const int c = str->getChar();
    if (c == EOF) return -1;
    ring[(size_t)head] = ring[(size_t)(head + length)] = (char)c;
    head = head + 1 == length ? 0 : head + 1;
  }
  return str->getPos() - length;
}

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool isDelim(int c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// Reads content from just after an opening text up to the EMC that closes
// it, counting the marked-content sequences nested inside. Strings,
// comments and inline image data are skipped. The first bytes read land
// in inner (at most innerLimit of them).
class CloseFinder {
public:
  // The stream must already stand at startA: the offset is only counted from there, never asked of
  // the stream.
  CloseFinder(Stream *strA, long startA, size_t innerLimitA) : str(strA), pos(startA), innerLimit(innerLimitA) {}

  // The offset just after the closing EMC, or -1 when there is none.
  long find() {
    // The opening text has been read already, so the count begins inside one sequence, and nested
    // BMC or BDC must be closed before the EMC that is wanted.
    int depth = 1;
    std::string token;
    long tokenEnd = 0;
    int c;
    auto endToken = [&]() -> bool {
      if (token.empty()) return false;
      if (token == "BMC" || token == "BDC") {
        ++depth;
      } else if (token == "EMC") {
        if (--depth == 0) return true;
      } else if (token == "ID") {
        skipInlineImage();
      }
      token.clear();
      return false;
    };
    while ((c = next()) != EOF) {
      if (isSpace(c) || isDelim(c)) {
        // The byte that ended the token has been read, so the token's end lies one before pos.
        // Starting at 10, "q EMC" and a newline leave pos at 16, and the result is 15: the newline
        // stays outside the piece.
        tokenEnd = pos - 1;
        if (endToken()) return tokenEnd;
        // A name never counts as an operator.
        if (c == '/') token = "/";
        if (c == '%') {
          while ((c = next()) != EOF && c != '\n' && c != '\r') {
          }
        } else if (c == '(') {
          skipString();
        } else if (c == '<') {
          // Two opening angle brackets begin a dictionary, whose contents are read as ordinary
          // tokens; a single one begins a hex string, which is passed over up to its closing
          // bracket.
          const int d = next();
          if (d != '<' && d != EOF) {
            while (d != '>' && (c = next()) != EOF && c != '>') {
            }
          }
        }
        continue;
      }
      // Tokens longer than any keyword are not kept whole.
      if (token.size() < 4) token.push_back((char)c);
      else token = "....";
    }
    tokenEnd = pos;
    // An EMC that is the very last token, with nothing after it, still closes the piece.
    return endToken() ? tokenEnd : -1;
  }
  const std::string &innerBytes() const { return inner; }

private:
  int next() {
    // All consuming reads go through here, otherwise pos and the collected bytes would drift from
    // the stream.
    const int c = str->getChar();
    if (c != EOF) {
      ++pos;
      if (inner.size() < innerLimit) inner.push_back((char)c);
    }
    return c;
  }
  void skipString() {
    int level = 1, c;
    while (level > 0 && (c = next()) != EOF) {
      // The byte after a backslash is dropped unseen, so an escaped parenthesis does not change
      // the nesting level.
      if (c == '\\') {
        next();
      } else if (c == '(') {
        ++level;
      } else if (c == ')') {
        --level;
      }
    }
  }
  // After ID and its separating byte: data up to whitespace, "EI" and a
  // whitespace or the end.
  void skipInlineImage() {
    int a = next(), b = EOF, c = EOF;
    while (a != EOF) {
      c = next();
      if (isSpace(a) && b == 'E' && c == 'I') {
        const int d = str->lookChar();
        if (d == EOF || isSpace(d) || isDelim(d)) return;
      }
      a = b;
      b = c;
      if (c == EOF) return;
    }
  }

  Stream *str;
  long pos;
  size_t innerLimit;
  std::string inner;
};

} // namespace

bool PDFExporter::findPieces(int n, Dict *pageDict, const char *tag, const char *xobjName, PieceSearch *s) {
  XRef *xref = document->getXRef();
  Object contentsNF, c;
  pageDict->lookupNF("Contents", &contentsNF);
  contentsNF.fetch(xref, &c);
  if (c.isArray()) {
    if (c.arrayGetLength() < 1) return false;
    // Only the last stream of an array is searched. Pieces in earlier streams come into view once
    // MergePageContent has joined them.
    c.arrayGetNF(c.arrayGetLength() - 1, &s->targetNF);
    s->index = c.arrayGetLength() - 1;
  } else if (c.isStream()) {
    contentsNF.copy(&s->targetNF);
    s->index = -1;
  } else {
    return false;
  }
  Object target;
  // A reference is required because storeContentStream replaces the stream through it. False means
  // there is nothing to search; a failed copy instead returns true with complete unset, so callers
  // have to check both.
  if (!isRefLike(s->targetNF) || !s->targetNF.fetch(xref, &target)->isStream()) return false;
  (void)n;

  // The decoded bytes are kept in a temporary stream because the search, the copying out and the
  // rewriting all jump to offsets in them.
  s->copy.reset(NewTempStream(nullptr, 1, 0));
  CachedBlockStream *copy = s->copy.get();
  std::unique_ptr<char[]> block(new char[copyBlockSize]);
  Stream *t = target.getStream();
  t->reset();
  s->complete = true;
  int got;
  while ((got = t->getBlock(block.get(), copyBlockSize)) > 0) {
    if (copy->write(block.get(), got) != got) {
      s->complete = false;
      break;
    }
  }
  t->close();
  if (copy->getLastError()) s->complete = false;
  if (!s->complete) return true;

  std::unique_ptr<GString> tagName(NameText(tag));
  std::unique_ptr<GString> open(GString::format("/{0:t} BMC", tagName.get()));
  std::unique_ptr<GString> xobjText(xobjName ? NameText(xobjName) : nullptr);
  std::unique_ptr<GString> draw(xobjName ? GString::format("{0:t} Do", xobjText.get()) : nullptr);
  copy->reset();
  copy->setPos(0);
  while ((int)s->ranges.size() < maxPieces) {
    const int b = FindStringInStream(copy, open->getCString(), open->getLength());
    if (b < 0) break;
    // The drawing operator is looked for only in the first copyBlockSize - 1 bytes after the
    // opening text.
    CloseFinder close(copy, b + open->getLength(), copyBlockSize - 1);
    const long e = close.find();
    // A piece that is never closed ends the search, but the ranges already found stay valid.
    if (e < 0) break;
    if (!draw || close.innerBytes().find(draw->getCString(), 0, (size_t)draw->getLength()) != std::string::npos) {
      // The range runs from the slash of the opening text to just after EMC, so the tags belong to
      // the piece.
      s->ranges.emplace_back(b, e);
    }
    // The finder has read past the EMC, so the position is set back. Continuing from there keeps
    // the ranges ascending and free of overlap, which rewriteWithout relies on; pieces nested in
    // this one are not listed separately.
    copy->setPos((unsigned)e);
  }
  return true;
}

// skip names the one range to cut out, and (size_t)-1 means all of them. With ranges 10 to 30 and
// 50 to 70 in 100 bytes, -1 writes 0 to 10, 30 to 50 and 70 to 100; skip 1 writes 0 to 50, the
// replacement, then 70 to 100.
XPDObj *PDFExporter::rewriteWithout(int n, Dict *pageDict, PieceSearch &s, size_t skip, GString *replacement) {
  CachedBlockStream *copy = s.copy.get();
  const long total = (long)copy->getLength();
  NewStream out(this);
  long at = 0;
  for (size_t i = 0; i < s.ranges.size(); ++i) {
    if (skip != (size_t)-1 && i != skip) continue;
    out.putRange(copy, at, s.ranges[i].first);
    if (replacement && replacement->getLength() > 0) out.put(replacement);
    at = s.ranges[i].second;
  }
  out.putRange(copy, at, total);
  Object str;
  // A read error in the copy is checked too, so that damaged bytes never reach the page.
  if (copy->getLastError() || !out.finish(&str)) return nullptr;
  XPDObj *rec = storeContentStream(n, pageDict, s.targetNF, s.index, str);
  if (rec) refreshPageContents(n, pageDict);
  return rec;
}

//------------------------------------------------------------------------
// Removing, copying out and replacing
//------------------------------------------------------------------------

XPDObj *PDFExporter::DeleteMarkedContentFromPage(int n, Dict *pageDict, const char *tag, const char *xobjName,
                                                 int merge) {
  if (!tag || !piecePage(n, pageDict)) return nullptr;
  // After joining, the last stream is the whole content and belongs to this page alone, so every
  // piece can be found. The joined content remains even if no piece turns up and NULL is returned.
  if (merge && !MergePageContent(n, pageDict, nullptr, nullptr, 1, 1)) return nullptr;
  PieceSearch s;
  if (!findPieces(n, pageDict, tag, xobjName, &s) || !s.complete || s.ranges.empty()) return nullptr;
  return rewriteWithout(n, pageDict, s, (size_t)-1, nullptr);
}

int PDFExporter::GetMarkedContentPiece(int n, Dict *pageDict, const char *tag, const char *xobjName, GString *out,
                                       int index) {
  if (!tag || !xobjName || !piecePage(n, pageDict)) return 0;
  PieceSearch s;
  if (!findPieces(n, pageDict, tag, xobjName, &s) || !s.complete) return 0;
  const int count = (int)s.ranges.size();
  // The count is returned whatever index is, so a NULL out or an index of -1 serves just for
  // counting. Indexes start at 0, and the text is appended to what out already holds.
  if (out && index >= 0 && index < count) {
    CachedBlockStream *copy = s.copy.get();
    std::unique_ptr<char[]> block(new char[copyBlockSize]);
    long from = s.ranges[(size_t)index].first;
    const long to = s.ranges[(size_t)index].second;
    copy->setPos((unsigned)from);
    while (from < to) {
      const int got = copy->getBlock(block.get(), (int)std::min<long>(copyBlockSize, to - from));
      if (got <= 0) break;
      out->append(block.get(), got);
      from += got;
    }
  }
  return count;
}

XPDObj *PDFExporter::ReplaceMarkedContentPiece(int n, Dict *pageDict, const char *tag, const char *xobjName,
                                               GString *text, int index) {
  if (!tag || !xobjName || !piecePage(n, pageDict)) return nullptr;
  PieceSearch s;
  if (!findPieces(n, pageDict, tag, xobjName, &s) || !s.complete) return nullptr;
  if (index < 0 || index >= (int)s.ranges.size()) return nullptr;
  // The replacement takes the place of the tag lines as well, so text needs its own BMC and EMC to
  // be found again; NULL or empty text removes the piece. Unlike the adding functions, this one
  // leaves text to the caller.
  return rewriteWithout(n, pageDict, s, (size_t)index, text);
}
