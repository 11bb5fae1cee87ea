// The HTTP client's transfers in the net module: one libcurl multi handle
// turned on the client's own thread (see HttpClient.h for the contract).
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/net/CurlNetInternal.h"
#include "platform/net/NetInternal.h"

namespace plat::curlnet {

namespace {

// The body of an answer that is not 2xx to a download: kept in memory for
// the caller to read (a server's error text), up to this size.
constexpr std::uint64_t kErrorBodyLimit = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool parseUnsigned(std::string_view s, std::uint64_t &out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// "bytes first-last/total" (total may be "*").
bool parseContentRange(std::string_view v, std::uint64_t &first, std::uint64_t &last) {
  v = trim(v);
  constexpr std::string_view unit = "bytes ";
  if (v.substr(0, unit.size()) != unit) return false;
  v.remove_prefix(unit.size());
  std::size_t dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  return parseUnsigned(trim(v.substr(0, dash)), first) &&
         parseUnsigned(trim(v.substr(dash + 1, slash - dash - 1)), last);
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> field(const HttpHeaders &headers, std::string_view name) {
  for (const auto &f : headers) {
    if (detail::sameFieldName(f.first, name)) return f.second;
  }
  return std::nullopt;
}

// The floor's time in whole seconds (at least one), 0 when the request has none.
long lowSpeedSeconds(const HttpRequest &r) {
  if (r.lowSpeedBytesPerSecond() == 0 || !(r.lowSpeedSeconds() > 0)) return 0;
  return static_cast<long>(std::clamp(std::ceil(r.lowSpeedSeconds()), 1.0, 86400.0));
}

struct Transfer {
  std::uint64_t id = 0;
  HttpRequest request;
  std::shared_ptr<Queue> queue;
  HttpCompletion completion;
  std::string path; // a download's final name; empty when the body stays in memory
  std::string tempPath;
  int fd = -1;
  CURL *easy = nullptr;
  curl_slist *fields = nullptr;
  std::shared_ptr<CookieStore> cookies; // keeps the share alive while the handle uses it

  HttpResponse response;
  std::uint64_t limit = 0; // 0: none
  std::uint64_t received = 0;
  bool bodyToFile = false;
  // The answer whose header section is arriving (there is one per redirect).
  long answerStatus = 0;
  std::size_t answerBytes = 0;
  HttpHeaders answerHeaders;
  // Why a callback stopped the transfer.
  HttpError stop = HttpError::None;
  std::string stopMessage;
  bool stoppedAtHeaders = false;
  // The latest progress figures. At most one report waits in the queue and
  // it delivers the figures of when it runs, so the last figures before the
  // completion always arrive, however late the queue runs.
  struct Progress {
    std::mutex mutex;
    bool pending = false;
    curl_off_t now = 0, total = 0;
  };
  std::shared_ptr<Progress> progress = std::make_shared<Progress>();
  curl_off_t lastProgress = -1;
  char curlError[CURL_ERROR_SIZE] = {};

  size_t halt(HttpError why, std::string message) {
    stop = why;
    stopMessage = std::move(message);
    return 0;
  }
  bool endOfHeaders();
};

// The header section of one answer is complete. False stops the transfer.
bool Transfer::endOfHeaders() {
  long s = answerStatus;
  if (s >= 100 && s < 200) return true;                               // an interim answer; the real one follows
  if (isRedirect(s) && field(answerHeaders, "Location")) return true; // libcurl follows it
  response.statusCode = s;
  response.headers = answerHeaders;
  if (const auto &r = request.range()) {
    if (s == 200) {
      halt(HttpError::RangeIgnored, "the server ignored the byte range and answered with the whole body (status 200)");
      return false;
    }
    if (s == 206) {
      std::uint64_t first = 0, last = 0;
      std::optional<std::string> cr = field(answerHeaders, "Content-Range");
      if (!cr || !parseContentRange(*cr, first, last) || first != r->first || last > r->second || last < first) {
        halt(HttpError::RangeIgnored, "the server answered another range (Content-Range \"" + cr.value_or("") +
                                          "\") than bytes " + std::to_string(r->first) + "-" +
                                          std::to_string(r->second));
        return false;
      }
    }
  }
  if (request.headersOnly()) {
    stoppedAtHeaders = true;
    return false;
  }
  if (bodyToFile && (s < 200 || s >= 300)) {
    // Not the document: keep the server's text in memory, and no file.
    bodyToFile = false;
    limit = kErrorBodyLimit;
  }
  std::int64_t declared = response.contentLength();
  if (limit && declared > 0 && static_cast<std::uint64_t>(declared) > limit) {
    if (!bodyToFile && !path.empty()) return true; // an error text: cut at the limit below
    halt(HttpError::TooLarge, "the answer announces " + std::to_string(declared) + " bytes, more than the limit of " +
                                  std::to_string(limit) + " bytes");
    return false;
  }
  return true;
}

// Opens the hidden partial file beside the download's name and locks it: a
// lock that dies with the process, so a later start tells a leftover from a
// download still running (removeStalePartialDownloads). False with errno set.
bool openPartialFile(Transfer &t) {
  std::size_t slash = t.path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : t.path.substr(0, slash);
  for (int attempt = 0; attempt < 3; ++attempt) {
    t.tempPath = dir + "/" + HttpClient::kPartialDownloadPrefix + "XXXXXX";
    t.fd = mkostemp(t.tempPath.data(), O_CLOEXEC);
    if (t.fd < 0) break;
    // Between its making and its lock another process's clean-up may have
    // taken the file for a leftover: then it has no name any more.
    struct stat st {};
    bool locked = flock(t.fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (locked && fstat(t.fd, &st) == 0 && st.st_nlink > 0) return true;
    ::close(t.fd);
    t.fd = -1;
    errno = EEXIST;
  }
  int err = errno;
  t.tempPath.clear();
  errno = err;
  return false;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
  auto &t = *static_cast<Transfer *>(user);
  size_t len = size * count;
  try {
    std::string_view line(data, len);
    if (line.substr(0, 5) == "HTTP/") {
      t.answerHeaders.clear();
      t.answerBytes = 0;
      t.answerStatus = 0;
      std::size_t sp = line.find(' ');
      std::uint64_t code = 0;
      if (sp != std::string_view::npos && parseUnsigned(line.substr(sp + 1, 3), code))
        t.answerStatus = static_cast<long>(code);
    }
    t.answerBytes += len;
    if (t.answerBytes > HttpResponse::kMaxHeaderBytes)
      return t.halt(HttpError::HeaderTooLarge,
                    "the answer's header section passes " + std::to_string(HttpResponse::kMaxHeaderBytes) + " bytes");
    std::string_view text = trim(line);
    if (text.empty()) return t.endOfHeaders() ? len : 0;
    if (line.substr(0, 5) == "HTTP/") return len;
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the previous field.
      if (!t.answerHeaders.empty()) t.answerHeaders.back().second += " " + std::string(text);
      return len;
    }
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return len;
    t.answerHeaders.emplace_back(std::string(trim(text.substr(0, colon))), std::string(trim(text.substr(colon + 1))));
    return len;
  } catch (...) {
    logError("HTTP client: a header could not be kept");
    return t.halt(HttpError::Transport, "out of memory while reading the header section");
  }
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
  auto &t = *static_cast<Transfer *>(user);
  size_t len = size * count;
  try {
    if (t.stop != HttpError::None || t.stoppedAtHeaders) return 0;
    if (t.limit && (t.received > t.limit || len > t.limit - t.received)) {
      if (!t.path.empty() && !t.bodyToFile) {
        // An error text past its limit: keep its start, end the transfer.
        t.response.body.append(data, t.limit - t.received);
        t.received = t.limit;
        return t.halt(HttpError::HttpStatus, {});
      }
      return t.halt(HttpError::TooLarge, "the answer passes the limit of " + std::to_string(t.limit) + " bytes");
    }
    t.received += len;
    if (t.bodyToFile) {
      if (!host().writeAll(t.fd, std::string_view(data, len)))
        return t.halt(HttpError::File, "cannot write \"" + t.tempPath + "\": " + std::strerror(errno));
    } else {
      t.response.body.append(data, len);
    }
    return len;
  } catch (...) {
    logError("HTTP client: the body could not be kept");
    return t.halt(HttpError::TooLarge, "out of memory for the body");
  }
}

int onProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto &t = *static_cast<Transfer *>(user);
  try {
    if (now == t.lastProgress) return 0;
    t.lastProgress = now;
    {
      std::lock_guard<std::mutex> lock(t.progress->mutex);
      t.progress->now = now;
      t.progress->total = total;
      if (t.progress->pending) return 0;
      t.progress->pending = true;
    }
    t.queue->async([handler = t.request.onProgress(), progress = t.progress] {
      curl_off_t now, total;
      {
        std::lock_guard<std::mutex> lock(progress->mutex);
        progress->pending = false;
        now = progress->now;
        total = progress->total;
      }
      handler(static_cast<std::int64_t>(now), total > 0 ? static_cast<std::int64_t>(total) : -1);
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(t.progress->mutex);
    t.progress->pending = false; // the next figures try again
    logError("HTTP client: a progress report was dropped");
  }
  return 0;
}

class CurlHttpClient : public detail::HttpClientBackend {
public:
  explicit CurlHttpClient(std::shared_ptr<CookieStore> store) : cookies(std::move(store)) {
    globalInit();
    multi = curl_multi_init();
    if (multi) worker = std::thread([this] { run(); });
  }

  ~CurlHttpClient() override {
    {
      std::lock_guard<std::mutex> lock(inboxMutex);
      stopping = true;
    }
    if (multi) curl_multi_wakeup(multi);
    if (worker.joinable()) worker.join();
    if (multi) curl_multi_cleanup(multi);
  }

  std::uint64_t start(const HttpRequest &request, bool toFile, const std::string &path, std::shared_ptr<Queue> queue,
                      HttpCompletion completion) override {
    auto t = std::make_unique<Transfer>();
    t->request = request;
    t->queue = std::move(queue);
    t->completion = std::move(completion);
    if (!toFile) {
      t->limit = request.maxBytes() ? request.maxBytes() : HttpRequest::kDefaultMemoryLimit;
    } else {
      t->path = path;
      t->bodyToFile = true;
      t->limit = request.maxBytes();
    }
    return enqueue(std::move(t));
  }

  bool cancel(std::uint64_t id) override;
  bool onClientThread() const override { return std::this_thread::get_id() == worker.get_id(); }

private:
  std::uint64_t enqueue(std::unique_ptr<Transfer> transfer);
  void run();
  bool begin(Transfer &t);
  void finish(Transfer &t, int curlCode);

  std::shared_ptr<CookieStore> cookies;
  CURLM *multi = nullptr; // touched by the client's thread only (and curl_multi_wakeup)

  std::mutex inboxMutex; // guards everything below it
  std::vector<std::unique_ptr<Transfer>> inbox;
  std::unordered_set<std::uint64_t> live;      // started and not yet finished
  std::unordered_set<std::uint64_t> cancelled; // live ones whose caller cancelled
  std::uint64_t lastId = 0;
  bool stopping = false;

  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> running; // client thread only
  std::thread worker;
};

std::uint64_t CurlHttpClient::enqueue(std::unique_ptr<Transfer> t) {
  if (!multi) {
    // No multi handle (out of memory at construction): every transfer fails at once.
    t->response.url = t->request.url();
    t->response.error = HttpError::Transport;
    t->response.message = "the HTTP client could not be set up";
    t->queue->async([c = std::move(t->completion), r = std::move(t->response)] {
      if (c) c(r);
    });
    return 0;
  }
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(inboxMutex);
    id = ++lastId;
    t->id = id;
    live.insert(id);
    inbox.push_back(std::move(t));
  }
  curl_multi_wakeup(multi);
  return id;
}

bool CurlHttpClient::cancel(std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex);
    if (!live.count(id)) return false;
    cancelled.insert(id);
  }
  curl_multi_wakeup(multi);
  return true;
}

void CurlHttpClient::run() {
  CURLM *m = multi;
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> fresh;
    bool stop;
    {
      std::lock_guard<std::mutex> lock(inboxMutex);
      fresh.swap(inbox);
      stop = stopping;
      if (stop) {
        for (const auto &t : fresh) cancelled.insert(t->id);
        for (const auto &r : running) cancelled.insert(r.first);
      }
    }
    for (auto &t : fresh) {
      Transfer &ref = *t;
      std::uint64_t id = ref.id;
      running.emplace(id, std::move(t));
      if (!stop && !begin(ref)) {
        finish(ref, CURLE_OK);
        running.erase(id);
      }
    }
    std::vector<std::uint64_t> toCancel;
    {
      std::lock_guard<std::mutex> lock(inboxMutex);
      for (std::uint64_t id : cancelled) {
        if (running.count(id)) toCancel.push_back(id);
      }
    }
    for (std::uint64_t id : toCancel) {
      finish(*running[id], CURLE_OK);
      running.erase(id);
    }
    if (stop) return;

    int stillRunning = 0;
    curl_multi_perform(m, &stillRunning);
    std::vector<std::pair<Transfer *, CURLcode>> done;
    int queued = 0;
    while (CURLMsg *msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer *t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&t));
      if (t) done.emplace_back(t, msg->data.result);
    }
    for (auto [t, code] : done) {
      std::uint64_t id = t->id;
      finish(*t, code);
      running.erase(id);
    }
    curl_multi_poll(m, nullptr, 0, 1000, nullptr);
  }
}

