// zzpdf annots: every annotation of each page as the engine reads it, and
// the page's links, optionally with the action found at a point.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/action/Link.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annots.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"

namespace zzpdf {

namespace {

// The defaults cover the whole document, and page numbers start at 1.
struct AnnotsArgs {
  DocArgs doc;
  int first = 1;
  int last = 0; // 0: the last page
  bool at = false;
  double x = 0, y = 0;
};

int usageAnnots() {
  std::fprintf(stderr, "usage: zzpdf annots FILE [-f FIRST] [-l LAST] [-p PASSWORD] [--at X Y]\n");
  return 2;
}

// Fills a from the command line and returns false for anything malformed. The page options are
// tried first; parsePageOption gives 0 for a word that is not its own and a negative number for a
// bad value.
bool parseAnnotsArgs(int argc, char **argv, AnnotsArgs *a) {
  for (int i = 0; i < argc; ++i) {
    // Copied before parsePageOption can move i, because the -l check below still needs the
    // option's own name.
    std::string opt = argv[i];
    if (int taken = parsePageOption(argc, argv, &i, &a->doc, &a->first, &a->last)) {
      // A last page of 0 means "to the end" only as the default; a typed "-l 0" is refused.
      if (taken < 0 || a->first < 1 || (opt == "-l" && a->last < 1)) return false;
    } else if (opt == "--at" && i + 2 < argc) {
      // Both values are read by position, so a negative coordinate such as -5 is not taken for an
      // option.
      if (!parseDouble(argv[i + 1], &a->x) || !parseDouble(argv[i + 2], &a->y)) return false;
      a->at = true;
      i += 2;
    } else if (!opt.empty() && opt[0] == '-') {
      return false;
    } else if (!a->doc.file) {
      a->doc.file = argv[i];
    } else {
      return false;
    }
  }
  return a->doc.file != nullptr;
}

// %g keeps six significant digits and drops trailing zeros: 612.0 prints as 612 and 0.1234567 as
// 0.123457.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string rect(double x1, double y1, double x2, double y2) {
  return num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2);
}

const char *borderName(AnnotBorderType t) {
  switch (t) {
  case annotBorderDashed: return "dashed";
  case annotBorderBeveled: return "beveled";
  case annotBorderInset: return "inset";
  case annotBorderUnderline: return "underline";
  case annotBorderCloudy: return "cloudy";
  default: return "solid";
  }
}

// Gives the style and width, then the dash lengths if there are any, and the intensity for a
// cloudy border: "dashed 1 [3 2]" or "cloudy 2 i1".
std::string border(const AnnotBorderStyle *b) {
  std::string s = std::string(borderName(b->type)) + " " + num(b->width);
  if (b->dash && b->dashLength > 0) {
    s += " [";
    for (int i = 0; i < b->dashLength; ++i) s += (i ? " " : "") + num(b->dash[i]);
    s += "]";
  }
  if (b->type == annotBorderCloudy) s += " i" + num(b->intensity);
  return s;
}

// A reference prints as "12 0". A pointer to an object prints as "new" and its number, which keeps
// it apart from a reference.
std::string objectName(const Object &o) {
  if (o.isRef()) return std::to_string(o.getRefNum()) + " " + std::to_string(o.getRefGen());
  if (o.isPtr()) return "new " + std::to_string(o.getPtrNum());
  if (o.isStream()) return "stream";
  return "-";
}

// One "key:kind" pair for each action, separated by spaces, or "-" so that the column is never
// empty.
std::string actions(const Annot *a) {
  if (!a->actions || a->actions->getLength() == 0) return "-";
  std::string s;
  for (int i = 0; i < a->actions->getLength(); ++i) {
    if (i) s += " ";
    s += lineText(a->actions->getKey(i)) + ":" + actionKindName(a->actions->getAction(i));
  }
  return s;
}

