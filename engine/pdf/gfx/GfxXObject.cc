/*
 * Turns XObject streams and inline images into typed objects that drawing code can use.
 * GfxXObject::parse looks in the document's cache, then picks the image, form or PostScript parser
 * by Subtype and caches what it gets when the object has a reference. Images and forms lead back
 * into parsing through their masks and resources, so a parse guard and a set of forms in progress
 * stop objects that contain themselves. The parsers return null on failure, which
 * GfxXObject::parse turns into a plain object of type 0. Returned objects carry one reference that
 * belongs to the caller.
 */
#include "pdf/gfx/GfxXObject.h"

#include <cstring>
#include <string>

#include "pdf/core/Dict.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/interp/GfxResources.h"
#include "pdf/jpx/JPXStream.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GHash.h"
#include "util/GString.h"

namespace {

// The membership an /OC entry names, when the document has optional content.
OptionalContentMembershipDict *parseOC(XRef *xref, Object *obj) {
  // A null xref is accepted and simply means no membership.
  OptionalContent *oc = xref ? xref->getOptionalContent() : nullptr;
  return oc ? oc->parseOCObject(obj) : nullptr;
}

// Packs number and generation into 8 raw bytes. The length is passed explicitly because the bytes
// may include zeros, which would end a C string early. The caller owns the result.
GString *refKey(Ref ref) {
  unsigned char key[8];
  memcpy(key, &ref.num, 4);
  memcpy(key + 4, &ref.gen, 4);
  return new GString((const char *)key, 8);
}

int numToInt(Object *obj, int *out) {
  if (obj->isInt()) {
    *out = obj->getInt();
    return 1;
  }
  if (obj->isReal()) {
    double d = obj->getReal();
    // Converting a double outside the int range is undefined in C++, so the range is tested first.
    // The test is written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(d > -2147483648.0 && d < 2147483648.0)) {
      return 0;
    }
    *out = (int)d;
    return 1;
  }
  return 0;
}

// The case numbers are the values Stream::getKind returns and must stay in step with it. An
// unlisted kind is still a usable image; it just counts as Other.
GfxImageCompressionType compressionOf(Stream *str) {
  switch (str->getKind()) {
  case 5: return gfxImageCompressionCCITT;
  case 6: return gfxImageCompressionJPEG;
  case 8: return gfxImageCompressionJBIG2;
  case 9: return gfxImageCompressionJPX;
  default: return gfxImageCompressionOther;
  }
}

// Looks a key up, then its inline-image abbreviation.
void lookup2(Dict *dict, const char *key, const char *abbrev, int inlineImg, Object *out) {
  // The full key wins when both are present. The abbreviation is tried only for inline images, so
  // a stray W in an ordinary image dictionary is ignored.
  dict->lookup(key, out);
  if (out->isNull() && inlineImg && abbrev) {
    out->free();
    dict->lookup(abbrev, out);
  }
}

// Like lookup2, but leaves an indirect reference unresolved, so that the code it is passed to can
// still see which object it names.
void lookupNF2(Dict *dict, const char *key, const char *abbrev, int inlineImg, Object *out) {
  dict->lookupNF(key, out);
  if (out->isNull() && inlineImg && abbrev) {
    out->free();
    dict->lookupNF(abbrev, out);
  }
}

} // namespace

// The key is built only for the comparison, so it is deleted here; the set holds its own.
int gfxFormsInProgressHas(GHash *set, Ref ref) {
  GString *key = refKey(ref);
  int found = set->lookupInt(key) != 0;
  delete key;
  return found;
}

// The new key stays with the set, which is why it is not deleted here as in the two functions
// around it.
void gfxFormsInProgressAdd(GHash *set, Ref ref) { set->add(refKey(ref), 1); }

void gfxFormsInProgressRemove(GHash *set, Ref ref) {
  GString *key = refKey(ref);
  set->removeInt(key);
  delete key;
}

//------------------------------------------------------------------------
// GfxXObject
//------------------------------------------------------------------------

