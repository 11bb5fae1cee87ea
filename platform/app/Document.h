// A document the application has open: its URL, what readFromURL made of
// it, and its window controllers. Subclasses read the file and make the
// windows. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

class WindowController;

class Document : public std::enable_shared_from_this<Document> {
public:
  Document();
  virtual ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  const std::string &fileURL() const { return url; }
  void setFileURL(std::string u) { url = std::move(u); }
  // The last path component, percent-decoded; the URL when it has none.
  std::string displayName() const;

  // False with a reason when the URL cannot be read as this kind of document.
  virtual bool readFromURL(const std::string &url, std::string *error);
  // Makes the window controllers (added with addWindowController).
  virtual void makeWindowControllers() {}
  // Shows every window; the first becomes key.
  void showWindows();
  void addWindowController(std::shared_ptr<WindowController> controller);
  const std::vector<std::shared_ptr<WindowController>> &windowControllers() const { return controllers; }
  // Closes the windows and leaves the document controller.
  virtual void close();

private:
  std::string url;
  std::vector<std::shared_ptr<WindowController>> controllers;
};

} // namespace plat
