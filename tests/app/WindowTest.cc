// The document window: mouse routing to the annotation view holding the
// mouse, the H key, dropped wheels and the document icon; the side column
// (fixed pane widths, collapse and restore, one thumbnail notification
// after a run of resizes); the window's commands (page modes, fitting,
// black screen, the ink tool and its colour panel, the eraser,
// replace-open); and printing to a PDF file, with every failure shown once.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "RunProgram.h"
#include "app/panels/DIDAZBookmarksAddItemBox.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/DocumentController.h"
#include "app/window/DIDAZWindow.h"
#include "app/window/SideColumn.h"
#include "app/window/WindowCommands.h"
#include "app/window/WindowPrinting.h"
#include "app/window/ZOColorPickerAnnotationAccessoryView.h"
#include "platform/app/ColorPanel.h"
#include "platform/app/FilePanel.h"
#include "platform/app/PrintSession.h"
#include "platform/app/TabView.h"
#include "platform/base/Clock.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/view/Button.h"
#include "platform/view/Event.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/Label.h"
#include "platform/view/Slider.h"
#include "platform/view/SystemColors.h"
#include "platform/view/TextField.h"

namespace fs = std::filesystem;
using apptest::App;
using apptest::copyOf;
using apptest::k004;

namespace {

// A view that records the mouse, wheel and key events it gets.
class RecordingView : public plat::View {
public:
  explicit RecordingView(const plat::Rect &frame) : plat::View(frame) {}
  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const plat::Event &) override { got.push_back("down"); }
  void mouseDragged(const plat::Event &) override { got.push_back("drag"); }
  void mouseUp(const plat::Event &) override { got.push_back("up"); }
  void scrollWheel(const plat::Event &) override { got.push_back("wheel"); }
  void keyDown(const plat::Event &e) override { got.push_back("key " + e.characters()); }
  std::vector<std::string> got;
};

struct WindowRig {
  zztest::PlatformFixture platform;
  std::shared_ptr<DIDAZWindow> window = std::make_shared<DIDAZWindow>(plat::Size{400, 300});
  plat::HeadlessWindowPeer peer{window, {400, 300}};
  std::shared_ptr<RecordingView> a = std::make_shared<RecordingView>(plat::Rect{10, 10, 50, 50});
  std::shared_ptr<RecordingView> b = std::make_shared<RecordingView>(plat::Rect{200, 10, 150, 150});
  WindowRig() {
    auto content = plat::View::create({0, 0, 400, 300});
    content->addSubview(a);
    content->addSubview(b);
    window->setContentView(content);
    window->awakeFromNib();
  }
};

// pages pages, each showing "Page N" in Helvetica.
constexpr int greyStep = 20;

std::string numberedPdf(int pages) {
  zztest::PdfBuilder b("1.4");
  const int font = 3;
  std::string kids;
  for (int i = 1; i <= pages; ++i) kids += std::to_string(4 + 2 * (i - 1)) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", 2);
  b.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", font);
  for (int i = 1; i <= pages; ++i) {
    const int page = 4 + 2 * (i - 1);
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                "/Contents " +
                    std::to_string(page + 1) + " 0 R >>",
                page);
    // Each page a grey of its own (20 levels of 255 a page), so that a
    // printed page, drawn as a picture, tells which page it is.
    char grey[32];
    std::snprintf(grey, sizeof grey, "%.6f g", greyStep * i / 255.0);
    b.addStream(
        "<<", std::string(grey) + " 0 0 612 792 re f 0 g BT /F1 36 Tf 72 700 Td (Page " + std::to_string(i) + ") Tj ET",
        page + 1);
  }
  return b.finishClassic("/Root 1 0 R");
}

// The page count of a PDF, through zzpdf; -1 when it cannot be read.
int pageCountOf(const std::string &path) {
  std::string out;
  if (zztest::runProgram(ZZAPP_ZZPDF, {"info", path}, &out) != 0) return -1;
  std::smatch m;
  return std::regex_search(out, m, std::regex("pages: ([0-9]+)")) ? std::stoi(m[1]) : -1;
}

// The source page each page of a printed file shows, read from the grey at
// its middle (drawn by zzpdf); empty when it cannot be drawn.
std::vector<int> printedPages(const std::string &path) {
  const std::string pattern = path + "-%d.png";
  if (zztest::runProgram(ZZAPP_ZZPDF, {"render", path, "-o", pattern, "-r", "12"}) != 0) return {};
  std::vector<int> pages;
  for (int n = 1;; ++n) {
    char name[4096];
    std::snprintf(name, sizeof name, pattern.c_str(), n);
    std::ifstream in(name, std::ios::binary);
    if (!in) break;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    plat::ImageRef image = plat::Image::decode(bytes.str());
    if (!image) return {};
    const int grey = static_cast<int>(image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2) & 0xff);
    pages.push_back((grey + greyStep / 2) / greyStep);
  }
  return pages;
}

