// The scroll view's layout of a document (a PDF file, or pages of given
// sizes): each placed group, the content size, the current group, the
// rendering range and the reuse queue; --window shows it in a GTK window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Lib/View/LMContainView.h"
#include "Lib/View/LMPageGroupView.h"
#include "Lib/View/LMScrollView.h"
#include "platform/base/MainLoop.h"

namespace zzplayer {

namespace {

const char *const layoutUsage =
    "usage: zzplayer layout (FILE | --pages WxH,...) [-p PW] [--fit 1-7] [--scroll h|v] [--read 0|2] [--spread 1|2]\n"
    "                       [--blank 0|1] [--paging on|off] [--view WxH] [--goto N] [--window]\n";

std::string num(double v) { return lm::toString(v); }
std::string rect(const plat::Rect &r) {
  return "(" + num(r.origin.x) + ", " + num(r.origin.y) + ", " + num(r.size.width) + ", " + num(r.size.height) + ")";
}

// Pages of the sizes given, nothing else.
class SizedDocument : public LMDocument {
public:
  // The sizes are handed over up front, so there is nothing to load: the open calls do nothing and
  // isOpened() is true from the start.
  explicit SizedDocument(std::vector<plat::Size> s) : sizes(std::move(s)) { setDocID("layout"); }
  void open() override {}
  void open(const std::string &, const std::string &) override {}
  void openWithDataPassword(const LMBytes &, const std::string &) override {}
  bool isOpened() const override { return true; }
  void close() override { setClosing(true); }
  int getPageCount() override { return static_cast<int>(sizes.size()); }
  // Page numbers start at 1, so page 1 takes sizes[0]. A page is made on first request and kept,
  // and later calls return that same object.
  std::shared_ptr<LMPage> page(int pageNo) override {
    if (pageNo < 1 || pageNo > getPageCount()) return nullptr;
    // Indexing the map inserts an empty slot for a new number, and the reference lets the code
    // below fill it. The range check has to come first, or stray numbers would leave null entries.
    std::shared_ptr<LMPage> &kept = pages[pageNo];
    if (!kept) {
      // shared_from_this() needs the document to be owned by a shared_ptr already, which is why
      // cmdLayout builds it with make_shared.
      kept = std::make_shared<LMPage>(shared_from_this(), pageNo);
      kept->setBounds({0, 0, sizes[pageNo - 1].width, sizes[pageNo - 1].height});
    }
    return kept;
  }
  // Looks up without creating: a page that page() has not yet made gives null.
  std::shared_ptr<LMPage> pageCachedOnly(int pageNo, bool) override {
    auto found = pages.find(pageNo);
    return found == pages.end() ? nullptr : found->second;
  }
  plat::ImageRef getPosterImage(plat::Size) override { return nullptr; }
  void play() override {}
  void pause() override {}
  bool isStop() override { return true; }
  bool isPause() override { return false; }

private:
  std::vector<plat::Size> sizes;
  std::map<int, std::shared_ptr<LMPage>> pages;
};

// "WxH"; any number strtod reads, bad ones included (the view must cope).
bool parseSize(const char *text, plat::Size &out) {
  const std::string all = text;
  // The search skips the first character, so a width must have at least one: "x800" has no
  // separator and fails, while "1280x800" splits at index 4.
  const std::size_t x = all.find_first_of("xX", all.size() > 1 ? 1 : 0);
  if (x == std::string::npos) return false;
  const std::string w = all.substr(0, x), h = all.substr(x + 1);
  char *end = nullptr;
  out.width = std::strtod(w.c_str(), &end);
  // Text left over after the number is refused, as in "12ax5". The width may already be written
  // when this returns false, so a caller must not use the result then.
  if (w.empty() || *end) return false;
  out.height = std::strtod(h.c_str(), &end);
  return !h.empty() && !*end;
}

// Empty parts are skipped, so "600x800,,300x400" gives two sizes and an empty text gives none, yet
// succeeds. At the first bad size it stops, with the earlier ones still in the list.
bool parseSizes(const char *text, std::vector<plat::Size> &out) {
  std::string all = text;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t comma = all.find(',', start);
    const std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!one.empty()) {
      plat::Size s;
      if (!parseSize(one.c_str(), s)) return false;
      out.push_back(s);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Lets page loads end and layout passes follow, as the main loop would.
void settle(LMScrollView &view) {
  // Each round runs the loop first, so that finished work is delivered, and lays out afterwards to
  // take it in.
  for (int i = 0; i < 3; ++i) {
    plat::MainLoop::main().runFor(0.02);
    view.layoutSubviews();
  }
  plat::MainLoop::main().runFor(0.02);
  // Page views load on the pool: until they end (a budget of turns).
  for (int i = 0; i < 20000 && view.doc() && view.doc()->loading() > 0; ++i) plat::MainLoop::main().runFor(0.005);
}

void printLayout(LMScrollView &view, const std::shared_ptr<LMPageConfig> &config, const plat::View &host) {
  // Style 0 is horizontal and any other value vertical, matching the 0 and 1 that cmdLayout sets.
  const bool vertical = config->pageScrollDirectionStyle() != 0;
  std::printf("view %s x %s, zoom %s, minimum %s\n", num(host.bounds().size.width).c_str(),
              num(host.bounds().size.height).c_str(), num(view.zoomScale()).c_str(),
              num(view.minimumZoomScale()).c_str());
  std::shared_ptr<LMContainView> zoom = view.zoomView();
  // Without a zoom view the default size is printed and the list of groups below stays empty.
  const plat::Size content = zoom ? zoom->frame().size : plat::Size{};
  std::printf("content %s x %s\n", num(content.width).c_str(), num(content.height).c_str());
  std::printf("visible %s\n", rect(view.contentsBounds()).c_str());
  std::vector<std::shared_ptr<LMPageGroupView>> groups;
  if (zoom) {
    for (const auto &v : zoom->subviews()) {
      // The cast picks out the page groups and passes over other kinds of subview.
      if (auto g = std::dynamic_pointer_cast<LMPageGroupView>(v)) groups.push_back(g);
    }
  }
  // Subviews need not stand in page order, so sorting by first page keeps the printout readable
  // and comparable between runs.
  std::sort(groups.begin(), groups.end(), [](auto &a, auto &b) { return a->minPageNo() < b->minPageNo(); });
  for (auto &g : groups) {
    const plat::Rect b = g->bounds();
    // Margin and start are measured along the scroll direction: bottom and y when vertical, right
    // and x when horizontal.
    const double margin = vertical ? view.getMarginBottom(g->minPageNo(), b) : view.getMarginRight(g->minPageNo(), b);
    const double start =
        vertical ? view.getContentOffsetYBottom(g->minPageNo(), b) : view.getContentOffsetXRight(g->minPageNo(), b);
    // Trailing blanks are counted just for a group without a leading blank, so a group flagged
    // with both prints 0 as the second number.
    const long trailing = g->hasLastBlankPage() && !g->hasFirstBlankPage() ? g->getLastBlankPageCount() : 0;
    const long leading = g->hasFirstBlankPage() ? config->blankPageCount() : 0;
    std::printf("group %d-%d%s blanks %ld+%ld frame %s margin %s start %s\n", g->minPageNo(), g->maxPageNo(),
                g->isHidden() ? " hidden" : "", leading, trailing, rect(g->frame()).c_str(), num(margin).c_str(),
                num(start).c_str());
  }
  std::shared_ptr<LMPageGroupView> cur = view.currentPage();
  if (cur) {
    // Converted to the host's coordinates, the rectangle tells where the current group lies within
    // the view, unlike the frames above, which are relative to their parent.
    const plat::Rect shown = cur->convertRectToView(cur->bounds(), &host);
    std::printf("current %d-%d page %d shown %s\n", cur->minPageNo(), cur->maxPageNo(), cur->currentPageNo(),
                rect(shown).c_str());
  } else {
    std::printf("current none\n");
  }
  std::printf("range %d-%d\n", view.doc()->renderingRangeMinPageNo(), view.doc()->renderingRangeMaxPageNo());
  std::printf("queue %zu\n", view.deque().size());
}

} // namespace

int cmdLayout(int argc, char **argv) {
  OpenOptions open;
  std::vector<plat::Size> sizes;
  bool sized = false, window = false;
  long fit = 1, read = 0, spread = 1, blank = 0, gotoPage = 0;
  bool vertical = false, paging = true;
  plat::Size viewSize{1280, 800};
  auto config = std::make_shared<LMPageConfig>();
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--pages" && more) {
      sized = true;
      // The comma operator prints the usage and then yields 2 as the exit code; the other option
      // checks use the same form.
      if (!parseSizes(argv[++i], sizes)) return std::fputs(layoutUsage, stderr), 2;
    } else if (a == "--fit" && more) {
      if (!wholeNumber(argv[++i], 1, 7, fit)) return std::fputs(layoutUsage, stderr), 2;
    } else if (a == "--scroll" && more) {
      const std::string v = argv[++i];
      if (v != "h" && v != "v") return std::fputs(layoutUsage, stderr), 2;
      vertical = v == "v";
    } else if (a == "--read" && more) {
      if (!wholeNumber(argv[++i], 0, 2, read)) return std::fputs(layoutUsage, stderr), 2;
    } else if (a == "--spread" && more) {
      if (!wholeNumber(argv[++i], 1, 16, spread)) return std::fputs(layoutUsage, stderr), 2;
    } else if (a == "--blank" && more) {
      if (!wholeNumber(argv[++i], 0, 1, blank)) return std::fputs(layoutUsage, stderr), 2;
    } else if (a == "--paging" && more) {
      const std::string v = argv[++i];
      if (v != "on" && v != "off") return std::fputs(layoutUsage, stderr), 2;
      paging = v == "on";
    } else if (a == "--view" && more) {
      // strtod also accepts nan and inf. Every comparison with NaN is false, so the negated test
      // refuses it where a plain "less than 1" would let it through; infinity fails the upper
      // limit.
      if (!parseSize(argv[++i], viewSize) || !(viewSize.width >= 1 && viewSize.height >= 1) || viewSize.width > 10000 ||
          viewSize.height > 10000) {
        return std::fputs(layoutUsage, stderr), 2;
      }
    } else if (a == "--goto" && more) {
      if (!wholeNumber(argv[++i], 1, 2147483647, gotoPage)) return std::fputs(layoutUsage, stderr), 2;
    } else if (a == "--window") {
      window = true;
    } else if (!parseOpenOption(argc, argv, i, open)) {
      return std::fputs(layoutUsage, stderr), 2;
    }
  }
  // Exactly one source is required. With both --pages and a file the two sides are true, with
  // neither they are false, and either way they are equal and the usage is printed.
  if (sized == !open.file.empty()) return std::fputs(layoutUsage, stderr), 2;
  config->setPageFittingStyle(fit);
  config->setPageScrollDirectionStyle(vertical ? 1 : 0);
  config->setPageReadDirectionStyle(read);
  config->setDisplayPageCount(spread);
  config->setBlankPageCount(blank);
  config->setPagingEnabled(paging);
  if (window) config->setBackgroundColor(plat::Color::gray(0.3));

