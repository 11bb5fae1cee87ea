#include "pdf/core/Parser.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/core/Lexer.h"
#include "pdf/doc/XRef.h"
#include "pdf/security/DecryptStream.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gmem.h"

namespace {

// Whether tok is the keyword cmd; inline, as the parser asks it several
// times per token.
inline bool isKeyword(const Object &tok, const char *cmd) { return tok.isCmd() && !strcmp(tok.getCmd(), cmd); }

// Deeper nesting comes back as plain "[" and "<<" tokens, which keeps the
// recursion (and the C stack) bounded on hostile input.
constexpr int maxObjRecursion = 500;

// Slots for pending dictionary entries a parser keeps between objects; one
// huge dictionary does not pin its memory to a reused parser.
constexpr size_t maxKeptPending = 1024;

// Where a rebuilt cross-reference table recorded the end of the stream data
// that starts at `start`; without one no end is known and /Length decides.
int lookupStreamEnd(XRef *xref, unsigned start, unsigned *end) { return xref ? xref->getStreamEnd(start, end) : 0; }

// Wraps str in the decryption stream of object (objNum, objGen).
Stream *makeDecryptStream(Stream *str, unsigned char *fileKey, CryptAlgorithm encAlgorithm, int keyLength, int objNum,
                          int objGen) {
  return new DecryptStream(str, fileKey, encAlgorithm, keyLength, objNum, objGen);
}

// The plain bytes of an encrypted string. Kept out of getObj so that its
// buffer does not sit in every level of a deeply nested object.
[[gnu::noinline]] GString *decryptString(GString *s, unsigned char *fileKey, CryptAlgorithm encAlgorithm, int keyLength,
                                         int objNum, int objGen) {
  Object noDict;
  noDict.initNull();
  Stream *str = makeDecryptStream(new MemStream(s->getCString(), 0, (unsigned)s->getLength(), &noDict, 0), fileKey,
                                  encAlgorithm, keyLength, objNum, objGen);
  GString *plain = new GString();
  char chunk[4096];
  str->reset();
  int n;
  while ((n = str->getBlock(chunk, (int)sizeof(chunk))) > 0) {
    plain->append(chunk, n);
  }
  str->close();
  delete str;
  return plain;
}

// One line of at most size - 1 bytes, without its LF, CR or CR LF
// terminator; its byte count goes to *len (embedded NULs included).
// Returns 0 when nothing is left.
int readLine(Stream *str, char *buf, int size, int *len) {
  if (str->lookChar() == EOF) {
    return 0;
  }
  int n = 0;
  while (n < size - 1) {
    int c = str->getChar();
    if (c == EOF || c == '\n') {
      break;
    }
    if (c == '\r') {
      if (str->lookChar() == '\n') {
        str->getChar();
      }
      break;
    }
    buf[n++] = (char)c;
  }
  *len = n;
  return 1;
}

int findIn(const char *line, int len, const char *what) {
  int n = (int)strlen(what);
  for (int i = 0; i + n <= len; ++i) {
    if (!memcmp(line + i, what, (size_t)n)) {
      return i;
    }
  }
  return -1;
}

// The end-of-line (CR LF, LF or CR) that ends at `end`, not reaching below
// start: it belongs to the line of the keyword after it, not to the data.
unsigned eolBefore(BaseStream *base, unsigned start, unsigned end) {
  if (end <= start) {
    return 0;
  }
  base->setPos(end - 1);
  int last = base->getChar();
  if (last == '\r') {
    return 1;
  }
  if (last != '\n') {
    return 0;
  }
  if (end - 1 > start) {
    base->setPos(end - 2);
    if (base->getChar() == '\r') {
      return 2;
    }
  }
  return 1;
}

constexpr char endKeyword[] = "endstream";
// Bytes of a keyword that can lie in one piece of a line while the rest is in
// the next.
constexpr int keywordCarry = sizeof(endKeyword) - 2;

// Searches the data from start for its real end: "endstream", or the start
// of a line that opens or closes another object; the end-of-line before
// either is not data. Lines are read in pieces of 127 bytes; the tail of a
// piece cut from a longer line is searched again with the next piece, so
// that a keyword across the cut is still found, and a line that holds an
// object keyword is dropped whole, not from the piece the keyword is in.
unsigned searchStreamEnd(BaseStream *base, unsigned start) {
  base->setPos(start);
  char line[keywordCarry + 128];
  int carried = 0;
  unsigned wholeLineStart = start;
  for (;;) {
    const unsigned pieceStart = (unsigned)base->getPos();
    int len;
    if (!readLine(base, line + carried, 128, &len)) {
      break;
    }
    const int total = carried + len;
    const int i = findIn(line, total, endKeyword);
    if (i > 0 || (i == 0 && carried > 0)) {
      return pieceStart - (unsigned)carried + (unsigned)i;
    }
    if (i == 0 || findIn(line, total, " obj") >= 0 || findIn(line, total, "endobj") >= 0) {
      return wholeLineStart - eolBefore(base, start, wholeLineStart);
    }
    const bool cut = (unsigned)base->getPos() - pieceStart == (unsigned)len && base->lookChar() != EOF;
    if (cut) {
      // A cut piece is full, so the carried bytes are all its own.
      carried = keywordCarry;
      memmove(line, line + total - carried, (size_t)carried);
    } else {
      carried = 0;
      wholeLineStart = (unsigned)base->getPos();
    }
  }
  unsigned end = (unsigned)base->getPos();
  return end < start ? start : end;
}

// The first "endstream" in the bytes from start up to end that white space
// or the end follows (one inside a string of an object stream is data), or
// end when there is none.
unsigned firstEndKeyword(BaseStream *base, unsigned start, unsigned end) {
  constexpr int keywordLength = sizeof(endKeyword) - 1;
  base->setPos(start);
  char block[keywordLength + 4096];
  int carried = 0;
  unsigned pos = start;
  while (pos < end) {
    const unsigned want = end - pos < 4096 ? end - pos : 4096;
    const int n = base->getBlock(block + carried, (int)want);
    if (n <= 0) {
      break;
    }
    const int total = carried + n;
    const bool last = pos + (unsigned)n >= end;
    for (int from = 0;;) {
      const int i = findIn(block + from, total - from, endKeyword);
      if (i < 0) {
        break;
      }
      const int at = from + i, after = at + keywordLength;
      if (after == total ? last : strchr(" \t\r\n\f", block[after]) || block[after] == '\0') {
        return pos - (unsigned)carried + (unsigned)at;
      }
      from = at + 1;
    }
    pos += (unsigned)n;
    // A keyword that ends the block is judged with the byte after it.
    carried = total < keywordLength ? total : keywordLength;
    memmove(block, block + total - carried, (size_t)carried);
  }
  return end;
}

// A stream /Length (resolved) that is usable: a non-negative integer that
// keeps start + length inside the 32-bit position range.
bool lengthOf(Dict *dict, unsigned start, int recursion, unsigned *length) {
  Object obj;
  dict->lookup("Length", &obj, recursion);
  if (!obj.isInt() || obj.getInt() < 0 || (unsigned)obj.getInt() > UINT_MAX - start) {
    return false;
  }
  *length = (unsigned)obj.getInt();
  return true;
}

// Reads the "endstream" keyword at the lexer's position (after at most 99
// white-space bytes).
int checkEndstream(Stream *str) {
  int c = EOF;
  for (int i = 0; i < 100; ++i) {
    c = str->getChar();
    if (!Lexer::isSpace(c)) {
      break;
    }
  }
  if (c != 'e') {
    return 0;
  }
  char rest[8];
  return str->getBlock(rest, 8) == 8 && !memcmp(rest, "ndstream", 8);
}

} // namespace

