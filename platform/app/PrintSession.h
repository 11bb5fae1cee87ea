// Printing: a print panel that edits a PrintInfo (printer, paper size,
// orientation, page ranges, output file), then a print session without
// further dialogs that hands out one GraphicsContext per page (points, y
// down, the oriented paper's size) and sends the job at the end.
//
// Backings (PrintPeer): the GTK one shows a GtkPrintUnixDialog and prints
// through a GtkPrintJob onto its Cairo surface; the headless one answers
// panels from a script and writes every job as a PDF to the info's output
// file through Cairo. Each has a list of local printers (GTK's print
// backends; a fixed list headless): a job to a printer not in it prints
// nothing and fails, with a message. Several page ranges print as one, from the first
// range's start to the last range's end; pagesToPrint clamps that span to
// the document. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class CairoContext;
class GraphicsContext;
class Window;

enum class PrintOrientation { Portrait, Landscape };

struct PageRange {
  int first = 1;
  int last = 1;
};

struct PrintInfo {
  static constexpr int allPages = 2147483647;

  std::string printerName;  // empty: the default printer
  Size paperSize{595, 842}; // points, portrait (A4)
  PrintOrientation orientation = PrintOrientation::Portrait;
  std::vector<PageRange> ranges; // empty: every page
  std::string outputPath;        // printing to a file: the file written
  std::string jobName = "document";

  // The first range's start and the last range's end; 1 and allPages without ranges.
  int firstPage() const { return ranges.empty() ? 1 : ranges.front().first; }
  int lastPage() const { return ranges.empty() ? allPages : ranges.back().last; }
  // The paper as it lies for the orientation.
  Size orientedPaperSize() const;
};

struct PrinterInfo {
  std::string name;
  bool isDefault = false;
  bool operator==(const PrinterInfo &) const = default;
};

struct PageSpan {
  int first;
  int last;
};
// The pages printed of a document: a first page of 0 is 1; a last page of 0,
// allPages or past the count is the count; pages compare as unsigned
// numbers, and a first page past the last prints nothing.
std::optional<PageSpan> pagesToPrint(int first, int last, int pageCount);

class PrintPanel {
public:
  bool showsPageRange = true;
  bool showsPageSetup = true;
  bool showsCopies = false;

  // The panel attached to the window; done(confirmed, the edited info) on a
  // later turn. A cancelled panel gives false and the info unchanged.
  void beginSheet(const PrintInfo &info, Window &window, std::function<void(bool, const PrintInfo &)> done) const;
};

// A backing's print job.
class PrintJob {
public:
  virtual ~PrintJob() = default;
  // The Cairo context of a new page of the given size; null on failure.
  virtual cairo_t *beginPage(Size pageSize) = 0;
  virtual bool endPage() = 0;
  // Ends the document and sends it; false with a message on failure.
  virtual bool finish(std::string *error) = 0;
};

class PrintPeer {
public:
  virtual ~PrintPeer() = default;
  virtual void runPanel(const PrintPanel &panel, const PrintInfo &info, Window *parent,
                        std::function<void(bool, const PrintInfo &)> done) = 0;
  virtual std::unique_ptr<PrintJob> beginJob(const PrintInfo &info, std::string *error) = 0;
  virtual std::vector<PrinterInfo> printers() = 0;
};

// A PDF file through Cairo: the headless backing's job, and what the GTK
// job does on the surface GTK gives it.
class CairoPrintJob : public PrintJob {
public:
  // Takes a reference to the surface (a PDF or PostScript one).
  explicit CairoPrintJob(cairo_surface_t *surface);
  ~CairoPrintJob() override;
  static std::unique_ptr<CairoPrintJob> createPdf(const std::string &path, std::string *error);

  cairo_t *beginPage(Size pageSize) override;
  bool endPage() override;
  bool finish(std::string *error) override;

private:
  cairo_surface_t *surface;
  cairo_t *cr = nullptr;
  bool finished = false;
};

// Answers panels from a script and prints to the info's output file.
class HeadlessPrintPeer : public PrintPeer {
public:
  // The next panels' answers, in order: true confirms (after the edit, when
  // given), false cancels. With none left a panel confirms unchanged.
  struct Answer {
    bool confirm = true;
    std::function<void(PrintInfo &)> edit;
  };
  void answerPanels(std::vector<Answer> answers) { queued.insert(queued.end(), answers.begin(), answers.end()); }
  const std::vector<PrintInfo> &panelsShown() const { return shown; }
  // The local printers; at first one default printer that writes PDF files.
  void setPrinters(std::vector<PrinterInfo> list) { printerList = std::move(list); }
  std::vector<PrinterInfo> printers() override { return printerList; }
  static constexpr const char *pdfPrinterName = "Print to PDF";

  void runPanel(const PrintPanel &panel, const PrintInfo &info, Window *parent,
                std::function<void(bool, const PrintInfo &)> done) override;
  std::unique_ptr<PrintJob> beginJob(const PrintInfo &info, std::string *error) override;

private:
  std::deque<Answer> queued;
  std::vector<PrintInfo> shown;
  std::vector<PrintInfo> jobs;
  std::vector<PrinterInfo> printerList{{pdfPrinterName, true}};
};

class PrintSession {
public:
  // Not owned; null goes back to the built-in headless backing.
  static void setPeer(PrintPeer *peer);
  static PrintPeer &peer();
  // The backing's local printers.
  static std::vector<PrinterInfo> localPrinters() { return peer().printers(); }

  // Null (with a message) when the job cannot start.
  static std::unique_ptr<PrintSession> begin(const PrintInfo &info, std::string *error = nullptr);
  ~PrintSession();
  PrintSession(const PrintSession &) = delete;
  PrintSession &operator=(const PrintSession &) = delete;

  Size pageSize() const { return size; }
  // Null when the page cannot be begun. The context is good until endPage.
  GraphicsContext *beginPage();
  bool endPage();
  bool endDocument(std::string *error = nullptr);
  int pagesPrinted() const { return pages; }

  // The whole job: the span of the info clamped to the document, each page
  // drawn by draw(page, context, paper size), in order. A failed page ends
  // the job: false, as when it cannot start or be sent. Nothing to print
  // is a job of no pages.
  using PageDrawer = std::function<void(int page, GraphicsContext &ctx, Size paper)>;
  static bool printPages(const PrintInfo &info, int pageCount, const PageDrawer &draw, std::string *error = nullptr);

private:
  PrintSession(std::unique_ptr<PrintJob> job, Size size);

  std::unique_ptr<PrintJob> job;
  Size size;
  std::unique_ptr<CairoContext> page;
  int pages = 0;
  bool ended = false;
};

} // namespace plat
