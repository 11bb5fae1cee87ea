// Shimkit's controls driven by a list of calls read from memory: text set,
// typed, pasted over any range (halves of pairs, past the end, wrapping) and
// keys sent to a field, a secure field and a text view that become and
// resign first responder, with delegates that refuse at random; labels and
// buttons given any bytes as text, titles and alignment; tables whose data
// sources answer any counts and heights, with clicks, proposals and edits.
// After each call the editors hold UTF-8, a secure field shows none of its
// characters, and a table's selection lies sorted within its rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCalls.h"
#include "HeadlessPlatform.h"
#include "Porter/Shimkit/UIButton.h"
#include "Porter/Shimkit/UILabel.h"
#include "Porter/Shimkit/UITableView.h"
#include "Porter/Shimkit/UITextField.h"
#include "Porter/Shimkit/UITextView.h"
#include "platform/base/Platform.h"
#include "platform/base/Text.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace {

// More calls than this make a run too slow for fuzzing.
constexpr std::size_t maxCalls = 300;
// Caps the text read for whole-field sets and for labels; the other calls read at most 64 bytes at
// a time.
constexpr std::size_t maxText = 4096;

// One delegate serves all three editors. It draws its answers from the same reader as the calls,
// so each question an editor asks uses up input in the middle of a call and shifts what the later
// calls decode to.
struct Refuser : UITextFieldDelegate, UITextViewDelegate {
  explicit Refuser(zzfuzz::CallReader &in) : in(in) {}
  // Only a drawn 0 refuses. Once the input is used up the answer is yes, so nothing is read past
  // the end.
  bool answer() { return in.remaining() == 0 || in.inRange<int>(0, 7) != 0; }
  bool textFieldShouldBeginEditing(UITextField &) override { return answer(); }
  bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &, plat::TextRange,
                                                               const std::string &) override {
    return answer();
  }
  bool textFieldShouldEndEditing(UITextField &) override { return answer(); }
  bool textFieldShouldReturn(UITextField &) override { return answer(); }
  bool textViewShouldBeginEditing(UITextView &) override { return answer(); }
  bool textViewShouldChangeTextInRangeReplacementText(UITextView &, plat::TextRange, const std::string &) override {
    return answer();
  }
  bool textViewShouldEndEditing(UITextView &) override { return answer(); }
  // Held by reference: the reader must outlive this object, which is why it is declared outside
  // the block that owns the views.
  zzfuzz::CallReader &in;
};

// A single source and delegate for both kinds of table, so one change of its fields reaches the
// two together.
struct Rows : UITableViewDataSource, UITableViewDelegate, plat::TableDataSource, plat::TableDelegate {
  long numberOfSectionsInTableView(UITableView &) override { return sections; }
  long tableViewNumberOfRowsInSection(UITableView &, long) override { return count; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &) override {
    return nullptr;
  }
  // Count is only ever set between -5 and 3000, so the narrowing keeps its value.
  int numberOfRows(plat::TableView &) override { return int(count); }
  std::string textForCell(plat::TableView &, const std::string &column, int row) override {
    return column + std::to_string(row);
  }
  // Rows 0, 3, 6 and so on get no height, which mixes empty rows among those of the drawn height.
  double tableHeightOfRow(plat::TableView &, int row) override { return row % 3 ? height : 0; }
  long sections = 1, count = 0;
  double height = 0;
};

void checkEditor(const plat::Editor &editor) {
  if (!plat::text::isValidUtf8(editor.text())) std::abort();
}

// Rows must strictly ascend: {2, 5} passes, while {5, 2} and {5, 5} abort. An empty selection
// passes whatever the row count.
void checkTable(const plat::TableView &table) {
  const std::vector<int> &rows = table.selectedRowIndexes();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] < 0 || rows[i] >= table.numberOfRows() || (i && rows[i - 1] >= rows[i])) std::abort();
}

} // namespace

