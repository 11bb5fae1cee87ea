// zzpdf annots: every annotation of each page as the engine reads it, and
// the page's links, optionally with the action found at a point.

#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "pdf/action/Link.h"
#include "pdf/action/LinkAction.h"
#include "pdf/annot/Annots.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"

namespace zzpdf {

namespace {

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

bool parseAnnotsArgs(int argc, char **argv, AnnotsArgs *a) {
  for (int i = 0; i < argc; ++i) {
    std::string opt = argv[i];
    if (int taken = parsePageOption(argc, argv, &i, &a->doc, &a->first, &a->last)) {
      if (taken < 0 || a->first < 1 || (opt == "-l" && a->last < 1)) return false;
    } else if (opt == "--at" && i + 2 < argc) {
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

std::string objectName(const Object &o) {
  if (o.isRef()) return std::to_string(o.getRefNum()) + " " + std::to_string(o.getRefGen());
  if (o.isPtr()) return "new " + std::to_string(o.getPtrNum());
  if (o.isStream()) return "stream";
  return "-";
}

std::string actions(const Annot *a) {
  if (!a->actions || a->actions->getLength() == 0) return "-";
  std::string s;
  for (int i = 0; i < a->actions->getLength(); ++i) {
    if (i) s += " ";
    s += lineText(a->actions->getKey(i)) + ":" + actionKindName(a->actions->getAction(i));
  }
  return s;
}

std::string quads(const Link *l) {
  if (l->getNumQuads() == 0) return "-";
  std::string s;
  const double *q = l->getQuads();
  for (int i = 0; i < 8 * l->getNumQuads(); ++i) s += (i ? (i % 8 ? " " : "; ") : "") + num(q[i]);
  return s;
}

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

} // namespace

int cmdAnnots(int argc, char **argv) {
  AnnotsArgs a;
  if (!parseAnnotsArgs(argc, argv, &a)) return usageAnnots();
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a.doc, &code);
  if (!doc) return code;
  int last = a.last;
  if (!checkPageRange(a.doc, doc.get(), a.first, &last)) return 2;
  int failed = 0;
  for (int p = a.first; p <= last; ++p) {
    Page *page = doc->getCatalog()->getPage(p);
    Annots *list = page && page->isOk() ? page->getAnnotList(nullptr, 0, 1) : nullptr;
    if (!list) {
      std::fprintf(stderr, "zzpdf: page %d: its annotations cannot be read\n", p);
      ++failed;
      continue;
    }
    std::printf("page\t%d\n", p);
    for (int i = 0; i < list->getNumAnnots(); ++i) printAnnot(list->getAnnot(i));
    std::unique_ptr<Links> links(page->getLinks());
    for (int i = 0; i < links->getNumLinks(); ++i) {
      Link *l = links->getLink(i);
      std::printf("link\t%s\t%s\t%s\n", rect(l->getX1(), l->getY1(), l->getX2(), l->getY2()).c_str(), quads(l).c_str(),
                  actionKindName(l->getAction()));
    }
    if (a.at) std::printf("at\t%s %s\t%s\n", num(a.x).c_str(), num(a.y).c_str(), actionKindName(links->find(a.x, a.y)));
    // A page's list is kept only while it is printed.
    page->getAnnotList(nullptr, 1, 0);
  }
  return failed ? 1 : 0;
}

} // namespace zzpdf
