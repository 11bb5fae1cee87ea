// Signatures: a signature field with a /Contents placeholder and a fixed-
// width /ByteRange, saved three times so that the layout is final, the
// SHA-1 digest of the two signed ranges, the host's signature filled in,
// a pending signature withdrawn, and the readers of signature values.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/SHA1.h"
#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/PDFTextExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XPDObjSignature.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Array.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/form/Fields.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"

using namespace annotmgr;

namespace {

// The placeholder is reserved in KiB; beyond this the file would carry
// tens of megabytes of zeros for nothing any signature needs.
constexpr int maxSignatureKB = 16 * 1024;
// Size of the stack buffer in digestRange, so a range of 10000 bytes is hashed as blocks of 4096,
// 4096 and 1808.
constexpr int digestBlock = 4096;
// Both bits are set together: 1 says that the document holds signatures, 2 that it may be changed
// by appending alone.
constexpr int sigFlagsAppendOnly = 3;

// Feeds len bytes from pos of the stream into the digest; false on a short
// read.
bool digestRange(Stream *str, unsigned long pos, unsigned long len, SHA1_CONTEXT *ctx) {
  str->setPos((unsigned)pos);
  char buf[digestBlock];
  while (len > 0) {
    const int want = (int)std::min<unsigned long>(len, digestBlock);
    const int got = str->getBlock(buf, want);
    if (got != want) return false;
    SHA1_write(ctx, reinterpret_cast<const unsigned char *>(buf), (size_t)got);
    len -= (unsigned long)got;
  }
  return true;
}

// Null and empty names both give the fallback. The result is out itself, so the call can stand
// directly as an argument of dictSet.
Object *nameOr(Object *out, const char *name, const char *fallback) {
  return out->initName(name && *name ? name : fallback);
}

} // namespace

// Tells a signature still held by the writer from one read from the file: /V is looked up without
// following references, and a held signature is a raw pointer there, while a reference gives null.
// The dynamic_cast also turns away other held objects, which is why callers may cast a non-null
// result down to XPDObjSignature.
XPDObj *DiDAZFormManager::pendingSignature(Field *f) {
  Object fd, v;
  if (!f || !doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &fd)->isDict()) return nullptr;
  if (!fd.dictLookupNF("V", &v)->isPtr()) return nullptr;
  return dynamic_cast<XPDObjSignature *>(static_cast<WriterHeldObj *>(v.getPtr()));
}

