/*
 * Sets up a download folder under Caches, then guards the two texts with one mutex, while the
 * certificate switch is stored without it. The text getters return copies, so a caller keeps its
 * value when another thread sets a new one.
 */
#include "Lib/Model/Config/LMHTTPConfig.h"

#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

LMHTTPConfig::LMHTTPConfig() {
  const std::string caches = plat::Paths::caches();
  plat::log::printf(plat::LogLevel::Info, "%s", caches.c_str());
  // Written without the lock: no other thread has the record while it is being constructed.
  downloadDir_ = plat::Paths::join(caches, "Download");
  plat::log::printf(plat::LogLevel::Info, "%s", downloadDir_.c_str());
  // Whether or not it exists: a failure shows when a download writes there.
  plat::FileManager::createDirectory(downloadDir_, true);
}

std::shared_ptr<LMHTTPConfig> LMHTTPConfig::defaultConfig() {
  // A function-local static is made once even when first asked from several threads.
  static const std::shared_ptr<LMHTTPConfig> shared = std::make_shared<LMHTTPConfig>();
  return shared;
}

std::string LMHTTPConfig::downloadDir() const {
  std::lock_guard<std::mutex> hold(texts);
  return downloadDir_;
}

void LMHTTPConfig::setDownloadDir(std::string v) {
  // Stores the path only; unlike the constructor, it creates no folder.
  std::lock_guard<std::mutex> hold(texts);
  downloadDir_ = std::move(v);
}

std::optional<std::string> LMHTTPConfig::downloadFileURL() const {
  std::lock_guard<std::mutex> hold(texts);
  return downloadFileURL_;
}

void LMHTTPConfig::setDownloadFileURL(std::optional<std::string> v) {
  std::lock_guard<std::mutex> hold(texts);
  downloadFileURL_ = std::move(v);
}

void LMHTTPConfig::setValidatesSecureCertificateHTTPS(bool v) {
  // Each call with false logs again, even when the value was false already.
  validatesSecureCertificateHTTPS_.set(v);
  if (!v)
    plat::log::warning("LMHTTPConfig: validatesSecureCertificateHTTPS = NO, HTTPS requests will not verify the "
                       "server's certificate");
}
