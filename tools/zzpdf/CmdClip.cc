// zzpdf clip: a page cut down to boxes or polygons through the page editor,
// saved as an incremental update.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Geometry/PathLib/TPath.h"
#include "Geometry/TFRect.h"
#include "maker/DiDAZMaker.h"
#include "pdf/doc/PDFDoc.h"
#include "util/GList.h"

namespace zzpdf {

namespace {

// Gathers boxes and polygons from the command line, opens the page for editing and has the maker
// clip it. Boxes alone go to the clip call for rectangles; a single polygon is enough to turn both
// kinds into paths for the other call. The exporter saves after the clip has reported 1, so a
// failed clip writes nothing.
int usageClip() {
  std::fprintf(stderr, "usage: zzpdf clip FILE PAGE BOX... [--polygon X,Y,...]... [--margin M] [--remove]\n"
                       "       [-p PASSWORD] [-o OUT]   (BOX: X1,Y1,X2,Y2)\n");
  return 2;
}

} // namespace

int cmdClip(int argc, char **argv) {
  DocArgs d;
  const char *out = nullptr;
  double margin = 0;
  bool remove = false, bad = false;
  int pageNum = 0;
  bool havePage = false;
  std::vector<CPDFRect> boxes;
  std::vector<std::vector<double>> polygons;
  for (int i = 0; i < argc && !bad; ++i) {
    const std::string arg = argv[i];
    if (arg == "-p" || arg == "-o" || arg == "--margin" || arg == "--polygon") {
      // Without a following argument the loop stops here, before argv is read past its end.
      bad = i + 1 >= argc;
      if (bad) break;
      const std::string value = argv[++i];
      if (arg == "-p") {
        d.password = argv[i];
      } else if (arg == "-o") {
        out = argv[i];
      } else if (arg == "--margin") {
        bad = !parseDouble(value, &margin);
      } else {
        std::vector<double> pts;
        // A polygon needs at least three X,Y pairs: "0,0,90,0,90,90" has 6 numbers and passes,
        // while 4 or 7 numbers are refused.
        bad = !parseNumberList(value, &pts) || pts.size() % 2 != 0 || pts.size() < 6;
        polygons.push_back(pts);
      }
    } else if (arg == "--remove") {
      remove = true;
    } else {
      bad = !takeFilePageBox(&d, argv[i], &havePage, &pageNum, &boxes);
    }
  }
  // FILE, PAGE and at least one region are required, whether box or polygon.
  if (bad || !d.file || !havePage || (boxes.empty() && polygons.empty())) return usageClip();
  // The page is interpreted to be rewritten: fonts on predefined CMaps
  // need the engine's settings to load.
  EngineSettings settings;
  int code;
  std::unique_ptr<Editing> edited = openEditingPage(d, "edited", pageNum, &code);
  if (!edited) return code;
  Editing &e = *edited;
  DiDAZMaker m(&e.exporter, 0);
  int clipped;
  GList list;
  if (polygons.empty()) {
    // The list holds pointers into boxes, so the vector must not grow or go away before the clip
    // call returns.
    for (CPDFRect &b : boxes) list.append(&b);
    clipped = m.ClipPageWithBoxes(pageNum, &list, margin, remove);
  } else {
    // paths owns what the list points at and has to outlive the clip call.
    std::vector<std::unique_ptr<TPath>> paths = regionPaths(boxes, polygons);
    for (auto &p : paths) list.append(p.get());
    clipped = m.ClipPageWithPaths(pageNum, &list, margin, remove);
  }
  if (clipped != 1) {
    std::fprintf(stderr, "zzpdf: %s: clipping page %d failed; nothing saved\n", d.file, pageNum);
    return 1;
  }
  if (!e.exporter.SaveIncremental(out, 0)) {
    std::fprintf(stderr, "zzpdf: %s: saving failed; the file is as it was\n", out ? out : d.file);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
