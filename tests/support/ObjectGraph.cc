/*
 * Two documents are walked in step from their trailers, and the first difference is returned as
 * text, with the path that leads to it where there is one. Direct values are compared by
 * recursion; a pair of references is entered in two maps and queued, then fetched and compared
 * later, so cycles end and object numbers may differ between the documents. Pages are checked
 * last, because that test reads the maps the walk has filled. An empty string means that no
 * difference was found.
 */
#include "ObjectGraph.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "pdf/core/Object.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace zztest {

namespace {

// Decoding these is slow and adds nothing once their stored bytes match.
const char *const imageFilters[] = {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"};
// Reading stops once this much is held, give or take a block; what lies beyond is not compared.
constexpr size_t maxStreamBytes = 256u * 1024 * 1024;

// These keys describe how the file is laid out, so they are skipped on both sides; Root and the
// rest are still compared.
const char *const trailerBookkeeping[] = {"ID", "Size",   "Prev",        "XRefStm", "Encrypt", "Type",
                                          "W",  "Filter", "DecodeParms", "Index",   "Length"};

bool inList(const char *key, const char *const *list, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!strcmp(key, list[i])) return true;
  }
  return false;
}

std::string readAll(Stream *s) {
  std::string out;
  char buf[16384];
  s->reset();
  int n;
  while ((n = s->getBlock(buf, sizeof buf)) > 0 && out.size() < maxStreamBytes) out.append(buf, (size_t)n);
  s->close();
  return out;
}

bool hasImageFilter(Dict *d) {
  Object f;
  d->lookup("Filter", &f);
  auto isImage = [](Object &n) {
    return n.isName() && inList(n.getName(), imageFilters, sizeof imageFilters / sizeof *imageFilters);
  };
  if (isImage(f)) return true;
  if (f.isArray()) {
    for (int i = 0; i < f.arrayGetLength(); ++i) {
      Object e;
      f.arrayGet(i, &e);
      if (isImage(e)) return true;
    }
  }
  return false;
}

std::string describe(const Object &o) {
  switch (o.getType()) {
  case objInt: return std::to_string(o.getInt());
  case objReal: {
    char text[40];
    // 17 digits tell apart two doubles that differ at all, so a message does not show the same
    // text twice.
    snprintf(text, sizeof text, "%.17g", o.getReal());
    return text;
  }
  case objName: return std::string("/") + o.getName();
  case objRef: return std::to_string(o.getRefNum()) + " " + std::to_string(o.getRefGen()) + " R";
  default: return o.getTypeName();
  }
}

// The maps, queue and diff carry over, so each comparison needs a fresh object. A comparing method
// that returns false has set diff, and its callers pass that straight up.
class Comparer {
public:
  Comparer(PDFDoc *a, PDFDoc *b, const GraphCompareOptions &o)
      : xa(a->getXRef()), xb(b->getXRef()), docA(a), docB(b), opts(o) {}

  std::string run() {
    Object *ta = xa->getTrailerDict(), *tb = xb->getTrailerDict();
    if (!ta->isDict() || !tb->isDict()) return "a trailer is no dictionary";
    if (!dicts(ta->getDict(), tb->getDict(), "trailer", DictKind::trailer)) return diff;
    if (!drain()) return diff;
    return pages();
  }

private:
  bool fail(const std::string &path, const std::string &what) {
    if (diff.empty()) diff = path + ": " + what;
    return false;
  }

  bool isNullRef(XRef *x, const Object &r) {
    Object f;
    x->fetch(r.getRefNum(), r.getRefGen(), &f);
    return f.isNull();
  }

  // Resolved to null (absent, null, or a reference that reaches nothing).
  bool resolvesNull(XRef *x, const Object &v) {
    if (v.isNone() || v.isNull()) return true;
    return v.isRef() && isNullRef(x, v);
  }

