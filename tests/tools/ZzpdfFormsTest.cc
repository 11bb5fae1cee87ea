// zzpdf fields, fill and annot-edit run as programs: the field lines, a
// file filled field by field (qpdf finds nothing wrong, the values read
// back, the filled widgets drawn), annotations moved and restyled, and bad
// arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "Json.h"
#include "PdfBuilder.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"

namespace {

// Runs zzpdf with args through ztest::zzpdf and returns the output it captured. The exit status
// goes to *status, so status must not be null. Each call overwrites it, which is why the tests
// below can keep one variable for many runs, and why it has to be checked before the next run.
std::string run(const std::vector<std::string> &args, int *status) {
  std::string out;
  *status = ztest::zzpdf(args, &out);
  return out;
}

// A 200 x 200 page: a text field "name" below a parent "person", a check
// box "ok" with on state /Yes, a list box "pick", a radio group "r" of two
// widgets, a push button and a square annotation.
std::string formFile(const zztest::TempDir &dir) {
  // Both the /Yes and the /Off appearance get this empty stream, so switching a button between its
  // states cannot by itself change the picture.
  const std::string ap = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
  // Keyed by object number. Objects 10 and 14 are fields without a /Rect of their own: their /Kids
  // are the widgets, so the page's /Annots lists the kids and not the parents. In /Ff, 2097152
  // makes the choice multi-select, 49152 is the radio bit 32768 plus 16384 (one button stays on),
  // and 65536 marks a push button.
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
          "/Annots [11 0 R 12 0 R 13 0 R 15 0 R 16 0 R 17 0 R 18 0 R] >>"},
      {4, zztest::PdfBuilder::streamBody("", "")},
      {10, "<< /T (person) /Kids [11 0 R] >>"},
      {11, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /T (name) /FT /Tx /Rect [10 160 110 180] /P 3 0 R "
           "/MK << /BC [0] /BG [1 1 0.8] >> /DA (/Helv 12 Tf 0 0 1 rg) >>"},
      {12, "<< /Type /Annot /Subtype /Widget /T (ok) /FT /Btn /V /Off /AS /Off /Rect [10 130 30 150] "
           "/MK << /BC [0] >> /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>"},
      {13, "<< /Type /Annot /Subtype /Widget /T (pick) /FT /Ch /Ff 2097152 /Opt [(a) [(b) (Bee)] (c)] "
           "/Rect [10 60 110 120] /MK << /BC [0] >> /DA (/Helv 10 Tf 0 g) >>"},
      {14, "<< /T (r) /FT /Btn /Ff 49152 /Kids [15 0 R 16 0 R] >>"},
      {15, "<< /Type /Annot /Subtype /Widget /Parent 14 0 R /Rect [130 160 150 180] /MK << /BC [0] >> "
           "/AP << /N << /1 20 0 R /Off 21 0 R >> >> /AS /Off >>"},
      {16, "<< /Type /Annot /Subtype /Widget /Parent 14 0 R /Rect [160 160 180 180] /MK << /BC [0] >> "
           "/AP << /N << /2 20 0 R /Off 21 0 R >> >> /AS /Off >>"},
      {17, "<< /Type /Annot /Subtype /Widget /T (go) /FT /Btn /Ff 65536 /Rect [130 100 190 120] "
           "/MK << /CA (Go) /BG [0.8] >> /DA (/Helv 0 Tf 0 g) >>"},
      {18, "<< /Type /Annot /Subtype /Square /Rect [130 20 170 60] /C [1 0 0] >>"},
      {20, ap},
      {21, ap},
  };
  std::string path = dir.path() + "/form.pdf";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before zzpdf, run next by the caller, opens it. /Fields names the roots of the field tree, so
  // 10 and 14 stand in for their kids, and the square 18 is left out because it is no field.
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(
      1, "/AcroForm << /Fields [10 0 R 12 0 R 13 0 R 14 0 R 17 0 R] >>", objs);
  return path;
}

} // namespace

// A field line has eight tab-separated columns: the word field, the full name, type, flags, value,
// selected option indexes, options, and the widgets as page:object:state separated by spaces. A
// dash stands for an empty column. Export lines follow their field and give the widget's index and
// the name of its on-state.
TEST(ZzpdfForms, FieldLines) {
  zztest::TempDir dir;
  int status = -1;
  std::vector<std::string> out = zztest::splitLines(run({"fields", formFile(dir)}, &status));
  EXPECT_EQ(status, 0);
  // The full name joins the partial names from the root, so /T (name) under /T (person) reads
  // person.name. A /V of /Off is listed as a dash, an option with a display text as b=Bee, and the
  // push button has no export line because it has no on-state.
  const std::vector<std::string> expected = {
      "field\tperson.name\tTx\t0\t-\t-\t-\t1:11:Off",
      "field\tok\tBtn\t0\t-\t-\t-\t1:12:Off",
      "export\tok\t0\tYes\t1",
      "field\tpick\tCh\t2097152\t-\t-\ta|b=Bee|c\t1:13:Off",
      "field\tr\tBtn\t49152\t-\t-\t-\t1:15:Off 1:16:Off",
      "export\tr\t0\t1\t2",
      "export\tr\t1\t2\t2",
      "field\tgo\tBtn\t65536\t-\t-\t-\t1:17:Off",
  };
  EXPECT_EQ(out, expected);
}