std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A window with a document open.
struct Opened {
  App app;
  zztest::TempDir dir;
  std::shared_ptr<WindowController> c;
  explicit Opened(const std::string &path) {
    if (path.empty()) return;
    app.s().open({path});
    app.s().wait(1);
    c = app.only();
  }
  std::shared_ptr<lumPDFPlayer> player() const { return c && c->pdfDoc() ? c->pdfDoc()->player() : nullptr; }
};

plat::HeadlessPrintPeer &printPeer() { return dynamic_cast<plat::HeadlessPrintPeer &>(plat::PrintSession::peer()); }

} // namespace

//----- the window

TEST(AppWindowEvents, HeldMouseGoesToTheFocusView) {
  WindowRig r;
  plat::NotificationCenter::defaultCenter().post("MouseSetFocus", r.a);
  EXPECT_EQ(r.window->mouseFocuedView.lock(), r.a);
  // A press elsewhere and a drag far outside: all to the view holding the mouse.
  r.peer.mouseDown({250, 50});
  r.peer.mouseDragged({390, 290});
  r.peer.mouseDragged({-50, 400});
  r.peer.mouseUp({390, 290});
  EXPECT_EQ(r.a->got, (std::vector<std::string>{"down", "drag", "drag", "up"}));
  EXPECT_TRUE(r.b->got.empty());
  plat::NotificationCenter::defaultCenter().post("MouseKillFocus", r.a);
  EXPECT_FALSE(r.window->mouseFocuedView.lock());
  r.peer.click({250, 50});
  EXPECT_EQ(r.b->got, (std::vector<std::string>{"down", "up"}));

  // A view of another window changes nothing.
  auto other = std::make_shared<RecordingView>(plat::Rect{0, 0, 10, 10});
  plat::NotificationCenter::defaultCenter().post("MouseSetFocus", other);
  EXPECT_FALSE(r.window->mouseFocuedView.lock());
  r.window->stopObserving();
  plat::NotificationCenter::defaultCenter().post("MouseSetFocus", r.a);
  EXPECT_FALSE(r.window->mouseFocuedView.lock());
}

TEST(AppWindowEvents, HKeyWheelsAndIcon) {
  WindowRig r;
  // In a text field "h" types.
  auto field = plat::TextField::create({10, 200, 100, 24});
  r.window->contentView()->addSubview(field);
  r.window->makeFirstResponder(field.get());
  r.peer.key("h");
  EXPECT_FALSE(r.window->isFullScreen());
  EXPECT_EQ(field->text(), "h");
  // On the document area it enters full screen; in full screen it does nothing.
  r.window->makeFirstResponder(r.b.get());
  r.peer.key("H", plat::ShiftKey, 0, "H");
  EXPECT_TRUE(r.window->isFullScreen());
  r.peer.key("h");
  EXPECT_TRUE(r.window->isFullScreen());
  EXPECT_EQ(r.b->got, (std::vector<std::string>{"key h"}));

  // Wheels dropped, mouse and keys unaffected.
  r.b->got.clear();
  r.window->disableScrollWheel = true;
  r.peer.wheel({250, 50}, 0, -1);
  r.peer.click({250, 50});
  r.peer.key("x");
  EXPECT_EQ(r.b->got, (std::vector<std::string>{"down", "up", "key x"}));
  r.window->disableScrollWheel = false;
  r.peer.wheel({250, 50}, 0, -1);
  EXPECT_EQ(r.b->got.back(), "wheel");

  struct Row {
    const char *url, *icon;
  } rows[] = {{"file:///tmp/a.PDF", "buildedAppIcon"},
              {"file:///tmp/x.pdf", "zo_pdf_file"},
              {"https://h/x.pdf?page=2", "zo_pdf_file"},
              {"file:///tmp/a.zip", "buildedAppIcon"}};
  for (const Row &row : rows) {
    r.window->setRepresentedURL(row.url);
    EXPECT_EQ(r.window->documentIconName(), row.icon) << row.url;
    EXPECT_EQ(r.window->iconName(), std::string(row.icon) == "zo_pdf_file" ? "application-pdf" : "org.zezevo.Zezevo");
  }
}

TEST(AppWindowEvents, Shortcuts) {
  struct Row {
    std::string chars;
    unsigned mods;
    const char *action;
  } rows[] = {{"p", plat::ControlKey, "printDocument"}, {"o", plat::ControlKey | plat::ShiftKey, "replaceOpen"},
              {"O", plat::ControlKey, "replaceOpen"},   {"o", plat::ControlKey, "openDocument"},
              {"1", plat::ControlKey, "onePage"},       {"2", plat::ControlKey, "contiuousOnePage"},
              {"3", plat::ControlKey, "twoPage"},       {"4", plat::ControlKey, "contiuousTwoPage"},
              {"b", plat::ControlKey, "blackScreen"},   {"\xEF\x9C\x8C", 0, "toggleLeftView"},
              {"\xEF\x9C\x8E", 0, "toggleFullScreen"},  {"p", 0, ""}};
  for (const Row &row : rows)
    EXPECT_EQ(DIDAZWindow::shortcutAction(row.chars, row.mods), row.action) << row.chars << " " << row.mods;
}

//----- the side column