Parser::Parser(XRef *xrefA, Lexer *lexerA, int allowStreamsA)
    : xref(xrefA), lexer(lexerA), allowStreams(allowStreamsA), inlineImg(0) {
  lexer->getObj(&buf1);
  end1 = lexer->reachedEnd();
  lexNext();
}

bool Parser::restartAt(unsigned pos) {
  buf1.free();
  buf2.free();
  if (!lexer->restartAt(pos)) return false;
  inlineImg = 0;
  stringAlgorithm = cryptRC4;
  ownStringAlgorithm = 0;
  end2 = restsOnEnd = false;
  streamsDelimited = true;
  lexer->getObj(&buf1);
  end1 = lexer->reachedEnd();
  lexNext();
  return true;
}

Parser::~Parser() {
  buf1.free();
  buf2.free();
  delete lexer;
}

int Parser::getPos() { return lexer->getPos(); }

Object *Parser::getObj(Object *obj, int simpleOnly, unsigned char *fileKey, CryptAlgorithm encAlgorithm, int keyLength,
                       int objNum, int objGen, int recursion) {
  // Right after inline image data the look-ahead holds nothing useful.
  if (inlineImg == 2) {
    buf1.free();
    buf2.free();
    lexer->getObj(&buf1);
    end1 = lexer->reachedEnd();
    lexNext();
    inlineImg = 0;
  }

  if (!simpleOnly && recursion < maxObjRecursion && isKeyword(buf1, "[")) {
    shift();
    obj->initArray(xref);
    while (!isKeyword(buf1, "]") && !buf1.isEOF()) {
      Object elem;
      getObj(&elem, 0, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion + 1);
      obj->getArray()->add(&elem);
    }
    if (buf1.isEOF()) {
      error(errSyntaxError, getPos(), "End of file inside array");
    }
    shift();
    return obj;
  }

  if (!simpleOnly && recursion < maxObjRecursion && isKeyword(buf1, "<<")) {
    shift();
    // Keys and values wait in pending (nested dictionaries above them), so
    // that the dictionary is made at its final size and the keys move in.
    const size_t base = pending.size();
    while (!isKeyword(buf1, ">>") && !buf1.isEOF()) {
      if (!buf1.isName()) {
        error(errSyntaxError, getPos(), "Dictionary key must be a name object");
        shift();
        continue;
      }
      Object key = std::move(buf1);
      shift();
      if (buf1.isEOF() || buf1.isError()) {
        break;
      }
      Object val;
      getObj(&val, 0, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion + 1);
      pending.push_back(std::move(key));
      pending.push_back(std::move(val));
    }
    obj->initDict(xref, static_cast<int>((pending.size() - base) / 2));
    for (size_t i = base; i < pending.size(); i += 2) {
      obj->getDict()->add(pending[i].takeName(), &pending[i + 1]);
    }
    pending.resize(base);
    if (base == 0 && pending.capacity() > maxKeptPending) {
      std::vector<Object>().swap(pending);
    }
    if (buf1.isEOF()) {
      error(errSyntaxError, getPos(), "End of file inside dictionary");
    }
    if (allowStreams && isKeyword(buf1, ">>") && isKeyword(buf2, "stream")) {
      Stream *str = makeStream(obj, fileKey, encAlgorithm, keyLength, objNum, objGen, recursion + 1);
      obj->free();
      if (str) {
        obj->initStream(str);
      } else {
        obj->initError();
      }
    } else {
      shift();
    }
    return obj;
  }

  if (buf1.isInt()) {
    int num = buf1.getInt();
    shift();
    if (buf1.isInt()) {
      // The token after the second integer says whether this is a reference.
      restsOnEnd = restsOnEnd || end2;
    }
    if (buf1.isInt() && isKeyword(buf2, "R")) {
      obj->initRef(num, buf1.getInt());
      shift();
      shift();
    } else {
      obj->initInt(num);
    }
    return obj;
  }

  const CryptAlgorithm strAlgorithm = ownStringAlgorithm ? stringAlgorithm : encAlgorithm;
  if (buf1.isString() && fileKey && strAlgorithm != cryptNone) {
    obj->initString(decryptString(buf1.getString(), fileKey, strAlgorithm, keyLength, objNum, objGen));
    shift();
    return obj;
  }

  // The token is handed over, not copied: shift drops it anyway.
  *obj = std::move(buf1);
  shift();
  return obj;
}

