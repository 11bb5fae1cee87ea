// Article threads (the catalog's /Threads): each article with its
// information strings and its chain of beads, rectangles on pages in
// reading order. Lookups by reference compare object numbers only.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/Object.h"

class Article;
class Catalog;
class Dict;
class GHash;
class GString;

class Bead {
public:
  // catalog may be nullptr; then page is the bead's page number.
  Bead(Dict *dict, Ref *refA, Catalog *catalog, int page);
  Bead(const Bead &) = delete;
  Bead &operator=(const Bead &) = delete;

  int isOk() const { return ok; }
  Ref getRef() const { return ref; }
  Article *getArticle() { return article; }
  void setArticle(Article *a) { article = a; }
  int getPageNum() const { return pageNum; }
  Ref getPageRef() const { return pageRef; }
  double getX1() const { return x1; }
  double getY1() const { return y1; }
  double getX2() const { return x2; }
  double getY2() const { return y2; }

private:
  int ok;
  Ref ref;
  Article *article;
  int pageNum;
  Ref pageRef;
  double x1, y1, x2, y2;
};

class Article {
public:
  // readBeads 0 reads only the information dictionary.
  Article(Dict *dict, Ref *refA, Catalog *catalog, int readBeads);
  ~Article();
  Article(const Article &) = delete;
  Article &operator=(const Article &) = delete;

  int isOk() const { return ok; }
  Ref getRef() const { return ref; }
  int getNumBeads() const { return static_cast<int>(beads.size()); }
  Bead *getBead(int i) { return i >= 0 && i < getNumBeads() ? beads[static_cast<size_t>(i)].get() : nullptr; }
  // Takes the bead over; returns the new count.
  int addBead(Bead *bead);
  // The information string for key ("Title", ...); nullptr when absent.
  GString *getInfo(const char *key);
  int findBead(Ref r);

private:
  int ok;
  Ref ref;
  GHash *info;
  std::vector<std::unique_ptr<Bead>> beads;
};

class Articles {
public:
  // threads: the fetched /Threads object.
  Articles(Object *threads, Catalog *catalog);
  Articles(const Articles &) = delete;
  Articles &operator=(const Articles &) = delete;

  int getNumArticles() const { return static_cast<int>(articles.size()); }
  Article *getArticle(int i) {
    return i >= 0 && i < getNumArticles() ? articles[static_cast<size_t>(i)].get() : nullptr;
  }
  Bead *findBead(Ref r);
  int findArticle(Ref r);
  int findArticle(GString *title);

private:
  std::vector<std::unique_ptr<Article>> articles;
};
