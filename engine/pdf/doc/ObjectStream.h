// One decoded object stream (a stream of type ObjStm): the object numbers
// and offsets of its header and its decoded bytes, from which a member is
// parsed only when it is asked for. The bytes live in the document's block
// cache when it has one (which spills to its temporary file), else in
// memory. The owning XRef serialises all use of an object stream.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class BaseStream;
class CachedBlockStream;
class CStreamCache;
class Object;
class XRef;

class ObjectStream {
public:
  // streamCache NULL, or one without a block cache or with a byte limit of
  // 0: the decoded bytes stay in memory.
  ObjectStream(XRef *xrefA, int objStrNumA, int recursion, CStreamCache *streamCache);
  ~ObjectStream();
  ObjectStream(const ObjectStream &) = delete;
  ObjectStream &operator=(const ObjectStream &) = delete;

  int isOk() const { return ok; }
  int isCached() const { return cached != nullptr; }
  int getObjStrNum() const { return objStrNum; }
  int getNumObjects() const { return static_cast<int>(objNums.size()); }
  int getObjNum(int i) const { return objNums[static_cast<size_t>(i)]; }
  // The first index whose header entry lists objNum, -1 when none does.
  int findObjNum(int objNum);
  // Decoded bytes plus the fixed cost of one item.
  size_t getCost() const { return cost; }

  // Member objIdx, freshly parsed, when the header lists objNum there;
  // null otherwise.
  Object *getObject(int objIdx, int objNum, Object *obj);
  // Indices of the members whose bytes contain text, ascending.
  std::vector<int> findMembersContaining(const char *text);

private:
  // Copies the decoded bytes into cached (or memory when cached is NULL);
  // 1 done, 0 too large, -1 the block cache failed.
  int copyDecoded(Object *objStr);
  int readHeader(int n);
  // A new stream over bytes [pos, pos + len) of the decoded data; the
  // caller owns it.
  BaseStream *window(unsigned int pos, unsigned int len);

  XRef *xref;
  int objStrNum;
  size_t cost = 0;
  std::vector<int> objNums;
  std::vector<unsigned int> offsets; // counted from the byte after the header
  // (number, index) of every header entry sorted by number, made on the
  // first lookup by number.
  std::vector<std::pair<int, int>> byNumber;
  unsigned int first = 0; // header bytes
  unsigned int total = 0; // decoded bytes
  std::unique_ptr<CachedBlockStream> cached;
  std::vector<char> bytes; // the decoded bytes when not cached
  int ok = 0;
};
