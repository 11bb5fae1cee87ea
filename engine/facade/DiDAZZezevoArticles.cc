// The engine object's article threads: the list read when the writer was
// set up, asked by thread and bead index.
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/Article.h"
#include "textout/TextPDF.h"
#include "util/GString.h"

namespace {

// A null list gives null here, and each caller turns that into its own empty answer: 0, null or
// notFound.
Article *threadAt(Articles *articles, int thread) { return articles ? articles->getArticle(thread) : nullptr; }

Bead *beadAt(Articles *articles, int thread, int bead) {
  Article *a = threadAt(articles, thread);
  return a ? a->getBead(bead) : nullptr;
}

} // namespace

int DiDAZZezevo_lib::Article_GetNumArticles() { return articles ? articles->getNumArticles() : 0; }

int DiDAZZezevo_lib::Article_GetNumBeadsInArticle(int thread) {
  Article *a = threadAt(articles.get(), thread);
  return a ? a->getNumBeads() : 0;
}

// A thread without a bead at that index answers with the thread's own object number, so 0 from the
// first test means that the thread was not found.
int DiDAZZezevo_lib::Article_GetRefNum(int thread, int bead) {
  Article *a = threadAt(articles.get(), thread);
  if (!a) return 0;
  Bead *b = a->getBead(bead);
  return b ? b->getRef().num : a->getRef().num;
}

// All four outputs are written or none: one null pointer returns 0 before the first store.
int DiDAZZezevo_lib::Article_GetRect(int thread, int bead, double *x1, double *y1, double *x2, double *y2) {
  Bead *b = beadAt(articles.get(), thread, bead);
  if (!b || !x1 || !y1 || !x2 || !y2) return 0;
  *x1 = b->getX1();
  *y1 = b->getY1();
  *x2 = b->getX2();
  *y2 = b->getY2();
  return 1;
}

int DiDAZZezevo_lib::Article_GetPage(int thread, int bead) {
  Bead *b = beadAt(articles.get(), thread, bead);
  return b ? b->getPageNum() : 0;
}

// The string returned is a copy that the caller must delete; the article keeps its own.
GString *DiDAZZezevo_lib::Article_GetInfo(int thread, const char *key) {
  Article *a = threadAt(articles.get(), thread);
  GString *s = a && key ? a->getInfo(key) : nullptr;
  return s ? s->copy() : nullptr;
}

// The generation is fixed at 0, so objNum 12 is looked up as reference 12 0.
int DiDAZZezevo_lib::Article_FindArticle(int objNum) {
  return articles ? articles->findArticle(Ref{objNum, 0}) : notFound;
}

int DiDAZZezevo_lib::Article_FindBead(int thread, int objNum) {
  Article *a = threadAt(articles.get(), thread);
  return a ? a->findBead(Ref{objNum, 0}) : notFound;
}

int DiDAZZezevo_lib::FindTextFlowByArticle(int thread, int bead) {
  Bead *b = beadAt(articles.get(), thread, bead);
  // A bead in hand proves that beadAt found the thread, which is why the return below uses
  // threadAt's result without a null test.
  if (!textCache || !b) return notFound;
  // The text cache locks itself, and the document after that.
  return textCache->FindTextFlowByArticle(b->getPageNum(), threadAt(articles.get(), thread)->getRef().num);
}
