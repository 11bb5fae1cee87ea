/*
 * Fetches documents over HTTP for two users. The engine opens an address or a range of it, and its
 * reads copy from one piece buffer that fetchNext refills by successive range requests. The
 * document model probes an address, queues ranges that readLength then hands out, or downloads the
 * whole document to a file or to memory, and hears of progress and failure by notifications. The
 * ranged reads of both check each answer against a process-wide record of the address's length and
 * validators, so that bytes of two versions are not mixed.
 */
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/Provider/RWHttpBridgeFactory.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/SecondParty/HttpBridge/FastOpen/DIDAZByteService.h"
#include "platform/app/Alert.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/net/HttpClient.h"
#include "util/GString.h"

namespace {

// Equal sizes are settled first, so the loop can index both texts. The casts are needed because
// tolower is undefined for a negative char.
bool sameText(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  }
  return true;
}

std::string trimmed(const std::string &s) {
  // A text of blanks gives the empty text here; past this check the search from the end finds
  // something too. For " bytes " the first kept position is 1 and the last is 5, so 5 characters
  // are cut out.
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// What tells one version of a remote file from another: its length and
// the validators its server gives.
struct RWResourceIdentity {
  std::int64_t total = -1; // -1: not known
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
};

// A weak tag ("W/…") names the same version as its strong form.
std::optional<std::string> rwEtag(const plat::HttpResponse &r) {
  std::optional<std::string> tag = r.header("ETag");
  // Searching backwards from position 0 tests the start alone. The quotes around the tag stay, so
  // both forms compare as equal text.
  if (tag && tag->rfind("W/", 0) == 0) tag->erase(0, 2);
  return tag;
}

// Why two identities are not the same version, or nothing when nothing
// known of both differs.
std::optional<std::string> rwDifference(const RWResourceIdentity &was, const RWResourceIdentity &now) {
  // A field counts only when both sides know it: a length of -1 against 500 is no difference. The
  // length comes first, so its reason is the one given when several fields differ.
  if (was.total >= 0 && now.total >= 0 && was.total != now.total)
    return "its length changed from " + std::to_string(was.total) + " to " + std::to_string(now.total) + " bytes";
  if (was.etag && now.etag && *was.etag != *now.etag) return "its ETag changed from " + *was.etag + " to " + *now.etag;
  if (was.lastModified && now.lastModified && *was.lastModified != *now.lastModified)
    return "its Last-Modified changed from " + *was.lastModified + " to " + *now.lastModified;
  return std::nullopt;
}

// The identity of each address as its probe (or, without one, its first
// range) found it: every later range answer must show the same, or the
// document's bytes would come from two files.
class RWProbedResources {
public:
  static RWProbedResources &shared() {
    static RWProbedResources resources;
    return resources;
  }
  // A probe's answer (a whole answer, its length in Content-Length). A
  // changed file makes the cached ranges of the address stale.
  void probed(const std::string &url, const plat::HttpResponse &r) {
    const RWResourceIdentity now{r.contentLength(), rwEtag(r), r.header("Last-Modified")};
    std::optional<RWResourceIdentity> was;
    {
      // The lock covers the record alone. The byte cache, which has a lock of its own, is called
      // after this one is let go, here and in rangeDiffers.
      std::lock_guard<std::mutex> hold(lock);
      if (auto it = known.find(url); it != known.end()) was = it->second;
      // The new identity replaces the old one whole, even where this answer tells less than the
      // last one did.
      remember(url, now);
    }
    if (was && rwDifference(*was, now)) DIDAZByteService::share().removeBytesOfUrl(url);
  }
  // A range answer (its length after the "/" of Content-Range). Nothing
  // when it agrees; else why not, and the address is forgotten with its
  // cached ranges, so that the next probe starts over.
  std::optional<std::string> rangeDiffers(const std::string &url, const plat::HttpResponse &r) {
    const RWResourceIdentity now{r.contentRangeTotal(), rwEtag(r), r.header("Last-Modified")};
    std::optional<std::string> why;
    {
      std::lock_guard<std::mutex> hold(lock);
      auto it = known.find(url);
      // With nothing remembered there is nothing to compare, so this range becomes the reference
      // for the ones after it.
      if (it == known.end()) {
        remember(url, now);
        return std::nullopt;
      }
      why = rwDifference(it->second, now);
      if (why) {
        known.erase(it);
      } else {
        // What the probe did not tell (a length it did not give) the
        // first range that tells it fixes.
        RWResourceIdentity &was = it->second;
        // Fields already known are not overwritten. If the probe gave no ETag and the first range
        // gives "a", then "a" is fixed, and a later range with "b" is refused.
        if (was.total < 0) was.total = now.total;
        if (!was.etag) was.etag = now.etag;
        if (!was.lastModified) was.lastModified = now.lastModified;
      }
    }
    if (why) DIDAZByteService::share().removeBytesOfUrl(url);
    return why;
  }

private:
  // Addresses remembered at most; an older one forgotten is probed afresh.
  static constexpr std::size_t maxKnown = 256;
  // The caller must hold the lock. When the map is full, a new address pushes out the entry that
  // sorts first by address; updating a known address pushes out nothing.
  void remember(const std::string &url, const RWResourceIdentity &identity) {
    if (known.size() >= maxKnown && !known.count(url)) known.erase(known.begin());
    known[url] = identity;
  }
  std::mutex lock;
  std::map<std::string, RWResourceIdentity> known;
};

} // namespace

