/*
 * Runs the file browser modally and turns the path picked in it into a Document that takes over
 * the calling window. The callback checks the file, ties the new document to the window and
 * returns the function that shows it; a null function means the file was refused.
 */
#include "app/shell/DocumentBrowser.h"

#include "app/files/ZOFilesWindowController.h"
#include "app/shell/AppURL.h"
#include "app/shell/DocumentController.h"
#include "app/shell/WindowController.h"
#include "platform/app/DocumentController.h"
#include "platform/base/Log.h"

int runDocumentBrowser(const std::shared_ptr<WindowController> &caller) {
  // The callback holds both weakly, so the browser keeps neither the window nor its document
  // alive.
  std::weak_ptr<WindowController> weakCaller = caller;
  std::weak_ptr<Document> weakDoc = caller ? caller->document() : nullptr;
  auto browser = ZOFilesWindowController::create(
      [weakCaller, weakDoc](const std::string &path, const std::string &) -> std::function<void()> {
        auto document = std::make_shared<Document>();
        std::string error;
        if (!document->readFromURL(appurl::fileURL(path), &error)) {
          plat::log::warning("document browser: cannot open " + path + ": " + error);
          return nullptr;
        }
        std::shared_ptr<Document> calling = weakDoc.lock();
        std::shared_ptr<WindowController> controller = calling ? calling->windowController() : nullptr;
        if (!controller) controller = weakCaller.lock();
        if (calling) document->setPdfDoc(calling->pdfDoc());
        // This must be set before the returned function runs: makeWindowControllers reuses a
        // controller it finds here and otherwise looks for another window.
        document->setWindowController(controller);
        plat::DocumentController::shared().addDocument(document);
        // The window now shows this document: the document lists it, so
        // that the window is found and closed through it like any other.
        if (controller) document->addWindowController(controller);
        return [document] { document->makeWindowControllers(); };
      });
  return browser->runModal();
}
