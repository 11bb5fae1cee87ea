/*
 * Shows a web address in a video view and serves snapshots of that view as the document's
 * pictures. The methods share playerView: open replaces it, the view calls
 * webVideoViewDidBecomeReady to start playback, getImage draws its layer into a bitmap, and
 * getPosterImage fits that bitmap into a size. Without a view both picture calls return null.
 */
#include "Lib/Model/Document/LMHTMLDocument.h"

#include "Lib/Model/Page/LMImagePageDraw.h"
#include "Porter/Shimkit/UIGraphics.h"
#include "platform/graphics/Screen.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Window.h"

LMHTMLDocument::LMHTMLDocument() { setSourceZoom(plat::Screen::main().backingScale()); }

LMHTMLDocument::~LMHTMLDocument() { playerView.reset(); }

void LMHTMLDocument::open() { open(path(), password()); }

void LMHTMLDocument::open(const std::string &address, const std::string &) {
  close();
  plat::Rect frame;
  if (std::shared_ptr<plat::Window> window = plat::Window::keyWindow())
    frame = plat::Rect(0, 0, window->contentSize().width, window->contentSize().height);
  playerView = plat::WebVideoView::create(frame);
  // The delegate is set before the load, so the ready callback that starts playback has a
  // receiver. shared_from_this needs the document to be owned by a shared_ptr.
  playerView->setDelegate(std::static_pointer_cast<LMHTMLDocument>(shared_from_this()));
  playerView->loadVideo(address, 0, suggestedQuality);
  setDuration(getPageCount() * secondsPerPage);
  setRepeatCount(1);
  updateDocID();
}

void LMHTMLDocument::openWithDataPassword(const LMBytes &, const std::string &) { close(); }

void LMHTMLDocument::webVideoViewDidBecomeReady(plat::WebVideoView &view) { view.playVideo(); }

plat::ImageRef LMHTMLDocument::getImage(double) {
  if (!playerView) return nullptr;
  const plat::Size size = playerView->bounds().size;
  UIGraphicsBeginImageContextWithOptions(size, false, 0);
  plat::GraphicsContext *context = UIGraphicsGetCurrentContext();
  plat::ImageRef image;
  if (context) {
    plat::Compositor::renderInContext(*playerView->layer(), *context);
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  // Runs even when no context came, so that the begin above is matched on both paths.
  UIGraphicsEndImageContext();
  return image;
}

plat::ImageRef LMHTMLDocument::getPosterImage(plat::Size size) {
  if (!playerView) return nullptr;
  return lmimagepage::posterImage(getImage(0), playerView->bounds().size, size);
}