// Fills one field per run, each run reading the file the previous one wrote, so the last listing
// shows whether a later fill lost an earlier value.
TEST(ZzpdfForms, FillEveryField) {
  zztest::TempDir dir;
  const std::string src = formFile(dir);
  const std::string before = ztest::render(src, 1);
  // The pick step passes two values, and in the reverse of the option order. A selection of
  // several has no single value to print, hence the dash; the final listing shows it as the sorted
  // indexes 0,2 for a and c.
  struct Step {
    std::vector<std::string> args;
    std::string printed;
  } steps[] = {
      {{"person.name", "Zoë"}, "filled\tperson.name\tZoë"},
      {{"ok", "Yes"}, "filled\tok\tYes"},
      {{"pick", "c", "a"}, "filled\tpick\t-"},
      {{"r", "2"}, "filled\tr\t2"},
  };
  std::string file = src;
  int n = 0;
  for (const Step &s : steps) {
    const std::string out = dir.path() + "/filled" + std::to_string(++n) + ".pdf";
    std::vector<std::string> args = {"fill", file};
    args.insert(args.end(), s.args.begin(), s.args.end());
    args.insert(args.end(), {"-o", out});
    int status = -1;
    EXPECT_EQ(run(args, &status), s.printed + "\n") << s.args[0];
    // Fatal, because the next step takes this output as its input and would fail for the wrong
    // reason.
    ASSERT_EQ(status, 0) << s.args[0];
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << s.args[0];
    // The next step starts from the file just written, so the values pile up.
    file = out;
  }
  int status = -1;
  std::vector<std::string> lines = zztest::splitLines(run({"fields", file}, &status));
  // Compared with the unfilled listing, the value column and the widget states change together: r
  // has the value 2, so widget 16, whose on-state is /2, reads 2 while widget 15 stays Off. The
  // flags, options and export lines stay the same.
  const std::vector<std::string> expected = {
      "field\tperson.name\tTx\t0\tZoë\t-\t-\t1:11:Off",
      "field\tok\tBtn\t0\tYes\t-\t-\t1:12:Yes",
      "export\tok\t0\tYes\t1",
      "field\tpick\tCh\t2097152\t-\t0,2\ta|b=Bee|c\t1:13:Off",
      "field\tr\tBtn\t49152\t2\t-\t-\t1:15:Off 1:16:2",
      "export\tr\t0\t1\t2",
      "export\tr\t1\t2\t2",
      "field\tgo\tBtn\t65536\t-\t-\t-\t1:17:Off",
  };
  EXPECT_EQ(lines, expected);
  // The filled widgets are drawn: the page looks different.
  const std::string after = ztest::render(file, 1);
  // Checked first, since an empty rendering would also differ from before and let the next line
  // pass.
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);
  // The source stays as it was.
  lines = zztest::splitLines(run({"fields", src}, &status));
  EXPECT_EQ(lines[0], "field\tperson.name\tTx\t0\t-\t-\t-\t1:11:Off");
}

namespace {

// Dark pixels of a 72 dpi rendering inside (x1, y1)-(x2, y2), PDF units.
int darkIn(const std::string &ppm, int x1, int y1, int x2, int y2) {
  // Counts by PDF coordinates with the origin at the bottom left, while the picture's rows run
  // from the top. At 72 dpi one unit is one pixel, so on a page 200 high y from 23 to 37 becomes
  // the rows 163 to 176.
  int w = 0, h = 0;
  // This pixel is read for the picture's width and height, not for its colour; the height is
  // needed to turn the rows over.
  ztest::pixel(ppm, 0, 0, &w, &h);
  int dark = 0;
  for (int y = h - y2; y < h - y1; ++y) {
    for (int x = x1; x < x2; ++x) {
      const ztest::Rgb p = ztest::pixel(ppm, x, y);
      // A negative red is not counted as a pixel. The limit is on the sum of the channels, so pure
      // red, 255 in all, counts as dark too. Callers therefore measure a little inside a box, to
      // keep a coloured border out of the count.
      if (p.r >= 0 && p.r + p.g + p.b < 300) ++dark;
    }
  }
  return dark;
}

// A 200 x 200 page with a check box "c" at (20 20 40 40) and a radio group
// "r" of widgets at (60 20 80 40) and (100 20 120 40), their on-states /Yes,
// /A and /B. Direct: each /AP /N names its on-state by an empty direct
// dictionary and the form needs its appearances made (as pdfLaTeX writes
// it); otherwise the states are streams, the on-states a filled square.
std::string buttonForm(const zztest::TempDir &dir, bool direct) {
  // The square runs from 3 to 17 in a 20 unit box, 14 by 14 units. That is the same area the test
  // below measures, so a widget drawn from this stream gives about 196 dark pixels.
  const std::string on =
      zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 3 3 14 14 re f");
  const std::string off = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  // Builds the /AP entry for one on-state. In the direct form there is no /Off entry and the
  // on-state holds no drawing, so a checked widget can show ink only if the program makes an
  // appearance for it.
  auto ap = [&](const char *state) {
    return direct ? std::string("/AP << /N << /") + state + " << >> >> >>"
                  : std::string("/AP << /N << /") + state + " 20 0 R /Off 21 0 R >> >>";
  };
  // Shared by the three widgets. /CA (4) in the ZapfDingbats font is a check mark, the glyph to
  // draw when an appearance has to be made; /ZaDb in /DA is resolved through the /DR fonts given
  // to the form below.
  const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /MK << /BC [1 0 0] /CA (4) >> /DA (/ZaDb 10 Tf 0 g) ";
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [10 0 R 12 0 R 13 0 R] >>"},
      {4, zztest::PdfBuilder::streamBody("", "")},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
      {10, "<< " + widget + "/T (c) /FT /Btn /V /Off /AS /Off /Rect [20 20 40 40] " + ap("Yes") + " >>"},
      {11, "<< /T (r) /FT /Btn /Ff 49152 /V /Off /Kids [12 0 R 13 0 R] >>"},
      {12, "<< " + widget + "/Parent 11 0 R /AS /Off /Rect [60 20 80 40] " + ap("A") + " >>"},
      {13, "<< " + widget + "/Parent 11 0 R /AS /Off /Rect [100 20 120 40] " + ap("B") + " >>"},
      {20, on},
      {21, off},
  };
  // The two forms have different names because the test writes both into one directory.
  const std::string path = dir.path() + (direct ? "/direct.pdf" : "/indirect.pdf");
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(
      1,
      std::string("/AcroForm << /Fields [10 0 R 11 0 R] /DR << /Font << /ZaDb 5 0 R >> >>") +
          (direct ? " /NeedAppearances true" : "") + " >>",
      objs);
  return path;
}

} // namespace

