// The page editor's compaction: page content rewritten without what hidden
// optional content or a clip keeps from being seen, objects nothing uses
// any more deleted, images cut to their visible part, and the file written
// whole without unreferenced objects; and revert, which cuts a file back to
// its previous revision.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "diDAZWriter/MCScanOutputDev.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XObjPreScanOutputDev.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "diDAZWriter/XPDObj.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/FileBeside.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/RefPtr.h"
#include "util/gfile.h"

using maker_detail::RewriteLock;

namespace {

// Appearances and resources nest; hostile files nest without end or loop.
constexpr int maxCountDepth = 32;

bool indirect(const Object &o) { return o.isRef() || o.isPtr(); }

struct Counter {
  XRef *xref;
  XObjScanInfoTable *xobjInfos;
  XObjScanInfoTable *fontInfos;
  std::unordered_set<int> seen;

  void countRaw(Object &raw, int depth) {
    Object obj;
    if (indirect(raw) && raw.fetch(xref, &obj)->isStream()) count(obj, raw, depth + 1);
  }
  void count(Object &obj, Object &ref, int depth);
};

void Counter::count(Object &obj, Object &ref, int depth) {
  const int num = xobjScanRefNum(ref);
  if (depth > maxCountDepth || (num > 0 && !seen.insert(num).second)) return;
  auto x = xobjInfos->find(num);
  if (x != xobjInfos->end() && x->second->useCount < 1) ++x->second->useCount;
  Dict *d = obj.isStream() ? obj.streamGetDict() : obj.isDict() ? obj.getDict() : nullptr;
  if (!d) return;
  Object res, cat;
  if (d->lookup("Resources", &res)->isDict()) {
    if (res.dictLookup("Font", &cat)->isDict()) {
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        Object raw, font, v, procs;
        if (!indirect(*cat.dictGetValNF(i, &raw))) continue;
        auto f = fontInfos->find(xobjScanRefNum(raw));
        if (f != fontInfos->end()) ++f->second->useCount;
        if (!raw.fetch(xref, &font)->isDict() || !font.dictLookup("Subtype", &v)->isName("Type3") ||
            !font.dictLookup("CharProcs", &procs)->isDict()) {
          continue;
        }
        for (int k = 0; k < procs.dictGetLength(); ++k) countRaw(*procs.dictGetValNF(k, &v), depth);
      }
    }
    for (const char *name : {"XObject", "Pattern"}) {
      if (!res.dictLookup(name, &cat)->isDict()) continue;
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        Object raw;
        countRaw(*cat.dictGetValNF(i, &raw), depth);
      }
    }
    if (res.dictLookup("ExtGState", &cat)->isDict()) {
      for (int i = 0; i < cat.dictGetLength(); ++i) {
        Object gs, sm, g;
        if (cat.dictGetVal(i, &gs)->isDict() && gs.dictLookup("SMask", &sm)->isDict())
          countRaw(*sm.dictLookupNF("G", &g), depth);
      }
    }
  }
  Object type, mask;
  if (obj.isStream() && d->lookup("Subtype", &type)->isName("Image")) {
    Object smask;
    if (d->lookup("SMask", &smask)->isStream()) {
      countRaw(*d->lookupNF("SMask", &mask), depth);
    } else if (d->lookup("Mask", &smask)->isStream()) {
      countRaw(*d->lookupNF("Mask", &mask), depth);
    }
  }
}

// Every appearance stream of the page's annotations, given directly or as
// one state of a state dictionary.
template <typename F> void forEachAppearance(XRef *xref, Object &pageDict, F fn) {
  Object annots;
  if (!pageDict.dictLookup("Annots", &annots)->isArray()) return;
  for (int i = 0; i < annots.arrayGetLength(); ++i) {
    Object annot, ap;
    if (!annots.arrayGet(i, &annot)->isDict() || !annot.dictLookup("AP", &ap)->isDict()) continue;
    for (int k = 0; k < ap.dictGetLength(); ++k) {
      Object raw, val;
      ap.dictGetValNF(k, &raw);
      if (raw.fetch(xref, &val)->isStream()) {
        if (indirect(raw)) fn(val, raw);
        continue;
      }
      for (int s = 0; val.isDict() && s < val.dictGetLength(); ++s) {
        Object sraw, str;
        if (indirect(*val.dictGetValNF(s, &sraw)) && sraw.fetch(xref, &str)->isStream()) fn(str, sraw);
      }
    }
  }
}

