/*
 * Builds a window whose views report each event they receive as a line of text, and plays scripted
 * input into it. Steps enter through the headless peer, which delivers them as mouse, wheel, pinch
 * and key events; pages, scroll view, text field and button then write to the one Print callback
 * given to makeViewDemo. The order of the lines is thus the order in which the views were reached.
 * Waiting is done on the virtual main loop, so a script needs a platform that has one.
 */
#include "ViewDemo.h"

#include <cstdio>

#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/view/Event.h"
#include "platform/view/GridView.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace zzplat {

namespace {

using Print = std::function<void(const std::string &)>;

// %g drops trailing zeros, so 12.50 prints as 12.5 and 3 as 3.
std::string at(plat::Point p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

// A white page with its number, saying what reached it.
class DemoPage : public plat::View {
public:
  DemoPage(int number, Print print) : number(number), print(std::move(print)) { setDrawsContent(true); }
  void mouseDown(const plat::Event &e) override { note("down", e); }
  void mouseDragged(const plat::Event &e) override { note("drag", e); }
  void mouseUp(const plat::Event &e) override { note("up", e); }
  void rightMouseDown(const plat::Event &e) override { note("right down", e); }
  void rightMouseUp(const plat::Event &e) override { note("right up", e); }
  void keyDown(const plat::Event &e) override { print(name() + " key " + e.charactersIgnoringModifiers()); }
  // Without this a page could not take the focus, and keyDown would have nothing to report.
  bool acceptsFirstResponder() const override { return true; }
  void drawRect(plat::GraphicsContext &ctx, const plat::Rect &) override {
    plat::Rect b = bounds();
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(b);
    ctx.setStrokeColor(plat::Color::gray(0.55));
    ctx.setLineWidth(1);
    // The half-point inset keeps the one-point line wholly inside the page.
    ctx.strokeRect({b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1, b.size.height - 1});
    plat::TextLayout label(std::to_string(number), plat::Font::systemFont(28), plat::Color::gray(0.3));
    plat::Size s = label.size();
    ctx.drawText(label, {b.origin.x + (b.size.width - s.width) / 2, b.origin.y + (b.size.height - s.height) / 2});
  }

private:
  std::string name() const { return "page " + std::to_string(number); }
  // The position is in the page's own coordinates, so it names the same spot on the page however
  // far the view is scrolled.
  void note(const char *what, const plat::Event &e) { print(name() + " " + what + " " + at(e.locationInView(this))); }
  int number;
  Print print;
};

// Logs a text field's editing and allows everything: both questions are answered true, so the log
// shows changes that then go ahead.
class EditorNotes : public plat::EditorDelegate {
public:
  explicit EditorNotes(Print print) : print(std::move(print)) {}
  void editorDidBeginEditing(plat::Editor &) override { print("editor begin"); }
  bool editorShouldChangeText(plat::Editor &, plat::TextRange r, const std::string &s) override {
    // Prints the range being replaced as location and length, then the new text. Typing "a" into
    // an empty field gives [0, 0] "a".
    print("editor change [" + std::to_string(r.location) + ", " + std::to_string(r.length) + "] \"" + s + "\"");
    return true;
  }
  bool editorShouldReturn(plat::Editor &) override {
    print("editor return");
    return true;
  }
  void editorDidEndEditing(plat::Editor &e) override { print("editor end \"" + e.text() + "\""); }

private:
  Print print;
};

// The characters a key of the script types.
std::string charactersOf(const ViewStep &step) {
  // Names for keys that have no printable form in a script. Note that backspace is 0x7f, while
  // delete is the forward key.
  static const struct {
    const char *name;
    char32_t c;
  } named[] = {{"return", '\r'},
               {"backspace", 0x7f},
               {"delete", plat::deleteForwardKey},
               {"tab", '\t'},
               {"escape", 0x1b},
               {"left", plat::leftArrowKey},
               {"right", plat::rightArrowKey},
               {"up", plat::upArrowKey},
               {"down", plat::downArrowKey},
               {"home", plat::homeKey},
               {"end", plat::endKey},
               {"space", ' '}};
  for (const auto &n : named)
    if (step.key == n.name) return plat::utf8Of(n.c);
  // A key without an entry stands for itself, so "a" types a.
  return step.key;
}

} // namespace

// Splits UTF-8 text into one string per code point, reading each length from the lead byte. "aé€"
// is 1, 2 and 3 bytes long and gives three keys. The text must be valid UTF-8, as continuation
// bytes are not checked; a combining mark becomes a key of its own.
std::vector<std::string> keysOf(const std::string &text) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    keys.push_back(text.substr(i, n));
    i += n;
  }
  return keys;
}

