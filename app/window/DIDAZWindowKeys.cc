// The document view's keys: paging, Home and End, zoom steps, the page field and the
// display-mode cycle.
#include "app/window/DIDAZWindow.h"
#include "platform/view/Event.h"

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