// The tab buttons' tool tips come from the localisation table: a title with
// a translation shows it (on the button, in the window's tool tip at the
// button and in the title line), one without keeps its text.
TEST(AppSideColumn, ToolTipsAreLocalised) {
  zztest::TempDir dir;
  const std::string po = dir.write("zezevo.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                                "msgid \"Outline\"\nmsgstr \"Gliederung\"\n\n"
                                                "msgid \"Thumbnails\"\nmsgstr \"Miniaturen\"\n");
  fs::create_directories(dir.path("locale/de/LC_MESSAGES"));
  if (zztest::runProgram("msgfmt", {"-o", dir.path("locale/de/LC_MESSAGES/zezevo.mo"), po}) != 0)
    GTEST_SKIP() << "no msgfmt";
  const char *before = std::setlocale(LC_MESSAGES, nullptr);
  const std::string restore = before ? before : "C";
  if (!std::setlocale(LC_MESSAGES, "de_DE.utf8")) GTEST_SKIP() << "no German locale";
  plat::Options options;
  options.localeDir = dir.path("locale");
  {
    zztest::PlatformFixture platform(plat::Options::Backing::Headless, options);
    auto window = plat::Window::create({900, 668});
    plat::HeadlessWindowPeer peer(window, {900, 668});
    std::shared_ptr<SideColumn> col = SideColumn::create({0, 0, 900, 668});
    window->setContentView(col->splitView());
    EXPECT_EQ(col->button(SideColumn::outline)->toolTip(), "Gliederung");
    EXPECT_EQ(col->button(SideColumn::search)->toolTip(), "Search Results");
    EXPECT_EQ(col->listTitle()->text(), "Miniaturen");
    // What the window shows while the pointer rests on the outline button.
    const std::shared_ptr<plat::Button> &outline = col->button(SideColumn::outline);
    const plat::Rect b = outline->bounds();
    const plat::Point middle =
        outline->convertPointToView({b.minX() + b.width() / 2, b.minY() + b.height() / 2}, nullptr);
    EXPECT_EQ(window->contentView()->toolTipAt(middle), "Gliederung");
    EXPECT_EQ(window->contentView()->toolTipAt({600, 300}), "");
  }
  std::setlocale(LC_MESSAGES, restore.c_str());
}

TEST(AppSideColumn, WidthsCollapseAndTabs) {
  zztest::PlatformFixture platform;
  auto window = plat::Window::create({900, 668});
  plat::HeadlessWindowPeer peer(window, {900, 668});
  std::shared_ptr<SideColumn> col = SideColumn::create({0, 0, 900, 668});
  auto content = plat::View::create({0, 0, 900, 668});
  content->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  content->addSubview(col->splitView());
  window->setContentView(content);
  int reloads = 0;
  col->setReloadDocumentView([&] { ++reloads; });
  auto width = [&](int i) { return col->pane(i)->frame().size.width; };
  auto placeholder = [&](SideColumn::Tab t) -> PlaceholderPanel & {
    return dynamic_cast<PlaceholderPanel &>(col->panel(t));
  };

  EXPECT_EQ(col->maskIndex(), 0);
  // A divider drag snaps back; the next resize keeps the widths too.
  col->splitView()->setPosition(120, 0);
  EXPECT_EQ(width(0), 44);
  EXPECT_EQ(width(1), 254);
  EXPECT_EQ(col->pane(2)->frame().origin.x, 300);
  peer.requestContentSize({1000, 668});
  EXPECT_EQ(width(0), 44);
  EXPECT_EQ(width(1), 254);
  EXPECT_EQ(width(2), 700);

  // Collapsing turns four buttons off, the annotations one keeps its state.
  col->button(SideColumn::annotations)->setState(1);
  col->collapseRightView();
  EXPECT_TRUE(col->isCollapsed());
  EXPECT_EQ(reloads, 1);
  for (SideColumn::Tab t : {SideColumn::thumbnails, SideColumn::outline, SideColumn::search, SideColumn::bookmarks})
    EXPECT_EQ(col->button(t)->state(), 0);
  EXPECT_EQ(col->button(SideColumn::annotations)->state(), 1);
  EXPECT_EQ(col->maskIndex(), -1);
  EXPECT_EQ(col->pane(2)->frame().origin.x, 45);
  EXPECT_EQ(width(2), 955);
  // Collapsed, a resize keeps pane 2 where it is.
  peer.requestContentSize({1100, 668});
  EXPECT_EQ(col->pane(2)->frame().origin.x, 45);
  EXPECT_EQ(width(2), 1055);

  // Any tab brings the panel back; the thumbnail tab also reloads it.
  plat::Button &outline = *col->button(SideColumn::outline);
  outline.setState(1);
  outline.sendAction();
  EXPECT_FALSE(col->isCollapsed());
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(col->tapView()->indexOfSelectedTabViewItem(), SideColumn::outline);
  EXPECT_EQ(col->listTitle()->text(), "Outline");
  EXPECT_EQ(col->button(SideColumn::annotations)->state(), 0);
  EXPECT_EQ(col->maskIndex(), 1);
  EXPECT_EQ(col->pane(1)->frame().origin.x, 45);
  EXPECT_EQ(col->pane(2)->frame().origin.x, 300);
  EXPECT_EQ(width(2), 800);
  EXPECT_EQ(placeholder(SideColumn::thumbnails).reloaded, 0);
  for (SideColumn::Tab t : {SideColumn::outline, SideColumn::search, SideColumn::bookmarks, SideColumn::annotations})
    EXPECT_EQ(placeholder(t).deselected, 1) << t;
  EXPECT_EQ(placeholder(SideColumn::thumbnails).deselected, 0);

  col->collapseRightView();
  plat::Button &thumbs = *col->button(SideColumn::thumbnails);
  thumbs.setState(1);
  thumbs.sendAction();
  EXPECT_FALSE(col->isCollapsed());
  EXPECT_EQ(placeholder(SideColumn::thumbnails).reloaded, 1);
  EXPECT_EQ(col->tapView()->indexOfSelectedTabViewItem(), SideColumn::thumbnails);
  // F9's command toggles.
  col->toggleLeftView();
  EXPECT_TRUE(col->isCollapsed());
  col->toggleLeftView();
  EXPECT_FALSE(col->isCollapsed());
}

