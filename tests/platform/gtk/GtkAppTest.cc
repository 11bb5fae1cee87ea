// The application's GTK pieces in a real display (under Xvfb): menus whose
// "show" runs the update hook and whose items send their actions, the
// document window (menu bar over the view host, title, icon from the URL,
// closing asked of the delegate), alerts as GtkMessageDialogs, modal runs
// on the GLib loop, and the desktop file's URL schemes. Turns of the loop
// bound every wait (a hang guard, not a time).
#include <gtest/gtest.h>

#include <algorithm>

#include <gtk/gtk.h>

#include "PlatformFixture.h"
#include "platform/app/Alert.h"
#include "platform/app/Menu.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/GtkMenus.h"
#include "platform/gtk/WindowCheck.h"

using namespace plat;

namespace {

class GtkAppTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  void TearDown() override { Application::shared().reset(); }

  zztest::PlatformFixture platform{Options::Backing::Real};
};

struct Refusing : WindowDelegate {
  bool allow = false;
  int asked = 0;
  bool windowShouldClose(Window &) override { return ++asked, allow; }
};

// The GTK item showing a menu item.
GtkWidget *childLabelled(GtkWidget *shell, const char *label) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget *found = nullptr;
  for (GList *l = children; l && !found; l = l->next)
    if (GTK_IS_MENU_ITEM(l->data) && !g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), label))
      found = GTK_WIDGET(l->data);
  g_list_free(children);
  return found;
}

TEST_F(GtkAppTest, AMenuShownRunsTheUpdateHookAndItsItemsSendActions) {
  auto file = Menu::create("File");
  file->addItem("Print…", "print");
  file->addItem("Close", "performClose");
  bool mayPrint = false;
  int updates = 0;
  file->setOnNeedsUpdate([&](Menu &m) {
    ++updates;
    m.itemWithAction("print")->setHidden(!mayPrint);
  });
  auto main = Menu::create();
  main->addSubmenu(file);
  GtkWidget *bar = g_object_ref_sink(gtkmenus::buildMenuBar(main));
  GtkWidget *fileItem = childLabelled(bar, "File");
  ASSERT_TRUE(fileItem);
  GtkWidget *gtkFile = gtk_menu_item_get_submenu(GTK_MENU_ITEM(fileItem));
  GtkWidget *print = childLabelled(gtkFile, "Print…");
  ASSERT_TRUE(print);

  gtk_widget_show(gtkFile);
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(gtk_widget_get_visible(print));
  gtk_widget_hide(gtkFile);
  mayPrint = true;
  gtk_widget_show(gtkFile);
  EXPECT_EQ(updates, 2);
  EXPECT_TRUE(gtk_widget_get_visible(print));

  std::vector<std::string> actions;
  Application::shared().setActionHandler([&](const std::string &a) { return actions.push_back(a), true; });
  gtk_menu_item_activate(GTK_MENU_ITEM(print));
  gtk_menu_item_activate(GTK_MENU_ITEM(childLabelled(gtkFile, "Close")));
  EXPECT_EQ(actions, (std::vector<std::string>{"print", "performClose"}));
  gtk_widget_destroy(bar);
  g_object_unref(bar);
}

TEST_F(GtkAppTest, TheDocumentWindowHasItsMenuBarAboveTheViewHost) {
  auto menu = Menu::create();
  menu->addSubmenu(Menu::create("File"));
  auto window = Window::create({200, 100});
  window->setTitle("a.pdf");
  auto delegate = std::make_shared<Refusing>();
  window->setDelegate(delegate);
  GtkDocumentWindow w(window, "file:///tmp/a.pdf", menu);
  w.show();
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(windowcheck::runUntilPainted(w.host()));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w.widget())), "a.pdf");
  EXPECT_FALSE(w.iconName().empty());
  int x = -1, y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(w.host().widget(), w.widget(), 0, 0, &x, &y));
  EXPECT_GE(y, gtk_widget_get_allocated_height(w.menuBar()));
  EXPECT_GT(gtk_widget_get_allocated_height(w.menuBar()), 0);

  // Closing from the desktop asks the delegate; a refusal keeps the window.
  gtk_window_close(GTK_WINDOW(w.widget()));
  ASSERT_TRUE(windowcheck::runUntil([&] { return delegate->asked == 1; }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(gtk_widget_get_visible(w.widget()));
  delegate->allow = true;
  gtk_window_close(GTK_WINDOW(w.widget()));
  ASSERT_TRUE(windowcheck::runUntil([&] { return !gtk_widget_get_visible(w.widget()); }));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(GtkAppTest, ModalRunsAndAlertSheetsOnTheGLibLoop) {
  GtkApplicationPeer peer("org.zezevo.zzplat.test");
  auto window = Window::create({100, 100});
  MainLoop::main().post([] { Application::shared().stopModal(5); });
  EXPECT_EQ(Application::shared().runModal(window), 5);

  // A sheet is a GtkMessageDialog; its second button answers the second return.
  Alert alert;
  alert.setMessageText("Replace the file?");
  alert.addButtonWithTitle("Replace");
  alert.addButtonWithTitle("Cancel");
  int answer = 0;
  alert.beginSheetModalForWindow(*window, [&](int a) { answer = a; });
  GtkWidget *dialog = nullptr;
  ASSERT_TRUE(windowcheck::runUntil([&] {
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
    g_list_free(tops);
    return dialog != nullptr;
  }));
  gchar *text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_STREQ(text, "Replace the file?");
  g_free(text);
  gtk_dialog_response(GTK_DIALOG(dialog), 1);
  EXPECT_EQ(answer, Alert::AlertSecondButtonReturn);
}

TEST_F(GtkAppTest, TheDesktopFileDeclaresTheURLSchemes) {
  // Read as a key file: the program it starts need not be installed here.
  GKeyFile *file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, ZZ_DESKTOP_FILE, G_KEY_FILE_NONE, nullptr));
  gchar **types = g_key_file_get_string_list(file, "Desktop Entry", "MimeType", nullptr, nullptr);
  std::vector<std::string> got;
  for (int i = 0; types && types[i]; ++i) got.emplace_back(types[i]);
  g_strfreev(types);
  for (const char *scheme : {"x-scheme-handler/didaz", "x-scheme-handler/zopdfs", "x-scheme-handler/zezevo"})
    EXPECT_NE(std::find(got.begin(), got.end(), scheme), got.end()) << scheme;
  // %U: the desktop hands URLs, not only local files.
  gchar *exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  EXPECT_NE(std::string(exec ? exec : "").find("%U"), std::string::npos);
  g_free(exec);
  g_key_file_free(file);
}

} // namespace
