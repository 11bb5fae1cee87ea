// zzplayer script drawing markup on a real page, headless on the virtual
// clock: one stroke per tool, the host reports in order, the saved file read
// back by qpdf as a black box, the corpus file left as it was, and hostile
// tool lines and strokes ending cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "RunProgram.h"
#include "ZzplayerRun.h"
#include "platform/base/Json.h"

namespace {

// Drives the player's script command with drawing tools on one corpus document and judges the
// result from outside: by the printed reports and by the saved copy. The first test plays a stored
// tool script with a save line added, checks the order of the reports, then has qpdf turn the
// saved file into JSON, from which annotationsOf collects the annotations by subtype. The second
// feeds extreme values and unreadable lines and checks the exit status and messages. Both are
// skipped when multicolumn returns an empty path.
class ZzplayerMarkup : public ZzplayerRun {
protected:
  static std::string multicolumn() {
    return zztest::corpusDir().empty() ? "" : zztest::corpusDir() + "/026-latex-multicolumn/multicolumn.pdf";
  }
  static std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The annotations of the saved file by subtype, each as its dictionary.
std::multimap<std::string, plat::Value> annotationsOf(const std::string &json) {
  plat::Json::Limits limits;
  // 256 MiB, since the JSON describes the objects of the whole document and not just its
  // annotations. The cast makes the shift happen in size_t.
  limits.maxBytes = std::size_t(256) << 20;
  std::optional<plat::Value> root = plat::Json::parse(json, limits);
  std::multimap<std::string, plat::Value> out;
  // Text that does not parse gives an empty map, so the counts expected to be above zero fail in
  // the caller.
  if (!root) return out;
  // In qpdf's JSON the "qpdf" array holds a header first and the objects second, keyed by object
  // number.
  const plat::Value &objects = (*root)["qpdf"][1];
  const plat::Value::Dictionary *all = objects.asDictionary();
  if (!all) return out;
  for (const auto &[key, object] : *all) {
    const plat::Value &value = object["value"];
    const std::string subtype = value["/Subtype"].stringOr();
    // Other dictionaries carry a /Subtype too, fonts for example; the /Rect array is what tells an
    // annotation from them. The value is stored in the map itself, as root ends with this
    // function.
    if (!subtype.empty() && value["/Rect"].asArray()) out.emplace(subtype, value);
  }
  return out;
}

// A missing or mistyped entry counts as length 0, so the length checks fail with a number and no
// null pointer is followed.
std::size_t lengthOf(const plat::Value &v) { return v.asArray() ? v.asArray()->size() : 0; }

TEST_F(ZzplayerMarkup, EachToolDrawsReportsAndSavesItsAnnotation) {
  if (multicolumn().empty()) GTEST_SKIP() << "no corpus";
  // Read before the player starts, to be compared with the same file after the run.
  const std::string before = readAll(multicolumn());
  const std::string saved = temp.path("drawn.pdf");
  const std::string script =
      temp.write("tools.txt",
                 readAll(std::string(ZZ_SOURCE_DIR) + "/tests/data/scripts/markup-tools.txt") + "save " + saved + "\n");
  const std::string out = run({"script", multicolumn(), script, "--view", "800x600"});
  EXPECT_EQ(readAll(multicolumn()), before) << "the corpus file is never written";

  // Reports in order: ink 1, 5..., 7; boxes 1, 9; a regular polygon 11;
  // the eraser 2 then 6 (its tap: 2 alone); a note's tap; the scrap's view.
  const std::vector<std::string> order = {
      "tool Ink",         "report 1 page 1",  "report 5 page 1",
      "report 7 page 1",  "tool Square",      "report 9 page 1",
      "tool Polygon",     "report 9 page 1",  "tool Polygon",
      "report 11 page 1", "tool Highlight",   "DisplayAddedHighlightMarkupAnnotationParam",
      "tool Eraser",      "report 2 page 1",  "report 6 page 1",
      "report 2 page 1",  "tool Text",        "PageViewOneTap type 0",
      "tool Scrap",       "report 7 page 1",  "scrap handed over with its view",
      "saved\n",          "loading counter 0"};
  std::size_t at = 0;
  for (const std::string &step : order) {
    const std::size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << out;
    // Going on one character past the match keeps a step from being matched twice by the same
    // text; other output between the steps is allowed. The order therefore matters where a report
    // is listed more than once, such as report 9.
    at = found + 1;
  }
  // The search starts at the stroke at 600 100, so the report 6 required above has to come before
  // it.
  EXPECT_EQ(out.find("report 6", out.find("stroke 600 100")), std::string::npos);
  EXPECT_EQ(out.find("not saved"), std::string::npos) << out;

  std::string json;
  ASSERT_EQ(zztest::runProgram("qpdf", {"--json", saved}, &json), 0);
  const std::multimap<std::string, plat::Value> annots = annotationsOf(json);
  // The ink was erased; every other tool left one annotation (two lines,
  // the measure among the lines, two polygons, two free texts).
  EXPECT_EQ(annots.count("/Ink"), 0u) << json.size();
  EXPECT_EQ(annots.count("/Square"), 1u);
  EXPECT_EQ(annots.count("/Circle"), 1u);
  EXPECT_EQ(annots.count("/Redact"), 1u);
  EXPECT_EQ(annots.count("/Polygon"), 2u);
  EXPECT_EQ(annots.count("/Highlight"), 2u) << "the drag and one of two taps";
  EXPECT_EQ(annots.count("/Underline"), 1u);
  EXPECT_EQ(annots.count("/StrikeOut"), 1u);
  EXPECT_EQ(annots.count("/FreeText"), 2u);
  EXPECT_EQ(annots.count("/Stamp"), 1u);
  EXPECT_GE(annots.count("/Line"), 2u);
  // Without this flag the loop would also pass when no line had an arrow head.
  bool arrow = false;
  for (auto [it, end] = annots.equal_range("/Line"); it != end; ++it) {
    EXPECT_EQ(lengthOf(it->second["/L"]), 4u);
    if (it->second["/LE"][0].stringOr() == "/OpenArrow") {
      arrow = true;
      EXPECT_EQ(it->second["/LE"][1].stringOr(), "/None");
      // The rectangle holds the line.
      const plat::Value &r = it->second["/Rect"], &l = it->second["/L"];
      // A PDF rectangle may name its corners in either order, hence min and max. /L holds x1 y1 x2
      // y2, so entries 0 and 2 are the two x values; the heights are not compared.
      const double x0 = std::min(r[0].toDouble(), r[2].toDouble()), x1 = std::max(r[0].toDouble(), r[2].toDouble());
      EXPECT_LE(x0, l[0].toDouble());
      EXPECT_GE(x1, l[2].toDouble());
    }
  }
  EXPECT_TRUE(arrow);
  // /Vertices is a flat list of x and y, so five corners make ten numbers.
  for (auto [it, end] = annots.equal_range("/Polygon"); it != end; ++it)
    EXPECT_EQ(lengthOf(it->second["/Vertices"]), 10u) << "five vertices";
  for (const char *kind : {"/Highlight", "/Underline", "/StrikeOut"}) {
    for (auto [it, end] = annots.equal_range(kind); it != end; ++it) {
      const std::size_t n = lengthOf(it->second["/QuadPoints"]);
      // Eight numbers describe one quadrilateral. The lower bound is needed because an empty list
      // would pass the remainder test, 0 % 8 being 0.
      EXPECT_TRUE(n >= 8 && n % 8 == 0) << kind << " " << n;
    }
  }
}

TEST_F(ZzplayerMarkup, HostileToolLinesAndStrokesEndCleanly) {
  if (multicolumn().empty()) GTEST_SKIP() << "no corpus";
  // These lines have to be accepted, as the run must end with status 0. A stroke follows each tool
  // line so that its odd values are put to use in drawing and not just read.
  std::string hostile = "tool Ink borderWidth=nan\nstroke 200 200 nan 210 1e12 -1e12 300 300\n"
                        "tool Polygon polygonCount=1000000 borderWidth=-4\nstroke 300 300 400 400\n"
                        "tool Polygon polygonCount=-3\nstroke 300 300 400 400\n"
                        "tool Circle borderStyle=6 borderEffectIntensity=nan\nstroke 300 300 400 400\n"
                        "tool " +
                        std::string(60000, 'Z') + "\nstroke 300 300 400 400\n" +
                        "tool Line head=" + std::string(60000, 'h') + " tail=x\nstroke 300 300 400 400\nfinish\n";
  std::string many = "tool Ink\nstroke";
  // 3000 points in one stroke: x runs from 200 to 499 ten times while y climbs from 200 to 229.
  for (int i = 0; i < 3000; ++i) many += " " + std::to_string(200 + i % 300) + " " + std::to_string(200 + i / 100);
  const std::string out = run({"script", multicolumn(), temp.write("hostile.txt", hostile + many + "\n")});
  EXPECT_TRUE(has(out, "loading counter 0")) << out.substr(0, 2000);
  EXPECT_FALSE(has(out, "nan")) << out.substr(0, 2000);
  // A key it cannot read stops the script with a message.
  std::string err;
  EXPECT_EQ(
      zztest::runProgram(ZZPLAYER_PATH, {"script", multicolumn(), temp.write("bad.txt", "tool Ink width=2\n")}, &err),
      2);
  EXPECT_TRUE(has(err, "tool key cannot be read")) << err;
  // A wrong word, no word, and a blank in place of the word must lead to the same message.
  for (const char *line : {"pen-device maybe", "stylus", "pen-device " /* nothing after */}) {
    SCOPED_TRACE(line);
    // Emptied so that a message from an earlier run cannot satisfy the check below.
    err.clear();
    EXPECT_EQ(zztest::runProgram(ZZPLAYER_PATH,
                                 {"script", multicolumn(), temp.write("switch.txt", std::string(line) + "\n")}, &err),
              2);
    EXPECT_TRUE(has(err, "needs on or off")) << err;
  }
}

} // namespace