// Each quadrilateral has eight numbers. They are separated by spaces, with "; " before every
// further group, so two quads have the semicolon ahead of the ninth number.
std::string quads(const Link *l) {
  if (l->getNumQuads() == 0) return "-";
  std::string s;
  const double *q = l->getQuads();
  for (int i = 0; i < 8 * l->getNumQuads(); ++i) s += (i ? (i % 8 ? " " : "; ") : "") + num(q[i]);
  return s;
}

// One tab-separated line. Type, state and action keys come from the document and go through
// lineText before they are printed.
void printAnnot(Annot *a) {
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%x", (unsigned)a->flags);
  const AnnotBorderStyle *b = a->borderStyle.get();
  std::printf("annot\t%d %d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", a->ref.num, a->ref.gen, lineText(a->getType()).c_str(),
              rect(a->xMin, a->yMin, a->xMax, a->yMax).c_str(), flags, border(b).c_str(),
              (num(b->red) + " " + num(b->green) + " " + num(b->blue)).c_str(),
              lineText(a->appearanceStateName->getCString()).c_str(), objectName(a->appearance).c_str(),
              actions(a).c_str());
}

// The annotation-format version the catalog records, 1 when none.
int formatVersion(PDFDoc *doc) {
  // Follows PieceInfo, diDAZPlayer, Private and lumPDF.Version down from the catalog. The || chain
  // stops at the first step of the wrong type, so a lookup is made only in an object already known
  // to be a dictionary.
  XRef *xref = doc->getXRef();
  Object cat, pi, app, priv, v;
  if (!xref->fetch(xref->getRootNum(), xref->getRootGen(), &cat)->isDict() ||
      !cat.dictLookup("PieceInfo", &pi)->isDict() || !pi.dictLookup("diDAZPlayer", &app)->isDict() ||
      !app.dictLookup("Private", &priv)->isDict() || !priv.dictLookup("lumPDF.Version", &v)->isInt()) {
    return 1;
  }
  return v.getInt();
}

std::string nameOrDash(Object &o) { return o.isName() ? lineText(o.getName()) : "-"; }

// The colour space's name (an array's first), "-" for none.
std::string colourSpace(Dict *image) {
  Object cs, first;
  // An array such as [/ICCBased 8 0 R] prints as ICCBased; an empty array falls through to "-".
  if (image->lookup("ColorSpace", &cs)->isArray() && cs.arrayGetLength() > 0)
    return nameOrDash(*cs.arrayGet(0, &first));
  return nameOrDash(cs);
}

std::string filters(Dict *image) {
  // Filter may be one name or an array. Array names are joined in order, and an entry that is not
  // a name keeps its place as "-".
  Object f;
  if (!image->lookup("Filter", &f)->isArray()) return nameOrDash(f);
  std::string s;
  for (int k = 0; k < f.arrayGetLength(); ++k) {
    Object e;
    s += (k ? " " : "") + nameOrDash(*f.arrayGet(k, &e));
  }
  return s.empty() ? "-" : s;
}

