/*
 * Runs the HTTP client against a scripted loopback server, and for TLS a separate peer, and checks
 * both the responses and what reached the server or the disk. A test serves replies under paths,
 * sends a request and compares. send hands its response straight back, while start and
 * downloadToFile post their callbacks to a queue, here the main one, which the test has to run
 * through runMainUntil or the virtual loop. Those callbacks write to the test's locals by
 * reference, so a test waits for the completion before it leaves their scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NetTestUtil.h"
#include "TempDir.h"
#include "TlsPeer.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"

using namespace plat;
using zztest::NetTest;
using zztest::ServerReply;
using zztest::ServerRequest;

namespace {

namespace fs = std::filesystem;

// Fills n bytes with letters so that a slice from a wrong offset shows. The step of 7 shares no
// factor with 26, so a block of 26 holds each letter once, and i / 26 shifts the next block by
// one: byte 0 is 'a', byte 1 'h', byte 26 'b'. The pattern repeats only after 676 bytes.
std::string numbered(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// Reads in binary mode, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists files, folders and links alike, without going into folders. The directory iterator
// promises no order, so the names are sorted to compare with a fixed list.
std::vector<std::string> namesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A reply that waits far longer than any request in these tests lasts; the
// server's end cuts it short.
ServerReply stalled() {
  ServerReply r;
  r.delay = 600;
  return r;
}

using HttpRanges = NetTest;

TEST_F(HttpRanges, ARangeGetsItsBytesWithStatus206) {
  std::string body = numbered(4096);
  ServerReply reply;
  reply.body = body;
  server.serve("/doc.pdf", reply);
  HttpRequest request(server.url("/doc.pdf"));
  // Both ends are inclusive: 0 to 1023 is 1024 bytes.
  request.setRange(0, 1023);
  HttpResponse r = client.send(request);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.statusCode, 206);
  EXPECT_EQ(r.body, body.substr(0, 1024));
  EXPECT_EQ(r.contentLength(), 1024);
  EXPECT_EQ(r.header("content-range").value_or(""), "bytes 0-1023/4096");
  EXPECT_EQ(server.requests().back().header("Range").value_or(""), "bytes=0-1023");

  // The same request is sent again with a new range, this one up to the last byte: 4000 to 4095 is
  // 96 bytes.
  request.setRange(4000, 4095);
  r = client.send(request);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.body, body.substr(4000));
}

TEST_F(HttpRanges, AServerThatIgnoresTheRangeIsReportedAsSuch) {
  ServerReply whole;
  whole.body = numbered(1 << 20);
  // With this off the server answers 200 and the whole megabyte, which the client must not pass
  // off as the first 1024 bytes.
  whole.honourRanges = false;
  server.serve("/whole", whole);
  // A 206 for another range than the one asked for.
  ServerReply other;
  other.status = 206;
  other.honourRanges = false;
  other.body = numbered(512);
  other.headers = {{"Content-Range", "bytes 512-1023/4096"}};
  server.serve("/other", other);
  for (const char *path : {"/whole", "/other"}) {
    SCOPED_TRACE(path);
    HttpRequest request(server.url(path));
    request.setRange(0, 1023);
    HttpResponse r = client.send(request);
    EXPECT_EQ(r.error, HttpError::RangeIgnored);
    EXPECT_NE(r.message, "");
    // Never taken for the range: no bytes are handed over.
    EXPECT_EQ(r.body, "");
  }
  HttpRequest request(server.url("/whole"));
  request.setRange(0, 1023);
  // The status the server gave stays readable beside the error, so a caller can tell this case
  // from a 206 with the wrong range.
  EXPECT_EQ(client.send(request).statusCode, 200);
}

TEST_F(HttpRanges, HeadersOnlyEndsBeforeTheBody) {
  ServerReply reply;
  reply.body = numbered(300000);
  server.serve("/big.pdf", reply);
  HttpRequest request(server.url("/big.pdf"));
  request.setHeadersOnly(true);
  HttpResponse r = client.send(request);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.statusCode, 200);
  // The length comes from the header field, since no byte of the body is handed over.
  EXPECT_EQ(r.contentLength(), 300000);
  EXPECT_EQ(r.header("Accept-Ranges").value_or(""), "bytes");
  EXPECT_EQ(r.body, "");
}

using HttpCookies = NetTest;

TEST_F(HttpCookies, CookiesSetByAServerGoBackToThatHostOnly) {
  ServerReply login;
  // a and b carry no Path, so they get the default path of /login, which is "/" and covers the
  // whole host. c is bound to /docs and what lies below it.
  login.headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Set-Cookie", "c=3; Path=/docs"}};
  server.serve("/login", login);
  server.serve("/doc", ServerReply());
  server.serve("/docs/x", ServerReply());
  // This path starts with the letters of /docs but does not lie below it, so a plain prefix
  // comparison would wrongly send c.
  server.serve("/docsmore", ServerReply());
  HttpRequest request(server.url("/login"));
  request.setUsesCookieStore(true);
  ASSERT_TRUE(client.send(request).ok());

  // The cookies on the wire, in libcurl's order: longer paths first, then
  // (7.88) the newer of two first, so they are compared as sets.
  auto cookieSent = [&](const std::string &url, bool useStore) {
    HttpRequest r(url);
    r.setUsesCookieStore(useStore);
    EXPECT_TRUE(client.send(r).ok());
    // Reads what the server received last, so the check covers the header on the wire and not what
    // the store would have sent.
    std::string value = server.requests().back().header("Cookie").value_or("(none)");
    std::vector<std::string> parts;
    // Splits the value at "; ". The last part has no separator after it, so end becomes the size
    // and start then passes it, which ends the loop.
    for (std::size_t start = 0; start <= value.size();) {
      std::size_t end = value.find("; ", start);
      if (end == std::string::npos) end = value.size();
      parts.push_back(value.substr(start, end - start));
      start = end + 2;
    }
    // A leading c=3 is kept out of the sort, so its place before the shorter paths is still
    // checked: "c=3; b=2; a=1" becomes "c=3; a=1; b=2". Had c come later, the full sort would put
    // it last and the comparison would fail.
    std::sort(parts.begin() + (parts.size() > 2 && parts[0] == "c=3" ? 1 : 0), parts.end());
    std::string sorted;
    for (const std::string &p : parts) sorted += (sorted.empty() ? "" : "; ") + p;
    return sorted;
  };
  EXPECT_EQ(cookieSent(server.url("/doc"), true), "a=1; b=2");
  EXPECT_EQ(cookieSent(server.url("/docs/x"), true), "c=3; a=1; b=2");
  EXPECT_EQ(cookieSent(server.url("/docsmore"), true), "a=1; b=2");
  // Another host (the same server under another name), and a request that
  // leaves the store out.
  std::string otherHost = "http://localhost:" + std::to_string(server.port()) + "/doc";
  // The port is the same, so only the host name keeps the cookies back.
  EXPECT_EQ(cookieSent(otherHost, true), "(none)");
  EXPECT_EQ(cookieSent(server.url("/doc"), false), "(none)");

  // The store answers the same question for a request it does not make.
  std::vector<Cookie> forDoc = cookies->cookiesForURL(server.url("/doc"));
  EXPECT_EQ(CookieStore::headerValue(forDoc), "a=1; b=2");
  // The store's own order differs from the wire: c comes last here although its path is the
  // longest.
  EXPECT_EQ(CookieStore::headerValue(cookies->cookiesForURL(server.url("/docs/x"))), "a=1; b=2; c=3");
  EXPECT_EQ(cookies->cookiesForURL(otherHost).size(), 0u);
  EXPECT_EQ(cookies->cookiesForURL("not an address").size(), 0u);
  ASSERT_EQ(forDoc.size(), 2u);
  EXPECT_EQ(forDoc[0].domain, "127.0.0.1");
  // The Set-Cookie fields named no Domain, which ties the cookie to the exact host that set it.
  EXPECT_TRUE(forDoc[0].hostOnly);
  cookies->clear();
  EXPECT_EQ(cookies->cookies().size(), 0u);
  EXPECT_EQ(cookieSent(server.url("/doc"), true), "(none)");
}

using HttpCompletions = NetTest;

TEST_F(HttpCompletions, ACompletionAimedAtTheMainQueueWaitsForTheLoop) {
  server.serve("/doc", ServerReply());
  std::atomic<int> runs{0};
  bool onMain = false;
  client.start(HttpRequest(server.url("/doc")), Dispatch::main(), [&](const HttpResponse &r) {
    EXPECT_TRUE(r.ok()) << r.message;
    onMain = MainLoop::main().isMainThread();
    ++runs;
  });
  // The client has posted the completion; it has not run.
  ASSERT_TRUE(zztest::runMainUntil([] { return Platform::virtualMainLoop()->pendingCount() > 0; }) || runs > 0);
  EXPECT_EQ(runs, 0);
  // Runs the waiting completion on this thread, which is why onMain must come out true.
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(onMain);
}

TEST_F(HttpCompletions, ATimeOutFires) {
  server.serve("/slow", stalled());
  HttpRequest request(server.url("/slow"));
  // Far below the 600 seconds the server waits, so the time-out is what ends the request.
  request.setTimeout(0.2);
  HttpResponse r = client.send(request);
  EXPECT_EQ(r.error, HttpError::TimedOut);
  EXPECT_NE(r.message.find("timed out"), std::string::npos) << r.message;
}

TEST_F(HttpCompletions, CancelFromAnotherThreadStopsTheTransferAndCompletesOnce) {
  server.serve("/slow", stalled());
  std::atomic<int> runs{0};
  // A plain variable is enough: the completion runs from the main queue on this same thread, not
  // on the client's.
  HttpError error = HttpError::None;
  HttpClient::TaskId id = client.start(HttpRequest(server.url("/slow")), Dispatch::main(), [&](const HttpResponse &r) {
    error = r.error;
    ++runs;
  });
  // Cancelled once the server has the request, so the transfer is under way.
  ASSERT_TRUE(zztest::runMainUntil([&] { return server.requests().size() == 1; }));
  bool cancelled = false;
  // The join comes before cancelled is read, so the other thread's write is finished and visible.
  std::thread([&] { cancelled = client.cancel(id); }).join();
  EXPECT_TRUE(cancelled);
  ASSERT_TRUE(zztest::runMainUntil([&] { return runs > 0; }));
  EXPECT_EQ(error, HttpError::Cancelled);
  // The transfer is already over, so its id has nothing left to cancel.
  EXPECT_FALSE(client.cancel(id));
  // Empties the queue, so that a second completion, if one had been posted, would show in the
  // count.
  Platform::virtualMainLoop()->runUntilIdle();
  EXPECT_EQ(runs, 1);
}

TEST_F(HttpCompletions, DestroyingTheClientCancelsWhatRuns) {
  server.serve("/slow", stalled());
  std::atomic<int> runs{0};
  HttpError error = HttpError::None;
  {
    // The inner scope ends this client while its request still waits at the server; the fixture's
    // own client is not involved.
    HttpClient own(cookies);
    own.start(HttpRequest(server.url("/slow")), Dispatch::main(), [&](const HttpResponse &r) {
      error = r.error;
      ++runs;
    });
    ASSERT_TRUE(zztest::runMainUntil([&] { return server.requests().size() == 1; }));
  }
  // The loop is run once, without waiting: the destructor must have posted the cancelled
  // completion before it returned.
  Platform::virtualMainLoop()->runDue();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(error, HttpError::Cancelled);
}

TEST_F(HttpCompletions, ProgressReachesTheQueueBeforeTheCompletion) {
  ServerReply reply;
  reply.body = numbered(2 << 20);
  server.serve("/big", reply);
  std::int64_t lastReceived = -1, expected = 0;
  bool done = false, progressAfterDone = false;
  HttpRequest request(server.url("/big"));
  request.setOnProgress([&](std::int64_t received, std::int64_t total) {
    // Latches: a single report after the completion keeps the flag set, whatever comes later.
    progressAfterDone |= done;
    lastReceived = received;
    expected = total;
  });
  client.start(request, Dispatch::main(), [&](const HttpResponse &r) {
    EXPECT_TRUE(r.ok()) << r.message;
    done = true;
  });
  ASSERT_TRUE(zztest::runMainUntil([&] { return done; }));
  EXPECT_FALSE(progressAfterDone);
  EXPECT_GT(lastReceived, 0);
  EXPECT_EQ(expected, 2 << 20);
}

TEST_F(HttpCompletions, TheLastProgressFiguresArriveWhenTheQueueRunsLate) {
  ServerReply reply;
  reply.body = numbered(2 << 20);
  server.serve("/big", reply);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  bool done = false;
  HttpRequest request(server.url("/big"));
  request.setOnProgress([&](std::int64_t received, std::int64_t total) {
    EXPECT_FALSE(done);
    reports.emplace_back(received, total);
  });
  client.start(request, Dispatch::main(), [&](const HttpResponse &r) {
    EXPECT_TRUE(r.ok()) << r.message;
    done = true;
  });
  // The queue stays still until the transfer has ended: one waiting
  // progress report, then the completion.
  auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (Platform::virtualMainLoop()->pendingCount() < 2) {
    // The main loop is not run here, so the deadline uses the steady clock. Running the loop would
    // deliver the first report early and spoil the count below.
    ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the transfer never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Platform::virtualMainLoop()->runDue();
  EXPECT_TRUE(done);
  // However many pieces the body arrived in, a queue that has not run holds one report, and that
  // one carries the final figures, 2097152 of 2097152.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_pair(std::int64_t{2 << 20}, std::int64_t{2 << 20}));
}

using HttpRedirects = NetTest;

TEST_F(HttpRedirects, RedirectsAreFollowedAndStatusCodesComeBackAsAnswers) {
  ServerReply moved;
  moved.status = 302;
  moved.headers = {{"Location", "/new"}};
  server.serve("/old", moved);
  ServerReply fresh;
  fresh.body = "new place";
  server.serve("/new", fresh);
  HttpResponse r = client.send(HttpRequest(server.url("/old")));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.body, "new place");
  // The response names the address that finally answered, not the one asked for.
  EXPECT_EQ(r.url, server.url("/new"));

  for (int status : {404, 500, 304}) {
    ServerReply scripted;
    scripted.status = status;
    // A 304 answer has no body in HTTP, so the script gives it none.
    scripted.body = status == 304 ? "" : "status " + std::to_string(status);
    server.serve("/scripted", scripted);
    r = client.send(HttpRequest(server.url("/scripted")));
    // For send, a completed exchange is a success whatever its status; a download to a file treats
    // a 404 as an error instead.
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.statusCode, status);
    EXPECT_EQ(r.body, scripted.body);
  }
}

// Adds a fresh folder to the network fixture, so a test can list exactly what a download left
// behind, finished or partial.
class HttpDownloads : public NetTest {
protected:
  zztest::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string path = dir.file("doc.pdf");

  // Makes the download a blocking call: it runs the main loop until the completion has copied its
  // response out. The target is the fixture's path, whatever address the request names.
  HttpResponse download(const HttpRequest &request) {
    HttpResponse out;
    bool done = false;
    client.downloadToFile(request, path, Dispatch::main(), [&](const HttpResponse &r) {
      out = r;
      done = true;
    });
    EXPECT_TRUE(zztest::runMainUntil([&] { return done; }));
    return out;
  }
};

TEST_F(HttpDownloads, AWholeDownloadLandsUnderItsNameAtTheEnd) {
  ServerReply reply;
  reply.body = numbered(700000);
  server.serve("/doc.pdf", reply);
  HttpResponse r = download(HttpRequest(server.url("/doc.pdf")));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.filePath, path);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(readFile(path), reply.body);
  // The finished file is the only entry, so no partial file under another name remains beside it.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"doc.pdf"});
}

TEST_F(HttpDownloads, AFailedOrCancelledDownloadLeavesNothingUnderTheName) {
  ServerReply cut;
  cut.body = numbered(100000);
  cut.closeAfter = 5000;
  server.serve("/cut", cut);
  ServerReply missing;
  missing.status = 404;
  missing.body = "no such document";
  server.serve("/missing", missing);
  ServerReply endless;
  endless.endless = true;
  server.serve("/endless", endless);

  HttpResponse r = download(HttpRequest(server.url("/cut")));
  EXPECT_EQ(r.error, HttpError::Transport);
  EXPECT_NE(r.message, "");
  r = download(HttpRequest(server.url("/missing")));
  EXPECT_EQ(r.error, HttpError::HttpStatus);
  EXPECT_EQ(r.statusCode, 404);
  // The server's error text comes back in memory; it must not land in a file that looks like the
  // document.
  EXPECT_EQ(r.body, "no such document");
  HttpRequest capped(server.url("/endless"));
  capped.setMaxBytes(1 << 20);
  r = download(capped);
  EXPECT_EQ(r.error, HttpError::TooLarge);
  // Checked once after three failures: neither the target name nor a partial file of any of them
  // may remain.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});

  // Cancelled midway; an older file under the name stays as it was.
  dir.write("doc.pdf", "older");
  bool done = false;
  HttpError error = HttpError::None;
  HttpClient::TaskId id =
      client.downloadToFile(HttpRequest(server.url("/endless")), path, Dispatch::main(), [&](const HttpResponse &resp) {
        error = resp.error;
        done = true;
      });
  // The three downloads above made one request each, so the fourth is this one and the transfer is
  // under way when it is cancelled.
  ASSERT_TRUE(zztest::runMainUntil([&] { return server.requests().size() == 4; }));
  EXPECT_TRUE(client.cancel(id));
  ASSERT_TRUE(zztest::runMainUntil([&] { return done; }));
  EXPECT_EQ(error, HttpError::Cancelled);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"doc.pdf"});
  // The older content survives because a download takes over the name only when it is complete.
  EXPECT_EQ(readFile(path), "older");
}

// A speed floor ends a transfer that stalls or trickles, also one that
// has sent no answer yet, and never one that moves; the whole time-out is
// far away, so only the floor can end them.
TEST_F(HttpDownloads, ASpeedFloorEndsStalledAndTricklingTransfers) {
  ServerReply trickle;
  trickle.endless = true;
  // One byte every 0.05 seconds is at most 20 bytes a second, well under the floor of 1000, yet
  // the connection is never silent for long.
  trickle.endlessChunkBytes = 1;
  trickle.pauseBetweenChunks = 0.05;
  ServerReply quiet = trickle;
  quiet.delay = 600;
  server.serve("/trickle", trickle);
  server.serve("/quiet", quiet);
  ServerReply fast;
  fast.body = numbered(2 << 20);
  server.serve("/fast", fast);
  for (bool toFile : {false, true}) {
    // This path hides the fixture's member inside the loop; download still writes to the member.
    for (const char *path : {"/trickle", "/quiet"}) {
      SCOPED_TRACE(std::string(path) + (toFile ? " to a file" : " in memory"));
      HttpRequest request(server.url(path));
      request.setTimeout(600);
      request.setLowSpeed(1000, 1);
      HttpResponse r = toFile ? download(request) : client.send(request);
      EXPECT_EQ(r.error, HttpError::TooSlow);
      EXPECT_NE(r.message.find("less than 1000 bytes a second for 1 seconds"), std::string::npos) << r.message;
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{}) << "the partial file goes";
    }
  }
  // The counterpart: 2 MiB sent without pauses under the same floor must arrive whole.
  HttpRequest request(server.url("/fast"));
  request.setLowSpeed(1000, 1);
  HttpResponse r = download(request);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(readFile(path), fast.body);
}

// A cap holds against the length an answer announces and against what
// arrives; the partial file goes either way.
TEST_F(HttpDownloads, ACapRefusesAnAnnouncedOrAnEndlessBody) {
  ServerReply liar;
  // 3221225472 is more than a signed 32-bit number holds, so the length has to be kept in a wider
  // type. Only 4096 bytes follow, fewer than the cap, so the announced length alone must cause the
  // refusal.
  liar.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n" + numbered(4096);
  server.serve("/liar", liar);
  ServerReply endless;
  endless.endless = true;
  server.serve("/endless", endless);
  ServerReply fits;
  // Exactly as long as the cap, which shows that the limit itself is still allowed.
  fits.body = numbered(65536);
  server.serve("/fits", fits);
  struct Case {
    const char *path;
    const char *message;
  } cases[] = {
      {"/liar", "the answer announces 3221225472 bytes, more than the limit of 65536 bytes"},
      {"/endless", "the answer passes the limit of 65536 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request(server.url(c.path));
    request.setMaxBytes(65536);
    HttpResponse r = download(request);
    EXPECT_EQ(r.error, HttpError::TooLarge);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
  }
  HttpRequest request(server.url("/fits"));
  request.setMaxBytes(65536);
  ASSERT_TRUE(download(request).ok());
  EXPECT_EQ(readFile(path), fits.body);
}

// A partial file is locked by the process that writes it, a lock that dies
// with that process: the clean-up removes the files of processes that are
// gone and nothing else, and follows no link out of the folder.
TEST(HttpPartialFiles, OnlyLeftoversOfEndedProcessesAreRemoved) {
  zztest::TempDir dir, outside;
  const std::string prefix = HttpClient::kPartialDownloadPrefix;
  // The link's target carries the prefix too, so a clean-up that followed the link would find a
  // file whose name qualifies for removal.
  const std::string target = outside.write(prefix + "target", "not ours");
  dir.write("doc.pdf", "a finished download");
  dir.write(prefix + "dead1", "left by a killed process");
  dir.write(prefix + "folder/inner", "a folder of that name");
  fs::create_symlink(target, dir.file(prefix + "link"));

  // A second process holds a partial file, as a download in it would.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string held = dir.file(prefix + "held");
  // Forked before the platform, server and client below exist. A fork copies only the calling
  // thread, so the child would otherwise inherit their state without the threads behind it. The
  // child itself makes only system calls.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The lock is taken before the byte is written, so the parent's read cannot return '1' while
    // the file is still unlocked.
    char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    // Keeps the descriptor open, and the lock with it, until the parent kills the process.
    for (;;) pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // Waits for the child's report. The parent has closed its own writing end, so a child that died
  // early gives end of file here and not an endless wait.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ok, '1');

  // This process's own download in progress holds one too.
  ServerReply slow;
  // An endless, slow body keeps the download running through both clean-ups. A flock lock belongs
  // to the open file and not to the process, so a second open in this same process still meets it.
  slow.endless = true;
  slow.pauseBetweenChunks = 0.05;
  zztest::PlatformFixture platform;
  zztest::LoopbackHttpServer server;
  server.serve("/slow", slow);
  HttpClient client(std::make_shared<CookieStore>());
  bool done = false;
  HttpClient::TaskId id = client.downloadToFile(HttpRequest(server.url("/slow")), dir.file("slow.pdf"),
                                                Dispatch::main(), [&](const HttpResponse &) { done = true; });
  // Six entries: doc.pdf, the dead file, the folder, the link, the held file and the new partial
  // file of this download.
  ASSERT_TRUE(zztest::runMainUntil([&] { return namesIn(dir.path()).size() == 6; }))
      << "the download's partial file never appeared";

  // Of the five prefixed entries only dead1 is a regular file that nobody locks.
  EXPECT_EQ(HttpClient::removeStalePartialDownloads(dir.path()), 1u);
  std::vector<std::string> left = namesIn(dir.path());
  EXPECT_EQ(std::count(left.begin(), left.end(), prefix + "dead1"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), prefix + "held"), 1) << "its process lives";
  EXPECT_EQ(left.size(), 5u) << "the download's own, the link, the folder, doc.pdf and the held one stay";
  EXPECT_EQ(readFile(target), "not ours");

  kill(child, SIGKILL);
  int status = 0;
  // The kernel drops the lock when the process ends; waiting for it makes sure that has happened
  // before the next clean-up looks.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(HttpClient::removeStalePartialDownloads(dir.path()), 1u);
  left = namesIn(dir.path());
  EXPECT_EQ(std::count(left.begin(), left.end(), prefix + "held"), 0) << "its process was killed";

  EXPECT_TRUE(client.cancel(id));
  ASSERT_TRUE(zztest::runMainUntil([&] { return done; }));
  left = namesIn(dir.path());
  // Cancelling removed the download's own partial file. The list is in sorted order, so it relies
  // on the prefix sorting before "doc.pdf".
  EXPECT_EQ(left, (std::vector<std::string>{prefix + "folder", prefix + "link", "doc.pdf"}));
  // A folder that does not exist counts as nothing to remove.
  EXPECT_EQ(HttpClient::removeStalePartialDownloads(dir.file("missing")), 0u);
}

// The total is the number after the slash, with spaces around it allowed. An unknown total (*), a
// missing or malformed number, another unit or no field at all gives -1. The 19-digit row would
// fit in std::int64_t and is still refused, so the accepted range ends below that type's own
// limit.
TEST(HttpAnswers, TheTotalOfAContentRange) {
  struct Case {
    const char *field; // nullptr: none
    std::int64_t total;
  } cases[] = {
      {"bytes 0-99/4096", 4096},
      {"bytes  0-99 / 4096 ", 4096},
      {"bytes */4096", 4096},
      {"bytes 0-99/*", -1},
      {"bytes 0-99/", -1},
      {"bytes 0-99/12a", -1},
      {"items 0-99/4096", -1},
      {"bytes 0-99", -1},
      {"bytes 0-1/1234567890123456789", -1},
      {"bytes 0-1/-5", -1},
      {nullptr, -1},
  };
  for (const Case &c : cases) {
    HttpResponse r;
    // The response is built by hand, without a server; the nullptr row leaves it with no header
    // fields.
    if (c.field) r.headers = {{"content-range", c.field}};
    EXPECT_EQ(r.contentRangeTotal(), c.total) << (c.field ? c.field : "(none)");
  }
}

