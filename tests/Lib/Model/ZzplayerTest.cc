// zzplayer run as a program: identifiers, page groups and the configuration
// dump, and its refusal of bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>

#include "Corpus.h"
#include "ImageFixtures.h"
#include "Json.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "WriterTestUtil.h"

namespace {

// Covers the player's commands for identifiers, configuration, opening, drawing, annotations,
// pages, settings and syncing, by running the program and reading what it prints. Documents are
// small PDFs with known object numbers, and those numbers are what the commands take and print as
// annotation references. Edits are checked by a second reading of the saved file, often together
// with a byte comparison against the original. The last tests add harder conditions: files that
// cannot grow, and two processes writing one file. Helpers outside the fixture search the printed
// lines and check that a sync report agrees with itself.
class ZzplayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The shared HTTP configuration makes its download folder in the caches.
    setenv("XDG_CACHE_HOME", temp.path("cache").c_str(), 1);
  }
  std::vector<std::string> run(const std::vector<std::string> &args, int expectedStatus = 0) {
    std::string out;
    // The helper returns a value, so gtest's ASSERT cannot be used here. A wrong status is
    // recorded together with the output, and the test goes on with the lines it got.
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, args, &out), expectedStatus) << out;
    return zztest::splitLines(out);
  }
  zztest::TempDir temp;
};

TEST_F(ZzplayerTest, DocIdOnePerArgument) {
  // The content is no PDF, which does not matter: the identifier of a local file is its inode
  // number, as the stat below confirms.
  const std::string file = temp.write("a.pdf", "x");
  const std::vector<std::string> lines = run({"docid", file, "http://example.com/a.pdf", file});
  ASSERT_EQ(lines.size(), 3u);
  // The word struct is needed, because stat is also the name of the function called on the next
  // line.
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(lines[0], std::to_string(st.st_ino));
  // The same path given twice gives the same identifier, one line for each argument.
  EXPECT_EQ(lines[2], lines[0]);
  // A URL has no inode. Its identifier is a fixed string of 64 hex digits, so it can be pinned as
  // a literal, and any change in how it is made fails here.
  EXPECT_EQ(lines[1], "6e6a8e04d12de2f384f4de21db3bf678d10ed6bbd06a845b07fc247bedcdb8d6");
  run({"docid"}, 2);
}

TEST_F(ZzplayerTest, PageGroup) {
  // With a group size of 2 and a second argument of 0, page 3 is grouped with page 4. With 1 as
  // the second argument, page 1 stands alone and the group is 1 to 1.
  EXPECT_EQ(run({"pagegroup", "2", "0", "3", "10"}),
            (std::vector<std::string>{"minPageNo: 3", "maxPageNo:pageCount: 4"}));
  EXPECT_EQ(run({"pagegroup", "2", "1", "1", "10"}),
            (std::vector<std::string>{"minPageNo: 1", "maxPageNo:pageCount: 1"}));
  // A word where a number belongs and a missing last argument are both usage errors.
  run({"pagegroup", "2", "x", "1", "10"}, 2);
  run({"pagegroup", "2", "0", "1"}, 2);
}

TEST_F(ZzplayerTest, ConfigDump) {
  // The dump of an untouched configuration, so these lines pin the default values.
  const std::vector<std::string> fresh = run({"config"});
  auto has = [](const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(fresh, "LMPageConfig"));
  EXPECT_TRUE(has(fresh, "  hitDistance: 99"));
  EXPECT_TRUE(has(fresh, "  zpdfPageRenderingWithCoreGraphic: NO"));
  EXPECT_TRUE(has(fresh, "  textSelectionBySingleTouchTapEvent: YES"));
  EXPECT_TRUE(has(fresh, "  backgroundColor: gray(1, 1)"));
  // The path follows XDG_CACHE_HOME, which shows that the program sees the variable set in SetUp.
  EXPECT_TRUE(has(fresh, "  downloadDir: " + temp.path("cache") + "/zezevo/Download"));
  EXPECT_TRUE(has(fresh, "  downloadTimeoutSeconds: 600"));
  EXPECT_TRUE(has(fresh, "  validatesSecureCertificateHTTPS: YES"));
  // The test never makes this folder itself, so finding it proves that the dump has created it.
  EXPECT_TRUE(std::filesystem::is_directory(temp.path("cache") + "/zezevo/Download"));

  // A field that a copy does not carry prints its default again. The value 99 of hitDistance is
  // the same as in the fresh dump, while initPageNo and margin show values that were set before
  // copying.
  const std::vector<std::string> copied = run({"config", "--copy"});
  EXPECT_TRUE(has(copied, "LMPageConfig (copy)"));
  EXPECT_TRUE(has(copied, "  hitDistance: 99"));    // not carried
  EXPECT_TRUE(has(copied, "  isDismissOnTap: NO")); // never carried
  EXPECT_TRUE(has(copied, "  noSave: NO"));         // not carried
  EXPECT_TRUE(has(copied, "  initPageNo: 7"));      // carried
  EXPECT_TRUE(has(copied, "  margin: 4"));          // carried
  EXPECT_TRUE(has(copied, "  linkHighlightColor: rgb(0.25, 0.5, 0.75, 1)"));
  run({"config", "--bogus"}, 2);
}

