// The document frame: which URLs become documents (Document), one window
// each (made or reused through the registry's focus controller), and the
// registry RWDocumentManager from URL to window controller. The document
// itself reads nothing: its window controller opens it through the
// application document and the player, which also write it. Main thread
// only; the registry locks its map.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/Document.h"

class DIDAZDocument;
class WindowController;

class Document : public plat::Document {
public:
  Document();

  std::shared_ptr<DIDAZDocument> pdfDoc() const { return pdfDoc_.lock(); }
  void setPdfDoc(const std::shared_ptr<DIDAZDocument> &d) { pdfDoc_ = d; }
  std::shared_ptr<WindowController> windowController() const { return windowController_.lock(); }
  void setWindowController(const std::shared_ptr<WindowController> &c) { windowController_ = c; }

  // Accepts "http", "https", "didaz", "zopdfs", "zezevo" and regular files
  // ending in "pdf", "zezevo" or "zip" (trailing spaces aside); reads
  // nothing. The error says why, as a person reads it.
  bool readFromURL(const std::string &url, std::string *error) override;
  void makeWindowControllers() override;
  // The key of a document with no URL: one per document.
  const std::string &untitledKey() const { return untitled; }
  // What the registry files this document under.
  std::string registrationKey() const;

private:
  std::weak_ptr<DIDAZDocument> pdfDoc_;
  std::weak_ptr<WindowController> windowController_;
  std::string untitled;
};

class DIDAZDocumentController {
public:
  static DIDAZDocumentController &sharedDocumentController();
  // "com.norvane.pdf" for anything that is no file URL.
  static std::string typeForContentsOfURL(const std::string &url);
  // A URL that does not open says why in an alert.
  void openDocumentWithContentsOfURL(const std::string &url, bool display);
  // The alert of an input the reader cannot open: its name and the reason.
  static void presentOpenFailure(const std::string &url, const std::string &why);
  static const char *const cannotOpenText;
  // A new untitled document in its own window.
  std::shared_ptr<Document> newDocument();
  std::shared_ptr<Document> currentDocument() const;
  void noteNewRecentDocumentURL(const std::string &url);
};

class RWDocumentManager {
public:
  static RWDocumentManager &share();

  void setValue(const std::shared_ptr<WindowController> &controller, const Document &document);
  std::shared_ptr<WindowController> valueForKeyWithURL(const std::string &url);
  std::shared_ptr<WindowController> valueForKey(const Document &document);
  void removeValueForKey(const Document &document);
  // Moves the controller's entry to the document's key.
  void updateValue(const std::shared_ptr<WindowController> &controller, const Document &document);
  std::shared_ptr<WindowController> focusController() const { return focus.lock(); }
  void setFocusController(const std::shared_ptr<WindowController> &c) { focus = c; }

  // The keys, in order (the driver's dump and tests).
  std::vector<std::string> keys();
  void reset();

private:
  // The key of a document for lookup and update: its application
  // document's URL without query, else its own key.
  static std::string lookupKey(const Document &document);

  std::mutex lock;
  std::map<std::string, std::shared_ptr<WindowController>> docMap;
  std::weak_ptr<WindowController> focus;
};
