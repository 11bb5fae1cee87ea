// The player of a link whose media is a ZIP of web pages: playing unpacks
// the archive into the Caches folder ("LMZPDF_TEMP/<document identifier>")
// and loads its top-level "index.html" into a new web view, which may read
// that folder and nothing else (other pages, http, new windows and PDFs are
// refused by the view's navigation policy). The web view goes inside the
// annotation (laid out at sourceZoom times its size and scaled back), into a
// floating popup, full screen, or nowhere. Main thread.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Player/LMMediaPresenterSteps.h"

class LMZIPHTMLDocument;
class UIWebView;

class LMHTMLPlayer : public LMMediaPresenterSteps, public std::enable_shared_from_this<LMHTMLPlayer> {
public:
  // initWithPath:rootPlayer:, initWithData:path:contentsType:rootPlayer:.
  static std::shared_ptr<LMHTMLPlayer> initWithPath(const std::string &path,
                                                    const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  static std::shared_ptr<LMHTMLPlayer> initWithData(const std::string &bytes, const std::string &path,
                                                    const std::shared_ptr<lumPDFPlayer> &rootPlayer);
  ~LMHTMLPlayer() override;

  //----- loading
  void load(const std::string &path) override;
  void loadDataPath(const std::string &bytes, const std::string &path) override;
  void load() override;
  bool isLoaded() const override { return view_ != nullptr; }
  // A web view that may play media only after a user action.
  static std::shared_ptr<UIWebView> createNewWebView();

  //----- playing
  using LMPlayer::playWithTouchPoint;
  bool playWithTouchPoint(plat::Point point, int pageNo) override;
  void popup() override { loadScreen(); }
  bool pause() override;
  std::optional<bool> resume() override;
  bool stop() override;
  bool close() override;
  bool rate(double) override { return true; }
  bool initialState() override;
  void disableView();
  void enableView();
  void closeView();

  //----- queries
  std::optional<bool> isPlaying() const override { return false; }
  std::optional<bool> isPause() const override { return false; }
  int repeatCount() const override;
  std::shared_ptr<UIView> getPlayView() override;
  std::optional<bool> isPopup() const override { return backgroundView_.lock() != nullptr; }
  // The web player has no group and no pause step.
  std::optional<bool> isPresenterGroup() override { return std::nullopt; }
  std::optional<bool> presenterPause() override { return std::nullopt; }

  //----- screens
  bool loadScreen() override;
  void addView();
  void addFullView();
  void addFloatView();
  // The topmost ancestor of the view (the view itself without a superview).
  static plat::View *rootView(plat::View *view);

  std::shared_ptr<LMZIPHTMLDocument> doc() const { return doc_; }
  std::shared_ptr<UIWebView> view() const { return view_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_.lock(); }
  // The file URL of the page loaded last (empty when none was).
  const std::string &loadedURL() const { return url_; }

private:
  void dropView();
  void showPage();

  std::shared_ptr<LMZIPHTMLDocument> doc_;
  std::shared_ptr<UIWebView> view_;
  std::weak_ptr<UIView> backgroundView_;
  std::string url_, folder_;
};
