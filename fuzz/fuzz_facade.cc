// A hostile document through the engine object as the player drives it:
// pushed into a memory stream and opened from it, a page object opened on a
// copy of its stream, the first pages drawn as tiles through renderer
// clones twice (the second time from the page-image cache), annotations and
// fields read and edited, its pages edited (boxes, rotation, the page tree,
// an export to a stream, a punch), a change saved into the stream and the
// document reloaded from it, its text searched and selected and its layers
// switched before the pages are drawn again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFacadeAnnots.h"
#include "FuzzSupport.h"
#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/config/GlobalParams.h"
#include "textout/TextSelection.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

constexpr double zoom = 10;
constexpr int tile = 32;
// Pages larger than this at the zoom are left out: the work stays bounded.
constexpr int maxSide = 400;

struct Budget {
  long polls = 0;
  static int check(void *data) { return ++static_cast<Budget *>(data)->polls > 20000; }
};

void drawTiles(DiDAZZezevo_lib &lib) {
  std::vector<unsigned char> buf((size_t)tile * tile * 3);
  for (int page = 1; page <= std::min(lib.GetNumPages(), 2); ++page) {
    int w = lib.GetZoomedPageWidth(page, zoom), h = lib.GetZoomedPageHeight(page, zoom);
    if (w > maxSide || h > maxSide) continue;
    for (int y = 0; y < h; y += tile) {
      for (int x = 0; x < w; x += tile) {
        int id = lib.MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
        if (id <= 0) continue;
        int tw = std::min(tile, w - x), th = std::min(tile, h - y);
        Budget budget;
        lib.RenderPageSlice(page, zoom, x, y, tw, th, buf.data(), tw * 3, 1, 0, Budget::check, &budget, 0, id);
        lib.RemoveRendererClone(id);
      }
    }
  }
}

// The page operations the player runs, each with its refresh after.
void editPages(DiDAZZezevo_lib &lib) {
  lib.SetPageRotate(1, 450);
  lib.SetPageCropBox(1, 10, 10, 300, 400);
  lib.SetPageMediaBox(2, 0, 0, 200, 300);
  lib.InsertEmptyPage(0, "InsertedPage", 0);
  lib.CheckPageTag(1, "InsertedPage");
  lib.MovePage(1, 3, 0);
  lib.DuplicatePage(2, 0, 0);
  lib.RemovePage(1, 0);
  GList ranges;
  ranges.append((void *)(intptr_t)1);
  ranges.append((void *)(intptr_t)2);
  const int handle = lib.ExportPages(&ranges, nullptr, 1, 1);
  if (handle > 0) lib.GetExporter()->Stream_Delete(handle);
  CPDFRect box{50, 50, 250, 250};
  GList boxes;
  boxes.append(&box);
  lib.PunchPageWithBoxes(1, &boxes, 0, 0, 0, 1, 0, 0, 0);
  lib.PunchPageWithExclusionAnnots(1, nullptr, 1, 0, 0);
}

// Text of the first pages searched, selected and hit with carets.
void useText(DiDAZZezevo_lib &lib) {
  for (int page = 1; page <= std::min(lib.GetNumPages(), 2); ++page) {
    delete lib.FindTextInPage(page, L"the", false, false, 0, true, false, true, false);
    lib.FastFindTextInPage(page, L"a b", true, true, 1, false, true);
    delete lib.SelectTextInPage(page, -1, -1, 0);
    delete lib.SelectTextInRange(page, GPoint{0, 0}, GPoint{3, 2}, true);
    GPoint caret, first, last;
    CPDFRect box;
    lib.FindCaretPos(page, zoom, GPoint{20, 20}, &caret, &box);
    lib.GetCaretBox(page, GPoint{1, 1}, &box);
    lib.OffsetCaretPos(page, &caret, 5);
    lib.GetLineCaretPos(page, 1, &first, &last);
    delete lib.GetTextInPageAsXML(page, -1);
    if (GList *urls = lib.ExtractURILinksFromTextInPage(page, nullptr)) {
      for (int i = 0; i < urls->getLength(); ++i) delete static_cast<CTextSelection *>(urls->get(i));
      delete urls;
    }
  }
}

// Layers of the panel switched off and on, then all, then back to the
// first context; the walk stops after a budget of nodes.
void switchLayers(DiDAZZezevo_lib &lib) {
  std::vector<int> nodes;
  if (int root = lib.OCD_GetRoot()) nodes.push_back(root);
  for (size_t i = 0; i < nodes.size() && nodes.size() < 200; ++i) {
    for (int k = 0; k < lib.OCD_GetNumChildren(nodes[i]) && nodes.size() < 200; ++k) {
      nodes.push_back(lib.OCD_GetChild(nodes[i], k));
    }
    if (int layer = lib.OCD_GetOCG(nodes[i])) {
      lib.OCG_SetState(layer, !lib.OCG_GetState(layer));
      lib.OCD_GetName(nodes[i]);
      lib.OCG_GetName(layer);
    }
  }
  lib.OCG_SetAllState(0);
  lib.OCG_SetAutoState("View");
  lib.OCG_SetStateContext(1);
  lib.OCG_SetAllStateToDefault();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (size > (1u << 20)) return 0;
  DiDAZZezevo_lib main(nullptr, nullptr, nullptr);
  main.StreamCreate(8, true, 0, 0);
  main.StreamPutData(data, (int)size, -1);
  if (!main.OpenStream("", "", nullptr, nullptr, 24, true, 0, 0)) return 0;
  {
    DiDAZZezevo_lib pages(nullptr, nullptr, nullptr);
    if (pages.OpenStreamCopy(&main, "", 24, true)) {
      drawTiles(pages);
      drawTiles(pages);
    }
  }
  {
    // Where the exported annotations go; removed afterwards.
    zzfuzz::TempFile exported("");
    zzfuzz::editAnnotsAndFields(main, exported.path);
  }
  main.LockDoc();
  GString title("fuzz");
  main.GetExporter()->SetDocInfo("Title", &title);
  main.UnlockDoc();
  editPages(main);
  drawTiles(main);
  main.Reload(1, 1);
  useText(main);
  switchLayers(main);
  drawTiles(main);
  return 0;
}
