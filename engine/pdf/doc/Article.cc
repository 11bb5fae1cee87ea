/*
 * Turns a document's thread array into articles, each holding the beads found by walking the /N
 * links from its first bead. Parsing happens in the constructors, which report damage through an
 * ok flag, so the caller tests isOk() right after construction and drops what failed. Ownership
 * runs downwards from list to article to bead, while a bead points back to its article with a
 * plain pointer.
 */
#include "pdf/doc/Article.h"

#include <unordered_set>
#include <utility>

#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/XRef.h"
#include "util/Error.h"
#include "util/GHash.h"
#include "util/GString.h"

//------------------------------------------------------------------------
// Bead
//------------------------------------------------------------------------

Bead::Bead(Dict *dict, Ref *refA, Catalog *catalog, int page)
    : ok(1), ref(*refA), article(nullptr), pageNum(0), pageRef{0, 0}, x1(0), y1(0), x2(0), y2(0) {
  Object r;
  // An entry that is not a number leaves its coordinate at 0 and the bead valid; only a missing or
  // wrongly sized array fails it.
  if (dict->lookup("R", &r)->isArray() && r.arrayGetLength() == 4) {
    double *v[4] = {&x1, &y1, &x2, &y2};
    for (int i = 0; i < 4; ++i) {
      Object e;
      if (r.arrayGet(i, &e)->isNum()) *v[i] = e.getNum();
    }
    // Corners may come in either order: [300 700 100 500] becomes x 100 to 300 and y 500 to 700.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
  } else {
    error(errSyntaxError, -1, "Bad bounding box for bead");
    ok = 0;
  }
  // Without a usable /P, pageNum stays 0 and the test below rejects the bead.
  if (catalog) {
    Object p;
    if (isRefLike(*dict->lookupNF("P", &p))) {
      pageRef = refOf(p);
      pageNum = catalog->findPage(pageRef.num, pageRef.gen);
    }
  } else {
    pageNum = page;
  }
  if (pageNum < 1) {
    error(errSyntaxError, -1, "Bad page number for bead");
    ok = 0;
  }
}

//------------------------------------------------------------------------
// Article
//------------------------------------------------------------------------

Article::Article(Dict *dict, Ref *refA, Catalog *catalog, int readBeads) : ok(1), ref(*refA), info(new GHash(true, 7)) {
  Object i;
  if (dict->lookup("I", &i)->isDict()) {
    for (int k = 0; k < i.dictGetLength(); ++k) {
      const char *key = i.dictGetKey(k);
      Object v;
      // The table outlives v, so it gets its own copy of the string.
      if (key && *key && i.dictGetVal(k, &v)->isString()) info->add(new GString(key), v.getString()->copy());
    }
  }
  // Leaves ok at 1 although there are no beads.
  if (!readBeads) return;

  XRef *xref = dict->getXRef();
  Object curNF, cur;
  dict->lookupNF("F", &curNF);
  Ref firstRef = refOf(curNF);
  curNF.fetch(xref, &cur);
  // The chain ends on returning to the first bead; a bead met twice
  // elsewhere ends it too (a damaged ring).
  std::unordered_set<int> seen;
  if (cur.isDict() && firstRef.num != 0) {
    seen.insert(firstRef.num);
    Ref r = firstRef;
    for (;;) {
      auto bead = std::make_unique<Bead>(cur.getDict(), &r, catalog, 0);
      // A rejected bead is dropped, but the walk goes on through its /N.
      if (bead->isOk()) addBead(bead.release());
      Object nextNF, next;
      cur.dictLookupNF("N", &nextNF);
      cur.dictLookup("N", &next);
      if (!next.isDict()) break;
      Ref nr = refOf(nextNF);
      if (nr.num == firstRef.num) break;
      // With links 5, 8, 9, 8 the second 8 stops the walk, and beads 5, 8 and 9 are kept.
      if (!seen.insert(nr.num).second) {
        error(errSyntaxError, -1, "Loop in bead chain");
        break;
      }
      r = nr;
      // Safe to replace the dictionary here, as a bead keeps only values read from it.
      cur = std::move(next);
    }
  }
  if (beads.empty()) {
    error(errSyntaxError, -1, "Bad bead reference for article");
    ok = 0;
  }
}

Article::~Article() { deleteGHash(info, GString); }

int Article::addBead(Bead *bead) {
  bead->setArticle(this);
  beads.emplace_back(bead);
  return getNumBeads();
}

GString *Article::getInfo(const char *key) { return static_cast<GString *>(info->lookup(key)); }

int Article::findBead(Ref r) {
  for (int i = 0; i < getNumBeads(); ++i) {
    if (beads[static_cast<size_t>(i)]->getRef().num == r.num) return i;
  }
  return -1;
}

//------------------------------------------------------------------------
// Articles
//------------------------------------------------------------------------

Articles::Articles(Object *threads, Catalog *catalog) {
  if (!threads->isArray()) return;
  for (int i = 0; i < threads->arrayGetLength(); ++i) {
    Object eNF, e;
    threads->arrayGetNF(i, &eNF);
    // Skipped entries leave no gap, so an article's index can be lower than its position in the
    // array.
    if (!isRefLike(eNF) || !threads->arrayGet(i, &e)->isDict()) continue;
    Ref r = refOf(eNF);
    auto article = std::make_unique<Article>(e.getDict(), &r, catalog, 1);
    if (article->isOk()) articles.push_back(std::move(article));
  }
}

Bead *Articles::findBead(Ref r) {
  for (auto &a : articles) {
    int i = a->findBead(r);
    if (i >= 0) return a->getBead(i);
  }
  return nullptr;
}

int Articles::findArticle(Ref r) {
  for (int i = 0; i < getNumArticles(); ++i) {
    if (articles[static_cast<size_t>(i)]->getRef().num == r.num) return i;
  }
  return -1;
}

int Articles::findArticle(GString *title) {
  for (int i = 0; i < getNumArticles(); ++i) {
    GString *t = articles[static_cast<size_t>(i)]->getInfo("Title");
    // An article without a title never matches, and the first of several equal titles wins.
    if (t && title && !t->cmp(title)) return i;
  }
  return -1;
}