GfxXObject::GfxXObject() : refCnt(1), xref(nullptr) { ref.num = ref.gen = -1; }

GfxXObject::~GfxXObject() {}

// An object of type 0 has nothing worth carrying over; the copy starts with a ref of -1 and a
// count of one.
GfxXObject *GfxXObject::copy() { return new GfxXObject(); }

// Objects start with a count of one, so the creator's own release is what brings an otherwise
// unshared object down to zero.
void GfxXObject::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

GfxXObject *GfxXObject::parse(Object *obj, XRef *xref, GHash *formsInProgress) {
  Ref r;
  gfxGetObjRef(obj, &r);
  GCache<GfxXObject> *cache = xref ? xref->getXObjectCache() : nullptr;
  GfxXObject *xobj = gcacheLookup(cache, r);
  if (xobj) {
    return xobj;
  }

  Object strObj;
  // Resolves the object into a local. The parsers get both this stream and the original obj,
  // because only the original still holds the reference.
  obj->fetch(xref, &strObj);
  if (!strObj.isStream()) {
    return nullptr;
  }

  // An XObject that (through its masks or resources) names itself again is
  // refused here instead of being parsed without end.
  GfxParseGuard guard(gfxResXObject, r);
  xobj = nullptr;
  if (!guard.ok()) {
    // A form already in the caller's set is a known recursion and passes quietly; another loop is
    // reported.
    if (!(formsInProgress && gfxFormsInProgressHas(formsInProgress, r))) {
      error(errSyntaxError, -1, "Loop detected in XObject resources");
    }
  } else {
    // No name reads as "": no subtype has that name.
    std::string subtype = strObj.streamGetDict()->lookupName("Subtype");
    if (subtype == "Image") {
      xobj = GfxImageXObject::parse(obj, &strObj, xref);
    } else if (subtype == "Form") {
      xobj = GfxFormXObject::parse(obj, &strObj, xref, formsInProgress);
    } else if (subtype == "PS") {
      xobj = GfxPSXObject::parse(obj, &strObj, xref);
    } else if (!subtype.empty()) {
      error(errSyntaxError, -1, "Unknown XObject subtype '{0:s}'", subtype.c_str());
    } else {
      error(errSyntaxError, -1, "XObject subtype is missing or wrong type");
    }
  }
  // Callers get an object of type 0 instead of null for a bad XObject, so they can test getType
  // alone. It is not cached, so the next lookup parses the object again.
  if (!xobj) {
    xobj = new GfxXObject();
    // A form that names itself while it is parsed keeps its reference, so
    // that drawing it can say it loops.
    if (!guard.ok()) xobj->ref = r;
    return xobj;
  }
  // A direct object has no number to be found under, so only numbered objects are cached.
  if (r.num > 0) {
    xobj->ref = r;
    gcacheAdd(cache, xobj);
  }
  return xobj;
}

//------------------------------------------------------------------------
// GfxImageXObject
//------------------------------------------------------------------------

GfxImageXObject::GfxImageXObject()
    : isInline(0), interpolate(0), imageMask(0), invert(0), width(0), height(0), compression(gfxImageCompressionOther),
      haveMaskColors(0), haveExplicitMask(0), haveSoftMask(0), haveMatte(0) {
  memset(maskColors, 0, sizeof(maskColors));
  memset(matte, 0, sizeof(matte));
}

GfxImageXObject::~GfxImageXObject() {}

// The dictionary object is copied, while colour map, mask and membership are shared by reference.
// A change made to the shared mask therefore shows in both images.
GfxXObject *GfxImageXObject::copy() {
  GfxImageXObject *img = new GfxImageXObject();
  img->ref = ref;
  img->xref = xref;
  obj.copy(&img->obj);
  img->isInline = isInline;
  img->ocMembership = ocMembership;
  img->interpolate = interpolate;
  img->imageMask = imageMask;
  img->invert = invert;
  img->width = width;
  img->height = height;
  img->colorMap = colorMap;
  img->compression = compression;
  img->haveMaskColors = haveMaskColors;
  memcpy(img->maskColors, maskColors, sizeof(maskColors));
  img->haveExplicitMask = haveExplicitMask;
  img->haveSoftMask = haveSoftMask;
  img->haveMatte = haveMatte;
  memcpy(img->matte, matte, sizeof(matte));
  img->mask = mask;
  img->ref = ref;
  return img;
}

