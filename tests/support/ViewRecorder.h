// A view for event tests: notes each event it handles as "NAME what (x, y)"
// with the location in itself (and " xN" for N clicks), wheel events with
// their deltas and kind, keys with their characters; passes wheel events and
// keys on when told to, and takes or refuses first-responder status as told.
#pragma once

#include <string>
#include <vector>

#include "platform/view/Event.h"
#include "platform/view/View.h"

namespace zztest {

using EventLog = std::vector<std::string>;

std::string pointText(plat::Point p);

class ViewRecorder : public plat::View {
public:
  ViewRecorder(std::string name, plat::Rect frame, EventLog &log) : View(frame), name(std::move(name)), log(log) {}

  void mouseDown(const plat::Event &e) override { note("down", e); }
  void mouseDragged(const plat::Event &e) override { note("drag", e); }
  void mouseUp(const plat::Event &e) override { note("up", e); }
  void rightMouseDown(const plat::Event &e) override { note("rdown", e); }
  void rightMouseUp(const plat::Event &e) override { note("rup", e); }
  void scrollWheel(const plat::Event &e) override;
  void magnify(const plat::Event &e) override { note("pinch", e); }
  void keyDown(const plat::Event &e) override;
  bool acceptsFirstResponder() const override { return accepts; }
  bool becomeFirstResponder() override { return allowBecome; }
  bool resignFirstResponder() override { return allowResign; }

  std::string name;
  bool passWheel = false, passKeys = false, accepts = false, allowBecome = true, allowResign = true;

private:
  void note(const char *what, const plat::Event &e);
  EventLog &log;
};

} // namespace zztest