  std::shared_ptr<LMDocument> doc;
  if (sized) {
    doc = std::make_shared<SizedDocument>(sizes);
    doc->setPageConfig(config);
  } else {
    // A file gets the configuration through the open options, so it is there during opening; the
    // sized document is given it directly.
    open.config = config;
    std::shared_ptr<LMZPDFDocument> pdf = openDocument(open);
    if (!pdf->isOpened()) {
      std::fprintf(stderr, "zzplayer: cannot open %s (code %d)\n", open.file.c_str(),
                   pdf->openErrorCode().value_or(-1));
      return 1;
    }
    doc = pdf;
  }
  // 0 means --goto was not given, as the option accepts 1 or more, and page 1 is used. The number
  // is not compared with the page count here.
  config->setInitPageNo(gotoPage > 0 ? static_cast<int>(gotoPage) : 1);

  auto host = plat::View::create({0, 0, viewSize.width, viewSize.height});
  std::shared_ptr<LMScrollView> view = LMScrollView::create(doc, nullptr, host->bounds());
  host->addSubview(view);
  view->loadView(config->initPageNo());
  // The loop must turn between the two load calls so that the first one's page loads and layout
  // are done before the second, and again afterwards so that the printout shows a settled state.
  settle(*view);
  view->loadViewComplate();
  settle(*view);
  // Printed before the window opens, so the text does not depend on what is done in the window.
  printLayout(*view, config, *host);
  int status = 0;
  if (window) status = showLayoutInWindow(*host, viewSize);
  // The view is closed after the window call has returned, since the window shows this same view
  // through its host.
  view->close();
  return status;
}

} // namespace zzplayer
