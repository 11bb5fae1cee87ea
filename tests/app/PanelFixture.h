// The side panels' document: twelve pages with an outline of three levels
// (Intro p1 > Part p12 > Deep p5; Nowhere; Web a URI), markup on pages 3
// (a highlight and an underline) and 10 (a highlight), a link on page 9 and
// a text field on page 6; bookmarks on pages 2 ("Start here", red) and 9
// ("Check the figures", blue) written into it by the player's save.
#pragma once

#include <string>

class AppSession;

namespace apptest {

// The document without its bookmarks.
std::string panelDocumentBytes();
// The whole document at path, bookmarks included, opened and closed again
// in the session (else in one of its own on the headless platform that must
// be up). False when it could not be written.
bool writePanelDocument(const std::string &path, AppSession *session = nullptr);

} // namespace apptest
