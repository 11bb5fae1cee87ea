// The PDF page's links: one LMLink per engine action of an annotation,
// filed under its trigger; destination pages, the standard page names, the
// bytes of embedded media, the first automatic audio link, the subtitles
// of audio links, finding an annotation by object number, and letting go
// of the engine actions behind an annotation's links.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZoomUnits.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/MediaAction.h"
#include "pdf/action/Rendition.h"
#include "platform/base/Log.h"

namespace {

// The embedded data read into memory at most: a stream that inflates to
// more is refused rather than filling memory (players stream larger media
// from the cache file).
constexpr std::size_t maxLinkDataInMemory = std::size_t(256) << 20;
// Bytes read from an embedded stream at a time.
constexpr int linkDataBlock = 131072;

// One link-stream read at a time: the engine keeps one list of links per
// engine object and no lock of its own around it.
std::mutex linkStreamLock;

// The std::string returned is independent of the engine's GString, so a link or a subtitle can
// keep the text however long it lives.
std::string engineText(const GString *borrowed) { return ToUTF8String(borrowed); }

std::string formTitle(const LMForm &form) { return form.title(); }

// A page-space point in bounds space of a page, as boundsPoint: does.
plat::Point toBounds(DiDAZZezevo_lib *engine, int pageNo, double sourceZoom, double x, double y) {
  // The point comes back in thousandths, so dividing by 1000.0 restores units and keeps the
  // fraction: a d.x of 12345 gives 12.345.
  const GPoint d = engine->PG2DP(pageNo, lmzoom::boundsMilliPercent(sourceZoom), TFPoint{x, y});
  return {d.x / 1000.0, d.y / 1000.0};
}

// A quadrilateral as the subtitle views draw it: the third and fourth
// points exchanged.
LMSubtitle::Quad quad(const plat::Point p[4]) { return {p[0], p[1], p[3], p[2]}; }

// A running bounding box. It starts inside out so that the first point sets all four sides; points
// (10, 20) and (4, 30) give the rect x 4, y 20, width 6, height 10. With no point added, rect()
// has a huge origin and a negative size.
struct Extent {
  double minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  void add(plat::Point p) {
    minX = std::min(minX, p.x), minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  plat::Rect rect() const { return {minX, minY, maxX - minX, maxY - minY}; }
};

} // namespace

// Coordinates and relative page names must refer to the page the annotation sits on. This page's
// number stands in when there is no annotation or its page is gone.
int LMZPDFPage::annotationPageNo(const std::shared_ptr<LMAnnotation> &annotation) const {
  std::shared_ptr<LMPage> owner = annotation ? annotation->page() : nullptr;
  return owner ? owner->pageNo() : LMPage::pageNo();
}

//------------------------------------------------------------------------
// one link
//------------------------------------------------------------------------

std::shared_ptr<LMLink> LMZPDFPage::getLinkPageNoAnnotDefaultLink(LinkAction *action, int,
                                                                  const std::shared_ptr<LMAnnotation> &annotation,
                                                                  const std::shared_ptr<LMLink> &defaultLink) {
  // Copies what the engine knows of the action into a new link, so that readers need the engine
  // again only for what hangs on the handle. The order matters further down: type, colour and
  // animation numbers must be set before the steps that read them back from the link.
  if (!action || isClosing() || !parse || !annotation) return nullptr;
  std::shared_ptr<LMZPDFDocument> d = document();
  // A document zoom of zero or less gives no usable scale, so 1 takes its place in the conversions
  // to bounds space.
  const double z = d->sourceZoom() > 0 ? d->sourceZoom() : 1;
  const int annotPage = annotationPageNo(annotation);
  DiDAZZezevo_lib *e = parse;

  auto link = std::make_shared<LMLink>();
  link->setAnnotation(annotation);
  link->setType(e->Link_GetType(action));
  link->setRefNo(e->Link_GetActionRefNo(action));
  link->setScreenRefNo(e->Link_GetScreenRef(action));
  // As the PDF stores it: a file name or address loses nothing here; a
  // lookup of a file tries the decomposed form itself.
  link->setDestURI(engineText(e->Link_GetDestURI(action)));
  link->setMediaClipRefNo(e->Link_GetMediaClipRef(action));
  link->setDestRefNo(e->Link_GetActionScriptDestRef(action));
  link->setFileSize(e->Link_GetFileSize(action));
  link->setActionScript(engineText(e->Link_GetActionScript(action)));
  link->setActionScriptDestRef(e->Link_GetActionScriptDestRef(action));
  // A rich media annotation counts as having a controller whatever its action says.
  link->setHasRenditionController(e->Link_HasRenditionController(action) != 0 ||
                                  annotation->kind() == LMAnnotKind::RichMedia);
  const int op = e->Link_GetRenditionOP(action);
  // The field is unsigned: a negative code cast straight into it would become a huge number, so it
  // is stored as 0.
  link->setOp(op > 0 ? static_cast<unsigned long>(op) : 0);
  link->setContentType(engineText(e->Link_GetContentType(action)));
  const double repeat = e->Link_GetRenditionRepeatCount(action);
  // Converting a double outside int's range is undefined, hence the test before the cast.
  // Infinity, NaN and huge counts become 1; an ordinary 2.7 is cut to 2.
  link->setRepeatCount(std::isfinite(repeat) && std::fabs(repeat) < INT_MAX ? static_cast<int>(repeat) : 1);
  double r = 0, g = 0, b = 0;
  // The engine hands the colour in 0..1 already (its bytes divided by 255).
  if (e->Link_GetScreenColor(action, &r, &g, &b))
    link->setScreenColor(
        plat::Color::rgb(std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0), 1));
  link->setIsEmbeded(e->Link_HasStream(action) != 0);
  const int mode = e->Link_GetScreenMode(action);
  // The engine's -1 is stored as mode 3; other values pass unchanged.
  link->setScreenMode(mode == -1 ? 3 : mode);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Both corners go through the page conversion and the size is taken from the results, so it
  // carries the zoom too: converted corners (10, 10) and (60, 40) give a frame 50 wide and 30
  // high. Without a rectangle the setter is not called.
  if (e->Link_GetScreenRect(action, &x1, &y1, &x2, &y2)) {
    const plat::Point p1 = toBounds(e, annotPage, z, x1, y1), p2 = toBounds(e, annotPage, z, x2, y2);
    link->setScreenFrame({p1.x, p1.y, p2.x - p1.x, p2.y - p1.y});
  }
  // Needs the type set above, which also decides whether the reset or the submit flags are read.
  if (link->type() == LMLinkTypeSubmitForm || link->type() == LMLinkTypeResetForm)
    link->setTargetFields(targetFieldsOf(action, link->type()));
  link->setAnimationRefNo(e->Link_GetRenditionAnimationRefNum(action, 0));
  link->setAnimationCompletionRefNo(e->Link_GetRenditionAnimationRefNum(action, 1));
  link->setAnimationMouseOverRefNo(e->Link_GetRenditionAnimationRefNum(action, 2));
  // The raw engine pointer, not owned by the link. getDestPageNumberWithLink and readLinkData go
  // through it, and forgetEngineActions sets it to null once the action is replaced.
  link->setHandle(action);
  // What a Hide action acts on is its first target; the annotation's link
  // fields hand it back when the action is written again.
  if (link->type() == LMLinkTypeHide && e->Link_GetNumTargets(action) > 0) {
    const int target = e->Link_GetTargetRefNo(action, 0);
    if (target > 0) link->setLinkTargetRefNo(target);
  }
  double begin = 0, end = 0;
  if (e->Link_GetMediaSection(action, &begin, &end)) {
    link->setStartTime(begin);
    link->setEndTime(end);
  }
  // On a screen, an animation number of 0 is filled from the default link, while a number the
  // action brings itself wins. This must come before the subtitles, because pathListSubtitles
  // copies the numbers from the link.
  if (defaultLink && annotation->kind() == LMAnnotKind::Screen) {
    if (link->animationCompletionRefNo() == 0)
      link->setAnimationCompletionRefNo(defaultLink->animationCompletionRefNo());
    if (link->animationMouseOverRefNo() == 0) link->setAnimationMouseOverRefNo(defaultLink->animationMouseOverRefNo());
    if (link->animationRefNo() == 0) link->setAnimationRefNo(defaultLink->animationRefNo());
  }
  // The rendition's own subtitles take precedence; the annotation's path is used only when the
  // rendition has none.
  if (link->isAudio()) {
    if (e->Link_GetNumRenditionSubtitles(action) > 0) {
      renditionSubtitles(action, link, annotation);
    } else if (std::optional<LMAnnotation::PathList> paths = annotation->pathList(); paths && !paths->empty()) {
      pathListSubtitles(link, annotation);
    }
  }
  return link;
}

