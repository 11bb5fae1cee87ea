// zzpdf killed (SIGKILL, as a power loss or the out-of-memory killer would)
// at random moments while it saves an update in place: the next command
// that opens the file leaves it with its old bytes or the whole update,
// which other readers accept (qpdf), and nothing lies about beside it.
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

using ztest::zzpdf;

pid_t start(const std::vector<std::string> &args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    std::string program = ZZPDF_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string &a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Quiet: the messages of a run cut short are of no interest.
    freopen("/dev/null", "w", stderr);
    freopen("/dev/null", "w", stdout);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

TEST(ZzpdfCrash, ASaveKilledAtRandomLeavesAFileOthersRead) {
  zztest::TempDir dir;
  const std::string doc = zztest::PdfBuilder::simpleDocument(2);
  // Noise does not compress: a long update, long to write.
  std::string noise(3 << 20, '\0');
  std::mt19937 random(80);
  for (char &c : noise) c = (char)random();
  const std::string data = dir.write("data.bin", noise);
  const std::string path = dir.file("doc.pdf");
  const std::vector<std::string> args = {"attach", path, "add", data, "--key", "noise"};

  // A whole run, timed: the kills fall within it.
  dir.write("doc.pdf", doc);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(zzpdf(args), 0);
  const long runMicros =
      (long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  const std::string saved = zztest::TempDir::read(path);
  ASSERT_GT(saved.size(), noise.size());

  int old = 0, whole = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir.write("doc.pdf", doc);
    const pid_t pid = start(args);
    usleep((useconds_t)(runMicros / 4 + (long)(random() % (unsigned long)std::max(1L, runMicros))));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The next open mends what the kill left.
    std::string said;
    ASSERT_EQ(zzpdf({"info", path}, &said), 0) << said;
    const std::string now = zztest::TempDir::read(path);
    // The whole update: the old bytes, then the attachment in full (its
    // dates may differ from the timed run's).
    std::string listed;
    const bool complete = now != doc && now.compare(0, doc.size(), doc) == 0 &&
                          zzpdf({"attach", path, "list"}, &listed) == 0 &&
                          listed.find(std::to_string(noise.size())) != std::string::npos;
    EXPECT_TRUE(now == doc || complete) << now.size() << " bytes of " << saved.size() << "\n" << listed;
    old += now == doc;
    whole += complete;
    EXPECT_EQ(wtest::qpdfCheck(now), "");
    EXPECT_EQ(zztest::TempDir::names(dir.path()), (std::set<std::string>{"data.bin", "doc.pdf"}));
  }
  // Both outcomes are possible; the counts only tell what the rounds hit.
  std::printf("kills: %d left the old file, %d the whole update\n", old, whole);
}

} // namespace