bool wholeBox(const XObjScanInfo &info) {
  return info.visibleBox[2] - info.visibleBox[0] >= 1 && info.visibleBox[3] - info.visibleBox[1] >= 1;
}

// Whether the image at ref is a stencil mask.
bool isImageMask(XRef *xref, const Ref &ref) {
  Object img, v;
  return xref->fetch(ref.num, ref.gen, &img)->isStream() && img.streamGetDict()->lookup("ImageMask", &v)->isBool() &&
         v.getBool();
}

} // namespace

void DiDAZMaker::CountXObjResources(XObjScanInfoTable *xobjInfos, XObjScanInfoTable *fontInfos, Object &obj,
                                    Object &ref) {
  if (!doc || !xobjInfos || !fontInfos) return;
  Counter c{doc->getXRef(), xobjInfos, fontInfos, {}};
  c.count(obj, ref, 0);
}

//------------------------------------------------------------------------
// Pages to compact
//------------------------------------------------------------------------

int DiDAZMaker::EnumPagesToCompact(GList *clippedPages, GList *hiddenPages, GList *imagePages) {
  if (!exporter || !ready()) return 0;
  RewriteLock lock(doc);
  Catalog *cat = doc->getCatalog();
  XObjPreScanOutputDev dev(doc->getOptionalContent());
  int pages = 0;
  for (int n = 1; n <= cat->getNumPages(); ++n) {
    Page *p = cat->getPage(n);
    if (!p) continue;
    ErrorOnceScope once;
    p->display(&dev, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
    void *item = (void *)(intptr_t)n;
    bool listed = false;
    for (auto [list, count] :
         {std::pair{clippedPages, dev.getClippedCount()}, std::pair{hiddenPages, dev.getHiddenCount()},
          std::pair{imagePages, dev.getImageCount()}}) {
      if (count <= 0) continue;
      listed = true;
      if (list) list->append(item);
    }
    pages += listed;
  }
  return pages;
}

//------------------------------------------------------------------------
// Compacting pages
//------------------------------------------------------------------------

int DiDAZMaker::CompactPages(GList *region, int regionIsPaths, int removeClipped, int removeHidden, int punchImages,
                             int countAnnotations) {
  // Appearances are counted whatever countAnnotations says: what they use
  // must never be deleted.
  (void)countAnnotations;
  compactedNothing = false;
  if (!exporter || !ready()) return 0;
  RewriteLock lock(doc);
  // Only an update that holds nothing yet can be told to hold nothing new.
  auto *incremental = dynamic_cast<XDiDAZIncrementalWriter *>(writer);
  const bool unedited = incremental && incremental->GetModifiedNumObj() == 0;
  int dropped = 0;
  Catalog *cat = doc->getCatalog();
  XRef *xref = doc->getXRef();
  const int numPages = cat->getNumPages();
  OptionalContent *oc = doc->getOptionalContent();
  const bool haveOC = oc && oc->getNumOCGs() > 0;
  std::unique_ptr<GString> ocSaved;
  if (haveOC) {
    ocSaved.reset(oc->saveAllState());
    if (removeHidden) {
      oc->setAutoState("View");
    } else {
      oc->setAllState(1);
    }
  }

  // Resources made editable entry by entry, then the accounts of every
  // image, form and font the pages draw.
  auto pageRef = [&](int n, Object *ref) {
    Ref *r = cat->getPageRef(n);
    if (r) return xref->getRefObj(r->num, r->gen, ref);
    return ref->initNull();
  };
  for (int n = 1; n <= numPages; ++n) {
    Object ref, dict, res;
    if (!indirect(*pageRef(n, &ref))) continue;
    maker_detail::PrepareResources(writer, xref, &ref, n);
    Page *p = cat->getPage(n);
    if (p && ref.fetch(xref, &dict)->isDict() && dict.dictLookup("Resources", &res)->isDict()) {
      p->getAttrs()->setResources(&res, xref);
    }
  }
  XObjScanInfoTable xobjInfos, fontInfos;
  for (int n = 1; n <= numPages; ++n) {
    Object ref, dict;
    if (pageRef(n, &ref)->fetch(xref, &dict)->isDict())
      maker_detail::ScanXObjResources(xref, &xobjInfos, &fontInfos, dict);
  }

  // The form's default fonts: the widgets' appearances may use them.
  std::unordered_set<int> formFonts;
  int newFormFonts = 0;
  {
    Object root, form, dr, fonts;
    xref->fetch(xref->getRootNum(), xref->getRootGen(), &root);
    if (root.isDict() && root.dictLookup("AcroForm", &form)->isDict() && form.dictLookup("DR", &dr)->isDict() &&
        dr.dictLookup("Font", &fonts)->isDict()) {
      for (int i = 0; i < fonts.dictGetLength(); ++i) {
        Object raw;
        const int num = xobjScanRefNum(*fonts.dictGetValNF(i, &raw));
        if (num <= 0) continue;
        if (!fontInfos.count(num)) {
          fontInfos[num] = std::make_unique<XObjScanInfo>(xobjScanRef(raw), 0);
          ++newFormFonts;
        }
        formFonts.insert(num);
      }
    }
  }
  const int annotMode = newFormFonts > 0 ? 1 : -1;

  const maker_detail::RewriteOptions opts{removeClipped, region ? 1 : 0, 0, removeHidden, 0, 0};
  auto setRegion = [&](ScanOutputDevBase *dev) {
    if (!region) return;
    if (regionIsPaths) {
      dev->setClipPaths(region);
    } else {
      dev->setClipBoxes(maker_detail::DupBoxes(region));
    }
  };
  XObjScanOutputDev xs(writer, exporter, &xobjInfos, &fontInfos, opts.checkClip, opts.removeHiddenAnnots,
                       opts.dropActualText, opts.dropOCMarks, opts.textOnly, opts.imageFilter);
  setRegion(&xs);
  // Images a counting page draws are seen whole there: never cut.
  std::unordered_set<int> seenWhole;
  {
    XObjPreScanOutputDev pre(oc);
    MCScanOutputDev mc(writer, exporter, &xobjInfos, &fontInfos, opts.checkClip, opts.removeHiddenAnnots,
                       opts.dropActualText, opts.dropOCMarks, opts.textOnly, opts.imageFilter);
    setRegion(&mc);
    for (int n = 1; n <= numPages; ++n) {
      Page *p = cat->getPage(n);
      Object ref, dict;
      if (!p || !pageRef(n, &ref)->fetch(xref, &dict)->isDict()) continue;
      forEachAppearance(xref, dict,
                        [&](Object &str, Object &raw) { CountXObjResources(&xobjInfos, &fontInfos, str, raw); });
      ErrorOnceScope once;
      bool rewrite = region != nullptr;
      if (!rewrite) {
        p->display(&pre, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
        // Optional-content markers go with the optional content: they would
        // name resources that are gone.
        rewrite = (removeHidden && (pre.getHiddenCount() > 0 || (haveOC && pre.getOCMarks() > 0))) ||
                  (removeClipped && pre.getClippedCount() > 0);
      }
      xs.setOutputOn(rewrite ? 1 : 0);
      dropped += rewrite ? 1 : 0;
      std::unique_ptr<std::unordered_set<int>> mcRemoved;
      if (rewrite) {
        p->display(&mc, 72, 72, 0, 0, 1, 0, 1, -1, -1, nullptr, nullptr);
        mcRemoved = mc.takeMCRemoved();
      }
      xs.setMCRemove(mcRemoved.get());
      std::unordered_map<int, int> before;
      if (!rewrite) {
        for (auto &e : xobjInfos) {
          if (e.second->isImage) before[e.first] = e.second->useCount;
        }
      }
      p->display(&xs, 72, 72, 0, 0, 1, 0, 1, annotMode, -1, nullptr, nullptr);
      xs.setMCRemove(nullptr);
      for (auto &b : before) {
        if (xobjInfos[b.first]->useCount > b.second) seenWhole.insert(b.first);
      }
    }
  }

  // A page the scanner could not rewrite keeps content that may use what
  // the accounts call unused: nothing is deleted then.
  const bool failed = xs.getFailed() != 0;
  if (!failed) {
    for (auto &e : xobjInfos) {
      XObjScanInfo *info = e.second.get();
      if (info->useCount <= 0) {
        if (GCache<GfxXObject> *cache = xref->getXObjectCache()) cache->remove(&info->ref);
        removeObject(info->ref.num, info->ref.gen);
        ++dropped;
        continue;
      }
      if (!punchImages || !removeClipped || !info->isImage || seenWhole.count(e.first)) continue;
      const bool cut = !info->punchQuads.empty() || (info->drawCount > 0 && !wholeBox(*info));
      // An image needs its colour map to be punched, a stencil mask none.
      if (cut && (info->colorMap || isImageMask(xref, info->ref))) {
        PunchImage(exporter, writer, info);
        ++dropped;
      }
    }
    bool formFontUnused = false;
    for (auto &e : fontInfos) {
      if (e.second->useCount > 0) continue;
      if (GCache<GfxFont> *cache = xref->getFontCache()) cache->remove(&e.second->ref);
      removeObject(e.second->ref.num, e.second->ref.gen);
      ++dropped;
      formFontUnused = formFontUnused || formFonts.count(e.first);
    }
    if (formFontUnused) removeUnusedFormFonts(fontInfos);
  }
  if (ocSaved) oc->restoreAllState(ocSaved.get());
  if (!failed && removeHidden && haveOC) {
    removeOptionalContent();
    ++dropped;
  }
  compactedNothing = !failed && unedited && dropped == 0;
  return failed ? 0 : 1;
}

void DiDAZMaker::removeUnusedFormFonts(XObjScanInfoTable &fontInfos) {
  XPDObj *form = exporter->PrepareAcroForm();
  if (!form || !form->GetObj() || !form->GetObj()->isDict()) return;
  XRef *xref = doc->getXRef();
  Object dr, fonts, kept;
  if (!form->GetObj()->dictLookup("DR", &dr)->isDict() || !dr.dictLookup("Font", &fonts)->isDict()) return;
  kept.initDict(xref);
  for (int i = 0; i < fonts.dictGetLength(); ++i) {
    Object raw;
    fonts.dictGetValNF(i, &raw);
    auto f = indirect(raw) ? fontInfos.find(xobjScanRefNum(raw)) : fontInfos.end();
    if (f != fontInfos.end() && f->second->useCount <= 0) continue;
    kept.dictSet(fonts.dictGetKey(i), &raw);
  }
  Object drCopy;
  drCopy.initDict(xref);
  for (int i = 0; i < dr.dictGetLength(); ++i) {
    Object v;
    drCopy.dictSet(dr.dictGetKey(i), dr.dictGetValNF(i, &v));
  }
  drCopy.dictSet("Font", &kept);
  form->GetObj()->dictSet("DR", &drCopy);
}

// The groups are about to go: an annotation one of them governed would
// show whatever the layer said. One the "View" state hides keeps hidden
// through its Hidden flag, and each loses its /OC.
void DiDAZMaker::settleAnnotOptionalContent(OptionalContent *oc) {
  XRef *xref = doc->getXRef();
  Catalog *cat = doc->getCatalog();
  oc->setAutoState("View");
  std::unordered_set<int> done;
  for (int n = 1; n <= cat->getNumPages(); ++n) {
    Ref *r = cat->getPageRef(n);
    Object page, annots;
    if (!r || !xref->fetch(r->num, r->gen, &page)->isDict() || !page.dictLookup("Annots", &annots)->isArray()) continue;
    for (int i = 0; i < annots.arrayGetLength(); ++i) {
      Object raw, annot, ocEntry;
      if (!indirect(*annots.arrayGetNF(i, &raw)) || !done.insert(raw.getRefNum()).second) continue;
      if (!raw.fetch(xref, &annot)->isDict() || annot.dictLookupNF("OC", &ocEntry)->isNull()) continue;
      int visible = 1;
      RefPtr<OptionalContentMembershipDict> m = adoptRef(oc->parseOCObject(&ocEntry));
      if (m) oc->evalOCObject(m.get(), &visible);
      XPDObj *rec = writer->TouchObject(raw.getRefNum(), raw.getRefGen());
      if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) continue;
      Object *dict = rec->GetObj();
      dict->getDict()->del("OC");
      if (!visible) {
        Object f, v;
        const int flags = dict->dictLookup("F", &f)->isInt() ? f.getInt() : 0;
        dict->dictSet("F", v.initInt(flags | 0x2));
      }
    }
  }
}

void DiDAZMaker::removeOptionalContent() {
  XRef *xref = doc->getXRef();
  XPDObj *root = writer->TouchObject(xref->getRootNum(), xref->getRootGen());
  if (!root || !root->GetObj() || !root->GetObj()->isDict()) return;
  OptionalContent *oc = doc->getOptionalContent();
  if (oc) settleAnnotOptionalContent(oc);
  for (int i = 0; oc && i < oc->getNumOCGs(); ++i) {
    const Ref r = oc->getOCG(i)->getRef();
    if (r.num > 0) removeObject(r.num, r.gen);
  }
  root->GetObj()->getDict()->del("OCProperties");
  doc->resetOptionalContent();
}

//------------------------------------------------------------------------
// The file written whole
//------------------------------------------------------------------------

int DiDAZMaker::Compact(const char *outPath) {
  if (!exporter || !outPath || !doc) return 0;
  // Created here, exclusively, in the per-user folder: no other user can
  // put anything in its place.
  GString *name = nullptr;
  FILE *f = createTempFile("_compacted_", (unsigned long)(uintptr_t)this, &name);
  if (!f) {
    error(errIO, -1, "Couldn't create a temporary file for '{0:s}'", outPath);
    return 0;
  }
  fclose(f);
  std::unique_ptr<GString> temp(name);
  int saved;
  {
    maker_detail::DocLock lock(doc);
    saved = Save(temp->getCString());
  }
  int result = saved;
  if (saved > 0) {
    struct stat st;
    const bool existed = stat(outPath, &st) == 0;
    result = exporter->Compact(temp->getCString(), outPath, 1, exporter->GetSavePassword());
    // A failed rewrite leaves a file that was there as it was.
    if (result <= 0 && !existed) unlink(outPath);
    // A rewrite is no gain when nothing was dropped and it is no smaller:
    // the file goes out as it was (the rewrite stays if copying fails).
    if (result > 0 && compactedNothing) keepFileAsItWas(outPath);
  }
  unlink(temp->getCString());
  return result > 0 ? result : 0;
}

//------------------------------------------------------------------------
// Revert
//------------------------------------------------------------------------

namespace {

// The revert search reads the file's tail in windows of this size, each
// overlapping the one after it by revertOverlap bytes, so that a
// "startxref" line cut by a window's edge is whole in the next.
constexpr long revertWindow = 1024;
constexpr long revertOverlap = 30;
constexpr size_t revertCopyBlock = 40960;
// Bytes after the last revision end that count as a revision of their own
// when trailing data is cut.
constexpr long revertTrailingMin = 11;
// Bytes read at a cross-reference offset to recognise the section.
constexpr int xrefProbe = 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// Reads up to n bytes at pos; the count read.
long readAt(FILE *f, long long pos, char *buf, long n) {
  if (gfseek(f, (GFileOffset)pos, SEEK_SET) != 0) return 0;
  return (long)fread(buf, 1, (size_t)n, f);
}

// Whether a cross-reference section starts at offset: the keyword "xref",
// or an object whose dictionary has /Type /XRef before its stream data.
bool xrefAt(FILE *f, long long offset, long long length) {
  if (offset <= 0 || offset >= length) return false;
  char buf[xrefProbe + 1];
  const long n = readAt(f, offset, buf, xrefProbe);
  buf[n < 0 ? 0 : n] = '\0';
  const char *p = buf;
  while (p < buf + n && isSpace(*p)) ++p;
  const char *end = buf + (n < 0 ? 0 : n);
  if (end - p >= 4 && !memcmp(p, "xref", 4)) return true;
  // "num gen obj"
  for (int field = 0; field < 2; ++field) {
    if (!(*p >= '0' && *p <= '9')) return false;
    while (*p >= '0' && *p <= '9') ++p;
    if (!isSpace(*p)) return false;
    while (p < buf + n && isSpace(*p)) ++p;
  }
  if (end - p < 3 || memcmp(p, "obj", 3) != 0) return false;
  const char *data = strstr(p, "stream");
  const char *type = strstr(p, "/XRef");
  return type && (!data || type < data);
}

// Copies the first length bytes of in to a new file at outPath, through a
// file beside it that takes the name once complete.
bool copyHead(FILE *in, long long length, const char *outPath) {
  removeStaleTempsBeside(outPath);
  std::string temp;
  const int fd = createTempBeside(outPath, &temp);
  FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) {
      close(fd);
      unlink(temp.c_str());
    }
    error(errIO, -1, "Couldn't open file '{0:s}'", outPath);
    return false;
  }
  std::vector<char> buf(revertCopyBlock);
  bool ok = gfseek(in, 0, SEEK_SET) == 0;
  for (long long done = 0; ok && done < length;) {
    const size_t want = (size_t)std::min<long long>((long long)buf.size(), length - done);
    const size_t got = fread(buf.data(), 1, want, in);
    ok = got == want && fwrite(buf.data(), 1, got, out) == got;
    done += (long long)got;
  }
  ok = fclose(out) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), resolvedPath(outPath).c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    error(errIO, -1, "Couldn't write file '{0:s}'", outPath);
  }
  return ok;
}

} // namespace