// Does the common work of hidden and visible signing. It takes no lock itself; both callers
// already hold the DocLock. A positive result comes from the last save, while 0 or a negative
// value means failure. A null appearance makes the signature hidden.
int DiDAZFormManager::Sig_MakeSign(Field *f, Annot *widget, const wchar_t *signerName, const char *filter,
                                   const char *subFilter, unsigned char *digest, int sizeKB, const char *time,
                                   XPDObj *appearance) {
  // The upper bound also keeps sizeKB * 1024 within an int: the largest request is 16384 * 1024 =
  // 16777216 bytes, which takes 33554432 hex digits in the file.
  if (!f || !widget || !canEdit() || sizeKB <= 0 || sizeKB > maxSignatureKB) return 0;
  XRef *xref = doc->getXRef();
  Dict *fd = touchField(f);
  if (!fd) return 0;
  Object dict, o;
  dict.initDict(xref);
  dict.dictSet("Type", o.initName("Sig"));
  dict.dictSet("Filter", nameOr(&o, filter, "Adobe.PPKMS"));
  // A missing or empty subFilter counts as SHA-1 because the next line writes that very name as
  // the fallback. With another subfilter the digest buffer is left untouched, even though the call
  // may succeed.
  const bool sha1 = !subFilter || !*subFilter || !std::strcmp(subFilter, "adbe.pkcs7.sha1");
  dict.dictSet("SubFilter", nameOr(&o, subFilter, "adbe.pkcs7.sha1"));
  if (signerName && *signerName) dict.dictSet("Name", o.initString(WStrToPDFStr(signerName)));
  Object build, app, pubSec;
  app.initDict(xref);
  app.dictSet("Name", o.initName("Norvane.diDAZZezevo.Mobile"));
  app.dictSet("R", o.initInt(1));
  app.dictSet("V", o.initInt(1));
  app.dictSet("TrustedMode", o.initBool(false));
  pubSec.initDict(xref);
  pubSec.dictSet("NonEFontNoWarn", o.initBool(true));
  build.initDict(xref);
  build.dictSet("App", &app);
  build.dictSet("PubSec", &pubSec);
  dict.dictSet("Prop_Build", &build);
  dict.dictSet("M", o.initString(time && *time ? new GString(time) : GetCurrentTimeString()));

  auto *sig = new XPDObjSignature(sizeKB * 1024);
  sig->Setup(nullptr, (unsigned long)writer->GetNextObjNum(), nullptr, nullptr, nullptr);
  sig->SetOldGen(-1);
  writer->AddObj(sig);
  sig->SetObj(&dict);
  // The value is stored as a pointer to the writer's object and not as a reference;
  // pendingSignature relies on this to find the signature again for the later calls.
  fd->set("V", o.initPtr(sig));

  Dict *wd = dictOf(writer->TouchObject(widget->getRef().num, widget->getRef().gen));
  if (wd) {
    const int flags = appearance ? annotFlagPrint | annotFlagLocked : annotFlagHidden;
    wd->set("F", o.initInt(flags));
    // The annotation in memory gets the same PDF flags as its dictionary. Bits outside
    // annotFlagsPDF are kept, since they have no counterpart in /F.
    widget->flags = (widget->flags & ~annotFlagsPDF) | flags;
    if (appearance) {
      Object ap;
      ap.initDict(xref);
      ap.dictSet("N", o.initPtr(appearance));
      wd->set("AP", &ap);
      widget->setAppearance(o.initPtr(appearance), -1);
    }
  }
  annotManager->Refresh(widget, 0);
  Dict *form = acroForm();
  Object flagsNow;
  // A missing entry, one of another type and any other number, such as 1, all lead to a rewrite.
  // The changed form is then copied into the catalog, so that readers of the document in memory
  // see the same flags as the writer's record.
  if (!form || !form->lookup("SigFlags", &flagsNow)->isInt() || flagsNow.getInt() != sigFlagsAppendOnly) {
    XPDObj *formRec = exporter->PrepareAcroForm();
    if (Dict *d = dictOf(formRec)) {
      d->set("SigFlags", o.initInt(sigFlagsAppendOnly));
      Object copy;
      formRec->GetObj()->copy(&copy);
      *doc->getCatalog()->getAcroForm() = std::move(copy);
    }
  }
  // The pending changes are written after the same base each time, so the
  // signature lands at one place in every save.
  int r = exporter->SaveIncremental(nullptr, 0);
  if (r <= 0) return r;
  r = exporter->SaveIncremental(nullptr, 0);
  if (r <= 0) return r;
  // These values are filled in by the saves above, so they cannot be read earlier. contentsOffset
  // counts from the writer's start offset; the sum c is the file position of the first hex digit,
  // just after the opening angle bracket.
  const unsigned long reserved = (unsigned long)sig->reservedBytes;
  const unsigned long c = writer->GetStartOffset() + (unsigned long)sig->contentsOffset;
  const unsigned long fileLength = doc->getBaseStream()->getLength();
  // The arithmetic is unsigned, so this check must come before the subtractions: c - 1 would wrap
  // for c = 0, and tail would wrap if the file ended before the placeholder does.
  if (c == 0 || fileLength < c + 2 * reserved + 1) return 0;
  const unsigned long tail = fileLength - c - 2 * reserved - 1;
  // The gap between the ranges covers the hex digits and both angle brackets. With c = 5001, 1024
  // reserved bytes and a file of 9000 bytes the ranges are 0 5000 7050 1950: the gap is 2048 + 2
  // bytes long, and 7050 + 1950 reaches the end of the file.
  sig->byteRange.reset(
      GString::format("{0:d} {1:d} {2:d} {3:d}", 0, (int)(c - 1), (int)(c + 2 * reserved + 1), (int)tail));
  r = exporter->SaveIncremental(nullptr, 0);
  if (r <= 0) return r;
  // The digest has to wait for the third save, because /ByteRange itself lies in the signed bytes.
  // It reuses c and tail from before that save, which holds as long as filling in the range moves
  // nothing. The caller's buffer must take 20 bytes.
  if (digest && sha1) {
    Stream *str = doc->getBaseStream();
    SHA1_CONTEXT ctx;
    SHA1_init(&ctx);
    str->reset();
    const bool whole = digestRange(str, 0, c - 1, &ctx) && digestRange(str, c + 2 * reserved + 1, tail, &ctx);
    str->close();
    if (!whole) return 0;
    SHA1_final(digest, &ctx);
  }
  return r;
}