// False when the transfer cannot start; its stop says why.
bool CurlHttpClient::begin(Transfer &t) {
  auto fail = [&t](HttpError why, std::string message) {
    t.halt(why, std::move(message));
    return false;
  };
  CURL *e = curl_easy_init();
  if (!e) return fail(HttpError::Transport, "cannot set up the transfer");
  t.easy = e;
  const HttpRequest &r = t.request;
  curl_easy_setopt(e, CURLOPT_URL, r.url().c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.curlError);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only the web's own schemes, also where a redirect points.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, HttpResponse::kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, r.verifiesPeer() ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, r.verifiesPeer() ? 2L : 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  long connectMs = 0;
  if (r.timeout() > 0) {
    double ms = std::ceil(r.timeout() * 1000);
    long timeoutMs = ms >= 2e9 ? 2000000000L : static_cast<long>(std::max(1.0, ms));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
    connectMs = timeoutMs;
  }
  if (long floorSeconds = lowSpeedSeconds(r)) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(std::min<std::uint64_t>(r.lowSpeedBytesPerSecond(), LONG_MAX)));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, floorSeconds);
    // The floor counts from the first byte sent; a handshake that stalls
    // moves nothing either.
    connectMs = connectMs ? std::min(connectMs, floorSeconds * 1000) : floorSeconds * 1000;
  }
  if (connectMs) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  for (const auto &f : r.headers()) {
    curl_slist *more = curl_slist_append(t.fields, (f.first + ": " + f.second).c_str());
    if (!more) return fail(HttpError::Transport, "cannot set up the request's header fields");
    t.fields = more;
  }
  if (t.fields) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.fields);
  if (const auto &range = r.range()) {
    if (range->second < range->first) return fail(HttpError::RangeIgnored, "the byte range ends before it starts");
    std::string spec = std::to_string(range->first) + "-" + std::to_string(range->second);
    curl_easy_setopt(e, CURLOPT_RANGE, spec.c_str()); // libcurl copies it
  }
  if (r.usesCookieStore() && cookies && cookies->shareHandle()) {
    t.cookies = cookies;
    curl_easy_setopt(e, CURLOPT_SHARE, cookies->shareHandle());
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on, reading no file
  }
  if (r.onProgress()) {
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }
  if (!t.path.empty() && !openPartialFile(t))
    return fail(HttpError::File, "cannot write beside \"" + t.path + "\": " + std::strerror(errno));
  if (curl_multi_add_handle(multi, e) != CURLM_OK) return fail(HttpError::Transport, "cannot start the transfer");
  return true;
}