// Setting a button field to a value that names a widget's on-state turns
// that widget on, whether /AP /N holds the state as a stream or as a
// direct dictionary; the widget is then drawn checked, and the others of a
// radio group turn off.
TEST(ZzpdfForms, ButtonsSwitchToTheirOnStates) {
  zztest::TempDir dir;
  // The steps build on each other, so lit describes all three widgets after a step and not just
  // the one changed. Setting r to A after B must turn the widget of B off again, while c stays
  // checked from the first step until the last one clears it.
  struct Step {
    const char *name, *value;
    const char *line; // the field's line
    bool lit[3];      // which widgets are drawn checked
  } steps[] = {
      {"c", "Yes", "field\tc\tBtn\t0\tYes\t-\t-\t1:10:Yes", {true, false, false}},
      {"r", "B", "field\tr\tBtn\t49152\tB\t-\t-\t1:12:Off 1:13:B", {true, false, true}},
      {"r", "A", "field\tr\tBtn\t49152\tA\t-\t-\t1:12:A 1:13:Off", {true, true, false}},
      {"c", "Off", "field\tc\tBtn\t0\t-\t-\t-\t1:10:Off", {false, true, false}},
  };
  // The left edges of the three /Rect entries; each box is 20 units wide and spans 20 to 40 in
  // height.
  const int boxes[3] = {20, 60, 100};
  for (bool direct : {true, false}) {
    std::string file = buttonForm(dir, direct);
    const std::string empty = ztest::render(file, 1);
    // Makes sure that the unfilled form has almost no ink in its boxes, so that ink found later
    // comes from the fill. The inset of 3 units on each side leaves the red border out.
    for (int b : boxes) ASSERT_LT(darkIn(empty, b + 3, 23, b + 17, 37), 5) << direct;
    int n = 0;
    for (const Step &s : steps) {
      const std::string what = std::string(direct ? "direct " : "indirect ") + s.name + "=" + s.value;
      // The prefix keeps the outputs of the two forms apart, and the counter keeps a step from
      // writing over the file it reads.
      const std::string out = dir.path() + "/" + (direct ? "d" : "i") + std::to_string(++n) + ".pdf";
      int status = -1;
      run({"fill", file, s.name, s.value, "-o", out}, &status);
      ASSERT_EQ(status, 0) << what;
      EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << what;
      const std::vector<std::string> lines = zztest::splitLines(run({"fields", out}, &status));
      // Looks for the whole line anywhere in the listing, so the value and the state of each
      // widget of the field must match together.
      EXPECT_NE(std::find(lines.begin(), lines.end(), s.line), lines.end()) << what;
      const std::string page = ztest::render(out, 1);
      for (int k = 0; k < 3; ++k) {
        // The measured area is 14 by 14 pixels, 196 in all. An empty box may have up to 4 dark
        // ones and a checked box needs more than 20; the gap leaves room for smoothed edges and
        // for a check mark that covers far less than the filled square.
        const int ink = darkIn(page, boxes[k] + 3, 23, boxes[k] + 17, 37);
        if (s.lit[k]) {
          EXPECT_GT(ink, 20) << what << ": widget " << k << " is drawn checked";
        } else {
          EXPECT_LT(ink, 5) << what << ": widget " << k << " is drawn empty";
        }
      }
      file = out;
    }
  }
}

