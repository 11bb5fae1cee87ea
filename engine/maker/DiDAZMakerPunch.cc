// The page editor's redaction: what lies under areas of a page taken out of
// its content for good, the covered pixels of the images it keeps
// overwritten, the areas painted or cut out, and characters deleted by
// their position in the page's text.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Geometry/CQuadrilateral.h"
#include "Geometry/PathLib/PathBoolean.h"
#include "Geometry/PathLib/TPath.h"
#include "diDAZWriter/Encoder/CCITT4Encoder.h"
#include "diDAZWriter/Encoder/CDCTEncoder.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/ScanOutputDevBase.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XObjScanInfo.h"
#include "diDAZWriter/XPDObj.h"
#include "maker/DiDAZMaker.h"
#include "maker/DiDAZMakerInternal.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "pdf/core/Dict.h"
#include "pdf/core/GCache.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/ObjRef.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/stream/ImageStream.h"
#include "pdf/stream/Stream.h"
#include "raster/TriangleRasterizer.h"
#include "util/Error.h"
#include "util/GIntHash.h"
#include "util/GList.h"
#include "util/GString.h"

using maker_detail::RewriteLock;

namespace {

// Corners beyond this cover any page; clamping keeps the path booleans and
// pixel arithmetic finite.
constexpr double maxCorner = 1e7;
// Images are rewritten row by row, but a side from file data is still
// bounded before anything is sized by it.
constexpr int maxPunchSide = 65500;

// A copy with finite, clamped corners; false when a corner is not a number.
bool saneQuad(const CQuadrilateral &in, CQuadrilateral *out) {
  // The finite test has to come before the clamp, which would pass a NaN straight through. An
  // infinite corner is refused as well, while a finite 3e9 becomes 1e7. After a false return the
  // contents of out are not to be used, since earlier corners may already be written.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(in.pts[i].x) || !std::isfinite(in.pts[i].y)) return false;
    out->pts[i] = {std::clamp(in.pts[i].x, -maxCorner, maxCorner), std::clamp(in.pts[i].y, -maxCorner, maxCorner)};
  }
  // The corners were assigned directly, so the bounding box has to be worked out again from the
  // clamped values.
  out->CalcBBox();
  return true;
}

// Where segments ab and cd cross inside both; false when they do not.
bool crossing(TFPoint a, TFPoint b, TFPoint c, TFPoint d, TFPoint *x) {
  // The cross product of the two directions is zero when the segments are parallel or one of them
  // has no length; the test below keeps that case out of the divisions.
  const double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
  if (den == 0) return false;
  // t is the fraction of the way along ab, and u the same along cd. For ab from (0,0) to (10,10)
  // and cd from (10,0) to (0,10), den is 200 and both come out as 0.5, so the crossing is (5,5).
  const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
  const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
  // The ends are excluded, so sides that merely touch at a corner are no crossing and the
  // quadrilateral stays in one piece.
  if (t <= 0 || t >= 1 || u <= 0 || u >= 1) return false;
  *x = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  return true;
}

// A triangle as a quadrilateral whose fourth corner halves its last side,
// so that every corner test sees a proper convex shape.
CQuadrilateral triangle(TFPoint a, TFPoint b, TFPoint c) {
  // Corners (0,0), (10,0), (0,10) get (0,5) as the fourth, which lies on the edge back to the
  // first corner and so adds no area.
  return CQuadrilateral(a.x, a.y, b.x, b.y, c.x, c.y, (c.x + a.x) / 2, (c.y + a.y) / 2);
}

