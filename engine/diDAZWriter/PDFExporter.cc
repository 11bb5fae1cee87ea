/*
 * Serves a document writer with temporary storage, encoder chains and integer handles for the
 * objects it gives out. Data enters at a chain's first coder and ends in a block stream on a
 * temporary store that the chains share; closing the chain yields the finished stream, deleting it
 * throws the stream away. Stream and encoder calls that take the document lock do so before the
 * handle table's own lock. Init binds the writer and its document; Close drops these bindings but
 * leaves handles and store to the destructor.
 */
#include "diDAZWriter/PDFExporter.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "diDAZWriter/Encoder/CBlockCacheWriter.h"
#include "diDAZWriter/Encoder/CCITT4Encoder.h"
#include "diDAZWriter/Encoder/CDCTEncoder.h"
#include "diDAZWriter/Encoder/CFlateEncoder.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/CFileBlockCache.h"
#include "pdf/stream/CachedBlockStream.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

constexpr int storeBlockSize = 1024;
constexpr int tempStreamBlockSize = 10240;
constexpr long long mebibyte = 1048576;
// An indexed colour space has at most 256 entries.
constexpr int maxPaletteEntries = 256;
// JPEG and the fax coder take at most this many pixels a side.
constexpr int maxImageSide = 65500;

// The sink at the end of a chain.
CBlockCacheWriter *sinkOf(CEncoder *chain) {
  if (!chain) return nullptr;
  CEncoder *last = chain;
  while (last->GetNext()) last = last->GetNext();
  return dynamic_cast<CBlockCacheWriter *>(last);
}

void setName(Dict *d, const char *key, const char *name) {
  Object v;
  d->set(key, v.initName(name));
}

void setInt(Dict *d, const char *key, int i) {
  Object v;
  d->set(key, v.initInt(i));
}

// An array of ints.
void setInts(Dict *d, XRef *xref, const char *key, const int *values, int n) {
  Object a, v;
  a.initArray(xref);
  for (int i = 0; i < n; ++i) a.arrayAdd(v.initInt(values[i]));
  d->set(key, &a);
}

} // namespace

//------------------------------------------------------------------------
// Life cycle
//------------------------------------------------------------------------

PDFExporter::PDFExporter(GString *tempDirA, XDiDAZWriter *writerA, int encryptTempFilesA, int tempMemoryMBA) {
  if (tempDirA) tempDir = tempDirA->getCString();
  Init(writerA, encryptTempFilesA, tempMemoryMBA);
}

PDFExporter::~PDFExporter() {
  SetSavePassword(nullptr);
  Close();
  destroyHandles(true);
  if (tempBlockCache) tempBlockCache->Free();
  tempBlockCache = nullptr;
}

// Can be called again to bind another writer. Existing handles are left alone, and the store is
// dropped so that the next use makes one with the new settings.
int PDFExporter::Init(XDiDAZWriter *writerA, int encryptTempFilesA, int tempMemoryMBA) {
  writer = writerA;
  document = writer ? writer->GetDoc() : nullptr;
  encryptTempFiles = encryptTempFilesA;
  tempMemoryMB = tempMemoryMBA;
  // Streams made on the old store keep it alive until they go.
  if (tempBlockCache) tempBlockCache->Free();
  tempBlockCache = nullptr;
  updateInfo = nullptr;
  textExporter.reset();
  if (writer) textExporter = std::make_unique<PDFTextExporter>(this);
  // Copy marks of kept-open sources name records of the old writer.
  forgetImports();
  return 1;
}

int PDFExporter::Close() {
  writer = nullptr;
  document = nullptr;
  updateInfo = nullptr;
  textExporter.reset();
  forgetImports();
  return 0;
}

void PDFExporter::forgetImports() {
  copyQueue.clear();
  loadedDocs.clear();
  importedXForms.clear();
}

// The leading :: selects the global function; without it the member would call itself.
const char *PDFExporter::GetTempDir() { return tempDir.empty() ? ::getTempDir() : tempDir.c_str(); }

void PDFExporter::LockDoc() {
  if (docMutex) docMutex->lock();
}

void PDFExporter::UnlockDoc() {
  if (docMutex) docMutex->unlock();
}

//------------------------------------------------------------------------
// Temporary streams
//------------------------------------------------------------------------

