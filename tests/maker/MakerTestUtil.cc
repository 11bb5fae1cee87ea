/*
 * Reads page contents and boxes back from a document as text that a test can compare, and builds
 * the lists that carry ranges and paths. Both forms of contents go through contentOf page by page;
 * the one taking bytes opens a document first. Ranges and Paths own their lists, so a list from
 * get() must not outlive its helper.
 */
#include "MakerTestUtil.h"

#include <cstdint>
#include <cstdio>

#include "StreamTestUtil.h"
#include "WriterTestUtil.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "util/GString.h"

namespace mtest {

std::string contentOf(PDFDoc *doc, int n) {
  Ref *r = doc->getCatalog()->getPageRef(n);
  Object page, contents;
  if (!r || !doc->getXRef()->fetch(r->num, r->gen, &page)->isDict()) return "";
  // An array of content streams also gives "", since one stream is expected here.
  if (!page.dictLookup("Contents", &contents)->isStream()) return "";
  contents.streamReset();
  std::string s = readAll(contents.getStream());
  contents.streamClose();
  return s;
}

std::string contents(PDFDoc *doc) {
  std::string out;
  for (int i = 1; i <= doc->getCatalog()->getNumPages(); ++i) out += (i > 1 ? "|" : "") + contentOf(doc, i);
  return out;
}

std::string contents(const std::string &bytes) {
  auto doc = wtest::openBytes(bytes);
  return doc->isOk() ? contents(doc.get()) : "<not ok>";
}

namespace {

std::string boxText(const PDFRectangle *b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%g %g %g %g", b->x1, b->y1, b->x2, b->y2);
  return buf;
}

} // namespace

std::string mediaBox(PDFDoc *doc, int n) { return boxText(doc->getCatalog()->getPage(n)->getMediaBox()); }

std::string cropBox(PDFDoc *doc, int n) { return boxText(doc->getCatalog()->getPage(n)->getCropBox()); }

Ranges::Ranges(std::vector<int> items) : list(new GList()) {
  // The numbers sit in the pointer slots themselves, so only the list needs freeing; Paths must
  // delete its strings too.
  for (int v : items) list->append((void *)(intptr_t)v);
}

Paths::Paths(const std::vector<std::string> &paths) : list(new GList()) {
  for (const std::string &p : paths) list->append(new GString(p.c_str()));
}

Paths::~Paths() {
  for (int i = 0; i < list->getLength(); ++i) delete static_cast<GString *>(list->get(i));
  delete list;
}

} // namespace mtest
