// The PDF model's saving, page edits, player settings and blobs stored in
// the file: what reaches the disk, what the model keeps, and what it drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "AnnotTestUtil.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Param/LMPageMakeParam.h"
#include "WriterTestUtil.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Paths.h"
#include "platform/graphics/Image.h"

using namespace zztest;

namespace {

// Pages whose widths tell them apart: page n is 100 + n points wide.
std::string numberedPages(int pages) {
  // Page p is object 2 + p under the page tree in object 2: page 1 is object 3 and 101 points
  // wide, page 4 is object 6 and 104 points wide.
  std::map<int, std::string> objects;
  for (int p = 1; p <= pages; ++p)
    objects[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + p) + " 200] >>";
  return PdfBuilder::documentWith(pages, "", objects);
}

// The widths are read from the main engine and not from the LMPage models, so they give the page
// order the document holds, whatever models are cached.
std::vector<int> widths(const std::shared_ptr<LMZPDFDocument> &doc) {
  std::vector<int> out;
  DiDAZZezevo_lib *e = doc->mainEngine();
  for (int p = 1; p <= e->GetNumPages(); ++p) out.push_back(static_cast<int>(e->GetMediaWidth(p)));
  return out;
}

// The insert and remove cases leave before at 1. The duplicate cases use it to place the copies,
// which go behind the page it names.
std::shared_ptr<LMPageMakeParam> edit(int pageNo, int count, int before = 1) {
  auto p = std::make_shared<LMPageMakeParam>();
  p->setPageNo(pageNo);
  p->setCount(count);
  p->setPageNoBefore(before);
  return p;
}

class DocumentSaveTest : public AnnotReadTest {
protected:
  // Numbers the files of reopened copies, so that one copy does not overwrite another within a
  // test.
  int reopened = 0;
};

} // namespace

// The answer of save is an optional. With value_or(true) the expectation passes only on a definite
// false, so an empty answer fails too; where success is expected, value_or(false) does the same
// the other way round.
TEST_F(DocumentSaveTest, AnUnchangedDocumentIsNotSaved) {
  const std::string bytes = annotsDocument({"/Subtype /Square /Rect [10 10 30 30]"});
  auto doc = open(bytes, "plain.pdf");
  EXPECT_FALSE(doc->save().value_or(true));
  EXPECT_EQ(TempDir::read(doc->openedPath()), bytes);
}

TEST_F(DocumentSaveTest, ChangesSavedElsewhereLeaveTheOpenedFileAndReopenTheSame) {
  const std::string bytes = annotsDocument({"/Subtype /Square /Rect [10 10 30 30] /C [1 0 0]"});
  auto doc = open(bytes, "source.pdf");
  auto p = page(doc);
  auto s = std::make_shared<LMAnnotation>();
  s->setType("Circle");
  s->setBounds({50, 50, 40, 30});
  s->setOpacity(0.5);
  s->setBorderWidth(2);
  s->setBorderColor(plat::Color::rgb(0, 0, 1));
  s->setContents(std::string("round"));
  // The circle is added while the square is still there, and the square remains at index 0.
  // Removing at(0) therefore takes the square, and the circle is the one annotation left to find
  // after reopening.
  ASSERT_TRUE(p->addAnnotation(s));
  ASSERT_TRUE(p->removeAnnotation(p->getAnnotations().at(0)).value_or(false));
  const std::string out = temp.write("out.pdf", "");
  ASSERT_TRUE(doc->save(out).value_or(false));
  // Saving to another path clears the modified flag as well, although the opened file has none of
  // the changes.
  EXPECT_FALSE(doc->modify());
  EXPECT_EQ(TempDir::read(doc->openedPath()), bytes);
  const std::string saved = TempDir::read(out);
  // The copy is the source's bytes followed by an incremental update: it has to be longer than the
  // source and to begin with all of it.
  ASSERT_GT(saved.size(), bytes.size());
  EXPECT_EQ(saved.substr(0, bytes.size()), bytes);
  EXPECT_EQ(wtest::qpdfCheck(saved), "");

  auto again = open(saved, "reopened.pdf");
  std::vector<std::shared_ptr<LMAnnotation>> list = page(again)->getAnnotations();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->type(), "Circle");
  EXPECT_EQ(list[0]->getContents().value_or(""), "round");
  EXPECT_DOUBLE_EQ(list[0]->opacity(), 0.5);
  EXPECT_DOUBLE_EQ(list[0]->borderWidth(), 2);
}

