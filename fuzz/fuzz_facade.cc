// A hostile document through the engine object as the player drives it:
// pushed into a memory stream and opened from it, a page object opened on a
// copy of its stream, the first pages drawn as tiles through renderer
// clones twice (the second time from the page-image cache), annotations and
// fields read and edited, a change saved into the stream and the document
// reloaded from it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFacadeAnnots.h"
#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/config/GlobalParams.h"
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
  main.Reload(1, 1);
  drawTiles(main);
  return 0;
}