// The check box of a pdfLaTeX form keeps its on-state as a direct
// dictionary: filled, it reads and draws checked.
TEST(ZzpdfForms, CorpusLatexCheckBoxChecks) {
  const std::string src =
      zztest::corpusDir().empty() ? "" : zztest::corpusDir() + "/010-pdflatex-forms/pdflatex-forms.pdf";
  // read gives the text <missing> for a file that is not there, so a corpus without this document
  // skips the test just as having no corpus does.
  if (src.empty() || zztest::TempDir::read(src) == "<missing>") GTEST_SKIP() << "no corpus";
  zztest::TempDir dir;
  const std::string out = dir.path() + "/checked.pdf";
  int status = -1;
  EXPECT_EQ(run({"fill", src, "Check", "Yes", "-o", out}, &status), "filled\tCheck\tYes\n");
  ASSERT_EQ(status, 0);
  if (wtest::haveQpdf()) EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
  const std::vector<std::string> lines = zztest::splitLines(run({"fields", out}, &status));
  bool checked = false;
  // rfind with position 0 tests for a prefix. The rest of the line must also hold :Yes, the state
  // of a widget, so a value of Yes with the widget still off does not pass.
  for (const std::string &l : lines) checked |= l.rfind("field\tCheck\tBtn\t", 0) == 0 && l.find(":Yes") != l.npos;
  // The listing in the message is produced by another run of zzpdf, which happens only when the
  // check fails.
  EXPECT_TRUE(checked) << run({"fields", out}, &status);
  // The box at (183.6 623.2)-(195.5 640.7) gets its check mark.
  EXPECT_GT(darkIn(ztest::render(out, 1), 186, 626, 193, 638), darkIn(ztest::render(src, 1), 186, 626, 193, 638) + 5);
}

// Status 1 answers a complete command the form cannot satisfy: no such field, a push button, which
// takes no value, or a list where zz is not an option although a is. Status 2 answers a command
// with an argument missing.
TEST(ZzpdfForms, FillRefusals) {
  zztest::TempDir dir;
  const std::string src = formFile(dir);
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"fill", src, "nobody", "x"}, 1},
      {{"fill", src, "go", "x"}, 1},
      {{"fill", src, "pick", "a", "zz"}, 1},
      {{"fill", src, "ok"}, 2},
      {{"fields"}, 2},
  };
  for (const Case &c : cases) {
    int status = -1;
    run(c.args, &status);
    EXPECT_EQ(status, c.status) << c.args.size();
  }
}

TEST(ZzpdfForms, AnnotEdit) {
  zztest::TempDir dir;
  const std::string src = formFile(dir);
  const std::string out = dir.path() + "/edited.pdf";
  int status = -1;
  // One command takes several edits and applies them all to object 18 on page 1. The move is
  // relative: 130 20 170 60 shifted by 10 and -10 gives 140 10 180 50. The two numbers after
  // border come back as "dashed 2" in the annots listing.
  const std::string edited = run({"annot-edit", src, "1", "18", "move", "10", "-10", "color", "0", "0", "1", "border",
                                  "1", "2", "opacity", "0.5", "-o", out},
                                 &status);
  // Takes the first line with its newline. Without a newline, npos + 1 wraps to 0 and the
  // comparison is with an empty string, so it fails instead of reading out of range.
  EXPECT_EQ(edited.substr(0, edited.find('\n') + 1), "edited\t18\tSquare\t140 10 180 50\n");
  // The old and the new place of the square are redrawn.
  EXPECT_NE(edited.find("invalidate\t1\t1\t130 20 170 60\n"), std::string::npos) << edited;
  EXPECT_NE(edited.find("invalidate\t1\t1\t140 10 180 50\n"), std::string::npos) << edited;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
  std::vector<std::string> lines = zztest::splitLines(run({"annots", out}, &status));
  bool found = false;
  for (const std::string &l : lines) {
    // Matches up to the colour and leaves the columns after it open, so the opacity is not
    // compared here.
    if (l.rfind("annot\t18 0\tSquare\t140 10 180 50\t0x0\tdashed 2\t0 0 1\t", 0) == 0) found = true;
  }
  EXPECT_TRUE(found);

  // A widget restyled gets a new appearance drawn from the field.
  const std::string w = dir.path() + "/widget.pdf";
  // Unlike move, box gives the new corners themselves: the widget grows from 10 160 110 180 to 10
  // 150 150 190.
  const std::string widget =
      run({"annot-edit", src, "1", "11", "box", "10", "150", "150", "190", "inner", "1", "0", "0", "-o", w}, &status);
  EXPECT_EQ(widget.substr(0, widget.find('\n') + 1), "edited\t11\tWidget\t10 150 150 190\n");
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(w)), "");
  EXPECT_NE(ztest::render(w, 1), ztest::render(src, 1));

  // Here 2 stands for an unknown edit or one with too few numbers, and 1 for an edit that has its
  // arguments but cannot be done: no object 99, a distance that is not a number, or line ends for
  // a square.
  struct Bad {
    std::vector<std::string> args;
    int status;
  } bad[] = {
      {{"annot-edit", src, "1", "99", "move", "1", "1"}, 1},   {{"annot-edit", src, "1", "18", "spin", "1"}, 2},
      {{"annot-edit", src, "1", "18", "move", "1"}, 2},        {{"annot-edit", src, "1", "18", "move", "x", "1"}, 1},
      {{"annot-edit", src, "1", "18", "arrows", "A", "B"}, 1},
  };
  for (const Bad &b : bad) {
    run(b.args, &status);
    // args[4] is the name of the edit, present in each case above.
    EXPECT_EQ(status, b.status) << b.args[4];
  }
}