  bool refs(const Object &a, const Object &b, const std::string &path) {
    // 0 0 R counts as a null reference in b, which is accepted only if a's target was null.
    if (b.getRefNum() == 0) {
      return isNullRef(xa, a) ? true : fail(path, "a live reference became 0 0 R");
    }
    std::pair<int, int> ka{a.getRefNum(), a.getRefGen()}, kb{b.getRefNum(), b.getRefGen()};
    auto ia = mapAB.find(ka);
    auto ib = mapBA.find(kb);
    // If 5 0 was paired with 9 0, meeting 5 0 beside 12 0 fails, and so does 6 0 beside 9 0. That
    // catches one object split in two or two merged into one.
    if (ia != mapAB.end() || ib != mapBA.end()) {
      if (ia == mapAB.end() || ib == mapBA.end() || ia->second != kb || ib->second != ka) {
        return fail(path, "references do not map one to one: " + describe(a) + " vs " + describe(b));
      }
      return true;
    }
    // Dead pairs are not entered in the maps: several dead references may share one number.
    if (isNullRef(xa, a)) return isNullRef(xb, b) ? true : fail(path, "a dead reference came alive");
    // Entered before the target is compared, so a loop such as a page's Parent finds the pair
    // already there and stops.
    mapAB[ka] = kb;
    mapBA[kb] = ka;
    work.push_back({ka, kb, path});
    return true;
  }

  bool values(const Object &a, const Object &b, const std::string &path) {
    if (a.isRef() && b.isRef()) return refs(a, b, path);
    if (a.isRef() || b.isRef()) {
      // Direct against indirect: compare what they resolve to.
      Object ra, rb;
      // An object made direct on one side is compared by value and gets no entry in the maps.
      a.fetch(xa, &ra);
      b.fetch(xb, &rb);
      return values(ra, rb, path);
    }
    if (a.getType() != b.getType()) {
      return fail(path, std::string("type ") + a.getTypeName() + " vs " + b.getTypeName());
    }
    switch (a.getType()) {
    case objBool: return a.getBool() == b.getBool() ? true : fail(path, "boolean");
    case objInt: return a.getInt() == b.getInt() ? true : fail(path, describe(a) + " vs " + describe(b));
    case objReal: {
      double x = a.getReal(), y = b.getReal();
      // One-sided: 1e-40 in a passes as 0 in b, while b's value is taken as it is.
      if (std::fabs(x) <= 1.175e-38) x = 0;
      return x == y ? true : fail(path, describe(a) + " vs " + describe(b));
    }
    case objString: return a.getString()->cmp(b.getString()) == 0 ? true : fail(path, "string bytes differ");
    case objName: return !strcmp(a.getName(), b.getName()) ? true : fail(path, describe(a) + " vs " + describe(b));
    case objNull: return true;
    case objArray: {
      if (a.arrayGetLength() != b.arrayGetLength()) return fail(path, "array lengths differ");
      for (int i = 0; i < a.arrayGetLength(); ++i) {
        Object ea, eb;
        a.arrayGetNF(i, &ea);
        b.arrayGetNF(i, &eb);
        if (!values(ea, eb, path + "[" + std::to_string(i) + "]")) return false;
      }
      return true;
    }
    case objDict: return dicts(a.getDict(), b.getDict(), path, DictKind::plain);
    case objStream: return streams(a.getStream(), b.getStream(), path);
    default: return fail(path, std::string("unexpected ") + a.getTypeName());
    }
  }

  // Says which keys dicts leaves out: none, the trailer's bookkeeping, Length, or Length with the
  // filter entries.
  enum class DictKind { plain, trailer, stream, recompressedStream };

