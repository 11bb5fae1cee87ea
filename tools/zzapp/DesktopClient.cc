/*
 * Plays the source side of an XDND drag and reads the clipboard, over a second connection to the X
 * server. A drag step sends messages to the target window and then waits for its answer, and the
 * target's requests for the offered list are served inside that same wait. The target and the list
 * are set when a drag begins and stay set until it is dropped or left, so a drop needs a drag
 * before it. Waits that run out come back as an empty result with the reason kept as text.
 */
#include "DesktopClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace {

// Turns of both loops before a wait gives up, each at most pollMillis long
// on this side: the hang guard of a run under the sanitizers.
constexpr long waitTurns = 4000;
constexpr int pollMillis = 2;
// The protocol version we speak; the target's XdndAware may lower it.
constexpr long ourVersion = 5;

Atom atom(Display *d, const char *name) { return XInternAtom(d, name, False); }

} // namespace

std::unique_ptr<DesktopClient> DesktopClient::open(std::function<void()> turnOtherSide) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  return std::unique_ptr<DesktopClient>(new DesktopClient(d, std::move(turnOtherSide)));
}

DesktopClient::DesktopClient(Display *d, std::function<void()> turn) : display(d), turnOtherSide(std::move(turn)) {
  // Never mapped: it only owns the selection and takes the answers.
  source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Property changes are the only events that need selecting here: client messages, selection
  // requests and selection notices arrive without a mask.
  XSelectInput(d, source, PropertyChangeMask);
  XFlush(d);
}

DesktopClient::~DesktopClient() {
  // No leave here: the target may be gone by now, and Xlib's answer to a
  // message for a window that is gone ends the process.
  XDestroyWindow(display, source);
  XCloseDisplay(display);
}

// Drains what has come, turns the other side once, then sleeps until more comes or the poll times
// out. Events that neither ask for the selection nor satisfy `want` are thrown away, so an answer
// must be awaited right after the message that causes it. The sleeping adds up to 4000 x 2 ms, 8
// seconds, at most.
template <class Want> bool DesktopClient::await(Want want) {
  XFlush(display);
  for (long turn = 0; turn < waitTurns; ++turn) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == SelectionRequest) answerSelectionRequest(&e);
      else if (want(e)) return true;
    }
    turnOtherSide();
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, pollMillis);
  }
  return false;
}

void DesktopClient::answerSelectionRequest(const void *event) {
  const XSelectionRequestEvent &r = static_cast<const XEvent *>(event)->xselectionrequest;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  // Old clients name no property: the target's name is the property then.
  const Atom property = r.property != None ? r.property : r.target;
  // None tells the requestor that it was refused, and it stands unless a branch below has written
  // the data. The property must be filled before the notice goes out.
  reply.xselection.property = None;
  if (r.selection == atom(display, "XdndSelection") && !offered.empty()) {
    const Atom uriList = atom(display, "text/uri-list"), targets = atom(display, "TARGETS");
    if (r.target == uriList) {
      XChangeProperty(display, r.requestor, property, uriList, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(offered.data()), int(offered.size()));
      reply.xselection.property = property;
    } else if (r.target == targets) {
      const Atom list[] = {targets, uriList};
      XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(list), 2);
      reply.xselection.property = property;
    }
  }
  XSendEvent(display, r.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

void DesktopClient::send(const char *message, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = display;
  e.xclient.window = target;
  e.xclient.message_type = atom(display, message);
  e.xclient.format = 32;
  // Each drag message names the source window first, so that the target knows where to send its
  // answers.
  e.xclient.data.l[0] = long(source);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &e);
  XFlush(display);
}

