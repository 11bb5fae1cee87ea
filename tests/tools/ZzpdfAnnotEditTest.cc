// zzpdf annot-add, annot-remove and annot-edit to-page run as programs:
// each form of annot-add makes an annotation that qpdf accepts, reads back
// and draws; removal and moving take pop-ups and replies along; bad
// arguments are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

std::string run(const std::vector<std::string> &args, int *status) {
  std::string out;
  *status = ztest::zzpdf(args, &out);
  return out;
}

// A 200 x 200 page with "hello world" at (20, 100) in Helvetica 12 and a
// square 10 at the bottom right.
std::string textFile(const zztest::TempDir &dir) {
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [10 0 R] "
          "/Resources << /Font << /F1 5 0 R >> >> >>"},
      {4, zztest::PdfBuilder::streamBody("", "BT /F1 12 Tf 20 100 Td (hello world) Tj ET")},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {10, "<< /Type /Annot /Subtype /Square /Rect [130 20 170 60] /C [1 0 0] >>"},
  };
  std::string path = dir.path() + "/text.pdf";
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(1, "", objs);
  return path;
}

// The object number of an "added" line, 0 when there is none.
int added(const std::string &out) {
  int num = 0;
  return std::sscanf(out.c_str(), "added\t%d", &num) == 1 ? num : 0;
}

} // namespace

TEST(ZzpdfAnnotEdit, EachFormOfAnnotAdd) {
  zztest::TempDir dir;
  const std::string src = textFile(dir);
  struct Case {
    std::vector<std::string> form;
    const char *subtype;
  };
  const Case cases[] = {
      {{"Circle", "20", "20", "80", "60", "--color", "0,0,255"}, "Circle"},
      {{"markup", "Highlight", "hello", "world"}, "Highlight"},
      {{"markup", "StrikeOut", "world", "--opacity", "0.5"}, "StrikeOut"},
      {{"note", "150", "190", "Comment", "--contents", "hi"}, "Text"},
      {{"popup", "10"}, "Popup"},
      {{"reply", "10", "fine"}, "Text"},
      {{"FreeText", "20", "140", "120", "170", "--contents", "typed", "--color", "255,0,0"}, "FreeText"},
  };
  for (const Case &c : cases) {
    const std::string out = dir.path() + "/added.pdf";
    std::vector<std::string> args = {"annot-add", src, "1"};
    args.insert(args.end(), c.form.begin(), c.form.end());
    args.insert(args.end(), {"-o", out});
    int status = -1;
    const std::string printed = run(args, &status);
    ASSERT_EQ(status, 0) << c.form[0];
    const int num = added(printed);
    EXPECT_GT(num, 0) << printed;
    EXPECT_NE(printed.find(std::string("\t") + c.subtype + "\n"), std::string::npos) << printed;
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << c.form[0];
    const std::string listed = run({"annots", out}, &status);
    EXPECT_NE(listed.find(std::string("\t") + c.subtype + "\t"), std::string::npos) << listed;
    // Everything but pop-ups and replies shows (compared without printing
    // the pictures).
    const bool shows = c.form[0] != "popup" && c.form[0] != "reply";
    EXPECT_EQ(ztest::render(out, 1) != ztest::render(src, 1), shows) << c.form[0];
  }
}

TEST(ZzpdfAnnotEdit, RemoveTakesRepliesAlong) {
  zztest::TempDir dir;
  const std::string src = textFile(dir);
  const std::string one = dir.path() + "/one.pdf", two = dir.path() + "/two.pdf", three = dir.path() + "/three.pdf";
  int status = -1;
  added(run({"annot-add", src, "1", "reply", "10", "first", "-o", one}, &status));
  ASSERT_EQ(status, 0);
  added(run({"annot-add", one, "1", "popup", "10", "-o", two}, &status));
  ASSERT_EQ(status, 0);
  const std::string removed = run({"annot-remove", two, "1", "10", "-o", three}, &status);
  ASSERT_EQ(status, 0);
  // Three annotations, each an array entry, a list entry and an object
  // (the square came without appearance; pop-ups and replies get none).
  EXPECT_EQ(removed.substr(0, removed.find('\n') + 1), "removed\t10\t9\n");
  EXPECT_NE(removed.find("invalidate\t1\t1\t130 20 170 60\n"), std::string::npos) << removed;
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(three)), "");
  EXPECT_EQ(run({"annots", three}, &status).find("annot\t"), std::string::npos);
  EXPECT_TRUE(ztest::render(three, 1) == ztest::render(src, 1, false));
}

