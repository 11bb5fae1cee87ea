// The services the player and the application ask of GTK beyond windows and
// views, in a real display (under Xvfb, at GDK_SCALE 1 and 2): open and
// save panels as GtkFileChooserDialogs, an alert with its icon and a
// password field whose typed text reaches the caller, GTK's printer list,
// cursors that follow the views' rectangles, the pointer kind of a pen, and
// a window of a collection view and attributed text against the headless
// snapshot. Turns of the loop bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>

#include "PlatformFixture.h"
#include "TempDir.h"
#include "platform/app/Alert.h"
#include "platform/app/FilePanel.h"
#include "platform/app/PrintSession.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkEventTranslator.h"
#include "platform/gtk/GtkFilePanelPeer.h"
#include "platform/gtk/GtkPrintPeer.h"
#include "platform/gtk/GtkViewHost.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/ClipView.h"
#include "platform/view/CollectionView.h"
#include "platform/view/Label.h"
#include "platform/view/ScrollView.h"
#include "platform/view/TextField.h"

using namespace plat;

namespace {

// Each test gets its own platform with the real backing and its own temporary folder. A machine
// without a display fails in SetUp, before the test body runs.
class GtkPanelsTextTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  // The panel and print peers are registered statically, by pointer, while the tests keep their
  // peer objects on the stack. Clearing the registrations here stops a later test from reaching a
  // peer that went away with the previous test's body.
  void TearDown() override {
    Application::shared().reset();
    SavePanel::setPeer(nullptr);
    PrintSession::setPeer(nullptr);
  }
  zztest::PlatformFixture platform{Options::Backing::Real};
  zztest::TempDir folder;
};

// A widget of a type below another, internal children included.
GtkWidget *findBelow(GtkWidget *w, GType type, const char *name = nullptr) {
  // The widget itself is tested before its children, so the outermost match wins. A null name
  // matches on type alone.
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type) && (!name || !g_strcmp0(gtk_widget_get_name(w), name))) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  // GTK passes the callback a single data pointer, so the type, the name and the result travel
  // together in one struct that lives on this stack frame for the whole walk.
  struct Search {
    GType type;
    const char *name;
    GtkWidget *found = nullptr;
  } s{type, name};
  // forall is used rather than foreach because foreach skips a container's internal children, and
  // a match could sit below one of them. The unary plus turns the lambda into the plain function
  // pointer that the C call takes.
  gtk_container_forall(
      GTK_CONTAINER(w),
      +[](GtkWidget *child, gpointer data) {
        auto *s = static_cast<Search *>(data);
        // The walk cannot be stopped early, so once something is found the remaining children are
        // passed over and the first match is kept.
        if (!s->found) s->found = findBelow(child, s->type, s->name);
      },
      &s);
  return s.found;
}

// Once the chooser holds a file name (it loads its folder in the background)
// or a few hundred turns have passed, accepts.
void acceptWhenChosen(GtkWidget *dialog) {
  // Allocated on the heap because the timer goes on firing after acceptWhenChosen has returned;
  // the callback deletes it on its last turn.
  struct Poll {
    GtkWidget *dialog;
    int left = 300;
  };
  g_timeout_add(
      10,
      +[](gpointer data) -> gboolean {
        auto *p = static_cast<Poll *>(data);
        gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(p->dialog));
        bool chosen = name != nullptr;
        g_free(name);
        // A chosen name ends the polling at once without using up a turn. Otherwise 300 turns of
        // 10 ms give the chooser at least three seconds: the first 299 continue, and the 300th
        // accepts whatever is there, so a modal run cannot wait for ever.
        if (!chosen && --p->left > 0) return G_SOURCE_CONTINUE;
        // The response has to be sent before the delete, since it reads the dialog from p.
        // Returning G_SOURCE_REMOVE afterwards means that no later turn sees the freed struct.
        gtk_dialog_response(GTK_DIALOG(p->dialog), GTK_RESPONSE_ACCEPT);
        delete p;
        return G_SOURCE_REMOVE;
      },
      new Poll{dialog});
}

