/*
 * Builds small demo windows and runs the system's panels, printing what can be measured so that a
 * run can be compared with another. The collection and text commands share one path: parse the
 * options, start the platform headless, build the demo, print its figures, then pass the window to
 * show(), which takes a snapshot or checks a real GTK window against one. The panels command
 * instead installs a headless or a GTK peer and runs the same open, save and alert sequence over
 * either. Demos and panels must be gone before the platform is shut down.
 */
#include "Services.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/app/Alert.h"
#include "platform/app/FilePanel.h"
#include "platform/app/HeadlessApplicationPeer.h"
#include "platform/app/PrintSession.h"
#include "platform/base/FileManager.h"
#include "platform/base/Platform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkFilePanelPeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/HeadlessWindowPeer.h"
#include "platform/view/TextField.h"

namespace zzplat {

namespace {

// What parseShown read from the command line. The strings are not copied: png points into argv.
struct Shown {
  const char *png = nullptr;
  int scale = 0; // 0: not given
  bool window = false;
};

// [OUT.png] [--scale 1|2] [--window] from argv[0].
bool parseShown(int argc, char **argv, Shown &s) {
  // The first argument without a leading dash is the PNG path; a second one is refused, and so is
  // a --scale with nothing after it.
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      std::string v = argv[++i];
      if (v != "1" && v != "2") return false;
      s.scale = v == "2" ? 2 : 1;
    } else if (!std::strcmp(argv[i], "--window")) {
      s.window = true;
    } else if (argv[i][0] != '-' && !s.png) {
      s.png = argv[i];
    } else {
      return false;
    }
  }
  return true;
}

// Used by the collection and text commands even with --window: there GTK is started later, in
// show(), only to host the finished window.
void startHeadless() {
  plat::Options options;
  options.backing = plat::Options::Backing::Headless;
  options.root = (std::filesystem::temp_directory_path() / "zzplat").string();
  plat::Platform::initialize(options);
}

// Encodes, then writes; failure of either step gives the message and false.
bool writePng(const char *path, const plat::Image &image) {
  std::optional<std::string> bytes = image.pngData();
  std::string error;
  if (bytes && plat::FileManager::writeAtomically(path, *bytes, &error)) return true;
  std::fprintf(stderr, "zzplat: cannot write %s: %s\n", path, error.c_str());
  return false;
}

// The window headless (snapshot to the PNG), or shown in GTK, read back and
// compared with the snapshot at the window's scale. 0 when all went well.
int show(const std::shared_ptr<plat::Window> &window, plat::Size size, const Shown &s) {
  if (!s.window) {
    // With no --scale the snapshot is taken at 1. The PNG is optional: without a path the result
    // is 0.
    plat::HeadlessWindowPeer peer(window, size, s.scale ? s.scale : 1);
    plat::ImageRef image = peer.snapshot(true);
    return !s.png || (image && writePng(s.png, *image)) ? 0 : 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zzplat: cannot open the display\n");
    return 1;
  }
  plat::windowcheck::ShownWindow shown(window);
  // In a real window the scale comes from its host, so --scale can't set it here; it only states
  // which scale the caller expects, and a mismatch ends the run.
  int scale = shown.host().scale();
  if (s.scale && s.scale != scale) {
    std::fprintf(stderr, "zzplat: --scale %d, but the window's scale is %d\n", s.scale, scale);
    return 1;
  }
  plat::ImageRef seen;
  // seen stays null if the window isn't painted in time, which the check below reports.
  if (plat::windowcheck::runUntilPainted(shown.host())) seen = plat::windowcheck::readBack(shown.host().widget());
  // Drawn from the same layer tree at the window's own scale, so that the two images can be
  // compared pixel for pixel.
  plat::ImageRef expected = plat::Compositor::snapshot(*window->contentView()->layer(), size, scale, true);
  if (!seen || !expected) {
    std::fprintf(stderr, "zzplat: the window showed nothing to read back\n");
    return 1;
  }
  // The file holds the snapshot, not what was read back, and is written before the comparison so
  // that it is there to look at when the two differ.
  if (s.png && !writePng(s.png, *expected)) return 1;
  plat::windowcheck::Difference d = plat::windowcheck::compare(*expected, *seen);
  // There is no tolerance: one differing pixel fails the run, and so does a difference in size.
  if (!d.sameSize || d.pixels) {
    std::fprintf(stderr, "zzplat: the window differs from the snapshot in %lld pixels, by up to %d levels\n",
                 static_cast<long long>(d.pixels), d.largest);
    return 1;
  }
  std::printf("window and snapshot agree at scale %d\n", scale);
  return 0;
}