TEST(ZzpdfAnnotEdit, BadArguments) {
  zztest::TempDir dir;
  const std::string src = textFile(dir);
  struct Bad {
    std::vector<std::string> args;
    int status;
  } bad[] = {
      {{"annot-add", src}, 2},
      {{"annot-add", src, "1"}, 2},
      {{"annot-add", src, "2", "Square", "0", "0", "9", "9"}, 2},
      {{"annot-add", src, "1", "Square", "0", "0", "9"}, 2},
      {{"annot-add", src, "1", "Square", "0", "0", "9", "9", "--color", "red"}, 2},
      {{"annot-add", src, "1", "markup", "Highlight", "absent"}, 1},
      {{"annot-add", src, "1", "popup", "99"}, 1},
      {{"annot-remove", src, "1", "99"}, 1},
      {{"annot-remove", src, "1"}, 2},
  };
  for (const Bad &b : bad) {
    int status = -1;
    run(b.args, &status);
    EXPECT_EQ(status, b.status) << b.args.size() << " " << b.args.back();
  }
}

TEST(ZzpdfAnnotEdit, ToAnotherPageWithItsReply) {
  zztest::TempDir dir;
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
      {10, "<< /Type /Annot /Subtype /Square /Rect [130 20 170 60] /C [1 0 0] >>"},
      {11, "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /IRT 10 0 R /Contents (re) >>"},
  };
  const std::string src = dir.path() + "/two.pdf", out = dir.path() + "/moved.pdf";
  std::ofstream(src, std::ios::binary) << zztest::PdfBuilder::documentWith(2, "", objs);
  int status = -1;
  const std::string printed =
      run({"annot-edit", src, "1", "10", "color", "0", "0", "1", "to-page", "2", "-o", out}, &status);
  ASSERT_EQ(status, 0);
  // The moved annotation as it stands on its new page.
  EXPECT_EQ(printed.substr(0, printed.find('\n') + 1), "edited\t10\tSquare\t130 20 170 60\n") << printed;
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
  const std::string listed = run({"annots", out}, &status);
  // Both are listed under page 2 now.
  const size_t page2 = listed.find("page\t2");
  ASSERT_NE(page2, std::string::npos) << listed;
  EXPECT_GT(listed.find("annot\t10 0\tSquare"), page2) << listed;
  EXPECT_GT(listed.find("annot\t11 0\tText"), page2) << listed;
  EXPECT_EQ(listed.find("annot\t"), listed.find("annot\t", page2)) << listed;
  // Its own page, a page that does not exist, or an edit after the move.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"annot-edit", src, "1", "10", "to-page", "1", "-o", out},
        std::vector<std::string>{"annot-edit", src, "1", "10", "to-page", "3", "-o", out}}) {
    run(args, &status);
    EXPECT_EQ(status, 1) << args[5];
  }
  run({"annot-edit", src, "1", "10", "to-page", "2", "move", "1", "1", "-o", out}, &status);
  EXPECT_EQ(status, 2);
}

// What annot-add and field-add print is the number the saved file gives the
// new object: the next command takes it, in a run of its own.
TEST(ZzpdfAnnotEdit, CreatedNumbersChainAcrossRuns) {
  zztest::TempDir dir;
  std::string file = textFile(dir);
  int status = -1, step = 0;
  auto next = [&]() { return dir.path() + "/step" + std::to_string(++step) + ".pdf"; };
  std::string out = next();
  const int square = added(run({"annot-add", file, "1", "Square", "20", "20", "60", "60", "-o", out}, &status));
  ASSERT_EQ(status, 0);
  file = out;
  // The saved file holds the object under the printed number.
  EXPECT_NE(zztest::TempDir::read(file).find("\n" + std::to_string(square) + " 0 obj"), std::string::npos) << square;
  out = next();
  EXPECT_EQ(run({"annot-edit", file, "1", std::to_string(square), "move", "10", "10", "-o", out}, &status)
                .rfind("edited\t" + std::to_string(square) + "\tSquare\t30 30 70 70\n", 0),
            0u);
  ASSERT_EQ(status, 0);
  file = out;
  out = next();
  const int note = added(run({"annot-add", file, "1", "reply", std::to_string(square), "seen", "-o", out}, &status));
  ASSERT_EQ(status, 0);
  EXPECT_GT(note, square);
  file = out;
  out = next();
  const int popup = added(run({"annot-add", file, "1", "popup", std::to_string(note), "-o", out}, &status));
  ASSERT_EQ(status, 0);
  file = out;
  const std::string listed = run({"annots", file}, &status);
  for (int num : {square, note, popup}) {
    EXPECT_NE(listed.find("annot\t" + std::to_string(num) + " 0\t"), std::string::npos) << num << "\n" << listed;
  }
  // A field's widget likewise.
  out = next();
  const std::string field = run({"field-add", file, "who", "Tx", "1", "20", "150", "120", "170", "-o", out}, &status);
  ASSERT_EQ(status, 0) << field;
  int widget = 0;
  ASSERT_EQ(std::sscanf(field.c_str(), "added\twho\t%d", &widget), 1) << field;
  file = out;
  out = next();
  run({"annot-edit", file, "1", std::to_string(widget), "box", "20", "140", "140", "170", "-o", out}, &status);
  EXPECT_EQ(status, 0) << widget;
  out = next();
  const std::string removed = run({"annot-remove", file, "1", std::to_string(square), "-o", out}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(removed.rfind("removed\t" + std::to_string(square) + "\t", 0), 0u) << removed;
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
}
