#include "pdf/doc/ObjectStream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/Lexer.h"
#include "pdf/core/Parser.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CStreamCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"

namespace {

constexpr int maxObjectsPerObjStream = 1000000;
// Decoded object streams above this are refused (they hold no images, so
// real ones stay far below).
constexpr size_t maxObjStreamBytes = 64u << 20;
constexpr int decodeBlockSize = 10240;
constexpr size_t itemCost = 24;
constexpr size_t scanChunk = 65536;

} // namespace

ObjectStream::ObjectStream(XRef *xrefA, int objStrNumA, int recursion, CStreamCache *streamCache)
    : xref(xrefA), objStrNum(objStrNumA) {
  Object objStr;
  Dict *dict = xref->fetch(objStrNum, 0, &objStr, recursion)->isStream() ? objStr.streamGetDict() : nullptr;
  if (!dict) {
    error(errSyntaxError, -1, "Object stream {0:d} is missing or not a stream", objStrNum);
    return;
  }

  Object nObj, firstObj;
  dict->lookup("N", &nObj, recursion);
  dict->lookup("First", &firstObj, recursion);
  if (!nObj.isInt() || !firstObj.isInt() || nObj.getInt() <= 0 || firstObj.getInt() < 0) {
    error(errSyntaxError, -1, "Invalid 'N' or 'First' in object stream {0:d}", objStrNum);
    return;
  }
  int n = nObj.getInt();
  first = static_cast<unsigned int>(firstObj.getInt());
  if (n > maxObjectsPerObjStream) {
    error(errSyntaxError, -1, "Too many objects in an object stream");
    return;
  }

  CFileBlockCache *blockCache = streamCache ? streamCache->GetBlockCache() : nullptr;
  if (blockCache && streamCache->GetByteLimit() != 0) {
    blockCache->Lock();
    int failed = blockCache->GetLastError();
    blockCache->Unlock();
    // A block cache that failed before (no spill file) cannot take more.
    if (!failed) {
      Object none;
      cached = std::make_unique<CachedBlockStream>(blockCache, &none);
    }
  }
  int copied = copyDecoded(&objStr);
  if (copied < 0) {
    // The block cache failed (and said why): keep the bytes in memory.
    cached.reset();
    copied = copyDecoded(&objStr);
  }
  if (copied <= 0) return;
  if (first > total) {
    error(errSyntaxError, -1, "'First' beyond the data of object stream {0:d}", objStrNum);
    return;
  }
  cost = total + itemCost;
  if (!readHeader(n)) return;

  unsigned int dataLen = total - first;
  for (size_t j = 0; j < objNums.size(); ++j) {
    if (offsets[j] >= dataLen) {
      error(errSyntaxError, -1, "Object {0:d} lies past the end of object stream {1:d}", objNums[j], objStrNum);
    }
  }
  ok = 1;
}

ObjectStream::~ObjectStream() = default;

int ObjectStream::copyDecoded(Object *objStr) {
  bytes.clear();
  total = 0;
  objStr->streamReset();
  Stream *s = objStr->getStream();
  std::vector<char> block(decodeBlockSize);
  int result = 1;
  for (;;) {
    int got = s->getBlock(block.data(), decodeBlockSize);
    if (got <= 0) break;
    // Bounded so that a compression bomb can take neither memory nor disk.
    if (total + static_cast<size_t>(got) > maxObjStreamBytes) {
      error(errSyntaxError, -1, "Object stream {0:d} is too large", objStrNum);
      result = 0;
      break;
    }
    if (cached) {
      if (cached->appendData(block.data(), got, -1) != got) {
        result = -1;
        break;
      }
    } else {
      bytes.insert(bytes.end(), block.data(), block.data() + got);
    }
    total += static_cast<unsigned int>(got);
  }
  objStr->streamClose();
  return result;
}

