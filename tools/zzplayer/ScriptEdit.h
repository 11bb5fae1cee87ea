// The verbs of zzplayer script that edit markup in place: select-annot X Y
// taps the markup under the window point (the markup decorator selects it);
// handle CODE DX DY [STEPS] drags a handle of the selected annotation's
// frame (0 its centre, 1 to 9 as on a keypad, 5 the rotation handle) by
// the offset in STEPS moves; move DX DY drags its body; rotate X1 Y1 X2 Y2
// [hold] turns it from its centroid through the two window points (hold
// keeps the finger down: shown turning, not committed); pen X1 Y1 ...
// adds a pen stroke to the selected ink; edit-text TEXT types the text into
// the selected free text and ends the edit. Every host report (8 moved, 9
// resized, 10 rotated) and every commit (bounds and point lists) is printed.
#pragma once

#include <functional>
#include <memory>
#include <string>

class LMScrollView;
class LMZPDFDocument;
namespace plat {
class Window;
}

namespace zzplayer {

struct ScriptEditHost {
  std::shared_ptr<LMScrollView> view;
  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<plat::Window> window;
  std::function<void(const std::string &)> say;
  std::function<void()> pump;
};

extern const char *const scriptEditUsage;
// Whether the script edits markup in place (the file is then written to a copy).
bool scriptEditsMarkup(const std::string &scriptPath);

class ScriptEdit {
public:
  explicit ScriptEdit(ScriptEditHost host);
  ~ScriptEdit();
  // 1 the line was an editing verb and ran, 0 it is none, -1 one that
  // cannot be read (why says what is wrong).
  int run(const std::string &line, std::string &why);

private:
  struct State;
  ScriptEditHost host;
  std::unique_ptr<State> state;
};

} // namespace zzplayer
