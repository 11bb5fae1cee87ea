// Runs one document window: receives its Document, builds the application
// document for the document's URL on a background queue, hands it to the
// document view, keeps the title, the recent documents and the save and
// print items in step with the opened document, shows its own document's
// download progress, and tears itself down when the window closes. Left of
// the document view lies the side column; the window's commands (page
// modes, black screen, ink, replace-open) and printing are its parts. The
// window (DIDAZWindow) turns the shortcuts into the application's actions.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/window/DIDAZWindow.h"
#include "app/window/SideColumn.h"
#include "app/window/WindowCommands.h"
#include "app/window/WindowPrinting.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

class DIDAZDocument;
class DIDAZView;
class ZOStateView;
class ZOTextSearchView;
class ZOBookmarksView;
class Document;
namespace plat {
class Button;
class Label;
class ProgressIndicator;
class TextField;
} // namespace plat

class WindowController : public plat::WindowController, public plat::WindowDelegate {
public:
  static constexpr plat::Size windowSize{900, 700};
  static constexpr double barHeight = 32;
  // The thumbnails' wait for the shown page: a look every 20 ms, 5 s at most.
  static constexpr double thumbnailWaitSeconds = 0.02;
  static constexpr int thumbnailWaitTurns = 250;

  // The window and its views, laid out in code.
  static std::shared_ptr<WindowController> create();

  // Registers with the registry and starts observing.
  void windowDidLoad(const std::shared_ptr<Document> &document);
  void setDocument(const std::shared_ptr<Document> &document);
  std::shared_ptr<Document> document() const { return doc.lock(); }
  void setPDFDocument(const std::shared_ptr<DIDAZDocument> &document);
  const std::shared_ptr<DIDAZDocument> &pdfDoc() const { return pdfDoc_; }
  // The thumbnails still wait for the document's shown page.
  bool thumbnailsPending() const { return thumbnailsWaiting; }
  std::string windowTitleForDocumentDisplayName(const std::string &displayName) const;
  // "docprint", "docsave" or another item.
  bool validateToolbarItem(const std::string &identifier) const;
  std::shared_ptr<plat::ProgressIndicator> progressBar() const;
  const std::shared_ptr<DIDAZView> &getPDFView() const { return pdfView; }
  bool saveDocument();
  bool saveDocumentAs();
  void reload();
  void remove();
  // Closes the window as its close button does.
  void performCloseWindow();
  // A document that did not open (damaged, password refused): a window
  // reused for it goes back to the document it showed; any other closes.
  void openFailed();
  bool printItemEnabled() const { return printEnabled; }
  bool saveItemEnabled() const { return saveEnabled; }

  // WindowDelegate.
  bool windowShouldClose(plat::Window &) override;
  void windowDidEnterFullScreen(plat::Window &) override { reload(); }
  void windowDidExitFullScreen(plat::Window &) override { reload(); }

  // The controls (the driver's dump and tests).
  std::shared_ptr<plat::TextField> pageField, zoomField;
  std::shared_ptr<plat::Label> countLabel;
  std::vector<std::shared_ptr<plat::Button>> buttons;
  std::shared_ptr<plat::Button> blackButton;
  const std::shared_ptr<SideColumn> &sideColumn() const { return column; }
  const std::shared_ptr<WindowCommands> &commands() const { return windowCommands; }
  const std::shared_ptr<WindowPrinting> &printing() const { return windowPrinting; }
  std::shared_ptr<DIDAZWindow> didazWindow() const;
  // The search results panel, when the window has it.
  ZOTextSearchView *searchPanel() const;
  // The bookmarks panel, when the window has it.
  ZOBookmarksView *bookmarksPanel() const;
  // An action of this window ("printDocument", "onePage", "blackScreen" …);
  // false when it is none of them.
  bool performWindowAction(const std::string &action);
  void printDocument();
  // The presenter's keys: the document view's commands.
  bool presenterAction(const std::string &action);
  const std::shared_ptr<ZOStateView> &stateView() const { return stateIndicator; }

  // Whether a download notification is about this window's document.
  bool ownsDownload(const plat::Notification &n) const;
  // The address the player downloads for a document path ("didaz" and
  // "zopdfs" become http and https); empty for local documents.
  static std::string remoteAddress(const std::string &path);

private:
  void wireParts();
  void wirePresenter(plat::View &bar);
  void wireBookmarks();
  // The document view's display settings of a page mode (no reload).
  void pageDisplay(int mode);
  void updateProgressBarFrame(int style);
  void downloadOpenStart(const plat::Notification &n);
  void openProgress(const plat::Notification &n);
  void downloadOpenEnd(const plat::Notification &n);
  void fastOpenStart(const plat::Notification &n);
  void fastOpenEnd(const plat::Notification &n);
  void opened();
  // The thumbnails start once the document's shown page is (their renders
  // would slow it), or after a few seconds for a page that never shows.
  void startThumbnailsWhenShown(const std::shared_ptr<DIDAZDocument> &document, int turnsLeft);

  std::weak_ptr<Document> doc;
  // The document this window showed before it was reused for another, until
  // that one opens.
  std::shared_ptr<Document> replaced_;
  std::shared_ptr<DIDAZDocument> pdfDoc_;
  bool thumbnailsWaiting = false;
  std::shared_ptr<DIDAZView> pdfView;
  std::shared_ptr<plat::ProgressIndicator> bar;
  std::shared_ptr<SideColumn> column;
  std::shared_ptr<WindowCommands> windowCommands;
  std::shared_ptr<WindowPrinting> windowPrinting;
  std::vector<plat::Observation> observing;
  bool printEnabled = false;
  bool saveEnabled = false;
  int barStyle = 0;
  std::shared_ptr<ZOStateView> stateIndicator;
};