TEST_F(ZzplayerTest, MarkupParamArchiveRoundTrip) {
  auto has = [](const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const std::vector<std::string> fresh = run({"markup-param", "new"});
  EXPECT_TRUE(has(fresh, "borderColor: nil"));
  EXPECT_TRUE(has(fresh, "borderEffectIntensity: 2"));
  const std::string file = temp.path("param.arch");
  // The archive command prints the object it writes, which is a new one, so its output equals that
  // of "new".
  EXPECT_EQ(run({"markup-param", "archive", file}), fresh);
  // What comes back is not equal to what was archived, and the list below pins the values as
  // loaded. The border colour goes from nil to black, and borderEffectIntensity from 2 to 0.
  const std::vector<std::string> back = run({"markup-param", "load", file});
  for (const char *line :
       {"opacity: -1", "borderWidth: -1", "fontSize: -1", "borderStyle: 1", "textAlignment: 4",
        "borderEffectIntensity: 0", "embedMediaClip: NO", "scrapPageImageScale: 0", "borderColor: 000000 alpha 1"}) {
    EXPECT_TRUE(has(back, line)) << line;
  }
  // A file that exists but is no archive gives 1, and a missing path argument gives 2.
  run({"markup-param", "load", temp.write("junk", "not an archive")}, 1);
  run({"markup-param", "load"}, 2);
}

// A page with one sticker stamp whose offset, hotspot and turn are set.
const char *const stickerPdf = R"PDF(%PDF-1.7
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Kids [3 0 R] /Count 1 >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>
endobj
4 0 obj
<< /Type /Annot /Subtype /Stamp /Name /diDAZ_Sticker_Stamp /Rect [10 10 60 60] /F 4 /DIDAZ_DRAGNDROP.ANIMATION.TYPE 1 /DIDAZ_DRAGNDROP.ANIMATION.DX1 75 /DIDAZ_DRAGNDROP.HOTSPOT 12850 /DIDAZ_DRAGNDROP.ROTATABLE true /DIDAZ_DRAGNDROP.DIR 90 /DIDAZ_DRAGNDROP.ID /ball >>
endobj
xref
0 5
0000000000 65535 f 
0000000009 00000 n 
0000000058 00000 n 
0000000115 00000 n 
0000000202 00000 n 
trailer
<< /Size 5 /Root 1 0 R >>
startxref
485
%%EOF
)PDF";

TEST_F(ZzplayerTest, StickersAsRead) {
  // The PDF literal carries its own byte offsets. Object 1 starts at 9, after the eight characters
  // of the header and a newline. Whoever changes the length of an object must also move the
  // offsets of the objects behind it and the startxref value.
  const std::vector<std::string> lines = run({"stickers", temp.write("sticker.pdf", stickerPdf)});
  // The bounds count from the top: on a page 200 high, a rectangle reaching up to 60 starts at 200
  // - 60 = 140. The hotspot 12850 is 50 * 256 + 50, hence the two 50%. The turn of 90 degrees is
  // printed in radians. Fields that the stamp does not set appear with their defaults.
  const std::vector<std::string> expected = {
      "page 1 refNo 4 id \"ball\"",
      "  originalBounds {{10, 140}, {50, 50}} dragable YES",
      "  autoPlay 0 autoStop 0 autoReset 0 hidden initial NO final NO last NO",
      "  animation 1 frames 6 delay 100 repeat 0 oneWay NO usePath NO",
      "  dx 0..75 dy 0..0 r 0..0 s 100..100 a 100..100",
      "  hotspot 12850 (50%, 50%) rotatable YES direction 1.5707963267948966 flip NO NO",
      "  drag scale 1 alpha 1 path draw NO colour 000000 alpha 0.8 width 5",
      "  animations play 0 complete 0 fail 0",
      "1 stickers"};
  // The complete output is compared, so a new or reordered line in the dump has to be entered
  // above as well.
  EXPECT_EQ(lines, expected);
  run({"stickers"}, 2);
  run({"stickers", temp.write("bad.pdf", "not a pdf")}, 1);
}

// Two mutually exclusive toggle layers; the second starts hidden.
const char *const togglePdf = R"PDF(%PDF-1.7
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Kids [3 0 R] /Count 1 >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>
endobj
4 0 obj
<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /DIDAZ_TOGGLELAYER.ACTION /Toggle /DIDAZ_TOGGLELAYER.GROUP /Q /DIDAZ_TOGGLELAYER.GROUPTYPE /MutuallyExclusive >>
endobj
5 0 obj
<< /Type /Annot /Subtype /Square /Rect [70 10 120 60] /DIDAZ_TOGGLELAYER.ACTION /Toggle /DIDAZ_TOGGLELAYER.GROUP /Q /DIDAZ_TOGGLELAYER.GROUPTYPE /MutuallyExclusive /DIDAZ_TOGGLELAYER.INITIALHIDDEN true >>
endobj
xref
0 6
0000000000 65535 f 
0000000009 00000 n 
0000000058 00000 n 
0000000115 00000 n 
0000000208 00000 n 
0000000389 00000 n 
trailer
<< /Size 6 /Root 1 0 R >>
startxref
609
%%EOF
)PDF";

TEST_F(ZzplayerTest, ToggleLayersAfterEachClick) {
  // After the file and page come the object numbers of the layers to click, in order. The state is
  // printed once before the first click and again after each one.
  const std::vector<std::string> lines = run({"toggle", temp.write("toggle.pdf", togglePdf), "1", "4", "5", "5"});
  // A click turns a layer away from its starting state and puts the other one of the group back to
  // its own. Layer 4 starts visible, so its click hides it; layer 5 starts hidden, so its click
  // shows it and brings 4 back. The second click on 5 changes nothing, so an open layer of this
  // group is not closed by clicking it again.
  const std::vector<std::string> expected = {
      "initial",  "  4 Toggle closed opacity 1 group \"Q\"", "  5 Toggle closed opacity 0 group \"Q\"",
      "toggle 4", "  4 Toggle open opacity 0 group \"Q\"",   "  5 Toggle closed opacity 0 group \"Q\"",
      "toggle 5", "  4 Toggle closed opacity 1 group \"Q\"", "  5 Toggle open opacity 1 group \"Q\"",
      "toggle 5", "  4 Toggle closed opacity 1 group \"Q\"", "  5 Toggle open opacity 1 group \"Q\""};
  EXPECT_EQ(lines, expected);
  // The file written above is used again by its path. No layer at all and a layer that is not a
  // number are usage errors.
  run({"toggle", temp.path("toggle.pdf"), "1"}, 2);
  run({"toggle", temp.path("toggle.pdf"), "1", "x"}, 2);
  run({"toggle", temp.path("toggle.pdf"), "1", "3"}, 1); // the page object is no layer
}

