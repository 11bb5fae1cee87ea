// The process-wide settings for documents on a web server, read by the
// document model, the HTTP bridge, the HTTP client and the link model at the
// moment they act. Only the shared record (defaultConfig) reaches them; a
// record made apart has no effect on any download.
//
// HTTPS peers are verified by default; switching that off is possible but
// explicit, and logged. Threads: filled on the main thread, read on the
// opening and request threads, downloadFileURL cleared by the download, so
// plain values are atomic and the texts sit behind a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lib/Model/Config/LMSetting.h"

class LMHTTPConfig {
public:
  static constexpr float defaultDownloadTimeoutSeconds = 600.0f;
  static constexpr std::int64_t defaultFastOpenTotalCacheSize = 16 * 1024 * 1024;
  // Far above real documents; a server that announces or sends more is
  // lying or broken.
  static constexpr std::int64_t defaultRemoteDocumentSizeLimit = std::int64_t{2} << 30;
  // A transfer that moves less than this for that long has stalled.
  static constexpr std::int64_t defaultLowSpeedLimitBytesPerSecond = 1024;
  static constexpr float defaultLowSpeedTimeSeconds = 30.0f;

  // The defaults; downloadDir is "Download" in the Caches folder, created
  // here with any missing folders (a failure is ignored: the download then
  // fails to write and says so).
  LMHTTPConfig();
  LMHTTPConfig(const LMHTTPConfig &) = delete;
  LMHTTPConfig &operator=(const LMHTTPConfig &) = delete;

  // The one shared record, made on first use (once, whatever the threads).
  static std::shared_ptr<LMHTTPConfig> defaultConfig();

  std::string downloadDir() const;
  void setDownloadDir(std::string v);
  // A file URL: the target of the next download only; the download clears it.
  std::optional<std::string> downloadFileURL() const;
  void setDownloadFileURL(std::optional<std::string> v);
  float downloadTimeoutSeconds() const { return downloadTimeoutSeconds_.get(); }
  void setDownloadTimeoutSeconds(float v) { downloadTimeoutSeconds_.set(v); }
  bool disableDownload() const { return disableDownload_.get(); }
  void setDisableDownload(bool v) { disableDownload_.set(v); }
  bool disableFileSave() const { return disableFileSave_.get(); }
  void setDisableFileSave(bool v) { disableFileSave_.set(v); }
  bool enableFastDownload() const { return enableFastDownload_.get(); }
  void setEnableFastDownload(bool v) { enableFastDownload_.set(v); }
  bool synchronizeSession() const { return synchronizeSession_.get(); }
  void setSynchronizeSession(bool v) { synchronizeSession_.set(v); }
  // YES (the default): requests verify the server's certificate. NO is logged.
  bool validatesSecureCertificateHTTPS() const { return validatesSecureCertificateHTTPS_.get(); }
  void setValidatesSecureCertificateHTTPS(bool v);
  // Kept for ranged opening, which the whole-download road does not consult.
  bool disableFastOpen() const { return disableFastOpen_.get(); }
  void setDisableFastOpen(bool v) { disableFastOpen_.set(v); }
  bool disableHTTPHeaderRequest() const { return disableHTTPHeaderRequest_.get(); }
  void setDisableHTTPHeaderRequest(bool v) { disableHTTPHeaderRequest_.set(v); }
  bool onlyContentsTypePDF() const { return onlyContentsTypePDF_.get(); }
  void setOnlyContentsTypePDF(bool v) { onlyContentsTypePDF_.set(v); }
  std::int64_t fastOpenTotalCacheSize() const { return fastOpenTotalCacheSize_.get(); }
  void setFastOpenTotalCacheSize(std::int64_t v) { fastOpenTotalCacheSize_.set(v); }
  // The most bytes a remote document may have: checked against the length a
  // server announces and while its bytes arrive, for every request of the
  // bridge (0 or less: no limit).
  std::int64_t remoteDocumentSizeLimit() const { return remoteDocumentSizeLimit_.get(); }
  void setRemoteDocumentSizeLimit(std::int64_t v) { remoteDocumentSizeLimit_.set(v); }
  // The speed floor of every request of the bridge: one that moves fewer
  // bytes a second than the limit for the time (in whole seconds) is
  // abandoned as stalled. A limit or time of 0 turns the floor off.
  std::int64_t lowSpeedLimitBytesPerSecond() const { return lowSpeedLimitBytesPerSecond_.get(); }
  void setLowSpeedLimitBytesPerSecond(std::int64_t v) { lowSpeedLimitBytesPerSecond_.set(v); }
  float lowSpeedTimeSeconds() const { return lowSpeedTimeSeconds_.get(); }
  void setLowSpeedTimeSeconds(float v) { lowSpeedTimeSeconds_.set(v); }

private:
  LMSetting<float> downloadTimeoutSeconds_{defaultDownloadTimeoutSeconds};
  LMSetting<bool> disableDownload_{false};
  LMSetting<bool> disableFileSave_{false};
  LMSetting<bool> enableFastDownload_{false};
  LMSetting<bool> synchronizeSession_{false};
  LMSetting<bool> validatesSecureCertificateHTTPS_{true};
  LMSetting<bool> disableFastOpen_{false};
  LMSetting<bool> disableHTTPHeaderRequest_{false};
  LMSetting<bool> onlyContentsTypePDF_{true};
  LMSetting<std::int64_t> fastOpenTotalCacheSize_{defaultFastOpenTotalCacheSize};
  LMSetting<std::int64_t> remoteDocumentSizeLimit_{defaultRemoteDocumentSizeLimit};
  LMSetting<std::int64_t> lowSpeedLimitBytesPerSecond_{defaultLowSpeedLimitBytesPerSecond};
  LMSetting<float> lowSpeedTimeSeconds_{defaultLowSpeedTimeSeconds};

  // Guards the texts.
  mutable std::mutex texts;
  std::string downloadDir_;
  std::optional<std::string> downloadFileURL_;
};
