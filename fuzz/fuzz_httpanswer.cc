// Hostile server answers to the HTTP bridge. The input is cut at its first
// three NUL bytes into a prepare answer, header lines, a JSON error answer
// and the raw bytes the loopback server sends for the document: the prepare
// answer parsed, a file name taken from the header lines, the JSON checked,
// then the raw answer downloaded into a file, into memory, probed and read as
// a range on both of the bridge's roads.
// A file name must stay one plain component, a download must stay in its
// folder and an accepted address must be a web address.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/SecondParty/HttpBridge/FastOpen/DIDAZByteService.h"
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"
#include "LoopbackHttpServer.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"
#include "util/GString.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The raw answer the server sends, changed by each input.
std::shared_ptr<std::string> rawAnswer = std::make_shared<std::string>();

zztest::LoopbackHttpServer &server() {
  static zztest::LoopbackHttpServer *s = [] {
    auto *made = new zztest::LoopbackHttpServer;
    made->handle("/doc.pdf", [](const zztest::ServerRequest &) {
      zztest::ServerReply r;
      r.raw = *rawAnswer;
      return r;
    });
    return made;
  }();
  return *s;
}

void startHeadless() {
  if (plat::Platform::isInitialized()) return;
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_httpanswer"));
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  config->setDownloadTimeoutSeconds(0.3f);
  // A size limit that a short input can announce past.
  config->setRemoteDocumentSizeLimit(1 << 20);
}

std::string cut(std::string &rest) {
  const std::size_t k = rest.find('\0');
  std::string part = rest.substr(0, k);
  rest = k == std::string::npos ? std::string() : rest.substr(k + 1);
  return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startHeadless();
  std::string rest(reinterpret_cast<const char *>(data), size);
  const std::string prepare = cut(rest);
  const std::string headerLines = cut(rest);
  const std::string json = cut(rest);
  *rawAnswer = rest;

  std::string message;
  if (std::optional<std::string> address = RWHttpBridgeImpl::prepareAnswerAddress(prepare, message)) {
    std::string lower = address->substr(0, 8);
    for (char &c : lower) c = (char)std::tolower((unsigned char)c);
    check(lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0);
  } else {
    check(!message.empty());
  }

  plat::HttpHeaders headers;
  std::size_t at = 0;
  while (at < headerLines.size()) {
    std::size_t end = headerLines.find('\n', at);
    if (end == std::string::npos) end = headerLines.size();
    const std::string line = headerLines.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    at = end + 1;
  }
  {
    RWHttpBridgeImpl bridge;
    bridge.updateFileNameWithURLWithHeader("http://h/x/", headers);
    check(bridge.fileName().empty() || RWHttpBridgeImpl::isPlainFileName(bridge.fileName()));
    bridge.isErrorAnswer(json);
  }

  const std::string dir = plat::Paths::join(plat::Paths::caches(), "fuzzdownload");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::shared_ptr<LMHTTPConfig> config = LMHTTPConfig::defaultConfig();
  config->setDownloadDir(dir);
  for (bool intoMemory : {false, true}) {
    config->setDisableFileSave(intoMemory);
    RWHttpBridgeImpl bridge;
    bool isFile = false;
    std::string path;
    std::optional<std::string> bytes = bridge.downloadIsFileGetPath(server().url("/doc.pdf"), isFile, path);
    if (isFile) check(!bytes && std::filesystem::path(path).parent_path() == dir);
    if (bytes) check(!bytes->empty() && !isFile);
  }
  DIDAZByteService::share().clear();
  RWHttpBridgeImpl ranged;
  // The probe notes the file's length and validators; the range answer is
  // checked against them.
  ranged.openCanRangeReqContentLength(server().url("/doc.pdf"), nullptr, nullptr);
  if (ranged.openFromOffsetToOffsetContentLength(server().url("/doc.pdf"), 0, 99, nullptr)) {
    unsigned char buffer[128];
    check(ranged.readLength(buffer, sizeof buffer) == 100);
  }
  // The engine's road: a probe, then the first bytes read through ranges.
  RWHttpBridgeSettings quick;
  quick.timeoutSeconds = 0.3;
  RWHttpBridgeImpl engineRoad(quick);
  GString address(server().url("/doc.pdf").c_str());
  bool ranges = false;
  long length = 0;
  if (engineRoad.open(&address, &ranges, &length)) {
    check(length >= 0 && length <= config->remoteDocumentSizeLimit());
    unsigned char buffer[128];
    check(engineRoad.read(buffer, sizeof buffer) <= (int)sizeof buffer);
  }
  return 0;
}
