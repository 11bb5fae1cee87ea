// An HTTP/1.1 server for the network tests and benchmarks. It listens on
// 127.0.0.1 only, on a free port, and answers each path from a script:
// fixed bodies with or without byte ranges, cookies, redirects, delays,
// any status code, chunked or endless bodies, a connection closed mid-body,
// or raw bytes. It records every request it reads. Stopping (destruction)
// cuts every delay and endless body short.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zztest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;
  std::string target; // path and query as sent
  std::string path;   // without the query
  HeaderList headers;
  // The first field of that name, without regard to case.
  std::optional<std::string> header(const std::string &name) const;
};

struct ServerReply {
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

  int status = 200;
  HeaderList headers; // Content-Length or Transfer-Encoding are added
  std::string body;
  bool honourRanges = true; // "Range: bytes=a-b" gets 206 and that slice (416 past the end)
  bool chunked = false;
  bool endless = false;            // a chunked body that never ends
  double pauseBetweenChunks = 0;   // seconds, in an endless body
  double delay = 0;                // seconds before the answer
  std::size_t closeAfter = kWhole; // closes the connection after this many body bytes
  std::string raw;                 // sent as it is, instead of all of the above
  // Each chunk of an endless body: a trickle when small.
  std::size_t endlessChunkBytes = 16 * 1024;
};

using ServerHandler = std::function<ServerReply(const ServerRequest &)>;

class LoopbackHttpServer {
public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer &) = delete;
  LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

  std::uint16_t port() const { return listenPort; }
  // "http://127.0.0.1:port" followed by the path.
  std::string url(const std::string &path) const;
  // Answers requests for the path (the query ignored); unknown paths get 404.
  void handle(const std::string &path, ServerHandler handler);
  void serve(const std::string &path, ServerReply reply);
  std::vector<ServerRequest> requests() const;

private:
  void acceptLoop();
  void connection(int fd);
  bool sendReply(int fd, const ServerRequest &request, const ServerReply &reply);
  bool sendAll(int fd, std::string_view bytes);
  // Waits the seconds; false when the server stops first.
  bool pause(double seconds);

  int listenFd = -1;
  int wakeFd = -1; // an eventfd that stopping signals
  std::uint16_t listenPort = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex; // guards everything below
  std::condition_variable stopped;
  std::map<std::string, ServerHandler> handlers;
  std::map<std::string, std::shared_ptr<const ServerReply>> fixed;
  std::vector<ServerRequest> log;
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Joins the connections that have ended and closes their descriptors.
  void reapFinished();
  std::vector<Connection> connections;
  std::thread acceptor;
};

} // namespace zztest
