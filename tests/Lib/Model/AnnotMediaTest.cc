// Media screens across a document: the record of a screen and the
// rendition its own action plays, found page by page; a rendition link on
// one page playing a screen on another; the captions of the file beside a
// clip written with its rendition; a poster taken from the clip itself;
// and the editing mark set under another thread's lock of the list.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "AnnotTestUtil.h"
#include "Lib/Model/Media/LMMedia.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "ThreadWait.h"
#include "facade/DiDAZZezevo_lib.h"
#include "manager/DiDAZAnnotManager.h"
#include "pdf/action/Rendition.h"
#include "platform/base/Log.h"
#include "platform/graphics/Image.h"
#include "platform/media/FakeMediaEngine.h"

namespace annotmedia_test {

using namespace zztest;

// Three pages. Page 1: a square (10). Page 2: screen 11, whose own action
// plays rendition 20 (clip 21, one subtitle, a hidden window), started by
// its "PV" action and stopped by its "PI" one, while its "PO" action plays
// screen 12; screen 12, whose own action is a web address. Page 3: screen
// 13, whose rendition 22 has no clip.
std::string mediaDocument() {
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [11 0 R 12 0 R] >>";
  objects[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [13 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] >>";
  objects[11] = "<< /Type /Annot /Subtype /Screen /Rect [20 20 120 100] "
                "/A << /S /Rendition /OP 0 /AN 11 0 R /R 20 0 R >> "
                "/AA << /PV << /S /Rendition /OP 4 /AN 11 0 R /R 20 0 R >> "
                "/PI << /S /Rendition /OP 1 /AN 11 0 R >> "
                "/PO << /S /Rendition /OP 4 /AN 12 0 R /R 20 0 R >> >> >>";
  objects[12] = "<< /Type /Annot /Subtype /Screen /Rect [130 20 180 60] /A << /S /URI /URI (http://x.invalid/) >> >>";
  objects[13] = "<< /Type /Annot /Subtype /Screen /Rect [20 20 120 100] "
                "/A << /S /Rendition /OP 0 /AN 13 0 R /R 22 0 R >> >>";
  objects[20] = "<< /Type /Rendition /S /MR /C 21 0 R /SP << /BE << /W 2 >> >> "
                "/DIDAZ_SUBTITLES [<< /Range [1000 2000] /Title (A) >>] >>";
  objects[21] = "<< /Type /MediaClip /S /MCD /CT (video/mp4) /N (The clip) "
                "/D << /Type /Filespec /F (movie.mp4) >> >>";
  objects[22] = "<< /Type /Rendition /S /MR >>";
  return PdfBuilder::documentWith(3, "", objects);
}

// Page 1 (612 x 792, objects 3) shows "one two three" in Courier at
// baseline 700 from x 72.
std::string textDocument() {
  std::map<int, std::string> objects;
  objects[100] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  objects[200] = PdfBuilder::streamBody("", "BT /F1 12 Tf 72 700 Td (one two three) Tj ET\n");
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 100 0 R >> >> "
               "/Contents 200 0 R >>";
  return PdfBuilder::documentWith(1, "", objects);
}

std::shared_ptr<LMAnnotation> screenSource(const std::string &clip) {
  auto s = std::make_shared<LMAnnotation>();
  s->setType("Screen");
  s->setBounds({20, 20, 100, 60});
  s->setOpacity(1);
  s->setMediaClipPath(clip);
  s->setMediaClipType("video/mp4");
  s->setMediaClipName("clip");
  s->setMediaClipFileName("clip.mp4");
  return s;
}

plat::ImageRef solid(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 0x40);
  return plat::Image::fromPixels(w, h, plat::PixelLayout::Rgb, px.data(), static_cast<std::size_t>(w) * 3);
}

// What the own action of position i of the locked list is.
struct OwnAction {
  int type = 0, op = -1, rendition = -1, screen = -1, subtitles = -1;
  std::string script;
};

OwnAction ownAction(DiDAZZezevo_lib *e, int i) {
  OwnAction seen;
  const int handle = e->Annot_GetActionHandle(i, nullptr);
  if (handle <= 0) return seen;
  if (LinkAction *action = e->Link_GetAction(handle)) {
    seen.type = e->Link_GetType(action);
    seen.op = e->Link_GetRenditionOP(action);
    seen.rendition = e->Link_GetRenditionRef(action);
    seen.screen = e->Link_GetScreenRef(action);
    seen.subtitles = e->Link_GetNumRenditionSubtitles(action);
    seen.script = ToUTF8String(static_cast<const GString *>(e->Link_GetJavaScript(action)));
  }
  e->Link_ReleaseActionHandle(handle);
  return seen;
}

class AnnotMediaTest : public AnnotReadTest {
protected:
  AnnotMediaTest() { plat::MediaEngine::install(media); }
  ~AnnotMediaTest() override { plat::MediaEngine::install(nullptr); }
  std::shared_ptr<plat::FakeMediaEngine> media = std::make_shared<plat::FakeMediaEngine>();
};

TEST_F(AnnotMediaTest, AScreensMediaRecordIsFoundOnItsPage) {
  auto doc = open(mediaDocument());
  DiDAZZezevo_lib *e = doc->mainEngine();
  std::shared_ptr<LMMedia> m = LMMedia::findMediaAnnotInfoScreenRefNo(doc, 11);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->refNo(), 11);
  EXPECT_EQ(m->pageNo(), 2);
  EXPECT_EQ(m->index(), 0);
  EXPECT_EQ(m->renditionRefNo(), 20);
  EXPECT_EQ(m->clipRefNo(), 21);
  EXPECT_EQ(m->type(), "video/mp4");
  EXPECT_EQ(m->name(), "The clip");
  EXPECT_EQ(m->fileName(), "movie.mp4");
  EXPECT_EQ(m->name0(), "The clip");
  EXPECT_EQ(m->fileName0(), "movie.mp4");
  EXPECT_FALSE(m->embedded());
  EXPECT_EQ(m->subtitlesCount(), 1);
  EXPECT_EQ(m->screenMode(), 2);
  EXPECT_EQ(m->autoPlay(), LMMedia::triggerPageVisible) << "\"PO\" plays another screen";
  EXPECT_EQ(m->autoStop(), LMMedia::triggerPageVisible);