CFileBlockCache *PDFExporter::GetTempFileBlockCache() {
  if (!tempBlockCache) {
    // The object's address in the name keeps exporters that live at the same time apart.
    GString *path = getTempFileName(GetTempDir(), "_tmpstm_", (unsigned long)(uintptr_t)this);
    // A zero or negative limit counts as 1 MB; 8 MB gives 8192 blocks. The product is computed in
    // long long so that a large limit is capped and does not overflow.
    long long blocks = (long long)(tempMemoryMB > 0 ? tempMemoryMB : 1) * 1024;
    if (blocks > INT_MAX) blocks = INT_MAX;
    tempBlockCache = new CFileBlockCache(path->getCString(), 0, (int)blocks, encryptTempFiles, storeBlockSize);
    delete path;
  }
  return tempBlockCache;
}

// Unlike the shared store, this stream gets a file and a memory budget of its own. A dictionary
// passed in is moved out of the caller's object.
CachedBlockStream *PDFExporter::NewTempStream(Object *dict, int memoryMB, int blockSize) {
  if (blockSize <= 0) blockSize = tempStreamBlockSize;
  // 2 MB in blocks of 10240 bytes gives 204; a block larger than the budget would give 0 and is
  // raised to 1.
  long long blocks = (long long)(memoryMB > 0 ? memoryMB : 1) * mebibyte / blockSize;
  if (blocks < 1) blocks = 1;
  if (blocks > INT_MAX) blocks = INT_MAX;
  GString *path = getTempFileName(GetTempDir(), "_tmpstrm_", (unsigned long)(uintptr_t)this);
  path->appendf("_{0:d}", tempStreamCount++);
  Object d;
  if (dict) {
    d = std::move(*dict);
  } else if (writer && document && document->getXRef()) {
    d.initDict(document->getXRef());
  } else {
    d.initNull();
  }
  CachedBlockStream *str = new CachedBlockStream(nullptr, 0, path->getCString(), &d, encryptTempFiles, (int)blocks,
                                                 blockSize, nullptr, nullptr);
  delete path;
  return str;
}

unsigned int PDFExporter::CachedBlockStream_Write(void *str, const unsigned char *data, unsigned int len) {
  long n = static_cast<CachedBlockStream *>(str)->write((const char *)data, (long)len);
  return n > 0 ? (unsigned int)n : 0;
}

void PDFExporter::CachedBlockStream_Init(void *str) { static_cast<CachedBlockStream *>(str)->truncate(0); }

XBuffer *PDFExporter::CreateStreamOutputXBuffer(CachedBlockStream *str) {
  outproc_st *proc = new outproc_st{&PDFExporter::CachedBlockStream_Write, &PDFExporter::CachedBlockStream_Init, str};
  return new XBuffer(proc, true);
}

//------------------------------------------------------------------------
// Encoder chains
//------------------------------------------------------------------------

CEncoder *PDFExporter::OpenStreamEncoder(CachedBlockStream *str, int flate) {
  return XDiDAZWriter_OpenStreamEncoder(str, flate);
}

WriterObjSource *PDFExporter::getObjSource() { return writer; }

AppearanceTextWriter *PDFExporter::getTextWriter() { return textExporter.get(); }

Stream *PDFExporter::encodeStream(Object *dict, const char *data, int len, int compress) {
  CEncoder *chain = OpenStreamEncoder(dict, compress);
  if (!chain) return nullptr;
  if (len > 0 && chain->Encode(reinterpret_cast<unsigned char *>(const_cast<char *>(data)), len) != len) {
    DeleteStreamEncoder(chain);
    return nullptr;
  }
  return CloseStreamEncoder(chain);
}

CEncoder *PDFExporter::OpenStreamEncoder(Object *dict, int flate) {
  Object d;
  if (dict) {
    // Taken over at once, so the caller's dictionary is gone even when null is returned.
    d = std::move(*dict);
  } else {
    // Without a document the dictionary resolves nothing, but it still
    // carries the filter that reads the data back.
    d.initDict(document ? document->getXRef() : nullptr);
  }
  CachedBlockStream *str = new CachedBlockStream(GetTempFileBlockCache(), &d);
  if (str->getLastError()) {
    delete str;
    return nullptr;
  }
  CEncoder *chain = OpenStreamEncoder(str, flate);
  if (!chain) delete str;
  return chain;
}