// The image, rendition and connections of annotation i of the locked page.
void printExtras(DiDAZAnnotManager &mgr, Annot *annot, int i) {
  // The index i is used both for the manager's locked page and for annot, so the caller must make
  // sure that the two lists match.
  Object d, img;
  if (mgr.GetImageRefNo(i) > 0 && annot->getObject(&d)->isDict() &&
      Annot::getImageStreamObj(d.getDict(), &img)->isStream()) {
    Dict *id = img.streamGetDict();
    std::printf("image\t%d\t%d %d %d\t%s\t%s\n", mgr.GetImageRefNo(i), id->lookupInt("Width", 0),
                id->lookupInt("Height", 0), id->lookupInt("BitsPerComponent", 0), colourSpace(id).c_str(),
                filters(id).c_str());
  }
  LinkAction *act = mgr.GetAction(i, nullptr);
  // The kind is tested before the cast. A non-null r therefore also proves that act is a
  // LinkRendition, which the casts below rely on.
  Rendition *r = act && act->getKind() == actionRendition ? static_cast<LinkRendition *>(act)->getRendition() : nullptr;
  if (r) {
    std::printf("rendition\t%d\tclip %d\twindow %d %d %d %d title %d\tcontroller %d repeat %s\tsubtitles %d\n",
                static_cast<LinkRendition *>(act)->getRenditionRef().num,
                r->getMediaClip() ? r->getMediaClip()->getClipRef().num : 0, r->getWindowType(), r->getWindowWidth(),
                r->getWindowHeight(), r->getWindowPosition(), r->getTitleBar(), r->getShowController(),
                num(r->getRepeatCount()).c_str(), r->getNumSubtitles());
  }
  // The kinds 0 to 2 are the ones the connect operation accepts. The first call, without a buffer,
  // gives the size, and the second fills it; the list uses the second call's count.
  for (int kind = 0; kind < 3; ++kind) {
    const int n = mgr.GetConnectedAnnots(i, nullptr, 0, kind);
    if (n <= 0) continue;
    std::vector<int> nums((size_t)n, 0);
    const int got = mgr.GetConnectedAnnots(i, nums.data(), n, kind);
    std::string list;
    for (int k = 0; k < got; ++k) list += (k ? " " : "") + std::to_string(nums[(size_t)k]);
    // No duration is asked for kind 1, which always prints 1.
    const int duration = kind == 1 ? 1 : mgr.GetConnectedAnnotsDuration(i, kind);
    std::printf("connected\t%d\t%s\tduration %d\n", kind, list.c_str(), duration);
  }
}

} // namespace

// Returns 2 for bad arguments or a bad page range, 1 when a page's annotations could not be read,
// and openDoc's own code when the document does not open.
int cmdAnnots(int argc, char **argv) {
  AnnotsArgs a;
  if (!parseAnnotsArgs(argc, argv, &a)) return usageAnnots();
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> opened = openDoc(a.doc, &code);
  if (!opened) return code;
  PDFDoc *doc = opened.get();
  // A reading manager: no exporter, the format version read here.
  DiDAZAnnotManager mgr;
  mgr.Init(doc, nullptr);
  mgr.formatVersion = formatVersion(doc);
  // Passed by pointer so that the default 0 can become a real page number before the loop uses it.
  int last = a.last;
  if (!checkPageRange(a.doc, doc, a.first, &last)) return 2;
  int failed = 0;
  for (int p = a.first; p <= last; ++p) {
    Page *page = doc->getCatalog()->getPage(p);
    Annots *list = page && page->isOk() ? page->getAnnotList(nullptr, 0, 1) : nullptr;
    // An unreadable page is counted and passed over; the pages after it are still printed and the
    // exit code becomes 1.
    if (!list) {
      std::fprintf(stderr, "zzpdf: page %d: its annotations cannot be read\n", p);
      ++failed;
      continue;
    }
    std::printf("page\t%d\n", p);
    // The extras are looked up by index in the manager, so they are printed only if it locked as
    // many annotations as the list holds. Otherwise the plain annot lines still appear.
    const bool locked = mgr.LockAnnotsInPage(p) == list->getNumAnnots();
    for (int i = 0; i < list->getNumAnnots(); ++i) {
      printAnnot(list->getAnnot(i));
      if (locked) printExtras(mgr, list->getAnnot(i), i);
    }
    // Unlocked before the page's list is released at the end of the loop.
    mgr.UnlockAnnotsInPage();
    std::unique_ptr<Links> links(page->getLinks());
    for (int i = 0; i < links->getNumLinks(); ++i) {
      Link *l = links->getLink(i);
      std::printf("link\t%s\t%s\t%s\n", rect(l->getX1(), l->getY1(), l->getX2(), l->getY2()).c_str(), quads(l).c_str(),
                  actionKindName(l->getAction()));
    }
    // The same point is tried on every page printed, and the output shows the kind of action found
    // there.
    if (a.at) std::printf("at\t%s %s\t%s\n", num(a.x).c_str(), num(a.y).c_str(), actionKindName(links->find(a.x, a.y)));
    // A page's list is kept only while it is printed.
    page->getAnnotList(nullptr, 1, 0);
  }
  mgr.Close();
  return failed ? 1 : 0;
}

} // namespace zzpdf