// Plays the steps in order, each one on the state the last one left.
void playViewScript(const std::vector<ViewStep> &steps, plat::HeadlessWindowPeer &peer) {
  using Kind = ViewStep::Kind;
  for (const ViewStep &s : steps) {
    switch (s.kind) {
    case Kind::Click: peer.click(s.at, s.button); break;
    case Kind::Drag: peer.drag(s.at, s.to, s.steps); break;
    case Kind::Wheel:
      // Sent as separate events, not as one of repeat times the distance.
      for (int i = 0; i < s.repeat; ++i) peer.wheel(s.at, s.dx, s.dy, s.precise, plat::EventPhase::None, s.modifiers);
      break;
    case Kind::Pinch: peer.pinch(s.at, s.magnification); break;
    case Kind::Key: peer.key(charactersOf(s), s.modifiers); break;
    case Kind::Type:
      for (const std::string &k : keysOf(s.text)) peer.key(k);
      break;
    // Moves the virtual clock forward, so timers due in that span fire without real waiting.
    case Kind::Wait: plat::Platform::virtualMainLoop()->advanceBy(s.seconds); break;
    }
  }
}

// The window's views call print for as long as they live, so whatever it captures must outlive the
// returned demo.
ViewDemo makeViewDemo(Print print) {
  using namespace plat;
  ViewDemo demo;
  demo.window = Window::create(viewDemoSize);
  View &content = *demo.window->contentView();
  content.layer()->setBackgroundColor(Color::gray(0.93));

  demo.scroll = ScrollView::create({10, 10, 340, 340});
  demo.scroll->setAllowsMagnification(true);
  demo.scroll->setMinMagnification(0.5);
  demo.scroll->contentView()->setBackgroundColor(Color::gray(0.8));
  auto grid = GridView::create();
  grid->setColumns(3);
  grid->setCellSize({100, 130});
  grid->setSpacing({10, 10});
  for (int i = 1; i <= 12; ++i) grid->addSubview(std::make_shared<DemoPage>(i, print));
  // Sized before it becomes the document. Twelve pages in three columns make four rows: 3 × 100 +
  // 2 × 10 = 320 points across and 4 × 130 + 3 × 10 = 550 down, so at magnification 1 the width
  // fits the 340-point view and the height has to scroll.
  grid->setFrameSize(grid->fittingSize());
  demo.scroll->setDocumentView(grid);
  content.addSubview(demo.scroll);
  ClipView *clip = demo.scroll->contentView();
  // Listens to this clip view only. The handler holds bare pointers to the clip and scroll views,
  // so it must not run after demo.scroll is gone. A line looks like "scroll (0, 120) x1".
  demo.scrolled = NotificationCenter::defaultCenter().addObserver(
      View::boundsDidChangeNotification, clip, [clip, print, scroll = demo.scroll.get()](const Notification &) {
        char text[96];
        std::snprintf(text, sizeof text, " x%g", scroll->magnification());
        print("scroll " + at(clip->bounds().origin) + text);
      });

  demo.editor = TextField::create({360, 10, 110, 24});
  demo.editor->setPlaceholder("name");
  // Kept in the demo so that the delegate lives as long as the field that reports to it.
  demo.editorNotes = std::make_shared<EditorNotes>(print);
  demo.editor->setDelegate(demo.editorNotes);
  content.addSubview(demo.editor);

  demo.presses = Label::create({360, 80, 110, 20});
  demo.presses->setText("pressed 0");
  content.addSubview(demo.presses);
  demo.button = Button::create({360, 44, 110, 28});
  demo.button->setTitle("Press");
  // On the heap and shared, so that copies of the action raise the same count after this function
  // returns.
  auto count = std::make_shared<int>(0);
  Label *label = demo.presses.get();
  demo.button->setAction("press:", [count, label, print](Control &) {
    print("button pressed");
    // Raised before it is shown: the first press reads "pressed 1". The label is a bare pointer,
    // kept alive by the demo and the window.
    label->setText("pressed " + std::to_string(++*count));
  });
  content.addSubview(demo.button);
  return demo;
}

} // namespace zzplat
