// The scripts of zzplat views: one step a line, in window points.
//
//   click X Y [right|middle]         press and release
//   drag X1 Y1 X2 Y2 [STEPS]         press, STEPS moves (4 by default), release
//   wheel X Y DX DY [precise] [ctrl] [xN]   a wheel event (lines unless precise),
//                                    N times (1 by default)
//   pinch X Y M                      the magnification times (1 + M)
//   key [ctrl] [shift] [alt] [cmd] NAME   return, backspace, delete, tab, escape,
//                                    left, right, up, down, home, end, space,
//                                    or one character
//   type TEXT                        one key per character of the rest of the line
//   wait SECONDS                     the clock moves on
//
// Blank lines and lines starting with # are skipped. A script is read whole
// before anything runs; the first bad line refuses it with a message naming
// the line. Counts, coordinates and times have limits (below), so no script
// runs for ever or floods the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace zzplat {

struct ViewStep {
  enum class Kind { Click, Drag, Wheel, Pinch, Key, Type, Wait };
  Kind kind = Kind::Click;
  int line = 0;
  plat::Point at, to;
  int button = 0; // 0 left, 1 right, 2 middle
  int steps = 4;
  double dx = 0, dy = 0;
  bool precise = false;
  int repeat = 1;
  unsigned modifiers = 0; // plat::Modifier bits
  double magnification = 0;
  std::string key;  // a key name, or one character (UTF-8)
  std::string text; // for type
  double seconds = 0;
};

inline constexpr std::size_t maxScriptBytes = 1 << 20;
inline constexpr std::size_t maxScriptSteps = 100000;
inline constexpr int maxRepeat = 100000;
inline constexpr int maxDragSteps = 1000;
// Every event of the script together (a wheel step repeated counts each time).
inline constexpr long maxScriptEvents = 1000000;
inline constexpr double maxCoordinate = 100000;
inline constexpr double maxWait = 3600;

// The key names a script may use.
bool isKeyName(std::string_view name);

std::optional<std::vector<ViewStep>> parseViewScript(std::string_view text, std::string *error);

} // namespace zzplat
