/*
 * Feeds the HTTP client malformed, oversized or unending answers from a scripted server, and
 * addresses outside the web, and checks that they end in errors. The first test walks a table: it
 * installs a row's reply on the server, then fetches it with that row's time-out and byte cap.
 * NetTest supplies the server and client.
 */
#include <gtest/gtest.h>

#include <string>

#include "NetTestUtil.h"

using namespace plat;
using zztest::NetTest;
using zztest::ServerReply;

namespace {

using HttpBadInput = NetTest;

TEST_F(HttpBadInput, HostileAnswersEndWithAnErrorAndBoundedMemory) {
  // A field takes 52 bytes plus the digits of its number, so the 2000 together come to 110890
  // bytes.
  std::string manyFields;
  for (int i = 0; i < 2000; ++i) manyFields += "X-Field-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  struct Case {
    const char *what;
    ServerReply reply;
    HttpError expected;
    double timeout = 0;
    std::uint64_t cap = 0;
  };
  auto raw = [](std::string bytes) {
    ServerReply r;
    r.raw = std::move(bytes);
    return r;
  };
  ServerReply endless;
  endless.endless = true;
  ServerReply trickle = endless;
  // At 0.05 seconds between chunks, the 0.3 second time-out comes after about six of them.
  trickle.pauseBetweenChunks = 0.05;
  ServerReply cut;
  cut.body = std::string(100000, 'b');
  cut.closeAfter = 1000;
  ServerReply loop;
  loop.status = 302;
  loop.headers = {{"Location", "/loop"}};
  const Case cases[] = {
      {"a status line past the bound", raw("HTTP/1.1 200 " + std::string(300000, 'x') + "\r\n\r\n"),
       HttpError::Transport},
      {"a header section past the bound", raw("HTTP/1.1 200 OK\r\n" + manyFields + "\r\nbody"),
       HttpError::HeaderTooLarge},
      {"an endless chunked body, with a byte cap", endless, HttpError::TooLarge, 0, 1 << 20},
      {"an endless chunked body, with a time-out", trickle, HttpError::TimedOut, 0.3, 0},
      {"a redirect loop", loop, HttpError::TooManyRedirects},
      {"a server that closes mid-body", cut, HttpError::Transport},
      {"no HTTP at all", raw("hello\r\n\r\n"), HttpError::Transport},
      {"a length that passes the cap", raw("HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nabc"),
       HttpError::TooLarge, 0, 1 << 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The looping reply names /loop as its Location, so it leads back to itself only when served
    // there.
    std::string path = c.reply.status == 302 ? "/loop" : "/bad";
    server.serve(path, c.reply);
    HttpRequest request(server.url(path));
    request.setTimeout(c.timeout);
    request.setMaxBytes(c.cap);
    HttpResponse r = client.send(request);
    EXPECT_EQ(r.error, c.expected) << r.message;
    EXPECT_NE(r.message, "");
    // 1048576 bytes, the same figure as the rows' cap, also bounds the bodies of rows without one.
    EXPECT_LE(r.body.size(), std::size_t{1} << 20);
  }
}

TEST_F(HttpBadInput, AnAddressThatIsNoWebAddressIsRefused) {
  for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", ""}) {
    SCOPED_TRACE(url);
    HttpResponse r = client.send(HttpRequest(url));
    EXPECT_EQ(r.error, HttpError::Transport);
    EXPECT_NE(r.message, "");
  }
  // Nor may a redirect lead to one.
  ServerReply toFile;
  toFile.status = 302;
  toFile.headers = {{"Location", "file:///etc/passwd"}};
  server.serve("/tofile", toFile);
  HttpResponse r = client.send(HttpRequest(server.url("/tofile")));
  // Which error it is stays open; the empty body shows that nothing of the local file came
  // through.
  EXPECT_NE(r.error, HttpError::None);
  EXPECT_EQ(r.body, "");
}

} // namespace
