// Tiles of several pages drawn on eight threads at once while the rendering
// window moves under them, as the tiled view's workers draw while the user
// scrolls; tiles of picture pages sharing the picture cache; tiles drawn
// while the document saves and another process appends to its file. Also
// built alone for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentTestUtil.h"
#include "ImageDocTestUtil.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Image/LMPictureCache.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "pdf/stream/Stream.h"
#include "platform/graphics/BitmapContext.h"

namespace {

using zztest::DocumentTest;

TEST_F(DocumentTest, EightThreadsTileFourPagesWhileTheWindowMoves) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(temp.write("four.pdf", zztest::drawnDocument(4)), "");
  ASSERT_TRUE(doc->isOpened());
  std::vector<std::shared_ptr<LMZPDFPage>> pages;
  for (int n = 1; n <= 4; ++n) pages.push_back(std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n)));

  constexpr int threads = 8, rounds = 12;
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        LMZPDFPage &page = *pages[static_cast<std::size_t>((t + round) % 4)];
        const plat::Rect b = page.getBounds();
        auto context = plat::BitmapContext::create({b.size.width / 2, b.size.height / 2}, true, 1);
        context->scale(0.5, 0.5);
        const double x = (round % 2) * 306.0, y = ((round / 2) % 2) * 396.0;
        context->clipToRect({x, y, 306, 396});
        doc->startLoading();
        page.drawInContextBoundsTransformBounds(*context, b, {0, 0, b.size.width / 2, b.size.height / 2});
        doc->endLoading();
        // The view clears the flag and draws again.
        page.setNeedDisplayTile(false);
      }
      ++done;
    });
  }
  for (int step = 0; done.load() < threads; ++step) {
    doc->setRenderingRangeMinPageNo(1 + step % 4);
    doc->setRenderingRangeMaxPageNo(1 + step % 4 + 1);
    std::this_thread::yield();
  }
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(doc->loading(), 0);
  for (DiDAZZezevo_lib *e : {doc->mainEngine(), doc->pageEngine(), doc->thumbEngine()})
    EXPECT_EQ(e->NumRendererClones(), 0);
  doc->close();
}

