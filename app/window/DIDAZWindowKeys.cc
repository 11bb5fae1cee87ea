// The window's keys: the application's shortcuts, the presenter's plain
// keys, and the document view's paging, Home and End, zoom steps, page field and
// display-mode cycle.
#include "app/window/DIDAZWindow.h"
#include "app/window/WindowActionNames.h"
#include "platform/view/Event.h"

namespace {

// A key character of the private-use area as UTF-8.
std::string functionKeyText(char32_t c) {
  // This is the three-byte UTF-8 form, right only for U+0800 to U+FFFF. For example U+F700 splits
  // into F, 1C and 00 and gives the bytes EF 9C 80.
  return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

} // namespace

// Turns a key into an application action without looking at focus or window state; an empty result
// lets sendEvent() try the next lookup. Except for F9 and F11, a key needs Control and must be a
// single byte.
std::string DIDAZWindow::shortcutAction(const std::string &characters, unsigned modifiers) {
  if (characters == functionKeyText(plat::f11Key) && !(modifiers & plat::ControlKey))
    return windowaction::kToggleFullScreen;
  if (characters == functionKeyText(plat::f9Key) && !(modifiers & plat::ControlKey))
    return windowaction::kToggleLeftView;
  if (!(modifiers & plat::ControlKey) || characters.size() != 1) return {};
  const bool shift = modifiers & plat::ShiftKey;
  switch (characters[0]) {
  // For O, S and G Shift selects a second action, and a capital letter selects it as well. The
  // other letters have no shifted action and return empty.
  case 'o':
  case 'O': return shift || characters[0] == 'O' ? windowaction::kReplaceOpen : windowaction::kOpenDocument;
  case 's':
  case 'S': return shift || characters[0] == 'S' ? windowaction::kSaveDocumentAs : windowaction::kSaveDocument;
  case 'w':
  case 'W': return shift ? std::string() : windowaction::kPerformClose;
  case 'q':
  case 'Q': return shift ? std::string() : windowaction::kTerminate;
  case 'p':
  case 'P': return shift ? std::string() : windowaction::kPrintDocument;
  case 'b':
  case 'B': return shift ? std::string() : windowaction::kBlackScreen;
  case 'f':
  case 'F': return shift ? std::string() : windowaction::kFind;
  case 'g':
  case 'G': return shift || characters[0] == 'G' ? windowaction::kFindPrev : windowaction::kFindNext;
  case 'd':
  case 'D': return shift ? std::string() : windowaction::kAddBookmark;
  // The digits ignore the Shift flag, but the character must still be the digit: a layout that
  // sends "!" for Shift+1 finds no action.
  case '1': return windowaction::kOnePage;
  case '2': return windowaction::kContiuousOnePage;
  case '3': return windowaction::kTwoPage;
  case '4': return windowaction::kContiuousTwoPage;
  default: return {};
  }
}

std::string DIDAZWindow::presenterAction(const std::string &characters, unsigned modifiers) {
  // Control, Alt and Command are left to other handling; Shift passes, so both cases of a letter
  // are listed. Escape is the single byte 1B and so passes the length test.
  if ((modifiers & (plat::ControlKey | plat::AlternateKey | plat::CommandKey)) || characters.size() != 1) return {};
  switch (characters[0]) {
  case 'm':
  case 'M': return windowaction::kPresenterMenu;
  case '\x1b': return windowaction::kPresenterEscape;
  case 'k':
  case 'K': return windowaction::kSelectKeyboardMode;
  case 't':
  case 'T': return windowaction::kSelectTouchMode;
  case 'p':
  case 'P': return windowaction::kSelectAnnotationMode;
  case 'a':
  case 'A': return windowaction::kAutoPlay;
  default: return {};
  }
}

// Asked last by sendEvent(), after the shortcuts and the presenter's keys, so a key added to
// either of those hides the same key here. It cannot see whether an editor has the focus; the
// caller tests that.
std::string DIDAZWindow::viewKeyAction(const std::string &characters, unsigned modifiers) {
  if (modifiers & plat::ControlKey) {
    // Control with plus, shifted or not, as keyboards give it.
    if (characters == "+" || characters == "=") return windowaction::kZoomIn;
    if (characters == "-") return windowaction::kZoomOut;
    if ((characters == "l" || characters == "L") && !(modifiers & plat::ShiftKey)) return windowaction::kFocusPageField;
    // Control never falls through to the plain keys, so Control with Page Down turns no page.
    return {};
  }
  // Shift is not refused, so the paging keys work with it too.
  if (modifiers & (plat::AlternateKey | plat::CommandKey)) return {};
  // Right and Down both mean forward, Left and Up both mean back, whatever the display mode.
  for (char32_t next : {plat::pageDownKey, plat::rightArrowKey, plat::downArrowKey})
    if (characters == plat::utf8Of(next)) return windowaction::kGoToNextPage;
  for (char32_t previous : {plat::pageUpKey, plat::leftArrowKey, plat::upArrowKey})
    if (characters == plat::utf8Of(previous)) return windowaction::kGoToPreviousPage;
  if (characters == plat::utf8Of(plat::homeKey)) return windowaction::kGoToFirstPage;
  if (characters == plat::utf8Of(plat::endKey)) return windowaction::kGoToLastPage;
  // Both cases are accepted, so Shift and Caps Lock make no difference.
  if (characters == "v" || characters == "V") return windowaction::kChangeViewMode;
  return {};
}