// N pairs (object number, offset); the vectors are sized by the pairs the
// header bytes can hold (each takes at least 4), never from N alone.
int ObjectStream::readHeader(int n) {
  BaseStream *hdr = window(0, first);
  if (!hdr) return 0;
  size_t room = std::min<size_t>(static_cast<size_t>(n), first / 4 + 1);
  objNums.reserve(room);
  offsets.reserve(room);
  Parser parser(nullptr, new Lexer(nullptr, hdr), 0);
  unsigned int last = 0;
  for (int i = 0; i < n; ++i) {
    Object numObj, offObj;
    parser.getObj(&numObj);
    parser.getObj(&offObj);
    if (!numObj.isInt() || !offObj.isInt() || numObj.getInt() < 0 || offObj.getInt() < 0 ||
        static_cast<unsigned>(offObj.getInt()) < last) {
      error(errSyntaxError, -1, "Invalid object stream header in object {0:d}", objStrNum);
      objNums.clear();
      offsets.clear();
      return 0;
    }
    last = static_cast<unsigned>(offObj.getInt());
    objNums.push_back(numObj.getInt());
    offsets.push_back(last);
  }
  return 1;
}

BaseStream *ObjectStream::window(unsigned int pos, unsigned int len) {
  Object none;
  if (cached) return cached->makeSubStream(pos, 1, len, &none);
  return new MemStream(bytes.data(), pos, len, &none, 0);
}

Object *ObjectStream::getObject(int objIdx, int objNum, Object *obj) {
  if (!ok || objIdx < 0 || objIdx >= getNumObjects() || objNums[static_cast<size_t>(objIdx)] != objNum) {
    return obj->initNull();
  }
  unsigned int dataLen = total - first;
  size_t j = static_cast<size_t>(objIdx);
  unsigned int off = offsets[j];
  // Reported when the stream was read.
  if (off >= dataLen) return obj->initNull();
  // The parser's look-ahead must not run into the next object.
  unsigned int end = j + 1 < offsets.size() ? std::min(offsets[j + 1], dataLen) : dataLen;
  BaseStream *member = window(first + off, end - off);
  if (!member) return obj->initNull();
  Parser parser(xref, new Lexer(xref, member), 0);
  Object result;
  parser.getObj(&result);
  *obj = std::move(result);
  return obj;
}

int ObjectStream::findObjNum(int objNum) {
  if (!ok) return -1;
  // Sorted once: a file whose every entry names the wrong index must not
  // cost a scan of the header per fetch.
  if (byNumber.empty() && !objNums.empty()) {
    byNumber.reserve(objNums.size());
    for (size_t i = 0; i < objNums.size(); ++i) byNumber.emplace_back(objNums[i], static_cast<int>(i));
    std::sort(byNumber.begin(), byNumber.end());
    cost += byNumber.size() * sizeof(byNumber[0]);
  }
  auto it = std::lower_bound(byNumber.begin(), byNumber.end(), std::make_pair(objNum, -1));
  return it != byNumber.end() && it->first == objNum ? it->second : -1;
}

std::vector<int> ObjectStream::findMembersContaining(const char *text) {
  std::vector<int> found;
  size_t textLen = strlen(text);
  if (!ok || textLen == 0 || offsets.empty()) return found;
  std::unique_ptr<BaseStream> data(window(first, total - first));
  if (!data) return found;
  data->reset();
  std::vector<char> buf(scanChunk + textLen);
  size_t kept = 0;         // bytes carried over from the previous chunk
  unsigned int bufPos = 0; // offset (from the byte after the header) of buf[0]
  for (;;) {
    int got = data->getBlock(buf.data() + kept, static_cast<int>(scanChunk));
    if (got <= 0) break;
    size_t have = kept + static_cast<size_t>(got);
    for (size_t k = 0; k + textLen <= have; ++k) {
      const char *hit = static_cast<const char *>(memmem(buf.data() + k, have - k, text, textLen));
      if (!hit) break;
      k = static_cast<size_t>(hit - buf.data());
      unsigned int at = bufPos + static_cast<unsigned int>(k);
      int idx = static_cast<int>(std::upper_bound(offsets.begin(), offsets.end(), at) - offsets.begin()) - 1;
      if (idx >= 0 && (found.empty() || found.back() != idx)) found.push_back(idx);
    }
    // A match may straddle two chunks.
    size_t keep = std::min(have, textLen - 1);
    memmove(buf.data(), buf.data() + have - keep, keep);
    bufPos += static_cast<unsigned int>(have - keep);
    kept = keep;
  }
  data->close();
  return found;
}