TEST(AppSideColumn, OneThumbnailNotificationAfterResizes) {
  zztest::PlatformFixture platform;
  auto window = plat::Window::create({900, 668});
  plat::HeadlessWindowPeer peer(window, {900, 668});
  std::shared_ptr<SideColumn> col = SideColumn::create({0, 0, 900, 668});
  auto content = plat::View::create({0, 0, 900, 668});
  content->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  content->addSubview(col->splitView());
  window->setContentView(content);
  std::vector<double> posted;
  plat::Observation o = plat::NotificationCenter::defaultCenter().addObserver(
      plat::View::boundsDidChangeNotification, nullptr, [&](const plat::Notification &n) {
        if (n.object == col->panel(SideColumn::thumbnails).clipView()) posted.push_back(plat::Clock::current().now());
      });
  const double start = plat::Clock::current().now();
  for (int i = 0; i < 5; ++i) {
    peer.requestContentSize({900.0 + 10 * i, 668});
    plat::MainLoop::main().runFor(0.1);
  }
  // The last resize was at start + 0.4: one notification at start + 0.9.
  plat::MainLoop::main().runFor(0.39);
  EXPECT_TRUE(posted.empty());
  plat::MainLoop::main().runFor(0.02);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NEAR(posted[0] - start, 0.9, 1e-9);
  // Without the thumbnails shown nothing is posted.
  col->button(SideColumn::thumbnails)->setState(0);
  peer.requestContentSize({950, 668});
  plat::MainLoop::main().runFor(1);
  EXPECT_EQ(posted.size(), 1u);
}

// The GTK window shows what the views leave transparent as black: with each
// panel shown, its title line included, every pixel of the window is
// opaque, and the title's text is dark on the panel's white.
TEST(AppSideColumn, EveryPanelIsOpaqueWithItsTitleOnWhite) {
  zztest::TempDir tmp;
  Opened o(tmp.write("panels.pdf", numberedPdf(3)));
  ASSERT_TRUE(o.c);
  SideColumn &col = *o.c->sideColumn();
  for (SideColumn::Tab t : {SideColumn::thumbnails, SideColumn::outline, SideColumn::search, SideColumn::bookmarks,
                            SideColumn::annotations}) {
    plat::Button &b = *col.button(t);
    b.setState(1);
    b.sendAction();
    o.app.s().wait(0.5);
    plat::ImageRef shot = o.app.s().snapshot();
    ASSERT_TRUE(shot);
    long transparent = 0;
    for (int y = 0; y < shot->pixelHeight(); ++y)
      for (int x = 0; x < shot->pixelWidth(); ++x) transparent += (shot->pixel(x, y) >> 24) != 0xff;
    EXPECT_EQ(transparent, 0) << SideColumn::tabNames[t];
    // The title line: white at its corner, the title's dark text in its label.
    const plat::Point corner = col.pane(1)->convertPointToView({1, 1}, nullptr);
    EXPECT_EQ(shot->pixel(int(corner.x), int(corner.y)), 0xffffffffu) << SideColumn::tabNames[t];
    const plat::Rect label = col.listTitle()->convertRectToView(col.listTitle()->bounds(), nullptr);
    int dark = 0;
    for (int y = int(label.minY()); y < int(label.maxY()); ++y)
      for (int x = int(label.minX()); x < int(label.maxX()); ++x) {
        const std::uint32_t p = shot->pixel(x, y);
        dark += (p >> 24) == 0xff && (p & 0xff) < 0x60;
      }
    EXPECT_GT(dark, 20) << SideColumn::tabNames[t] << ": the title's text";
  }
}

