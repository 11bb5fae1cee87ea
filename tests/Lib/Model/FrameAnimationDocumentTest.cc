// The frame animation document: the frame list's defaults and attributes,
// the play order, the fallback when there is no list or it does not read,
// binding frames to pictures by name and by position, and hostile lists.
#include <gtest/gtest.h>

#include "ImageDocTestUtil.h"
#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/Provider/CompressData/LMCompressDataProvider.h"
#include "Lib/Model/Page/LMFrameAnimationPage.h"
#include "platform/base/Log.h"

namespace {

using zztest::PictureDocTest;

// Packs pictures and an optional frame list into an archive, opens it as a document and reads the
// resulting frames back as plain lists that a test can compare.
class FrameAnimationTest : public PictureDocTest {
protected:
  // Does not check whether opening worked, so tests can also pass in lists that do not read and
  // look at the outcome themselves.
  std::shared_ptr<LMFrameAnimationDocument> openFrames(const std::vector<std::pair<std::string, std::string>> &files,
                                                       const std::string &name = "anim.zip") {
    auto doc = std::make_shared<LMFrameAnimationDocument>();
    doc->setPath(temp.write(name, zztest::zipOf(files)));
    doc->open();
    return doc;
  }
  static std::vector<std::string> shown(LMFrameAnimationDocument &doc) {
    std::vector<std::string> names;
    for (const auto &p : doc.pages()) names.push_back(p->entry() ? p->entry()->name() : "<none>");
    return names;
  }
  static std::vector<double> delays(LMFrameAnimationDocument &doc) {
    std::vector<double> out;
    for (const auto &p : doc.pages()) out.push_back(p->delay());
    return out;
  }
  const std::string png = zztest::solidPng(4, 2);
  // Three pictures whose sizes tell them apart.
  std::vector<std::pair<std::string, std::string>> pictures = {
      {"a.png", zztest::solidPng(2, 2)}, {"b.png", zztest::solidPng(4, 4)}, {"c.png", zztest::solidPng(6, 6)}};
  // The list goes in after the pictures, and the shared set is copied, so each test starts from
  // the same three files.
  std::vector<std::pair<std::string, std::string>> with(std::string xml) const {
    auto files = pictures;
    files.push_back({"list.xml", std::move(xml)});
    return files;
  }
};

TEST_F(FrameAnimationTest, TheFrameListGivesDelaysAndDefaults) {
  // Delays are in milliseconds in the list and in seconds in the model: " 200" becomes 0.2 in
  // spite of the blank. The second frame has no delay and takes that default, and the tags inside
  // DESC go while their text stays.
  auto doc = openFrames(with("<ANIM><TITLE>Run</TITLE><DESC>a <b>cat</b></DESC><DEFAULT_DELAY> 200</DEFAULT_DELAY>"
                             "<DEFAULT_TRANSITION>7</DEFAULT_TRANSITION><REPEAT_COUNT>4</REPEAT_COUNT><FRAME_LIST>"
                             "<F no='1' delay='100' filename='c.png'/><F no='2' filename='a.png' transition='3'/>"
                             "<F no='3' delay='300' filename='b.png'/></FRAME_LIST></ANIM>"));
  ASSERT_TRUE(doc->isOpened());
  EXPECT_EQ(doc->title(), "Run");
  EXPECT_EQ(doc->desc(), "a cat");
  EXPECT_EQ(doc->defaultDelay(), 0.2);
  EXPECT_EQ(doc->defaultTransition(), 7u);
  EXPECT_EQ(doc->repeatCount(), 4);
  EXPECT_EQ(doc->getPageCount(), 3);
  const std::vector<double> d = delays(*doc);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[0], 0.1, 1e-7);
  EXPECT_EQ(d[1], 0.2);
  EXPECT_NEAR(d[2], 0.3, 1e-7);
  // The sum of the three frames: 0.1 + 0.2 + 0.3.
  EXPECT_NEAR(doc->duration(), 0.6, 1e-6);
  EXPECT_EQ(shown(*doc), (std::vector<std::string>{"c.png", "a.png", "b.png"}));
  // The first frame names no transition and takes the default 7; the second has its own, 3.
  EXPECT_EQ(doc->pages()[0]->transition(), 7u);
  EXPECT_EQ(doc->pages()[1]->transition(), 3u);
  // Pages count from 1 while the list counts from 0. The first frame shows c.png, which is 6 by 6.
  EXPECT_EQ(doc->page(1)->getBounds(), (plat::Rect{0, 0, 6, 6}));
  EXPECT_EQ(doc->page(1), doc->pages()[0]);
  EXPECT_EQ(doc->page(4), nullptr);
}