// ---- collection ----

// A cell: a coloured tile with its number, framed when selected.
class Tile : public plat::View {
public:
  Tile() { setDrawsContent(true); }
  // Ignores the dirty rectangle and repaints the whole cell, reading number and selected afresh;
  // whoever changes either must call setNeedsDisplay.
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &) override {
    plat::Rect b = bounds();
    // Spreads neighbouring numbers over the colour range. Cell 10 gives 1.37, whose fraction 0.37
    // makes red 0.35 + 0.185 = 0.535 and blue 0.85 - 0.185 = 0.665.
    double hue = std::fmod(number * 0.137, 1.0);
    ctx.setFillColor(plat::Color::rgb(0.35 + 0.5 * hue, 0.55, 0.85 - 0.5 * hue));
    ctx.fillRect(b);
    if (selected) {
      ctx.setStrokeColor(plat::Color::rgb(0.05, 0.1, 0.4));
      ctx.setLineWidth(4);
      // A stroke lies half on each side of its path, so a width of 4 needs an inset of 2 to stay
      // inside the cell: on 80 by 60 the path is 76 by 56.
      ctx.strokeRect({b.origin.x + 2, b.origin.y + 2, b.size.width - 4, b.size.height - 4});
    }
    plat::TextLayout t(std::to_string(number), plat::Font::boldSystemFont(18), plat::Color::white());
    plat::Size s = t.size();
    ctx.drawText(t, {b.origin.x + (b.size.width - s.width) / 2, b.origin.y + (b.size.height - s.height) / 2});
  }
  int number = 0;
  bool selected = false;
};

// Ties the grid's selection to the drawing. Its view must remain the Tile made in the constructor,
// as tile() casts without checking.
class TileItem : public plat::CollectionViewItem {
public:
  TileItem() { setView(std::make_shared<Tile>()); }
  void setSelected(bool s) override {
    // The base class keeps its own selected state, so it is told first; the tile holds a copy for
    // drawRect, which shows only after a redraw.
    CollectionViewItem::setSelected(s);
    tile().selected = s;
    view()->setNeedsDisplay();
  }
  Tile &tile() { return static_cast<Tile &>(*view()); }
};

// Supplies n cells. Indexes count from 0 while the numbers drawn count from 1, so index 0 shows as
// 1.
class Tiles : public plat::CollectionViewDataSource {
public:
  explicit Tiles(int n) : n(n) {}
  int numberOfItems(plat::CollectionView &) override { return n; }
  std::shared_ptr<plat::CollectionViewItem> itemForIndex(plat::CollectionView &grid, int index) override {
    // The name must match the one registered in makeCollectionDemo, whose factory returns
    // TileItem; the static cast depends on that.
    auto item = std::static_pointer_cast<TileItem>(grid.makeItem("tile", index));
    if (!item) return nullptr;
    // Set on each request rather than in the factory, so that an item handed out for another index
    // shows the right number.
    item->tile().number = index + 1;
    item->view()->setNeedsDisplay();
    return item;
  }
  int n;
};

// ---- panels ----

std::string sampleFolder() {
  // The process id keeps runs going on at the same time out of each other's folder. runPanels
  // removes the folder at its end.
  return (std::filesystem::temp_directory_path() / ("zzplat-panels-" + std::to_string(::getpid()))).string();
}

// Draws a padlock. The legs of the shackle end at y 30, two points inside the body that starts at
// 28, so no gap shows between them.
plat::ImageRef lockIcon() {
  auto ctx = plat::BitmapContext::create({64, 64}, false, 2);
  plat::Path body;
  body.addRoundedRect({10, 28, 44, 30}, 6, 6);
  ctx->setFillColor(plat::Color::rgb(0.2, 0.4, 0.8));
  ctx->fillPath(body);
  ctx->setStrokeColor(plat::Color::rgb(0.2, 0.4, 0.8));
  ctx->setLineWidth(6);
  plat::Path shackle;
  shackle.moveTo({20, 30});
  shackle.lineTo({20, 20});
  shackle.curveTo({44, 20}, {20, 6}, {44, 6});
  shackle.lineTo({44, 30});
  ctx->strokePath(shackle);
  return ctx->makeImage();
}