namespace {

// name, type and value of each field as qpdf --json reports them (one
// entry per widget, so duplicates collapse); false when qpdf cannot tell.
bool qpdfFields(const std::string &path, std::set<std::string> *out) {
  std::string text;
  // 3: warnings, the JSON still there.
  const int status = wtest::runQpdf({"--json", "--json-key=acroform", path}, &text);
  // Any other status counts as "qpdf cannot tell", and callers then pass over the file instead of
  // failing on it.
  if (status != 0 && status != 3) return false;
  zztest::JsonValue json;
  std::string err;
  // The captured text may go on after the JSON, for instance with warnings. The last closing brace
  // at the start of a line ends the outermost object, and the text is cut right behind it before
  // parsing.
  const size_t end = text.rfind("\n}");
  if (end == std::string::npos || !zztest::parseJson(text.substr(0, end + 2), &json, &err)) return false;
  const zztest::JsonValue *form = json.get("acroform");
  const zztest::JsonValue *fields = form ? form->get("fields") : nullptr;
  if (!fields) return false;
  for (const zztest::JsonValue &f : fields->items) {
    const zztest::JsonValue *name = f.get("fullname"), *type = f.get("fieldtype"), *value = f.get("value");
    if (!name || !type) continue;
    // A value that is not a string, such as null or the array of a multiple selection, becomes a
    // dash, as in the zzpdf listing.
    std::string v = value && value->kind == zztest::JsonValue::String ? value->text : "-";
    // qpdf may mark text strings with u: in its JSON; the mark is not part of the value.
    if (v.rfind("u:", 0) == 0) v = v.substr(2);
    // Must come before the slash is removed: /Off means no value and turns into a dash, while /Yes
    // goes on to the next line and becomes Yes.
    if (v == "/Off") v = "-";
    if (!v.empty() && v[0] == '/') v = v.substr(1);
    // The type arrives as a PDF name, such as /Tx, so its first character is dropped to match
    // zzpdf's Tx.
    out->insert(name->text + "\t" + type->text.substr(1) + "\t" + v);
  }
  return true;
}

// The same three columns of zzpdf fields.
std::set<std::string> zzpdfFields(const std::string &path) {
  int status = -1;
  std::set<std::string> out;
  for (const std::string &l : zztest::splitLines(run({"fields", path}, &status))) {
    std::vector<std::string> cols;
    std::stringstream in(l);
    for (std::string c; std::getline(in, c, '\t');) cols.push_back(c);
    // Picks name, type and value out of the eight columns. Export and other lines are passed over
    // because their first column differs.
    if (cols.size() >= 5 && cols[0] == "field") out.insert(cols[1] + "\t" + cols[2] + "\t" + cols[4]);
  }
  EXPECT_EQ(status, 0) << path;
  return out;
}

} // namespace

// Uses qpdf as an independent reader: first both programs must agree on the fields of each corpus
// form, then each text value written by zzpdf must be found again by qpdf.
TEST(ZzpdfForms, CorpusFormsAgreeWithQpdfAndFill) {
  if (zztest::corpusDir().empty() || !wtest::haveQpdf()) GTEST_SKIP() << "no corpus or no qpdf";
  zztest::TempDir dir;
  int forms = 0;
  for (const zztest::CorpusFile &f : zztest::corpusFiles()) {
    if (!f.present || f.encrypted) continue;
    std::set<std::string> expected;
    // Files that qpdf cannot read, or that have no fields, are not counted as forms.
    if (!qpdfFields(f.path, &expected) || expected.empty()) continue;
    ++forms;
    EXPECT_EQ(zzpdfFields(f.path), expected) << f.path;
    // Every text field filled in turn; the file stays sound and shows them.
    std::string file = f.path;
    int step = 0;
    for (const std::string &entry : expected) {
      const std::string name = entry.substr(0, entry.find('\t'));
      if (entry.find("\tTx\t") == std::string::npos) continue;
      // The form and step numbers make each name unique, since all corpus files share one
      // directory and each step reads the output of the one before.
      const std::string out = dir.path() + "/fill" + std::to_string(forms) + "_" + std::to_string(++step) + ".pdf";
      int status = -1;
      run({"fill", file, name, "Filled " + std::to_string(step), "-o", out}, &status);
      // Fatal for the whole test, not just for this file, because the following steps would read
      // an output that was never written.
      ASSERT_EQ(status, 0) << f.path << " " << name;
      EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << f.path << " " << name;
      std::set<std::string> now;
      ASSERT_TRUE(qpdfFields(out, &now));
      // The entry must match in name, type and value, so a fill that landed in another field is
      // caught as well.
      EXPECT_EQ(now.count(name + "\tTx\tFilled " + std::to_string(step)), 1u) << f.path << " " << name;
      file = out;
    }
    // A form without text fields was never filled and would render the same as its source.
    if (file != f.path) {
      const std::string after = ztest::render(file, 1);
      EXPECT_FALSE(after.empty()) << f.path;
      EXPECT_NE(after, ztest::render(f.path, 1)) << f.path;
    }
  }
  // Keeps the test from passing without having looked at a single form.
  EXPECT_GT(forms, 0);
}

