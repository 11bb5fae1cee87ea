// A URL handed to the reader, headless, over a temporary home and Documents
// folder: as the desktop's URL event and as a command-line argument. Web
// downloads are switched off, so no input reaches the network, and a
// "zezevo" link's path is taken below the temporary folder, so no input
// moves a file of the machine's. Every input must end within a budget of
// turns, leave only regular files in Documents and no temporary copy behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "app/shell/AppSession.h"
#include "platform/base/Paths.h"
#include "platform/base/Platform.h"

namespace fs = std::filesystem;

namespace {

const char *const samplePdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                              "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                              "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
                              "trailer << /Root 1 0 R >>\n%%EOF\n";

std::string startAppHeadless() {
  static std::string src;
  if (plat::Platform::isInitialized()) return src;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = zzfuzz::headlessRoot("fuzz_appurl");
  plat::Platform::initialize(options);
  LMHTTPConfig::defaultConfig()->setDisableDownload(true);
  src = options.root + "/src";
  return src;
}

// The files a link may name, made again after an input moved them.
void refill(const std::string &src) {
  std::error_code ec;
  fs::create_directories(src + "/folder.pdf", ec);
  for (const char *name : {"a.pdf", "b.zip", "c.zezevo", "d.txt"}) {
    const std::string path = src + "/" + name;
    if (!fs::exists(path, ec)) std::ofstream(path, std::ios::binary) << samplePdf;
  }
}

void check(bool ok) {
  if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string src = startAppHeadless();
  refill(src);
  std::string url(reinterpret_cast<const char *>(data), size);
  // A local link names a file directly below the temporary folder only: its
  // last segment is kept (the application refuses a name that decodes to
  // more than one).
  if (url.rfind("zezevo:", 0) == 0)
    url = "zezevo://" + src + "/" + url.substr(url.rfind('/') + 1 > 7 ? url.rfind('/') + 1 : 7);
  {
    AppSession session({320, 240}, 1);
    session.url(url);
    session.open({url});
    session.wait(0.5);
  }
  std::error_code ec;
  const std::string docs = plat::Paths::documents();
  for (fs::directory_iterator it(docs, ec), end; !ec && it != end; it.increment(ec)) {
    check(it->symlink_status(ec).type() == fs::file_type::regular);
    check(it->path().filename().string().rfind(".zezevo-", 0) != 0);
  }
  return 0;
}
