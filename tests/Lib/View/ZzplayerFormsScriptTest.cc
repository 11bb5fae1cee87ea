// zzplayer script filling forms and answering quizzes as a person does:
// clicks on the widgets, typing and keys, checking and clearing answers,
// and the saved file read back by zzpdf fields; hostile quizzes end
// cleanly with their texts printed literally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corpus.h"
#include "QuizDoc.h"
#include "RunProgram.h"
#include "ZzplayerRun.h"

namespace {

class ZzplayerFormsScript : public ZzplayerRun {
protected:
  std::string fields(const std::string &file) {
    std::string out;
    EXPECT_EQ(zztest::runProgram(ZZPDF_PATH, {"fields", file}, &out), 0) << out;
    return out;
  }
  // Every step in order in out.
  static void inOrder(const std::string &out, const std::vector<std::string> &steps) {
    std::size_t at = 0;
    for (const std::string &step : steps) {
      const std::size_t found = out.find(step, at);
      ASSERT_NE(found, std::string::npos) << step << "\n" << out;
      at = found + step.size();
    }
  }
};

// The quiz page (400 x 400) in an 800 x 600 view fits its height at 1.5
// and is centred: the widget in slot k (rows of six) is clicked at its
// centre.
std::string slotClick(int k) {
  const double x = 100 + 1.5 * (45 + 60 * (k % 6)), y = 1.5 * (40 + 30 * (k / 6));
  return "click " + std::to_string(x) + " " + std::to_string(y) + "\nwait 1\n";
}

TEST_F(ZzplayerFormsScript, FillsTheCorpusFormsAndSavesThem) {
  if (zztest::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char *file;
    const char *script;
    std::vector<std::string> printed;
    std::vector<std::string> saved;
  };
  const Case cases[] = {
      {"012-libreoffice-form/libreoffice-form.pdf",
       // First Name typed into and committed by Return; gdpr on; other on
       // and off again; the second radio button; an emoji refused.
       "click 303 90\nwait 1\ntype  Smith\ntype \xF0\x9F\x98\x80\nkey return\n"
       "click 233.4 198.9\nwait 1\nclick 233.4 210.1\nwait 1\nclick 233.4 210.1\nwait 1\n"
       "click 273.7 132.2\nwait 1\nclick 273.7 132.2\nwait 1\nsave OUT\n",
       {"field \"First Name\" value \"Alice Smith\"", "field \"gdpr\" value \"Yes\"", "field \"other\" value \"Yes\"",
        "field \"other\" value \"\"", "field \"female\" value \"2\"", "saved", "loading counter 0"},
       {"field\tFirst Name\tTx\t0\tAlice Smith\t", "field\tfemale\tBtn\t49152\t2\t-\t-\t1:7:Off 1:9:2",
        "field\tgdpr\tBtn\t0\tYes\t-\t-\t1:11:Yes", "field\tother\tBtn\t0\t-\t-\t-\t1:12:Off"}},
      {"010-pdflatex-forms/pdflatex-forms.pdf",
       // Typed text reaches the field when a touch ends on another widget.
       "click 339 100.5\nwait 1\ntype Ada\nclick 311.8 121.3\nwait 1\nsave OUT\n",
       {"field \"Name\" value \"Ada\"", "field \"Check\" value \"Yes\"", "saved"},
       {"field\tName\tTx\t0\tAda\t", "field\tCheck\tBtn\t0\tYes\t"}},
  };
  for (const Case &c : cases) {
    const std::string out = temp.path(std::string("filled-") + std::to_string(&c - cases) + ".pdf");
    std::string text = c.script;
    text.replace(text.find("OUT"), 3, out);
    const std::string script = temp.write("fill.txt", text);
    const std::string printed = run({"script", zztest::corpusDir() + "/" + c.file, script, "--view", "800x600"});
    inOrder(printed, c.printed);
    const std::string saved = fields(out);
    for (const std::string &line : c.saved) EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
  }
}

TEST_F(ZzplayerFormsScript, AnswersAQuizChecksItAndClearsIt) {
  zztest::QuizDoc q;
  q.question("ZAZIZEZEZ_G.P1.Q", "B");                                        // slot 0
  q.buttons("/FT /Btn /Ff 49152 /T (ZAZIZEZEZ_G.P1.A)", {"A", "B", "C"}, ""); // slots 1-3
  q.question("ZAZIZEZEZ_G.P2.Q", "cat^kitten");                               // slot 4
  q.text("ZAZIZEZEZ_G.P2.A");                                                 // slot 5
  q.text("ZAZIZEZEZ_G.SCORE", "", "/ZAZIZEZEZ_PERFECT_SCORE 10 /ZAZIZEZEZ_SCORE_FORMAT (<S>/<P> \\(<R>%\\))"); // 6
  const std::string file = temp.write("quiz.pdf", q.bytes());
  const std::string out = temp.path("graded.pdf");
  const std::string script = temp.write("quiz.txt", slotClick(3) + slotClick(5) + "type Kitten\nkey return\n" +
                                                        "check-answers\nsave " + out + "\nclear-answers\n");
  const std::string printed = run({"script", file, script, "--view", "800x600"});
  inOrder(printed,
          {"field \"ZAZIZEZEZ_G.P1.A\" value \"C\"", "field \"ZAZIZEZEZ_G.P2.A\" value \"Kitten\"", "check-answers",
           "field \"ZAZIZEZEZ_G.SCORE\" value \"5/10 (50%)\"", "quiz \"G.P1\" result 1", "quiz \"G.P2\" result 0",
           "mark \"ZAZIZEZEZ_G.P1.Q\" X", "score \"ZAZIZEZEZ_G.SCORE\" \"5/10 (50%)\"", "saved", "clear-answers",
           "quiz \"G.P1\" result 2", "quiz \"G.P2\" result 2", "loading counter 0"});
  // The B button is shown as the answer of the wrong item.
  EXPECT_NE(printed.find("mark \"ZAZIZEZEZ_G.P1.A\" option"), std::string::npos) << printed;
  // Graded and saved: the score is in the file.
  EXPECT_NE(fields(out).find("ZAZIZEZEZ_G.SCORE\tTx\t0\t5/10 (50%)\t"), std::string::npos);
  std::string check;
  EXPECT_EQ(zztest::runProgram("qpdf", {"--check", out}, &check), 0) << check;
}

TEST_F(ZzplayerFormsScript, HostileQuizTextsArePrintedLiterally) {
  zztest::QuizDoc q;
  const std::string key(65536, 'k');
  q.question("ZAZIZEZEZ_G.P1.Q", "%s%n" + key + "^%n");
  q.text("ZAZIZEZEZ_G.P1.A", "%n", "/MaxLen -7");
  std::string format = "%s%n%x";
  for (int i = 0; i < 5000; ++i) format += "<S><R>";
  q.text("ZAZIZEZEZ_G.SCORE", "", "/ZAZIZEZEZ_PERFECT_SCORE 7 /ZAZIZEZEZ_SCORE_FORMAT " + zztest::pdfLiteral(format));
  const std::string file = temp.write("hostile.pdf", q.bytes());
  const std::string out = temp.path("hostile-out.pdf");
  const std::string script = temp.write("hostile.txt", "check-answers\nsave " + out + "\n");
  const std::string printed = run({"script", file, script, "--view", "800x600"});
  EXPECT_NE(printed.find("quiz \"G.P1\" result 0"), std::string::npos) << printed.substr(0, 2000);
  EXPECT_NE(printed.find("score \"ZAZIZEZEZ_G.SCORE\" \"%s%n%x71007100"), std::string::npos);
  EXPECT_NE(printed.find("loading counter 0"), std::string::npos);
  EXPECT_NE(fields(out).find("%s%n%x71007100"), std::string::npos);
  // The saved file is sound.
  std::string check;
  EXPECT_EQ(zztest::runProgram("qpdf", {"--check", out}, &check), 0) << check;
}

} // namespace
