/*
 * An acceptor thread polls the listening socket and starts a thread for each connection it takes;
 * that thread reads requests one after another, logs each, picks a handler or a fixed reply for
 * its path and answers before it reads the next. The scripts, the log and the list of connections
 * are shared under one mutex, which is let go before a handler runs or bytes are sent. Stopping is
 * an atomic flag, backed by an eventfd for threads in poll and a condition variable for those in a
 * delay.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zztest {

namespace {

// A request's header section longer than this is refused.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

bool sameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

const char *reason(int status) {
  switch (status) {
  case 200: return "OK";
  case 206: return "Partial Content";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 304: return "Not Modified";
  case 400: return "Bad Request";
  case 404: return "Not Found";
  case 416: return "Range Not Satisfiable";
  case 500: return "Internal Server Error";
  default: return "Status";
  }
}

// "bytes=a-b" or "bytes=a-"; false for anything else.
bool parseRange(const std::string &v, std::size_t size, std::size_t &first, std::size_t &last) {
  if (v.compare(0, 6, "bytes=") != 0) return false;
  std::size_t dash = v.find('-', 6);
  // A suffix range such as "bytes=-500" is refused here, and the caller then sends the whole body
  // with its 200.
  if (dash == std::string::npos || dash == 6) return false;
  char *end = nullptr;
  unsigned long long a = std::strtoull(v.c_str() + 6, &end, 10);
  if (end != v.c_str() + dash) return false;
  unsigned long long b = size ? size - 1 : 0;
  if (dash + 1 < v.size()) {
    b = std::strtoull(v.c_str() + dash + 1, &end, 10);
    if (*end != 0) return false;
  }
  first = a;
  // For 10 bytes, "bytes=4-99" gives 4 to 9. With no bytes at all size - 1 wraps around, so the
  // caller must test first against the size before it uses last.
  last = b >= size ? size - 1 : b;
  return true;
}

} // namespace

std::optional<std::string> ServerRequest::header(const std::string &name) const {
  for (const auto &h : headers) {
    if (sameName(h.first, name)) return h.second;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer() {
  wakeFd = eventfd(0, EFD_CLOEXEC);
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname reads back below.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listenFd, 64) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    std::fprintf(stderr, "loopback server: cannot listen: %s\n", std::strerror(errno));
    return;
  }
  listenPort = ntohs(addr.sin_port);
  acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping = true;
  {
    // Taking the lock makes sure a thread in pause has either yet to test the flag or is already
    // waiting, so the notice cannot fall between the two.
    std::lock_guard<std::mutex> lock(mutex);
    stopped.notify_all();
  }
  std::uint64_t one = 1;
  // No thread reads the eventfd, so this one write keeps it readable and wakes every thread that
  // polls it.
  if (write(wakeFd, &one, sizeof one) < 0) std::perror("loopback server: wake");
  // The acceptor goes first, since it alone adds connections; after this the list cannot grow.
  if (acceptor.joinable()) acceptor.join();
  std::vector<Connection> open;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Joined outside the lock: a connection's thread may still need the mutex to log a request,
    // and waiting for it with the mutex held would hang.
    open.swap(connections);
  }
  for (Connection &c : open) {
    // Unblocks a thread stuck in send or recv, which the eventfd does not reach.
    shutdown(c.fd, SHUT_RDWR);
    c.thread.join();
    close(c.fd);
  }
  if (listenFd >= 0) close(listenFd);
  if (wakeFd >= 0) close(wakeFd);
}

std::string LoopbackHttpServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(listenPort) + path;
}

void LoopbackHttpServer::handle(const std::string &path, ServerHandler handler) {
  std::lock_guard<std::mutex> lock(mutex);
  // A path has a handler or a fixed reply, not both: the later call to handle or serve wins.
  fixed.erase(path);
  handlers[path] = std::move(handler);
}

void LoopbackHttpServer::serve(const std::string &path, ServerReply reply) {
  std::lock_guard<std::mutex> lock(mutex);
  handlers.erase(path);
  fixed[path] = std::make_shared<const ServerReply>(std::move(reply));
}

std::vector<ServerRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex);
  return log;
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Answers go out at once, not held back for more to send.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex);
    // A server that lives as long as its process (a fuzz target's, a
    // benchmark's) would otherwise run out of descriptors.
    reapFinished();
    // On the heap, because the Connection itself moves when the vector grows or is partitioned,
    // while the thread keeps its own copy of the pointer.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    connections.push_back(Connection{fd, std::thread([this, fd, finished] {
                                       connection(fd);
                                       // The peer sees the end at once; the descriptor closes once the
                                       // thread is joined, so no other file can take its number before.
                                       shutdown(fd, SHUT_RDWR);
                                       *finished = true;
                                     }),
                                     finished});
  }
}

// The caller holds the mutex. Joining under it does not deadlock, as a thread sets finished after
// its last use of the mutex. This runs at each accept, so the last connections to end stay listed
// until another comes or the server stops.
void LoopbackHttpServer::reapFinished() {
  auto ended = std::stable_partition(connections.begin(), connections.end(),
                                     [](const Connection &c) { return !c.finished->load(); });
  for (auto it = ended; it != connections.end(); ++it) {
    it->thread.join();
    close(it->fd);
  }
  connections.erase(ended, connections.end());
}

bool LoopbackHttpServer::pause(double seconds) {
  std::unique_lock<std::mutex> lock(mutex);
  // wait_for answers the predicate's value, so true means stopping; the predicate also catches a
  // stop that came before the wait.
  return !stopped.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping.load(); });
}

bool LoopbackHttpServer::sendAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stopping) return false;
    // MSG_NOSIGNAL turns a peer that has gone into an error here instead of a SIGPIPE, which by
    // default would end the process.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void LoopbackHttpServer::connection(int fd) {
  // Bytes read beyond one header section stay here for the next request, so a client may send
  // several at once.
  std::string pending;
  for (;;) {
    // One request's header section.
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > kMaxRequestBytes) return;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (stopping) return;
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      pending.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    ServerRequest request;
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // "GET /a?b=1 HTTP/1.1" gives GET, target "/a?b=1" and path "/a". With no space at all sp1 + 1
    // wraps to 0, the second search fails as well and the connection ends.
    std::size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    while (lineEnd != std::string::npos) {
      std::size_t next = head.find("\r\n", lineEnd + 2);
      std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos)
        request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      lineEnd = next;
    }
    ServerHandler handler;
    std::shared_ptr<const ServerReply> reply; // fixed replies are shared, never copied
    {
      // Copies are taken under the lock and used outside it, so a handler may call the server's
      // own methods. Handlers of different connections can run at once.
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(request);
      auto it = handlers.find(request.path);
      if (it != handlers.end()) handler = it->second;
      auto f = fixed.find(request.path);
      if (f != fixed.end()) reply = f->second;
    }
    if (handler) {
      reply = std::make_shared<const ServerReply>(handler(request));
    } else if (!reply) {
      ServerReply missing;
      missing.status = 404;
      missing.body = "no such path";
      reply = std::make_shared<const ServerReply>(std::move(missing));
    }
    if (!sendReply(fd, request, *reply)) return;
    std::optional<std::string> conn = request.header("Connection");
    if (conn && sameName(*conn, "close")) return;
  }
}

// The result says whether the connection may carry another request.
bool LoopbackHttpServer::sendReply(int fd, const ServerRequest &request, const ServerReply &reply) {
  if (reply.delay > 0 && !pause(reply.delay)) return false;
  if (!reply.raw.empty()) return sendAll(fd, reply.raw) && false; // raw answers end the connection
  std::string_view body = reply.body;
  HeaderList extra = reply.headers;
  std::optional<std::string> range = request.header("Range");
  int status = reply.status;
  if (range && reply.honourRanges && status == 200) {
    std::size_t first = 0, last = 0;
    if (parseRange(*range, body.size(), first, last)) {
      if (first >= body.size() || first > last) {
        status = 416;
        extra.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
        body = {};
      } else {
        status = 206;
        // From 10 bytes, "bytes=4-99" becomes "bytes 4-9/10" with 6 bytes of body.
        extra.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(body.size()));
        body = body.substr(first, last - first + 1);
      }
    }
  }
  if (reply.honourRanges) extra.emplace_back("Accept-Ranges", "bytes");
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto &h : extra) head += h.first + ": " + h.second + "\r\n";
  bool chunked = reply.chunked || reply.endless;
  head += chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "\r\n";
  if (!chunked && reply.closeAfter == ServerReply::kWhole && body.size() <= 256 * 1024 && request.method != "HEAD")
    return sendAll(fd, head + std::string(body)); // small answers go out in one piece
  if (!sendAll(fd, head)) return false;
  if (request.method == "HEAD") return true;
  // Without chunking the header has already promised the full length, so the client sees a body
  // cut short; 0 sends the header alone.
  if (reply.closeAfter != ServerReply::kWhole) return sendAll(fd, body.substr(0, reply.closeAfter)) && false;
  if (!chunked) return sendAll(fd, body);
  if (reply.endless) {
    char chunkSize[32];
    // A chunk of size 0 would end the body, hence the least of 1.
    std::snprintf(chunkSize, sizeof chunkSize, "%zx\r\n", std::max<std::size_t>(reply.endlessChunkBytes, 1));
    std::string framed = chunkSize + std::string(std::max<std::size_t>(reply.endlessChunkBytes, 1), 'x') + "\r\n";
    while (sendAll(fd, framed)) {
      if (reply.pauseBetweenChunks > 0 && !pause(reply.pauseBetweenChunks)) break;
    }
    return false;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  // The size line of an empty body would itself be the closing chunk, so only the terminator goes
  // out.
  if (body.empty()) return sendAll(fd, "0\r\n\r\n");
  return sendAll(fd, size) && sendAll(fd, body) && sendAll(fd, "\r\n0\r\n\r\n");
}

} // namespace zztest