TEST_F(ZzplayerTest, HelpListsTheCommands) {
  const std::vector<std::string> help = run({"--help"});
  std::string all;
  // The lines are joined so that the names can be found anywhere in the help, whatever stands
  // around them.
  for (const std::string &line : help) all += line + "\n";
  for (const char *name : {"docid PATH|URL", "pagegroup D B PAGE COUNT", "config [--copy]", "open FILE|URL"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
  // An unknown command and an empty command line both end with 2, while --help itself ends with 0.
  run({"nonsense"}, 2);
  run({}, 2);
}

// Matches a complete line. It stands in the unnamed namespace, yet the tests after the end of that
// namespace can call it too, as they are in the same source file.
bool hasLine(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ZzplayerTest, OpenByEveryRoad) {
  const std::string file = temp.write("four.pdf", zztest::PdfBuilder::simpleDocument(4));
  // The way the bytes reach the engine must not show in the result, so the four roads are held to
  // the same lines. The duration of 12 is 3 for each of the four pages.
  for (const char *road : {"path", "bytes", "stream", "provider"}) {
    const std::vector<std::string> lines = run({"open", file, "--road", road, "--close"});
    EXPECT_TRUE(hasLine(lines, "code: 0")) << road;
    EXPECT_TRUE(hasLine(lines, "pageCount: 4")) << road;
    EXPECT_TRUE(hasLine(lines, "encrypted: NO")) << road;
    EXPECT_TRUE(hasLine(lines, "duration: 12")) << road;
    EXPECT_TRUE(hasLine(lines, "repeatCount: 1")) << road;
    EXPECT_TRUE(hasLine(lines, "loading: 0")) << road;
    EXPECT_TRUE(hasLine(lines, "engines: main yes, page open, thumbnail open")) << road;
    EXPECT_TRUE(hasLine(lines, "notifications: none")) << road;
    EXPECT_TRUE(hasLine(lines, "closed: YES")) << road;
  }
  // Bytes come without a path, so the document is named after its content. Both the identifier and
  // the opened path are built from the SHA-256 digest.
  const std::vector<std::string> bytes = run({"open", file, "--road", "bytes"});
  std::string digest;
  // The digest comes from a separate program rather than from the code under test. Its output
  // starts with 64 hex digits, followed by the file name, which substr cuts off.
  ASSERT_EQ(zztest::runProgram("sha256sum", {file}, &digest), 0);
  EXPECT_TRUE(hasLine(bytes, "docID: " + digest.substr(0, 64)));
  EXPECT_TRUE(hasLine(bytes, "openedPath: " + digest.substr(0, 64) + ".pdf"));
  const std::vector<std::string> path = run({"open", file, "--parse-only"});
  EXPECT_TRUE(hasLine(path, "openedPath: " + file));
  EXPECT_TRUE(hasLine(path, "title: four.pdf"));
  // With --parse-only the main engine alone is opened; the full open above has the page and
  // thumbnail engines as well.
  EXPECT_TRUE(hasLine(path, "engines: main yes, page no, thumbnail no"));
}

TEST_F(ZzplayerTest, OpenFailuresSayWhy) {
  // A failed open still sends its completion notification, so whoever waits for it hears of the
  // failure.
  const std::vector<std::string> missing = run({"open", temp.path("gone.pdf")}, 1);
  EXPECT_TRUE(hasLine(missing, "code: 9"));
  EXPECT_TRUE(hasLine(missing, "notification: openCompletion (this document)"));
  // The custom scheme is turned into http before the attempt, as the printed path shows. The title
  // is the last part of the path with its letter case kept.
  const std::vector<std::string> url = run({"open", "didaz://didaz.example/docs/Report.PDF"}, 1);
  EXPECT_TRUE(hasLine(url, "code: 9"));
  EXPECT_TRUE(hasLine(url, "path: http://didaz.example/docs/Report.PDF"));
  EXPECT_TRUE(hasLine(url, "title: Report.PDF"));
  // A missing file gives another code as a file URL, 1, than it does as a plain path, 9.
  const std::vector<std::string> fileURL = run({"open", "file://" + temp.path("gone.pdf")}, 1);
  EXPECT_TRUE(hasLine(fileURL, "code: 1"));

  const std::string locked = zztest::corpusDir() + "/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  // Everything below, the usage errors at the end included, runs just where the corpus has this
  // file.
  if (!std::filesystem::exists(locked)) return;
  EXPECT_TRUE(hasLine(run({"open", locked}, 1), "code: 3"));
  // A wrong password gives the same code as none at all.
  EXPECT_TRUE(hasLine(run({"open", locked, "-p", "wrong", "--road", "stream"}, 1), "code: 3"));
  const std::vector<std::string> opened = run({"open", locked, "-p", "openpassword", "--road", "provider"});
  EXPECT_TRUE(hasLine(opened, "code: 0"));
  EXPECT_TRUE(hasLine(opened, "encrypted: YES"));
  run({"open"}, 2);
  run({"open", locked, "--road", "carrier"}, 2);
  run({"open", locked, "--bogus"}, 2);
}

TEST_F(ZzplayerTest, PageGeometryImagesAndConversions) {
  // Both pages share one content stream and one media box and differ in the turn of 90 degrees, so
  // a difference in their bounds comes from the rotation.
  std::map<int, std::string> objects = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 5 0 R >>"},
      {5, zztest::PdfBuilder::streamBody("", "1 0 0 rg 0 0 20 792 re f")}};
  const std::string file = temp.write("two.pdf", zztest::PdfBuilder::documentWith(2, "", objects));
  const std::vector<std::string> scaled = run({"page", file, "--page", "1", "--scale", "2", "-o", temp.path("p.png")});
  // The scale divides the bounds: 612 / 2 = 306 and 792 / 2 = 396. The image then has four times
  // that in each direction, 306 * 4 = 1224.
  EXPECT_TRUE(hasLine(scaled, "bounds: (0, 0, 306, 396)"));
  EXPECT_TRUE(hasLine(scaled, "label: 1"));
  EXPECT_TRUE(hasLine(scaled, "permissions: print YES, copy YES, change YES, add YES, save YES"));
  EXPECT_TRUE(hasLine(scaled, "image: 1224 x 1584")) << "the bounds at the screen's scale, twice again";
  // The engine clones taken for drawing have to be given back by the end of the command.
  EXPECT_TRUE(hasLine(scaled, "clones left: main 0, page 0, thumbnail 0"));
  EXPECT_TRUE(std::filesystem::exists(temp.path("p.png")));
  // The turned page swaps its sides.
  EXPECT_TRUE(hasLine(run({"page", file, "--page", "2"}), "bounds: (0, 0, 792, 612)"));
  const std::vector<std::string> tiles = run({"page", file, "--page", "1", "--zoom", "200", "--tiles", "128"});
  // At a zoom of 200 the page is drawn at double size, 612 * 2 by 792 * 2, and putting it together
  // from tiles must not change that.
  EXPECT_TRUE(hasLine(tiles, "image: 1224 x 1584"));
  EXPECT_TRUE(hasLine(tiles, "needDisplayTile: NO"));
  // The longer side becomes 100, and the width follows as 612 * 100 / 792 = 77.27, cut to 77.
  EXPECT_TRUE(hasLine(run({"page", file, "--page", "1", "--thumb", "100"}), "thumbnail: 77 x 100"));
  EXPECT_TRUE(hasLine(run({"page", file, "--page", "1", "--print", "300,400"}), "image: 300 x 400"));
  // The footer is counted as one page after the two of the file. It takes its width of 792 from
  // the turned page before it and its height from the option.
  const std::vector<std::string> footer = run({"page", file, "--page", "3", "--footer", "50"});
  EXPECT_TRUE(hasLine(footer, "pageCount: 3"));
  EXPECT_TRUE(hasLine(footer, "bounds: (0, 0, 792, 50)"));
  EXPECT_TRUE(hasLine(footer, "footer: YES"));
  // Page 9 is well formed but does not exist, so it gives 1. A missing page number and a scale of
  // 3 are refused as usage errors.
  run({"page", file, "--page", "9"}, 1);
  run({"page", file}, 2);
  run({"page", file, "--page", "1", "--scale", "3"}, 2);

  const std::vector<std::string> coords = run({"coords", file, "1", "10,20", "40,60", "--scale", "2"});
  // With scale 2 the horizontal value doubles and the vertical one is taken from the top: 10 * 2 =
  // 20 and 792 - 20 * 2 = 752. The second half of the line goes back and must arrive at the
  // starting point.
  EXPECT_TRUE(hasLine(coords, "documentPoint (10, 20) = (20, 752); boundsPoint (20, 752) = (10, 20)"));
  // The two points are corners, so the rectangle is 30 wide and 40 high. Its top edge lies at 20 +
  // 40 = 60 in the page, which gives 792 - 60 * 2 = 672.
  EXPECT_TRUE(hasLine(coords, "documentRect (10, 20, 30, 40) = (20, 672, 60, 80); boundsRect (20, 672, 60, 80) = "
                              "(10, 20, 30, 40)"));
  EXPECT_TRUE(hasLine(coords, "boundsAccuracyRect (0, 0, 306, 396) at 100 = (0, 0, 612, 792)"));
  run({"coords", file, "1"}, 2);
}

TEST_F(ZzplayerTest, Annots) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  // The square covers the whole page and carries a layer action, which makes it the container of
  // the link and the ink inside it.
  objects[10] = "<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /DIDAZ_TOGGLELAYER.ACTION /Zoom >>";
  objects[11] = "<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] /Dest [4 0 R /Fit] >>";
  objects[12] = "<< /Type /Annot /Subtype /Ink /Rect [80 80 180 130] /InkList [[90 90 170 120]] /C [0 0 1] "
                "/DIDAZ_PLAY_SPEED 150 /AP << /N 20 0 R >> >>";
  // The drawn appearance of the ink annotation, so that there is something to export as an image.
  objects[20] = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [80 80 180 130]",
                                               "0 0 1 RG 3 w 90 90 m 170 120 l S");
  const std::string file = temp.write("annots.pdf", zztest::PdfBuilder::documentWith(2, "", objects));
  std::filesystem::create_directories(temp.path("images"));
  const std::vector<std::string> lines =
      run({"annots", file, "--page", "1", "--json", "--images", temp.path("images")});
  // The JSON form is one line, which lets the parser take lines[0] as the whole document.
  ASSERT_EQ(lines.size(), 1u);
  zztest::JsonValue root;
  std::string error;
  ASSERT_TRUE(zztest::parseJson(lines[0], &root, &error)) << error;
  ASSERT_EQ(root.get("pageCount")->text, "2");
  // One page was asked for, so it is the first item, although pageCount still tells the two pages
  // of the file.
  const zztest::JsonValue &pageOne = root.get("pages")->items.at(0);
  EXPECT_EQ(pageOne.get("engineLoads")->text, "1");
  const std::vector<zztest::JsonValue> &annots = pageOne.get("annotations")->items;
  ASSERT_EQ(annots.size(), 3u);
  EXPECT_EQ(annots[0].get("type")->text, "Square");
  EXPECT_EQ(annots[0].get("kids")->items.size(), 2u) << "the container holds the other two";
  // At the top level there is just the container; the other two hang below it.
  EXPECT_EQ(pageOne.get("root")->items.size(), 1u);
  // The link has a plain destination and no action of its own, and it is reported under the key U.
  // The lookup gives a pointer, so it is checked before use.
  const zztest::JsonValue *up = annots[1].get("links")->get("U");
  ASSERT_TRUE(up);
  ASSERT_EQ(up->items.size(), 1u);
  EXPECT_EQ(up->items[0].get("type")->text, "1");
  // The destination names object 4, which is page 2.
  EXPECT_EQ(up->items[0].get("destPageNo")->text, "2");
  // A play speed of 150 is read as a percentage, giving a rate of 1.5.
  EXPECT_EQ(annots[2].get("rate")->text, "1.5");
  EXPECT_EQ(annots[2].get("pathList")->items.size(), 1u);
  ASSERT_TRUE(annots[2].get("image"));
  EXPECT_TRUE(std::filesystem::exists(annots[2].get("image")->text));
  // The file name is made of the page number and the object number of the annotation.
  EXPECT_TRUE(std::filesystem::exists(temp.path("images/p1-12.png")));

  // Text form, markup only: the link is read short.
  const std::vector<std::string> text = run({"annots", file, "--markup-only"});
  EXPECT_NE(std::find(text.begin(), text.end(), "      parsed: false"), text.end());
  EXPECT_NE(std::find(text.begin(), text.end(), "page:"), text.end());
  run({"annots", file, "--page", "9"}, 1);
  run({"annots", file, "--page", "x"}, 2);
  run({"annots"}, 2);
}

} // namespace

