/*
 * Runs an application that turns URLs into document windows and applies menu actions to them
 * through a GTK peer. runAppDemo installs the launch, action and URL handlers first and then
 * enters peer.run, so the real work happens in those callbacks. They share its counters, copying
 * flag and exit status by reference. A URL goes through the document controller to a DemoDocument,
 * whose window may then be compared with a snapshot or watched for its first frame. Documents and
 * application are reset while the peer still exists, and the platform shuts down last.
 */
#include "AppDemo.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/app/Application.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/Menu.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Platform.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/WindowCheck.h"
#include "platform/layer/Compositor.h"
#include "platform/view/Label.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

namespace zzplat {

namespace {

// Used for both the window and the label in it, so the coloured band is as large as the window is
// created.
constexpr plat::Size windowSize{420, 120};

class DemoDocument : public plat::Document {
public:
  void makeWindowControllers() override {
    auto controller = std::make_shared<plat::WindowController>();
    controller->setWindow(plat::Window::create(windowSize));
    plat::Window &w = *controller->window();
    w.setTitle(displayName());
    auto band = plat::Label::create({0, 0, windowSize.width, windowSize.height});
    band->setBackgroundColor(plat::Color::rgb(0.85, 0.92, 1.0));
    band->setText(fileURL());
    band->setNumberOfLines(3);
    w.setContentView(band);
    // runAppDemo reads windowControllers().at(0) of a new document, so at least one controller
    // that has its window must be added here.
    addWindowController(controller);
  }
};

// The Edit menu's update callback keeps a reference to allowCopying, so the flag has to outlive
// the menu. Items carry only action names, which must match the strings tested by the action
// handler in runAppDemo.
std::shared_ptr<plat::Menu> makeMainMenu(bool &allowCopying) {
  auto main = plat::Menu::create();
  auto file = plat::Menu::create("File");
  file->addItem("Close", "performClose");
  file->addItem("Full Screen", "toggleFullScreen");
  file->addItem(plat::MenuItem::separator());
  file->addItem("Quit", "terminate");
  main->addSubmenu(file);
  auto edit = plat::Menu::create("Edit");
  edit->addItem("Copy", "copy");
  edit->addItem("Allow Copying", "allowCopying");
  edit->setOnNeedsUpdate([&allowCopying](plat::Menu &m) { m.itemWithAction("copy")->setHidden(!allowCopying); });
  main->addSubmenu(edit);
  return main;
}

// The view host below the menu bar against the snapshot of the same view tree.
int checkWindow(plat::GtkDocumentWindow &w) {
  namespace wc = plat::windowcheck;
  plat::GtkViewHost &host = w.host();
  if (!wc::runUntilPainted(host)) {
    std::fprintf(stderr, "zzplat: the document window showed nothing\n");
    return 1;
  }
  // Finds the host's origin in window coordinates. With a bar 25 high, y = 25 passes and y = 20
  // fails, since the host would then start beneath the bar; x is not tested.
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(host.widget(), w.widget(), 0, 0, &x, &y);
  int barHeight = gtk_widget_get_allocated_height(w.menuBar());
  if (barHeight <= 0 || y < barHeight) {
    std::fprintf(stderr, "zzplat: the view host is not below the menu bar (%d, bar %d)\n", y, barHeight);
    return 1;
  }
  // The snapshot is made at the host's own scale because the comparison also demands equal image
  // sizes.
  int scale = host.scale();
  plat::ImageRef shown = wc::readBack(host.widget());
  plat::ImageRef expected =
      plat::Compositor::snapshot(*w.window()->contentView()->layer(), w.window()->contentSize(), scale, true);
  if (!shown || !expected) {
    std::fprintf(stderr, "zzplat: nothing to read back\n");
    return 1;
  }
  wc::Difference d = wc::compare(*expected, *shown);
  // The match must be exact: a single differing pixel is enough to fail.
  if (!d.sameSize || d.pixels) {
    std::fprintf(stderr, "zzplat: the view host differs from the snapshot (%lld pixels, up to %d levels%s)\n",
                 static_cast<long long>(d.pixels), d.largest, d.sameSize ? "" : ", other size");
    return 1;
  }
  std::printf("view host and snapshot agree at scale %d, below a menu bar of %d points\n", scale, barHeight);
  return 0;
}

// Once, after the window's first frame (the toplevel's draw ends after its
// children's, the view host's composite included): the line, then maybe the end.
struct FrameReport {
  int number;
  std::string url;
  std::function<void()> painted;
};

void reportFirstFrame(GtkWidget *window, int number, const std::string &url, std::function<void()> painted) {
  // Owned by the signal connection, whose destroy notify deletes it, whether the handler
  // disconnects itself or the window is destroyed before it ever draws.
  auto *report = new FrameReport{number, url, std::move(painted)};
  g_signal_connect_data(
      window, "draw", G_CALLBACK(+[](GtkWidget *widget, cairo_t *, gpointer data) {
        auto *r = static_cast<FrameReport *>(data);
        std::printf("painted %d: %s\n", r->number, r->url.c_str());
        std::fflush(stdout);
        // Moved out first because the disconnect gives up the report that holds it; the local
        // function stays valid for the call.
        std::function<void()> painted = std::move(r->painted);
        g_signal_handlers_disconnect_by_data(widget, data); // frees r
        if (painted) painted();
        return FALSE;
      }),
      report, [](gpointer data, GClosure *) { delete static_cast<FrameReport *>(data); }, G_CONNECT_AFTER);
}

} // namespace

int runAppDemo(const AppOptions &options, int argc, char **argv) {
  plat::Platform::initialize({});
  int status = 0;
  {
    bool allowCopying = false;
    int taken = 0, windows = 0, painted = 0;
    plat::GtkApplicationPeer peer("org.zezevo.zzplat");
    plat::Application &app = plat::Application::shared();
    plat::DocumentController &documents = plat::DocumentController::shared();
    documents.setDocumentFactory([](const std::string &) { return std::make_shared<DemoDocument>(); });
    peer.setOnLaunched([&] {
      app.setMainMenu(makeMainMenu(allowCopying));
      std::printf("ready\n");
      std::fflush(stdout);
    });
    // Quit and Allow Copying come before the key window test, as neither needs a window. Without a
    // key window the rest return false, and so does "copy", which has no branch here.
    app.setActionHandler([&](const std::string &action) {
      std::shared_ptr<plat::Window> key = app.keyWindow();
      if (action == "terminate") return app.terminate();
      if (action == "allowCopying") return (allowCopying = !allowCopying), true;
      if (!key) return false;
      if (action == "performClose") {
        if (key->performClose()) documents.windowClosed(*key);
      } else if (action == "toggleFullScreen") {
        key->toggleFullScreen();
      } else {
        return false;
      }
      return true;
    });
    app.setOpenURLsHandler([&](const std::string &url) {
      documents.openDocumentWithContentsOfURL(
          url, true, [&](std::shared_ptr<plat::Document> d, bool alreadyOpen, const std::string &) {
            // Without a document nothing is printed, no window number is used up and the status
            // stays as it was.
            if (!d) return;
            if (alreadyOpen) std::printf("forward: %s\n", url.c_str());
            else std::printf("window %d: %s\n", ++windows, url.c_str());
            std::fflush(stdout);
            if (options.reportFrames && !alreadyOpen) {
              plat::Window &w = *d->windowControllers().at(0)->window();
              // The value of windows is copied into the report, so the later "painted N" line
              // keeps this window's number even if more windows open before it draws.
              if (plat::GtkDocumentWindow *gw = peer.documentWindowOf(w))
                reportFirstFrame(gw->widget(), windows, url, [&] {
                  // This runs inside the window's draw signal, so terminating is posted to the
                  // main loop and happens after the drawing is done.
                  if (options.quitAfter && ++painted >= options.quitAfter)
                    plat::MainLoop::main().post([&] { app.terminate(); });
                });
            }
            if (options.check && !alreadyOpen) {
              plat::Window &w = *d->windowControllers().at(0)->window();
              if (plat::GtkDocumentWindow *gw = peer.documentWindowOf(w)) status = checkWindow(*gw);
              app.terminate();
            }
          });
      // Forwarded URLs count too: with quitAfter 2, the same URL given twice ends the run. With
      // reportFrames the painted counter decides instead, and a forwarded URL adds nothing to it.
      if (options.quitAfter && !options.reportFrames && ++taken >= options.quitAfter) app.terminate();
    });
    int ran = peer.run(argc, argv);
    if (peer.isRemote()) {
      std::printf("handed to the running instance\n");
    }
    // A nonzero result of the run wins; otherwise a failed check's 1 remains the exit status.
    if (ran) status = ran;
    // The shared objects outlive this block but their handlers refer to its locals, so the resets
    // come before those locals go out of scope.
    documents.reset();
    app.reset();
  }
  plat::Platform::shutdown();
  return status;
}

} // namespace zzplat
