// A hostile caption file read beside a clip: cues, time lines and captions
// of the bytes, each caption looked for in a fixed page's text from a
// caret the input's first byte chooses (or not looked for), as bytes and
// now and then through a file. Every record must hold whole boxes, a
// duration and its caption, convert back through a caption record
// unchanged, and no more records than the reader allows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Media/LMSRTParser.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "pdf/action/Rendition.h"
#include "util/GString.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// One page of Courier text, opened once and kept for the process.
DiDAZZezevo_lib *textModel() {
  static std::shared_ptr<LMZPDFDocument> *held = [] {
    const std::string content = "BT /F1 12 Tf 72 700 Td (one two three one two) Tj 0 -14 Td (A B C 1 2 3) Tj ET\n";
    const std::string file = zzfuzz::buildFile({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        zzfuzz::streamObj("", content),
    });
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->setData(std::make_shared<const std::string>(file));
    doc->open();
    return new std::shared_ptr<LMZPDFDocument>(doc);
  }();
  return (*held)->isOpened() ? (*held)->mainEngine() : nullptr;
}

// Stamps are durations of up to 99:59:59,999.
constexpr int maxStampMs = 360000000;

// A record read back into a caption as the page model does, and converted
// again: the same times, page, text and points.
void checkRoundTrip(MediaSubtitleInfo &r) {
  LMSubtitle s;
  s.pageNo = r.getPage();
  s.pageRefNo = r.getPageRef().num;
  s.pageRefGen = r.getPageRef().gen;
  s.startTime = r.getRangeStart() / 1000.0;
  s.endTime = r.getRangeEnd() / 1000.0;
  s.caption.assign(r.getTitle()->getCString(), static_cast<std::size_t>(r.getTitle()->getLength()));
  std::unique_ptr<MediaSubtitleInfo> back = s.info(r.getPoints(), r.getNumPoints());
  check(back->getRangeStart() == r.getRangeStart() && back->getRangeEnd() == r.getRangeEnd());
  check(back->getPage() == r.getPage() && back->getNumPoints() == r.getNumPoints());
  check(back->getTitle()->cmp(r.getTitle()) == 0);
}

void checkRecords(const RenditionSubtitles &records) {
  check(records.size() <= static_cast<std::size_t>(LMSRTParser::maxCaptions));
  for (const std::unique_ptr<MediaSubtitleInfo> &r : records) {
    check(r && r->getTitle());
    check(r->getRangeStart() >= 0 && r->getRangeStart() < maxStampMs);
    check(r->getRangeEnd() >= 0 && r->getRangeEnd() < maxStampMs);
    check(r->getNumPoints() % 4 == 0);
    check((r->getNumPoints() == 0) == (r->getPoints() == nullptr));
    for (int k = 0; k < 2 * r->getNumPoints(); ++k) check(std::isfinite(r->getPoints()[k]));
    checkRoundTrip(*r);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_srt"));
  DiDAZZezevo_lib *model = textModel();
  check(model != nullptr);
  zzfuzz::Input in(data, size);
  const std::uint8_t how = in.byte();
  plat::Point start, end;
  if (how & 1) {
    start = {static_cast<double>((how >> 1) & 7), static_cast<double>((how >> 4) & 3)};
    end = {20, 0};
  }
  const int pageNo = (how & 0x40) ? 2 : 1;
  const std::string text(reinterpret_cast<const char *>(in.rest()), in.restSize());
  checkRecords(LMSRTParser::parseData(text, model, pageNo, start, end));
  if (how & 0x80) {
    zzfuzz::TempFile file(text);
    if (file.ok) checkRecords(LMSRTParser::parse(file.path, model, pageNo, start, end));
  }
  LMSRTParser::timeInterval(text.substr(0, 12));
  return 0;
}