TEST_F(ZzplayerTest, AnnotateSavesAfterTheOriginalBytes) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [1 0 0] >>";
  const std::string bytes = zztest::PdfBuilder::documentWith(1, "", objects);
  const std::string file = temp.write("annotate.pdf", bytes);
  const std::string out = temp.path("annotated.pdf");
  // One command line holds several operations, carried out from left to right on the same open
  // document. The second "set" repeats the first on purpose: the value is already there, so its
  // answer is NO. Object 10 is then removed, and the single save at the end covers all of it.
  const std::vector<std::string> lines =
      run({"annotate", file,      "1",   "add", "Circle", "50",      "50",  "90",     "80", "--color", "0,0,1", "set",
           "10",       "opacity", "0.5", "set", "10",     "opacity", "0.5", "remove", "10", "-o",      out});
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  EXPECT_NE(all.find("add Circle: refNo"), std::string::npos) << all;
  EXPECT_NE(all.find("post DisplayAddedAnnotation"), std::string::npos) << all;
  EXPECT_NE(all.find("set 10 opacity 0.5: YES"), std::string::npos) << all;
  EXPECT_NE(all.find("set 10 opacity 0.5: NO"), std::string::npos) << all;
  EXPECT_NE(all.find("remove 10: YES"), std::string::npos) << all;
  EXPECT_NE(all.find("post RemovedAnnotation refNo 10"), std::string::npos) << all;
  EXPECT_NE(all.find("save: YES, modify NO"), std::string::npos) << all;
  EXPECT_NE(all.find("type: \"Circle\""), std::string::npos) << all;
  // The output includes the annotations read back after the save, and the removed square must not
  // be among them.
  EXPECT_EQ(all.find("type: \"Square\""), std::string::npos) << all;
  EXPECT_EQ(zztest::TempDir::read(file), bytes);
  // The saved file begins with the original byte for byte, and the changes are appended behind it.
  // The old square is thus no longer listed, though its bytes remain in the file.
  EXPECT_EQ(zztest::TempDir::read(out).compare(0, bytes.size(), bytes), 0);
  // Two numbers are too few for a rectangle. An unknown reference given to remove also counts as a
  // usage error here, not as a failed operation.
  run({"annotate", file, "1", "add", "Circle", "1", "2"}, 2);
  run({"annotate", file, "1", "remove", "99"}, 2);
}