TEST_F(DocumentSaveTest, AFailedSaveKeepsTheChangesMarked) {
  auto doc = open(annotsDocument({"/Subtype /Square /Rect [10 10 30 30]"}));
  auto p = page(doc);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  ASSERT_TRUE(p->removeAnnotation(a).value_or(false));
  ASSERT_TRUE(doc->modify());
  // The folder does not exist, so the target cannot be created. Both calls must answer false and
  // leave the flag set: a save with nothing marked as changed writes nothing, and the removal
  // would be lost.
  EXPECT_FALSE(doc->save(temp.path() + "/missing/folder/out.pdf").value_or(true));
  EXPECT_TRUE(doc->modify());
  EXPECT_FALSE(doc->compact(temp.path() + "/missing/folder/small.pdf").value_or(true));
  EXPECT_TRUE(doc->modify());
  // The changes are still there to be saved in place.
  ASSERT_TRUE(doc->save().value_or(false));
  EXPECT_FALSE(doc->modify());
  EXPECT_EQ(wtest::qpdfCheck(TempDir::read(doc->openedPath())), "");
}

// The object number a new annotation gets in the session is the one the
// saved file gives it: found by that number after reopening, in place and
// in a copy, also after a second save with one of them removed again.
TEST_F(DocumentSaveTest, NewAnnotationsKeepTheirNumbersThroughASave) {
  auto doc = open(annotsDocument({"/Subtype /Square /Rect [10 10 30 30]"}), "numbers.pdf");
  auto p = page(doc);
  const char *const types[] = {"Circle", "Square", "Ink"};
  std::vector<std::pair<int, std::string>> made;
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_shared<LMAnnotation>();
    s->setType(types[i]);
    // The left edges are 40, 70 and 100 and each box is 20 wide, so the three stay apart.
    s->setBounds({40.0 + 30 * i, 50, 20, 20});
    s->setBorderWidth(1);
    s->setBorderColor(plat::Color::rgb(0, 0, 1));
    if (std::string(types[i]) == "Ink") s->setPathList(LMAnnotation::PathList{{{45, 55}, {60, 65}}});
    s->setContents("made " + std::to_string(i));
    std::shared_ptr<LMAnnotation> a = p->addAnnotation(s);
    ASSERT_TRUE(a) << types[i];
    // The number must be there as soon as the annotation is added, because the lookups in the
    // saved files go by it.
    ASSERT_GT(a->refNo(), 0) << types[i];
    made.emplace_back(a->refNo(), types[i]);
  }
  // Reopens the bytes as a new document and looks each annotation up by number. The one more than
  // want.size() is the square the document began with: three made give four in all, and two give
  // three.
  auto expectFound = [&](const std::string &bytes, const std::vector<std::pair<int, std::string>> &want) {
    EXPECT_EQ(wtest::qpdfCheck(bytes), "");
    auto again = open(bytes, "reopened" + std::to_string(++reopened) + ".pdf");
    auto q = page(again);
    EXPECT_EQ(q->getAnnotations().size(), want.size() + 1);
    for (const auto &[refNo, type] : want) {
      std::shared_ptr<LMAnnotation> found = q->getAnnotationWithRefNo(refNo);
      ASSERT_TRUE(found) << type << " made as object " << refNo;
      EXPECT_EQ(found->type(), type) << refNo;
    }
  };
  const std::string copy = temp.write("copy.pdf", "");
  ASSERT_TRUE(doc->save(copy).value_or(false));
  expectFound(TempDir::read(copy), made);
  // Saved elsewhere, the changes are still the session's to save in place.
  doc->setModify(true);
  // Saving the copy cleared the modified flag, and a save without it answers false. That is why
  // the flag is set by hand before this save in place.
  ASSERT_TRUE(doc->save().value_or(false));
  expectFound(TempDir::read(doc->openedPath()), made);

  // The first one goes again: the others keep their numbers at the next save.
  std::shared_ptr<LMAnnotation> first = p->getAnnotationWithRefNo(made[0].first);
  ASSERT_TRUE(first);
  ASSERT_TRUE(p->removeAnnotation(first).value_or(false));
  // The list must shrink with the document, as expectFound compares the count too: two made
  // annotations and the first square are left.
  made.erase(made.begin());
  ASSERT_TRUE(doc->save().value_or(false));
  expectFound(TempDir::read(doc->openedPath()), made);
}