// Labels and editors load fonts: fontconfig keeps caches it never frees.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_shimkitcontrols"));
  plat::VirtualMainLoop &loop = *plat::Platform::virtualMainLoop();
  zzfuzz::CallReader in(data, size);
  {
    auto window = plat::Window::create({300, 300});
    plat::HeadlessWindowPeer peer(window, {300, 300});
    auto refuser = std::make_shared<Refuser>(in);
    auto field = UITextField::create({0, 0, 150, 24});
    auto secure = UITextField::create({0, 30, 150, 24});
    auto view = UITextView::create({0, 60, 150, 80});
    secure->setSecureTextEntry(true);
    field->setDelegate(refuser);
    secure->setDelegate(refuser);
    view->setDelegate(refuser);
    auto label = UILabel::create({160, 0, 100, 40});
    auto button = UIButton::buttonWithType(0);
    button->setFrame({160, 50, 100, 30});
    auto rows = std::make_shared<Rows>();
    auto touchTable = UITableView::create({0, 150, 140, 140});
    touchTable->setDataSource(rows);
    touchTable->setDelegate(rows);
    auto table = plat::TableView::create({150, 150, 140, 140});
    table->addTableColumn({"a", "A", 60, true});
    table->addTableColumn({"b", "B", 80, false});
    table->setDataSource(rows);
    table->setDelegate(rows);
    for (const std::shared_ptr<plat::View> &v :
         std::vector<std::shared_ptr<plat::View>>{field, secure, view, label, button, touchTable, table})
      window->contentView()->addSubview(v);
    // Plain pointers, valid because the shared pointers above hold the editors until the block
    // ends.
    UITextInput *editors[] = {field.get(), secure.get(), view.get()};

    for (std::size_t call = 0; call < maxCalls && in.remaining() > 0; ++call) {
      const int op = in.inRange<int>(0, 15);
      // Drawn for every call, even those that don't use an editor, so each call starts with the
      // same two reads.
      UITextInput *input = editors[in.inRange<int>(0, 2)];
      auto &editor = dynamic_cast<plat::Editor &>(*input);
      switch (op) {
      case 0: input->setText(in.text(maxText)); break;
      case 1: {
        // The start stays below 64 but the length may be anything, so their sum can wrap: with
        // 64-bit sizes, start 10 and length 2^64 - 5 add up to 5. The flag keeps some lengths
        // short enough to fall inside the text.
        plat::TextRange r{in.raw<std::size_t>() % 64, in.raw<std::size_t>()};
        if (in.flag()) r.length %= 64;
        editor.replaceCharacters(r, in.text(64));
        break;
      }
      // Typing and keys go in through the window's peer, not to the editor picked for this call.
      case 2: peer.type(in.text(16)); break;
      case 3: peer.key(in.flag() ? "\r" : "\x7f"); break;
      case 4:
        if (in.flag()) editor.becomeFirstResponder();
        else editor.resignFirstResponder();
        break;
      case 5: editor.setSelectedRange({in.raw<std::size_t>(), in.raw<std::size_t>()}); break;
      // Can turn secure entry off on the secure field, or on for the other two.
      case 6: input->setSecureTextEntry(in.flag()); break;
      case 7:
        label->setText(in.text(maxText));
        label->setTextAlignment(in.raw<long>());
        label->setNumberOfLines(in.raw<int>());
        break;
      case 8:
        button->setTitleForState(in.text(64), in.inRange<unsigned long>(0, 8));
        if (in.flag()) button->setTitleColorForState(std::nullopt, 0);
        else button->setSelected(in.flag());
        break;
      case 9:
        // All three values are in place before either reload, so both tables reload against the
        // same numbers.
        rows->sections = in.raw<long>();
        rows->count = in.inRange<long>(-5, 3000);
        rows->height = in.raw<double>();
        touchTable->reloadData();
        table->reloadData();
        break;
      case 10: table->setAllowsMultipleSelection(in.flag()); break;
      case 11: {
        std::vector<int> proposed;
        // The proposal may hold negative, repeated or unsorted rows, such as {5, 2, 5}; the table
        // check after the call still demands an ascending selection within the rows.
        for (int n = in.inRange<int>(0, 6); n > 0; --n) proposed.push_back(in.raw<int>());
        table->peerProposedSelection(proposed);
        break;
      }
      // The table has columns 0 and 1, so -1 and 2 fall just outside on either side; the row may
      // also lie past the current count.
      case 12: table->peerEdited(in.inRange<int>(-1, 3000), in.inRange<int>(-1, 2), in.text(32)); break;
      case 13: table->scrollRowToVisible(in.inRange<int>(-1, 3000), in.flag()); break;
      case 14: {
        // The window is 300 by 300, so clicks can land up to 10 beyond each edge.
        plat::Point at{double(in.inRange<int>(-10, 310)), double(in.inRange<int>(-10, 310))};
        unsigned modifiers = in.inRange<unsigned>(0, 15);
        peer.click(at, 0, 1, modifiers);
        break;
      }
      default: view->sizeThatFits({in.raw<double>(), 100}); break;
      }
      // All three are checked, not just the one picked, since keys and clicks can change another
      // editor.
      for (UITextInput *e : editors) checkEditor(dynamic_cast<plat::Editor &>(*e));
      // The search compares bytes, not characters: each shown byte must be one of the three that
      // encode a bullet in UTF-8, so a single plain letter aborts. Empty text passes, and the flag
      // is asked first because a call may have turned secure entry off.
      if (secure->isSecureTextEntry() && secure->shownText().find_first_not_of("\xE2\x80\xA2") != std::string::npos)
        std::abort();
      checkTable(*table);
      checkTable(*touchTable);
    }
    peer.snapshot();
  }
  // Comes after the block has let go of the window, peer and views, so whatever they left queued
  // runs once these owners are gone.
  loop.runUntilIdle(10000);
  return 0;
}
