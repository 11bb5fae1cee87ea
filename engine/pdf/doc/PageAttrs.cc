#include <cmath>
#include <utility>

#include "pdf/doc/Page.h"
#include "pdf/interp/GfxResources.h"

namespace {

// A unit of 200 inches: anything larger is a damaged value, not a page.
constexpr double maxUserUnit = 14400;

} // namespace

PageAttrs::PageAttrs()
    : mediaBox(0, 0, 50, 50), cropBox(0, 0, 50, 50), haveCropBox(0), bleedBox(0, 0, 50, 50), trimBox(0, 0, 50, 50),
      artBox(0, 0, 50, 50), rotate(0), userUnit(1) {
  lastModified.initNull();
  boxColorInfo.initNull();
  group.initNull();
  metadata.initNull();
  pieceInfo.initNull();
  separationInfo.initNull();
  resources.initNull();
}

PageAttrs::PageAttrs(PageAttrs *parent, Dict *dict) : userUnit(1) {
  if (parent) {
    mediaBox = parent->mediaBox;
    cropBox = parent->cropBox;
    haveCropBox = parent->haveCropBox;
    rotate = parent->rotate;
    parent->resources.copy(&resources);
  } else {
    mediaBox = PDFRectangle(0, 0, 612, 792);
    cropBox = PDFRectangle(0, 0, 0, 0);
    haveCropBox = 0;
    rotate = 0;
    resources.initNull();
  }

  readBox(dict, "MediaBox", &mediaBox);
  if (readBox(dict, "CropBox", &cropBox)) {
    haveCropBox = 1;
  } else if (!haveCropBox) {
    cropBox = mediaBox;
  }

  // Not inherited: each starts as this page's crop box.
  bleedBox = cropBox;
  readBox(dict, "BleedBox", &bleedBox);
  trimBox = cropBox;
  readBox(dict, "TrimBox", &trimBox);
  artBox = cropBox;
  readBox(dict, "ArtBox", &artBox);

  Object obj;
  dict->lookup("Rotate", &obj);
  if (obj.isInt()) {
    rotate = obj.getInt();
  }
  // The remainder, not a loop: a huge /Rotate must not take seconds.
  rotate %= 360;
  if (rotate < 0) {
    rotate += 360;
  }

  // Not inherited.
  dict->lookup("UserUnit", &obj);
  if (obj.isNum() && obj.getNum() > 0 && obj.getNum() <= maxUserUnit) {
    userUnit = obj.getNum();
  }

  dict->lookup("LastModified", &lastModified);
  dict->lookup("BoxColorInfo", &boxColorInfo);
  dict->lookup("Group", &group);
  dict->lookup("Metadata", &metadata);
  dict->lookup("PieceInfo", &pieceInfo);
  dict->lookup("SeparationInfo", &separationInfo);

  dict->lookup("Resources", &obj);
  if (obj.isDict()) {
    resources = std::move(obj);
  }
}

PageAttrs::~PageAttrs() { dropResourceCache(); }

void PageAttrs::clipBoxes() {
  // A box that lies wholly outside the media box would clip to nothing;
  // such a box is ignored and its default used instead.
  PDFRectangle *boxes[] = {&cropBox, &bleedBox, &trimBox, &artBox};
  for (PDFRectangle *box : boxes) {
    box->clipTo(&mediaBox);
    if (box->isEmpty()) {
      *box = box == &cropBox ? mediaBox : cropBox;
    }
  }
}

void PageAttrs::setBoxes(PageAttrs *from) {
  mediaBox = from->mediaBox;
  cropBox = from->cropBox;
  haveCropBox = from->haveCropBox;
  bleedBox = from->bleedBox;
  trimBox = from->trimBox;
  artBox = from->artBox;
}

void PageAttrs::setMediaBox(const PDFRectangle &box) {
  mediaBox = box;
  // Without a /CropBox the media box is the crop box, in memory as on
  // the next reading of the file.
  if (!haveCropBox) cropBox = box;
}

void PageAttrs::setRotate(int r) {
  rotate = r % 360;
  if (rotate < 0) {
    rotate += 360;
  }
}

int PageAttrs::readBox(Dict *dict, const char *key, PDFRectangle *box) {
  Object arr;
  dict->lookup(key, &arr);
  if (!arr.isArray() || arr.arrayGetLength() != 4) {
    return 0;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object num;
    arr.arrayGet(i, &num);
    if (!num.isNum()) {
      return 0;
    }
    v[i] = num.getNum();
    if (!std::isfinite(v[i])) {
      return 0;
    }
  }
  PDFRectangle r(std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]), std::fmax(v[1], v[3]));
  // A box without area cannot frame a page; keep what was inherited.
  if (r.isEmpty()) {
    return 0;
  }
  *box = r;
  return 1;
}

GfxResources *PageAttrs::getResources(XRef *xref) {
  if (!resCache) {
    resCache = adoptRef(new GfxResources(xref, getResourceDictPtr(), nullptr, nullptr));
  }
  return resCache.get();
}

void PageAttrs::setResources(Object *res, XRef *xref) {
  (void)xref;
  res->copy(&resources);
  dropResourceCache();
  resourceEdits.fetch_add(1, std::memory_order_acq_rel);
}

void PageAttrs::dropResourceCache() { resCache = nullptr; }
