/*
 * Carries a print job from the panel to the finished output. PrintSession gets a PrintJob from the
 * peer in use, wraps the Cairo context of each page in a GraphicsContext and counts the pages that
 * end well; CairoPrintJob turns the same calls into operations on a Cairo surface. In both, one
 * page is open at a time, each beginPage is matched by an endPage, and after the document has
 * ended no page can begin.
 */
#include "platform/app/PrintSession.h"

#include <algorithm>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <cmath>

#include "platform/app/Application.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoContext.h"

namespace plat {

Size PrintInfo::orientedPaperSize() const {
  // The sides swap for landscape: 595 by 842 becomes 842 by 595.
  return orientation == PrintOrientation::Landscape ? Size{paperSize.height, paperSize.width} : paperSize;
}

std::optional<PageSpan> pagesToPrint(int first, int last, int pageCount) {
  if (pageCount <= 0) return std::nullopt;
  auto count = unsigned(pageCount);
  unsigned from = first == 0 ? 1u : unsigned(first);
  // As unsigned numbers negatives become huge: a last page of -1 is past the count and so becomes
  // the count, while a first page of -1 lies past any last page and prints nothing. With 5 pages,
  // 3 to 0 gives 3 to 5, and 7 to 9 gives nothing.
  unsigned to = unsigned(last);
  if (last == 0 || last == PrintInfo::allPages || to > count) to = count;
  if (from > to) return std::nullopt;
  return PageSpan{int(from), int(to)};
}

void PrintPanel::beginSheet(const PrintInfo &info, Window &window,
                            std::function<void(bool, const PrintInfo &)> done) const {
  PLAT_ASSERT_MAIN();
  PrintSession::peer().runPanel(*this, info, &window, std::move(done));
}

// The Cairo job.

CairoPrintJob::CairoPrintJob(cairo_surface_t *s) : surface(cairo_surface_reference(s)) {}

CairoPrintJob::~CairoPrintJob() {
  if (cr) cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

std::unique_ptr<CairoPrintJob> CairoPrintJob::createPdf(const std::string &path, std::string *error) {
  if (path.empty()) {
    if (error) *error = "no output file";
    return nullptr;
  }
  // The first page sets its own size.
  cairo_surface_t *s = cairo_pdf_surface_create(path.c_str(), 595, 842);
  // Cairo reports failure through the status of the surface it returns, not with null, so the
  // failed surface is destroyed like a good one.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    if (error) *error = path + ": " + cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto job = std::make_unique<CairoPrintJob>(s);
  cairo_surface_destroy(s);
  return job;
}

cairo_t *CairoPrintJob::beginPage(Size pageSize) {
  // Written as !(x > 0) so that NaN is refused too, which x <= 0 would let through; isfinite then
  // stops infinity. A page still open also gives null.
  if (finished || cr || !(pageSize.width > 0) || !(pageSize.height > 0) || !std::isfinite(pageSize.width) ||
      !std::isfinite(pageSize.height))
    return nullptr;
  // Cairo wants the size set before anything is drawn on the page, hence before the context is
  // made. Other kinds of surface keep the size they have.
  switch (cairo_surface_get_type(surface)) {
  case CAIRO_SURFACE_TYPE_PDF: cairo_pdf_surface_set_size(surface, pageSize.width, pageSize.height); break;
  case CAIRO_SURFACE_TYPE_PS: cairo_ps_surface_set_size(surface, pageSize.width, pageSize.height); break;
  default: break;
  }
  cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    // A context that is not null means an open page, so a failed one must not be left behind.
    cr = nullptr;
  }
  return cr;
}

bool CairoPrintJob::endPage() {
  if (!cr) return false;
  cairo_show_page(cr);
  // Read before the context is destroyed. Cairo errors stick to their context, so a failure
  // anywhere in the page's drawing shows up here.
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cr = nullptr;
  return ok;
}

bool CairoPrintJob::finish(std::string *error) {
  if (finished) return true;
  // Set before the work is done, so only the first call can report a failure; later ones return
  // true without touching the surface.
  finished = true;
  if (cr) endPage();
  // Finishing writes out what is left, so the status is read only afterwards to catch errors from
  // that last write.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

// The headless backing.

void HeadlessPrintPeer::runPanel(const PrintPanel &, const PrintInfo &info, Window *,
                                 std::function<void(bool, const PrintInfo &)> done) {
  shown.push_back(info);
  Answer answer;
  if (!queued.empty()) {
    answer = std::move(queued.front());
    queued.pop_front();
  }
  PrintInfo edited = info;
  if (answer.confirm && answer.edit) answer.edit(edited);
  // The edit has already run; only the reply waits for a later turn. Both infos are captured as
  // copies, so the caller's need not live that long.
  MainLoop::main().post([done = std::move(done), confirm = answer.confirm, edited, info] {
    if (done) done(confirm, confirm ? edited : info);
  });
}

std::unique_ptr<PrintJob> HeadlessPrintPeer::beginJob(const PrintInfo &info, std::string *error) {
  auto found = std::find_if(printerList.begin(), printerList.end(), [&](const PrinterInfo &p) {
    return info.printerName.empty() ? p.isDefault : p.name == info.printerName;
  });
  if (found == printerList.end()) {
    if (error) *error = info.printerName.empty() ? "no default printer" : "no printer named " + info.printerName;
    return nullptr;
  }
  // Recorded before the file is created, so a job whose file cannot be opened is in the list as
  // well.
  jobs.push_back(info);
  return CairoPrintJob::createPdf(info.outputPath, error);
}

// The session.

namespace {

PrintPeer *installed = nullptr;

} // namespace

void PrintSession::setPeer(PrintPeer *p) { installed = p; }

PrintPeer &PrintSession::peer() {
  // Made on first use and kept, so its queued answers and printer list survive while another peer
  // is installed.
  static HeadlessPrintPeer headless;
  return installed ? *installed : headless;
}

std::unique_ptr<PrintSession> PrintSession::begin(const PrintInfo &info, std::string *error) {
  PLAT_ASSERT_MAIN();
  Size size = info.orientedPaperSize();
  std::string why;
  // Checked before the peer is asked, so a bad size starts no job. Both kinds of failure then meet
  // at the log line below.
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    why = "the paper has no size";
  } else if (std::unique_ptr<PrintJob> job = peer().beginJob(info, &why)) {
    return std::unique_ptr<PrintSession>(new PrintSession(std::move(job), size));
  }
  log::warning("printing: the job cannot start: " + why);
  if (error) *error = why;
  return nullptr;
}

PrintSession::PrintSession(std::unique_ptr<PrintJob> j, Size s) : job(std::move(j)), size(s) {}

PrintSession::~PrintSession() {
  // A session dropped early still ends its job, with the pages done so far; a failure is then only
  // logged.
  if (!ended) endDocument();
}

GraphicsContext *PrintSession::beginPage() {
  if (ended || page) return nullptr;
  cairo_t *cr = job->beginPage(size);
  if (!cr) return nullptr;
  page = std::make_unique<CairoContext>(cr, Rect{0, 0, size.width, size.height});
  return page.get();
}

bool PrintSession::endPage() {
  if (!page) return false;
  // The wrapper goes first, because CairoPrintJob destroys the context beneath it in endPage. The
  // page is closed here even if the job then fails, but only a good one is counted.
  page.reset();
  if (!job->endPage()) return false;
  ++pages;
  return true;
}

bool PrintSession::endDocument(std::string *error) {
  if (ended) return true;
  ended = true;
  // A page left open loses its wrapper here and is not counted; CairoPrintJob closes the Cairo
  // page itself in finish.
  page.reset();
  std::string why;
  if (job->finish(&why)) return true;
  log::warning("printing: the job was not sent: " + why);
  if (error) *error = why;
  return false;
}

bool PrintSession::printPages(const PrintInfo &info, int pageCount, const PageDrawer &draw, std::string *error) {
  // Begun before the span is worked out, so a document with nothing to print still makes a job.
  std::unique_ptr<PrintSession> session = begin(info, error);
  if (!session) return false;
  if (std::optional<PageSpan> span = pagesToPrint(info.firstPage(), info.lastPage(), pageCount)) {
    for (int p = span->first; p <= span->last; ++p) {
      GraphicsContext *ctx = session->beginPage();
      if (!ctx) {
        // Called without the error string: the caller gets the message about the page, and a
        // failure to finish is only logged. Pages already ended stay in the job.
        session->endDocument();
        if (error) *error = "page " + std::to_string(p) + " could not be begun";
        return false;
      }
      if (draw) draw(p, *ctx, session->pageSize());
      if (!session->endPage()) {
        session->endDocument();
        if (error) *error = "page " + std::to_string(p) + " could not be ended";
        return false;
      }
    }
  }
  return session->endDocument(error);
}

} // namespace plat
