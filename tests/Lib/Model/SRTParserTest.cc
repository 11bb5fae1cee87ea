// The caption file reader: cues, time lines and caption lines as a SubRip
// file lays them out (lines end in CR LF), the engine records it makes,
// captions found in order in the page's text, and damaged files.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "DocumentTestUtil.h"
#include "Lib/Model/Media/LMSRTParser.h"
#include "Lib/Model/Media/LMSubtitle.h"
#include "pdf/action/Rendition.h"
#include "platform/base/Log.h"

namespace srtparser_test {

using zztest::DocumentTest;

// Courier at 12 points from x 72: every character 7.2 points wide.
constexpr double courierLeft = 72;
// A Courier character advances 0.6 of the font size: 0.6 * 12 = 7.2.
constexpr double courierWidth = 7.2;

// One page (objects 3: the page) showing the line at baseline 700.
std::string pageWithLine(const std::string &line) {
  // The keys are object numbers: page 3 refers to font 100 and content stream 200.
  // RecordsKnowTheirPageAndItsObject relies on the page being object 3.
  std::map<int, std::string> objects;
  objects[100] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  // The line is put into a PDF string literal as it stands, so it must not contain backslashes or
  // unbalanced parentheses.
  objects[200] = zztest::PdfBuilder::streamBody("", "BT /F1 12 Tf 72 700 Td (" + line + ") Tj ET\n");
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 100 0 R >> >> "
               "/Contents 200 0 R >>";
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

// A plain copy of what the tests compare in an engine record: the range in milliseconds and the
// caption.
struct Seen {
  int start, end;
  std::string caption;
};

std::vector<Seen> seen(const RenditionSubtitles &records) {
  std::vector<Seen> out;
  for (const std::unique_ptr<MediaSubtitleInfo> &r : records) {
    GString *title = r->getTitle();
    out.push_back({r->getRangeStart(), r->getRangeEnd(),
                   title ? std::string(title->getCString(), static_cast<std::size_t>(title->getLength())) : "<none>"});
  }
  return out;
}

// Opens a one-page document for each test and parses against its main engine. The engine pointer
// is borrowed from the document, so it is used only until TearDown closes it.
class SRTParserTest : public DocumentTest {
protected:
  void SetUp() override {
    doc = std::make_shared<LMZPDFDocument>();
    // "one two" stands twice in the line, at characters 0 and 14, so the search tests can tell the
    // first match from the second.
    doc->open(temp.write("text.pdf", pageWithLine("one two three one two")), "");
    ASSERT_TRUE(doc->isOpened());
    model = doc->mainEngine();
  }
  // GoogleTest runs this even after a fatal failure in SetUp; doc is assigned before the first
  // assertion there, so it is not null.
  void TearDown() override { doc->close(); }
  RenditionSubtitles read(const std::string &text, plat::Point start = {}, plat::Point end = {}, int page = 1) {
    return LMSRTParser::parseData(text, model, page, start, end);
  }
  std::shared_ptr<LMZPDFDocument> doc;
  DiDAZZezevo_lib *model = nullptr;
};

TEST_F(SRTParserTest, CuesTimesAndCaptions) {
  struct Case {
    const char *what;
    std::string file;
    std::vector<Seen> expected;
  };
  // Times are expected in milliseconds: 00:01:30,250 is 90 * 1000 + 250 = 90250. A cue without a
  // usable time line still gives a record, with the range 0 to 0, but a cue whose caption place is
  // taken by the next number gives none.
  const std::vector<Case> cases = {
      {"one cue, its two text lines joined with a space",
       "1\r\n00:00:01,000 --> 00:00:02,500\r\nfirst line\r\nsecond line\r\n\r\n",
       {{1000, 2500, "first line second line"}}},
      {"lines ending in LF alone",
       "1\n00:00:01,000 --> 00:00:02,500\nfirst line\nsecond line\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
       {{1000, 2500, "first line second line"}, {3000, 4000, "B"}}},
      {"lines ending in CR alone", "1\r00:00:01,000 --> 00:00:02,000\rA\rB\r\r", {{1000, 2000, "A B"}}},
      {"line ends mixed in one file",
       "1\r\n00:00:01,000 --> 00:00:02,000\nA\rB\r\n\n2\r00:00:03,000 --> 00:00:04,000\r\nC",
       {{1000, 2000, "A B"}, {3000, 4000, "C"}}},
      {"the next cue number ends a cue without a blank line",
       "1\r\nA\r\nB\r\n2\r\nC\r\n",
       {{0, 0, "A B"}, {0, 0, "C"}}},
      {"two cues",
       "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n2\r\n00:01:30,250 --> 00:01:31,000\r\nB\r\n",
       {{1000, 2000, "A"}, {90250, 91000, "B"}}},
      {"an empty caption line", "7\r\n00:00:01,000 --> 00:00:02,000\r\n\r\nlater\r\n", {{1000, 2000, ""}}},
      {"no time line", "1\r\nA\r\n", {{0, 0, "A"}}},
      {"digits where the caption is expected start a new cue",
       "1\r\n00:00:01,000 --> 00:00:02,000\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n",
       {{3000, 4000, "B"}}},
      {"one stamp is a caption", "1\r\n00:00:01,000\r\n", {{0, 0, "00:00:01,000"}}},
      {"three stamps are a caption",
       "1\r\n00:00:01,000 00:00:02,000 00:00:03,000\r\n",
       {{0, 0, "00:00:01,000 00:00:02,000 00:00:03,000"}}},
      {"a later time line replaces the first",
       "1\r\n00:00:01,000 --> 00:00:02,000\r\n00:00:05,000 --> 00:00:06,000\r\nA\r\n",
       {{5000, 6000, "A"}}},
      {"time lines before the first cue are dropped", "00:00:01,000 --> 00:00:02,000\r\nA\r\n", {}},
      {"a cue at the very end gives its empty last line", "1\r\n00:00:01,000 --> 00:00:02,000\r\n", {{1000, 2000, ""}}},
      {"stamps without an arrow between them", "1\r\nx00:00:01,000y00:00:02,000z\r\nA\r\n", {{1000, 2000, "A"}}},
      {"a byte-order mark before the first cue",
       "\xEF\xBB\xBF"
       "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n",
       {{1000, 2000, "A"}}},
      {"hours past a day are a duration", "1\r\n24:00:00,000 --> 99:59:59,999\r\nA\r\n", {{86400000, 359999999, "A"}}},
      {"minutes and seconds past 59 read as 0", "1\r\n99:99:99,999 --> 00:60:00,000\r\nA\r\n", {{0, 0, "A"}}},
      {"nothing", "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Seen> got = seen(read(c.file));
    // Must be fatal, since the loop below indexes both lists by the same k.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].start, c.expected[k].start) << k;
      EXPECT_EQ(got[k].end, c.expected[k].end) << k;
      EXPECT_EQ(got[k].caption, c.expected[k].caption) << k;
    }
  }
}

TEST_F(SRTParserTest, TimeStamps) {
  // The whole stamp has to fit: a one-digit hour, a dot for the comma or a trailing space all give
  // 0. The result 0 thus stands for an unreadable stamp as well as for a true zero. 00:01:30,250
  // is 60 + 30.25 = 90.25 seconds.
  struct Case {
    const char *stamp;
    double seconds;
  } cases[] = {{"00:01:30,250", 90.25},      {"23:59:59,999", 86399.999}, {"00:00:00,000", 0},  {"24:00:00,000", 86400},
               {"99:59:59,999", 359999.999}, {"99:99:99,999", 0},         {"00:60:00,000", 0},  {"00:00:60,000", 0},
               {"0:01:30,250", 0},           {"00:01:30.250", 0},         {"00:01:30,250 ", 0}, {"", 0}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(LMSRTParser::timeInterval(c.stamp), c.seconds) << c.stamp;

  // Milliseconds are truncated, not rounded.
  LMSubtitle s;
  // 1.0009 s is 1000.9 ms and 2.9999 s is 2999.9 ms; rounding would give 1001 and 3000.
  s.startTime = 1.0009;
  s.endTime = 2.9999;
  std::unique_ptr<MediaSubtitleInfo> r = s.info(nullptr, 0);
  EXPECT_EQ(r->getRangeStart(), 1000);
  EXPECT_EQ(r->getRangeEnd(), 2999);
  EXPECT_EQ(r->getColor(), -1);
  EXPECT_EQ(r->getNumPoints(), 0);
}

TEST_F(SRTParserTest, RecordsKnowTheirPageAndItsObject) {
  const std::string cue = "12\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n";
  RenditionSubtitles onPage = read(cue);
  ASSERT_EQ(onPage.size(), 1u);
  EXPECT_EQ(onPage[0]->getPage(), 1);
  EXPECT_EQ(onPage[0]->getPageRef().num, 3);
  EXPECT_EQ(onPage[0]->getPageRef().gen, 0);
  // The document has only page 1. For a number outside it the record is still made and keeps the
  // number, but its page reference has object number 0.
  for (int page : {0, 2, -5}) {
    RenditionSubtitles off = read(cue, {}, {}, page);
    ASSERT_EQ(off.size(), 1u) << page;
    EXPECT_EQ(off[0]->getPage(), page);
    EXPECT_EQ(off[0]->getPageRef().num, 0) << page;
  }
}

TEST_F(SRTParserTest, CaptionsAreFoundInOrderInThePagesText) {
  // Cues 1 and 2 share a caption, so the second must be looked for behind the first one's match.
  // The third is not on the page at all.
  const std::string file = "1\r\n00:00:01,000 --> 00:00:02,000\r\none two\r\n\r\n"
                           "2\r\n00:00:02,000 --> 00:00:03,000\r\none two\r\n\r\n"
                           "3\r\n00:00:03,000 --> 00:00:04,000\r\nnowhere\r\n";
  // Carets both zero: the page is not searched.
  for (const std::unique_ptr<MediaSubtitleInfo> &r : read(file)) EXPECT_EQ(r->getNumPoints(), 0);

  RenditionSubtitles found = read(file, {0, 0}, {4, 3});
  ASSERT_EQ(found.size(), 3u);
  // "one two three " is 14 characters long, so the second match starts at 72 + 14 * 7.2 = 172.8.
  const double expectedLeft[2] = {courierLeft, courierLeft + 14 * courierWidth};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const int n = found[k]->getNumPoints();
    // Each box has four corners, stored as x and y in turn; at least one box must be there before
    // p[0] to p[5] are read.
    ASSERT_GE(n, 4);
    EXPECT_EQ(n % 4, 0);
    const double *p = found[k]->getPoints();
    // Upper left, upper right, lower left, lower right of the first box.
    EXPECT_NEAR(p[0], expectedLeft[k], 1);
    EXPECT_GT(p[2], p[0]);
    EXPECT_NEAR(p[4], p[0], 0.01);
    EXPECT_GT(p[1], p[5]) << "the upper edge above the lower one";
    // PDF y grows upwards and the text's baseline is at 700, so the box has to reach above it and
    // start at or about it or lower.
    EXPECT_GT(p[1], 700);
    EXPECT_LT(p[5], 701);
  }
  EXPECT_EQ(found[2]->getNumPoints(), 0) << "a caption not on the page still gives its record";

  // A search that starts behind the first "one two" finds only the second.
  RenditionSubtitles later = read("1\r\none two\r\n", {1, 0}, {4, 3});
  // Starting at {1, 0} leaves out the first "one", so the first pair can no longer match and the
  // only record points at 172.8.
  ASSERT_EQ(later.size(), 1u);
  ASSERT_GE(later[0]->getNumPoints(), 4);
  EXPECT_NEAR(later[0]->getPoints()[0], expectedLeft[1], 1);
}

TEST_F(SRTParserTest, DamagedFiles) {
  plat::LogCapture log;
  struct Case {
    const char *what;
    std::string file;
    std::size_t records;
    const char *logged;
  };
  // Bytes that are not valid UTF-8 lose the whole file and log a message; \xc3 opens a two-byte
  // character that never ends. The NUL case passes its length, 8, because a string built from the
  // bare literal would stop at the NUL.
  const std::vector<Case> cases = {
      {"not UTF-8", "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xff\xfe caption\r\n", 0, "srt parse error = "},
      {"a caption cut in a character", "1\r\nA\xc3", 0, "srt parse error = "},
      {"NUL bytes inside the caption", std::string("1\r\nA\0B\r\n", 8), 1, nullptr},
      {"a cue number beyond int", "99999999999999999999\r\nA\r\n", 1, nullptr},
      {"a stamp cut at the end", "1\r\n00:00:01,000 --> 00:00:0", 1, nullptr},
      {"only line ends", std::string(3000, '\r') + std::string(3000, '\n'), 0, nullptr},
      {"carets beyond the page's words", "1\r\none\r\n", 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so a message from an earlier one cannot satisfy the check.
    log.clear();
    // The carets are far out of range, NaN or infinite in every case. C++ leaves converting such
    // doubles to an integer undefined, and the record counts must come out the same regardless.
    const RenditionSubtitles records = read(c.file, {1e300, -1e300}, {NAN, INFINITY});
    EXPECT_EQ(records.size(), c.records);
    // A null entry means the log is not checked, not that it has to be empty.
    if (c.logged) EXPECT_TRUE(log.contains(c.logged));
  }

  // Files: none, a folder, one beyond the size a caption file can have.
  EXPECT_TRUE(LMSRTParser::parse(temp.path() + "/none.srt", model, 1, {}, {}).empty());
  EXPECT_TRUE(LMSRTParser::parse(temp.path(), model, 1, {}, {}).empty());
  // The file is readable here; the missing engine alone makes the result empty.
  EXPECT_TRUE(LMSRTParser::parse(temp.write("a.srt", "1\r\nA\r\n"), nullptr, 1, {}, {}).empty());
  log.clear();
  std::string huge = "1\r\nA\r\n";
  // One byte over the limit. The cue in front would give a record by itself, as good.srt shows
  // below.
  huge.resize(LMSRTParser::maxFileBytes + 1, ' ');
  EXPECT_TRUE(LMSRTParser::parse(temp.write("huge.srt", huge), model, 1, {}, {}).empty());
  EXPECT_TRUE(log.contains("srt parse error = "));
  EXPECT_EQ(LMSRTParser::parse(temp.write("good.srt", "1\r\nA\r\n"), model, 1, {}, {}).size(), 1u);
}

TEST_F(SRTParserTest, HugeFilesStayBounded) {
  plat::LogCapture log;
  // One line of 10 MB: refused with a message, as bytes and as a file.
  const std::string line(10u << 20, 'a');
  EXPECT_TRUE(read("1\r\n" + line).empty());
  EXPECT_TRUE(log.contains("srt parse error = "));
  // Without this the message from the parse above would satisfy the check for the file.
  log.clear();
  EXPECT_TRUE(LMSRTParser::parse(temp.write("line.srt", "1\r\n" + line), model, 1, {}, {}).empty());
  EXPECT_TRUE(log.contains("srt parse error = "));
  // 100,000 cues: records up to the most a clip can have, times kept.
  std::string cues;
  for (int k = 1; k <= 100000; ++k) cues += std::to_string(k) + "\r\n00:00:01,000 --> 00:00:02,000\r\none\r\n\r\n";
  const RenditionSubtitles records = read(cues);
  // Fatal, because back() on an empty list is undefined. The last record kept must still carry its
  // own end time, 2000 ms.
  ASSERT_EQ(records.size(), static_cast<std::size_t>(LMSRTParser::maxCaptions));
  EXPECT_EQ(records.back()->getRangeEnd(), 2000);
}

TEST_F(SRTParserTest, ReadingStopsAfterTheMostCaptions) {
  std::string file;
  // There are no blank lines and every cue has the number 1: a repeated number still ends the cue
  // before it, so the file holds ten cues more than the limit.
  for (int k = 0; k < LMSRTParser::maxCaptions + 10; ++k) file += "1\r\nA\r\n";
  EXPECT_EQ(read(file).size(), static_cast<std::size_t>(LMSRTParser::maxCaptions));
}

} // namespace srtparser_test