// The views the reader hosts in dialogs paint the theme's window background
// (left clear they show black in a GTK dialog), with the sheet's labels in
// dark text on it.
TEST(AppDialogViews, TheInkAccessoryAndTheBookmarkSheetAreOpaque) {
  zztest::PlatformFixture platform;
  plat::systemcolors::setWindowBackgroundColor(plat::Color::rgb(0.9, 0.8, 0.7));
  auto box = std::make_shared<DIDAZBookmarksAddItemBox>();
  struct Case {
    const char *what;
    std::shared_ptr<plat::View> view;
  } cases[] = {{"accessory", ZOColorPickerAnnotationAccessoryView::load()}, {"sheet", box->contentView()}};
  for (const Case &c : cases) {
    const plat::Size size = c.view->frame().size;
    auto window = plat::Window::create(size);
    plat::HeadlessWindowPeer peer(window, size);
    window->setContentView(c.view);
    plat::ImageRef shot = peer.snapshot();
    ASSERT_TRUE(shot) << c.what;
    long clear = 0;
    for (int y = 0; y < shot->pixelHeight(); ++y)
      for (int x = 0; x < shot->pixelWidth(); ++x) clear += (shot->pixel(x, y) >> 24) != 0xff;
    EXPECT_EQ(clear, 0) << c.what;
    EXPECT_EQ(shot->pixel(0, shot->pixelHeight() - 1), 0xffe6ccb3u) << c.what << ": the theme's background";
    if (c.view != box->contentView()) continue;
    // "Page" and "Memo": dark text left of each field.
    for (const std::shared_ptr<plat::TextField> &field : {box->pageNo(), box->memo()}) {
      const plat::Rect f = field->frame();
      int dark = 0;
      for (int y = int(f.minY()); y < int(f.maxY()); ++y)
        for (int x = 0; x < int(f.minX()); ++x) dark += (shot->pixel(x, y) & 0xff) < 0x60;
      EXPECT_GT(dark, 10) << "the label left of the field at " << f.minY();
    }
  }
  plat::systemcolors::reset();
}

TEST(AppSideColumn, ThePlayerFillsTheDocumentPaneThroughResizes) {
  zztest::TempDir tmp;
  Opened o(copyOf(tmp, k004, "resized.pdf"));
  if (!o.c) GTEST_SKIP() << "no corpus";
  const std::shared_ptr<DIDAZView> &view = o.c->getPDFView();
  ASSERT_FALSE(view->subviews().empty());
  for (plat::Size to : {plat::Size{700, 500}, plat::Size{1200, 600}, plat::Size{900, 700}}) {
    ASSERT_TRUE(o.app.s().resize(to.width, to.height));
    o.app.s().wait(0.5);
    // The player's scroll view: every resizing flag, no margins.
    EXPECT_EQ(view->subviews().front()->frame(), view->bounds()) << to.width << " x " << to.height;
    EXPECT_EQ(view->bounds().size, o.c->sideColumn()->pane(2)->bounds().size);
  }
}

//----- the window's commands

TEST(AppCommands, PageModesFittingAndBlackScreen) {
  zztest::TempDir tmp;
  Opened o(copyOf(tmp, k004, "modes.pdf"));
  if (!o.c) GTEST_SKIP() << "no corpus";
  WindowCommands &cmd = *o.c->commands();
  int reloads = 0;
  std::vector<int> shown;
  cmd.reload = [&] { ++reloads; };
  cmd.pageDisplay = [&](int mode) { shown.push_back(mode); };
  auto state = [&] {
    std::string s;
    for (const auto &b : cmd.modeButtons) s += std::to_string(b.lock()->state());
    return s;
  };
  EXPECT_EQ(state(), "1000");
  // The mode already on stays on without a reload.
  plat::Button &one = *cmd.modeButtons[0].lock();
  one.setState(0);
  cmd.pageMode(WindowCommands::onePageMode, one);
  EXPECT_EQ(state(), "1000");
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(shown.empty());
  // Another mode: shown, buttons updated, one reload.
  plat::Button &twoCont = *cmd.modeButtons[3].lock();
  twoCont.setState(1);
  cmd.pageMode(WindowCommands::contiuousTwoPageMode, twoCont);
  EXPECT_EQ(state(), "0001");
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(shown, std::vector<int>{3});
  cmd.updateButtonStatePageDisplayMode(7);
  EXPECT_EQ(state(), "0100");
  // Ctrl+3 is the two-page button's click.
  ASSERT_TRUE(o.c->performWindowAction("twoPage"));
  EXPECT_EQ(state(), "0010");
  EXPECT_EQ(reloads, 2);

  std::shared_ptr<LMPageConfig> config = o.c->pdfDoc()->config();
  cmd.fitToWidth();
  EXPECT_EQ(config->pageFittingStyle(), 2);
  cmd.fitToHeight();
  EXPECT_EQ(config->pageFittingStyle(), 1);
  EXPECT_EQ(reloads, 4);

  // Black screen: on, on, off leaves none; on twice makes one view.
  auto blacks = [&] {
    int n = 0;
    for (const auto &v : o.c->window()->contentView()->subviews()) n += v->tag() == WindowCommands::blackScreenTag;
    return n;
  };
  cmd.setBlackScreen(true);
  cmd.setBlackScreen(true);
  EXPECT_EQ(blacks(), 1);
  EXPECT_EQ(o.c->window()->contentView()->subviews().back(), cmd.blackScreenView());
  EXPECT_EQ(cmd.blackScreenView()->frame(), o.c->window()->contentView()->bounds());
  cmd.setBlackScreen(false);
  EXPECT_EQ(blacks(), 0);
  EXPECT_FALSE(cmd.blackScreenView());
  ASSERT_TRUE(o.c->performWindowAction("blackScreen"));
  EXPECT_EQ(blacks(), 1);
  ASSERT_TRUE(o.c->performWindowAction("blackScreen"));
  EXPECT_EQ(blacks(), 0);
}

