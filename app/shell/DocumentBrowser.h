// The document browser run for a document window: the file chosen in it
// opens in that window (the window's document view's files command calls
// this). Answers the browser's modal code. Main thread only.
#pragma once

#include <memory>

class WindowController;

int runDocumentBrowser(const std::shared_ptr<WindowController> &caller);