TEST_F(DocumentSaveTest, ADocumentReadThroughAProviderIsNotSaved) {
  const std::string file = temp.write("provided.pdf", numberedPages(2));
  auto doc = openByRoad(Road::Provider, file);
  docs.push_back(doc);
  ASSERT_TRUE(doc->isOpened());
  // The flag is set so that the refusal below comes from the provider and not from there being
  // nothing to save. It has to survive both refused calls.
  doc->setModify(true);
  EXPECT_FALSE(doc->save().value_or(true));
  EXPECT_FALSE(doc->compact(temp.path() + "/small.pdf").value_or(true));
  EXPECT_TRUE(doc->modify());
}

TEST_F(DocumentSaveTest, RemovingPagesKeepsTheModelsBeforeThem) {
  auto doc = open(numberedPages(6));
  // Asking for each page makes its model. Holding the old models also keeps their addresses in
  // use, so a newly made model cannot compare equal to a dropped one by chance.
  std::vector<std::shared_ptr<LMPage>> before;
  for (int n = 1; n <= 6; ++n) before.push_back(doc->page(n));
  doc->removePage(edit(3, 2));
  // Pages 3 and 4 go, and the pages 105 and 106 wide move up to places 3 and 4. Models 1 and 2
  // stay the same objects, while page 3 needs a new one because the number now means another page.
  EXPECT_EQ(widths(doc), (std::vector<int>{101, 102, 105, 106}));
  EXPECT_EQ(doc->page(1), before[0]);
  EXPECT_EQ(doc->page(2), before[1]);
  EXPECT_NE(doc->page(3), before[2]);
  EXPECT_EQ(doc->page(3)->getBounds().size.width, 105);
  // The edit has already been written to the file, so nothing is left marked as unsaved.
  EXPECT_FALSE(doc->modify());
}

TEST_F(DocumentSaveTest, InsertedPagesAreOnDiskWhenTheCallReturns) {
  const std::string bytes = numberedPages(3);
  auto doc = open(bytes);
  // No save follows: the edit itself must have appended the update before it returns, and the file
  // alone must show 3 + 2 = 5 pages.
  doc->insertPage(edit(2, 2));
  EXPECT_EQ(doc->getPageCount(), 5);
  const std::string onDisk = TempDir::read(doc->openedPath());
  EXPECT_GT(onDisk.size(), bytes.size());
  EXPECT_EQ(wtest::qpdfCheck(onDisk), "");
  auto again = open(onDisk, "again.pdf");
  EXPECT_EQ(again->getPageCount(), 5);
}