// Gathers the titles the action names, then picks this page's forms by comparing titles. The set
// makes a field named twice count once.
std::vector<std::shared_ptr<LMForm>> LMZPDFPage::targetFieldsOf(LinkAction *action, int type) {
  DiDAZZezevo_lib *e = parse;
  const int flags =
      type == LMLinkTypeResetForm ? e->Link_ResetFormGetFlags(action) : e->Link_SubmitFormGetFlags(action);
  std::set<std::string> names;
  const int n = e->Link_GetNumTargets(action);
  for (int i = 0; i < n; ++i) {
    std::string name;
    const int ref = e->Link_GetTargetRefNo(action, i);
    // A target is given either by object number or, when that is not positive, by name. A number
    // that leads to no field is passed over.
    if (ref > 0) {
      const int field = e->Field_Find(ref);
      if (field < 0) continue;
      // The title is the form manager's own string: read, never freed.
      name = engineText(e->Field_GetTitle(field));
    } else {
      name = engineText(e->Link_GetTargetName(action, i));
    }
    // An empty name would match every form without a title, so it is left out.
    if (!name.empty()) names.insert(name);
  }
  // The lowest flag bit turns the list from fields to include into fields to leave out. With forms
  // A and B and the name A, a clear bit selects A and a set bit selects B.
  const bool exclude = (flags & 1) != 0;
  std::vector<std::shared_ptr<LMForm>> out;
  // The page holds its forms weakly, so one that has gone since is skipped.
  for (const std::weak_ptr<LMForm> &w : forms()) {
    std::shared_ptr<LMForm> form = w.lock();
    if (!form) continue;
    if ((names.count(formTitle(*form)) != 0) != exclude) out.push_back(std::move(form));
  }
  return out;
}

