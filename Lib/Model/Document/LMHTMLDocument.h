// A web video given by its address, as a document of one page without a
// page model: the open makes a web-video view of the key window's size (none
// without a window: zero), asks it to load the address from 0 s at the
// quality "medium", and plays once the view says it is ready. Its pictures
// are snapshots of that view; it lasts 3 s a page and plays once. play and
// pause do nothing: the view's own page controls the video.
//
// Main thread only, as the view.
#pragma once

#include <memory>

#include "Lib/Model/Document/LMNonPDFDocument.h"
#include "platform/web/WebVideoView.h"

class LMHTMLDocument : public LMNonPDFDocument, public plat::WebVideoViewDelegate {
public:
  static constexpr double secondsPerPage = 3.0;
  static constexpr const char *suggestedQuality = "medium";

  LMHTMLDocument();
  ~LMHTMLDocument() override;

  // open:password: with the path, whether opened or not; no data branch.
  void open() override;
  void open(const std::string &address, const std::string &password) override;
  // Web videos open only from an address: closes and opens nothing.
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  bool isOpened() const override { return playerView != nullptr; }
  int getPageCount() override { return 1; }
  std::shared_ptr<LMPage> pageCachedOnly(int, bool) override { return nullptr; }
  // A snapshot of the view (the time is not used).
  plat::ImageRef getImage(double time) override;
  // The snapshot fitted into the size, scaled up as well as down.
  plat::ImageRef getPosterImage(plat::Size size) override;
  const std::shared_ptr<plat::WebVideoView> &view() const { return playerView; }

  void webVideoViewDidBecomeReady(plat::WebVideoView &view) override;

protected:
  std::shared_ptr<LMPage> makePage(int) override { return nullptr; }
  void releaseSource() override { playerView.reset(); }

private:
  std::shared_ptr<plat::WebVideoView> playerView;
};