Stream *PDFExporter::CloseStreamEncoder(CEncoder *chain) { return XDiDAZWriter_CloseStreamEncoder(document, chain); }

Dict *PDFExporter::GetDictFromStreamEncoder(CEncoder *chain) {
  CBlockCacheWriter *sink = sinkOf(chain);
  // While the chain is open this is the live dictionary of its target, so entries can still be
  // added.
  return sink && sink->GetTarget() ? sink->GetTarget()->getDict() : nullptr;
}

int PDFExporter::DeleteStreamEncoder(CEncoder *chain) {
  if (!chain) return 0;
  CBlockCacheWriter *sink = sinkOf(chain);
  // Fetched before the chain goes, because the sink that knows it is deleted too. The stream goes
  // last, since closing the chain may still write to it.
  CachedBlockStream *str = sink ? sink->GetTarget() : nullptr;
  chain->Close();
  delete chain;
  delete str;
  return 1;
}

// Fills in the image dictionary and builds the chain from the sink backwards. Bit depth, palette
// and mask settle the colour entries; bit depth, palette and jpegMode then pick the coder. Null
// means bad sizes, no document, or a store or coder that failed to open, and the caller's
// dictionary is used up in each case.
CEncoder *PDFExporter::OpenImageStreamEncoder(Object *dict, int width, int height, int bpp, int jpegMode, int *mask,
                                              unsigned char *palette, int nPalette, int sMask, int fast) {
  Object d;
  if (dict) d = std::move(*dict);
  if (!writer || !document || !document->getXRef()) return nullptr;
  if (width <= 0 || height <= 0 || width > maxImageSide || height > maxImageSide || nPalette > maxPaletteEntries) {
    return nullptr;
  }
  XRef *xref = document->getXRef();
  if (!d.isDict()) d.initDict(xref);
  // The entries below are set through this pointer after the stream has received the dictionary,
  // so both must refer to the same one.
  Dict *dd = d.getDict();
  CachedBlockStream *str = new CachedBlockStream(GetTempFileBlockCache(), &d);
  if (str->getLastError()) {
    delete str;
    return nullptr;
  }
  const bool indexed = palette && nPalette > 0 && (bpp == 8 || bpp == 4 || bpp == 1);
  setName(dd, "Type", "XObject");
  setName(dd, "Subtype", "Image");
  setInt(dd, "Width", width);
  setInt(dd, "Height", height);
  auto setColorSpace = [&]() {
    if (!indexed) {
      setName(dd, "ColorSpace", "DeviceGray");
      return;
    }
    Object cs, v;
    cs.initArray(xref);
    cs.arrayAdd(v.initName("Indexed"));
    cs.arrayAdd(v.initName("DeviceRGB"));
    // Indexed takes the highest index, not the count: 16 colours give 15 and a table of 48 bytes.
    cs.arrayAdd(v.initInt(nPalette - 1));
    cs.arrayAdd(v.initString(new GString((const char *)palette, 3 * nPalette)));
    dd->set("ColorSpace", &cs);
  };
  if (bpp == 8 || bpp == 4) {
    setInt(dd, "BitsPerComponent", bpp);
    setColorSpace();
    if (mask) {
      // A colour key is a low and a high bound; using the same value twice masks exactly one
      // sample value.
      const int m[2] = {mask[0], mask[0]};
      setInts(dd, xref, "Mask", m, 2);
    }
  } else if (bpp == 1) {
    setInt(dd, "BitsPerComponent", 1);
    // An image mask must have no colour space, so this branch sets none; the one-bit data then
    // acts as a stencil painted in the current colour.
    if (mask && !indexed) {
      Object t;
      dd->set("ImageMask", t.initBool(true));
    } else {
      setColorSpace();
      if (mask) {
        // Colour key bounds are compared before Decode applies, and the fax data holds the bits
        // flipped: masking index 0 gives the pair 1 1.
        const int m[2] = {1 - mask[0], 1 - mask[0]};
        setInts(dd, xref, "Mask", m, 2);
      }
    }
  } else {
    setInt(dd, "BitsPerComponent", 8);
    setName(dd, "ColorSpace", "DeviceRGB");
    if (mask) {
      const int m[6] = {mask[0], mask[0], mask[1], mask[1], mask[2], mask[2]};
      setInts(dd, xref, "Mask", m, 6);
    }
  }
  if (sMask > 0) {
    Object ref;
    XRefEntry *e = sMask < xref->getNumObjects() ? xref->getEntry(sMask) : nullptr;
    if (e && e->type != xrefEntryFree) {
      // For an object inside an object stream, gen holds its index there, and its real generation
      // is 0.
      ref.initRef(sMask, e->type == xrefEntryCompressed ? 0 : e->gen);
    } else if (XPDObj *rec = writer->FindPDObj(sMask, -1, nullptr, 0)) {
      // An object of the writer's own is reached through its record: its
      // number is only given when the file is written.
      ref.initPtr(rec);
    }
    // An unknown number leaves the image without a soft mask; it does not make the call fail.
    if (!ref.isNone()) dd->set("SMask", &ref);
  }

  CEncoder *sink = new CBlockCacheWriter(str);
  CEncoder *chain = sink;
  // Mode 1 puts no coder before the sink, so the caller has to supply data that is already JPEG.
  if (bpp != 1 && jpegMode == 1 && !indexed) {
    setName(dd, "Filter", "DCTDecode");
  } else if (bpp == 1) {
    setName(dd, "Filter", "CCITTFaxDecode");
    Object parms, v;
    parms.initDict(xref);
    // A negative K selects Group 4 coding. Columns has to be given because its default is 1728.
    parms.dictSet("K", v.initInt(-1));
    parms.dictSet("Columns", v.initInt(width));
    dd->set("DecodeParms", &parms);
    const int decode[2] = {1, 0};
    setInts(dd, xref, "Decode", decode, 2);
    // 0 bits are white in the fax data, which the /Decode turns back.
    chain = new CCITT4Encoder(sink, width, height, 0);
  } else if (bpp >= 8 && jpegMode >= 2 && !indexed) {
    setName(dd, "Filter", "DCTDecode");
    chain = new CDCTEncoder(sink, width, height, bpp / 8, 0);
  } else {
    // Palette images of 4 or 8 bits land here whatever jpegMode says, as lossy coding would alter
    // their indexes.
    setName(dd, "Filter", "FlateDecode");
    chain = new CFlateEncoder(sink, fast ? 1 : -1);
  }
  if (!chain->Open()) {
    delete chain;
    delete str;
    return nullptr;
  }
  return chain;
}

