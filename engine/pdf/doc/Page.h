// One page of an open document: its attributes (boxes, rotation, resources
// and other page objects, inherited through the page tree) and the objects
// of its content, annotations and beads, and, once asked for, the list of
// its annotations kept between drawings. Pages are made and owned by the
// Catalog.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pdf/core/Object.h"
#include "pdf/core/PDFRectangle.h"
#include "util/RefPtr.h"

class Annots;
class Catalog;
class Dict;
class Links;
class GHash;
class PDFDoc;
class XRef;
class GfxResources;
class OutputDev;
class Annot;
class Gfx;

//------------------------------------------------------------------------
// PageAttrs
//------------------------------------------------------------------------

class PageAttrs {
public:
  // Defaults: every box 0 0 50 50, no crop box of its own, rotation 0.
  PageAttrs();
  // The parent's inherited attributes (or the root defaults when parent is
  // nullptr) overridden by a page or page-tree node dictionary.
  PageAttrs(PageAttrs *parent, Dict *dict);
  ~PageAttrs();

  PageAttrs(const PageAttrs &) = delete;
  PageAttrs &operator=(const PageAttrs &) = delete;

  // Clips the crop, bleed, trim and art boxes to the media box.
  void clipBoxes();

  PDFRectangle *getMediaBox() { return &mediaBox; }
  // The box the page is shown with: the view crop while one is set, else
  // the page's own crop box. Drawing, page sizes and text read this one;
  // on a thread inside a FileBoxScope it is the document's crop box.
  PDFRectangle *getCropBox() { return haveViewCrop && fileBoxDepth == 0 ? &viewCropBox : &cropBox; }
  // The crop box as the document holds it (the media box when the page has
  // none), whatever view crop is set: what edits and copies write.
  PDFRectangle *getFileCropBox() { return &cropBox; }
  // Whether the document gives the page a crop box (its own or inherited);
  // a view crop never counts.
  int isCropped() const { return haveCropBox; }
  PDFRectangle *getBleedBox() { return &bleedBox; }
  PDFRectangle *getTrimBox() { return &trimBox; }
  PDFRectangle *getArtBox() { return &artBox; }
  int getRotate() const { return rotate; }
  // The size of a unit of the page's space in 1/72 inch (/UserUnit).
  double getUserUnit() const { return userUnit; }
  Object *getLastModified() { return &lastModified; }
  Object *getBoxColorInfo() { return &boxColorInfo; }
  Object *getGroup() { return &group; }
  Object *getMetadata() { return &metadata; }
  Object *getPieceInfo() { return &pieceInfo; }
  Object *getSeparationInfo() { return &separationInfo; }
  Object *getResourceDict() { return &resources; }
  Dict *getResourceDictPtr() { return resources.isDict() ? resources.getDict() : nullptr; }

  // The parsed resources, made on first use from the resource dictionary
  // (none when it is no dictionary) and kept; the attributes hold one
  // reference. Called under the document lock.
  GfxResources *getResources(XRef *xref);
  // Replaces the resources by a copy of res; the parsed resources are
  // dropped so the next use parses the new dictionary.
  void setResources(Object *res, XRef *xref);
  // Counts setResources calls: a verdict drawn from the resources is stale
  // once it moves.
  unsigned getResourceEdits() const { return resourceEdits.load(std::memory_order_acquire); }

  // The document's boxes (with the own-crop-box flag) of another page's
  // attributes; the view crop stays.
  void setBoxes(PageAttrs *from);
  // Normalised to 0 to 359.
  void setRotate(int r);
  // The media box as given; a page without a crop box of its own is then
  // cropped to it.
  void setMediaBox(const PDFRectangle &box);
  // The document's crop box as given; own says whether the page now has it
  // of its own (a stored /CropBox).
  void setCropBox(const PDFRectangle &box, int own = 1) {
    cropBox = box;
    haveCropBox = own;
  }

  // A crop for display only: it changes what getCropBox answers and nothing
  // that is written or copied. Set and cleared under the document lock.
  void setViewCropBox(const PDFRectangle &box) {
    viewCropBox = box;
    haveViewCrop = true;
  }
  void clearViewCropBox() { haveViewCrop = false; }
  bool hasViewCropBox() const { return haveViewCrop; }

  // While one lives, getCropBox on this thread ignores view crops: an editor
  // that holds the document lock works on, clips to and writes what the
  // file holds, while other threads go on drawing the view.
  class FileBoxScope {
  public:
    FileBoxScope() { ++fileBoxDepth; }
    ~FileBoxScope() { --fileBoxDepth; }
    FileBoxScope(const FileBoxScope &) = delete;
    FileBoxScope &operator=(const FileBoxScope &) = delete;
  };

  // Reads one box: an array of exactly four numbers. 1 when box was set,
  // 0 when it was left unchanged.
  static int readBox(Dict *dict, const char *key, PDFRectangle *box);

private:
  void dropResourceCache();

