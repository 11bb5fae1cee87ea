// The demo window of zzplat views, in points: a scroll view over a grid of
// twelve numbered page-sized views, an editor, a button and a label that
// counts its presses. Every view says what reached it through the print
// function: the pages their presses, drags, releases and keys (with the
// location in the page), the scroll view each move of its visible area, the
// editor each step of editing, the button each press.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewScript.h"
#include "platform/base/NotificationCenter.h"
#include "platform/view/Button.h"
#include "platform/view/Label.h"
#include "platform/view/ScrollView.h"
#include "platform/view/TextField.h"
#include "platform/view/Window.h"

namespace plat {
class HeadlessWindowPeer;
}

namespace zzplat {

inline constexpr plat::Size viewDemoSize{480, 360};

struct ViewDemo {
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<plat::ScrollView> scroll;
  std::shared_ptr<plat::TextField> editor;
  std::shared_ptr<plat::Button> button;
  std::shared_ptr<plat::Label> presses;
  std::shared_ptr<plat::EditorDelegate> editorNotes; // held here: editors keep delegates weakly
  plat::Observation scrolled;
};

ViewDemo makeViewDemo(std::function<void(const std::string &)> print);

// The characters of a text, one key each (UTF-8 sequences kept whole).
std::vector<std::string> keysOf(const std::string &text);
// The script's steps through a headless peer, on the virtual main loop.
void playViewScript(const std::vector<ViewStep> &steps, plat::HeadlessWindowPeer &peer);

} // namespace zzplat