TEST_F(ZzplayerTest, AnnotateDrawsAPictureAndAddsAScreen) {
  const std::string bytes = zztest::PdfBuilder::simpleDocument(1);
  const std::string file = temp.write("media.pdf", bytes);
  const std::string out = temp.path("media-out.pdf");
  // 20 by 10 pixels of four bytes make the 800 bytes.
  const std::string picture = temp.write("picture.png", zztest::pngFile(20, 10, std::vector<std::uint8_t>(800, 0x80)));
  // Filler rather than real video, so the type video/mp4 expected below cannot come from the
  // content.
  const std::string clip = temp.write("clip.mp4", std::string(3000, 'v'));
  // The subtitle file is not named on the command line. It is found by standing next to the clip
  // under the same base name, and its two cues are the "subtitles 2" expected below.
  temp.write("clip.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n2\r\n00:00:02,000 --> 00:00:03,000\r\nB\r\n");
  const std::vector<std::string> lines =
      run({"annotate", file,  "1",  "image",    picture, "0",      "0",  "100",     "100", "media", clip, "20",
           "20",       "100", "80", "--poster", picture, "--open", "PV", "--close", "PI",  "-o",    out});
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  EXPECT_NE(all.find("image " + picture + ": YES"), std::string::npos) << all;
  EXPECT_NE(all.find("media clip.mp4: refNo"), std::string::npos) << all;
  // The screen must refer to a real poster object; a 0 would mean that none was stored.
  EXPECT_EQ(all.find(" poster 0\n"), std::string::npos) << all;
  EXPECT_NE(all.find("type \"video/mp4\" name \"clip.mp4\" file \"clip.mp4\" embedded YES subtitles 2 mode 3 "
                     "autoplay 2 autostop 2"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("save: YES, modify NO"), std::string::npos) << all;
  EXPECT_NE(all.find("type: \"Screen\""), std::string::npos) << all;
  // The picture goes into the page's content at once, as a page edit does;
  // the screen only into the saved copy.
  const std::string drawn = zztest::TempDir::read(file);
  // There are three layers to compare. The picture is appended to the original in the source file,
  // and the copy given with -o consists of that drawn file with the screen appended. Both
  // comparisons therefore look at the start of the longer file.
  EXPECT_EQ(drawn.compare(0, bytes.size(), bytes), 0);
  EXPECT_EQ(drawn.find("/Screen"), std::string::npos);
  EXPECT_EQ(zztest::TempDir::read(out).compare(0, drawn.size(), drawn), 0);
  // A coordinate that is not a number and a mode of 9 are turned down as usage errors.
  run({"annotate", file, "1", "media", clip, "1", "2", "3", "x"}, 2);
  run({"annotate", file, "1", "media", clip, "1", "2", "3", "4", "--mode", "9"}, 2);
}

TEST_F(ZzplayerTest, PagesSettingsAndUserData) {
  const std::string file = temp.write("pages.pdf", zztest::PdfBuilder::simpleDocument(3));
  // Starting at page 2, two pages go, so one of three is left. The file is changed in place, and
  // the commands below work on this one-page document.
  std::vector<std::string> lines = run({"pages", file, "remove", "2", "--count", "2"});
  EXPECT_TRUE(hasLine(lines, "after: 1 pages"));
  lines = run({"settings", file, "--set", "direction=2", "--set", "rate.fast=1.5"});
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  EXPECT_NE(all.find("written: YES, modify YES"), std::string::npos) << all;
  // The search for the values starts at this heading, so that an echo of the arguments earlier in
  // the output cannot pass for what was read from the file.
  const std::size_t back = all.find("read back:");
  ASSERT_NE(back, std::string::npos) << all;
  EXPECT_NE(all.find("direction 2", back), std::string::npos) << all;
  EXPECT_NE(all.find("rate.fast 1.5", back), std::string::npos) << all;
  // The blob is stored inside the PDF by one run and fetched by another, and all 5000 bytes must
  // return.
  const std::string blob = temp.write("blob.bin", std::string(5000, 'z'));
  run({"userdata", file, "put", "notes", blob});
  run({"userdata", file, "get", "notes", temp.path("back.bin")});
  EXPECT_EQ(zztest::TempDir::read(temp.path("back.bin")), std::string(5000, 'z'));
  // A key that was not stored is a failed request with 1, while an unknown page operation is a
  // usage error.
  run({"userdata", file, "get", "other", temp.path("none.bin")}, 1);
  run({"pages", file, "shuffle", "1"}, 2);
}

namespace {

// A Square (object 10, opacity 0.5) and a Line (object 11) on one page.
std::string syncPdf() {
  // The values matter to the sync test. Opacity 0.5 is the one it repeats to get "unchanged", the
  // line ends start as None so that a new tail is a change, and the square's rectangle is
  // 10,140,50,50 when counted from the top.
  return zztest::PdfBuilder::documentWith(
      1, "",
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R] >>"},
       {10, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /C [1 0 0] /CA 0.5 >>"},
       {11, "<< /Type /Annot /Subtype /Line /Rect [0 0 100 100] /L [10 10 90 90] /LE [/None /None] >>"}});
}

// Whatever the page model answers, what it reports is consistent: an
// unchanged document is said to hold nothing written.
void expectHonestEnd(const std::vector<std::string> &lines) {
  const bool unchanged = hasLine(lines, "document modified: no");
  // One of the two answers has to be there. If neither line is printed, unchanged is false and
  // this check fails.
  EXPECT_TRUE(unchanged || hasLine(lines, "document modified: yes"));
  bool noneWritten = false;
  // Only the start of the line is compared, since more text may follow it.
  for (const std::string &l : lines) noneWritten |= l.rfind("written: none", 0) == 0;
  // Tested in both directions: an unmodified document must say that nothing was written, and a
  // modified one must not.
  EXPECT_EQ(noneWritten, unchanged);
}

} // namespace