TEST(ZzpdfForms, FieldAddAndFdfExchange) {
  zztest::TempDir dir;
  const std::string src = formFile(dir);
  const std::string added = dir.path() + "/added.pdf";
  int status = -1;
  // The dotted name asks for a field c below b below a, none of which exist in the source form.
  const std::string out = run({"field-add", src, "a.b.c", "Tx", "1", "10", "10", "90", "30", "-o", added}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("added\ta.b.c\t", 0), 0u) << out;
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(added)), "");
  std::vector<std::string> lines = zztest::splitLines(run({"fields", added}, &status));
  ASSERT_FALSE(lines.empty());
  // The new field is listed last. No --flags was given, yet it reads back with flags 262144. Its
  // object number is left out of the comparison.
  EXPECT_EQ(lines.back().rfind("field\ta.b.c\tTx\t262144\t-\t-\t-\t1:", 0), 0u) << lines.back();
  // Another type under the name, and bad arguments.
  run({"field-add", added, "a.b.c", "Ch", "1", "10", "10", "90", "30", "-o", dir.path() + "/x.pdf"}, &status);
  // The name already belongs to a Tx field, so adding a Ch field under it is refused.
  EXPECT_EQ(status, 1);
  // Input and output are the same file here, so the program must cope with saving over what it has
  // opened. The flags 0x18000 ask for a radio button (0x8000) and a push button (0x10000) at once.
  run({"field-add", added, "r2", "Btn", "1", "10", "10", "30", "30", "--flags", "0x18000", "-o", added}, &status);
  EXPECT_EQ(status, 0);
  lines = zztest::splitLines(run({"fields", added}, &status));
  ASSERT_GE(lines.size(), 2u);
  // Of the two flags just 0x8000, which is 32768, is left. The field line is second to last
  // because its export line follows it; the on-state is named Yes without having been asked for.
  EXPECT_EQ(lines[lines.size() - 2].rfind("field\tr2\tBtn\t32768\t", 0), 0u) << "the radio flag wins";
  EXPECT_EQ(lines.back(), "export\tr2\t0\tYes\t1");
  // Malformed commands, in order: page 0, a missing coordinate, a coordinate that is not a number,
  // flags that are not a number, and an unknown word where export or import is expected.
  for (const std::vector<std::string> &bad :
       std::vector<std::vector<std::string>>{{"field-add", src, "n", "Tx", "0", "1", "1", "2", "2"},
                                             {"field-add", src, "n", "Tx", "1", "1", "1", "2"},
                                             {"field-add", src, "n", "Tx", "1", "1", "x", "2", "2"},
                                             {"field-add", src, "n", "Tx", "1", "1", "1", "2", "2", "--flags", "z"},
                                             {"fields-fdf", src, "send", "x.fdf"}}) {
    run(bad, &status);
    EXPECT_EQ(status, 2) << bad[1];
  }
  // Page 9 is a valid page number as such, but the document has one page, so this is status 1 and
  // not the 2 given for page 0.
  run({"field-add", src, "n", "Tx", "9", "1", "1", "2", "2"}, &status);
  EXPECT_EQ(status, 1) << "no page 9";

  // Values out to FDF and into the unfilled form.
  const std::string filled = dir.path() + "/filled.pdf", fdf = dir.path() + "/values.fdf";
  run({"fill", src, "person.name", "Zoë", "-o", filled}, &status);
  ASSERT_EQ(status, 0);
  run({"fill", filled, "r", "2", "-o", filled}, &status);
  ASSERT_EQ(status, 0);
  // The count covers the five fields of the form, person.name, ok, pick, r and go, although two of
  // them were filled.
  EXPECT_EQ(run({"fields-fdf", filled, "export", fdf}, &status), "exported\t5\n");
  ASSERT_EQ(status, 0);
  const std::string into = dir.path() + "/into.pdf";
  // The values go into the unfilled source, so what the listing below shows can have come only
  // through the FDF file.
  EXPECT_EQ(run({"fields-fdf", src, "import", fdf, "-o", into}, &status), "imported\t5\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(into)), "");
  lines = zztest::splitLines(run({"fields", into}, &status));
  EXPECT_EQ(lines[0], "field\tperson.name\tTx\t0\tZoë\t-\t-\t1:11:Off");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "field\tr\tBtn\t49152\t2\t-\t-\t1:15:Off 1:16:2"), lines.end());
  // Importing a PDF in place of an FDF file gives a warning and a count of zero.
  const std::string pdfAsFdf = run({"fields-fdf", src, "import", src, "-o", into}, &status);
  EXPECT_NE(pdfAsFdf.find("May not be a FDF file"), std::string::npos);
  EXPECT_NE(pdfAsFdf.find("imported\t0\n"), std::string::npos) << "a PDF names no fields";
  run({"fields-fdf", src, "import", dir.path() + "/none.fdf"}, &status);
  EXPECT_EQ(status, 1);
}

