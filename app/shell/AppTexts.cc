/*
 * Builds one map from text key to English text, joined with the HTTP bridge's own, and hands it to
 * the bundle under the language "ko".
 */
#include "app/shell/AppTexts.h"

#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "app/panels/ZOBookmarksView.h"
#include "app/shell/DIDAZView.h"
#include <map>

#include "platform/base/Bundle.h"

namespace apptexts {

void install() {
  std::map<std::string, std::string> english = {
      {DIDAZView::protectedText, " is protected. Enter the password to open the document."},
      {DIDAZView::damagedText, " is damaged or not a document of a known kind, so it cannot be opened."},
      {ZOBookmarksView::removeQuestionText, "Do you really want to delete the bookmarks?"},
      {ZOBookmarksView::removeCountText, "Bookmarks selected for deletion: %lu"},
      {"오류", "Error"},
      {"저장…", "Save…"},
  };
  // merge leaves a key that is already present alone, so the texts above win over the bridge's.
  english.merge(RWHttpBridgeImpl::englishTexts());
  plat::Bundle::setDevelopmentTexts("ko", std::move(english));
}

} // namespace apptexts