// The first GtkEntry below a widget, internal children included.
GtkWidget *findEntry(GtkWidget *w) {
  // Searches depth first, and the widget itself counts as a match.
  if (GTK_IS_ENTRY(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget *found = nullptr;
  // forall, unlike foreach, also visits internal children. It can't be stopped early, so the
  // callback does nothing once found is set. The callback is a plain function pointer, hence the
  // result travels through the data pointer.
  gtk_container_forall(
      GTK_CONTAINER(w),
      +[](GtkWidget *child, gpointer data) {
        auto **f = static_cast<GtkWidget **>(data);
        if (!*f) *f = findEntry(child);
      },
      &found);
  return found;
}

// Answers a chooser once what it was given shows in it: polled, as the
// chooser loads its folder in the background.
void answerChooser(GtkWidget *dialog, std::string openPath, std::string saveName) {
  auto *chooser = GTK_FILE_CHOOSER(dialog);
  // A save chooser takes a name that need not exist yet; an open chooser needs an existing file to
  // select.
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE)
    gtk_file_chooser_set_current_name(chooser, saveName.c_str());
  else gtk_file_chooser_select_filename(chooser, openPath.c_str());
  // Allocated for the timer, which outlives this call, and deleted by the tick that answers. The
  // dialog is held as a bare pointer and must exist until then.
  struct Poll {
    GtkWidget *dialog;
    int left;
  };
  g_timeout_add(
      20,
      +[](gpointer data) -> gboolean {
        auto *p = static_cast<Poll *>(data);
        // The returned string belongs to the caller, so it is freed on each tick; only whether
        // there was one matters.
        gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(p->dialog));
        bool ready = name != nullptr;
        g_free(name);
        // At 20 ms a tick, 500 ticks give about 10 seconds. The 500th brings left to 0 and cancels
        // the dialog, so that a chooser which shows no file doesn't block the modal run for good.
        if (!ready && --p->left > 0) return G_SOURCE_CONTINUE;
        gtk_dialog_response(GTK_DIALOG(p->dialog), ready ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        delete p;
        return G_SOURCE_REMOVE;
      },
      new Poll{dialog, 500});
}

} // namespace

// Builds the whole tree before loading: the item factory and data source must be in place when
// reloadData asks for cells. With 80-point cells, 10-point gaps and insets, four columns need 370
// of the 420 points and a fifth would need 460.
CollectionDemo makeCollectionDemo(int n) {
  CollectionDemo d;
  d.window = plat::Window::create(collectionDemoSize);
  d.window->contentView()->layer()->setBackgroundColor(plat::Color::white());
  d.scroll = plat::ScrollView::create({0, 0, collectionDemoSize.width, collectionDemoSize.height});
  d.scroll->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  d.window->contentView()->addSubview(d.scroll);
  d.grid = plat::CollectionView::create({0, 0, collectionDemoSize.width, 0});
  d.grid->setAutoresizingMask(plat::View::flexibleWidth);
  d.grid->setItemSize({80, 60});
  d.grid->setSpacing(10, 10);
  d.grid->setSectionInset({10, 10, 10, 10});
  d.grid->registerItem("tile", [] { return std::make_shared<TileItem>(); });
  d.source = std::make_shared<Tiles>(n);
  d.grid->setDataSource(d.source);
  d.scroll->setDocumentView(d.grid);
  d.grid->reloadData();
  // An empty grid has no middle cell to select. For n = 9 the index is 4, the cell numbered 5.
  if (n > 0) {
    d.grid->setSelectionIndexes({n / 2});
    d.grid->scrollToItems({n / 2}, plat::CollectionView::ScrollPosition::CenteredVertically);
  }
  return d;
}

