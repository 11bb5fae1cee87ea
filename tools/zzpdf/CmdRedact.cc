// zzpdf redact: what lies under boxes or the page's Redact annotations taken
// out of a page for good through the engine object, with the annotations
// that meet the areas; Redact annotations leave their overlay in the
// content. The file is written whole, so that no removed byte survives in it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Geometry/TFRect.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "maker/DiDAZMaker.h"
#include "manager/DiDAZAnnotExclusion.h"
#include "manager/DiDAZAnnotManager.h"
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
  // Written whole: never over the file read, whatever its name. The old
  // bytes would stay under the other names.
  if (refuseOverInput(out, {d.file})) return 1;
  // The page is interpreted to be rewritten: without the engine's settings
  // fonts on predefined CMaps do not load, and their text would be lost.
  EngineSettings settings;
  int code;
  std::unique_ptr<DiDAZZezevo_lib> lib = openEngine(d, "redacted", &code);
  if (!lib) return code;
  // Written whole, which an encrypted document allows its owner only.
  if (!openedAsOwner(lib->GetDoc())) {
    std::fprintf(stderr, "zzpdf: %s: redacting an encrypted document needs its owner password\n", d.file);
    return 1;
  }
  if (pageNum < 1 || pageNum > lib->GetNumPages()) {
    std::fprintf(stderr, "zzpdf: %s: page %d is not in 1 to %d\n", d.file, pageNum, lib->GetNumPages());
    return 1;
  }
  if (annots) {
    GList *quads = GetExclusionQuadrilateralsFromAnnotsInPage(lib->GetDoc(), pageNum, nullptr, nullptr, nullptr);
    if (!quads) {
      std::fprintf(stderr, "zzpdf: %s: page %d has no redaction annotation\n", d.file, pageNum);
      return 1;
    }
    DeleteQuadrilateralList(quads);
  }
  lib->GetExporter()->SetSavePassword(d.password);
  // The engine object removes the annotations that would keep what the
  // areas removed; Redact annotations leave their overlays in the content.
  int done;
  if (!annots) {
    GList areas;
    for (CPDFRect &b : boxes) areas.append(&b);
    done = lib->PunchPageWithBoxes(pageNum, &areas, fill[0], fill[1], fill[2], 1, clipOut ? 1 : 0, textOnly ? 1 : 0, 0);
  } else if (fill[0] < 0) {
    done = lib->PunchPageWithExclusionAnnots(pageNum, nullptr, 1, clipOut ? 1 : 0, textOnly ? 1 : 0);
  } else {
    // Its own punch under the annotations paints nothing: the colour goes
    // through its page editor, the annotations through its manager.
    std::unique_ptr<DiDAZMaker> m(lib->CreateMaker(0));
    done =
        m->PunchPageWithExclusionAnnots(pageNum, nullptr, fill[0], fill[1], fill[2], clipOut ? 1 : 0, textOnly ? 1 : 0);
    m.reset();
    DiDAZAnnotManager *mgr = lib->GetAnnotManager();
    done = done > 0 && mgr->RemoveAnnotsWithExclusionAnnots(pageNum, nullptr) > 0 &&
           mgr->FlattenExclusionAnnotsInPage(pageNum, nullptr, nullptr, 0) > 0;
    lib->ClearCache();
  }
  if (done <= 0) {
    std::fprintf(stderr, "zzpdf: %s: redacting page %d failed; nothing saved\n", d.file, pageNum);
    return 1;
  }
  if (lib->SaveAs(out, 0, nullptr) <= 0) {
    std::fprintf(stderr, "zzpdf: %s: saving failed\n", out);
    return 1;
  }
  return 0;
}

} // namespace zzpdf