// Returns the index of the new field, or -1. A name already in use is refused, unlike in
// Sig_AddVisible, which can sign an existing field. The widget gets an empty rectangle on page 1,
// and the null appearance makes Sig_MakeSign hide it.
int DiDAZFormManager::Sig_AddHidden(const wchar_t *fieldName, const wchar_t *signerName, const char *filter,
                                    const char *subFilter, unsigned char *digest, int sizeKB, const char *time) {
  if (!canEdit() || !fieldName) return -1;
  DocLock lock(doc);
  if (Field_Find(fieldName) >= 0) return -1;
  const int num = AddFieldAnnotObj(fieldName, "Sig", 1, 1, 0, 0, 0, 0, -1, -2);
  if (num <= 0) return -1;
  const int i = Field_FindByAnnot(num);
  Field *f = fieldAt(i);
  Ref r{num, -100};
  if (!f || Sig_MakeSign(f, f->findAnnot(&r), signerName, filter, subFilter, digest, sizeKB, time, nullptr) <= 0) {
    return -1;
  }
  return i;
}

// Signs an existing empty field or a new one and returns its index, or -1 on failure. The image
// and text rectangles are measured from the corner of the signature's own box, not from the page.
int DiDAZFormManager::Sig_AddVisible(const wchar_t *fieldName, const wchar_t *signerName, const char *filter,
                                     const char *subFilter, unsigned char *digest, int sizeKB, int page, double x1,
                                     double y1, double x2, double y2, int imageHandle, double ix1, double iy1,
                                     double ix2, double iy2, const wchar_t *text, double tx1, double ty1, double tx2,
                                     double ty2, double fontSize, double r, double g, double b, int alignment,
                                     const char *time) {
  if (!canEdit() || !fieldName) return -1;
  DocLock lock(doc);
  XRef *xref = doc->getXRef();
  int i = Field_Find(fieldName);
  Field *f = nullptr;
  Annot *w = nullptr;
  if (i >= 0) {
    f = fieldAt(i);
    Object v;
    w = f->getAnnot(0);
    // An existing field is signed if it is a signature field without a value and its first widget
    // is visible; otherwise its index is returned and nothing is changed or saved. When it is
    // signed, the widget's own page and rectangle replace the ones passed in.
    if (!f->isType("Sig") || !f->fieldLookup("V", &v, 1)->isNull() || !w || !w->isVisible()) return i;
    x1 = w->getXMin();
    y1 = w->getYMin();
    x2 = w->getXMax();
    y2 = w->getYMax();
    page = w->getPageNum();
  } else {
    const int num = AddFieldAnnotObj(fieldName, "Sig", 1, page, x1, y1, x2, y2, -1, -2);
    if (num <= 0) return -1;
    i = Field_FindByAnnot(num);
    f = fieldAt(i);
    Ref ref{num, -100};
    w = f ? f->findAnnot(&ref) : nullptr;
    if (!w) return -1;
  }
  const int rot = pageRotation(page);
  const double pw = x2 - x1, ph = y2 - y1;
  // On a page turned by a quarter the appearance is laid out with its sides swapped: a rectangle
  // 200 wide and 50 high on a page rotated by 90 gives a box of 50 by 200. The matrix set further
  // down turns it back into the rectangle.
  const bool turned = (rot / 90) % 2 != 0;
  const double bw = turned ? ph : pw, bh = turned ? pw : ph;
  Object o;
  XPDObj *imageForm = nullptr, *textForm = nullptr;
  if (imageHandle != 0) {
    Stream *str = nullptr;
    // The handle is used up here: the encoder is taken out of the exporter's map and closed to
    // yield the image stream, so the same handle cannot serve a second signature.
    if (auto *chain = exporter->UnmapEncoder(imageHandle, 1)) {
      str = exporter->CloseStreamEncoder(chain);
    }
    XPDObj *image = str ? writer->NewObject() : nullptr;
    if (image) {
      Object s;
      image->SetObj(s.initStream(str));
      Object res, procSet, xobj;
      res.initDict(xref);
      procSet.initArray(xref);
      procSet.arrayAdd(o.initName("PDF"));
      procSet.arrayAdd(o.initName("ImageC"));
      res.dictSet("ProcSet", &procSet);
      xobj.initDict(xref);
      xobj.dictSet("Im0", o.initPtr(image));
      res.dictSet("XObject", &xobj);
      // An image is drawn in the unit square, so the matrix scales it to its rectangle and then
      // moves it. For the corners 10, 5 and 60, 30 it reads 50 0 0 25 10 5.
      imageForm = exporter->CreateFormXObject(
          0, 0, bw, bh, &res,
          GString::format("q {0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm /Im0 Do Q", ix2 - ix1, iy2 - iy1, ix1, iy1));
    } else if (str) {
      // No object took over the stream, so it is released here.
      delete str;
    }
  }
  PDFTextExporter *t = exporter->GetTextExporter();
  if (text && *text && t) {
    XBuffer buf(1024, 4096);
    std::unique_ptr<GString> colour(GString::format("{0:.3f} {1:.3f} {2:.3f} rg\n", r, g, b));
    // The colour goes into the buffer ahead of the text, since it applies to what is painted after
    // it.
    buf.PutStr(colour->getCString());
    t->SetFontSize(fontSize);
    // Alignment 1 gives 0x4000105 and 2 gives 0x4000106; other values add nothing to the base
    // flags.
    const unsigned flags = 0x4000104u + (alignment == 1 ? 1u : alignment == 2 ? 2u : 0u);
    Object fonts;
    fonts.initDict(xref);
    const size_t len = std::wcslen(text);
    // The text is const, so the writer is handed a copy it may modify; len + 1 takes the
    // terminating zero along.
    std::vector<wchar_t> work(text, text + len + 1);
    t->PDFDrawText(&fonts, &buf, work.data(), (int)len, tx1, ty1, tx2, ty2, flags, nullptr, nullptr, nullptr, 0);
    Object res, procSet;
    res.initDict(xref);
    procSet.initArray(xref);
    procSet.arrayAdd(o.initName("PDF"));
    procSet.arrayAdd(o.initName("Text"));
    res.dictSet("ProcSet", &procSet);
    res.dictSet("Font", &fonts);
    // The length is passed explicitly, so the content does not have to end in a zero or be free of
    // them.
    textForm = exporter->CreateFormXObject(0, 0, bw, bh, &res,
                                           new GString(static_cast<const char *>(buf.GetData()), (int)buf.GetLength()));
  }
  // Stays null when neither part could be made or a form around them fails; Sig_MakeSign then
  // treats the signature as hidden.
  XPDObj *appearance = nullptr;
  if (imageForm || textForm) {
    Object res, xobj;
    res.initDict(xref);
    xobj.initDict(xref);
    auto *content = new GString();
    // The image is drawn first so that the text lies on top of it. Each part is listed in the
    // resources under the same name its content calls, and the two must be changed together.
    if (imageForm) {
      xobj.dictSet("n0", o.initPtr(imageForm));
      content->append("q 1 0 0 1 0 0 cm /n0 Do Q\n");
    }
    if (textForm) {
      xobj.dictSet("n2", o.initPtr(textForm));
      content->append("q 1 0 0 1 0 0 cm /n2 Do Q\n");
    }
    res.dictSet("XObject", &xobj);
    XPDObj *combined = exporter->CreateFormXObject(0, 0, bw, bh, &res, content);
    if (combined) {
      Object top, frm;
      top.initDict(xref);
      frm.initDict(xref);
      frm.dictSet("FRM", o.initPtr(combined));
      top.dictSet("XObject", &frm);
      appearance = exporter->CreateFormXObject(0, 0, bw, bh, &top, new GString("/FRM Do\n"));
    }
    // The rotation is set on the outermost form alone, so the forms nested in it share one
    // unrotated box. For 180 degrees the matrix sends the corner 0, 0 to bw, bh. An angle other
    // than 90, 180 or 270 gets the identity.
    if (appearance && rot != 0) {
      const double m90[6] = {0, 1, -1, 0, bw, 0}, m180[6] = {-1, 0, 0, -1, bw, bh}, m270[6] = {0, -1, 1, 0, 0, bh},
                   id[6] = {1, 0, 0, 1, 0, 0};
      const double *m = rot == 90 ? m90 : rot == 180 ? m180 : rot == 270 ? m270 : id;
      Object *s = appearance->GetObj();
      if (s && s->isStream()) {
        Object matrix;
        matrix.initArray(xref);
        for (int k = 0; k < 6; ++k) matrix.arrayAdd(o.initReal(m[k]));
        s->streamGetDict()->set("Matrix", &matrix);
      }
    }
  }
  // A part that could not be made is left out of the appearance; a saved
  // signature answers with its field.
  if (Sig_MakeSign(f, w, signerName, filter, subFilter, digest, sizeKB, time, appearance) <= 0) return -1;
  return i;
}

