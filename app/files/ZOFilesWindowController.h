// The document browser: a window filling the main screen with the folders
// and the PDF, ZIP and Zezevo files of one folder under Documents, worked
// with the keyboard alone (ZOFilesOutlineView), run modally. It starts in
// the folder shown last ("ZOFilesWindowController_LastDir" in the user
// defaults) when that still is a folder under Documents, else in
// Documents/PlayList when there is one, else in Documents; a ".." row leads
// to the parent in any folder but Documents, so the browser never goes
// above it. Return on a folder shows it; on a file it hands the file to the
// opener, which opens it in the calling window, and ends the run with 1, as
// Escape and the close button do. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

class ZOFileItem;
class ZOFilesOutlineView;

class ZOFilesWindowController : public plat::WindowController, public plat::WindowDelegate {
public:
  static constexpr const char *lastDirKey = "ZOFilesWindowController_LastDir";
  static constexpr const char *playListFolder = "PlayList";
  // The modal run's code for a chosen file, Escape and the close button.
  static constexpr int closedCode = 1;
  // Delays before the first row is selected and the frame is set again.
  static constexpr double selectDelay = 0.1;
  static constexpr double frameAgainDelay = 0.05;

  // Prepares the opening of a file (path, extension as type) in the calling
  // window; answers the step that shows it there, or null when the file
  // cannot be opened (nothing has changed then).
  using Opener = std::function<std::function<void()>(const std::string &path, const std::string &type)>;

  static std::shared_ptr<ZOFilesWindowController> create(Opener opener);
  explicit ZOFilesWindowController(Opener opener);
  ~ZOFilesWindowController() override;

  // Makes the window and its list (windowWillLoad, windowDidLoad).
  void loadWindow();
  // Loads the window, shows it and runs it modally; the run's code. The
  // window is gone afterwards.
  int runModal();

  void windowWillLoad();
  void windowDidLoad();
  void reload();
  void returnItem();
  // Ends the modal run with closedCode.
  bool windowShouldClose(plat::Window &) override;
  void windowDidEnterFullScreen(plat::Window &window) override;

  const std::vector<std::shared_ptr<ZOFileItem>> &items() const { return rows; }
  const std::string &currentDir() const { return current; }
  const std::string &rootDir() const { return root; }
  const std::shared_ptr<ZOFilesOutlineView> &filesOutline() const { return outline; }
  // The folder, the rows with their kind and the selected one, the stored
  // last folder (the driver's dump-browser and tests).
  std::string dump() const;

private:
  std::shared_ptr<ZOFilesWindowController> self();
  void escape();
  void closeWindow();

  Opener open;
  std::shared_ptr<ZOFilesOutlineView> outline;
  std::vector<std::shared_ptr<ZOFileItem>> rows;
  std::string current;
  std::string root;
  std::vector<plat::MainLoop::TaskId> pending;
};
