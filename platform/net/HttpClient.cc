/*
 * Hands HTTP transfers to the net module's backend, or fails them itself when there is none.
 * Memory and file transfers both funnel through begin(), which picks the queue and chooses between
 * those two paths. The blocking send() is start() plus a promise that the completion fulfils. The
 * sweep of leftover partial files is static and needs no client, only a directory.
 */
#include "platform/net/HttpClient.h"

#include <cassert>
#include <fcntl.h>
#include <future>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include "platform/base/Log.h"
#include "platform/net/NetModule.h"

namespace plat {

namespace {

// Runs the task at once, on the posting thread: send() waits on a future.
class InlineQueue : public Queue {
public:
  void async(Task task) override { task(); }
};

} // namespace

std::shared_ptr<HttpClient> HttpClient::shared() {
  static std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
  return client;
}

HttpClient::HttpClient(std::shared_ptr<CookieStore> store) : cookies(std::move(store)) {
  // On failure backend stays null and setupError holds the reason, which begin() later puts into
  // each failed response.
  if (detail::NetBackend *net = detail::netBackend(&setupError)) backend = net->makeClient(cookies);
}

HttpClient::HttpClient(std::shared_ptr<CookieStore> store, detail::NetBackend *net, std::string whyNone)
    : cookies(std::move(store)), setupError(std::move(whyNone)) {
  if (net) backend = net->makeClient(cookies);
}

HttpClient::~HttpClient() = default;

std::size_t HttpClient::removeStalePartialDownloads(const std::string &dir) {
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR *listing = fdopendir(dirFd);
  // Once fdopendir succeeds the listing owns dirFd, so only this failure path closes it by hand;
  // otherwise closedir does.
  if (!listing) {
    ::close(dirFd);
    return 0;
  }
  const std::string_view prefix = kPartialDownloadPrefix;
  std::size_t removed = 0;
  while (dirent *entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    // substr clamps to the name's length, so "a.txt", shorter than the 8-character prefix, just
    // compares unequal.
    if (name.substr(0, prefix.size()) != prefix) continue;
    // Never through a link, never anything but a plain file of the folder.
    int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock is taken before the name is looked up again. If a download renamed its file after
    // openat, the lookup fails or finds another inode, and nothing is unlinked. Closing fd drops
    // the lock.
    struct stat opened {};
    struct stat named {};
    // A lock that can be taken has no living owner; the name must still
    // be that file (a finishing download renames its own away).
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino && unlinkat(dirFd, entry->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  closedir(listing);
  if (removed) log::info("HTTP client: removed " + std::to_string(removed) + " partial downloads left in " + dir);
  return removed;
}

HttpClient::TaskId HttpClient::begin(const HttpRequest &request, bool toFile, const std::string &path,
                                     std::shared_ptr<Queue> queue, HttpCompletion completion) {
  if (!queue) queue = Dispatch::global(Qos::Default);
  if (backend) return backend->start(request, toFile, path, std::move(queue), std::move(completion));
  // No net module: every transfer fails at once.
  HttpResponse r;
  r.url = request.url();
  r.error = HttpError::Transport;
  r.message = "the HTTP client could not be set up: " + setupError;
  log::error("HTTP client: " + r.message);
  // Posted like any other completion; with send()'s inline queue it runs right here, so the future
  // is ready before begin() returns.
  queue->async([c = std::move(completion), r = std::move(r)] {
    if (c) c(r);
  });
  // No transfer exists to cancel, and cancel() answers false for 0.
  return 0;
}

HttpClient::TaskId HttpClient::start(const HttpRequest &request, std::shared_ptr<Queue> queue,
                                     HttpCompletion completion) {
  return begin(request, false, {}, std::move(queue), std::move(completion));
}

HttpClient::TaskId HttpClient::downloadToFile(const HttpRequest &request, const std::string &path,
                                              std::shared_ptr<Queue> queue, HttpCompletion completion) {
  return begin(request, true, path, std::move(queue), std::move(completion));
}

HttpResponse HttpClient::send(const HttpRequest &request) {
  // The inline queue fulfils the promise on the posting thread, so that thread must not be the one
  // blocked in get(). Without a backend the completion runs in the caller, and nothing waits.
  assert(!(backend && backend->onClientThread()) && "send on the client's own thread would wait forever");
  std::promise<HttpResponse> done;
  std::future<HttpResponse> result = done.get_future();
  // The completion must run exactly once: a second set_value throws, and none leaves get()
  // blocked.
  start(request, std::make_shared<InlineQueue>(), [&done](const HttpResponse &r) { done.set_value(r); });
  return result.get();
}

bool HttpClient::cancel(TaskId id) { return backend && id != 0 && backend->cancel(id); }

} // namespace plat