// A disk that takes no more bytes (a file-size limit just past the file):
// the edit fails, the file is as it was, and the model shows the file's
// pages; once there is room the same edit writes what it writes on a
// document that never failed.
TEST_F(DocumentSaveTest, APageEditTheDiskCannotTakeLeavesTheModelAsItsFile) {
  using Edit = bool (LMZPDFDocument::*)(const std::shared_ptr<LMPageMakeParam> &);
  // Each case starts from four pages, so pagesAfter is 4 + 40 = 44, 4 - 2 = 2 and 4 + 2 = 6.
  struct Case {
    const char *name;
    Edit op;
    std::shared_ptr<LMPageMakeParam> param;
    int pagesAfter;
  } cases[] = {
      {"insert", &LMZPDFDocument::insertPage, edit(2, 40), 44},
      {"remove", &LMZPDFDocument::removePage, edit(2, 2), 2},
      {"duplicate", &LMZPDFDocument::duplicatePage, edit(1, 2, 3), 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = numberedPages(4);
    auto doc = open(bytes, std::string(c.name) + ".pdf");
    const std::string path = doc->openedPath();
    bool done = true;
    {
      // Sixteen bytes past the end are too few for an update, so the write can begin but not
      // finish. The limit lasts only to the closing brace; the retry and the control document
      // below need to write freely.
      wtest::FileSizeLimit full(static_cast<rlim_t>(bytes.size()) + 16);
      done = (doc.get()->*c.op)(c.param);
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(TempDir::read(path), bytes);
    // The pages are read from the engine again: the failed edit must be undone there too, and with
    // no earlier changes pending nothing may stay marked as modified.
    EXPECT_EQ(widths(doc), (std::vector<int>{101, 102, 103, 104})) << "the model shows the file's pages";
    EXPECT_EQ(doc->getPageCount(), 4);
    EXPECT_FALSE(doc->modify());

    // The same parameter object is used again, so a failed attempt must not have altered it or
    // left a trace in the document that changes the result.
    EXPECT_TRUE((doc.get()->*c.op)(c.param));
    auto control = open(bytes, std::string(c.name) + "-control.pdf");
    ASSERT_TRUE((control.get()->*c.op)(c.param));
    auto again = open(TempDir::read(path), std::string(c.name) + "-again.pdf");
    EXPECT_EQ(again->getPageCount(), c.pagesAfter);
    // The control made the edit once, without a failure. Both the reopened file and the model in
    // memory must match its pages.
    EXPECT_EQ(widths(again), widths(control));
    EXPECT_EQ(widths(doc), widths(control));
  }
}

// A counted edit is one update, written whole or not at all, and the
// answer says which: on a disk that takes one step's update and no more,
// and when a step fails part-way (the last page cannot go).
TEST_F(DocumentSaveTest, ACountedPageEditIsWrittenWholeOrNotAtAll) {
  using Edit = bool (LMZPDFDocument::*)(const std::shared_ptr<LMPageMakeParam> &);
  // An incremental update ends with its own startxref, so the number of these words tells how many
  // updates a file holds. It is compared with the count in the starting bytes, not with a fixed
  // number.
  const auto revisions = [](const std::string &bytes) {
    int n = 0;
    for (std::size_t at = bytes.find("startxref"); at != std::string::npos; at = bytes.find("startxref", at + 1)) ++n;
    return n;
  };
  // diskTakesOneStep limits the file to the size a count of 1 needs, and written is the answer
  // expected from the whole edit.
  struct Case {
    const char *name;
    Edit op;
    int pageNo, count, before;
    bool diskTakesOneStep;
    bool written;
  } cases[] = {
      {"insert 40", &LMZPDFDocument::insertPage, 2, 40, 1, true, false},
      {"duplicate 40 of page 1", &LMZPDFDocument::duplicatePage, 1, 40, 3, true, false},
      {"duplicate 3 in front of their page", &LMZPDFDocument::duplicatePage, 3, 3, 1, true, false},
      {"duplicate 3", &LMZPDFDocument::duplicatePage, 2, 3, 3, false, true},
      {"remove 2", &LMZPDFDocument::removePage, 2, 2, 1, false, true},
      {"remove 2 on a disk of one removal", &LMZPDFDocument::removePage, 2, 2, 1, true, false},
      // The fourth removal would leave no page.
      {"remove every page", &LMZPDFDocument::removePage, 1, 4, 1, false, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = numberedPages(4);
    const std::string tag = "counted" + std::to_string(++n);
    // The pages and the update of the whole edit, and of its first step.
    auto control = open(bytes, tag + "-control.pdf");
    // The answer is only kept here, because removing all four pages fails on the control as well.
    // It is asserted further down, for the cases that are to be written.
    const bool controlDone = (control.get()->*c.op)(edit(c.pageNo, c.count, c.before));
    auto oneStep = open(bytes, tag + "-one.pdf");
    ASSERT_TRUE((oneStep.get()->*c.op)(edit(c.pageNo, 1, c.before)));
    // What a single step appends, measured on a document of its own. It sets the disk limit for
    // the counted edit.
    const std::size_t oneStepBytes = TempDir::read(oneStep->openedPath()).size() - bytes.size();

    auto doc = open(bytes, tag + ".pdf");
    const std::string path = doc->openedPath();
    bool done;
    {
      // The optional puts the limit in force only for the cases that ask for it, and lifts it at
      // the closing brace before the file is read and others are written.
      std::optional<wtest::FileSizeLimit> disk;
      // One step fits to the byte. An edit written step by step would leave its first step in the
      // file, which the comparison below would show.
      if (c.diskTakesOneStep) disk.emplace(static_cast<rlim_t>(bytes.size() + oneStepBytes));
      done = (doc.get()->*c.op)(edit(c.pageNo, c.count, c.before));
    }
    EXPECT_EQ(done, c.written);
    EXPECT_FALSE(doc->modify());
    const std::string file = TempDir::read(path);
    if (!done) {
      // Comparing to a bool makes a failure print the number of extra bytes instead of two whole
      // PDFs.
      EXPECT_TRUE(file == bytes) << "part of the edit was written: " << file.size() - bytes.size() << " bytes";
      EXPECT_EQ(widths(doc), (std::vector<int>{101, 102, 103, 104})) << "the model shows the file's pages";
      continue;
    }
    ASSERT_TRUE(controlDone);
    // Three duplicates or two removals must add one startxref together, not one for each step.
    EXPECT_EQ(revisions(file), revisions(bytes) + 1) << "one update";
    auto again = open(file, tag + "-again.pdf");
    EXPECT_EQ(widths(again), widths(control));
    EXPECT_EQ(widths(doc), widths(control));
  }
}

// With other changes not saved yet, a failed page edit keeps them and the
// edit, marked unsaved, for a later save to write.
TEST_F(DocumentSaveTest, APageEditThatFailsKeepsEarlierUnsavedChanges) {
  const std::string bytes = annotsDocument({"/Subtype /Square /Rect [10 10 30 30]"});
  auto doc = open(bytes);
  auto p = page(doc);
  ASSERT_TRUE(p->removeAnnotation(p->getAnnotations().at(0)).value_or(false));
  bool done = true;
  {
    // The removal above is not in the file yet, so the update that fails here would have carried
    // both it and the new page.
    wtest::FileSizeLimit full(static_cast<rlim_t>(bytes.size()) + 16);
    done = doc->insertPage(edit(1, 1));
  }
  EXPECT_FALSE(done);
  EXPECT_EQ(TempDir::read(doc->openedPath()), bytes);
  EXPECT_TRUE(doc->modify());
  // On a document without earlier changes a failed edit is taken back. Here the inserted page
  // stays in the model, because going back to the file would lose the removal too.
  EXPECT_EQ(doc->getPageCount(), 2);
  ASSERT_TRUE(doc->save().value_or(false));
  auto again = open(TempDir::read(doc->openedPath()), "saved.pdf");
  EXPECT_EQ(again->getPageCount(), 2);
  // Two pages without annotations show that the one save wrote the insertion and the earlier
  // removal together.
  for (int n = 1; n <= 2; ++n) EXPECT_TRUE(page(again, n)->getAnnotations().empty()) << n;
}

TEST_F(DocumentSaveTest, DuplicatesCopyTheSamePageAndDropLaterModels) {
  // The copies go behind page before. In the first case the first copy pushes the source from
  // place 4 to 5, and place 4 then holds the page 103 wide, so the second copy has to follow the
  // source and not the number. In the second case the source lies ahead of the copies and stays at
  // 2.
  struct Case {
    int pageNo, before, count;
    std::vector<int> expected;
  } cases[] = {
      // Copies placed in front of the source: every copy is of page 4.
      {4, 1, 2, {101, 104, 104, 102, 103, 104, 105}},
      {2, 3, 2, {101, 102, 103, 102, 102, 104, 105}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pageNo);
    auto doc = open(numberedPages(5), "dup" + std::to_string(c.pageNo) + ".pdf");
    // Both models are held through the edit, so that a model made anew cannot get the address of
    // an old one and pass for it.
    std::shared_ptr<LMPage> first = doc->page(1), second = doc->page(2);
    doc->duplicatePage(edit(c.pageNo, c.count, c.before));
    EXPECT_EQ(widths(doc), c.expected);
    // Models from the lower of the two pages on are made anew.
    const int lowest = std::min(c.pageNo, c.before);
    // min(4, 1) is 1, so even page 1 gets a new model in the first case; min(2, 3) is 2, so page 1
    // keeps its model in the second. Page 2 is made anew in both.
    if (lowest > 1) {
      EXPECT_EQ(doc->page(1), first);
    } else {
      EXPECT_NE(doc->page(1), first);
    }
    EXPECT_NE(doc->page(2), second);
    // The models must agree with the engine's widths at each place, which a model left from before
    // the shift would not.
    for (int n = 1; n <= doc->getPageCount(); ++n)
      EXPECT_EQ(static_cast<int>(doc->page(n)->getBounds().size.width), c.expected[n - 1]) << n;
  }
}

TEST_F(DocumentSaveTest, PageEditsDeleteTheThumbnailsOfChangedPages) {
  auto doc = open(numberedPages(5));
  const std::string folder = *doc->pathPageCache();
  const auto thumb = [&](int n) {
    char name[32];
    // %4d pads with spaces, so page 3 is "thumb_   3.jpg". The name must be the one the model
    // deletes, or the files would stay.
    std::snprintf(name, sizeof name, "thumb_%4d.jpg", n);
    return plat::Paths::join(folder, name);
  };
  // The contents need not be a picture, as only the existence of the files is checked.
  for (int n = 1; n <= 5; ++n) plat::FileManager::writeAtomically(thumb(n), "old");
  doc->removePage(edit(3, 1));
  EXPECT_TRUE(plat::FileManager::exists(thumb(1)));
  EXPECT_TRUE(plat::FileManager::exists(thumb(2)));
  // Removing page 3 moves the later pages up, so their thumbnails show the wrong page, and number
  // 5 no longer has a page at all.
  for (int n = 3; n <= 5; ++n) EXPECT_FALSE(plat::FileManager::exists(thumb(n))) << n;
}

TEST_F(DocumentSaveTest, AnImageDrawnIntoAPageDropsThatPagesThumbnail) {
  auto doc = open(numberedPages(3));
  const std::string folder = *doc->pathPageCache();
  const auto thumb = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "thumb_%4d.jpg", n);
    return plat::Paths::join(folder, name);
  };
  for (int n = 1; n <= 3; ++n) plat::FileManager::writeAtomically(thumb(n), "old");
  // Four rows of 4 pixels at 3 bytes are 48 bytes, 12 to a row. Setting each third byte from the
  // first makes all the pixels red.
  std::vector<std::uint8_t> red(4 * 4 * 3, 0);
  for (std::size_t i = 0; i < red.size(); i += 3) red[i] = 0xff;
  auto param = std::make_shared<LMImageMakeParam>();
  param->setPageNo(2);
  param->setImage(plat::Image::fromPixels(4, 4, plat::PixelLayout::Rgb, red.data(), 12));
  param->setBounds({0, 0, 50, 50});
  ASSERT_TRUE(doc->appendImage(param));
  // Drawing on page 2 moves no page, so the thumbnails on both sides of it stay valid and only its
  // own goes.
  EXPECT_TRUE(plat::FileManager::exists(thumb(1)));
  EXPECT_FALSE(plat::FileManager::exists(thumb(2)));
  EXPECT_TRUE(plat::FileManager::exists(thumb(3)));
  // A refused image leaves the thumbnails alone.
  plat::FileManager::writeAtomically(thumb(2), "old");
  // This parameter names a page but has no image, which is what gets it refused.
  auto none = std::make_shared<LMImageMakeParam>();
  none->setPageNo(2);
  EXPECT_FALSE(doc->appendImage(none));
  EXPECT_TRUE(plat::FileManager::exists(thumb(2)));
}

//------------------------------------------------------------------------
// settings and blobs
//------------------------------------------------------------------------

TEST_F(DocumentSaveTest, APDFWithoutSettingsGivesTheDefaults) {
  auto config = std::make_shared<LMPageConfig>();
  config->setCheckOnClick(false);
  config->setPageFittingStyle(2);
  auto doc = std::make_shared<LMZPDFDocument>();
  // The configuration is handed over before the open, which is when the document's settings are
  // read into it.
  doc->setPageConfig(config);
  doc->open(temp.write("bare.pdf", numberedPages(1)), "");
  docs.push_back(doc);
  ASSERT_TRUE(doc->isOpened());
  EXPECT_TRUE(config->enableObjectPresenter());
  // An absent key leaves the host's choice.
  EXPECT_FALSE(config->checkOnClick());
  ASSERT_TRUE(config->subtitleHighlightColor());
  EXPECT_EQ(*config->subtitleHighlightColor(), plat::Color::rgb(1, 1, 0, 64 / 255.0));
  EXPECT_DOUBLE_EQ(config->mediaRateSlow(), 0.8);
  EXPECT_DOUBLE_EQ(config->mediaRateNormal(), 1.0);
  EXPECT_DOUBLE_EQ(config->mediaRateFast(), 1.2);
  EXPECT_TRUE(config->presenterClipZoomBox());
  EXPECT_FALSE(config->presenterKeepPage());
  EXPECT_FALSE(config->presenterObjectsRowGroup());
  // The 2 set before the open is kept, like checkOnClick above: the file says nothing about
  // either.
  EXPECT_EQ(config->pageFittingStyle(), 2);
  EXPECT_EQ(config->pageReadDirectionStyle(), 1);
}

TEST_F(DocumentSaveTest, AnUnchangedConfigurationWritesNothing) {
  auto config = std::make_shared<LMPageConfig>();
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(config);
  const std::string bytes = numberedPages(1);
  doc->open(temp.write("same.pdf", bytes), "");
  docs.push_back(doc);
  // The configuration is passed back as the open left it. With no difference there is nothing to
  // store, so the flag stays clear and the save has nothing to write.
  EXPECT_FALSE(doc->updateConfigration(config));
  EXPECT_FALSE(doc->modify());
  EXPECT_FALSE(doc->save().value_or(true));
  EXPECT_EQ(TempDir::read(doc->openedPath()), bytes);
}

TEST_F(DocumentSaveTest, SettingsRoundTripThroughASave) {
  auto config = std::make_shared<LMPageConfig>();
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(config);
  doc->open(temp.write("set.pdf", numberedPages(1)), "");
  docs.push_back(doc);
  // The values are changed after the open, so updateConfigration finds them different from the
  // document's and marks it as modified.
  config->setPageReadDirectionStyle(2);
  config->setMediaRateFast(1.5);
  config->setPresenterKeepPage(true);
  config->setCheckOnClick(true);
  config->setDocumentPageLayout(true);
  config->setPagingEnabled(true);
  config->setDisplayPageCount(2);
  config->setBlankPageCount(1);
  EXPECT_TRUE(doc->updateConfigration(config));
  EXPECT_TRUE(doc->modify());
  ASSERT_TRUE(doc->save().value_or(false));
  EXPECT_EQ(wtest::qpdfCheck(TempDir::read(doc->openedPath())), "");

  auto back = std::make_shared<LMPageConfig>();
  // The layout is switched on in the reading configuration too, before its open. Paging, two pages
  // and one blank page then come back, which together make the name TwoPageRight.
  back->setDocumentPageLayout(true);
  auto again = std::make_shared<LMZPDFDocument>();
  again->setPageConfig(back);
  again->open(doc->openedPath(), "");
  docs.push_back(again);
  EXPECT_EQ(back->pageReadDirectionStyle(), 2);
  EXPECT_DOUBLE_EQ(back->mediaRateFast(), 1.5);
  EXPECT_TRUE(back->presenterKeepPage());
  EXPECT_TRUE(back->checkOnClick());
  EXPECT_TRUE(back->pagingEnabled());
  EXPECT_EQ(back->displayPageCount(), 2);
  EXPECT_EQ(back->blankPageCount(), 1);
  EXPECT_EQ(LMZPDFDocument::getLayoutName(back).value_or(""), "TwoPageRight");
}

TEST_F(DocumentSaveTest, LayoutNames) {
  // Paging gives the page names and scroll style 1 without paging gives the column names. With two
  // pages a blank count of 0 means left, and both 1 and 3 mean right. Three pages, or neither
  // paging nor scroll style 1, have no name.
  struct Case {
    bool paging;
    long pages, blank, scroll;
    std::optional<std::string> name;
  } cases[] = {
      {true, 1, 0, 0, "SinglePage"},  {true, 2, 0, 0, "TwoPageLeft"},    {true, 2, 3, 0, "TwoPageRight"},
      {false, 1, 0, 1, "OneColumn"},  {false, 2, 0, 1, "TwoColumnLeft"}, {false, 2, 1, 1, "TwoColumnRight"},
      {false, 1, 0, 0, std::nullopt}, {true, 3, 0, 0, std::nullopt},
  };
  for (const Case &c : cases) {
    auto config = std::make_shared<LMPageConfig>();
    config->setPagingEnabled(c.paging);
    config->setDisplayPageCount(c.pages);
    config->setBlankPageCount(c.blank);
    config->setPageScrollDirectionStyle(c.scroll);
    EXPECT_EQ(LMZPDFDocument::getLayoutName(config), c.name);
  }
}

TEST_F(DocumentSaveTest, BlobsRoundTrip) {
  auto doc = open(numberedPages(1), "blob.pdf");
  std::string blob(100 * 1024, '\0');
  // The bytes take many values, zero among them: byte 0 is 0 and byte 1 is 7919 >> 3 = 989, cut to
  // 0xdd. Storage that stopped at a zero byte would return a shorter blob.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919) >> 3);
  // An empty blob is refused: nothing is stored under the key and the document is not marked as
  // modified.
  EXPECT_FALSE(doc->putUserKey("", "k").value_or(true));
  EXPECT_FALSE(doc->modify());
  EXPECT_EQ(doc->getUser("k"), nullptr);
  ASSERT_TRUE(doc->putUserKey(blob, "k").value_or(false));
  EXPECT_TRUE(doc->modify());
  // The blob can be read back before any save, and after it from the file alone.
  ASSERT_TRUE(doc->getUser("k"));
  EXPECT_EQ(*doc->getUser("k"), blob);
  ASSERT_TRUE(doc->save().value_or(false));
  auto again = open(TempDir::read(doc->openedPath()), "blob2.pdf");
  ASSERT_TRUE(again->getUser("k"));
  EXPECT_EQ(*again->getUser("k"), blob);
}
