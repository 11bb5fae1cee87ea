// zzpdf scrap: a region of a page, with the annotations in it, written as
// a one-page PDF of its own through the engine object.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/TFRect.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"

namespace zzpdf {

namespace {

// Collects a page number and a region from the command line and has the engine object write that
// region out as a new PDF. cmdScrap checks the arguments and the output name first, then opens the
// document, and only then builds the list of shapes for Scrap. That list borrows its entries, so
// the vectors behind it have to outlive the call.
int usageScrap() {
  std::fprintf(stderr, "usage: zzpdf scrap FILE PAGE BOX... [--polygon X,Y,X,Y,...]... -o OUT [--margin M]\n"
                       "       [--keep-outside] [--no-compact] [--fill R,G,B] [--fields] [--id ID]\n"
                       "       (BOX: X1,Y1,X2,Y2)\n");
  return 2;
}

} // namespace

int cmdScrap(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  const char *id = nullptr;
  double margin = 0;
  bool keepOutside = false, noCompact = false, fields = false, bad = false;
  // Stays at -1 in all three places when --fill is not given, and is passed on like that.
  int fill[3] = {-1, -1, -1};
  int pageNum = 0;
  bool havePage = false;
  std::vector<CPDFRect> boxes;
  std::vector<std::vector<double>> polygons;
  for (int i = 0; i < argc && !bad; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" || arg == "--margin" || arg == "--polygon" || arg == "--fill" || arg == "--id") {
      bad = i + 1 >= argc;
      if (bad) break;
      const std::string value = argv[++i];
      if (arg == "-o") {
        // Points into argv, not into value, which is gone at the end of this pass.
        out = argv[i];
      } else if (arg == "--id") {
        id = argv[i];
      } else if (arg == "--margin") {
        bad = !parseDouble(value, &margin);
      } else if (arg == "--fill") {
        bad = !parseFillColour(value, fill);
      } else {
        std::vector<double> pts;
        // Coordinates come in pairs and a polygon needs three corners: "0,0,10,0,10,10" gives 6
        // numbers and passes, while 4 or 7 numbers fail.
        bad = !parseNumberList(value, &pts) || pts.size() % 2 != 0 || pts.size() < 6;
        polygons.push_back(pts);
      }
    } else if (arg == "--keep-outside") {
      keepOutside = true;
    } else if (arg == "--no-compact") {
      noCompact = true;
    } else if (arg == "--fields") {
      fields = true;
    } else {
      bad = !takeFilePageBox(&d, argv[i], &havePage, &pageNum, &boxes);
    }
  }
  if (bad || !d.file || !out || !havePage || (boxes.empty() && polygons.empty())) return usageScrap();
  // The scrap is a new document: never written over the page's file.
  if (refuseOverInput(out, {d.file})) return 1;
  // Pages are interpreted to be clipped, redacted and compacted.
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
  if (int code = openEngineDocPage(lib, d, pageNum)) return code;
  GList list;
  std::vector<std::unique_ptr<TPath>> paths;
  if (polygons.empty()) {
    // Stores addresses of the vector's elements, so boxes must not grow after this.
    for (CPDFRect &b : boxes) list.append(&b);
  } else {
    // Once a polygon is given, the boxes are turned into paths too, so the list never mixes
    // rectangles and paths. The flag computed from polygons.empty() in the Scrap call must agree
    // with the kind stored here.
    paths = regionPaths(boxes, polygons);
    for (auto &p : paths) list.append(p.get());
  }
  // Widgets come only with their fields.
  const int scrapped =
      lib.Scrap(nullptr, nullptr, pageNum, &list, out, keepOutside ? 0 : 1, noCompact ? 0 : 1, polygons.empty() ? 0 : 1,
                margin, 1, nullptr, fields ? nullptr : "Widget", fill[0], fill[1], fill[2], id);
  if (scrapped <= 0) {
    std::fprintf(stderr, "zzpdf: %s: scrapping page %d failed; nothing written\n", d.file, pageNum);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