TEST_F(ZzplayerTest, SyncPrintsPageCallsPostsAndViewCalls) {
  const std::string file = temp.write("sync.pdf", syncPdf());
  // The arguments are page, annotation, property and new value. Without -o the file stays as it
  // is, which is why the later runs on it still find an opacity of 0.5.
  std::vector<std::string> lines = run({"sync", file, "1", "10", "opacity", "0.25"});
  // Seven lines are the three fixed ones at the start and the four view calls searched for below.
  // The ASSERT also guards the indexing.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "annotation 10 Square on page 1: opacity 0.5");
  // The page writes, reads the annotation back and posts before it answers.
  EXPECT_EQ(lines[1], "post ModifiedAnnotation");
  EXPECT_EQ(lines[2], "page syncOpacity -> YES");
  const std::vector<std::string> view = {"view clearLayerContents quietly", "view displayLayer quietly",
                                         "view setAlpha 0.25 quietly", "record opacity 0.25"};
  // std::search wants the four lines next to each other and in this order, so another call printed
  // between them fails the test as well.
  auto at = std::search(lines.begin(), lines.end(), view.begin(), view.end());
  EXPECT_NE(at, lines.end()) << "the redisplay in one quiet transaction";
  expectHonestEnd(lines);

  // Unchanged: the page is not asked.
  lines = run({"sync", file, "1", "10", "opacity", "0.5"});
  EXPECT_TRUE(hasLine(lines, "page: not asked (unchanged value, or not for this kind)"));
  EXPECT_TRUE(hasLine(lines, "document modified: no"));

  // A Line's end: the path is reloaded before the page writes.
  lines = run({"sync", file, "1", "11", "tail", "OpenArrow"});
  ASSERT_GE(lines.size(), 4u);
  // The order is what counts here: the view's path is reloaded first, then the page writes and
  // posts, and its answer comes last.
  EXPECT_EQ(lines[1], "post ReloadPath");
  EXPECT_EQ(lines[2], "post ModifiedAnnotation");
  EXPECT_EQ(lines[3], "page syncTail -> YES");
  EXPECT_TRUE(hasLine(lines, "record tail \"OpenArrow\""));
  expectHonestEnd(lines);
  // Not for a Square.
  lines = run({"sync", file, "1", "10", "tail", "OpenArrow"});
  EXPECT_TRUE(hasLine(lines, "page: not asked (unchanged value, or not for this kind)"));

  // Bounds: a move keeps the view's size.
  lines = run({"sync", file, "1", "10", "bounds", "20,140,50,50"});
  // The new bounds have the old size of 50 by 50, so only the centre moves, to 20 + 25 = 45 and
  // 140 + 25 = 165.
  EXPECT_TRUE(hasLine(lines, "view setCenter 45,165"));

  // A changed one is saved with the new value.
  const std::string changed = temp.path("changed.pdf");
  run({"sync", file, "1", "10", "opacity", "0.25", "-o", changed});
  EXPECT_TRUE(hasLine(run({"annots", changed}), "      opacity: 0.25"));

  // An unchanged document is not saved.
  const std::string out = temp.path("out.pdf");
  lines = run({"sync", file, "1", "10", "opacity", "0.5", "-o", out});
  EXPECT_TRUE(hasLine(lines, "not saved: nothing changed"));
  // Giving -o is not enough to get a file. Without a change no copy is written, so a caller cannot
  // count on the output being there.
  EXPECT_FALSE(std::filesystem::exists(out));

  // The first five are wrong in form: a missing value, an unknown property, a word for a number, a
  // colour that is too short and three numbers for a rectangle. The last three are well formed but
  // name an annotation, a page or a document that cannot be had, and so give 1.
  run({"sync", file, "1", "10", "opacity"}, 2);
  run({"sync", file, "1", "10", "colour", "1"}, 2);
  run({"sync", file, "1", "10", "opacity", "half"}, 2);
  run({"sync", file, "1", "10", "borderColor", "#12"}, 2);
  run({"sync", file, "1", "10", "bounds", "1,2,3"}, 2);
  run({"sync", file, "1", "12", "opacity", "1"}, 1);
  run({"sync", file, "2", "10", "opacity", "1"}, 1);
  run({"sync", temp.write("bad.pdf", "not a pdf"), "1", "10", "opacity", "1"}, 1);
}