// The areas with finite corners; a quadrilateral whose sides cross (a bow
// tie) becomes its two triangles, which is the region it paints.
std::vector<CQuadrilateral> saneQuads(GList *quads) {
  // The result can be shorter than the input, because null and non-finite entries are dropped, or
  // longer, because a bow tie yields two shapes. A null list gives an empty result, which
  // PunchPageWithQuadrilaterals takes as nothing to do.
  std::vector<CQuadrilateral> out;
  for (int i = 0; quads && i < quads->getLength(); ++i) {
    const auto *q = static_cast<const CQuadrilateral *>(quads->get(i));
    CQuadrilateral c;
    if (!q || !saneQuad(*q, &c)) continue;
    const TFPoint *p = c.pts;
    TFPoint x;
    // Corners (0,0), (10,10), (10,0), (0,10) cross at (5,5) on their first and third sides. The
    // pieces are then (0,0), (5,5), (0,10) on the left and (5,5), (10,10), (10,0) on the right.
    if (crossing(p[0], p[1], p[2], p[3], &x)) {
      out.push_back(triangle(p[0], x, p[3]));
      out.push_back(triangle(x, p[1], p[2]));
    } else if (crossing(p[1], p[2], p[3], p[0], &x)) {
      // Here the second and fourth sides cross, so the pieces pair the corners the other way: 1
      // with 0, and 2 with 3, each closed by the crossing point.
      out.push_back(triangle(p[1], x, p[0]));
      out.push_back(triangle(x, p[2], p[3]));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Reads a size without letting a bad one through: a missing, non-numeric, zero or negative value
// gives 0, and one too large gives maxPunchSide + 1, so the callers' range checks refuse both. The
// comparison is made in double because casting an out-of-range double to int is undefined; 1e12
// becomes 65501 and not some arbitrary number.
int dictInt(Dict *d, const char *key) {
  Object v;
  if (!d->lookup(key, &v)->isNum()) return 0;
  const double n = v.getNum();
  return n > 0 && n < (double)maxPunchSide + 1 ? (int)n : n <= 0 ? 0 : maxPunchSide + 1;
}

// The rows and columns of the image kept (outside: blank) and the
// triangles to blank, in pixels.
struct PunchWindow {
  // Row 0 is the top of the image. spans() keeps the row numbered bottom, so top and bottom are
  // both inclusive there.
  int top, bottom, left, right;
  std::vector<TriangleRasterizer> tris;

  // The boxes and areas of the scan record are in the unit square of the image with y pointing up,
  // while pixel rows run down, hence the 1 - y in each row computation.
  PunchWindow(const XObjScanInfo *rec, int w, int h) {
    const double *v = rec->visibleBox;
    // A visible box at least as wide and as high as the image crops nothing. Otherwise the limits
    // are rounded and moved one pixel outward: with h = 100 and a box from y 0.3 to 0.9, top is 9
    // and bottom is 71.
    if (v[2] - v[0] < 1 || v[3] - v[1] < 1) {
      top = std::max(0, (int)((1 - v[3]) * h + 0.5 - 1));
      bottom = std::min(h, (int)((1 - v[1]) * h + 0.5 + 1));
      left = std::max(0, (int)(v[0] * w + 0.5 - 1));
      right = std::min(w, (int)(v[2] * w + 0.5 + 1));
    } else {
      top = left = 0;
      bottom = h;
      right = w;
    }
    for (const CQuadrilateral &q : rec->punchQuads) {
      int px[4], py[4];
      for (int i = 0; i < 4; ++i) {
        // An area may reach far outside the image, so the value is limited while still a double;
        // the cast to int would otherwise be undefined for huge coordinates.
        px[i] = (int)std::clamp(q.pts[i].x * w + 0.5, -1e6, 1e6);
        py[i] = (int)std::clamp((1 - q.pts[i].y) * h + 0.5, -1e6, 1e6);
      }
      // The area is split along the diagonal from corner 0 to corner 2, since the rasterizer takes
      // triangles. The two halves share that edge, so their runs may overlap in a row.
      tris.emplace_back(px[0], py[0], px[1], py[1], px[2], py[2]);
      tris.emplace_back(px[2], py[2], px[3], py[3], px[0], py[0]);
    }
  }

  // Calls blank(from, to) for each run of pixels of row r to overwrite.
  template <typename F> void spans(int r, int w, F blank) const {
    // Rows outside the visible part are blanked whole, which makes the column limits and triangles
    // irrelevant for them.
    if (r < top || r > bottom) {
      blank(0, w);
      return;
    }
    // The runs are half-open and may overlap, so blank must be harmless when repeated. With w =
    // 100, left = 19 and right = 81, columns 0 to 17 and 80 to 99 are blanked.
    if (left >= 2) blank(0, std::min(w, left - 1));
    if (right >= 2 && right + 1 < w) blank(right - 1, w);
    for (const TriangleRasterizer &t : tris) {
      int xa, xb;
      if (!t.getScanline(r, &xa, &xb)) continue;
      // The scanline's last column is inclusive, hence the + 1. For w = 100 a scanline from -5 to
      // 10 becomes the run 0 to 11, and one wholly outside the image gives from >= to and is
      // skipped. Without the limits the fills in punchMono and punchColor would write outside
      // their row.
      const int from = std::max(xa, 0), to = std::min(xb + 1, w);
      if (from < to) blank(from, to);
    }
  }
};

// Puts the new stream in place of the object; false when the writer would
// not take it (the stream is then deleted).
bool replaceImage(XDiDAZWriter *writer, XRef *xref, Object *ref, Stream *s) {
  // The writer's editable record for the object takes the new stream, so the object keeps its
  // reference and whatever names it sees the new content.
  XPDObj *rec = writer->TouchObjectX(ref);
  if (!rec) {
    delete s;
    return false;
  }
  Object v;
  rec->SetObj(v.initStream(s));
  const Ref r = refOf(*ref);
  // The cache is keyed by the reference, which has not changed; an image parsed earlier would
  // still be served from it if the entry stayed.
  if (GCache<GfxXObject> *cache = xref->getXObjectCache()) cache->remove(&r);
  return true;
}

// True for a Decode that starts at 1, such as [1 0]. A missing, empty or non-numeric Decode counts
// as the default order.
bool isInverted(Dict *d) {
  Object dec, first;
  return d->lookup("Decode", &dec)->isArray() && dec.arrayGetLength() > 0 && dec.arrayGet(0, &first)->isNum() &&
         first.getNum() == 1;
}

// A copy of the dictionary without the keys named.
void copyDictExcept(Dict *from, XRef *xref, Object *to, std::initializer_list<const char *> drop) {
  to->initDict(xref);
  for (int i = 0; i < from->getLength(); ++i) {
    const char *k = from->getKey(i);
    bool dropped = false;
    for (const char *d : drop) dropped = dropped || !std::strcmp(k, d);
    if (dropped) continue;
    Object v;
    // Values are copied unresolved, so a colour space or mask held by reference stays a reference
    // and is not expanded into the new dictionary.
    to->dictSet(k, from->getValNF(i, &v));
  }
}

// Reads the image's h rows, has fill turn each (line, row number) into out
// and encodes out; then finishes the chain and puts the stream at dst. 1 on
// success; otherwise the chain and its stream go and dst stays as it was.
int encodeRows(PDFExporter *exporter, XDiDAZWriter *writer, Object *dst, ImageStream &in, int h, CEncoder *chain,
               std::vector<unsigned char> &out, const std::function<void(const unsigned char *, int)> &fill) {
  // The stream is rewound before its validity is asked. After that each row goes through the same
  // out buffer, whose size is fixed here, so fill must overwrite it and not resize it.
  in.reset();
  const long len = (long)out.size();
  bool ok = in.isValid();
  for (int r = 0; ok && r < h; ++r) {
    const unsigned char *line = in.getLine();
    // An image with too few rows fails as a whole and is not padded, so dst is not replaced by a
    // half-read picture.
    if (!line) {
      error(errSyntaxError, -1, "Image to punch ends early");
      ok = false;
      break;
    }
    fill(line, r);
    ok = chain->Encode(out.data(), len) == len;
  }
  // Reading ends before the replacement below, because dst can be the very object the rows came
  // from.
  in.close();
  if (!ok) {
    exporter->DeleteStreamEncoder(chain);
    return 0;
  }
  Stream *s = exporter->CloseStreamEncoder(chain);
  // The result is 1 only if the encoder chain yielded a stream and the writer accepted it.
  return s && replaceImage(writer, exporter->GetDocument()->getXRef(), dst, s) ? 1 : 0;
}

} // namespace

// A deep copy: the caller owns the new list and the quadrilaterals in it. A null list gives an
// empty list, while the entries themselves must not be null.
GList *DiDAZMaker::DupQuadrilaterals(GList *quads) {
  auto *out = new GList();
  for (int i = 0; quads && i < quads->getLength(); ++i) {
    const auto *q = static_cast<const CQuadrilateral *>(quads->get(i));
    out->append(new CQuadrilateral(q->pts[0].x, q->pts[0].y, q->pts[1].x, q->pts[1].y, q->pts[2].x, q->pts[2].y,
                                   q->pts[3].x, q->pts[3].y));
  }
  return out;
}

// Turns the boxes into quadrilaterals and hands them to PunchPageWithQuadrilaterals. DupBoxes puts
// the corners in order, also in the caller's own rectangles, so x1 <= x2 and y1 <= y2 hold when
// the corners are laid out.
int DiDAZMaker::PunchPageWithBoxes(int page, GList *boxes, int red, int green, int blue, int clipOut, int textOnly,
                                   int imageFilter) {
  if (!ready() || !boxes || boxes->getLength() == 0) return 0;
  GList quads;
  for (const CPDFRect &b : maker_detail::DupBoxes(boxes)) {
    quads.append(new CQuadrilateral(b.x1, b.y1, b.x2, b.y1, b.x2, b.y2, b.x1, b.y2));
  }
  const int result = PunchPageWithQuadrilaterals(page, &quads, red, green, blue, clipOut, textOnly, imageFilter);
  // The list holds bare pointers, and the page punch works on copies made by saneQuads, so the
  // quadrilaterals are deleted here.
  for (int i = 0; i < quads.getLength(); ++i) delete static_cast<CQuadrilateral *>(quads.get(i));
  return result;
}

// Takes four points, that is eight doubles, per area; count is in points, so the array must hold 2
// * count doubles. Points left over after the last full group are ignored: a count of 9 gives two
// areas.
int DiDAZMaker::PunchPageWithPathPoints(int page, double *points, int count, int red, int green, int blue, int clipOut,
                                        int textOnly, int imageFilter) {
  if (!ready() || !points || count <= 3) return 0;
  GList quads;
  for (int g = 0; g + 4 <= count; g += 4) {
    const double *p = points + 2 * g;
    // The points come row by row and are reordered to run around the shape. (0,10), (10,10),
    // (0,0), (10,0) become (0,0), (10,0), (10,10), (0,10); in the given order the sides would
    // cross and saneQuads would split the area into a bow tie.
    quads.append(new CQuadrilateral(p[4], p[5], p[6], p[7], p[2], p[3], p[0], p[1]));
  }
  const int result = PunchPageWithQuadrilaterals(page, &quads, red, green, blue, clipOut, textOnly, imageFilter);
  for (int i = 0; i < quads.getLength(); ++i) delete static_cast<CQuadrilateral *>(quads.get(i));
  return result;
}

int DiDAZMaker::PunchPageWithExclusionAnnots(int page, GList *indexes, int red, int green, int blue, int clipOut,
                                             int textOnly) {
  if (!ready() || page < 1 || page > doc->getCatalog()->getNumPages()) return 0;
  GList *quads;
  {
    // The lock covers just the collecting of the annotations' areas and is released before the
    // page punch takes its own RewriteLock.
    maker_detail::DocLock lock(doc);
    quads = GetExclusionQuadrilateralsFromAnnotsInPage(doc, page, nullptr, nullptr, indexes);
  }
  if (!quads) return 0;
  const int result = PunchPageWithQuadrilaterals(page, quads, red, green, blue, clipOut, textOnly, 0);
  DeleteQuadrilateralList(quads);
  return result;
}

// Rewrites the page's content without what lies under the areas, overwrites pixels in the images
// that stay, then paints or clips the areas. It returns 1 if every step worked. A 0 does not prove
// the page is unchanged, since an image, the cover or the clip can fail after the content was
// rewritten.
int DiDAZMaker::PunchPageWithQuadrilaterals(int page, GList *quads, int red, int green, int blue, int clipOut,
                                            int textOnly, int imageFilter) {
  if (!ready() || !exporter || !quads || quads->getLength() == 0) return 0;
  if (page < 1 || page > doc->getCatalog()->getNumPages()) return 0;
  const std::vector<CQuadrilateral> areas = saneQuads(quads);
  if (areas.empty()) return 0;
  RewriteLock lock(doc);
  Catalog *cat = doc->getCatalog();
  XRef *xref = doc->getXRef();
  Ref *pr = cat->getPageRef(page);
  Page *p = cat->getPage(page);
  if (!pr || !p) return 0;
  Object pageRef;
  xref->getRefObj(pr->num, pr->gen, &pageRef);
  // The page must be editable before anything else is done; if the writer has no record for it,
  // the call ends with nothing rewritten.
  if (!writer->TouchObjectX(&pageRef)) return 0;

  // The images kept because they are only partly covered lose the covered
  // pixels; with a filter, those the filter let through.
  bool imagesOk = true;
  // RewritePage calls this after a successful scan, when the use counts and the areas per image
  // are known. Forms share the table with images and are skipped here.
  auto punchImages = [&](XObjScanInfoTable &images) {
    if (textOnly) return;
    for (auto &entry : images) {
      XObjScanInfo *info = entry.second.get();
      if (info->useCount <= 0 || !info->isImage || info->punchQuads.empty()) continue;
      if (imageFilter > 0 && info->ref.num != imageFilter) continue;
      // One failing image does not stop the others; the failure is remembered and turns the final
      // result into 0.
      if (!PunchImage(exporter, writer, info)) imagesOk = false;
    }
  };
  const maker_detail::RewriteOptions opts{1, 0, 1, 0, textOnly, imageFilter};
  // The region callback runs once for each of the two scanners and must give both the same areas,
  // or they would judge the page differently.
  const int rewritten = maker_detail::RewritePage(
      doc, writer, exporter, page, opts, [&](ScanOutputDevBase *dev) { dev->setExclusionBoxes(areas); }, punchImages);
  if (!rewritten) return 0;
  // An incremental save of a PDF appends changed objects and leaves the old ones in the file,
  // where the removed content could still be read. The full rewrite is requested as soon as the
  // page content has changed, before the steps below can fail.
  exporter->SetRewriteOnSave(1);

  // The cover over the areas, or the areas cut out of the page.
  std::unique_ptr<TPath> outline = QuadrilateralsOutline(areas);
  XPDObj *rec = writer->TouchObjectX(&pageRef);
  Dict *pd = rec && rec->GetObj() && rec->GetObj()->isDict() ? rec->GetObj()->getDict() : nullptr;
  bool ok = pd != nullptr;
  // A negative colour component means no cover is wanted. When a colour is given it wins, and
  // clipOut has no effect. Components above 255 count as 255, and 128 is written as 0.502.
  if (ok && red >= 0 && green >= 0 && blue >= 0) {
    // The marker is a PDF comment and runs to the end of its line, so the newline is needed before
    // the next operator. The q and Q pair keeps the colours set here from reaching other content.
    auto *content = new GString("q %%DIDAZ_SAVE_STATE\n");
    content->appendf("{0:.3g} {1:.3g} {2:.3g} rg\n", std::min(red, 255) / 255.0, std::min(green, 255) / 255.0,
                     std::min(blue, 255) / 255.0);
    content->append("1 0 0 RG\n");
    maker_detail::PathToPDFPathString(content, outline.get(), 0);
    // Even-odd: the union's holes are holes whichever way its rings run.
    content->append("f*\nQ %%DIDAZ_RESTORE_STATE\n");
    ok = exporter->AppendPageContent(page, pd, content, nullptr, 0, 1) != nullptr;
  } else if (ok && clipOut) {
    // The crop box is the outer ring of the clip path and the areas are rings inside it. Under the
    // even-odd rule of W* a point in an area lies within two rings and is cut out, while a point
    // elsewhere on the page lies within one and stays.
    const PDFRectangle *c = p->getFileCropBox();
    auto *prefix = new GString("q %%DIDAZ_SAVE_STATE\n");
    prefix->appendf("{0:.2f} {1:.2f} m\n{2:.2f} {1:.2f} l\n{2:.2f} {3:.2f} l\n{0:.2f} {3:.2f} l\nh\n", c->x1, c->y1,
                    c->x2, c->y2);
    maker_detail::PathToPDFPathString(prefix, outline.get(), 1);
    prefix->append("W* n\n");
    // The clip must precede the page's content to affect it, and its q stays open until the Q
    // appended below. The two belong together.
    ok = exporter->PrependPageContent(page, pd, prefix, nullptr, 0, 1) != nullptr;
    if (ok) {
      // Prepending has altered the page's contents, so the dictionary is looked up again before
      // the closing part is added.
      rec = writer->TouchObjectX(&pageRef);
      pd = rec && rec->GetObj() && rec->GetObj()->isDict() ? rec->GetObj()->getDict() : nullptr;
      ok = pd && exporter->AppendPageContent(page, pd, new GString("Q %%DIDAZ_RESTORE_STATE\n"), nullptr, 0, 1);
    }
  }
  return ok && imagesOk ? 1 : 0;
}

// The keys of the hash are the character positions and its values are ignored. With a null or
// empty hash the page is still rewritten, with no characters to remove.
int DiDAZMaker::DeleteChars(int page, GIntHash *positions) {
  if (!ready() || !exporter || page < 1 || page > doc->getCatalog()->getNumPages()) return 0;
  std::unordered_set<int> keys;
  if (positions) {
    GIntHashIter *iter;
    int key;
    void *val;
    positions->startIter(&iter);
    while (positions->getNext(&iter, &key, &val)) keys.insert(key);
    positions->killIter(&iter);
  }
  RewriteLock lock(doc);
  Ref *pr = doc->getCatalog()->getPageRef(page);
  if (!pr) return 0;
  Object pageRef;
  doc->getXRef()->getRefObj(pr->num, pr->gen, &pageRef);
  if (!writer->TouchObjectX(&pageRef)) return 0;
  // Text-only is set and no image callback is passed, so PunchImage is not reached from here, and
  // no cover or clip is added.
  const maker_detail::RewriteOptions opts{1, 0, 1, 0, 1, 0};
  // The scanners receive a pointer to keys, which therefore has to outlive the whole rewrite.
  const int ok = maker_detail::RewritePage(doc, writer, exporter, page, opts,
                                           [&](ScanOutputDevBase *dev) { dev->setCharPositionsToRemove(&keys); });
  if (ok) exporter->SetRewriteOnSave(1);
  return ok;
}

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

int DiDAZMaker::PunchImage(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info) {
  // Chooses the one-bit or the multi-bit path for an image, then treats its mask with the same
  // areas. A reference that does not lead to a stream has no pixels to overwrite and counts as
  // success.
  XRef *xref = exporter->GetDocument()->getXRef();
  Object ref, img, dst;
  xref->getRefObj(info->ref.num, info->ref.gen, &ref);
  if (!ref.fetch(xref, &img)->isStream()) return 1;
  // The covered draws name the copy; the image itself stays for the rest.
  if (info->punchCopy) {
    dst.initPtr(info->punchCopy);
  } else {
    ref.copy(&dst);
  }
  Dict *d = img.streamGetDict();
  Object v;
  // Stencil masks have to be recognised before the colour map test, which would refuse one that
  // has no map.
  if (d->lookup("ImageMask", &v)->isBool() && v.getBool()) return punchMono(exporter, writer, info, &ref, &dst);
  if (!info->colorMap) {
    error(errSyntaxError, -1, "Image under a redaction area without a colour map");
    return 0;
  }
  if (info->colorMap->getBits() == 1) return punchMono(exporter, writer, info, &ref, &dst);
  int ok = punchColor(exporter, writer, info, &ref, &dst, info->colorMap.get(), 0);
  // A mask the image shares with others is punched into a new object that
  // only the punched image names.
  auto punchMask = [&](const char *key, const std::function<int(Object *, Object *)> &punch) {
    // Without a private copy the mask is read and written in place. With one, the shared mask must
    // stay as it is for the other draws, so the result goes to a new object.
    Object maskRef;
    d->lookupNF(key, &maskRef);
    if (!info->punchCopy) return punch(&maskRef, &maskRef);
    // The copy is looked up after punchColor has replaced its stream, because the mask entry must
    // be set in the new dictionary. That dictionary still names the shared mask until the set
    // below, which happens once the new mask is complete.
    XPDObj *target = ok ? writer->TouchObjectX(&dst) : nullptr;
    if (!target || !target->GetObj() || !target->GetObj()->isStream()) return 0;
    XPDObj *mask = writer->NewObject();
    Object maskDst, ptr;
    maskDst.initPtr(mask);
    if (!punch(&maskRef, &maskDst)) return 0;
    target->GetObj()->streamGetDict()->set(key, ptr.initPtr(mask));
    return 1;
  };
  Object sm, mask;
  if (d->lookup("SMask", &sm)->isStream()) {
    GfxImageColorMap *smMap = info->sMaskColorMap.get();
    // The mask is handled before ok is consulted, so a failed colour part does not skip an
    // in-place mask. A soft mask without a colour map fails the image.
    ok = smMap &&
         punchMask("SMask",
                   [&](Object *src, Object *to) { return punchColor(exporter, writer, info, src, to, smMap, 1); }) &&
         ok;
  } else if (d->lookup("Mask", &mask)->isStream()) {
    ok = punchMask("Mask", [&](Object *src, Object *to) { return punchMono(exporter, writer, info, src, to); }) && ok;
  }
  // The parsed image holds its masks.
  const Ref r = refOf(dst);
  if (GCache<GfxXObject> *cache = xref->getXObjectCache()) cache->remove(&r);
  return ok;
}

// Punches in place, with the same object as source and destination. isMask makes no difference to
// the result.
int DiDAZMaker::PunchMonoImage(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref,
                               int isMask) {
  (void)isMask;
  return punchMono(exporter, writer, info, ref, ref);
}

int DiDAZMaker::PunchColorImage(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref,
                                GfxImageColorMap *colorMap, int isSoftMask) {
  return punchColor(exporter, writer, info, ref, ref, colorMap, isSoftMask);
}

// Decodes a one-bit image or mask from ref, blanks the covered pixels and stores it at dst as
// CCITT Group 4. The reference must be indirect; a direct object is refused.
int DiDAZMaker::punchMono(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref, Object *dst) {
  XRef *xref = exporter->GetDocument()->getXRef();
  Object img;
  if (!isRefLike(*ref) || !ref->fetch(xref, &img)->isStream()) return 0;
  Dict *d = img.streamGetDict();
  const int w = dictInt(d, "Width"), h = dictInt(d, "Height");
  if (w <= 0 || h <= 0 || w > maxPunchSide || h > maxPunchSide) {
    error(errSyntaxError, -1, "Image to punch has a bad size");
    return 0;
  }
  const bool inverted = isInverted(d);
  Object nd, v, parms;
  // Decode is dropped because the rows below are written with it already applied; keeping it would
  // invert the picture a second time. The filter entries go since the data gets a new encoding.
  copyDictExcept(d, xref, &nd, {"Filter", "Length", "DecodeParms", "Decode", "DP", "F"});
  nd.dictSet("BitsPerComponent", v.initInt(1));
  nd.dictSet("Filter", v.initName("CCITTFaxDecode"));
  parms.initDict(xref);
  // A negative K selects Group 4. Columns must be given, as the filter otherwise assumes 1728
  // pixels per row.
  parms.dictSet("K", v.initInt(-1));
  parms.dictSet("Columns", v.initInt(w));
  nd.dictSet("DecodeParms", &parms);
  CEncoder *base = exporter->OpenStreamEncoder(&nd, 0);
  if (!base) return 0;
  auto *chain = new CCITT4Encoder(base, w, h, 0);
  if (!chain->Open()) {
    exporter->DeleteStreamEncoder(chain);
    return 0;
  }
  ImageStream in(img.getStream(), w, 1, 1);
  const PunchWindow win(info, w, h);
  // Rows are padded to whole bytes: a width of 10 takes 2.
  std::vector<unsigned char> pix((size_t)w), packed((size_t)((w + 7) / 8));
  return encodeRows(exporter, writer, dst, in, h, chain, packed, [&](const unsigned char *line, int r) {
    for (int x = 0; x < w; ++x) pix[(size_t)x] = (line[x] & 1) ^ (inverted ? 1 : 0);
    // A 1 is white in DeviceGray and leaves the page unpainted in a mask, so covered pixels get
    // that value.
    win.spans(r, w, [&](int from, int to) { std::fill(pix.begin() + from, pix.begin() + to, 1); });
    std::fill(packed.begin(), packed.end(), 0);
    for (int x = 0; x < w; ++x) {
      // The encoder is given set bits for the 0 samples, the black ones. Pixel 10 is bit 0x20 of
      // byte 1. The row was cleared first because bits are only ever switched on here.
      if (!pix[(size_t)x]) packed[(size_t)(x >> 3)] |= (unsigned char)(0x80 >> (x & 7));
    }
  });
}

// Stores an image or soft mask at dst with 8 bits per component and its covered pixels set to the
// blank sample. Colour map and stream must describe the same image, since the row layout comes
// from the map and the size from the dictionary.
int DiDAZMaker::punchColor(PDFExporter *exporter, XDiDAZWriter *writer, XObjScanInfo *info, Object *ref, Object *dst,
                           GfxImageColorMap *colorMap, int isSoftMask) {
  XRef *xref = exporter->GetDocument()->getXRef();
  Object img;
  if (!colorMap || !isRefLike(*ref) || !ref->fetch(xref, &img)->isStream()) return 0;
  Dict *d = img.streamGetDict();
  const int w = dictInt(d, "Width"), h = dictInt(d, "Height");
  const int bits = colorMap->getBits(), comps = colorMap->getNumPixelComps();
  if (w <= 0 || h <= 0 || w > maxPunchSide || h > maxPunchSide || comps < 1 || comps > gfxColorMaxComps || bits < 1 ||
      bits > 16) {
    error(errSyntaxError, -1, "Image to punch has a bad size");
    return 0;
  }
  // Samples arrive as 0 .. maxIn (16-bit ones as their high byte) and go
  // out as 8 bits: scaled, except indexes, whose decode range is widened
  // instead.
  const int maxIn = bits >= 8 ? 255 : (1 << bits) - 1;
  // An index names a palette entry, so scaling it would pick another colour. Plain samples can be
  // scaled: a 4-bit 7 becomes 7 * 255 / 15 = 119, the same share of the range, which is why their
  // Decode entry can stay.
  GfxColorSpace *cs = colorMap->getColorSpace();
  const bool indexed = cs && cs->getMode() == csIndexed;
  const bool scale = maxIn != 255 && !indexed;
  int blank = xobjBlankSample(colorMap, isSoftMask);
  // The blank sample is in the source's range and needs the same scaling as the pixels around it.
  if (scale) blank = blank * 255 / maxIn;

  Object nd, v;
  copyDictExcept(d, xref, &nd, {"Filter", "Length", "BitsPerComponent", "DecodeParms", "DP", "F"});
  nd.dictSet("BitsPerComponent", v.initInt(8));
  if (indexed && maxIn != 255) {
    Object dec;
    dec.initArray(xref);
    const double lo = colorMap->getDecodeLow(0), hi = colorMap->getDecodeHigh(0);
    dec.arrayAdd(v.initReal(lo));
    // For a 4-bit palette image decoding 0 to 15, the new upper end is 0 + 15 * 255 / 15 = 255, so
    // a stored 7 still decodes to entry 7.
    dec.arrayAdd(v.initReal(lo + (hi - lo) * 255.0 / maxIn));
    nd.dictSet("Decode", &dec);
  }
  Object cso;
  if (!isSoftMask && d->lookup("ColorSpace", &cso)->isNull()) {
    // A JPEG 2000 image may carry its space in its data only.
    nd.dictSet("ColorSpace", v.initName(comps == 1 ? "DeviceGray" : comps == 3 ? "DeviceRGB" : "DeviceCMYK"));
  }
  const int kind = img.getStream()->getKind();
  // DCT and JPEG 2000 sources with 1, 3 or 4 components go out as DCT; others, such as a
  // two-component image, take the exporter's own encoder.
  const bool jpeg = (kind == strDCT || kind == strJPX) && (comps == 1 || comps == 3 || comps == 4);
  CEncoder *chain;
  if (jpeg) {
    nd.dictSet("Filter", v.initName("DCTDecode"));
    CEncoder *base = exporter->OpenStreamEncoder(&nd, 0);
    if (!base) return 0;
    chain = new CDCTEncoder(base, w, h, comps, 0);
    if (!chain->Open()) {
      exporter->DeleteStreamEncoder(chain);
      return 0;
    }
  } else {
    chain = exporter->OpenStreamEncoder(&nd, 1);
    if (!chain) return 0;
  }
  ImageStream in(img.getStream(), w, comps, bits);
  const PunchWindow win(info, w, h);
  std::vector<unsigned char> row((size_t)w * (size_t)comps);
  return encodeRows(exporter, writer, dst, in, h, chain, row, [&](const unsigned char *line, int r) {
    for (size_t i = 0; i < row.size(); ++i) {
      row[i] = scale ? (unsigned char)(std::min<int>(line[i], maxIn) * 255 / maxIn) : line[i];
    }
    win.spans(r, w, [&](int from, int to) {
      // Runs are in pixels and the row is in samples, so with 3 components the run 10 to 20 fills
      // samples 30 to 59.
      std::fill(row.begin() + (long)from * comps, row.begin() + (long)to * comps, (unsigned char)blank);
    });
  });
}