// Pass null for stream to have objA resolved here. The local that holds the fetched stream lives
// until the end of the function, so the pointer to it stays valid during parsing.
GfxImageXObject *GfxImageXObject::parse(Object *objA, Object *stream, XRef *xref) {
  Object fetched;
  if (!stream) {
    objA->fetch(xref, &fetched);
    stream = &fetched;
  }
  if (!stream->isStream()) {
    error(errSyntaxError, -1, "Bad image parameters");
    return nullptr;
  }
  GfxImageXObject *img = parseImage(objA, stream->getStream(), stream->streamGetDict(), xref, nullptr, 0);
  if (img) {
    Ref r;
    gfxGetObjRef(objA, &r);
    img->ref = r;
  }
  return img;
}

// An inline image has no object of its own, so obj stays unset and ref stays -1. The resources are
// needed because its ColorSpace may be a name defined there.
GfxImageXObject *GfxImageXObject::parseInline(Stream *stream, XRef *xref, GfxResources *resources) {
  Dict *dict = stream->getDict();
  if (!dict) {
    error(errSyntaxError, -1, "Bad image parameters");
    return nullptr;
  }
  return parseImage(nullptr, stream, dict, xref, resources, 1);
}

GfxImageXObject *GfxImageXObject::parseImage(Object *objA, Stream *str, Dict *dict, XRef *xref, GfxResources *resources,
                                             int inlineImg) {
  Object obj1, obj2;
  // Holding the image in a RefPtr frees it on each early return; release() hands the one reference
  // to the caller on success.
  RefPtr<GfxImageXObject> img = adoptRef(new GfxImageXObject());
  img->xref = xref;
  img->isInline = inlineImg;
  if (objA) {
    objA->copy(&img->obj);
  }
  auto fail = []() -> GfxImageXObject * {
    error(errSyntaxError, -1, "Bad image parameters");
    return nullptr;
  };

  img->compression = compressionOf(str);
  int bits = 0;
  int csMode = 0;
  // The codec may know depth and colour space from its own data. These come first: a positive
  // depth here means BitsPerComponent is not read at all.
  str->getImageParams(&bits, (StreamColorSpaceMode *)&csMode);

  lookup2(dict, "Width", "W", inlineImg, &obj1);
  if (!numToInt(&obj1, &img->width) || img->width <= 0) {
    return fail();
  }
  obj1.free();
  lookup2(dict, "Height", "H", inlineImg, &obj1);
  if (!numToInt(&obj1, &img->height) || img->height <= 0) {
    return fail();
  }
  obj1.free();

  if (!inlineImg) {
    dict->lookupNF("OC", &obj1);
    if (!obj1.isNull()) {
      img->ocMembership = adoptRef(parseOC(xref, &obj1));
    }
    obj1.free();
  }

  lookup2(dict, "ImageMask", "IM", inlineImg, &obj1);
  if (obj1.isBool()) {
    img->imageMask = obj1.getBool();
  } else if (!obj1.isNull()) {
    return fail();
  }
  obj1.free();

  // Depends on imageMask having been read already, since only a mask may leave the depth out and
  // get 1 bit. Other images without a depth are refused, as are depths outside 1 to 16.
  if (bits <= 0) {
    lookup2(dict, "BitsPerComponent", "BPC", inlineImg, &obj1);
    if (obj1.isInt()) {
      bits = obj1.getInt();
      if (bits < 1 || bits > 16) {
        return fail();
      }
    } else if (obj1.isNull() && img->imageMask) {
      bits = 1;
    } else {
      return fail();
    }
    obj1.free();
  }

  lookup2(dict, "Interpolate", "I", inlineImg, &obj1);
  if (obj1.isBool()) {
    img->interpolate = obj1.getBool();
  }
  obj1.free();

  // A stencil mask has no colours and no masks of its own, so it returns from here and its
  // colorMap stays null.
  if (img->imageMask) {
    if (bits != 1) {
      return fail();
    }
    lookup2(dict, "Decode", "D", inlineImg, &obj1);
    if (obj1.isArray()) {
      obj1.arrayGet(0, &obj2);
      // Only the first entry matters: [1 0] sets invert, while [0 1] or a missing array leaves it
      // 0.
      if (obj2.isNum() && obj2.getNum() == 1) {
        img->invert = 1;
      }
      obj2.free();
    } else if (!obj1.isNull()) {
      return fail();
    }
    obj1.free();
    return img.release();
  }

  GfxColorSpace *colorSpace = nullptr;
  lookupNF2(dict, "ColorSpace", "CS", inlineImg, &obj1);
  if (!obj1.isNull()) {
    // A name may be defined in the resources; if it isn't found there, it goes to the general
    // parser below, which handles the built-in names.
    if (inlineImg && obj1.isName() && resources) {
      colorSpace = resources->lookupColorSpace(obj1.getName()).release();
    }
    if (!colorSpace) {
      colorSpace = GfxColorSpace::parse(&obj1, xref, 0);
    }
  } else if (csMode == 1) {
    // The codec's colour space is used only when the dictionary has no ColorSpace entry. An entry
    // that fails to parse makes the image fail instead of falling back to this.
    colorSpace = GfxColorSpace::create(xref, csDeviceGray);
  } else if (csMode == 2) {
    colorSpace = GfxColorSpace::create(xref, csDeviceRGB);
  } else if (csMode == 3) {
    colorSpace = GfxColorSpace::create(xref, csDeviceCMYK);
  }
  obj1.free();
  if (!colorSpace) {
    return fail();
  }
  int nComps = colorSpace->getNComps();
  lookup2(dict, "Decode", "D", inlineImg, &obj1);
  img->colorMap = adoptRef(new GfxImageColorMap(bits, &obj1, colorSpace));
  obj1.free();
  if (!img->colorMap->isOk()) {
    return fail();
  }

  // The masks below belong to image XObjects, so an inline image is complete once it has its
  // colour map.
  if (inlineImg) {
    return img.release();
  }

  // Masks: SMask, else a colour-key Mask array, else a Mask stream. An
  // SMask of /None (as in a graphics state) or of a missing object is no
  // soft mask.
  dict->lookupNF("SMask", &obj1);
  bool softMask = false;
  if (!obj1.isNull() && !obj1.isName("None")) {
    Object target;
    // The reference is followed just to see whether anything is there. The unresolved obj1 is
    // kept, since GfxXObject::parse needs the reference for its cache and loop guard.
    obj1.fetch(xref, &target);
    softMask = !target.isNull();
  }
  if (softMask) {
    RefPtr<GfxXObject> sm = adoptRef(GfxXObject::parse(&obj1, xref, nullptr));
    // The type has to be tested before the casts. A stencil mask also counts as an image but has
    // no colour map, hence the null test before its colour space is read. A bad soft mask fails
    // the whole image.
    if (!sm || sm->getType() != 1 || !((GfxImageXObject *)sm.get())->colorMap ||
        ((GfxImageXObject *)sm.get())->colorMap->getColorSpace()->getMode() != csDeviceGray) {
      return fail();
    }
    img->mask = adoptRef((GfxImageXObject *)sm.release());
    img->haveSoftMask = 1;
    Object smStr;
    obj1.fetch(xref, &smStr);
    if (smStr.isStream()) {
      smStr.streamGetDict()->lookup("Matte", &obj2);
      if (obj2.isArray()) {
        // Matte is a colour in the base image's space, so its length is compared with the base
        // image's nComps and not with the gray mask's. For an RGB image three numbers are
        // expected. A wrong length is reported and the mask is used without a matte.
        if (obj2.arrayGetLength() != nComps || nComps > gfxColorMaxComps) {
          error(errSyntaxError, -1, "Invalid Matte entry in soft mask");
        } else {
          for (int i = 0; i < nComps; ++i) {
            Object obj3;
            obj2.arrayGet(i, &obj3);
            if (obj3.isNum()) {
              img->mask->matte[i] = obj3.getNum();
            } else {
              error(errSyntaxError, -1, "Invalid Matte entry in soft mask");
              img->mask->matte[i] = 0;
            }
          }
          img->mask->haveMatte = 1;
        }
      }
      obj2.free();
    }
    obj1.free();
    return img.release();
  }
  obj1.free();

  // A JPEG 2000 image may carry its soft mask as an opacity channel.
  dict->lookup("SMaskInData", &obj1);
  if (obj1.isInt() && obj1.getInt() != 0) {
    // Reached only without a usable SMask entry, which takes precedence. If the stream yields no
    // opacity channel, the code goes on to look at Mask.
    if (GfxImageXObject *sm = parseOpacityChannel(str, img->width, img->height, xref)) {
      if (obj1.getInt() == 2) {
        // Colours premultiplied by the opacity: unmixed from black.
        sm->haveMatte = 1;
        for (int i = 0; i < gfxColorMaxComps; ++i) sm->matte[i] = 0;
      }
      img->mask = adoptRef(sm);
      img->haveSoftMask = 1;
      return img.release();
    }
  }
  obj1.free();

  dict->lookup("Mask", &obj1);
  if (obj1.isArray() && obj1.arrayGetLength() >= 2) {
    // Each component takes a low and a high value, so 6 entries cover 3 components. An odd entry
    // at the end is dropped, and the cap keeps the writes inside maskColors.
    int n = obj1.arrayGetLength() / 2;
    if (n > gfxColorMaxComps) {
      n = gfxColorMaxComps;
    }
    // Largest sample value for the depth: 8 bits give 255, so a range of 250 to 255 is good and
    // one ending in 256 is not. The cap avoids shifting too far; an int entry can't exceed it
    // anyway.
    long long maxVal = bits >= 31 ? 0x7fffffffLL : (1LL << bits) - 1;
    int good = 1;
    for (int i = 0; i < n && good; ++i) {
      Object lo, hi;
      obj1.arrayGet(2 * i, &lo);
      obj1.arrayGet(2 * i + 1, &hi);
      if (!lo.isInt() || !hi.isInt() || lo.getInt() < 0 || lo.getInt() > maxVal || hi.getInt() < 0 ||
          hi.getInt() > maxVal || hi.getInt() < lo.getInt()) {
        good = 0;
      } else {
        img->maskColors[2 * i] = lo.getInt();
        img->maskColors[2 * i + 1] = hi.getInt();
      }
    }
    // One bad range turns off colour-key masking for the whole image, which is still drawn. Values
    // stored before the bad one remain in maskColors, so check the flag before reading them.
    img->haveMaskColors = good;
    return img.release();
  }
  if (obj1.isStream()) {
    obj1.free();
    // The first lookup resolved the entry to learn its type. It is read again unresolved so that
    // the mask can be found and cached under its reference.
    dict->lookupNF("Mask", &obj1);
    RefPtr<GfxXObject> m = adoptRef(GfxXObject::parse(&obj1, xref, nullptr));
    if (!m || m->getType() != 1) {
      return fail();
    }
    img->mask = adoptRef((GfxImageXObject *)m.release());
    img->haveExplicitMask = 1;
  }
  return img.release();
}