// The onShown hook stands in for the person at the dialog: it records what the chooser shows, then
// answers it as toChoose says. An empty toChoose cancels; any other value is chosen and accepted
// from a timer that runs in the panel's own loop.
TEST_F(GtkPanelsTextTest, OpenAndSavePanelsAreFileChoosersThatAnswerTheCaller) {
  GtkApplicationPeer app("org.zezevo.zzplat.test");
  app.installServices();
  std::string pdf = folder.write("doc.pdf", "%PDF");
  folder.write("notes.txt", "x");
  struct Seen {
    // The chooser's settings are copied out as values, so the checks below can run after the
    // dialog has been answered.
    GtkFileChooserAction action;
    std::string folder, name, filter;
    bool multiple = false, overwrite = false;
  };
  std::vector<Seen> seen;
  std::string toChoose;
  app.filePanels()->onShown = [&](GtkWidget *d) {
    auto *chooser = GTK_FILE_CHOOSER(d);
    Seen s;
    s.action = gtk_file_chooser_get_action(chooser);
    gchar *dir = gtk_file_chooser_get_current_folder(chooser);
    s.folder = dir ? dir : "";
    g_free(dir);
    // The current name is the text typed in a save dialog's name entry, so it is asked for only
    // under the save action and stays empty for the others.
    if (s.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar *name = gtk_file_chooser_get_current_name(chooser);
      s.name = name ? name : "";
      g_free(name);
    }
    GtkFileFilter *filter = gtk_file_chooser_get_filter(chooser);
    // A chooser may have no filter, or a filter without a name; both are recorded as an empty
    // string.
    s.filter = filter && gtk_file_filter_get_name(filter) ? gtk_file_filter_get_name(filter) : "";
    s.multiple = gtk_file_chooser_get_select_multiple(chooser);
    s.overwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
    // Recorded before the answer is given, so cancelled runs count in seen as well: two after the
    // open panels, three after the save panel.
    seen.push_back(s);
    if (toChoose.empty()) return gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    // The two calls take different things: a save dialog gets a bare name such as "Renamed", an
    // open dialog the full path of an existing file.
    if (s.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, toChoose.c_str());
    else gtk_file_chooser_select_filename(chooser, toChoose.c_str());
    acceptWhenChosen(d);
  };

  OpenPanel open;
  open.setAllowedFileTypes({"pdf"});
  open.setDirectory(folder.path());
  toChoose = pdf;
  // This returns only once the hook's timer has accepted the dialog, so paths() can be read
  // straight away.
  ASSERT_EQ(open.runModal(), SavePanel::ModalResponseOK);
  EXPECT_EQ(open.paths(), std::vector<std::string>{pdf});
  toChoose.clear();
  EXPECT_EQ(open.runModal(), SavePanel::ModalResponseCancel);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].action, GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(seen[0].folder, folder.path());
  // The allowed type "pdf" reaches the chooser as a filter named "*.pdf".
  EXPECT_EQ(seen[0].filter, "*.pdf");
  EXPECT_FALSE(seen[0].multiple);

  // A save panel as a sheet: the suggested name, and the extension added.
  SavePanel save;
  save.setAllowedFileTypes({"pdf"});
  save.setDirectory(folder.path());
  save.setNameFieldStringValue("Copy of doc");
  toChoose = "Renamed";
  auto window = Window::create({100, 100});
  // -1 marks that no answer has come yet; the wait below ends on any other value, and the next
  // check tells OK from cancel.
  int answer = -1;
  save.beginSheetModalForWindow(*window, [&](int a) { answer = a; });
  ASSERT_TRUE(windowcheck::runUntil([&] { return answer != -1; }));
  EXPECT_EQ(answer, SavePanel::ModalResponseOK);
  // The typed "Renamed" replaces the suggested "Copy of doc", and the single allowed type supplies
  // the missing ending, giving "Renamed.pdf" in the panel's folder.
  EXPECT_EQ(save.path(), folder.path() + "/Renamed.pdf");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].action, GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_EQ(seen[2].name, "Copy of doc");
  EXPECT_TRUE(seen[2].overwrite);

  // Folders only: a folder chooser.
  OpenPanel folders;
  folders.setCanChooseFiles(false);
  folders.setCanChooseDirectories(true);
  // With nothing to choose the hook cancels. The result is ignored because only the kind of
  // chooser is checked.
  toChoose.clear();
  folders.runModal();
  EXPECT_EQ(seen.back().action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
}