//------------------------------------------------------------------------
// subtitles of audio links
//------------------------------------------------------------------------

void LMZPDFPage::renditionSubtitles(LinkAction *action, const std::shared_ptr<LMLink> &link,
                                    const std::shared_ptr<LMAnnotation> &annotation) {
  // The table is built once per link and kept by the document; later calls take it from there and
  // redo only the steps after the build, which tie it to the link and annotation at hand.
  std::shared_ptr<LMZPDFDocument> d = document();
  DiDAZZezevo_lib *e = parse;
  const double z = d->sourceZoom() > 0 ? d->sourceZoom() : 1;
  std::shared_ptr<LMSubtitleTable> list = d->getSubtitles(link);
  if (!list) {
    // Taken as having no frame until an entry with points proves otherwise in the loop below.
    link->setNoSubtitleFrame(true);
    list = std::make_shared<LMSubtitleTable>();
    std::shared_ptr<LMPageConfig> config = d->getPageConfig();
    std::optional<plat::Color> highlight = config ? config->subtitleHighlightColor() : std::nullopt;
    const int n = e->Link_GetNumRenditionSubtitles(action);
    for (int i = 0; i < n; ++i) {
      MediaSubtitleInfo *entry = e->Link_GetRenditionSubtitle(action, i);
      if (!entry) continue;
      auto s = std::make_shared<LMSubtitle>();
      s->pageNo = entry->getPage();
      // The engine's range is divided by 1000 for the subtitle: 1500 becomes 1.5.
      s->startTime = entry->getRangeStart() / 1000.0;
      s->endTime = entry->getRangeEnd() / 1000.0;
      s->caption = engineText(entry->getTitle());
      s->animationRefNum = entry->getAnimation();
      s->animationMouseOverRefNum = entry->getMouseOverAnimation();
      s->animationDuration = entry->getAnimationDuration() / 1000;
      s->animationMouseOverDuration = entry->getMouseOverAnimationDuration() / 1000;
      s->playBeyondSubtitle = annotation->playBeyondSubtitle();
      s->annotation = annotation;
      const int c = entry->getColor();
      // -1 means no colour of its own: the link's screen colour is used, or else the configured
      // highlight, which may be absent too. Otherwise red sits in the lowest byte, so 0xFF8000
      // reads as red 0, green 128/255 and blue 1.
      if (c == -1) {
        s->color = link->screenColor() ? link->screenColor() : highlight;
      } else {
        s->color = plat::Color::rgb((c & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, ((c >> 16) & 0xff) / 255.0, 1);
      }
      const double *points = entry->getPoints();
      // The count is in points, each two doubles long, which is why the loop indexes the array by
      // twice the point number. A null array counts as no points.
      const int count = points ? entry->getNumPoints() : 0;
      if (count > 0) {
        // One to three points make no quadrilateral: the lists stay empty
        // and the frame keeps its initial extremes.
        Extent extent;
        // Four points make one quadrilateral and a remainder is dropped: ten points give two.
        for (int q = 0; q + 4 <= count; q += 4) {
          plat::Point p[4];
          for (int k = 0; k < 4; ++k) {
            // Converted on the subtitle's page rather than the annotation's, since an entry names
            // its own page.
            p[k] = toBounds(e, s->pageNo, z, points[2 * (q + k)], points[2 * (q + k) + 1]);
            extent.add(p[k]);
          }
          s->quads.push_back(quad(p));
        }
        s->frame = extent.rect();
        link->setNoSubtitleFrame(false);
      }
      list->push_back(std::move(s));
    }
    // Stored only when filled, so a later look-up for this link gets the complete table.
    d->putSubtitlesLink(list, link);
  }
  link->setSubtitles(*list);
  const int annotPage = annotationPageNo(annotation);
  // A table from the document may still point at the annotation it was built with. Entries on the
  // screen's own page are turned to the current one; those on other pages keep theirs.
  if (annotation->kind() == LMAnnotKind::Screen) {
    for (const std::shared_ptr<LMSubtitle> &s : *list) {
      if (s && s->pageNo == annotPage) s->annotation = annotation;
    }
  }
  annotation->setHasSubtitles(!list->empty());
}

void LMZPDFPage::pathListSubtitles(const std::shared_ptr<LMLink> &link,
                                   const std::shared_ptr<LMAnnotation> &annotation) {
  // Makes a single subtitle out of the annotation's own path and caption, with no start or end
  // time set, and marks the link as having no real subtitles. The document keeps the table, as for
  // rendition subtitles.
  std::shared_ptr<LMZPDFDocument> d = document();
  link->setNoSubtitle(true);
  std::shared_ptr<LMSubtitleTable> list = d->getSubtitles(link);
  if (!list) {
    list = std::make_shared<LMSubtitleTable>();
    auto s = std::make_shared<LMSubtitle>();
    s->pageNo = pageNo();
    s->caption = annotation->caption().value_or("");
    s->animationRefNum = link->animationRefNo();
    s->animationMouseOverRefNum = link->animationMouseOverRefNo();
    s->playBeyondSubtitle = annotation->playBeyondSubtitle();
    s->annotation = annotation;
    std::shared_ptr<LMPageConfig> config = d->getPageConfig();
    std::optional<plat::Color> highlight = config ? config->subtitleHighlightColor() : std::nullopt;
    if (link->screenColor()) {
      // The link's colour is used with the highlight's opacity in place of its own, or 64/255,
      // about a quarter, when no highlight is configured.
      s->color = link->screenColor()->withAlpha(highlight ? highlight->alpha() : 64 / 255.0);
    } else {
      s->color = highlight;
    }
    Extent extent;
    // The path's points are used as they stand, without toBounds. Groups of four are counted
    // within each path and never run over into the next, so a path of six points gives one
    // quadrilateral.
    for (const auto &path : annotation->pathList().value_or(LMAnnotation::PathList{})) {
      for (std::size_t q = 0; q + 4 <= path.size(); q += 4) {
        const plat::Point p[4] = {path[q], path[q + 1], path[q + 2], path[q + 3]};
        for (const plat::Point &pt : p) extent.add(pt);
        s->quads.push_back(quad(p));
      }
    }
    s->frame = extent.rect();
    list->push_back(std::move(s));
    d->putSubtitlesLink(list, link);
  }
  link->setSubtitles(*list);
  annotation->setHasSubtitles(!list->empty());
}

//------------------------------------------------------------------------
// an annotation's actions by trigger
//------------------------------------------------------------------------

void LMZPDFPage::getActionLinksAnnotPageNo(int index, const std::shared_ptr<LMAnnotation> &annotation, int pageNo) {
  if (isClosing() || !parse || !annotation) return;
  DiDAZZezevo_lib *e = parse;
  // An event that already has links is left as it is, so links filed earlier are not replaced by
  // another reading.
  auto has = [&](const char *event) {
    std::optional<LMAnnotation::LinkList> links = annotation->getLinksWithEvent(event);
    return links && !links->empty();
  };
  // Files the action of the trigger under the event; the link, or null.
  auto file = [&](const char *key, const char *event,
                  const std::shared_ptr<LMLink> &defaultLink) -> std::shared_ptr<LMLink> {
    LinkAction *action = e->Annot_GetAction(index, key);
    if (!action) return nullptr;
    std::shared_ptr<LMLink> link = getLinkPageNoAnnotDefaultLink(action, pageNo, annotation, defaultLink);
    if (link) annotation->putLinkEvent(link, event);
    return link;
  };

  std::shared_ptr<LMLink> defaultLink;
  if (!has("U")) {
    // The null key asks for the annotation's main action, filed under the empty event. It is read
    // first because the links that follow may borrow its animation numbers.
    defaultLink = file(nullptr, "", nullptr);
    file("U", "U", defaultLink);
  }
  if (!has("D")) file("D", "D", defaultLink);
  // Page open, then page close: the first trigger of each group that is
  // there, unless the group was read before.
  auto group = [&](const char *const keys[3], auto setWhich) {
    // The order of the keys is their priority: with both O and PO present, only O is filed and
    // recorded. A key whose action gives no link lets the next one try.
    for (int k = 0; k < 3; ++k) {
      if (has(keys[k])) return;
      if (file(keys[k], keys[k], defaultLink)) {
        setWhich(std::string(keys[k]));
        return;
      }
    }
  };
  static const char *const openKeys[3] = {"PV", "O", "PO"};
  static const char *const closeKeys[3] = {"PI", "C", "PC"};
  group(openKeys, [&](const std::string &k) { annotation->setPageOpenAction(k); });
  group(closeKeys, [&](const std::string &k) { annotation->setPageCloseAction(k); });
  for (const char *key : {"E", "X", "Fo", "Bl"}) {
    if (!has(key)) file(key, key, defaultLink);
  }
  // The F action is not filed as a link: only its script is kept, and a formatter already set is
  // not overwritten.
  if (annotation->formatter().empty()) {
    if (LinkAction *format = e->Annot_GetAction(index, "F"))
      annotation->setFormatter(engineText(e->Link_GetJavaScript(format)));
  }
  // The drag-and-drop action of a sticker that expects one; what the
  // sticker makes of its absence is the sticker model's.
  if (annotation->isSticker() && !has("DIDAZ_DRAGNDROP")) file("DIDAZ_DRAGNDROP", "DIDAZ_DRAGNDROP", nullptr);
}

//------------------------------------------------------------------------
// destinations
//------------------------------------------------------------------------

std::optional<int> LMZPDFPage::getDestPageNumberWithLink(const std::shared_ptr<LMLink> &link) {
  // With nothing to ask, the answer is page 0, not an empty optional.
  if (isClosing() || !parse || !link || !link->handle()) return 0;
  return parse->Link_GetDestPage(static_cast<LinkAction *>(link->handle()));
}

std::optional<int> LMZPDFPage::destURItoDestPageNo(const std::shared_ptr<LMLink> &link) {
  if (isClosing() || !link) return 0;
  // The names count from the page of the link's annotation and the result is not held to the
  // document's range: PrevPage on page 1 gives 0, the same answer as an unknown name.
  const std::string &name = link->destURI();
  const int here = annotationPageNo(link->annotation());
  if (name == "PrevPage") return here - 1;
  if (name == "NextPage") return here + 1;
  if (name == "FirstPage") return 1;
  if (name == "LastPage") return parse ? parse->GetNumPages() : 0;
  return 0;
}

//------------------------------------------------------------------------
// embedded data
//------------------------------------------------------------------------

bool LMZPDFPage::readLinkData(const std::shared_ptr<LMLink> &link,
                              const std::function<bool(const unsigned char *, int)> &sink) {
  // Hands the stream to the sink block by block; the sink returns false to stop. The result is
  // true for a stream that opened and was accepted to its end, even an empty one, and false if it
  // did not open or the sink refused.
  if (isClosing() || !link || !link->handle()) return false;
  DiDAZZezevo_lib *e = parse;
  std::shared_ptr<LMAnnotation> annotation = link->annotation();
  // A static image on a core page is read through the thumb engine when there is one. Every lock,
  // read and unlock below must go to the same engine.
  if (annotation && annotation->isStaticImage() && corePage() && thumb) e = thumb;
  if (!e) return false;
  // Held while the sink runs too, so a sink must not read another link: the mutex is not recursive
  // and the call would wait for itself.
  std::lock_guard<std::mutex> hold(linkStreamLock);
  // Only links this call loaded are released: another reader's list stays.
  const bool linksLoaded = e->Link_LockLinksInPage(pageNo(), 0) > 0;
  bool opened = false;
  if (const int stream = e->Link_LockStream(static_cast<LinkAction *>(link->handle()))) {
    opened = true;
    std::vector<unsigned char> block(linkDataBlock);
    for (int n; (n = e->Stream_GetData(stream, block.data(), linkDataBlock)) > 0;) {
      if (!sink(block.data(), n)) {
        opened = false;
        break;
      }
    }
    // Reached after a refusal as well, so the stream is given back either way, and before the
    // page's links are.
    e->Link_UnlockStream(stream);
  }
  if (linksLoaded) e->Link_UnlockLinksInPage();
  return opened;
}

std::optional<std::string> LMZPDFPage::dataForLink(const std::shared_ptr<LMLink> &link) {
  std::string data;
  bool tooLarge = false;
  const bool ok = readLinkData(link, [&](const unsigned char *bytes, int n) {
    // Tested before appending, so the text never grows past the limit; a stream of exactly 256 MB
    // still passes. The flag lets the warning tell this refusal from a stream that did not open.
    if (data.size() + static_cast<std::size_t>(n) > maxLinkDataInMemory) {
      tooLarge = true;
      return false;
    }
    data.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(n));
    return true;
  });
  if (tooLarge) plat::log::warning("embedded media larger than 256 MB: not read into memory");
  // An empty optional means the data could not be had, while an empty string is a stream without
  // bytes.
  if (!ok) return std::nullopt;
  return data;
}

