// The open and save panels: the user picks files (or folders) to open, or a
// place and name to save to, starting in a folder, among allowed types
// (filename extensions, compared without regard to case; none: any).
//
// What a backing answers is checked before the caller sees it: paths must
// be absolute; an open panel keeps existing files of an allowed type (and
// folders when it may choose them), one unless it allows several; a save
// panel's name gets the first allowed extension when it has none of them.
// An answer with nothing left counts as cancelled.
//
// Backings (FilePanelPeer): the GTK one shows a GtkFileChooserDialog, modal
// or attached to the window as a sheet; the headless one answers from a
// script (with nothing scripted it cancels) and records what it was shown.
// A sheet's answer comes on a later turn of the loop. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Window;
class SavePanel;

// The paths chosen; nothing when cancelled.
using FilePanelChoice = std::optional<std::vector<std::string>>;

class FilePanelPeer {
public:
  virtual ~FilePanelPeer() = default;
  virtual FilePanelChoice run(const SavePanel &panel, Window *parent) = 0;
  virtual void beginSheet(const SavePanel &panel, Window &parent, std::function<void(FilePanelChoice)> done) = 0;
};

class SavePanel {
public:
  static constexpr int ModalResponseOK = 1;
  static constexpr int ModalResponseCancel = 0;

  SavePanel() = default;
  virtual ~SavePanel() = default;
  virtual bool isOpenPanel() const { return false; }

  // Not owned; null goes back to the built-in headless backing.
  static void setPeer(FilePanelPeer *peer);
  static FilePanelPeer &peer();

  const std::string &title() const { return panelTitle; }
  void setTitle(std::string t) { panelTitle = std::move(t); }
  const std::string &message() const { return panelMessage; }
  void setMessage(std::string m) { panelMessage = std::move(m); }
  // Extensions without the dot ("pdf").
  const std::vector<std::string> &allowedFileTypes() const { return types; }
  void setAllowedFileTypes(std::vector<std::string> extensions);
  // The folder shown first; empty: the backing's choice.
  const std::string &directory() const { return startFolder; }
  void setDirectory(std::string path) { startFolder = std::move(path); }
  // The name suggested to save under.
  const std::string &nameFieldStringValue() const { return suggestedName; }
  void setNameFieldStringValue(std::string name) { suggestedName = std::move(name); }

  // ModalResponseOK or ModalResponseCancel.
  int runModal();
  void beginSheetModalForWindow(Window &window, std::function<void(int)> completion);

  // After OK: the chosen path, and it as a file URL; empty otherwise.
  std::string path() const { return chosen.empty() ? std::string() : chosen.front(); }
  std::string url() const;

  // Whether a path has one of the allowed extensions (any without a list).
  bool allows(const std::string &path) const;

protected:
  // A backing's answer made right (see the top of this file).
  virtual FilePanelChoice checked(FilePanelChoice choice) const;
  std::vector<std::string> chosen;

private:
  int take(FilePanelChoice choice);

  std::string panelTitle, panelMessage;
  std::vector<std::string> types;
  std::string startFolder;
  std::string suggestedName;
};

class OpenPanel : public SavePanel {
public:
  bool isOpenPanel() const override { return true; }

  bool canChooseFiles() const { return files; }
  void setCanChooseFiles(bool c) { files = c; }
  bool canChooseDirectories() const { return folders; }
  void setCanChooseDirectories(bool c) { folders = c; }
  bool allowsMultipleSelection() const { return multiple; }
  void setAllowsMultipleSelection(bool m) { multiple = m; }

  // After OK: every chosen path and URL, in the order chosen.
  const std::vector<std::string> &paths() const { return chosen; }
  std::vector<std::string> urls() const;

protected:
  FilePanelChoice checked(FilePanelChoice choice) const override;

private:
  bool files = true, folders = false, multiple = false;
};

// Answers panels from a script.
class HeadlessFilePanelPeer : public FilePanelPeer {
public:
  struct Shown {
    bool open = false;
    bool sheet = false;
    std::string title, directory, name;
    std::vector<std::string> types;
  };
  // The next panels' answers, in order; a function may look at the panel.
  using Answer = std::function<FilePanelChoice(const SavePanel &)>;
  void answerPanels(std::vector<Answer> answers) { queued.insert(queued.end(), answers.begin(), answers.end()); }
  // An answer of these paths; nothing: cancel.
  static Answer choose(FilePanelChoice paths) {
    return [paths](const SavePanel &) { return paths; };
  }
  const std::vector<Shown> &panelsShown() const { return shown; }
  void reset();

  FilePanelChoice run(const SavePanel &panel, Window *parent) override;
  void beginSheet(const SavePanel &panel, Window &parent, std::function<void(FilePanelChoice)> done) override;

private:
  FilePanelChoice next(const SavePanel &panel, bool sheet);
  std::deque<Answer> queued;
  std::vector<Shown> shown;
};

} // namespace plat
