/*
 * Runs one print job at a time as a chain of main-loop turns. The panel's answer leads to
 * printPDF, which opens the session, lists the pages and posts the first printNext; each turn
 * prints one page and posts the next. The session pointer is the running flag: it is set when a
 * job begins and reset when it ends. Every failure goes through fail, which closes the session and
 * reports the end before it shows the alert.
 */
#include "app/window/WindowPrinting.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Lib/lumPDFPlayer.h"
#include "platform/app/Alert.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Window.h"

const char *const WindowPrinting::failedText = "The document could not be printed.";

plat::PrintInfo &WindowPrinting::sharedPrintInfo() {
  static plat::PrintInfo shared;
  return shared;
}

void WindowPrinting::printDocument() {
  // Each panel starts from a copy of the shared settings, so edits in the sheet do not alter them.
  info = sharedPrintInfo();
  std::shared_ptr<plat::Window> w = window.lock();
  if (!w) return;
  plat::PrintPanel panel;
  // 258 is 256 + 2, so both tests hold and both parts of the panel are shown.
  panel.showsPageRange = panelOptions & 2;
  panel.showsPageSetup = panelOptions & 256;
  panel.showsCopies = false;
  std::weak_ptr<WindowPrinting> weak = weak_from_this();
  panel.beginSheet(info, *w, [weak](bool confirmed, const plat::PrintInfo &edited) {
    if (auto self = weak.lock()) self->printPanelDidEnd(confirmed ? 1 : 0, edited);
  });
}

void WindowPrinting::printPanelDidEnd(int returnCode, const plat::PrintInfo &edited) {
  if (returnCode != 1) return;
  info = edited;
  printPDF({}, info);
}

bool WindowPrinting::printPDF(const std::string &, const plat::PrintInfo &edited) {
  // A refused second request leaves the running job, its error text and its list of sent pages
  // untouched.
  if (session) {
    plat::log::printf(plat::LogLevel::Info, "printing: a job of this window is still running");
    return false;
  }
  error.clear();
  sent.clear();
  std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr;
  const int count = p ? p->pageCount() : 0;
  if (count <= 0) {
    fail("The document is not open.");
    return false;
  }
  std::string why;
  session = plat::PrintSession::begin(edited, &why);
  if (!session) {
    fail(why);
    return false;
  }
  // The path is recorded only once the session has begun, so a job that cannot start removes no
  // file.
  outputPath = edited.outputPath;
  pages = pagesAsked(edited, count);
  nextPage = 0;
  std::weak_ptr<WindowPrinting> weak = weak_from_this();
  plat::MainLoop::main().post([weak] {
    if (auto self = weak.lock()) self->printNext();
  });
  return true;
}

std::vector<int> WindowPrinting::pagesAsked(const plat::PrintInfo &info, int count) {
  std::vector<plat::PageRange> ranges = info.ranges;
  if (ranges.empty()) ranges.push_back({1, plat::PrintInfo::allPages});
  std::vector<int> out;
  // Page numbers count from 1, so the table has one slot more than there are pages and slot 0
  // stays unused.
  std::vector<bool> taken(std::size_t(std::max(count, 0)) + 1, false);
  for (const plat::PageRange &r : ranges) {
    std::optional<plat::PageSpan> span = plat::pagesToPrint(r.first, r.last, count);
    if (!span) continue;
    for (int p = span->first; p <= span->last && p <= count; ++p) {
      // Skips a page an earlier range already gave: in a ten-page document, 3-5 followed by 4-6
      // yields 3, 4, 5, 6.
      if (p < 1 || taken[std::size_t(p)]) continue;
      taken[std::size_t(p)] = true;
      out.push_back(p);
    }
  }
  return out;
}

void WindowPrinting::printNext() {
  if (!session) return;
  if (nextPage >= pages.size()) {
    std::string why;
    if (!session->endDocument(&why)) return fail(why);
    return finishJob(true);
  }
  std::shared_ptr<lumPDFPlayer> p = player ? player() : nullptr;
  // The player callback is outside code and may have cancelled the job, which resets the session.
  if (!session) return;
  const int next = pages[nextPage];
  // The page count is read again each turn, because the document can change or close between two
  // pages.
  if (!p || p->pageCount() < next) return fail("The document was closed while it was printing.");
  plat::GraphicsContext *ctx = session->beginPage();
  if (!ctx) return fail("Page " + std::to_string(next) + " could not be begun.");
  const bool drawn = p->printPage(*ctx, next, session->pageSize());
  // The page is ended before the drawing result is looked at, so a page that failed to draw is not
  // left open.
  if (!session->endPage()) return fail("Page " + std::to_string(next) + " could not be ended.");
  if (!drawn) return fail("Page " + std::to_string(next) + " could not be drawn.");
  sent.push_back(next);
  ++nextPage;
  std::weak_ptr<WindowPrinting> weak = weak_from_this();
  plat::MainLoop::main().post([weak] {
    if (auto self = weak.lock()) self->printNext();
  });
}

void WindowPrinting::cancelJob(const std::string &reason) {
  if (session) fail(reason);
}

void WindowPrinting::fail(const std::string &reason) {
  error = reason.empty() ? "unknown failure" : reason;
  plat::log::printf(plat::LogLevel::Warning, "printing failed: %s", error.c_str());
  if (session) {
    session->endDocument();
    session.reset();
    // What was written is no print of the document.
    std::error_code ec;
    // Must come before finishJob, which clears the path. With the error code, a file that cannot
    // be removed throws no exception.
    if (!outputPath.empty()) std::filesystem::remove(outputPath, ec);
  }
  finishJob(false);
  plat::Alert alert;
  alert.setAlertStyle(plat::AlertStyle::Warning);
  alert.setMessageText(plat::Bundle::main().localizedString(failedText));
  alert.setInformativeText(error);
  alert.addButtonWithTitle(plat::Bundle::main().localizedString("OK"));
  std::shared_ptr<plat::Window> w = window.lock();
  // A sheet needs a visible window to hang on; without one the alert runs on its own.
  if (w && w->isVisible()) alert.beginSheetModalForWindow(*w, [](int) {});
  else alert.runModal();
}

void WindowPrinting::finishJob(bool ok) {
  session.reset();
  outputPath.clear();
  if (onJobEnd) onJobEnd(ok);
}