// Builds a small image dictionary around the opacity stream and runs it through parseImage like an
// ordinary gray image. That dictionary has no SMask, SMaskInData or Mask entry, so the nested call
// can't look for further masks.
GfxImageXObject *GfxImageXObject::parseOpacityChannel(Stream *str, int width, int height, XRef *xref) {
  Stream *opacity = JPXStream::makeOpacityStream(str);
  if (!opacity) {
    return nullptr;
  }
  Object streamObj, v;
  streamObj.initStream(opacity);
  Dict dict(xref);
  dict.set("Width", v.initInt(width));
  dict.set("Height", v.initInt(height));
  dict.set("BitsPerComponent", v.initInt(8));
  dict.set("ColorSpace", v.initName("DeviceGray"));
  return parseImage(&streamObj, opacity, &dict, xref, nullptr, 0);
}

// Refills this same object, so pointers already handed out to it see the new contents. The new
// image is parsed completely before anything is touched: on null the old contents are intact. Its
// ref and reference count stay as they were.
GfxImageXObject *GfxImageXObject::reparse(Object *objA, XRef *xrefA) {
  Object strObj;
  objA->fetch(xrefA, &strObj);
  if (!strObj.isStream()) {
    return nullptr;
  }
  RefPtr<GfxImageXObject> img = adoptRef(parse(objA, &strObj, xrefA));
  if (!img) {
    return nullptr;
  }
  obj.free();
  img->obj.copy(&obj);
  xref = img->xref;
  isInline = img->isInline;
  ocMembership = std::move(img->ocMembership);
  interpolate = img->interpolate;
  imageMask = img->imageMask;
  invert = img->invert;
  width = img->width;
  height = img->height;
  colorMap = std::move(img->colorMap);
  compression = img->compression;
  haveMaskColors = img->haveMaskColors;
  memcpy(maskColors, img->maskColors, sizeof(maskColors));
  haveExplicitMask = img->haveExplicitMask;
  haveSoftMask = img->haveSoftMask;
  haveMatte = img->haveMatte;
  memcpy(matte, img->matte, sizeof(matte));
  mask = std::move(img->mask);
  return this;
}

