/*
 * Finds a bundle's resource files and translates its texts. The constructor binds the gettext
 * domain to its folder, asking for UTF-8, and localizedString looks there first. When that gives
 * nothing new, it turns to the development texts, one table shared by the bundles of the process,
 * unless the session's language is the one set with that table. A key found in neither comes back
 * unchanged.
 */
#include "platform/base/Bundle.h"

#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <sys/stat.h>

#include "platform/base/Paths.h"

namespace plat {

Bundle::Bundle(std::string resourceDir, std::string localeDir, std::string textDomain)
    : resources(std::move(resourceDir)), domain(std::move(textDomain)) {
  if (!domain.empty() && !localeDir.empty()) {
    bindtextdomain(domain.c_str(), localeDir.c_str());
    bind_textdomain_codeset(domain.c_str(), "UTF-8");
  }
}

std::string Bundle::pathForResource(const std::string &name, const std::string &type, const std::string &subdir) const {
  if (name.empty()) return "";
  std::string file = type.empty() ? name : name + "." + type;
  std::string path = Paths::join(subdir.empty() ? resources : Paths::join(resources, subdir), file);
  struct stat st;
  // stat follows links and accepts folders as well, so a path returned need not be a regular file.
  return stat(path.c_str(), &st) == 0 ? path : "";
}

namespace {

struct DevelopmentTexts {
  std::string language;
  std::map<std::string, std::string> english;
};

DevelopmentTexts &developmentTexts() {
  static DevelopmentTexts texts;
  return texts;
}

} // namespace

void Bundle::setDevelopmentTexts(std::string language, std::map<std::string, std::string> english) {
  developmentTexts() = {std::move(language), std::move(english)};
}

std::string Bundle::sessionLanguage() {
  for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(name);
    if (!value || !*value) continue;
    // A list ("ko:en") names the preferred first; a locale ("ko_KR.UTF-8",
    // "sr@latin") starts with its language.
    std::string first(value, std::strcspn(value, ":"));
    if (first.empty()) continue;
    first = first.substr(0, first.find_first_of("_.@"));
    // C and POSIX end the search with no language: with LANGUAGE unset, LC_ALL=C hides LANG=ko.
    return first == "C" || first == "POSIX" ? std::string() : first;
  }
  return {};
}

std::string Bundle::localizedString(const std::string &key) const {
  // The empty msgid names the catalogue's header, never a translation.
  if (key.empty()) return key;
  if (!domain.empty()) {
    std::string translated = dgettext(domain.c_str(), key.c_str());
    // dgettext hands back the msgid when it finds no translation, so a result equal to the key
    // counts as none.
    if (translated != key) return translated;
  }
  const DevelopmentTexts &texts = developmentTexts();
  if (texts.english.empty() || sessionLanguage() == texts.language) return key;
  auto it = texts.english.find(key);
  return it == texts.english.end() ? key : it->second;
}

} // namespace plat
