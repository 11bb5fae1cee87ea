// What the application's tests share: corpus files copied to a temporary
// folder (closing a modified document saves it) and a headless session on
// a platform of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Corpus.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "app/shell/AppSession.h"
#include "app/shell/WindowController.h"

namespace apptest {

inline std::string corpus(const std::string &rel) {
  const std::string dir = zztest::corpusDir();
  const std::string path = dir + "/" + rel;
  return !dir.empty() && std::filesystem::exists(path) ? path : std::string();
}
inline const char *const k004 = "004-pdflatex-4-pages/pdflatex-4-pages.pdf";
inline const char *const k005 = "005-libreoffice-writer-password/libreoffice-writer-password.pdf";

// A copy of a corpus file in the folder; empty when the corpus is absent.
inline std::string copyOf(const zztest::TempDir &dir, const std::string &rel, const std::string &name) {
  const std::string from = corpus(rel);
  if (from.empty()) return {};
  const std::string to = dir.path(name);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return to;
}

struct App {
  zztest::PlatformFixture platform;
  std::unique_ptr<AppSession> session = std::make_unique<AppSession>();
  AppSession &s() { return *session; }
  std::shared_ptr<WindowController> only() {
    auto w = session->windows();
    return w.size() == 1 ? w[0] : nullptr;
  }
};

} // namespace apptest