//------------------------------------------------------------------------
// GfxFormXObject
//------------------------------------------------------------------------

GfxFormXObject::GfxFormXObject()
    : transpGroup(0), isolated(0), knockout(0), matrix{1, 0, 0, 1, 0, 0}, bbox{0, 0, 0, 0} {}

// The list is looked up by ref, so ref must still name this form when it is destroyed.
GfxFormXObject::~GfxFormXObject() {
  // The form's display list goes with it.
  if (xref) gcacheRemove(xref->getOpListCache(), ref);
}

GfxXObject *GfxFormXObject::copy() {
  GfxFormXObject *form = new GfxFormXObject();
  form->ref = ref;
  form->xref = xref;
  obj.copy(&form->obj);
  form->ocMembership = ocMembership;
  form->transpGroup = transpGroup;
  form->isolated = isolated;
  form->knockout = knockout;
  form->blendingColorSpace = blendingColorSpace;
  memcpy(form->matrix, matrix, sizeof(matrix));
  memcpy(form->bbox, bbox, sizeof(bbox));
  form->resources = resources;
  return form;
}

// Returns null for a form that is already being parsed further up. When the caller supplied the
// set, a form that succeeds stays listed in it; one that fails is taken out again.
GfxFormXObject *GfxFormXObject::parse(Object *objA, Object *stream, XRef *xref, GHash *formsInProgress) {
  Ref r;
  gfxGetObjRef(objA, &r);
  GHash *ownSet = nullptr;
  if (formsInProgress) {
    if (gfxFormsInProgressHas(formsInProgress, r)) {
      return nullptr;
    }
  } else {
    // The outermost call makes the set, and the nested calls reached through the resources share
    // it.
    ownSet = formsInProgress = new GHash(1, 7);
  }
  // Must come before the resources are built, or a form listed in its own resources would not be
  // recognised.
  gfxFormsInProgressAdd(formsInProgress, r);

  Object fetched;
  if (!stream) {
    objA->fetch(xref, &fetched);
    stream = &fetched;
  }
  RefPtr<GfxFormXObject> form;
  if (stream->isStream()) {
    Dict *dict = stream->streamGetDict();
    form = adoptRef(new GfxFormXObject());
    form->xref = xref;
    form->ref = r;
    objA->copy(&form->obj);

    Object obj1, obj2;
    dict->lookup("FormType", &obj1);
    // An unknown type is only reported; the form is still parsed like type 1.
    if (!(obj1.isNull() || (obj1.isInt() && obj1.getInt() == 1))) {
      error(errSyntaxError, -1, "Unknown form type");
    }

    dict->lookupNF("OC", &obj1);
    if (!obj1.isNull()) {
      form->ocMembership = adoptRef(parseOC(xref, &obj1));
    }

    dict->lookup("BBox", &obj1);
    // Exactly four numbers are required. They are stored as given and not sorted, so [100 0 0 50]
    // leaves a first x larger than the second.
    int bboxOk = obj1.isArray() && obj1.arrayGetLength() == 4;
    for (int i = 0; bboxOk && i < 4; ++i) {
      obj1.arrayGet(i, &obj2);
      if (obj2.isNum()) {
        form->bbox[i] = obj2.getNum();
      } else {
        bboxOk = 0;
      }
    }
    if (!bboxOk) {
      error(errSyntaxError, -1, "Bad form bounding box");
      form->ref.num = form->ref.gen = -1; // nothing cached under it
      form = nullptr;
    } else {
      dict->lookupNumbers("Matrix", 6, form->matrix);

      dict->lookup("Resources", &obj1);
      // Passing the set on is what lets nested forms see this one. A missing or unusable Resources
      // entry still gives a resources object, built from a null dictionary.
      form->resources =
          adoptRef(new GfxResources(xref, obj1.isDict() ? obj1.getDict() : nullptr, nullptr, formsInProgress));

      dict->lookup("Group", &obj1);
      if (obj1.isDict()) {
        if (obj1.lookupName("S") == "Transparency") {
          form->transpGroup = 1;
          Object obj3;
          obj1.getDict()->lookupNF("CS", &obj3);
          if (!obj3.isNull()) {
            form->blendingColorSpace = adoptRef(GfxColorSpace::parse(&obj3, xref, 0));
          }
          // The current value, 0 from the constructor, goes in as the default. Both flags are read
          // only for a Transparency group, so other forms keep 0.
          form->isolated = obj1.lookupBool("I", form->isolated);
          form->knockout = obj1.lookupBool("K", form->knockout);
        }
      }
    }
  }

  // An own set goes away as a whole, so a failed form has to be taken out only when the set
  // belongs to the caller.
  if (ownSet) {
    delete ownSet;
  } else if (!form) {
    gfxFormsInProgressRemove(formsInProgress, r);
  }
  return form.release();
}

