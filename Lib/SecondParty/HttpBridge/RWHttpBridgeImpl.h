// The HTTP bridge, on the platform's HTTP client (libcurl), in two roles.
//
// For the engine's progressive stream (HttpBridge): a header probe,
// byte-range requests and blocking reads of what they fetched. Every
// request carries the time-out of its settings and LMHTTPConfig's speed
// floor, so a stalled server ends a read instead of holding it, and no
// answer is taken unless it is exactly the range asked for, of the file the
// probe found (its length, ETag and Last-Modified).
//
// For the document model (RWHttpBridge, registered with
// RWHttpBridgeFactory by registerClass): the whole download into the
// download folder or into memory, with the optional prepare request, and
// the ranged reads whose fetched ranges wait in responseQueue and are kept
// in the process-wide DIDAZByteService. Both https and http go through the
// same client; every request verifies the server's certificate unless
// LMHTTPConfig says otherwise (which it logs). Settings come from
// LMHTTPConfig::defaultConfig() at the moment of each request: among them
// the size limit of a remote document (its announced length and what
// arrives) and the speed floor under which a transfer counts as stalled.
//
// Transfers block the caller; on the main thread the main loop turns in
// 0.05 s steps meanwhile. Notifications are posted on the main thread.
// A bridge serves one transfer at a time; reads of its queue may come from
// another thread than its range requests.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lib/Model/Document/Provider/RWHttpBridge.h"
#include "facade/HttpBridge.h"
#include "platform/net/HttpRequest.h"

namespace plat {
class HttpClient;
}

struct RWHttpBridgeSettings {
  double timeoutSeconds = 30; // for every request of the engine's road, the probe included
  // The most one request fetches: a long range (or the whole resource read
  // after a probe) arrives in requests of this size.
  std::uint32_t requestBytes = 256 * 1024;
  bool verifyPeer = true;
};

class RWHttpBridgeImpl : public HttpBridge, public RWHttpBridge {
public:
  // Answers of this many bytes or fewer are error texts unless they begin
  // a PDF file.
  static constexpr std::size_t maxErrorAnswerBytes = 1023;
  // Time-out of the prepare request, the header probe and range requests.
  static constexpr double shortTimeoutSeconds = 30;
  // Seconds of one waiting step.
  static constexpr double waitStepSeconds = 0.05;
  // Names tried for a download whose file name is taken ("name-2.pdf" …).
  static constexpr int maxUniqueNameTries = 1000;
  // Posted with "fastBlockError" when a range answer is of another version
  // of the file than the probe (or the first range) found: another total
  // length after the "/" of Content-Range, another ETag or Last-Modified.
  // The ranged reading of that address starts over: its cached ranges and
  // what was known of it are dropped.
  static constexpr const char *changedDocumentError = "fastBlockErrorChangedDocument";

  // What the bridge tells the user of a failed download, written in the
  // program's development language (Korean) and shown through the bundle's
  // localization: englishTexts are their English, which the application
  // installs with its other texts.
  static constexpr const char *noFileText = "다운로드 한 파일이 존재하지 않습니다.";
  static constexpr const char *prepareTroubleText = "다운로드 준비에 이상이 있습니다.";
  static constexpr const char *prepareEncodingText = "다운로드 오류 메세지 문자열 인코딩 방식에 문제가 있습니다.";
  static constexpr const char *prepareFormText = "다운로드 준비 형식이 잘 못 되었습니다.";
  static std::map<std::string, std::string> englishTexts();

  // A null client: the process-wide one.
  explicit RWHttpBridgeImpl(RWHttpBridgeSettings settingsA = {}, std::shared_ptr<plat::HttpClient> clientA = nullptr);
  ~RWHttpBridgeImpl() override;

  // Makes RWHttpBridgeFactory create bridges of this class (on the
  // process-wide client). As a program's start it also removes the partial
  // downloads that an earlier process, stopped midway, left in the download
  // folder.
  static void registerClass();

  //--- the engine's stream
  bool open(GString *url, bool *acceptsRanges, long *length) override;
  bool open(GString *url, int from, int to, long *length) override;
  int read(unsigned char *buffer, int count) override;
  // Ends the engine's range; the model's queued ranges stay.
  void close() override;

