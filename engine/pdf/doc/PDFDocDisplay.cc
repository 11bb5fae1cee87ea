// Page drawing and links, forwarded by the document to its pages.
#include <cstdio>

#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

// Draws nothing when there is no catalog or the catalog has no such page, and the caller is not
// told.
void PDFDoc::displayPage(OutputDev *out, int page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                         int printing, int drawContents, int annotMode, int opListMode, int (*abortCheckCbk)(void *),
                         void *abortCheckCbkData) {
  // Printed before the lookup, so the trace also names pages that turn out not to exist.
  if (globalParams && globalParams->getPrintCommands()) printf("***** page %d *****\n", page);
  Page *p = catalog ? catalog->getPage(page) : nullptr;
  if (!p) return;
  p->display(out, hDPI, vDPI, rotate, useMediaBox, crop, printing, drawContents, annotMode, opListMode, abortCheckCbk,
             abortCheckCbkData);
}

// Both ends are included, and firstPage above lastPage draws nothing. The loop itself does not ask
// abortCheckCbk; it goes along to the page.
void PDFDoc::displayPages(OutputDev *out, int firstPage, int lastPage, double hDPI, double vDPI, int rotate,
                          int useMediaBox, int crop, int printing, int drawContents, int annotMode, int opListMode,
                          int (*abortCheckCbk)(void *), void *abortCheckCbkData) {
  for (int page = firstPage; page <= lastPage; ++page) {
    displayPage(out, page, hDPI, vDPI, rotate, useMediaBox, crop, printing, drawContents, annotMode, opListMode,
                abortCheckCbk, abortCheckCbkData);
    // Follows displayPage directly, so the catalog hears that a page is finished before the next
    // one begins. displayPage on its own gives no such notice.
    if (catalog) catalog->doneWithPage(page);
  }
}

void PDFDoc::displayPageSlice(OutputDev *out, int page, double hDPI, double vDPI, int rotate, int useMediaBox, int crop,
                              int printing, int sliceX, int sliceY, int sliceW, int sliceH, int drawContents,
                              int annotMode, int opListMode, int (*abortCheckCbk)(void *), void *abortCheckCbkData) {
  Page *p = catalog ? catalog->getPage(page) : nullptr;
  if (!p) return;
  // The slice comes before printing here but after it in this method's own parameters. All of them
  // are int, so a mix-up would compile without complaint.
  p->displaySlice(out, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH, printing, drawContents,
                  annotMode, opListMode, abortCheckCbk, abortCheckCbkData);
}

Links *PDFDoc::getLinks(int page) {
  Page *p = catalog ? catalog->getPage(page) : nullptr;
  return p ? p->getLinks() : nullptr;
}

void PDFDoc::processLinks(OutputDev *out, int page) {
  if (Page *p = catalog ? catalog->getPage(page) : nullptr) p->processLinks(out);
}