bool DiDAZMaker::keepFileAsItWas(const char *outPath) {
  const GString *own = doc ? doc->getFileName() : nullptr;
  struct stat out;
  if (!own || stat(outPath, &out) != 0) return false;
  FILE *f = openFile(own->getCString(), "rb");
  if (!f) return false;
  long long length = -1;
  if (gfseek(f, 0, SEEK_END) == 0) length = (long long)gftell(f);
  const bool copied = length > 0 && (long long)out.st_size >= length && copyHead(f, length, outPath);
  fclose(f);
  return copied;
}

int DiDAZMaker::RevertToOldVersion(const char *path, const char *outPath, int cutTrailingData) {
  if (!path) return 0;
  FILE *f = openFile(path, "rb");
  if (!f) return 0;
  long long length = -1;
  if (gfseek(f, 0, SEEK_END) == 0) length = (long long)gftell(f);
  if (length <= 0) {
    fclose(f);
    return 0;
  }

  int count = 0;
  long long cut = 0;
  char buf[revertWindow + 1];
  long long start = std::max(length - revertWindow, 0LL), end = length;
  for (bool first = true; count < 2; first = false) {
    const long n = readAt(f, start, buf, (long)(end - start));
    buf[n < 0 ? 0 : n] = '\0';
    // A match starting in the overlap was tested with the window before.
    const long last = first ? n - 9 : std::min<long>(n - 9, (long)(end - revertOverlap - start) - 1);
    for (long pos = last; pos >= 0 && count < 2; --pos) {
      if (memcmp(buf + pos, "startxref", 9) != 0) continue;
      long p = pos + 9;
      while (p < n && isSpace(buf[p])) ++p;
      long long offset = 0;
      bool digits = false;
      for (; p < n && buf[p] >= '0' && buf[p] <= '9'; ++p, digits = true) {
        if (offset < LLONG_MAX / 10 - 10) offset = offset * 10 + (buf[p] - '0');
      }
      while (p < n && isSpace(buf[p])) ++p;
      const bool eof = p + 5 <= n && !memcmp(buf + p, "%%EOF", 5);
      // The line end after "%%EOF" belongs to the revision: an update was
      // appended after it.
      long q = eof ? p + 5 : p;
      if (eof && q < n && buf[q] == '\r') ++q;
      if (eof && q < n && buf[q] == '\n') ++q;
      const long long e = start + q;
      if (!eof && count > 0) continue;
      cut = e;
      // Bytes in stream data may spell a revision end: only one whose
      // offset names a cross-reference section counts.
      if (!digits || offset <= 0 || e <= offset || !xrefAt(f, offset, length)) continue;
      ++count;
      if (count == 1 && cutTrailingData && length - e >= revertTrailingMin) ++count;
    }
    if (first && cutTrailingData && count == 0) count = 1;
    if (start == 0) break;
    end = start + revertOverlap;
    start = std::max(start - (revertWindow - revertOverlap), 0LL);
  }

  // A file of one revision has nothing to revert to.
  int ok = count >= 2 && cut > 0;
  if (ok && (!outPath || !strcmp(outPath, path) || sameFile(outPath, path))) {
    fclose(f);
    f = nullptr;
    if (cut > INT_MAX) {
      error(errIO, -1, "Couldn't write file '{0:s}'", path);
      return 0;
    }
    GString name(path);
    ok = AppendStreamToFile(&name, (int)cut, nullptr) == 0;
  } else if (ok) {
    ok = copyHead(f, cut, outPath);
  }
  if (f) fclose(f);
  return ok ? 1 : 0;
}