bool LMZPDFPage::saveDataForLinkPath(const std::shared_ptr<LMLink> &link, const std::string &path) {
  std::ofstream out;
  bool opened = false;
  const bool ok = readLinkData(link, [&](const unsigned char *bytes, int n) {
    // The file is opened, and truncated, only when the first block arrives: a link whose stream
    // does not open leaves an existing file untouched.
    if (!opened) {
      out.open(path, std::ios::binary | std::ios::trunc);
      opened = true;
    }
    out.write(reinterpret_cast<const char *>(bytes), n);
    // A failed open or write turns the stream false, which ends the reading at once.
    return static_cast<bool>(out);
  });
  // An empty stream still makes its (empty) file.
  if (ok && !opened) out.open(path, std::ios::binary | std::ios::trunc);
  // The stream's state alone is not enough: one that was never opened also tests true, so the
  // reading's result must count as well.
  return ok && static_cast<bool>(out);
}

//------------------------------------------------------------------------
// page-wide look-ups
//------------------------------------------------------------------------

std::shared_ptr<LMLink> LMZPDFPage::firstAudioLink() {
  // The first in the page's annotation order wins, provided it has an automatic audio link, is
  // playable and does not have automatic play disabled.
  if (isClosing()) return nullptr;
  for (const std::shared_ptr<LMAnnotation> &a : getAnnotations()) {
    if (!a) continue;
    std::shared_ptr<LMLink> link = a->autoAudioLink();
    if (link && !a->disableAutoPlay() && a->playable()) return link;
  }
  return nullptr;
}

std::shared_ptr<LMAnnotation> LMZPDFPage::getAnnotationWithRefNo(int refNo) {
  if (isClosing()) return nullptr;
  for (const std::shared_ptr<LMAnnotation> &a : getAnnotations()) {
    if (a && a->refNo() == refNo) return a;
  }
  return nullptr;
}

void LMZPDFPage::forgetEngineActions(const std::shared_ptr<LMAnnotation> &a, bool drop) {
  // Called once the engine's actions are replaced. Links may still be held elsewhere, so their
  // handles are set to null first; the readers here then answer page 0 or no data instead of
  // following a stale pointer. With drop, the annotation's own list of actions is emptied as well.
  if (!a) return;
  if (std::optional<LMAnnotation::LinkList> links = a->getAllLinks()) {
    for (const std::shared_ptr<LMLink> &link : *links) {
      if (link) link->setHandle(nullptr);
    }
  }
  if (drop) a->setActions({});
}
