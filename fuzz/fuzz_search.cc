// Hostile search words and markup records through a document player over a
// small three-page document: words from the input (any bytes: NULs, broken
// UTF-8, lone surrogates, right-to-left text, long runs) searched from a
// page the input picks, with options it picks, and after a number of
// background steps it picks a newer search, a stop or nothing; then a
// finished markup record of a kind and rectangle from the input (NaN, huge,
// negative) made through the markup maker. Every search must complete
// exactly once, on the main thread, and the loading counter come back to 0;
// every wait stays within a work budget of turns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMTextFinder.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Text/LMTextSelection.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"

namespace {

// Turns of the queues a wait may take.
constexpr int searchPumpBudget = 2000;

// Three pages of Helvetica text, the cross-reference table at its offsets.
const std::string &searchDocument() {
  static const std::string bytes = [] {
    const char *texts[] = {"the quick brown fox jumps over the lazy dog", "Sch\\366ne Gr\\374\\337e the THE",
                           "(nested) \\\\ backslash the end"};
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int p = 0; p < 3; ++p) {
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 6 0 R >> "
                        ">> /Contents " +
                        std::to_string(7 + p) + " 0 R >>");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (const char *t : texts) {
      const std::string content = std::string("BT /F1 11 Tf 20 150 Td (") + t + ") Tj 0 -20 Td (" + t + ") Tj ET";
      objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }();
  return bytes;
}

void startSearchHeadless() {
  if (plat::Platform::isInitialized()) return;
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "fuzz_search").string();
  plat::Platform::initialize(options);
}

struct SearchBytes {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  double number() {
    double v = 0;
    if (size - at >= sizeof v) {
      std::memcpy(&v, data + at, sizeof v);
      at += sizeof v;
    }
    return v;
  }
  // Bytes up to the next 0xff (or the end).
  std::string words() {
    std::string out;
    while (at < size && data[at] != 0xff) out += static_cast<char>(data[at++]);
    if (at < size) ++at;
    return out;
  }
};

struct SearchRun {
  int completions = 0;
  bool offMain = false;
};

void search(LMDocumentPlayer &player, const std::string &words, int from, std::uint8_t options, SearchRun &run) {
  auto request = std::make_shared<LMTextSelection>();
  request->setSearch(words);
  request->setPageNo(from);
  request->setCaseSensitive(options & 1);
  request->setWholeWordOnly(options & 2);
  request->setSearchOption((options >> 2) & 3);
  player.searchText(
      request,
      [&run](const LMTextFinder::Results &, int, int) {
        if (!plat::MainLoop::main().isMainThread()) run.offMain = true;
      },
      [&run](int) {
        ++run.completions;
        if (!plat::MainLoop::main().isMainThread()) run.offMain = true;
      });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  startSearchHeadless();
  SearchBytes in{data, size};
  const std::uint8_t options = in.byte();
  const int from = static_cast<int>(in.byte() % 5);
  const int steps = in.byte() % 8;
  const std::uint8_t action = in.byte() % 3;
  const std::string first = in.words();
  const std::string second = in.words();

  auto player =
      LMDocumentPlayer::initWithData(std::make_shared<const std::string>(searchDocument()), "application/pdf", nullptr);
  std::shared_ptr<LMDocument> doc = player->doc();
  if (!doc) abort();
  doc->open();
  if (!doc->isOpened()) abort();

  SearchRun one, two;
  search(*player, first, from, options, one);
  plat::StepExecutor *executor = plat::Platform::stepExecutor();
  for (int i = 0; i < steps && executor->step(); ++i) plat::MainLoop::main().runFor(0);
  if (action == 1) search(*player, second, 3 - from, options >> 4, two);
  if (action == 2) player->stopSearchText();
  for (int i = 0; i < searchPumpBudget && (executor->pending() || plat::MainLoop::main().pendingCount()); ++i) {
    executor->runAll();
    plat::MainLoop::main().runFor(0.01);
  }
  // One completion a search, on the main thread; nothing held.
  if (one.completions != 1 || two.completions > 1 || (action == 1 && two.completions != 1)) abort();
  if (one.offMain || two.offMain || doc->loading() != 0) abort();

  static const char *const kinds[] = {"Highlight", "Square", "Ink", "Eraser", "Scrap", "Polygon", "Widget", "Text"};
  const std::string kind = second.size() > 2 ? second : kinds[in.byte() % 8];
  std::shared_ptr<LMMarkupAnnotationParam> p = player->markupAnnotationParam(kind);
  p->setPageNo(1 + in.byte() % 4);
  p->setFrame({in.number(), in.number(), in.number(), in.number()});
  p->setOpacity(in.number());
  p->setPolygonCount(static_cast<int>(in.byte()) - 128);
  p->setStartCaret({in.number(), in.number()});
  p->setEndCaret({in.number(), in.number()});
  p->setIsCompletion(true);
  if (std::shared_ptr<LMMarkupAnnotationMaker> maker = player->markupMaker()) maker->annotationWithParam(p);
  player->close(false);
  return 0;
}