std::optional<bool> DesktopClient::drag(GdkWindow *toplevel, int rootX, int rootY,
                                        const std::vector<std::string> &uris) {
  leave();
  why.clear();
  if (!toplevel || !GDK_IS_X11_WINDOW(toplevel)) {
    why = "the window is not on an X display";
    return std::nullopt;
  }
  const Window window = gdk_x11_window_get_xid(toplevel);
  // The target says which version it speaks.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, window, atom(display, "XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                         &after, &data) != Success ||
      type != XA_ATOM || format != 32 || count != 1) {
    if (data) XFree(data);
    why = "the window takes no drops (no XdndAware)";
    return std::nullopt;
  }
  // Items of format 32 arrive as unsigned longs, even where a long has 64 bits.
  const long theirs = long(*reinterpret_cast<unsigned long *>(data));
  XFree(data);
  if (theirs < 3) {
    why = "the window speaks an older drag protocol (" + std::to_string(theirs) + ")";
    return std::nullopt;
  }
  version = int(std::min(theirs, ourVersion));
  offered.clear();
  for (const std::string &u : uris) offered += u + "\r\n";
  // The selection is owned before the target hears of the drag, since it may ask for the list as
  // soon as it does.
  XSetSelectionOwner(display, atom(display, "XdndSelection"), source, CurrentTime);
  target = window;
  // The version sits in the top byte, so 5 goes as 0x05000000. The low bit stays 0: the types
  // offered fit in the three slots that follow.
  send("XdndEnter", long(version) << 24, long(atom(display, "text/uri-list")), 0, 0);
  // The point is packed with x in the high and y in the low 16 bits: 100,50 becomes 6553650. The
  // mask keeps a negative y from running into x.
  send("XdndPosition", 0, (long(rootX) << 16) | (long(rootY) & 0xffff), CurrentTime,
       long(atom(display, "XdndActionCopy")));
  const Atom status = atom(display, "XdndStatus");
  bool accepted = false;
  if (!await([&](const XEvent &e) {
        if (e.type != ClientMessage || e.xclient.message_type != status ||
            static_cast<unsigned long>(e.xclient.data.l[0]) != target)
          return false;
        accepted = e.xclient.data.l[1] & 1;
        return true;
      })) {
    // The target stays set here, so the drag still counts as in progress and a later leave or drag
    // tells the window.
    why = "the window never answered the drag's position";
    return std::nullopt;
  }
  return accepted;
}

std::optional<bool> DesktopClient::drop() {
  if (!target) {
    why = "no drag to drop";
    return std::nullopt;
  }
  send("XdndDrop", 0, CurrentTime, 0, 0);
  const Atom finished = atom(display, "XdndFinished");
  bool took = false;
  const bool answered = await([&](const XEvent &e) {
    if (e.type != ClientMessage || e.xclient.message_type != finished ||
        static_cast<unsigned long>(e.xclient.data.l[0]) != target)
      return false;
    // Before version 5 the answer carries no result.
    took = version < 5 || (e.xclient.data.l[1] & 1);
    return true;
  });
  // Cleared only after the wait, which compares answers with the target and serves the list from
  // `offered`. A timeout ends the drag as well.
  target = 0;
  offered.clear();
  if (!answered) {
    why = "the window never finished the drop";
    return std::nullopt;
  }
  return took;
}

void DesktopClient::leave() {
  if (!target) return;
  send("XdndLeave", 0, 0, 0, 0);
  target = 0;
  offered.clear();
}

std::optional<std::string> DesktopClient::clipboardText() {
  why.clear();
  const Atom clipboard = atom(display, "CLIPBOARD"), utf8 = atom(display, "UTF8_STRING");
  const Atom property = atom(display, "ZZAPP_CLIPBOARD");
  // A text left in the property by an earlier call could otherwise be read as the new answer.
  XDeleteProperty(display, source, property);
  XConvertSelection(display, clipboard, utf8, property, source, CurrentTime);
  Atom got = None;
  if (!await([&](const XEvent &e) {
        if (e.type != SelectionNotify || e.xselection.requestor != source || e.xselection.selection != clipboard)
          return false;
        got = e.xselection.property;
        return true;
      })) {
    why = "the clipboard's owner never answered";
    return std::nullopt;
  }
  // No property means that nobody holds the clipboard or that the owner refused UTF-8; `why` stays
  // empty in this case.
  if (got == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // Whole: a long text comes in one piece up to the server's request size.
  const bool read = XGetWindowProperty(display, source, property, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                                       &count, &after, &data) == Success;
  std::optional<std::string> text;
  if (read && type == utf8 && format == 8 && data) text = std::string(reinterpret_cast<char *>(data), count);
  else if (read && type == atom(display, "INCR")) why = "the clipboard's text comes in pieces (INCR), not read here";
  else why = "the clipboard's owner gave no UTF-8 text";
  if (data) XFree(data);
  return text;
}
