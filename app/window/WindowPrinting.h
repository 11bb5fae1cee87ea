// Printing a document window's document: the print panel as a sheet on the
// window, then a print session without further dialogs on the chosen
// printer, paper and orientation, the player drawing each page of the
// chosen ranges (as "1,5" asks: pages 1 and 5, no page between). Pages go out one per turn of the main loop, so the
// window keeps working while a long document prints. Any failure (the job cannot start, a page fails, the document
// closed meanwhile, the job cannot be sent) ends the job, removes a half-written output file and shows one alert with
// the reason. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/PrintSession.h"

class lumPDFPlayer;
namespace plat {
class Window;
}

class WindowPrinting : public std::enable_shared_from_this<WindowPrinting> {
public:
  static constexpr int panelOptions = 258; // page range and page-setup accessory
  static const char *const failedText;

  std::function<std::shared_ptr<lumPDFPlayer>()> player;
  std::weak_ptr<plat::Window> window;
  // The job's end: whether every page was sent. Called once per job.
  std::function<void(bool)> onJobEnd;

  // The print info shared by every window (what the next panel starts from).
  static plat::PrintInfo &sharedPrintInfo();
  const plat::PrintInfo &printInfo() const { return info; }

  void printDocument();
  // Confirmed (1): the job starts; any other code: nothing.
  void printPanelDidEnd(int returnCode, const plat::PrintInfo &edited);
  // Starts the job; false (and the alert) when it cannot start. The path is
  // not used: the player draws the document it shows.
  bool printPDF(const std::string &path, const plat::PrintInfo &edited);
  bool isPrinting() const { return session != nullptr; }
  // The pages sent so far in this job, in order.
  const std::vector<int> &pagesSent() const { return sent; }
  // The job's failure, if any (empty while it runs or after success).
  const std::string &lastError() const { return error; }
  // Ends a running job at once, as a failure with this reason.
  void cancelJob(const std::string &reason);
  // The pages a print info asks for of a document of count pages: each
  // range's pages in the order given (clamped as plat::pagesToPrint does),
  // a page asked twice printed once; every page without ranges.
  static std::vector<int> pagesAsked(const plat::PrintInfo &info, int count);

private:
  void printNext();
  void fail(const std::string &reason);
  void finishJob(bool ok);

  plat::PrintInfo info;
  std::unique_ptr<plat::PrintSession> session;
  std::string outputPath;
  std::vector<int> pages; // the job's pages, in order
  std::size_t nextPage = 0;
  std::vector<int> sent;
  std::string error;
};
