// zzplayer media with a frame animation (a floating popup, blinds down into
// its second frame) and a ZIP of web pages, and zzplayer choose: the frames
// shown at their virtual times, the blinds half-way in the snapshot against
// a picture worked out by hand, the same moment in a GTK window at
// GDK_SCALE 1 and 2 (WebKitGTK reading the page's title there), and a row
// of a choice field saved as zzpdf fields reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Model/ImageDocTestUtil.h"
#include "PdfBuilder.h"
#include "QuizDoc.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "platform/graphics/Image.h"

namespace {

// Page 1: screen 10 plays frames.zip floating, screen 11 site.zip inline.
std::string framesPdf() {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Screen /Rect [100 500 300 650] "
                "/A << /S /Rendition /OP 0 /AN 10 0 R /R 20 0 R >> >>";
  objects[11] = "<< /Type /Annot /Subtype /Screen /Rect [100 100 300 250] "
                "/A << /S /Rendition /OP 0 /AN 11 0 R /R 22 0 R >> >>";
  objects[20] = "<< /Type /Rendition /S /MR /C 21 0 R /SP << /BE << /W 0 >> >> >>";
  objects[21] = "<< /Type /MediaClip /S /MCD /CT (application/vnd.didaz.zip-animation) /N (Frames) "
                "/D << /Type /Filespec /F (frames.zip) >> >>";
  objects[22] = "<< /Type /Rendition /S /MR /C 23 0 R /SP << /BE << /W 3 >> >> >>";
  objects[23] = "<< /Type /MediaClip /S /MCD /CT (application/vnd.didaz.zip-html) /N (Site) "
                "/D << /Type /Filespec /F (site.zip) >> >>";
  return zztest::PdfBuilder::documentWith(1, "", objects);
}

struct Fixture {
  Fixture() {
    const std::string list = "<ANIM><REPEAT_COUNT>1</REPEAT_COUNT><FRAME_LIST>"
                             "<F no='1' delay='100' filename='a.png'/>"
                             "<F no='2' delay='100' filename='b.png' transition='5'/></FRAME_LIST></ANIM>";
    std::ofstream(temp.path("frames.zip"), std::ios::binary)
        << zztest::zipOf({{"a.png", zztest::solidPng(32, 32, 0xff0000ff)},
                          {"b.png", zztest::solidPng(32, 32, 0x0000ffff)},
                          {"list.xml", list}});
    std::ofstream(temp.path("site.zip"), std::ios::binary)
        << zztest::zipOf({{"index.html", "<html><head><title>Front</title></head><body>hi</body></html>"}});
    std::ofstream(temp.path("media.pdf"), std::ios::binary) << framesPdf();
  }
  zztest::TempDir temp;
};

std::string runDriver(const std::vector<std::string> &args, const std::string &program = ZZPLAYER_PATH) {
  std::string out;
  const int status = zztest::runProgram(program, args, &out);
  return "status " + std::to_string(status) + "\n" + out;
}

// The popup's animation view: the host's middle two thirds, square, inset
// by its 1-point border.
constexpr double viewX = 201, viewY = 101, viewSide = 398;

} // namespace

