/*
 * Converts between PrintInfo and GTK's print objects, and drives the dialog and the job with them.
 * pageSetupOf() and settingsOf() build fresh GTK objects for both runPanel() and beginJob();
 * infoOf() turns the dialog's final state back into a PrintInfo. beginJob() finds the printer,
 * creates the job and hands it to a GtkJob, whose finish() sends it. The two are independent: the
 * panel only reports a choice, and the caller starts a job with it if it wants one.
 */
#include "platform/gtk/GtkPrintPeer.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkDocumentWindow.h"
#include "platform/gtk/GtkGuardInternal.h"

namespace plat {

namespace {

// The caller owns the returned reference. Paper size is given unturned, with the orientation set
// apart; infoOf() reads it back the same way, so a landscape sheet is not swapped twice.
GtkPageSetup *pageSetupOf(const PrintInfo &info) {
  GtkPageSetup *setup = gtk_page_setup_new();
  GtkPaperSize *paper =
      gtk_paper_size_new_custom("zezevo", "Paper", info.paperSize.width, info.paperSize.height, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(setup, info.orientation == PrintOrientation::Landscape
                                            ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                            : GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

// An empty path leaves the settings untouched. A path that cannot be made into a URI sets only the
// format; g_free accepts the null.
void setOutputFile(GtkPrintSettings *settings, const std::string &path) {
  if (path.empty()) return;
  gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
}

// The caller owns the returned reference. Without a printer name or ranges, those keys are simply
// left unset.
GtkPrintSettings *settingsOf(const PrintInfo &info) {
  GtkPrintSettings *settings = gtk_print_settings_new();
  if (!info.printerName.empty()) gtk_print_settings_set_printer(settings, info.printerName.c_str());
  gtk_print_settings_set_n_copies(settings, 1);
  if (!info.ranges.empty()) {
    // Pages 2 to 4 become 1 to 3 here, and infoOf() adds the 1 back. The vector may be local
    // because GTK stores the ranges in the settings as text.
    std::vector<GtkPageRange> ranges;
    // GTK counts pages from 0.
    for (const PageRange &r : info.ranges) ranges.push_back({r.first - 1, r.last - 1});
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
    gtk_print_settings_set_page_ranges(settings, ranges.data(), int(ranges.size()));
  }
  setOutputFile(settings, info.outputPath);
  return settings;
}

// What the dialog was left with.
PrintInfo infoOf(GtkPrintUnixDialog *dialog, const PrintInfo &start) {
  // Begins as a copy, so whatever the dialog does not cover, such as the job name, comes through
  // unchanged.
  PrintInfo info = start;
  if (GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(dialog))
    info.printerName = gtk_printer_get_name(printer);
  // The page setup belongs to the dialog and is not unreferenced here, unlike the settings fetched
  // below, which come with a reference of their own.
  if (GtkPageSetup *setup = gtk_print_unix_dialog_get_page_setup(dialog)) {
    // The paper as it stands, not turned by the orientation (which the page
    // setup's own width and height are).
    GtkPaperSize *paper = gtk_page_setup_get_paper_size(setup);
    info.paperSize = {gtk_paper_size_get_width(paper, GTK_UNIT_POINTS),
                      gtk_paper_size_get_height(paper, GTK_UNIT_POINTS)};
    GtkPageOrientation o = gtk_page_setup_get_orientation(setup);
    info.orientation = o == GTK_PAGE_ORIENTATION_LANDSCAPE || o == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE
                           ? PrintOrientation::Landscape
                           : PrintOrientation::Portrait;
  }
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(dialog);
  // Cleared first, so that choosing all pages gives an empty list and not the ranges the dialog
  // was opened with.
  info.ranges.clear();
  if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES) {
    int n = 0;
    GtkPageRange *ranges = gtk_print_settings_get_page_ranges(settings, &n);
    for (int i = 0; i < n; ++i) info.ranges.push_back({ranges[i].start + 1, ranges[i].end + 1});
    g_free(ranges);
  }
  // Without a URI, or with one that names no local file, the starting output path is kept.
  if (const char *uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
    gchar *path = g_filename_from_uri(uri, nullptr, nullptr);
    if (path) info.outputPath = path;
    g_free(path);
  }
  g_object_unref(settings);
  return info;
}

// What the response handler needs after runPanel() has returned. The signal connection owns it and
// deletes it through its destroy notifier.
struct PanelRun {
  PrintInfo start;
  std::function<void(bool, const PrintInfo &)> done;
};

// The job: pages on the GtkPrintJob's surface, sent at the end.
class GtkJob : public CairoPrintJob {
public:
  // Takes over the caller's reference to the job; the surface is the job's own and is passed to
  // the base class for drawing.
  GtkJob(GtkPrintJob *job, cairo_surface_t *surface) : CairoPrintJob(surface), job(job) {}
  ~GtkJob() override { g_object_unref(job); }

  bool finish(std::string *error) override {
    if (sent) return true;
    // Set before any work, so a later call cannot send the job a second time.
    sent = true;
    // The pages must be complete before the job is sent; if the base class fails, nothing is sent.
    if (!CairoPrintJob::finish(error)) return false;
    struct Outcome {
      bool done = false;
      std::string error;
    } outcome;
    // Sending is asynchronous, so the loop below runs the default main context, blocking between
    // events, until the callback sets done. That wait is also what lets outcome live on the stack.
    // Other sources on that context are dispatched meanwhile, so unrelated handlers can run inside
    // finish().
    gtk_print_job_send(
        job,
        +[](GtkPrintJob *, gpointer data, const GError *e) {
          auto *o = static_cast<Outcome *>(data);
          if (e) o->error = e->message;
          o->done = true;
        },
        &outcome, nullptr);
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    if (outcome.error.empty()) return true;
    if (error) *error = outcome.error;
    return false;
  }

private:
  GtkPrintJob *job;
  bool sent = false;
};

} // namespace

// Returns as soon as the dialog is shown; the answer comes later through done. Without an
// application peer, a parent or a document window for it, the dialog has no parent and is not
// modal.
void GtkPrintPeer::runPanel(const PrintPanel &panel, const PrintInfo &info, Window *parent,
                            std::function<void(bool, const PrintInfo &)> done) {
  GtkWindow *top = nullptr;
  if (app && parent)
    if (GtkDocumentWindow *w = app->documentWindowOf(*parent)) top = GTK_WINDOW(w->widget());
  GtkWidget *dialog = gtk_print_unix_dialog_new("Print", top);
  auto *d = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(d, panel.showsPageSetup);
  GtkPrintSettings *settings = settingsOf(info);
  gtk_print_unix_dialog_set_settings(d, settings);
  g_object_unref(settings);
  GtkPageSetup *setup = pageSetupOf(info);
  gtk_print_unix_dialog_set_page_setup(d, setup);
  g_object_unref(setup);
  gtk_window_set_modal(GTK_WINDOW(dialog), top != nullptr);
  auto *run = new PanelRun{info, std::move(done)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog *dlg, int response, gpointer data) {
        gtkguard::run("print panel", [&] {
          auto *r = static_cast<PanelRun *>(data);
          bool ok = response == GTK_RESPONSE_OK;
          // Read while the dialog still exists. Any response other than OK reports false with the
          // starting info. The posted call carries its own copies, because the PanelRun goes away
          // with the dialog's signal connection.
          PrintInfo chosen = ok ? infoOf(GTK_PRINT_UNIX_DIALOG(dlg), r->start) : r->start;
          // Outside the dialog's signal: the caller prints from here.
          MainLoop::main().post([done = r->done, ok, chosen] {
            if (done) done(ok, chosen);
          });
        });
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      run, [](gpointer data, GClosure *) { delete static_cast<PanelRun *>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

GtkPrinter *GtkPrintPeer::findPrinter(const std::string &name) {
  struct Search {
    std::string name;
    GtkPrinter *found = nullptr;
  } search{name};
  // The final TRUE makes the call wait until enumeration ends, so the callback may write to the
  // stack. Returning TRUE from the callback stops at the first match, and the extra reference
  // keeps that printer alive afterwards.
  gtk_enumerate_printers(
      +[](GtkPrinter *printer, gpointer data) -> gboolean {
        auto *s = static_cast<Search *>(data);
        bool match = s->name.empty() ? gtk_printer_is_default(printer) : s->name == gtk_printer_get_name(printer);
        if (!match) return FALSE;
        s->found = GTK_PRINTER(g_object_ref(printer));
        return TRUE;
      },
      &search, nullptr, TRUE);
  return search.found;
}

std::vector<PrinterInfo> GtkPrintPeer::printers() {
  std::vector<PrinterInfo> list;
  gtk_enumerate_printers(
      +[](GtkPrinter *printer, gpointer data) -> gboolean {
        static_cast<std::vector<PrinterInfo> *>(data)->push_back(
            {gtk_printer_get_name(printer), gtk_printer_is_default(printer) != 0});
        // FALSE asks for the next printer, so the list gets all of them.
        return FALSE;
      },
      &list, nullptr, TRUE);
  return list;
}

std::unique_ptr<PrintJob> GtkPrintPeer::beginJob(const PrintInfo &info, std::string *error) {
  GtkPrinter *printer = findPrinter(info.printerName);
  if (!printer) {
    if (error) *error = info.printerName.empty() ? "no default printer" : "no printer named " + info.printerName;
    return nullptr;
  }
  GtkPrintSettings *settings = settingsOf(info);
  GtkPageSetup *setup = pageSetupOf(info);
  GtkPrintJob *job = gtk_print_job_new(info.jobName.c_str(), printer, settings, setup);
  // The job holds its own references to the setup, settings and printer, so the local ones can go,
  // including the one findPrinter() added.
  g_object_unref(setup);
  g_object_unref(settings);
  g_object_unref(printer);
  GError *e = nullptr;
  cairo_surface_t *surface = gtk_print_job_get_surface(job, &e);
  // Without a surface there is nothing to draw on: the error is passed on and the job dropped,
  // since no GtkJob has taken it over.
  if (!surface) {
    if (error) *error = e ? e->message : "the job has no surface";
    if (e) g_error_free(e);
    g_object_unref(job);
    return nullptr;
  }
  return std::make_unique<GtkJob>(job, surface);
}

} // namespace plat