TEST_F(GtkPanelsTextTest, AnAlertShowsItsIconAndThePasswordTypedInItsFieldReachesTheCaller) {
  GtkApplicationPeer app("org.zezevo.zzplat.test");
  auto field = TextField::create({0, 0, 200, 24});
  field->setSecure(true);
  Alert alert;
  alert.setMessageText("'doc.pdf' is protected.");
  alert.addButtonWithTitle("OK");
  alert.addButtonWithTitle("NO");
  alert.setIcon(Image::adopt(128, 128, std::vector<std::uint32_t>(128 * 128, 0xff3366cc), true));
  alert.setAccessoryView(field);
  // These start at zero so that an icon or accessory host that findBelow does not find fails the
  // size checks below.
  int iconWidth = 0, iconHeight = 0, hostWidth = 0, hostHeight = 0;
  bool hidden = false;
  std::string typed;
  // Runs while runModal is waiting, and has to send a response on each path, or the modal run
  // would not return.
  app.onAlertShown = [&](GtkWidget *d) {
    if (GtkWidget *image = findBelow(d, GTK_TYPE_IMAGE, "alert-icon"))
      gtk_widget_get_preferred_width(image, nullptr, &iconWidth),
          gtk_widget_get_preferred_height(image, nullptr, &iconHeight);
    if (GtkWidget *host = findBelow(d, GTK_TYPE_OVERLAY, "alert-accessory"))
      gtk_widget_get_size_request(host, &hostWidth, &hostHeight);
    GtkWidget *entry = findBelow(d, GTK_TYPE_ENTRY);
    // Without an entry the second button is answered, so the test ends with a failed check for the
    // first return instead of hanging.
    if (!entry) return gtk_dialog_response(GTK_DIALOG(d), 1);
    hidden = !gtk_entry_get_visibility(GTK_ENTRY(entry));
    // Typed into the widget: each insertion goes through the field.
    int at = 0;
    // The position is passed in and out: it is 3 after "s3c", so "ret" goes in behind it and the
    // entry holds "s3cret".
    gtk_editable_insert_text(GTK_EDITABLE(entry), "s3c", 3, &at);
    gtk_editable_insert_text(GTK_EDITABLE(entry), "ret", 3, &at);
    gtk_dialog_response(GTK_DIALOG(d), 0);
  };
  EXPECT_EQ(alert.runModal(), Alert::AlertFirstButtonReturn);
  // Read from the platform's field, not from the GTK entry, which shows that the typed text was
  // carried across.
  EXPECT_EQ(field->text(), "s3cret");
  EXPECT_TRUE(hidden);
  // A large icon is shown at 64 points.
  EXPECT_EQ(iconWidth, 64);
  EXPECT_EQ(iconHeight, 64);
  EXPECT_EQ(hostWidth, 200);
  EXPECT_EQ(hostHeight, 24);
  // After the dialog the field is the caller's again, in no window.
  EXPECT_EQ(field->window(), nullptr);
}

TEST_F(GtkPanelsTextTest, ThePrinterListComesFromTheGtkBackends) {
  // Limits GTK to its file backend before any printer is listed, so the result does not depend on
  // the printers set up on the machine.
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  GtkPrintPeer peer;
  PrintSession::setPeer(&peer);
  std::vector<PrinterInfo> printers = PrintSession::localPrinters();
  EXPECT_NE(
      std::find_if(printers.begin(), printers.end(), [](const PrinterInfo &p) { return p.name == "Print to File"; }),
      printers.end());
  PrintInfo info;
  info.printerName = "Not Here";
  info.outputPath = folder.file("x.pdf");
  std::string error;
  // The unknown printer name alone makes the call fail, even though an output path is set, and the
  // reason comes back through error.
  EXPECT_FALSE(PrintSession::printPages(info, 2, nullptr, &error));
  EXPECT_EQ(error, "no printer named Not Here");
}

// Text on the left half, a hand in the top left corner.
class Page : public View {
public:
  explicit Page(const Rect &r) : View(r) {}
  void resetCursorRects() override {
    // The two rectangles overlap in the corner, and the one added later wins there: (5, 5) lies in
    // both and shows the hand. The rest of the right half has no rectangle and so shows the arrow.
    // tool is read on each reset, so a new value shows only after the rectangles are invalidated.
    addCursorRect({0, 0, bounds().size.width / 2, bounds().size.height}, tool);
    addCursorRect({0, 0, 10, 10}, Cursor::PointingHand);
  }
  Cursor tool = Cursor::IBeam;
};