// Annotations added and removed on one thread while tiles draw the page's
// annotation layer and walk its list on others: each walk sees a whole list.
TEST_F(DocumentTest, AnnotationsChangeWhileTilesWalkTheList) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(temp.write("one.pdf", zztest::drawnDocument(1)), "");
  ASSERT_TRUE(doc->isOpened());
  auto page = std::dynamic_pointer_cast<LMZPDFPage>(doc->page(1));
  page->setNoPost(true);
  std::atomic<bool> stop{false};
  std::vector<std::thread> walkers;
  for (int t = 0; t < 3; ++t) {
    walkers.emplace_back([&] {
      while (!stop.load()) {
        for (const std::shared_ptr<LMAnnotation> &a : page->getAnnotations()) ASSERT_TRUE(a);
        auto context = plat::BitmapContext::create({64, 64}, true, 1);
        page->drawAnnotationsInContextBounds(*context, page->getBounds());
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setBounds({10.0 + round * 10, 10, 8, 8});
    a->setOpacity(1);
    a->setBorderWidth(1);
    a->setBorderColor(plat::Color::rgb(1, 0, 0));
    std::shared_ptr<LMAnnotation> made = page->addAnnotation(a);
    ASSERT_TRUE(made);
    if (round % 2) page->removeAnnotation(made);
  }
  stop = true;
  for (std::thread &w : walkers) w.join();
  EXPECT_EQ(page->getAnnotations().size(), 10u);
  doc->close();
}

// Threads that draw pages at a quarter of their size (thread t page t %
// the number of pages) until they are stopped, at the latest when this goes.
class QuarterDrawers {
public:
  QuarterDrawers(LMZPDFDocument &doc, const std::vector<std::shared_ptr<LMZPDFPage>> &pages, int threads) {
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([this, &doc, &pages, t] {
        while (!stopping.load()) {
          LMZPDFPage &page = *pages[static_cast<std::size_t>(t) % pages.size()];
          const plat::Rect b = page.getBounds();
          auto context = plat::BitmapContext::create({b.size.width / 4, b.size.height / 4}, true, 1);
          context->scale(0.25, 0.25);
          doc.startLoading();
          page.drawInContextBoundsTransformBounds(*context, b, {0, 0, b.size.width / 4, b.size.height / 4});
          doc.endLoading();
          ++drawn;
        }
      });
    }
  }
  ~QuarterDrawers() { stop(0); }
  QuarterDrawers(const QuarterDrawers &) = delete;
  QuarterDrawers &operator=(const QuarterDrawers &) = delete;
  // Stops once at least minimum pages were drawn in all.
  void stop(int minimum) {
    while (drawn.load() < minimum) std::this_thread::yield();
    stopping = true;
    for (std::thread &w : workers) w.join();
    workers.clear();
  }

private:
  std::atomic<bool> stopping{false};
  std::atomic<int> drawn{0};
  std::vector<std::thread> workers;
};

// Tiles drawn on worker threads while the document saves in place, round
// after round, the last save refused because another program added to the
// file meanwhile: the shared file is read and rewritten under its lock.
TEST_F(DocumentTest, TilesDrawWhileTheDocumentSavesInPlace) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  const std::string path = temp.write("saved.pdf", zztest::drawnDocument(2));
  doc->open(path, "");
  ASSERT_TRUE(doc->isOpened());
  std::vector<std::shared_ptr<LMZPDFPage>> pages;
  for (int n = 1; n <= 2; ++n) pages.push_back(std::dynamic_pointer_cast<LMZPDFPage>(doc->page(n)));
  pages[0]->setNoPost(true);
  QuarterDrawers drawers(*doc, pages, 3);
  constexpr int rounds = 4;
  for (int round = 0; round <= rounds; ++round) {
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setBounds({10.0 + round * 20, 10, 15, 15});
    a->setOpacity(1);
    a->setBorderWidth(1);
    a->setBorderColor(plat::Color::rgb(0, 0, 1));
    ASSERT_TRUE(pages[0]->addAnnotation(a));
    if (round == rounds) {
      FILE *other = std::fopen(path.c_str(), "ab");
      ASSERT_TRUE(other);
      std::fputs("% another program's bytes\n", other);
      std::fclose(other);
      EXPECT_FALSE(doc->save().value_or(true)) << "saved over another program's change";
      EXPECT_TRUE(doc->modify());
    } else {
      EXPECT_TRUE(doc->save().value_or(false)) << "round " << round;
    }
  }
  // Drawing went on while the document saved.
  drawers.stop(3);
  EXPECT_EQ(doc->loading(), 0);
  doc->close();
}

// A second process that appends a line to the file each time it is asked
// (a byte on a pipe) and answers once it has; started before any thread.
class Appender {
public:
  explicit Appender(const std::string &path) {
    int ask[2], told[2];
    if (pipe(ask) != 0 || pipe(told) != 0) return;
    child = fork();
    if (child == 0) {
      close(ask[1]);
      close(told[0]);
      char c;
      while (read(ask[0], &c, 1) == 1) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        const ssize_t n = fd < 0 ? -1 : write(fd, line, sizeof line - 1);
        if (fd >= 0) close(fd);
        if (write(told[1], n == (ssize_t)sizeof line - 1 ? "y" : "n", 1) != 1) break;
      }
      _exit(0);
    }
    close(ask[0]);
    close(told[1]);
    askFd = ask[1];
    toldFd = told[0];
  }
  ~Appender() {
    if (askFd >= 0) close(askFd);
    if (toldFd >= 0) close(toldFd);
    if (child > 0) waitpid(child, nullptr, 0);
  }
  Appender(const Appender &) = delete;
  Appender &operator=(const Appender &) = delete;
  // Whether the other process appended its line.
  bool append() {
    char c = 0;
    return askFd >= 0 && write(askFd, "a", 1) == 1 && read(toldFd, &c, 1) == 1 && c == 'y';
  }
  static constexpr char line[] = "% another process's line\n";

private:
  pid_t child = -1;
  int askFd = -1, toldFd = -1;
};