// Every command answers as things went: what it was asked to do and could
// not do (a save on a full disk, an import that brought nothing in, a
// document that did not open) gives a non-zero exit, and what worked
// gives 0 with the answer printed.
TEST_F(ZzplayerTest, TheExitStatusFollowsTheAnswer) {
  const std::string four = zztest::PdfBuilder::simpleDocument(4);
  std::map<int, std::string> objects;
  // The page has no content, so there is no text for a highlight to cover. The import cases below
  // rely on that.
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [1 0 0] >>";
  const std::string annotated = zztest::PdfBuilder::documentWith(1, "", objects);
  // The program is given "secret" as the password for this copy, and it must use it both for the
  // change and for reading the result back.
  const std::string locked = wtest::encryptedCopy(annotated, 4, "owner", "secret", nullptr);
  // Pages count from 0 in XFDF, so page 0 here is reported as page 1 in the message.
  const std::string highlightOnly = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
                                    "<highlight page=\"0\" name=\"h\" rect=\"10,10,60,20\" "
                                    "coords=\"10,20,60,20,10,10,60,10\"/></annots></xfdf>";
  // The square can be placed, the circle asks for a page that is not there. One annotation that
  // came in is enough for status 0.
  const std::string mixed = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
                            "<square page=\"0\" name=\"s\" rect=\"40,40,80,80\"/>"
                            "<circle page=\"7\" name=\"c\" rect=\"40,40,80,80\"/></annots></xfdf>";
  // Every row is one run on a file of its own. The expected lines are looked for as parts of the
  // output, so they may be shorter than what is printed, and a row can also demand that the file
  // keep its bytes.
  struct Case {
    const char *name;
    std::string file; // written as doc.pdf, "@" in args names it
    std::vector<std::string> args;
    bool fullDisk; // no file may grow past the document
    int status;
    std::vector<std::string> lines; // among what it printed
    bool unchanged;                 // the file is as it was
  } cases[] = {
      {"page insert on a full disk",
       four,
       {"pages", "@", "insert", "2", "--count", "40"},
       true,
       1,
       {"insert 2 (before 1, count 40): NO, modify NO", "after: 4 pages"},
       true},
      {"page remove on a full disk", four, {"pages", "@", "remove", "2"}, true, 1, {"after: 4 pages"}, true},
      {"the page writer's insert on a full disk",
       four,
       {"writer", "@", "insert", "2", "40"},
       true,
       1,
       {"insert NO, pages 4"},
       true},
      {"an annotation saved on a full disk",
       annotated,
       {"annotate", "@", "1", "add", "Circle", "50", "50", "90", "80"},
       true,
       1,
       {"save: NO, modify YES"},
       true},
      {"settings saved on a full disk", four, {"settings", "@", "--set", "direction=2"}, true, 1, {}, true},
      {"a blob saved on a full disk", four, {"userdata", "@", "put", "k", "@"}, true, 1, {}, true},
      {"an encrypted file annotated and read back with its password",
       locked,
       {"annotate", "@", "1", "add", "Circle", "50", "50", "90", "80", "-p", "secret"},
       false,
       0,
       {"save: YES, modify NO", "    type: \"Circle\""},
       false},
      {"every pair after one --set",
       four,
       {"settings", "@", "--set", "direction=2", "rate.fast=1.5", "fit=3"},
       false,
       0,
       {"written: YES, modify YES", "direction 2", "rate.fast 1.5", "fit 3"},
       false},
      {"a ZIP of HTML that does not open",
       "not a zip",
       {"open", "@", "--kind", "ziphtml", "--close"},
       false,
       1,
       {"opened: NO", "pageCount: 0"},
       true},
      // Pages are drawn of PDF and picture documents: others are a usage error.
      {"a page of a ZIP of HTML", "not a zip", {"page", "@", "--kind", "ziphtml", "--page", "1"}, false, 2, {}, true},
      {"a page of a video", "not a video", {"page", "@", "--kind", "video", "--page", "1"}, false, 2, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so that a document changed by one row is not the input of the
    // next.
    zztest::TempDir dir;
    const std::string file = dir.write("doc.pdf", c.file);
    std::vector<std::string> args = c.args;
    // The replacement is made in a copy of the arguments, and it covers every "@". The blob case
    // has two, storing the document inside itself.
    for (std::string &a : args)
      if (a == "@") a = file;
    std::string out;
    int status = 0;
    {
      // The limit is held by the optional and ends with this block, so it is in force while the
      // program runs and not for the rest of the test. For rows without a full disk the optional
      // stays empty.
      std::optional<wtest::FileSizeLimit> full;
      // The document itself fits with 16 bytes to spare, which is too little for the changes these
      // rows try to save.
      if (c.fullDisk) full.emplace(static_cast<rlim_t>(c.file.size()) + 16);
      status = zztest::runProgram(ZZPLAYER_PATH, args, &out);
    }
    EXPECT_EQ(status, c.status) << out;
    const std::vector<std::string> lines = zztest::splitLines(out);
    for (const std::string &line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // A save that fails half-way must leave the earlier file complete, so every byte is compared,
    // not just the page count.
    if (c.unchanged) EXPECT_EQ(zztest::TempDir::read(file), c.file);
  }

  // An XFDF import says how many annotations came in and why the others
  // did not; bringing none in is a failure.
  struct Import {
    const char *name;
    std::string xfdf;
    int status;
    std::vector<std::string> lines;
  } imports[] = {
      {"a highlight over no text",
       highlightOnly,
       1,
       {"imported: 0 annotations, 1 not", "  not imported: <highlight> of page 1: no text under it"}},
      {"one of two on a page that exists",
       mixed,
       0,
       {"imported: 1 annotations, 1 not", "  not imported: <circle> of page \"7\": no such page"}},
  };
  for (const Import &c : imports) {
    SCOPED_TRACE(c.name);
    zztest::TempDir dir;
    // Both imports start from the same document in a directory of their own.
    const std::string file = dir.write("doc.pdf", annotated);
    const std::string xfdf = dir.write("in.xfdf", c.xfdf);
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, {"xfdf", file, "import", xfdf}, &out), c.status) << out;
    const std::vector<std::string> lines = zztest::splitLines(out);
    for (const std::string &line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

// An annotation and a bookmark saved into one file by two processes at
// once, round after round: each either lands or its command fails saying
// so; no change that was answered with success is missing from the file.
TEST_F(ZzplayerTest, TwoWritersOfOneFileLoseNoAnsweredChange) {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  const std::string bytes = zztest::PdfBuilder::documentWith(1, "", objects);
  // Who wins the race depends on timing, so the attempt is repeated to meet more than one order of
  // events.
  constexpr int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round begins with an unmarked document; otherwise the bookmark of an earlier round
    // would be found again.
    zztest::TempDir dir;
    const std::string file = dir.write("doc.pdf", bytes);
    std::vector<zztest::ProgramRun> runs(2);
    runs[0].args = {"annotate", file, "1", "add", "Circle", "50", "50", "90", "80"};
    runs[1].args = {"bookmarks", file, "--add", "1", "memo"};
    // Both programs are started on the same file, and each entry gets its own status and output.
    zztest::runTogether(ZZPLAYER_PATH, &runs);
    int landed = 0;
    for (const zztest::ProgramRun &r : runs) {
      // Both may succeed, when one finishes before the other starts reading. A run that fails must
      // do so with status 1 and name the other writer as the reason; any other failure is an error
      // of the test.
      if (r.status == 0) {
        ++landed;
      } else {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("changed by another program"), std::string::npos) << r.out;
      }
    }
    // The two may not turn each other away, so at least one change has to land in every round.
    EXPECT_GE(landed, 1) << runs[0].out << runs[1].out;
    std::string annots, marks;
    // These readings come after both writers have ended, so they see the final file.
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, {"annots", file}, &annots), 0) << annots;
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH, {"bookmarks", file}, &marks), 0) << marks;
    // The comparison goes both ways. An annotation answered with success must be in the file, and
    // one answered with failure must not be there either. The bookmark is held to the same rule.
    EXPECT_EQ(annots.find("type: \"Circle\"") != std::string::npos, runs[0].status == 0) << annots << runs[0].out;
    EXPECT_EQ(marks.find("\tmemo") != std::string::npos, runs[1].status == 0) << marks << runs[1].out;
  }
}