//------------------------------------------------------------------------
// The catalog's form
//------------------------------------------------------------------------

XPDObj *PDFExporter::PrepareAcroForm() {
  // Returns the form as a record that can be changed. An indirect form is touched in place; a
  // direct one is copied into an object of its own and a missing one is created empty, and in both
  // cases the catalog is changed to point at the new object.
  if (!writer || !document || !document->getXRef()) return nullptr;
  XRef *xref = document->getXRef();
  Object catalog;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
  if (!catalog.isDict()) return nullptr;
  Object formNF, form;
  catalog.dictLookupNF("AcroForm", &formNF);
  formNF.fetch(xref, &form);
  XPDObj *rec = nullptr;
  if (form.isDict() && (formNF.isRef() || formNF.isPtr())) rec = writer->TouchObjectX(&formNF);
  if (!rec) {
    XPDObj *cat = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
    if (!cat || !cat->GetObj() || !cat->GetObj()->isDict()) return nullptr;
    rec = writer->NewObject();
    Object value;
    if (form.isDict()) {
      form.copy(&value);
    } else {
      value.initDict(xref);
    }
    rec->SetObj(&value);
    Object ptr;
    cat->GetObj()->dictSet("AcroForm", ptr.initPtr(rec));
  }
  Object *formDict = rec->GetObj();
  if (!formDict || !formDict->isDict()) {
    Object value;
    rec->SetObj(value.initDict(xref));
    formDict = rec->GetObj();
  }
  Object fields;
  // Fields is required in a form dictionary; anything but an array is replaced by an empty one.
  if (!formDict->dictLookup("Fields", &fields)->isArray()) {
    Object a;
    formDict->dictSet("Fields", a.initArray(xref));
  }
  return rec;
}

