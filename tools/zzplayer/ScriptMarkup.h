// The markup verbs of zzplayer script: tool KIND [KEY=VALUE...] lays a
// drawing surface over every page view shown, with a touch maker that
// hands the scroll view's touches to the surface of the page under them;
// stroke X1 Y1 X2 Y2 ... is one touch through the window points (from a pen
// after pen-device on; stylus on|off sets the configuration's touchTypeStylus); finish
// ends the tool (save OUT, a verb of the form scripts, writes the document). Every host report and
// notification is printed in order.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"

class LMScrollView;
class LMZPDFDocument;

namespace zzplayer {

struct ScriptMarkupHost {
  std::shared_ptr<LMScrollView> view;
  std::shared_ptr<LMZPDFDocument> doc;
  std::function<void(const std::string &)> say;
  std::function<void()> pump;
  // Sends a press, drags and a release through the window.
  std::function<bool(double x, double y, int phase)> touch;
  // Makes the touches that follow a pen's (true) or the mouse's.
  std::function<bool(bool)> pen;
};

extern const char *const scriptMarkupUsage;
// Whether the script draws markup (its annotation views are then assembled,
// so that the eraser finds them).
bool scriptDrawsMarkup(const std::string &scriptPath);
// Points and rectangles as the script prints them.
std::string scriptPointText(plat::Point p);
std::string scriptRectText(const plat::Rect &r);
// Text as one quoted line: control bytes and quotes escaped.
std::string scriptQuoted(const std::string &text);
// Whether a line of the script starts with one of the verbs.
bool scriptUsesVerb(const std::string &scriptPath, std::initializer_list<std::string_view> verbs);

class ScriptMarkup {
public:
  explicit ScriptMarkup(ScriptMarkupHost host);
  ~ScriptMarkup();
  // 1 the line was a markup verb and ran, 0 it is none, -1 a markup verb
  // that cannot be read (why says what is wrong).
  int run(const std::string &line, std::string &why);
  // Ends the tool (at the script's end).
  void finish();

private:
  struct State;
  ScriptMarkupHost host;
  std::unique_ptr<State> state;
};

} // namespace zzplayer