  PDFRectangle mediaBox;
  PDFRectangle cropBox;
  int haveCropBox;
  PDFRectangle viewCropBox;
  bool haveViewCrop = false;
  static inline thread_local int fileBoxDepth = 0;
  PDFRectangle bleedBox;
  PDFRectangle trimBox;
  PDFRectangle artBox;
  int rotate;
  double userUnit;
  Object lastModified;
  Object boxColorInfo;
  Object group;
  Object metadata;
  Object pieceInfo;
  Object separationInfo;
  Object resources;
  RefPtr<GfxResources> resCache;
  std::atomic<unsigned> resourceEdits{0};
};

//------------------------------------------------------------------------
// Page
//------------------------------------------------------------------------

class Page {
public:
  // Takes attrs over.
  Page(PDFDoc *docA, int numA, Dict *pageDict, PageAttrs *attrsA);
  // An empty page standing for one that cannot be read: default attributes,
  // no contents, annotations or beads.
  Page(PDFDoc *docA, int numA);
  ~Page();

  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;

  // Whether a page made from pageDict would report nothing about its own
  // entries (beads, annotations and contents of usable types).
  static bool entriesReadable(Dict *pageDict);

  int isOk() const { return ok; }
  int getNum() const { return num; }
  PDFDoc *getDoc() const { return doc; }
  XRef *getXRef() const { return xref; }
  PageAttrs *getAttrs() { return attrs; }

  PDFRectangle *getMediaBox() { return attrs->getMediaBox(); }
  PDFRectangle *getCropBox() { return attrs->getCropBox(); }
  PDFRectangle *getFileCropBox() { return attrs->getFileCropBox(); }
  int isCropped() const { return attrs->isCropped(); }
  PDFRectangle *getBleedBox() { return attrs->getBleedBox(); }
  PDFRectangle *getTrimBox() { return attrs->getTrimBox(); }
  PDFRectangle *getArtBox() { return attrs->getArtBox(); }
  int getRotate() const { return attrs->getRotate(); }
  double getUserUnit() const { return attrs->getUserUnit(); }
  Dict *getResourceDict() { return attrs->getResourceDictPtr(); }

  // The objects as stored (a reference stays a reference).
  Object *getAnnots() { return &annots; }
  Object *getBeads() { return &beads; }
  Object *getContents() { return &contents; }

  // The element of /Annots whose reference has ref's object number, fetched
  // or as stored, stored in obj; obj is left untouched when there is none.
  Object *getAnnot(Ref ref, Object *obj);
  Object *getAnnotNF(Ref ref, Object *obj);

  // The value types holds for the first annotation whose /Subtype is a key
  // of it (0 when none).
  int hasAnnotsWithType(GHash *types);
  // 1 when some annotation's /Subtype is not a key of types.
  int hasAnnotsWithTypeExcept(GHash *types);

  // The kept annotation list: reload drops it first; with create it is
  // built when missing (NULL when reading the annotations failed). The
  // catalog argument is not used.
  Annots *getAnnotList(Catalog *catalog, int reload, int create);
  // Deletes the kept list: 0 when there is none or it has held a widget.
  int removeAnnotList();

  // The clickable areas of the page; the caller deletes the list.
  Links *getLinks();
  // Hands each link to the device's processLink.
  void processLinks(OutputDev *out);

  // Draws the page on a device at hDPI x vDPI per inch of 72 user units
  // (times the page's /UserUnit): rotate is added to the page's own rotation;
  // useMediaBox draws the media box instead of the crop box; crop clips to
  // the crop box; drawContents runs the content; annotMode < 0 draws no
  // annotations; opListMode < 0 runs the content directly, 0 replays the
  // document's display list when there is one, > 0 draws only through a
  // display list; the abort callback may end the drawing.
  void display(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox, int crop, int printing,
               int drawContents, int annotMode, int opListMode, int (*abortCheckCbk)(void *data),
               void *abortCheckCbkData);
  // The same for a slice (x, y, w, h in device pixels of the rotated page;
  // a negative width or height means the whole page).
  void displaySlice(OutputDev *out, double hDPI, double vDPI, int rotate, int useMediaBox, int crop, int sliceX,
                    int sliceY, int sliceW, int sliceH, int printing, int drawContents, int annotMode, int opListMode,
                    int (*abortCheckCbk)(void *data), void *abortCheckCbkData);
  // One annotation (by object number) alone, in a device covering its
  // rectangle: at 72 dpi when it has NoZoom (unless ignoreNoZoom), upright
  // when it has NoRotate. apEntry names another /AP entry to draw;
  // includeHidden draws it even when Hidden.
  void displayAnnot(OutputDev *out, double hDPI, double vDPI, int annotNum, int ignoreNoZoom,
                    int (*abortCheckCbk)(void *data), void *abortCheckCbkData, const char *apEntry = nullptr,
                    int includeHidden = 0);
  void displayAnnotSlice(OutputDev *out, double hDPI, double vDPI, int annotNum, int sliceX, int sliceY, int sliceW,
                         int sliceH, int ignoreNoZoom, int (*abortCheckCbk)(void *data), void *abortCheckCbkData,
                         const char *apEntry = nullptr, int includeHidden = 0);
  // What lies under one annotation: the page content and every other
  // annotation, in its rectangle.
  void displayAnnotBackground(OutputDev *out, double hDPI, double vDPI, int annotNum, int ignoreNoZoom,
                              int (*abortCheckCbk)(void *data), void *abortCheckCbkData);
  void displayAnnotBackgroundSlice(OutputDev *out, double hDPI, double vDPI, int annotNum, int sliceX, int sliceY,
                                   int sliceW, int sliceH, int ignoreNoZoom, int (*abortCheckCbk)(void *data),
                                   void *abortCheckCbkData);
  // The page-space box of a slice; *crop is cleared when the whole crop box
  // is drawn (the box itself clips then).
  void makeBox(double hDPI, double vDPI, int rotate, int useMediaBox, int upsideDown, double sliceX, double sliceY,
               double sliceW, double sliceH, PDFRectangle *box, int *crop);
  // The transformation a fresh graphics state of this page would have.
  void getDefaultCTM(double *ctm, double hDPI, double vDPI, int rotate, int useMediaBox, int upsideDown);