  struct Case {
    int refNo;
    const char *why;
  } none[] = {{12, "its own action is no rendition"},
              {13, "its rendition has no clip"},
              {10, "not a screen (page 1 holds none)"},
              {99, "no such annotation"},
              {0, "no object number"}};
  for (const Case &c : none) EXPECT_FALSE(LMMedia::findMediaAnnotInfoScreenRefNo(doc, c.refNo)) << c.why;
  EXPECT_FALSE(LMMedia::findMediaAnnotInfoScreenRefNo(nullptr, 11));
  // Every page it visited is unlocked again.
  EXPECT_EQ(e->Annot_GetLockedPage(), 0);
  EXPECT_EQ(LMAnnotPageLock::heldPage(e), 0);

  // Under this thread's lock of a page the search is refused, not
  // deadlocked.
  LMAnnotPageLock held = LMAnnotPageLock::always(e, 1);
  EXPECT_FALSE(LMMedia::findMediaAnnotInfoScreenRefNo(doc, 11));
}

TEST_F(AnnotMediaTest, ARenditionLinkPlaysAScreenOnAnotherPage) {
  auto doc = open(mediaDocument());
  DiDAZZezevo_lib *e = doc->mainEngine();
  auto p = page(doc, 1);
  auto s = std::make_shared<LMAnnotation>();
  s->setType("Link");
  s->setBounds({10, 100, 60, 120});
  s->setOpacity(1);
  s->setLinkAction(7);
  s->setLinkOperator("5");
  s->setTargetRefNo(11);
  std::shared_ptr<LMAnnotation> a = p->addAnnotation(s);
  ASSERT_TRUE(a);
  EXPECT_EQ(e->Annot_GetLockedPage(), 0);
  {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
    const OwnAction own = ownAction(e, a->index());
    EXPECT_EQ(own.type, 7);
    EXPECT_EQ(own.op, 5);
    EXPECT_EQ(own.rendition, 20);
    EXPECT_EQ(own.screen, 11);
    EXPECT_EQ(own.script, "diDAZ_MediaSetRate(80);");
    // No handle of page 2's list outlives its unlock.
    EXPECT_EQ(p->getRenditionActionHandleScreenRefNo(1, 11), 0);
  }

  // Rewritten under the page's list: the search hands the list back for a
  // while and the writer has it again on return.
  a->setLinkOperator("7");
  ASSERT_TRUE(p->updateBegin());
  EXPECT_TRUE(p->updateLinkModify(a, true).value_or(false));
  EXPECT_EQ(LMAnnotPageLock::heldPage(e), 1);
  EXPECT_EQ(e->Annot_GetLockedPage(), 1);
  const OwnAction rewritten = ownAction(e, e->Annot_FindAnnot(a->refNo()));
  EXPECT_EQ(rewritten.rendition, 20);
  EXPECT_EQ(rewritten.script, "diDAZ_MediaSetRate(120);");
  EXPECT_TRUE(p->updateEnd());
  EXPECT_EQ(e->Annot_GetLockedPage(), 0);

  // A screen that plays nothing gives rendition 0.
  ASSERT_TRUE(p->updateBegin());
  EXPECT_EQ(p->renditionRefNoOfScreenLockedPage(1, 12), 0);
  EXPECT_EQ(p->renditionRefNoOfScreenLockedPage(1, 11), 20);
  EXPECT_EQ(LMAnnotPageLock::heldPage(e), 1);
  p->updateEnd();
}