// Lays out four labels, one below another, each showing one text feature; runText then prints how
// each came out.
TextDemo makeTextDemo() {
  TextDemo d;
  d.window = plat::Window::create(textDemoSize);
  d.window->contentView()->layer()->setBackgroundColor(plat::Color::white());
  auto add = [&](plat::Rect frame) {
    auto label = plat::Label::create(frame);
    d.window->contentView()->addSubview(label);
    return label;
  };
  auto attrs = [](plat::Font f, plat::Color c) {
    plat::TextAttributes a;
    a.font = f;
    a.foregroundColor = c;
    return a;
  };
  plat::AttributedString runs("Attributed ", attrs(plat::Font::systemFont(14), plat::Color::black()));
  runs.append("runs", attrs(plat::Font::boldSystemFont(20), plat::Color::rgb(0.8, 0.1, 0.1)));
  runs.append(" in ", attrs(plat::Font::italicSystemFont(14), plat::Color::rgb(0.1, 0.2, 0.8)));
  runs.append("their own fonts", attrs(plat::Font("serif", 16), plat::Color::rgb(0.1, 0.5, 0.2)));
  d.runs = add({10, 10, 400, 30});
  d.runs->setNumberOfLines(1);
  d.runs->setAttributedText(runs);

  plat::TextAttributes lines;
  plat::ParagraphStyle style;
  // Equal bounds fix the line height at 22 whatever the font asks for.
  style.minimumLineHeight = style.maximumLineHeight = 22;
  style.paragraphSpacing = 8;
  lines.paragraphStyle = style;
  d.paragraph = add({10, 50, 400, 120});
  d.paragraph->setFont(plat::Font::systemFont(13));
  d.paragraph->setAttributedText(plat::AttributedString(
      "Each line of this paragraph is 22 points high, wrapped at the label's width and set on its line's "
      "bottom.\nEight points come after a paragraph.",
      lines));

  d.shrinking = add({10, 190, 160, 24});
  d.shrinking->setFont(plat::Font::systemFont(18));
  d.shrinking->setNumberOfLines(1);
  d.shrinking->setBackgroundColor(plat::Color::gray(0.9));
  d.shrinking->setText("00:12:34 / 01:23:45");
  d.shrinking->setAdjustsFontSizeToFitWidth(true);
  // The 18-point font may shrink to 4.5 points at the least.
  d.shrinking->setMinimumScaleFactor(0.25);

  d.cut = add({10, 230, 160, 24});
  d.cut->setFont(plat::Font::systemFont(18));
  d.cut->setNumberOfLines(1);
  d.cut->setBackgroundColor(plat::Color::gray(0.9));
  // 81 characters in 160 points leave less than 2 points each, too little even at 4.5 points, so
  // the text has to be cut as well as shrunk.
  d.cut->setText("A clip name far too long for its label, even at a quarter of the size of its font");
  d.cut->setAdjustsFontSizeToFitWidth(true);
  d.cut->setMinimumScaleFactor(0.25);
  return d;
}

// zzplat collection N [OUT.png] [--scale 1|2] [--window]
int runCollection(int argc, char **argv) {
  if (argc < 1) return 2;
  char *end = nullptr;
  long n = std::strtol(argv[0], &end, 10);
  Shown s;
  // Trailing text such as "12x" is refused, and the range is checked on the long, before n is
  // narrowed to int. Zero is allowed.
  if (*end || n < 0 || n > plat::CollectionView::maxItems || !parseShown(argc - 1, argv + 1, s)) return 2;
  startHeadless();
  int status;
  {
    // The block ends the demo's life before Platform::shutdown below.
    CollectionDemo d = makeCollectionDemo(int(n));
    std::vector<int> shownItems = d.grid->indexesForVisibleItems();
    std::printf("cells %d\ncolumns %d\n", d.grid->numberOfItems(), d.grid->numberOfColumns());
    if (!shownItems.empty()) std::printf("shown %d to %d\n", shownItems.front() + 1, shownItems.back() + 1);
    // Read before show(), so that cells made while showing the window don't count.
    std::printf("items made %d\n", d.grid->itemsMade());
    // Redirected stdout is buffered and stderr is not; flushing keeps these lines ahead of any
    // message from show().
    std::fflush(stdout);
    status = show(d.window, collectionDemoSize, s);
  }
  plat::Platform::shutdown();
  return status;
}

// zzplat text [OUT.png] [--scale 1|2] [--window]
int runText(int argc, char **argv) {
  Shown s;
  if (!parseShown(argc, argv, s)) return 2;
  startHeadless();
  int status;
  {
    // Scoped like the collection demo, so that the labels are gone before shutdown. The figures
    // come from the laid-out text, not from the settings.
    TextDemo d = makeTextDemo();
    std::printf("runs %zu\n", d.runs->attributedText().runs().size());
    std::printf("paragraph height %.1f\n", d.paragraph->shownLayout().size().height);
    std::printf("shrinking label scale %.3f\n", d.shrinking->shownFontScale());
    plat::TextLayout cut = d.cut->shownLayout();
    std::printf("cut label scale %.3f%s\n", d.cut->shownFontScale(), cut.isTruncated() ? ", cut" : "");
    std::fflush(stdout);
    status = show(d.window, textDemoSize, s);
  }
  plat::Platform::shutdown();
  return status;
}