TEST(HttpTls, ASelfSignedPeerIsRefusedUnlessVerificationIsTurnedOffWhichIsLogged) {
  zztest::PlatformFixture platform;
  zztest::TlsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  peer.write("doc.txt", "over TLS");
  HttpClient client(std::make_shared<CookieStore>());
  HttpRequest request(peer.url("doc.txt"));
  // Capturing starts before the first send, so the check that a verified request logs nothing
  // covers that whole exchange.
  LogCapture log;
  HttpResponse r = client.send(request);
  EXPECT_EQ(r.error, HttpError::PeerNotVerified);
  EXPECT_NE(r.message, "");
  EXPECT_FALSE(log.contains("verification turned off"));

  // The log names the origin only: a query may carry a session token.
  HttpRequest withToken(peer.url("doc.txt?token=secret"));
  // This request is never sent. The log is checked before the next send, so the line must be
  // written when verification is turned off, not when the transfer starts.
  withToken.verifyPeer(false);
  EXPECT_FALSE(withToken.verifiesPeer());
  request.verifyPeer(false);
  // Rebuilds the peer's address up to its port: the prefix is cut off and put back, and the
  // closing slash goes next.
  std::string origin = "https://127.0.0.1:" + peer.url("").substr(std::string("https://127.0.0.1:").size());
  origin.pop_back(); // the "/"
  EXPECT_TRUE(log.contains("TLS peer verification turned off for " + origin));
  EXPECT_FALSE(log.contains("secret"));
  // The same request to the same peer now succeeds, so the certificate check was what refused it
  // before.
  r = client.send(request);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.body, "over TLS");
}

} // namespace
