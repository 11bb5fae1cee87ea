// Runs HTTP transfers on a thread of its own: one libcurl multi handle turns
// every transfer (in the net module, platform/net/NetModule.h, loaded with
// the first client), and each completion is posted, once, to the queue its
// caller named. Callable from any thread. Destroying the client cancels what
// is still running (those completions report HttpError::Cancelled) and
// waits for its thread.
//
// Threads: the client's thread owns the multi handle and every easy handle;
// other threads only hand it work and cancellations through the inbox lock.
// Completions and progress calls never run under that lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Dispatch.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpRequest.h"

namespace plat {

using HttpCompletion = std::function<void(const HttpResponse &)>;

namespace detail {
class HttpClientBackend;
class NetBackend;
} // namespace detail

class HttpClient {
public:
  using TaskId = std::uint64_t; // 0 names no transfer

  // The process-wide client, on the shared cookie store.
  static std::shared_ptr<HttpClient> shared();

  // Without the net module every transfer fails at once, its completion
  // saying why (HttpError::Transport).
  explicit HttpClient(std::shared_ptr<CookieStore> cookies = CookieStore::shared());
  // On a net backend of the caller's choosing; null stands for a module that
  // could not be loaded, whyNone saying why.
  HttpClient(std::shared_ptr<CookieStore> cookies, detail::NetBackend *net, std::string whyNone);
  ~HttpClient();
  HttpClient(const HttpClient &) = delete;
  HttpClient &operator=(const HttpClient &) = delete;

  // The body comes in memory. A null queue is the default global queue.
  TaskId start(const HttpRequest &request, std::shared_ptr<Queue> queue, HttpCompletion completion);
  // The hidden partial files of downloads begin with this.
  static constexpr const char *kPartialDownloadPrefix = ".zzpart-";

  // The body goes to a hidden partial file beside path, renamed to path once
  // the whole answer (status 2xx) is in; a failed, cancelled or stopped
  // download removes it and leaves nothing under path (an older file there
  // stays as it was). The request's cap (setMaxBytes) bounds the file.
  TaskId downloadToFile(const HttpRequest &request, const std::string &path, std::shared_ptr<Queue> queue,
                        HttpCompletion completion);
  // Blocks the caller until the transfer ends. Never on the client's own
  // thread; a main-thread caller does not turn the main loop meanwhile.
  HttpResponse send(const HttpRequest &request);

  // True when the transfer was still running: its completion will report
  // HttpError::Cancelled. False when it had already ended (its completion
  // reports how) or the id is unknown.
  bool cancel(TaskId id);

  const std::shared_ptr<CookieStore> &cookieStore() const { return cookies; }

  // Removes the partial files in dir that a process which ended before its
  // download did left behind (one still being written is locked by its
  // process and stays). Plain files of dir itself only; links are never
  // followed. Answers how many went.
  static std::size_t removeStalePartialDownloads(const std::string &dir);

private:
  TaskId begin(const HttpRequest &request, bool toFile, const std::string &path, std::shared_ptr<Queue> queue,
               HttpCompletion completion);

  std::shared_ptr<CookieStore> cookies;
  std::unique_ptr<detail::HttpClientBackend> backend; // null when the module cannot be loaded
  std::string setupError;                             // why it is null
};

} // namespace plat