// Answers for a signature still pending, working out the ranges from the saved offsets with the
// same formula as Sig_MakeSign. Field_SigGetByteRange reads the stored array instead. The result
// counts pairs, so out needs room for four integers; with a null out or maxPairs below 2 nothing
// is written, but 2 is still returned.
int DiDAZFormManager::Sig_GetByteRange(int i, int *out, int maxPairs) {
  Field *f = fieldAt(i);
  if (!f || !doc) return 0;
  DocLock lock(doc);
  touchField(f);
  auto *sig = static_cast<XPDObjSignature *>(pendingSignature(f));
  if (!sig) return 0;
  if (out && maxPairs >= 2) {
    const long reserved = sig->reservedBytes;
    const long c = (long)writer->GetStartOffset() + sig->contentsOffset;
    const long length = (long)doc->getBaseStream()->getLength();
    out[0] = 0;
    out[1] = (int)(c - 1);
    out[2] = (int)(c + 2 * reserved + 1);
    out[3] = (int)(length - c - 2 * reserved - 1);
  }
  return 2;
}

// Completes a signature prepared by Sig_MakeSign, which must still be pending. The data goes into
// the gap that the digest leaves out, so the digest handed to the host still matches. Null data is
// accepted with a length of 0. Returns the result of the save.
int DiDAZFormManager::Sig_SetSignedData(int i, const unsigned char *data, int len) {
  Field *f = fieldAt(i);
  if (!f || !canEdit() || len < 0 || (len > 0 && !data)) return 0;
  DocLock lock(doc);
  touchField(f);
  auto *sig = static_cast<XPDObjSignature *>(pendingSignature(f));
  // Data longer than the placeholder would move the byte range's target.
  if (!sig || len > sig->reservedBytes) return 0;
  static const char hex[] = "0123456789ABCDEF";
  auto digits = std::make_unique<GString>();
  for (int k = 0; k < len; ++k) {
    // Each byte becomes two digits, high half first, so 0x3A gives 3A. The placeholder has two
    // digits for each reserved byte, which is why the check above compares len with reservedBytes
    // directly.
    digits->append(hex[data[k] >> 4]);
    digits->append(hex[data[k] & 15]);
  }
  sig->contents = std::move(digits);
  return exporter->SaveIncremental(nullptr, 0);
}