RWHttpBridgeImpl::RWHttpBridgeImpl(RWHttpBridgeSettings settingsA, std::shared_ptr<plat::HttpClient> clientA)
    : settings(settingsA), client(clientA ? std::move(clientA) : plat::HttpClient::shared()) {
  // With 0, fetchNext would compute a length of 0 and ask for a range whose last offset lies
  // before its first.
  settings.requestBytes = std::max<std::uint32_t>(settings.requestBytes, 1);
}

RWHttpBridgeImpl::~RWHttpBridgeImpl() = default;

// Asks for the headers alone and reads no document bytes yet. On failure the length is not
// written; after a refused answer the failed flag makes the next read return -1, while a null URL
// leaves the bridge merely closed.
bool RWHttpBridgeImpl::open(GString *url, bool *acceptsRanges, long *length) {
  close();
  if (acceptsRanges) *acceptsRanges = false;
  if (!url) return false;
  address.assign(url->getCString(), (std::size_t)url->getLength());
  plat::HttpRequest request = engineRequest();
  request.setHeadersOnly(true);
  const plat::HttpResponse r = client->send(request);
  const std::int64_t total = r.contentLength();
  if (!r.ok() || r.statusCode != 200 || total < 0 || !withinSizeLimit(total)) {
    failed = true;
    return false;
  }
  RWProbedResources::shared().probed(address, r);
  const std::optional<std::string> accept = r.header("Accept-Ranges");
  const std::optional<std::string> contentRange = r.header("Content-Range");
  // An Accept-Ranges that is not blank decides alone, so "none" refuses ranges even beside a
  // Content-Range. Without it, the mere presence of a Content-Range is taken as support.
  const bool ranges = accept && !trimmed(*accept).empty() ? sameText(trimmed(*accept), "bytes")
                                                          : contentRange && !contentRange->empty();
  if (acceptsRanges) *acceptsRanges = ranges;
  if (length) *length = (long)total;
  // Reading goes on from the first byte, by range requests.
  next = 0;
  // The end is the last offset, not the length: 1000 bytes give 0 to 999. An empty document gives
  // -1, which is below next, so a read returns 0 and not an error.
  end = total - 1;
  return true;
}

// Builds on the address member, so both forms of open set it before the first request.
plat::HttpRequest RWHttpBridgeImpl::engineRequest() const {
  plat::HttpRequest request(address);
  request.setTimeout(settings.timeoutSeconds);
  request.verifyPeer(settings.verifyPeer);
  applySpeedFloor(request);
  return request;
}

void RWHttpBridgeImpl::applySpeedFloor(plat::HttpRequest &request) {
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  const std::int64_t bytes = config->lowSpeedLimitBytesPerSecond();
  // A negative setting becomes 0 here; cast directly to unsigned, it would turn into a huge floor.
  request.setLowSpeed(bytes > 0 ? (std::uint64_t)bytes : 0, config->lowSpeedTimeSeconds());
}

bool RWHttpBridgeImpl::withinSizeLimit(std::int64_t length) {
  const std::int64_t limit = LMHTTPConfig::defaultConfig()->remoteDocumentSizeLimit();
  // A limit of 0 or less lets every length pass. A length equal to the limit passes too, and so
  // does an unknown length of -1.
  if (limit <= 0 || length <= limit) return true;
  plat::log::warning("HTTP: the document's announced " + std::to_string(length) + " bytes pass the limit of " +
                     std::to_string(limit) + " bytes for remote documents");
  return false;
}

// Both offsets belong to the range, so 0 to 99 reports a length of 100. Unlike the other form,
// this one fetches its first piece before it returns.
bool RWHttpBridgeImpl::open(GString *url, int from, int to, long *length) {
  close();
  if (!url || from < 0 || to < from) return false;
  address.assign(url->getCString(), (std::size_t)url->getLength());
  // close has cleared the failed flag and the range holds at least one byte, so the fetch below
  // does send a request and the status it leaves belongs to this open.
  next = from;
  end = to;
  // A server that answered the range and then broke off opened it: the
  // reads report the failure.
  if (!fetchNext() && lastStatus != 206) return false;
  if (length) *length = (long)(end - from + 1);
  return true;
}

bool RWHttpBridgeImpl::fetchNext() {
  if (failed || next > end) return false;
  // The last request shrinks to what is left. With 64 bytes a request and the range 0 to 99, the
  // first asks for 0-63 and the second for 64-99, which is 36 bytes.
  const std::int64_t n = std::min<std::int64_t>(settings.requestBytes, end - next + 1);
  plat::HttpRequest request = engineRequest();
  request.setRange((std::uint64_t)next, (std::uint64_t)(next + n - 1));
  request.setMaxBytes((std::uint64_t)n);
  plat::HttpResponse r = client->send(request);
  lastStatus = r.statusCode;
  // Anything but exactly the bytes asked for, of the file probed, ends the range.
  if (!r.ok() || r.statusCode != 206 || (std::int64_t)r.body.size() != n) {
    // Stays set until close, so no further request is sent for this range.
    failed = true;
    return false;
  }
  if (std::optional<std::string> why = RWProbedResources::shared().rangeDiffers(address, r)) {
    plat::log::warning("HTTP range: the document changed while it was read: " + *why);
    failed = true;
    // The ranged open forgives a failed fetch whose status was 206. Clearing the status makes it
    // refuse a document that changed.
    lastStatus = 0;
    return false;
  }
  // Replacing the piece loses nothing: read asks for the next one when this one is used up, and
  // open asks right after close has emptied it. The offset moves on only here, after every check
  // has passed.
  piece = std::move(r.body);
  pieceAt = 0;
  next += n;
  return true;
}