  bool dicts(Dict *a, Dict *b, const std::string &path, DictKind kind) {
    std::set<std::string> seen;
    auto skip = [&](const char *key) {
      switch (kind) {
      case DictKind::plain: return false;
      case DictKind::trailer:
        return inList(key, trailerBookkeeping, sizeof trailerBookkeeping / sizeof *trailerBookkeeping);
      case DictKind::stream: return !strcmp(key, "Length");
      case DictKind::recompressedStream:
        return !strcmp(key, "Length") || !strcmp(key, "Filter") || !strcmp(key, "DecodeParms");
      }
      return false;
    };
    // The first pass covers the keys of a, the second those only b has. An entry that is null
    // equals a missing one, in either direction.
    for (int i = 0; i < a->getLength(); ++i) {
      const char *key = a->getKey(i);
      seen.insert(key);
      if (skip(key)) continue;
      Object va, vb;
      a->getValNF(i, &va);
      b->lookupNF(key, &vb);
      if (vb.isNone() || vb.isNull()) {
        if (!resolvesNull(xa, va)) return fail(path + "/" + key, "missing");
        continue;
      }
      if (!values(va, vb, path + "/" + key)) return false;
    }
    for (int i = 0; i < b->getLength(); ++i) {
      const char *key = b->getKey(i);
      if (seen.count(key) || skip(key)) continue;
      Object vb;
      b->getValNF(i, &vb);
      if (!resolvesNull(xb, vb)) return fail(path + "/" + key, "added");
    }
    return true;
  }

  bool streams(Stream *a, Stream *b, const std::string &path) {
    Dict *da = a->getDict(), *db = b->getDict();
    if (!da || !db) return fail(path, "stream without dictionary");
    Object fa, fb;
    da->lookupNF("Filter", &fa);
    db->lookupNF("Filter", &fb);
    // Holds only when a has no filter and b has the single name FlateDecode; an array of filters
    // does not qualify.
    const bool recompressed = opts.allowRecompressed && (fa.isNone() || fa.isNull()) && fb.isName("FlateDecode");
    if (!dicts(da, db, path, recompressed ? DictKind::recompressedStream : DictKind::stream)) return false;
    if (!recompressed && readAll(a->getUndecodedStream()) != readAll(b->getUndecodedStream())) {
      return fail(path, "stored stream bytes differ");
    }
    // A recompressed stream has no filter in a, so hasImageFilter is false and its decoded data
    // are compared whatever the options. Otherwise image data are skipped unless decodeImages asks
    // for them.
    if ((opts.decodeImages || !hasImageFilter(da)) && readAll(a) != readAll(b)) {
      return fail(path, "decoded stream data differ");
    }
    return true;
  }

  bool drain() {
    while (!work.empty()) {
      Item it = work.front();
      work.pop_front();
      Object oa, ob;
      xa->fetch(it.a.first, it.a.second, &oa);
      xb->fetch(it.b.first, it.b.second, &ob);
      // Comparing may append more pairs; the queue is empty once all that the trailers reach has
      // been visited.
      if (!values(oa, ob, it.path)) return false;
    }
    return true;
  }

  std::string pages() {
    Catalog *ca = docA->getCatalog(), *cb = docB->getCatalog();
    const int n = ca ? ca->getNumPages() : 0;
    if (n != (cb ? cb->getNumPages() : 0)) return "page counts differ";
    for (int p = 1; p <= n; ++p) {
      Ref *ra = ca->getPageRef(p), *rb = cb->getPageRef(p);
      if (!ra || !rb) return "page " + std::to_string(p) + " has no reference";
      // Equal counts are not enough: page p of a must have been reached from the trailer and
      // paired with page p of b.
      auto it = mapAB.find({ra->num, ra->gen});
      if (it == mapAB.end() || it->second != std::make_pair(rb->num, rb->gen)) {
        return "page " + std::to_string(p) + " is not the same object";
      }
    }
    return "";
  }

  struct Item {
    std::pair<int, int> a, b;
    std::string path;
  };

  // Borrowed: both documents must outlive the Comparer.
  XRef *xa, *xb;
  PDFDoc *docA, *docB;
  GraphCompareOptions opts;
  std::map<std::pair<int, int>, std::pair<int, int>> mapAB, mapBA;
  std::deque<Item> work;
  std::string diff;
};

} // namespace

std::string compareObjectGraphs(PDFDoc *a, PDFDoc *b, const GraphCompareOptions &opts) {
  if (!a || !b || !a->isOk() || !b->isOk()) return "a document did not open";
  return Comparer(a, b, opts).run();
}

} // namespace zztest