TEST_F(GtkPanelsTextTest, TheCursorFollowsThePointerAndPensAreTold) {
  auto window = Window::create({200, 120});
  auto page = std::make_shared<Page>(Rect{20, 20, 100, 80});
  window->contentView()->addSubview(page);
  std::vector<PointerKind> kinds;
  struct Kinds : View {
    explicit Kinds(std::vector<PointerKind> &k) : View({130, 20, 60, 60}), kinds(k) {}
    void mouseDown(const Event &e) override { kinds.push_back(e.pointerKind()); }
    std::vector<PointerKind> &kinds;
  };
  window->contentView()->addSubview(std::make_shared<Kinds>(kinds));
  windowcheck::ShownWindow shown(window);
  GtkViewHost &host = shown.host();
  ASSERT_TRUE(windowcheck::runUntilPainted(host));
  GtkWidget *area = host.drawingArea();
  // Points are in window coordinates and the page starts at (20, 20). So (40, 50) is (20, 30) in
  // the page, inside the left 50 points; (100, 50) is (80, 30), in the right half; (25, 25) is (5,
  // 5), in the corner.
  struct Case {
    Point at;
    Cursor cursor;
  } cases[] = {{{40, 50}, Cursor::IBeam}, {{100, 50}, Cursor::Arrow}, {{25, 25}, Cursor::PointingHand}};
  for (const Case &c : cases) {
    ASSERT_TRUE(windowcheck::motion(area, c.at, 0));
    ASSERT_TRUE(windowcheck::runUntil([&] { return host.shownCursor() == c.cursor; })) << c.at.x;
    EXPECT_NE(gdk_window_get_cursor(gtk_widget_get_window(area)), nullptr);
  }
  // The view changes its mind: shown at once under the still pointer.
  ASSERT_TRUE(windowcheck::motion(area, {40, 50}, 0));
  ASSERT_TRUE(windowcheck::runUntil([&] { return host.shownCursor() == Cursor::IBeam; }));
  page->tool = Cursor::Crosshair;
  window->invalidateCursorRectsForView(*page);
  // Checked without a turn of the loop in between: invalidating has to update the shown cursor
  // before it returns.
  EXPECT_EQ(host.shownCursor(), Cursor::Crosshair);

  // A press of the mouse, then one of a pen.
  ASSERT_TRUE(windowcheck::press(area, {150, 40}));
  ASSERT_TRUE(windowcheck::press(area, {150, 40}, 1, false));
  ASSERT_TRUE(windowcheck::runUntil([&] { return kinds.size() == 1; }));
  // A pen of the backend's own kind of device (the pointer's).
  GdkDisplay *display = gdk_display_get_default();
  // GdkDevice is an abstract type and cannot be created itself, so the pen takes the concrete type
  // of the seat's pointer.
  GType kind = G_OBJECT_TYPE(gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  GdkDevice *pen =
      GDK_DEVICE(g_object_new(kind, "name", "Stylus", "type", GDK_DEVICE_TYPE_SLAVE, "input-source", GDK_SOURCE_PEN,
                              "input-mode", GDK_MODE_SCREEN, "has-cursor", FALSE, "display", display, nullptr));
  GdkEvent *e = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own
  // here.
  e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
  e->button.x = 150, e->button.y = 40;
  e->button.button = 1;
  e->button.time = GDK_CURRENT_TIME;
  // As with real hardware, the event comes through the seat's pointer and names the pen as its
  // source device. The kind has to be taken from the source, since the pointer alone would not
  // tell a pen.
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  gdk_event_set_source_device(e, pen);
  EXPECT_EQ(GtkEventTranslator::pointerKindOf(e), PointerKind::Pen);
  gtk_main_do_event(e);
  // The same event is sent again as the release, so the button is not left held. It adds nothing
  // to kinds, which records presses only.
  e->type = GDK_BUTTON_RELEASE;
  gtk_main_do_event(e);
  gdk_event_free(e);
  g_object_unref(pen);
  ASSERT_TRUE(windowcheck::runUntil([&] { return kinds.size() == 2; }));
  EXPECT_EQ(kinds, (std::vector<PointerKind>{PointerKind::Mouse, PointerKind::Pen}));
}

// Numbered grey tiles that count how many were made.
class Tiles : public CollectionViewDataSource {
public:
  int numberOfItems(CollectionView &) override { return 1000; }
  std::shared_ptr<CollectionViewItem> itemForIndex(CollectionView &grid, int index) override {
    // makeItem may hand back a tile used for another index, so the text is set on each call. The
    // cast relies on the factory registered for "tile", which gives its items a Label as their
    // view.
    auto item = grid.makeItem("tile", index);
    auto label = std::static_pointer_cast<Label>(item->view());
    label->setText(std::to_string(index + 1));
    return item;
  }
};

TEST_F(GtkPanelsTextTest, AGridOfCellsAndAttributedTextShowAsTheHeadlessSnapshot) {
  auto window = Window::create({420, 240});
  window->contentView()->layer()->setBackgroundColor(Color::white());
  auto scroll = ScrollView::create({0, 0, 200, 240});
  window->contentView()->addSubview(scroll);
  auto grid = CollectionView::create({0, 0, 200, 0});
  // With gaps of 8, three columns take 3 x 50 + 2 x 8 = 166 of the 200 points, and a fourth would
  // need 224. Rows repeat every 48 points, so the 240 points of height touch at most six of them,
  // which gives the bound of 18 items.
  grid->setItemSize({50, 40});
  grid->setSpacing(8, 8);
  grid->registerItem("tile", [] {
    auto item = std::make_shared<CollectionViewItem>();
    auto label = Label::create();
    label->setAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::gray(0.8));
    item->setView(label);
    return item;
  });
  auto tiles = std::make_shared<Tiles>();
  grid->setDataSource(tiles);
  scroll->setDocumentView(grid);
  grid->reloadData();
  // Jumps to the middle of the 1000 items; the check that follows shows that the tiles before it
  // were not made on the way.
  grid->scrollToItems({500}, CollectionView::ScrollPosition::CenteredVertically);
  EXPECT_LE(grid->itemsMade(), 18);

  TextAttributes red, big;
  red.foregroundColor = Color::rgb(0.8, 0.1, 0.1);
  big.font = Font::boldSystemFont(20);
  // Each run sets only what differs: "red" changes the colour and " BIG" the font, while the rest
  // comes from the label's defaults.
  AttributedString runs("plain ", {});
  runs.append("red", red);
  runs.append(" BIG", big);
  auto text = Label::create({210, 10, 200, 30});
  text->setNumberOfLines(1);
  text->setAttributedText(runs);
  window->contentView()->addSubview(text);
  auto paragraph = Label::create({210, 50, 200, 100});
  TextAttributes lines;
  lines.paragraphStyle = ParagraphStyle{TextAlignment::Right, 6, 20, 20};
  paragraph->setAttributedText(AttributedString("Lines of twenty points, set right.\nAnd a second paragraph.", lines));
  window->contentView()->addSubview(paragraph);
  auto shrinking = Label::create({210, 170, 120, 24});
  shrinking->setFont(Font::systemFont(18));
  shrinking->setNumberOfLines(1);
  shrinking->setText("00:12:34 / 01:23:45");
  shrinking->setAdjustsFontSizeToFitWidth(true);
  shrinking->setMinimumScaleFactor(0.25);
  window->contentView()->addSubview(shrinking);
  // At 18 points the text is wider than the label's 120, so it must be scaled down. This is
  // checked before the window is shown, so the fitting does not depend on a display.
  EXPECT_LT(shrinking->shownFontScale(), 1);

  windowcheck::ShownWindow shown(window);
  ASSERT_TRUE(windowcheck::runUntilPainted(shown.host()));
  ImageRef seen = windowcheck::readBack(shown.host().widget());
  // Drawn from the same layer tree at the host's own scale, so the two images match in size: 420 x
  // 240 at scale 1, 840 x 480 at scale 2.
  ImageRef expected = Compositor::snapshot(*window->contentView()->layer(), {420, 240}, shown.host().scale());
  ASSERT_TRUE(seen && expected);
  windowcheck::Difference d = windowcheck::compare(*expected, *seen);
  EXPECT_TRUE(d.sameSize);
  EXPECT_EQ(d.pixels, 0) << "up to " << d.largest << " levels";
  // Scrolled in the window, the grid reuses what it made: no more items
  // than three columns of the six rows that can show at once.
  scroll->contentView()->scrollToPoint({0, 2000});
  // Waiting for the paint lets the grid fill its new position first, so the count below includes
  // any tile made for it.
  ASSERT_TRUE(windowcheck::runUntilPainted(shown.host()));
  EXPECT_LE(grid->itemsMade(), 18);
}

} // namespace
