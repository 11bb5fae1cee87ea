// zzplayer editing markup in place on a page built here (a line, a square,
// a triangle, a free text and an ink), headless on the virtual clock: the
// hit map, and a script that resizes, moves and turns, draws with the pen
// and retypes, each gesture reported and committed once, the saved file
// read back by qpdf as a black box.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "RunProgram.h"
#include "ZzplayerRun.h"
#include "platform/base/Json.h"

namespace {

class ZzplayerEdit : public ZzplayerRun {
protected:
  // Page view coordinates are the page's with y down (a 600 x 800 page).
  std::string shapes() {
    return temp.write(
        "shapes.pdf",
        zztest::PdfBuilder::documentWith(
            1, "",
            {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R /Annots [10 0 R 11 0 R 12 0 R "
                 "13 0 R 14 0 R] >>"},
             {10, "<< /Type /Annot /Subtype /Line /Rect [40 40 560 760] /L [50 750 550 50] /C [1 0 0] /NM (line) >>"},
             {11,
              "<< /Type /Annot /Subtype /Square /Rect [100 500 200 560] /C [0 0 1] /Border [0 0 2] /NM (square) >>"},
             {12, "<< /Type /Annot /Subtype /Polygon /Rect [250 450 350 550] /Vertices [250 450 300 550 350 450] /C [0 "
                  "1 0] /NM (poly) >>"},
             {13, "<< /Type /Annot /Subtype /FreeText /Rect [100 300 250 340] /Contents (hello) /DA (/Helv 12 Tf 0 g) "
                  "/NM (text) >>"},
             {14, "<< /Type /Annot /Subtype /Ink /Rect [350 250 450 350] /InkList [[360 260 380 300 400 320 440 340]] "
                  "/C [0 0 0] /NM (ink) >>"}}));
  }
  static std::size_t count(const std::string &out, const std::string &text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(ZzplayerEdit, HitMapFollowsEachShape) {
  const std::string out = run({"hitmap", shapes(), "1", "--step", "10"});
  // The hit size is 99 over the source zoom times 600 / 800 (page view over
  // screen): 74.25. The line from (50, 50) to (550, 750) is hit within it:
  // on the row y 400, |x - 300| <= 74.25 * hypot(500, 700) / 700 = 91.25.
  EXPECT_TRUE(has(out, "page 1: 5 annotation views, page view 600 x 800, step 10\n")) << out;
  const std::size_t line = out.find("annotation 10 Line"), square = out.find("annotation 11 Square");
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_NE(square, std::string::npos) << out;
  EXPECT_NE(out.find("  y 400: x 210-390\n", line), std::string::npos) << out;
  EXPECT_LT(out.find("  y 400: x 210-390\n", line), square) << out;
  // A square is hit inside its outline: frame (100, 240, 100, 60) widened
  // to 74.25 in neither direction.
  EXPECT_NE(out.find("  y 270: x 100-190\n", square), std::string::npos) << out;
  EXPECT_EQ(out.find("  y 230:", square), out.find("  y 230:", square + 1)) << "nothing above the square";
  // The triangle by its fill: narrow at its apex (300, 250), wide at its base.
  const std::size_t polygon = out.find("annotation 12 Polygon");
  ASSERT_NE(polygon, std::string::npos);
  EXPECT_NE(out.find("  y 260: x 300\n", polygon), std::string::npos) << out;
  EXPECT_NE(out.find("  y 340: x 260-340\n", polygon), std::string::npos) << out;
  run({"hitmap", shapes(), "2"}, 1);
  run({"hitmap", shapes()}, 2);
  run({"hitmap", shapes(), "1", "--step", "0"}, 2);
}

TEST_F(ZzplayerEdit, EachGestureIsReportedAndCommittedOnce) {
  const std::string saved = temp.path("edited.pdf");
  const std::string script = temp.write("edit.txt", "select-annot 150 270\n"
                                                    "handle 1 10 5\n"
                                                    "handle 0 20 10 3\n"
                                                    "select-annot 300 300\n"
                                                    "rotate 310 300 300 310\n"
                                                    "select-annot 150 480\n"
                                                    "edit-text hello world\n"
                                                    "select-annot 400 500\n"
                                                    "pen 360 470 380 480\n"
                                                    "select-annot 590 10\n"
                                                    "select-annot 150 480\n"
                                                    "move 0 -40\n"
                                                    "save " +
                                                        saved + "\n");
  const std::string out = run({"script", shapes(), script, "--view", "600x800"});
  const std::vector<std::string> order = {
      "select-annot page 1: Square ref 11 selected frame (100, 240, 100, 60)",
      "report 9 Square",
      "commit point lists Square ref 11 bounds (110, 245, 90, 55)",
      "report 8 Square",
      "report 8 Square",
      "report 8 Square",
      "commit point lists Square ref 11 bounds (130, 255, 90, 55)",
      "select-annot page 1: Polygon ref 12 selected",
      "report 10 Polygon",
      "commit point lists Polygon ref 12",
      "edit-text FreeText ref 13 contents \"hello world\" bounds (100, 460, 150, 15)",
      "select-annot page 1: Ink ref 14 selected",
      "commit point lists Ink ref 14 bounds (358, 458, 84, 84) 2 lists",
      "select-annot: no markup under the point",
      "report 8 FreeText",
      "commit bounds FreeText ref 13 bounds (100, 420, 150, 15)",
      "saved\n"};
  std::size_t at = 0;
  for (const std::string &step : order) {
    const std::size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << out;
    at = found + 1;
  }
  EXPECT_EQ(count(out, "commit "), 5u) << "one commit per gesture and one for the pen\n" << out;
  EXPECT_EQ(count(out, "report 10"), 1u) << "the first turning step only records its direction";

  std::string json;
  ASSERT_EQ(zztest::runProgram("qpdf", {"--json", saved}, &json), 0);
  plat::Json::Limits limits;
  std::optional<plat::Value> root = plat::Json::parse(json, limits);
  ASSERT_TRUE(root);
  const plat::Value &objects = (*root)["qpdf"][1];
  auto numbers = [&](const char *obj, const char *key) {
    std::vector<double> out;
    const plat::Value &v = objects[obj]["value"][key];
    for (std::size_t i = 0; v.asArray() && i < v.asArray()->size(); ++i) out.push_back(v[i].toDouble());
    return out;
  };
  // The top-left handle by (10, 5), then the body by (20, 10): y up in the file.
  EXPECT_EQ(numbers("obj:11 0 R", "/Rect"), (std::vector<double>{130, 490, 220, 545}));
  const std::vector<double> vertices = numbers("obj:12 0 R", "/Vertices");
  ASSERT_EQ(vertices.size(), 6u);
  EXPECT_NE(vertices, (std::vector<double>{250, 450, 300, 550, 350, 450})) << "turned";
  EXPECT_EQ(numbers("obj:10 0 R", "/L"), (std::vector<double>{50, 750, 550, 50})) << "untouched";
  EXPECT_EQ(objects["obj:14 0 R"]["value"]["/InkList"].asArray()->size(), 2u);
  EXPECT_EQ(objects["obj:13 0 R"]["value"]["/Contents"].stringOr(), "u:hello world");
}

TEST_F(ZzplayerEdit, VerbsThatCannotBeReadEndCleanly) {
  const std::string file = shapes();
  for (const char *line :
       {"handle 1 10 5\n", "select-annot 150 270\nhandle 12 1 1\n", "select-annot 150 270\nhandle 1 nan 1\n",
        "select-annot 150 270\nhandle 1 1 1 0\n", "select-annot 150 270\nmove 1\n",
        "select-annot 150 270\nrotate 1 2 3\n", "select-annot 150 270\npen 1 2 3\n", "select-annot x y\n"}) {
    const std::string out = run({"script", file, temp.write("bad.txt", line), "--view", "600x800"}, 2);
    EXPECT_FALSE(has(out, "commit ")) << line << out;
  }
}

} // namespace
