// The view of a document window in which the player shows the document.
// The window controller hands it an application document; the view
// configures the player, opens the document through it, installs the
// player's callbacks and turns the open result into what the user sees:
// filled page and zoom fields and enabled controls, a password prompt
// (codes 3, 4 and 5), or a damaged-file alert that closes the window. It
// also carries the save commands, which write through the player and
// alert when nothing was written. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Porter/Shimkit/UIView.h"
#include "platform/graphics/Image.h"
#include "platform/view/Dragging.h"

class DIDAZDocument;
class DIDAZThumbnailView;
class lumPDFPlayer;
class LMTouchCoordination;
class WindowController;
class ZOStateView;
class ZODRagBoxView;
namespace plat {
class Button;
class Editor;
class EditorDelegate;
class Label;
class MenuItem;
class SpeechSynthesizer;
class TextField;
class View;
} // namespace plat

class DIDAZView : public UIView {
public:
  static std::shared_ptr<DIDAZView> create(const plat::Rect &frame) { return std::make_shared<DIDAZView>(frame); }
  explicit DIDAZView(const plat::Rect &frame) : UIView(frame) {}
  ~DIDAZView() override;

  // Closes the player of the document shown so far and opens the new one;
  // the same document again reopens it with the same player. Null clears.
  void setDocument(const std::shared_ptr<DIDAZDocument> &document);
  const std::shared_ptr<DIDAZDocument> &document() const { return zodoc; }
  void openDoc();
  void loadConfig();
  bool openResult(int code);
  void stateDefault();
  void reload();
  void closeView();
  // In place; false (and an alert) when nothing was written.
  bool saveDocument();
  // Through the save panel; false when cancelled or nothing was written.
  bool saveDocumentAs();
  // A document whose last save failed counts as changed: closing its window
  // asks first (unsavedText) whether to save it, cancel or discard the
  // changes. True when the window may close: no failed save, a save that
  // works now, or the changes discarded (the close then saves nothing).
  // Cancelling, or a save that fails again (with its alert), keeps it.
  bool shouldClose();
  static const char *const unsavedText;
  static const char *const unsavedInformativeText;
  int currentPageNo() const;
  std::string docId() const;
  void updateBookmark();
  void setBookmarkShow(bool show);
  bool bookmarkHidden() const { return bookmarkHidden_; }

  // Outlets.
  std::weak_ptr<plat::TextField> textGoPage;
  std::weak_ptr<plat::Label> textCountPage;
  std::weak_ptr<plat::TextField> textZoom;
  std::weak_ptr<plat::Button> inkButton;
  std::weak_ptr<plat::Button> autoPlay;
  std::weak_ptr<plat::View> imgBookmark;
  std::weak_ptr<plat::Button> onePageViewItem, twoPageViewItem, oneContinousPageViewItem, twoContinousPageViewItem;
  std::weak_ptr<WindowController> windowController;
  // Follows the player's page changes.
  std::weak_ptr<DIDAZThumbnailView> thumbView;

  void setPdfOpenSuccess(std::function<void()> block) { pdfOpen_Success = std::move(block); }
  const std::vector<std::string> &openURLHistory() const { return history; }
  bool fileSave = false, fastOpen = false, headerRequest = false;
  std::optional<std::string> downloadFileURL;
  const std::string &cacheDir() const { return cache; }
  const std::string &documentConfigPath() const { return configPath; }

  // The localised texts of the two alerts, after the document's title.
  static const char *const protectedText;
  // The password prompt's informative text after a wrong password.
  static const char *const wrongPasswordText;
  static const char *const damagedText;
  static const char *const downloadFailedText;
  // Why the download of the document being opened failed ("" when it did
  // not): the failed open's alert gives it instead of "damaged".
  void setDownloadFailure(std::string why) { downloadFailure_ = std::move(why); }

  //----- presenter modes and state display (DIDAZViewPresenter.cc)
  enum InputMode { keyboardInput = 0, touchInput = 1, penInput = 2 };
  // The size of the state image, in points, and how long it fades.
  static constexpr double stateImageSide = 128;
  static constexpr double stateImageFade = 1.0;
  // The two questions of an escape with nothing left to step out of.
  static const char *const closeQuestion;
  static const char *const exitQuestion;
  std::weak_ptr<ZOStateView> stateView;
  void displayState(const std::string &imageName);
  void selectKeyboardMode();
  void selectTouchMode();
  void selectAnnotationMode();
  // Switches the window's touch input (mouse-moved events) on or off.
  void enableTouch(bool on);
  InputMode inputMode() const;
  void autoPlayToggle();
  void autoPlayWithState();
  void stopPlayState();
  void pageReset();
  void presenterEscape();
  void reopen(const std::string &url);
  void files();
  // The presentation menu bar, run modally; its code runs the command it names.
  void presenterMenu();
  // The code the last modal window (menu bar or confirmation) ended with; nullopt before any.
  std::optional<int> lastModalCode() const { return modalCode; }
  // The page the open asks for (the one read last, else the shown one) is
  // still to be gone to: a short while after the open, again while the
  // first page still loads.
  bool openGotoPending() const { return *openGoto; }
  // After a page display change the view lays the pages out again at a new
  // fit: the zoom field shows that zoom once the view is at rest.
  void showZoomWhenSettled();
  bool zoomFieldPending() const { return zoomFieldPolls > 0; }
  // A page a key asked for waits for the player to take it.
  bool keyGotoPending() const { return *keyGoto; }
  //----- navigation, zoom and page display (DIDAZViewNavigation.cc)
  // The page and zoom fields end their edits through the view.
  void attachFields();
  // False keeps the field editing (a page number of 0 or less).
  bool controlTextShouldEndEditing(plat::Editor &control);
  void goToNextPage();
  void goToPreviousPage();
  // Home and End: the first and the last page.
  void goToFirstPage();
  void goToLastPage();
  void zoomIn();
  void zoomOut();
  // The page display without a reload (the caller reloads).
  void onePage();
  void contiuousOnePage();
  void twoPage();
  void contiuousTwoPage();
  // The page display, the player reloaded and the mode buttons updated.
  void onePageMode();
  void twoPageMode();
  void changeViewMode();
  void fit();
  // The key window's page field takes the keyboard.
  void focusPageField();