TEST_F(AnnotMediaTest, TheLockLentForASearchComesBack) {
  auto doc = open(mediaDocument());
  DiDAZZezevo_lib *e = doc->mainEngine();
  {
    LMAnnotPageLock::Lent none(e);
    EXPECT_EQ(none.page(), 0) << "nothing held, nothing lent";
  }
  LMAnnotPageLock held = LMAnnotPageLock::always(e, 1);
  ASSERT_TRUE(held.owns());
  {
    LMAnnotPageLock::Lent lent(e);
    EXPECT_EQ(lent.page(), 1);
    EXPECT_EQ(LMAnnotPageLock::heldPage(e), 0);
    // Another thread may have the list meanwhile.
    std::future<bool> other = std::async(std::launch::async, [e] {
      LMAnnotPageLock lock = LMAnnotPageLock::always(e, 2);
      return lock.owns();
    });
    ASSERT_TRUE(readyInTime(other));
    EXPECT_TRUE(other.get());
  }
  EXPECT_EQ(LMAnnotPageLock::heldPage(e), 1);
  EXPECT_EQ(e->Annot_GetLockedPage(), 1);
  held.unlock();
  EXPECT_EQ(e->Annot_GetLockedPage(), 0);
}

TEST_F(AnnotMediaTest, TheCaptionsBesideTheClipGoWithItsRendition) {
  auto doc = open(textDocument());
  const std::string clip = temp.write("media/clip.mp4", std::string(2000, 'v'));
  temp.write("media/clip.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\none\r\n\r\n"
                               "2\r\n00:00:02,000 --> 00:00:03,500\r\nthree\r\n");
  auto s = screenSource(clip);
  s->setStartCaret({0, 0});
  s->setEndCaret({2, 5});
  std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
  ASSERT_TRUE(a);
  ASSERT_GT(a->renditionRefNo(), 0);
  DiDAZZezevo_lib *e = doc->mainEngine();
  LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
  const int handle = e->Annot_GetActionHandle(a->index(), nullptr);
  ASSERT_GT(handle, 0);
  LinkAction *action = e->Link_GetAction(handle);
  ASSERT_EQ(e->Link_GetNumRenditionSubtitles(action), 2);
  const struct {
    int start, end;
    const char *caption;
    double left;
  } expected[] = {{1000, 2000, "one", 72}, {2000, 3500, "three", 72 + 8 * 7.2}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    MediaSubtitleInfo *caption = e->Link_GetRenditionSubtitle(action, k);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->getRangeStart(), expected[k].start);
    EXPECT_EQ(caption->getRangeEnd(), expected[k].end);
    EXPECT_EQ(ToUTF8String(static_cast<const GString *>(caption->getTitle())), expected[k].caption);
    EXPECT_EQ(caption->getPage(), 1);
    EXPECT_EQ(caption->getPageRef().num, 3);
    ASSERT_GE(caption->getNumPoints(), 4);
    EXPECT_NEAR(caption->getPoints()[0], expected[k].left, 1);
  }
  e->Link_ReleaseActionHandle(handle);
}