  //--- the document model
  std::string fileName() const override;
  void setFileName(std::string name) override;
  std::optional<std::string> downloadIsFileGetPath(const std::string &url, bool &isFile, std::string &path) override;
  bool openCanRangeReqContentLength(const std::string &url, bool *canRangeReq, std::int64_t *contentLength) override;
  bool openFromOffsetToOffsetContentLength(const std::string &url, std::int32_t first, std::int32_t last,
                                           std::int64_t *contentLength) override;
  std::int32_t readLength(unsigned char *buffer, std::int32_t n) override;

  bool isError() const { return isError_; }
  // At once on the main thread, else queued on the main queue.
  static void postNotificationObject(const std::string &name, std::shared_ptr<void> object,
                                     std::map<std::string, std::any> userInfo = {});
  // A download's start, progress and end carry its address under "url", so
  // a window shows only its own document's download.
  void postDownloadNotification(const std::string &name, std::shared_ptr<void> object);
  // "openProgress" with the value.
  void setProgress(float value);
  // isError: a JSON error answer (1 to 1023 bytes whose "state" holds a
  // non-zero "RESULTCODE"): shows its "RESULTMESSAGE" and answers YES.
  bool isErrorAnswer(const std::string &bytes);
  // The file name from the URL's last path component, cut after its first
  // ".pdf"; unchanged when it has none.
  void updateFileName(const std::string &url);
  // The file name from Content-Disposition, else from the URL. A name that
  // is not a plain last component is not taken.
  void updateFileNameWithURLWithHeader(const std::string &url, const plat::HttpHeaders &headers);
  // Cookies: with synchronizeSession, the client's cookie store takes part
  // (createCookie) or its cookies for the address go out as the Cookie
  // field (createCookieURLReq); else neither.
  void createCookie(plat::HttpRequest &request) const;
  void createCookieURLReq(plat::HttpRequest &request) const;

  // The address a prepare answer names ("ACK," + Base64, or the text
  // itself), or nothing with the message for the user (a refusal, a web
  // page, a malformed answer). Only http and https addresses are taken.
  static std::optional<std::string> prepareAnswerAddress(const std::string &text, std::string &message);
  // Whether a name may be joined to a folder: one plain component.
  static bool isPlainFileName(const std::string &name);
  // Ranges fetched and not yet read to their end.
  std::size_t queuedRanges() const;

private:
  // The engine's stream: the next request of the range being read into piece.
  bool fetchNext();
  // A request of the engine's road for the address: time-out, certificate
  // check, speed floor.
  plat::HttpRequest engineRequest() const;
  // LMHTTPConfig's speed floor, which every request of the bridge carries.
  static void applySpeedFloor(plat::HttpRequest &request);
  // Whether an announced length is within LMHTTPConfig's size limit (logged when not).
  static bool withinSizeLimit(std::int64_t length);

  // The model's transfers.
  plat::HttpResponse transfer(plat::HttpRequest request, const std::string *file);
  // The address the prepare request names, or nothing (reported).
  std::optional<std::string> prepare(const std::string &url);
  // The request of the model's roads: time-out, certificate checks, cookies.
  plat::HttpRequest modelRequest(const std::string &url, double timeout) const;
  // The folder's free name for the file name.
  static std::string uniquePath(const std::string &dir, const std::string &name);
  void queueRange(std::shared_ptr<const std::string> bytes);

  RWHttpBridgeSettings settings;
  std::shared_ptr<plat::HttpClient> client;
  std::string address;
  std::int64_t next = 0; // the first byte not yet requested
  std::int64_t end = -1; // the last byte of the range
  std::string piece;     // fetched and not yet read
  std::size_t pieceAt = 0;
  bool failed = false;
  long lastStatus = 0; // of the latest range request

  struct QueuedRange {
    std::shared_ptr<const std::string> data;
    std::size_t readOffset = 0;
  };
  mutable std::mutex queueLock; // guards responseQueue
  // New ranges at the front, reads from the back.
  std::deque<QueuedRange> responseQueue;
  bool isError_ = false;
  mutable std::mutex nameLock; // guards fileName_
  std::string fileName_;
  std::string downloadURL_;
};

// Makes the engine create RWHttpBridgeImpl bridges with these settings.
void RegisterHttpBridge(RWHttpBridgeSettings settings = {});
