// Another program on the same X server, on a connection of its own, as a
// file manager or a clipboard tool would be: it drags files onto a window
// with XDND (the list offered as text/uri-list on the XdndSelection, which
// the target fetches through the server) and reads the clipboard's text.
// The window it talks to lives in this process, so every wait turns that
// side's loop too (the function given); waits are a work budget of turns,
// never a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;
typedef struct _GdkWindow GdkWindow;

class DesktopClient {
public:
  // Null when the display cannot be opened.
  static std::unique_ptr<DesktopClient> open(std::function<void()> turnOtherSide);
  ~DesktopClient();
  DesktopClient(const DesktopClient &) = delete;
  DesktopClient &operator=(const DesktopClient &) = delete;

  // Enters the toplevel's X window (XdndAware) with the URIs and moves to
  // the root point (device pixels); answers whether the target accepts the
  // drop there, nothing when it never answered. A drag in progress is left
  // first.
  std::optional<bool> drag(GdkWindow *toplevel, int rootX, int rootY, const std::vector<std::string> &uris);
  // Drops the drag in progress and waits for the target to finish: whether
  // it took the drop, nothing without a drag or an answer.
  std::optional<bool> drop();
  // Leaves the drag in progress (nothing without one).
  void leave();
  bool dragging() const { return target != 0; }

  // The clipboard's text as UTF-8; nothing when nobody holds it or the owner
  // gives no text.
  std::optional<std::string> clipboardText();

  // Why the last call failed.
  const std::string &error() const { return why; }

private:
  DesktopClient(_XDisplay *display, std::function<void()> turn);
  // Turns both sides until an event that satisfies `want` reaches this
  // connection, answering selection requests meanwhile; false when the
  // budget runs out.
  template <class Want> bool await(Want want);
  void answerSelectionRequest(const void *event);
  void send(const char *message, long l1, long l2, long l3, long l4);

  _XDisplay *display;
  std::function<void()> turnOtherSide;
  unsigned long source = 0; // our window: the drag's source, the clipboard's requestor
  unsigned long target = 0; // the drag's target, 0 when none
  int version = 5;
  std::string offered; // the text/uri-list offered
  std::string why;
};
