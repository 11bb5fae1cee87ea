// zzplayer choose: a choice field's option list shown over an 800 x 600 root
// view as the form decorator shows it, one row picked, the field's value
// saved into a new file.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lib/Control/Player/LMOptionsFormPlayer.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/lumPDFPlayer.h"
#include "Porter/Shimkit/UIView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"

namespace zzplayer {
namespace {

// Printed with exit status 2 for a malformed command line; failures met after parsing give 1
// instead.
const char *chooseUsage = "usage: zzplayer choose FILE.pdf FIELD ROW [-p PW] -o OUT.pdf\n";

// The pick goes through the list player's own row handler rather than by setting the field's
// value, so the printed value is what that handler left. Returns 1 on any failure and 0 otherwise,
// including when the pick changed nothing.
int runChoose(const OpenOptions &o, const std::string &title, long row, const std::string &out) {
  std::shared_ptr<LMZPDFDocument> doc = openDocument(o);
  if (!doc || !doc->isOpened()) return std::fprintf(stderr, "zzplayer choose: cannot open %s\n", o.file.c_str()), 1;
  std::shared_ptr<LMForm> field;
  // The loop runs to the end, so when several fields share a title the last one is used.
  for (const std::shared_ptr<LMForm> &f : doc->getForms())
    if (f && f->title() == title) field = f;
  if (!field) return std::fprintf(stderr, "zzplayer choose: no field %s\n", title.c_str()), 1;
  if (field->fieldType() != LMForm::fieldTypeListBox && field->fieldType() != LMForm::fieldTypeComboBox)
    return std::fprintf(stderr, "zzplayer choose: %s is not a choice field\n", title.c_str()), 1;

  std::shared_ptr<lumPDFPlayer> facade = lumPDFPlayer::create();
  std::shared_ptr<UIView> root = UIView::create({0, 0, 800, 600});
  facade->setRootView(root);
  std::vector<plat::Observation> seen;
  for (const std::string n : {"popupedPlayer", "dismissedPlayer"})
    seen.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        n, nullptr, [n](const plat::Notification &) { std::printf("%s\n", n.c_str()); }));

  std::shared_ptr<LMOptionsFormPlayer> list = LMOptionsFormPlayer::initWithForm(field, facade);
  list->play();
  // Read after play, because a null table is how a list that did not show is recognised.
  std::shared_ptr<UITableView> table = list->tableView();
  if (!table) return std::fprintf(stderr, "zzplayer choose: the list did not show\n"), 1;
  // The frame, value and rows are read before the pick, since afterwards the table may be gone.
  const plat::Rect f = table->frame();
  std::printf("field %s value \"%s\", list %g,%g %gx%g, rows %d, selected %d\n", title.c_str(), field->value().c_str(),
              f.minX(), f.minY(), f.width(), f.height(), table->numberOfRows(), table->selectedRow());
  for (int i = 0; i < table->numberOfRows(); ++i) std::printf("row %d: %s\n", i, table->textOfRow(i).c_str());
  // Rows count from 0, so a list of 3 takes 0 to 2. Tested before an index path is built; a
  // refused row still closes the list that play opened.
  if (row < 0 || row >= table->numberOfRows()) {
    list->close();
    return std::fprintf(stderr, "zzplayer choose: no row %ld\n", row), 1;
  }
  list->tableViewDidSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(row, 0));
  // Work the pick left on the main loop runs here, before the value and the list's presence are
  // read.
  plat::Platform::virtualMainLoop()->runUntilIdle();
  std::printf("picked row %ld: value \"%s\", list %s\n", row, field->value().c_str(),
              list->tableView() ? "shown" : "gone");
  // An unmodified document leaves OUT.pdf unwritten yet counts as success, so a caller cannot take
  // status 0 as proof that the file exists.
  if (!doc->modify()) {
    std::printf("unchanged, nothing written\n");
    return 0;
  }
  // A save that returns no result counts as failed, like one that returns false.
  if (!doc->save(out).value_or(false)) return std::fprintf(stderr, "zzplayer choose: cannot save %s\n", out.c_str()), 1;
  std::printf("saved %s\n", out.c_str());
  doc->close();
  return 0;
}

} // namespace

int cmdChoose(int argc, char **argv) {
  OpenOptions o;
  std::string title, out;
  long row = -1;
  // Kept apart from row because -1 is also what a typed "-1" parses to; that one must reach the
  // range test and be reported as a missing row, not as bad usage.
  bool haveRow = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "-p" && i + 1 < argc) {
      o.password = argv[++i];
    } else if (o.file.empty()) {
      o.file = a;
    } else if (title.empty()) {
      title = a;
    } else if (!haveRow) {
      char *end = nullptr;
      row = std::strtol(a.c_str(), &end, 10);
      // Parsing must reach the end of the word: "2x" stops at the x and is refused.
      if (!end || *end) return std::fputs(chooseUsage, stderr), 2;
      haveRow = true;
    } else {
      return std::fputs(chooseUsage, stderr), 2;
    }
  }
  if (o.file.empty() || title.empty() || !haveRow || out.empty()) return std::fputs(chooseUsage, stderr), 2;
  return runOnHeadlessPlatform("choose", [&] { return runChoose(o, title, row, out); });
}

} // namespace zzplayer