int DiDAZFormManager::Sig_Cancel(int i) {
  Field *f = fieldAt(i);
  if (!f || !canEdit() || !f->isType("Sig")) return 0;
  DocLock lock(doc);
  Dict *fd = touchField(f);
  if (!fd) return 0;
  // A pending signature is removed from the writer as well as from the field, since /V holds a
  // bare pointer that must not outlive its object. Without a pending signature this step is
  // skipped and the widgets below are still removed.
  if (auto *sig = static_cast<XPDObjSignature *>(pendingSignature(f))) {
    sig->Clear();
    Object gone;
    gone.initPtr(sig);
    writer->RemoveObjectX(&gone);
    fd->del("V");
  }
  // The numbers are collected first because removing a widget changes the list being walked. The
  // field is not used again after the first removal.
  std::vector<int> widgets;
  for (int k = 0; k < f->getNumAnnots(); ++k) widgets.push_back(f->getAnnot(k)->getRef().num);
  for (int num : widgets) Field_RemoveAnnot(num, 0);
  return exporter->SaveIncremental(nullptr, 0);
}

// The output is set to null before anything can fail and is returned in every case, so callers can
// test its type at once, with no separate check for a bad index or a field of another type.
Object *DiDAZFormManager::signatureValue(int i, Object *out) {
  out->initNull();
  Field *f = typedAt(i, "Sig");
  if (!f) return out;
  DocLock lock(doc);
  return f->fieldLookup("V", out, 1);
}