TEST_F(FrameAnimationTest, PlayOrderAndDefaults) {
  struct Case {
    const char *name;
    std::string xml;
    std::vector<std::string> shown;
    std::vector<int> numbers;
    long repeat;
    double delay;
  } cases[] = {
      {"numbers 3, 1, 2",
       "<A><FRAME_LIST><F no='3' filename='c.png'/><F no='1' filename='a.png'/><F no='2' filename='b.png'/>"
       "</FRAME_LIST></A>",
       {"a.png", "b.png", "c.png"},
       {1, 2, 3},
       -1,
       0.1},
      {"equal numbers keep their order",
       "<A><FRAME_LIST><F no='1' filename='c.png'/><F no='0' filename='b.png'/><F no='1' filename='a.png'/>"
       "</FRAME_LIST></A>",
       {"b.png", "c.png", "a.png"},
       {0, 1, 1},
       -1,
       0.1},
      {"any element counts, comments and text do not",
       "<A><FRAME_LIST><!-- x --><one filename='b.png'/>text<two/><![CDATA[y]]><three filename='zz.png'/></FRAME_LIST>"
       "</A>",
       {"b.png", "b.png", "c.png"},
       {0, 0, 0},
       -1,
       0.1},
      {"numbers that are not numbers",
       "<A><REPEAT_COUNT>x</REPEAT_COUNT><FRAME_LIST><F no='abc' delay='soon' filename='a.png'/></FRAME_LIST></A>",
       {"a.png"},
       {0},
       0,
       0},
      {"no FRAME_LIST", "<A><TITLE>t</TITLE></A>", {}, {}, -1, 0},
  };
  // In the case with mixed elements, the first finds b.png by name. The second has no name and
  // takes the picture at its position, again b.png. The third names an unknown file and takes
  // c.png, the third picture.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openFrames(with(c.xml));
    EXPECT_TRUE(doc->isOpened());
    EXPECT_EQ(shown(*doc), c.shown);
    std::vector<int> numbers;
    for (const auto &p : doc->pages()) numbers.push_back(p->no());
    EXPECT_EQ(numbers, c.numbers);
    // A missing repeat count reads as -1, but one that is present and not a number reads as 0.
    EXPECT_EQ(doc->repeatCount(), c.repeat);
    // A case without frames has no first page to ask. An unreadable delay gives 0, whereas a
    // missing one gives 0.1.
    if (!c.shown.empty()) EXPECT_NEAR(doc->pages()[0]->delay(), c.delay, 1e-7);
  }
}