TEST(ZzpdfForms, FillAndFlatten) {
  zztest::TempDir dir;
  const std::string src = formFile(dir), out = dir.path() + "/flat.pdf";
  int status = -1;
  EXPECT_EQ(run({"fill", src, "person.name", "Flat", "--flatten", "-o", out}, &status), "filled\tperson.name\tFlat\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
  // Flattening is not limited to the field named in the command: the listing is empty although one
  // of five fields was filled.
  EXPECT_EQ(run({"fields", out}, &status), "") << "every field is page content now";
  const std::string flat = ztest::render(out, 1);
  EXPECT_FALSE(flat.empty());
  EXPECT_NE(flat, ztest::render(src, 1));
}

TEST(ZzpdfForms, SignatureAndLineDestinationLines) {
  zztest::TempDir dir;
  // Object 11 is the value of the signature field and is shown by a signature line of its own, so
  // the value column of the field stays a dash. Field l carries two destination arrays, one of
  // them with a fraction.
  std::map<int, std::string> objs = {
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [10 0 R 12 0 R] >>"},
      {4, zztest::PdfBuilder::streamBody("", "")},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (s) /Rect [0 0 0 0] /V 11 0 R >>"},
      {11, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
           "/Contents <00> >>"},
      {12, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (l) /Rect [0 0 50 50] /Opt [(a)] "
           "/DIDAZ_LINE_DESTS [[1 2 3 4] [5 6 7.5 8]] >>"},
  };
  const std::string path = dir.path() + "/sig.pdf";
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(
      1, "/AcroForm << /Fields [10 0 R 12 0 R] >>", objs);
  int status = -1;
  const std::vector<std::string> lines = zztest::splitLines(run({"fields", path}, &status));
  EXPECT_EQ(status, 0);
  // The extra lines come directly after the field they belong to. Line destinations are numbered
  // from 0, and whole numbers print without a decimal point while 7.5 keeps its fraction.
  const std::vector<std::string> expected = {
      "field\ts\tSig\t0\t-\t-\t-\t1:10:Off", "signature\ts\tAdobe.PPKLite\tadbe.pkcs7.detached\t0 10 20 30",
      "field\tl\tCh\t0\t-\t-\ta\t1:12:Off",  "linedest\tl\t0\t1 2 3 4",
      "linedest\tl\t1\t5 6 7.5 8",
  };
  EXPECT_EQ(lines, expected);
}

namespace {

std::vector<std::string> columns(const std::string &line) {
  std::vector<std::string> cols;
  std::stringstream in(line);
  for (std::string c; std::getline(in, c, '\t');) cols.push_back(c);
  return cols;
}

// What to fill into a field of a `fields` listing, "" for none: text for
// text fields, the first option of a choice, the last widget's export
// value of a check box or radio group.
std::string fillValue(const std::vector<std::string> &field, const std::vector<std::string> &exports, int step) {
  // Expects a field line with at least seven columns, which listing below makes sure of.
  const std::string &type = field[2];
  const int flags = std::stoi(field[3]);
  if (type == "Tx") return "Filled " + std::to_string(step);
  // An option reads export=display and options are joined by a bar, so cutting at whichever comes
  // first gives the export value: "r=Red|g=Green" gives r and "a|b=Bee|c" gives a.
  if (type == "Ch") return field[6] == "-" ? "" : field[6].substr(0, field[6].find_first_of("|="));
  // Bit 0x10000 marks a push button, which has nothing to fill. Taking the last export value means
  // that in a radio group it is the last widget that must turn on, not the first.
  if (type == "Btn" && !(flags & 0x10000) && !exports.empty()) return exports.back();
  return "";
}

// The fields of a `fields` listing with the export values of their
// widgets.
std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> listing(const std::string &path) {
  int status = -1;
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> fields;
  for (const std::string &l : zztest::splitLines(run({"fields", path}, &status))) {
    const std::vector<std::string> cols = columns(l);
    // The length check lets the callers use the columns up to index 7 without testing again.
    if (cols[0] == "field" && cols.size() >= 8) fields.push_back({cols, {}});
    // An export line goes to the field read last, which relies on zzpdf printing export lines
    // right after their field. Their order is that of the widgets in column 7.
    if (cols[0] == "export" && cols.size() >= 4 && !fields.empty()) fields.back().second.push_back(cols[3]);
  }
  EXPECT_EQ(status, 0) << path;
  return fields;
}

// Every field of src filled in turn through zzpdf fill; the file passes
// qpdf, reopens with the values (a radio group with on exactly the widgets
// of its value) and renders them. The number of fields filled.
int fillWhole(const std::string &src, const zztest::TempDir &dir, const std::string &tag) {
  std::string file = src;
  // Full field name to the value written. It keeps a name that is listed twice from being filled
  // twice, and later gives the values to compare with.
  std::map<std::string, std::string> filled;
  int step = 0, status = -1;
  for (const auto &[field, exports] : listing(src)) {
    // step also grows for fields that are skipped, so the numbers in the text values and file
    // names may have gaps but do not repeat.
    const std::string value = fillValue(field, exports, ++step);
    if (value.empty() || filled.count(field[1])) continue;
    const std::string out = dir.path() + "/" + tag + "_" + std::to_string(step) + ".pdf";
    run({"fill", file, field[1], value, "-o", out}, &status);
    EXPECT_EQ(status, 0) << src << " " << field[1];
    // Gives up on this document, since the next fill would need the file that was not written; the
    // failure is already recorded.
    if (status != 0) return 0;
    filled[field[1]] = value;
    file = out;
  }
  // Nothing was fillable, so there is no new file to check and the rendering could not differ.
  if (file == src) return 0;
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(file)), "") << src;
  for (const auto &[cols, exports] : listing(file)) {
    // Choices are left out because a list can report its selection by index with a dash as its
    // value, as pick does above.
    if (!filled.count(cols[1]) || cols[2] == "Ch") continue;
    EXPECT_EQ(cols[4], filled[cols[1]]) << src << " " << cols[1];
    // Bit 0x8000 marks a radio group; a single check box is covered by the value compared above.
    if (cols[2] != "Btn" || !(std::stoi(cols[3]) & 0x8000)) continue;
    std::stringstream ws(cols[7]);
    size_t k = 0;
    for (std::string w; ws >> w; ++k) {
      // A widget reads page:object:state, so the part after the last colon is the state. In
      // "1:15:Off 1:16:2" the first widget is off and the second on.
      const bool on = w.substr(w.rfind(':') + 1) != "Off";
      // A widget must be on exactly when its export value equals the filled one, so with the value
      // 2 and the exports 1 and 2 the first is off and the second on. Widgets that share an export
      // value are expected to be on together.
      if (k < exports.size()) EXPECT_EQ(on, exports[k] == filled[cols[1]]) << src << " " << cols[1] << " " << k;
    }
  }
  const std::string after = ztest::render(file, 1);
  EXPECT_FALSE(after.empty()) << src;
  EXPECT_NE(after, ztest::render(src, 1)) << src;
  return (int)filled.size();
}

} // namespace

