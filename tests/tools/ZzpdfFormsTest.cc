// zzpdf fields, fill and annot-edit run as programs: the field lines, a
// file filled field by field (qpdf finds nothing wrong, the values read
// back, the filled widgets drawn), annotations moved and restyled, and bad
// arguments.
#include <gtest/gtest.h>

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

std::string run(const std::vector<std::string> &args, int *status) {
  std::string out;
  *status = ztest::zzpdf(args, &out);
  return out;
}

// A 200 x 200 page: a text field "name" below a parent "person", a check
// box "ok" with on state /Yes, a list box "pick", a radio group "r" of two
// widgets, a push button and a square annotation.
std::string formFile(const zztest::TempDir &dir) {
  const std::string ap = zztest::PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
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
  std::ofstream(path, std::ios::binary) << zztest::PdfBuilder::documentWith(
      1, "/AcroForm << /Fields [10 0 R 12 0 R 13 0 R 14 0 R 17 0 R] >>", objs);
  return path;
}

} // namespace

TEST(ZzpdfForms, FieldLines) {
  zztest::TempDir dir;
  int status = -1;
  std::vector<std::string> out = zztest::splitLines(run({"fields", formFile(dir)}, &status));
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = {
      "field\tperson.name\tTx\t0\t-\t-\t-\t1:11:Off",
      "field\tok\tBtn\t0\t-\t-\t-\t1:12:Off",
      "field\tpick\tCh\t2097152\t-\t-\ta|b=Bee|c\t1:13:Off",
      "field\tr\tBtn\t49152\t-\t-\t-\t1:15:Off 1:16:Off",
      "field\tgo\tBtn\t65536\t-\t-\t-\t1:17:Off",
  };
  EXPECT_EQ(out, expected);
}

TEST(ZzpdfForms, FillEveryField) {
  zztest::TempDir dir;
  const std::string src = formFile(dir);
  const std::string before = ztest::render(src, 1);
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
    ASSERT_EQ(status, 0) << s.args[0];
    EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << s.args[0];
    file = out;
  }
  int status = -1;
  std::vector<std::string> lines = zztest::splitLines(run({"fields", file}, &status));
  const std::vector<std::string> expected = {
      "field\tperson.name\tTx\t0\tZoë\t-\t-\t1:11:Off",
      "field\tok\tBtn\t0\tYes\t-\t-\t1:12:Yes",
      "field\tpick\tCh\t2097152\t-\t0,2\ta|b=Bee|c\t1:13:Off",
      "field\tr\tBtn\t49152\t2\t-\t-\t1:15:Off 1:16:2",
      "field\tgo\tBtn\t65536\t-\t-\t-\t1:17:Off",
  };
  EXPECT_EQ(lines, expected);
  // The filled widgets are drawn: the page looks different.
  const std::string after = ztest::render(file, 1);
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);
  // The source stays as it was.
  lines = zztest::splitLines(run({"fields", src}, &status));
  EXPECT_EQ(lines[0], "field\tperson.name\tTx\t0\t-\t-\t-\t1:11:Off");
}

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
  EXPECT_EQ(run({"annot-edit", src, "1", "18", "move", "10", "-10", "color", "0", "0", "1", "border", "1", "2",
                 "opacity", "0.5", "-o", out},
                &status),
            "edited\t18\tSquare\t140 10 180 50\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "");
  std::vector<std::string> lines = zztest::splitLines(run({"annots", out}, &status));
  bool found = false;
  for (const std::string &l : lines) {
    if (l.rfind("annot\t18 0\tSquare\t140 10 180 50\t0x0\tdashed 2\t0 0 1\t", 0) == 0) found = true;
  }
  EXPECT_TRUE(found);

  // A widget restyled gets a new appearance drawn from the field.
  const std::string w = dir.path() + "/widget.pdf";
  EXPECT_EQ(
      run({"annot-edit", src, "1", "11", "box", "10", "150", "150", "190", "inner", "1", "0", "0", "-o", w}, &status),
      "edited\t11\tWidget\t10 150 150 190\n");
  EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(w)), "");
  EXPECT_NE(ztest::render(w, 1), ztest::render(src, 1));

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
  if (status != 0 && status != 3) return false;
  zztest::JsonValue json;
  std::string err;
  const size_t end = text.rfind("\n}");
  if (end == std::string::npos || !zztest::parseJson(text.substr(0, end + 2), &json, &err)) return false;
  const zztest::JsonValue *form = json.get("acroform");
  const zztest::JsonValue *fields = form ? form->get("fields") : nullptr;
  if (!fields) return false;
  for (const zztest::JsonValue &f : fields->items) {
    const zztest::JsonValue *name = f.get("fullname"), *type = f.get("fieldtype"), *value = f.get("value");
    if (!name || !type) continue;
    std::string v = value && value->kind == zztest::JsonValue::String ? value->text : "-";
    if (v.rfind("u:", 0) == 0) v = v.substr(2);
    if (v == "/Off") v = "-";
    if (!v.empty() && v[0] == '/') v = v.substr(1);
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
    if (cols.size() >= 5) out.insert(cols[1] + "\t" + cols[2] + "\t" + cols[4]);
  }
  EXPECT_EQ(status, 0) << path;
  return out;
}

} // namespace

TEST(ZzpdfForms, CorpusFormsAgreeWithQpdfAndFill) {
  if (zztest::corpusDir().empty() || !wtest::haveQpdf()) GTEST_SKIP() << "no corpus or no qpdf";
  zztest::TempDir dir;
  int forms = 0;
  for (const zztest::CorpusFile &f : zztest::corpusFiles()) {
    if (!f.present || f.encrypted) continue;
    std::set<std::string> expected;
    if (!qpdfFields(f.path, &expected) || expected.empty()) continue;
    ++forms;
    EXPECT_EQ(zzpdfFields(f.path), expected) << f.path;
    // Every text field filled in turn; the file stays sound and shows them.
    std::string file = f.path;
    int step = 0;
    for (const std::string &entry : expected) {
      const std::string name = entry.substr(0, entry.find('\t'));
      if (entry.find("\tTx\t") == std::string::npos) continue;
      const std::string out = dir.path() + "/fill" + std::to_string(forms) + "_" + std::to_string(++step) + ".pdf";
      int status = -1;
      run({"fill", file, name, "Filled " + std::to_string(step), "-o", out}, &status);
      ASSERT_EQ(status, 0) << f.path << " " << name;
      EXPECT_EQ(wtest::qpdfCheck(zztest::TempDir::read(out)), "") << f.path << " " << name;
      std::set<std::string> now;
      ASSERT_TRUE(qpdfFields(out, &now));
      EXPECT_EQ(now.count(name + "\tTx\tFilled " + std::to_string(step)), 1u) << f.path << " " << name;
      file = out;
    }
    if (file != f.path) {
      const std::string after = ztest::render(file, 1);
      EXPECT_FALSE(after.empty()) << f.path;
      EXPECT_NE(after, ztest::render(f.path, 1)) << f.path;
    }
  }
  EXPECT_GT(forms, 0);
}
