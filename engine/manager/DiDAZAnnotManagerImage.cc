// The annotation manager's images: the image XObject an annotation keeps
// under "DIDAZ_IMAGE", set from an object or a finished encoder, and read
// back (size, palette, filters, data, mask) through the exporter's handles.
#include <memory>

#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CachedBlockStream.h"
#include "pdf/stream/Stream.h"

using namespace annotmgr;

namespace {

// Mask data is copied in blocks of this size.
constexpr int maskCopyBlock = 40960;
// Megabytes of a copied mask kept in memory before its file takes over.
constexpr int maskMemoryMB = 1;

} // namespace

// Runs before the new image is stored, while the entry still names the old one. keepNum is the
// number about to be set, so setting the same image again does not remove it; SetImage passes 0
// because its image gets a new record. A direct image value has no object of its own and is left
// alone.
void DiDAZAnnotManager::dropImage(Annot *annot, Dict *dict, int keepNum) {
  Object old, image;
  Annot::getImageObj(dict, &old);
  const int n = numberOf(old);
  // Only a stream goes: a damaged entry may name the annotation itself, its
  // page or anything else the file still needs. An image another
  // annotation still shows stays as well.
  if (!indirect(old) || n == keepNum || n == annot->getRef().num || !old.fetch(doc->getXRef(), &image)->isStream() ||
      imageNamedElsewhere(n, annot->getRef().num)) {
    return;
  }
  Ref r = old.isRef() ? old.getRef() : old.getPtrRef();
  // The cached XObject goes first, so that nothing keeps drawing from an object the writer is
  // about to remove.
  doc->getXRef()->removeXObjectFromCache(&r);
  writer->RemoveObjectX(&old);
}

// A num of 0 or less clears the image: dropImage removes the old one and setImageObj receives
// null. A num whose reference comes back null ends the same way. Returns 1 once the appearance has
// been refreshed.
int DiDAZAnnotManager::SetImageRefNo(int i, int num) {
  Annot *a = annotAt(i);
  if (!a || !exporter || !writer) return 0;
  DocLock lock(doc);
  Object source;
  if (num > 0) doc->getXRef()->getRefObj(num, -1, &source);
  Dict *d = dictOf(Touch(a, 1));
  if (!d) return 0;
  dropImage(a, d, num);
  Annot::setImageObj(d, num > 0 && !source.isNull() ? &source : nullptr);
  RefreshAppearance(a, d, 1, 1, nullptr);
  return 1;
}

int DiDAZAnnotManager::SetImage(int i, int handle) {
  Annot *a = annotAt(i);
  if (!a || !exporter || !writer) return 0;
  DocLock lock(doc);
  // The stream stays in the unique_ptr until initStream takes it over, so the early returns below
  // free it.
  std::unique_ptr<Stream> str(finishEncoder(handle));
  if (!str) return 0;
  Dict *d = dictOf(Touch(a, 1));
  // The record is made before dropImage runs; if that fails, the annotation keeps its old image.
  XPDObj *rec = d ? writer->NewObject() : nullptr;
  if (!rec) return 0;
  dropImage(a, d, 0);
  Object so, ptr;
  so.initStream(str.release());
  rec->SetObj(&so);
  Annot::setImageObj(d, ptr.initPtr(rec));
  RefreshAppearance(a, d, 1, 1, nullptr);
  return 1;
}

// Takes no lock, so callers hold the DocLock. Gives 0 when the annotation is not a dictionary or
// its image is stored directly.
int DiDAZAnnotManager::imageNumber(int i) {
  Annot *a = annotAt(i);
  Object d, img;
  if (!a || !a->getObject(&d)->isDict()) return 0;
  return numberOf(*Annot::getImageObj(d.getDict(), &img));
}

int DiDAZAnnotManager::GetImageRefNo(int i) {
  if (!annotAt(i)) return 0;
  DocLock lock(doc);
  return imageNumber(i);
}

// which picks the value: 0 width, 1 height, 2 bits per pixel. A failed query or a negative size
// comes back as 0.
int DiDAZAnnotManager::imageSize(int i, int which) {
  if (!annotAt(i) || !exporter) return 0;
  DocLock lock(doc);
  const int n = imageNumber(i);
  int v[3] = {0, 0, 0};
  if (n <= 0 || !exporter->Image_GetSize(n, &v[0], &v[1], &v[2])) return 0;
  return v[which] > 0 ? v[which] : 0;
}

int DiDAZAnnotManager::GetImageWidth(int i) { return imageSize(i, 0); }
int DiDAZAnnotManager::GetImageHeight(int i) { return imageSize(i, 1); }
int DiDAZAnnotManager::GetImageBPP(int i) { return imageSize(i, 2); }

int DiDAZAnnotManager::GetImagePalette(int i, unsigned char *buf, int size) {
  if (!annotAt(i) || !exporter) return 0;
  DocLock lock(doc);
  const int n = imageNumber(i);
  // Without a buffer the size passed on is 0, whatever the caller gave.
  return n > 0 ? exporter->Image_GetPalette(n, buf, buf ? size : 0) : 0;
}