//------------------------------------------------------------------------
// GfxPSXObject
//------------------------------------------------------------------------

GfxPSXObject::GfxPSXObject() {}

GfxPSXObject::~GfxPSXObject() {}

GfxXObject *GfxPSXObject::copy() {
  GfxPSXObject *ps = new GfxPSXObject();
  ps->ref = ref;
  ps->xref = xref;
  obj.copy(&ps->obj);
  level1.copy(&ps->level1);
  return ps;
}

// The PostScript code is not read here; the object only records where to find it.
GfxPSXObject *GfxPSXObject::parse(Object *objA, Object *stream, XRef *xref) {
  Object fetched;
  if (!stream) {
    objA->fetch(xref, &fetched);
    stream = &fetched;
  }
  if (!stream->isStream()) {
    return nullptr;
  }
  GfxPSXObject *ps = new GfxPSXObject();
  ps->xref = xref;
  gfxGetObjRef(objA, &ps->ref);
  objA->copy(&ps->obj);
  Object obj1;
  stream->streamGetDict()->lookup("Level1", &obj1);
  // The entry is resolved once to make sure it is a stream, then stored unresolved. Without a
  // valid stream level1 keeps its initial value.
  if (obj1.isStream()) {
    stream->streamGetDict()->lookupNF("Level1", &ps->level1);
  }
  return ps;
}