  // Renumbers the page and its kept annotations (the catalog calls it when
  // pages move).
  void setNum(int numA);
  // Replaces the contents object by a copy of contentsA and drops the
  // page's cached display list.
  void setContents(Object *contentsA);
  // Replaces the annotations object by a copy of annotsA.
  void setAnnots(Object *annotsA);
  // Says that what the page draws changed in place (an annotation's
  // appearance, a resource edited through the writer): verdicts kept for the
  // page no longer hold.
  void noteChanged() { contentEdits.fetch_add(1, std::memory_order_acq_rel); }
  // Moves on every change of contents, annotations or resources; never
  // comes back to an earlier value while the page lives.
  unsigned getChangeStamp() const { return contentEdits.load(std::memory_order_acquire) + attrs->getResourceEdits(); }
  // The device's answer to whether the page needs an alpha plane, kept for
  // the stamp it was judged at so that tiles of a page take no document
  // lock to ask again. 1 with *needsAlpha set when one is kept for stamp.
  int getAlphaVerdict(unsigned stamp, int *needsAlpha) const;
  void setAlphaVerdict(unsigned stamp, int needsAlpha);

private:
  // A rotation brought into 0 to 359 by one step of 360.
  static int normaliseRotation(int r);
  // The page-space box of a slice of base (x, y, w, h in device pixels).
  static PDFRectangle sliceBox(const PDFRectangle &base, double hDPI, double vDPI, int rotate, int upsideDown, double x,
                               double y, double w, double h);
  Object *findAnnot(Ref ref, Object *obj, bool fetched);
  // The annotation pass of a page drawing.
  void drawAnnots(Gfx *gfx, int printing, int drawContents, int annotMode);
  // Draws the content of the page through gfx (list or direct, as the
  // display-list mode says).
  void runContents(Gfx *gfx);
  // The start of the single-annotation drawings: the kept list made when
  // missing, the annotation numbered annotNum found in it and its
  // interpreter made (a negative slice width or height: its whole
  // rectangle). NULL when the page holds no such annotation.
  Annot *startAnnot(OutputDev *out, double hDPI, double vDPI, int annotNum, int ignoreNoZoom, int sliceX, int sliceY,
                    int sliceW, int sliceH, int (*abortCheckCbk)(void *data), void *abortCheckCbkData,
                    std::unique_ptr<Gfx> *gfx);

  PDFDoc *doc;
  XRef *xref;
  int num;
  PageAttrs *attrs;
  Object annots;
  Object beads;
  Object contents;
  int ok;
  // The annotation list, made once under the document lock. A holder of
  // a page's annotation lock may look at it without that lock, so the
  // pointer is published atomically.
  class AnnotListSlot {
  public:
    AnnotListSlot() = default;
    AnnotListSlot(const AnnotListSlot &) = delete;
    AnnotListSlot &operator=(const AnnotListSlot &) = delete;
    ~AnnotListSlot();
    Annots *get() const { return list.load(std::memory_order_acquire); }
    Annots *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset(Annots *a = nullptr);
    // Installs a only when no list is there yet (else deletes it), and
    // answers the list in place: two threads making it at once keep one.
    Annots *install(Annots *a);

  private:
    std::atomic<Annots *> list{nullptr};
  };
  AnnotListSlot annotList;
  std::atomic<unsigned> contentEdits{0};
  // (stamp << 2) | 2 | needsAlpha; 0 when nothing is kept. One word, so a
  // reader sees a verdict and its stamp together.
  std::atomic<std::uint64_t> alphaVerdict{0};
};