TEST(ZzplayerFrames, FramesAtTheirTimesAndTheBlindsHalfWay) {
  Fixture f;
  std::ofstream(f.temp.path("steps.txt")) << "tap\nwait 0.3\ntap\nwait 0.5\n";
  const std::string png = f.temp.path("half.png");
  const std::string out =
      runDriver({"media", f.temp.path("media.pdf"), "1", "--snapshot", "0.25", png, f.temp.path("steps.txt")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("link 10: application/vnd.didaz.zip-animation, LMFrameAnimationPlayer"), std::string::npos) << out;
  EXPECT_NE(out.find("link 11: application/vnd.didaz.zip-html, LMHTMLPlayer"), std::string::npos) << out;
  EXPECT_NE(out.find("0.00 popupedPlayer\n0.00 tap: playing 1, frame 1, repeat 1, screen 0,0 800x600\n"),
            std::string::npos)
      << out;
  // The list's delays are single precision: 0.1 s is a little more.
  EXPECT_NE(out.find("0.11 frame 2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" frame 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0.25 snapshot "), std::string::npos) << out;
  // One pass of two frames: it ends after the blinds, at the second step.
  EXPECT_NE(out.find("0.51 dismissedPlayer\n0.51 PlayDidFinished\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tap: page index.html, title 'Front', screen none"), std::string::npos) << out;

  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  plat::ImageRef shot = plat::Image::decode(bytes, 1);
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->pixelWidth(), 800);
  // Each strip of 398/8 points has kept the lower half of its red piece;
  // above it the blue frame shows.
  const double strip = viewSide / 8;
  for (int i = 0; i < 8; ++i) {
    const double top = viewY + i * strip;
    const int x = int(viewX + viewSide / 2);
    EXPECT_EQ(shot->pixel(x, int(top + strip * 0.25)), 0xff0000ffu) << "strip " << i << " upper half";
    EXPECT_EQ(shot->pixel(x, int(top + strip * 0.75)), 0xffff0000u) << "strip " << i << " lower half";
  }
}

// The same moment frozen in a GTK window equals the headless snapshot; the
// web page loads in WebKitGTK and its title is read.
TEST(ZzplayerFrames, BlindsInAWindowAndAPageInWebKit) {
  for (const char *scale : {"1", "2"}) {
    Fixture f;
    std::ofstream(f.temp.path("steps.txt")) << "tap\nwait 0.5\ntap\nwait 2\n";
    const std::string out =
        runDriver({"-a", "-s", "-screen 0 1280x800x24", "env", std::string("GDK_SCALE=") + scale, "NO_AT_BRIDGE=1",
                   // What the X and GL libraries keep for the process is theirs.
                   "ASAN_OPTIONS=detect_leaks=0", "XDG_CACHE_HOME=" + f.temp.path("cache"), ZZPLAYER_PATH, "media",
                   f.temp.path("media.pdf"), "1", "--snapshot", "0.25", f.temp.path("w.png"), "--window",
                   f.temp.path("steps.txt")},
                  "xvfb-run");
    EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("window and snapshot agree at scale ") + scale), std::string::npos) << out;
    EXPECT_NE(out.find("title 'Front'"), std::string::npos) << out;
  }
}

TEST(ZzplayerChoose, APickIsTheSavedValue) {
  zztest::TempDir temp;
  zztest::QuizDoc q;
  q.field("/FT /Ch /Ff 131072 /T (pick) /Opt [(Apple) (Pear) [(c) (Cherry)] (Plum)] /V (c)");
  std::ofstream(temp.path("form.pdf"), std::ios::binary) << q.bytes();
  const std::string out = runDriver({"choose", temp.path("form.pdf"), "pick", "1", "-o", temp.path("out.pdf")});
  EXPECT_NE(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("field pick value \"c\", list 190,90 420x420, rows 4, selected 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("row 2: Cherry\n"), std::string::npos) << out;
  EXPECT_NE(out.find("row 3: Plum\ndismissedPlayer\npicked row 1: value \"Pear\", list gone\nsaved "),
            std::string::npos)
      << out;
  const std::string fields = runDriver({"fields", temp.path("out.pdf")}, ZZPDF_PATH);
  // The field's line: name, type, flags, value, selected row, options.
  EXPECT_NE(fields.find("field\tpick\tCh\t131072\tPear\t1\tApple|Pear|c=Cherry|Plum\t"), std::string::npos) << fields;
  // A row past the list, and a field that is no choice field, write nothing.
  EXPECT_NE(runDriver({"choose", temp.path("form.pdf"), "pick", "9", "-o", temp.path("no.pdf")}).find("status 1"),
            std::string::npos);
  EXPECT_NE(runDriver({"choose", temp.path("form.pdf"), "nope", "0", "-o", temp.path("no.pdf")}).find("status 1"),
            std::string::npos);
  EXPECT_FALSE(std::ifstream(temp.path("no.pdf")).good());
}