void CurlHttpClient::finish(Transfer &t, int curlCode) {
  auto code = static_cast<CURLcode>(curlCode);
  HttpResponse &r = t.response;
  r.url = t.request.url();
  curl_off_t elapsedUs = 0;
  if (t.easy) {
    char *effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) r.url = effective;
    curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &elapsedUs);
    if (r.statusCode == 0) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.statusCode);
    curl_multi_remove_handle(multi, t.easy);
  }
  bool wasCancelled;
  {
    std::lock_guard<std::mutex> lock(inboxMutex);
    wasCancelled = cancelled.erase(t.id) > 0;
    live.erase(t.id);
  }
  if (wasCancelled) {
    r.error = HttpError::Cancelled;
    r.message = "the transfer was cancelled";
  } else if (t.stop != HttpError::None) {
    r.error = t.stop;
    r.message = t.stopMessage;
  } else if (code == CURLE_OK || (t.stoppedAtHeaders && code == CURLE_WRITE_ERROR)) {
    r.error = HttpError::None;
  } else {
    std::string detail = t.curlError[0] ? t.curlError : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      // Both limits end in this code; the whole time-out only once it has passed.
      if (lowSpeedSeconds(t.request) &&
          (t.request.timeout() <= 0 || static_cast<double>(elapsedUs) < t.request.timeout() * 1e6)) {
        r.error = HttpError::TooSlow;
        r.message = "the server sent less than " + std::to_string(t.request.lowSpeedBytesPerSecond()) +
                    " bytes a second for " + std::to_string(lowSpeedSeconds(t.request)) +
                    " seconds (stalled or too slow): " + detail;
      } else {
        r.error = HttpError::TimedOut;
        r.message = "the request timed out: " + detail;
      }
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      r.error = HttpError::TooManyRedirects;
      r.message = "too many redirects: " + detail;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      r.error = HttpError::PeerNotVerified;
      r.message = "the server's certificate was not accepted: " + detail;
      break;
    case CURLE_FILESIZE_EXCEEDED:
      r.error = HttpError::TooLarge;
      r.message = detail;
      break;
    case CURLE_PARTIAL_FILE:
      r.error = HttpError::Transport;
      r.message = "the connection closed before the whole body came: " + detail;
      break;
    default:
      r.error = HttpError::Transport;
      r.message = detail;
      break;
    }
  }
  if (r.error == HttpError::None && !t.path.empty() && !t.bodyToFile) {
    r.error = HttpError::HttpStatus;
  }
  if (r.error == HttpError::HttpStatus && r.message.empty())
    r.message = "the server answered with status " + std::to_string(r.statusCode);
  if (t.fd >= 0) {
    // Renamed or removed while its lock is held, so that no other process
    // takes the partial file for a leftover in between.
    if (r.error == HttpError::None) {
      if (std::rename(t.tempPath.c_str(), t.path.c_str()) == 0) {
        r.filePath = t.path;
      } else {
        r.error = HttpError::File;
        r.message = "cannot move the download to \"" + t.path + "\": " + std::strerror(errno);
      }
    }
    if (r.error != HttpError::None) ::unlink(t.tempPath.c_str());
    bool closed = ::close(t.fd) == 0;
    t.fd = -1;
    if (r.error == HttpError::None && !closed) {
      r.error = HttpError::File;
      r.message = "cannot write \"" + t.path + "\": " + std::strerror(errno);
      ::unlink(t.path.c_str());
      r.filePath.clear();
    }
  }
  if (t.easy) curl_easy_cleanup(t.easy);
  t.easy = nullptr;
  curl_slist_free_all(t.fields);
  t.fields = nullptr;
  t.cookies.reset();
  if (r.error != HttpError::None && r.error != HttpError::Cancelled)
    logInfo("HTTP " + originOf(t.request.url()) + ": " + r.message);
  // The queue runs the completion; never under a lock of ours.
  std::shared_ptr<Queue> queue = std::move(t.queue);
  queue->async([completion = std::move(t.completion), response = std::move(r)] {
    if (completion) completion(response);
  });
}

} // namespace

std::unique_ptr<detail::HttpClientBackend> makeClient(std::shared_ptr<CookieStore> cookies) {
  return std::make_unique<CurlHttpClient>(std::move(cookies));
}

} // namespace plat::curlnet