//------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------

int PDFExporter::MapHandle(void *obj, int handle, ExporterHandleKind kind) {
  if (!obj || kind == ExporterHandleKind::none) return 0;
  std::lock_guard<std::mutex> lock(handleMutex);
  // Numbers from 1 up to just below firstExporterHandle belong to the caller and are kept; any
  // other value gets a fresh number. That boundary later decides who owns the object.
  if (handle <= 0 || handle >= firstExporterHandle) {
    // Never reused; none is left once the counter would wrap.
    if (nextHandle == INT_MAX) return 0;
    handle = nextHandle++;
  }
  // Several objects can share one number; the newest is the one that lookups see.
  handles[handle].push_back({obj, kind});
  return handle;
}

void *PDFExporter::UnmapHandle(int handle, int remove, ExporterHandleKind kind) {
  std::lock_guard<std::mutex> lock(handleMutex);
  auto it = handles.find(handle);
  // Calling back() is valid because a list is erased as soon as it becomes empty. A wrong kind
  // gives null and leaves the entry in place, even with remove set.
  if (it == handles.end() || it->second.back().kind != kind) return nullptr;
  void *obj = it->second.back().obj;
  if (remove) {
    it->second.pop_back();
    if (it->second.empty()) handles.erase(it);
  }
  return obj;
}

ExporterHandleKind PDFExporter::GetHandleKind(int handle) {
  std::lock_guard<std::mutex> lock(handleMutex);
  auto it = handles.find(handle);
  return it == handles.end() ? ExporterHandleKind::none : it->second.back().kind;
}

void PDFExporter::destroyHandleObject(const HandleEntry &e) {
  switch (e.kind) {
  case ExporterHandleKind::stream: delete static_cast<Stream *>(e.obj); break;
  // The stream behind a chain has to go too, which a plain delete of the chain would not do.
  case ExporterHandleKind::encoder: DeleteStreamEncoder(static_cast<CEncoder *>(e.obj)); break;
  case ExporterHandleKind::fdfDoc: delete static_cast<FDFDoc *>(e.obj); break;
  case ExporterHandleKind::fdfWriter: delete static_cast<XZoFDFWriter *>(e.obj); break;
  case ExporterHandleKind::none: break;
  }
}

// With all unset, just streams and encoders under exporter numbers go; documents and the caller's
// entries stay. With all set the table is emptied, but objects under the caller's numbers are
// dropped without being destroyed.
void PDFExporter::destroyHandles(bool all) {
  std::vector<HandleEntry> owned;
  {
    std::lock_guard<std::mutex> lock(handleMutex);
    for (auto it = handles.begin(); it != handles.end();) {
      const bool exporters = it->first >= firstExporterHandle;
      auto &list = it->second;
      for (auto e = list.begin(); e != list.end();) {
        const bool streamish = e->kind == ExporterHandleKind::stream || e->kind == ExporterHandleKind::encoder;
        if (all || (exporters && streamish)) {
          if (exporters) owned.push_back(*e);
          e = list.erase(e);
        } else {
          ++e;
        }
      }
      it = list.empty() ? handles.erase(it) : std::next(it);
    }
  }
  // Destroyed outside the table's lock: a stream's destructor may lock.
  for (const HandleEntry &e : owned) destroyHandleObject(e);
}

unsigned int PDFExporter::Stream_GetLength(int handle) {
  // Handles issued by the exporter lock the document; a caller's own number is looked up without
  // that lock.
  const bool own = handle >= firstExporterHandle;
  if (own) LockDoc();
  Stream *str = UnmapStream(handle, 0);
  unsigned int len = 0;
  if (str && str->getBaseStream()) len = str->getBaseStream()->getLength();
  if (own) UnlockDoc();
  return len;
}

int PDFExporter::Stream_GetData(int handle, unsigned char *buf, int n) {
  const bool own = handle >= firstExporterHandle;
  if (own) LockDoc();
  Stream *str = UnmapStream(handle, 0);
  int got = str && buf && n > 0 ? str->getBlock((char *)buf, n) : 0;
  if (own) UnlockDoc();
  return got < 0 ? 0 : got;
}

