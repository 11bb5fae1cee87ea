// Printing on GTK: the print panel is a GtkPrintUnixDialog (page ranges,
// and the page setup when asked for) attached to the document's window;
// its answer reaches the caller on the next turn of the loop. A job is a
// GtkPrintJob for the printer named in the info (the default printer when
// none is named), with the output file set for printers that print to
// files; its pages are drawn on the job's Cairo surface, and finishing
// sends it and waits for GTK to report it sent. Main thread only; GTK must
// be initialized.
#pragma once

#include <memory>
#include <string>

#include "platform/app/PrintSession.h"

typedef struct _GtkPrinter GtkPrinter;

namespace plat {

class GtkApplicationPeer;

class GtkPrintPeer : public PrintPeer {
public:
  explicit GtkPrintPeer(GtkApplicationPeer *app = nullptr) : app(app) {}

  void runPanel(const PrintPanel &panel, const PrintInfo &info, Window *parent,
                std::function<void(bool, const PrintInfo &)> done) override;
  std::unique_ptr<PrintJob> beginJob(const PrintInfo &info, std::string *error) override;
  // Every printer GTK's print backends list, waiting for them to answer.
  std::vector<PrinterInfo> printers() override;

  // The printer of that name (the default one for an empty name), with a
  // reference for the caller; null when there is none.
  static GtkPrinter *findPrinter(const std::string &name);

private:
  GtkApplicationPeer *app;
};

} // namespace plat
