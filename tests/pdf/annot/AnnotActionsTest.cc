// The action table of annotations: the main action from /A or /Dest, the
// additional triggers of /AA, and what movies, sounds, attachments and rich
// media add.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnnotDoc.h"
#include "ErrorCapture.h"
#include "PdfBuilder.h"
#include "pdf/action/LinkAction.h"
#include "pdf/action/MediaAction.h"
#include "pdf/annot/Annot.h"

using zztest::AnnotFixture;
using zztest::PdfBuilder;

namespace {

// "key:kind" for every entry of the table, in order.
std::vector<std::string> table(Annot *a) {
  // An annotation without a table gives the same empty list as one with an empty table, so the
  // cases with {} accept both.
  std::vector<std::string> out;
  if (!a->actions) return out;
  for (int i = 0; i < a->actions->getLength(); ++i) {
    // The key "/" marks the main action. Kinds are compared as plain numbers, for example 0 for a
    // go-to, 3 for a URI and 4 for a named action, so renumbering the kinds breaks these
    // expectations even when parsing is unchanged.
    out.push_back(a->actions->getKey(i) + ":" + std::to_string(a->actions->getAction(i)->getKind()));
  }
  return out;
}

// Two bytes at 16 bits make a single sample, enough for a sound stream that can be loaded.
const std::string sound = PdfBuilder::streamBody("/R 8000 /B 16", "ab");
const std::string video = "/RichMediaContent << /Subtype /Video /Assets << /Names [(v.mp4) << /F (v.mp4) >>] >> >>";
const std::string embedded = PdfBuilder::streamBody("/Type /EmbeddedFile", "data");

} // namespace

// Order matters in the expected lists, since a lookup by key takes the first match. An attachment
// needs an embedded file to get an action, and rich media needs its content: with settings alone
// even the /PO command is left out. The conditions XA and XD add no entry, unlike PO and PC.
TEST(AnnotActions, Table) {
  struct Case {
    std::string dict;
    std::vector<std::string> entries;
  } cases[] = {
      // /A wins over /Dest; /Dest alone gives a go-to.
      {"/Subtype /Link /A << /S /URI /URI (http://a/) >> /Dest [3 0 R /Fit]", {"/:3"}},
      {"/Subtype /Link /Dest [3 0 R /Fit]", {"/:0"}},
      {"/Subtype /Link /A 5 /Dest [3 0 R /Fit]", {"/:0"}},
      {"/Subtype /Link", {}},
      {"/Subtype /Square /Dest [3 0 R /Fit]", {}},
      // Additional actions in their order; values that are no dictionary
      // are skipped.
      {"/Subtype /Widget /AA << /E << /S /Named /N /NextPage >> /X 5 /D << /S /URI /URI (http://d/) >> >>",
       {"E:4", "D:3"}},
      // A movie's /A is never parsed as an action; false turns the movie off.
      {"/Subtype /Movie /Movie << /F (m.mov) >>", {"/:5"}},
      {"/Subtype /Movie /Movie << /F (m.mov) >> /A true", {"/:5"}},
      {"/Subtype /Movie /Movie << /F (m.mov) >> /A << /S /URI /URI (http://a/) >>", {"/:5"}},
      {"/Subtype /Movie /Movie << /F (m.mov) >> /A false", {}},
      // A sound's stream comes after /A, so the lookup finds it.
      {"/Subtype /Sound /A << /S /URI /URI (http://a/) >> /Sound 20 0 R", {"/:3", "/:7"}},
      {"/Subtype /FileAttachment /FS << /Type /Filespec /F (a.txt) /EF << /F 21 0 R >> >>", {"/:16"}},
      {"/Subtype /FileAttachment /FS << /Type /Filespec /F (a.txt) >>", {}},
      {"/Subtype /RichMedia " + video +
           " /RichMediaSettings << /Activation << /Condition /PO >> "
           "/Deactivation << /Condition /PC >> >>",
       {"/:5", "PO:11", "PC:11"}},
      {"/Subtype /RichMedia " + video +
           " /RichMediaSettings << /Activation << /Condition /XA >> "
           "/Deactivation << /Condition /XD >> >>",
       {"/:5"}},
      {"/Subtype /RichMedia /RichMediaSettings << /Activation << /Condition /PO >> >>", {}},
  };
  for (const Case &c : cases) {
    // Created before the annotation, so that it is already in place while the fixture parses the
    // malformed entries.
    zztest::ErrorCapture ec;
    AnnotFixture a("<< /Rect [0 0 10 10] " + c.dict + " >>", {{20, sound}, {21, embedded}});
    // Wrong action entries must not spoil the annotation itself, so this is asserted before the
    // table is looked at.
    ASSERT_TRUE(a->isOk()) << c.dict;
    EXPECT_EQ(table(a.get()), c.entries) << c.dict;
  }
}

// Here /AA and the rich media settings feed one table: PO comes from /AA, while the conditions PV
// and PI become the keys of the play and close commands.
TEST(AnnotActions, LookupsAndRichMediaCommands) {
  AnnotFixture a("<< /Subtype /RichMedia /Rect [0 0 1 1] " + video +
                 " /RichMediaSettings << /Activation << /Condition /PV >> /Deactivation << /Condition /PI >> >> "
                 "/AA << /PO << /S /Named /N /FirstPage >> >> >>");
  LinkAction *main = a->getAction(nullptr);
  ASSERT_NE(main, nullptr);
  // Null, "" and "/" are three spellings of the same key and return the same object, not equal
  // copies.
  EXPECT_EQ(a->getAction(""), main);
  EXPECT_EQ(a->getAction("/"), main);
  EXPECT_EQ(a->getAction("PO")->getKind(), actionNamed);
  auto *play = static_cast<LinkMediaExecute *>(a->getAction("PV"));
  // Asserted and not merely expected, because the calls that follow are valid only if the cast
  // above met the right class.
  ASSERT_EQ(play->getKind(), actionMediaExecute);
  EXPECT_STREQ(play->getCommand()->getCString(), "multimedia_play");
  EXPECT_EQ(play->getTargetRef().num, 10);
  auto *close = static_cast<LinkMediaExecute *>(a->getAction("PI"));
  EXPECT_STREQ(close->getCommand()->getCString(), "multimedia_close");
  // A trigger without an entry gives null and doesn't fall back to the main action.
  EXPECT_EQ(a->getAction("U"), nullptr);
}

TEST(AnnotActions, ParsingAgainReleasesTheOldTable) {
  AnnotFixture a("<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (http://a/) >> >>");
  // The count of 2 is the table's reference plus this one. Holding it keeps the old action alive
  // after the table is gone. Without it the counter could not be read below, and a new action
  // might get the same address and defeat the comparison.
  RefPtr<LinkAction> old = shareRef(a->getAction(nullptr));
  EXPECT_EQ(old->getRefCnt(), 2);
  GString value("1.00");
  // The formatted value and its red flag are set only to show that parseActions resets them
  // together with the table.
  a->setFormattedValue(&value, 1);
  Object obj;
  a->getObject(&obj);
  EXPECT_EQ(a->parseActions(obj.getDict()), 1);
  // Only the reference held here is left, so the old table has given up its own instead of leaking
  // it.
  EXPECT_EQ(old->getRefCnt(), 1);
  EXPECT_NE(a->getAction(nullptr), old.get());
  EXPECT_EQ(a->formattedValue, nullptr);
  EXPECT_EQ(a->formattedValueRed, 0);
}