int DiDAZFormManager::Field_SigIsSigned(int i) {
  Object v;
  return signatureValue(i, &v)->isDict() ? 1 : 0;
}

GString *DiDAZFormManager::Field_SigGetFilter(int i) { return Field_SigGetNameValue(i, "Filter"); }

GString *DiDAZFormManager::Field_SigGetSubFilter(int i) { return Field_SigGetNameValue(i, "SubFilter"); }

// Returns a new string that the caller owns, or null. /Cert may be one string or an array of them;
// for an array the first entry is used.
GString *DiDAZFormManager::Field_SigGetCert(int i) {
  Object v, cert;
  if (!signatureValue(i, &v)->isDict()) return nullptr;
  v.dictLookup("Cert", &cert);
  if (cert.isArray()) {
    Object first;
    cert.arrayGet(0, &first);
    // The entry was read into an object of its own because this assignment replaces the array it
    // came from.
    cert = std::move(first);
  }
  return cert.isString() ? new GString(cert.getString()) : nullptr;
}

// The caller owns the returned string. A null key, a missing entry and a value of another type all
// give null, so a name stored under the key has to be read with Field_SigGetNameValue.
GString *DiDAZFormManager::Field_SigGetStringValue(int i, const char *key) {
  Object v, s;
  if (!key || !signatureValue(i, &v)->isDict() || !v.dictLookup(key, &s)->isString()) return nullptr;
  return new GString(s.getString());
}

GString *DiDAZFormManager::Field_SigGetNameValue(int i, const char *key) {
  Object v, s;
  if (!key || !signatureValue(i, &v)->isDict() || !v.dictLookup(key, &s)->isName()) return nullptr;
  return new GString(s.getName());
}

// With a null out or a max of 0 or less it returns the full length, so a caller can ask for the
// size first. Otherwise it copies at most max bytes and returns the number copied; a smaller
// buffer gets the beginning of the data without an error.
int DiDAZFormManager::Field_SigGetSignedData(int i, unsigned char *out, int max) {
  Field *f = typedAt(i, "Sig");
  if (!f) return 0;
  Object v, contents;
  if (doc->getXRef()->isEncrypted()) {
    // The signature's bytes as stored: /Contents is never encrypted.
    DocLock lock(doc);
    Object ref;
    // The fetch without decryption works by object number, so in an encrypted document a /V that
    // is not a reference gives 0.
    if (!f->fieldLookupNF("V", &ref, 1)->isRef()) return 0;
    doc->getXRef()->fetchNoEnc(ref.getRefNum(), ref.getRefGen(), &v);
  } else {
    signatureValue(i, &v);
  }
  if (!v.isDict() || !v.dictLookup("Contents", &contents)->isString()) return 0;
  const int len = contents.getString()->getLength();
  if (!out || max <= 0) return len;
  const int n = std::min(len, max);
  std::memcpy(out, contents.getString()->getCString(), (size_t)n);
  return n;
}

int DiDAZFormManager::Field_SigGetByteRange(int i, int *out, int maxPairs) {
  Object v, range;
  if (!signatureValue(i, &v)->isDict() || !v.dictLookup("ByteRange", &range)->isArray()) return 0;
  // A pair is an offset and a length; an odd last entry is dropped, so five entries count as two
  // pairs.
  const int pairs = range.arrayGetLength() / 2;
  if (!out || maxPairs < 2) return pairs;
  const int n = std::min(pairs, maxPairs);
  // Two integers are written for each pair, so out must hold 2 * maxPairs of them. An entry that
  // is not an integer is stored as 0, which keeps the later ones in their places.
  for (int k = 0; k < 2 * n; ++k) {
    Object e;
    out[k] = range.arrayGet(k, &e)->isInt() ? e.getInt() : 0;
  }
  return n;
}