// zzplat panels [--window [--ask]]
int runPanels(int argc, char **argv) {
  bool window = false, ask = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--window")) window = true;
    else if (!std::strcmp(argv[i], "--ask")) ask = true;
    else return 2;
  }
  // Headless panels are answered by the program, so there is nobody to ask without a window.
  if (ask && !window) return 2;
  std::string dir = sampleFolder();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string sample = dir + "/sample.pdf";
  plat::FileManager::writeAtomically(sample, "%PDF-1.4\n%%EOF\n");
  plat::FileManager::writeAtomically(dir + "/notes.txt", "not a PDF\n");
  const std::string saveName = "Copy of sample";

  // Declared outside the block that runs the panels, so that the peers outlive it: they are
  // registered by bare pointer.
  std::unique_ptr<plat::HeadlessApplicationPeer> headlessApp;
  std::unique_ptr<plat::HeadlessFilePanelPeer> headlessFiles;
  std::unique_ptr<plat::GtkApplicationPeer> gtkApp;
  if (window) {
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "zzplat: cannot open the display\n");
      return 1;
    }
    plat::Options options;
    options.root = (std::filesystem::temp_directory_path() / "zzplat").string();
    plat::Platform::initialize(options);
    gtkApp = std::make_unique<plat::GtkApplicationPeer>("org.zezevo.zzplat.panels");
    gtkApp->installServices();
    // With --ask the handlers stay unset and the user answers. Otherwise each dialog is answered
    // from its shown hook, since runModal below doesn't return until then.
    if (!ask) {
      gtkApp->filePanels()->onShown = [=](GtkWidget *d) { answerChooser(d, sample, saveName); };
      gtkApp->onAlertShown = [](GtkWidget *d) {
        if (GtkWidget *entry = findEntry(d)) gtk_entry_set_text(GTK_ENTRY(entry), "secret");
        gtk_dialog_response(GTK_DIALOG(d), 0);
      };
    }
  } else {
    startHeadless();
    headlessApp = std::make_unique<plat::HeadlessApplicationPeer>();
    plat::Application::shared().setPeer(headlessApp.get());
    headlessFiles = std::make_unique<plat::HeadlessFilePanelPeer>();
    plat::SavePanel::setPeer(headlessFiles.get());
    using Choose = plat::HeadlessFilePanelPeer;
    // Answers are given in the order the panels run below: the open panel first, then the save
    // panel. Changing one order means changing the other.
    headlessFiles->answerPanels({Choose::choose(std::vector<std::string>{sample}),
                                 Choose::choose(std::vector<std::string>{dir + "/" + saveName})});
    headlessApp->answerAlertWith([](const plat::Alert &a) {
      // Fills the accessory field as a user would before pressing the first button; the field is
      // the one set on the alert below.
      if (auto field = std::dynamic_pointer_cast<plat::TextField>(a.accessoryView())) field->setText("secret");
      return plat::Alert::AlertFirstButtonReturn;
    });
  }
  {
    // The same code runs over both kinds of peer. A cancelled panel is printed as such and doesn't
    // change the exit status.
    plat::OpenPanel open;
    open.setAllowedFileTypes({"pdf"});
    open.setDirectory(dir);
    if (open.runModal() == plat::SavePanel::ModalResponseOK) std::printf("open panel: %s\n", open.path().c_str());
    else std::printf("open panel: cancelled\n");
    plat::SavePanel save;
    save.setAllowedFileTypes({"pdf"});
    save.setDirectory(dir);
    save.setNameFieldStringValue(saveName);
    if (save.runModal() == plat::SavePanel::ModalResponseOK) std::printf("save panel: %s\n", save.path().c_str());
    else std::printf("save panel: cancelled\n");

    auto field = plat::TextField::create({0, 0, 200, 24});
    field->setSecure(true);
    plat::Alert alert;
    alert.setMessageText("'sample.pdf' is protected. Enter the password to open it.");
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("NO");
    alert.setIcon(lockIcon());
    alert.setAccessoryView(field);
    // Button codes count up from AlertFirstButtonReturn, so the first button prints as 1. With the
    // automatic answer the length printed is 6.
    int answer = alert.runModal();
    // The password itself is never shown.
    std::printf("alert: button %d, a password of %zu characters\n", answer - plat::Alert::AlertFirstButtonReturn + 1,
                field->text().size());
    for (const plat::PrinterInfo &p : plat::PrintSession::localPrinters())
      std::printf("printer: %s%s\n", p.name.c_str(), p.isDefault ? " (default)" : "");
  }
  // The static peer pointers are cleared before the peers they refer to are destroyed, and the
  // peers go before the platform. The sample files are removed last, when no panel can be using
  // them.
  plat::SavePanel::setPeer(nullptr);
  plat::Application::shared().setPeer(nullptr);
  gtkApp.reset();
  headlessApp.reset();
  plat::Platform::shutdown();
  std::filesystem::remove_all(dir, ec);
  return 0;
}

} // namespace zzplat
