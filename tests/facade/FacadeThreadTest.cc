// A page lock and a renderer's question meet on pages whose annotation
// lists are not yet made. Eight threads draw tiles through clones of one engine object while
// others edit annotations, save, switch night mode, clear caches and ask
// whether pages have annotations to draw. Each thread does a fixed amount
// of work; the test's time limit is the hang guard. Also built alone for
// the ThreadSanitizer run.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FacadeTestUtil.h"
#include "PdfBuilder.h"
#include "manager/DiDAZAnnotManager.h"

namespace {

using facadetest::Engine;
using facadetest::PageSpec;

std::string busyDoc(int pageCount = 4) {
  std::vector<PageSpec> pages;
  std::map<int, std::string> objects;
  for (int i = 0; i < pageCount; ++i) {
    PageSpec p{facadetest::colouredContent};
    int a = 200 + 2 * i; // after the pages (3…) and their contents (100…)
    p.entries = "/Annots [" + std::to_string(a) + " 0 R " + std::to_string(a + 1) + " 0 R]";
    objects[a] = "<< /Type /Annot /Subtype /Square /Rect [100 100 300 250] /C [1 0 0] /F 4 >>";
    objects[a + 1] = "<< /Type /Annot /Subtype /Circle /Rect [320 400 500 600] /C [0 0 1] /F 4 >>";
    pages.push_back(p);
  }
  return facadetest::documentOf(pages, objects);
}

TEST(FacadeThreads, TilesWhileEditingSavingAndSwitching) {
  Engine e;
  ASSERT_EQ(1, e.open(busyDoc()));
  const double zoom = 40;
  const int tile = 64, drawers = 8, rounds = 3;
  std::atomic<int> failures{0}, drawn{0};
  std::atomic<bool> drawing{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < drawers; ++t) {
    threads.emplace_back([&, t] {
      std::vector<unsigned char> buf((size_t)tile * tile * 3);
      for (int round = 0; round < rounds; ++round) {
        for (int page = 1; page <= 4; ++page) {
          int w = e->GetZoomedPageWidth(page, zoom), h = e->GetZoomedPageHeight(page, zoom);
          for (int y = (t % 2) * tile; y < h; y += 2 * tile) {
            for (int x = (t / 2) * tile; x < w; x += 4 * tile) {
              int id = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
              if (id <= 0) {
                ++failures;
                continue;
              }
              int tw = std::min(tile, w - x), th = std::min(tile, h - y);
              int r = e->RenderPageSlice(page, zoom, x, y, tw, th, buf.data(), tw * 3, 1, 0, nullptr, nullptr, 0, id);
              if (r != 1) ++failures;
              ++drawn;
              if (e->RemoveRendererClone(id) != id) ++failures;
            }
          }
        }
      }
    });
  }
  std::vector<std::thread> others;
  // Annotation edits, each followed by the refresh the player calls.
  others.emplace_back([&] {
    DiDAZAnnotManager *m = e->GetAnnotManager();
    for (int i = 0; i < 40; ++i) {
      int page = 1 + i % 4;
      if (m->LockAnnotsInPage(page) >= 1) {
        m->Move(i % 2, i % 3 - 1, 1);
      }
      m->UnlockAnnotsInPage();
      e->Annot_RefreshAll();
    }
  });
  others.emplace_back([&] {
    for (int i = 0; i < 6; ++i) e->SaveAs(nullptr, 0, nullptr);
  });
  others.emplace_back([&] {
    for (int i = 0; i < 20; ++i) e->NightMode_Set(i % 2, 1, 75);
    e->NightMode_Set(0, 1, 75);
  });
  others.emplace_back([&] {
    for (int i = 0; i < 20; ++i) e->ClearCache();
  });
  others.emplace_back([&] {
    int seen = 0;
    while (drawing) seen += e->GetRenderer()->PageHasAnnotsToDisplay(1 + seen % 4, nullptr);
  });
  for (std::thread &th : threads) th.join();
  drawing = false;
  for (std::thread &th : others) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_GT(drawn.load(), 0);
  EXPECT_EQ(0, e->NumRendererClones());
  EXPECT_TRUE(e->IsOpened());
}

// On a page already made, the page lock looks at the annotation list
// without the document lock while the renderer may be making it under that
// lock: both must see one whole list.
TEST(FacadeThreads, PageLockAndAnnotationQuestionMeetOnAFreshList) {
  const int pages = 40;
  Engine e;
  ASSERT_EQ(1, e.open(busyDoc(pages)));
  for (int page = 1; page <= pages; ++page) ASSERT_GT(e->GetZoomedPageWidth(page, 40), 0);
  DiDAZAnnotManager *m = e->GetAnnotManager();
  std::atomic<int> ready{0};
  int locked = 0, shown = 0;
  for (int page = 1; page <= pages; ++page) {
    ready = 0;
    auto startTogether = [&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
    };
    std::thread asker([&] {
      startTogether();
      shown += e->GetRenderer()->PageHasAnnotsToDisplay(page, nullptr);
    });
    startTogether();
    locked += m->LockAnnotsInPage(page);
    m->UnlockAnnotsInPage();
    asker.join();
  }
  EXPECT_EQ(2 * pages, locked);
  EXPECT_EQ(pages, shown);
}

// Pages whose dictionaries lie in a compressed object stream, none made
// yet: the first reads of a page (its size, its drawing, its text) come
// from several threads at once, each thread through its own renderer clone.
std::string objectStreamPages(int pageCount) {
  zztest::PdfBuilder b;
  std::string kids;
  for (int i = 0; i < pageCount; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.addCompressedObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addCompressedObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>", 2);
  for (int i = 0; i < pageCount; ++i) {
    const int content = 1000 + i;
    b.addCompressedObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(300 + i) +
                              " 400] /Contents " + std::to_string(content) + " 0 R >>",
                          3 + i);
    b.addStream("", "0 0 1 rg 10 10 " + std::to_string(50 + i) + " 80 re f", content);
  }
  zztest::PdfBuilder::XRefStreamOptions o;
  o.flate = true;
  return b.finishXRefStream("/Root 1 0 R", o);
}

TEST(FacadeThreads, FirstReadsOfPagesFromSeveralThreads) {
  const int pages = 200, readers = 8;
  Engine e;
  ASSERT_EQ(1, e.open(objectStreamPages(pages)));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      std::vector<unsigned char> buf(64 * 64 * 3);
      // Each thread starts elsewhere, so that first reads of one page meet.
      for (int k = 0; k < pages; ++k) {
        const int page = 1 + (k + t * 3) % pages;
        if (e->GetZoomedPageWidth(page, 100) != 300 + page - 1) ++failures;
        int id = e->MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
        if (id <= 0) {
          ++failures;
          continue;
        }
        if (e->RenderPageSlice(page, 25, 0, 0, 64, 64, buf.data(), 64 * 3, 1, 0, nullptr, nullptr, 0, id) != 1)
          ++failures;
        e->RemoveRendererClone(id);
      }
    });
  }
  // An editor adding notes to the first page: new objects join the table
  // and the writer while the pages are read.
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) {
      if (e->Annot_LockAnnotsInPage(1) < 0) ++failures;
      if (e->Annot_AddNote(20 + i, 300, 255, 0, 0, 1, "Note", L"n", L"s", 1, -1) < 0) ++failures;
      e->Annot_UnlockAnnotsInPage();
    }
  });
  // A reader that makes pages under the document lock, from the last page down.
  threads.emplace_back([&] {
    for (int page = pages; page >= 1; --page) {
      if (e->GetRenderer()->PageHasAnnotsToDisplay(page, nullptr)) ++failures;
    }
  });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  for (int page = 1; page <= pages; ++page) EXPECT_EQ(e->GetZoomedPageWidth(page, 100), 300 + page - 1) << page;
}

} // namespace