  //----- context menus and text commands (DIDAZViewMenus.cc)
  // The player's tap callback: secondary clicks open a menu for the kept
  // record, long touches may show the ink colours, others are kept.
  void touchOneTap(const std::shared_ptr<LMTouchCoordination> &touch);
  void showMenuAnnotation(const std::shared_ptr<LMTouchCoordination> &touch, plat::Point at, plat::View &inView);
  void showMenuText(const std::shared_ptr<LMTouchCoordination> &touch, plat::Point at, plat::View &inView);
  void startSpeaking();
  void stopSpeaking();
  void copyText();
  void lookupInDictionary();
  void highlightAnnot();
  void deleteAnnotation();
  bool canDefinition() const;
  bool canMarkupAnnotation() const { return false; }
  bool validateMenuItem(plat::MenuItem &item) const;
  std::shared_ptr<LMTouchCoordination> touchCoord;
  const std::shared_ptr<plat::SpeechSynthesizer> &speechSynthesizer() const { return speech; }

  // An action of the view's commands and keys ("goToNextPage", "copyText"
  // …); false when it is none of them.
  bool performViewAction(const std::string &action);

  //----- drag-and-drop opening (DIDAZViewDrop.cc)
  void awakeFromNib();
  bool shouldAllowDrag(const plat::DraggingInfo &info) const;
  plat::DragOperation draggingEntered(const plat::DraggingInfo &info) override;
  void draggingExited(const plat::DraggingInfo &info) override;
  bool prepareForDragOperation(const plat::DraggingInfo &info) override;
  bool performDragOperation(const plat::DraggingInfo &info) override;
  std::vector<std::string> acceptableTypes;
  // The content types dropped URLs must have.
  std::vector<std::string> filteringOptions;
  std::weak_ptr<ZODRagBoxView> dragBoxView;

private:
  void pageDisplaySettings(long scrollDirection, long fitting, bool paging, long pageCount);
  // Single pages as onePageMode sets them, recording no state: escape's
  // step back, which a new state would only bring back.
  void onePageUnrecorded();
  void modeButtons(int mode);

  std::shared_ptr<plat::EditorDelegate> fieldDelegate;
  std::shared_ptr<plat::SpeechSynthesizer> speech;

  void closeAfterAlert();
  // The failed save's alert: where, and why this attempt failed.
  void alertSaveFailed(const std::string &where, const std::string &why);

  std::shared_ptr<DIDAZDocument> zodoc;
  std::function<void()> pdfOpen_Success;
  std::vector<std::string> history;
  bool bookmarkHidden_ = false;
  std::string downloadFailure_;
  bool lastSaveFailed_ = false;
  std::string cache;
  std::string configPath;
  // The page the configuration asked for, taken when the open has ended
  // (the player refuses a go-to while it loads).
  std::optional<int> configPage;
  std::shared_ptr<bool> openGoto = std::make_shared<bool>(false);
  std::shared_ptr<bool> keyGoto = std::make_shared<bool>(false);
  // Asks the player for pageNo, again while it answers busy (triesLeft
  // times), unless the reader has left page from meanwhile; pending is
  // true while an ask waits.
  static void gotoWhenFree(const std::weak_ptr<lumPDFPlayer> &weak, int pageNo, int from, int triesLeft,
                           const std::shared_ptr<bool> &pending);
  void gotoByKey(const std::shared_ptr<lumPDFPlayer> &player, int pageNo);
  int zoomFieldPolls = 0; // polls left for showZoomWhenSettled
  void pollZoomField();
  std::optional<int> modalCode;
  // An ask of the confirmation window; true when confirmed.
  bool confirm(const std::string &message);
  void keyboardMode(bool record);
  void pushState(int group, int kind, const std::string &imageName = {});
};

// The alert icon, "AppIcon" among the resources; null when missing.
plat::ImageRef appIcon();