int RWHttpBridgeImpl::read(unsigned char *buffer, int count) {
  if (!buffer || count <= 0) return 0;
  int copied = 0;
  while (copied < count) {
    // One call may span several pieces: for 150 bytes from pieces of 100 it copies 100, fetches,
    // and copies 50. A fetched piece holds at least one byte, so the loop moves forward each time.
    if (pieceAt >= piece.size() && !fetchNext()) break;
    const std::size_t k = std::min<std::size_t>(piece.size() - pieceAt, (std::size_t)(count - copied));
    std::memcpy(buffer + copied, piece.data() + pieceAt, k);
    pieceAt += k;
    copied += (int)k;
  }
  // Bytes copied before a failure are still returned. The failed flag stays set, so the following
  // call returns -1; a plain end of the range returns 0.
  return copied > 0 ? copied : (failed ? -1 : 0);
}

// The engine's range ends; ranges queued for the model stay to be read.
void RWHttpBridgeImpl::close() {
  piece.clear();
  pieceAt = 0;
  next = 0;
  // An end below next is the empty range: until the next open, fetchNext returns at once without a
  // request.
  end = -1;
  failed = false;
}

//------------------------------------------------------------------------
// the document model's bridge
//------------------------------------------------------------------------

namespace {

// Runs a completion where the client finishes: it only stores the answer.
class RWBridgeInlineQueue : public plat::Queue {
public:
  // Running the task on the calling thread means that the completion does not depend on the
  // waiting thread to turn a queue.
  void async(plat::Task task) override { task(); }
};

struct RWBridgePending {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  plat::HttpResponse response;
};

// Waits in steps: the main thread keeps its loop turning meanwhile.
void rwWaitInSteps(RWBridgePending &p) {
  plat::MainLoop &loop = plat::MainLoop::main();
  // The main thread waits 1 ms at a time and runs its loop in between, so that its events and
  // queued posts keep moving. Other threads have no loop to serve and look again every 50 ms, or
  // sooner when the completion signals.
  const bool onMain = loop.isMainThread();
  const auto step = std::chrono::milliseconds(onMain ? 1 : 50);
  for (;;) {
    bool finished;
    {
      std::unique_lock<std::mutex> hold(p.mutex);
      // Checking the flag under the mutex catches an answer that came before the wait began. After
      // a timeout this is false and the loop goes round again.
      finished = p.done.wait_for(hold, step, [&] { return p.finished; });
    }
    // Posts queued meanwhile (progress) go out before what follows the transfer.
    if (onMain) loop.runFor(finished ? 0 : RWHttpBridgeImpl::waitStepSeconds);
    if (finished) return;
  }
}

std::string rwFileURLPath(const std::string &url) {
  std::string path = url;
  // A plain path without the scheme skips this step and is only decoded: "/a%20b.pdf" becomes "/a
  // b.pdf". A text that cannot be decoded is used as it stands.
  if (path.rfind("file://", 0) == 0) {
    path = path.substr(7);
    // "file://host/path": the path begins at the first slash.
    if (!path.empty() && path[0] != '/') {
      const std::size_t slash = path.find('/');
      path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
  }
  return plat::text::percentDecode(path).value_or(path);
}

std::string rwTrim(const std::string &s, const char *chars) {
  const std::size_t a = s.find_first_not_of(chars);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(chars) - a + 1);
}

// The URL's last path component, without query or fragment.
std::string rwLastComponent(const std::string &url) {
  std::string path = url;
  const std::size_t scheme = path.find("://");
  // The host is cut off first, so that an address without a path gives the empty text and not its
  // host name.
  if (scheme != std::string::npos) {
    const std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  // Cut before the last slash is looked for, because a query may hold slashes itself:
  // "/a/b.pdf?p=/c" gives "b.pdf".
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For fewer than five bytes the view's substr gives what there is, so short and empty answers
// compare unequal without reading past the end.
bool rwBeginsPDF(std::string_view bytes) { return bytes.substr(0, 5) == "%PDF-"; }

std::optional<std::int64_t> rwFileSize(const std::string &path) {
  std::optional<plat::FileAttributes> a = plat::FileManager::attributes(path);
  // A folder counts as no file, just as a missing path does.
  if (!a || !a->isRegularFile) return std::nullopt;
  return (std::int64_t)a->size;
}

// The pointer hides its type, so a receiver of the notification must cast it back to std::string.
std::shared_ptr<void> rwText(std::string s) { return std::make_shared<std::string>(std::move(s)); }

// Shows a server's message: at once on the main thread, else queued there.
void rwShowAlert(const std::string &message) {
  // The message is captured by value, because off the main thread the closure runs after this
  // function may have returned.
  auto show = [message] {
    plat::Alert alert;
    alert.setMessageText(plat::Bundle::main().localizedString("오류"));
    alert.setInformativeText(message);
    alert.addButtonWithTitle(plat::Bundle::main().localizedString("OK"));
    alert.runModal();
  };
  if (plat::MainLoop::main().isMainThread()) {
    show();
  } else {
    plat::Dispatch::main()->async(show);
  }
}

// One of the bridge's own texts in the session's language.
std::string rwLocalized(const char *key) { return plat::Bundle::main().localizedString(key); }

// Empty pieces are kept, and a text without the separator gives one piece. Callers that test for
// fewer than two pieces thus learn that there was no separator.
std::vector<std::string> rwSplit(const std::string &s, char sep) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t k = s.find(sep, at);
    parts.push_back(s.substr(at, k == std::string::npos ? std::string::npos : k - at));
    if (k == std::string::npos) return parts;
    at = k + 1;
  }
}

// Base64 text decoded to UTF-8 text; nothing when it is neither.
std::optional<std::string> rwBase64Text(const std::string &text) {
  std::optional<std::string> bytes = plat::text::base64Decode(rwTrim(text, " \t\r\n"));
  // The UTF-8 test also keeps plain words from passing as Base64: "abcd" decodes, but its second
  // byte, 0xB7, cannot begin a character, so nothing is returned.
  if (!bytes || !plat::text::isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

bool rwIsWebAddress(const std::string &address) {
  const std::string lower = plat::text::asciiLower(address);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

} // namespace

// The keys are the constants the code hands to rwLocalized when it words a failure.
std::map<std::string, std::string> RWHttpBridgeImpl::englishTexts() {
  return {
      {noFileText, "The downloaded file does not exist."},
      {prepareTroubleText, "The download could not be prepared."},
      {prepareEncodingText, "The download's error message is not in a known encoding."},
      {prepareFormText, "The answer preparing the download is malformed."},
  };
}

void RWHttpBridgeImpl::registerClass() {
  RWHttpBridgeFactory::SetClass([]() -> std::shared_ptr<RWHttpBridge> { return std::make_shared<RWHttpBridgeImpl>(); });
  plat::HttpClient::removeStalePartialDownloads(LMHTTPConfig::defaultConfig()->downloadDir());
}

std::string RWHttpBridgeImpl::fileName() const {
  // Returns a copy made under the lock; a reference would be read after the lock was let go.
  std::lock_guard<std::mutex> hold(nameLock);
  return fileName_;
}

void RWHttpBridgeImpl::setFileName(std::string name) {
  std::lock_guard<std::mutex> hold(nameLock);
  fileName_ = std::move(name);
}

void RWHttpBridgeImpl::postNotificationObject(const std::string &name, std::shared_ptr<void> object,
                                              std::map<std::string, std::any> userInfo) {
  // On the main thread the observers have run when this returns. From other threads the post is
  // queued, and the captured copies keep its object and user info alive until then.
  if (plat::MainLoop::main().isMainThread()) {
    plat::NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo));
    return;
  }
  plat::Dispatch::main()->async(
      [name, object, userInfo] { plat::NotificationCenter::defaultCenter().post(name, object, userInfo); });
}

void RWHttpBridgeImpl::postDownloadNotification(const std::string &name, std::shared_ptr<void> object) {
  // Carries the address the download was asked for, even while a prepared address is the one being
  // fetched.
  postNotificationObject(name, std::move(object), {{"url", downloadURL_}});
}

void RWHttpBridgeImpl::setProgress(float value) {
  postDownloadNotification(lmnote::kOpenProgress, std::make_shared<float>(value));
  plat::log::printf(plat::LogLevel::Debug, "openProgress %f", (double)value);
}

plat::HttpRequest RWHttpBridgeImpl::modelRequest(const std::string &url, double timeout) const {
  plat::HttpRequest request(url);
  request.setTimeout(timeout);
  applySpeedFloor(request);
  // Every road checks the server's certificate unless the settings say not to.
  if (!LMHTTPConfig::defaultConfig()->validatesSecureCertificateHTTPS()) request.verifyPeer(false);
  // For https the cookies are read from the store and written as a header by hand; other addresses
  // let the client use its store. With session sharing off, neither branch adds a cookie.
  if (plat::text::asciiLower(url).rfind("https:", 0) == 0) {
    createCookieURLReq(request);
  } else {
    createCookie(request);
  }
  return request;
}

void RWHttpBridgeImpl::createCookie(plat::HttpRequest &request) const {
  if (LMHTTPConfig::defaultConfig()->synchronizeSession()) request.setUsesCookieStore(true);
}

void RWHttpBridgeImpl::createCookieURLReq(plat::HttpRequest &request) const {
  if (!LMHTTPConfig::defaultConfig()->synchronizeSession()) return;
  const std::vector<plat::Cookie> cookies = client->cookieStore()->cookiesForURL(request.url());
  // With no matching cookies the header is left out, not sent empty.
  if (!cookies.empty()) request.setHeader("Cookie", plat::CookieStore::headerValue(cookies));
}

// Turns the client's asynchronous calls into one blocking call, with a null file meaning that the
// body stays in memory. On the main thread other work of the loop can run before this returns, so
// callers must not count on shared state staying still across it.
plat::HttpResponse RWHttpBridgeImpl::transfer(plat::HttpRequest request, const std::string *file) {
  // Shared with the completion, which may still be inside notify_all when the waiter wakes and
  // returns. On this function's stack the state would be gone under it.
  auto pending = std::make_shared<RWBridgePending>();
  auto completion = [pending](const plat::HttpResponse &r) {
    std::lock_guard<std::mutex> hold(pending->mutex);
    pending->response = r;
    pending->finished = true;
    pending->done.notify_all();
  };
  auto queue = std::make_shared<RWBridgeInlineQueue>();
  if (file) {
    client->downloadToFile(request, *file, queue, completion);
  } else {
    client->start(request, queue, completion);
  }
  rwWaitInSteps(*pending);
  std::lock_guard<std::mutex> hold(pending->mutex);
  return std::move(pending->response);
}

bool RWHttpBridgeImpl::isPlainFileName(const std::string &name) {
  // Both kinds of slash are refused, as are the two folder names. A zero byte is refused because
  // it would end the path early where it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void RWHttpBridgeImpl::updateFileName(const std::string &url) {
  const std::string component = rwLastComponent(url);
  const std::string decoded = plat::text::percentDecode(component).value_or(component);
  // The position is found in the lower-case copy but used on the original, so the name keeps its
  // case and loses what follows: "My.PDF.bak" gives "My.PDF".
  const std::size_t at = plat::text::asciiLower(decoded).find(".pdf");
  if (at == std::string::npos) return;
  const std::string name = decoded.substr(0, at + 4);
  // The test comes after decoding, so an encoded slash is seen as one: "a%2Fb.pdf" becomes
  // "a/b.pdf" and is refused, and the earlier name stays.
  if (isPlainFileName(name)) setFileName(name);
}

void RWHttpBridgeImpl::updateFileNameWithURLWithHeader(const std::string &url, const plat::HttpHeaders &headers) {
  std::optional<std::string> disposition;
  for (const auto &[name, value] : headers) {
    // Header names are compared without case, and the first such field is the one used.
    if (plat::text::asciiLower(name) == "content-disposition") {
      disposition = value;
      break;
    }
  }
  if (disposition) {
    for (const std::string &part : rwSplit(*disposition, ';')) {
      const std::size_t eq = part.find('=');
      // Looks for the first part that names a file, and skips parts such as "attachment" that
      // carry no value.
      if (part.find("filename") == std::string::npos || eq == std::string::npos) continue;
      std::string name = rwTrim(part.substr(eq + 1), " \t\r\n");
      name = rwTrim(name, "'\"");
      // Some servers send the name as Base64, others percent-encoded. A name that does not decode
      // stays as it is, so both decodings can be tried on a plain one.
      if (std::optional<std::string> decoded = rwBase64Text(name); decoded && !decoded->empty()) name = *decoded;
      name = plat::text::percentDecode(name).value_or(name);
      std::string ext = plat::text::asciiLower(plat::Paths::extension(name));
      std::string stem = plat::Paths::withoutExtension(name);
      // "report" becomes "report.pdf" and "Report.PDF" becomes "Report.pdf": the stem keeps its
      // case and the extension does not.
      if (ext.empty()) ext = "pdf";
      const std::string whole = stem + "." + ext;
      // A name that climbs or names a folder would leave the download folder.
      if (isPlainFileName(stem) && isPlainFileName(whole)) setFileName(whole);
      break;
    }
  }
  // The address gives the name only when none is held, so a name set earlier on this bridge stays
  // when the header brings no usable one.
  if (fileName().empty()) updateFileName(url);
}

// Looks for a JSON object whose "state" holds a RESULTCODE other than 0, and shows its
// RESULTMESSAGE. The download calls this for the alert and does not use the result.
bool RWHttpBridgeImpl::isErrorAnswer(const std::string &bytes) {
  if (bytes.empty() || bytes.size() > maxErrorAnswerBytes) return false;
  std::optional<plat::Value> json = plat::Json::parse(bytes);
  if (!json || !json->asDictionary()) return false;
  const plat::Value &state = (*json)["state"];
  if (!state.asDictionary()) return false;
  const plat::Value &code = state["RESULTCODE"];
  std::int64_t n = 0;
  if (code.isNumber()) {
    n = code.toInt64();
  } else if (const std::string *digits = code.asString()) {
    char *stop = nullptr;
    const long long v = std::strtoll(digits->c_str(), &stop, 10);
    // The whole text must be a number: "12" counts as 12, while "12x" leaves the code at 0 and so
    // is no error answer.
    if (stop && stop != digits->c_str() && *stop == '\0') n = v;
  }
  if (n == 0) return false;
  const plat::Value &message = state["RESULTMESSAGE"];
  rwShowAlert(message.stringOr());
  return true;
}

std::string RWHttpBridgeImpl::uniquePath(const std::string &dir, const std::string &name) {
  const std::string first = plat::Paths::join(dir, name);
  if (!plat::FileManager::exists(first)) return first;
  const std::string stem = plat::Paths::withoutExtension(name);
  std::string ext = plat::Paths::extension(name);
  if (!ext.empty()) ext = "." + ext;
  // For a taken "a.pdf" the tries are "a-2.pdf", "a-3.pdf" and so on. The bound keeps a crowded
  // folder from costing endless look-ups; after it a random identifier makes the name.
  for (int i = 2; i < maxUniqueNameTries; ++i) {
    const std::string candidate = plat::Paths::join(dir, stem + "-" + std::to_string(i) + ext);
    if (!plat::FileManager::exists(candidate)) return candidate;
  }
  return plat::Paths::join(dir, stem + "-" + plat::text::uuid() + ext);
}

// Asks the server for the address to fetch. On failure it posts the end notification itself,
// because the download returns at once and reaches neither its start nor its end post.
std::optional<std::string> RWHttpBridgeImpl::prepare(const std::string &url) {
  plat::log::printf(plat::LogLevel::Info, "HTTP prepare request: %s", url.c_str());
  const plat::HttpResponse r = transfer(modelRequest(url + "&download=yes", shortTimeoutSeconds), nullptr);
  if (!r.ok()) {
    plat::log::warning("HTTP prepare request failed: " + r.message);
    postDownloadNotification(lmnote::kDownloadOpenEnd, rwText(r.message));
    return std::nullopt;
  }
  std::string message;
  std::optional<std::string> address = prepareAnswerAddress(r.body, message);
  if (!address) {
    plat::log::warning("HTTP prepare request refused: " + message);
    postDownloadNotification(lmnote::kDownloadOpenEnd, rwText(message));
  }
  return address;
}

// Reads the answer by the marks in it, in this order: "DNY" refuses with a Base64 message, "ACK"
// brings a Base64 address, "html" refuses with the page itself, and anything else is taken as the
// bare address. So "DNY,Tm8=" refuses with the message "No". The message is filled on refusal
// only.
std::optional<std::string> RWHttpBridgeImpl::prepareAnswerAddress(const std::string &text, std::string &message) {
  // Returns the empty optional itself, so that each refusal sets its reason and leaves in a single
  // statement.
  auto refuse = [&message](const std::string &why) {
    message = why;
    return std::nullopt;
  };
  if (text.empty() || !plat::text::isValidUtf8(text)) return refuse(rwLocalized(prepareTroubleText));
  if (text.find("DNY") != std::string::npos) {
    const std::vector<std::string> parts = rwSplit(text, ',');
    if (parts.size() < 2) return refuse(rwLocalized(prepareTroubleText));
    std::optional<std::string> decoded = rwBase64Text(parts[1]);
    if (!decoded) return refuse(rwLocalized(prepareEncodingText));
    // A refusal always says something to the user.
    return refuse(decoded->empty() ? rwLocalized(prepareTroubleText) : *decoded);
  }
  std::string address;
  if (text.find("ACK") != std::string::npos) {
    const std::vector<std::string> parts = rwSplit(text, ',');
    std::optional<std::string> decoded = parts.size() < 2 ? std::nullopt : rwBase64Text(parts[1]);
    if (!decoded) return refuse(rwLocalized(prepareFormText));
    address = *decoded;
  } else if (text.find("html") != std::string::npos) {
    return refuse(text);
  } else {
    address = rwTrim(text, " \t\r\n");
  }
  // The server names what is fetched next: only a web address is.
  if (!rwIsWebAddress(address)) return refuse(rwLocalized(prepareFormText));
  return address;
}

// Bytes are returned only for a document kept in memory. One saved to a file returns nothing, and
// isFile with path tells the caller where it is; after a failed transfer isFile is false.
std::optional<std::string> RWHttpBridgeImpl::downloadIsFileGetPath(const std::string &url, bool &isFile,
                                                                   std::string &path) {
  plat::log::printf(plat::LogLevel::Info, "HTTP download: %s", url.c_str());
  downloadURL_ = url;
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  const std::optional<std::string> target = config->downloadFileURL();
  // A target file set beforehand outranks the settings that forbid downloads or saving: both are
  // looked at only without one.
  if (!target) {
    if (config->disableDownload()) return std::nullopt;
  }
  if (!target && config->disableFileSave()) {
    isFile = false;
  } else {
    isFile = true;
    if (target) {
      path = rwFileURLPath(*target);
      // The target serves one download. Left in place, it would send the next document to the same
      // file and keep the probe from sending its request.
      config->setDownloadFileURL(std::nullopt);
    } else if (path.empty()) {
      // Reached when the caller gave no path. The name falls back by steps: the one held if it is
      // plain, then the one in the address, then a digest of the address.
      if (!isPlainFileName(fileName())) setFileName("");
      if (fileName().empty()) updateFileName(url);
      // An address without a name is stored under its digest.
      if (fileName().empty()) setFileName(plat::text::sha256Hex(url) + ".pdf");
      const std::string dir = config->downloadDir();
      if (!plat::FileManager::isDirectory(dir)) plat::FileManager::createDirectory(dir, true);
      // A file of that name belongs to another address (this one's own
      // is reused by the document before it asks): never take it.
      path = uniquePath(dir, fileName());
    }
  }

  std::string address = url;
  if (config->enableFastDownload()) {
    std::optional<std::string> prepared = prepare(url);
    if (!prepared) return std::nullopt;
    // Only the fetch uses the prepared address; the file name was already chosen from the one
    // asked for.
    address = *prepared;
  }

  const auto started = std::chrono::steady_clock::now();
  postDownloadNotification(lmnote::kDownloadOpenStart, nullptr);
  isError_ = false;
  plat::HttpRequest request = modelRequest(address, config->downloadTimeoutSeconds());
  // The size limit holds for the announced length and for what arrives; in
  // memory the client's own cap stays the ceiling.
  const std::int64_t limit = config->remoteDocumentSizeLimit();
  // A limit of 0 or less becomes a cap of 0, which stands for none. A file keeps it so, while a
  // download to memory then takes the client's own limit, as it does for any larger cap.
  std::uint64_t cap = limit > 0 ? (std::uint64_t)limit : 0;
  if (!isFile && (cap == 0 || cap > plat::HttpRequest::kDefaultMemoryLimit))
    cap = plat::HttpRequest::kDefaultMemoryLimit;
  request.setMaxBytes(cap);
  // The closure may hold this, since transfer does not return before the client is done. 50 of 200
  // bytes report 0.25; an unknown total reports 0, which also avoids dividing by zero.
  request.setOnProgress([this](std::int64_t received, std::int64_t expected) {
    setProgress(expected > 0 ? (float)((double)received / (double)expected) : 0.0f);
  });
  plat::HttpResponse r = transfer(request, isFile ? &path : nullptr);
  // Judged by the address really fetched, which may be the prepared one. Over https no alert is
  // shown, and the server's text goes out with the end notification alone.
  const bool plainRoad = plat::text::asciiLower(address).rfind("https:", 0) != 0;

  std::string text;
  std::string bytes;
  if (!r.ok()) {
    plat::log::warning("HTTP download failed: " + r.message);
    isError_ = true;
    text = r.message;
  } else if (isFile) {
    // The answer is on disk, so its size decides whether it is read back: a file above
    // maxErrorAnswerBytes is taken as the document without a look at its first bytes.
    const std::optional<std::int64_t> size = rwFileSize(path);
    std::optional<std::string> head;
    if (size && *size <= (std::int64_t)maxErrorAnswerBytes)
      head = plat::FileManager::read(path, maxErrorAnswerBytes + 1);
    if (!size) {
      isError_ = true;
      text = rwLocalized(noFileText);
    } else if (head && !rwBeginsPDF(*head)) {
      // A short answer that is no PDF is the server's error text; the file
      // goes, so that no later open takes it for the document.
      isError_ = true;
      text = *head;
      if (plainRoad && (head->find("html") != std::string::npos || head->find("HTML") != std::string::npos)) {
        rwShowAlert(*head);
      } else if (plainRoad) {
        isErrorAnswer(*head);
      }
      plat::FileManager::remove(path);
      // An empty answer has no text of its own, so the notification gets the missing-file message
      // in its place.
      if (head->empty()) text = rwLocalized(noFileText);
    }
  } else {
    bytes = std::move(r.body);
    // The status is judged before the body, so a body sent with a 404 is an error even when it
    // begins like a PDF. Its text is passed on if it is short and not empty; otherwise the message
    // is "HTTP status 404".
    if (r.statusCode < 200 || r.statusCode > 299) {
      isError_ = true;
      text =
          bytes.size() <= maxErrorAnswerBytes && !bytes.empty() ? bytes : "HTTP status " + std::to_string(r.statusCode);
    } else if (bytes.empty()) {
      isError_ = true;
      text = rwLocalized(noFileText);
    } else if (bytes.size() <= maxErrorAnswerBytes && !rwBeginsPDF(bytes)) {
      isError_ = true;
      text = bytes;
      if (plainRoad && (bytes.find("html") != std::string::npos || bytes.find("HTML") != std::string::npos)) {
        rwShowAlert(bytes);
      } else if (plainRoad) {
        isErrorAnswer(bytes);
      }
    }
  }

  // Observers tell the outcome by the object: null is success, a text is the reason for the
  // failure.
  postDownloadNotification(lmnote::kDownloadOpenEnd, isError_ ? rwText(text) : nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  plat::log::printf(plat::LogLevel::Info, "HTTP download took %.3f s", seconds);

  if (isError_) {
    isFile = false;
    return std::nullopt;
  }
  if (isFile && plat::FileManager::exists(path)) return std::nullopt;
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

//------------------------------------------------------------------------
// ranged reads of the document model
//------------------------------------------------------------------------

bool RWHttpBridgeImpl::openCanRangeReqContentLength(const std::string &url, bool *canRangeReq,
                                                    std::int64_t *contentLength) {
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  // When probing is off or a target file is set, no request is sent. The call still succeeds, with
  // ranges denied, and contentLength is not written.
  if (config->disableHTTPHeaderRequest() || config->downloadFileURL()) {
    if (canRangeReq) *canRangeReq = false;
    return true;
  }
  plat::log::printf(plat::LogLevel::Info, "HTTP header request: %s", url.c_str());
  isError_ = false;
  plat::HttpRequest request = modelRequest(url, shortTimeoutSeconds);
  request.setHeadersOnly(true);
  const plat::HttpResponse r = transfer(request, nullptr);
  if (!r.ok() || r.headers.empty()) {
    isError_ = true;
    plat::log::warning("HTTP Header Request is failed.");
    postNotificationObject(lmnote::kHttpPDFOpenError, nullptr);
    return false;
  }
  // A document past the size limit is not read, in ranges or whole.
  if (r.statusCode >= 200 && r.statusCode < 300 && !withinSizeLimit(r.contentLength())) {
    isError_ = true;
    postNotificationObject(lmnote::kHttpPDFOpenError, nullptr);
    if (canRangeReq) *canRangeReq = false;
    return false;
  }
  // Only a successful answer describes the document. The length of an error page, remembered as
  // its identity, would drop good cached ranges and make later ones look changed.
  if (r.statusCode >= 200 && r.statusCode < 300) RWProbedResources::shared().probed(url, r);
  updateFileNameWithURLWithHeader(url, r.headers);
  const std::string name = fileName();
  // Such a name, "x_err.pdf" for example, fails the open although the request itself went through.
  if (!name.empty() && name.find("_err.pdf") != std::string::npos) {
    postNotificationObject(lmnote::kHttpPDFOpenError, nullptr);
    if (canRangeReq) *canRangeReq = false;
    return false;
  }
  const std::int64_t length = r.contentLength();
  bool ranges = false;
  if (canRangeReq) {
    const std::string accept = rwTrim(r.header("Accept-Ranges").value_or(""), " \t");
    // The setting outranks the server. After it, an Accept-Ranges that is not blank decides, and a
    // range field counts only when that is missing.
    if (config->disableFastOpen()) {
      ranges = false;
    } else if (!accept.empty()) {
      ranges = accept == "bytes";
    } else {
      // The field as servers spell it, and as older ones did.
      const std::string range = r.header("ContentRange").value_or(r.header("Content-Range").value_or(""));
      ranges = !range.empty();
    }
    *canRangeReq = ranges;
  }
  if (contentLength) *contentLength = length;
  // The outputs are already written at this point although the call fails, so a caller must look
  // at the result before using them.
  if (name.empty()) {
    postNotificationObject(lmnote::kHttpPDFOpenError, nullptr);
    return false;
  }
  if (canRangeReq && contentLength && ranges)
    postNotificationObject(lmnote::kFastOpenTotalLength, std::make_shared<std::int64_t>(length));
  // Handed to the factory only after every check, so a refused open does not change the name held
  // there.
  RWHttpBridgeFactory::setFileName(name);
  return true;
}

void RWHttpBridgeImpl::queueRange(std::shared_ptr<const std::string> bytes) {
  std::lock_guard<std::mutex> hold(queueLock);
  // New ranges enter at the front and readLength takes from the back, so they are read in the
  // order they were queued. The queue shares the bytes with the cache, and an eviction there does
  // not free them here.
  responseQueue.push_front(QueuedRange{std::move(bytes), 0});
}

bool RWHttpBridgeImpl::openFromOffsetToOffsetContentLength(const std::string &url, std::int32_t first,
                                                           std::int32_t last, std::int64_t *contentLength) {
  plat::log::printf(plat::LogLevel::Info, "HTTP range %d-%d of %s", first, last, url.c_str());
  postNotificationObject(lmnote::kFastOpenStart, nullptr);
  auto blockError = [](const std::string &what) {
    plat::log::warning("fastBlockError = " + what);
    postNotificationObject(lmnote::kFastBlockError, rwText(what));
    return false;
  };
  // Both offsets belong to the range: 0 to 0 is one byte, and a last offset below the first is
  // refused.
  if (first < 0 || last < first) return blockError("fastBlockErrorInvaliedLength");
  // Widened before the arithmetic, because the range 0 to 2147483647 holds one byte more than a
  // 32-bit count can express.
  const std::int64_t count = (std::int64_t)last - first + 1;

  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  // A cached range skips the checks below, having passed them before it was stored. It is found by
  // exactly the same offsets; a part of a larger range does not match.
  if (DIDAZByteService::Bytes cached = DIDAZByteService::share().bytesFromOffsetToOffsetUrl(first, last, url)) {
    queueRange(std::move(cached));
  } else {
    plat::HttpRequest request = modelRequest(url, shortTimeoutSeconds);
    request.setRange((std::uint64_t)first, (std::uint64_t)last);
    // A little more than the range, so that a long answer shows as one of
    // the wrong length, and a huge one stops early.
    request.setMaxBytes((std::uint64_t)count + 1);
    plat::HttpResponse r = transfer(request, nullptr);
    // An answer cut off for its size is let through here, so that the checks below name the error.
    // The length check tests ok() again and stops it at the latest.
    if (!r.ok() && r.error != plat::HttpError::TooLarge) return blockError(r.message);
    if (config->onlyContentsTypePDF() &&
        r.header("Content-Type").value_or("").find("application/pdf") == std::string::npos)
      return blockError("fastBlockErrorInvaliedType");
    if (r.body.empty()) return blockError("fastBlockErrorDataNil");
    if (!r.ok() || (std::int64_t)r.body.size() != count) return blockError("fastBlockErrorInvaliedLength");
    // The body had the right size, but the server's stated length must agree as well.
    if (r.contentLength() != count) return blockError("fastBlockErrorInvaliedContentLength");
    // Checked before the bytes are queued or cached, so that those of another version reach
    // neither.
    if (std::optional<std::string> why = RWProbedResources::shared().rangeDiffers(url, r)) {
      plat::log::warning("HTTP range: the document changed while it was read: " + *why);
      return blockError(changedDocumentError);
    }
    if (contentLength) *contentLength = r.contentLength();
    auto bytes = std::make_shared<const std::string>(std::move(r.body));
    // The queue takes its own reference, so the range can be read even when the cache finds it too
    // large to keep.
    queueRange(bytes);
    DIDAZByteService::share().setBytesFromOffsetToOffsetUrl(bytes, first, last, url);
  }
  // Observers get the first offset and the count, not the last offset: the range 0 to 99 is sent
  // as (0, 100).
  postNotificationObject(lmnote::kFastOpenEnd, std::make_shared<std::pair<std::int64_t, std::int64_t>>(first, count));
  return true;
}

// Serves one range at a time, so it may return less than asked while more is queued: with ranges
// of 100 and 50 bytes and n of 120, it returns 100 and then 50.
std::int32_t RWHttpBridgeImpl::readLength(unsigned char *buffer, std::int32_t n) {
  std::int32_t copied = 0;
  {
    std::lock_guard<std::mutex> hold(queueLock);
    if (!responseQueue.empty() && buffer && n > 0) {
      QueuedRange &oldest = responseQueue.back();
      const std::size_t size = oldest.data->size();
      const std::size_t left = size - std::min(oldest.readOffset, size);
      const std::size_t k = std::min<std::size_t>((std::size_t)n, left);
      std::memcpy(buffer, oldest.data->data() + oldest.readOffset, k);
      oldest.readOffset += k;
      // A finished range leaves at once, so the next call starts on the following one.
      if (oldest.readOffset >= size) responseQueue.pop_back();
      copied = (std::int32_t)k;
    } else if (!responseQueue.empty()) {
      // With data waiting, a null buffer or a count of 0 or less is answered with 0 and no error
      // notification.
      return 0;
    }
  }
  // Posted after the lock is let go. On the main thread the observers run inside this call, and
  // one that asked for queuedRanges would otherwise wait on a mutex its own thread holds.
  if (copied == 0) postNotificationObject(lmnote::kFastBlockError, rwText("fastBlockErrorReadDataQueueZero"));
  return copied;
}

std::size_t RWHttpBridgeImpl::queuedRanges() const {
  std::lock_guard<std::mutex> hold(queueLock);
  return responseQueue.size();
}

void RegisterHttpBridge(RWHttpBridgeSettings settings) {
  // The settings are copied into the factory, so each bridge it makes starts from the values given
  // here, whatever the caller does with its own copy.
  SetHttpBridgeFactory(
      [settings]() -> std::unique_ptr<HttpBridge> { return std::make_unique<RWHttpBridgeImpl>(settings); });
}
