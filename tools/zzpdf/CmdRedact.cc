// zzpdf redact: what lies under boxes or the page's Redact annotations taken
// out of a page for good through the page editor, with the annotations that
// meet the areas; Redact annotations leave their overlay in the content. The
// file is written whole, so that no removed byte survives in it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Geometry/CQuadrilateral.h"
#include "Geometry/TFRect.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"

namespace zzpdf {

namespace {

int usageRedact() {
  std::fprintf(stderr, "usage: zzpdf redact FILE PAGE (BOX... | --annots) [--fill R,G,B] [--clip-out]\n"
                       "       [--text-only] [-p PASSWORD] -o OUT   (BOX: X1,Y1,X2,Y2)\n");
  return 2;
}

} // namespace

int cmdRedact(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  bool annots = false, clipOut = false, textOnly = false, bad = false, havePage = false;
  int pageNum = 0;
  int fill[3] = {-1, -1, -1};
  std::vector<CPDFRect> boxes;
  for (int i = 0; i < argc && !bad; ++i) {
    const std::string arg = argv[i];
    if (arg == "-p" || arg == "-o" || arg == "--fill") {
      bad = i + 1 >= argc;
      if (bad) break;
      if (arg == "-p") {
        d.password = argv[++i];
      } else if (arg == "-o") {
        out = argv[++i];
      } else {
        bad = !parseFillColour(argv[++i], fill);
      }
    } else if (arg == "--annots") {
      annots = true;
    } else if (arg == "--clip-out") {
      clipOut = true;
    } else if (arg == "--text-only") {
      textOnly = true;
    } else {
      bad = !takeFilePageBox(&d, argv[i], &havePage, &pageNum, &boxes);
    }
  }
  if (bad || !d.file || !havePage || !out || annots == !boxes.empty()) return usageRedact();
  // The page is interpreted to be rewritten: without the engine's settings
  // fonts on predefined CMaps do not load, and their text would be lost.
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditingPage(d, "redacted", pageNum, &code);
  if (!edited) return code;
  Editing &e = *edited;
  GList *quads;
  if (annots) {
    quads = GetExclusionQuadrilateralsFromAnnotsInPage(e.doc.get(), pageNum, nullptr, nullptr, nullptr);
    if (!quads) {
      std::fprintf(stderr, "zzpdf: %s: page %d has no redaction annotation\n", d.file, pageNum);
      return 1;
    }
  } else {
    quads = new GList();
    for (const CPDFRect &b : boxes) {
      quads->append(new CQuadrilateral(b.x1, b.y1, b.x2, b.y1, b.x2, b.y2, b.x1, b.y2));
    }
  }
  e.exporter.SetSavePassword(d.password);
  DiDAZMaker m(&e.exporter, 0);
  const int punched =
      m.PunchPageWithQuadrilaterals(pageNum, quads, fill[0], fill[1], fill[2], clipOut ? 1 : 0, textOnly ? 1 : 0, 0);
  DeleteQuadrilateralList(quads);
  // Then the annotations that would keep what the areas removed, and the
  // Redact annotations, whose overlays join the page content.
  DiDAZAnnotManager mgr;
  mgr.Init(e.doc.get(), &e.exporter);
  int done = punched == 1;
  if (done && annots) {
    done = mgr.RemoveAnnotsWithExclusionAnnots(pageNum, nullptr) &&
           mgr.FlattenExclusionAnnotsInPage(pageNum, nullptr, nullptr, 0);
  } else if (done) {
    GList areas;
    for (CPDFRect &b : boxes) areas.append(&b);
    done = mgr.RemoveAnnotsWithExclusionBoxes(pageNum, &areas);
  }
  mgr.Close();
  if (!done) {
    std::fprintf(stderr, "zzpdf: %s: redacting page %d failed; nothing saved\n", d.file, pageNum);
    return 1;
  }
  if (!e.exporter.SaveIncremental(out, 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed\n", out);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
