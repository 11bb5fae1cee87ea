// Page boxes of the engine object, and the display override of crop boxes.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "textout/TextPDF.h"

int DiDAZZezevo_lib::clampPage(int page) {
  int n = doc->getNumPages();
  return page < 1 ? 1 : page > n ? n : page;
}

namespace {

// The page's crop or media box; null when the page cannot be had.
PDFRectangle *pageBox(PDFDoc *doc, int page, bool media) {
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return nullptr;
  return media ? p->getMediaBox() : p->getCropBox();
}

double boxWidth(PDFRectangle *b) { return b ? b->x2 - b->x1 : 0; }
double boxHeight(PDFRectangle *b) { return b ? b->y2 - b->y1 : 0; }

} // namespace

double DiDAZZezevo_lib::GetCorpWidth(int page) {
  return docOk() && doc->getNumPages() > 0 ? boxWidth(pageBox(doc.get(), clampPage(page), false)) : 0;
}

double DiDAZZezevo_lib::GetCorpHeight(int page) {
  return docOk() && doc->getNumPages() > 0 ? boxHeight(pageBox(doc.get(), clampPage(page), false)) : 0;
}

double DiDAZZezevo_lib::GetOrignWidth(int page) {
  if (!docOk() || doc->getNumPages() < 1) return 0;
  int n = clampPage(page);
  if (cropOverride && n <= (int)savedCrops.size()) return boxWidth(&savedCrops[n - 1].saved);
  return boxWidth(pageBox(doc.get(), n, false));
}

double DiDAZZezevo_lib::GetOrignHeight(int page) {
  if (!docOk() || doc->getNumPages() < 1) return 0;
  int n = clampPage(page);
  if (cropOverride && n <= (int)savedCrops.size()) return boxHeight(&savedCrops[n - 1].saved);
  return boxHeight(pageBox(doc.get(), n, false));
}

double DiDAZZezevo_lib::GetMediaWidth(int page) {
  return docOk() && doc->getNumPages() > 0 ? boxWidth(pageBox(doc.get(), clampPage(page), true)) : 0;
}

double DiDAZZezevo_lib::GetMediaHeight(int page) {
  return docOk() && doc->getNumPages() > 0 ? boxHeight(pageBox(doc.get(), clampPage(page), true)) : 0;
}

int DiDAZZezevo_lib::GetRotationAngle(int page) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  return p ? p->getRotate() : 0;
}

namespace {

// The displayed rectangle of a box: origin and size, exchanged for a page
// turned by 90 or 270 degrees.
void displayedRect(const PDFRectangle &b, int rotate, float &x, float &y, float &w, float &h) {
  x = (float)b.x1;
  y = (float)b.y1;
  w = (float)std::fabs(b.x2 - b.x1);
  h = (float)std::fabs(b.y2 - b.y1);
  if ((((rotate % 360) + 360) % 360 / 90) % 2) {
    std::swap(x, y);
    std::swap(w, h);
  }
}

} // namespace

int DiDAZZezevo_lib::GetCropSize(int page, float &width, float &height) {
  float x, y;
  return GetCropRect(page, x, y, width, height);
}

int DiDAZZezevo_lib::GetCropRect(int page, float &x, float &y, float &width, float &height) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  displayedRect(*p->getCropBox(), p->getRotate(), x, y, width, height);
  return 1;
}

int DiDAZZezevo_lib::GetMediaRect(int page, float &x, float &y, float &width, float &height) {
  if (!docOk() || page < 1 || page > doc->getNumPages()) return 0;
  Page *p = doc->getCatalog()->getPage(page);
  if (!p) return 0;
  displayedRect(*p->getMediaBox(), p->getRotate(), x, y, width, height);
  return 1;
}

bool DiDAZZezevo_lib::IsCrop(int page) {
  if (!docOk() || !cropOverride || doc->getNumPages() < 1) return false;
  int n = clampPage(page);
  PDFRectangle *cur = pageBox(doc.get(), n, false);
  if (!cur || n > (int)savedCrops.size()) return false;
  const PDFRectangle &s = savedCrops[n - 1].saved;
  return cur->x1 != s.x1 || cur->y1 != s.y1 || cur->x2 != s.x2 || cur->y2 != s.y2;
}

// The view crop goes into the pages' attributes beside their own crop boxes:
// drawing, sizes and text see it, while edits, copies and saves keep to the
// boxes the file holds.
int DiDAZZezevo_lib::SetCrop(int page, double x1, double y1, double x2, double y2) {
  if (!docOk() || doc->getNumPages() < 1) return 0;
  PDFRectangle box(x1, y1, x2, y2);
  std::vector<int> changed;
  doc->Lock();
  const int n = doc->getNumPages();
  if (!cropOverride) {
    cropOverride = true;
    savedCrops.clear();
  }
  // Pages the list does not know yet save their box as they are now.
  for (int i = (int)savedCrops.size() + 1; i <= n; ++i) {
    PDFRectangle *b = pageBox(doc.get(), i, false);
    savedCrops.push_back({b ? *b : PDFRectangle(), std::nullopt});
  }
  int first = page <= 0 ? 1 : page > n ? n : page, last = page <= 0 ? n : first;
  for (int i = first; i <= last; ++i) {
    savedCrops[i - 1].view = box;
    if (Page *p = doc->getCatalog()->getPage(i)) {
      p->getAttrs()->setViewCropBox(box);
      changed.push_back(i);
    }
  }
  doc->Unlock();
  // The text cache locks itself before the document: told after release.
  for (int i : changed) {
    if (textCache) textCache->SetCrop(i, &box);
  }
  return 1;
}

int DiDAZZezevo_lib::ReleaseCrop(int page) {
  if (!docOk() || !cropOverride || doc->getNumPages() < 1) return 0;
  std::vector<std::pair<int, PDFRectangle>> restored;
  doc->Lock();
  const int count = doc->getNumPages(), n = std::min(count, (int)savedCrops.size());
  int first = page <= 0 ? 1 : page > count ? count : page, last = page <= 0 ? n : first;
  for (int i = first; i <= last && i <= n; ++i) {
    savedCrops[i - 1].view.reset();
    if (Page *p = doc->getCatalog()->getPage(i)) {
      // The page shows its own box again: the one a save would keep.
      p->getAttrs()->clearViewCropBox();
      restored.emplace_back(i, *p->getCropBox());
    }
  }
  if (page <= 0) {
    // Pages the list never knew lose their view too.
    for (int i = n + 1; i <= count; ++i) {
      if (Page *p = doc->getCatalog()->getPage(i)) p->getAttrs()->clearViewCropBox();
    }
    savedCrops.clear();
    cropOverride = false;
  }
  doc->Unlock();
  for (auto &r : restored) {
    if (textCache) textCache->SetCrop(r.first, &r.second);
  }
  return 1;
}

void DiDAZZezevo_lib::applyViewCrops() {
  // Without the override no page holds a view: nothing is read (a large
  // document's pages stay unloaded).
  if (!docOk() || !cropOverride) return;
  Catalog *catalog = doc->getCatalog();
  const int n = catalog->getNumPages();
  for (int i = 1; i <= n; ++i) {
    Page *p = catalog->getPage(i);
    if (!p) continue;
    const std::optional<PDFRectangle> *view = i <= (int)savedCrops.size() ? &savedCrops[i - 1].view : nullptr;
    if (view && *view) {
      p->getAttrs()->setViewCropBox(**view);
    } else {
      p->getAttrs()->clearViewCropBox();
    }
  }
}
