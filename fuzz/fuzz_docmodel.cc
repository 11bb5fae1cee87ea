// A hostile document through the PDF model as the player opens it: from
// its bytes in memory and from a file through a data provider, each time
// with its page and thumbnail objects; the page count read and the model
// closed. Whatever the bytes, an open ends with the document opened or a
// result code, and a close leaves no engine object and no open provider.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "HeadlessPlatform.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "platform/base/Platform.h"

namespace {

std::string root() { return zzfuzz::headlessRoot("fuzz_docmodel"); }

void check(const std::shared_ptr<LMZPDFDocument> &doc) {
  if (doc->isOpened()) {
    if (doc->getPageCount() < 0 || doc->openErrorCode()) std::abort();
  } else {
    const std::optional<int> code = doc->openErrorCode();
    if (!code || (*code != LMZPDFDocument::openCodePassword && *code != LMZPDFDocument::openCodeEngineFailure &&
                  *code != LMZPDFDocument::openCodeShortData && *code != LMZPDFDocument::openCodeOwnerWithPassword &&
                  *code != LMZPDFDocument::openCodeOwnerWithoutPassword))
      std::abort();
  }
  doc->close();
  if (doc->mainEngine() || doc->pageEngine() || doc->thumbEngine() || doc->dataProvider()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(root());
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size);

  auto fromMemory = std::make_shared<LMZPDFDocument>();
  fromMemory->setData(bytes);
  fromMemory->open();
  check(fromMemory);

  const std::string file = root() + "/input.pdf";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  }
  auto fromProvider = std::make_shared<LMZPDFDocument>();
  auto provider = std::make_shared<LMDataProvider>(file);
  provider->setDoc(fromProvider);
  fromProvider->setDataProvider(provider);
  fromProvider->open();
  check(fromProvider);
  return 0;
}