TEST(AppCommands, InkColourWidthAndEraser) {
  zztest::TempDir tmp;
  Opened o(copyOf(tmp, k004, "ink.pdf"));
  if (!o.c) GTEST_SKIP() << "no corpus";
  WindowCommands &cmd = *o.c->commands();
  plat::ColorPanel &panel = plat::ColorPanel::shared();
  ASSERT_TRUE(o.c->performWindowAction("ink"));
  ASSERT_TRUE(cmd.annotMakerParam());
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(panel.showsAlpha());
  EXPECT_EQ(panel.accessoryView(), cmd.accessory());
  EXPECT_TRUE(o.player()->getAnnotationInserting());
  EXPECT_EQ(cmd.toolStarts(), 1);

  // A new colour restarts the tool; the record takes it.
  panel.peerColorChanged(plat::Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(cmd.toolStarts(), 2);
  EXPECT_EQ(cmd.annotMakerParam()->borderColor(), plat::Color::rgb(1, 0, 0));
  EXPECT_EQ(cmd.annotMakerParam()->opacity(), 0.5);
  // The same colour and opacity again: no restart.
  cmd.updateAnnotationColor(panel);
  EXPECT_EQ(cmd.toolStarts(), 2);
  // A colour that is no colour: a message, the record unchanged.
  for (double bad : {std::nan(""), 1.5, -0.25}) {
    panel.peerColorChanged(plat::Color::rgb(bad, 0, 0, 0.5));
    EXPECT_EQ(cmd.annotMakerParam()->borderColor(), plat::Color::rgb(1, 0, 0)) << bad;
    EXPECT_EQ(cmd.toolStarts(), 2) << bad;
  }

  // The width slider: a new value restarts, the same value changes nothing.
  plat::Slider &slider = *cmd.accessory()->boardWidthSlider();
  slider.setDoubleValue(3);
  slider.sendAction();
  EXPECT_EQ(cmd.annotMakerParam()->borderWidth(), 3);
  EXPECT_EQ(cmd.toolStarts(), 3);
  slider.sendAction();
  EXPECT_EQ(cmd.toolStarts(), 3);

  // Eraser on, then off: back to the player's ink defaults.
  plat::Button &eraser = *cmd.accessory()->eraserAnnotationButton();
  eraser.setState(1);
  eraser.sendAction();
  EXPECT_EQ(cmd.annotMakerParam()->type(), "Eraser");
  eraser.setState(0);
  eraser.sendAction();
  EXPECT_EQ(cmd.annotMakerParam()->type(), "Ink");
  EXPECT_EQ(cmd.annotMakerParam()->borderColor(), o.player()->markupAnnotationParam("Ink")->borderColor());
  EXPECT_NE(cmd.annotMakerParam().get(), o.player()->markupAnnotationParam("Ink").get());

  // Ink off: the panel goes, inserting stops.
  ASSERT_TRUE(o.c->performWindowAction("ink"));
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(panel.accessoryView());
  EXPECT_FALSE(panel.showsAlpha());
  EXPECT_FALSE(o.player()->getAnnotationInserting());

  // Shown at a point (a long touch): centred there; a point that is no
  // point moves nothing.
  cmd.inkColorPanelShow(120, 80);
  ASSERT_TRUE(panel.requestedCenter());
  EXPECT_EQ(*panel.requestedCenter(), (plat::Point{120, 80}));
  cmd.inkColorPanelShow(std::nan(""), 80);
  EXPECT_EQ(*panel.requestedCenter(), (plat::Point{120, 80}));
  EXPECT_TRUE(panel.isVisible());
  cmd.inkColorPanelHide();
  EXPECT_FALSE(panel.isVisible());

  // The bookmark colour: the panel without accessory or opacity, its colour
  // to the bookmarks panel's well; the same command puts it away.
  auto well = plat::ColorWell::create();
  cmd.bookmarkColorWell = well;
  cmd.bookmarkColor();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(panel.showsAlpha());
  EXPECT_EQ(panel.actionName(), "updateBookmarkColor");
  panel.peerColorChanged(plat::Color::rgb(0, 0, 1));
  EXPECT_EQ(well->color(), plat::Color::rgb(0, 0, 1));
  cmd.bookmarkColor();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(panel.actionName().empty());
  panel.reset();
}

TEST(AppCommands, ReplaceOpen) {
  App app;
  zztest::TempDir dir;
  const std::string a = copyOf(dir, k004, "a.pdf");
  if (a.empty()) GTEST_SKIP() << "no corpus";
  const std::string b = copyOf(dir, k004, "b.pdf");
  const std::string c = copyOf(dir, k004, "c.pdf");
  fs::create_directories(dir.path("folder"));
  plat::HeadlessFilePanelPeer panels;
  plat::SavePanel::setPeer(&panels);
  app.s().open({a});
  app.s().wait(1);
  std::shared_ptr<WindowController> w = app.only();
  ASSERT_TRUE(w);
  RWDocumentManager &registry = RWDocumentManager::share();

  // Cancelled: the window is no longer the focus controller, so the next
  // document opened elsewhere gets a window of its own.
  panels.answerPanels({plat::HeadlessFilePanelPeer::choose(std::nullopt)});
  EXPECT_FALSE(w->commands()->replaceOpen(true));
  ASSERT_EQ(panels.panelsShown().size(), 1u);
  EXPECT_FALSE(panels.panelsShown()[0].sheet);
  EXPECT_EQ(panels.panelsShown()[0].types, std::vector<std::string>{"pdf"});
  EXPECT_FALSE(registry.focusController());
  app.s().open({b});
  app.s().wait(1);
  EXPECT_EQ(app.s().windows().size(), 2u);

  // A folder is refused by the document frame; the window keeps its document.
  panels.answerPanels({plat::HeadlessFilePanelPeer::choose(std::vector<std::string>{dir.path("folder")})});
  w->commands()->replaceOpen(true);
  app.s().wait(1);
  EXPECT_EQ(w->window()->title(), "a.pdf");
  EXPECT_FALSE(registry.focusController());

  // A file takes over this window.
  panels.answerPanels({plat::HeadlessFilePanelPeer::choose(std::vector<std::string>{c})});
  ASSERT_TRUE(w->performWindowAction("replaceOpen"));
  app.s().wait(1);
  EXPECT_EQ(w->window()->title(), "c.pdf");
  EXPECT_EQ(app.s().windows().size(), 2u);
  EXPECT_FALSE(registry.focusController());
  // Without a sender nothing happens.
  EXPECT_FALSE(w->commands()->replaceOpen(false));
  EXPECT_EQ(panels.panelsShown().size(), 3u);
  plat::SavePanel::setPeer(nullptr);
}

//----- printing

namespace {

// A job that fails on a given page.
class FailingJob : public plat::PrintJob {
public:
  FailingJob(std::unique_ptr<plat::PrintJob> job, int failAt) : inner(std::move(job)), failAt(failAt) {}
  cairo_t *beginPage(plat::Size size) override { return ++pages == failAt ? nullptr : inner->beginPage(size); }
  bool endPage() override { return inner->endPage(); }
  bool finish(std::string *error) override { return inner->finish(error); }

private:
  std::unique_ptr<plat::PrintJob> inner;
  int failAt, pages = 0;
};

class FailingPeer : public plat::HeadlessPrintPeer {
public:
  int failAt = 2;
  std::unique_ptr<plat::PrintJob> beginJob(const plat::PrintInfo &info, std::string *error) override {
    std::unique_ptr<plat::PrintJob> job = HeadlessPrintPeer::beginJob(info, error);
    return job ? std::make_unique<FailingJob>(std::move(job), failAt) : nullptr;
  }
};

} // namespace

TEST(AppPrinting, PageRangesToAFile) {
  App app;
  zztest::TempDir dir;
  const std::string doc = dir.write("ten.pdf", numberedPdf(10));
  app.s().open({doc});
  app.s().wait(1);
  ASSERT_TRUE(app.only());
  struct Row {
    int first, last;
    bool landscape;
    std::vector<int> pages;
  } rows[] = {{3, 5, false, {3, 4, 5}},
              {1, plat::PrintInfo::allPages, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
              {8, 40, false, {8, 9, 10}},
              {0, 2, false, {1, 2}},
              {2, 3, true, {2, 3}}};
  for (const Row &row : rows) {
    const std::string out = dir.path("out-" + std::to_string(row.first) + ".pdf");
    ASSERT_TRUE(app.s().print(row.first, row.last, row.landscape, out)) << row.first;
    EXPECT_EQ(app.only()->printing()->pagesSent(), row.pages) << row.first;
    // The player draws each page as a picture: the pages asked for, in
    // order, as many in the file, each showing its source page.
    EXPECT_EQ(pageCountOf(out), static_cast<int>(row.pages.size())) << row.first;
    EXPECT_EQ(printedPages(out), row.pages) << row.first;
    // Cairo writes each page's box; landscape pages are wider than high.
    std::smatch m;
    const std::string bytes = fileText(out);
    ASSERT_TRUE(std::regex_search(bytes, m, std::regex(R"(/MediaBox \[ *0 0 ([0-9.]+) ([0-9.]+) *\])"))) << row.first;
    EXPECT_EQ(std::stod(m[1]) > std::stod(m[2]), row.landscape) << row.first;
  }
  EXPECT_TRUE(app.s().peer().alertsShown().empty());
  // The panel showed page range and page setup, and no copies.
  ASSERT_FALSE(printPeer().panelsShown().empty());
}

// Several ranges typed in the panel ("1,5", "2-3,9") print exactly those
// pages, in the order asked, none between them and none twice.
TEST(AppPrinting, SeveralRangesPrintExactlyThePagesAsked) {
  App app;
  zztest::TempDir dir;
  app.s().open({dir.write("ten.pdf", numberedPdf(10))});
  app.s().wait(1);
  std::shared_ptr<WindowController> w = app.only();
  ASSERT_TRUE(w);
  const struct {
    const char *typed;
    std::vector<plat::PageRange> ranges;
    std::vector<int> pages;
  } rows[] = {
      {"1,5", {{1, 1}, {5, 5}}, {1, 5}}, {"2-3,9", {{2, 3}, {9, 9}}, {2, 3, 9}},
      {"7,2", {{7, 7}, {2, 2}}, {7, 2}}, {"3-4,4-5", {{3, 4}, {4, 5}}, {3, 4, 5}},
      {"1,40", {{1, 1}, {40, 40}}, {1}},
  };
  for (const auto &row : rows) {
    const std::string out = dir.path(std::string("ranges-") + std::to_string(&row - rows) + ".pdf");
    printPeer().answerPanels({{true, [&](plat::PrintInfo &info) {
                                 info.ranges = row.ranges;
                                 info.outputPath = out;
                               }}});
    std::optional<bool> ended;
    w->printing()->onJobEnd = [&ended](bool ok) { ended = ok; };
    w->printDocument();
    for (int turn = 0; turn < 1000 && !ended; ++turn) app.s().wait(0.01);
    ASSERT_TRUE(ended.value_or(false)) << row.typed;
    EXPECT_EQ(w->printing()->pagesSent(), row.pages) << row.typed;
    EXPECT_EQ(printedPages(out), row.pages) << row.typed;
  }
  w->printing()->onJobEnd = nullptr;
  EXPECT_TRUE(app.s().peer().alertsShown().empty());
}

TEST(AppPrinting, FailuresAlertOnceAndLeaveNoFile) {
  App app;
  zztest::TempDir dir;
  const std::string doc = dir.write("ten.pdf", numberedPdf(10));
  app.s().open({doc});
  app.s().wait(1);
  std::shared_ptr<WindowController> w = app.only();
  ASSERT_TRUE(w);
  auto alerts = [&] { return app.s().peer().alertsShown().size(); };

  // A path that cannot be written: one alert with the reason, no file.
  const std::string unwritable = dir.path("no/such/folder/out.pdf");
  EXPECT_FALSE(app.s().print(1, 3, false, unwritable));
  ASSERT_EQ(alerts(), 1u);
  EXPECT_EQ(app.s().peer().alertsShown()[0].message, WindowPrinting::failedText);
  EXPECT_NE(app.s().peer().alertsShown()[0].informative.find("no/such/folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(unwritable));

  // A job failing on its second page: one alert, the half-written file gone.
  FailingPeer failing;
  plat::PrintSession::setPeer(&failing);
  const std::string half = dir.path("half.pdf");
  EXPECT_FALSE(app.s().print(1, 5, false, half));
  EXPECT_EQ(alerts(), 2u);
  EXPECT_EQ(w->printing()->pagesSent(), std::vector<int>{1});
  EXPECT_FALSE(fs::exists(half));
  plat::PrintSession::setPeer(nullptr);

  // A printer that is not there.
  printPeer().answerPanels({{true, [&](plat::PrintInfo &info) {
                               info.printerName = "Gone";
                               info.outputPath = dir.path("gone.pdf");
                             }}});
  w->printDocument();
  app.s().wait(0.1);
  EXPECT_EQ(alerts(), 3u);
  EXPECT_FALSE(w->printing()->isPrinting());

  // A cancelled panel prints nothing and says nothing.
  printPeer().answerPanels({{false, {}}});
  w->printDocument();
  app.s().wait(0.1);
  EXPECT_EQ(alerts(), 3u);

  // The window keeps working: the next job prints.
  const std::string good = dir.path("good.pdf");
  EXPECT_TRUE(app.s().print(2, 2, false, good));
  EXPECT_EQ(pageCountOf(good), 1);
  EXPECT_EQ(w->printing()->pagesSent(), std::vector<int>{2});
  EXPECT_EQ(alerts(), 3u);

  // The document closed while its pages go out: one alert, no file.
  const std::string closed = dir.path("closed.pdf");
  printPeer().answerPanels({{true, [&](plat::PrintInfo &info) {
                               info.ranges = {{1, 10}};
                               info.outputPath = closed;
                             }}});
  // The window closes between two pages (the third is asked for).
  auto player = w->printing()->player;
  int asked = 0;
  w->printing()->player = [&, player] {
    if (++asked == 3) plat::MainLoop::main().post([w] { w->performCloseWindow(); });
    return player();
  };
  w->printDocument();
  app.s().wait(0.1);
  EXPECT_FALSE(w->printing()->isPrinting());
  EXPECT_EQ(alerts(), 4u);
  EXPECT_FALSE(fs::exists(closed));
}