// Tiles drawn on worker threads while the document saves in place and a
// second process appends to the file at a moment of the save: the save is
// refused, the other process's line kept after the saved file, and the
// pages go on drawing from it.
TEST_F(DocumentTest, TilesDrawWhileAnotherProcessAppendsDuringASave) {
  const int moments[] = {appendStepJournaled, appendStepBlockWritten, appendStepSynced};
  int n = 0;
  for (const int moment : moments) {
    SCOPED_TRACE("appended at step " + std::to_string(moment));
    const std::string path = temp.write("appended" + std::to_string(++n) + ".pdf", zztest::drawnDocument(2));
    Appender other(path);
    auto doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(std::make_shared<LMPageConfig>());
    doc->open(path, "");
    ASSERT_TRUE(doc->isOpened());
    std::vector<std::shared_ptr<LMZPDFPage>> pages;
    for (int p = 1; p <= 2; ++p) pages.push_back(std::dynamic_pointer_cast<LMZPDFPage>(doc->page(p)));
    pages[0]->setNoPost(true);
    bool appended = false;
    setAppendStepHook([&](int step) {
      if (step == moment && !appended) appended = other.append();
    });
    QuarterDrawers drawers(*doc, pages, 2);
    auto a = std::make_shared<LMAnnotation>();
    a->setType("Square");
    a->setBounds({10, 10, 15, 15});
    a->setBorderWidth(1);
    a->setBorderColor(plat::Color::rgb(0, 0, 1));
    ASSERT_TRUE(pages[0]->addAnnotation(a));
    const std::string before = zztest::TempDir::read(path);
    EXPECT_FALSE(doc->save().value_or(true)) << "saved while another process appended";
    setAppendStepHook({});
    EXPECT_TRUE(appended);
    EXPECT_TRUE(doc->modify());
    EXPECT_EQ(zztest::TempDir::read(path), before + Appender::line);
    drawers.stop(2);
    EXPECT_EQ(doc->loading(), 0);
    doc->close();
  }
}

} // namespace

// Picture pages tiled on four threads at sizes that ask for different
// reductions, while pages give their pictures back and a cache of a few
// pictures evicts under them: an archive's pages and an APNG's frames.
TEST(PictureThreads, TilesOfPicturePagesShareTheCache) {
  zztest::PlatformFixture platform(plat::Options::Backing::Real);
  zztest::TempDir temp;
  LMPictureCache &cache = LMPictureCache::shared();
  const std::size_t before = cache.byteLimit();
  cache.setByteLimit(std::size_t(600) * 400 * 4 * 3);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 6; ++i) files.push_back({std::to_string(i) + ".png", zztest::solidPng(600, 400)});
  auto book = std::make_shared<LMZIPDocument>();
  book->setPath(temp.write("book.cbz", zztest::zipOf(files)));
  book->open();
  std::vector<zztest::ApngFrame> frames(8);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = {0, 0, 60, 40, zztest::solidRgba(60, 40, i % 2 ? 0xff0000ffu : 0x0000ffffu), 1, 10, 0, 0};
  auto movie = std::make_shared<LMGIFDocument>();
  movie->setData(std::make_shared<const std::string>(zztest::apngFile(60, 40, frames, 0)));
  movie->open();
  ASSERT_EQ(book->getPageCount(), 6);
  ASSERT_EQ(movie->getPageCount(), 8);
  std::vector<std::shared_ptr<LMPage>> pages;
  for (int n = 1; n <= 6; ++n) pages.push_back(book->page(n));
  for (int n = 1; n <= 8; ++n) pages.push_back(movie->page(n));
  std::atomic<int> drawn{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        LMPage &page = *pages[static_cast<std::size_t>((i * 5 + t) % pages.size())];
        const double side = (i + t) % 3 == 0 ? 300 : 37;
        auto context = plat::BitmapContext::create({side, side}, true, 1);
        page.drawInContextBounds(*context, {0, 0, side, side});
        if (i % 7 == t) page.clearMemory();
        ++drawn;
      }
    });
  }
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(drawn, 240);
  EXPECT_LE(cache.bytesHeld(), cache.byteLimit());
  book->close();
  movie->close();
  pages.clear();
  cache.setByteLimit(before);
}
