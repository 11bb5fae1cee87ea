// The open documents: opening a URL makes a document of the factory's kind,
// reads it, makes its windows and shows them; a URL already open brings its
// window forward instead. The current document is the key window's. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Document;
class Window;

class DocumentController {
public:
  // The document made, whether it was open already, and the error when none.
  using Completion = std::function<void(std::shared_ptr<Document>, bool alreadyOpen, const std::string &error)>;

  static DocumentController &shared();

  void setDocumentFactory(std::function<std::shared_ptr<Document>(const std::string &url)> factory) {
    make = std::move(factory);
  }
  void openDocumentWithContentsOfURL(const std::string &url, bool display, const Completion &completion = {});
  std::shared_ptr<Document> documentForURL(const std::string &url) const;
  const std::vector<std::shared_ptr<Document>> &documents() const { return open; }
  // The document whose window is key; null when none is.
  std::shared_ptr<Document> currentDocument() const;
  void addDocument(std::shared_ptr<Document> document);
  void removeDocument(const Document &document);
  // A host closed this window: its document closes once none of its windows is shown.
  void windowClosed(const Window &window);

  // Back to the state at start (tests).
  void reset();

private:
  std::function<std::shared_ptr<Document>(const std::string &)> make;
  std::vector<std::shared_ptr<Document>> open;
};

} // namespace plat
