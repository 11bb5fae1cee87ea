// Redaction: a page of 10^5 operators punched under 100 quadrilaterals, and
// two large images half covered by one area, punched pixel by pixel: a
// 4,000 by 4,000 RGB JPEG and a 1-bit fax image of the same size. Time per
// run and the heap's peak above what was in use before the run (counter
// "peakMB").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchEditing.h"
#include "BenchHeap.h"
#include "Geometry/CQuadrilateral.h"
#include "PdfBuilder.h"
#include "diDAZWriter/Encoder/CCITT4Encoder.h"
#include "diDAZWriter/Encoder/CDCTEncoder.h"
#include "diDAZWriter/Encoder/CXBufferWriter.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "maker/DiDAZMaker.h"
#include "util/GList.h"

namespace {

using benchedit::Edited;

constexpr int imageSide = 4000;

// Object numbers are fixed: page contents in 4, font in 5, image in 6, so a caller's resources
// must refer to 5 0 R or 6 0 R. An empty image leaves object 6 out.
std::string onePage(const std::string &content, const std::string &resources, const std::string &image) {
  zztest::PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<<" + resources + ">>>>", 3);
  b.addStream("", content, 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  if (!image.empty()) b.addObject(image, 6);
  return b.finishClassic("/Root 1 0 R");
}

// About 10^5 operators: rectangles, strokes in saved states and text lines
// spread over the page.
const std::string &operatorsPage() {
  // Kept for the process, so that repeated calls of the benchmark reuse the file instead of
  // writing it again.
  static std::string path;
  if (!path.empty()) return path;
  std::string content;
  content.reserve(4 << 20);
  char line[200];
  for (int i = 0; i < 10000; ++i) {
    // 41 shares no factor with 590, nor 59 with 780, so positions spread before they repeat: i =
    // 15 gives x = 615 % 590 = 25 and y = 885 % 780 = 105.
    const int x = (i * 41) % 590, y = (i * 59) % 780;
    snprintf(line, sizeof(line),
             "0 0 %g rg %d %d 9 7 re f q 2 w %d %d m %d %d l S Q BT /F1 8 Tf %d %d Td (w%d) Tj ET\n", (i % 7) / 7.0, x,
             y, x, y, x + 15, y + 12, x, y + 8, i);
    content += line;
  }
  path = benchedit::tempFile("punch", "operators.pdf");
  benchedit::writeFile(path, onePage(content, "/Font<</F1 5 0 R>>", ""));
  return path;
}

// dict is joined directly to the height's digits, so it must begin with a slash.
std::string imageObject(const std::string &dict, const std::string &data) {
  return zztest::PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width " + std::to_string(imageSide) + "/Height " +
                                            std::to_string(imageSide) + dict,
                                        data);
}

const std::string &jpegPage() {
  static std::string path;
  if (!path.empty()) return path;
  XBuffer out(1u << 20, 1u << 20);
  CDCTEncoder enc(new CXBufferWriter(&out), imageSide, imageSide, 3, 0);
  enc.Open();
  std::vector<unsigned char> row((size_t)imageSide * 3);
  for (int y = 0; y < imageSide; ++y) {
    // Keeps the low eight bits, which gives varied samples: i = 40, y = 1 gives 280 ^ 3 = 283,
    // stored as 27.
    for (size_t i = 0; i < row.size(); ++i) row[i] = (unsigned char)((i * 7) ^ (size_t)(y * 3));
    enc.Encode(row.data(), (long)row.size());
  }
  // Closed before the buffer is copied, so that anything the encoder writes at the end is
  // included.
  enc.Close();
  const std::string jpeg(static_cast<const char *>(out.GetData()), out.GetLength());
  path = benchedit::tempFile("punch", "jpeg.pdf");
  // The matrix stretches the unit square of the image over the whole 612 by 792 page.
  benchedit::writeFile(path, onePage("q 612 0 0 792 0 0 cm /Im Do Q", "/XObject<</Im 6 0 R>>",
                                     imageObject("/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode", jpeg)));
  return path;
}

const std::string &faxPage() {
  static std::string path;
  if (!path.empty()) return path;
  XBuffer out(1u << 20, 1u << 20);
  CCITT4Encoder enc(new CXBufferWriter(&out), imageSide, imageSide, 0);
  enc.Open();
  // One bit per pixel, rounded up to whole bytes: 500 for 4,000 pixels.
  std::vector<unsigned char> row((imageSide + 7) / 8);
  for (int y = 0; y < imageSide; ++y) {
    // Every third byte is 0xFF, and the pattern moves one byte left every 16 rows: bytes 0, 3, 6
    // in row 0, bytes 2, 5, 8 in row 16.
    for (size_t i = 0; i < row.size(); ++i) row[i] = (unsigned char)(((y / 16) + (int)i) % 3 == 0 ? 0xFF : 0x0F);
    enc.Encode(row.data(), (long)row.size());
  }
  enc.Close();
  const std::string fax(static_cast<const char *>(out.GetData()), out.GetLength());
  path = benchedit::tempFile("punch", "fax.pdf");
  // K -1 selects Group 4 coding; Columns must be given because its default is 1728, not this
  // width.
  benchedit::writeFile(path, onePage("q 612 0 0 792 0 0 cm /Im Do Q", "/XObject<</Im 6 0 R>>",
                                     imageObject("/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/CCITTFaxDecode"
                                                 "/DecodeParms<</K -1/Columns " +
                                                     std::to_string(imageSide) + ">>",
                                                 fax)));
  return path;
}

// The source file is built while the caller evaluates its arguments, so that work is in neither
// the time nor the peak.
void punch(benchmark::State &state, const std::string &src, const std::vector<CQuadrilateral> &areas) {
  const long long base = benchheap::startPeak();
  for (auto _ : state) {
    // Opened anew in each iteration, as punching changes the document; opening is therefore part
    // of the measured time.
    Edited e(src);
    DiDAZMaker m(&e.exporter, 0);
    GList quads;
    // The list takes pointers into areas, which must not be resized while it is in use.
    for (const CQuadrilateral &q : areas) quads.append(const_cast<CQuadrilateral *>(&q));
    if (m.PunchPageWithQuadrilaterals(1, &quads, 0, 0, 0, 0, 0, 0) != 1) state.SkipWithError("punch failed");
  }
  state.counters["peakMB"] = (double)(benchheap::peak() - base) / (1024.0 * 1024.0);
}

void BM_PunchOperatorsUnder100Quads(benchmark::State &state) {
  std::vector<CQuadrilateral> areas;
  for (int i = 0; i < 100; ++i) {
    // A grid of ten columns and ten rows: i = 37 gives x = 7 * 60 + 5 = 425 and y = 3 * 78 + 5 =
    // 239.
    const double x = (i % 10) * 60 + 5, y = (i / 10) * 78 + 5;
    // Slightly turned, so that no area is its own box.
    areas.emplace_back(x, y, x + 30, y + 3, x + 27, y + 33, x - 3, y + 30);
  }
  punch(state, operatorsPage(), areas);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PunchOperatorsUnder100Quads)->Unit(benchmark::kMillisecond);

// 306 is half the page width, so the edge falls at pixel column 2,000; the other sides reach one
// point past the page to take in its borders.
const std::vector<CQuadrilateral> leftHalf = {CQuadrilateral(-1, -1, 306, -1, 306, 793, -1, 793)};

void BM_PunchHalfOfRGBJpeg(benchmark::State &state) {
  punch(state, jpegPage(), leftHalf);
  // Counts all 16,000,000 pixels of the image, not just the covered half.
  state.SetItemsProcessed(state.iterations() * (int64_t)imageSide * imageSide);
}
BENCHMARK(BM_PunchHalfOfRGBJpeg)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PunchHalfOfFaxImage(benchmark::State &state) {
  punch(state, faxPage(), leftHalf);
  state.SetItemsProcessed(state.iterations() * (int64_t)imageSide * imageSide);
}
BENCHMARK(BM_PunchHalfOfFaxImage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