int PDFExporter::Stream_Delete(int handle) {
  const bool own = handle >= firstExporterHandle;
  if (own) LockDoc();
  Stream *str = UnmapStream(handle, 1);
  // For a caller's number just the mapping ends; the stream stays with its owner.
  if (own) delete str;
  if (own) UnlockDoc();
  return 1;
}

char *PDFExporter::Stream_GetStringValue(int handle, const char *key) {
  const bool own = handle >= firstExporterHandle;
  if (own) LockDoc();
  Stream *str = UnmapStream(handle, 0);
  char *out = nullptr;
  Object v;
  if (str && key && str->getDict() && str->getDict()->lookup(key, &v)->isString()) {
    GString *s = v.getString();
    // The extra byte takes the terminator. The caller owns the copy, which comes from gmalloc.
    out = (char *)gmalloc(s->getLength() + 1);
    memcpy(out, s->getCString(), (size_t)s->getLength() + 1);
  }
  if (own) UnlockDoc();
  return out;
}

GString *PDFExporter::Stream_GetNameValue(int handle, const char *key) {
  const bool own = handle >= firstExporterHandle;
  if (own) LockDoc();
  Stream *str = UnmapStream(handle, 0);
  GString *out = nullptr;
  Object v;
  if (str && key && str->getDict() && str->getDict()->lookup(key, &v)->isName()) out = new GString(v.getName());
  if (own) UnlockDoc();
  return out;
}

int PDFExporter::StreamEncoder_Create(int flate) {
  LockDoc();
  // The cast picks the overload that takes a dictionary, as a bare nullptr fits both.
  CEncoder *chain = OpenStreamEncoder((Object *)nullptr, flate);
  int handle = 0;
  if (chain) {
    handle = MapHandle(chain, 0);
    if (!handle) DeleteStreamEncoder(chain);
  }
  UnlockDoc();
  return handle;
}

int PDFExporter::StreamEncoder_PutData(int handle, unsigned char *data, int n) {
  LockDoc();
  CEncoder *chain = UnmapEncoder(handle, 0);
  int result = 0;
  if (chain && data && n > 0) {
    long r = chain->Encode(data, n);
    result = r > 0 ? n : (int)r;
  }
  UnlockDoc();
  return result;
}

int PDFExporter::StreamEncoder_Delete(int handle) {
  LockDoc();
  // The number is out of the table before the chain is destroyed, so no later lookup can return
  // it.
  CEncoder *chain = UnmapEncoder(handle, 1);
  if (chain) DeleteStreamEncoder(chain);
  UnlockDoc();
  return chain ? 1 : 0;
}

int PDFExporter::StreamEncoder_SetStringValue(int handle, const char *key, GString *value) {
  LockDoc();
  Dict *d = key ? GetDictFromStreamEncoder(UnmapEncoder(handle, 0)) : nullptr;
  if (d) {
    d->del(key);
    if (value && value->getLength() > 0) {
      Object v;
      d->set(key, v.initString(value));
      // The dictionary owns the string now; clearing the pointer keeps the delete below from
      // freeing it. With an unknown handle or an empty value the string is freed there instead.
      value = nullptr;
    }
  }
  delete value;
  UnlockDoc();
  return d ? 1 : 0;
}

int PDFExporter::StreamEncoder_SetNameValue(int handle, const char *key, const char *name) {
  LockDoc();
  Dict *d = key ? GetDictFromStreamEncoder(UnmapEncoder(handle, 0)) : nullptr;
  if (d) {
    // An empty or null name leaves the key removed.
    d->del(key);
    if (name && *name) setName(d, key, name);
  }
  UnlockDoc();
  return d ? 1 : 0;
}

int PDFExporter::StreamEncoder_CreateImageStream(int width, int height, int bpp, int jpegMode, int *mask,
                                                 unsigned char *palette, int nPalette, int sMask, int fast) {
  LockDoc();
  // No dictionary is passed in; further entries can be added through the handle with
  // StreamEncoder_SetStringValue and StreamEncoder_SetNameValue.
  CEncoder *chain = OpenImageStreamEncoder(nullptr, width, height, bpp, jpegMode, mask, palette, nPalette, sMask, fast);
  int handle = 0;
  if (chain) {
    handle = MapHandle(chain, 0);
    if (!handle) DeleteStreamEncoder(chain);
  }
  UnlockDoc();
  return handle;
}