Stream *Parser::makeStream(Object *dict, unsigned char *fileKey, CryptAlgorithm encAlgorithm, int keyLength, int objNum,
                           int objGen, int recursion) {
  // Set back below when the data run exactly their /Length.
  const bool delimitedBefore = streamsDelimited;
  streamsDelimited = false;
  lexer->skipToNextLine();
  Stream *lexStr = lexer->getStream();
  if (!lexStr) {
    return nullptr;
  }
  int pos = lexer->getPos();
  if (pos < 0) {
    return nullptr;
  }
  unsigned start = (unsigned)pos;

  unsigned length;
  unsigned end;
  bool byLength = false;
  if (lookupStreamEnd(xref, start, &end) && end >= start) {
    // A rebuilt table knows where the next "endstream" line begins. A
    // /Length followed by white space and the keyword is taken as it is;
    // otherwise the data end before that line's end-of-line.
    bool lengthFits = false;
    if (lengthOf(dict->getDict(), start, recursion, &length)) {
      lexer->setPos(start + length);
      lengthFits = checkEndstream(lexStr) != 0;
    }
    byLength = lengthFits;
    if (!lengthFits) {
      // The recorded line belongs to a later stream when this one's keyword
      // does not begin a line: its data would take in the objects between.
      BaseStream *baseCopy = static_cast<BaseStream *>(lexStr->getBaseStream()->copy());
      const unsigned keyword = firstEndKeyword(baseCopy, start, end);
      length = keyword < end ? keyword - start : end - start - eolBefore(baseCopy, start, end);
      delete baseCopy;
    }
  } else {
    Object obj;
    dict->getDict()->lookup("Length", &obj, recursion);
    if (obj.isInt() && obj.getInt() >= 0) {
      length = (unsigned)obj.getInt();
      byLength = true;
    } else {
      error(errSyntaxError, getPos(), "Bad 'Length' attribute in stream");
      length = 100;
    }
    obj.free();
  }
  // Keep start + length inside the 32-bit position range.
  if (length > UINT_MAX - start) {
    length = UINT_MAX - start;
  }

  BaseStream *base = lexStr->getBaseStream();
  // The data window is cut from the lexer's own base stream: a copy of an
  // owning memory stream would take its buffer along when deleted.
  Object dictCopy;
  dict->copy(&dictCopy);
  BaseStream *sub = base->makeSubStream(start, 1, length, &dictCopy);
  if (!sub) {
    return nullptr;
  }

  lexer->setPos(start + length);
  if (!checkEndstream(lexStr)) {
    error(errSyntaxError, getPos(), "Missing 'endstream'");
    // A length that ran past the end of the data is searched as well: the
    // data may still end in "endstream" well before the end of the file.
    BaseStream *baseCopy = static_cast<BaseStream *>(base->copy());
    unsigned newEnd = searchStreamEnd(baseCopy, start);
    delete baseCopy;
    Object dict2;
    sub->getDict() ? (void)dict2.initDict(sub->getDict()) : (void)dict2.initNull();
    delete sub;
    sub = base->makeSubStream(start, 1, newEnd - start, &dict2);
    if (!sub) {
      return nullptr;
    }
  } else {
    streamsDelimited = delimitedBefore && byLength;
  }

  Stream *str = sub;
  // Metadata left plain by /EncryptMetadata false and streams with their
  // own crypt filter decide for themselves.
  CryptAlgorithm streamAlgorithm = encAlgorithm;
  if (fileKey && DecryptStream::isEncryptedStream(xref, sub->getDict(), &streamAlgorithm) &&
      streamAlgorithm != cryptNone) {
    str = makeDecryptStream(str, fileKey, streamAlgorithm, keyLength, objNum, objGen);
  }
  if (sub->getDict()) {
    Object filterDict;
    filterDict.initDict(sub->getDict());
    str = str->addFilters(&filterDict, recursion);
    filterDict.free();
  }
  return str;
}

void Parser::shift() {
  if (inlineImg > 0) {
    if (inlineImg < 2) {
      ++inlineImg;
    } else {
      inlineImg = 0;
    }
  } else if (isKeyword(buf2, "ID")) {
    // The single separator byte after "ID" is not part of the image data.
    lexer->skipChar();
    inlineImg = 1;
  }
  restsOnEnd = restsOnEnd || end1;
  buf1.free();
  buf1 = std::move(buf2);
  end1 = end2;
  if (inlineImg > 0) {
    buf2.initNull();
    end2 = lexer->reachedEnd();
  } else {
    lexNext();
  }
}

void Parser::lexNext() {
  lexer->getObj(&buf2);
  end2 = lexer->reachedEnd();
}