GString *DiDAZAnnotManager::GetImageStreamFilter(int i) {
  if (!annotAt(i) || !exporter) return nullptr;
  DocLock lock(doc);
  const int n = imageNumber(i);
  return n > 0 ? exporter->Image_GetFilters(n) : nullptr;
}

int DiDAZAnnotManager::GetImageStreamLength(int i) {
  Annot *a = annotAt(i);
  if (!a) return 0;
  DocLock lock(doc);
  Object d, img;
  if (!a->getObject(&d)->isDict() || !Annot::getImageStreamObj(d.getDict(), &img)->isStream()) return 0;
  return img.getStream()->getLength();
}

int DiDAZAnnotManager::GetImageStream(int i, int decoded) {
  if (!annotAt(i) || !exporter) return 0;
  DocLock lock(doc);
  const int n = imageNumber(i);
  return n > 0 ? exporter->Image_GetStream(n, decoded) : 0;
}

Object *DiDAZAnnotManager::imageStream(int i, Object *out) {
  Annot *a = annotAt(i);
  Object d;
  out->initNull();
  if (!a || !a->getObject(&d)->isDict() || !Annot::getImageStreamObj(d.getDict(), out)->isStream()) {
    return out->initNull();
  }
  return out;
}

// SMask goes before Mask when an image has both. A Mask that is an array is a colour key, not a
// stream, so it gives null here and is read by GetImageMaskColorKey instead.
Object *DiDAZAnnotManager::maskStream(int i, Object *out) {
  Object img;
  if (!imageStream(i, &img)->isStream()) return out->initNull();
  Dict *d = img.streamGetDict();
  if (d->lookup("SMask", out)->isStream()) return out;
  if (d->lookup("Mask", out)->isStream()) return out;
  return out->initNull();
}

int DiDAZAnnotManager::GetImageMaskColorKey(int i, int *values, int n) {
  if (!annotAt(i)) return 0;
  DocLock lock(doc);
  Object img, mask;
  if (!imageStream(i, &img)->isStream() || !img.streamGetDict()->lookup("Mask", &mask)->isArray()) return 0;
  const int len = mask.arrayGetLength();
  // Without room for values the full length is returned, so a caller can ask first and allocate.
  // With 6 entries and n = 4, the first 4 are written and 4 is returned.
  if (!values || n <= 0) return len;
  const int count = n < len ? n : len;
  for (int k = 0; k < count; ++k) {
    Object e;
    // An entry that is not an integer leaves its slot as the caller had it, though it still counts
    // in the result.
    if (mask.arrayGet(k, &e)->isInt()) values[k] = e.getInt();
  }
  return count;
}

int DiDAZAnnotManager::maskValue(int i, const char *key) {
  if (!annotAt(i)) return 0;
  DocLock lock(doc);
  Object mask, v;
  if (!maskStream(i, &mask)->isStream()) return 0;
  return mask.streamGetDict()->lookup(key, &v)->isInt() ? v.getInt() : 0;
}

int DiDAZAnnotManager::GetImageMaskWidth(int i) { return maskValue(i, "Width"); }
int DiDAZAnnotManager::GetImageMaskHeight(int i) { return maskValue(i, "Height"); }
int DiDAZAnnotManager::GetImageMaskBPP(int i) { return maskValue(i, "BitsPerComponent"); }

// Copies the mask into a temporary stream and returns a handle to it, so the handle does not
// depend on the mask object, which is released on return.
int DiDAZAnnotManager::GetImageMaskStream(int i) {
  if (!annotAt(i) || !exporter) return 0;
  DocLock lock(doc);
  Object mask;
  if (!maskStream(i, &mask)->isStream()) return 0;
  std::unique_ptr<CachedBlockStream> out(exporter->NewTempStream(nullptr, maskMemoryMB, 0));
  if (!out) return 0;
  std::unique_ptr<char[]> block(new char[maskCopyBlock]);
  Stream *src = mask.getStream();
  src->reset();
  bool ok = true;
  int got;
  while (ok && (got = src->getBlock(block.get(), maskCopyBlock)) > 0) ok = out->write(block.get(), got) == got;
  src->close();
  if (!ok || out->getLastError()) return 0;
  out->reset();
  out->setPos(0);
  const int h = exporter->MapHandle(static_cast<Stream *>(out.get()), 0);
  // A nonzero handle now stands for the stream, so ownership is given up. With 0 the unique_ptr
  // still holds it and deletes it.
  if (h) out.release();
  return h;
}

int DiDAZAnnotManager::GetImageMaskRefNo(int i) {
  if (!annotAt(i)) return 0;
  DocLock lock(doc);
  Object img, v;
  if (!imageStream(i, &img)->isStream()) return 0;
  Dict *d = img.streamGetDict();
  // lookupNF leaves the reference unresolved, since its number is the answer. A colour key array
  // or a directly stored value gives 0.
  if (indirect(*d->lookupNF("SMask", &v))) return numberOf(v);
  return indirect(*d->lookupNF("Mask", &v)) ? numberOf(v) : 0;
}
