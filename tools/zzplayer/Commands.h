// The commands of zzplayer, each reading its own arguments (after the
// command's name) and returning the exit status.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMDocument;
class LMPage;
class LMPageConfig;
class LMZPDFDocument;
namespace plat {
class GraphicsContext;
class Layer;
class View;
struct Size;
} // namespace plat

namespace zzplayer {

// How a command opens its document.
struct OpenOptions {
  std::string file;
  std::string password;
  std::string road = "path"; // path, bytes, stream or provider
  bool parseOnly = false;
  // pdf, or a picture kind: zip, images, gif or frames.
  std::string kind = "pdf";
  // More pictures of an image list.
  std::vector<std::string> more;
  // Given to the model before it opens, when set.
  std::shared_ptr<LMPageConfig> config;
};
// Argument readers shared by the commands. A whole decimal number from lo
// to hi, the whole text read (out holds what was read either way).
bool wholeNumber(const char *text, long lo, long hi, long &out);
// A number, the whole (non-empty) text read.
bool readNumber(const std::string &text, double &out);
// A whole number from 1 to INT_MAX; out is left alone otherwise.
bool positiveInt(const char *text, int *out);
// "WxH", each side 1 to 10000, taken down to a whole number.
bool sizeArgument(const char *text, plat::Size &out);

// Takes argv[i] (and its value, moving i on) when it is a file or one of
// -p, --road, --parse-only, --kind; false for anything else.
bool parseOpenOption(int argc, char **argv, int &i, OpenOptions &options);
// A new model opened by the road; opened or not.
std::shared_ptr<LMZPDFDocument> openDocument(const OpenOptions &options);
// A new picture model of options.kind (by path, or bytes with --road bytes);
// opened or not. Null for an unknown kind.
std::shared_ptr<LMDocument> openPictureDocument(const OpenOptions &options);
// zzplayer open and page for the picture kinds.
int openPictures(const OpenOptions &options, bool close);
int pagePictures(const OpenOptions &options, int pageNo, double zoom, int scale, int tiles, double thumb,
                 plat::Size print, const std::string &out, bool window);

// What the HTTP bridge posts while a remote document opens, and the path
// remembered for its address; nothing for a local file. With downloadTo the
// download goes to that file.
class RemoteOpenWatch {
public:
  RemoteOpenWatch(const std::string &file, const std::string &downloadTo);
  ~RemoteOpenWatch();
  void print(const std::string &localURL) const;

private:
  std::vector<std::string> posts;
  std::vector<plat::Observation> seen;
};
int cmdRange(int argc, char **argv);
// zzplayer open --kind ziphtml.
int openWebContent(const OpenOptions &options, bool close);
// zzplayer open --kind video|audio|webvideo: bounds, identity, duration,
// repeat count and playback states; the poster into posterOut; with play,
// the media played to its end.
int openMedia(const OpenOptions &options, bool close, plat::Size poster, const std::string &posterOut, bool play);

int cmdAnnotViews(int argc, char **argv);
// zzplayer hitmap: the grid points of a page that hit each annotation.
int cmdHitmap(int argc, char **argv);
// Runs a command headless, on the virtual clock, with the program's folders
// in a fresh temporary one (removed after), then brings the real platform
// back; answers the command's status.
int runOnHeadlessPlatform(const std::string &name, const std::function<int()> &run);
// zzplayer media and factory.
int cmdMedia(int argc, char **argv);
int cmdFactory(int argc, char **argv);
// zzplayer embed: a document embedded in a page, shown by its link.
int cmdEmbed(int argc, char **argv);
// zzplayer choose: a row of a choice field's option list picked and saved.
int cmdChoose(int argc, char **argv);
int cmdDocId(int argc, char **argv);
int cmdPageGroup(int argc, char **argv);
int cmdConfig(int argc, char **argv);
int cmdMarkupParam(int argc, char **argv);
int cmdStickers(int argc, char **argv);
int cmdToggle(int argc, char **argv);
int cmdSync(int argc, char **argv);
// Draws a page as the tiled view does: tile after tile of tileSize device
// pixels, each clipped to its tile, into a context whose user space is the
// page view magnified by zoomScale.
void drawMosaic(plat::GraphicsContext &context, LMPage &page, double zoomScale, double deviceScale, int tileSize);
// The mosaic in a GTK window at GDK_SCALE (which must be askedScale), read
// back and compared with the headless snapshot of the same layer; 0 when
// they agree.
int showMosaicInWindow(LMPage &page, double zoomScale, int askedScale, int tileSize);
// root's scene in a GTK window of the size, read back and compared with the
// headless snapshot; when they agree, checkShown (if given) looks at what
// the window showed. 0 when all passes; askedScale 0 takes the window's.
// Tiles are drawn before the window shows. live: the window stays open
// until a person closes it.
int showSceneInWindow(const std::shared_ptr<plat::Layer> &root, plat::Size size, int askedScale,
                      const std::function<int(const plat::Image &shown, int scale)> &checkShown, bool live = false);
// Writes the image as PNG; false when there is none or the file fails.
bool writePng(const std::string &path, const plat::ImageRef &image);
// A configuration whose footer has one height whatever the width (none
// for a negative height).
std::shared_ptr<LMPageConfig> configWithFooter(double height);

int cmdOpen(int argc, char **argv);
int cmdPage(int argc, char **argv);
int cmdCoords(int argc, char **argv);
int cmdLayout(int argc, char **argv);
// The view tree under host in a GTK window of the size, read back and
// compared with the headless snapshot; 0 when they agree.
int showLayoutInWindow(plat::View &host, plat::Size size);
int cmdAnnots(int argc, char **argv);
int cmdFind(int argc, char **argv);
int cmdText(int argc, char **argv);
int cmdOutline(int argc, char **argv);
int cmdBookmarks(int argc, char **argv);
int cmdAttachments(int argc, char **argv);
int cmdAnnotate(int argc, char **argv);
int cmdPages(int argc, char **argv);
int cmdSettings(int argc, char **argv);
int cmdUserdata(int argc, char **argv);
int cmdView(int argc, char **argv);
int cmdForms(int argc, char **argv);
int cmdXfdf(int argc, char **argv);
int cmdScript(int argc, char **argv);
// zzplayer type and show: the document factory and the document player.
int cmdType(int argc, char **argv);
int cmdShow(int argc, char **argv);
// zzplayer nav, blank and writer: the player façade and the document writer.
int cmdFacadeNav(int argc, char **argv);
int cmdBlank(int argc, char **argv);
int cmdWriter(int argc, char **argv);
// zzplayer search and markup: the document player's search and markup
// insertion.
int cmdSearch(int argc, char **argv);
int cmdMarkup(int argc, char **argv);
// zzplayer srt and auto: the caption file reader and the audio auto player.
int cmdSrt(int argc, char **argv);
int cmdAuto(int argc, char **argv);

} // namespace zzplayer
