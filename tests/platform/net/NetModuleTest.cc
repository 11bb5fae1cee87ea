// The client's libcurl side comes from the net module: loaded with the first
// client, and a module that cannot be loaded fails each transfer with a
// message naming it, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "NetTestUtil.h"
#include "TempDir.h"
#include "platform/base/Log.h"
#include "platform/base/ProgramModule.h"
#include "platform/net/NetModule.h"

namespace {

using namespace plat;
using zztest::ServerReply;

// The file names of the shared objects this process has mapped.
std::string mappedFiles() {
  // Files under /proc report no size, so this one is read character by character to its end. If it
  // cannot be opened the result is empty, and the searches made in it fail.
  std::ifstream maps("/proc/self/maps");
  return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// kMissingError spells this name out again, so the two must change together.
constexpr const char *kMissing = "zezevo-no-such-module.so";
constexpr const char *kMissingError =
    "cannot load the module zezevo-no-such-module.so: no such file beside the program";

TEST(NetModule, TheFirstClientLoadsTheModuleAndLibcurlThroughIt) {
  zztest::PlatformFixture platform;
  zztest::LoopbackHttpServer server;
  ServerReply reply;
  reply.body = "module";
  server.serve("/doc", reply);
  // The test links no libcurl of its own: every libcurl here is the module's.
  HttpClient client(std::make_shared<CookieStore>());
  HttpResponse r = client.send(HttpRequest(server.url("/doc")));
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.body, "module");
  // Taken only after the transfer has finished, when the libraries it needed are mapped. The slash
  // in both searches ties the match to the start of a name within a path, so a file that merely
  // contains "libcurl" further on does not count.
  const std::string maps = mappedFiles();
  EXPECT_NE(maps.find(std::string("/") + detail::kNetModuleFile), std::string::npos);
  EXPECT_NE(maps.find("/libcurl"), std::string::npos);
}

TEST(NetModule, AMissingModuleOrFunctionIsNamedInTheError) {
  struct Case {
    const char *why;
    const char *file;
    const char *function;
    // Empty means the lookup must succeed: the loop takes from it whether a function pointer is
    // expected.
    std::string error;
    // Kept apart from the error because a module can load and still lack the function, as in the
    // second case.
    bool loaded;
  } cases[] = {
      {"no such file in any folder looked in", kMissing, "zzNetBackend", kMissingError, false},
      {"the module is there, the function is not", detail::kNetModuleFile, "zzNoSuchFunction",
       std::string("the module ") + detail::kNetModuleFile + " has no function zzNoSuchFunction", true},
      {"the module and its function", detail::kNetModuleFile, detail::kNetModuleFunction, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // A new module for each case, so that no error is carried over from the case before.
    ProgramModule module(c.file);
    void *fn = module.function<void>(c.function);
    EXPECT_EQ(fn != nullptr, c.error.empty());
    EXPECT_EQ(module.error(), c.error);
    EXPECT_EQ(module.isLoaded(), c.loaded);
    // Asked again, the answer stays: the folders are searched once.
    EXPECT_EQ(module.function<void>(c.function), fn);
    EXPECT_EQ(module.error(), c.error);
  }
  // The folders: beside the program first.
  const std::vector<std::string> folders = ProgramModule::searchFolders();
  // Stops the test here, since front() on an empty list is undefined.
  ASSERT_GE(folders.size(), 2u);
  // /proc/self/exe is a link to the running program; canonical() follows it and parent_path()
  // drops the file name, which leaves the program's folder.
  EXPECT_EQ(folders.front(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(NetModule, OnlyAProgramInTheBuildTreeLooksInTheBuildTree) {
  const std::string root = ZZ_TEST_BUILD_ROOT;
  const std::string buildModules = root + "/app";
  struct Case {
    std::string program;
    bool buildTree;
  } cases[] = {
      {root + "/tests/platform/net", true},
      {root, true},
      {"/usr/bin", false},
      {root + "-other/bin", false}, // a neighbour whose name starts alike
      {"/", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const std::vector<std::string> folders = ProgramModule::searchFoldersFor(c.program);
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders.front(), c.program);
    // Checks both ways: the build's module folder must be listed for programs at or below the
    // root, and must be absent for the others.
    EXPECT_EQ(std::find(folders.begin(), folders.end(), buildModules) != folders.end(), c.buildTree);
  }
}

TEST(NetModule, WithoutTheModuleEveryTransferFailsWithItsNameAndWritesNothing) {
  zztest::PlatformFixture platform;
  zztest::LoopbackHttpServer server;
  // The server is up and has an answer for this path, so the failures below come from the missing
  // module and not from the network.
  server.serve("/doc", ServerReply());
  zztest::TempDir dir;
  ProgramModule missing(kMissing);
  std::string error;
  // The null backend and the error text filled in here are both handed to the client below, which
  // puts its own prefix before that text.
  detail::NetBackend *net = detail::loadNetBackend(missing, error);
  EXPECT_EQ(net, nullptr);
  EXPECT_EQ(error, kMissingError);

  // Set up before the client, so that messages are caught from its construction on.
  LogCapture log;
  HttpClient client(nullptr, net, error);
  const std::string expected = std::string("the HTTP client could not be set up: ") + kMissingError;
  HttpResponse sent = client.send(HttpRequest(server.url("/doc")));
  EXPECT_EQ(sent.error, HttpError::Transport);
  EXPECT_EQ(sent.message, expected);

  HttpResponse downloaded;
  bool done = false;
  const std::string path = dir.file("doc.pdf");
  // No task starts, which the id 0 tells, yet the completion is still delivered through the main
  // loop. It writes to locals by reference, so they have to live until it has run.
  HttpClient::TaskId id =
      client.downloadToFile(HttpRequest(server.url("/doc")), path, Dispatch::main(), [&](const HttpResponse &r) {
        downloaded = r;
        done = true;
      });
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(client.cancel(id));
  ASSERT_TRUE(zztest::runMainUntil([&] { return done; })) << "the failed download's completion never ran";
  EXPECT_EQ(downloaded.error, HttpError::Transport);
  EXPECT_EQ(downloaded.message, expected);
  EXPECT_TRUE(downloaded.filePath.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  // Stricter than the check before it: a partial file left under some other name would fail here
  // too.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(log.contains(expected));
  // Neither the send nor the download got as far as the server.
  EXPECT_TRUE(server.requests().empty());
}

} // namespace
