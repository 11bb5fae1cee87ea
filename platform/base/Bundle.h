// The program's resources and translations. Resources lie in one folder
// (under the install prefix; headless, the source tree's resources/);
// translations are gettext catalogues of one text domain in which the key is
// the msgid, so an untranslated key answers itself. Keys written in another
// language than English (the development language) may be given English
// texts: those show where the session's language has no translation, and
// the key itself where the session's language is the development language.
#pragma once

#include <map>
#include <string>

namespace plat {

class Bundle {
public:
  Bundle(std::string resourceDir, std::string localeDir, std::string textDomain);

  static Bundle &main();

  const std::string &resourcePath() const { return resources; }
  // The path of "name.type" (or "name" when type is empty) in the resource
  // folder or a subfolder of it; empty when nothing exists there.
  std::string pathForResource(const std::string &name, const std::string &type = "",
                              const std::string &subdir = "") const;
  // The translation of key for the current locale; else the key's English
  // text unless the session speaks the development language; else key.
  std::string localizedString(const std::string &key) const;

  // The language the keys are written in ("ko") and English texts of keys
  // in it; process-wide, kept across bundles.
  static void setDevelopmentTexts(std::string language, std::map<std::string, std::string> english);
  // The session's language as a code ("en", "ko"; "" for the C locale),
  // from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, the first set.
  static std::string sessionLanguage();

private:
  std::string resources;
  std::string domain;
};

// A text through the main bundle's translations.
inline std::string localized(const std::string &key) { return Bundle::main().localizedString(key); }

} // namespace plat