// Without a frame list, or with one that does not read, the pictures in
// plain name order play once at 0.1 s each.
TEST_F(FrameAnimationTest, TheFallbackList) {
  plat::LogCapture log;
  // Plain name order compares characters, so 10.png comes before 2.png. The entry under __MACOSX
  // must not show up as a picture.
  const std::vector<std::pair<std::string, std::string>> numbered = {
      {"10.png", png}, {"2.png", png}, {"1.png", png}, {"__MACOSX/._1.png", "fork"}};
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<d>";
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> extra;
  } cases[] = {
      {"no list", {}},
      {"a list that is not XML", {{"list.xml", "not xml <"}}},
      {"a Finder leftover first", {{"__MACOSX/._list.xml", "\0\5\x16\7 binary"}, {"list.xml", "<A><FRAME_LIST/></A>"}}},
      {"entities", {{"list.xml", "<!DOCTYPE A [<!ENTITY e 'x'>]><A><FRAME_LIST><F/></FRAME_LIST></A>"}}},
      {"deep nesting", {{"list.xml", "<A>" + deep + "</A>"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto files = numbered;
    // The extra files go to the front, so the leftover is met before the real list and before the
    // pictures.
    files.insert(files.begin(), c.extra.begin(), c.extra.end());
    auto doc = openFrames(files);
    EXPECT_EQ(shown(*doc), (std::vector<std::string>{"1.png", "10.png", "2.png"}));
    EXPECT_EQ(delays(*doc), (std::vector<double>{0.1, 0.1, 0.1}));
    EXPECT_DOUBLE_EQ(doc->duration(), 0.3);
    // The fallback plays once, unlike a list that reads but has no repeat count, which gives -1.
    EXPECT_EQ(doc->repeatCount(), 1);
    // Having no list is normal and is not checked for a message; a list that is there but does not
    // read must be logged.
    if (!c.extra.empty()) EXPECT_TRUE(log.contains("frame list not read"));
    // Emptied after each case, so that one case's message cannot satisfy the next.
    log.clear();
  }
}

TEST_F(FrameAnimationTest, FramesWithoutTheirPicture) {
  // Unknown names bind by position; past the pictures a frame shows nothing.
  auto doc = openFrames(with("<A><FRAME_LIST><F no='1' filename='a.png'/><F no='2' filename='nope.png'/>"
                             "<F no='3'/><F no='4' filename='x'/></FRAME_LIST></A>"));
  // The second frame names an unknown file and takes the second picture, b.png. The third has no
  // name and takes c.png. The fourth has no picture left at its position.
  EXPECT_EQ(shown(*doc), (std::vector<std::string>{"a.png", "b.png", "c.png", "<none>"}));
  // A frame without a picture is still a page; only its bounds are empty.
  auto last = doc->page(4);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->getBounds(), plat::Rect{});
  EXPECT_EQ(doc->page(2)->getBounds(), (plat::Rect{0, 0, 4, 4}));
}

TEST_F(FrameAnimationTest, ArchivesWithoutFrames) {
  struct Case {
    const char *name;
    std::string file;
    bool opened;
  } cases[] = {{"unknown extension", "anim.pdf", false},
               {"not an archive", "anim.zip", false},
               {"nothing inside", "empty.zip", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = std::make_shared<LMFrameAnimationDocument>();
    // The content is chosen by the case's name, so renaming that case would change what it tests.
    const std::string bytes =
        std::string(c.name) == "nothing inside" ? zztest::zipOf({{"readme.txt", "x"}}) : std::string("garbage");
    doc->setPath(temp.write(c.file, bytes));
    doc->open();
    // Being open means that the archive could be read, not that it holds any frames.
    EXPECT_EQ(doc->isOpened(), c.opened);
    EXPECT_EQ(doc->getPageCount(), 0);
    EXPECT_EQ(doc->duration(), 0.0);
    EXPECT_EQ(doc->page(1), nullptr);
  }
}

TEST_F(FrameAnimationTest, CloseDropsEverything) {
  auto doc = openFrames(with("<A><FRAME_LIST><F filename='a.png'/></FRAME_LIST></A>"));
  // The test keeps this page beyond the close, to see what a page answers once its document has
  // dropped everything.
  auto page = std::dynamic_pointer_cast<LMFrameAnimationPage>(doc->page(1));
  ASSERT_TRUE(page);
  doc->close();
  EXPECT_FALSE(doc->isOpened());
  EXPECT_EQ(doc->page(1), nullptr);
  EXPECT_EQ(page->getBounds(), plat::Rect{});
  EXPECT_EQ(page->entry(), nullptr) << "the entries went with the document";
}

TEST_F(FrameAnimationTest, NumbersOfTheList) {
  // Leading blanks and a sign are accepted and reading stops at the first other character, so "
  // -7x" gives -7. Text without leading digits gives 0, and a number that is too large stops at
  // LLONG_MAX.
  struct IntCase {
    const char *text;
    long long value;
  } ints[] = {{"42", 42}, {"  -7x", -7}, {"+3", 3}, {"", 0}, {"x1", 0}, {"99999999999999999999999", LLONG_MAX}};
  for (const IntCase &c : ints) EXPECT_EQ(LMFrameListInteger(c.text), c.value) << c.text;
  // Trailing text is ignored, so " 12.5ms" gives 12.5. Words for not-a-number and infinity give 0,
  // and so does 1e99, which a float cannot hold, so the result stays finite.
  struct FloatCase {
    const char *text;
    float value;
  } floats[] = {{"200", 200.f}, {" 12.5ms", 12.5f}, {"+1e2", 100.f}, {"-3", -3.f},
                {"", 0.f},      {"nan", 0.f},       {"inf", 0.f},    {"1e99", 0.f}};
  for (const FloatCase &c : floats) EXPECT_EQ(LMFrameListFloat(c.text), c.value) << c.text;
}

} // namespace