TEST(ZzpdfForms, CorpusFormsFilledWhole) {
  if (zztest::corpusDir().empty() || !wtest::haveQpdf()) GTEST_SKIP() << "no corpus or no qpdf";
  zztest::TempDir dir;
  int forms = 0;
  for (const zztest::CorpusFile &f : zztest::corpusFiles()) {
    if (!f.present || f.encrypted) continue;
    std::set<std::string> listed;
    if (!qpdfFields(f.path, &listed) || listed.empty()) continue;
    ++forms;
    // The count returned is not checked, as a corpus form may hold nothing that can be filled;
    // what goes wrong is reported inside fillWhole.
    fillWhole(f.path, dir, "corpus" + std::to_string(forms));
  }
  EXPECT_GT(forms, 0);
}

// A form typeset with hyperref: made from its source when pdflatex is
// there, else the PDF made once from it.
TEST(ZzpdfForms, LatexFormFilledWhole) {
  if (!wtest::haveQpdf()) GTEST_SKIP() << "no qpdf";
  zztest::TempDir dir;
  const std::string data = std::string(ZZ_TEST_DATA_DIR) + "/forms/";
  std::string pdf = data + "hyperref-form.pdf";
  // Asking for the version is a cheap way to learn whether pdflatex can be run at all.
  if (zztest::runProgram("pdflatex", {"-version"}) == 0) {
    // The source is copied so that pdflatex works in the temporary directory and leaves the test
    // data alone. The stream closes at the end of the statement, before pdflatex reads the copy.
    std::ofstream(dir.path() + "/hyperref-form.tex", std::ios::binary)
        << zztest::TempDir::read(data + "hyperref-form.tex");
    std::string out;
    // nonstopmode keeps pdflatex from waiting for input and halt-on-error turns the first error
    // into a failing status, so a broken source ends the test with the log as its message.
    ASSERT_EQ(zztest::runProgram("pdflatex",
                                 {"-interaction=nonstopmode", "-halt-on-error", "-output-directory=" + dir.path(),
                                  dir.path() + "/hyperref-form.tex"},
                                 &out),
              0)
        << out;
    pdf = dir.path() + "/hyperref-form.pdf";
  }
  // Five of the six fields listed below take a value; fillValue gives none for the remaining one.
  EXPECT_EQ(fillWhole(pdf, dir, "latex"), 5) << "name, notes, agree, colour, size";
  int status = -1;
  const auto fields = listing(pdf);
  // Fatal, because the next lines index into the list.
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[1].first[3], "4096") << "the multi-line text field";
  EXPECT_EQ(fields[3].first[6], "r=Red|g=Green|b=Blue");
  run({"fields", pdf}, &status);
  EXPECT_EQ(status, 0);
}
