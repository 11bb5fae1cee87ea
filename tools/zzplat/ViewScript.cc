/*
 * Turns the text of a script into a list of ViewStep values, or refuses it whole with one message.
 * parseViewScript cuts the text into lines and hands each line, raw and split into words, to
 * parseStep. The first word there picks the kind of step, and the small helpers check and convert
 * the rest. No step is played here; each keeps its line number so that a later failure can name
 * it. The totals of steps and events run across lines, so those limits hold for the whole script.
 */
#include "ViewScript.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/base/Text.h"
#include "platform/view/Event.h"

namespace zzplat {

namespace {

// A name added here needs an entry in keyvalOf of zzplat.cc too: without one, only its first
// character would be turned into a key there.
const char *const keyNames[] = {"return", "backspace", "delete", "tab",  "escape", "left",
                                "right",  "up",        "down",   "home", "end",    "space"};

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The whole word has to be the number: for "12px" strtod stops at the p and the word is refused.
// It does accept "nan" and "inf", which isfinite then turns away.
bool number(const std::string &s, double limit, double &out) {
  char *end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == 0 && std::isfinite(out) && std::fabs(out) <= limit;
}

// Writes out only on success, so a refused word leaves the step's default in place.
bool count(const std::string &s, int lo, int hi, int &out) {
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// One code point: one UTF-16 unit, or a pair.
bool oneCharacter(const std::string &s) {
  // U+1F600 becomes the pair D83D DE00 and passes. "ab" is two units as well, but its first lies
  // below D800, so it fails.
  std::optional<std::u16string> u = plat::text::toUtf16(s);
  return u && (u->size() == 1 || (u->size() == 2 && (*u)[0] >= 0xD800 && (*u)[0] < 0xDC00));
}

// The length is tested first, so a line that is too short fails without reading past its words.
bool point(const std::vector<std::string> &w, std::size_t i, plat::Point &p) {
  return i + 1 < w.size() && number(w[i], maxCoordinate, p.x) && number(w[i + 1], maxCoordinate, p.y);
}

// One step from the words of a line; false with what was wrong.
bool parseStep(const std::vector<std::string> &w, std::string_view line, ViewStep &s, std::string &why) {
  const std::string &verb = w[0];
  if (verb == "click") {
    s.kind = ViewStep::Kind::Click;
    if (!point(w, 1, s.at) || w.size() > 4) return why = "click takes X Y and a button", false;
    if (w.size() == 4) {
      if (w[3] == "right") s.button = 1;
      else if (w[3] == "middle") s.button = 2;
      else if (w[3] != "left") return why = "unknown button \"" + w[3] + "\"", false;
    }
    return true;
  }
  if (verb == "drag") {
    s.kind = ViewStep::Kind::Drag;
    if (!point(w, 1, s.at) || !point(w, 3, s.to) || w.size() > 6) return why = "drag takes X1 Y1 X2 Y2 [STEPS]", false;
    if (w.size() == 6 && !count(w[5], 1, maxDragSteps, s.steps)) return why = "bad number of drag steps", false;
    return true;
  }
  if (verb == "wheel") {
    s.kind = ViewStep::Kind::Wheel;
    if (!point(w, 1, s.at) || w.size() < 5 || !number(w[3], maxCoordinate, s.dx) || !number(w[4], maxCoordinate, s.dy))
      return why = "wheel takes X Y DX DY", false;
    // Options come in any order after the four numbers; "x3" has its x cut off and repeats the
    // event 3 times.
    for (std::size_t i = 5; i < w.size(); ++i) {
      if (w[i] == "precise") s.precise = true;
      else if (w[i] == "ctrl") s.modifiers |= plat::ControlKey;
      else if (w[i].size() > 1 && w[i][0] == 'x' && count(w[i].substr(1), 1, maxRepeat, s.repeat)) continue;
      else return why = "unknown wheel option \"" + w[i] + "\"", false;
    }
    return true;
  }
  if (verb == "pinch") {
    s.kind = ViewStep::Kind::Pinch;
    if (!point(w, 1, s.at) || w.size() != 4 || !number(w[3], 100, s.magnification))
      return why = "pinch takes X Y M", false;
    return true;
  }
  if (verb == "key") {
    s.kind = ViewStep::Kind::Key;
    std::size_t i = 1;
    // Stops before the last word, which is taken as the key: "key ctrl a" is a with ctrl, while
    // "key ctrl" looks for a key called ctrl and is refused.
    for (; i + 1 < w.size(); ++i) {
      if (w[i] == "ctrl") s.modifiers |= plat::ControlKey;
      else if (w[i] == "shift") s.modifiers |= plat::ShiftKey;
      else if (w[i] == "alt") s.modifiers |= plat::AlternateKey;
      else if (w[i] == "cmd") s.modifiers |= plat::CommandKey;
      else return why = "unknown modifier \"" + w[i] + "\"", false;
    }
    if (i + 1 != w.size()) return why = "key takes a key", false;
    s.key = w[i];
    if (!isKeyName(s.key) && !oneCharacter(s.key)) return why = "unknown key \"" + s.key + "\"", false;
    return true;
  }
  if (verb == "type") {
    s.kind = ViewStep::Kind::Type;
    // Cut from the raw line, not from the words, so spaces inside and after the text survive.
    std::size_t at = line.find("type") + 4;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    s.text = std::string(line.substr(at));
    if (s.text.empty() || !plat::text::isValidUtf8(s.text) || s.text.size() > 1000)
      return why = "type takes up to 1000 bytes of UTF-8 text", false;
    return true;
  }
  if (verb == "wait") {
    s.kind = ViewStep::Kind::Wait;
    // number limits the size on both sides of zero, so negative times need their own test.
    if (w.size() != 2 || !number(w[1], maxWait, s.seconds) || s.seconds < 0)
      return why = "wait takes 0 to 3600 seconds", false;
    return true;
  }
  return why = "unknown step \"" + verb + "\"", false;
}

// Typing is counted by bytes, two events each, so text outside ASCII counts for more than its
// characters send.
long eventsOf(const ViewStep &s) {
  switch (s.kind) {
  case ViewStep::Kind::Click: return 2;
  case ViewStep::Kind::Drag: return 2 + s.steps;
  case ViewStep::Kind::Wheel: return s.repeat;
  case ViewStep::Kind::Type: return 2 * long(s.text.size());
  default: return 2;
  }
}

} // namespace

bool isKeyName(std::string_view name) {
  for (const char *k : keyNames)
    if (name == k) return true;
  return false;
}

std::optional<std::vector<ViewStep>> parseViewScript(std::string_view text, std::string *error) {
  auto fail = [&](int line, const std::string &why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  if (text.size() > maxScriptBytes) return fail(0, "the script is longer than 1 MiB");
  std::vector<ViewStep> steps;
  long events = 0;
  int lineNo = 0;
  // A final newline leaves start equal to the size, which gives one more, empty line. That line is
  // skipped by continue, past the break below, and the loop condition then ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    ++lineNo;
    std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    ViewStep s;
    s.line = lineNo;
    std::string why;
    if (!parseStep(w, line, s, why)) return fail(lineNo, why);
    // Checked after every step, so the total can pass its limit by one step at most before the
    // script is refused.
    events += eventsOf(s);
    if (steps.size() >= maxScriptSteps || events > maxScriptEvents)
      return fail(lineNo, "the script asks for too many events");
    steps.push_back(std::move(s));
    if (end == text.size()) break;
  }
  return steps;
}

} // namespace zzplat
