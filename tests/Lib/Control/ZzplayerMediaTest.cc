// zzplayer media and factory: a PDF with Screen annotations whose rendition
// actions play MP3s made by GStreamer's encoder (one with a cover), played
// through the registry on the scripted engine; bad clips end once while the
// others play on.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "MediaFixtures.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "platform/graphics/Image.h"

namespace {

// Page 1: screen 10 plays tone.mp3 in a floating popup with a control bar,
// screen 11 plays bad.mp3 inline.
std::string mediaPdf() {
  // The keys are PDF object numbers, and each reference in the strings must match one: annotation
  // 10 leads to rendition 20, its clip 21 and then tone.mp3, and 11 leads to 22, 23 and bad.mp3.
  // Object 2, the page's parent, is not set here and is left to documentWith.
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Screen /Rect [100 500 300 650] "
                "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >> >>";
  objects[11] = "<< /Type /Annot /Subtype /Screen /Rect [100 100 300 250] "
                "/A << /S /Rendition /OP 0 /AN 11 0 R /R 22 0 R >> >>";
  // The /W value picks the screen: 0 is the floating popup here, 3 in object 22 the annotation's
  // own rectangle.
  objects[20] = "<< /Type /Rendition /S /MR /C 21 0 R /SP << /BE << /W 0 >> >> >>";
  // The clips are not embedded. /F holds a bare file name, so a test has to write the MP3 into the
  // same directory as the PDF.
  objects[21] = "<< /Type /MediaClip /S /MCD /CT (audio/mpeg) /N (Tone) "
                "/D << /Type /Filespec /F (tone.mp3) >> >>";
  objects[22] = "<< /Type /Rendition /S /MR /C 23 0 R /SP << /BE << /W 3 >> >> >>";
  objects[23] = "<< /Type /MediaClip /S /MCD /CT (audio/mpeg) /N (Bad) "
                "/D << /Type /Filespec /F (bad.mp3) >> >>";
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

// The exit status goes in front of the output as a line of its own, so one string serves the
// checks of both, and a failed check prints the whole log.
std::string run(const std::vector<std::string> &args) {
  std::string out;
  const int status = zztest::runProgram(ZZPLAYER_PATH, args, &out);
  return "status " + std::to_string(status) + "\n" + out;
}

} // namespace

TEST(ZzplayerMedia, PlaysThroughTheRegistryAndBadClipsEndOnce) {
  zztest::TempDir temp;
  zztest::MediaTags tags;
  tags.title = "Tone";
  ASSERT_EQ(zztest::writeTaggedMp3(temp.path("tone.mp3"), 2.0, tags), "");
  // The file begins with the ID3 mark of a tagged MP3, but neither a valid tag nor audio follows,
  // so loading it has to fail.
  std::ofstream(temp.path("bad.mp3"), std::ios::binary) << "ID3 not really an mp3 \x01\x02\x03";
  std::ofstream(temp.path("media.pdf"), std::ios::binary) << mediaPdf();
  // On the virtual clock the tone plays from 0 to 1.5, rests until 2.0 and then has about 0.5 s
  // left. The second tap comes at 3.0, after the tone has ended, and the script stops at 3.5.
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 1.5\npause\nwait 0.5\nresume\nwait 1\ntap\nwait 0.5\n";
  const std::string out = run({"media", temp.path("media.pdf"), "1", temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0.00 AudioPlay\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0.00 popupedPlayer\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1.50 pause: playing 0, time 1.50"), std::string::npos) << out;
  // The content takes the middle two thirds of the 800 x 600 host: 800 * 2 / 3 = 533.333 wide and
  // 400 high, which leaves 133.333 at the left and 100 at the top.
  EXPECT_NE(out.find("screen 0,0 800x600 content 133.333,100 533.333x400"), std::string::npos) << out;
  EXPECT_NE(out.find("2.00 AudioResume\n"), std::string::npos) << out;
  // The encoder's frames make the clip a little longer than 2 s.
  const std::size_t finished = out.find(" PlayDidFinished\n");
  // This has to be an ASSERT, because the position is used below to cut the time out of the log.
  ASSERT_NE(finished, std::string::npos) << out;
  // The event's line starts just after the newline before it, and the text from there up to the
  // space is the time, such as 2.55. Were there no newline, rfind would give npos, and adding 1
  // wraps it to 0, the start of the log.
  const std::size_t line = out.rfind('\n', finished) + 1;
  const std::string time = out.substr(line, finished - line);
  // A 2.0 s clip with a 0.5 s pause cannot end before 2.5. The upper bound leaves 0.2 s for the
  // encoder's extra frames.
  EXPECT_GE(std::stod(time), 2.5) << out;
  EXPECT_LT(std::stod(time), 2.7) << out;
  // Searching for both lines as one string also checks that AudioFinished follows at once and at
  // the same virtual time.
  EXPECT_NE(out.find(time + " PlayDidFinished\n" + time + " AudioFinished\n"), std::string::npos) << out;
  // The bad clip: its error, one end; nothing else stopped.
  EXPECT_NE(out.find("loadData error = "), std::string::npos) << out;
  // One AudioFinished is due for each of the two clips. A third would mean that a clip had ended
  // twice, and a single one that the bad clip never reported its end.
  std::size_t ends = 0;
  for (std::size_t at = out.find("AudioFinished"); at != std::string::npos; at = out.find("AudioFinished", at + 1))
    ++ends;
  EXPECT_EQ(ends, 2u) << out;
}

TEST(ZzplayerMedia, FactoryTables) {
  zztest::TempDir temp;
  // The whole output is compared, so an added, missing or reordered line fails here, unlike the
  // searches below.
  const std::string out = run({"factory", "image/png"});
  // Without bytes a PNG cannot be told still: the animation's player.
  EXPECT_EQ(out, "status 0\npath: none\ntype: LMGIFPlayer\ndelay: LMGIFPlayer\ndata: LMGIFPlayer\n");
  EXPECT_NE(run({"factory", "x.mp3"}).find("path: LMAudioPlayer\n"), std::string::npos);
  EXPECT_NE(run({"factory", "Video/MP4"}).find("type: none\n"), std::string::npos);
  // The file none.png is never written, so there are no bytes to read and the driver must exit
  // with 1.
  EXPECT_NE(run({"factory", "image/png", "--bytes", temp.path("none.png")}).find("status 1"), std::string::npos);
}

// On GStreamer in real time: the MP3 plays to its end.
TEST(ZzplayerMedia, RealPlaysToItsEnd) {
  zztest::TempDir temp;
  zztest::MediaTags tags;
  tags.title = "Tone";
  ASSERT_EQ(zztest::writeTaggedMp3(temp.path("tone.mp3"), 1.0, tags), "");
  std::ofstream(temp.path("media.pdf"), std::ios::binary) << mediaPdf();
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 5\n"; // ample: the clip lasts 1 s
  // The PDF also names bad.mp3, which this test does not write. With --annot 10 only the tone's
  // link is played, so the check that no loadData error is logged can hold.
  const std::string out =
      run({"media", temp.path("media.pdf"), "1", "--annot", "10", "--real", temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("loadData error"), std::string::npos) << out;
  EXPECT_NE(out.find(" PlayDidFinished\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" AudioFinished\n"), std::string::npos) << out;
}

// Under Xvfb on GStreamer: a Screen annotation made by the engine's writer,
// its rendition embedding an MP3 with a cover, plays floating; the cover
// shows, and the frozen moment in a GTK window equals the headless snapshot.
TEST(ZzplayerMedia, RealFloatingScreenShowsItsCoverInAWindow) {
  // The shell's command -v exits with a status other than 0 when the program is not on the path,
  // and the test is then skipped, not failed.
  if (zztest::runProgram("sh", {"-c", "command -v xvfb-run"}) != 0) GTEST_SKIP() << "no xvfb-run";
  zztest::TempDir temp;
  zztest::MediaTags tags;
  tags.title = "Tone";
  // A green cover.
  std::vector<std::uint8_t> rgba(64 * 64 * 4);
  // The vector starts out as zeros, so setting the second and fourth byte of each pixel gives RGBA
  // 0, 255, 0, 255, an opaque green.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = rgba[i + 3] = 255;
  tags.artwork = zztest::pngFile(64, 64, rgba);
  tags.artworkMime = "image/png";
  ASSERT_EQ(zztest::writeTaggedMp3(temp.path("tone.mp3"), 1.0, tags), "");
  std::string out;
  // The document is built in three runs, each reading the file the one before it wrote: blank.pdf,
  // then screen.pdf with the annotation, then media.pdf with the clip attached. A failure in one
  // makes the rest pointless, hence the ASSERTs.
  ASSERT_EQ(zztest::runProgram(ZZPLAYER_PATH, {"blank", temp.path("blank.pdf")}, &out), 0) << out;
  ASSERT_EQ(zztest::runProgram(ZZPDF_PATH,
                               {"annot-add", temp.path("blank.pdf"), "1", "Screen", "100", "500", "300", "650", "-o",
                                temp.path("screen.pdf")},
                               &out),
            0)
      << out;
  // The writer chooses the annotation's object number, so it is read from the output. The mark
  // "added" with its tab is 6 characters long, and stoi stops at the first character after the
  // digits.
  const std::size_t added = out.find("added\t");
  ASSERT_NE(added, std::string::npos) << out;
  const std::string screen = std::to_string(std::stoi(out.substr(added + 6)));
  ASSERT_EQ(zztest::runProgram(ZZPDF_PATH,
                               {"annot-edit", temp.path("screen.pdf"), "1", screen, "media", temp.path("tone.mp3"),
                                "audio/mpeg", "-o", temp.path("media.pdf")},
                               &out),
            0)
      << out;
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 3\n"; // ample: the clip lasts 1 s
  // Both rounds use the same document and script and write over shot.png. The snapshot at 0.5
  // falls in the middle of the 1 s clip, while the cover is still up.
  for (const char *scale : {"1", "2"}) {
    std::string log;
    const int status = zztest::runProgram(
        "xvfb-run",
        {"-a", "-s", "-screen 0 1280x800x24", "env", std::string("GDK_SCALE=") + scale, "NO_AT_BRIDGE=1",
         "ASAN_OPTIONS=detect_leaks=0", ZZPLAYER_PATH, "media", temp.path("media.pdf"), "1", "--real", "--snapshot",
         "0.5", temp.path("shot.png"), "--window", temp.path("steps.txt")},
        &log);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("loadData error"), std::string::npos) << log;
    EXPECT_NE(log.find(" PlayDidFinished\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("window and snapshot agree at scale ") + scale), std::string::npos) << log;
    std::ifstream in(temp.path("shot.png"), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    plat::ImageRef shot = plat::Image::decode(bytes.str());
    ASSERT_TRUE(shot) << log;
    // The popup's middle: the cover.
    EXPECT_EQ(shot->pixel(shot->pixelWidth() / 2, shot->pixelHeight() / 2) | 0xff000000u, 0xff00ff00u) << scale;
  }
}

namespace {

// Page 1 (object 3) shows "one two three one two" in Courier at baseline 700;
// its screen 10 plays tone.mp3 with three captions of page 1. Page 2 is
// empty.
std::string captionPdf() {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 30 0 R >> >> "
               "/Contents 31 0 R /Annots [10 0 R] >>";
  objects[30] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  // The second "one two" starts 14 characters into the line, after "one two three ". The quads
  // expected for the SRT records depend on this text, its size and its origin.
  objects[31] = zztest::PdfBuilder::streamBody("", "BT /F1 12 Tf 72 700 Td (one two three one two) Tj ET\n");
  objects[10] = "<< /Type /Annot /Subtype /Screen /Rect [100 500 300 650] "
                "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >> >>";
  // The ranges are in milliseconds and touch: 500 ends the first caption and starts the second.
  // Each /Page has to name object 3, which is page 1.
  objects[20] = "<< /Type /Rendition /S /MR /C 21 0 R /DIDAZ_SUBTITLES [<< /Range [0 500] /Title (one) /Page 3 0 R >> "
                "<< /Range [500 1000] /Title (two) /Page 3 0 R >> << /Range [1000 1500] /Title (three) /Page 3 0 R "
                ">>] >>";
  objects[21] = "<< /Type /MediaClip /S /MCD /CT (audio/mpeg) /N (Tone) /D << /Type /Filespec /F (tone.mp3) >> >>";
  return zztest::PdfBuilder::documentWith(2, "", objects);
}

} // namespace

TEST(ZzplayerMedia, SubtitlesAreReadAlong) {
  zztest::TempDir temp;
  ASSERT_EQ(zztest::writeTaggedMp3(temp.path("tone.mp3"), 2.0, zztest::MediaTags()), "");
  std::ofstream(temp.path("media.pdf"), std::ios::binary) << captionPdf();
  // The script ends at 1.8, after the last caption's range has closed at 1.5 but before the 2 s
  // clip is over.
  std::ofstream(temp.path("steps.txt")) << "tap\nwait 1.8\n";
  const std::string out = run({"media", temp.path("media.pdf"), "1", "--subtitles", temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LMSubtileAudioPlayer"), std::string::npos) << out;
  // The second and third captions appear exactly when their ranges begin. The first is expected at
  // 0.10 although its range begins at 0.
  for (const char *line : {"0.10 caption 1 \"one\" 0.000-0.500 page 1\n", "0.50 caption 2 \"two\" 0.500-1.000 page 1\n",
                           "1.00 caption 3 \"three\" 1.000-1.500 page 1\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST(ZzplayerCaptions, SrtRecordsAndAutoPlayInPageOrder) {
  zztest::TempDir temp;
  std::ofstream(temp.path("text.pdf"), std::ios::binary) << captionPdf();
  // LF line ends, two lines joined, hours past a day; the second equal
  // caption is found behind the first (7.2 points a Courier character).
  std::ofstream(temp.path("c.srt"), std::ios::binary)
      << "1\n00:00:01,000 --> 00:00:02,500\none\ntwo\n\n2\n25:00:00,000 --> 25:00:01,000\none two\n";
  std::string out = run({"srt", temp.path("c.srt"), temp.path("text.pdf"), "1", "0,0", "4,3"});
  // The two text lines become "one two", 7 characters of 7.2 points, so the quad runs from 72 to
  // 72 + 50.4 = 122.40. Its points go upper left, upper right, lower left, lower right, around the
  // baseline at 700.
  EXPECT_NE(out.find("status 0\n2 records\n1: 1000-2500 ms, page 1 (object 3 0), \"one two\", 4 points\n"
                     "   quad 72.00,707.55 122.40,707.55 72.00,698.12 122.40,698.12\n"),
            std::string::npos)
      << out;
  // 25 hours are 25 * 3600 * 1000 = 90000000 ms, not wrapped to a day. The quad starts at 72 + 14
  // * 7.2 = 172.80. A search that began again at the top of the page would give 72 once more.
  EXPECT_NE(out.find("2: 90000000-90001000 ms, page 1 (object 3 0), \"one two\", 4 points\n"
                     "   quad 172.80,707.55 223.20,707.55 172.80,698.12 223.20,698.12\n"),
            std::string::npos)
      << out;
  EXPECT_NE(run({"srt", temp.path("c.srt"), temp.path("text.pdf"), "1", "x"}).find("status 2"), std::string::npos);

  // Audio on pages 1 and 3 of three: played in page order.
  std::map<int, std::string> objects;
  // Page n is object 2 + n, and its annotation, rendition and clip are 10n, 10n + 1 and 10n + 2,
  // so page 3 uses 5 and 30 to 32 and nothing collides. Page 2 is not in the map and has no audio.
  for (int page : {1, 3}) {
    const int a = 10 * page;
    objects[2 + page] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + std::to_string(a) + " 0 R] >>";
    objects[a] = "<< /Type /Annot /Subtype /Screen /Rect [100 500 300 650] /A << /S /Rendition /OP 0 /AN " +
                 std::to_string(a) + " 0 R /R " + std::to_string(a + 1) + " 0 R >> >>";
    objects[a + 1] = "<< /Type /Rendition /S /MR /C " + std::to_string(a + 2) + " 0 R >>";
    objects[a + 2] = "<< /Type /MediaClip /S /MCD /CT (audio/mpeg) /D << /Type /Filespec /F (clip" +
                     std::to_string(page) + ".mp3) >> >>";
    // These files hold no audio, only a word. The length of 1.5 s comes from the "clip 1.5" line
    // of the script.
    std::ofstream(temp.path("clip" + std::to_string(page) + ".mp3")) << "clip";
  }
  std::ofstream(temp.path("audio.pdf"), std::ios::binary) << zztest::PdfBuilder::documentWith(3, "", objects);
  std::ofstream(temp.path("auto.txt")) << "clip 1.5\nplay\nwait 4\nstate\n";
  out = run({"auto", temp.path("audio.pdf"), temp.path("auto.txt")});
  // Page 1 plays from 0 to 1.5 and page 3 from 1.5 to 3.0, with page 2 passed over. The state is
  // read at 4.0, when nothing is left to play. The lines are searched for one by one, so their
  // times carry the order.
  for (const char *line : {"open 0, page count 3\n", "0.00 DoNextAutoAudioPlay page 1\n", "0.00 play page 1: YES\n",
                           "1.50 DoNextAutoAudioPlay page 3\n", "1.50 changedPage 3\n", "3.00 audioPlayFinished 3\n",
                           "3.00 audioStateChanged 3 4\n", "4.00 state 1, playing 0, paused 0, auto play 0"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}
