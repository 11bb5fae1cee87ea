// The window's keys: the application's shortcuts, the presenter's plain
// keys, and the document view's paging, Home and End, zoom steps, page field and
// display-mode cycle.
#include "app/window/DIDAZWindow.h"
#include "platform/view/Event.h"

namespace {

// A key character of the private-use area as UTF-8.
std::string functionKeyText(char32_t c) {
  return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

} // namespace

std::string DIDAZWindow::shortcutAction(const std::string &characters, unsigned modifiers) {
  if (characters == functionKeyText(plat::f11Key) && !(modifiers & plat::ControlKey)) return "toggleFullScreen";
  if (characters == functionKeyText(plat::f9Key) && !(modifiers & plat::ControlKey)) return "toggleLeftView";
  if (!(modifiers & plat::ControlKey) || characters.size() != 1) return {};
  const bool shift = modifiers & plat::ShiftKey;
  switch (characters[0]) {
  case 'o':
  case 'O': return shift || characters[0] == 'O' ? "replaceOpen" : "openDocument";
  case 's':
  case 'S': return shift || characters[0] == 'S' ? "saveDocumentAs" : "saveDocument";
  case 'w':
  case 'W': return shift ? std::string() : "performClose";
  case 'q':
  case 'Q': return shift ? std::string() : "terminate";
  case 'p':
  case 'P': return shift ? std::string() : "printDocument";
  case 'b':
  case 'B': return shift ? std::string() : "blackScreen";
  case 'f':
  case 'F': return shift ? std::string() : "find";
  case 'g':
  case 'G': return shift || characters[0] == 'G' ? "findPrev" : "findNext";
  case 'd':
  case 'D': return shift ? std::string() : "addBookmark";
  case '1': return "onePage";
  case '2': return "contiuousOnePage";
  case '3': return "twoPage";
  case '4': return "contiuousTwoPage";
  default: return {};
  }
}

std::string DIDAZWindow::presenterAction(const std::string &characters, unsigned modifiers) {
  if ((modifiers & (plat::ControlKey | plat::AlternateKey | plat::CommandKey)) || characters.size() != 1) return {};
  switch (characters[0]) {
  case 'm':
  case 'M': return "presenterMenu";
  case '\x1b': return "presenterEscape";
  case 'k':
  case 'K': return "selectKeyboardMode";
  case 't':
  case 'T': return "selectTouchMode";
  case 'p':
  case 'P': return "selectAnnotationMode";
  case 'a':
  case 'A': return "autoPlay";
  default: return {};
  }
}

std::string DIDAZWindow::viewKeyAction(const std::string &characters, unsigned modifiers) {
  if (modifiers & plat::ControlKey) {
    // Control with plus, shifted or not, as keyboards give it.
    if (characters == "+" || characters == "=") return "zoomIn";
    if (characters == "-") return "zoomOut";
    if ((characters == "l" || characters == "L") && !(modifiers & plat::ShiftKey)) return "focusPageField";
    return {};
  }
  if (modifiers & (plat::AlternateKey | plat::CommandKey)) return {};
  for (char32_t next : {plat::pageDownKey, plat::rightArrowKey, plat::downArrowKey})
    if (characters == plat::utf8Of(next)) return "goToNextPage";
  for (char32_t previous : {plat::pageUpKey, plat::leftArrowKey, plat::upArrowKey})
    if (characters == plat::utf8Of(previous)) return "goToPreviousPage";
  if (characters == plat::utf8Of(plat::homeKey)) return "goToFirstPage";
  if (characters == plat::utf8Of(plat::endKey)) return "goToLastPage";
  if (characters == "v" || characters == "V") return "changeViewMode";
  return {};
}
