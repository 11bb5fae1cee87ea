// The application's start-up pieces that stand apart: standard error sent
// to "console.log" in the Documents folder (appended to, never through a
// link or into another file), and URL passwords kept out of the log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "TempDir.h"
#include "app/shell/AppURL.h"
#include "app/shell/DIDAZApplication.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/Opener.h"
#include "platform/base/Paths.h"

namespace fs = std::filesystem;

namespace {

// Standard error as it was, put back at the end of the test.
struct KeptStderr {
  KeptStderr() : saved(dup(STDERR_FILENO)) {}
  ~KeptStderr() {
    std::fflush(stderr);
    if (saved >= 0) {
      dup2(saved, STDERR_FILENO);
      close(saved);
    }
  }
  int saved;
};

// The file or link the file descriptor names.
std::string stderrTargetOf(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

std::string consoleLogText(const std::string &path) {
  std::string out;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

} // namespace

TEST(AppConsoleLog, StandardErrorIsAppendedToTheDocumentsFile) {
  zztest::PlatformFixture platform;
  KeptStderr kept;
  const std::string log = plat::Paths::join(plat::Paths::documents(), DIDAZApplicationDelegate::consoleLogName);
  fs::create_directories(plat::Paths::documents());
  {
    std::FILE *f = std::fopen(log.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("an earlier run\n", f);
    std::fclose(f);
  }
  ASSERT_TRUE(DIDAZApplicationDelegate::redirectConsoleLogToDocumentFolder());
  EXPECT_EQ(fs::canonical(stderrTargetOf(STDERR_FILENO)), fs::canonical(log));
  std::fputs("written to standard error\n", stderr);
  std::fflush(stderr);
  EXPECT_EQ(consoleLogText(log), "an earlier run\nwritten to standard error\n");

  // A new file is this user's alone.
  fs::remove(log);
  ASSERT_TRUE(DIDAZApplicationDelegate::redirectConsoleLogToDocumentFolder());
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What stands at the log's place decides nothing about where the log goes:
// standard error stays where it was and the thing in the way is untouched.
TEST(AppConsoleLog, ALinkOrFolderInItsPlaceIsRefused) {
  struct Case {
    const char *what;
    std::function<void(const std::string &log, const std::string &outside)> put;
  } cases[] = {
      {"a symbolic link to a file elsewhere",
       [](const std::string &log, const std::string &outside) { fs::create_symlink(outside, log); }},
      {"a symbolic link to nowhere yet",
       [](const std::string &log, const std::string &outside) { fs::create_symlink(outside + ".new", log); }},
      {"a hard link to a file elsewhere",
       [](const std::string &log, const std::string &outside) { fs::create_hard_link(outside, log); }},
      {"a folder", [](const std::string &log, const std::string &) { fs::create_directories(log); }},
  };
  for (const Case &c : cases) {
    zztest::PlatformFixture platform;
    zztest::TempDir elsewhere;
    KeptStderr kept;
    const std::string outside = elsewhere.write("secret.txt", "untouched\n");
    fs::create_directories(plat::Paths::documents());
    const std::string log = plat::Paths::join(plat::Paths::documents(), DIDAZApplicationDelegate::consoleLogName);
    c.put(log, outside);
    const std::string before = stderrTargetOf(STDERR_FILENO);
    EXPECT_FALSE(DIDAZApplicationDelegate::redirectConsoleLogToDocumentFolder()) << c.what;
    EXPECT_EQ(stderrTargetOf(STDERR_FILENO), before) << c.what;
    EXPECT_EQ(consoleLogText(outside), "untouched\n") << c.what;
    EXPECT_FALSE(fs::exists(outside + ".new")) << c.what;
  }
}

TEST(AppConsoleLog, URLPasswordsStayOutOfTheLog) {
  struct Case {
    const char *url, *shown;
  } cases[] = {
      {"didaz://ann:s3cret@host/a.pdf", "didaz://ann:***@host/a.pdf"},
      {"zopdfs://ann:p%40ss@host:8443/a.pdf?x=1", "zopdfs://ann:***@host:8443/a.pdf?x=1"},
      {"didaz://ann@host/a.pdf", "didaz://ann@host/a.pdf"},
      {"didaz://host/a@b.pdf", "didaz://host/a@b.pdf"},
      {"didaz://host/a.pdf?u=x:y@z", "didaz://host/a.pdf?u=x:y@z"},
      {"mailto:ann:x@host", "mailto:ann:x@host"},
      {"no url at all", "no url at all"},
  };
  for (const Case &c : cases) EXPECT_EQ(appurl::withoutPassword(c.url), c.shown) << c.url;

  apptest::App app;
  plat::LogCapture capture;
  DIDAZApplicationDelegate::handleURLEvent("https://ann:s3cret@example.invalid/a.pdf");
  EXPECT_TRUE(capture.contains("urlstr: https://ann:***@example.invalid/a.pdf"));
  EXPECT_FALSE(capture.contains("s3cret"));
}

// Help opens the manual the build made; without one it says so in an
// alert rather than doing nothing.
TEST(AppHelp, HelpOpensTheManualOrSaysItIsMissing) {
  apptest::App app;
  zztest::TempDir dir;
  plat::Opener::clearOpened();
  DIDAZApplication::setManualPath(dir.path("none.pdf"));
  ASSERT_TRUE(app.s().menu("diDAZ Zezevo Help"));
  app.s().wait(0.1);
  EXPECT_TRUE(plat::Opener::opened().empty());
  const auto &alerts = app.s().peer().alertsShown();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, plat::localized(DIDAZApplication::manualMissingText));

  const std::string manual = dir.write("diDAZ Zezevo Manual.pdf", "%PDF-1.4\n");
  DIDAZApplication::setManualPath(manual);
  ASSERT_TRUE(app.s().menu("diDAZ Zezevo Help"));
  app.s().wait(0.1);
  EXPECT_EQ(plat::Opener::opened(), std::vector<std::string>{appurl::fileURL(manual)});
  EXPECT_EQ(app.s().peer().alertsShown().size(), 1u);
  DIDAZApplication::setManualPath({});
  plat::Opener::clearOpened();
}
