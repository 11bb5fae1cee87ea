// The commands of zzplayer, each reading its own arguments (after the
// command's name) and returning the exit status.
#pragma once

#include <memory>
#include <string>

class LMPageConfig;
class LMZPDFDocument;
class LMZPDFPage;
namespace plat {
class GraphicsContext;
}

namespace zzplayer {

// How a command opens its document.
struct OpenOptions {
  std::string file;
  std::string password;
  std::string road = "path"; // path, bytes, stream or provider
  bool parseOnly = false;
  // Given to the model before it opens, when set.
  std::shared_ptr<LMPageConfig> config;
};
// Takes argv[i] (and its value, moving i on) when it is a file or one of
// -p, --road, --parse-only; false for anything else.
bool parseOpenOption(int argc, char **argv, int &i, OpenOptions &options);
// A new model opened by the road; opened or not.
std::shared_ptr<LMZPDFDocument> openDocument(const OpenOptions &options);

int cmdDocId(int argc, char **argv);
int cmdPageGroup(int argc, char **argv);
int cmdConfig(int argc, char **argv);
// Draws a page as the tiled view does: tile after tile of tileSize device
// pixels, each clipped to its tile, into a context whose user space is the
// page view magnified by zoomScale.
void drawMosaic(plat::GraphicsContext &context, LMZPDFPage &page, double zoomScale, double deviceScale, int tileSize);
// The mosaic in a GTK window at GDK_SCALE (which must be askedScale), read
// back and compared with the headless snapshot of the same layer; 0 when
// they agree.
int showMosaicInWindow(LMZPDFPage &page, double zoomScale, int askedScale, int tileSize);

int cmdOpen(int argc, char **argv);
int cmdPage(int argc, char **argv);
int cmdCoords(int argc, char **argv);
int cmdAnnots(int argc, char **argv);

} // namespace zzplayer
