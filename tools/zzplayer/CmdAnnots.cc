// The annotations of a PDF as the player reads them: per annotation its
// kind, identity, layer level, predicates, bounds, colours, paths, the
// values of the system's own keys and the user's, its links by trigger,
// and the page's tree of "Zoom" containers; optionally each image as PNG.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Paths.h"

namespace zzplayer {

namespace {

const char *const annotsUsage =
    "usage: zzplayer annots FILE [-p PW] [--page N] [--markup-only] [--json] [--images DIR]\n";

using V = plat::Value;

V num(double v) { return V::float64(v); }
V rect(const plat::Rect &r) {
  return V::array({num(r.origin.x), num(r.origin.y), num(r.size.width), num(r.size.height)});
}
V point(const plat::Point &p) { return V::array({num(p.x), num(p.y)}); }
// No colour becomes a null value, which keeps it apart from black or a fully transparent colour;
// otherwise the array is red, green, blue, alpha.
V color(const std::optional<plat::Color> &c) {
  if (!c) return V();
  double r = 0, g = 0, b = 0, a = 0;
  c->getRGBA(&r, &g, &b, &a);
  return V::array({num(r), num(g), num(b), num(a)});
}
// An annotation without a path list and one with an empty list both give an empty array. Otherwise
// there is one array per path, holding [x, y] pairs.
V paths(const std::optional<LMAnnotation::PathList> &list) {
  V::Array out;
  for (const LMAnnotation::Path &path : list.value_or(LMAnnotation::PathList{})) {
    V::Array pts;
    for (const plat::Point &p : path) pts.push_back(point(p));
    out.push_back(V::array(std::move(pts)));
  }
  return V::array(std::move(out));
}

// Each quad becomes an array of its corner points in stored order, so the nesting is quads,
// corners, then x and y.
V subtitle(const LMSubtitle &s) {
  V::Array quads;
  for (const LMSubtitle::Quad &q : s.quads) {
    V::Array pts;
    for (const plat::Point &p : q) pts.push_back(point(p));
    quads.push_back(V::array(std::move(pts)));
  }
  return V::dictionary({{"pageNo", V::int32(s.pageNo)},
                        {"start", num(s.startTime)},
                        {"end", num(s.endTime)},
                        {"caption", V::string(s.caption)},
                        {"color", color(s.color)},
                        {"quads", V::array(std::move(quads))},
                        {"frame", rect(s.frame)}});
}

// Builds the common keys for a link and adds others by type, so a reader of the JSON must expect
// destPageNo, namedPageNo and targetFields to be absent. Null subtitles are left out.
V link(LMLink &l) {
  V::Array subtitles;
  for (const std::shared_ptr<LMSubtitle> &s : l.subtitles()) {
    if (s) subtitles.push_back(subtitle(*s));
  }
  V::Dictionary d{{"type", V::int32(l.type())},
                  {"refNo", V::int32(l.refNo())},
                  {"destURI", V::string(l.destURI())},
                  {"contentType", V::string(l.contentType())},
                  {"screenMode", V::int32(l.screenMode())},
                  {"subtitles", V::array(std::move(subtitles))}};
  // The page is worked out only for the link types that have one, each through its own call.
  if (l.type() == LMLinkTypeGoTo) d["destPageNo"] = V::int32(l.getDestPageNo());
  if (l.type() == LMLinkTypeNamed) d["namedPageNo"] = V::int32(l.destURItoDestPageNo());
  if (l.type() == LMLinkTypeSubmitForm || l.type() == LMLinkTypeResetForm)
    d["targetFields"] = V::int32(static_cast<int>(l.targetFields().size()));
  return V::dictionary(std::move(d));
}

// Collects the links, user values and kids first and then moves them into one dictionary, so those
// three locals must not be used after the return expression.
V annotation(LMAnnotation &a) {
  V::Dictionary links;
  for (auto &[event, list] : a.actions()) {
    V::Array items;
    for (const std::shared_ptr<LMLink> &l : list) {
      if (l) items.push_back(link(*l));
    }
    // An event keeps its key even when its list has no usable link; it then shows an empty array.
    links[event] = V::array(std::move(items));
  }
  V::Dictionary user;
  for (const auto &[key, value] : a.userProperties()) user[key] = value;
  V::Array kids;
  // Kids are given by reference number and not nested, so this never recurses through the tree.
  // Tree items that are not annotations are skipped.
  if (std::shared_ptr<LMTreeNode> node = a.node()) {
    for (const std::shared_ptr<LMTreeNodeItem> &kid :
         node->kids().value_or(std::vector<std::shared_ptr<LMTreeNodeItem>>{})) {
      if (auto k = std::dynamic_pointer_cast<LMAnnotation>(kid)) kids.push_back(V::int32(k->refNo()));
    }
  }
  // Entries in braces are evaluated from top to bottom, so parsed is read before the getters
  // listed below it. Moving it down could change what it reports if one of them parses. Absent
  // contents come out as an empty string.
  return V::dictionary({
      {"type", V::string(a.type())},
      {"refNo", V::int32(a.refNo())},
      {"index", V::int32(a.index())},
      {"parsed", V::boolean(a.parsed())},
      {"layerLevel", V::int32(a.layerLevel())},
      {"isMarkup", V::boolean(a.isMarkup())},
      {"isWidget", V::boolean(a.isWidget())},
      {"isMedia", V::boolean(a.isMedia())},
      {"isBackgroundLayer", V::boolean(a.isBackgroundLayer())},
      {"isTextSelectionPath", V::boolean(a.isTextSelectionPath())},
      {"hasLink", V::boolean(a.hasLink())},
      {"isHidden", V::boolean(a.isHidden())},
      {"bounds", rect(a.getBounds())},
      {"flag", V::int64(a.flag())},
      {"nm", V::string(a.nm())},
      {"contents", V::string(a.getContents().value_or(""))},
      {"opacity", num(a.opacity())},
      {"borderColor", color(a.borderColor())},
      {"fillColor", color(a.fillColor())},
      {"fontColor", color(a.fontColor())},
      {"borderWidth", num(a.borderWidth())},
      {"borderStyle", V::int32(a.borderStyle())},
      {"quadding", V::int64(a.quadding())},
      {"typeWriter", V::boolean(a.typeWriter())},
      {"pathList", paths(a.pathList())},
      {"toggleAction", V::string(a.toggleAction())},
      {"rate", num(a.rate())},
      {"dragndropID", V::string(a.dragndropID())},
      {"disableAutoPlay", V::boolean(a.disableAutoPlay())},
      {"isBGM", V::boolean(a.isBGM())},
      {"playOnlyOnce", V::boolean(a.playOnlyOnce())},
      {"pageOpenAction", V::string(a.pageOpenAction())},
      {"pageCloseAction", V::string(a.pageCloseAction())},
      {"imageRef", V::int32(a.imageRef())},
      {"userValues", V::dictionary(std::move(user))},
      {"links", V::dictionary(std::move(links))},
      {"kids", V::array(std::move(kids))},
  });
}

// One "key: value" a line, nested values indented, for reading by eye.
void printText(const V &v, const std::string &indent, const std::string &key) {
  // Elements of an array have no key and get "-" as their head.
  const std::string head = indent + (key.empty() ? "-" : key + ":");
  if (const V::Dictionary *d = v.asDictionary()) {
    std::printf("%s\n", head.c_str());
    for (const auto &[k, item] : *d) printText(item, indent + "  ", k);
    return;
  }
  // Looks at the first element only: an array of arrays or dictionaries is spread over lines,
  // while a flat or empty one stays on one line as JSON. Bounds thus print on a single line, and a
  // pathList with one path of two points prints "pathList:", then "-", then one "-" line per
  // point, each level indented by two more spaces.
  if (const V::Array *a = v.asArray(); a && !a->empty() && (a->front().asArray() || a->front().asDictionary())) {
    std::printf("%s\n", head.c_str());
    for (const V &item : *a) printText(item, indent + "  ", "");
    return;
  }
  // The writer returns nothing for a value it cannot express, shown as "?".
  std::optional<std::string> json = plat::Json::write(v);
  std::printf("%s %s\n", head.c_str(), json ? json->c_str() : "?");
}

} // namespace

// Returns 2 for a usage error, 1 if the document, the page or an image file fails, and 0
// otherwise. The whole result is gathered in one value first, and both output forms are made from
// it.
int cmdAnnots(int argc, char **argv) {
  OpenOptions o;
  // 0 stands for all pages; the parser below refuses it as a given number, so the two cannot be
  // confused.
  int pageNo = 0;
  bool markupOnly = false, json = false;
  std::string imageDir;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--page" && i + 1 < argc) {
      char *end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // Refuses empty text, trailing characters and numbers outside 1 to 1000000, which also makes
      // the cast to int below lossless.
      if (!*argv[i] || *end || v < 1 || v > 1000000) {
        std::fputs(annotsUsage, stderr);
        return 2;
      }
      pageNo = static_cast<int>(v);
    } else if (a == "--markup-only") {
      markupOnly = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--images" && i + 1 < argc) {
      imageDir = argv[++i];
    } else if (!parseOpenOption(argc, argv, i, o)) {
      std::fputs(annotsUsage, stderr);
      return 2;
    }
  }
  if (o.file.empty()) {
    std::fputs(annotsUsage, stderr);
    return 2;
  }
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc->isOpened()) {
    std::fprintf(stderr, "zzplayer: the document did not open (code %d)\n", doc->openErrorCode().value_or(-1));
    return 1;
  }
  // Set before the first page is asked for, so that it applies to the annotations read in the
  // loop.
  doc->setMarkupOnlyParse(markupOnly);
  const int count = doc->getPageCount();
  // With no page given pageNo is 0 and passes, even for a document without pages.
  if (pageNo > count) {
    std::fprintf(stderr, "zzplayer: no page %d\n", pageNo);
    doc->close();
    return 1;
  }
  V::Array pages;
  int status = 0;
  // With --page 3 the loop runs from 3 to 3; without it, from 1 to count.
  for (int n = pageNo ? pageNo : 1; n <= (pageNo ? pageNo : count); ++n) {
    // The calls below need the PDF page class. A page that is missing or of another class gets no
    // entry, so readers should go by the "page" number and not by the position in the array.
    auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n));
    if (!page) continue;
    V::Array annots, root;
    for (const std::shared_ptr<LMAnnotation> &a : page->getAnnotations()) {
      if (!a) continue;
      V item = annotation(*a);
      if (!imageDir.empty()) {
        // The image is asked for over the annotation's own bounds. With no image or no data the
        // item simply lacks the image keys, and the status is unaffected.
        std::shared_ptr<LMImage> image = page->getAnnotationAppearImageBounds(a, a->getBounds());
        std::optional<std::string> png = image ? image->data() : std::nullopt;
        if (png) {
          // Annotation 57 on page 2 goes to p2-57.png. The directory has to exist already, as
          // opening a file stream does not create it.
          const std::string path =
              plat::Paths::join(imageDir, "p" + std::to_string(n) + "-" + std::to_string(a->refNo()) + ".png");
          std::ofstream out(path, std::ios::binary | std::ios::trunc);
          out.write(png->data(), static_cast<std::streamsize>(png->size()));
          // A stream that could not be opened is caught here too, since writing to it leaves it
          // failed. The run carries on with the remaining annotations and the exit status tells of
          // the failure.
          if (!out) {
            std::fprintf(stderr, "zzplayer: cannot write %s\n", path.c_str());
            status = 1;
          }
          // The entries are copied out, extended and made into a new value that replaces item. The
          // pointer is not null, because annotation() returns a dictionary.
          V::Dictionary d = *item.asDictionary();
          d["image"] = V::string(path);
          d["imageSize"] = V::array({V::int64(static_cast<std::int64_t>(image->width())),
                                     V::int64(static_cast<std::int64_t>(image->height()))});
          item = V::dictionary(std::move(d));
        }
      }
      annots.push_back(std::move(item));
    }
    // Gives the top of the container tree as reference numbers; the kids arrays of the annotations
    // lead on from there.
    for (const std::shared_ptr<LMAnnotation> &a : page->root()) {
      if (a) root.push_back(V::int32(a->refNo()));
    }
    // engineLoads is read after the annotations were fetched above, so it includes loads this
    // command caused itself.
    pages.push_back(V::dictionary({{"page", V::int32(n)},
                                   {"engineLoads", V::int64(page->annotationListLoads())},
                                   {"root", V::array(std::move(root))},
                                   {"annotations", V::array(std::move(annots))}}));
  }
  const V result = V::dictionary({{"pageCount", V::int32(count)}, {"pages", V::array(std::move(pages))}});
  if (json) {
    std::optional<std::string> text = plat::Json::write(result);
    std::printf("%s\n", text ? text->c_str() : "null");
  } else {
    // The text form goes straight to the pages, so pageCount appears only in the JSON.
    for (const V &p : *result["pages"].asArray()) printText(p, "", "page");
  }
  doc->close();
  return status;
}

} // namespace zzplayer