TEST_F(AnnotMediaTest, APosterFromTheClipsOwnPicture) {
  auto doc = open(annotsDocument({}));
  const std::string clip = temp.write("clip.mp4", std::string(2000, 'v'));
  plat::FakeMediaEngine::Script video;
  video.duration = 3;
  video.frames = {{0, solid(20, 10)}, {1.0, solid(64, 48)}};
  plat::MediaStreamInfo stream;
  stream.kind = plat::MediaStreamInfo::Kind::Video;
  video.streams = {stream};
  media->addMedia(clip, video);

  auto s = screenSource(clip);
  s->setPosterSourceType(1);
  std::shared_ptr<LMAnnotation> a = page(doc)->addAnnotation(s);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->posterPath(), clip);
  EXPECT_EQ(a->posterSourceType(), 1);
  DiDAZZezevo_lib *e = doc->mainEngine();
  int icon = 0;
  {
    LMAnnotPageLock lock = LMAnnotPageLock::nested(e, 1);
    icon = e->Annot_GetAppearanceImageRefNo(a->index(), "I");
  }
  ASSERT_GT(icon, 0);
  int w = 0, h = 0, bpp = 0;
  ASSERT_TRUE(e->Image_GetSize(icon, &w, &h, &bpp));
  EXPECT_EQ(w, 64) << "the frame at 1 s";
  EXPECT_EQ(h, 48);

  // A clip that shows nothing leaves the icon as it is.
  plat::LogCapture log;
  const std::string silent = temp.write("unknown.mp4", std::string(100, 'x'));
  a->setPosterRefNo(0);
  a->setMediaClipPath(silent);
  a->setPosterPath(silent);
  doc->setModify(false);
  auto p = page(doc);
  ASSERT_TRUE(p->updateBegin());
  EXPECT_FALSE(p->updatePosterModify(a, true).value_or(true));
  EXPECT_EQ(e->Annot_GetAppearanceImageRefNo(a->index(), "I"), icon);
  p->updateEnd();
  EXPECT_FALSE(doc->modify());
  EXPECT_TRUE(log.contains("the icon stays"));
}

TEST_F(AnnotMediaTest, TheEditingMarkWaitsForAnotherThreadsListAndMarksItsOwnPage) {
  // One square on each of two pages.
  std::map<int, std::string> objects;
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [11 0 R] >>";
  objects[10] = "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [1 0 0] >>";
  objects[11] = "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [0 0 1] >>";
  auto doc = open(PdfBuilder::documentWith(2, "", objects));
  auto p = page(doc, 1);
  std::shared_ptr<LMAnnotation> a = p->getAnnotations().at(0);
  DiDAZZezevo_lib *render = doc->pageEngine() ? doc->pageEngine() : doc->mainEngine();
  // A page draws its annotations as its own unless they are marked. Read
  // into the model, the square is marked (its view draws it): cleared first.
  const auto shown = [render](int page) { return render->GetAnnotManager()->HasAnnotsToDisplay(page, nullptr); };
  // Page 2's list is read by the engine once, as locking it does.
  LMAnnotPageLock::always(render, 2).unlock();
  ASSERT_EQ(shown(1), 0);
  ASSERT_TRUE(p->editAnnotation(false, a));
  ASSERT_EQ(shown(1), 1);
  ASSERT_EQ(shown(2), 1);

  std::promise<void> locked, release;
  std::thread holder([&] {
    LMAnnotPageLock lock = LMAnnotPageLock::always(render, 2);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  std::atomic<bool> released{false};
  std::future<bool> marked = std::async(std::launch::async, [&] {
    const bool done = p->editAnnotation(true, a);
    return done && released.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(marked.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "marked under page 2's list";
  released = true;
  release.set_value();
  holder.join();
  ASSERT_TRUE(readyInTime(marked));
  EXPECT_TRUE(marked.get());
  EXPECT_EQ(shown(1), 0) << "page 1's square is marked";
  EXPECT_EQ(shown(2), 1) << "page 2's square is not";

  // Cleared under this thread's own lock of the page; refused, not
  // deadlocked, under its lock of another page.
  {
    LMAnnotPageLock own = LMAnnotPageLock::always(render, 1);
    EXPECT_TRUE(p->editAnnotation(false, a));
  }
  EXPECT_EQ(shown(1), 1);
  {
    LMAnnotPageLock other = LMAnnotPageLock::always(render, 2);
    EXPECT_FALSE(p->editAnnotation(true, a));
  }
  EXPECT_EQ(shown(1), 1);
  EXPECT_EQ(shown(2), 1);
}

} // namespace annotmedia_test
